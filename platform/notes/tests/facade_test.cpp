// The class-library facade: documents with text (LF for stored NUL), number
// and date-time items, responses, searches, view folders and find keys, rich
// text, zones and DST, and the throw mode, which is off again after every call.
#include <cstring>

#include "platform/notes/lnnotes.h"
#include "platform/notes/tests/notes_env.h"

namespace notestest {
namespace {

class Facade : public NotesTest {
 protected:
  void SetUp() override {
    NotesTest::SetUp();
    ASSERT_EQ(session.Init(), LNNOERROR);
    DBHANDLE h = fx::Database("facade.nsf");
    ASSERT_NE(h, 0u);
    NSFDbClose(h);
    ASSERT_EQ(session.GetDatabase("facade.nsf", &db), LNNOERROR);
    ASSERT_EQ(db.Open(), LNNOERROR);
  }
  void TearDown() override {
    db.Close();
    session.Term();
    EXPECT_FALSE(test::ThrowModeOn());
    NotesTest::TearDown();
  }
  LNNotesSession session;
  LNDatabase db;
};

TEST_F(Facade, DocumentsItemsAndSearches) {
  LNDocument doc;
  ASSERT_EQ(db.CreateDocument(&doc), LNNOERROR);
  doc.SetForm("Order");
  LNText lines;
  lines.SetValue("first\nsecond");
  ASSERT_EQ(doc.CreateItem("Memo", lines.ToItem("Memo")), LNNOERROR);
  LNNumbers nums;
  nums.Append(1.5);
  nums.Append(2.5);
  ASSERT_EQ(doc.CreateItem("Qty", nums.ToItem("Qty")), LNNOERROR);
  LNDatetime when;
  when.SetDate(3, 15, 1997);
  when.SetTime(10, 20, 30);
  LNDatetimes times;
  times.SetValue(when);
  ASSERT_EQ(doc.CreateItem("When", times.ToItem("When")), LNNOERROR);
  ASSERT_EQ(doc.Save(), LNNOERROR);
  NOTEID id = doc.GetNoteID();
  EXPECT_EQ(id, 4u);
  // The stored text holds NUL for the line break; the facade reads LF.
  char raw[32];
  WORD n = NSFItemGetText(doc.GetNoteHandle(), "Memo", raw, sizeof raw);
  EXPECT_EQ(std::string(raw, n), std::string("first\0second", 12));
  LNItem item;
  ASSERT_EQ(doc.GetItem("memo", &item), LNNOERROR);
  EXPECT_TRUE(item.IsType(LNITEMTYPE_TEXT));
  EXPECT_EQ(LNText(item)[0], "first\nsecond");
  ASSERT_EQ(doc.GetItem("Qty", &item), LNNOERROR);
  EXPECT_EQ(item.GetType(), LNITEMTYPE_NUMBERS);
  EXPECT_EQ(LNNumbers(item).GetCount(), 2);
  ASSERT_EQ(doc.GetItem("When", &item), LNNOERROR);
  EXPECT_EQ(item.GetType(), LNITEMTYPE_DATETIMES);
  int h, mi, s;
  LNDatetimes(item)[0].GetTime(&h, &mi, &s);
  EXPECT_EQ(h * 10000 + mi * 100 + s, 102030);
  LNDocument reply;
  db.CreateDocument(&reply);
  reply.SetForm("Reply");
  ASSERT_EQ(reply.MakeResponse(doc), LNNOERROR);
  ASSERT_EQ(reply.Save(), LNNOERROR);
  LNNoteArray found;
  ASSERT_EQ(db.Search(LNFormula("Form = \"Order\""), &found), LNNOERROR);
  ASSERT_EQ(found.GetCount(), 1);
  EXPECT_EQ(found[0].GetNoteID(), id);
  EXPECT_EQ(db.Search(LNFormula("Form = \"None\""), &found), ERR_NOT_FOUND);
  ASSERT_EQ(db.Search(LNFormula("@IsResponseDoc"), &found), LNNOERROR);
  EXPECT_EQ(found[0].GetNoteID(), reply.GetNoteID());
  EXPECT_EQ(db.DeleteDocument(reply), LNNOERROR);
  EXPECT_TRUE(reply.IsDeleted());
}

TEST_F(Facade, ViewFoldersFindTheFirstMatchingDocument) {
  DBHANDLE h = db.GetDatabaseHandle();
  for (const char* name : {"pear", "apple", "fig"}) fx::Document(h, {{"Name", std::string(name)}});
  fx::View(h, "Fruit|($Fruit)", "", {{"Name", "Name", "", 1}}, {{"Name", false, 0}});
  LNViewFolder view;
  ASSERT_EQ(db.GetViewFolder("($Fruit)", &view), LNNOERROR);
  ASSERT_EQ(view.Open(), LNNOERROR);
  EXPECT_EQ(view.GetEntryCount(), 3u);
  LNVFFindKeys keys;
  keys.Append(LNString("fig"));
  LNVFEntry entry;
  ASSERT_EQ(view.Find(keys, &entry), LNNOERROR);
  EXPECT_EQ(entry.GetPosition().index, 2u);
  LNDocument doc;
  ASSERT_EQ(entry.GetDocument(&doc), LNNOERROR);
  ASSERT_EQ(doc.Open(), LNNOERROR);
  LNItem item;
  doc.GetItem("Name", &item);
  EXPECT_EQ(LNText(item)[0], "fig");
  ASSERT_EQ(view.Goto(LNVFNAVIGATION_NEXT), LNNOERROR);
  EXPECT_EQ(view.Goto(LNVFNAVIGATION_NEXT), ERR_NOT_FOUND);  // past the end
  LNVFFindKeys none;
  none.Append(LNString("kiwi"));
  EXPECT_EQ(view.Find(none, &entry), ERR_NOT_FOUND);
  LNVFFindOptions options;
  EXPECT_EQ(options.SetComparison(1), LNERR_NOT_SUPPORTED);
  LNViewFolderArray views;
  ASSERT_EQ(db.GetViewFolders(&views), LNNOERROR);
  EXPECT_EQ(views.GetCount(), 1);
}

TEST_F(Facade, RichTextAndThrowMode) {
  LNRichText rt;
  rt.SetValue("one\ntwo");
  rt.Append("three");
  LNString text;
  ASSERT_EQ(rt.GetText(&text), LNNOERROR);
  EXPECT_EQ(text, "one\ntwo\nthree");
  LNDocument doc;
  db.CreateDocument(&doc);
  ASSERT_EQ(doc.CreateItem("Body", rt.ToItem("Body"), 0), LNNOERROR);
  LNItem item;
  ASSERT_EQ(doc.GetItem("Body", &item), LNNOERROR);
  EXPECT_TRUE(item.IsType(LNITEMTYPE_RICHTEXT));
  LNSetThrowAllErrors(true);
  try {
    doc.GetItem("Missing", &item);
    ADD_FAILURE() << "no throw";
  } catch (LNSTATUS s) {
    EXPECT_EQ(s, ERR_ITEM_NOT_FOUND);
  }
  test::FailCall("LNDocument::Save", 1);
  EXPECT_THROW(doc.Save(), LNSTATUS);
  LNSetThrowAllErrors(false);
  EXPECT_EQ(doc.Save(), LNNOERROR);
  char msg[64];
  LNGetErrorMessage(ERR_NOT_FOUND, msg, sizeof msg);
  EXPECT_STREQ(msg, "No match found");
  EXPECT_EQ(LNStringCompare("Abc", "aBC", 1), 0);
  EXPECT_NE(LNStringCompare("Abc", "aBC", 0), 0);
}

TEST_F(Facade, AdjustTimeZoneFollowsTheZoneRulesAtTheValuesOwnDate) {
  test::SetTimeZone("Europe/Berlin", true);
  LNInternational intl;
  EXPECT_EQ(intl.GetTimeZone(), 60);
  EXPECT_TRUE(intl.GetDSTObserved());
  for (auto [month, hour] : {std::pair{1, 12}, std::pair{7, 12}}) {
    LNDatetime t;
    t.SetDate(month, 10, 2024);
    t.SetTime(hour, 0, 0);  // local wall clock
    LNDatetime other = t;
    other.AdjustTimeZone(0, false);  // shown in UTC
    int h;
    other.GetTime(&h, nullptr, nullptr);
    EXPECT_EQ(h, month == 1 ? 11 : 10);
    other.AdjustTimeZone(intl.GetTimeZone(), intl.GetDSTObserved());
    other.GetTime(&h, nullptr, nullptr);
    EXPECT_EQ(h, 12);  // the local time again, summer or winter
    EXPECT_EQ(other.IsDSTInEffect(), month == 7);
  }
  LNDatetime dateOnly;
  dateOnly.SetDate(7, 10, 2024);
  dateOnly.AdjustTimeZone(0, false);
  int m, d, y;
  dateOnly.GetDate(&m, &d, &y);
  EXPECT_EQ(d, 10);
  EXPECT_FALSE(dateOnly.HasTime());
  test::SetTimeZone("UTC", false);
}

}  // namespace
}  // namespace notestest

namespace notestest {
namespace {

class ComputeWithForm : public NotesTest {};

// Gives the form `to` the field records of the form `from`, saved through db.
void CopyFieldRecords(DBHANDLE db, NOTEID from, NOTEID to) {
  NOTEHANDLE source, target;
  ASSERT_EQ(NSFNoteOpen(db, from, 0, &source), NOERROR);
  ASSERT_EQ(NSFNoteOpen(db, to, 0, &target), NOERROR);
  BLOCKID item, value;
  WORD type = 0;
  DWORD len = 0;
  ASSERT_EQ(NSFItemInfo(source, "$Body", 5, &item, &type, &value, &len), NOERROR);
  const char* body = static_cast<const char*>(OSLockBlock(value));
  ASSERT_NE(body, nullptr);
  std::string bytes(body + 2, len - 2);
  OSUnlockBlock(value);
  ASSERT_EQ(NSFItemDelete(target, "$Body", 5), NOERROR);
  ASSERT_EQ(NSFItemAppend(target, 0, "$Body", 5, type, bytes.data(), DWORD(bytes.size())), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(target, 0), NOERROR);
  NSFNoteClose(source);
  NSFNoteClose(target);
}

// Form writers store a field's data type either as 1/2/3 or as the item type
// (0x0300 number, 0x0400 time): both convert the item to that type.
TEST_F(ComputeWithForm, FieldTypesStoredAsItemTypesConvertToo) {
  DBHANDLE db = fx::Database("cwf-types.nsf");
  ASSERT_NE(fx::Form(db, "Typed", {{"Qty", 0x0300, 0x2, "", "", "", {}}, {"Due", 0x0400, 0x2, "", "", "", {}},
                                   {"Name", 0x0500, 0x2, "", "", "", {}}}),
            0u);
  NOTEHANDLE n;
  NSFNoteCreate(db, &n);
  NSFItemSetText(n, "Form", "Typed", 5);
  NSFItemSetText(n, "Qty", "12", 2);
  NSFItemSetText(n, "Due", "03/01/2026", 10);
  NSFItemSetText(n, "Name", "x", 1);
  ASSERT_EQ(NSFNoteComputeWithForm(n, 0, 0, nullptr, nullptr), NOERROR);
  for (auto [item, want] : {std::pair{"Qty", TYPE_NUMBER}, std::pair{"Due", TYPE_TIME}, std::pair{"Name", TYPE_TEXT}}) {
    WORD type = 0;
    ASSERT_EQ(NSFItemInfo(n, item, WORD(std::strlen(item)), nullptr, &type, nullptr, nullptr), NOERROR) << item;
    EXPECT_EQ(type, want) << item;
  }
  NSFNoteClose(n);
  NSFDbClose(db);
}

// Documents computed one after another follow the form as it is now: a form
// saved again through another handle gives the next document its new default.
TEST_F(ComputeWithForm, AFormSavedAgainIsFollowedByTheNextDocument) {
  DBHANDLE db = fx::Database("cwf-changed.nsf");
  NOTEID form = fx::Form(db, "Order", {{"Subject", 8, 0x2, "\"first\"", "", "", {}}});
  NOTEID other = fx::Form(db, "Other", {{"Subject", 8, 0x2, "\"second\"", "", "", {}}});
  ASSERT_NE(form, 0u);
  ASSERT_NE(other, 0u);
  auto computed = [&] {
    NOTEHANDLE n;
    NSFNoteCreate(db, &n);
    NSFItemSetText(n, "Form", "Order", 5);
    EXPECT_EQ(NSFNoteComputeWithForm(n, 0, 0, nullptr, nullptr), NOERROR);
    char buf[64] = {0};
    NSFItemGetText(n, "Subject", buf, sizeof buf);
    NSFNoteClose(n);
    return std::string(buf);
  };
  EXPECT_EQ(computed(), "first");
  EXPECT_EQ(computed(), "first");
  // The form Order takes the field records of Other, saved through a second handle.
  DBHANDLE second;
  ASSERT_EQ(NSFDbOpen("cwf-changed.nsf", &second), NOERROR);
  ASSERT_NO_FATAL_FAILURE(CopyFieldRecords(second, other, form));
  NSFDbClose(second);
  EXPECT_EQ(computed(), "second");
  NSFDbClose(db);
}

// Documents saved between computations do not hide a change of the form made
// through the same handle: the next document follows the form as it is now.
TEST_F(ComputeWithForm, AFormSavedAgainThroughTheSameHandleIsFollowed) {
  DBHANDLE db = fx::Database("cwf-same.nsf");
  NOTEID form = fx::Form(db, "Order", {{"Subject", 8, 0x2, "\"first\"", "", "", {}}});
  ASSERT_NE(form, 0u);
  auto computedAndSaved = [&] {
    NOTEHANDLE n;
    NSFNoteCreate(db, &n);
    NSFItemSetText(n, "Form", "Order", 5);
    EXPECT_EQ(NSFNoteComputeWithForm(n, 0, 0, nullptr, nullptr), NOERROR);
    EXPECT_EQ(NSFNoteUpdate(n, 0), NOERROR);
    char buf[64] = {0};
    NSFItemGetText(n, "Subject", buf, sizeof buf);
    NSFNoteClose(n);
    return std::string(buf);
  };
  EXPECT_EQ(computedAndSaved(), "first");
  EXPECT_EQ(computedAndSaved(), "first");
  // The form's field record is replaced by one from a scratch form, through this handle.
  NOTEID scratch = fx::Form(db, "Scratch", {{"Subject", 8, 0x2, "\"second\"", "", "", {}}});
  ASSERT_NE(scratch, 0u);
  ASSERT_NO_FATAL_FAILURE(CopyFieldRecords(db, scratch, form));
  EXPECT_EQ(computedAndSaved(), "second");
  EXPECT_EQ(computedAndSaved(), "second");
  NSFDbClose(db);
}

// A handle's own document saves keep its design lookups current without
// reading the changes again; a form another handle saves in between is still
// found, and so is a design note the handle saves itself.
TEST_F(ComputeWithForm, FormsSavedAroundTheHandlesOwnDocumentsAreFound) {
  DBHANDLE db = fx::Database("cwf-lookups.nsf");
  ASSERT_NE(fx::Form(db, "First", {{"Subject", 8, 0x2, "", "", "", {}}}), 0u);
  NOTEID id = 0;
  ASSERT_EQ(NIFFindDesignNote(db, "First", NOTE_CLASS_FORM, &id), NOERROR);
  ASSERT_NE(fx::Document(db, {{"Form", std::string("First")}}), 0u);
  EXPECT_EQ(NIFFindDesignNote(db, "Second", NOTE_CLASS_FORM, &id), ERR_NOT_FOUND);
  DBHANDLE second;
  ASSERT_EQ(NSFDbOpen("cwf-lookups.nsf", &second), NOERROR);
  NOTEID added = fx::Form(second, "Second", {{"Subject", 8, 0x2, "", "", "", {}}});
  ASSERT_NE(added, 0u);
  NSFDbClose(second);
  // This save follows the other handle's form: the lookup must still see it.
  ASSERT_NE(fx::Document(db, {{"Form", std::string("First")}}), 0u);
  EXPECT_EQ(NIFFindDesignNote(db, "Second", NOTE_CLASS_FORM, &id), NOERROR);
  EXPECT_EQ(id, added);
  ASSERT_NE(fx::Document(db, {{"Form", std::string("First")}}), 0u);
  NOTEID third = fx::Form(db, "Third", {{"Subject", 8, 0x2, "", "", "", {}}});
  ASSERT_NE(third, 0u);
  EXPECT_EQ(NIFFindDesignNote(db, "Third", NOTE_CLASS_FORM, &id), NOERROR);
  EXPECT_EQ(id, third);
  NSFDbClose(db);
}

TEST_F(ComputeWithForm, DefaultsTranslationsValidationsAndConversions) {
  DBHANDLE db = fx::Database("cwf.nsf");
  ASSERT_NE(fx::Form(db, "Order", {
      {"Subject", 8, 0x2, "\"none\"", "", "", {}},
      {"Total", 1, 0x0, "Qty * Price", "", "", {}},
      {"Qty", 1, 0x2, "", "", "@If(Qty > 0; @Success; @Failure(\"Qty must be positive\"))", {}},
      {"Code", 8, 0x2, "", "Code + \"!\"", "", {}},
      {"Count", 1, 0x2, "", "", "", {}},
      {"Owner", 8, 0x2 | 0x1, "\"CN=Jane Doe/O=Acme\"", "", "", {}},
  }), 0u);
  struct Seen { std::vector<std::string> errors; } seen;
  auto proc = [](const BYTE*, WORD phase, STATUS, const char* text, WORD len, void* c) -> WORD {
    static_cast<Seen*>(c)->errors.push_back(std::to_string(phase) + ":" + std::string(text, len));
    return 0;
  };
  NOTEHANDLE n;
  NSFNoteCreate(db, &n);
  NSFItemSetText(n, "Form", "Order", 5);
  NUMBER qty = 3, price = 2.5;
  NSFItemSetNumber(n, "Qty", &qty);
  NSFItemSetNumber(n, "Price", &price);
  NSFItemSetText(n, "Code", "A1", 2);
  NSFItemSetText(n, "Count", "12", 2);
  ASSERT_EQ(NSFNoteComputeWithForm(n, 0, 0, proc, &seen), NOERROR);
  EXPECT_TRUE(seen.errors.empty());
  char buf[64];
  NSFItemGetText(n, "Subject", buf, sizeof buf);
  EXPECT_STREQ(buf, "none");
  NSFItemGetText(n, "Code", buf, sizeof buf);
  EXPECT_STREQ(buf, "A1!");
  NSFItemConvertToText(n, "Total", buf, sizeof buf, ';');
  EXPECT_STREQ(buf, "7.5");
  WORD type;
  ASSERT_EQ(NSFItemInfo(n, "Count", 5, nullptr, &type, nullptr, nullptr), NOERROR);
  EXPECT_EQ(type, TYPE_NUMBER);  // text converted to the field's type
  WORD flags = 0;
  for (WORD i = 0;; ++i) {
    char name[64];
    WORD f;
    if (NSFItemByIndex(n, i, name, sizeof name, &f, nullptr, nullptr, nullptr, nullptr)) break;
    if (std::string(name) == "Owner") flags = f;
  }
  EXPECT_EQ(flags, ITEM_SUMMARY | ITEM_READWRITERS);
  // A failing validation reports its @Failure text; unreadable numbers fail conversion.
  qty = -1;
  NSFItemSetNumber(n, "Qty", &qty);
  NSFItemSetText(n, "Count", "twelve", 6);
  seen.errors.clear();
  EXPECT_EQ(NSFNoteComputeWithForm(n, 0, CWF_CONTINUE_ON_ERROR, proc, &seen), ERR_CWF_VALIDATION);
  EXPECT_EQ(seen.errors, (std::vector<std::string>{"3:Qty must be positive", "4:Unable to convert field Count"}));
  seen.errors.clear();
  EXPECT_EQ(NSFNoteComputeWithForm(n, 0, 0, proc, &seen), ERR_CWF_VALIDATION);
  EXPECT_EQ(seen.errors.size(), 1u);  // stops at the first error
  NSFItemSetText(n, "Form", "Unknown", 7);
  EXPECT_EQ(NSFNoteComputeWithForm(n, 0, 0, proc, &seen), ERR_NO_FORM);
  NSFNoteClose(n);
  NSFDbClose(db);
}

}  // namespace
}  // namespace notestest
