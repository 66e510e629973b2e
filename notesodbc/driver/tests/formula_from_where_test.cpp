// WHERE conditions as Notes selection formulas: the texts produced for the
// common predicates, the conditions left to the engine (and why), the buffer
// limit, and formula searches over a small database showing that each
// produced formula selects exactly the documents the condition means.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "notesodbc/driver/notes/datetime.h"
#include "notesodbc/driver/notes/formula_from_where.h"
#include "notesodbc/driver/notes/notes_access.h"
#include "notesodbc/driver/tests/driver_env.h"
#include "notesodbc/engine/constrainer.h"
#include "notesodbc/engine/parser.h"

namespace {

using namespace tqnotes;
using namespace tqnsql;

// The form Item with a text a, numbers p and q, dates d1 and d2, a keyword
// list m (several values), a rich-text body, and x read through a formula.
Catalog FormulaCatalog() {
  Catalog cat;
  SysRelation r;
  r.name = "Item";
  r.fieldsLoaded = true;
  cat.relations.push_back(r);
  auto field = [&](const char* name, int16_t type, uint16_t kind, bool multi = false, const char* item = "") {
    SysField f;
    f.relName = "Item";
    f.fieldName = name;
    f.itemName = *item ? item : name;
    f.type = type;
    f.len = 64;
    f.notesKind = kind;
    f.multiValue = multi;
    f.update = true;
    cat.fields.push_back(f);
  };
  field("a", SQL_VARCHAR, 8);
  field("p", SQL_DOUBLE, 1);
  field("q", SQL_DOUBLE, 1);
  field("d1", SQL_DATE, 2);
  field("d2", SQL_DATE, 2);
  field("m", SQL_VARCHAR, 7, true);
  field("body", SQL_LONGVARCHAR, 3);
  field("x", SQL_VARCHAR, 8, false, "@LowerCase(a)");
  field("owner", SQL_VARCHAR, 6);
  cat.Renumber(0);
  for (const char* n : {"NoteID", "$REF", "Form"}) cat.intFields.push_back({n, SQL_VARCHAR, 32, 0});
  return cat;
}

struct Translation {
  std::string text;  // the formula, or E<message id>
  unsigned messageId = 0;
};

// The formula of the WHERE condition of SELECT * FROM Item WHERE <condition>.
Translation Translate(const std::string& condition, const std::map<int, FormulaParam>& params = {},
                      size_t size = kFormulaConditionSize) {
  ParseTree tree;
  ParseOutcome parsed = ParseStatement(tree, "SELECT * FROM Item WHERE " + condition, {});
  if (!parsed.ok()) return {"parse E" + std::to_string(parsed.messageId)};
  Catalog cat = FormulaCatalog();
  ConstrainContext cc(tree, cat);
  ConstrainOutcome co = ConstrainStatement(cc, parsed.root);
  if (!co.ok()) return {"constrain E" + std::to_string(co.messageId)};
  // The parameters are numbered in text order, as execution numbers them.
  int number = 0;
  for (NodeId q = NodeFindNext(tree, parsed.root, NK_QUESTION_MARK, kNone); q != kNone;
       q = NodeFindNext(tree, parsed.root, NK_QUESTION_MARK, q))
    tree.at(q).level = int16_t(-++number);
  NodeId where = NodeKid(tree, NodeKid(tree, parsed.root, 1), 3);
  FormulaContext fc(tree, &cat, "Item");
  fc.param = [&](int n) -> const FormulaParam* {
    auto it = params.find(n);
    return it == params.end() ? nullptr : &it->second;
  };
  std::string text;
  if (FormulaFromWhere(fc, NodeKid(tree, where, 1), &text, size) != 0) {
    EXPECT_NE(fc.messageId, 0u) << "a refusal names its reason";
    return {"E" + std::to_string(fc.messageId), fc.messageId};
  }
  return {text};
}

FormulaParam Param(int16_t type, const std::string& text) { return {false, type, text}; }

TEST(FormulaFromWhereTest, TextsOfThePredicates) {
  struct Case {
    const char *where, *formula;
  } cases[] = {
      {"p = 1 AND q <> 2", "(p = 1 & q != 2)"},
      {"p BETWEEN 1 AND 5", "( 1<= p & p <= 5 )"},
      {"p NOT BETWEEN 1 AND 2", "!( 1<= p & p <= 2 )"},
      // The constrainer pushes a negation into its predicates.
      {"NOT (p = 1 OR q = 2)", "(p != 1 & q != 2)"},
      {"p IN (1, 2)", " ( p = 1 | p = 2 ) "},
      {"p NOT IN (1, 2)", "!  ( p = 1 | p = 2 ) "},
      {"a IN ('x', 'y')", "@Member( a; \"x\": \"y\")"},
      {"a LIKE 'ab%'", "@Matches( a; \"ab*\" )"},
      {"a NOT LIKE '_'", "! @Matches( a; \"?\" )"},
      {"a LIKE '%'", "@Matches( a; \"*\" )"},
      {"a IS NULL", "! @IsAvailable( a ) "},
      {"a IS NOT NULL", "@IsAvailable( a ) "},
      {"d1 - d2 > 3", "(d1-d2)/86400 > 3"},
      // Inside another operator the day count stays one operand.
      {"p / (d1 - d2) > 3", "(p/((d1-d2)/86400)) > 3"},
      {"-(d1 - d2) < p * (d1 - d2)", "-((d1-d2)/86400) < (p*((d1-d2)/86400))"},
      {"(p + q) * 2 < 7", "((p+q)*2) < 7"},
      {"-(p - q) >= 0", "-(p-q) >= 0"},
      {"p !> 4 OR p !< 9", "(p <= 4 | p >= 9)"},
      {"a = 'say \"hi\" \\ bye'", "a = \"say \\\"hi\\\" \\\\ bye\""},
      // Numbers are written from their value, whatever their spelling.
      {"p = 007.50", "p = 7.5"},
      {"p > 1.5E3", "p > 1500"},
      {"p = -2", "p = -2"},
      // USER: the abbreviated name, as the engine compares it.
      {"owner = USER", "owner = @Name([Abbreviate]; @UserName)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Translate(c.where).text, c.formula) << c.where;
}

TEST(FormulaFromWhereTest, ParametersAreWrittenFromTheirValues) {
  struct Case {
    const char* where;
    FormulaParam param;
    const char* formula;
  } cases[] = {
      {"p = ?", Param(SQL_DOUBLE, " 12.0"), "p = 12"},
      {"p = ?", Param(SQL_DOUBLE, "-3.25"), "p = (-3.25)"},
      {"p = ?", Param(SQL_INTEGER, "1 | @True"), "E61667"},       // no number: never copied into the formula
      {"p = ?", Param(SQL_DOUBLE, "1e999"), "E61667"},            // not finite
      {"a = ?", Param(SQL_VARCHAR, "x\" | @True | \""), "a = \"x\\\" | @True | \\\"\""},
      {"a LIKE ?", Param(SQL_VARCHAR, "a*b%"), "@Matches( a; \"a\\\\*b*\" )"},
      {"d1 = ?", Param(SQL_DATE, "1997-03-05"), "d1 = [03/05/1997]"},
      {"d1 = ?", Param(SQL_DATE, "1997-03-05] | @True | ["), "E61667"},
      {"a = ?", FormulaParam{}, "E61667"},  // NULL compares as unknown: left to the engine
  };
  for (const Case& c : cases) EXPECT_EQ(Translate(c.where, {{1, c.param}}).text, c.formula) << c.where;
}

TEST(FormulaFromWhereTest, LikePatternsEscapeEveryMatchesOperator) {
  struct Case {
    const char *like, *matches;
  } cases[] = {
      {"ab%", "ab*"},       {"_", "?"},           {"%", "*"},
      {"50\\%", "50%"},     {"a\\_b", "a_b"},     {"a?b*c", "a\\?b\\*c"},
      {"{x}", "\\{x\\}"},   {"+a", "\\+a"},       {"!ab", "\\!ab"},
      {"a\\\\b", "a\\\\b"}, {"[a-b]", "\\[a\\-b\\]"}, {"ab\\", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesPatternFromLike(c.like), c.matches) << c.like;
}

TEST(FormulaFromWhereTest, ConditionsLeftToTheEngine) {
  const char* cases[] = {
      "m = 'x'",                           // several values: lists compare member by member in formulas
      "body LIKE 'x%'",                    // rich text
      "x = 'y'",                           // read through a formula, not a plain item
      "NoteID = 'x'",                      // internal column
      "p IN (SELECT q FROM Item)",         // subquery
      "p = 1.5E3 AND m = 'x'",             // one side refused refuses the whole
      "a LIKE USER",                       // the pattern's wildcards are not known before the run
      "d1 + 1 > d2",                       // Notes adds seconds, SQL days
  };
  for (const char* c : cases) EXPECT_EQ(Translate(c).text, "E61667") << c;
}

TEST(FormulaFromWhereTest, TextThatDoesNotFitIsRefused) {
  std::string longText(40, 'z');
  std::string cond = "a = '" + longText + "'";
  size_t fits = Translate(cond).text.size() + 1;
  EXPECT_EQ(Translate(cond, {}, fits).text, "a = \"" + longText + "\"");
  Translation t = Translate(cond, {}, fits - 1);
  EXPECT_EQ(t.messageId, kMsgFormulaTooLong);
  EXPECT_EQ(Translate("a = 'short'", {}, fits - 1).text, "a = \"short\"");
}

// Formula searches over documents of the form Item: each produced formula
// compiles and selects the documents its condition means.
class FormulaSearchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    drivertest::EnsureSetUp();
    db = fx::Database("formula.nsf", "Formula Test");
    ASSERT_NE(db, 0u);
    IsamContext ctx;
    ASSERT_EQ(IsamGetUserName(ctx, &user), 0);
    auto date = [](const char* sql) {
      TIMEDATE t{};
      EXPECT_EQ(SqlTextToTime(sql, SQL_DATE, &t), 0);
      return t;
    };
    struct Doc {
      const char* a;
      double p;
      const char* d1;
      std::string owner;
    } docs[] = {
        {"50%", 1, "1997-03-05", user},        {"500", 2, "1997-03-06", "CN=" + user},
        {"a?c", 3, "1997-04-01", "Someone"},   {"abc", 1e20, "1998-01-01", user},
        {"a\"b", -2, "1996-12-31", "Other"},   {"{x}", 0.1, "1997-03-05", "x"},
    };
    for (const Doc& d : docs)
      ids[d.a] = fx::Document(db, {{"Form", std::string("Item")}, {"a", std::string(d.a)}, {"p", d.p},
                                   {"d1", date(d.d1)}, {"owner", d.owner}});
    ids["(none)"] = fx::Document(db, {{"Form", std::string("Item")}, {"p", 7.0}});  // no a
  }
  static void TearDownTestSuite() { NSFDbClose(db); }

  // The a values of the documents the formula of the condition selects.
  std::vector<std::string> Select(const std::string& condition, const std::map<int, FormulaParam>& params = {}) {
    Translation t = Translate(condition, params);
    EXPECT_EQ(t.messageId, 0u) << condition << ": " << t.text;
    DbcRecord record;
    record.notesDb = db;
    IsamContext ctx;
    ctx.connection = &record;
    ctx.database = db;
    ScanState scan;
    int rc = IsamOpenScan(ctx, "Item", "", t.text, scan);
    EXPECT_NE(rc, -1) << t.text << ": " << ctx.errorText;
    std::vector<std::string> found;
    uint32_t id = 0;
    for (int r = rc == 0 ? IsamFetchNote(ctx, "Item", "", scan, {}, &id, false) : 100; r == 0;
         r = IsamNextViewNote(ctx, "Item", scan, &id))
      for (auto& [a, nid] : ids)
        if (nid == id) found.push_back(a);
    IsamCloseScan(ctx, scan);
    std::sort(found.begin(), found.end());
    return found;
  }
  static DBHANDLE db;
  static std::map<std::string, NOTEID> ids;
  static std::string user;
};

DBHANDLE FormulaSearchTest::db = 0;
std::map<std::string, NOTEID> FormulaSearchTest::ids;
std::string FormulaSearchTest::user;

using Names = std::vector<std::string>;

TEST_F(FormulaSearchTest, ProducedFormulasSelectTheMeantDocuments) {
  struct Case {
    const char* where;
    Names want;
  } cases[] = {
      {"a LIKE '50\\%'", {"50%"}},  // the escaped percent sign is literal
      {"a LIKE '50%'", {"50%", "500"}},
      {"a LIKE 'a?c'", {"a?c"}},    // ? is no wildcard in LIKE
      {"a LIKE 'a_c'", {"a?c", "abc"}},
      {"a LIKE '{x}'", {"{x}"}},
      {"a = 'a\"b'", {"a\"b"}},
      {"p > 1.5E3", {"abc"}},
      {"p BETWEEN 0.05 AND 2", {"50%", "500", "{x}"}},
      {"p IN (3, -2)", {"a\"b", "a?c"}},
      {"a IN ('abc', '500')", {"500", "abc"}},
      {"d1 = DATE '1997-03-05'", {"50%", "{x}"}},
      {"owner = USER", {"50%", "abc"}},
      {"a IS NULL", {"(none)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Select(c.where), c.want) << c.where;
  EXPECT_EQ(Select("p = ?", {{1, Param(SQL_DOUBLE, "1e20")}}), Names{"abc"});
  EXPECT_EQ(Select("d1 > ?", {{1, Param(SQL_DATE, "1997-03-06")}}), (Names{"a?c", "abc"}));
}

// Dates are written in the order and with the separators of the current
// settings, which the formula reads back under the same settings.
TEST_F(FormulaSearchTest, DatesFollowTheInternationalSettings) {
  for (const char* order : {"DMY", "YMD", "MDY"}) {
    ASSERT_EQ(OSSetEnvironmentVariable("DateOrder", order), NOERROR);
    ASSERT_EQ(OSSetEnvironmentVariable("DateSeparator", order[0] == 'D' ? "." : "/"), NOERROR);
    EXPECT_EQ(Select("d1 = DATE '1997-03-05'"), (Names{"50%", "{x}"})) << order;
    EXPECT_EQ(Select("d1 BETWEEN DATE '1997-03-06' AND DATE '1997-12-31'"), (Names{"500", "a?c"})) << order;
  }
  ASSERT_EQ(OSSetEnvironmentVariable("DateSeparator", "/"), NOERROR);
}

}  // namespace
