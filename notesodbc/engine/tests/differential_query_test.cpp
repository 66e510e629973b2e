// Generated queries over generated documents (a form Rows and a small form
// Few), each answered more than one way:
//  - with conditions pushed into Notes selection formulas and with the engine
//    evaluating every conjunct itself;
//  - through formula searches of a form without indexes and through keyed
//    lookups and index joins over the same documents in a copy that has
//    CREATE INDEX views, in batches of 1, 2, 7 and many rows;
//  - against SQLite 3.40 (the sqlite3 library) holding the same rows:
//    filters, aggregates with GROUP BY and HAVING, DISTINCT, ORDER BY,
//    subqueries and joins;
//  - by one prepared statement executed with several parameter sets and by
//    statements prepared afresh for each.
// A seeded generator writes WHERE clauses of comparisons, AND/OR/NOT, IN,
// BETWEEN, LIKE, IS NULL and arithmetic over number, text, date and
// multi-value columns, with parameter markers too. A mismatch prints the
// seed, the query number and both texts. Rows without ORDER BY are compared
// as multisets.
//
// Where this engine answers differently from SQLite by design, the SQLite
// text is written to ask this engine's question, or the generator leaves the
// case out:
//  - A comparison with a NULL side is false, except != (and <>), which is
//    true then: each comparison is written for SQLite as ifnull(p, 0), and
//    a != b as ifnull(a <> b, 1).
//  - NOT over BETWEEN, IN and LIKE negates that two-valued answer, so
//    x NOT BETWEEN 1 AND 2 holds for a NULL x. A NOT over a comparison, AND
//    or OR is pushed into it (NOT (a < b) is a >= b; IS NULL turns into IS
//    NOT NULL), as the engine's normal form has it; the SQLite text is
//    written in that form.
//  - Texts compare byte-wise and LIKE is case-sensitive, with the backslash
//    as its escape character: SQLite runs with case_sensitive_like and each
//    LIKE gets ESCAPE '\'.
//  - Texts are ordered by the collation of Notes views where a view gives
//    the order, and MIN and MAX of texts by the locale's: ordered queries
//    here sort by numbers (with the unique Id last), and text aggregates are
//    left out.
//  - A comparison with ANY or ALL by <, <=, > or >= meets the subquery's
//    least or greatest value, so the subquery's NULL values are passed over
//    (x > ALL of 1 and NULL holds for x = 2); an ALL over no row holds.
//  - Numbers are doubles: SQLite gets every number as REAL, literals with a
//    fraction, so no integer division happens.
//  - Date arithmetic: D + n and D - n add days (SQLite date(D, '+n days')),
//    D - DATE '...' counts days (julianday difference). Years stay four-digit
//    and far from 100, where the engine counts two-digit years from 1900.
//  - A timestamp compared with the date column compares its date. Timestamps
//    and multi-value columns (read as the engine joins their entries) are in
//    the engine's own suites only.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/notes/datetime.h"
#include "notesodbc/driver/notes/notes_access.h"
#include "notesodbc/driver/tests/driver_env.h"
#include "notesodbc/engine/constrainer.h"
#include "notesodbc/engine/execute_query.h"
#include "notesodbc/engine/optimizer.h"
#include "notesodbc/engine/parser.h"
#include "notesodbc/engine/tests/result_rows.h"

namespace {

using namespace tqnotes;
using namespace tqnsql;

constexpr uint64_t kSeed = 20261217;
constexpr int kRows = 120;
// Queries per suite: enough for every form of the generator to meet the
// others many times, few enough to keep the suites quick.
constexpr int kPushdownQueries = 500, kKeyedQueries = 160, kSqliteQueries = 800, kAggregateQueries = 300,
              kSubqueryQueries = 100, kJoinQueries = 100, kReexecutedQueries = 150;

// A small generator of its own, so the queries are the same on every library.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return uint32_t(s >> 11);
  }
  int Below(int n) { return int(Next() % uint32_t(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& v) { return v[size_t(Below(int(v.size())))]; }
};

// Texts with case variants, the LIKE wildcards, characters a Notes pattern
// treats specially and the quotes and backslash of formula strings.
const std::vector<std::string> kTexts = {"a",   "A",   "b",   "B",   "ab",  "Ab",  "aB",  "abc", "b_c",
                                         "a%b", "x y", "ba",  "a-b", "[x]", "a+b", "{c}", "x!",  "a*b?",
                                         "o'k", "a\"b", "c\\d"};
const std::vector<std::string> kListEntries = {"a", "b", "c"};

// One generated document; a missing item reads as NULL.
struct RowData {
  int id = 0;
  bool hasN = false, hasX = false, hasT = false, hasD = false;
  double n = 0, x = 0;
  std::string t, d;
  std::vector<std::string> m;  // empty: no item
};

std::string DateText(int dayOffset) {
  // Days from 1996-12-20 through a month end and a year end.
  static const int kMonthDays[] = {31, 31, 28, 31};
  int year = 1996, month = 12, day = 20 + dayOffset;
  for (int i = 0; day > kMonthDays[i]; ++i) {
    day -= kMonthDays[i];
    if (++month == 13) {
      month = 1;
      ++year;
    }
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

std::vector<RowData> MakeRows(uint64_t seed, int count, int firstId) {
  Rng r(seed);
  std::vector<RowData> rows;
  for (int i = firstId; i < firstId + count; ++i) {
    RowData d;
    d.id = i;
    if ((d.hasN = !r.Chance(12))) d.n = r.Below(12) - 2;
    if ((d.hasX = !r.Chance(12))) d.x = (r.Below(21) - 6) / 2.0;
    if ((d.hasT = !r.Chance(12))) d.t = r.Pick(kTexts);
    if ((d.hasD = !r.Chance(12))) d.d = DateText(r.Below(80));
    if (!r.Chance(15)) {
      d.m.push_back(r.Pick(kListEntries));
      if (r.Chance(50)) d.m.push_back(r.Pick(kListEntries));
    }
    rows.push_back(d);
  }
  return rows;
}

fx::FormField Field(const std::string& name, WORD type) {
  fx::FormField f;
  f.name = name;
  f.type = type;
  return f;
}

void WriteDocuments(DBHANDLE db, const char* form, const std::vector<RowData>& rows) {
  for (const RowData& d : rows) {
    std::vector<fx::Field> items = {{"Form", std::string(form)}, {"Id", double(d.id)}};
    if (d.hasN) items.push_back({"N", d.n});
    if (d.hasX) items.push_back({"X", d.x});
    if (d.hasT) items.push_back({"T", d.t});
    if (d.hasD) {
      TIMEDATE t{};
      EXPECT_EQ(SqlTextToTime(d.d, 9, &t), 0) << d.d;
      items.push_back({"D", t});
    }
    if (!d.m.empty()) items.push_back({"M", d.m});
    fx::Document(db, items);
  }
}

// The forms Rows and Few (a small one for subqueries) with their documents.
DBHANDLE WriteDatabase(const std::string& path, const std::vector<RowData>& rows, const std::vector<RowData>& few) {
  DBHANDLE db = fx::Database(path, "Diff");
  if (!db) return 0;
  for (const char* form : {"Rows", "Few"})
    fx::Form(db, form, {Field("Id", 0x0300), Field("N", 0x0300), Field("X", 0x0300), Field("T", 0x0500),
                        Field("D", 0x0400), Field("M", 0x0501)});
  WriteDocuments(db, "Rows", rows);
  WriteDocuments(db, "Few", few);
  return db;
}

// ---- running a query through the engine

struct Outcome {
  unsigned error = 0;
  std::vector<std::string> rows;  // cells joined by '|', NULL as "NULL"
  std::vector<std::string> formulas;
  std::string plan;
};

struct RunOptions {
  size_t batch = 1000;
  bool pushdown = true;
  size_t sortMemory = SIZE_MAX;  // the bytes a sort holds in memory; SIZE_MAX: the engine's default
};

std::string NumberText(double d) {
  if (d == 0) d = 0;  // -0 prints as 0
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12g", d);
  return buf;
}

std::string CellText(const CellValue& v, int16_t type) {
  if (v.null) return "NULL";
  return IsNumericType(type) ? NumberText(v.number) : v.text;
}

struct Connection {
  DBHANDLE db = 0;
  DbcRecord* dbc = nullptr;
  void Open(DBHANDLE handle) {
    db = handle;
    dbc = new DbcRecord();
    dbc->notesDb = db;
    dbc->title = "Diff";
    ASSERT_EQ(IsamLoadDesign(dbc, -1, 0), 0);
    ASSERT_EQ(IsamLoadDesign(dbc, -1, 4), 0);
  }
  void Close() {
    if (dbc) DropKeptTempViews(dbc);
    delete dbc;
    dbc = nullptr;
    if (db) NSFDbClose(db);
    db = 0;
  }
};

// A statement parsed, checked and planned once, to be executed many times.
struct Prepared {
  ParseTree tree;
  StatementPlan plan;
  NodeId root = kNone;
  uint16_t hiddenNoteIdColumn = 0;
  unsigned error = 0;
  std::string printed;  // the plan
};

void Prepare(const Connection& conn, const std::string& sql, Prepared* p) {
  ParseOutcome parsed = ParseStatement(p->tree, sql, {});
  if (!parsed.ok()) {
    p->error = parsed.messageId;
    return;
  }
  p->root = parsed.root;
  ConstrainContext cc(p->tree, conn.dbc->catalog);
  ConstrainOutcome co = ConstrainStatement(cc, parsed.root);
  if (!co.ok()) {
    p->error = co.messageId;
    return;
  }
  p->hiddenNoteIdColumn = cc.hiddenNoteIdColumn;
  OptimizeContext oc(p->tree, conn.dbc->catalog, p->plan);
  DbcRecord* dbc = conn.dbc;
  oc.loadViews = [dbc] { IsamLoadDesign(dbc, -1, 2); };
  OptimizeOutcome oo = OptimizeStatement(oc, parsed.root);
  if (!oo.ok()) {
    p->error = oo.messageId;
    return;
  }
  p->printed = PrintPlan(oc);
}

Outcome RunPrepared(const Connection& conn, Prepared& p, const std::vector<ExecParameter>& params, const RunOptions& o) {
  Outcome out;
  out.error = p.error;
  out.plan = p.printed;
  if (p.error) return out;
  IsamContext isam;
  isam.connection = conn.dbc;
  isam.database = conn.db;
  ExecuteContext ec(p.tree, p.plan, conn.dbc->catalog, isam, p.root);
  ec.parameters = params;
  ec.options.pushdown = o.pushdown;
  if (o.sortMemory != SIZE_MAX) ec.options.sortMemoryBytes = o.sortMemory;
  QueryExecution q(ec);
  if (q.Start() != 0) {
    out.error = q.messageId();
    return out;
  }
  out.formulas = q.Formulas();
  std::vector<int16_t> types = q.ColumnTypes();
  ResultRowBuffer buffer;
  for (int guard = 0; guard < 100000; ++guard) {
    int rc = q.Next(buffer, o.batch);
    if (rc < 0) {
      out.error = q.messageId();
      break;
    }
    if (buffer.rows > o.batch) ADD_FAILURE() << "a batch of " << buffer.rows << " rows";
    if (!AppendRowLines(buffer, types, p.hiddenNoteIdColumn, CellText, &out.rows)) ADD_FAILURE() << "rows do not decode";
    if (rc == 100) break;
  }
  q.Close();
  return out;
}

Outcome Execute(const Connection& conn, const std::string& sql, const std::vector<ExecParameter>& params,
                const RunOptions& o = {}) {
  Prepared p;
  Prepare(conn, sql, &p);
  return RunPrepared(conn, p, params, o);
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// ---- the generator

// One piece of a query: the engine's text and SQLite's.
struct Text {
  std::string notes, lite;
};

struct GenOptions {
  bool multiValue = true;  // conditions on M
  bool parameters = true;
  // Timestamps compared with the date column (as dates: SQLite would compare
  // the texts, so only the engine's own suites have them).
  bool timestamps = true;
};

class QueryGen {
 public:
  QueryGen(uint64_t seed, GenOptions o) : r_(seed), o_(o) {}

  std::vector<ExecParameter> params;

  void Reset() { params.clear(); }

  // A search condition of at most the depth. The SQLite text follows the
  // engine's normal form: a negation is pushed through AND and OR and turns a
  // comparison into the opposite one, IS NULL into IS NOT NULL, and stays a
  // two-valued NOT over BETWEEN, IN and LIKE.
  Text Condition(int depth, bool negate = false) {
    if (depth <= 0 || r_.Chance(35)) return Atom(negate);
    int k = r_.Below(5);
    if (k == 0) {
      Text c = Condition(depth - 1, !negate);
      return {"NOT (" + c.notes + ")", c.lite};
    }
    Text a = Condition(depth - 1, negate), b = Condition(depth - 1, negate);
    bool conj = k <= 2;
    const char* op = conj ? " AND " : " OR ";
    const char* lop = conj != negate ? " AND " : " OR ";
    return {"(" + a.notes + op + b.notes + ")", "(" + a.lite + lop + b.lite + ")"};
  }

  // A value expression for the select list, of any type.
  Text SelectValue() {
    switch (r_.Below(4)) {
      case 0: return Numeric(2, true);
      case 1: return TextValue(true);
      case 2: return DateValue(true);
      default: return NumberColumn();
    }
  }

  Text NumberColumn() {
    static const std::vector<std::string> cols = {"N", "X", "Id"};
    std::string c = Col(r_.Pick(cols));
    return {c, c};
  }

  Text NumberLiteral() {
    double v = r_.Chance(70) ? double(r_.Below(12) - 2) : (r_.Below(21) - 6) / 2.0;
    std::string n = NumberText(v);
    std::string l = v == double(int64_t(v)) ? n + ".0" : n;
    if (v < 0) return {"(" + n + ")", "(" + l + ")"};
    return {n, l};
  }

  // A number: a literal or a parameter holding one.
  Text NumberConstant() {
    Text lit = NumberLiteral();
    if (!o_.parameters || !r_.Chance(20)) return lit;
    ExecParameter p;
    p.sqlType = 8;
    p.text = lit.notes;
    if (p.text.front() == '(') p.text = p.text.substr(1, p.text.size() - 2);
    params.push_back(p);
    return {"?", lit.lite};
  }

  // A numeric expression that names at least one column when needColumn.
  Text Numeric(int depth, bool needColumn) {
    if (depth <= 0 || r_.Chance(40)) {
      if (needColumn || r_.Chance(60)) {
        if (r_.Chance(10)) {
          std::string d = DateText(r_.Below(80));
          return {"(" + Col("D") + " - DATE '" + d + "')", "(julianday(" + Col("D") + ") - julianday('" + d + "'))"};
        }
        return NumberColumn();
      }
      return NumberLiteral();
    }
    if (r_.Chance(10)) {
      Text a = Numeric(depth - 1, needColumn);
      return {"-(" + a.notes + ")", "-(" + a.lite + ")"};
    }
    static const std::vector<std::string> ops = {"+", "-", "*", "/"};
    std::string op = r_.Pick(ops);
    bool leftColumn = r_.Chance(50);
    Text a = Numeric(depth - 1, needColumn && leftColumn);
    Text b = Numeric(depth - 1, needColumn && !leftColumn);
    return {"(" + a.notes + " " + op + " " + b.notes + ")", "(" + a.lite + " " + op + " " + b.lite + ")"};
  }

  // A text literal, its quotes doubled inside (both dialects write them so).
  static Text Quote(const std::string& t) {
    std::string q = "'";
    for (char ch : t) q += ch == '\'' ? std::string("''") : std::string(1, ch);
    q += "'";
    return {q, q};
  }
  std::string PickText() { return r_.Chance(80) ? r_.Pick(kTexts) : std::string(r_.Chance(50) ? "z" : "abd"); }
  Text TextLiteral() { return Quote(PickText()); }
  Text TextConstant() {
    std::string t = PickText();
    if (!o_.parameters || !r_.Chance(20)) return Quote(t);
    ExecParameter p;
    p.sqlType = 12;
    p.text = t;
    params.push_back(p);
    return {"?", Quote(t).lite};
  }
  Text TextValue(bool column) {
    if (column && r_.Chance(20)) {
      Text s = TextLiteral();
      return {"(" + Col("T") + " + " + s.notes + ")", "(" + Col("T") + " || " + s.lite + ")"};
    }
    return column ? Text{Col("T"), Col("T")} : TextConstant();
  }

  Text DateLiteral() {
    std::string d = DateText(r_.Below(84) - 2);
    if (o_.timestamps && r_.Chance(15)) return {"TIMESTAMP '" + d + " 1" + std::to_string(r_.Below(10)) + ":30:00'", ""};
    return {"DATE '" + d + "'", "'" + d + "'"};
  }
  Text DateConstant() {
    Text lit = DateLiteral();
    if (!o_.parameters || lit.lite.empty() || !r_.Chance(20)) return lit;
    ExecParameter p;
    p.sqlType = 9;
    p.text = lit.lite.substr(1, 10);
    params.push_back(p);
    return {"?", lit.lite};
  }
  Text DateValue(bool column) {
    if (column && r_.Chance(25)) {
      int n = r_.Below(40);
      bool plus = r_.Chance(50);
      int days = plus ? n : -n;
      char mod[32];
      std::snprintf(mod, sizeof mod, "'%+d days'", days);
      return {"(" + Col("D") + (plus ? " + " : " - ") + std::to_string(n) + ")",
              "date(" + Col("D") + ", " + std::string(mod) + ")"};
    }
    return column ? Text{Col("D"), Col("D")} : DateConstant();
  }

  // A comparison of two operands with a generated operator.
  Text Compare(const Text& a, const Text& b, bool negate) {
    static const std::vector<std::string> ops = {"=", "<>", "!=", "<", "<=", ">", ">=", "!<", "!>"};
    std::string op = r_.Pick(ops);
    std::string lop = op == "!<" ? ">=" : op == "!>" ? "<=" : op == "!=" ? "<>" : op;
    if (negate) {
      static const std::map<std::string, std::string> opposite = {{"=", "<>"}, {"<>", "="}, {"<", ">="},
                                                                  {"<=", ">"}, {">", "<="}, {">=", "<"}};
      lop = opposite.at(lop);
    }
    std::string notes = a.notes + " " + op + " " + b.notes;
    if (lop == "<>") return {notes, "ifnull(" + a.lite + " <> " + b.lite + ", 1)"};
    return {notes, "ifnull(" + a.lite + " " + lop + " " + b.lite + ", 0)"};
  }

  // A predicate with NOT written before its keyword (NOT BETWEEN, NOT IN,
  // NOT LIKE): an outer negation cancels it; what stays is two-valued.
  static Text Negatable(const std::string& notes, const std::string& notNotes, const std::string& lite, bool no,
                        bool negate) {
    std::string l = "ifnull(" + lite + ", 0)";
    return {no ? notNotes : notes, no != negate ? "NOT " + l : l};
  }

  Text Atom(bool negate) {
    switch (r_.Below(o_.multiValue ? 12 : 11)) {
      case 0: case 1: case 2: {
        Text a = Numeric(2, true);
        Text b = r_.Chance(60) ? NumberConstant() : Numeric(1, false);
        return r_.Chance(20) ? Compare(b, a, negate) : Compare(a, b, negate);
      }
      case 3: {
        Text a = TextValue(true), b = TextConstant();
        return r_.Chance(20) ? Compare(b, a, negate) : Compare(a, b, negate);
      }
      case 4: {
        Text a = DateValue(true), b = DateConstant();
        return r_.Chance(20) ? Compare(b, a, negate) : Compare(a, b, negate);
      }
      case 5: return Between(negate);
      case 6: case 7: return In(negate);
      case 8: return Like(Col("T"), negate);
      case 9: return IsNull(negate);
      case 10: {
        // Two columns of one row.
        Text a = NumberColumn(), b = NumberColumn();
        return Compare(a, b, negate);
      }
      default: return MultiValue(negate);
    }
  }

  Text Between(bool negate) {
    Text v, lo, hi;
    switch (r_.Below(3)) {
      case 0:
        v = Numeric(1, true);
        lo = NumberConstant();
        hi = r_.Chance(20) ? NumberColumn() : NumberConstant();
        break;
      case 1:
        v = TextValue(true);
        lo = TextConstant();
        hi = TextConstant();
        break;
      default:
        v = DateValue(true);
        lo = DateConstant();
        hi = DateConstant();
        break;
    }
    std::string tail = " BETWEEN " + lo.notes + " AND " + hi.notes;
    return Negatable(v.notes + tail, v.notes + " NOT" + tail,
                     v.lite + " BETWEEN " + lo.lite + " AND " + hi.lite, r_.Chance(30), negate);
  }

  Text In(bool negate) {
    int kind = r_.Below(3);
    std::string x = Col("X"), t = Col("T"), d = Col("D");
    Text v = kind == 0 ? (r_.Chance(70) ? NumberColumn() : Text{x, x}) : kind == 1 ? Text{t, t} : Text{d, d};
    int n = 1 + r_.Below(4);
    std::string notes, lite;
    for (int i = 0; i < n; ++i) {
      Text e;
      if (r_.Chance(10)) e = {"NULL", "NULL"};
      else if (kind == 0) {
        e = NumberConstant();
        // A list holds literals: a negative number without parentheses.
        if (e.notes.front() == '(') e.notes = e.notes.substr(1, e.notes.size() - 2);
      }
      else if (kind == 1) e = TextConstant();
      else e = DateConstant();
      notes += (i ? ", " : "") + e.notes;
      lite += (i ? ", " : "") + e.lite;
    }
    return Negatable(v.notes + " IN (" + notes + ")", v.notes + " NOT IN (" + notes + ")",
                     v.lite + " IN (" + lite + ")", r_.Chance(30), negate);
  }

  Text Like(const std::string& column, bool negate) {
    static const std::vector<std::string> patterns = {"a%",  "%b",  "_b%", "A%",    "%",     "_",    "__",
                                                      "a\\%b", "b\\_c", "%a%", "ab",    "a_",    "%c",   "x%y",
                                                      "_B",  "a-%", "[%",  "%]",    "_+_",   "%!",   "{c}",
                                                      "a*%", "%?",  "a_b", "%[x]%", "a\\_%", "x\\!",
                                                      "%'%", "%\"_", "c\\\\_", "o'k"};
    std::string pat = r_.Pick(patterns);
    std::string patNotes = Quote(pat).notes;
    if (o_.parameters && r_.Chance(15)) {
      ExecParameter p;
      p.text = pat;
      params.push_back(p);
      patNotes = "?";
    }
    return Negatable(column + " LIKE " + patNotes, column + " NOT LIKE " + patNotes,
                     column + " LIKE " + Quote(pat).lite + " ESCAPE '\\'", r_.Chance(30), negate);
  }

  Text IsNull(bool negate) {
    static const std::vector<std::string> cols = {"N", "X", "T", "D"};
    std::string c = Col(r_.Pick(cols));
    bool no = r_.Chance(50);
    return {c + (no ? " IS NOT NULL" : " IS NULL"), c + (no != negate ? " IS NOT NULL" : " IS NULL")};
  }

  // A predicate over a subquery of the form under the alias s, whose own
  // condition names s's columns: IN, a correlated EXISTS, a comparison with
  // an aggregate, or a comparison with ANY or ALL of the rows.
  Text Subquery(bool negate) {
    static const std::vector<std::string> cols = {"N", "X"};
    std::string col = r_.Pick(cols);
    switch (r_.Below(4)) {
      case 0: {
        std::string list = col;
        std::string head = "(SELECT " + r_.Pick(cols) + " FROM Few s WHERE ";
        Text inner = Condition(1);
        return Negatable(list + " IN " + head + inner.notes + ")", list + " NOT IN " + head + inner.notes + ")",
                         list + " IN " + head + inner.lite + ")", r_.Chance(40), negate);
      }
      case 1: {
        std::string link = r_.Chance(50) ? "s.N = Rows.N" : "s.X > Rows.X";
        Text inner = Condition(1);
        std::string notes = "EXISTS (SELECT Id FROM Few s WHERE " + link + " AND " + inner.notes + ")";
        std::string lite = "EXISTS (SELECT 1 FROM Few s WHERE ifnull(" + link + ", 0) AND " + inner.lite + ")";
        return Negatable(notes, "NOT " + notes, lite, r_.Chance(40), negate);
      }
      case 2: {
        static const std::vector<std::string> aggregates = {"MAX(X)", "MIN(N)", "COUNT(*)", "SUM(N)", "AVG(X)"};
        std::string head = "(SELECT " + r_.Pick(aggregates) + " FROM Few s WHERE ";
        Text inner = Condition(1);
        return Compare({col, col}, {head + inner.notes + ")", head + inner.lite + ")"}, negate);
      }
      default: {
        static const std::vector<std::string> ops = {"=", "<>", "<", "<=", ">", ">="};
        std::string op = r_.Pick(ops);
        bool all = r_.Chance(50);
        Text inner = Condition(1);
        const std::string notes = col + " " + op + (all ? " ALL" : " ANY") + " (SELECT " + col + " FROM Few s WHERE " +
                            inner.notes + ")";
        // A negation turns the operator and the quantifier: NOT (x < ANY s)
        // is x >= ALL s. Then each row's comparison is two-valued.
        std::string lop = op;
        if (negate) {
          static const std::map<std::string, std::string> opposite = {{"=", "<>"}, {"<>", "="}, {"<", ">="},
                                                                      {"<=", ">"}, {">", "<="}, {">=", "<"}};
          lop = opposite.at(op);
          all = !all;
        }
        std::string each = lop == "<>" ? "ifnull(Rows." + col + " <> s." + col + ", 1)"
                                       : "ifnull(Rows." + col + " " + lop + " s." + col + ", 0)";
        // An ordering comparison meets the least or greatest value of the
        // subquery, so its NULL values are passed over.
        std::string rows = "(SELECT 1 FROM Few s WHERE " + inner.lite + " AND ";
        if (lop != "=" && lop != "<>") rows += "s." + col + " IS NOT NULL AND ";
        return {notes, all ? "NOT EXISTS " + rows + "NOT " + each + ")" : "EXISTS " + rows + each + ")"};
      }
    }
  }

  // Conditions on the multi-value column (no SQLite text: these suites
  // compare the engine with itself).
  Text MultiValue(bool negate) {
    std::string e = "'" + r_.Pick(kListEntries) + "'";
    switch (r_.Below(5)) {
      case 0: return {Col("M") + " = " + e, ""};
      case 1: return {Col("M") + " <> " + e, ""};
      case 2: return {Col("M") + " IN (" + e + ", 'c')", ""};
      case 3: return Like(Col("M"), negate);
      default: return {Col("M") + (r_.Chance(50) ? " IS NULL" : " IS NOT NULL"), ""};
    }
  }

  Rng& rng() { return r_; }
  // Columns are written after this qualifier ("a." in a join, else none).
  void Qualify(const std::string& q) { q_ = q; }
  std::string Col(const std::string& name) const { return q_ + name; }

 private:
  Rng r_;
  GenOptions o_;
  std::string q_;
};

// ---- SQLite holding the same rows

class Lite {
 public:
  Lite(const std::vector<RowData>& rows, const std::vector<RowData>& few) {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    Run("PRAGMA case_sensitive_like = ON");
    Load("Rows", rows);
    Load("Few", few);
  }
  ~Lite() { sqlite3_close(db_); }

  void Load(const std::string& table, const std::vector<RowData>& rows) {
    Run(("CREATE TABLE " + table + " (Id REAL, N REAL, X REAL, T TEXT, D TEXT)").c_str());
    sqlite3_stmt* ins = nullptr;
    std::string insert = "INSERT INTO " + table + " VALUES (?, ?, ?, ?, ?)";
    EXPECT_EQ(sqlite3_prepare_v2(db_, insert.c_str(), -1, &ins, nullptr), SQLITE_OK);
    for (const RowData& d : rows) {
      sqlite3_bind_double(ins, 1, d.id);
      if (d.hasN) sqlite3_bind_double(ins, 2, d.n); else sqlite3_bind_null(ins, 2);
      if (d.hasX) sqlite3_bind_double(ins, 3, d.x); else sqlite3_bind_null(ins, 3);
      if (d.hasT) sqlite3_bind_text(ins, 4, d.t.c_str(), -1, SQLITE_TRANSIENT); else sqlite3_bind_null(ins, 4);
      if (d.hasD) sqlite3_bind_text(ins, 5, d.d.c_str(), -1, SQLITE_TRANSIENT); else sqlite3_bind_null(ins, 5);
      EXPECT_EQ(sqlite3_step(ins), SQLITE_DONE);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
  }

  void Run(const char* sql) { EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

  // The rows in the engine's cell texts; an error text as the one row "error: ...".
  std::vector<std::string> Query(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
      out.push_back(std::string("error: ") + sqlite3_errmsg(db_));
      return out;
    }
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      std::string line;
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        if (i) line += "|";
        switch (sqlite3_column_type(s, i)) {
          case SQLITE_NULL: line += "NULL"; break;
          case SQLITE_INTEGER: case SQLITE_FLOAT: line += NumberText(sqlite3_column_double(s, i)); break;
          default: line += reinterpret_cast<const char*>(sqlite3_column_text(s, i)); break;
        }
      }
      out.push_back(line);
    }
    if (rc != SQLITE_DONE) out.push_back(std::string("error: ") + sqlite3_errmsg(db_));
    sqlite3_finalize(s);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// ---- the suites

std::string Describe(int i, const std::string& sql, const std::string& other = "") {
  std::string d = "seed " + std::to_string(kSeed) + " query " + std::to_string(i) + ": " + sql;
  if (!other.empty()) d += "\n  SQLite: " + other;
  return d;
}

class DifferentialQueryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(NotesInit(), NOERROR);
    rows = MakeRows(kSeed, kRows, 1);
    few = MakeRows(kSeed + 100, 12, 1001);
    DBHANDLE p = WriteDatabase("diffplain.nsf", rows, few);
    ASSERT_NE(p, 0u);
    plain.Open(p);
    // The keyed copy gets its indexes as any client makes them.
    DBHANDLE k = WriteDatabase("diffkeyed.nsf", rows, few);
    ASSERT_NE(k, 0u);
    NSFDbClose(k);
    drivertest::AddNotesDsn("diffkeyed", {{"Database", "diffkeyed.nsf"}});
    drivertest::EnsureSetUp();
    SQLHENV env = nullptr;
    SQLHDBC hdbc = nullptr;
    SQLHSTMT stmt = nullptr;
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env, &hdbc), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(hdbc, (SQLCHAR*)"diffkeyed", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocStmt(hdbc, &stmt), SQL_SUCCESS);
    for (const char* sql : {"CREATE INDEX RowsByN ON Rows (N)", "CREATE INDEX RowsByT ON Rows (T)",
                            "CREATE INDEX RowsByD ON Rows (D DESC)", "CREATE INDEX RowsByXN ON Rows (X, N)",
                            "CREATE INDEX RowsByM ON Rows (M)",
                            "CREATE VIEW RowsView (Id, N, X, T, D, M) AS SELECT Id, N, X, T, D, M FROM Rows"})
      EXPECT_EQ(SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS) << sql;
    SQLFreeStmt(stmt, SQL_DROP);
    SQLDisconnect(hdbc);
    SQLFreeConnect(hdbc);
    SQLFreeEnv(env);
    ASSERT_EQ(NSFDbOpen("diffkeyed.nsf", &k), NOERROR);
    keyed.Open(k);
  }
  static void TearDownTestSuite() {
    plain.Close();
    keyed.Close();
  }

  static std::vector<RowData> rows, few;
  static Connection plain, keyed;
};

std::vector<RowData> DifferentialQueryTest::rows;
std::vector<RowData> DifferentialQueryTest::few;
Connection DifferentialQueryTest::plain;
Connection DifferentialQueryTest::keyed;

// Pushed into selection formulas or evaluated by the engine: the same rows.
TEST_F(DifferentialQueryTest, PushdownOnAndOffSelectTheSameRows) {
  QueryGen gen(kSeed + 1, {});
  int pushed = 0, compared = 0;
  for (int i = 0; i < kPushdownQueries; ++i) {
    gen.Reset();
    std::string select = gen.rng().Chance(30) ? "Id, " + gen.SelectValue().notes : "Id";
    std::string sql = "SELECT " + select + " FROM Rows WHERE " + gen.Condition(3).notes;
    Outcome on = Execute(plain, sql, gen.params, {25, true});
    Outcome off = Execute(plain, sql, gen.params, {25, false});
    ASSERT_EQ(on.error, off.error) << Describe(i, sql);
    if (on.error) continue;
    ++compared;
    for (const std::string& f : on.formulas) pushed += !f.empty();
    for (const std::string& f : off.formulas) ASSERT_EQ(f, "") << Describe(i, sql);
    ASSERT_EQ(Sorted(on.rows), Sorted(off.rows)) << Describe(i, sql) << "\n  formula: " << on.formulas[0];
  }
  // The generator's queries are statements the engine runs, most of them
  // with part of their condition in the formula.
  EXPECT_GT(compared, kPushdownQueries * 9 / 10);
  EXPECT_GT(pushed, compared / 2);
}

// Formula searches of the plain form and keyed lookups through its indexes:
// the same rows, and the same rows in the same order whatever the batch size.
TEST_F(DifferentialQueryTest, KeyedPlansAndBatchSizesGiveTheSameRows) {
  QueryGen gen(kSeed + 2, {});
  int keyedPlans = 0, compared = 0, scratchCopies = 0;
  for (int i = 0; i < kKeyedQueries; ++i) {
    gen.Reset();
    Rng& r = gen.rng();
    std::string sql;
    std::string ordered;
    int shape = r.Below(10);
    if (shape < 7) {
      // An equality or range on an indexed column ANDed with the rest.
      std::string key;
      switch (r.Below(8)) {
        // A list item is indexed by each of its values, but equals only its whole value.
        case 4: key = "M = '" + r.Pick(kListEntries) + "'"; break;
        // IN lists, read through the index of their column: repeated
        // values, NULL, values no row holds.
        case 5: {
          std::string list;
          for (int v = 0, n = 1 + r.Below(25); v < n; ++v) {
            int pick = r.Below(12);
            std::string value = pick == 0 ? "NULL" : pick == 1 ? "4.5" : std::to_string(r.Below(12) - 2);
            if (pick > 1 && r.Chance(10)) {
              ExecParameter p;
              p.sqlType = 8;
              p.text = value;
              gen.params.push_back(p);
              value = "?";
            }
            list += (v ? ", " : "") + value;
          }
          key = "N IN (" + list + ")";
          break;
        }
        case 6: key = "T IN (" + gen.TextConstant().notes + ", " + gen.TextConstant().notes + ")"; break;
        case 7: key = "M IN ('" + r.Pick(kListEntries) + "', 'a;b', 'b;c', '" + r.Pick(kListEntries) + "')"; break;
        case 0: key = "N = " + gen.NumberConstant().notes; break;
        case 1: key = "T = " + gen.TextConstant().notes; break;
        case 2: key = "D = " + gen.DateConstant().notes; break;
        default: key = "X = " + gen.NumberConstant().notes + " AND N > " + gen.NumberConstant().notes; break;
      }
      sql = "SELECT Id, N, T FROM Rows WHERE " + key + (r.Chance(70) ? " AND " + gen.Condition(2).notes : "");
      if (r.Chance(25)) ordered = " ORDER BY N DESC, Id";
    } else if (shape < 9) {
      // A join on an indexed column: an index join over the keyed copy, a
      // temporary index view over the plain form.
      std::string col = r.Pick(std::vector<std::string>{"N", "T", "D", "M"});
      sql = "SELECT a.Id, b.Id FROM Rows a, Rows b WHERE a." + col + " = b." + col + " AND a.Id < " +
            std::to_string(5 + r.Below(20)) + (r.Chance(50) ? " AND b.N > " + gen.NumberConstant().notes : "");
    } else {
      sql = "SELECT N, COUNT(*), SUM(X) FROM Rows WHERE " + gen.Condition(2).notes + " GROUP BY N";
      ordered = r.Chance(50) ? " ORDER BY 2, 1" : "";
    }
    sql += ordered;
    // Grouped or ordered over the view of the keyed copy, the rows come from
    // a sorted copy of the view in the scratch database.
    std::string viewSql;
    // (a tenth of them: each copy writes every row of the view)
    if ((shape == 9 || (shape < 7 && !ordered.empty())) && i % 10 == 0) {
      viewSql = sql;
      size_t from = viewSql.find(" FROM Rows ");
      viewSql.replace(from, 11, " FROM RowsView ");
    }
    Outcome base = Execute(plain, sql, gen.params, {1000, true});
    ASSERT_EQ(base.error, 0u) << Describe(i, sql);
    ++compared;
    Outcome whole = Execute(keyed, sql, gen.params, {1000, true});
    ASSERT_EQ(whole.error, 0u) << Describe(i, sql) << "\n" << whole.plan;
    if (whole.plan.find("AP_IW") != std::string::npos || whole.plan.find("AP_IJ") != std::string::npos) ++keyedPlans;
    if (ordered.empty()) ASSERT_EQ(Sorted(whole.rows), Sorted(base.rows)) << Describe(i, sql) << "\n" << whole.plan;
    else ASSERT_EQ(whole.rows, base.rows) << Describe(i, sql) << "\n" << whole.plan;
    if (!viewSql.empty()) {
      Outcome view = Execute(keyed, viewSql, gen.params, {7, true});
      ASSERT_EQ(view.error, 0u) << Describe(i, viewSql);
      if (view.plan.find("scratch-copy") != std::string::npos) ++scratchCopies;
      if (ordered.empty()) ASSERT_EQ(Sorted(view.rows), Sorted(base.rows)) << Describe(i, viewSql) << "\n" << view.plan;
      else ASSERT_EQ(view.rows, base.rows) << Describe(i, viewSql) << "\n" << view.plan;
    }
    for (size_t batch : {1u, 2u, 7u}) {
      if (i % 3 != int(batch % 3) && batch != 1) continue;  // every query in batches of 1, a third each in 2 and 7
      Outcome part = Execute(keyed, sql, gen.params, {batch, true});
      ASSERT_EQ(part.error, 0u) << Describe(i, sql) << " batch " << batch;
      ASSERT_EQ(part.rows, whole.rows) << Describe(i, sql) << " batch " << batch << "\n" << whole.plan;
      Outcome plainPart = Execute(plain, sql, gen.params, {batch, i % 2 == 0});
      ASSERT_EQ(plainPart.rows, base.rows) << Describe(i, sql) << " plain, batch " << batch;
    }
  }
  EXPECT_GT(keyedPlans, compared / 2);
  EXPECT_GT(scratchCopies, 0);
  // COUNT(*) of the whole form: from a view of it in the keyed copy, from a
  // search in the plain one.
  for (const char* sql : {"SELECT COUNT(*) FROM Rows", "SELECT COUNT(*), COUNT(*) FROM Rows",
                          "SELECT COUNT(*) FROM Few", "SELECT Id FROM Few WHERE EXISTS (SELECT * FROM Rows)",
                          "SELECT Id FROM Few WHERE NOT EXISTS (SELECT * FROM Rows)"}) {
    Outcome base = Execute(plain, sql, {});
    ASSERT_EQ(base.error, 0u) << sql;
    Outcome whole = Execute(keyed, sql, {});
    ASSERT_EQ(whole.error, 0u) << sql;
    EXPECT_EQ(Sorted(whole.rows), Sorted(base.rows)) << sql;
  }
}

// The same rows as SQLite gives for the same data, for what both share.
TEST_F(DifferentialQueryTest, FiltersAgreeWithSqlite) {
  Lite lite(rows, few);
  QueryGen gen(kSeed + 3, {false, true, false});
  int compared = 0;
  for (int i = 0; i < kSqliteQueries; ++i) {
    gen.Reset();
    Text value;
    bool withValue = gen.rng().Chance(30);
    if (withValue) value = gen.SelectValue();
    Text cond = gen.Condition(3);
    std::string sql = "SELECT Id" + (withValue ? ", " + value.notes : "") + " FROM Rows WHERE " + cond.notes;
    std::string lsql = "SELECT Id" + (withValue ? ", " + value.lite : "") + " FROM Rows WHERE " + cond.lite;
    Outcome ours = Execute(plain, sql, gen.params, {25, true});
    ASSERT_EQ(ours.error, 0u) << Describe(i, sql, lsql);
    ++compared;
    ASSERT_EQ(Sorted(ours.rows), Sorted(lite.Query(lsql))) << Describe(i, sql, lsql) << "\n  formula: "
                                                           << ours.formulas[0];
  }
  EXPECT_EQ(compared, kSqliteQueries);
}

// A HAVING condition over the aggregates of a group, in the engine's normal
// form for SQLite as the WHERE conditions are.
Text Having(QueryGen& gen, int depth, bool negate) {
  Rng& r = gen.rng();
  if (depth <= 0 || r.Chance(40)) {
    static const std::vector<std::string> aggregates = {"COUNT(*)", "COUNT(X)", "SUM(Id)", "MIN(X)", "MAX(N)",
                                                        "AVG(X)"};
    std::string a = r.Pick(aggregates);
    return gen.Compare({a, a}, gen.NumberLiteral(), negate);
  }
  int k = r.Below(4);
  if (k == 0) {
    Text c = Having(gen, depth - 1, !negate);
    return {"NOT (" + c.notes + ")", c.lite};
  }
  Text a = Having(gen, depth - 1, negate), b = Having(gen, depth - 1, negate);
  bool conj = k == 1;
  return {"(" + a.notes + (conj ? " AND " : " OR ") + b.notes + ")",
          "(" + a.lite + (conj != negate ? " AND " : " OR ") + b.lite + ")"};
}

// Aggregates, groups and ordering against SQLite.
TEST_F(DifferentialQueryTest, AggregatesGroupsAndOrderAgreeWithSqlite) {
  Lite lite(rows, few);
  QueryGen gen(kSeed + 4, {false, true, false});
  for (int i = 0; i < kAggregateQueries; ++i) {
    gen.Reset();
    Rng& r = gen.rng();
    Text cond = gen.Condition(2);
    std::string sql, lsql;
    bool ordered = false;
    switch (r.Below(5)) {
      case 4:
        sql = "SELECT DISTINCT T, N FROM Rows WHERE " + cond.notes;
        lsql = "SELECT DISTINCT T, N FROM Rows WHERE " + cond.lite;
        break;
      case 0:
        sql = "SELECT COUNT(*), COUNT(N), SUM(N), MIN(X), MAX(X), AVG(X), MAX(D) FROM Rows WHERE " + cond.notes;
        lsql = "SELECT COUNT(*), COUNT(N), SUM(N), MIN(X), MAX(X), AVG(X), MAX(D) FROM Rows WHERE " +
               cond.lite;
        break;
      case 1: {
        std::string g = r.Chance(50) ? "N" : "X";
        sql = "SELECT " + g + ", COUNT(*), SUM(Id), AVG(N), MIN(D) FROM Rows WHERE " + cond.notes + " GROUP BY " + g;
        lsql = "SELECT " + g + ", COUNT(*), SUM(Id), AVG(N), MIN(D) FROM Rows WHERE " + cond.lite +
               " GROUP BY " + g;
        if (r.Chance(60)) {
          Text having = Having(gen, 2, false);
          sql += " HAVING " + having.notes;
          lsql += " HAVING " + having.lite;
        }
        break;
      }
      case 2: {
        Text v = gen.Numeric(2, true);
        std::string dir = r.Chance(50) ? " DESC" : "";
        sql = "SELECT Id, " + v.notes + ", T FROM Rows WHERE " + cond.notes + " ORDER BY 2" + dir + ", 1";
        lsql = "SELECT Id, " + v.lite + ", T FROM Rows WHERE " + cond.lite + " ORDER BY 2" + dir + ", 1";
        ordered = true;
        break;
      }
      default: {
        std::string dir = r.Chance(50) ? " DESC" : "";
        sql = "SELECT DISTINCT N, X FROM Rows WHERE " + cond.notes + " ORDER BY N" + dir + ", X";
        lsql = "SELECT DISTINCT N, X FROM Rows WHERE " + cond.lite + " ORDER BY N" + dir + ", X";
        ordered = true;
        break;
      }
    }
    Outcome ours = Execute(plain, sql, gen.params, {7, true});
    ASSERT_EQ(ours.error, 0u) << Describe(i, sql, lsql);
    std::vector<std::string> theirs = lite.Query(lsql);
    if (ordered) ASSERT_EQ(ours.rows, theirs) << Describe(i, sql, lsql);
    else ASSERT_EQ(Sorted(ours.rows), Sorted(theirs)) << Describe(i, sql, lsql);
    // Past the sort's memory bound, from the first row or part way, in
    // sorted runs of the sort file: the same rows in the same order.
    if (i % 3 == 0) {
      for (size_t bound : {size_t(0), size_t(900)}) {
        Outcome spilled = Execute(plain, sql, gen.params, {7, true, bound});
        ASSERT_EQ(spilled.error, 0u) << Describe(i, sql) << " bound " << bound;
        ASSERT_EQ(spilled.rows, ours.rows) << Describe(i, sql) << " bound " << bound;
      }
    }
  }
}

// Subqueries beside SQLite: each generated condition holds one, alone, ANDed
// with others or under a NOT.
TEST_F(DifferentialQueryTest, SubqueriesAgreeWithSqlite) {
  Lite lite(rows, few);
  QueryGen gen(kSeed + 5, {false, true, false});
  for (int i = 0; i < kSubqueryQueries; ++i) {
    gen.Reset();
    Rng& r = gen.rng();
    Text cond;
    int shape = r.Below(4);
    if (shape == 0) {
      cond = gen.Subquery(false);
    } else if (shape == 1) {
      Text sub = gen.Subquery(true), other = gen.Condition(1, true);
      cond = {"NOT (" + sub.notes + " OR " + other.notes + ")", "(" + sub.lite + " AND " + other.lite + ")"};
    } else {
      Text other = gen.Condition(1), sub = gen.Subquery(false);
      cond = {other.notes + " AND " + sub.notes, other.lite + " AND " + sub.lite};
    }
    // Few outer rows, each running the subquery once or more.
    std::string sql = "SELECT Id FROM Rows WHERE Id <= 40 AND (" + cond.notes + ")";
    std::string lsql = "SELECT Id FROM Rows WHERE Id <= 40 AND (" + cond.lite + ")";
    Outcome ours = Execute(plain, sql, gen.params, {25, i % 2 == 0});
    ASSERT_EQ(ours.error, 0u) << Describe(i, sql, lsql);
    ASSERT_EQ(Sorted(ours.rows), Sorted(lite.Query(lsql))) << Describe(i, sql, lsql);
  }
}

// Joins of the two forms, each side's conditions generated on its own
// columns: the same rows with and without selection formulas, in small
// batches, and beside SQLite.
TEST_F(DifferentialQueryTest, JoinsAgreeWithSqlite) {
  Lite lite(rows, few);
  QueryGen gen(kSeed + 6, {false, true, false});
  for (int i = 0; i < kJoinQueries; ++i) {
    gen.Reset();
    Rng& r = gen.rng();
    gen.Qualify("a.");
    Text left = gen.Condition(2);
    gen.Qualify("b.");
    Text right = gen.Condition(2);
    gen.Qualify("");
    static const std::vector<std::string> links = {"a.N = b.N", "a.T = b.T", "a.D = b.D", "a.X < b.X", "a.Id > b.N"};
    std::string link = r.Pick(links);
    std::string from = r.Chance(50) ? " FROM Rows a, Few b WHERE " : " FROM Few b, Rows a WHERE ";
    std::string select = "SELECT a.Id, b.Id";
    if (r.Chance(30)) {
      // A third relation linked to either of the others; a predicate joining
      // a and c is placed where both have their rows.
      static const std::vector<std::string> third = {"c.N = b.N", "c.T = a.T", "c.X > a.X", "c.D = b.D"};
      select += ", c.Id";
      from = r.Pick(std::vector<std::string>{" FROM Rows a, Few b, Few c WHERE ", " FROM Few c, Rows a, Few b WHERE ",
                                             " FROM Few b, Few c, Rows a WHERE "});
      link += " AND a.Id <= 15 AND " + r.Pick(third) + (r.Chance(50) ? " AND c.Id <> b.Id" : "");
    }
    std::string sql = select + from + link + " AND " + left.notes + " AND " + right.notes;
    std::string lsql = select + from + link + " AND " + left.lite + " AND " + right.lite;
    Outcome on = Execute(plain, sql, gen.params, {25, true});
    ASSERT_EQ(on.error, 0u) << Describe(i, sql, lsql);
    Outcome off = Execute(plain, sql, gen.params, {3, false});
    ASSERT_EQ(Sorted(on.rows), Sorted(off.rows)) << Describe(i, sql) << "\n" << on.plan;
    ASSERT_EQ(Sorted(on.rows), Sorted(lite.Query(lsql))) << Describe(i, sql, lsql) << "\n" << on.plan;
  }
}

// A prepared statement executed again with other parameter values answers
// as a statement prepared afresh for them: nothing of an execution (key
// values, formulas, retyped markers) stays behind for the next one.
TEST_F(DifferentialQueryTest, ExecutingAgainWithOtherParameters) {
  QueryGen gen(kSeed + 7, {});
  Rng values(kSeed + 8);
  int compared = 0;
  for (int i = 0; i < kReexecutedQueries; ++i) {
    gen.Reset();
    std::string sql = "SELECT Id FROM Rows WHERE " + gen.Condition(3).notes;
    if (gen.params.empty()) continue;
    std::vector<ExecParameter> first = gen.params, second = gen.params;
    for (ExecParameter& p : second) {
      if (p.sqlType == 8) p.text = std::to_string(values.Below(12) - 2);
      else if (p.sqlType == 9) p.text = DateText(values.Below(80));
      else p.text = values.Pick(kTexts);
    }
    const Connection& conn = i % 2 ? keyed : plain;
    Prepared once;
    Prepare(conn, sql, &once);
    ASSERT_EQ(once.error, 0u) << Describe(i, sql);
    ++compared;
    for (const std::vector<ExecParameter>* set : {&first, &second, &first}) {
      Outcome again = RunPrepared(conn, once, *set, {7, true});
      Outcome fresh = Execute(conn, sql, *set, {7, true});
      ASSERT_EQ(again.error, fresh.error) << Describe(i, sql);
      ASSERT_EQ(again.rows, fresh.rows) << Describe(i, sql) << "\n" << once.printed;
    }
  }
  EXPECT_GT(compared, kReexecutedQueries / 3);
}

// Conditions that once answered wrongly, each beside its SQLite form: a
// double negation of an ordering comparison (true for a NULL side), a day
// count inside another operator of a selection formula (divided by 86400 at
// the wrong place), NULL elements of IN lists (refused), a negated ANY (kept
// as ANY) and an ALL over no row (false).
TEST_F(DifferentialQueryTest, FoundCasesAgreeWithSqlite) {
  Lite lite(rows, few);
  struct Case {
    const char *where, *lite;
  } cases[] = {
      {"NOT (NOT (N <= Id))", "ifnull(N <= Id, 0)"},
      {"NOT (NOT (NOT (X > 1)))", "ifnull(X <= 1.0, 0)"},
      {"Id / (D - DATE '1996-12-20') > 2", "ifnull(Id / (julianday(D) - julianday('1996-12-20')) > 2.0, 0)"},
      {"-(D - DATE '1997-01-01') * 2 < X", "ifnull(-(julianday(D) - julianday('1997-01-01')) * 2.0 < X, 0)"},
      // Character date/time texts against a DATE column: a timestamp's text
      // is compared by its date, a date's text as the date.
      {"D > '1997-01-01 10:00:00'", "ifnull(D > '1997-01-01', 0)"},
      {"D <= '1997-01-01'", "ifnull(D <= '1997-01-01', 0)"},
      {"N IN (NULL, 3)", "ifnull(N IN (NULL, 3.0), 0)"},
      {"N NOT IN (1, NULL)", "NOT ifnull(N IN (1.0, NULL), 0)"},
      {"T IN ('a', NULL, 'B')", "ifnull(T IN ('a', NULL, 'B'), 0)"},
      // ALL over no row holds for every value; a negated ANY is an ALL.
      {"N >= ALL (SELECT N FROM Few s WHERE s.Id > 5000)", "1"},
      {"NOT (X < ANY (SELECT X FROM Few s WHERE s.Id > 5000))", "1"},
      {"NOT (X > ANY (SELECT X FROM Few s))",
       "NOT EXISTS (SELECT 1 FROM Few s WHERE s.X IS NOT NULL AND NOT ifnull(Rows.X <= s.X, 0))"},
  };
  for (const Case& c : cases) {
    std::string sql = std::string("SELECT Id FROM Rows WHERE ") + c.where;
    std::vector<std::string> theirs = Sorted(lite.Query(std::string("SELECT Id FROM Rows WHERE ") + c.lite));
    EXPECT_FALSE(theirs.empty()) << c.lite;
    for (bool pushdown : {true, false}) {
      Outcome ours = Execute(plain, sql, {}, {25, pushdown});
      EXPECT_EQ(ours.error, 0u) << sql;
      EXPECT_EQ(Sorted(ours.rows), theirs) << sql << (pushdown ? " pushed down" : " evaluated");
    }
  }
}

}  // namespace
