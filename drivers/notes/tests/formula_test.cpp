// Search conditions and key fields as selection formulas, checked by text
// and by what the formula selects when the Notes layer runs it.
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>

#include <cstring>

#include "drivers/notes/nsfformula.h"
#include "foundation/ctqparser/tqnode.h"
#include "drivers/notes/tests/notes_env.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/tqserverutil/tqvalue.h"
#include "platform/notes/lnnotes.h"

using namespace tqnotes;
using nsftest::Bound;
using nsftest::Open;

namespace {

// The parameters run year, month, day, but SetDate takes month, day, year.
TIMEDATE Stamp(int y, int mo, int d, int h, int mi, int s) {
  LNDatetime t;
  t.SetDate(mo, d, y);
  t.SetTime(h, mi, s, 0);
  return t.GetTIMEDATE();
}

// Two orders that differ in each item, so the row counts show which one a formula chose. The
// second has no Due, and Status is an item of both documents without being a field of the form.
// The first subject holds a quote and a backslash to test escaping.
void FillFormula(DBHANDLE db) {
  fx::FormField subject, qty, due;
  subject.name = "Subject";
  subject.type = 0x0500;
  qty.name = "Qty";
  qty.type = 0x0300;
  due.name = "Due";
  due.type = 0x0400;
  fx::Form(db, "Order", {subject, qty, due});
  fx::Document(db, {{"Form", std::string("Order")}, {"Subject", std::string("a\"b\\c")}, {"Qty", 7.0},
                    {"Due", Stamp(1998, 12, 31, 13, 5, 9)}, {"Status", std::string("open")}});
  fx::Document(db, {{"Form", std::string("Order")}, {"Subject", std::string("plain")}, {"Qty", 3.0},
                    {"Status", std::string("done")}});
}

// One bound search field. A keyPosition of 0 says the field is no part of the key.
struct SearchValue {
  std::string name;
  short cType, sqlType;
  std::string text;  // as character data; "<ts>" for the 1998 timestamp
  long keyPosition = 1;
};

// One run of the test: the SQL condition with ? marks, a native formula, the fields bound to it,
// and what must come out. An empty condition or native text is not passed at all.
struct Case {
  const char* what;
  std::string condition;
  std::string native;
  std::vector<SearchValue> fields;
  std::string formula;  // after the form's own selection
  int keySearch;
  int rows;             // -1: the select fails
};

class FormulaTest : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() { nsftest::FreshDatabase("formula.nsf", FillFormula); }
};

// The form's own selection, which starts each expected formula. Its parentheses keep the |
// together when conditions are joined on with &.
const std::string kForm = "(SELECT Form =\"Order\"|$Title =\"Order\")";

}  // namespace

// Binds the fields, hands over the predicates, prepares and executes, then compares the formula's
// text and counts the rows it fetches. The text shows the quoting and the count shows that the
// Notes layer reads it the same way.
TEST_P(FormulaTest, BuildsTheFormulaAndSelectsByIt) {
  const Case& c = GetParam();
  Open o("formula.nsf");
  CTQTableNotes* table = o.Table("Order");
  ASSERT_NE(table, nullptr);
  CTQAccessDefNotes def(TQ_ACCESSDEF_STATEMENT, table, TQ_ACCESS_SELECT, "");
  // The definition gets plain pointers to the fields, so this vector keeps them and their buffers
  // alive while the select runs and its rows are fetched.
  std::vector<std::unique_ptr<Bound>> bound;
  TQTimestamp ts{1998, 12, 31, 13, 5, 9, 0};
  for (const SearchValue& v : c.fields) {
    auto b = std::make_unique<Bound>(table, v.name, v.cType, v.sqlType, TQ_INOUT_SEARCH);
    if (v.text == "<ts>") {
      // A timestamp is bound as the binary structure with its size as the indicator; other values
      // are bound as character data.
      std::memcpy(b->buffer.data(), &ts, sizeof ts);
      b->indicator = sizeof ts;
    } else {
      b->SetText(v.text);
    }
    b->field->Info().keyPosition = v.keyPosition;
    def.AddToSearchFields(b->field.get());
    bound.push_back(std::move(b));
  }
  // Without a condition the search fields themselves become equalities joined to the form's
  // selection. With one, they supply the values of its ? marks.
  if (!c.native.empty()) def.PassNativePredicate(c.native);
  if (!c.condition.empty()) ASSERT_EQ(def.PassPredicate(c.condition), 0) << c.condition;
  ASSERT_EQ(def.PrepareSQL(), TQ_SUCCESS);
  TQLong rc = def.ExecuteSQL();
  // A refused condition still passes PassPredicate and PrepareSQL; the failure comes from
  // ExecuteSQL, with a text in the session.
  if (c.rows < 0) {
    EXPECT_EQ(rc, TQ_FAILURE) << c.what;
    EXPECT_FALSE(o.session->GetNativeErrorText().empty());
    return;
  }
  ASSERT_EQ(rc, TQ_SUCCESS) << c.what << ": " << o.session->GetNativeErrorText();
  EXPECT_EQ(def.GetNotesPredicate(), kForm + c.formula) << c.what;
  EXPECT_EQ(def.bIsKeySearch(), c.keySearch != 0) << c.what;
  // Every formula the driver writes is one the Notes layer compiles and runs.
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(def.OpenRecordSet(rs), TQ_SUCCESS);
  int rows = 0;
  while (rs->FetchNextRecord() == TQ_SUCCESS) ++rows;
  EXPECT_EQ(rows, c.rows) << c.what << ": " << def.GetNotesPredicate();
  // The driver must not leave throw mode switched on for whatever runs next in the process.
  EXPECT_FALSE(test::ThrowModeOn());
}

// Key search holds just for equalities on key fields, alone or joined by AND; LIKE, OR, a key
// position of 0 or a column without a search field clears it. A number from a key field is written
// 7.000000, one in a condition 7. The time 13:05:09 becomes 01:05:09 PM and finds the first order,
// the one that has a Due. Since the orders hold 7 and 3, "Qty = ? OR Qty = ?" finds both.
INSTANTIATE_TEST_SUITE_P(
    Conditions, FormulaTest,
    ::testing::Values(
        Case{"the form alone", "", "", {}, "", 0, 2},
        Case{"native predicate in parentheses", "", "Qty > 5", {}, "&(Qty > 5)", 0, 1},
        Case{"native predicate kept when parenthesised", "", "(Qty < 5)", {}, "&(Qty < 5)", 0, 1},
        Case{"key fields with quotes and backslashes escaped",
             "",
             "",
             {{"Subject", 1, 12, "a\"b\\c", 1}, {"Qty", 1, 8, "7", 2}},
             " &(Subject=\"a\\\"b\\\\c\") &(Qty= 7.000000 )",
             1,
             1},
        Case{"a search field without key position clears the key search",
             "",
             "",
             {{"Subject", 1, 12, "plain", 0}},
             " &(Subject=\"plain\")",
             0,
             1},
        Case{"equalities of key columns and parameters joined by AND",
             "Subject = ? AND Qty = ?",
             "",
             {{"Subject", 1, 12, "a\"b\\c", 1}, {"Qty", 1, 8, "7", 2}},
             " & ((Subject=\"a\\\"b\\\\c\" )&(Qty=7 ))",
             1,
             1},
        Case{"LIKE becomes @Like", "Subject LIKE ?", "", {{"Subject", 1, 12, "pl%n", 1}},
             " & @Like(Subject;\"pl%n\" )", 0, 1},
        Case{"NOT LIKE", "Subject NOT LIKE ?", "", {{"Subject", 1, 12, "pl_in", 1}},
             " & !@Like(Subject;\"pl_in\" )", 0, 1},
        Case{"OR clears the key search", "Qty = ? OR Qty = ?", "", {{"Qty", 1, 8, "7", 1}, {"Qty", 1, 8, "3", 1}},
             " & ((Qty=7 )|(Qty=3 ))", 0, 2},
        Case{"a timestamp parameter in the client's date form", "Due = ?", "", {{"Due", 11, 11, "<ts>", 1}},
             " & (Due=[12/31/1998 01:05:09 PM] )", 1, 1},
        Case{"a literal compared with a column that has no search field", "Status = 'open'", "", {},
             " & (Status=\"open\" )", 0, 1},
        Case{"an escaped literal", "Status = 'o\"pen'", "", {}, " & (Status=\"o\\\"pen\" )", 0, 0},
        Case{"UNID compared by its text", "UNID = ?", "", {{"UNID", 1, 12, "00000000000000000000000000000000", 1}},
             " & (@Text(@DocumentUniqueID)=\"00000000000000000000000000000000\" )", 1, 0},
        Case{"a value before any column is refused", "? = Subject", "", {{"Subject", 1, 12, "x", 1}}, "", 0, -1}));

// Trees the parser does not make (NOT, IS NULL) from the drivers' builders.
TEST(TreeFormula, NotAndIsNullSelectByTheItemsThemselves) {
  // Beside the two orders: one whose subject is an empty text, one without a
  // subject item at all; both read as NULL. To the Notes layer's formulas an
  // empty text is no value at all, as a missing item is, and comparing no
  // value with anything is false for "=" and true for "!=": so (Subject="")
  // would select neither and (Subject!="") all four, while @IsAvailable
  // tells both apart from a subject.
  nsftest::FreshDatabase("formula2.nsf", [](DBHANDLE db) {
    FillFormula(db);
    fx::Document(db, {{"Form", std::string("Order")}, {"Subject", std::string("")}, {"Qty", 1.0}});
    fx::Document(db, {{"Form", std::string("Order")}, {"Qty", 2.0}});
  });
  Open o("formula2.nsf");
  CTQTableNotes* table = o.Table("Order");
  ASSERT_NE(table, nullptr);
  // Supplies 7 for the parameter of the NOT tree.
  Bound qty(table, "Qty", 1, 8, TQ_INOUT_SEARCH);
  qty.SetText("7");
  std::vector<CTQField*> fields{qty.field.get()};
  struct TreeCase {
    CTQNodePtr tree;
    std::string formula;
    int rows;
  };
  std::vector<TreeCase> cases;
  // The four documents have Qty 7, 3, 1 and 2, so NOT (Qty = 7) leaves three.
  cases.push_back({CTQNode::MakeOperator(TQOP_NOT, CTQNode::MakeOperator(TQOP_EQ, CTQNode::MakeColumn("Qty"),
                                                                          CTQNode::MakeParameter())),
                   "!((Qty=7 ))", 3});
  // Due is set on the first order alone: IS NULL finds the other three and IS NOT NULL that one.
  cases.push_back({CTQNode::MakeOperator(TQOP_IS, CTQNode::MakeColumn("Due"), CTQNode::MakeNullLiteral()),
                   "(!@IsAvailable(Due))", 3});
  cases.push_back({CTQNode::MakeOperator(TQOP_IS_NOT, CTQNode::MakeColumn("Due"), CTQNode::MakeNullLiteral()),
                   "(@IsAvailable(Due))", 1});
  // The empty and the missing subject count as NULL, the two filled ones do not, so both
  // directions find two.
  cases.push_back({CTQNode::MakeOperator(TQOP_IS, CTQNode::MakeColumn("Subject"), CTQNode::MakeNullLiteral()),
                   "(!@IsAvailable(Subject))", 2});
  cases.push_back({CTQNode::MakeOperator(TQOP_IS_NOT, CTQNode::MakeColumn("Subject"), CTQNode::MakeNullLiteral()),
                   "(@IsAvailable(Subject))", 2});
  cases.push_back({CTQNode::MakeOperator(TQOP_IS, CTQNode::MakeColumn("Qty"), CTQNode::MakeNullLiteral()),
                   "(!@IsAvailable(Qty))", 0});
  for (TreeCase& c : cases) {
    // Search fields are used up by columns in order: Due has none here.
    std::vector<CTQField*> used = c.formula.find("Qty") != std::string::npos ? fields : std::vector<CTQField*>{};
    nsfdil::ConditionBuilder builder(table, used, {o.db.get(), "AccessDef"});
    // FromTree appends to the formula it is given, putting " & " before its own text, so the start
    // must already be a complete selection.
    std::string formula = "SELECT Form = \"Order\"";
    int key = 0;
    ASSERT_EQ(builder.FromTree(c.tree.get(), formula, key), TQ_SUCCESS);
    EXPECT_EQ(formula, "SELECT Form = \"Order\" & " + c.formula);
    EXPECT_EQ(key, 0);
    LNNoteArray notes;
    LNDatabase db = o.db->GetNotesDB();
    // ERR_NOT_FOUND is how a search says that no document matched, as for Qty IS NULL, where each
    // document has a Qty.
    LNSTATUS s = db.Search(LNFormula(formula), &notes);
    EXPECT_TRUE(s == 0 || s == ERR_NOT_FOUND) << formula;
    EXPECT_EQ(notes.GetCount(), s ? 0 : c.rows) << formula;
  }
}

TEST(ThreadFormula, JoinsTheComparisonsAndNamesTheForm) {
  // No database is opened here, so the Notes layer has to be set up explicitly before the compile
  // below.
  nsftest::EnsureSetUp();
  tagTQFieldInfo a, b;
  a.name = "UNID";
  b.name = "Ref";
  // The fields point at these strings and lengths, which therefore have to outlive the call. The
  // second value, x"y, is three bytes long.
  std::string va = "ABC", vb = "x\"y";
  TQLen la = 3, lb = 3;
  a.cType = b.cType = 1;
  a.value = va.data();
  a.indicator = &la;
  b.value = vb.data();
  b.indicator = &lb;
  // The fields belong to no table, so UNID has to be turned into @DocumentUniqueID by its name
  // alone.
  CTQField fa(nullptr, a), fb(nullptr, b);
  std::string f = nsfdil::ThreadSearchFormula({&fa, &fb}, "Topic");
  EXPECT_EQ(f, "(@Text(@DocumentUniqueID)=\"ABC\") &(Ref=\"x\\\"y\") & Form = \"Topic\"");
  FORMULAHANDLE h = 0;
  WORD len = 0;
  // The text has no SELECT, so compiling it shows that it is a valid formula as it stands. It is
  // not run.
  ASSERT_EQ(NSFFormulaCompile(nullptr, 0, f.data(), WORD(f.size()), &h, &len, nullptr, nullptr, nullptr, nullptr,
                              nullptr),
            NOERROR);
  // The compiled formula is a memory handle that belongs to the caller.
  OSMemFree(h);
}
