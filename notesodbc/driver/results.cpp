// Results: describing result columns, binding them, fetching rows and reading
// cells with SQLGetData (the conversions are in result_convert.cpp);
// character cells may be read in pieces.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "notesodbc/driver/driver.h"

namespace tqnsql {

// Serves the result side of a statement: columns are described from s->columns, application
// buffers are recorded as bindings, and SQLFetch moves currentRow through s->rows and converts
// each bound cell. SQLGetData converts a single cell of the row SQLFetch has reached, so a fetch
// must come first. Each entry checks the handle and clears the old errors before it works, so what
// SQLError later finds belongs to the latest call. ResultFree empties the whole state, bindings
// included, before a new catalog result is laid out.
void ResultFree(StmtRecord* s) {
  s->columns.clear();
  s->rows.clear();
  s->bindings.clear();
  s->readOffsets.clear();
  s->readDone.clear();
  s->catalogResult = false;
  s->cursorOpen = false;
  s->onRow = false;
  s->currentRow = -1;
}

namespace {

// An unregistered pointer gives null without being dereferenced; the entries then return
// SQL_INVALID_HANDLE and post nothing, as there is no record to post to.
StmtRecord* Stmt(SQLHSTMT h) { return ValidStmt(h) ? static_cast<StmtRecord*>(h) : nullptr; }

SQLRETURN Fail(StmtRecord* s, unsigned id) {
  PostTo(s->errors, 1, id);
  return SQL_ERROR;
}

// SQL_C_BINARY, SQL_C_BIT and SQL_C_TINYINT are known types this driver does
// not convert to; any other unknown type is out of range.
SQLRETURN CheckCType(StmtRecord* s, SQLSMALLINT cType) {
  // Tested first, so that a type the driver cannot deliver gets 61658 and not the out-of-range
  // error 61635.
  if (NotCapableResultCType(cType)) return Fail(s, 61658);
  if (!KnownResultCType(cType)) return Fail(s, 61635);
  return SQL_SUCCESS;
}

// A catalog result has columns without a parsed statement, so it counts as prepared too; otherwise
// a rootNode of 0xFFFF means there is nothing prepared.
bool Prepared(const StmtRecord* s) { return s->catalogResult || s->rootNode != 0xFFFF; }

}  // namespace

}  // namespace tqnsql

using namespace tqnsql;

extern "C" {

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT hstmt, SQLSMALLINT* count) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    StmtRecord* s = Stmt(hstmt);
    if (!s) return SQL_INVALID_HANDLE;
    s->errors.Reset();
    if (!Prepared(s)) return Fail(s, 61639);
    if (count) *count = SQLSMALLINT(s->columns.size());
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT hstmt, SQLUSMALLINT col, SQLCHAR* name, SQLSMALLINT nameMax,
                                 SQLSMALLINT* nameLen, SQLSMALLINT* type, SQLULEN* precision, SQLSMALLINT* scale,
                                 SQLSMALLINT* nullable) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    StmtRecord* s = Stmt(hstmt);
    if (!s) return SQL_INVALID_HANDLE;
    s->errors.Reset();
    if (s->columns.empty()) return Fail(s, 61639);
    if (col < 1 || col > s->columns.size()) return Fail(s, 61634);
    if (nameMax < 0) return Fail(s, 61642);
    const ResultColumn& c = s->columns[col - 1];
    SQLRETURN rc = SQL_SUCCESS;
    // The full length is given even when the name is cut: a 7-character name with nameMax 5 stores
    // 4 characters and a terminator, sets *nameLen to 7 and returns SQL_SUCCESS_WITH_INFO. With
    // nameMax 0 nothing is copied and no warning is posted.
    if (nameLen) *nameLen = SQLSMALLINT(c.name.size());
    if (name && nameMax > 0) {
      size_t n = std::min(c.name.size(), size_t(nameMax - 1));
      std::memcpy(name, c.name.data(), n);
      name[n] = 0;
      if (n < c.name.size()) {
        PostTo(s->errors, 0, 61593);
        rc = SQL_SUCCESS_WITH_INFO;
      }
    }
    if (type) *type = c.sqlType;
    if (precision) *precision = SQLULEN(c.precision);
    if (scale) *scale = c.scale;
    if (nullable) *nullable = c.nullable ? SQL_NULLABLE : SQL_NO_NULLS;
    return rc;
  });
}

SQLRETURN SQL_API SQLColAttributes(SQLHSTMT hstmt, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER text,
                                   SQLSMALLINT textMax, SQLSMALLINT* textLen, SQLLEN* number) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    StmtRecord* s = Stmt(hstmt);
    if (!s) return SQL_INVALID_HANDLE;
    s->errors.Reset();
    if (s->columns.empty()) return Fail(s, 61639);
    // The count concerns no single column, so it is answered before col is checked, and col may be
    // 0.
    if (field == SQL_COLUMN_COUNT) {
      if (number) *number = SQLLEN(s->columns.size());
      return SQL_SUCCESS;
    }
    if (col < 1 || col > s->columns.size()) return Fail(s, 61634);
    const ResultColumn& c = s->columns[col - 1];
    // Text is cut as in SQLDescribeCol: *textLen gets the uncut length, and a missing or empty
    // buffer is a plain length query without a warning.
    auto putText = [&](const std::string& v) -> SQLRETURN {
      if (textLen) *textLen = SQLSMALLINT(v.size());
      if (!text || textMax <= 0) return SQL_SUCCESS;
      size_t n = std::min(v.size(), size_t(textMax - 1));
      std::memcpy(text, v.data(), n);
      static_cast<char*>(text)[n] = 0;
      if (n < v.size()) {
        PostTo(s->errors, 0, 61593);
        return SQL_SUCCESS_WITH_INFO;
      }
      return SQL_SUCCESS;
    };
    auto putNumber = [&](SQLLEN v) {
      if (number) *number = v;
      return SQL_SUCCESS;
    };
    switch (field) {
      case SQL_COLUMN_NAME:
      case SQL_COLUMN_LABEL: return putText(c.name);
      case SQL_COLUMN_TYPE: return putNumber(c.sqlType);
      case SQL_COLUMN_LENGTH: return putNumber(c.length);
      case SQL_COLUMN_PRECISION: return putNumber(c.precision);
      case SQL_COLUMN_SCALE: return putNumber(c.scale);
      case SQL_COLUMN_DISPLAY_SIZE: return putNumber(c.displaySize);
      case SQL_COLUMN_NULLABLE: return putNumber(c.nullable ? SQL_NULLABLE : SQL_NO_NULLS);
      case SQL_COLUMN_UNSIGNED: return putNumber(c.isUnsigned);
      case SQL_COLUMN_MONEY:
      case SQL_COLUMN_UPDATABLE:
      case SQL_COLUMN_AUTO_INCREMENT: return putNumber(field == SQL_COLUMN_UPDATABLE ? SQL_ATTR_READONLY : 0);
      case SQL_COLUMN_CASE_SENSITIVE: return putNumber(c.caseSensitive);
      case SQL_COLUMN_SEARCHABLE: return putNumber(SQL_SEARCHABLE);
      case SQL_COLUMN_TYPE_NAME: return putText(c.typeName);
      case SQL_COLUMN_TABLE_NAME: return putText(c.tableName);
      case SQL_COLUMN_OWNER_NAME:
      case SQL_COLUMN_QUALIFIER_NAME: return putText("");
      default: return Fail(s, 61643);
    }
  });
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT hstmt, SQLUSMALLINT col, SQLSMALLINT cType, SQLPOINTER buf, SQLLEN max,
                             SQLLEN* ind) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    StmtRecord* s = Stmt(hstmt);
    if (!s) return SQL_INVALID_HANDLE;
    s->errors.Reset();
    if (col < 1) return Fail(s, 61634);
    if (max < 0) return Fail(s, 61642);
    // A null buffer unbinds the column, so its C type does not matter.
    if (buf) {
      if (SQLRETURN rc = CheckCType(s, cType); rc != SQL_SUCCESS) return rc;
    }
    // col is not compared with s->columns, so columns can be bound in any order and before a
    // result exists. Binding column 3 first grows the vector to 3 entries and leaves 1 and 2
    // unbound; SQLFetch ignores entries beyond the result's columns.
    if (s->bindings.size() < col) s->bindings.resize(col);
    s->bindings[col - 1] = buf ? ColumnBinding{cType, buf, max, ind} : ColumnBinding();
    s->columnsBound = true;
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT hstmt) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    StmtRecord* s = Stmt(hstmt);
    if (!s) return SQL_INVALID_HANDLE;
    s->errors.Reset();
    if (!s->cursorOpen) return Fail(s, 61639);
    // A running SELECT hands out its rows batch by batch.
    if (size_t(s->currentRow + 1) >= s->rows.size() && s->select) {
      if (!FetchSelectBatch(s)) return SQL_ERROR;
    }
    // Tested again because the batch may have brought rows; if it did not, the result has ended.
    // Closing the cursor here makes a further SQLFetch fail with 61639 instead of reporting the
    // end twice.
    if (size_t(s->currentRow + 1) >= s->rows.size()) {
      s->cursorOpen = false;
      s->onRow = false;
      return SQL_NO_DATA_FOUND;
    }
    ++s->currentRow;
    s->onRow = true;
    s->currentNoteId = size_t(s->currentRow) < s->rowNoteIds.size() ? s->rowNoteIds[size_t(s->currentRow)] : 0;
    // The read state belongs to one row, so it is sized to the columns and reset before any cell
    // of the new row is converted.
    s->readOffsets.assign(s->columns.size(), 0);
    s->readDone.assign(s->columns.size(), false);
    s->readMark = 0;
    SQLRETURN result = SQL_SUCCESS;
    for (size_t i = 0; i < s->bindings.size() && i < s->columns.size(); ++i) {
      const ColumnBinding& b = s->bindings[i];
      if (!b.buffer) continue;
      SQLRETURN rc = ConvertResultCell(s, i, b.cType, b.buffer, b.bufferLength, b.indicator);
      s->readOffsets[i] = 0;
      // An error ends the fetch at once: the cursor stays on the new row and the bound columns
      // after this one are not written. A warning is only remembered, and the remaining columns
      // are still converted.
      if (rc == SQL_ERROR) return rc;
      if (rc == SQL_SUCCESS_WITH_INFO) result = rc;
    }
    return result;
  });
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT hstmt, SQLUSMALLINT col, SQLSMALLINT cType, SQLPOINTER buf, SQLLEN max,
                             SQLLEN* ind) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    StmtRecord* s = Stmt(hstmt);
    if (!s) return SQL_INVALID_HANDLE;
    s->errors.Reset();
    // Only a fetch that reached a row sets onRow, so reading before the first fetch or after the
    // last row fails here.
    if (!s->onRow) return Fail(s, 61608);
    if (col < 1 || col > s->columns.size()) return Fail(s, 61634);
    if (max < 0) return Fail(s, 61642);
    if (SQLRETURN rc = CheckCType(s, cType); rc != SQL_SUCCESS) return rc;
    return ConvertResultCell(s, col - 1, cType, buf, max, ind);
  });
}

// A catalog result gives the number of rows it holds, so 7 rows give 7; any other statement gives
// -1 until rows have been counted.
SQLRETURN SQL_API SQLRowCount(SQLHSTMT hstmt, SQLLEN* count) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    StmtRecord* s = Stmt(hstmt);
    if (!s) return SQL_INVALID_HANDLE;
    s->errors.Reset();
    if (!Prepared(s)) return Fail(s, 61639);
    // The documents the last INSERT, UPDATE or DELETE wrote, counted only
    // when written: a rejected row is not among them.
    if (count) *count = s->catalogResult ? SQLLEN(s->rows.size()) : s->rowsCounted ? SQLLEN(s->rowsProduced) : -1;
    return SQL_SUCCESS;
  });
}

}  // extern "C"
