// The statements that change documents: searched and positioned UPDATE and
// DELETE, and INSERT ... SELECT. Each finds its rows with the query executor:
// the statement's text is cut into its table, SET items, WHERE condition or
// SELECT, and a SELECT over the same table and condition gives the note id of
// every qualifying document and, for UPDATE, every new value as that
// document's columns give it. All rows are read before the first document is
// written, so no scan walks documents that the statement itself changes. A
// positioned statement takes the note id of the cursor's current row. A
// DELETE removes its documents in one write, all or none; an UPDATE writes
// its documents in groups (a failed write loses its whole group, never part
// of it), and INSERT ... SELECT one document at a time. When a document is
// refused, the statement stops with the error and the documents before it
// are written and stay, counted in the rows produced.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "notesodbc/driver/notes/notes_access.h"

#include <new>
#include <string>
#include <vector>

#include "notesodbc/driver/driver.h"
#include "notesodbc/engine/catalog.h"
#include "notesodbc/engine/engine_error.h"
#include "notesodbc/engine/eval_value.h"
#include "notesodbc/engine/execute_insert.h"
#include "notesodbc/engine/execute_query.h"
#include "notesodbc/engine/scanner.h"
#include "notesodbc/engine/type_rules.h"
#include "notesodbc/engine/values.h"

namespace tqnsql {

namespace {

constexpr unsigned kMsgCursorState = 61608;     // "24000: Invalid cursor state"
constexpr unsigned kMsgInsertItems = 61505;     // "Incorrect number of INSERT items"
constexpr unsigned kMsgTableNotFound = 61627;   // "S0002: Base table not found - %s"
constexpr unsigned kMsgColumnNotFound = 61631;  // "S0022: Column not found - %s"
constexpr unsigned kMsgStack = 61665;

SQLRETURN Failed(StmtRecord* s, unsigned id, const std::string& argument = {}) {
  PostTo(s->errors, 1, id, argument);
  return SQL_ERROR;
}

// One token of the statement with where its text starts and ends.
struct Piece {
  int32_t code = TK_END;
  size_t begin = 0, end = 0;
  int depth = 0;  // parentheses and braces open before it
  int marker = 0;  // a parameter marker's number, else 0
  std::string text;  // an identifier's text
};

std::vector<Piece> Cut(const StmtRecord* s) {
  StatementPool pool;
  Scanner scanner(s->text, pool, s->dbc->limits.maxLongVarcharLen);
  std::vector<Piece> out;
  size_t from = 0;
  int depth = 0, markers = 0;
  for (;;) {
    const Token& t = scanner.ScanToken();
    if (t.code == TK_END || t.code == TK_SEMICOLON) break;
    Piece p;
    p.code = t.code;
    p.end = t.position;
    p.begin = from;
    while (p.begin < p.end && (s->text[p.begin] == ' ' || s->text[p.begin] == '\t' || s->text[p.begin] == '\r' ||
                               s->text[p.begin] == '\n'))
      ++p.begin;
    if (t.code == TK_RPAREN || t.code == TK_RBRACE || t.code == TK_VENDOR_CLOSE || t.code == TK_RBRACKET) --depth;
    p.depth = depth;
    if (t.code == TK_LPAREN || t.code == TK_LBRACE || t.code == TK_VENDOR_OPEN || t.code == TK_LBRACKET) ++depth;
    if (t.code == TK_QUESTION) p.marker = ++markers;
    if (t.code == TK_C_ID) p.text = std::string(scanner.CurrentText());
    from = t.position;
    out.push_back(std::move(p));
  }
  return out;
}

std::string Slice(const StmtRecord* s, const std::vector<Piece>& p, size_t first, size_t last) {
  if (first >= last || last > p.size()) return {};
  return s->text.substr(p[first].begin, p[last - 1].end - p[first].begin);
}

// The index of the first token at depth 0 with the code, from `from`.
size_t FindTop(const std::vector<Piece>& p, size_t from, int32_t code) {
  for (size_t i = from; i < p.size(); ++i)
    if (p[i].depth == 0 && p[i].code == code) return i;
  return p.size();
}

// The SELECT that finds the rows: its text and, for each of its parameter
// markers in order, the number of the statement's own marker.
struct RowQuery {
  std::string text;
  std::vector<int> markers;
  bool setValues = false;  // the select items after NoteID are UPDATE's SET values
  void Add(const StmtRecord* s, const std::vector<Piece>& p, size_t first, size_t last) {
    text += Slice(s, p, first, last);
    for (size_t i = first; i < last; ++i)
      if (p[i].marker) markers.push_back(p[i].marker);
  }
};

// The rows of the query: each row's cells and the result columns' types; a
// hidden NoteID column of an updatable cursor may follow the visible ones.
struct QueryRows {
  std::vector<int16_t> types;
  size_t visible = 0;
  std::vector<std::vector<CellValue>> rows;
};

const ParamRecord* ParameterOf(const StmtRecord* s, int number) {
  for (const auto& p : s->paramStore)
    if (p->number == number) return p.get();
  return nullptr;
}

// Prepares and runs the query on a statement of its own over the same
// connection, with the statement's parameter values; false with the error
// posted on the statement.
bool ReadRows(StmtRecord* s, const RowQuery& q, QueryRows* out) {
  StmtRecord helper;
  helper.dbc = s->dbc;
  helper.isam.connection = s->dbc;
  helper.isam.database = s->dbc->notesDb;
  helper.setValueQuery = q.setValues;
  std::string text = q.text;
  SQLRETURN rc = PrepareInternal(&helper, reinterpret_cast<const SQLCHAR*>(text.c_str()), SQLINTEGER(text.size()));
  s->dbc->currentStmt = s;
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
    for (const ErrorRecord& e : helper.errors.records) s->errors.records.push_back(e);
    if (helper.errors.records.empty()) PostTo(s->errors, 1, kMsgStack);
    return false;
  }
  ExecuteContext c(helper.tree, helper.plan, helper.dbc->catalog, helper.isam, helper.rootNode);
  c.limits.maxVarcharLen = s->dbc->limits.maxVarcharLen;
  c.limits.maxLongVarcharLen = s->dbc->limits.maxLongVarcharLen;
  c.userName = IsamGetUserName();
  c.options.setValues = q.setValues;
  for (int number : q.markers) {
    ExecParameter e;
    if (const ParamRecord* p = ParameterOf(s, number)) {
      e.sqlType = p->sqlType;
      e.lengthIndicator = p->valueText ? -3 : -1;
      if (p->valueText) e.text = p->valueStore;
    } else {
      e.lengthIndicator = -1;
    }
    c.parameters.push_back(e);
  }
  QueryExecution query(c);
  int r = query.Start();
  if (r == 0) {
    out->types = query.ColumnTypes();
    out->visible = helper.hiddenNoteIdColumn ? size_t(helper.hiddenNoteIdColumn - 1) : out->types.size();
  }
  while (r == 0) {
    ResultRowBuffer buffer;
    r = query.Next(buffer, 256);
    if (r < 0) break;
    std::vector<std::vector<CellValue>> batch;
    if (!DecodeRows(buffer, query.ColumnTypes(), &batch)) {
      query.Close();
      PostTo(s->errors, 1, kMsgStack);
      return false;
    }
    for (auto& row : batch) out->rows.push_back(std::move(row));
    if (r == 100) break;
  }
  if (r < 0) {
    PostTo(s->errors, 1, query.messageId() ? query.messageId() : kMsgStack, query.argument());
    query.Close();
    return false;
  }
  query.Close();
  return true;
}

EvalValue CellToValue(const CellValue& cell, int16_t type) {
  if (cell.null) return EvalValue::Null(type);
  if (IsNumericType(type)) return EvalValue::Number(cell.number, type);
  return EvalValue::Text(cell.text, type ? type : 1);
}

// A bare parameter marker's value, as the statement's converted parameter gives it.
EvalValue ParameterValue(const StmtRecord* s, int number) {
  const ParamRecord* p = ParameterOf(s, number);
  if (!p || !p->valueText) return EvalValue::Null(p ? p->sqlType : 0);
  if (!IsNumericType(p->sqlType)) return EvalValue::Text(p->valueStore, p->sqlType ? p->sqlType : 1);
  EvalValue v = EvalValue::Number(0, p->sqlType);
  if (!ParseFloatText(p->valueStore.c_str(), &v.number)) RaisePhaseFailure(61506);
  return v;
}

// The table the statement names: its catalog name, or "" with the error posted.
std::string TargetTable(StmtRecord* s, const std::string& named) {
  int rel = -1;
  if (named.empty() || CatFindRelation(s->dbc, named, &rel) != 1) {
    Failed(s, kMsgTableNotFound, named);
    return {};
  }
  return s->dbc->catalog.relations[size_t(rel)].name;
}

// The note id of the current row of the cursor named after WHERE CURRENT OF:
// the cursor must be the one the statement was prepared against, open, on a
// row and updatable. 0 with the error posted otherwise.
int32_t CursorNoteId(StmtRecord* s, const std::string& cursorName) {
  StmtRecord* c = s->cursorStatement;
  bool live = false;
  for (StmtRecord* o : s->dbc->statements) live = live || o == c;
  if (!live || !SameName(c->cursorName, cursorName) || !c->cursorOpen || !c->onRow || !c->cursorUpdatable ||
      c->hiddenNoteIdColumn == 0 || c->currentNoteId == 0) {
    Failed(s, kMsgCursorState);
    return 0;
  }
  return c->currentNoteId;
}

// Where the rows come from after the table: a searched condition (the WHERE
// token and what follows, put into the query) or a cursor's current row.
// False with the error posted.
bool AddCondition(StmtRecord* s, const std::vector<Piece>& p, size_t where, RowQuery* q) {
  if (where >= p.size()) return true;
  if (where + 1 < p.size() && p[where + 1].code == TK_CURRENT) {
    std::string name = where + 3 < p.size() ? p[where + 3].text : std::string();
    int32_t id = CursorNoteId(s, name);
    if (id == 0) return false;
    q->text += " WHERE NoteID = " + std::to_string(id);
    return true;
  }
  q->text += " ";
  q->Add(s, p, where, p.size());
  return true;
}

// One assignment of UPDATE's SET list.
struct Assignment {
  std::string column;
  size_t first = 0, last = 0;  // the value's tokens
  int item = -1;  // its result column in the query, or -1 for NULL or a bare marker
};

SQLRETURN Update(StmtRecord* s) {
  std::vector<Piece> p = Cut(s);
  size_t set = FindTop(p, 1, TK_SET);
  if (set >= p.size() || set < 2) return Failed(s, kMsgCodeGen);
  std::string table = TargetTable(s, set == 2 ? p[1].text : Slice(s, p, 1, set));
  if (table.empty()) return SQL_ERROR;
  size_t where = FindTop(p, set + 1, TK_WHERE);

  // The SET list: column = value, ...
  std::vector<Assignment> assignments;
  RowQuery q;
  q.text = "SELECT NoteID";
  q.setValues = true;
  int items = 1;
  for (size_t i = set + 1; i < where;) {
    size_t eq = FindTop(p, i, TK_EQ);
    if (eq >= where || eq == i) return Failed(s, kMsgCodeGen);
    Assignment a;
    a.column = p[eq - 1].text;
    a.first = eq + 1;
    a.last = a.first;
    while (a.last < where && !(p[a.last].depth == 0 && p[a.last].code == TK_COMMA)) ++a.last;
    if (a.last == a.first) return Failed(s, kMsgCodeGen);
    bool bare = a.last == a.first + 1 && (p[a.first].code == TK_NULL || p[a.first].code == TK_QUESTION);
    if (!bare) {
      // The value becomes a select item of the row query; a marker in it
      // takes its bound value there, as one in the condition does.
      q.text += ", (";
      q.Add(s, p, a.first, a.last);
      q.text += ")";
      a.item = items++;
    }
    assignments.push_back(a);
    i = a.last + 1;
  }
  if (assignments.empty()) return Failed(s, kMsgCodeGen);
  q.text += " FROM " + Slice(s, p, 1, set);
  if (!AddCondition(s, p, where, &q)) return SQL_ERROR;

  const Catalog& cat = s->dbc->catalog;
  std::vector<FieldInfo> fields;
  for (const Assignment& a : assignments) {
    int f = cat.FindField(table, a.column);
    if (f < 0) return Failed(s, kMsgColumnNotFound, a.column);
    fields.push_back(ToFieldInfo(cat.fields[size_t(f)]));
  }
  QueryRows rows;
  if (!ReadRows(s, q, &rows)) return SQL_ERROR;

  // The changed documents are written a few hundred at a time, each group in
  // one write: a group is saved whole or not at all. A refused document still
  // stops the statement after the ones before it.
  constexpr size_t kSaveGroup = 500;
  PendingSaves pending;
  for (size_t r = 0; r < rows.rows.size(); ++r) {
    const auto& row = rows.rows[r];
    if (row.empty() || row[0].null) return Failed(s, kMsgCodeGen);
    // A group's documents are read together as it starts.
    if (pending.notes.empty() && pending.opened.empty() && !(s->options[0] & 1)) {
      std::vector<uint32_t> ids;
      for (size_t k = r; k < rows.rows.size() && ids.size() < kSaveGroup; ++k)
        if (!rows.rows[k].empty() && !rows.rows[k][0].null) ids.push_back(uint32_t(rows.rows[k][0].number));
      IsamOpenNotes(s->isam, ids, pending);
    }
    for (size_t k = 0; k < assignments.size(); ++k) {
      const Assignment& a = assignments[k];
      EvalValue v;
      if (a.item >= 0) {
        v = CellToValue(row[size_t(a.item)], rows.types[size_t(a.item)]);
      } else if (p[a.first].code == TK_QUESTION) {
        v = ParameterValue(s, p[a.first].marker);
        CheckParameterType(v, fields[k]);
      } else {
        v = EvalValue::Null(0);
      }
      IntoColumn(v, fields[k]);
    }
    if (UpdateRow(s, uint32_t(row[0].number), fields, pending) != 0) {
      // The documents before the refused one change, as when each is saved in turn.
      SaveUpdatedRows(s, pending);
      return SQL_ERROR;
    }
    if (pending.notes.size() >= kSaveGroup && SaveUpdatedRows(s, pending) != 0) return SQL_ERROR;
  }
  if (SaveUpdatedRows(s, pending) != 0) return SQL_ERROR;
  return SQL_SUCCESS;
}

SQLRETURN Delete(StmtRecord* s) {
  std::vector<Piece> p = Cut(s);
  size_t from = FindTop(p, 0, TK_FROM);
  if (from + 1 >= p.size()) return Failed(s, kMsgCodeGen);
  size_t where = FindTop(p, from + 1, TK_WHERE);
  std::string named = where == from + 2 ? p[from + 1].text : Slice(s, p, from + 1, where);
  if (TargetTable(s, named).empty()) return SQL_ERROR;
  RowQuery q;
  q.text = "SELECT NoteID FROM " + Slice(s, p, from + 1, where);
  if (!AddCondition(s, p, where, &q)) return SQL_ERROR;
  QueryRows rows;
  if (!ReadRows(s, q, &rows)) return SQL_ERROR;
  // One write for all the rows: a DELETE removes every row it selected or,
  // when one cannot be removed, none.
  std::vector<uint32_t> ids;
  for (const auto& row : rows.rows) {
    if (row.empty() || row[0].null) return Failed(s, kMsgCodeGen);
    ids.push_back(uint32_t(row[0].number));
  }
  if (DeleteRows(s, ids) != 0) return SQL_ERROR;
  return SQL_SUCCESS;
}

SQLRETURN InsertSelect(StmtRecord* s) {
  std::string table;
  std::vector<FieldInfo> fields;
  if (InsertTarget(s, &table, &fields) != 0) return SQL_ERROR;
  NodeId columns = NodeKid(s->tree, s->rootNode, 2);
  size_t listed = 0;
  for (NodeId k = columns != kNone && s->tree.at(columns).kidCount ? s->tree.at(columns).first : kNone; k != kNone;
       k = s->tree.at(k).next)
    ++listed;
  std::vector<Piece> p = Cut(s);
  size_t select = FindTop(p, 1, TK_SELECT);
  if (select >= p.size()) return Failed(s, kMsgCodeGen);
  RowQuery q;
  q.Add(s, p, select, p.size());
  QueryRows rows;
  if (!ReadRows(s, q, &rows)) return SQL_ERROR;
  if (rows.visible != listed || rows.types.size() < listed) return Failed(s, kMsgInsertItems);
  for (const auto& row : rows.rows) {
    if (row.size() < listed) return Failed(s, kMsgInsertItems);
    std::vector<FieldInfo> written = fields;
    for (size_t i = 0; i < listed; ++i) IntoColumn(CellToValue(row[i], rows.types[i]), written[i]);
    // InsertRow posts the reason of a refused row and counts only written ones.
    if (InsertRow(s, table, written) != 0) return SQL_ERROR;
  }
  return SQL_SUCCESS;
}

}  // namespace

SQLRETURN RunUpdate(StmtRecord* s) { return Update(s); }
SQLRETURN RunDelete(StmtRecord* s) { return Delete(s); }
SQLRETURN RunInsertSelect(StmtRecord* s) { return InsertSelect(s); }

}  // namespace tqnsql
