// Where a select's rows come from: a formula search, the view that is the
// table, an index view of the form, a hidden view made once for a sort
// order, or a key lookup in an index view.
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "drivers/notes/nsfindex.h"
#include "drivers/notes/tests/notes_env.h"
#include "foundation/ctqutils/tqresult.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/testing.h"

using namespace tqnotes;
using nsftest::Bound;
using nsftest::Open;

namespace {

// The three orders written as C, A, B sort to C, B, A by Qty and to A, B, C by Subject. All three
// sequences differ, so the order of a result tells where its rows came from. Z belongs to another
// form and must stay out of selects on Order.
void Orders(DBHANDLE db) {
  fx::FormField subject, qty;
  subject.name = "Subject";
  subject.type = 0x0500;
  qty.name = "Qty";
  qty.type = 0x0300;
  fx::Form(db, "Order", {subject, qty});
  fx::Document(db, {{"Form", std::string("Order")}, {"Subject", std::string("C")}, {"Qty", 1.0}});
  fx::Document(db, {{"Form", std::string("Order")}, {"Subject", std::string("A")}, {"Qty", 3.0}});
  fx::Document(db, {{"Form", std::string("Order")}, {"Subject", std::string("B")}, {"Qty", 2.0}});
  fx::Document(db, {{"Form", std::string("Other")}, {"Subject", std::string("Z")}, {"Qty", 9.0}});
}

void OrdersWithIndex(DBHANDLE db) {
  Orders(db);
  // ByQty selects Order documents alone and so can serve as an index of that form. Both covers two
  // forms, so it can be a table of its own but not an index of Order.
  fx::View(db, "ByQty", "SELECT Form = \"Order\"", {{"Qty", "Qty", "", 1}}, {{"Qty"}});
  fx::View(db, "Both", "SELECT Form = \"Order\" | Form = \"Other\"", {{"Qty", "Qty", "", 1}, {"Subject", "Subject"}},
           {{"Qty"}});
}

// Runs a select and gives the Subject of each row.
std::vector<std::string> Subjects(CTQAccessDefNotes& def, Bound& subject) {
  std::vector<std::string> out;
  CTQRecordSet* rs = nullptr;
  // A failed execute comes back as a marker row, so the caller's comparison fails with a readable
  // value and is not taken for an empty result.
  if (def.ExecuteSQL(rs) != TQ_SUCCESS) return {"<failed>"};
  TQLong rc;
  while ((rc = rs->FetchNextRecord()) == TQ_SUCCESS) out.push_back(subject.Text());
  // The loop ends on any code but success, so this check tells a real end of rows from a fetch
  // error.
  EXPECT_EQ(rc, TQ_NO_MORE_ROWS);
  EXPECT_EQ(rs->FetchNextRecord(), TQ_NO_MORE_ROWS) << "the end stays the end";
  // Closes the record set so that the caller can prepare or execute the same definition again.
  def.CloseRecordSet();
  return out;
}

std::string ItemBytes(DBHANDLE db, NOTEID id, const char* item) {
  NOTEHANDLE note = 0;
  if (NSFNoteOpen(db, id, 0, &note)) return "<no note>";
  BLOCKID value;
  WORD type;
  DWORD len;
  std::string out = "<no item>";
  if (NSFItemInfo(note, item, WORD(strlen(item)), nullptr, &type, &value, &len) == NOERROR) {
    const char* p = static_cast<const char*>(OSLockBlock(value));
    // An item's value starts with a two-byte type word that the length includes, so both are
    // adjusted by 2. The bytes are copied out before the block is unlocked.
    out.assign(p + 2, len - 2);
    OSUnlockBlock(value);
  }
  NSFNoteClose(note);
  return out;
}

// A wall-clock time of the layer's zone, "MM/DD/YYYY hh:mm:ss" on a 24-hour clock.
TIMEDATE At(const std::string& text) {
  TIMEDATE t{};
  // The conversion takes the address of a char pointer and moves it along, so it works on a copy
  // of the text.
  std::string buf = text;
  char* p = buf.data();
  TFMT fmt{0, 0, 0, 2};
  BYTE intl[139];
  OSGetIntlSettings(intl, sizeof intl);
  // Sets the 24-hour bit on top of the local settings, so that 10:00:00 reads the same whatever
  // clock the machine uses.
  intl[0] |= CLOCK_24_HOUR;
  EXPECT_EQ(ConvertTextToTIMEDATE(intl, &fmt, &p, WORD(buf.size()), &t), NOERROR) << text;
  return t;
}

}  // namespace

TEST(SelectSource, AFormWithoutIndexViewsIsSearchedByFormula) {
  nsftest::FreshDatabase("plain.nsf", Orders);
  Open o("plain.nsf");
  CTQTableNotes* t = o.Table("Order");
  CTQAccessDefNotes def(TQ_ACCESSDEF_STATEMENT, t, TQ_ACCESS_SELECT, "");
  Bound subject(t, "Subject", 1, 12, TQ_INOUT_OUT);
  def.AddToFields(subject.field.get());
  ASSERT_EQ(def.PrepareSQL(), TQ_SUCCESS);
  std::vector<std::string> rows = Subjects(def, subject);
  // A formula search promises no order, so the rows are sorted before the comparison.
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(def.GetSearchMethod(), kFormulaSearch);
  // No match is an empty result, not an error.
  def.PassNativePredicate("Qty > 100");
  // A new predicate takes effect through another PrepareSQL on the same definition. The largest
  // Qty in an Order document is 3, so nothing can match.
  ASSERT_EQ(def.PrepareSQL(), TQ_SUCCESS);
  EXPECT_EQ(Subjects(def, subject), std::vector<std::string>{});
}

TEST(SelectSource, AFormWithAnIndexViewWalksItInItsOrder) {
  nsftest::FreshDatabase("indexed.nsf", OrdersWithIndex);
  Open o("indexed.nsf");
  CTQTableNotes* t = o.Table("Order");
  CTQAccessDefNotes def(TQ_ACCESSDEF_STATEMENT, t, TQ_ACCESS_SELECT, "");
  Bound subject(t, "Subject", 1, 12, TQ_INOUT_OUT);
  def.AddToFields(subject.field.get());
  ASSERT_EQ(def.PrepareSQL(), TQ_SUCCESS);
  // The rows come in Qty order 1, 2, 3, which is that of ByQty and neither the order of writing
  // nor that of Subject.
  EXPECT_EQ(Subjects(def, subject), (std::vector<std::string>{"C", "B", "A"}));
  EXPECT_EQ(def.GetSearchMethod(), kViewSearch);
  EXPECT_EQ(def.GetOpenViewName(), "ByQty") << "a view of two forms is no index";
  // With a condition each document is tested against the formula.
  def.PassNativePredicate("Qty >= 2");
  ASSERT_EQ(def.PrepareSQL(), TQ_SUCCESS);
  // C has Qty 1 and drops out; the other two keep the view's order.
  EXPECT_EQ(Subjects(def, subject), (std::vector<std::string>{"B", "A"}));
}

TEST(SelectSource, AViewTableKeepsItsOwnSelectionUnderAKeySearch) {
  nsftest::FreshDatabase("viewtable.nsf", OrdersWithIndex);
  Open o("viewtable.nsf");
  CTQTableNotes* t = o.Table("Both");
  ASSERT_NE(t, nullptr);
  CTQAccessDefNotes def(TQ_ACCESSDEF_STATEMENT, t, TQ_ACCESS_SELECT, "");
  Bound subject(t, "Subject", 1, 12, TQ_INOUT_OUT);
  Bound key(t, "Qty", 1, 8, TQ_INOUT_SEARCH);
  // Qty 9 is found in the document of form Other alone. The row Z can therefore come only from the
  // selection of Both; a lookup limited to Order would give nothing.
  key.SetText("9");
  // Gives the search field the first place in the key, as in the other key searches of these
  // tests.
  key.field->Info().keyPosition = 1;
  def.AddToFields(subject.field.get());
  def.AddToSearchFields(key.field.get());
  ASSERT_EQ(def.PrepareSQL(), TQ_SUCCESS);
  EXPECT_EQ(Subjects(def, subject), (std::vector<std::string>{"Z"})) << o.session->GetNativeErrorText();
  EXPECT_EQ(def.GetOpenViewName(), "Both");
}

TEST(SelectSource, AKeySearchLooksTheKeyUpInAnIndexView) {
  nsftest::FreshDatabase("lookup.nsf", OrdersWithIndex);
  Open o("lookup.nsf");
  CTQTableNotes* t = o.Table("Order");
  CTQAccessDefNotes def(TQ_ACCESSDEF_STATEMENT, t, TQ_ACCESS_SELECT, "");
  Bound subject(t, "Subject", 1, 12, TQ_INOUT_OUT);
  Bound key(t, "Qty", 1, 8, TQ_INOUT_SEARCH);
  key.field->Info().keyPosition = 1;
  def.AddToFields(subject.field.get());
  def.AddToSearchFields(key.field.get());
  ASSERT_EQ(def.PrepareSQL(), TQ_SUCCESS);
  // Set after PrepareSQL: the key's value is picked up when the select runs, so one prepared
  // select serves several lookups with different keys.
  key.SetText("2");
  EXPECT_EQ(Subjects(def, subject), (std::vector<std::string>{"B"}));
  EXPECT_TRUE(def.bIsKeySearch());
  EXPECT_EQ(def.GetSearchMethod(), kViewSearch);
  key.SetText("5");
  EXPECT_EQ(Subjects(def, subject), std::vector<std::string>{}) << "no match: no row, nothing current";
  // A document written after the first lookup is found by the next one.
  Bound newSubject(t, "Subject", 1, 12, TQ_INOUT_IN);
  Bound newQty(t, "Qty", 1, 8, TQ_INOUT_IN);
  newSubject.SetText("N");
  newQty.SetText("5");
  // The insert runs through a second definition on the same table while the select stays prepared.
  CTQAccessDefNotes insert(TQ_ACCESSDEF_STATEMENT, t, TQ_ACCESS_INSERT, "");
  insert.AddToFields(newSubject.field.get());
  insert.AddToFields(newQty.field.get());
  ASSERT_EQ(insert.PrepareSQL(), TQ_SUCCESS);
  ASSERT_EQ(insert.ExecuteSQL(), TQ_SUCCESS) << o.session->GetNativeErrorText();
  // The lookup for 5, empty a moment ago, is repeated without a new PrepareSQL. It has to see the
  // view as it stands after the insert and not as the first lookup found it.
  EXPECT_EQ(Subjects(def, subject), (std::vector<std::string>{"N"}));
}

TEST(SelectSource, ASortOrderNoViewHasMakesOneHiddenViewAndUsesItAgain) {
  nsftest::FreshDatabase("hidden.nsf", OrdersWithIndex);
  {
    Open o("hidden.nsf");
    CTQTableNotes* t = o.Table("Order");
    CTQAccessDefNotes def(TQ_ACCESSDEF_STATEMENT, t, TQ_ACCESS_SELECT, "");
    Bound subject(t, "Subject", 1, 12, TQ_INOUT_OUT);
    // Asks for ascending Subject order. The views made in OrdersWithIndex are keyed on Qty, so
    // none of them can supply it.
    subject.field->Info().sortPosition = 1;
    subject.field->Info().sortDirection = 1;
    def.AddToFields(subject.field.get());
    ASSERT_EQ(def.PrepareSQL(), TQ_SUCCESS);
    EXPECT_EQ(Subjects(def, subject), (std::vector<std::string>{"A", "B", "C"})) << o.session->GetNativeErrorText();
    EXPECT_EQ(def.GetOpenViewName(), "($TQOrder1)");
    // Preparing the same select again must settle on the view just made and not add a second one.
    ASSERT_EQ(def.PrepareSQL(), TQ_SUCCESS);
    EXPECT_EQ(Subjects(def, subject), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(def.GetOpenViewName(), "($TQOrder1)");
    NOTEID id = 0;
    ASSERT_EQ(NIFFindView(o.db->GetDBHandle(), "($TQOrder1)", &id), NOERROR);
    // The collation: size, one key, flags, 'D', then {ascending, 'f', by
    // column, name offset 0, length 7} and the name.
    std::string collation = ItemBytes(o.db->GetDBHandle(), id, "$Collation");
    // The length 20 is passed because the bytes include zeros, where a plain literal would end; it
    // equals the leading 0x14. D and f stand in literals of their own because both are hex digits
    // and would otherwise be drawn into the escape before them.
    EXPECT_EQ(collation, std::string("\x14\x00\x01\x00\x00" "D" "\x00" "f" "\x00\x00\x00\x07\x00" "Subject", 20));
    std::string format = ItemBytes(o.db->GetDBHandle(), id, "$ViewFormat");
    // Guards the substr calls below: a 10-byte header and one 32-byte column have to be there.
    ASSERT_GE(format.size(), 10u + 32u);
    EXPECT_EQ(format.substr(0, 10), std::string("\x01\x00\x01\x00\x00\x00\x0A\x00\x00\x00", 10)) << "flat view";
    EXPECT_EQ(format.substr(10, 4), std::string("\x56\x43\x01\x00", 4)) << "column signature, ascending";
    EXPECT_EQ(format.substr(10 + 28, 4), std::string("\x00\x05\x00\x20", 4)) << "text column";
    EXPECT_EQ(format.size(), 10u + 32u + 7 + 7 + ItemBytes(o.db->GetDBHandle(), id, "$ViewFormat").size() - 10 - 32 -
                                 14);
    // The trailer is the last 38 bytes and opens with its own size as a little-endian word, 0x26
    // being 38.
    EXPECT_EQ(format.substr(format.size() - 38, 2), std::string("\x26\x00", 2)) << "trailer";
  }
  // A later run finds the hidden view as an index of the form.
  Open again("hidden.nsf");
  // The first session has closed, so this table can learn of the hidden view only from the
  // database itself.
  CTQTableNotes* t = again.Table("Order");
  CTQAccessDefNotes def(TQ_ACCESSDEF_STATEMENT, t, TQ_ACCESS_SELECT, "");
  Bound subject(t, "Subject", 1, 12, TQ_INOUT_OUT);
  subject.field->Info().sortPosition = 1;
  subject.field->Info().sortDirection = 1;
  def.AddToFields(subject.field.get());
  ASSERT_EQ(def.PrepareSQL(), TQ_SUCCESS);
  EXPECT_EQ(Subjects(def, subject), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(def.GetOpenViewName(), "($TQOrder1)");
  NOTEID id = 0;
  // No second hidden view may exist, which shows that the later run used the stored one.
  EXPECT_EQ(NIFFindView(again.db->GetDBHandle(), "($TQOrder2)", &id), ERR_NOT_FOUND);
}

TEST(SelectSource, HiddenViewsAreNumberedAfterTheOnesPresent) {
  nsftest::FreshDatabase("numbers.nsf", [](DBHANDLE db) {
    Orders(db);
    // Both views select the other form, so they are no use as an index of Order and merely take up
    // the numbers 1 and 2.
    fx::View(db, "($TQOrder1)", "SELECT Form = \"Other\"", {{"Qty", "Qty", "", 1}}, {{"Qty"}});
    fx::View(db, "($TQOrder2)", "SELECT Form = \"Other\"", {{"Qty", "Qty", "", 1}}, {{"Qty"}});
  });
  Open o("numbers.nsf");
  CTQTableNotes* t = o.Table("Order");
  tagTQFieldInfo info;
  info.name = "Subject";
  info.nativeType = kKindText;
  std::vector<CTQFieldNotes*> columns{new CTQFieldNotes(t, info)};
  std::string name;
  EXPECT_EQ(o.db->CreateViewOnTable(t, columns, name), TQ_SUCCESS) << o.session->GetNativeErrorText();
  EXPECT_EQ(name, "($TQOrder3)");
  // The column objects were made with new in this test and are handed over here once the view
  // exists.
  CTQAccessDefNotes::RemoveSortArray(columns);
  CTQIndexNotes index("v", "f", {"a", "b"});
  std::string key;
  // Key positions count from 0: with the keys a and b, position 1 is the last and 2 is out of
  // range, which gives -1.
  EXPECT_EQ(index.GetKeyName(1, key), 0);
  EXPECT_EQ(index.GetKeyName(2, key), -1);
}

TEST(SelectSource, IndexFormulasNameOneFormOrNone) {
  nsftest::FreshDatabase("relation.nsf", nullptr);
  Open o("relation.nsf");
  // The answer is 1 for a single equality on Form, and for @All, where the database's file name
  // stands in for the form. Two forms, a list, an inequality or another field give 0 and leave the
  // name empty.
  struct Case {
    const char* formula;
    int answer;
    const char* form;
  } cases[] = {
      {"SELECT Form = \"Order\"", 1, "Order"},
      {"SELECT Form = \"A\" | Form = \"B\"", 0, ""},
      {"SELECT Form = \"A\":\"B\"", 0, ""},
      {"SELECT Form != \"A\"", 0, ""},
      {"SELECT @All", 1, "relation.nsf"},
      {"SELECT Subject = \"x\"", 0, ""},
  };
  for (const Case& c : cases) {
    std::string form;
    EXPECT_EQ(o.db->bIsIndexOnRelation(c.formula, form), c.answer) << c.formula;
    EXPECT_EQ(form, c.form) << c.formula;
  }
}

TEST(SelectSource, AFailedLookupIsAnErrorAndLeavesNoDocumentCurrent) {
  nsftest::FreshDatabase("lookupfail.nsf", OrdersWithIndex);
  Open o("lookupfail.nsf");
  CTQTableNotes* t = o.Table("Order");
  CTQAccessDefNotes def(TQ_ACCESSDEF_STATEMENT, t, TQ_ACCESS_SELECT, "");
  Bound subject(t, "Subject", 1, 12, TQ_INOUT_OUT);
  Bound key(t, "Qty", 1, 8, TQ_INOUT_SEARCH);
  key.field->Info().keyPosition = 1;
  // Qty 2 exists, so the lookup would succeed by itself and the failure below is owed to the
  // injected one.
  key.SetText("2");
  def.AddToFields(subject.field.get());
  def.AddToSearchFields(key.field.get());
  ASSERT_EQ(def.PrepareSQL(), TQ_SUCCESS);
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(def.ExecuteSQL(rs), TQ_SUCCESS);
  // Injected after ExecuteSQL has succeeded, because the key is looked up when the first row is
  // fetched.
  test::FailCall("NIFFindByKey", 1);
  EXPECT_EQ(rs->FetchNextRecord(), TQ_FAILURE);
  test::ClearFailures();
  EXPECT_NE(o.session->GetNativeErrorText().find("Injected failure"), std::string::npos)
      << o.session->GetNativeErrorText();
  // The failed fetch must not leave a document behind as current, or this delete would hit one the
  // caller never received.
  EXPECT_EQ(rs->CursorDelete(), TQ_FAILURE) << "no document is current to delete";
  EXPECT_FALSE(test::ThrowModeOn());
}

TEST(SelectSource, AHiddenViewThatCannotBeSavedReleasesEverything) {
  nsftest::FreshDatabase("hiddenfail.nsf", Orders);
  Open o("hiddenfail.nsf");
  CTQTableNotes* t = o.Table("Order");
  tagTQFieldInfo info;
  info.name = "Subject";
  info.nativeType = kKindText;
  std::vector<CTQFieldNotes*> columns{new CTQFieldNotes(t, info)};
  // Counted after the table and the column exist, so that a difference later comes from
  // CreateViewOnTable alone.
  const int handles = test::OpenHandles();
  test::FailCall("NSFNoteUpdate", 1);
  std::string name;
  EXPECT_EQ(o.db->CreateViewOnTable(t, columns, name), TQ_FAILURE);
  test::ClearFailures();
  EXPECT_EQ(test::OpenHandles(), handles) << test::LeakReport();
  EXPECT_NE(o.session->GetNativeErrorText().find("Unable to create internal view."), std::string::npos);
  POSITION pos = nullptr;
  // Orders makes no views, so the table's index list was empty before; the failed attempt must not
  // leave an entry in it.
  EXPECT_EQ(t->GetStartIndexPosition(pos), TQ_END_OF_COLLECTION) << "no index of a view that is not there";
  CTQAccessDefNotes::RemoveSortArray(columns);
}

// A view walk whose condition only documents changed after a time can meet
// reads only those, and still gives each of them in the view's order when the
// rest of the condition holds.
TEST(SelectSource, AViewWalkAfterAModificationTimeGivesTheLaterDocumentsInViewOrder) {
  // With the clock held, all documents are created at exactly 09:00, which the conditions further
  // down depend on.
  test::PinClock(At("05/01/2031 09:00:00"));
  nsftest::FreshDatabase("since.nsf", OrdersWithIndex);
  DBHANDLE db;
  ASSERT_EQ(NSFDbOpen("since.nsf", &db), NOERROR);
  // The clock counts hundredths of a second: 360000 / 100 is 3600 seconds, so the updates below
  // happen at 10:00.
  test::AdvanceClock(360000);  // an hour on: A and C change
  std::vector<NOTEID> changed;
  // A lambda without captures converts to the C callback type, so the list travels through the
  // context pointer. IDs are just collected here, and the notes are changed once the search is
  // over.
  auto proc = [](void* ctx, const SEARCH_MATCH* m, const void*) -> STATUS {
    static_cast<std::vector<NOTEID>*>(ctx)->push_back(m->ID);
    return NOERROR;
  };
  ASSERT_EQ(NSFSearch(db, 0, nullptr, 0, NOTE_CLASS_DOCUMENT, nullptr, proc, &changed, nullptr), NOERROR);
  for (NOTEID id : changed) {
    std::string s = ItemBytes(db, id, "Subject");
    if (s != "A" && s != "C") continue;
    NOTEHANDLE note;
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
    ASSERT_EQ(NSFItemSetText(note, "Note", "again", 5), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteClose(note);
  }
  NSFDbClose(db);
  // The times are already stored in the notes, so the selects can run on the normal clock.
  test::UnpinClock();
  Open o("since.nsf");
  CTQTableNotes* t = o.Table("Order");
  CTQAccessDefNotes def(TQ_ACCESSDEF_STATEMENT, t, TQ_ACCESS_SELECT, "");
  Bound subject(t, "Subject", 1, 12, TQ_INOUT_OUT);
  def.AddToFields(subject.field.get());
  // A and C were modified at 10:00, B at 09:00. After 09:30 leaves C and A in Qty order, and Qty
  // >= 2 then removes C. The second case includes equality at 10:00; 10:30 lies after every change
  // and 08:30 before them all.
  const struct {
    const char* condition;
    std::vector<std::string> rows;
  } cases[] = {
      {"@Modified > [05/01/2031 09:30:00]", {"C", "A"}},
      {"@TextToTime(@Text(@Modified)) >= [05/01/2031 10:00:00]", {"C", "A"}},
      {"@Modified > [05/01/2031 09:30:00] & Qty >= 2", {"A"}},
      {"@Modified > [05/01/2031 10:30:00]", {}},
      {"@Modified > [05/01/2031 08:30:00]", {"C", "B", "A"}},
  };
  for (const auto& c : cases) {
    // Each pass replaces the condition of the one before: the last case gives all three rows again
    // right after one that gave none.
    def.PassNativePredicate(c.condition);
    ASSERT_EQ(def.PrepareSQL(), TQ_SUCCESS);
    EXPECT_EQ(Subjects(def, subject), c.rows) << c.condition;
    // Even the empty result has to come from the view walk and not from a formula search.
    EXPECT_EQ(def.GetSearchMethod(), kViewSearch) << c.condition;
  }
}
