// Bound parameters: SQLBindParameter and its checks, and the chain of
// parameter records the execution reads (locked for a walk, sorted by number,
// looked up by a marker's level).
#include <algorithm>

#include "notesodbc/driver/driver.h"

namespace tqnsql {

namespace {

// Validates a parameter binding and keeps it in a chain of records that belongs to the statement.
// paramStore owns the records, and two sets of links run through them: nextHandle, starting at
// firstParam, lasts between calls, while next, starting at firstParamLocked, exists only from
// LockParams to UnlockParams. SortParams and FindParamValue walk the second set, so the chain must
// be locked before either is called. The functions that clear values or drop the records go
// through paramStore or reset both heads, and need no lock.
bool KnownCType(SQLSMALLINT t) {
  switch (t) {
    case SQL_C_CHAR: case SQL_C_LONG: case SQL_C_SHORT: case SQL_C_FLOAT: case SQL_C_DOUBLE: case SQL_C_DATE:
    case SQL_C_TIME: case SQL_C_TIMESTAMP: case SQL_C_DEFAULT: case SQL_C_BINARY: case SQL_C_BIT:
    case SQL_C_TINYINT:
      return true;
    default:
      return false;
  }
}

bool KnownSqlType(SQLSMALLINT t) {
  switch (t) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_NUMERIC: case SQL_DECIMAL: case SQL_INTEGER:
    case SQL_SMALLINT: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE: case SQL_DATE: case SQL_TIME:
    case SQL_TIMESTAMP: case SQL_BIT: case SQL_BINARY: case SQL_BIGINT: case SQL_LONGVARBINARY: case SQL_VARBINARY:
    case SQL_TINYINT:
      return true;
    default:
      return false;
  }
}

// These types also pass KnownSqlType, so a bind with one of them is answered 61658, while a type
// outside both lists gets 61636.
bool UnsupportedSqlType(SQLSMALLINT t) {
  return t == SQL_BIT || t == SQL_BINARY || t == SQL_BIGINT || t == SQL_LONGVARBINARY || t == SQL_VARBINARY ||
         t == SQL_TINYINT;
}

// The first refusal of a bind, 0 when the arguments are accepted.
unsigned CheckBind(SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLSMALLINT scale,
                   SQLPOINTER value, SQLLEN* indicator) {
  if (number < 1) return 61645;
  if (!KnownCType(cType)) return 61635;
  if (cType == SQL_C_BINARY || cType == SQL_C_BIT || cType == SQL_C_TINYINT) return 61658;
  if (!KnownSqlType(sqlType)) return 61636;
  if (UnsupportedSqlType(sqlType)) return 61658;
  if (scale < 0) return 61646;
  // A null value pointer is accepted when an indicator is given, since the indicator alone can say
  // that the parameter is NULL.
  if (!value && !indicator) return 61638;
  return 0;
}

// The handle links follow the pointer links again after a sort.
void RelinkParams(StmtRecord* s) {
  // Moving the lasting head as well makes the sorted order outlive UnlockParams.
  s->firstParam = s->firstParamLocked;
  for (ParamRecord* p = s->firstParamLocked; p; p = p->next) p->nextHandle = p->next;
}

// Binding a number again overwrites its record in place, so a number has one record in the chain;
// a new number goes to the end, whatever its value.
SQLRETURN BindParam(StmtRecord* s, SQLUSMALLINT number, SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN precision,
                    SQLSMALLINT scale, SQLPOINTER value, SQLLEN* indicator) {
  s->errors.Reset();
  if (unsigned id = CheckBind(number, cType, sqlType, scale, value, indicator)) {
    PostTo(s->errors, 1, id);
    return SQL_ERROR;
  }
  // Without the lock firstParamLocked is null, the search finds nothing, and the new record would
  // replace the head of the chain.
  LockParams(s);
  ParamRecord* record = nullptr;
  ParamRecord* last = nullptr;
  for (ParamRecord* p = s->firstParamLocked; p; p = p->next) {
    if (p->number == number) {
      record = p;
      break;
    }
    last = p;
  }
  if (!record) {
    try {
      s->paramStore.push_back(std::make_unique<ParamRecord>());
    } catch (const std::bad_alloc&) {
      UnlockParams(s);
      PostTo(s->errors, 1, 61633);
      return SQL_ERROR;
    }
    record = s->paramStore.back().get();
    if (last) {
      // Both links are set because UnlockParams erases next; only nextHandle carries the record to
      // the following call.
      last->next = record;
      last->nextHandle = record;
    } else {
      s->firstParamLocked = s->firstParam = record;
    }
    ++s->paramCount;
  }
  record->number = number;
  record->cType = cType;
  record->sqlType = sqlType;
  record->precision = int16_t(precision & 0xFFFF);
  record->scale = scale;
  record->valuePointer = value;
  record->indicator = indicator;
  // Without an indicator the value counts as null-terminated text.
  record->length = indicator ? int32_t(*indicator) : SQL_NTS;
  s->dataAtExecution = 0;
  UnlockParams(s);
  return SQL_SUCCESS;
}

}  // namespace

void LockParams(StmtRecord* s) {
  s->firstParamLocked = s->firstParam;
  for (ParamRecord* p = s->firstParam; p; p = p->nextHandle) p->next = p->nextHandle;
}

void UnlockParams(StmtRecord* s) {
  for (ParamRecord* p = s->firstParamLocked; p;) {
    // The successor is read before the link is cleared, or the walk would stop at the first
    // record.
    ParamRecord* following = p->next;
    p->next = nullptr;
    p = following;
  }
  s->firstParamLocked = nullptr;
}

// Only pointers are sorted and the records stay where they are. Numbers bound as 3, 1, 2 end up
// linked 1, 2, 3; an empty chain stays empty.
void SortParams(StmtRecord* s) {
  std::vector<ParamRecord*> order;
  for (ParamRecord* p = s->firstParamLocked; p; p = p->next) order.push_back(p);
  std::stable_sort(order.begin(), order.end(),
                   [](const ParamRecord* a, const ParamRecord* b) { return a->number < b->number; });
  s->firstParamLocked = order.empty() ? nullptr : order.front();
  // The last record needs its null: with 3, 1 sorted to 1, 3, the old link from 3 back to 1 would
  // close a circle.
  for (size_t i = 0; i < order.size(); ++i) order[i]->next = i + 1 < order.size() ? order[i + 1] : nullptr;
  RelinkParams(s);
}

// Markers carry negative levels, so level -2 finds parameter 2. Null is returned for a level of
// zero or more, for a number that is not bound and for a parameter whose text is not set.
const char* FindParamValue(StmtRecord* s, int16_t level) {
  if (level >= 0) return nullptr;
  int number = -int(level);
  uint16_t walked = 0;
  for (ParamRecord* p = s->firstParamLocked; p && walked < s->paramCount; p = p->next, ++walked)
    if (p->number == number) return p->valueText;
  return nullptr;
}

void FreeParamTexts(StmtRecord* s) {
  for (auto& p : s->paramStore) {
    p->valueText = nullptr;
    p->valueStore.clear();
  }
}

void ResetDataAtExecution(StmtRecord* s) {
  s->dataAtExecution = 0;
  for (auto& p : s->paramStore) {
    // clear() keeps the buffer, so a value pointer that names it stays valid.
    p->gathered.clear();
    p->nullSupplied = false;
    p->dataSupplied = 0;
  }
}

void FreeParams(StmtRecord* s) {
  // The heads are cleared first because clearing the store destroys the records they point to.
  s->firstParam = s->firstParamLocked = nullptr;
  s->paramStore.clear();
  s->paramCount = 0;
  s->dataAtExecution = 0;
}

}  // namespace tqnsql

using namespace tqnsql;

extern "C" {

// The parameter type and the buffer length are not used: every parameter is
// an input, and a character value's length comes from its indicator.
SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT number, SQLSMALLINT, SQLSMALLINT cType,
                                   SQLSMALLINT sqlType, SQLULEN precision, SQLSMALLINT scale, SQLPOINTER value,
                                   SQLLEN, SQLLEN* indicator) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidStmt(hstmt)) return SQL_INVALID_HANDLE;
    auto* s = static_cast<StmtRecord*>(hstmt);
    return BindParam(s, number, cType, sqlType, precision, scale, value, indicator);
  });
}

}  // extern "C"
