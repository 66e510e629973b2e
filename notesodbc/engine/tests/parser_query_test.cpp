// The parser's queries, conditions and expressions: statement texts to
// printed trees or to the message their parse fails with.
#include <gtest/gtest.h>

#include "parse_test_util.h"

namespace {

using parsetest::Parse;
using tqnsql::kNone;
using tqnsql::NodeId;

// The printed tree of the first select item of SELECT <e> FROM t (the
// expression under its SCALAR EXP), or the parse's message.
std::string Expr(const std::string& e) {
  tqnsql::ParseTree tree;
  auto out = tqnsql::ParseStatement(tree, "SELECT " + e + " FROM t", {});
  if (!out.ok()) return "E" + std::to_string(out.messageId);
  // Kids count from 1, so kid 1 of the SELECT root is its SELECT_EXP; the ORDER ITEMS node is kid
  // 2.
  NodeId items = tqnsql::SelectItemsOf(tree, tqnsql::NodeKid(tree, out.root, 1));
  // Two steps down, from the item list over the first SCALAR EXP, reach the expression itself.
  // Further items are parsed but not printed, which is why the case "MAX(a), MIN(b)" expects MAX
  // alone.
  return tqnsql::PrintTree(tree, tqnsql::NodeDescend(tree, items, 2));
}

// The printed condition of SELECT * FROM t WHERE <c>, or the parse's message.
std::string Where(const std::string& c) {
  tqnsql::ParseTree tree;
  auto out = tqnsql::ParseStatement(tree, "SELECT * FROM t WHERE " + c, {});
  if (!out.ok()) return "E" + std::to_string(out.messageId);
  // A SELECT_EXP keeps its clauses at fixed places: FROM CLAUSE is kid 1, SELECT_CLAUSE kid 2 and
  // WHERE CLAUSE kid 3. A change to that order breaks this path, not just the printed texts.
  NodeId where = tqnsql::NodeKid(tree, tqnsql::NodeKid(tree, out.root, 1), 3);
  return tqnsql::PrintTree(tree, tqnsql::NodeKid(tree, where, 1));
}

// The first three are bare columns, as they stand inside arithmetic. X carries the SCALAR EXP that
// wraps an operand of a comparison, so the two forms are not interchangeable in the expected
// trees.
const std::string A = "COLUMN NAME(<ID>[a])", B = "COLUMN NAME(<ID>[b])", C = "COLUMN NAME(<ID>[c])",
                  X = "SCALAR EXP(COLUMN NAME(<ID>[x]))";
// The tree of SELECT y FROM u used as a subquery. It has no outer SELECT and no ORDER ITEMS, since
// those belong to the whole statement. Clauses the text leaves out are still printed as nodes
// without kids.
const std::string kSubquery =
    "SELECT_EXP(FROM CLAUSE(FROM_ITEM(TABLE NAME(<ID>[u]), ALIAS)), SELECT_CLAUSE(SELCLS-ALL(SELECT ITEMS("
    "SCALAR EXP(COLUMN NAME(<ID>[y]))))), WHERE CLAUSE, GROUP BY CLS, HAVING CLAUSE)";
// Builds the tree of SELECT column FROM table without its SELECT root, so that the expected texts
// can put it under SELECT or UNION. It fits only a query with one plain column, one table without
// alias and no further clause.
std::string Block(const std::string& column, const std::string& table) {
  return "SELECT_EXP(FROM CLAUSE(FROM_ITEM(TABLE NAME(<ID>[" + table + "]), ALIAS)), SELECT_CLAUSE(SELCLS-ALL("
         "SELECT ITEMS(SCALAR EXP(COLUMN NAME(<ID>[" + column + "]))))), WHERE CLAUSE, GROUP BY CLS, HAVING CLAUSE)";
}

// The trees pin precedence and grouping: a + b * c puts the product under the sum, a - b - c
// groups from the left, and in -a * b the sign binds before the product. The literal cases pin
// that the brace, keyword and vendor spellings of a date or time end in the same kind of node, and
// that the letter in the braces must be lower case.
TEST(ParserQueryTest, Expressions) {
  // One character over the longest column name: 32 characters parse, 33 give 61443, with or
  // without a table in front.
  const std::string col33(33, 'c');
  struct Case {
    // The second text is either the printed tree or "E" and the message id, so one comparison
    // serves good and failing input. Pairs of cases mark a limit from both sides: 254 characters
    // against 255 in a string, 20 digits against 21 in a number.
    std::string expr, tree;
  } cases[] = {
      {"a + b * c", "+(" + A + ", *(MUL)(" + B + ", " + C + "))"},
      {"a - b - c", "-(-(" + A + ", " + B + "), " + C + ")"},
      {"-a * b", "*(MUL)(- (unary)(" + A + "), " + B + ")"},
      {"(a + b) / +c", "/(+(" + A + ", " + B + "), + (unary)(" + C + "))"},
      {"t.a", "DOT(TABLE NAME(<ID>[t]), COLUMN NAME(<ID>[a]))"},
      {"COUNT(*)", "COUNT(*)"},
      {"SUM(ALL x)", "SUM(SELCLS-ALL(" + X + "))"},
      {"AVG(x + 1)", "AVERAGE(SELCLS-ALL(SCALAR EXP(+(COLUMN NAME(<ID>[x]), <INT>[1]))))"},
      {"COUNT(DISTINCT t.c)", "COUNT(DISTINCT(DOT(TABLE NAME(<ID>[t]), COLUMN NAME(<ID>[c]))))"},
      {"MAX(a), MIN(b)", "MAX(SELCLS-ALL(SCALAR EXP(" + A + ")))"},
      {"{d '1999-12-31'}", "<DATE>[1999-12-31]"},
      {"DATE '1999-12-31'", "<DATE>[1999-12-31]"},
      {"{t '10:00:00'}", "<TIME>[10:00:00]"},
      {"TIMESTAMP '1999-01-01 10:00:00'", "<TIMESTAMP>[1999-01-01 10:00:00]"},
      {"--(*vendor(microsoft),product(odbc) ts '1999-01-01 10:00:00' *)--", "<TIMESTAMP>[1999-01-01 10:00:00]"},
      {"[12/31/1999]", "<DATE>[12/31/1999]"},
      {"USER", "USER"},
      {"?", "QUESTION MARK"},
      {"NULL", "NULL"},
      {"1.5E3", "<FLOAT>[1.5E+3]"},
      {"'" + std::string(254, 's') + "'", "<CHAR>[" + std::string(254, 's') + "]"},
      {std::string(20, '9'), "<INT>[" + std::string(20, '9') + "]"},
      {"t." + std::string(32, 'c'), "DOT(TABLE NAME(<ID>[t]), COLUMN NAME(<ID>[" + std::string(32, 'c') + "]))"},
      // errors
      {"COUNT(DISTINCT a + 1)", "E61452"},
      {"COUNT *", "E61451"},
      {"SUM(x", "E61452"},
      {"(a + b", "E61452"},
      {"{D '1999-12-31'}", "E61449"},
      {"{fn ucase(a)}", "E61449"},
      {"{d '1999-12-31')", "E61449"},
      {"--(*vendor(microsoft),product(odbc) d '1999-01-01' }", "E61449"},
      {"DATE FROM", "E61449"},  // the word types a literal; a keyword has no text to type
      {"'" + std::string(255, 's') + "'", "E61485"},
      {std::string(21, '9'), "E61487"},
      {col33, "E61443"},
      {"t." + col33, "E61443"},
      {"a AS b", "E61453"},
      {"a +", "E61448"},
      {"a * * b", "E61448"},
      {",", "E61448"},
      {"t.select", "E61450"},
  };
  for (const auto& c : cases) EXPECT_EQ(Expr(c.expr), c.tree) << c.expr;
}

// NOT binds tighter than AND, and AND tighter than OR; parentheses change the grouping but leave
// no node of their own. The negated forms NOT LIKE, NOT IN and NOT BETWEEN become a NOT node over
// the positive condition, whereas IS NOT NULL stays an IS node whose second kid differs. Code that
// walks the tree has to know both shapes.
TEST(ParserQueryTest, Conditions) {
  // Operands of a comparison are wrapped in SCALAR EXP, but the literals of an IN list are not: x
  // IN (1, 2) holds bare <INT> nodes under a "," node, and x IN 5 turns into an "=" with a wrapped
  // 5.
  const std::string one = "SCALAR EXP(<INT>[1])", two = "SCALAR EXP(<INT>[2])";
  struct Case {
    // Some spellings share one tree: SOME is printed as ANY, and <> as !=. A LIKE without ESCAPE
    // still has its ESCAPE node, empty, as third kid.
    std::string cond, tree;
  } cases[] = {
      {"NOT a = 1 AND b = 2",
       "AND(NOT(=(SCALAR EXP(" + A + "), " + one + ")), =(SCALAR EXP(" + B + "), " + two + "))"},
      {"a = 1 OR b = 2 AND c = 1",
       "OR(=(SCALAR EXP(" + A + "), " + one + "), AND(=(SCALAR EXP(" + B + "), " + two + "), =(SCALAR EXP(" + C +
           "), " + one + ")))"},
      {"(a = 1 OR b = 2) AND c = 1",
       "AND(OR(=(SCALAR EXP(" + A + "), " + one + "), =(SCALAR EXP(" + B + "), " + two + ")), =(SCALAR EXP(" + C +
           "), " + one + "))"},
      {"NOT NOT a = 1", "NOT(NOT(=(SCALAR EXP(" + A + "), " + one + ")))"},
      {"a NOT LIKE 'x%'", "NOT(LIKE(SCALAR EXP(" + A + "), SCALAR EXP(<CHAR>[x%]), ESCAPE))"},
      {"a LIKE 'x!%' ESCAPE '!'", "LIKE(SCALAR EXP(" + A + "), SCALAR EXP(<CHAR>[x!%]), ESCAPE(<CHAR>[!]))"},
      {"x IN 5", "=(" + X + ", SCALAR EXP(<INT>[5]))"},
      {"x IN (1, 2)", "IN(" + X + ", ,(<INT>[1], <INT>[2]))"},
      {"x IN ('a', -1, ?)", "IN(" + X + ", ,(<CHAR>[a], - (unary)(<INT>[1]), QUESTION MARK))"},
      {"x IN (SELECT y FROM u)", "IN(" + X + ", " + kSubquery + ")"},
      {"x NOT IN (1)", "NOT(IN(" + X + ", ,(<INT>[1])))"},
      {"x = ANY (SELECT y FROM u)", "=(" + X + ", ANY(" + kSubquery + "))"},
      {"x = SOME (SELECT y FROM u)", "=(" + X + ", ANY(" + kSubquery + "))"},
      {"x > ALL (SELECT y FROM u)", ">(" + X + ", ALL(" + kSubquery + "))"},
      {"x = (SELECT y FROM u)", "=(" + X + ", " + kSubquery + ")"},
      {"x = (1 + 2)", "=(" + X + ", SCALAR EXP(+(<INT>[1], <INT>[2])))"},
      {"x BETWEEN 1 AND 2", "BETWEEN(" + X + ", " + one + ", " + two + ")"},
      {"x NOT BETWEEN 1 AND 2", "NOT(BETWEEN(" + X + ", " + one + ", " + two + "))"},
      {"x IS NULL", "IS(" + X + ", NULL)"},
      {"x IS NOT NULL", "IS(" + X + ", NOT NULL)"},
      {"x <> 1", "!=(" + X + ", " + one + ")"},
      {"x !> 1", "!>(" + X + ", " + one + ")"},
      {"x !< 1", "!<(" + X + ", " + one + ")"},
      {"x >= 1", ">=(" + X + ", " + one + ")"},
      {"x <= 1", "<=(" + X + ", " + one + ")"},
      {"x < 1", "<(" + X + ", " + one + ")"},
      {"EXISTS (SELECT * FROM u)",
       "EXISTS(SELECT_EXP(FROM CLAUSE(FROM_ITEM(TABLE NAME(<ID>[u]), ALIAS)), SELECT_CLAUSE(SELCLS-ALL(*)), "
       "WHERE CLAUSE, GROUP BY CLS, HAVING CLAUSE))"},
      // errors
      {"x BETWEEN 1 OR 2", "E61455"},
      {"x IS 1", "E61461"},
      {"x IS NOT 1", "E61484"},
      {"x NOT = 1", "E61456"},
      {"x = ANY 1", "E61451"},
      {"x = ANY (SELECT y FROM u", "E61452"},
      {"x IN (1, 2", "E61478"},
      {"x IN (1 + 2)", "E61478"},
      {"x IN (SELECT y, z FROM u)", "E61453"},  // a subquery of IN gives one value
      {"a LIKE 'x' ESCAPE 'ab'", "E61485"},
      {"a LIKE 'x' ESCAPE 1", "E61493"},
      {"EXISTS SELECT", "E61451"},
      {"EXISTS (a)", "E61467"},
      {"EXISTS (SELECT * FROM u", "E61452"},
      {"a = 1 OR", "E61448"},
  };
  for (const auto& c : cases) EXPECT_EQ(Where(c.cond), c.tree) << c.cond;
}

// The second kid of SELECT is ORDER ITEMS or FOR UPDATE OF, one place for both, and a text that
// asks for both fails with 61476 in either order. WHERE CURRENT OF likewise takes the place of the
// WHERE CLAUSE. An order item without a direction is stored as ASC.
TEST(ParserQueryTest, Queries) {
  struct Case {
    // In a UNION the left query stands bare and the right one is wrapped in ALL or DISTINCT,
    // DISTINCT being what a plain UNION gives. Parentheses around the left query change nothing;
    // around a UNION on the right they keep it together as one operand.
    std::string text, tree;
  } cases[] = {
      {"SELECT * FROM t",
       "SELECT(SELECT_EXP(FROM CLAUSE(FROM_ITEM(TABLE NAME(<ID>[t]), ALIAS)), SELECT_CLAUSE(SELCLS-ALL(*)), "
       "WHERE CLAUSE, GROUP BY CLS, HAVING CLAUSE), ORDER ITEMS)"},
      {"SELECT DISTINCT a, t.* FROM t, u x WHERE a = 1 GROUP BY a, t.b HAVING COUNT(*) > 1",
       "SELECT(SELECT_EXP(FROM CLAUSE(FROM_ITEM(TABLE NAME(<ID>[t]), ALIAS), FROM_ITEM(TABLE NAME(<ID>[u]), "
       "ALIAS(<ID>[x]))), SELECT_CLAUSE(DISTINCT(SELECT ITEMS(SCALAR EXP(" + A + "), DOT*(TABLE NAME(<ID>[t]))))), "
       "WHERE CLAUSE(=(SCALAR EXP(" + A + "), SCALAR EXP(<INT>[1]))), GROUP BY CLS(" + A + ", DOT(TABLE NAME("
       "<ID>[t]), COLUMN NAME(<ID>[b]))), HAVING CLAUSE(>(SCALAR EXP(COUNT(*)), SCALAR EXP(<INT>[1])))), "
       "ORDER ITEMS)"},
      {"SELECT ALL a FROM t", "SELECT(" + Block("a", "t") + ", ORDER ITEMS)"},
      {"SELECT a FROM t UNION ALL SELECT b FROM u", "SELECT(UNION(" + Block("a", "t") + ", ALL(" + Block("b", "u") +
                                                        ")), ORDER ITEMS)"},
      {"SELECT a FROM t UNION SELECT b FROM u", "SELECT(UNION(" + Block("a", "t") + ", DISTINCT(" +
                                                    Block("b", "u") + ")), ORDER ITEMS)"},
      {"(SELECT a FROM t) UNION SELECT b FROM u", "SELECT(UNION(" + Block("a", "t") + ", DISTINCT(" +
                                                      Block("b", "u") + ")), ORDER ITEMS)"},
      {"SELECT a FROM t UNION (SELECT b FROM u UNION ALL SELECT c FROM v)",
       "SELECT(UNION(" + Block("a", "t") + ", DISTINCT(UNION(" + Block("b", "u") + ", ALL(" + Block("c", "v") +
           ")))), ORDER ITEMS)"},
      {"SELECT a FROM t ORDER BY 2 DESC", "SELECT(" + Block("a", "t") + ", ORDER ITEMS(ORDER_ITEM(<INT>[2], DESC)))"},
      {"SELECT a FROM t ORDER BY a, t.b ASC",
       "SELECT(" + Block("a", "t") + ", ORDER ITEMS(ORDER_ITEM(" + A + ", ASC), ORDER_ITEM(DOT(TABLE NAME(<ID>[t]), "
       "COLUMN NAME(<ID>[b])), ASC)))"},
      {"SELECT a FROM t FOR UPDATE OF a, b", "SELECT(" + Block("a", "t") + ", FOR UPDATE OF(" + A + ", " + B + "))"},
      {"SELECT a FROM t WHERE CURRENT OF c1",
       "SELECT(SELECT_EXP(FROM CLAUSE(FROM_ITEM(TABLE NAME(<ID>[t]), ALIAS)), SELECT_CLAUSE(SELCLS-ALL(SELECT ITEMS("
       "SCALAR EXP(" + A + ")))), WHERE CURRENT OF(CURSOR NAME(<ID>[c1])), GROUP BY CLS, HAVING CLAUSE), "
       "ORDER ITEMS)"},
      {"select a from t;", "SELECT(" + Block("a", "t") + ", ORDER ITEMS)"},
      {"SELECT a FROM t ; \n ", "SELECT(" + Block("a", "t") + ", ORDER ITEMS)"},
      {"SELECT a FROM " + std::string(33, 't'), "SELECT(" + Block("a", std::string(33, 't')) + ", ORDER ITEMS)"},
      // errors
      {"SELECT a FROM t UNION UPDATE b FROM u", "E61467"},
      {"SELECT a FROM t UNION (SELECT b FROM u", "E61452"},
      {"SELECT a FROM t ORDER BY 'x'", "E61457"},
      {"SELECT a FROM t ORDER BY a b", "E61481"},
      {"SELECT a FROM t ORDER a", "E61454"},
      {"SELECT a FROM t GROUP a", "E61454"},
      {"SELECT a FROM t ORDER BY a ASC FOR UPDATE OF a", "E61476"},
      {"SELECT a FROM t FOR UPDATE OF a ORDER BY a", "E61476"},
      {"SELECT a FROM t FOR a", "E61474"},
      {"SELECT a FROM t FOR UPDATE a", "E61475"},
      {"SELECT a FROM t WHERE CURRENT c", "E61475"},
      {"SELECT a FROM t WHERE", "E61448"},
      {"SELECT a FROM", "E61450"},
      {"SELECT a t", "E61453"},
      {"SELECT a FROM t x y", "E61612"},
      {"SELECT a FROM t ORDER BY " + std::string(21, '1'), "E61487"},
  };
  // Table names are not held to the 32 characters of a column: the case with 33 parses.
  for (const auto& c : cases) EXPECT_EQ(Parse(c.text), c.tree) << c.text;
}

// A statement holds at most 2600 nodes: one that needs exactly that many is
// parsed, one more node fails it.
TEST(ParserQueryTest, NodeLimit) {
  tqnsql::ParseLimits limits;
  // The length limit is raised so that it cannot fail the text first with 61590. The longest list
  // here takes about 5200 bytes, two for each added literal.
  limits.maxStmtLen = 32767;
  tqnsql::ParseTree tree;
  // This parse has to succeed, as its node count is the base of the arithmetic below.
  ASSERT_TRUE(tqnsql::ParseStatement(tree, "SELECT a FROM t WHERE x IN (1)", limits).ok());
  size_t base = tree.nodes.size();  // each further literal of the list adds one node
  // Gives the statement measured above with n literals in its list; n = 1 yields exactly that
  // text, because the loop then adds nothing.
  auto listOf = [](size_t n) {
    std::string text = "SELECT a FROM t WHERE x IN (1";
    for (size_t i = 1; i < n; ++i) text += ",1";
    return text + ")";
  };
  // The base already holds the first literal, hence the + 1. Were the base 20 nodes, 2600 - 20 + 1
  // = 2581 literals would fit: 20 + 2580 further ones make 2600.
  size_t fits = tqnsql::ParseTree::kMaxNodes - base + 1;
  auto out = tqnsql::ParseStatement(tree, listOf(fits), limits);
  ASSERT_TRUE(out.ok()) << out.messageId;
  // The tree was filled by the parse before, so an exact match also shows that a new parse does
  // not keep the old nodes.
  EXPECT_EQ(tree.nodes.size(), tqnsql::ParseTree::kMaxNodes);
  // One literal more needs node 2601, which is refused.
  EXPECT_EQ(tqnsql::ParseStatement(tree, listOf(fits + 1), limits).messageId, 61494u);
}

// Deep nesting is refused with the same message before it can exhaust the stack.
TEST(ParserQueryTest, NestingLimit) {
  tqnsql::ParseLimits limits;
  // The longest text below has 22 + 5000 + 5 + 5000 = 10027 bytes, so the nesting and not the
  // length decides.
  limits.maxStmtLen = 32767;
  auto nested = [](int n) { return "SELECT a FROM t WHERE " + std::string(n, '(') + "a = 1" + std::string(n, ')'); };
  tqnsql::ParseTree tree;
  // The lower bound: moderate nesting must go on working when the depth limit is changed.
  EXPECT_TRUE(tqnsql::ParseStatement(tree, nested(100), limits).ok());
  // Parentheses leave no node in the tree, so this case rests on the depth check and not on the
  // node count.
  EXPECT_EQ(tqnsql::ParseStatement(tree, nested(5000), limits).messageId, 61494u);
  std::string nots = "SELECT a FROM t WHERE ";
  // NOT recurses on a path of its own. Each one also makes a node, so 3000 exceed the 2600 nodes
  // too; both limits report 61494.
  for (int i = 0; i < 3000; ++i) nots += "NOT ";
  EXPECT_EQ(tqnsql::ParseStatement(tree, nots + "a = 1", limits).messageId, 61494u);
  std::string minuses;
  // The blank keeps the signs apart, since "--" also begins the vendor escape the parser knows.
  for (int i = 0; i < 3000; ++i) minuses += "- ";
  EXPECT_EQ(tqnsql::ParseStatement(tree, "SELECT " + minuses + "1 FROM t", limits).messageId, 61494u);
  // VALUES takes signed literals instead of general expressions, so the depth of its signs needs a
  // case beside the one for the select list.
  EXPECT_EQ(tqnsql::ParseStatement(tree, "INSERT INTO t VALUES (" + std::string(3000, '+') + "1)", limits).messageId,
            61494u);
}

}  // namespace
