// Record sets: long values in pieces, conversation threads, cursor updates,
// attachments to and from files, and compressed RTF written in pieces.
#include <cstring>
#include <fstream>
#include <sstream>

#include "drivers/exchange/mapidil/tests/exchange_fixture.h"

namespace extests {
namespace {

class RecordSetTest : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    // The tests put their messages into this same folder, so a select sees just what the test has
    // added.
    ASSERT_EQ(OpenDatabase("Projects"), TQ_SUCCESS);
  }
  // A select of the fields over every IPM.Note message, sorted by subject.
  CTQRecordSet* OpenSelect(std::vector<Bound*> fields) {
    // Only a Subject that is fetched gets the sort; one that carries a value into the store is
    // passed over. A test that relies on the order of its messages has to include a fetched
    // Subject.
    for (Bound* b : fields)
      if (b->info.name == "Subject" && b->info.inOut == TQ_INOUT_OUT) b->info.sortPosition = 1, b->info.sortDirection = 1;
    CTQAccessDefEx* def = Def("IPM.Note", TQ_ACCESS_SELECT, fields);
    // These are EXPECTs because the function returns a value; after a failure the record set
    // handed back may be null.
    EXPECT_EQ(def->PrepareSQL(), TQ_SUCCESS) << Session()->GetNativeErrorText();
    CTQRecordSet* rs = nullptr;
    EXPECT_EQ(def->ExecuteSQL(rs), TQ_SUCCESS) << Session()->GetNativeErrorText();
    return rs;
  }
  // The whole value of a column: the fetched piece, then the further ones.
  std::string Whole(CTQRecordSet* rs, Bound& b, unsigned column) {
    // A negative indicator means null and gives an empty start. The length is taken from the
    // terminator, as the indicator of a cut value tells the whole length: 9000 for the subject in
    // the first test, far more than the buffer holds.
    std::string out = b.indicator < 0 ? "" : std::string(b.buffer.data(), std::min<std::size_t>(b.buffer.size() - 1, std::strlen(b.buffer.data())));
    unsigned needed = 0;
    // Ends the loop after 99 rounds if the record set keeps naming this column, so that such an
    // error fails the comparison and does not hang the test.
    int guard = 0;
    // The record set names the column that still has data. For the further pieces GetValue sets
    // the indicator to the length of the piece, unlike the first fetch, so it is the number of
    // bytes to append.
    while (rs->GetNeededDataColumn(needed) == TQ_SUCCESS && needed == column && ++guard < 100) {
      TQLong rc;
      while ((rc = rs->GetValue(column)) == TQ_SUCCESS) out.append(b.buffer.data(), static_cast<std::size_t>(b.indicator));
      EXPECT_EQ(rc, TQ_NO_MORE_DATA);
    }
    return out;
  }
};

TEST_F(RecordSetTest, LongValuesComeInPiecesToTheEnd) {
  std::string body, subject;
  // The body comes to 15390 bytes, so it needs four pieces of at most 4095.
  for (int i = 0; i < 1500; ++i) body += "line " + std::to_string(i) + "\r\n";
  // The 9000 letters arrive as 4095, 4095 and 810. As 4095 is no multiple of 26, a piece put in
  // the wrong place changes the letters and is noticed.
  for (int i = 0; i < 9000; ++i) subject += static_cast<char>('a' + i % 26);
  Message("Projects", {fx::S(PR_SUBJECT, subject), fx::S(PR_MESSAGE_CLASS, "IPM.Note"), fx::S(PR_BODY, body)});
  Bound s("Subject", 12, 1, 4096, TQ_INOUT_OUT), b("PR_BODY", -1, 1, 4096, TQ_INOUT_OUT);
  CTQRecordSet* rs = OpenSelect({&s, &b});
  // The cut subject answers with information; its whole length is told.
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS_WITH_INFO) << Session()->GetNativeErrorText();
  EXPECT_EQ(s.indicator, 9000);
  // Moves on to the values that were cut. The columns are then drained in order, subject first and
  // body second.
  EXPECT_EQ(rs->GetMoreData(), TQ_SUCCESS);
  // More than 4095 bytes remain after each piece: the pieces go on to the end.
  EXPECT_EQ(Whole(rs, s, 0), subject);
  EXPECT_EQ(Whole(rs, b, 1), body);
  // With both columns drained there is nothing left to move to, and asking a finished column again
  // answers that its data is over. Only then does the next fetch report the end of the set.
  EXPECT_EQ(rs->GetMoreData(), TQ_NO_MORE_ROWS);
  EXPECT_EQ(rs->GetValue(1), TQ_NO_MORE_DATA);
  EXPECT_EQ(rs->FetchNextRecord(), TQ_END_OF_COLLECTION);
}

TEST_F(RecordSetTest, ConversationIndexesTellTheParent) {
  // A conversation index has a 22-byte head and 5 more bytes for each reply. So 22 is a root, 27 a
  // reply whose parent is its first 22 bytes, and 30 fits no depth, since 8 bytes remain.
  std::string root(22, '\x01'), child = root + std::string(5, '\x02'), bad(30, '\x03');
  Message("Projects", {fx::S(PR_SUBJECT, "a root"), fx::S(PR_MESSAGE_CLASS, "IPM.Note"), fx::B(PR_CONVERSATION_INDEX, root)});
  Message("Projects", {fx::S(PR_SUBJECT, "b child"), fx::S(PR_MESSAGE_CLASS, "IPM.Note"), fx::B(PR_CONVERSATION_INDEX, child)});
  Message("Projects", {fx::S(PR_SUBJECT, "c bad"), fx::S(PR_MESSAGE_CLASS, "IPM.Note"), fx::B(PR_CONVERSATION_INDEX, bad)});
  Bound s("Subject", 12, 1, 64, TQ_INOUT_OUT), p("PR_PARENT_CONVERSATION", -2, -2, 64, TQ_INOUT_OUT);
  CTQRecordSet* rs = OpenSelect({&s, &p});
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS) << Session()->GetNativeErrorText();
  EXPECT_EQ(rs->HasParent(), 0);
  // A root has no parent, so the column is null and not an empty value.
  EXPECT_EQ(p.indicator, TQ_NULL_DATA);
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  EXPECT_EQ(rs->HasParent(), 1);
  ASSERT_EQ(p.indicator, 22);
  EXPECT_EQ(std::string(p.buffer.data(), 22), root);
  // The malformed index fails the fetch of its own row; the two rows before it were delivered
  // normally.
  EXPECT_EQ(rs->FetchNextRecord(), TQ_FAILURE);
  EXPECT_NE(Session()->GetNativeErrorText().find("Invalid Conversation Index encountered: size = 30"), std::string::npos);
}

TEST_F(RecordSetTest, ThreadsLinkAnInsertToItsParent) {
  std::string root(22, '\x07');
  Message("Projects", {fx::S(PR_SUBJECT, "parent"), fx::S(PR_MESSAGE_CLASS, "IPM.Note"), fx::B(PR_CONVERSATION_INDEX, root)});
  Bound s("Subject", 12, 1, 64);
  s.SetText("reply");
  CTQAccessDefEx* def = Def("IPM.Note", TQ_ACCESS_INSERT, {&s});
  Bound parent("Subject", 12, 1, 64);
  parent.SetText("parent");
  // The search field is no part of the insert's own list. It is built by hand and kept in owned,
  // because the definition gets a bare pointer to it.
  owned.push_back(std::make_unique<CTQFieldEx>(Table("IPM.Note"), parent.info));
  // Value and indicator are those of the Bound above, so parent has to stay alive until FindThread
  // has run.
  owned.back()->Info().value = parent.info.value;
  owned.back()->Info().indicator = parent.info.indicator;
  def->AddToThreadSearch(owned.back().get());
  EXPECT_EQ(def->FindThread(), TQ_FAILURE);  // nothing inserted yet
  EXPECT_NE(Session()->GetNativeErrorText().find("Must have inserted a new record first"), std::string::npos);
  ASSERT_EQ(def->PrepareSQL(), TQ_SUCCESS);
  ASSERT_EQ(def->ExecuteSQL(), TQ_SUCCESS);
  // The order matters: the insert supplies the new message, FindThread looks up the parent by its
  // subject, and CreateThread then gives the new message an index below the parent's.
  ASSERT_EQ(def->FindThread(), TQ_SUCCESS) << Session()->GetNativeErrorText();
  ASSERT_EQ(def->CreateThread(), TQ_SUCCESS) << Session()->GetNativeErrorText();
  Bound out("Subject", 12, 1, 64, TQ_INOUT_OUT), idx("PR_CONVERSATION_INDEX", -2, -2, 64, TQ_INOUT_OUT);
  CTQRecordSet* rs = OpenSelect({&out, &idx});
  // "parent" sorts before "reply", so the second fetch is the inserted message.
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  EXPECT_EQ(out.Text(), "reply");
  // The 22 bytes of the parent plus 5 for one reply.
  ASSERT_EQ(idx.indicator, 27);
  EXPECT_EQ(std::string(idx.buffer.data(), 22), root);
  CTQAccessDefEx* update = Def("IPM.Note", TQ_ACCESS_UPDATE, {&s});
  // Refused for the kind of access alone: this definition has been neither prepared nor run.
  EXPECT_EQ(update->FindThread(), TQ_FAILURE);
  EXPECT_NE(Session()->GetNativeErrorText().find("Find Thread can only be in the context of Insert"), std::string::npos);
}

TEST_F(RecordSetTest, CursorUpdateWritesTheSelectedFields) {
  Message("Projects", {fx::S(PR_SUBJECT, "old"), fx::S(PR_MESSAGE_CLASS, "IPM.Note"), fx::S(PR_BODY, "old body")});
  Bound s("Subject", 12, 1, 64, TQ_INOUT_OUT), b("PR_BODY", -1, 1, 64, TQ_INOUT_OUT),
      to("PR_DISPLAY_TO", 12, 1, 64, TQ_INOUT_OUT);
  CTQRecordSet* rs = OpenSelect({&s, &b, &to});
  EXPECT_EQ(rs->CursorUpdate(), TQ_FAILURE);
  EXPECT_NE(Session()->GetNativeErrorText().find("Must Fetch first before update"), std::string::npos);
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  // The fetched buffers double as the new values, so what is put into them after the fetch is what
  // CursorUpdate writes.
  s.SetText("new");
  b.indicator = TQ_NULL_DATA;
  to.SetText("Ann Lee; Bob Roe");
  ASSERT_EQ(rs->CursorUpdate(), TQ_SUCCESS) << Session()->GetNativeErrorText();
  EXPECT_EQ(Texts(PR_SUBJECT), (std::vector<std::string>{"new"}));
  EXPECT_EQ(Texts(PR_BODY), (std::vector<std::string>{"<none>"}));
  EXPECT_EQ(Texts(PR_DISPLAY_TO), (std::vector<std::string>{"Ann Lee; Bob Roe"}));
  ASSERT_EQ(rs->CursorDelete(), TQ_SUCCESS);
  EXPECT_TRUE(Texts(PR_SUBJECT).empty());
  // The delete leaves the record set without a current message, so a second one has nothing to act
  // on.
  EXPECT_EQ(rs->CursorDelete(), TQ_FAILURE);
}

// A selection with fields going into the store beside the fetched ones of
// the same names writes the incoming values only: the fetched topic (null
// here) neither deletes the property nor puts the old value back.
TEST_F(RecordSetTest, CursorUpdateWithIncomingFieldsWritesThoseAlone) {
  Message("Projects", {fx::S(PR_SUBJECT, "order 1"), fx::S(PR_MESSAGE_CLASS, "IPM.Note")});
  Bound newTopic("PR_CONVERSATION_TOPIC", 12, 1, 64), newSubject("Subject", 12, 1, 64);
  Bound subject("Subject", 12, 1, 64, TQ_INOUT_OUT), topic("PR_CONVERSATION_TOPIC", 12, 1, 64, TQ_INOUT_OUT);
  newTopic.SetText("shipped");
  newSubject.SetText("order 1b");
  // Both incoming fields share their names with fetched ones, so the names alone do not tell which
  // value to write.
  CTQRecordSet* rs = OpenSelect({&newTopic, &newSubject, &subject, &topic});
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS) << Session()->GetNativeErrorText();
  EXPECT_EQ(subject.Text(), "order 1");
  EXPECT_EQ(topic.Text(), "<null>");
  ASSERT_EQ(rs->CursorUpdate(), TQ_SUCCESS) << Session()->GetNativeErrorText();
  // The fetched buffer still holds "order 1" at this point; the stored "order 1b" shows that the
  // incoming field won.
  EXPECT_EQ(Texts(PR_SUBJECT), (std::vector<std::string>{"order 1b"}));
  EXPECT_EQ(Texts(PR_CONVERSATION_TOPIC), (std::vector<std::string>{"shipped"}));
}

// A contents table that cannot be read is an error, never the end of the set.
TEST_F(RecordSetTest, AFailedReadIsAnErrorNotTheEndOfTheSet) {
  Message("Projects", {fx::S(PR_SUBJECT, "a"), fx::S(PR_MESSAGE_CLASS, "IPM.Note")});
  Bound s("Subject", 12, 1, 64, TQ_INOUT_OUT);
  CTQRecordSet* rs = OpenSelect({&s});
  // Set after OpenSelect, so the first QueryRows to fail is the one made by the fetch and not one
  // made while the select was run.
  mapixtest::FailCall("IMAPITable::QueryRows", 1, MAPI_E_CORRUPT_DATA);
  EXPECT_EQ(rs->FetchNextRecord(), TQ_FAILURE);
  mapixtest::ClearFailures();
  // The failed fetch has not used up the row: the same message comes next, and only then the end.
  EXPECT_EQ(rs->FetchNextRecord(), TQ_SUCCESS) << Session()->GetNativeErrorText();
  EXPECT_EQ(rs->FetchNextRecord(), TQ_END_OF_COLLECTION);
}

// Binary mode keeps zeros and line ends as they are. A file that cannot be opened gives an empty
// string, which the comparisons then report.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(RecordSetTest, AttachmentsRoundTripThroughFiles) {
  // The attachment's data has a zero in the middle and an explicit length of 11; handling it as a
  // C string would cut it to the 5 bytes of "hello".
  Message("Projects", {fx::S(PR_SUBJECT, "a with"), fx::S(PR_MESSAGE_CLASS, "IPM.Note")},
          {{fx::L(PR_ATTACH_METHOD, ATTACH_BY_VALUE), fx::S(PR_ATTACH_LONG_FILENAME, "report.txt"),
            fx::S(PR_ATTACH_FILENAME, "REPORT.TXT"), fx::B(PR_ATTACH_DATA_BIN, std::string("hello\0world", 11))},
           {fx::L(PR_ATTACH_METHOD, NO_ATTACHMENT), fx::S(PR_ATTACH_FILENAME, "none")}});
  Message("Projects", {fx::S(PR_SUBJECT, "b without"), fx::S(PR_MESSAGE_CLASS, "IPM.Note")});
  Bound s("Subject", 12, 1, 64, TQ_INOUT_OUT);
  CTQRecordSet* rs = OpenSelect({&s});
  TQAttachArray detached;
  // Without a fetch there is no current message to take attachments from.
  EXPECT_EQ(rs->DetachFile(detached), TQ_FAILURE);
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  ASSERT_EQ(rs->DetachFile(detached), TQ_SUCCESS) << Session()->GetNativeErrorText();
  ASSERT_EQ(detached.size(), 1u) << Session()->GetNativeErrorText();  // the attachment of method 0 is skipped
  // Both names are present, and the long one is preferred to "REPORT.TXT".
  EXPECT_EQ(detached[0]->GetAttachName(), "report.txt");
  EXPECT_EQ(detached[0]->GetAttachType(), TQ_ATTACH_FILE);
  EXPECT_EQ(FileText(detached[0]->GetAttachPath()), std::string("hello\0world", 11));
  // The second message is now current, so the files detached from the first one are attached to a
  // message that had none.
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  // A failing attachment fails the whole operation and saves nothing.
  mapixtest::FailCall("IMessage::CreateAttach", 1, MAPI_E_NOT_ENOUGH_DISK);
  EXPECT_EQ(rs->AttachFile(detached), TQ_FAILURE);
  EXPECT_NE(Session()->GetNativeErrorText().find("Cursor Update failed"), std::string::npos);
  mapixtest::ClearFailures();
  // The same array is used again, so the failed attempt must have left its entries and their files
  // usable.
  ASSERT_EQ(rs->AttachFile(detached), TQ_SUCCESS) << Session()->GetNativeErrorText();
  TQAttachArray again;
  ASSERT_EQ(rs->DetachFile(again), TQ_SUCCESS);
  // Exactly one attachment: the failed attempt has left no half-made one beside it.
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]->GetAttachName(), "report.txt");
  EXPECT_EQ(FileText(again[0]->GetAttachPath()), std::string("hello\0world", 11));
  // An empty array removes every attachment.
  TQAttachArray none;
  ASSERT_EQ(rs->AttachFile(none), TQ_SUCCESS);
  TQAttachArray after;
  ASSERT_EQ(rs->DetachFile(after), TQ_SUCCESS);
  EXPECT_TRUE(after.empty());
  // The caller owns the detached entries and the files behind them, so both are removed here. The
  // array named after is empty and needs no cleanup.
  for (TQAttachArray* list : {&detached, &again})
    for (CTQAttach* a : *list) {
      std::remove(a->GetAttachPath().c_str());
      delete a;
    }
}

TEST_F(RecordSetTest, RtfWrittenInPiecesBecomesTheBody) {
  // The RTF buffer holds 16 bytes and the text has 24, so it goes in as 16 bytes with the insert
  // and 8 afterwards, split inside the word "Hello".
  Bound s("Subject", 12, 1, 64), rtf("PR_RTF_COMPRESSED", -4, -2, 16);
  s.SetText("rich");
  std::string text = "{\\rtf1\\ansi Hello world}";
  std::memcpy(rtf.buffer.data(), text.data(), 16);
  rtf.indicator = 16;
  CTQAccessDefEx* def = Def("IPM.Note", TQ_ACCESS_INSERT, {&s, &rtf});
  ASSERT_EQ(def->PrepareSQL(), TQ_SUCCESS);
  ASSERT_EQ(def->ExecuteSQL(), TQ_SUCCESS) << Session()->GetNativeErrorText();
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(def->OpenRecordSet(rs), TQ_SUCCESS);
  // The record set comes from the insert's own definition, and this fetch makes the new message
  // the current one that the further piece is written to.
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  std::memcpy(rtf.buffer.data(), text.data() + 16, text.size() - 16);
  rtf.indicator = static_cast<TQLen>(text.size() - 16);
  // Marks the buffer as a further piece of the same value. PutValue then takes the piece in, and
  // UpdateValue writes the collected value to the message, so the two calls cannot be swapped.
  def->FieldAt(1)->SetMoreData();
  ASSERT_EQ(rs->PutValue(1), TQ_SUCCESS) << Session()->GetNativeErrorText();
  ASSERT_EQ(rs->UpdateValue(1), TQ_SUCCESS) << Session()->GetNativeErrorText();
  // Once the value is written, the field no longer names a temporary file.
  EXPECT_TRUE(def->FieldAt(1)->Info().tempFile.empty());
  // Only the start is compared, so a line end that the conversion to plain text may add does no
  // harm.
  EXPECT_EQ(Texts(PR_BODY).at(0).rfind("Hello world", 0), 0u) << Texts(PR_BODY).at(0);
  // Without a current message the write has nothing to go to.
  CTQAccessDefEx* other = Def("IPM.Note", TQ_ACCESS_INSERT, {&s});
  CTQRecordSet* none = nullptr;
  ASSERT_EQ(other->OpenRecordSet(none), TQ_SUCCESS);
  EXPECT_EQ(none->UpdateValue(), TQ_FAILURE);
  EXPECT_NE(Session()->GetNativeErrorText().find("Fatal Error: UpdateValue without Insert/Update Context"),
            std::string::npos);
}

}  // namespace
}  // namespace extests
