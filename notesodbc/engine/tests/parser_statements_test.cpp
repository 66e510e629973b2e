// The parser's statement entry and the data-changing and definition
// statements: texts to printed trees or to the message their parse fails with.
#include <gtest/gtest.h>

#include "parse_test_util.h"

namespace {

using parsetest::Parse;

// What a column definition prints when it has no CHECK. The four kids are present even then, and a
// CHECK fills only the last one, as in CHECK CLAUSE(>(...)).
const std::string kConstraints = "COL.CONSTRAINT(NULLABLE, DUPLICATE KEY, REFERENCES, CHECK CLAUSE)";

// Empty text, blank text and an unknown first word share the message 61482, but a lexical error in
// the first token keeps its own. After a statement one ";" may follow, then only blanks, tabs and
// line ends; a second ";" counts as further text and gives 61612.
TEST(ParserStatementsTest, StatementEntry) {
  struct Case {
    std::string text, tree;
  } cases[] = {
      {"", "E61482"},
      {"   ", "E61482"},
      {"CALL x", "E61482"},
      {"{call x}", "E61482"},
      {"'abc", "E61446"},  // a lexical error in the first token
      {"SELECT a FROM t WHERE", "E61448"},
      // one statement per text: what follows its ";" must be blank
      {"SELECT a FROM t; SELECT b FROM u", "E61612"},
      {"SELECT a FROM t;;", "E61612"},
      {"DROP TABLE t; x", "E61612"},
      {"DROP TABLE t;\t\r\n", "DROP(TABLE, <ID>[t])"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.text), c.tree) << c.text;
}

// Parts that the text leaves out stay as empty nodes, so the kids keep their places: COLUMN NAMES
// in an INSERT without a column list, ALIAS and WHERE CLAUSE in a bare DELETE. WHERE CURRENT OF
// takes the place of the WHERE CLAUSE, as it does in a query.
TEST(ParserStatementsTest, DataChanging) {
  // Shared pieces of the expected trees. Values of an INSERT stand bare under INSERT ITEMS, while
  // the right side of an UPDATE assignment is wrapped in SCALAR EXP.
  const std::string t = "TABLE NAME(<ID>[t])", a = "COLUMN NAME(<ID>[a])", b = "COLUMN NAME(<ID>[b])";
  struct Case {
    // VALUES accepts literals, not expressions: in (1+1) the "+" stands where a "," or ")" must
    // follow and gives 61478. The source of an INSERT is a single SELECT_EXP, so a UNION or ORDER
    // BY behind it is left over and fails as trailing text with 61612.
    std::string text, tree;
  } cases[] = {
      {"INSERT INTO t VALUES (1, 'x', NULL, ?, -2)",
       "INSERT(" + t + ", COLUMN NAMES, INSERT ITEMS(<INT>[1], <CHAR>[x], NULL, QUESTION MARK, - (unary)(<INT>[2])))"},
      {"INSERT INTO t VALUES (DATE '1999-01-01', USER, 1.5)",
       "INSERT(" + t + ", COLUMN NAMES, INSERT ITEMS(<DATE>[1999-01-01], USER, <FLOAT>[1.5]))"},
      {"INSERT INTO t (a, b) SELECT x, y FROM u",
       "INSERT(" + t + ", COLUMN NAMES(" + a + ", " + b + "), SELECT_EXP(FROM CLAUSE(FROM_ITEM(TABLE NAME(<ID>[u]), "
       "ALIAS)), SELECT_CLAUSE(SELCLS-ALL(SELECT ITEMS(SCALAR EXP(COLUMN NAME(<ID>[x])), SCALAR EXP(COLUMN NAME("
       "<ID>[y]))))), WHERE CLAUSE, GROUP BY CLS, HAVING CLAUSE))"},
      {"UPDATE t SET a = NULL, b = b + 1 WHERE CURRENT OF c1",
       "UPDATE(" + t + ", ALIAS, COLUMN ASSIGNS(ASSIGN(" + a + ", SCALAR EXP(NULL)), ASSIGN(" + b + ", SCALAR EXP(+(" +
           b + ", <INT>[1])))), WHERE CURRENT OF(CURSOR NAME(<ID>[c1])))"},
      {"UPDATE t x SET x.a = 1 WHERE x.a > 2",
       "UPDATE(" + t + ", ALIAS(<ID>[x]), COLUMN ASSIGNS(ASSIGN(DOT(TABLE NAME(<ID>[x]), " + a + "), SCALAR EXP("
       "<INT>[1]))), WHERE CLAUSE(>(SCALAR EXP(DOT(TABLE NAME(<ID>[x]), " + a + ")), SCALAR EXP(<INT>[2]))))"},
      {"DELETE FROM t WHERE a = 1",
       "DELETE(" + t + ", ALIAS, WHERE CLAUSE(=(SCALAR EXP(" + a + "), SCALAR EXP(<INT>[1]))))"},
      {"DELETE FROM t", "DELETE(" + t + ", ALIAS, WHERE CLAUSE)"},
      {"DELETE FROM t WHERE CURRENT OF c", "DELETE(" + t + ", ALIAS, WHERE CURRENT OF(CURSOR NAME(<ID>[c])))"},
      // errors
      {"INSERT INTO t VALUES (1+1)", "E61478"},
      {"INSERT t VALUES (1)", "E61460"},
      {"INSERT INTO t VALUES 1", "E61451"},
      {"INSERT INTO t DEFAULT VALUES", "E61462"},
      {"INSERT INTO t VALUES ({d '1999-01-01'})", "E61449"},  // no escapes among VALUES
      {"INSERT INTO t VALUES (a)", "E61449"},
      {"INSERT INTO t (a VALUES (1)", "E61478"},
      {"INSERT INTO t SELECT a FROM u UNION SELECT b FROM v", "E61612"},
      {"INSERT INTO t SELECT a FROM u ORDER BY a", "E61612"},
      {"UPDATE t a = 1", "E61458"},
      {"UPDATE t SET a 1", "E61459"},
      {"UPDATE t SET a = 1,", "E61450"},
      {"DELETE t", "E61453"},
      {"DELETE FROM t WHERE CURRENT OF 5", "E61450"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.text), c.tree) << c.text;
}

// CREATE and DROP hold the object's own name as a bare <ID>, while a table that a statement refers
// to after ON, FOR or ALTER TABLE is a TABLE NAME node. An index without UNIQUE gets DUPLICATE KEY
// as first kid, so the later kids do not move. ADD with one column and ADD with a list in
// parentheses both give an ADDS node.
TEST(ParserStatementsTest, Definitions) {
  const std::string t = "TABLE NAME(<ID>[t])", a = "COLUMN NAME(<ID>[a])";
  // One over the 32 characters of a column name. It is tried as first and as last column, so that
  // the check is seen to cover more than one position in the list.
  const std::string n33(33, 'n');
  struct Case {
    // The order within a column definition is fixed: DEFAULT may precede CHECK, but the reverse
    // gives 61491. Columns added by ALTER TABLE take neither, and a DEFAULT there is trailing text
    // (61612). The message for a missing ON depends on the form: 61464 for CREATE INDEX, 61612 for
    // CREATE UNIQUE INDEX.
    std::string text, tree;
  } cases[] = {
      {"CREATE TABLE t (a DECIMAL(10,2) DEFAULT 0, b CHARACTER VARYING(20), c LONG VARCHAR, d DOUBLE PRECISION)",
       "CREATE TABLE(<ID>[t], FIELD DEFS(FIELD DEF(<ID>[a], DECIMAL(<INT>[10], <INT>[2]), DEFAULT VALUE(<INT>[0]), " +
           kConstraints + "), FIELD DEF(<ID>[b], VARCHAR(<INT>[20]), DEFAULT VALUE, " + kConstraints +
           "), FIELD DEF(<ID>[c], LONG VARCHAR, DEFAULT VALUE, " + kConstraints + "), FIELD DEF(<ID>[d], DOUBLE, "
           "DEFAULT VALUE, " + kConstraints + ")))"},
      {"CREATE TABLE t (a INTEGER DEFAULT 1 CHECK (a > 0))",
       "CREATE TABLE(<ID>[t], FIELD DEFS(FIELD DEF(<ID>[a], INTEGER, DEFAULT VALUE(<INT>[1]), COL.CONSTRAINT("
       "NULLABLE, DUPLICATE KEY, REFERENCES, CHECK CLAUSE(>(SCALAR EXP(" + a + "), SCALAR EXP(<INT>[0])))))))"},
      {"CREATE UNIQUE INDEX i ON t (a DESC, b)",
       "CREATE_INDEX(UNIQUE, <ID>[i], " + t + ", COL_NAME_ORDER LIST(COL_NAME_ORDER(" + a + ", DESC), "
       "COL_NAME_ORDER(COLUMN NAME(<ID>[b]), ASC)))"},
      {"CREATE INDEX i ON t (t.a ASC)",
       "CREATE_INDEX(DUPLICATE KEY, <ID>[i], " + t + ", COL_NAME_ORDER LIST(COL_NAME_ORDER(DOT(" + t + ", " + a +
           "), ASC)))"},
      {"CREATE VIEW v (x) AS SELECT a FROM t",
       "CREATE_VIEW(<ID>[v], COLUMN NAMES(COLUMN NAME(<ID>[x])), SELECT_EXP(FROM CLAUSE(FROM_ITEM(" + t + ", ALIAS)), "
       "SELECT_CLAUSE(SELCLS-ALL(SELECT ITEMS(SCALAR EXP(" + a + ")))), WHERE CLAUSE, GROUP BY CLS, HAVING CLAUSE))"},
      {"CREATE VIEW v AS SELECT * FROM t",
       "CREATE_VIEW(<ID>[v], COLUMN NAMES, SELECT_EXP(FROM CLAUSE(FROM_ITEM(" + t + ", ALIAS)), SELECT_CLAUSE("
       "SELCLS-ALL(*)), WHERE CLAUSE, GROUP BY CLS, HAVING CLAUSE))"},
      {"CREATE SYNONYM s FOR t", "CREATE_SYNONYM(<ID>[s], " + t + ")"},
      {"DROP TABLE t", "DROP(TABLE, <ID>[t])"},
      {"DROP TABLE t CASCADE", "DROP(TABLE, <ID>[t], CASCADE)"},
      {"DROP VIEW v RESTRICT", "DROP(VIEW, <ID>[v], RESTRICT)"},
      {"DROP INDEX i", "DROP(INDEX, <ID>[i])"},
      {"DROP SYNONYM s", "DROP(SYNONYM, <ID>[s])"},
      {"ALTER TABLE t ADD (a INTEGER, b CHAR(10))",
       "ALTER(" + t + ", ADDS(ADD(<ID>[a], INTEGER), ADD(<ID>[b], CHAR(<INT>[10]))))"},
      {"ALTER TABLE t ADD c DATE", "ALTER(" + t + ", ADDS(ADD(<ID>[c], DATE)))"},
      // errors
      {"CREATE TABLE t (a CHAR)", "E61451"},
      {"CREATE TABLE t (a INTEGER NOT NULL)", "E61491"},
      {"CREATE TABLE t (a INTEGER CHECK (a > 0) DEFAULT 1)", "E61491"},
      {"CREATE TABLE t (a INTEGER CHECK a > 0)", "E61451"},
      {"CREATE TABLE t (a INTEGER CHECK (a > 0)", "E61491"},
      {"CREATE TABLE t (a INTEGER, " + n33 + " INTEGER)", "E61443"},
      {"CREATE TABLE t a INTEGER", "E61451"},
      {"CREATE TABLE t (a INTEGER", "E61491"},
      {"CREATE TABLE t (a INTEGER,)", "E61450"},
      {"CREATE INDEX i t (a)", "E61464"},
      {"CREATE UNIQUE i ON t (a)", "E61489"},
      {"CREATE UNIQUE INDEX i t (a)", "E61612"},
      {"CREATE INDEX i ON t a", "E61451"},
      {"CREATE INDEX i ON t (a b)", "E61480"},
      {"CREATE INDEX i ON t (a, b", "E61480"},
      {"CREATE VIEW v (x) AS SELECT a FROM t ORDER BY a", "E61479"},
      {"CREATE VIEW v AS SELECT a FROM t WITH CHECK OPTION", "E61612"},
      {"CREATE VIEW v AS SELECT a FROM t UNION SELECT b FROM u", "E61612"},
      {"CREATE VIEW v SELECT a FROM t", "E61466"},
      {"CREATE VIEW v AS a", "E61467"},
      {"CREATE SYNONYM s t", "E61468"},
      {"CREATE PROCEDURE p", "E61465"},
      {"DROP TABLE t x", "E61482"},
      {"DROP PROCEDURE p", "E61465"},
      {"ALTER t ADD a INTEGER", "E61472"},
      {"ALTER TABLE t DROP a", "E61473"},
      {"ALTER TABLE t ADD (a INTEGER", "E61478"},
      {"ALTER TABLE t ADD (" + n33 + " INTEGER, b DATE)", "E61443"},
      {"ALTER TABLE t ADD (a INTEGER, " + n33 + " DATE)", "E61443"},
      {"ALTER TABLE t ADD a INTEGER DEFAULT 1", "E61612"},
  };
  for (const auto& c : cases) EXPECT_EQ(Parse(c.text), c.tree) << c.text;
}

// The data-type node of a one-column CREATE TABLE, or the parse's message.
TEST(ParserStatementsTest, DataTypes) {
  struct Case {
    // The text is put in place of the column's type, so it may carry its length or precision in
    // parentheses.
    const char* type;
    // Synonyms end in one node: REAL prints as FLOAT, CHARACTER as CHAR and TEXT as VARCHAR. The
    // failures tell the stages apart: 61470 for a word that is no type, 61451 for a missing "(",
    // 61469 for a length that is no number, 61452 for a missing ")" and 61487 for one of 21
    // digits.
    const char* tree;
  } cases[] = {
      {"INTEGER", "INTEGER"},      {"SMALLINT", "SMALLINT"},        {"NUMERIC(5)", "NUMERIC(<INT>[5])"},
      {"FLOAT", "FLOAT"},          {"REAL", "FLOAT"},               {"CHAR(3)", "CHAR(<INT>[3])"},
      {"CHARACTER(3)", "CHAR(<INT>[3])"}, {"VARCHAR(9)", "VARCHAR(<INT>[9])"}, {"TEXT(9)", "VARCHAR(<INT>[9])"},
      {"DATE", "DATE"},            {"TIME", "TIME"},                {"TIMESTAMP", "TIMESTAMP"},
      {"DOUBLE", "E61492"},        {"LONG", "E61470"},              {"BINARY", "E61470"},
      {"RICHTEXT", "E61470"},      {"VARYING(3)", "E61470"},        {"CHAR(x)", "E61469"},
      {"CHAR(3 4)", "E61452"},        {"DECIMAL", "E61451"},           {"DECIMAL(5,)", "E61469"},
      {"DECIMAL(5 2)", "E61452"},  {"CHAR(123456789012345678901)", "E61487"},
  };
  for (const auto& c : cases) {
    tqnsql::ParseTree tree;
    // The table has exactly one column, which keeps the path to its type fixed.
    auto out = tqnsql::ParseStatement(tree, std::string("CREATE TABLE t (a ") + c.type + ")", {});
    using tqnsql::NodeKid;
    // From the root, kid 2 is FIELD DEFS, its kid 1 the only FIELD DEF, and kid 2 of that the
    // type; kid 1 holds the column's name. The path is followed only after a successful parse,
    // because a failed one gives no tree to rely on.
    std::string got = out.ok() ? tqnsql::PrintTree(tree, NodeKid(tree, NodeKid(tree, NodeKid(tree, out.root, 2), 1), 2))
                               : "E" + std::to_string(out.messageId);
    EXPECT_EQ(got, c.tree) << c.type;
  }
}

// The kind tells the caller which statement was parsed without a look at the tree. The four CREATE
// forms have a kind each, while DROP has one kind and keeps the sort of object in its first kid.
TEST(ParserStatementsTest, StatementKinds) {
  struct Case {
    const char* text;
    // A failed parse reports -1, even when its first word already named the statement, as in
    // "SELECT a FROM".
    int kind;
  } cases[] = {
      {"SELECT a FROM t", tqnsql::NK_SELECT},          {"INSERT INTO t VALUES (1)", tqnsql::NK_INSERT},
      {"UPDATE t SET a = 1", tqnsql::NK_UPDATE},       {"DELETE FROM t", tqnsql::NK_DELETE},
      {"CREATE TABLE t (a DATE)", tqnsql::NK_CREATE_TABLE}, {"CREATE INDEX i ON t (a)", tqnsql::NK_CREATE_INDEX},
      {"CREATE VIEW v AS SELECT a FROM t", tqnsql::NK_CREATE_VIEW}, {"CREATE SYNONYM s FOR t", tqnsql::NK_CREATE_SYNONYM},
      {"DROP VIEW v", tqnsql::NK_DROP},                {"ALTER TABLE t ADD a DATE", tqnsql::NK_ALTER},
      {"SELECT a FROM", -1},
  };
  for (const auto& c : cases) {
    // A new tree for each text keeps the cases independent of one another.
    tqnsql::ParseTree tree;
    EXPECT_EQ(tqnsql::ParseStatement(tree, c.text, {}).statementKind, c.kind) << c.text;
  }
}

}  // namespace
