// Writing documents: inserts by field kind, conversions refused, searched
// updates and deletes, appended rich text, attachments and response threads.
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "drivers/notes/tests/notes_env.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/tqserverutil/tqvalue.h"
#include "platform/notes/lnnotes.h"
#include "platform/notes/testing.h"
#include "testsupport/tq_test_env.h"

using namespace tqnotes;
using nsftest::Bound;
using nsftest::Open;

namespace {

// Exercises writing to a Notes database through access definitions, and checks the outcome either
// on the stored documents or through a select. The fixture gives each test a fresh database with
// the form and view built here. A test binds buffers to columns, adds the bound fields to a
// definition, then prepares and executes it. The definition works with the buffers of the test
// itself, so a value set after PrepareSQL is the one the next execution uses. Refused writes are
// judged by the result code together with the error text left on the session.
void Items(DBHANDLE db) {
  auto field = [](const char* name, WORD type) {
    fx::FormField f;
    f.name = name;
    f.type = type;
    return f;
  };
  fx::Form(db, "Item", {field("Title", 0x0500), field("Qty", 0x0300), field("Due", 0x0400), field("Body", 0x0001),
                        field("Tags", 0x0501), field("Dates", 0x0401)});
  fx::View(db, "Titles", "SELECT Form = \"Item\"", {{"Title", "Title", "", 1}}, {{"Title"}});
}

struct Row {
  std::unique_ptr<Bound> title, qty, due, body;
};

// A timestamp bound as C type 11.
void SetStamp(Bound& b, TQTimestamp ts) {
  // The structure is copied as raw bytes, so the bound buffer must hold at least that many. The
  // indicator then carries the same byte count.
  std::memcpy(b.buffer.data(), &ts, sizeof ts);
  b.indicator = sizeof ts;
}

// The documents of the form, by a plain search.
std::vector<LNDocument> Docs(Open& o, const std::string& formula = "Form = \"Item\"") {
  LNNoteArray notes;
  LNDatabase db = o.db->GetNotesDB();
  db.Search(LNFormula(formula), &notes);
  std::vector<LNDocument> out;
  for (LNINT i = 0; i < notes.GetCount(); ++i) {
    // Opened before it is copied out, because callers go on to read items from the returned
    // documents.
    notes[i].Open();
    out.push_back(notes[i]);
  }
  return out;
}

LNDatetime DateItem(LNDocument& d, const char* name) {
  LNItem item;
  d.GetItem(name, &item);
  LNDatetimes t(item);
  // An item without values gives a default LNDatetime, so no first element is read from an empty
  // list.
  return t.GetCount() ? t[0] : LNDatetime();
}

class WriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter lives across tests of one run, giving write1.nsf, write2.nsf and so on, so no
    // test finds documents written by an earlier one.
    static int n = 0;
    path = "write" + std::to_string(++n) + ".nsf";
    nsftest::FreshDatabase(path, Items);
    o = std::make_unique<Open>(path);
    table = o->Table("Item");
    // A fatal failure in SetUp makes the framework skip the test body, so tests may use the table
    // without checking it.
    ASSERT_NE(table, nullptr);
  }
  // Each call uses a new definition, so neither the field list nor the prepared state carries over
  // from one insert to the next. The definition is given pointers to the fields, so the Bound
  // objects must live until the call returns. Callers see the result of ExecuteSQL.
  TQLong Insert(const std::vector<Bound*>& fields) {
    CTQAccessDefNotes def(TQ_ACCESSDEF_STATEMENT, table, TQ_ACCESS_INSERT, "");
    for (Bound* b : fields) def.AddToFields(b->field.get());
    def.PrepareSQL();
    return def.ExecuteSQL();
  }
  std::string path;
  std::unique_ptr<Open> o;
  CTQTableNotes* table = nullptr;
};

}  // namespace

TEST_F(WriteTest, InsertWritesEachKindAndReadsBackAsWritten) {
  Bound title(table, "Title", 1, 12, TQ_INOUT_IN), qty(table, "Qty", 1, 8, TQ_INOUT_IN),
      due(table, "Due", 11, 11, TQ_INOUT_IN), body(table, "Body", 1, -1, TQ_INOUT_IN);
  title.SetText("line1\r\nline2");
  qty.SetText("12.5");
  SetStamp(due, {1999, 5, 17, 10, 30, 0, 0});
  body.SetText("rich\r\ntext");
  ASSERT_EQ(Insert({&title, &qty, &due, &body}), TQ_SUCCESS) << o->session->GetNativeErrorText();
  std::vector<LNDocument> docs = Docs(*o);
  ASSERT_EQ(docs.size(), 1u);
  LNItem item;
  docs[0].GetItem("Title", &item);
  EXPECT_EQ(LNText(item)[0], "line1\nline2") << "line ends folded";
  docs[0].GetItem("Qty", &item);
  EXPECT_EQ(LNNumbers(item)[0], 12.5);
  docs[0].GetItem("Body", &item);
  EXPECT_TRUE(item.IsType(LNITEMTYPE_RICHTEXT));

  CTQAccessDefNotes select(TQ_ACCESSDEF_STATEMENT, table, TQ_ACCESS_SELECT, "");
  // The last argument of rBody makes its buffer 5 bytes, which holds the four characters of "rich"
  // and a terminator. The cut and the length reported for it are checked separately below.
  Bound rTitle(table, "Title", 1, 12, TQ_INOUT_OUT), rQty(table, "Qty", 1, 8, TQ_INOUT_OUT),
      rDue(table, "Due", 1, 11, TQ_INOUT_OUT), rBody(table, "Body", 1, -1, TQ_INOUT_OUT, 5),
      rUnid(table, "UNID", 1, 12, TQ_INOUT_OUT);
  for (Bound* b : {&rTitle, &rQty, &rDue, &rBody, &rUnid}) select.AddToFields(b->field.get());
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(select.PrepareSQL(), TQ_SUCCESS);
  ASSERT_EQ(select.ExecuteSQL(rs), TQ_SUCCESS);
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS) << o->session->GetNativeErrorText();
  EXPECT_EQ(rTitle.Text(), "line1\r\nline2") << "line ends expanded again";
  EXPECT_EQ(rQty.Text(), "12.5");
  EXPECT_EQ(rDue.Text(), "1999-05-17 10:30:00");
  EXPECT_EQ(rBody.Text(), "rich") << "cut to the buffer";
  // The stored text has a single line end, so 4 + 1 + 4 gives 9. A count of the expanded "\r\n"
  // form would give 10, and the length of the cut text would give 4.
  EXPECT_EQ(rBody.Indicator(), 9) << "rich text as character data tells its whole length";
  EXPECT_EQ(rUnid.Text(), docs[0].GetUniversalID().GetText());
  EXPECT_EQ(rUnid.Text().size(), 32u);
  EXPECT_EQ(rs->UpdateValue(0u), TQ_SUCCESS) << "committing one column answers 0";
  EXPECT_FALSE(test::ThrowModeOn());
}

TEST_F(WriteTest, DateTimesKeepTheirTimeWheneverAnyPartOfItIsSet) {
  struct Case {
    TQTimestamp ts;
    // The expected outcome: whether Due exists at all, and which parts it has. When item is false
    // the other two are not looked at.
    bool item, hasDate, hasTime;
  } cases[] = {
      {{1999, 5, 17, 0, 0, 0, 0}, true, true, false},
      {{1999, 5, 17, 10, 0, 0, 0}, true, true, true},
      {{1999, 5, 17, 0, 1, 0, 0}, true, true, true},
      {{0, 0, 0, 10, 30, 0, 0}, true, false, true},
      {{0, 0, 0, 0, 0, 0, 0}, false, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    Bound title(table, "Title", 1, 12, TQ_INOUT_IN), due(table, "Due", 11, 11, TQ_INOUT_IN);
    // The titles run from t1 to t5 in the order of the cases, so each document can be found alone
    // although all of them stay in the same database.
    std::string name = "t" + std::to_string(++n);
    title.SetText(name);
    SetStamp(due, c.ts);
    ASSERT_EQ(Insert({&title, &due}), TQ_SUCCESS) << o->session->GetNativeErrorText();
    std::vector<LNDocument> docs = Docs(*o, "Title = \"" + name + "\"");
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].HasItem("Due"), c.item) << name;
    if (!c.item) continue;
    LNDatetime t = DateItem(docs[0], "Due");
    EXPECT_EQ(t.HasDate(), c.hasDate) << name;
    EXPECT_EQ(t.HasTime(), c.hasTime) << name;
  }
  // A time without a date reads as that time on 1980-01-01.
  CTQAccessDefNotes select(TQ_ACCESSDEF_STATEMENT, table, TQ_ACCESS_SELECT, "");
  Bound key(table, "Title", 1, 12, TQ_INOUT_SEARCH), rDue(table, "Due", 1, 11, TQ_INOUT_OUT);
  // The fourth case, the one with 10:30 and no date.
  key.SetText("t4");
  select.AddToSearchFields(key.field.get());
  select.AddToFields(rDue.field.get());
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(select.PrepareSQL(), TQ_SUCCESS);
  ASSERT_EQ(select.ExecuteSQL(rs), TQ_SUCCESS);
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  EXPECT_EQ(rDue.Text(), "1980-01-01 10:30:00");
}

TEST_F(WriteTest, ValuesThatDoNotConvertAreRefusedWithTheirKinds) {
  struct Case {
    const char* column;
    short cType;
    std::string text;
  } cases[] = {
      {"Qty", -2, "Insert failed. Invalid data type conversion from Number to Binary attempted."},
      {"Due", -2, "Insert failed. Invalid data type conversion from Time to Binary attempted."},
      {"Due", 4, "Insert failed. Invalid data type conversion from Time to Long attempted."},
  };
  for (const Case& c : cases) {
    Bound v(table, c.column, c.cType, 4, TQ_INOUT_IN);
    v.SetText("abcd");
    EXPECT_EQ(Insert({&v}), TQ_FAILURE) << c.column;
    EXPECT_EQ(o->session->GetNativeErrorText(), c.text);
    EXPECT_EQ(o->session->GetDILErrorCode(), -9999);
  }
  // All three refused inserts went to the same database, so one search over the form covers them
  // together.
  EXPECT_TRUE(Docs(*o).empty()) << "nothing half-written was saved";
}

TEST_F(WriteTest, RichTextIsStoredWholeBeyondTheFieldLength) {
  nsftest::SetOption("NotesFieldLength", 16);
  Bound title(table, "Title", 1, 12, TQ_INOUT_IN), body(table, "Body", 1, -1, TQ_INOUT_IN, 200);
  title.SetText("a title longer than sixteen");
  std::string text(150, 'x');
  body.SetText(text);
  // The result is kept and judged only after the option is put back. A failing ASSERT leaves the
  // function at once, and the short field length would then stay in force for later tests.
  TQLong rc = Insert({&title, &body});
  nsftest::SetOption("NotesFieldLength", -1);
  ASSERT_EQ(rc, TQ_SUCCESS);
  std::vector<LNDocument> docs = Docs(*o);
  ASSERT_EQ(docs.size(), 1u);
  LNItem item;
  docs[0].GetItem("Body", &item);
  std::string stored;
  LNRichText(item).GetText(&stored);
  EXPECT_EQ(stored, text);
  docs[0].GetItem("Title", &item);
  // The expected text is exactly 16 characters long, the limit set above: "a title longer " takes
  // 15 and the "t" is the last one. The body, with its 150 characters, passes the same limit
  // untouched.
  EXPECT_EQ(LNText(item)[0], "a title longer t") << "text items keep the field length";
}

TEST_F(WriteTest, SearchedUpdatesAndDeletesSelectAgainEachTime) {
  // Two documents match the key and one does not, so the counts below show both that every match
  // is written and that the Y document is left alone.
  for (const char* t : {"X", "X", "Y"}) {
    Bound title(table, "Title", 1, 12, TQ_INOUT_IN), qty(table, "Qty", 1, 8, TQ_INOUT_IN);
    title.SetText(t);
    qty.SetText("1");
    ASSERT_EQ(Insert({&title, &qty}), TQ_SUCCESS);
  }
  // Keyed on Title, which the view "Titles" indexes: the update walks it.
  CTQAccessDefNotes update(TQ_ACCESSDEF_STATEMENT, table, TQ_ACCESS_UPDATE, "");
  Bound key(table, "Title", 1, 12, TQ_INOUT_SEARCH), qty(table, "Qty", 1, 8, TQ_INOUT_IN);
  key.SetText("X");
  update.AddToSearchFields(key.field.get());
  update.AddToFields(qty.field.get());
  ASSERT_EQ(update.PrepareSQL(), TQ_SUCCESS);
  // Set after PrepareSQL, so the update has to take the value from the buffer when it runs. The
  // later values 6 and NULL rely on the same.
  qty.SetText("5");
  ASSERT_EQ(update.ExecuteSQL(), TQ_SUCCESS) << o->session->GetNativeErrorText();
  EXPECT_EQ(Docs(*o, "Qty = 5").size(), 2u);
  qty.SetText("6");
  ASSERT_EQ(update.ExecuteSQL(), TQ_SUCCESS);
  EXPECT_EQ(Docs(*o, "Qty = 6").size(), 2u) << "a repeated update changes the documents again";
  qty.SetNull();
  ASSERT_EQ(update.ExecuteSQL(), TQ_SUCCESS);
  // Both X documents lose the item while Y still has its Qty of 1, which leaves one document where
  // it is available.
  EXPECT_EQ(Docs(*o, "@IsAvailable(Qty)").size(), 1u) << "NULL deletes the item";

  CTQAccessDefNotes remove(TQ_ACCESSDEF_STATEMENT, table, TQ_ACCESS_DELETE, "");
  // The key field from the update is used again and still holds "X", so the delete takes the same
  // two documents and leaves Y.
  remove.AddToSearchFields(key.field.get());
  ASSERT_EQ(remove.PrepareSQL(), TQ_SUCCESS);
  ASSERT_EQ(remove.ExecuteSQL(), TQ_SUCCESS);
  EXPECT_EQ(Docs(*o).size(), 1u);
  // Finding no document counts as success here, unlike FindThread, which answers TQ_NO_MORE_ROWS
  // when nothing matches.
  ASSERT_EQ(remove.ExecuteSQL(), TQ_SUCCESS) << "a delete finding none";
}

TEST_F(WriteTest, AnAppendingUpdateAddsToRichTextAndAViewIsNeverWritten) {
  Bound title(table, "Title", 1, 12, TQ_INOUT_IN), body(table, "Body", 1, -1, TQ_INOUT_IN);
  title.SetText("log");
  body.SetText("first");
  ASSERT_EQ(Insert({&title, &body}), TQ_SUCCESS);
  CTQAccessDefNotes append(TQ_ACCESSDEF_STATEMENT, table, TQ_ACCESS_UPDATE_APPEND, "");
  Bound key(table, "Title", 1, 12, TQ_INOUT_SEARCH);
  key.SetText("log");
  // The buffer that held "first" now holds only the addition. Its "\r\n" is stored as one line
  // end, so the whole text becomes "first\nsecond".
  body.SetText("\r\nsecond");
  append.AddToSearchFields(key.field.get());
  append.AddToFields(body.field.get());
  ASSERT_EQ(append.PrepareSQL(), TQ_SUCCESS);
  ASSERT_EQ(append.ExecuteSQL(), TQ_SUCCESS) << o->session->GetNativeErrorText();
  std::vector<LNDocument> docs = Docs(*o);
  ASSERT_EQ(docs.size(), 1u);
  LNItem item;
  docs[0].GetItem("Body", &item);
  std::string text;
  LNRichText(item).GetText(&text);
  EXPECT_EQ(text, "first\nsecond");

  CTQAccessDefNotes toView(TQ_ACCESSDEF_STATEMENT, o->Table("Titles"), TQ_ACCESS_UPDATE, "");
  // The refusal comes at preparation, before any field is added or any document searched.
  EXPECT_EQ(toView.PrepareSQL(), TQ_FAILURE);
  EXPECT_EQ(o->session->GetNativeErrorText(), "[Lotus Notes, AccessDef] Cannot insert or update to a View");
}

TEST_F(WriteTest, AttachmentsAreReplacedByName) {
  auto file = [](const std::string& name, const std::string& content) {
    std::string path = tqtest::HomePath(name);
    // The stream is a temporary that closes at the end of this statement, so the content is on
    // disk before the path is handed to the driver.
    std::ofstream(path) << content;
    return path;
  };
  Bound title(table, "Title", 1, 12, TQ_INOUT_IN);
  title.SetText("with files");
  CTQAccessDefNotes def(TQ_ACCESSDEF_STATEMENT, table, TQ_ACCESS_INSERT, "");
  def.AddToFields(title.field.get());
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(def.PrepareSQL(), TQ_SUCCESS);
  // The record set of the insert is what takes the attachments, so it stays open until both
  // AttachFile calls are done and is closed before the document is searched for.
  ASSERT_EQ(def.ExecuteSQL(rs), TQ_SUCCESS);
  CTQAttach one, two, unnamed;
  one.PutAttachPath(file("one.txt", "one"));
  one.PutAttachName("doc.txt");
  two.PutAttachPath(file("two.txt", "two"));
  two.PutAttachName("doc.txt");
  unnamed.PutAttachPath(file("plain.txt", "plain"));
  TQAttachArray first{&one, &unnamed};
  ASSERT_EQ(rs->AttachFile(first), TQ_SUCCESS) << o->session->GetNativeErrorText();
  // A second call with the same attachment name but another source file. It must leave one
  // "doc.txt", not two, and must not touch "plain.txt" from the first call.
  TQAttachArray second{&two};
  ASSERT_EQ(rs->AttachFile(second), TQ_SUCCESS);
  def.CloseRecordSet();
  std::vector<LNDocument> docs = Docs(*o);
  ASSERT_EQ(docs.size(), 1u);
  std::vector<std::string> names;
  DWORD size = 0;
  BLOCKID item;
  char name[256];
  // Walks the attachments by index until the call reports that there is none at that position.
  for (WORD i = 0; MailGetMessageAttachmentInfo(docs[0].GetNoteHandle(), i, &item, name, &size, nullptr, nullptr,
                                                nullptr, nullptr);
       ++i) {
    names.push_back(name);
    // "one" and "two" are both three bytes long, so the size cannot tell which file was kept. The
    // extraction further down decides that.
    if (std::string(name) == "doc.txt") EXPECT_EQ(size, 3u);
  }
  // Sorted so that the comparison does not depend on the order in which the attachments are
  // stored.
  std::sort(names.begin(), names.end());
  // A path without a name stores the file under its base name.
  EXPECT_EQ(names, (std::vector<std::string>{"doc.txt", "plain.txt"}));
  std::string out = tqtest::HomePath("extracted.txt");
  for (WORD i = 0; MailGetMessageAttachmentInfo(docs[0].GetNoteHandle(), i, &item, name, nullptr, nullptr, nullptr,
                                                nullptr, nullptr);
       ++i)
    if (std::string(name) == "doc.txt") ASSERT_EQ(NSFNoteExtractFile(docs[0].GetNoteHandle(), item, out.c_str(), nullptr), 0);
  EXPECT_EQ(tqtest::ReadFile(out), "two");
}

TEST_F(WriteTest, AnInsertedDocumentBecomesAResponseOfTheThreadParent) {
  Bound parentTitle(table, "Title", 1, 12, TQ_INOUT_IN);
  // The quotes are part of the value. FindThread has to match this title later, so they must come
  // through its search unchanged.
  parentTitle.SetText("parent \"one\"");
  ASSERT_EQ(Insert({&parentTitle}), TQ_SUCCESS);
  std::string parentUnid = Docs(*o)[0].GetUniversalID().GetText();

  CTQAccessDefNotes def(TQ_ACCESSDEF_STATEMENT, table, TQ_ACCESS_INSERT, "");
  Bound title(table, "Title", 1, 12, TQ_INOUT_IN), thread(table, "Title", 1, 12, TQ_INOUT_SEARCH);
  title.SetText("child");
  def.AddToFields(title.field.get());
  ASSERT_EQ(def.PrepareSQL(), TQ_SUCCESS);
  // The insert has to run before the thread calls, since the document it writes is the one that
  // CreateThread turns into a response.
  ASSERT_EQ(def.ExecuteSQL(), TQ_SUCCESS);
  EXPECT_EQ(def.FindThread(), TQ_NO_MORE_ROWS) << "no thread fields: nothing to find";
  thread.SetText("nobody");
  def.AddToThreadSearch(thread.field.get());
  EXPECT_EQ(def.FindThread(), TQ_NO_MORE_ROWS);
  EXPECT_EQ(def.CreateThread(), TQ_SUCCESS) << "no parent: nothing to do";
  // The field was already added to the thread search, so changing its buffer is enough for the
  // next FindThread to look for another parent.
  thread.SetText("parent \"one\"");
  ASSERT_EQ(def.FindThread(), TQ_SUCCESS) << o->session->GetNativeErrorText();
  ASSERT_EQ(def.CreateThread(), TQ_SUCCESS) << o->session->GetNativeErrorText();

  CTQAccessDefNotes select(TQ_ACCESSDEF_STATEMENT, table, TQ_ACCESS_SELECT, "");
  // $REF is the item by which a response names its parent, so its text must equal the parent's
  // universal ID.
  Bound key(table, "Title", 1, 12, TQ_INOUT_SEARCH), ref(table, "$REF", 1, 12, TQ_INOUT_OUT);
  key.SetText("child");
  select.AddToSearchFields(key.field.get());
  select.AddToFields(ref.field.get());
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(select.PrepareSQL(), TQ_SUCCESS);
  ASSERT_EQ(select.ExecuteSQL(rs), TQ_SUCCESS);
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  EXPECT_EQ(ref.Text(), parentUnid);
}

TEST_F(WriteTest, TheCallersSpoolFilesOutliveTheDriversCopiesOfItsFields) {
  Bound title(table, "Title", 1, 12, TQ_INOUT_IN);
  title.SetText("spooled");
  ASSERT_EQ(Insert({&title}), TQ_SUCCESS);
  // Both output fields name this one file, so a copy of either field that removed it would be
  // noticed. It is read only after CloseRecordSet, when the record set's copies have had their
  // chance to go.
  const std::string spool = tqtest::HomePath("spool.tmp");
  std::ofstream(spool) << "kept";
  CTQAccessDefNotes select(TQ_ACCESSDEF_STATEMENT, table, TQ_ACCESS_SELECT, "");
  Bound out(table, "Title", 1, 12, TQ_INOUT_OUT), body(table, "Body", 1, -1, TQ_INOUT_OUT);
  out.field->Info().sortPosition = 1;  // copied into the sort columns
  body.field->Info().tempFile = spool;  // and into a stand-in at each fetch
  out.field->Info().tempFile = spool;
  select.AddToFields(out.field.get());
  select.AddToFields(body.field.get());
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(select.PrepareSQL(), TQ_SUCCESS);
  ASSERT_EQ(select.ExecuteSQL(rs), TQ_SUCCESS) << o->session->GetNativeErrorText();
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  select.CloseRecordSet();
  EXPECT_EQ(tqtest::ReadFile(spool), "kept");
  // The names are emptied before the fields themselves are destroyed at the end of the test, so by
  // then they no longer refer to the file.
  out.field->Info().tempFile.clear();
  body.field->Info().tempFile.clear();
}

TEST_F(WriteTest, TimesReadInTheirOwnDatesDaylightSavingAtFetchAndInLaterValues) {
  test::SetTimeZone("Europe/Berlin", true);
  // Today lies in winter: a summer value must not be corrected by today's rule.
  LNDatetime today;
  today.SetDate(1, 20, 2026);
  today.SetTime(12, 0, 0, 0);
  test::PinClock(today.GetTIMEDATE());
  // Builds the value under the zone set above, so each date gets the offset of its own season.
  // Noon on 1 July in Berlin is 10:00 GMT; read back with the one-hour offset of January it would
  // show 11:00 instead of 12:00.
  auto local = [](int m, int d, int h) {
    LNDatetime t;
    t.SetDate(m, d, 1999);
    t.SetTime(h, 0, 0, 0);
    return t.GetTIMEDATE();
  };
  {
    // The second connection lives only in this block, so the document is written and the
    // connection closed before the select starts.
    nsftest::Open w(path);
    fx::Document(w.db->GetDBHandle(), {{"Form", std::string("Item")}, {"Title", std::string("dst")},
                                       {"Due", local(7, 1, 12)},
                                       {"Dates", std::vector<TIMEDATE>{local(1, 15, 9), local(7, 1, 12), local(12, 1, 18)}}});
  }
  CTQAccessDefNotes select(TQ_ACCESSDEF_STATEMENT, table, TQ_ACCESS_SELECT, "");
  Bound due(table, "Due", 1, 11, TQ_INOUT_OUT), dates(table, "Dates", 1, 11, TQ_INOUT_OUT);
  dates.field->Info().multiValue = 1;
  select.AddToFields(due.field.get());
  select.AddToFields(dates.field.get());
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(select.PrepareSQL(), TQ_SUCCESS);
  ASSERT_EQ(select.ExecuteSQL(rs), TQ_SUCCESS);
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS) << o->session->GetNativeErrorText();
  EXPECT_EQ(due.Text(), "1999-07-01 12:00:00");
  EXPECT_EQ(dates.Text(), "1999-01-15 09:00:00");
  // Starts at a number that is no column of this select, so the 1 expected below must have been
  // written by the call.
  unsigned column = 99;
  ASSERT_EQ(rs->GetNeededDataColumn(column), TQ_SUCCESS);
  EXPECT_EQ(column, 1u);
  // Only Dates has further values. Due is column 0, holds a single value and is not reported.
  EXPECT_EQ(rs->GetNeededDataColumn(column), TQ_NO_MORE_ROWS);
  // The fetch delivered the first value, so each GetValue moves on by one. Two calls bring the
  // second and third, and the next one finds no more.
  ASSERT_EQ(rs->GetValue(1), TQ_SUCCESS);
  EXPECT_EQ(dates.Text(), "1999-07-01 12:00:00") << "the same reading as at fetch";
  ASSERT_EQ(rs->GetValue(1), TQ_SUCCESS);
  EXPECT_EQ(dates.Text(), "1999-12-01 18:00:00");
  EXPECT_EQ(rs->GetValue(1), TQ_NO_MORE_ROWS);
  // The clock and the zone are put back so that later tests do not run in a pinned January in
  // Berlin.
  test::UnpinClock();
  test::SetTimeZone("", true);
}

TEST_F(WriteTest, ADateBoundAsADateIsStoredWithoutATimeAndBinaryValuesAreNotAppended) {
  Bound title(table, "Title", 1, 12, TQ_INOUT_IN), due(table, "Due", 9, 9, TQ_INOUT_IN);
  title.SetText("dated");
  TQDate d{1999, 5, 17};
  std::memcpy(due.buffer.data(), &d, sizeof d);
  due.indicator = sizeof d;
  ASSERT_EQ(Insert({&title, &due}), TQ_SUCCESS) << o->session->GetNativeErrorText();
  std::vector<LNDocument> docs = Docs(*o);
  ASSERT_EQ(docs.size(), 1u);
  LNDatetime t = DateItem(docs[0], "Due");
  int m = 0, day = 0, y = 0;
  t.GetDate(&m, &day, &y);
  // Packs the date into one number for a single comparison: 1999 * 10000 + 5 * 100 + 17 =
  // 19990517.
  EXPECT_EQ(y * 10000 + m * 100 + day, 19990517);
  EXPECT_FALSE(t.HasTime()) << "the time part of the converted value is zero, not filler";

  // Further values of a multi-valued time column: binary data is refused.
  CTQAccessDefNotes update(TQ_ACCESSDEF_STATEMENT, table, TQ_ACCESS_UPDATE, "");
  Bound key(table, "Title", 1, 12, TQ_INOUT_SEARCH), dates(table, "Dates", -2, -2, TQ_INOUT_IN);
  key.SetText("dated");
  dates.field->Info().multiValue = 1;
  // Eight bytes, as long as a TIMEDATE, so the refusal below rests on the kind of the data and not
  // on its length.
  dates.SetText("12345678");
  update.AddToSearchFields(key.field.get());
  update.AddToFields(dates.field.get());
  CTQAccessDefNotes select(TQ_ACCESSDEF_STATEMENT, table, TQ_ACCESS_SELECT, "");
  select.AddToSearchFields(key.field.get());
  select.AddToFields(dates.field.get());
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(select.PrepareSQL(), TQ_SUCCESS);
  ASSERT_EQ(select.ExecuteSQL(rs), TQ_SUCCESS);
  // Changed only after the select has run, so the cursor comes from the select while PutValue is
  // judged as part of an update.
  select.SetAccessType(TQ_ACCESS_UPDATE);  // written through the same cursor
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  EXPECT_EQ(rs->PutValue(0), TQ_FAILURE);
  EXPECT_EQ(o->session->GetNativeErrorText(),
            "PutData failed. Invalid data type conversion from Time to Binary attempted.");
}
