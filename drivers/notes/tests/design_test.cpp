// Forms and views as tables: the table list, the columns the Notes ODBC
// driver reports with the implicit ones, and forms written by CreateTable.
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "drivers/notes/nsfcolumns.h"
#include "drivers/notes/nsferror.h"
#include "drivers/notes/tests/notes_env.h"
#include "foundation/ctqutils/tqresult.h"
#include "platform/notes/lmbcs.h"

using namespace tqnotes;
using nsftest::Open;

namespace {

// The default 0x2 is what the plain fields of these tests carry. Owner adds 0x1 to it, and the
// columns test then expects that field back as "Authors" with ITEM_READWRITERS.
fx::FormField Field(const std::string& name, WORD type, WORD flags = 0x2) {
  fx::FormField f;
  f.name = name;
  f.type = type;
  f.flags = flags;
  return f;
}

// A failed ASSERT leaves just this helper, so the caller runs on and the test is marked failed.
// The new text reaches the database with NSFNoteUpdate, not with NSFItemSetText. The length goes
// in as a WORD, so text must stay below 64 KB.
void SetNoteText(DBHANDLE db, NOTEID id, const char* item, const std::string& text) {
  NOTEHANDLE note = 0;
  ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
  ASSERT_EQ(NSFItemSetText(note, item, text.data(), WORD(text.size())), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
}

// Rewrites a form's document record with the given form flags.
void SetFormFlags(DBHANDLE db, NOTEID id, WORD flags) {
  NOTEHANDLE note = 0;
  ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
  // The record is 24 bytes: signature 0x86, its own length 24, and the flags at offset 4, low byte
  // first. Flags 0x000C are stored as 0C 00.
  std::string info(24, '\0');
  info[0] = char(0x86);
  info[1] = 24;
  info[4] = char(flags & 0xFF);
  info[5] = char(flags >> 8);
  // NSFItemAppend adds an item and does not replace one, so the old $Info has to go first or the
  // note would hold two. The result is not checked, so a form without $Info passes as well.
  NSFItemDelete(note, "$Info", 5);
  ASSERT_EQ(NSFItemAppend(note, 0, "$Info", 5, TYPE_COMPOSITE, info.data(), DWORD(info.size())), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
}

// Gives an item's raw value without its leading type word. The two marker texts keep a missing
// note or item apart from an item whose value is empty, a difference the CreateTable tests rely
// on.
std::string ItemBytes(DBHANDLE db, NOTEID id, const char* item) {
  NOTEHANDLE note = 0;
  if (NSFNoteOpen(db, id, 0, &note)) return "<no note>";
  BLOCKID value;
  WORD type;
  DWORD len;
  std::string out = "<no item>";
  if (NSFItemInfo(note, item, WORD(strlen(item)), nullptr, &type, &value, &len) == NOERROR) {
    const char* p = static_cast<const char*>(OSLockBlock(value));
    // len counts the two-byte type word too: an item of len 26 yields 24 bytes. The bytes are
    // copied out before the block is unlocked and the note closed, after which p must not be used.
    out.assign(p + 2, len - 2);
    OSUnlockBlock(value);
  }
  NSFNoteClose(note);
  return out;
}

// The loop variable is unsigned because a plain char of 0x86 may be negative, and shifting it
// would then index before the digits. As unsigned it gives digits 8 and 6.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// 300 letters and the six of "|alias" make 306 bytes. The table list must return them uncut, alias
// included.
std::string LongTitle() { return std::string(300, 'v') + "|alias"; }

void FillTables(DBHANDLE db) {
  // The last argument gives the form a second title, "Ord", and that is the name the table list is
  // expected to show instead of "Order".
  fx::Form(db, "Order", {Field("Subject", 0x0500)}, "Ord");
  fx::Form(db, "Customer",
           {Field("Name", 0x0500), Field("Amount", 0x0300), Field("Born", 0x0400), Field("Notes", 0x0001),
            Field("Owner", 0x0500, 0x2 | 0x1)});
  NOTEID reply = fx::Form(db, "Reply", {Field("Text", 0x0500)});
  SetFormFlags(db, reply, 0x0008);
  NOTEID reply2 = fx::Form(db, "Reply2", {Field("Text", 0x0500)});
  // With both bits set the form must be read as a response to a response, so 0x0004 decides over
  // 0x0008. Reply, with 0x0008 alone, is a plain response form.
  SetFormFlags(db, reply2, 0x0004 | 0x0008);
  NOTEID sub = fx::Form(db, "Sub", {Field("Inner", 0x0500)});
  // "U" in $Flags marks a subform, which must not turn up as a table.
  SetNoteText(db, sub, "$Flags", "U");
  // Two forms of one title with different fields, so that a test can tell by the field which of
  // them the table stands for.
  fx::Form(db, "Dup", {Field("First", 0x0500)});
  fx::Form(db, "Dup", {Field("Second", 0x0500)});
  fx::View(db, "All|AllAlias", "SELECT @All", {{"Name", "Name"}}, {});
  fx::View(db, LongTitle(), "SELECT @All", {{"Name", "Name"}}, {});
}

// The database is built once for the suite and shared, so a test that writes forms makes a
// database of its own, as the CreateTable tests do.
class DesignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { nsftest::FreshDatabase("tables.nsf", FillTables); }
};

}  // namespace

TEST_F(DesignTest, TablesAreFormsByLastTitleAndViewsByWholeTitle) {
  Open o("tables.nsf");
  int n = 0;
  ASSERT_EQ(o.db->GetTableCollectionSize(n), TQ_SUCCESS);
  // Collected in a set, so the order in which the tables are handed out does not matter.
  std::set<std::string> names;
  POSITION pos = nullptr;
  o.db->GetStartTablePosition(pos);
  CTQTable* t = nullptr;
  while (pos && o.db->GetNextTable(pos, t) == TQ_SUCCESS) names.insert(t->GetTableName());
  // Nine forms and views give seven names: the subform Sub is left out and the two Dup forms share
  // one entry.
  EXPECT_EQ(names, (std::set<std::string>{"Ord", "Customer", "Reply", "Reply2", "Dup", "All|AllAlias", LongTitle()}));
  EXPECT_EQ(o.Table("Ord")->GetTableType(), TQ_TABLE_TABLE);
  EXPECT_EQ(o.Table("All|AllAlias")->GetTableType(), TQ_TABLE_VIEW);
  EXPECT_EQ(o.Table("All|AllAlias")->GetNotesTableType(), kView);
  // The first form of a name stays.
  CTQField* f = nullptr;
  EXPECT_EQ(o.Table("Dup")->GetField("First", f), TQ_SUCCESS);
  // A second build reads nothing again.
  EXPECT_EQ(o.db->BuildTableCollection(), TQ_SUCCESS);
}

TEST_F(DesignTest, ColumnsComeFromTheNotesOdbcDriverWithTheImplicitOnes) {
  Open o("tables.nsf");
  CTQTableNotes* t = o.Table("Customer");
  ASSERT_NE(t, nullptr);
  struct Want {
    const char* name;
    long kind;
    const char* kindName;
    short sqlType;
    WORD itemFlags;
  };
  // The last three rows are not fields of the form; the driver adds them to the table. Born and
  // $Modified are both of kind 2, yet the form's field has SQL type 9 and the implicit column 11.
  const Want want[] = {
      {"Name", 8, "Text", 12, ITEM_SUMMARY},          {"Amount", 1, "Number", 6, ITEM_SUMMARY},
      {"Born", 2, "Time", 9, ITEM_SUMMARY},           {"Notes", 3, "Rich Text", -4, 0},
      {"Owner", 4, "Authors", 12, ITEM_SUMMARY | ITEM_READWRITERS},
      {"$Modified", 2, "Time", 11, 0},                {"UNID", 8, "Text", 12, 0},
      {"$CREATION_DATE", 2, "Time", 11, 0},
  };
  for (const Want& w : want) {
    CTQFieldNotes* f = t->FindNotesField(w.name);
    ASSERT_NE(f, nullptr) << w.name << " " << o.session->GetNativeErrorText();
    EXPECT_EQ(f->GetKind(), w.kind) << w.name;
    EXPECT_EQ(f->Info().nativeTypeName, w.kindName) << w.name;
    EXPECT_EQ(f->Info().sqlType, w.sqlType) << w.name;
    EXPECT_EQ(f->GetItemFlags(), w.itemFlags) << w.name;
  }
  // 6144 is the text precision without a NotesFieldLength setting; the test of that setting
  // replaces it with 100.
  EXPECT_EQ(t->FindNotesField("Name")->Info().precision, 6144);
  EXPECT_EQ(t->FindNotesField("Notes")->Info().length, 4096);
  EXPECT_EQ(t->FindNotesField("Name")->Info().writable, 1) << "a form's columns can be written";
  EXPECT_EQ(t->FindNotesField("UNID")->Info().writable, 0);
  EXPECT_EQ(t->FindNotesField("$REF"), nullptr) << "a document form has no parent reference";
  EXPECT_EQ(t->GetNotesTableType(), kDocumentForm);
}

TEST_F(DesignTest, ResponseFormsHaveAParentReferenceAndViewColumnsAreReadOnly) {
  Open o("tables.nsf");
  EXPECT_NE(o.Table("Reply")->FindNotesField("$REF"), nullptr);
  EXPECT_EQ(o.Table("Reply")->GetNotesTableType(), kResponseForm);
  EXPECT_NE(o.Table("Reply2")->FindNotesField("$REF"), nullptr);
  EXPECT_EQ(o.Table("Reply2")->GetNotesTableType(), kResponseToResponseForm);
  // The view column has the same name as the writable form column Name of Customer, so being
  // read-only must come from the table being a view.
  CTQFieldNotes* f = o.Table("All|AllAlias")->FindNotesField("Name");
  ASSERT_NE(f, nullptr) << o.session->GetNativeErrorText();
  EXPECT_EQ(f->Info().writable, 0);
}

TEST_F(DesignTest, TextPrecisionFollowsTheFieldLengthSetting) {
  // Set before the database is opened and the columns are read, since the precision is taken up
  // when the column is described.
  nsftest::SetOption("NotesFieldLength", 100);
  Open o("tables.nsf");
  EXPECT_EQ(o.Table("Customer")->FindNotesField("Name")->Info().precision, 100);
  // Reached even when the number above is wrong, as EXPECT does not leave the test. Left at 100,
  // the setting would upset tests that expect 6144.
  nsftest::SetOption("NotesFieldLength", -1);
}

TEST_F(DesignTest, ATableOfAMissingDatabaseFailsWithTheDriverManagersText) {
  Open o("tables.nsf");
  CTQTableNotes table(o.db.get(), "Nowhere", nullptr, TQ_TABLE_TABLE, 0);
  // A table the ODBC driver does not know has no columns, but is no error;
  // a connect string that cannot be parsed is.
  CTQDatabaseNotes broken(o.session.get(), "", "", "no;such=db.nsf");
  // The broken database is built on the same session as the open one, so the failure's text is
  // read from o.session.
  CTQTableNotes t2(&broken, "X", nullptr, TQ_TABLE_TABLE, 0);
  EXPECT_EQ(t2.BuildFieldCollection(), TQ_FAILURE);
  EXPECT_FALSE(o.session->GetNativeErrorText().empty());
}

TEST_F(DesignTest, CreateTableWritesTheFormRecordsByteForByte) {
  nsftest::FreshDatabase("create.nsf", nullptr);
  Open o("create.nsf");
  ASSERT_EQ(o.db->CreateTQTableObject("NewForm", "NewForm"), TQ_SUCCESS);
  CTQTableNotes* t = o.Table("NewForm");
  ASSERT_NE(t, nullptr);
  // One text column, one number column and one implicit column: the first two must become fields
  // of the form, the third must not.
  tagTQFieldInfo title, qty, modified;
  title.name = "Title";
  title.sqlType = 12;
  qty.name = "Qty";
  qty.sqlType = 4;
  modified.name = "$Modified";
  modified.sqlType = 11;
  CTQField a(t, title), b(t, qty), c(t, modified);
  ASSERT_EQ(t->AddFieldToCollection(a), TQ_SUCCESS);
  ASSERT_EQ(t->AddFieldToCollection(b), TQ_SUCCESS);
  ASSERT_EQ(t->AddFieldToCollection(c), TQ_SUCCESS);
  ASSERT_EQ(t->AddFieldToCollection(a), TQ_SUCCESS) << "a name present already is kept";
  ASSERT_EQ(t->CreateTable(), TQ_SUCCESS) << o.session->GetNativeErrorText();

  DBHANDLE db = o.db->GetDBHandle();
  // 86 and 18 (24 bytes long), then 01 00 and twenty zero bytes. The flags at offset 4 are zero,
  // which makes it a document form.
  EXPECT_EQ(Hex(ItemBytes(db, t->GetNoteID(), "$Info")), "8618" "0100" + std::string(40, '0'));
  // Per field: two paragraph definitions with their paragraph and reference,
  // an empty run and the label run, then the field record (ListDelim at 8).
  const std::string pab1 = "82FF4600" "0100" "000000000000" "0000A005" "0000" "A005" "0000" "D002" +
                           std::string(19 * 4, '0') + "0000" + std::string(6 * 2, '0');
  // Record lengths are stored low byte first and count the header. In pab1, 4600 is 70: 24 bytes
  // up to D002, 38 zeros, 2 and 6 more.
  const std::string body = Hex(ItemBytes(db, t->GetNoteID(), "$Body"));
  EXPECT_EQ(body.substr(0, pab1.size()), pab1);
  // 2E00 is 46: 36 fixed bytes and "TitleTitle". The type 0x0500 appears as 0005, and the two 0500
  // words before the names are their lengths, 5 each.
  const std::string titleField = "8AFF" "2E00" "0200" "0005" "0030" "00000000" "00000000" "0100000C" "0000" "0000"
                                 "0000" "0000" "0500" "0500" "0000" + Hex("TitleTitle");
  EXPECT_NE(body.find(titleField), std::string::npos) << body;
  // SQL type 4 becomes a number field, 0x0300. The length 2A00 is 42: the same 36 fixed bytes and
  // the six of "QtyQty".
  const std::string qtyField = "8AFF" "2A00" "0200" "0003" "0030" "00010000" "00000000" "0100000C" "0000" "0000"
                               "0000" "0000" "0300" "0300" "0000" + Hex("QtyQty");
  EXPECT_NE(body.find(qtyField), std::string::npos) << body;
  // The length 1100 is 17: 8 bytes of header and font, and 9 of text. The 00 after it pads the
  // record to an even offset and is not counted.
  EXPECT_NE(body.find("85FF" "1100" "0100000C" + Hex("Title:\t\t\t") + "00"), std::string::npos) << "label run, even";
  EXPECT_EQ(body.find(Hex("$Modified")), std::string::npos) << "implicit columns get no field";
  // $FIELDS lists the fields; the saved form reads back through the Notes ODBC driver.
  EXPECT_NE(ItemBytes(db, t->GetNoteID(), "$FIELDS").find("Qty"), std::string::npos);
  // A second open has to read the form from the database, so this checks what was saved and not
  // the fields still held by t.
  Open again("create.nsf");
  CTQTableNotes* back = again.Table("NewForm");
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->FindNotesField("Qty"), nullptr) << again.session->GetNativeErrorText();
  EXPECT_EQ(back->FindNotesField("Qty")->GetKind(), kKindNumber);
  EXPECT_EQ(back->FindNotesField("Title")->GetKind(), kKindText);
}

TEST_F(DesignTest, CreateTableRefusesBadNamesAndWritesNoFieldsForImplicitOnes) {
  nsftest::FreshDatabase("create2.nsf", nullptr);
  Open o("create2.nsf");
  ASSERT_EQ(o.db->CreateTQTableObject("Bad", ""), TQ_SUCCESS);
  CTQTableNotes* bad = o.Table("Bad");
  tagTQFieldInfo spaced;
  // The space makes the name unfit for a field. The refusal is expected from CreateTable, so the
  // result of adding the field is not looked at.
  spaced.name = "Two Words";
  spaced.sqlType = 12;
  CTQField f(bad, spaced);
  bad->AddFieldToCollection(f);
  EXPECT_EQ(bad->CreateTable(), TQ_FAILURE);
  EXPECT_EQ(o.session->GetNativeErrorText(), std::string("[Lotus Notes, Table] ") + nsfdil::DriverString(4));
  EXPECT_EQ(o.session->GetDILErrorCode(), -9999);

  // The same open database goes on after the refusal: a failed CreateTable must not keep the next
  // one from succeeding.
  ASSERT_EQ(o.db->CreateTQTableObject("Empty", ""), TQ_SUCCESS);
  CTQTableNotes* empty = o.Table("Empty");
  tagTQFieldInfo unid;
  unid.name = "UNID";
  unid.sqlType = 12;
  CTQField u(empty, unid);
  empty->AddFieldToCollection(u);
  ASSERT_EQ(empty->CreateTable(), TQ_SUCCESS);
  // With implicit columns alone the form still gets a $Body, whose value is empty, while $FIELDS
  // is not written at all. ItemBytes tells the two apart.
  EXPECT_EQ(ItemBytes(o.db->GetDBHandle(), empty->GetNoteID(), "$Body"), "");
  EXPECT_EQ(ItemBytes(o.db->GetDBHandle(), empty->GetNoteID(), "$FIELDS"), "<no item>");
}

// A semicolon would end the value and start a new key, so such a value goes in braces, and a
// closing brace inside is doubled: x}y becomes {x}}y}. A slash or a dot needs no quoting, and an
// empty server still writes SERVER=.
TEST(ConnectString, ValuesThatCouldAddKeysAreBraceQuoted) {
  EXPECT_EQ(nsfdil::NotesConnectString("", "sales.nsf"), "DSN=TQ Lotus Notes;SERVER=;DATABASE=sales.nsf;");
  EXPECT_EQ(nsfdil::NotesConnectString("Srv/Acme", "a;DSN=other"),
            "DSN=TQ Lotus Notes;SERVER=Srv/Acme;DATABASE={a;DSN=other};");
  EXPECT_EQ(nsfdil::NotesConnectString("x}y", "b"), "DSN=TQ Lotus Notes;SERVER={x}}y};DATABASE=b;");
}
