// The typing stage of the constrainer over a small catalog: each statement
// gives its described result columns, its rewritten condition, or the
// message it is refused with.
#include <gtest/gtest.h>

#include "notesodbc/engine/constrainer.h"
#include "notesodbc/engine/fixture/sample_catalog.h"
#include "notesodbc/engine/parser.h"

namespace {

using namespace tqnsql;

// Forms t(a, c, d, n, dt, rt), u(c, e) and w(k); the Notes view v(a, f) with
// the computed column f; the universal relation db; the internal fields.
Catalog FixtureCatalog() {
  Catalog cat;
  auto relation = [&](const char* name, char type) { fixture::AddRelation(cat, name, type); };
  // The true marks a column as updatable; computed is set for v.f alone, the column whose type the
  // Views test derives from its use.
  auto field = [&](const char* rel, const char* name, int16_t type, uint16_t len, bool computed = false) {
    fixture::AddField(cat, rel, name, type, {len, true, computed});
  };
  relation("t", 'F');
  relation("u", 'F');
  relation("v", 'V');
  relation("db", 'U');
  relation("w", 'F');
  field("t", "a", 12, 20);
  field("t", "c", 12, 30);
  field("t", "d", 8, 15);
  field("t", "n", 4, 10);
  field("t", "dt", 9, 10);
  field("t", "rt", -1, 512);
  field("u", "c", 12, 30);
  field("u", "e", 8, 15);
  field("v", "a", 12, 20);
  field("v", "f", 12, 254, true);
  field("w", "k", 12, 10);
  // Index 0 is t.a because it is the first column entered. A column put before it would take over
  // these three texts, and the last test of the file, which reads them back through t.a, would
  // fail.
  cat.fields[0].defaultVal = "\"x\"";
  cat.fields[0].validation = "a != \"\"";
  cat.fields[0].itemName = "@Trim(a)";
  // The bound is the number of relations entered above; a sixth relation needs it raised.
  for (int i = 0; i < 5; ++i) cat.Renumber(i);
  cat.views.push_back({' ', "v", "t", "", 1, false, false, 'F'});
  // The type is picked by the first letter: NoteID gets 4 and the other three get 12. A further
  // name starting with N would become a number too.
  for (const char* n : {"NoteID", "$REF", "Form", "$Created"}) cat.intFields.push_back({n, int16_t(n[0] == 'N' ? 4 : 12), 32, 0});
  return cat;
}

// The context is built from tree and cat, and members are initialised in the order of their
// declaration, so both must stay ahead of c. Each statement gets a catalog and a tree of its own,
// so nothing a check changes in them reaches the next case.
struct Checked {
  std::string text;  // E<id>[argument] when refused
  ParseTree tree;
  Catalog cat = FixtureCatalog();
  ConstrainContext c{tree, cat};
  NodeId root = kNone;
};

// Fills a struct of the caller instead of returning one, because ASSERT_TRUE can only stand in a
// function returning void. Afterwards an empty text means the statement was accepted, and the tree
// and context hold what the constrainer made of it.
void Check(Checked& k, const std::string& text, std::vector<DeclaredCursor> cursors = {}) {
  ParseOutcome parsed = ParseStatement(k.tree, text, {});
  // Set before the assertion, which on failure leaves only this function. The callers go on, and a
  // text that is not empty keeps them from taking an unparsed statement for an accepted one.
  k.text = "parse E" + std::to_string(parsed.messageId);
  ASSERT_TRUE(parsed.ok()) << text;
  k.root = parsed.root;
  k.c.cursors = std::move(cursors);
  // The number that ends the made-up cursor name: the cursor test expects SQL_CUR_7.
  k.c.defaultCursorNumber = 7;
  ConstrainOutcome out = ConstrainStatement(k.c, parsed.root);
  k.text = out.ok() ? "" : "E" + std::to_string(out.messageId) + "[" + out.argument + "]";
}

// The visible result columns as name:type:precision, or the refusal.
std::string Columns(const std::string& text) {
  Checked k;
  Check(k, text);
  if (!k.text.empty()) return k.text;
  std::string out;
  // An updatable cursor has a hidden NoteID column behind the selected ones, so results can be
  // longer than selectItemCount: 2 against 1 for SELECT a FROM t FOR UPDATE OF a. Stopping at
  // selectItemCount leaves it out; the second bound keeps the index inside results.
  for (size_t i = 0; i < k.c.selectItemCount && i < k.c.results.size(); ++i) {
    const ResultColumnDesc& d = k.c.results[i];
    if (!out.empty()) out += " ";
    out += d.name + ":" + std::to_string(d.sqlType) + ":" + std::to_string(d.precision);
  }
  return out;
}

// A compact form of a subtree: t.a for a column, literals by their text.
std::string Compact(const ParseTree& t, NodeId n) {
  // In a literal, first is the number of a text in the pool, not a kid, so the literal kinds must
  // return before the loop below follows it. A scalar expression is skipped in favour of its kid,
  // which keeps wrappers out of the expected texts. Only character literals get quotes, so 5 and
  // '5' stay distinct.
  const ParseNode& p = t.at(n);
  switch (p.kind) {
    case NK_SCALAR_EXP: return Compact(t, p.first);
    case NK_DOT: return *NodeKidString(t, NodeKid(t, n, 1)) + "." + *NodeKidString(t, NodeKid(t, n, 2));
    case NK_CHAR_LIT: return "'" + *t.pool.Get(p.first) + "'";
    case NK_INT_LIT: case NK_FLOAT_LIT: case NK_DATE_LIT: return *t.pool.Get(p.first);
    default: break;
  }
  // Other nodes give the name of their kind and their kids in parentheses: a = 'x' becomes =(t.a,
  // 'x'). A node without kids gives the bare name, which is how an absent clause shows up in the
  // expected texts, as in WHERE CLAUSE or ALIAS.
  std::string out = NodeKindName(p.kind);
  if (p.kidCount == 0) return out;
  out += "(";
  for (NodeId k = p.first; k != kNone; k = t.at(k).next) out += (k == p.first ? "" : ", ") + Compact(t, k);
  return out + ")";
}

// The WHERE condition of a one-table statement after the check, or the refusal.
std::string Where(const std::string& condition) {
  // The select list and table are fixed, so columns of the condition print as t.a, t.n and so on.
  // Reading the clause from the tree after the check shows the condition as rewritten, not as
  // typed.
  Checked k;
  Check(k, "SELECT a FROM t WHERE " + condition);
  if (!k.text.empty()) return k.text;
  NodeId where = NodeFindNext(k.tree, k.root, NK_WHERE_CLAUSE, kNone);
  return Compact(k.tree, k.tree.at(where).first);
}

// "ok" or the refusal.
std::string Outcome(const std::string& text) {
  // An accepted statement gives "ok" whatever it returns, so this also suits definitions, which
  // have no result columns for Columns to list.
  Checked k;
  Check(k, text);
  return k.text.empty() ? "ok" : k.text;
}

// Strings rather than char pointers, since some cases join their texts at run time, such as the
// literal of 254 characters and the subquery shared by two expected trees.
struct Case {
  std::string text, expected;
};

// A column keeps its name, while expressions and literals are called EXP and aggregates AGGFCT,
// followed by the position in the select list. Joined texts are described with 254, not with the
// sum of the lengths: a + c has 20 and 30. Subtracting a date from a date gives type 6, while
// adding a number to a date keeps type 9.
TEST(ConstrainTypes, ResultColumnsAndTheirTypes) {
  for (const Case& k : std::vector<Case>{
           {"SELECT a, d, n, dt FROM t", "a:12:20 d:8:15 n:4:10 dt:9:10"},
           {"SELECT d + 1, a + c, 'x', USER FROM t", "EXP1:8:15 EXP2:12:254 EXP3:1:1 USER:1:255"},
           {"SELECT COUNT(*), SUM(d), MAX(a) FROM t", "AGGFCT1:4:10 AGGFCT2:8:15 AGGFCT3:12:20"},
           {"SELECT dt - '1997-01-01', dt + 1 FROM t", "EXP1:6:15 EXP2:9:10"},
           {"SELECT NULL FROM t", "EXP1:12:254"},
           {"SELECT * FROM u", "c:12:30 e:8:15"},
           {"SELECT u.*, t.n FROM t, u", "c:12:30 e:8:15 n:4:10"},
       })
    EXPECT_EQ(Columns(k.text), k.expected) << k.text;
}

// The accepted cases mark where a refusal ends. A marker needs something beside it that gives its
// type: ? = ? is refused, a LIKE ? is not. A text compared with a date column must read as a date,
// so '1999-01-01' passes and 'soon' does not. The long text rt may be matched with LIKE but not
// compared or used in BETWEEN.
TEST(ConstrainTypes, RefusedExpressions) {
  for (const Case& k : std::vector<Case>{
           {"SELECT a - c FROM t", "E61542[]"},
           {"SELECT -a FROM t", "E61551[]"},
           {"SELECT d + dt * 2 FROM t", "E61542[]"},
           {"SELECT ? FROM t", "E61579[]"},
           {"SELECT n FROM t WHERE -? = 1", "E61580[]"},
           {"SELECT n FROM t WHERE ? + ? = 1", "E61580[]"},
           {"SELECT n FROM t WHERE ? = ?", "E61580[]"},
           {"SELECT n FROM t WHERE d = 1E999", "E61486[]"},
           {"SELECT n FROM t WHERE dt = DATE '1999-02-30'", "E61568[]"},
           {"SELECT n FROM t WHERE a = 1", "E61543[]"},
           {"SELECT n FROM t WHERE a = NULL", "E61561[]"},
           // A NULL element of an IN list is a value that never matches;
           // NULL as the tested value is still refused.
           {"SELECT n FROM t WHERE a IN (NULL, 'x')", "ok"},
           {"SELECT n FROM t WHERE n NOT IN (1, NULL)", "ok"},
           {"SELECT n FROM t WHERE NULL IN (1, 2)", "E61561[]"},
           {"SELECT n FROM t WHERE rt = 'x'", "E61582[]"},
           {"SELECT n FROM t WHERE rt BETWEEN 'a' AND 'b'", "E61582[]"},
           {"SELECT n FROM t WHERE a = '" + std::string(254, 'x') + "'", "ok"},
           {"SELECT n FROM t WHERE 'x' IS NULL", "E61584[]"},
           {"SELECT n FROM t WHERE n LIKE 'x%'", "E61517[]"},
           {"SELECT n FROM t WHERE a LIKE c", "E61518[]"},
           {"SELECT n FROM t WHERE a LIKE 'x%' ESCAPE '!'", "E61567[]"},
           {"SELECT n FROM t WHERE rt LIKE 'x%'", "ok"},
           {"SELECT n FROM t WHERE a LIKE ?", "ok"},
           {"SELECT n FROM t WHERE n + 1", "E61545[]"},
           {"SELECT n FROM t WHERE dt = '1999-01-01' AND dt < '1999-12-31 10:00:00'", "ok"},
           {"SELECT n FROM t WHERE dt = 'soon'", "E61543[]"},
       })
    EXPECT_EQ(Outcome(k.text), k.expected) << k.text;
}

// A plain column beside an aggregate needs a GROUP BY (E61540), and with one it must be among the
// grouped columns (E61523). HAVING without GROUP BY is refused in both forms tried, with a
// different message for each. Columns is used so that accepted cases also check names: COUNT(*) in
// second place is AGGFCT2. NoteID may go into MAX but not into COUNT, and is described there with
// precision 10, not the 32 of its catalog entry.
TEST(ConstrainTypes, AggregatesAndGrouping) {
  for (const Case& k : std::vector<Case>{
           {"SELECT a, COUNT(*) FROM t", "E61540[]"},
           {"SELECT a, COUNT(*) FROM t GROUP BY a", "a:12:20 AGGFCT2:4:10"},
           {"SELECT a, c FROM t GROUP BY a", "E61523[]"},
           {"SELECT a FROM t GROUP BY c", "E61519[]"},
           {"SELECT COUNT(*) FROM t HAVING a > 'x'", "E61533[]"},
           {"SELECT a, COUNT(*) FROM t GROUP BY a HAVING COUNT(*) > 1", "a:12:20 AGGFCT2:4:10"},
           {"SELECT a FROM t HAVING COUNT(*) > 1", "E61553[]"},
           {"SELECT SUM(a) FROM t", "E61542[]"},
           {"SELECT SUM(*) FROM t", "E61509[]"},
           {"SELECT COUNT(DISTINCT a) FROM t", "E61558[]"},
           {"SELECT MAX(MIN(d)) FROM t", "E61521[]"},
           {"SELECT SUM(1) FROM t", "E61541[]"},
           {"SELECT COUNT(NoteID) FROM t", "E61570[NoteID]"},
           {"SELECT MAX(NoteID) FROM t", "AGGFCT1:4:10"},
           {"SELECT SUM('1999-01-01') FROM t", "E61522[]"},
           {"SELECT n FROM t WHERE SUM(d) > 1", "E61526[]"},
           {"SELECT a, ? FROM t GROUP BY a", "E61579[]"},
           {"SELECT Form FROM t GROUP BY Form", "E61570[Form]"},
       })
    EXPECT_EQ(Columns(k.text), k.expected) << k.text;
}

// An ORDER BY item must be a selected column or a position within the list: 2 is refused for one
// column and accepted for two. DISTINCT takes plain columns or an aggregate, but not the computed
// a + 'x'.
TEST(ConstrainTypes, DistinctOrderByAndUnion) {
  for (const Case& k : std::vector<Case>{
           {"SELECT DISTINCT a + 'x' FROM t", "E61558[]"},
           {"SELECT DISTINCT COUNT(*) FROM t", "AGGFCT1:4:10"},
           {"SELECT a FROM t ORDER BY 2", "E61511[]"},
           {"SELECT a, c FROM t ORDER BY 2 DESC, a", "a:12:20 c:12:30"},
           {"SELECT a FROM t ORDER BY c", "E61520[]"},
           {"SELECT a FROM t UNION SELECT c FROM u", "E61560[]"},
       })
    EXPECT_EQ(Columns(k.text), k.expected) << k.text;

  // The result columns look the same with and without DISTINCT, so the rewriting has to be checked
  // in the tree itself: the grouping is there and the DISTINCT node is gone.
  Checked k;
  Check(k, "SELECT DISTINCT a, c FROM t");
  ASSERT_EQ(k.text, "");
  NodeId group = NodeFindNext(k.tree, k.root, NK_GROUP_BY, kNone);
  EXPECT_EQ(Compact(k.tree, group), "GROUP BY CLS(t.a, t.c)") << "DISTINCT over columns groups by them";
  EXPECT_EQ(NodeFindNext(k.tree, k.root, NK_DISTINCT, kNone), kNone);
  EXPECT_FALSE(k.c.cursorUpdatable) << "a grouped cursor cannot be updated";

  // A column name in ORDER BY is replaced by its position in the select list, here 2 for c, and
  // the direction left out is filled in as ASC.
  Checked order;
  Check(order, "SELECT a, c FROM t ORDER BY c");
  NodeId items = NodeFindNext(order.tree, order.root, NK_ORDER_ITEMS, kNone);
  EXPECT_EQ(Compact(order.tree, items), "ORDER ITEMS(ORDER_ITEM(2, ASC))");

  // Ordering by NoteID leaves no sort item behind: the list prints as a bare name because it has
  // no kids, and descendingNoteId alone carries the direction. Code that reads the order must look
  // at the flag as well as at the list.
  Checked noteId;
  Check(noteId, "SELECT NoteID, a FROM t ORDER BY NoteID DESC");
  ASSERT_EQ(noteId.text, "");
  EXPECT_TRUE(noteId.c.descendingNoteId);
  EXPECT_EQ(Compact(noteId.tree, NodeFindNext(noteId.tree, noteId.root, NK_ORDER_ITEMS, kNone)), "ORDER ITEMS");
}

// A negation moves down the tree until it meets a predicate. AND and OR change places on the way,
// and a comparison takes the opposite operator: = becomes !=, and <= becomes >. LIKE, BETWEEN and
// IN keep a NOT node above them, while IS swaps NULL and NOT NULL. Two negations cancel out before
// any of this shows, so three of them over n <= 1 leave n > 1.
TEST(ConstrainTypes, NegationsArePushedIntoPredicates) {
  // The checked form of (SELECT e FROM u), with the names of its empty clauses. Both quantifier
  // cases expect it unchanged, since the negation turns only the operator and the ANY or ALL
  // around it.
  const std::string kSubquery =
      "SELECT_EXP(FROM CLAUSE(FROM_ITEM(TABLE NAME(<ID>), ALIAS)), SELECT_CLAUSE(SELCLS-ALL(SELECT ITEMS(u.e))), WHERE CLAUSE, GROUP BY CLS, HAVING CLAUSE)";
  for (const Case& k : std::vector<Case>{
           {"NOT (a = 'x' AND c = 'y')", "OR(!=(t.a, 'x'), !=(t.c, 'y'))"},
           {"NOT (a = 'x' AND c LIKE 'y%')", "OR(!=(t.a, 'x'), NOT(LIKE(t.c, 'y%', ESCAPE)))"},
           // NOT NOT p is p: a kept NOT over a negated comparison would
           // make NOT (NOT (n <= 1)) true for a NULL n.
           {"NOT (NOT (a = 'x'))", "=(t.a, 'x')"},
           {"NOT (NOT (n <= 1))", "<=(t.n, 1)"},
           {"NOT (NOT (NOT (n <= 1)))", ">(t.n, 1)"},
           {"NOT n > 1", "!>(t.n, 1)"},
           {"NOT (n BETWEEN 1 AND 2 OR a IN ('x'))", "AND(NOT(BETWEEN(t.n, 1, 2)), NOT(IN(t.a, ,('x'))))"},
           {"NOT (n NOT BETWEEN 1 AND 2)", "BETWEEN(t.n, 1, 2)"},
           // The quantifier turns with the operator: NOT (n < ANY s) is n >= ALL s.
           {"NOT (n < ANY (SELECT e FROM u))", "!<(t.n, ALL(" + kSubquery + "))"},
           {"NOT (n = ALL (SELECT e FROM u))", "!=(t.n, ANY(" + kSubquery + "))"},
           {"NOT (NOT (n NOT BETWEEN 1 AND 2))", "NOT(BETWEEN(t.n, 1, 2))"},
           // a pending negation keeps the meaning of IS and EXISTS
           {"NOT (a = 'x' AND c IS NULL)", "OR(!=(t.a, 'x'), IS(t.c, NOT NULL))"},
           {"NOT (n = 1 OR a IS NOT NULL)", "AND(!=(t.n, 1), IS(t.a, NULL))"},
           {"NOT c IS NULL", "IS(t.c, NOT NULL)"},
           {"NOT (n = 1 AND EXISTS (SELECT * FROM u))",
            "OR(!=(t.n, 1), NOT(EXISTS(SELECT_EXP(FROM CLAUSE(FROM_ITEM(TABLE NAME(<ID>), ALIAS)), SELECT_CLAUSE("
            "SELCLS-ALL(*)), WHERE CLAUSE, GROUP BY CLS, HAVING CLAUSE))))"},
           {"NOT (n = 1 AND NOT EXISTS (SELECT * FROM u))",
            "OR(!=(t.n, 1), EXISTS(SELECT_EXP(FROM CLAUSE(FROM_ITEM(TABLE NAME(<ID>), ALIAS)), SELECT_CLAUSE("
            "SELCLS-ALL(*)), WHERE CLAUSE, GROUP BY CLS, HAVING CLAUSE)))"},
       })
    EXPECT_EQ(Where(k.text), k.expected) << k.text;
}

// A subquery that selects a literal is replaced by the literal. One whose only item is an
// aggregate without GROUP BY gives a single row, so ANY has nothing to choose from and drops out
// of the tree. With a GROUP BY there may be several rows, and the plain comparison is refused.
TEST(ConstrainTypes, SubqueriesAndMarkers) {
  for (const Case& k : std::vector<Case>{
           {"d = (SELECT 5 FROM u)", "=(t.d, 5)"},
           {"d = ANY (SELECT MAX(e) FROM u)",
            "=(t.d, SELECT_EXP(FROM CLAUSE(FROM_ITEM(TABLE NAME(<ID>), ALIAS)), SELECT_CLAUSE(SELCLS-ALL(SELECT "
            "ITEMS(MAX(SELCLS-ALL(u.e))))), WHERE CLAUSE, GROUP BY CLS, HAVING CLAUSE))"},
           {"d = (SELECT MAX(e) FROM u GROUP BY c)", "E61555[]"},
           {"EXISTS (SELECT 1 FROM u)", "E61631[]"},
           {"a IN (SELECT e FROM u)", "E61543[]"},
       })
    EXPECT_EQ(Where(k.text), k.expected) << k.text;

  // Markers are numbered in the order they stand in the text, and the number is kept negated in
  // level: -1 for the one compared with a, -2 for the lower bound of BETWEEN. The flag tells that
  // the statement has parameters at all.
  Checked k;
  Check(k, "SELECT a FROM t WHERE a = ? AND n BETWEEN ? AND 3");
  ASSERT_EQ(k.text, "");
  EXPECT_EQ(k.c.paramCount, 2);
  NodeId first = NodeFindNext(k.tree, k.root, NK_QUESTION_MARK, kNone);
  NodeId second = NodeFindNext(k.tree, k.root, NK_QUESTION_MARK, first);
  EXPECT_EQ(k.tree.at(first).level, -1);
  EXPECT_EQ(k.tree.at(second).level, -2);
  EXPECT_TRUE(k.c.flags & kFlagParameters);
}

// An outer column is free in the WHERE of a subquery, but an aggregate over it there is refused
// like one in a plain WHERE. The last three cases differ only in the inner HAVING: x.a is grouped
// outside and passes, x.c is not and fails, and x.d passes ungrouped because it stands inside MAX.
TEST(ConstrainTypes, CorrelatedColumns) {
  for (const Case& k : std::vector<Case>{
           {"SELECT a FROM t x WHERE EXISTS (SELECT * FROM u WHERE u.c = x.c)", "a:12:20"},
           {"SELECT a FROM t x WHERE d > (SELECT MAX(e) FROM u WHERE e > SUM(x.d))", "E61526[]"},
           {"SELECT a, COUNT(*) FROM t x GROUP BY a HAVING COUNT(*) > "
            "(SELECT COUNT(*) FROM u HAVING COUNT(*) > 1 AND x.a = 'x')",
            "E61555[]"},
           // an outer column in a subquery's HAVING must group the outer query
           {"SELECT a FROM t x GROUP BY a HAVING COUNT(*) > 0 AND EXISTS "
            "(SELECT e FROM u GROUP BY e HAVING COUNT(*) > 1 AND x.a = 'q')",
            "a:12:20"},
           {"SELECT a FROM t x GROUP BY a HAVING COUNT(*) > 0 AND EXISTS "
            "(SELECT e FROM u GROUP BY e HAVING COUNT(*) > 1 AND x.c = 'q')",
            "E61575[]"},
           {"SELECT a FROM t x GROUP BY a HAVING COUNT(*) > 0 AND EXISTS "
            "(SELECT e FROM u GROUP BY e HAVING MAX(x.d) > 1)",
            "a:12:20"},
       })
    EXPECT_EQ(Columns(k.text), k.expected) << k.text;
}

// Each view column needs a name, and one of its own: a + 'x' has none until the list (x) gives it,
// and a selected twice clashes with itself. The list must be as long as the select list. Joins,
// aggregates and subqueries are refused, and so is a view over a view. The new name may not be
// that of an existing form or view.
TEST(ConstrainTypes, Views) {
  for (const Case& k : std::vector<Case>{
           {"CREATE VIEW nv AS SELECT a + 'x' FROM t", "E61528[]"},
           {"CREATE VIEW nv (x) AS SELECT a + 'x' FROM t", "ok"},
           {"CREATE VIEW nv AS SELECT a FROM t, u", "E61562[]"},
           {"CREATE VIEW nv AS SELECT COUNT(*) FROM t", "E61562[]"},
           {"CREATE VIEW nv AS SELECT a FROM t WHERE a IN (SELECT c FROM u)", "E61562[]"},
           {"CREATE VIEW nv (x, y) AS SELECT a FROM t", "E61527[]"},
           {"CREATE VIEW nv AS SELECT t.c, u.c FROM t, u", "E61562[]"},
           {"CREATE VIEW nv AS SELECT a, a FROM t", "E61528[]"},
           {"CREATE VIEW v AS SELECT a FROM t", "E61626[v]"},
           {"CREATE VIEW t AS SELECT a FROM u", "E61626[t]"},
           {"CREATE VIEW nv AS SELECT a FROM v", "E61563[v]"},
       })
    EXPECT_EQ(Outcome(k.text), k.expected) << k.text;

  // Without a list of names the check enters one into the tree, with one entry for each selected
  // column, so later steps find the names in the same place either way.
  Checked k;
  Check(k, "CREATE VIEW nv AS SELECT a, c FROM t");
  ASSERT_EQ(k.text, "");
  EXPECT_EQ(Compact(k.tree, NodeKid(k.tree, k.root, 2)), "COLUMN NAMES(COLUMN NAME(<ID>), COLUMN NAME(<ID>))");

  // A computed view column takes the type its comparison implies, and the
  // same column in the select list is described with it.
  Checked typed;
  // The catalog has f as type 12, so the 8 expected here can come only from the comparison with
  // 10.
  Check(typed, "SELECT f FROM v WHERE f > 10");
  ASSERT_EQ(typed.text, "");
  EXPECT_EQ(typed.c.results[0].sqlType, 8);
  Checked text;
  Check(text, "SELECT f FROM v WHERE f = 'x'");
  ASSERT_EQ(text.text, "");
  EXPECT_EQ(text.c.results[0].sqlType, 12);
  EXPECT_FALSE(text.c.cursorUpdatable) << "a view cannot be updated through a cursor";
  // The select item stands before the condition, yet it is refused because of it: the type implied
  // by WHERE has to be known when the select list is typed. In the next line no comparison gives a
  // type and SUM does; an ordinary text column such as t.a is refused there with E61542.
  EXPECT_EQ(Outcome("SELECT f + 'x' FROM v WHERE f > 10"), "E61542[]") << "a number cannot be concatenated";
  EXPECT_EQ(Outcome("SELECT SUM(f) FROM v"), "ok") << "a computed column is summed as a number";
}

// A cursor that can be updated gets a NoteID column the statement did not ask for.
// hiddenNoteIdColumn counts from 1, so 2 means results[1], while selectItemCount stays at 1 and
// covers the visible column alone.
TEST(ConstrainTypes, CursorsAndPositionedChanges) {
  Checked k;
  Check(k, "SELECT a FROM t FOR UPDATE OF a");
  ASSERT_EQ(k.text, "");
  EXPECT_TRUE(k.c.cursorUpdatable);
  EXPECT_EQ(k.c.cursorName, "SQL_CUR_7");
  EXPECT_EQ(k.c.cursorTable, "t");
  ASSERT_EQ(k.c.results.size(), 2u);
  EXPECT_EQ(k.c.selectItemCount, 1);
  EXPECT_EQ(k.c.hiddenNoteIdColumn, 2);
  EXPECT_EQ(k.c.results[1].name, "NoteID");
  EXPECT_EQ(k.c.results[1].typeName, "NUMBER");
  EXPECT_EQ(k.c.forUpdateColumns, std::vector<std::string>{"a"});

  EXPECT_EQ(Columns("SELECT a FROM t, u FOR UPDATE OF a"), "E61535[SQL_CUR_7]");

  // The second and third cursor differ only in their first flag. Without it a positioned DELETE
  // gets E61535; with it, but with no column list, a positioned UPDATE gets E61538. The first has
  // a list, so it accepts a change to c and refuses one to a.
  DeclaredCursor onT{"c1", "t", true, true, {"c"}, nullptr};
  DeclaredCursor readOnly{"c2", "t", false, false, {}, nullptr};
  DeclaredCursor noList{"c3", "t", true, false, {}, nullptr};
  std::vector<DeclaredCursor> cursors{onT, readOnly, noList};
  for (const Case& c : std::vector<Case>{
           {"UPDATE t SET c = 'x' WHERE CURRENT OF c1", ""},
           {"UPDATE t SET a = 'x' WHERE CURRENT OF c1", "E61537[c1]"},
           {"UPDATE u SET c = 'x' WHERE CURRENT OF c1", "E61539[c1]"},
           {"DELETE FROM t WHERE CURRENT OF c2", "E61535[c2]"},
           {"UPDATE t SET c = 'x' WHERE CURRENT OF c3", "E61538[c3]"},
           {"DELETE FROM t WHERE CURRENT OF nope", "E61536[nope]"},
           {"DELETE FROM t WHERE CURRENT OF C1", "E61536[C1]"},
       }) {
    // A fresh struct for each statement, while the cursors are passed by value, so the same list
    // serves the whole loop. Cursor names are compared with their case: C1 does not find c1.
    Checked p;
    Check(p, c.text, cursors);
    EXPECT_EQ(p.text, c.expected) << c.text;
    if (c.expected.empty()) EXPECT_EQ(p.c.cursorStatement, 0);
  }
}

// The flag is set when NoteID, compared with or listed among constants, is the whole condition. A
// further condition joined with AND clears it, and so does a GROUP BY, even one on NoteID itself.
TEST(ConstrainTypes, NoteIdShortcuts) {
  struct Flag {
    std::string text;
    bool byNoteId;
  };
  for (const Flag& f : std::vector<Flag>{
           {"DELETE FROM t WHERE NoteID = 1234", true},
           {"SELECT a FROM t WHERE NoteID IN (1, 2)", true},
           {"SELECT NoteID FROM t WHERE NoteID = 1 GROUP BY NoteID", false},
           {"SELECT a FROM t WHERE NoteID = 1 AND a = 'x'", false},
           {"SELECT t.a FROM t, u WHERE NoteID = 1", false},
       }) {
    Checked k;
    Check(k, f.text);
    // With two tables NoteID is ambiguous, so this statement is refused before the flag means
    // anything. The refusal is checked in its place, and the false in the table is not compared.
    if (f.text.find(", u") != std::string::npos) {
      EXPECT_EQ(k.text, "E61504[NoteID]");
      continue;
    }
    ASSERT_EQ(k.text, "") << f.text;
    EXPECT_EQ(k.c.byNoteId, f.byNoteId) << f.text;
  }
}

// FormType is refused as a column name although the catalog above does not list it among the
// internal fields, so reserved names do not come from the catalog alone. New columns are compared
// without regard to case, both with the table and with each other: x and X clash. A CHECK is typed
// against the column being created, so x > 'a' fails for an INTEGER.
TEST(ConstrainTypes, DefinitionStatements) {
  for (const Case& k : std::vector<Case>{
           {"ALTER TABLE t ADD (x INTEGER, y CHAR(10))", "ok"},
           {"ALTER TABLE t ADD a INTEGER", "E61630[a]"},
           {"ALTER TABLE t ADD (x INTEGER, X DATE)", "E61630[X]"},
           {"ALTER TABLE t ADD \"1x\" INTEGER", "E61583[1x]"},
           {"ALTER TABLE t ADD FormType INTEGER", "E61570[FormType]"},
           {"ALTER TABLE t ADD x DECIMAL(30, 2)", "E61577[]"},
           {"ALTER TABLE v ADD x INTEGER", "E61563[v]"},
           {"ALTER TABLE nope ADD x INTEGER", "E61627[nope]"},
           {"CREATE INDEX i ON t (a DESC, c)", "ok"},
           {"CREATE UNIQUE INDEX i ON t (a)", "E61559[]"},
           {"CREATE INDEX i ON t (zz)", "E61631[zz]"},
           {"CREATE INDEX i ON t (NoteID)", "E61570[NoteID]"},
           {"CREATE INDEX i ON v (a)", "E61563[v]"},
           {"CREATE INDEX t ON u (c)", "E61626[t]"},
           {"CREATE TABLE nt (x INTEGER CHECK (x > 0))", "ok"},
           {"CREATE TABLE nt (x INTEGER CHECK (x > 'a'))", "E61543[]"},
       })
    EXPECT_EQ(Outcome(k.text), k.expected) << k.text;
}

// The execution of an INSERT reads a column's default and validation from
// its reference, a SELECT its item formula.
TEST(ConstrainTypes, ColumnReferencesCarryTheTextsTheExecutionNeeds) {
  auto link = [](Checked& k, int which) -> std::string {
    NodeId dot = NodeFindNext(k.tree, k.root, NK_DOT, kNone);
    const ColumnRef& r = k.tree.columnRefs[size_t(k.tree.at(dot).length)];
    const std::string* s = k.tree.pool.Get(r.nameLink[which]);
    return s ? *s : "<none>";
  };
  // The two statements name the same column and expect opposite links: the INSERT has default and
  // validation but no formula, the SELECT the formula but no validation. Filling all links for
  // both would fail the test.
  Checked insert;
  Check(insert, "INSERT INTO t (a) VALUES ('y')");
  ASSERT_EQ(insert.text, "");
  EXPECT_EQ(link(insert, 0), "\"x\"");
  EXPECT_EQ(link(insert, 1), "a != \"\"");
  EXPECT_EQ(link(insert, 3), "<none>");
  Checked select;
  Check(select, "SELECT a FROM t");
  ASSERT_EQ(select.text, "");
  EXPECT_EQ(link(select, 3), "@Trim(a)");
  EXPECT_EQ(link(select, 1), "<none>");
}

}  // namespace
