// Evaluation over one current row: search conditions and value expressions
// parsed from statement texts, each with the value or the message id it
// gives; aggregates accumulated over small row sets.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "notesodbc/driver/notes/datetime.h"
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>

#include "notesodbc/driver/driver.h"
#include "notesodbc/engine/aggregate.h"
#include "notesodbc/engine/engine_error.h"
#include "notesodbc/engine/evaluate.h"
#include "notesodbc/engine/parser.h"

namespace {

using namespace tqnsql;

// The null flag is tested before the type, so a null column may leave its text empty. A column
// that is neither null nor numeric must be given a text, because the last branch dereferences the
// optional without a check.
FieldInfo MakeColumn(int16_t type, std::optional<std::string> text, double number = 0, bool isNull = false) {
  FieldInfo f;
  f.dataType = type;
  if (isNull) f.value.SetNull();
  else if (IsNumericType(type)) f.value.SetNumber(number);
  else f.value.SetText(*text);
  return f;
}

// The current row: i INTEGER 5, f DOUBLE 2.5, n INTEGER NULL, s VARCHAR
// 'abc', e VARCHAR NULL, p VARCHAR '50%', d DATE, t TIME, ts TIMESTAMP.
class Row : public RowSource {
 public:
  // Dates and times are held as ISO texts in their columns, not as numbers. The comparison and
  // arithmetic tests below therefore also exercise the reading of these texts.
  Row() {
    columns["i"] = MakeColumn(4, {}, 5);
    columns["f"] = MakeColumn(8, {}, 2.5);
    columns["n"] = MakeColumn(4, {}, 0, true);
    columns["s"] = MakeColumn(12, "abc");
    columns["e"] = MakeColumn(12, {}, 0, true);
    columns["p"] = MakeColumn(12, "50%");
    columns["d"] = MakeColumn(9, "1997-03-15");
    columns["t"] = MakeColumn(10, "10:00:00");
    columns["ts"] = MakeColumn(11, "1997-03-15 10:00:00");
  }
  // A dotted reference keeps the column name in its second child, and a plain one holds the name
  // in the node itself. The qualifier is not looked at, so any table name before the dot reaches
  // the same column. An unknown name fails instead of giving an empty column.
  const FieldInfo& Column(const ParseTree& tree, NodeId n) override {
    NodeId name = tree.at(n).kind == NK_DOT ? NodeKid(tree, n, 2) : n;
    const std::string* s = NodeKidString(tree, name);
    auto it = s ? columns.find(*s) : columns.end();
    if (it == columns.end()) RaisePhaseFailure(1);
    return it->second;
  }
  // The type is set before the null check, so a null parameter still reports its type. The
  // returned pointer refers into the map and lasts until that entry is replaced. A marker without
  // an entry makes at() throw std::out_of_range, which Where and Select do not catch.
  const std::string* Parameter(const ParseTree& tree, NodeId marker, int16_t* sqlType) override {
    auto& p = params.at(MarkerNumber(tree, marker));
    *sqlType = p.first;
    return p.second ? &*p.second : nullptr;
  }
  // Accumulators are found by the id of their aggregate node, so they must have been entered for
  // the tree that is being evaluated.
  EvalValue Aggregate(const ParseTree& tree, NodeId n) override { return aggregates.at(n).Result(); }
  int SubqueryPredicate(const ParseTree&, NodeId) override { return subqueryAnswer; }

  std::map<std::string, FieldInfo> columns;
  std::map<int, std::pair<int16_t, std::optional<std::string>>> params;
  std::map<NodeId, AggregateAccumulator> aggregates;
  // One fixed answer for whatever subquery predicate is asked, so tests set it before they
  // evaluate.
  int subqueryAnswer = 1;
};

// Null is tested first because a null value may still carry a numeric type. Texts get quotes so
// that the text '5' cannot pass for the number 5, and fifteen digits hide rounding noise in the
// last place: 1e154 * 1e154 prints as 1e+308.
std::string Show(const EvalValue& v) {
  if (v.null) return "NULL";
  if (v.numeric()) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v.number);
    return buf;
  }
  return "'" + v.text + "'";
}

class EvaluateTest : public ::testing::Test {
 protected:
  // The Notes runtime has to be up before the first evaluation, since date arithmetic is done
  // through it.
  static void SetUpTestSuite() { ASSERT_EQ(tqnotes::NotesInit(), tqnotes::NOERROR); }

  // Each call replaces the fixture's tree, so node ids from an earlier text must not be used
  // afterwards. A parse failure marks the test as failed but does not stop it, which is why
  // callers still check the root for kNone.
  NodeId ParseText(const std::string& text) {
    tree = ParseTree();
    ParseOutcome out = ParseStatement(tree, text, limits);
    if (!out.ok()) ADD_FAILURE() << text << ": parse fails with " << out.messageId;
    return out.root;
  }
  // The condition's truth ("1" or "0"), or E<message id>.
  std::string Where(const std::string& condition) {
    NodeId root = ParseText("SELECT i FROM r WHERE " + condition);
    if (root == kNone) return "parse";
    // The limits are read from the fixture on every call, so a test can change them between two
    // conditions.
    Evaluator eval(tree, row, isam, {limits.maxVarcharLen, limits.maxLongVarcharLen});
    try {
      // The integer is printed as it comes, so a result other than 0 or 1 would show up as a
      // mismatch.
      return std::to_string(eval.Predicate(NodeFindNext(tree, root, NK_WHERE_CLAUSE, kNone)));
    } catch (const PhaseFailure& f) {
      return "E" + std::to_string(f.messageId);
    }
  }
  // The value of a select item, or E<message id>.
  std::string Select(const std::string& expression) {
    NodeId root = ParseText("SELECT " + expression + " FROM r");
    if (root == kNone) return "parse";
    Evaluator eval(tree, row, isam, {limits.maxVarcharLen, limits.maxLongVarcharLen});
    try {
      // Child 1 is the first select item, and only that one is evaluated.
      return Show(eval.Value(NodeKid(tree, NodeFindNext(tree, root, NK_SELECT_ITEMS, kNone), 1)));
    } catch (const PhaseFailure& f) {
      return "E" + std::to_string(f.messageId);
    }
  }

  ParseTree tree;
  Row row;
  IsamContext isam;
  ParseLimits limits;
};

// Values and errors share one string form, so a single table can mix results such as "1" with
// refusals such as "E61543".
struct Case {
  const char* text;
  const char* expected;
};

// There is no unknown result: a comparison with a null operand is false, except that != is true.
// NOT then simply flips the answer, so NOT (i = NULL) gives 1 and NOT n != 5 gives 0. The operator
// !< means not less, so 5 !< 5 holds, while 5 !> 4 does not.
TEST_F(EvaluateTest, ComparisonsWithNullAreTwoValued) {
  const Case cases[] = {
      {"i != NULL", "1"},        {"NULL != 5", "1"},      {"n != 5", "1"},       {"e != s", "1"},
      {"i = NULL", "0"},         {"i < NULL", "0"},       {"n = n", "0"},        {"n >= 0", "0"},
      {"NOT (i = NULL)", "1"},   {"NOT n = 5", "1"},      {"NOT n != 5", "0"},   {"i = 5", "1"},
      {"i !< 5", "1"},           {"i !> 4", "0"},         {"f < i", "1"},        {"i <> 5", "0"},
      {"n IS NULL", "1"},        {"n IS NOT NULL", "0"},  {"i IS NULL", "0"},    {"s IS NOT NULL", "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Where(c.text), c.expected) << c.text;
}

// A null element neither matches nor spoils the list: NOT i IN (NULL, 6) gives 1, where
// three-valued SQL would give unknown. BETWEEN does not swap its bounds, so 5 BETWEEN 5 AND 1
// fails although 5 equals one of them, and a null bound makes the test false.
TEST_F(EvaluateTest, InTestsEveryElementAndBetweenKeepsItsBounds) {
  const Case cases[] = {
      {"1 IN (NULL, 1)", "1"},       {"i IN (NULL, 5)", "1"},      {"i IN (5, NULL)", "1"},
      {"i IN (6, NULL)", "0"},
      {"i IN (NULL, NULL)", "0"},    {"n IN (5, NULL)", "0"},      {"NOT i IN (NULL, 5)", "0"},
      {"NOT i IN (NULL, 6)", "1"},   {"s IN ('x', 'abc')", "1"},   {"i IN (1, 2, 3, 4, 5)", "1"},
      {"i IN ('x')", "E61543"},      {"i BETWEEN 5 AND 1", "0"},   {"i BETWEEN 1 AND 5", "1"},
      {"i BETWEEN 6 AND 9", "0"},    {"i BETWEEN NULL AND 9", "0"}, {"i BETWEEN 1 AND NULL", "0"},
      {"NOT i BETWEEN NULL AND 9", "1"}, {"n BETWEEN 1 AND 9", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Where(c.text), c.expected) << c.text;
}

// No case folding and no blank padding takes place: 'B' (0x42) sorts before 'a' (0x61), and 'ab'
// before 'ab' with a trailing blank. Backslash is the escape character when no ESCAPE is given.
// With ESCAPE '!' it is an ordinary character, so the pattern 50\% then asks for a real backslash
// and misses '50%'.
TEST_F(EvaluateTest, TextsCompareByteWiseAndLikeMatchesPatterns) {
  const Case cases[] = {
      {"'abc' < 'abd'", "1"},     {"'B' < 'a'", "1"},           {"'ab' < 'ab '", "1"},
      {"s = 'ABC'", "0"},         {"s = 'abc'", "1"},           {"i = 'abc'", "E61543"},
      {"s LIKE 'a%'", "1"},       {"s LIKE '_b_'", "1"},        {"s LIKE 'b%'", "0"},
      {"e LIKE '%'", "0"},        {"s LIKE NULL", "0"},         {"p LIKE '50\\%'", "1"},
      {"p LIKE '5\\%'", "0"},     {"NOT e LIKE '%'", "1"},      {"i LIKE '5'", "E61543"},
      {"p LIKE '50!%' ESCAPE '!'", "1"},  {"p LIKE '50\\%' ESCAPE '!'", "0"},
      // A pattern longer than the value is matched whole.
      {"s LIKE 'abc%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%'", "1"},  {"s LIKE 'abc%%%%%%%%%%%%%%%%%%x'", "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(Where(c.text), c.expected) << c.text;
}

// A timestamp against a date compares the dates alone, so the 10:00:00 in ts does not matter;
// against a time only the time of day counts. Unlike a null operand, a date against a time makes
// even != false. A text that is no date makes the comparison false, whereas a number raises 61543.
TEST_F(EvaluateTest, DatesAndTimesCompareByTheirCommonParts) {
  const Case cases[] = {
      {"ts = d", "1"},                              {"ts = {d '1997-03-15'}", "1"},
      {"ts = {t '10:00:00'}", "1"},                 {"d = '1997-03-15'", "1"},
      {"{d '0097-03-15'} = d", "1"},                {"d < {d '1997-03-16'}", "1"},
      {"d BETWEEN {d '1997-01-01'} AND {d '1997-12-31'}", "1"},
      {"d IN (DATE '1997-01-01', NULL, DATE '1997-03-15')", "1"},
      {"t > {t '09:59:59'}", "1"},                  {"ts < {ts '1997-03-15 10:00:01'}", "1"},
      // A date and a time have no common part: no comparison of them holds.
      {"t = d", "0"},                               {"t != d", "0"},
      {"t < d", "0"},                               {"t >= d", "0"},
      {"NOT t = d", "1"},                           {"t BETWEEN d AND d", "0"},
      {"t IN (DATE '1997-03-15')", "0"},                            {"d = 'junk'", "0"},
      {"d = 5", "E61543"},
  };
  for (const Case& c : cases) EXPECT_EQ(Where(c.text), c.expected) << c.text;
}

// The comparison i = 'x' raises 61543 when it is evaluated, so a plain 1 or 0 from the conditions
// that contain it proves that the right side was skipped. A bare value such as i is not accepted
// as a condition.
TEST_F(EvaluateTest, LogicShortCircuitsAndSubqueriesComeFromTheRows) {
  const Case cases[] = {
      {"i = 5 AND s = 'abc'", "1"},  {"i = 6 OR n = 1", "0"},   {"i = 5 OR i = 'x'", "1"},
      {"i = 6 AND i = 'x'", "0"},    {"NOT (i = 5 OR i = 6)", "0"},
      {"EXISTS (SELECT a FROM u)", "1"}, {"i IN (SELECT a FROM u)", "1"}, {"i = ANY (SELECT a FROM u)", "1"},
      {"i", "E61586"},               {"i + 1", "E61586"},
  };
  for (const Case& c : cases) EXPECT_EQ(Where(c.text), c.expected) << c.text;
  // With the answer 0, NOT EXISTS also gives 0; if the evaluator negated the answer itself, it
  // would give 1. Whoever implements SubqueryPredicate has to take the NOT into account.
  row.subqueryAnswer = 0;
  EXPECT_EQ(Where("NOT EXISTS (SELECT a FROM u)"), "0");  // the negation is the subquery's own
  EXPECT_EQ(Where("i > ALL (SELECT a FROM u)"), "0");
}

// The left operand against the subquery's current value, as the executor
// asks once the block has fetched its row.
TEST_F(EvaluateTest, ComparisonsWithTheSubquerysCurrentValue) {
  // The same Row serves both sides, so SELECT f FROM u yields 2.5 and SELECT e yields null.
  // Equality with a null subquery value has a result of its own, 100, while != and NOT IN against
  // that null are true.
  const Case cases[] = {
      {"i = (SELECT i FROM u)", "1"},        {"i != (SELECT e FROM u)", "1"},
      {"i = (SELECT e FROM u)", "100"},      {"n != (SELECT i FROM u)", "1"},
      {"i IN (SELECT f FROM u)", "0"},       {"NOT i IN (SELECT i FROM u)", "0"},
      {"NOT i IN (SELECT e FROM u)", "1"},   {"i > ANY (SELECT i FROM u)", "0"},
      {"i >= ALL (SELECT i FROM u)", "1"},   {"s = (SELECT i FROM u)", "E61543"},
  };
  // Where cannot be used here: it calls Predicate, and for a subquery that would return the fixed
  // answer of the row instead of comparing anything.
  for (const Case& c : cases) {
    NodeId root = ParseText(std::string("SELECT i FROM r WHERE ") + c.text);
    NodeId where = NodeFindNext(tree, root, NK_WHERE_CLAUSE, kNone);
    Evaluator eval(tree, row, isam);
    std::string got;
    try {
      // The search starts below the WHERE clause, so it finds the inner select and not the outer
      // statement.
      got = std::to_string(eval.CompareWithSubquery(NodeFindNext(tree, where, NK_SELECT_EXP, kNone)));
    } catch (const PhaseFailure& f) {
      got = "E" + std::to_string(f.messageId);
    }
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

TEST_F(EvaluateTest, UserNameAndValueSizes) {
  std::string user = Select("USER");
  // Show adds two quotes, so more than two characters means that the name is not empty.
  EXPECT_GT(user.size(), 2u) << user;
  // Since null = null is false, this also proves that USER is not null.
  EXPECT_EQ(Where("USER = USER"), "1");
  Evaluator eval(tree, row, isam, {100, 300});
  // Text sizes are the limit plus one byte: 100 gives 101 for VARCHAR and 300 gives 301 for LONG
  // VARCHAR. A timestamp takes 20, one more than the 19 characters of '1997-03-15 10:00:00', and
  // type -7 gives 0.
  EXPECT_EQ(eval.ValueSize(12), 101u);
  EXPECT_EQ(eval.ValueSize(-1), 301u);
  EXPECT_EQ(eval.ValueSize(4), 8u);
  EXPECT_EQ(eval.ValueSize(11), 20u);
  EXPECT_EQ(eval.ValueSize(-7), 0u);
}

TEST_F(EvaluateTest, ParametersAreReadByTheirTypes) {
  // Markers are numbered from 1 in the order of the text. The second parameter is null, so s != ?
  // holds and s = ? does not, just as with a NULL literal.
  row.params[1] = {4, "5"};
  row.params[2] = {12, std::nullopt};
  EXPECT_EQ(Where("i = ? AND s != ?"), "1");
  EXPECT_EQ(Where("i = ? AND s = ?"), "0");
  EXPECT_EQ(Select("? + 1"), "6");
  row.params[1] = {12, "abc"};
  EXPECT_EQ(Where("? = s"), "1");
  // The text is converted by the declared type, so a numeric parameter that holds no number is an
  // error and not a null.
  row.params[1] = {8, "not a number"};
  EXPECT_EQ(Select("?"), "E61606");
}

// Overflow, underflow and division by zero give NULL. A zero result counts as underflow only when
// it does not come from a zero operand: 1e-200 * 1e-200 is NULL, but 5 * 0 and 0 / 5 are 0.
// Division of integers keeps its fraction, so 5 / 2 is 2.5.
TEST_F(EvaluateTest, ArithmeticGivesNullWhereTheDoubleFails) {
  const Case cases[] = {
      {"i + 1", "6"},            {"i * f", "12.5"},          {"i / 2", "2.5"},         {"-i", "-5"},
      {"+f", "2.5"},             {"i - 7", "-2"},            {"n + 1", "NULL"},        {"1 - n", "NULL"},
      {"1 / 0", "NULL"},         {"0 / 5", "0"},             {"5 * 0", "0"},           {"1e308 + 1e308", "NULL"},
      {"-1e308 - 1e308", "NULL"}, {"1e308 - -1e308", "NULL"}, {"1e-200 * 1e-200", "NULL"},
      {"1e-200 / 1e200", "NULL"}, {"1e200 * 1e200", "NULL"}, {"1e154 * 1e154", "1e+308"},
      {"-s", "E61551"},          {"i + s", "E61542"},        {"s * 2", "E61542"},      {"NULL + NULL", "NULL"},
  };
  for (const Case& c : cases) EXPECT_EQ(Select(c.text), c.expected) << c.text;
}

TEST_F(EvaluateTest, ConcatenationStaysWithinTheTextLimit) {
  const Case cases[] = {
      {"s + 'def'", "'abcdef'"}, {"s + NULL", "NULL"}, {"'ab' + e", "NULL"},
      {"s + 'defg'", "E61586"},  {"s - 'x'", "E61542"},
  };
  // The limit is inclusive: 'abc' + 'def' fills all six characters, and 'abc' + 'defg' would need
  // seven and raises 61586.
  limits.maxVarcharLen = 6;
  for (const Case& c : cases) EXPECT_EQ(Select(c.text), c.expected) << c.text;
}

// Numbers count days for a date and seconds for a time or timestamp, so d + 1 is the next day and
// ts + 60 the next minute; the fraction in d + 1.9 is dropped. A difference uses the common part:
// ts minus 09:59:00 is 60 seconds, and ts - d is 0 days. Operands without a common part, or a
// number minus a date, raise 61542.
TEST_F(EvaluateTest, DateArithmeticGoesThroughNotes) {
  const Case cases[] = {
      {"{d '1997-03-01'} - {d '1997-02-01'}", "28"}, {"d + 1", "'1997-03-16'"},
      {"1 + d", "'1997-03-16'"},                     {"d - 1", "'1997-03-14'"},
      {"d + 1.9", "'1997-03-16'"},                   {"ts + 60", "'1997-03-15 10:01:00'"},
      {"t - 60", "'09:59:00'"},                      {"ts - {t '09:59:00'}", "60"},
      {"{t '09:59:00'} - ts", "-60"},                {"ts - d", "0"},
      {"d - '1997-03-14'", "1"},                     {"d + n", "NULL"},
      {"d - NULL", "NULL"},                          {"1 - d", "E61542"},
      {"d - t", "E61542"},                           {"d + t", "E61542"},
      {"d * 2", "E61542"},                           {"d - 'abc'", "E61542"},
      {"d + 1e12", "E61669"},
  };
  for (const Case& c : cases) EXPECT_EQ(Select(c.text), c.expected) << c.text;
  // A result beyond the Notes calendar is an error, never a value.
  row.columns["d"].value.SetText("9999-12-31");
  EXPECT_EQ(Select("d + 1"), "E61669");
}

TEST_F(EvaluateTest, ValuesIntoEngineForm) {
  NodeId root = ParseText("SELECT i + 1, n, s FROM r");
  Evaluator eval(tree, row, isam);
  NodeId items = NodeFindNext(tree, root, NK_SELECT_ITEMS, kNone);
  EngineValue a = eval.IntoValue(NodeKid(tree, items, 1));
  EngineValue b = eval.IntoValue(NodeKid(tree, items, 2));
  EngineValue c = eval.IntoValue(NodeKid(tree, items, 3));
  EXPECT_FALSE(a.null);
  EXPECT_EQ(a.number, 6);
  EXPECT_TRUE(b.null);
  EXPECT_EQ(c.text, "abc");
  std::string text;
  // The text is expected as 12. That value does not tell cutting off from rounding half to even,
  // since both turn 12.5 into 12.
  EXPECT_TRUE(Evaluator::AsText(EvalValue::Number(12.5, 2), 0, &text));
  EXPECT_EQ(text, "12");
  // A null has no text, so the false return is the caller's only sign not to use the string.
  EXPECT_FALSE(Evaluator::AsText(EvalValue::Null(4), 0, &text));
}

// Each aggregate over a list of argument values (std::nullopt for NULL).
TEST_F(EvaluateTest, AggregatesSkipNullsAndAreNullOverNoValue) {
  using V = std::optional<double>;
  // The rows flag makes COUNT count nulls too, so two nulls give 2. SUM does not recover from an
  // overflow on the way: 1e308 + 1e308 - 1e308 is NULL although the total would fit. Likewise AVG
  // of two -1e308 is NULL because their sum overflows. DISTINCT drops repeats before dividing: {1,
  // 1, 4} averages to 5 / 2 = 2.5.
  struct AggCase {
    AggregateKind kind;
    bool distinct, rows;
    std::vector<V> values;
    const char* expected;
  } cases[] = {
      {AggregateKind::Count, false, false, {1, std::nullopt, 3}, "2"},
      {AggregateKind::Count, false, true, {std::nullopt, std::nullopt}, "2"},
      {AggregateKind::Count, false, false, {}, "0"},
      {AggregateKind::Count, true, false, {1, 1, 2, std::nullopt}, "2"},
      {AggregateKind::Sum, false, false, {1, std::nullopt, 3}, "4"},
      {AggregateKind::Sum, false, false, {}, "NULL"},
      {AggregateKind::Sum, false, false, {std::nullopt}, "NULL"},
      {AggregateKind::Sum, true, false, {1, 1, 2}, "3"},
      {AggregateKind::Sum, false, false, {1e308, 1e308, -1e308}, "NULL"},
      {AggregateKind::Average, false, false, {-1e308, -1e308}, "NULL"},
      {AggregateKind::Average, false, false, {2, 4, std::nullopt}, "3"},
      {AggregateKind::Average, false, false, {}, "NULL"},
      {AggregateKind::Average, false, false, {std::nullopt}, "NULL"},
      {AggregateKind::Average, true, false, {1, 1, 4}, "2.5"},
      {AggregateKind::Max, false, false, {1, 3, std::nullopt, 2}, "3"},
      {AggregateKind::Max, false, false, {-1, -3}, "-1"},
      {AggregateKind::Max, false, false, {}, "NULL"},
      {AggregateKind::Min, false, false, {std::nullopt, 3, 1, 2}, "1"},
  };
  for (const AggCase& c : cases) {
    AggregateAccumulator acc(c.kind, c.distinct, c.rows);
    for (const V& v : c.values) acc.Add(v ? EvalValue::Number(*v, 4) : EvalValue::Null(4));
    EXPECT_EQ(Show(acc.Result()), c.expected) << int(c.kind) << " #" << &c - cases;
    // After Reset the accumulator must answer as if it had never seen a value, so that it can
    // serve another set of rows.
    acc.Reset();
    EXPECT_EQ(Show(acc.Result()), c.kind == AggregateKind::Count ? "0" : "NULL");
  }
  AggregateAccumulator max(AggregateKind::Max, false), min(AggregateKind::Min, false);
  // The largest and the smallest text both come after the first one, so each accumulator has to
  // replace its initial value to pass.
  for (const char* s : {"b", "c", "a"}) {
    max.Add(EvalValue::Text(s));
    min.Add(EvalValue::Text(s));
  }
  EXPECT_EQ(Show(max.Result()), "'c'");
  EXPECT_EQ(Show(min.Result()), "'a'");
  AggregateAccumulator sum(AggregateKind::Sum, false);
  // The refusal comes from Add itself, not later from Result.
  EXPECT_THROW(sum.Add(EvalValue::Text("a")), PhaseFailure);
}

TEST_F(EvaluateTest, AggregatesOfASelectList) {
  NodeId root = ParseText("SELECT SUM(i * 2), AVG(i) + 1, COUNT(*), COUNT(n), MAX(DISTINCT s) FROM r");
  Evaluator eval(tree, row, isam);
  NodeId items = NodeFindNext(tree, root, NK_SELECT_ITEMS, kNone);
  std::vector<NodeId> aggregates;
  // Nodes are gathered kind by kind and not in select order, which is harmless because the
  // accumulators are looked up by node id. COUNT occurs twice, so the four kinds give five nodes.
  for (int kind : {NK_SUM, NK_AVERAGE, NK_COUNT, NK_MAX})
    for (NodeId a = NodeFindNext(tree, items, kind, kNone); a != kNone; a = NodeFindNext(tree, items, kind, a)) {
      aggregates.push_back(a);
      row.aggregates.emplace(a, AggregateAccumulator::For(tree, a));
    }
  ASSERT_EQ(aggregates.size(), 5u);
  auto values = [&] {
    std::string out;
    for (NodeId item = NodeKid(tree, items, 1); item != kNone; item = tree.at(item).next)
      out += (out.empty() ? "" : " ") + Show(eval.Value(item));
    return out;
  };
  // Without rows AVG(i) is NULL, and the + 1 around it keeps it NULL.
  EXPECT_EQ(values(), "NULL NULL 0 0 NULL");  // no row yet
  for (std::optional<double> i : {std::optional<double>(1), std::optional<double>(), std::optional<double>(2)}) {
    if (i) row.columns["i"].value.SetNumber(*i);
    else row.columns["i"].value.SetNull();
    // AddRow evaluates the aggregate's argument on the current row, so the column has to be set
    // first. With i being 1, NULL and 2, SUM(i * 2) is 2 + 4 = 6, AVG(i) + 1 is 1.5 + 1 = 2.5,
    // COUNT(*) is 3, and COUNT(n) stays 0 because n is null throughout.
    for (NodeId a : aggregates) row.aggregates.at(a).AddRow(eval, tree, a);
  }
  EXPECT_EQ(values(), "6 2.5 3 0 'abc'");
}

}  // namespace
