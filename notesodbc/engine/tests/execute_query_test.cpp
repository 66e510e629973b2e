// SELECT statements run from their text through parse, name checks,
// planning, binding and the executor over a small Notes database: filters on
// full scans, lookups through a sorted view, joins, subqueries, aggregates
// and grouping (also over no rows and with NULL groups), ordering, parameter
// checks, and the same rows whatever the batch size and whether or not
// conditions go into Notes selection formulas.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"
#include "platform/notes/testing.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/notes/notes_access.h"
#include "notesodbc/engine/constrainer.h"
#include "notesodbc/engine/execute_query.h"
#include "notesodbc/engine/optimizer.h"
#include "notesodbc/engine/parser.h"
#include "notesodbc/engine/tests/result_rows.h"
#include "testsupport/tq_test_env.h"

namespace {

using namespace tqnotes;
using namespace tqnsql;

const char* const kRegions[] = {"East", "West", "North"};

fx::FormField Field(const std::string& name, WORD type) {
  fx::FormField f;
  f.name = name;
  f.type = type;
  return f;
}

struct Outcome {
  unsigned error = 0;
  std::string argument;  // the text of the error's "%s"
  std::vector<std::string> rows;  // cells joined by '|', NULL as "NULL"
  std::vector<std::string> formulas;
  std::string plan;  // the optimizer's printed plan
};

struct RunOptions {
  size_t batch = 25;
  bool pushdown = true;
  std::vector<ExecParameter> params;
  size_t sortMemory = size_t(4) << 20;  // 0: GROUP BY and ORDER BY sort through the sort file
  bool designCurrent = true;  // the catalog is as the tests last loaded it
};

std::string CellText(const CellValue& v, int16_t type) {
  if (v.null) return "NULL";
  if (!IsNumericType(type)) return v.text;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v.number);
  return buf;
}

class ExecuteQueryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(NotesInit(), NOERROR);
    db = fx::Database("exec.nsf", "ExecTest");
    ASSERT_NE(db, 0u);
    fx::Form(db, "Orders", {Field("Cust", 0x0500), Field("Amount", 0x0300), Field("Region", 0x0500),
                            Field("Tags", 0x0501), Field("Body", 0x0001)});
    fx::Form(db, "Customers", {Field("Id", 0x0500), Field("Name", 0x0500), Field("Region", 0x0500)});
    for (int i = 1; i <= 24; ++i) {
      std::vector<fx::Field> items = {{"Form", std::string("Orders")},
                                      {"Cust", "c" + std::to_string(i % 5)},
                                      {"Amount", double(i)},
                                      {"Tags", std::vector<std::string>{"t" + std::to_string(i % 2), "all"}}};
      if (i % 4 != 0) items.push_back({"Region", std::string(kRegions[i % 3])});
      fx::Document(db, items);
    }
    for (int i = 0; i < 4; ++i)
      fx::Document(db, {{"Form", std::string("Customers")}, {"Id", "c" + std::to_string(i)},
                        {"Name", "N" + std::to_string(i)}});
    // Letters whose items do not all hold what their fields declare: lists in
    // single-value fields, a text holding the separator, a missing item.
    fx::Form(db, "Letters", {Field("N", 0x0300), Field("Subject", 0x0500), Field("Copies", 0x0300)});
    using Texts = std::vector<std::string>;
    using Numbers = std::vector<double>;
    fx::Document(db, {{"Form", std::string("Letters")}, {"N", 1.0}, {"Subject", std::string("a")}, {"Copies", 2.0}});
    fx::Document(db, {{"Form", std::string("Letters")}, {"N", 2.0}, {"Subject", Texts{"a", "b"}}, {"Copies", Numbers{1, 2}}});
    fx::Document(db, {{"Form", std::string("Letters")}, {"N", 3.0}, {"Subject", Texts{"b", "a"}}, {"Copies", Numbers{2, 1}}});
    fx::Document(db, {{"Form", std::string("Letters")}, {"N", 4.0}, {"Subject", std::string("a;b")}, {"Copies", 1.0}});
    fx::Document(db, {{"Form", std::string("Letters")}, {"N", 5.0}, {"Copies", Numbers{3}}});
    fx::View(db, "ByCust", "SELECT Form = \"Orders\"", {{"Cust", "Cust", "", 1}}, {{"Cust", false, 0}});
    // Sorted by Region but selecting only part of the form: no index to read
    // the form's rows through.
    fx::View(db, "BigByRegion", "SELECT Form = \"Orders\" & Amount > 12", {{"Region", "Region", "", 1}},
             {{"Region", false, 0}});
    fx::View(db, "CustById", "SELECT Form = \"Customers\"", {{"Id", "Id", "", 1}}, {{"Id", false, 0}});
    dbc = new DbcRecord();
    dbc->notesDb = db;
    dbc->title = "ExecTest";
    ASSERT_EQ(IsamLoadDesign(dbc, -1, 0), 0);
    ASSERT_EQ(IsamLoadDesign(dbc, -1, 4), 0);
  }
  static void TearDownTestSuite() {
    delete dbc;
    NSFDbClose(db);
  }

  // Parses, constrains and optimizes a statement the test holds valid.
  static void Prepare(ParseTree& tree, StatementPlan& plan, const std::string& sql, ParseOutcome* parsed) {
    *parsed = ParseStatement(tree, sql, {});
    ASSERT_TRUE(parsed->ok());
    ConstrainContext cc(tree, dbc->catalog);
    ASSERT_TRUE(ConstrainStatement(cc, parsed->root).ok());
    OptimizeContext oc(tree, dbc->catalog, plan);
    ASSERT_TRUE(OptimizeStatement(oc, parsed->root).ok());
  }
  static Outcome Execute(const std::string& sql, const RunOptions& o = {}) {
    Outcome out;
    ParseTree tree;
    ParseOutcome parsed = ParseStatement(tree, sql, {});
    if (!parsed.ok()) {
      out.error = parsed.messageId;
      return out;
    }
    ConstrainContext cc(tree, dbc->catalog);
    ConstrainOutcome co = ConstrainStatement(cc, parsed.root);
    if (!co.ok()) {
      out.error = co.messageId;
      return out;
    }
    StatementPlan plan;
    OptimizeContext oc(tree, dbc->catalog, plan);
    oc.loadViews = [] { IsamLoadDesign(dbc, -1, 2); };
    OptimizeOutcome oo = OptimizeStatement(oc, parsed.root);
    if (!oo.ok()) {
      out.error = oo.messageId;
      return out;
    }
    out.plan = PrintPlan(oc);
    IsamContext isam;
    isam.connection = dbc;
    isam.database = db;
    ExecuteContext ec(tree, plan, dbc->catalog, isam, parsed.root);
    ec.parameters = o.params;
    ec.options.pushdown = o.pushdown;
    ec.options.sortMemoryBytes = o.sortMemory;
    ec.options.designCurrent = o.designCurrent;
    QueryExecution q(ec);
    if (q.Start() != 0) {
      out.error = q.messageId();
      out.argument = q.argument();
      return out;
    }
    out.formulas = q.Formulas();
    std::vector<int16_t> types = q.ColumnTypes();
    ResultRowBuffer buffer;
    for (int guard = 0; guard < 10000; ++guard) {
      int rc = q.Next(buffer, o.batch);
      if (rc < 0) {
        out.error = q.messageId();
        out.argument = q.argument();
        return out;
      }
      EXPECT_LE(buffer.rows, o.batch);
      EXPECT_TRUE(AppendRowLines(buffer, types, cc.hiddenNoteIdColumn, CellText, &out.rows));
      if (rc == 100) break;
    }
    q.Close();
    return out;
  }

  static std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  // The orders (as "Amount") a predicate over their item values accepts.
  template <typename F>
  static std::vector<std::string> Amounts(F accept) {
    std::vector<std::string> out;
    for (int i = 1; i <= 24; ++i) {
      std::string region = i % 4 != 0 ? kRegions[i % 3] : "";
      if (accept(i, "c" + std::to_string(i % 5), region)) out.push_back(std::to_string(i));
    }
    return Sorted(out);
  }

  static DBHANDLE db;
  static DbcRecord* dbc;
};

DBHANDLE ExecuteQueryTest::db = 0;
DbcRecord* ExecuteQueryTest::dbc = nullptr;

STATUS CountNote(void* count, const SEARCH_MATCH*, const void*) {
  ++*static_cast<int*>(count);
  return NOERROR;
}

int ViewCount(DBHANDLE db) {
  int n = 0;
  EXPECT_EQ(NSFSearch(db, 0, nullptr, 0, NOTE_CLASS_VIEW, nullptr, CountNote, &n, nullptr), NOERROR);
  return n;
}

struct FilterCase {
  const char* where;
  std::vector<std::string> (*expected)();
};

// Each condition selects the same orders whether Notes evaluates the pushed
// conjuncts or the engine evaluates them all; a missing Region item reads as
// NULL, for which != holds and the other comparisons do not.
TEST_F(ExecuteQueryTest, FiltersSelectTheSameRowsPushedDownOrEvaluated) {
  struct Case {
    std::string where;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases = {
      {"Amount > 20", Amounts([](int i, auto, auto) { return i > 20; })},
      {"Region = 'East' AND Amount < 10", Amounts([](int i, auto, auto r) { return r == "East" && i < 10; })},
      {"Region <> 'East'", Amounts([](int, auto, auto r) { return r != "East"; })},
      {"NOT Region = 'West'", Amounts([](int, auto, auto r) { return r != "West"; })},
      {"Region IS NULL", Amounts([](int, auto, auto r) { return r.empty(); })},
      {"Amount BETWEEN 3 AND 6 OR Cust = 'c0'",
       Amounts([](int i, auto c, auto) { return (i >= 3 && i <= 6) || c == "c0"; })},
      {"Cust IN ('c1', 'c2') AND Amount >= 12", Amounts([](int i, auto c, auto) {
         return (c == "c1" || c == "c2") && i >= 12;
       })},
      {"Region LIKE 'No%'", Amounts([](int, auto, auto r) { return r == "North"; })},
      {"Amount > 100", {}},
      // A multi-value column compares as the engine reads it, never as a
      // formula's element-wise list comparison.
      {"Tags = 't1'", {}},
      {"Tags <> 't1'", Amounts([](int, auto, auto) { return true; })},
      // Rich text is no item a formula can read: LIKE on it stays with the engine.
      {"Body LIKE '%x%' OR Amount = 2", {"2"}},
  };
  for (const Case& c : cases) {
    std::string sql = "SELECT Amount FROM Orders WHERE " + c.where;
    Outcome on = Execute(sql);
    Outcome off = Execute(sql, {25, false, {}});
    ASSERT_EQ(on.error, 0u) << sql;
    ASSERT_EQ(off.error, 0u) << sql;
    EXPECT_EQ(Sorted(on.rows), c.expected) << sql;
    EXPECT_EQ(Sorted(off.rows), c.expected) << sql;
    for (const std::string& f : off.formulas) EXPECT_EQ(f, "") << sql;
  }
  // A plain condition is carried by the formula; one on a list item is not.
  Outcome pushed = Execute("SELECT Amount FROM Orders WHERE Amount > 20 AND Tags = 't1'");
  ASSERT_FALSE(pushed.formulas.empty());
  EXPECT_NE(pushed.formulas[0].find("Amount"), std::string::npos);
  EXPECT_EQ(pushed.formulas[0].find("Tags"), std::string::npos);
  EXPECT_EQ(Execute("SELECT Amount FROM Orders WHERE Body LIKE '%x%'").formulas[0], "");
}

// A single-value field whose item holds a list reads as its row shows it (a
// number field by the first number, a text field by its texts joined with
// ";"), and a condition pushed into the selection formula judges that same
// value, never the formula's element-wise comparison of lists.
TEST_F(ExecuteQueryTest, ListsInSingleValueFieldsAreJudgedAsTheirRowsRead) {
  EXPECT_EQ(Execute("SELECT N, Subject, Copies FROM Letters ORDER BY N").rows,
            (std::vector<std::string>{"1|a|2", "2|a;b|1", "3|b;a|2", "4|a;b|1", "5|NULL|3"}));
  struct Case {
    const char* where;
    std::vector<std::string> expected;
  } cases[] = {
      {"Subject = 'a'", {"1"}},
      {"Subject = 'a;b'", {"2", "4"}},
      {"Subject <> 'a'", {"2", "3", "4", "5"}},
      {"Subject > 'a;a' AND Subject < 'b'", {"2", "4"}},
      {"Subject LIKE 'a%'", {"1", "2", "4"}},
      {"Subject LIKE '%a'", {"1", "3"}},
      {"Subject IN ('a', 'b;a')", {"1", "3"}},
      {"Copies = 2", {"1", "3"}},
      {"Copies > 1", {"1", "3", "5"}},
      {"Copies <> 2", {"2", "4", "5"}},
      {"Copies NOT BETWEEN 2 AND 3", {"2", "4"}},
      {"Copies IN (1, 3)", {"2", "4", "5"}},
      {"NOT (Copies = 1 OR Subject = 'a')", {"3", "5"}},
  };
  for (const Case& c : cases) {
    std::string sql = std::string("SELECT N FROM Letters WHERE ") + c.where;
    for (bool pushdown : {true, false}) {
      Outcome r = Execute(sql, {25, pushdown, {}});
      ASSERT_EQ(r.error, 0u) << sql;
      EXPECT_EQ(Sorted(r.rows), c.expected) << sql << (pushdown ? " pushed down" : " evaluated");
      if (pushdown) EXPECT_NE(r.formulas.at(0), "") << sql;
    }
  }
}

TEST_F(ExecuteQueryTest, BatchesOfAnySizeGiveTheSameRowsInTheSameOrder) {
  const char* statements[] = {
      "SELECT o.Amount, c.Name FROM Orders o, Customers c WHERE o.Cust = c.Id",
      "SELECT Cust, Amount FROM Orders ORDER BY Cust DESC, Amount",
      "SELECT Region, COUNT(*), SUM(Amount) FROM Orders GROUP BY Region",
      "SELECT a.Amount, b.Amount FROM Orders a, Orders b WHERE a.Amount < 4 AND b.Amount > 22",
  };
  for (const char* sql : statements) {
    Outcome whole = Execute(sql, {1000, true, {}});
    ASSERT_EQ(whole.error, 0u) << sql;
    ASSERT_FALSE(whole.rows.empty()) << sql;
    for (size_t batch : {1u, 2u, 7u}) {
      Outcome part = Execute(sql, {batch, true, {}});
      ASSERT_EQ(part.error, 0u) << sql;
      EXPECT_EQ(part.rows, whole.rows) << sql << " batch " << batch;
    }
  }
  EXPECT_EQ(Execute(statements[3]).rows.size(), 6u);
}

TEST_F(ExecuteQueryTest, JoinsAndKeyLookupsThroughSortedViews) {
  // c4 has no customer: its orders drop out of the join.
  std::vector<std::string> expected;
  for (int i = 1; i <= 24; ++i)
    if (i % 5 != 4) expected.push_back(std::to_string(i) + "|N" + std::to_string(i % 5));
  for (bool pushdown : {true, false}) {
    Outcome r = Execute("SELECT o.Amount, c.Name FROM Orders o, Customers c WHERE o.Cust = c.Id", {25, pushdown, {}});
    ASSERT_EQ(r.error, 0u);
    // The inner relation is looked up by the outer row's key.
    EXPECT_NE(r.plan.find("c=Customers AP_IJ index=CustById"), std::string::npos) << r.plan;
    EXPECT_EQ(Sorted(r.rows), Sorted(expected));
    Outcome swapped = Execute("SELECT o.Amount, c.Name FROM Customers c, Orders o WHERE c.Id = o.Cust", {25, pushdown, {}});
    EXPECT_EQ(Sorted(swapped.rows), Sorted(expected));
  }
  int searches = test::CallCount("NSFSearch");
  Outcome keyed = Execute("SELECT Amount FROM Orders WHERE Cust = 'c2'");
  EXPECT_EQ(test::CallCount("NSFSearch"), searches);  // a lookup in the view, no search
  EXPECT_NE(keyed.plan.find("AP_IW index=ByCust"), std::string::npos) << keyed.plan;
  EXPECT_EQ(Sorted(keyed.rows), Amounts([](int, auto c, auto) { return c == "c2"; }));
  EXPECT_TRUE(Execute("SELECT Amount FROM Orders WHERE Cust = 'nobody'").rows.empty());
  // A join no view serves: a temporary index view sorted by the join key,
  // dropped at the end unless KeepTempIdx keeps it for the connection.
  const char* selfJoin = "SELECT a.Amount, b.Cust FROM Orders a, Orders b WHERE a.Amount = b.Amount AND a.Amount < 4";
  for (uint32_t keep : {0u, 1u}) {
    dbc->limits.keepTempIdx = keep;
    size_t views = dbc->keptTempViews.size();
    int designViews = ViewCount(db);
    Outcome temp = Execute(selfJoin, {2, true, {}});
    EXPECT_EQ(ViewCount(db), designViews + int(keep));
    dbc->limits.keepTempIdx = 0;
    EXPECT_NE(temp.plan.find("process=I"), std::string::npos) << temp.plan;
    EXPECT_EQ(Sorted(temp.rows), (std::vector<std::string>{"1|c1", "2|c2", "3|c3"}));
    EXPECT_EQ(dbc->keptTempViews.size(), views + keep);
  }
  DropKeptTempViews(dbc);
  EXPECT_EQ(dbc->keptTempViews.size(), 0u);
  Outcome narrow = Execute("SELECT Amount FROM Orders WHERE Region = 'East'");
  EXPECT_EQ(Sorted(narrow.rows), Amounts([](int, auto, auto r) { return r == "East"; })) << narrow.plan;
  EXPECT_NE(narrow.plan.find("index=BigByRegion"), std::string::npos) << narrow.plan;
  Outcome filtered = Execute("SELECT c.Name, o.Amount FROM Orders o, Customers c WHERE o.Cust = c.Id AND c.Name = 'N1' "
                         "AND o.Amount > 10");
  EXPECT_EQ(Sorted(filtered.rows), (std::vector<std::string>{"N1|11", "N1|16", "N1|21"}));
}

// A Notes view read through itself, and the universal relation over every
// document whatever its form.
TEST_F(ExecuteQueryTest, ViewsAndTheUniversalRelation) {
  for (bool pushdown : {true, false}) {
    Outcome view = Execute("SELECT Cust FROM ByCust WHERE Cust = 'c0'", {25, pushdown, {}});
    ASSERT_EQ(view.error, 0u) << view.plan;
    EXPECT_EQ(view.rows, (std::vector<std::string>{"c0", "c0", "c0", "c0"}));
    Outcome all = Execute("SELECT Name FROM ExecTest WHERE Name IS NOT NULL", {2, pushdown, {}});
    ASSERT_EQ(all.error, 0u) << all.plan;
    EXPECT_EQ(Sorted(all.rows), (std::vector<std::string>{"N0", "N1", "N2", "N3"}));
    Outcome count = Execute("SELECT COUNT(*) FROM ExecTest", {25, pushdown, {}});
    EXPECT_EQ(count.rows, (std::vector<std::string>{"33"}));  // orders, customers, letters
  }
}

TEST_F(ExecuteQueryTest, SubqueriesAnsweredPerOuterRow) {
  struct Case {
    const char* sql;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases = {
      {"SELECT Amount FROM Orders WHERE Cust IN (SELECT Id FROM Customers WHERE Name <> 'N0') AND Amount < 10",
       {"1", "2", "3", "6", "7", "8"}},
      {"SELECT Amount FROM Orders WHERE NOT Cust IN (SELECT Id FROM Customers) AND Amount < 15", {"14", "4", "9"}},
      {"SELECT Name FROM Customers c WHERE EXISTS (SELECT Amount FROM Orders o WHERE o.Cust = c.Id AND "
       "o.Amount > 22)",
       {"N3"}},
      {"SELECT Name FROM Customers c WHERE NOT EXISTS (SELECT Amount FROM Orders o WHERE o.Cust = c.Id AND "
       "o.Amount > 20)",
       {"N0"}},
      {"SELECT Amount FROM Orders WHERE Amount > (SELECT MAX(Amount) FROM Orders WHERE Cust = 'c1')",
       {"22", "23", "24"}},
      {"SELECT Amount FROM Orders WHERE Amount >= ALL (SELECT Amount FROM Orders WHERE Cust = 'c3')", {"23", "24"}},
      // Several rows: the comparison holds for each of them.
      {"SELECT Amount FROM Orders WHERE Amount > (SELECT Amount FROM Orders WHERE Cust = 'c1' AND Amount > 10)",
       {"22", "23", "24"}},
      // A grouped subquery answers one row per group that passes HAVING.
      {"SELECT Amount FROM Orders WHERE Cust IN (SELECT Cust FROM Orders GROUP BY Cust HAVING COUNT(*) < 5)",
       {"10", "15", "20", "5"}},
      {"SELECT Amount FROM Orders WHERE Amount > 18 AND NOT Cust IN"
       " (SELECT Cust FROM Orders GROUP BY Cust HAVING MAX(Amount) > 21)",
       {"20", "21"}},
  };
  for (const Case& c : cases) {
    Outcome r = Execute(c.sql);
    ASSERT_EQ(r.error, 0u) << c.sql;
    EXPECT_EQ(Sorted(r.rows), Sorted(c.expected)) << c.sql;
    EXPECT_EQ(Sorted(Execute(c.sql, {3, false, {}}).rows), Sorted(c.expected)) << c.sql;
  }
}

TEST_F(ExecuteQueryTest, AggregatesAndGroups) {
  struct Case {
    const char* sql;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases = {
      {"SELECT COUNT(*), SUM(Amount), MIN(Amount), MAX(Amount) FROM Orders", {"24|300|1|24"}},
      // Over no rows an aggregate query still answers one row.
      {"SELECT COUNT(*) FROM Orders WHERE Amount > 100", {"0"}},
      {"SELECT MAX(Amount) FROM Orders WHERE Amount > 100", {"NULL"}},
      {"SELECT COUNT(*), MAX(Amount) FROM Orders WHERE Amount > 100", {"0|NULL"}},
      // Orders without a Region form one NULL group.
      {"SELECT Region, COUNT(*) FROM Orders GROUP BY Region ORDER BY Region",
       {"NULL|6", "East|6", "North|6", "West|6"}},
      {"SELECT Cust, SUM(Amount) FROM Orders GROUP BY Cust HAVING SUM(Amount) > 62 ORDER BY 2 DESC",
       {"c4|70", "c3|65"}},
      {"SELECT Region, COUNT(*) FROM Orders WHERE Amount > 100 GROUP BY Region", {}},
  };
  for (const Case& c : cases) {
    Outcome r = Execute(c.sql);
    ASSERT_EQ(r.error, 0u) << c.sql;
    EXPECT_EQ(r.rows, c.expected) << c.sql;
  }
}

TEST_F(ExecuteQueryTest, OrderingAndExpressions) {
  Outcome r = Execute("SELECT Amount * 2, Cust FROM Orders WHERE Amount < 6 ORDER BY Cust DESC");
  ASSERT_EQ(r.error, 0u);
  EXPECT_EQ(r.rows, (std::vector<std::string>{"8|c4", "6|c3", "4|c2", "2|c1", "10|c0"}));
  Outcome distinct = Execute("SELECT DISTINCT Region FROM Orders ORDER BY Region");
  EXPECT_EQ(distinct.rows, (std::vector<std::string>{"NULL", "East", "North", "West"}));
  for (size_t batch : {1u, 25u})
    EXPECT_EQ(Sorted(Execute("SELECT DISTINCT Cust FROM Orders WHERE Amount < 9", {batch, true, {}}).rows),
              (std::vector<std::string>{"c0", "c1", "c2", "c3", "c4"}));
  Outcome nulls = Execute("SELECT Amount, Region FROM Orders WHERE Amount < 9 ORDER BY Region, Amount DESC");
  ASSERT_EQ(nulls.rows.size(), 8u);
  EXPECT_EQ(nulls.rows.front(), "8|NULL");
  EXPECT_EQ(nulls.rows.back(), "1|West");
}

TEST_F(ExecuteQueryTest, ParametersAreCheckedAndUsed) {
  ExecParameter amount;
  amount.sqlType = 8;
  amount.text = "7";
  amount.lengthIndicator = 1;
  for (bool pushdown : {true, false})
    EXPECT_EQ(Execute("SELECT Cust FROM Orders WHERE Amount = ?", {25, pushdown, {amount}}).rows,
              (std::vector<std::string>{"c2"}));
  ExecParameter cust;
  cust.text = "c3";
  EXPECT_EQ(Sorted(Execute("SELECT Amount FROM Orders WHERE Cust = ?", {25, true, {cust}}).rows),
            Amounts([](int, auto c, auto) { return c == "c3"; }));
  ExecParameter null;
  null.lengthIndicator = -1;
  EXPECT_EQ(Execute("SELECT Cust FROM Orders WHERE Amount = ?", {25, true, {null}}).error, kMsgNullParameter);
  EXPECT_EQ(Execute("SELECT Cust FROM Orders WHERE Amount = ?").error, kMsgWrongParameterCount);
  ExecParameter date;
  date.sqlType = 9;
  date.text = "1997-3-5";
  EXPECT_EQ(Execute("SELECT Cust FROM Orders WHERE Region = ?", {25, true, {date}}).error, kMsgBadDateValue);
  ExecParameter longText;
  longText.text = std::string(300, 'x');
  EXPECT_EQ(Execute("SELECT Cust FROM Orders WHERE Region = ?", {25, true, {longText}}).error, kMsgTextTooLong);
}

// A failing Notes call ends the execution with the layer's error text,
// whether it fails while the scans open or in the middle of the rows; view
// reads spread over many small buffers still deliver every row.
TEST_F(ExecuteQueryTest, NotesFailuresEndTheExecutionAndSmallReadBuffersLoseNothing) {
  test::FailCall("NSFSearch", 1);
  Outcome open = Execute("SELECT Amount FROM Orders WHERE Amount > 3");
  test::ClearFailures();
  EXPECT_EQ(open.error, 61669u);
  test::FailCall("NSFNoteOpen", 5);
  Outcome reading = Execute("SELECT Amount, Region FROM Orders", {2, true, {}});
  test::ClearFailures();
  EXPECT_EQ(reading.error, 61669u);
  test::SetReadBufferLimit(64);
  Outcome keyed = Execute("SELECT Amount FROM Orders WHERE Cust = 'c2'", {1, true, {}});
  Outcome walked = Execute("SELECT o.Amount, c.Name FROM Orders o, Customers c WHERE o.Cust = c.Id", {3, true, {}});
  test::SetReadBufferLimit(0);
  EXPECT_EQ(Sorted(keyed.rows), Amounts([](int, auto c, auto) { return c == "c2"; }));
  EXPECT_EQ(walked.rows.size(), 19u);  // c4 has no customer
}

// A condition naming note ids reads those notes without a search; a deleted
// note and a note of another form are passed over.
TEST_F(ExecuteQueryTest, NoteIdConditionsReadTheNotesDirectly) {
  Outcome ids = Execute("SELECT NoteID, Amount FROM Orders WHERE Amount < 3 ORDER BY Amount");
  ASSERT_EQ(ids.rows.size(), 2u);
  std::string first = ids.rows[0].substr(0, ids.rows[0].find('|'));
  std::string second = ids.rows[1].substr(0, ids.rows[1].find('|'));
  NOTEID gone = fx::Document(db, {{"Form", std::string("Orders")}, {"Amount", 500.0}});
  NSFNoteDelete(db, gone, 0);
  Outcome customer = Execute("SELECT NoteID FROM Customers WHERE Id = 'c1'");
  ASSERT_EQ(customer.rows.size(), 1u);
  int searches = test::CallCount("NSFSearch");
  Outcome some = Execute("SELECT Amount FROM Orders WHERE NoteID IN (" + second + ", " + std::to_string(gone) + ", " +
                         customer.rows[0] + ", " + first + ", " + second + ")");
  Outcome one = Execute("SELECT Amount FROM Orders WHERE NoteID = " + first);
  EXPECT_EQ(test::CallCount("NSFSearch"), searches);
  ASSERT_EQ(some.error, 0u);
  EXPECT_EQ(some.rows, (std::vector<std::string>{"2", "1"}));
  EXPECT_EQ(one.rows, (std::vector<std::string>{"1"}));
  Execute("SELECT Amount FROM Orders WHERE NoteID > 0");
  EXPECT_GT(test::CallCount("NSFSearch"), searches);
  // Notes that all open are opened in one read; a deleted one above made
  // its batch fail, and its rows were read one by one.
  int batches = test::CallCount("NSFNoteOpenBatch");
  EXPECT_EQ(Execute("SELECT Amount FROM Orders WHERE NoteID IN (" + first + ", " + second + ")").rows,
            (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(test::CallCount("NSFNoteOpenBatch"), batches + 1);
}

// Marks a form as a response form in its $Info flags.
void MarkResponseForm(DBHANDLE db, NOTEID form) {
  NOTEHANDLE note = 0;
  ASSERT_EQ(NSFNoteOpen(db, form, 0, &note), NOERROR);
  BLOCKID item{}, value{};
  DWORD len = 0;
  WORD type = 0;
  ASSERT_EQ(NSFItemInfo(note, "$Info", 5, &item, &type, &value, &len), NOERROR);
  const BYTE* p = static_cast<const BYTE*>(OSLockBlock(value));
  std::string info(reinterpret_cast<const char*>(p + 2), len - 2);
  OSUnlockBlock(value);
  ASSERT_GE(info.size(), 6u);
  info[4] = char(info[4] | 0x08);
  NSFItemDelete(note, "$Info", 5);
  ASSERT_EQ(NSFItemAppend(note, 0, "$Info", 5, TYPE_COMPOSITE, info.data(), DWORD(info.size())), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
}

// Responses joined to their parents through a view read through itself:
// each parent row sees only its own responses, in every batch size.
TEST_F(ExecuteQueryTest, ResponsesJoinToTheirParents) {
  DBHANDLE tdb = fx::Database("threads.nsf", "Threads");
  ASSERT_NE(tdb, 0u);
  fx::Form(tdb, "Topic", {Field("Subject", 0x0500)});
  MarkResponseForm(tdb, fx::Form(tdb, "Reply", {Field("Body", 0x0500)}));
  NOTEID a = fx::Document(tdb, {{"Form", std::string("Topic")}, {"Subject", std::string("a")}});
  NOTEID b = fx::Document(tdb, {{"Form", std::string("Topic")}, {"Subject", std::string("b")}});
  fx::Response(tdb, a, {{"Form", std::string("Reply")}, {"Body", std::string("a1")}});
  fx::Response(tdb, b, {{"Form", std::string("Reply")}, {"Body", std::string("b1")}});
  fx::Response(tdb, a, {{"Form", std::string("Reply")}, {"Body", std::string("a2")}});
  fx::Document(tdb, {{"Form", std::string("Topic")}, {"Subject", std::string("c")}});
  fx::View(tdb, "Threads", "SELECT Form = \"Topic\" | Form = \"Reply\"", {{"Subject", "Subject", "", 0}}, {}, 0);
  DbcRecord* saved = dbc;
  DBHANDLE savedDb = db;
  DbcRecord threads;
  threads.notesDb = tdb;
  threads.title = "Threads";
  ASSERT_EQ(IsamLoadDesign(&threads, -1, 0), 0);
  ASSERT_EQ(IsamLoadDesign(&threads, -1, 4), 0);
  dbc = &threads;
  db = tdb;
  for (size_t batch : {1u, 25u}) {
    Outcome r = Execute("SELECT t.Subject, r.Body FROM Threads t, Reply r WHERE t.NoteID = r.$REF", {batch, true, {}});
    EXPECT_EQ(r.error, 0u) << r.plan;
    EXPECT_EQ(Sorted(r.rows), (std::vector<std::string>{"a|a1", "a|a2", "b|b1"})) << r.plan;
    EXPECT_NE(r.plan.find("r=Reply AP_IHJ"), std::string::npos) << r.plan;
  }
  dbc = saved;
  db = savedDb;
  NSFDbClose(tdb);
}

// Keyed look-ups of a join and of a correlated EXISTS (the inner relation
// read through its index view, AP_IJ): every match once, in the same order
// whatever the batch size, for repeated outer keys, runs of 1 to 9 inner
// matches, outer keys with no match and missing (NULL) keys on either side.
// A change another handle commits between two fetch calls is seen by the
// next; a note that cannot be opened ends the execution with its error.
TEST_F(ExecuteQueryTest, KeyedLookUpsOfJoinsAndExistsReadEveryMatchAsItStands) {
  DBHANDLE kdb = fx::Database("keyed.nsf", "Keyed");
  ASSERT_NE(kdb, 0u);
  fx::Form(kdb, "Parts", {Field("Id", 0x0300), Field("Label", 0x0500)});
  fx::Form(kdb, "Stock", {Field("Id", 0x0300), Field("Qty", 0x0300)});
  struct Part { int id; std::string label; };  // id 0: no Id item
  struct Stock { int id; int qty; };
  std::vector<Part> parts = {{1, "p1"}, {2, "p2"}, {2, "p2b"}, {3, "p3"}, {0, "none"}, {4, "p4"}, {5, "p5"}};
  std::vector<Stock> stock = {{1, 10}, {2, 20}, {0, 7}};
  for (int i = 0; i < 3; ++i) stock.push_back({4, 41 + i});
  for (int i = 0; i < 9; ++i) stock.push_back({5, 50 + i});
  for (int id = 10; id < 30; ++id) {
    parts.push_back({id, "p" + std::to_string(id)});
    stock.push_back({id, id});
  }
  NOTEID lastStock = 0;  // the stock of the last part
  for (const Stock& s : stock) {
    std::vector<fx::Field> items = {{"Form", std::string("Stock")}, {"Qty", double(s.qty)}};
    if (s.id) items.push_back({"Id", double(s.id)});
    lastStock = fx::Document(kdb, items);
  }
  for (const Part& p : parts) {
    std::vector<fx::Field> items = {{"Form", std::string("Parts")}, {"Label", p.label}};
    if (p.id) items.push_back({"Id", double(p.id)});
    fx::Document(kdb, items);
  }
  fx::View(kdb, "StockById", "SELECT Form = \"Stock\"", {{"Id", "Id", "", 1}}, {{"Id", false, 0}});
  DbcRecord* saved = dbc;
  DBHANDLE savedDb = db;
  DbcRecord keyed;
  keyed.notesDb = kdb;
  keyed.title = "Keyed";
  ASSERT_EQ(IsamLoadDesign(&keyed, -1, 0), 0);
  ASSERT_EQ(IsamLoadDesign(&keyed, -1, 4), 0);
  dbc = &keyed;
  db = kdb;
  // What the statements must give, from the data itself.
  std::vector<std::string> joined, existing, missing;
  for (const Part& p : parts) {
    bool big = false;
    for (const Stock& s : stock)
      if (p.id && s.id == p.id) {
        joined.push_back(p.label + "|" + std::to_string(s.qty));
        big = big || s.qty > 40;
      }
    (big ? existing : missing).push_back(p.label);
  }
  const std::string join = "SELECT p.Label, s.Qty FROM Parts p, Stock s WHERE s.Id = p.Id";
  const std::string exists = "SELECT p.Label FROM Parts p WHERE EXISTS (SELECT * FROM Stock s WHERE s.Id = p.Id AND s.Qty > 40)";
  const std::string notExists =
      "SELECT p.Label FROM Parts p WHERE NOT EXISTS (SELECT * FROM Stock s WHERE s.Id = p.Id AND s.Qty > 40)";
  std::vector<std::string> firstOrder;
  for (size_t batch : {1u, 3u, 25u}) {
    Outcome j = Execute(join, {batch, true, {}});
    EXPECT_EQ(j.error, 0u) << j.plan;
    EXPECT_NE(j.plan.find("s=Stock AP_IJ index=StockById"), std::string::npos) << j.plan;
    EXPECT_EQ(Sorted(j.rows), Sorted(joined)) << batch;
    if (firstOrder.empty()) firstOrder = j.rows;
    EXPECT_EQ(j.rows, firstOrder) << batch;
    Outcome e = Execute(exists, {batch, true, {}});
    EXPECT_NE(e.plan.find("s=Stock AP_IJ index=StockById"), std::string::npos) << e.plan;
    EXPECT_EQ(e.rows, existing) << batch;
    EXPECT_EQ(Execute(notExists, {batch, true, {}}).rows, missing) << batch;
  }
  // Between two fetch calls another handle changes the stock of the last
  // part, which a later call reads.
  {
    ParseTree tree;
    StatementPlan plan;
    ParseOutcome parsed;
    ASSERT_NO_FATAL_FAILURE(Prepare(tree, plan, join, &parsed));
    IsamContext isam;
    isam.connection = dbc;
    isam.database = db;
    ExecuteContext ec(tree, plan, dbc->catalog, isam, parsed.root);
    QueryExecution q(ec);
    ASSERT_EQ(q.Start(), 0) << q.messageId();
    ResultRowBuffer buffer;
    std::vector<std::string> rows;
    ASSERT_EQ(q.Next(buffer, 2), 0);
    EXPECT_TRUE(AppendRowLines(buffer, q.ColumnTypes(), 0, CellText, &rows));
    DBHANDLE other = 0;
    ASSERT_EQ(NSFDbOpen("keyed.nsf", &other), NOERROR);
    NOTEHANDLE note = 0;
    ASSERT_EQ(NSFNoteOpen(other, lastStock, 0, &note), NOERROR);
    double qty = 999;
    ASSERT_EQ(NSFItemSetNumber(note, "Qty", &qty), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteClose(note);
    for (int rc = 0; rc == 0;) {
      rc = q.Next(buffer, 2);
      ASSERT_GE(rc, 0) << q.messageId();
      EXPECT_TRUE(AppendRowLines(buffer, q.ColumnTypes(), 0, CellText, &rows));
    }
    q.Close();
    NSFDbClose(other);
    std::vector<std::string> changed = firstOrder;
    std::replace(changed.begin(), changed.end(), std::string("p29|29"), std::string("p29|999"));
    EXPECT_EQ(rows, changed);
  }
  // A look-up whose note cannot be opened ends the statement with the
  // layer's text for that failure, in a join and in EXISTS alike.
  for (const std::string& sql : {join, exists}) {
    test::FailCall("NSFNoteOpen", 3);
    Outcome failed = Execute(sql);
    test::ClearFailures();
    EXPECT_EQ(failed.error, 61669u) << sql;
    EXPECT_EQ(failed.argument, "Injected failure") << sql;
  }
  dbc = saved;
  db = savedDb;
  NSFDbClose(kdb);
}

// A statement executed again starts from its prepared tree and plan, and
// sees documents saved since the last execution.
TEST_F(ExecuteQueryTest, ExecutingAgainRestoresThePlanAndSeesNewDocuments) {
  ParseTree tree;
  StatementPlan plan;
  ParseOutcome parsed;
  ASSERT_NO_FATAL_FAILURE(Prepare(tree, plan, "SELECT Region, COUNT(*) FROM Customers GROUP BY Region ORDER BY 1", &parsed));
  IsamContext isam;
  isam.connection = dbc;
  isam.database = db;
  ExecuteContext ec(tree, plan, dbc->catalog, isam, parsed.root);
  auto once = [&]() {
    QueryExecution q(ec);
    EXPECT_EQ(q.Start(), 0) << q.messageId();
    ResultRowBuffer buffer;
    EXPECT_EQ(q.Next(buffer, 25), 100);
    std::vector<std::vector<CellValue>> rows;
    EXPECT_TRUE(DecodeRows(buffer, q.ColumnTypes(), &rows));
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(CellText(r[0], 12) + "|" + CellText(r[1], 4));
    return out;
  };
  size_t nodes = tree.nodes.size();
  EXPECT_EQ(once(), (std::vector<std::string>{"NULL|4"}));
  EXPECT_EQ(tree.nodes.size(), nodes);
  NOTEID added = fx::Document(db, {{"Form", std::string("Customers")}, {"Id", std::string("c9")},
                                   {"Region", std::string("East")}});
  EXPECT_EQ(once(), (std::vector<std::string>{"NULL|4", "East|1"}));
  NSFNoteDelete(db, added, 0);
  EXPECT_EQ(once(), (std::vector<std::string>{"NULL|4"}));
}

// A column IN a list of values that a view of the whole form sorts on first
// reads the notes each value finds there, with no search: the rows, in the
// order, of the same condition written with OR (which is searched), for
// repeated values, NULL, values no row holds, a long list and lists held in
// single-value items. A view of part of the form, or values of the other
// type, leave the rows to the search.
TEST_F(ExecuteQueryTest, InListOfAViewsFirstKeyReadsTheNotesItFinds) {
  NOTEID bySubject = fx::View(db, "LettersBySubject", "SELECT Form = \"Letters\"", {{"Subject", "Subject", "", 1}},
                              {{"Subject", false, 0}});
  ASSERT_EQ(IsamLoadDesign(dbc, -1, 0), 0);
  ASSERT_EQ(IsamLoadDesign(dbc, -1, 4), 0);
  std::string many;
  for (int i = 0; i < 100; ++i) many += (i ? ", '" : "'") + std::string("c") + std::to_string(i % 7) + "'";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Cust IN ('c1', 'c3', 'c1', NULL)", "Cust = 'c1' OR Cust = 'c3'"},
      {"Cust IN ('zz')", "Cust = 'zz'"},
      {"Cust IN (" + many + ") AND Amount > 6", "(Cust = 'c0' OR Cust = 'c1' OR Cust = 'c2' OR Cust = 'c3' OR "
                                               "Cust = 'c4' OR Cust = 'c5' OR Cust = 'c6') AND Amount > 6"},
  };
  for (const auto& [in, ors] : cases) {
    std::string sql = "SELECT Amount, Cust FROM Orders WHERE " + in;
    Outcome searched = Execute("SELECT Amount, Cust FROM Orders WHERE " + ors);
    ASSERT_EQ(searched.error, 0u) << ors;
    test::FailCall("NSFSearch", 1);
    Outcome keyed = Execute(sql);
    test::ClearFailures();
    EXPECT_EQ(keyed.error, 0u) << in;
    EXPECT_EQ(keyed.rows, searched.rows) << in;
  }
  // Read back in descending note-id order, as the search gives them.
  ParseTree tree;
  StatementPlan plan;
  ParseOutcome parsed;
  ASSERT_NO_FATAL_FAILURE(
      Prepare(tree, plan, "SELECT Amount, NoteID FROM Orders WHERE Cust IN ('c1', 'c2') ORDER BY NoteID DESC", &parsed));
  IsamContext isam;
  isam.connection = dbc;
  isam.database = db;
  ExecuteContext ec(tree, plan, dbc->catalog, isam, parsed.root);
  ec.options.descendingNoteId = true;
  QueryExecution q(ec);
  ASSERT_EQ(q.Start(), 0) << q.messageId();
  ResultRowBuffer buffer;
  ASSERT_EQ(q.Next(buffer, 100), 100);
  std::vector<std::vector<CellValue>> rows;
  ASSERT_TRUE(DecodeRows(buffer, q.ColumnTypes(), &rows));
  std::vector<double> amounts;
  for (const auto& row : rows) amounts.push_back(row[0].number);
  EXPECT_EQ(amounts, (std::vector<double>{22, 21, 17, 16, 12, 11, 7, 6, 2, 1}));
  q.Close();
  EXPECT_EQ(Execute("SELECT N FROM Letters WHERE Subject IN ('a', 'b', 'a;b')").rows,
            Execute("SELECT N FROM Letters WHERE Subject = 'a' OR Subject = 'b' OR Subject = 'a;b'").rows);
  for (const char* sql : {"SELECT Amount FROM Orders WHERE Region IN ('East', 'West')",
                          "SELECT N FROM Letters WHERE N IN (1, 2)"}) {
    test::FailCall("NSFSearch", 1);
    EXPECT_EQ(Execute(sql).error, 61669u) << sql;
    test::ClearFailures();
  }
  NSFNoteDelete(db, bySubject, 0);
  ASSERT_EQ(IsamLoadDesign(dbc, -1, 0), 0);
  ASSERT_EQ(IsamLoadDesign(dbc, -1, 4), 0);
}

// COUNT(*) of a whole form with nothing else to compute counts the document
// entries of a view that selects the whole form, with no search run: the
// count a search gives, also just after a document is added or deleted, and
// through a view that shows categories too. A
// condition, another aggregate, or a form whose only views select part of
// it or none, reads the rows by a search.
TEST_F(ExecuteQueryTest, CountOfAWholeFormComesFromAViewOfIt) {
  test::FailCall("NSFSearch", 1);
  Outcome byView = Execute("SELECT COUNT(*), COUNT(*) FROM Orders");
  test::ClearFailures();
  EXPECT_EQ(byView.error, 0u);
  EXPECT_EQ(byView.rows, (std::vector<std::string>{"24|24"}));
  NOTEID added = fx::Document(db, {{"Form", std::string("Orders")}, {"Amount", 99.0}});
  EXPECT_EQ(Execute("SELECT COUNT(*) FROM Orders").rows, std::vector<std::string>{"25"});
  NSFNoteDelete(db, added, 0);
  EXPECT_EQ(Execute("SELECT COUNT(*) FROM Orders").rows, std::vector<std::string>{"24"});
  const std::vector<std::pair<const char*, std::string>> searched = {
      {"SELECT COUNT(*) FROM Orders WHERE Amount > 12", "12"},
      {"SELECT COUNT(Region) FROM Orders", "18"},
      {"SELECT COUNT(*) FROM Letters", "5"},
  };
  for (const auto& [sql, count] : searched) {
    test::FailCall("NSFSearch", 1);
    Outcome r = Execute(sql);
    test::ClearFailures();
    EXPECT_EQ(r.error, 61669u) << sql;
    EXPECT_EQ(Execute(sql).rows, std::vector<std::string>{count}) << sql;
  }
  // A categorised view shows category entries beside the documents: only
  // the documents count.
  NOTEID byCategory = fx::View(db, "LettersBySubject", "SELECT Form = \"Letters\"",
                               {{"Subject", "Subject", "", 3}}, {{"Subject", false, 0}});
  ASSERT_EQ(IsamLoadDesign(dbc, -1, 0), 0);
  ASSERT_EQ(IsamLoadDesign(dbc, -1, 4), 0);
  test::FailCall("NSFSearch", 1);
  Outcome categories = Execute("SELECT COUNT(*) FROM Letters");
  test::ClearFailures();
  EXPECT_EQ(categories.error, 0u);
  EXPECT_EQ(categories.rows, std::vector<std::string>{"5"});
  NSFNoteDelete(db, byCategory, 0);
  // A view of part of the form is passed over, first in the design or not.
  NOTEID part = fx::View(db, "LettersOfA", "SELECT Form = \"Letters\" & Subject = \"a\"",
                         {{"Subject", "Subject", "", 1}}, {{"Subject", false, 0}});
  ASSERT_EQ(IsamLoadDesign(dbc, -1, 0), 0);
  ASSERT_EQ(IsamLoadDesign(dbc, -1, 4), 0);
  EXPECT_EQ(Execute("SELECT COUNT(*) FROM Letters").rows, std::vector<std::string>{"5"});
  // What the catalog says a view selects may be older than the view (a
  // statement prepared before its formula changed): then the view is read.
  for (SysIndex& ix : dbc->catalog.indexes)
    if (ix.name == "LettersOfA") ix.selection = 'F';
  RunOptions older;
  older.designCurrent = false;
  EXPECT_EQ(Execute("SELECT COUNT(*) FROM Letters", older).rows, std::vector<std::string>{"5"});
  NSFNoteDelete(db, part, 0);
  ASSERT_EQ(IsamLoadDesign(dbc, -1, 0), 0);
  ASSERT_EQ(IsamLoadDesign(dbc, -1, 4), 0);
}

// The scratch databases in the Notes data directory; other files of the
// statement (a database's write-ahead log, a sort file) count apart.
int ScratchFiles(bool databasesOnly = true) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(tqtest::HomePath("notes/data"), ec)) {
    std::string name = e.path().filename().string();
    if (name.rfind("$SQL", 0) == 0 && (!databasesOnly || e.path().extension() == ".nsf")) ++n;
  }
  return n;
}

// GROUP BY and ORDER BY give the same rows in the same order whether their
// rows are sorted in memory or go through the sort file; groups come in
// ascending order of the group columns (the NULL group first), and nothing
// temporary is left.
TEST_F(ExecuteQueryTest, TemporaryTablesSortLikeMemory) {
  struct Case {
    const char* sql;
    std::vector<std::string> expected;  // empty: only compared both ways
  };
  std::vector<Case> cases = {
      {"SELECT Region, COUNT(*), SUM(Amount) FROM Orders GROUP BY Region",
       {"NULL|6|84", "East|6|72", "North|6|72", "West|6|72"}},
      {"SELECT Cust, Region, MIN(Amount) FROM Orders GROUP BY Cust, Region HAVING COUNT(*) > 1", {}},
      {"SELECT Cust, AVG(Amount) FROM Orders GROUP BY Cust ORDER BY 2 DESC, 1",
       {"c4|14", "c3|13", "c0|12.5", "c2|12", "c1|11"}},
      {"SELECT Amount * 2, Cust FROM Orders WHERE Amount < 6 ORDER BY Cust DESC",
       {"8|c4", "6|c3", "4|c2", "2|c1", "10|c0"}},
      {"SELECT Amount, Region FROM Orders WHERE Amount < 9 ORDER BY Region, Amount DESC",
       {"8|NULL", "4|NULL", "6|East", "3|East", "5|North", "2|North", "7|West", "1|West"}},
      {"SELECT Amount, Amount * -1 FROM Orders WHERE Amount > 20 ORDER BY 2", {"24|-24", "23|-23", "22|-22", "21|-21"}},
      // Equal keys keep the order the rows came in (note id order).
      {"SELECT Amount, Amount * 0 FROM Orders WHERE Amount < 6 ORDER BY 2", {"1|0", "2|0", "3|0", "4|0", "5|0"}},
      {"SELECT DISTINCT Region FROM Orders ORDER BY Region DESC", {"West", "North", "East", "NULL"}},
      {"SELECT c.Name, COUNT(*) FROM Orders o, Customers c WHERE o.Cust = c.Id GROUP BY c.Name",
       {"N0|4", "N1|5", "N2|5", "N3|5"}},
      {"SELECT COUNT(*), AVG(Amount) FROM Orders ORDER BY 1", {"24|12.5"}},
      {"SELECT Region, COUNT(*) FROM Orders WHERE Amount > 100 GROUP BY Region ORDER BY 1", {}},
  };
  int views = ViewCount(db);
  for (const Case& c : cases) {
    Outcome memory = Execute(c.sql);
    ASSERT_EQ(memory.error, 0u) << c.sql;
    if (!c.expected.empty()) EXPECT_EQ(memory.rows, c.expected) << c.sql;
    // A bound of 0 sends every row to a table; one of 600 bytes sends them
    // once a few groups or rows are held, after the block has run part way.
    for (size_t bound : {0u, 600u})
      for (size_t batch : {1u, 25u}) {
        RunOptions o;
        o.batch = batch;
        o.sortMemory = bound;
        Outcome table = Execute(c.sql, o);
        ASSERT_EQ(table.error, 0u) << c.sql;
        EXPECT_EQ(table.rows, memory.rows) << c.sql << " bound " << bound << " batch " << batch;
      }
    EXPECT_EQ(ScratchFiles(false), 0) << c.sql;
    EXPECT_EQ(ViewCount(db), views) << c.sql;
  }
}

// Texts sort byte by byte both ways, upper case before lower, although a
// Notes view folds case when it compares texts.
TEST_F(ExecuteQueryTest, TemporaryTablesSortTextsByTheirBytes) {
  std::vector<NOTEID> added;
  for (const char* name : {"b", "B", "a", "\xc3\xa9"})
    added.push_back(fx::Document(db, {{"Form", std::string("Customers")}, {"Id", std::string("x")},
                                      {"Name", std::string(name)}}));
  const char* sql = "SELECT Name, COUNT(*) FROM Customers GROUP BY Name ORDER BY 1 DESC";
  std::vector<std::string> expected = {"\xc3\xa9|1", "b|1", "a|1", "N3|1", "N2|1", "N1|1", "N0|1", "B|1"};
  RunOptions table;
  table.sortMemory = 0;
  EXPECT_EQ(Execute(sql).rows, expected);
  EXPECT_EQ(Execute(sql, table).rows, expected);
  for (NOTEID id : added) NSFNoteDelete(db, id, 0);
}

// Past its bound a sort calls no Notes function: failing those of the
// scratch database changes nothing. A sort file that cannot grow ends the
// execution with the file's error and leaves nothing behind.
TEST_F(ExecuteQueryTest, SortFileFailuresEndTheExecutionCleanly) {
  const char* sql = "SELECT Cust, SUM(Amount) FROM Orders GROUP BY Cust ORDER BY 2";
  int views = ViewCount(db);
  Outcome memory = Execute(sql);
  ASSERT_EQ(memory.error, 0u);
  RunOptions o;
  o.sortMemory = 0;
  for (const char* call : {"NSFDbCreate", "NSFNoteUpdate", "NSFNoteUpdateBatch"}) {
    test::FailCall(call, 1);
    Outcome r = Execute(sql, o);
    test::ClearFailures();
    EXPECT_EQ(r.error, 0u) << call;
    EXPECT_EQ(r.rows, memory.rows) << call;
  }
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{}, small{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  small = before;
  small.rlim_cur = 16;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Outcome r = Execute(sql, o);
  setrlimit(RLIMIT_FSIZE, &before);
  EXPECT_EQ(r.error, 61669u);
  EXPECT_NE(r.argument.find("cannot be written"), std::string::npos) << r.argument;
  EXPECT_EQ(ScratchFiles(false), 0);
  EXPECT_EQ(ViewCount(db), views);
  EXPECT_EQ(Execute(sql, o).rows, memory.rows);
}

// A statement closed before its last row still removes its sort file, and a
// row too long for memory alone goes to the file once the bound is passed,
// whatever the bound; no scratch database is made for a sort.
TEST_F(ExecuteQueryTest, SortFilesGoWhenClosedMidFetch) {
  ParseTree tree;
  StatementPlan plan;
  ParseOutcome parsed;
  ASSERT_NO_FATAL_FAILURE(Prepare(tree, plan, "SELECT Cust, Amount FROM Orders ORDER BY Cust DESC, Amount", &parsed));
  IsamContext isam;
  isam.connection = dbc;
  isam.database = db;
  for (size_t bound : {size_t(0), size_t(600)}) {
    ExecuteContext ec(tree, plan, dbc->catalog, isam, parsed.root);
    ec.options.sortMemoryBytes = bound;
    QueryExecution q(ec);
    ASSERT_EQ(q.Start(), 0) << q.messageId();
    ResultRowBuffer buffer;
    ASSERT_EQ(q.Next(buffer, 2), 0);
    std::vector<std::vector<CellValue>> rows;
    ASSERT_TRUE(DecodeRows(buffer, q.ColumnTypes(), &rows));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].text, "c4");
    EXPECT_EQ(rows[1][1].number, 9);
    EXPECT_EQ(ScratchFiles(), 0) << bound;
    EXPECT_EQ(ScratchFiles(false), 1) << bound;
    q.Close();
    EXPECT_EQ(ScratchFiles(false), 0) << bound;
    EXPECT_EQ(isam.database, db);
  }
}

}  // namespace
