// Name resolution of the constrainer over a small catalog: each statement
// gives the column references it resolved to, in tree order, or the message
// it is refused with.
#include <gtest/gtest.h>

#include "notesodbc/engine/constrainer.h"
#include "notesodbc/engine/fixture/sample_catalog.h"
#include "notesodbc/engine/parser.h"

namespace {

using namespace tqnsql;

// Forms t(a, c, d, ro) and u(c, e), the view v(a, c), the universal relation
// db, the synonym s for t, and the internal fields.
Catalog FixtureCatalog() {
  Catalog cat;
  auto relation = [&](const char* name, char type) { fixture::AddRelation(cat, name, type); };
  auto field = [&](const char* rel, const char* name, int16_t type, bool update = true) {
    fixture::AddField(cat, rel, name, type, {20, update, false});
  };
  relation("t", 'F');
  relation("u", 'F');
  relation("v", 'V');
  relation("db", 'U');
  relation("iv", 'V');  // an index is a sorted view of its form
  field("t", "a", 12);
  field("t", "c", 12);
  field("t", "d", 8);
  field("t", "ro", 12, false);
  field("u", "c", 12);
  field("u", "e", 8);
  field("v", "a", 12);
  field("v", "c", 12);
  for (int i = 0; i < 5; ++i) cat.Renumber(i);
  cat.indexes.push_back({' ', "iv", "t", 1, 'D', 0});
  cat.synonyms.push_back({' ', "s", "t"});
  cat.views.push_back({' ', "v", "t", "", 1, false, false, 'F'});
  for (const char* n : {"NoteID", "$REF", "Form", "$Created"}) cat.intFields.push_back({n, 12, 32, 0});
  return cat;
}

// The qualified references of the constrained tree ("x.c" each, separated by
// blanks), or E<id>[argument] when the statement is refused.
std::string Resolve(const std::string& text, uint16_t maxRels = 30) {
  ParseTree tree;
  ParseOutcome parsed = ParseStatement(tree, text, {});
  if (!parsed.ok()) return "parse E" + std::to_string(parsed.messageId);
  Catalog cat = FixtureCatalog();
  ConstrainContext c(tree, cat);
  c.maxRels = maxRels;
  ConstrainOutcome out = ConstrainStatement(c, parsed.root);
  if (!out.ok()) return "E" + std::to_string(out.messageId) + "[" + out.argument + "]";
  EXPECT_EQ(c.count, 0) << "every scope is closed after a successful check";
  std::string refs;
  // The hidden NoteID column of an updatable cursor is not one the statement named.
  NodeId hidden = c.hiddenNoteIdColumn ? c.results[c.hiddenNoteIdColumn - 1u].node : kNone;
  for (NodeId d = NodeFindNext(tree, parsed.root, NK_DOT, kNone); d != kNone;
       d = NodeFindNext(tree, parsed.root, NK_DOT, d)) {
    if (hidden != kNone && tree.at(d).parent == hidden) continue;
    if (!refs.empty()) refs += " ";
    refs += *NodeKidString(tree, NodeKid(tree, d, 1)) + "." + *NodeKidString(tree, NodeKid(tree, d, 2));
  }
  return refs;
}

struct Case {
  const char* text;
  const char* expected;
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& k : cases) EXPECT_EQ(Resolve(k.text), k.expected) << k.text;
}

TEST(ConstrainNames, QualifiedAndUnqualifiedColumns) {
  RunCases({
      {"SELECT a, d FROM t", "t.a t.d"},
      {"SELECT e, a FROM t, u WHERE d = 1", "u.e t.a t.d"},
      {"SELECT t.c FROM t, u", "t.c"},
      {"SELECT x.c FROM t x", "x.c"},
      {"SELECT c FROM t x", "x.c"},
      {"SELECT x.a, y.a FROM t x, t y", "x.a y.a"},
      {"SELECT t.a FROM t t", "t.a"},  // an alias equal to the table name is no alias
      {"SELECT NoteID FROM t", "t.NoteID"},
      {"SELECT a FROM v", "v.a"},
      {"SELECT a FROM db", "db.a"},  // the universal relation holds every form's columns
      {"SELECT T.A FROM t", "t.A"},  // a qualifier in another case names the table, as the table names itself
  });
}

TEST(ConstrainNames, RefusedColumnsAndQualifiers) {
  RunCases({
      {"SELECT c FROM t, u", "E61504[c]"},
      {"SELECT zz FROM t", "E61631[zz]"},
      {"SELECT t.e FROM t, u", "E61631[e]"},
      {"SELECT t.c FROM t x", "E61554[t]"},
      {"SELECT w.c FROM t", "E61502[w]"},
      {"SELECT c FROM t, t", "E61547[t]"},
      {"SELECT c FROM t, t x", "E61504[c]"},
      {"SELECT NoteID FROM t, u", "E61504[NoteID]"},  // every relation has the internal fields
      {"SELECT a FROM t x, u x", "E61510[x]"},
      {"SELECT a FROM t, u t", "E61510[t]"},
      {"SELECT a FROM nope", "E61627[nope]"},
      {"SELECT NoteID + 1 FROM t", "E61570[NoteID]"},
      {"SELECT t.NoteID * 2 FROM t", "E61570[NoteID]"},
  });
}

// Two references to one table, one of them under a correlation name, both
// own every column of the table: an unqualified column is ambiguous whichever
// order they stand in, rather than silently taken from one of them.
TEST(ConstrainNames, SelfJoinWithOneAliasIsAmbiguous) {
  RunCases({
      {"SELECT c FROM t x, t", "E61504[c]"},
      {"SELECT c FROM t, t x", "E61504[c]"},
      {"SELECT a FROM t WHERE EXISTS (SELECT * FROM t x, t WHERE c = 1)", "E61504[c]"},
      {"SELECT x.c, t.c FROM t x, t", "x.c t.c"},
  });
}

TEST(ConstrainNames, SubqueriesSeeEnclosingScopes) {
  RunCases({
      // an outer column in the subquery's condition is a reference to the outer table
      {"SELECT a FROM t WHERE EXISTS (SELECT e FROM u WHERE e = d)", "t.a u.e u.e t.d"},
      // the nearest scope that has the column wins
      {"SELECT a FROM t WHERE EXISTS (SELECT e FROM u WHERE c = 'x')", "t.a u.e u.c"},
      {"SELECT a FROM t x WHERE a IN (SELECT a FROM t WHERE t.d = x.d)", "x.a x.a t.a t.d x.d"},
      // an outer column may not stand in a subquery's select list
      {"SELECT a FROM t WHERE d IN (SELECT d FROM u)", "E61631[d]"},
      {"SELECT a FROM t WHERE d IN (SELECT t.d FROM u)", "E61502[t]"},
      // the scopes of sibling subqueries do not see each other
      {"SELECT a FROM t WHERE EXISTS (SELECT * FROM u) AND EXISTS (SELECT * FROM v WHERE e = 1)",
       "E61631[e]"},
      {"SELECT a, d FROM t ORDER BY d", "t.a t.d"},
  });
}

TEST(ConstrainNames, StarListsAndSynonyms) {
  RunCases({
      {"SELECT * FROM t", "t.a t.c t.d t.ro"},
      {"SELECT * FROM t, u y", "t.a t.c t.d t.ro y.c y.e"},
      {"SELECT u.*, a FROM t, u", "u.c u.e t.a"},
      {"SELECT COUNT(*) FROM t", ""},
      {"SELECT * FROM db", "E61571[]"},
      {"SELECT db.* FROM db", "E61571[]"},
      // a synonym names its table, and the tree names the table from then on
      {"SELECT a, s.c FROM s", "t.a t.c"},
      {"SELECT * FROM s", "t.a t.c t.d t.ro"},
      {"SELECT a FROM db, t", "E61573[t]"},
      {"SELECT x.a FROM db x, db y", "x.a"},
  });
}

TEST(ConstrainNames, ChangingStatements) {
  RunCases({
      {"DELETE FROM t WHERE a = 'x'", "t.a"},
      {"DELETE FROM v WHERE a = 'x'", "v.a"},
      {"UPDATE t x SET a = 1 WHERE x.c = 'y'", "x.a x.c"},
      {"UPDATE t SET a = d WHERE c IN (SELECT c FROM u)", "t.a t.d t.c u.c"},
      {"UPDATE t SET ro = 1", "E61531[ro]"},
      {"UPDATE t SET a = 1 WHERE a IN (SELECT a FROM t x)", "E61532[t]"},
      {"DELETE FROM t WHERE EXISTS (SELECT * FROM t)", "E61532[t]"},
      {"UPDATE v SET a = 1", "E61563[v]"},
      {"INSERT INTO v VALUES ('a', 'b')", "E61563[v]"},
      {"DELETE FROM db", "E61572[db]"},
      {"INSERT INTO t (a, d) VALUES ('x', 2)", "t.a t.d"},
      {"INSERT INTO u VALUES ('x', 2)", "u.c u.e"},
      {"INSERT INTO t VALUES ('x', 'y', 2, 'z')", "E61531[ro]"},  // the list names every column
      {"INSERT INTO s (c) VALUES ('x')", "t.c"},
      {"INSERT INTO s (c) SELECT a FROM t", "E61532[t]"},  // the synonym's table is the target
      {"INSERT INTO u VALUES ('x')", "E61505[]"},
      {"INSERT INTO u (c, e, c) VALUES ('x', 1, 'y')", "E61512[]"},
      {"INSERT INTO t (a, ro) VALUES ('x', 'y')", "E61531[ro]"},
      {"INSERT INTO t (a, zz) VALUES ('x', 'y')", "E61631[zz]"},
      {"INSERT INTO u (c, e) SELECT a, d FROM t", "u.c u.e t.a t.d"},
      {"INSERT INTO u (c) SELECT a, d FROM t", "E61505[]"},
  });
}

TEST(ConstrainNames, DropNamesAnObjectOfItsKind) {
  RunCases({
      {"DROP TABLE t", ""},
      {"DROP TABLE v", "E61627[v]"},
      {"DROP TABLE nope", "E61627[nope]"},
      {"DROP VIEW v", ""},
      {"DROP VIEW t", "E61514[t]"},
      {"DROP INDEX iv", ""},
      {"DROP INDEX t", "E61629[t]"},
      {"DROP SYNONYM anything", ""},
      {"DROP TABLE t CASCADE", "E61566[]"},
      {"DROP VIEW v RESTRICT", "E61566[]"},
  });
}

TEST(ConstrainNames, CreateTableColumns) {
  RunCases({
      {"CREATE TABLE n (a DECIMAL(10,2), b VARCHAR(20), c DECIMAL(5), d INTEGER CHECK (d > 0))", ""},
      {"CREATE TABLE t (a INTEGER)", "E61626[t]"},
      {"CREATE TABLE s (a INTEGER)", "E61626[s]"},
      {"CREATE TABLE n (Form VARCHAR(10))", "E61570[Form]"},
      {"CREATE TABLE n (a INTEGER, A CHAR(2))", "E61630[A]"},
      {"CREATE TABLE n (a DECIMAL(20,2))", "E61577[]"},
      {"CREATE TABLE n (a DECIMAL(4,6))", "E61577[]"},
      {"CREATE TABLE n (a VARCHAR(255))", "E61578[]"},
      {"CREATE TABLE n (\"1a\" INTEGER)", "E61583[1a]"},
      {"CREATE TABLE n (\"a b\" INTEGER)", "E61583[a b]"},
      {"CREATE TABLE n (a INTEGER DEFAULT NULL)", "E61569[]"},
      {"CREATE TABLE n (a INTEGER CHECK (a IN (SELECT c FROM u)))", "E61574[]"},
  });
}

TEST(ConstrainNames, ScopeTableLimitAndUnhandledStatements) {
  EXPECT_EQ(Resolve("SELECT x.a FROM t x, u", 2), "x.a");
  EXPECT_EQ(Resolve("SELECT x.a FROM t x, u, t y", 2), "E61557[]");
  // a subquery's scope needs a slot of its own
  EXPECT_EQ(Resolve("SELECT a FROM t, u WHERE EXISTS (SELECT * FROM v)", 2), "E61557[]");
  EXPECT_EQ(Resolve("CREATE SYNONYM q FOR t"), "E61556[]");
}

}  // namespace
