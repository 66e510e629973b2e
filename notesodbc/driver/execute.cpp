// Statement execution: SQLExecute and SQLExecDirect convert the bound
// parameters into the texts the engine reads and run the prepared statement;
// parameters bound as data at execution are asked for with SQLParamData and
// supplied, in pieces for character values, with SQLPutData; SQLCancel closes
// the statement. Definition statements run through the definition executor,
// INSERT ... VALUES writes its document here, and a SELECT runs through the
// query executor, its rows handed to SQLFetch batch by batch; searched and
// positioned UPDATE and DELETE and INSERT ... SELECT each have one hook that
// answers "driver not capable" until they are built.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/parameter_values.h"
#include "notesodbc/engine/engine_error.h"
#include "notesodbc/engine/execute_definitions.h"
#include "notesodbc/engine/execute_insert.h"
#include "notesodbc/engine/execute_query.h"
#include "notesodbc/engine/kept_scans.h"
#include "notesodbc/engine/values.h"

namespace tqnsql {

namespace {

constexpr unsigned kMsgTextLimit = 7;            // "String length exceeds the text field limit"
constexpr unsigned kMsgWrongParamCount = 61596;  // 07001
constexpr unsigned kMsgCursorState = 61608;      // 24000
constexpr unsigned kMsgNoMemory = 61633;         // S1001
constexpr unsigned kMsgInvalidArgument = 61638;  // S1009
constexpr unsigned kMsgSequence = 61639;         // S1010
constexpr unsigned kMsgStack = 61665;

SQLRETURN Fail(StmtRecord* s, unsigned id, const std::string& argument = {}) {
  PostTo(s->errors, 1, id, argument);
  return SQL_ERROR;
}

bool ChangesRows(int16_t kind) { return kind == NK_INSERT || kind == NK_UPDATE || kind == NK_DELETE; }

bool WaitsForData(const ParamRecord* p) { return p->indicator && *p->indicator == SQL_DATA_AT_EXEC; }

// Character values are gathered piece by piece; SQL_C_DEFAULT is one for the
// SQL types it would convert from text.
bool TakesCharPieces(const ParamRecord* p) {
  if (p->cType == SQL_C_CHAR) return true;
  return p->cType == SQL_C_DEFAULT && (IsCharType(p->sqlType) || p->sqlType == SQL_DECIMAL ||
                                       p->sqlType == SQL_NUMERIC);
}

bool LengthChecked(int16_t sqlType) {
  return IsCharType(sqlType) || sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC;
}

// Step of SQLExecute that counts the parameters still to be supplied; the
// chain comes back sorted by number.
int CountDataAtExecution(StmtRecord* s) {
  s->dataAtExecution = 0;
  LockParams(s);
  SortParams(s);
  for (ParamRecord* p = s->firstParamLocked; p; p = p->next) {
    if (!WaitsForData(p)) continue;
    p->dataSupplied = 0;
    p->nullSupplied = false;
    ++s->dataAtExecution;
  }
  UnlockParams(s);
  return s->dataAtExecution;
}

// Converts the values of the parameters the markers name; 0, or the id of
// the last message recorded (the value texts then freed).
unsigned ConvertParams(StmtRecord* s) {
  FreeParamTexts(s);
  unsigned message = 0;
  uint16_t counted = 0;
  LockParams(s);
  for (ParamRecord* p = s->firstParamLocked; p && counted < s->paramMarkers; p = p->next) {
    if (p->number > s->paramMarkers) continue;
    ++counted;
    SQLLEN suppliedLength = 0;
    const SQLLEN* indicator = p->indicator;
    const void* value = p->valuePointer;
    if (WaitsForData(p) && p->dataSupplied) {
      if (p->nullSupplied) {
        suppliedLength = SQL_NULL_DATA;
        indicator = &suppliedLength;
      } else if (TakesCharPieces(p)) {
        // The gathered pieces, NULs and all.
        suppliedLength = SQLLEN(p->gathered.size());
        indicator = &suppliedLength;
        value = p->gathered.data();
      }
    }
    if (indicator && *indicator == SQL_NULL_DATA) {
      p->valueText = nullptr;
      p->length = -1;
      continue;
    }
    ParamInput in;
    in.cType = p->cType;
    in.sqlType = p->sqlType;
    in.precision = p->precision;
    in.scale = p->scale;
    in.value = value;
    in.indicator = indicator;
    ParamValue out;
    unsigned id = 0;
    int r = ParamToText(in, &out, &id);
    p->cType = in.cType;  // SQL_C_DEFAULT is replaced for good
    if (r != 0) {
      message = id;
      break;
    }
    p->precision = in.precision;
    p->valueStore = out.text;
    p->valueText = out.null ? nullptr : p->valueStore.c_str();
    if (!LengthChecked(p->sqlType)) continue;
    SQLLEN length = !indicator ? SQLLEN(SQL_NTS) : (*indicator == -1 || *indicator >= 0) ? *indicator : SQL_NTS;
    if (length == SQL_NTS) length = SQLLEN(p->valueStore.size());
    p->length = int32_t(length);
    uint16_t limit = p->sqlType == SQL_LONGVARCHAR ? s->dbc->limits.maxLongVarcharLen : s->dbc->limits.maxVarcharLen;
    if (length > SQLLEN(limit)) message = kMsgTextLimit;
  }
  if (counted < s->paramMarkers && message == 0) message = kMsgWrongParamCount;
  UnlockParams(s);
  if (message) FreeParamTexts(s);
  return message;
}

}  // namespace

// A SELECT being executed: the executor over the statement's prepared tree
// and plan, and whether its result has ended.
struct SelectRun {
  explicit SelectRun(StmtRecord* s) : context(s->tree, s->plan, s->dbc->catalog, s->isam, s->rootNode), query(context) {}
  ~SelectRun() { query.Close(); }
  // Holds the statement's kept scans while the execution may add to them.
  std::shared_ptr<KeptScans> kept;
  ExecuteContext context;
  QueryExecution query;
  bool ended = false;
};

namespace {

constexpr size_t kSelectBatchRows = 25;

// A floating value as the shortest text that reads back as the same double
// (3.5, 7, 1e+300), so neither a fraction nor a digit is lost on its way to
// the caller's character or double buffer.
std::string ShortestDoubleText(double x) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// A decoded cell as the fetch routines hold it: integers as numbers, every
// other value as its text.
Cell ToCell(const CellValue& v, int16_t type) {
  if (v.null) return Cell::Null();
  if (type == SQL_INTEGER || type == SQL_SMALLINT) return Cell::Int(int32_t(v.number));
  if (type == SQL_FLOAT || type == SQL_DOUBLE || type == SQL_REAL) return Cell::Text(ShortestDoubleText(v.number));
  return Cell::Text(v.text);
}

}  // namespace

bool FetchSelectBatch(StmtRecord* s) {
  s->rows.clear();
  s->rowNoteIds.clear();
  s->currentRow = -1;
  SelectRun* run = s->select.get();
  if (!run || run->ended) return true;
  ResultRowBuffer buffer;
  int rc = run->query.Next(buffer, kSelectBatchRows);
  if (rc < 0) {
    PostTo(s->errors, 1, run->query.messageId() ? run->query.messageId() : kMsgStack, run->query.argument());
    return false;
  }
  run->ended = rc == 100;
  const std::vector<int16_t>& types = run->query.ColumnTypes();
  std::vector<std::vector<CellValue>> decoded;
  if (!DecodeRows(buffer, types, &decoded)) {
    PostTo(s->errors, 1, kMsgStack);
    return false;
  }
  // The result columns the statement describes; a hidden NoteID column of an
  // updatable cursor follows them and is not handed out.
  size_t visible = s->columns.size();
  s->rows.reserve(decoded.size());
  for (const auto& row : decoded) {
    std::vector<Cell> cells;
    cells.reserve(visible);
    for (size_t i = 0; i < row.size() && i < visible; ++i) cells.push_back(ToCell(row[i], types[i]));
    cells.resize(visible);
    s->rows.push_back(std::move(cells));
    size_t hidden = s->hiddenNoteIdColumn;
    if (hidden > 0 && hidden <= row.size() && !row[hidden - 1].null)
      s->rowNoteIds.push_back(int32_t(row[hidden - 1].number));
    else if (hidden > 0)
      s->rowNoteIds.push_back(0);
  }
  return true;
}

void CloseSelect(StmtRecord* s) { s->select.reset(); }

void DropKeptScans(StmtRecord* s) {
  if (!s->keptScans) return;
  IsamContext ctx;
  ctx.connection = s->dbc;
  ctx.database = s->dbc ? s->dbc->notesDb : 0;
  s->keptScans->CloseAll(ctx);
  s->keptScans.reset();
}

namespace {

// ---- the statements that need the query executor: each answers "driver
// not capable" until the executor of query blocks runs them.
SQLRETURN RunSelect(StmtRecord* s) {
  s->cursorOpen = false;
  CloseSelect(s);
  auto run = std::make_shared<SelectRun>(s);
  ExecuteContext& c = run->context;
  c.limits.maxVarcharLen = s->dbc->limits.maxVarcharLen;
  c.limits.maxLongVarcharLen = s->dbc->limits.maxLongVarcharLen;
  c.options.sortMemoryBytes = size_t(s->dbc->limits.sortMemoryKb) * 1024;
  c.options.descendingNoteId = s->descendingNoteId != 0;
  c.options.designCurrent = s->designJustRead;
  if (!s->keptScans) s->keptScans = std::make_shared<KeptScans>();
  run->kept = s->keptScans;
  c.kept = run->kept.get();
  // The user name costs a read of the Notes settings: only a statement that
  // names USER asks for it.
  if (std::any_of(s->tree.nodes.begin(), s->tree.nodes.end(), [](const ParseNode& n) { return n.kind == NK_USER; }))
    c.userName = IsamGetUserName();
  if (!s->keptViews) s->keptViews = std::make_shared<KeptViews>();
  c.keptViews = s->keptViews.get();
  // The converted parameters by number (the chain is locked and sorted).
  for (uint16_t n = 1; n <= s->paramMarkers; ++n) {
    ExecParameter e;
    for (ParamRecord* p = s->firstParamLocked; p; p = p->next)
      if (p->number == n) {
        e.sqlType = p->sqlType;
        e.lengthIndicator = p->valueText ? -3 : -1;
        if (p->valueText) e.text = p->valueStore;
      }
    c.parameters.push_back(e);
  }
  if (run->query.Start() != 0) {
    unsigned id = run->query.messageId();
    std::string argument = run->query.argument();
    run->query.Close();
    return Fail(s, id ? id : kMsgNotCapable, argument);
  }
  s->select = run;
  s->rows.clear();
  s->currentRow = -1;
  if (!FetchSelectBatch(s)) {
    CloseSelect(s);
    return SQL_ERROR;
  }
  s->cursorOpen = true;
  return SQL_SUCCESS;
}

SQLRETURN RunStatement(StmtRecord* s) {
  int16_t kind = s->statementKind;
  if (IsDefinitionStatement(kind)) {
    // The view text is the statement as given, without the ";" preparation added.
    std::string text = s->text;
    if (!text.empty() && text.back() == ';') text.pop_back();
    DefinitionOutcome out = ExecuteDefinition(s, s->tree, s->rootNode, text);
    if (!out.ok()) return SQL_ERROR;
    return out.withInfo ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  }
  switch (kind) {
    case NK_INSERT:
      if (IsInsertSelect(s)) return RunInsertSelect(s);
      return RunInsertValues(s) == 0 ? SQL_SUCCESS : SQL_ERROR;
    case NK_UPDATE: return RunUpdate(s);
    case NK_DELETE: return RunDelete(s);
    case NK_SELECT: return RunSelect(s);
    default: return Fail(s, kMsgNotCapable);
  }
}

SQLRETURN Execute(StmtRecord* s) {
  if (s->rootNode == 0xFFFF || s->statementKind == -1) return Fail(s, kMsgSequence);
  if (s->paramMarkers > s->paramCount) return Fail(s, kMsgWrongParamCount);
  if (s->cursorOpen) return Fail(s, kMsgCursorState);
  s->dbc->currentStmt = s;
  s->rowsCounted = ChangesRows(s->statementKind);
  if (s->rowsCounted) s->rowsProduced = 0;
  if (s->paramMarkers > 0 && s->dataAtExecution >= 0) {
    if (s->dataAtExecution > 0) return Fail(s, kMsgSequence);
    if (CountDataAtExecution(s) > 0) return SQL_NEED_DATA;
  }
  if (s->paramMarkers > 0) {
    if (unsigned message = ConvertParams(s)) return Fail(s, message);
    s->dataAtExecution = 0;
  }
  // The engine reads the parameters through the locked chain.
  if (s->paramMarkers > 0) LockParams(s);
  SQLRETURN rc = SQL_ERROR;
  try {
    rc = RunStatement(s);
  } catch (...) {
    PostCaughtFailure(s);
  }
  if (s->paramMarkers > 0) UnlockParams(s);
  if (rc == SQL_ERROR && s->errors.records.empty()) PostTo(s->errors, 1, kMsgStack);
  return rc;
}

SQLRETURN ParamData(StmtRecord* s, SQLPOINTER* token) {
  if (s->dataAtExecution < 1) return Fail(s, kMsgSequence);
  LockParams(s);
  int position = 1;
  ParamRecord* found = nullptr;
  for (ParamRecord* p = s->firstParamLocked; p; p = p->next, ++position)
    if (WaitsForData(p) && !p->dataSupplied) {
      found = p;
      break;
    }
  if (found) {
    s->dataAtExecution = position;
    if (token) *token = found->valuePointer;
    UnlockParams(s);
    return SQL_NEED_DATA;
  }
  UnlockParams(s);
  s->dataAtExecution = -1;
  return Execute(s);
}

SQLRETURN PutPiece(StmtRecord* s, ParamRecord* p, SQLPOINTER value, SQLLEN length) {
  if (p->dataSupplied && IsFixedCType(p->cType)) return Fail(s, kMsgSequence);
  if (!TakesCharPieces(p)) {
    p->valuePointer = value;
    p->nullSupplied = length == SQL_NULL_DATA;
    p->dataSupplied = 1;
    return SQL_SUCCESS;
  }
  if (p->precision <= 0) return Fail(s, kMsgStringTruncation);
  if (!p->dataSupplied) {
    p->gathered.clear();
    p->nullSupplied = false;
    p->length = 0;
  }
  if (length == SQL_NULL_DATA) {
    // A NULL piece makes the whole value NULL; later pieces may still follow.
    p->nullSupplied = true;
    p->valuePointer = p->gathered.data();
    p->dataSupplied = 1;
    return SQL_SUCCESS;
  }
  size_t n = length == SQL_NTS ? std::strlen(static_cast<const char*>(value)) : size_t(length);
  if (size_t(p->length) + n <= size_t(p->precision)) {
    try {
      p->gathered.append(static_cast<const char*>(value), n);
    } catch (const std::bad_alloc&) {
      return Fail(s, kMsgNoMemory);
    }
    p->length = int32_t(p->gathered.size());
    p->valuePointer = p->gathered.data();
    p->dataSupplied = 1;
    return SQL_SUCCESS;
  }
  // Everything supplied for the parameter is discarded.
  p->gathered.clear();
  p->valuePointer = nullptr;
  p->dataSupplied = 0;
  p->nullSupplied = false;
  p->length = 0;
  return Fail(s, kMsgStringTruncation);
}

SQLRETURN PutData(StmtRecord* s, SQLPOINTER value, SQLLEN length) {
  if (!value) return Fail(s, kMsgInvalidArgument);
  if (length < 0 && length != SQL_NTS && length != SQL_NULL_DATA) return Fail(s, kMsgInvalidLength);
  if (s->dataAtExecution <= 0) return Fail(s, kMsgSequence);
  LockParams(s);
  ParamRecord* p = s->firstParamLocked;
  for (int position = 1; p && position < s->dataAtExecution; ++position) p = p->next;
  SQLRETURN rc = p ? PutPiece(s, p, value, length) : Fail(s, kMsgSequence);
  UnlockParams(s);
  return rc;
}

StmtRecord* Stmt(SQLHSTMT h) { return ValidStmt(h) ? static_cast<StmtRecord*>(h) : nullptr; }

}  // namespace

}  // namespace tqnsql

using namespace tqnsql;

extern "C" {

SQLRETURN SQL_API SQLExecute(SQLHSTMT hstmt) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    StmtRecord* s = Stmt(hstmt);
    if (!s) return SQL_INVALID_HANDLE;
    s->errors.Reset();
    return Execute(s);
  });
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT hstmt, SQLCHAR* text, SQLINTEGER length) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    StmtRecord* s = Stmt(hstmt);
    if (!s) return SQL_INVALID_HANDLE;
    SQLRETURN rc = PrepareInternal(s, text, length);
    if (rc != SQL_SUCCESS) return rc;
    s->errors.Reset();
    s->designJustRead = true;
    rc = Execute(s);
    s->designJustRead = false;
    return rc;
  });
}

SQLRETURN SQL_API SQLParamData(SQLHSTMT hstmt, SQLPOINTER* token) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    StmtRecord* s = Stmt(hstmt);
    if (!s) return SQL_INVALID_HANDLE;
    s->errors.Reset();
    return ParamData(s, token);
  });
}

SQLRETURN SQL_API SQLPutData(SQLHSTMT hstmt, SQLPOINTER value, SQLLEN length) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    StmtRecord* s = Stmt(hstmt);
    if (!s) return SQL_INVALID_HANDLE;
    s->errors.Reset();
    return PutData(s, value, length);
  });
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT hstmt) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    StmtRecord* s = Stmt(hstmt);
    if (!s) return SQL_INVALID_HANDLE;
    s->errors.Reset();
    return FreeStmtInternal(s, SQL_CLOSE);
  });
}

}  // extern "C"
