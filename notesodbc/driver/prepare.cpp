// Statement preparation: SQLPrepare checks its arguments, closes what the
// statement held, refreshes the catalog from the Notes design and runs the
// parse, constrain and plan phases; a failing phase leaves one error record
// and the statement unprepared.
#include <cstring>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/notes/notes_access.h"
#include "notesodbc/engine/constrainer.h"
#include "notesodbc/engine/optimizer.h"
#include "notesodbc/engine/engine_error.h"
#include "notesodbc/engine/parse_entry.h"

namespace tqnsql {

namespace {

constexpr unsigned kMsgInvalidArgument = 61638, kMsgInvalidLength = 61642, kMsgCursorState = 61608,
                   kMsgTooLong = 61590, kMsgUnableToConnect = 61598, kMsgSyntax = 61612, kMsgStack = 61665,
                   kMsgSequence = 61639, kMsgNotCapable = 61658;

bool IsDmlKind(int16_t kind) {
  return kind == NK_DELETE || kind == NK_INSERT || kind == NK_SELECT || kind == NK_UPDATE;
}

ResultColumn ToResultColumn(const ResultColumnDesc& d) {
  ResultColumn r;
  r.name = d.name;
  r.tableName = d.tableName;
  r.typeName = d.typeName;
  r.sqlType = d.sqlType;
  r.length = d.cellWidth;
  r.precision = d.precision;
  r.displaySize = d.displaySize;
  r.scale = d.scale;
  r.nullable = d.nullable;
  r.isUnsigned = d.isUnsigned;
  r.caseSensitive = d.caseSensitive;
  r.updatable = d.updatable;
  r.searchable = d.searchable;
  r.node = d.node;
  return r;
}

// The cursors the connection's other prepared SELECTs declared.
std::vector<DeclaredCursor> CursorsOf(StmtRecord* s) {
  std::vector<DeclaredCursor> out;
  for (StmtRecord* o : s->dbc->statements) {
    if (o == s || o->statementKind != NK_SELECT || o->cursorName.empty()) continue;
    DeclaredCursor d;
    d.name = o->cursorName;
    d.table = o->cursorTable;
    d.updatable = o->cursorUpdatable;
    d.hasForUpdateOf = o->hasForUpdateOf;
    d.forUpdateColumns = o->forUpdateColumns;
    d.statement = o;
    out.push_back(d);
  }
  return out;
}

// A number no other statement of the connection names its default cursor by.
unsigned CursorNumber(StmtRecord* s) {
  static unsigned next = 0;
  if (s->cursorNumber != 0) return s->cursorNumber;
  for (;;) {
    unsigned n = (++next & 0xFFFFu) == 0 ? ++next & 0xFFFFu : next & 0xFFFFu;
    bool used = false;
    for (StmtRecord* o : s->dbc->statements) used = used || o->cursorNumber == n;
    if (!used) return s->cursorNumber = n;
  }
}

// Reads a relation's columns from the design the first time a statement
// names it; the universal relation holds the columns of every form and view.
int LoadColumns(DbcRecord* dbc, int relation) {
  Catalog& cat = dbc->catalog;
  if (cat.relations[size_t(relation)].relType == 'U') return IsamLoadDesign(dbc, -1, 4);
  int index = 0;
  return cat.FindRelationWithColumns(cat.relations[size_t(relation)].name,
                                     [dbc](int r) { return IsamLoadDesign(dbc, r, 3); }, &index) == 1
             ? 0
             : -1;
}

// Takes what the constrainer found into the statement record.
void KeepConstrained(StmtRecord* s, const ConstrainContext& c) {
  s->relationType = c.relationType;
  s->paramMarkers = c.paramCount;
  s->selectItemCount = c.selectItemCount;
  s->constrainFlags = c.flags;
  s->byNoteId = c.byNoteId ? 1 : 0;
  s->descendingNoteId = c.descendingNoteId ? 1 : 0;
  s->correlated = c.correlated ? 1 : 0;
  s->cursorStatement = c.cursorStatement >= 0
                           ? static_cast<StmtRecord*>(const_cast<void*>(c.cursors[size_t(c.cursorStatement)].statement))
                           : nullptr;
  if (s->tree.at(s->rootNode).kind != NK_SELECT) return;
  s->cursorName = c.cursorName;
  s->cursorTable = c.cursorTable;
  s->cursorUpdatable = c.cursorUpdatable;
  s->hasForUpdateOf = c.forUpdateOf != kNone;
  s->forUpdateColumns = c.forUpdateColumns;
  s->columns.clear();
  for (size_t i = 0; i < c.results.size(); ++i) {
    if (c.hiddenNoteIdColumn != 0 && i + 1 == c.hiddenNoteIdColumn) {
      s->hiddenNoteId = ToResultColumn(c.results[i]);
      s->hiddenNoteIdColumn = c.hiddenNoteIdColumn;
      continue;
    }
    s->columns.push_back(ToResultColumn(c.results[i]));
  }
  if (s->bindings.size() < s->columns.size()) s->bindings.resize(s->columns.size());
  s->readOffsets.assign(s->columns.size(), 0);
  s->readDone.assign(s->columns.size(), false);
  // A prepared SELECT has no result set open yet.
  s->cursorOpen = s->onRow = false;
  s->currentNoteId = 0;
}

SQLRETURN Prepare(StmtRecord* s, const SQLCHAR* text, SQLINTEGER length) {
  DbcRecord* dbc = s->dbc;
  // The length is kept in full: a text longer than the connection allows is
  // refused, never cut to a shorter statement.
  size_t working = length > 0 ? size_t(length) : text ? std::strlen(reinterpret_cast<const char*>(text)) : 0;
  s->errors.Reset();
  unsigned refusal = 0;
  if (!text || text[0] == 0) refusal = kMsgInvalidArgument;
  else if (length <= 0 && length != SQL_NTS) refusal = kMsgInvalidLength;
  else if (s->cursorOpen) refusal = kMsgCursorState;
  if (refusal) {
    PostTo(s->errors, 1, refusal);
    return SQL_ERROR;
  }
  if (!s->columnsBound) {
    s->columns.clear();
    s->bindings.clear();
  }
  dbc->currentStmt = s;
  StmtUnprepare(s);
  if (working > dbc->limits.maxStmtLen) {
    PostTo(s->errors, 1, kMsgTooLong);
    return SQL_ERROR;
  }
  FreeStmtInternal(s, SQL_CLOSE);
  for (auto& p : s->paramStore) p->valueText = nullptr, p->dataSupplied = 0;
  dbc->currentStmt = s;
  std::string statement(reinterpret_cast<const char*>(text), working);
  s->text = statement + ";";
  if (IsamLoadDesign(dbc, -1, 1) != 0) {
    PostTo(s->errors, 1, kMsgUnableToConnect);
    return SQL_ERROR;
  }
  ParseOutcome parsed = ParseStatementText(dbc, s, statement, s->tree);
  if (!s->errors.records.empty() || !parsed.ok()) {
    if (s->errors.records.empty()) PostTo(s->errors, 1, parsed.messageId, parsed.argument);
    s->tree.Clear();
    return SQL_ERROR;
  }
  s->rootNode = uint16_t(parsed.root);
  if (s->tree.at(parsed.root).kind == 0) {
    PostTo(s->errors, 1, kMsgSyntax);
    StmtUnprepare(s);
    return SQL_ERROR;
  }
  ConstrainContext c(s->tree, dbc->catalog);
  c.maxRels = dbc->limits.maxRels;
  c.maxVarcharLen = dbc->limits.maxVarcharLen;
  c.loadColumns = [dbc](int r) { return LoadColumns(dbc, r); };
  c.cursorName = s->cursorName;
  c.defaultCursorNumber = CursorNumber(s);
  c.cursors = CursorsOf(s);
  c.markersInSelectList = s->setValueQuery;
  ConstrainOutcome out = ConstrainStatement(c, parsed.root);
  if (!out.ok()) {
    PostTo(s->errors, 1, out.messageId, out.argument);
    StmtUnprepare(s);
    return SQL_ERROR;
  }
  s->statementKind = s->tree.at(parsed.root).kind;
  KeepConstrained(s, c);
  SQLRETURN rc = IsDmlKind(s->statementKind) ? PlanPreparedStatement(s) : SQL_SUCCESS;
  if (rc != SQL_SUCCESS) StmtUnprepare(s);
  return rc;
}

}  // namespace

// The planning phase of a prepared data statement: query blocks, relation
// headers and access plans over the constrained tree. The plan stays with the
// statement, whose subquery names stay distinct across prepares.
SQLRETURN PlanPreparedStatement(StmtRecord* s) {
  DbcRecord* dbc = s->dbc;
  CloseSelect(s);
  s->keptViews.reset();
  OptimizeContext oc(s->tree, dbc->catalog, s->plan);
  oc.maxRels = dbc->limits.maxRels;
  oc.maxSubquery = dbc->limits.maxSubquery;
  {
    IsamContext ctx;
    ctx.connection = dbc;
    ctx.database = dbc->notesDb;
    oc.lacksDesignAccess = IsamLacksDesignAccess(ctx);
  }
  // Index views are matched against every view of the database.
  oc.loadViews = [dbc] { IsamLoadDesign(dbc, -1, 2); };
  OptimizeOutcome out = OptimizeStatement(oc, s->rootNode);
  if (!out.ok()) {
    PostTo(s->errors, 1, out.messageId, out.argument);
    return SQL_ERROR;
  }
  return SQL_SUCCESS;
}

void PostCaughtFailure(StmtRecord* s) noexcept {
  try {
    if (!s->errors.records.empty()) return;
    try {
      throw;
    } catch (const PhaseFailure& f) {
      PostTo(s->errors, 1, f.messageId, f.argument);
    } catch (const std::bad_alloc&) {
      PostTo(s->errors, 1, 61441);
    } catch (...) {
      PostTo(s->errors, 1, kMsgStack);
    }
  } catch (...) {
    // Posting itself ran out of memory: the caller still returns SQL_ERROR.
  }
}

SQLRETURN PrepareInternal(StmtRecord* s, const SQLCHAR* text, SQLINTEGER length) {
  try {
    return Prepare(s, text, length);
  } catch (...) {
    PostCaughtFailure(s);
  }
  StmtUnprepare(s);
  return SQL_ERROR;
}

void StmtUnprepare(StmtRecord* s) {
  // Kept scans belong to the plan being dropped.
  CloseSelect(s);
  DropKeptScans(s);
  s->rootNode = 0xFFFF;
  s->statementKind = -1;
  s->relationType = ' ';
  s->tree.Clear();
  s->text.clear();
  s->paramMarkers = s->selectItemCount = 0;
  s->constrainFlags = s->byNoteId = s->descendingNoteId = s->correlated = 0;
  s->cursorTable.clear();
  s->cursorUpdatable = s->hasForUpdateOf = false;
  s->forUpdateColumns.clear();
  s->hiddenNoteIdColumn = 0;
  s->hiddenNoteId = ResultColumn();
  s->cursorStatement = nullptr;
  s->rowsCounted = false;
  s->rowsProduced = 0;
  if (!s->columnsBound) s->columns.clear();
}

}  // namespace tqnsql

using namespace tqnsql;

extern "C" {

SQLRETURN SQL_API SQLPrepare(SQLHSTMT hstmt, SQLCHAR* text, SQLINTEGER length) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidStmt(hstmt)) return SQL_INVALID_HANDLE;
    return PrepareInternal(static_cast<StmtRecord*>(hstmt), text, length);
  });
}

}  // extern "C"
