// Documents as rows: every item kind read into columns of every SQL type (from
// the note and from a view entry's summary), the internal columns, and rows
// written by insert and update, inspected item by item through the Notes
// layer; refused rows are errors with their reason and leave nothing saved.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "notesodbc/driver/notes/documents.h"

#include "platform/notes/fixtures.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/notesapi.h"
#include "platform/notes/testing.h"

#include <gtest/gtest.h>

#include <cstring>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/notes/datetime.h"
#include "notesodbc/driver/tests/driver_env.h"

namespace {

using namespace tqnotes;
using namespace tqnsql;

// Appends the low byte first, as the Notes structures store words: 0x0102 becomes 02 01.
void PutW(std::string& s, WORD w) {
  s.push_back(char(w & 0xFF));
  s.push_back(char(w >> 8));
}

// The structure says which parts the result has: 0 is a date alone, 2 a date and a time. The
// conversion moves the pointer it is given, hence the separate p. Text that cannot be converted
// fails the test and gives a time of zero.
TIMEDATE Time(const char* text, BYTE structure = 2) {
  TIMEDATE t{};
  std::string s = text;
  char* p = s.data();
  TFMT fmt{0, 0, 0, structure};
  EXPECT_EQ(ConvertTextToTIMEDATE(nullptr, &fmt, &p, WORD(s.size()), &t), NOERROR) << text;
  return t;
}

// If the value is left untouched the column counts as given and NULL, which the insert and update
// tests rely on.
FieldInfo Column(const std::string& name, int16_t type) {
  FieldInfo f;
  f.fieldName = name;
  f.dataType = type;
  return f;
}

// An item of a saved note: its type, flags and value after the type word.
struct Item {
  // Stays false if the note has no item of that name, so a missing item can be told from an empty
  // one.
  bool present = false;
  WORD type = 0, flags = 0;
  std::string value;
};

// Goes through the items by index until the call fails, which marks the end, and returns the first
// one with exactly this name. It opens the note afresh, so it sees what was saved and not what the
// driver holds in memory.
Item ReadStored(DBHANDLE db, NOTEID id, const std::string& name) {
  Item it;
  NOTEHANDLE note = 0;
  EXPECT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
  for (WORD i = 0;; ++i) {
    char n[256] = {0};
    BLOCKID item{}, value{};
    DWORD len = 0;
    WORD type = 0, flags = 0;
    // One byte of the buffer is held back so that the name always ends in a zero.
    if (NSFItemByIndex(note, i, n, sizeof n - 1, &flags, &item, &type, &value, &len) != NOERROR) break;
    if (name != n) continue;
    const BYTE* p = static_cast<const BYTE*>(OSLockBlock(value));
    // The value block begins with the type word, which is left out: the data starts 2 bytes in and
    // is 2 bytes shorter. It is copied while the block is locked, as the pointer is good only
    // until the unlock.
    it = {true, type, flags, std::string(reinterpret_cast<const char*>(p + 2), len - 2)};
    OSUnlockBlock(value);
    break;
  }
  // Both ways out of the loop, match and end of items, pass here, so the note is always closed.
  NSFNoteClose(note);
  return it;
}

// The stored form of a text list: the number of entries, then all lengths, then all texts without
// separators. For x and y that is 02 00 01 00 01 00 followed by "xy".
std::string TextList(const std::vector<std::string>& entries) {
  std::string v;
  PutW(v, WORD(entries.size()));
  for (auto& e : entries) PutW(v, WORD(e.size()));
  for (auto& e : entries) v += e;
  return v;
}

// Asks for documents changed since a time of zero and counts the IDs in the table returned. The
// caller owns that table, so it is destroyed here. Tests compare the count before and after to
// show that a refused row left no document.
int CountDocuments(DBHANDLE db) {
  DHANDLE table = 0;
  TIMEDATE until{};
  EXPECT_EQ(NSFDbGetModifiedNoteTable(db, NOTE_CLASS_DOCUMENT, TIMEDATE{}, &until, &table), NOERROR);
  int n = int(IDEntries(table));
  IDDestroyTable(table);
  return n;
}

class DocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drivertest::EnsureSetUp();
    // The records are filled in by hand here and no ODBC connection is made, so a setting the row
    // functions need has to be given in this method.
    db = fx::Database("rows.nsf", "Rows");
    ASSERT_NE(db, 0u);
    dbc.notesDb = db;
    // Kept small so that a short test value already goes past the limit: the item of 60 characters
    // is cut to 40.
    dbc.limits.maxVarcharLen = 40;
    dbc.limits.maxLongVarcharLen = 200;
    stmt.dbc = &dbc;
    stmt.options[1] = 0;  // no compute with form unless a test asks for it
    ctx().connection = &dbc;
    ctx().database = db;
    // The form kind decides what the FormType column shows: 0 reads as "Document", 1 as "Response
    // to document".
    SysRelation order;
    order.name = "Order";
    order.formKind = 0;
    SysRelation reply;
    reply.name = "Reply";
    reply.formKind = 1;
    dbc.catalog.relations = {order, reply};
  }
  void TearDown() override { NSFDbClose(db); }
  // This is the statement's own context, not a copy, so errors reported through either one are
  // seen by both.
  IsamContext& ctx() { return stmt.isam; }

  // The list holds pointers into cols, so the values read land in the caller's vector. The source
  // member decides where they come from: the note by default, or the summary of a view entry once
  // a test sets it up.
  int Read(NOTEID id, std::vector<FieldInfo>& cols, const std::string& table = "Order") {
    FieldList list;
    for (auto& c : cols) list.push_back(&c);
    return IsamGetRowValues(ctx(), source, table, id, list);
  }
  // Like Read, it passes pointers to the caller's columns. The tests meet three results: 0 for a
  // row written, 1 for a row refused and -1 for an error.
  int Insert(std::vector<FieldInfo>& cols, NOTEID* id, const std::string& table = "Order") {
    FieldList list;
    for (auto& c : cols) list.push_back(&c);
    return IsamInsertNote(stmt, ctx(), table, list, id);
  }

  DBHANDLE db = 0;
  DbcRecord dbc;
  StmtRecord stmt;
  RowSource source;
};

TEST_F(DocumentsTest, EveryItemKindIntoEveryColumnType) {
  // The length of 17 for Body is needed because the text contains a zero byte, the line break of
  // Notes text; without it the string would end after "line one".
  NOTEID id = fx::Document(
      db, {{"Form", std::string("Order")},
           {"Title", std::string("Hello")},
           {"Body", std::string("line one\0line two", 17)},
           {"Tags", std::vector<std::string>{"a", "b"}},
           {"Amount", 12.5},
           {"Amounts", std::vector<double>{3, 4}},
           {"When", Time("03/15/1997 10:20:30")},
           {"Day", Time("03/15/1997", 0)},
           {"Times", std::vector<TIMEDATE>{Time("03/15/1997 10:20:30"), Time("03/16/1997 11:00:00")}},
           {"Price", std::string("12.5")},
           {"Junk", std::string("abc")},
           {"DateText", std::string("03/15/1997")},
           {"Empty", std::string("")},
           {"EmptyList", std::vector<std::string>{""}},
           {"Long", std::string(60, 'x')}});
  ASSERT_NE(id, 0u);
  {  // rich text, which has no summary flag
    NOTEHANDLE note = 0;
    ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
    std::string rt = fx::RichText({"para one", "para two"});
    // The flags are 0, so this item can be read from the note but would not appear in a summary.
    ASSERT_EQ(NSFItemAppend(note, 0, "Rich", 4, TYPE_COMPOSITE, rt.data(), DWORD(rt.size())), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteClose(note);
  }
  // Lists become text joined by semicolons, while a number or time column takes the first entry: 3
  // and 4 read as "3;4" or as 3. A value that cannot be converted, an empty text and a missing
  // item give NULL and do not fail the row.
  struct Case {
    const char* item;
    int16_t type;
    const char* text;  // null: NULL; for numeric columns the number below
    double number;
  } cases[] = {
      {"Title", SQL_VARCHAR, "Hello", 0},
      {"Body", SQL_VARCHAR, "line one\r\nline two", 0},
      {"Tags", SQL_VARCHAR, "a;b", 0},
      {"Amount", SQL_DOUBLE, "", 12.5},
      {"Amount", SQL_VARCHAR, "12.5", 0},
      {"Amounts", SQL_INTEGER, "", 3},
      {"Amounts", SQL_VARCHAR, "3;4", 0},
      {"When", SQL_TIMESTAMP, "1997-03-15 10:20:30", 0},
      {"When", SQL_VARCHAR, "1997-03-15 10:20:30", 0},
      {"When", SQL_DATE, "1997-03-15", 0},
      {"When", SQL_TIME, "10:20:30", 0},
      {"Day", SQL_DATE, "1997-03-15", 0},
      {"Day", SQL_TIME, nullptr, 0},
      {"Times", SQL_TIMESTAMP, "1997-03-15 10:20:30", 0},
      {"Price", SQL_DOUBLE, "", 12.5},
      {"Junk", SQL_DOUBLE, nullptr, 0},
      {"Title", SQL_DATE, nullptr, 0},
      {"DateText", SQL_DATE, "1997-03-15", 0},
      {"Amount", SQL_DATE, nullptr, 0},
      {"Tags", SQL_DOUBLE, nullptr, 0},
      {"Tags", SQL_DATE, nullptr, 0},
      {"Empty", SQL_VARCHAR, nullptr, 0},
      {"EmptyList", SQL_VARCHAR, nullptr, 0},
      {"Missing", SQL_VARCHAR, nullptr, 0},
      {"Missing", SQL_DOUBLE, nullptr, 0},
      {"Long", SQL_VARCHAR, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0},  // cut to MaxVarcharLen (40)
      {"Rich", SQL_LONGVARCHAR, "para one\r\npara two", 0},
      {"Rich", SQL_DOUBLE, nullptr, 0},
      {"Rich", SQL_DATE, nullptr, 0},
      {"Title", 0, nullptr, 0},
  };
  std::vector<FieldInfo> cols;
  for (auto& c : cases) {
    cols.push_back(Column(c.item, c.type));
    // A conversion that left its column alone instead of setting NULL would be caught by this
    // text.
    cols.back().value.SetText("stale value of an earlier row");
  }
  // All cases are read in one call, which also shows that one item can feed several columns of
  // different types and that a NULL in one does not disturb the rest.
  ASSERT_EQ(Read(id, cols), 0) << ctx().errorText;
  for (size_t i = 0; i < cols.size(); ++i) {
    const Case& c = cases[i];
    const EngineValue& v = cols[i].value;
    SCOPED_TRACE(std::string(c.item) + " as type " + std::to_string(c.type));
    // The types 2 to 8 are the ODBC numbers from SQL_NUMERIC to SQL_DOUBLE and are compared as
    // numbers. SQL_DATE begins at 9, so dates and times are compared as text, like the character
    // types.
    if (!c.text) {
      EXPECT_TRUE(v.null) << v.text;
    } else if (c.type >= 2 && c.type <= 8) {
      ASSERT_FALSE(v.null);
      EXPECT_EQ(v.number, c.number);
    } else {
      ASSERT_FALSE(v.null);
      EXPECT_EQ(v.text, c.text);
    }
  }
}

// The same columns are read twice, first with a view entry's summary at hand and then for a
// descending scan, to show which source wins and that empty means NULL in both.
TEST_F(DocumentsTest, SummaryAndNoteFollowOneRule) {
  NOTEID id = fx::Document(db, {{"Form", std::string("Order")}, {"Title", std::string("from note")},
                                {"Blank", std::string("")}, {"Extra", std::string("only in note")}});
  // An entry summary: Title with another text (to show which source is read)
  // and an empty Blank.
  std::string names[] = {"Title", "Blank"};
  std::string values[] = {"from summary", ""};
  std::string table, body;
  // The number of items comes first, then the two lengths for each item, and only then the names
  // and values.
  PutW(body, 2);
  for (int i = 0; i < 2; ++i) {
    PutW(body, WORD(names[i].size()));
    // The 2 extra bytes are the type word in front of the value, so even the empty Blank has a
    // length of 2.
    PutW(body, WORD(values[i].size() + 2));
  }
  for (int i = 0; i < 2; ++i) {
    body += names[i];
    PutW(body, TYPE_TEXT);
    body += values[i];
  }
  // The leading length counts itself. The body has 2 + 8 + 19 + 7 = 36 bytes, so 38 is written.
  PutW(table, WORD(body.size() + 2));
  table += body;
  source.levelled = true;
  // The source holds just a pointer, so table must not change or go away while Read uses it.
  source.summary = table.data();
  std::vector<FieldInfo> cols = {Column("Title", SQL_VARCHAR), Column("Blank", SQL_VARCHAR),
                                 Column("Extra", SQL_VARCHAR), Column("Gone", SQL_VARCHAR)};
  // The added "!" proves that the formula was evaluated; a plain copy of the item would give the
  // same text without it.
  cols[2].itemName = "Extra + \"!\"";
  cols[3].itemName = "Gone";
  for (auto& c : cols) c.value.SetText("stale");
  ASSERT_EQ(Read(id, cols), 0) << ctx().errorText;
  EXPECT_EQ(cols[0].value.text, "from summary");
  EXPECT_TRUE(cols[1].value.null);  // empty in the summary: NULL, as an empty item of the note
  EXPECT_EQ(cols[2].value.text, "only in note!");  // not in the summary: the item-name formula on the note
  EXPECT_TRUE(cols[3].value.null);

  // Descending scans evaluate the item-name formula on the note.
  source.descending = true;
  ASSERT_EQ(Read(id, cols), 0);
  EXPECT_EQ(cols[0].value.text, "from note");
  EXPECT_TRUE(cols[1].value.null);
}

TEST_F(DocumentsTest, InternalColumns) {
  NOTEID parent = fx::Document(db, {{"Form", std::string("Order")}});
  NOTEID reply = fx::Response(db, parent, {{"Form", std::string("Reply")}});
  // A document without a Form item, for the universal relation further down.
  NOTEID bare = fx::Document(db, {{"Title", std::string("no form")}});
  {
    NOTEHANDLE note = 0;
    ASSERT_EQ(NSFNoteOpen(db, parent, 0, &note), NOERROR);
    // Two items of the same name, so that the $FILE column has something to count beyond a single
    // one.
    for (int i = 0; i < 2; ++i) ASSERT_EQ(NSFItemAppend(note, 0, "$FILE", 5, TYPE_OBJECT, "obj", 3), NOERROR);
    ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
    NSFNoteClose(note);
  }
  // Later checks use the column's place in this list: 0 NoteID, 1 $REF, 2 $FILE, 3 Form, 4
  // FormType, 5 $Created, 6 $Modified.
  auto read = [&](NOTEID id, const std::string& table) {
    std::vector<FieldInfo> cols = {Column("NoteID", SQL_INTEGER),   Column("$REF", SQL_INTEGER),
                                   Column("$FILE", SQL_INTEGER),    Column("Form", SQL_VARCHAR),
                                   Column("FormType", SQL_VARCHAR), Column("$Created", SQL_TIMESTAMP),
                                   Column("$Modified", SQL_TIMESTAMP)};
    EXPECT_EQ(Read(id, cols, table), 0) << ctx().errorText;
    return cols;
  };
  auto p = read(parent, "Order");
  EXPECT_EQ(p[0].value.number, double(parent));
  // A main document has no parent, which reads as 0 and not as NULL.
  EXPECT_EQ(p[1].value.number, 0.0);
  EXPECT_EQ(p[2].value.number, 2.0);
  EXPECT_EQ(p[3].value.text, "Order");
  EXPECT_EQ(p[4].value.text, "Document");
  // The times differ with every run, so only the length is checked: 10 characters of date, a space
  // and 8 of time.
  EXPECT_EQ(p[5].value.text.size(), 19u);
  EXPECT_EQ(p[6].value.text.size(), 19u);
  auto r = read(reply, "Reply");
  // The column gives the parent as a note ID, the same number the parent shows in its own NoteID
  // column.
  EXPECT_EQ(r[1].value.number, double(parent));
  EXPECT_EQ(r[2].value.number, 0.0);
  EXPECT_EQ(r[4].value.text, "Response to document");
  // Read through a view entry the internal columns open the note themselves.
  std::string emptySummary = "\x04\x00\x00\x00";
  // This setting lasts for every later Read until source is reset below.
  source.levelled = true;
  source.summary = emptySummary.data();
  r = read(reply, "Reply");
  EXPECT_EQ(r[1].value.number, double(parent));
  EXPECT_EQ(r[3].value.text, "Reply");
  // Back to a default source, so that the reads below come from the note again.
  source = RowSource();
  // The universal relation reads Form from the note; a note without one has
  // no Form and no form kind.
  auto b = read(bare, "");
  // The empty table name stands for the universal relation.
  EXPECT_TRUE(b[3].value.null);
  EXPECT_TRUE(b[4].value.null);
  auto u = read(reply, "");
  EXPECT_EQ(u[3].value.text, "Reply");
}

TEST_F(DocumentsTest, InsertWritesItemsTypesAndFlags) {
  std::vector<FieldInfo> cols = {Column("Tags", SQL_VARCHAR),  Column("Plain", SQL_VARCHAR),
                                 Column("Body", SQL_VARCHAR),  Column("Amount", SQL_DOUBLE),
                                 Column("When", SQL_TIMESTAMP), Column("Day", SQL_DATE),
                                 Column("Owners", SQL_VARCHAR), Column("Readers", SQL_VARCHAR),
                                 Column("People", SQL_VARCHAR), Column("Memo", SQL_LONGVARCHAR),
                                 Column("Nothing", SQL_VARCHAR), Column("Dflt", SQL_VARCHAR)};
  // Tags and Plain get the same text. Only the column marked as multi-valued is split at the
  // semicolon into a list; the other keeps it as a character.
  cols[0].multiValue = true;
  cols[0].value.SetText("x;y");
  cols[1].value.SetText("x;y");
  cols[2].value.SetText("l1\r\nl2");
  cols[3].value.SetNumber(7);
  cols[4].value.SetText("1997-03-15 10:20:30");
  cols[5].value.SetText("1997-03-15");
  // The kinds 4, 5 and 6 differ in the item flags they lead to: names with read-write access,
  // names with read access, and names alone.
  cols[6].notesKind = 4;
  cols[6].value.SetText("Jane Doe/Acme");
  cols[7].notesKind = 5;
  cols[7].value.SetText("Jane Doe/Acme");
  cols[8].notesKind = 6;
  cols[8].value.SetText("Jane Doe/Acme");
  // A long text column is stored without the summary flag, unlike the other text columns.
  cols[9].value.SetText("long text");
  cols[11].hasValue = false;  // not given: its default formula fills it
  // The value is a formula, so the text carries its own quotes; the item stored is the bare text.
  cols[11].defaultValue = "\"from default\"";
  NOTEID id = 0;
  ASSERT_EQ(Insert(cols, &id), 0) << ctx().errorText;
  ASSERT_NE(id, 0u);

  Item form = ReadStored(db, id, "Form");
  EXPECT_EQ(form.type, TYPE_TEXT);
  EXPECT_EQ(form.value, "Order");
  // The line break in Body is stored as a single zero byte, so "l1", CR, LF and "l2" take 5 bytes
  // in the item.
  struct Expect {
    const char* name;
    WORD type, flags;
    std::string value;
  } expected[] = {
      {"Tags", TYPE_TEXT_LIST, ITEM_SUMMARY, TextList({"x", "y"})},
      {"Plain", TYPE_TEXT, ITEM_SUMMARY, "x;y"},
      {"Body", TYPE_TEXT, ITEM_SUMMARY, std::string("l1\0l2", 5)},
      {"Owners", TYPE_TEXT, ITEM_SUMMARY | ITEM_NAMES | ITEM_READWRITERS, "Jane Doe/Acme"},
      {"Readers", TYPE_TEXT, ITEM_SUMMARY | ITEM_NAMES | ITEM_READERS, "Jane Doe/Acme"},
      {"People", TYPE_TEXT, ITEM_SUMMARY | ITEM_NAMES, "Jane Doe/Acme"},
      {"Memo", TYPE_TEXT, 0, "long text"},
      {"Dflt", TYPE_TEXT, ITEM_SUMMARY, "from default"},
  };
  for (auto& e : expected) {
    Item it = ReadStored(db, id, e.name);
    ASSERT_TRUE(it.present) << e.name;
    EXPECT_EQ(it.type, e.type) << e.name;
    // The sign flag is masked out, so the comparison covers just the flags that follow from the
    // column.
    EXPECT_EQ(it.flags & ~ITEM_SIGN, e.flags) << e.name;
    EXPECT_EQ(it.value, e.value) << e.name;
  }
  Item amount = ReadStored(db, id, "Amount");
  ASSERT_EQ(amount.type, TYPE_NUMBER);
  double d = 0;
  // The bytes are copied because a string's data need not be aligned for a double.
  std::memcpy(&d, amount.value.data(), 8);
  EXPECT_EQ(d, 7.0);
  Item when = ReadStored(db, id, "When");
  ASSERT_EQ(when.type, TYPE_TIME);
  TIMEDATE t{};
  std::memcpy(&t, when.value.data(), 8);
  std::string back;
  ASSERT_EQ(TimeToSqlText(t, SQL_TIMESTAMP, &back), 0);
  EXPECT_EQ(back, "1997-03-15 10:20:30");
  EXPECT_EQ(ReadStored(db, id, "Day").type, TYPE_TIME);
  // A column given as NULL writes no item at all, so it later reads as a missing one.
  EXPECT_FALSE(ReadStored(db, id, "Nothing").present);

  // Read back as a row, the written values come out as they went in.
  std::vector<FieldInfo> again = cols;
  // The copies keep type, kind and the multi-value mark but lose their values, so what is compared
  // below can only come from the stored note.
  for (auto& c : again) c.value.SetNull();
  ASSERT_EQ(Read(id, again), 0);
  EXPECT_EQ(again[0].value.text, "x;y");
  EXPECT_EQ(again[2].value.text, "l1\r\nl2");
  EXPECT_EQ(again[4].value.text, "1997-03-15 10:20:30");
  EXPECT_EQ(again[5].value.text, "1997-03-15");
}

TEST_F(DocumentsTest, RefusedRowsAreNotWritten) {
  int before = CountDocuments(db);
  NOTEID id = 0;
  // All columns NULL.
  std::vector<FieldInfo> nulls = {Column("A", SQL_VARCHAR), Column("B", SQL_DOUBLE)};
  // A result of 1 means the row was refused: there is a reason in errorText, but errorPresent
  // stays false. A result of -1 sets errorPresent as well.
  EXPECT_EQ(Insert(nulls, &id), 1);
  EXPECT_EQ(ctx().errorText, "Record has no non-NULL items");
  EXPECT_FALSE(ctx().errorPresent);
  // A column's validation formula.
  std::vector<FieldInfo> invalid = {Column("Qty", SQL_DOUBLE)};
  invalid[0].value.SetNumber(20);
  // A formula that ends in @Failure supplies the message itself. With a plain false result, as in
  // the next case, the message names the column.
  invalid[0].validation = "@If(Qty < 10; 1; @Failure(\"Qty must be below 10\"))";
  EXPECT_EQ(Insert(invalid, &id), 1);
  EXPECT_EQ(ctx().errorText, "Qty must be below 10");
  invalid[0].validation = "Qty < 10";
  EXPECT_EQ(Insert(invalid, &id), 1);
  EXPECT_EQ(ctx().errorText, "Field Qty did not pass validation");
  // A validation formula judges a column the row does not give.
  std::vector<FieldInfo> absent = {Column("Title", SQL_VARCHAR), Column("Qty", SQL_DOUBLE)};
  absent[0].value.SetText("t");
  // The column is not part of the row, so no item Qty exists when its formula runs. Its validation
  // must still run and refuse the row.
  absent[1].hasValue = false;
  absent[1].validation = "@IsAvailable(Qty)";
  EXPECT_EQ(Insert(absent, &id), 1);
  EXPECT_EQ(ctx().errorText, "Field Qty did not pass validation");
  // A failing translation formula.
  std::vector<FieldInfo> translated = {Column("Title", SQL_VARCHAR)};
  translated[0].value.SetText("t");
  // Title is text and cannot be multiplied, so the translation fails and the reason names the
  // column.
  translated[0].translation = "Title * 2";
  EXPECT_EQ(Insert(translated, &id), 1);
  EXPECT_NE(ctx().errorText.find("Title"), std::string::npos);
  // A date Notes cannot take is an error, not a half-written row.
  std::vector<FieldInfo> badDate = {Column("Title", SQL_VARCHAR), Column("Day", SQL_DATE)};
  badDate[0].value.SetText("t");
  // February has no 30th day.
  badDate[1].value.SetText("1997-02-30");
  // Cleared so that the check after the insert shows the flag being set by this call.
  ctx().errorPresent = false;
  EXPECT_EQ(Insert(badDate, &id), -1);
  EXPECT_TRUE(ctx().errorPresent);
  EXPECT_FALSE(ctx().errorText.empty());
  // One count after all the refusals is enough, since a document left by any of them would raise
  // it.
  EXPECT_EQ(CountDocuments(db), before);

  // A passing translation rewrites the item with the summary flag alone.
  translated[0].translation = "Title + \"!\"";
  ASSERT_EQ(Insert(translated, &id), 0) << ctx().errorText;
  Item it = ReadStored(db, id, "Title");
  EXPECT_EQ(it.value, "t!");
  EXPECT_EQ(it.flags & ~ITEM_SIGN, ITEM_SUMMARY);
}

// Makes the Notes calls of an insert fail one by one, then the save of an update. The result must
// be -1 each time, with the database as it was.
TEST_F(DocumentsTest, NotesFailuresAreErrorsNotRows) {
  int before = CountDocuments(db);
  std::vector<FieldInfo> cols = {Column("Title", SQL_VARCHAR)};
  cols[0].value.SetText("t");
  cols[0].translation = "Title + \"!\"";
  NOTEID id = 0;
  for (const char* call : {"NSFNoteUpdate", "NSFItemAppend", "NSFNoteCreate"}) {
    // The second append is the translated item.
    test::FailCall(call, std::string(call) == "NSFItemAppend" ? 3 : 1);
    // The context is shared by all passes, so without this the second pass could succeed on the
    // flag of the first.
    ctx().errorPresent = false;
    EXPECT_EQ(Insert(cols, &id), -1) << call;
    EXPECT_TRUE(ctx().errorPresent) << call;
    // Cleared before anything else runs, so that a failure still waiting cannot strike the next
    // pass or the count.
    test::ClearFailures();
  }
  EXPECT_EQ(CountDocuments(db), before);
  NOTEID doc = fx::Document(db, {{"Form", std::string("Order")}, {"Title", std::string("kept")}});
  test::FailCall("NSFNoteUpdate", 1);
  // The item is changed in the open note before the save fails. Since the save is what makes it
  // last, the stored Title must still be "kept".
  EXPECT_EQ(IsamUpdateNote(stmt, ctx(), doc, {&cols[0]}), -1);
  test::ClearFailures();
  EXPECT_EQ(ReadStored(db, doc, "Title").value, "kept");
}

TEST_F(DocumentsTest, ComputeWithForm) {
  // The form has an entry field with a check and a computed field that depends on it, so both
  // effects of computing with the form can be seen.
  fx::FormField qty;
  qty.name = "Qty";
  qty.type = 1;
  qty.validation = "@If(Qty < 10; 1; @Failure(\"Too many\"))";
  fx::FormField total;
  total.name = "Total";
  total.type = 1;
  total.flags = 0x4;  // computed
  total.defaultFormula = "Qty * 2";
  // The name has to be that of the table, as the row's form is the one that is computed.
  ASSERT_NE(fx::Form(db, "Order", {qty, total}), 0u);
  int before = CountDocuments(db);
  // Option 1 switches computing with the form on. Option 2 decides how a failure of the form
  // counts: set to 1 the row is refused with result 1, set to 0 it is an error with result -1.
  stmt.options[1] = 1;
  stmt.options[2] = 1;
  std::vector<FieldInfo> cols = {Column("Qty", SQL_DOUBLE)};
  cols[0].value.SetNumber(20);
  NOTEID id = 0;
  EXPECT_EQ(Insert(cols, &id), 1);
  EXPECT_EQ(ctx().errorText, "Too many");
  // With option 2 set, the form's message is a reason and not an error.
  EXPECT_FALSE(ctx().errorPresent);
  EXPECT_EQ(CountDocuments(db), before);
  // Without the error option the form's failure is an error.
  stmt.options[2] = 0;
  EXPECT_EQ(Insert(cols, &id), -1);
  EXPECT_TRUE(ctx().errorPresent);
  EXPECT_EQ(CountDocuments(db), before);

  stmt.options[2] = 1;
  cols[0].value.SetNumber(4);
  // Total is not among the columns given; the form adds it to the note as 4 * 2 = 8.
  ASSERT_EQ(Insert(cols, &id), 0) << ctx().errorText;
  Item t = ReadStored(db, id, "Total");
  ASSERT_EQ(t.type, TYPE_NUMBER);
  double d = 0;
  std::memcpy(&d, t.value.data(), 8);
  EXPECT_EQ(d, 8.0);
  // An update is computed as well and refused the same way.
  cols[0].value.SetNumber(30);
  // 30 fails the same check. The read that follows must still find the 4 from the insert.
  EXPECT_EQ(IsamUpdateNote(stmt, ctx(), id, {&cols[0]}), 1);
  std::vector<FieldInfo> read = {Column("Qty", SQL_DOUBLE)};
  ASSERT_EQ(Read(id, read), 0);
  EXPECT_EQ(read[0].value.number, 4.0);
}

TEST_F(DocumentsTest, UpdateAndDelete) {
  NOTEID id = fx::Document(db, {{"Form", std::string("Order")}, {"Title", std::string("old")}, {"Amount", 5.0},
                                {"Keep", std::string("kept")}});
  std::vector<FieldInfo> cols = {Column("Title", SQL_VARCHAR), Column("Amount", SQL_DOUBLE)};
  // Only Title gets a value; Amount stays NULL.
  cols[0].value.SetText("new");
  ASSERT_EQ(IsamUpdateNote(stmt, ctx(), id, {&cols[0], &cols[1]}), 0) << ctx().errorText;
  EXPECT_EQ(ReadStored(db, id, "Title").value, "new");
  EXPECT_FALSE(ReadStored(db, id, "Amount").present);  // set to NULL: the item is gone
  // An item that is not in the list is left alone.
  EXPECT_EQ(ReadStored(db, id, "Keep").value, "kept");

  // No document has this ID, so there is nothing to open and the update is an error.
  EXPECT_EQ(IsamUpdateNote(stmt, ctx(), 0x3FFFF0, {&cols[0]}), -1);
  EXPECT_TRUE(ctx().errorPresent);

  ctx().errorPresent = false;
  ASSERT_EQ(IsamDeleteNote(ctx(), id), 0);
  std::vector<FieldInfo> read = {Column("Title", SQL_VARCHAR)};
  // A deleted document is an error when read by its ID, not an empty row.
  EXPECT_EQ(Read(id, read), -1);
  EXPECT_TRUE(ctx().errorPresent);

  IsamContext none;
  // Has a connection but no database, which must be reported before the note is touched.
  none.connection = &dbc;
  EXPECT_EQ(IsamDeleteNote(none, id), -1);
  EXPECT_EQ(none.errorCode, 61671);
}

// Reading by ID must not hand out a note that the table or view would not contain; such a note
// gives 100, the ODBC code for no data.
TEST_F(DocumentsTest, NoteValuesByIdBelongToTheirTableOrView) {
  NOTEID small = fx::Document(db, {{"Form", std::string("Order")}, {"Amount", 5.0}});
  NOTEID big = fx::Document(db, {{"Form", std::string("Order")}, {"Amount", 20.0}});
  NOTEID other = fx::Document(db, {{"Form", std::string("Other")}, {"Amount", 1.0}});
  // Of the three amounts, 5, 20 and 1, only 20 passes the view's selection.
  ASSERT_NE(fx::View(db, "Big", "SELECT Amount > 10", {{"Amount", "Amount", "", 1}}, {{"Amount"}}), 0u);
  std::vector<FieldInfo> cols = {Column("Amount", SQL_DOUBLE), Column("NoteID", SQL_INTEGER)};
  FieldList list = {&cols[0], &cols[1]};
  // The note exists, but its form is Other and not Order.
  EXPECT_EQ(IsamGetNoteValues(ctx(), source, "Order", other, list), 100);
  ASSERT_EQ(IsamGetNoteValues(ctx(), source, "Order", small, list), 0);
  EXPECT_EQ(cols[0].value.number, 5.0);
  EXPECT_EQ(cols[1].value.number, double(small));
  // The universal relation takes any form, its columns computed by formula.
  cols[0].itemName = "Amount";
  ASSERT_EQ(IsamGetNoteValues(ctx(), source, "", other, list), 0);
  EXPECT_EQ(cols[0].value.number, 1.0);
  // Through a view the note must pass the view's selection.
  source.levelled = true;
  EXPECT_EQ(IsamGetNoteValues(ctx(), source, "Big", small, list), 100);
  ASSERT_EQ(IsamGetNoteValues(ctx(), source, "Big", big, list), 0);
  EXPECT_EQ(cols[0].value.number, 20.0);
  // The first read through the view keeps its selection formula in source, so later reads need not
  // look the view up again. A RowSource therefore belongs to one view and must not be used for a
  // second.
  EXPECT_TRUE(source.viewFormulaKnown);
  EXPECT_EQ(IsamGetNoteValues(ctx(), source, "Nowhere", big, list), 0);  // the cached formula serves the scan
  RowSource fresh;
  fresh.levelled = true;
  // Without a kept formula the view has to be found by name, and a name that does not exist is an
  // error.
  EXPECT_EQ(IsamGetNoteValues(ctx(), fresh, "Nowhere", big, list), -1);

  EXPECT_EQ(IsamIsMainDocument(ctx(), small), 1);
  NOTEID reply = fx::Response(db, small, {{"Form", std::string("Reply")}});
  // A response has a parent and so is not a main document.
  EXPECT_EQ(IsamIsMainDocument(ctx(), reply), 0);
}

}  // namespace
