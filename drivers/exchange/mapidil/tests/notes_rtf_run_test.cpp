// A kernel run from a Notes form with a rich-text field into a message
// store folder: the item leaves Notes as RTF and becomes the message's
// compressed RTF, with the plain body derived from it and the sync
// properties telling that the two agree.
#include <cstring>
#include <filesystem>

#include "catalog/tqsyslink.h"
#include "drivers/exchange/lzfu/codec_stream.h"
#include "drivers/exchange/mapidil/exdatabase.h"
#include "drivers/exchange/mapidil/exsession.h"
#include "drivers/exchange/mapidil/exstreams.h"
#include "drivers/exchange/rtftext/sync_record.h"
#include "drivers/notes/richtext/nsfrtf.h"
#include "drivers/notes/tests/notes_env.h"
#include "kernel/tests/kernel_fixture.h"
#include "kernel/tqkernel.h"
#include "platform/host/host.h"
#include "platform/mapi/extended/fixtures.h"
#include "platform/mapi/extended/mapixtest.h"
#include "platform/notes/notesapi.h"

namespace ktest {
namespace {

using namespace tqmapix;

// A read position over a string that it does not own; the string has to outlive the SetRTFData
// call that reads through it.
struct RtfSource {
  const std::string* text;
  size_t at = 0;
};

// SetRTFData pulls the RTF through this callback. Each call delivers what is left, at most wanted
// bytes, and an exhausted text delivers 0: ten bytes asked for in fours come as 4, 4, 2, 0.
RTFWORD ReadFrom(char* buffer, RTFWORD wanted, RTFWORD* delivered, void* context) {
  auto* src = static_cast<RtfSource*>(context);
  size_t n = std::min<size_t>(wanted, src->text->size() - src->at);
  std::memcpy(buffer, src->text->data() + src->at, n);
  src->at += n;
  *delivered = RTFWORD(n);
  return 0;
}

// A property's whole value through a stream (long values do not come back
// from GetProps).
std::string ReadProperty(IMessage* message, ULONG tag) {
  std::shared_ptr<tqexchange::PropertyStream> stream;
  if (FAILED(tqexchange::OpenPropertyStream(message, tag, false, false, &stream))) return "<none>";
  std::string out;
  char buffer[8192];
  // The loop ends at the first read that fails or delivers nothing. Bytes are appended by count,
  // so zeros inside compressed data are kept.
  std::uint32_t got = 0;
  while (stream->Read(buffer, sizeof buffer, &got) == 0 && got > 0) out.append(buffer, got);
  return out;
}

class NotesIntoStore : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    // A skip in the base SetUp returns from that function only, so it has to be asked for here
    // before the environment is built.
    if (IsSkipped()) return;
    nsftest::EnsureSetUp();
    // The zone is set for the whole process, and tzset makes the C library take it up.
    setenv("TZ", "UTC", 1);
    tzset();
    // The simulated MAPI state and its folder on disk are cleared before the profile and the store
    // are made, so nothing from an earlier test is found under the same names.
    mapixtest::Reset();
    std::filesystem::remove_all(tqhost::StatePath("mapi"));
    std::string error;
    ASSERT_TRUE(fx::Profile("Office", "", true, {{"Mailbox - Jane Doe", "private", "jane.db", true}},
                            {"Jane Doe", "/o=Acme/ou=Site/cn=Recipients/cn=jdoe", "EX", ""}, {}, false, error))
        << error;
    // The "Memos" folder made here is the one SaveLinks and the test open by name, through the
    // "Office" profile above.
    ASSERT_TRUE(fx::Store("jane.db", "private", {"Top of Information Store\\Memos"}, {}, {}, error)) << error;
    m_nsf = m_prefix + ".nsf";
  }

  // A Notes memo: a subject and a rich-text Body made from RTF.
  void NotesMemo(const std::string& subject, const std::string& rtf) {
    // The handle db belongs to this object, which closes after the note has been closed at the end
    // of the function.
    nsftest::Open o(m_nsf);
    tqnotes::DBHANDLE db = o.db->GetDBHandle();
    tqnotes::NOTEID id = tqnotes::fx::Document(db, {{"Form", std::string("Memo")}, {"Subject", subject}});
    ASSERT_NE(id, 0u);
    tqnotes::NOTEHANDLE note = 0;
    ASSERT_EQ(tqnotes::NSFNoteOpen(db, id, 0, &note), tqnotes::NOERROR);
    RtfSource src{&rtf};
    // An EXPECT, not an ASSERT, so that a failed conversion still reaches the NSFNoteClose below.
    EXPECT_EQ(SetRTFData(note, "Body", 4, ReadFrom, &src, nullptr), RTF_OK);
    tqnotes::NSFNoteClose(note);
  }

  void SaveLinks() {
    CTQSysCats cats;
    ASSERT_EQ(cats.Open(TQ_CONN_ODBC, TQ_SYSCAT_PROGRAM_SERVER), 0) << cats.GetNativeErrorText();
    CTQSysLink notes, store;
    notes.LinkName = "Src";
    notes.DatabaseName = m_nsf;
    notes.ConnectionType = TQ_CONN_NOTES;
    notes.ODBCType = 0;
    store.LinkName = "Tgt";
    // SessionName is the profile and DatabaseName the folder from SetUp. Both have to match, or
    // the run cannot open its target.
    store.SessionName = "Office";
    store.DatabaseName = "Memos";
    store.ConnectionType = TQ_CONN_EXCHANGE;
    store.ODBCType = 0;
    ASSERT_EQ(notes.Insert(&cats), 0) << cats.GetNativeErrorText();
    ASSERT_EQ(store.Insert(&cats), 0) << cats.GetNativeErrorText();
    cats.Close();
  }

  std::string m_nsf;
};

TEST_P(NotesIntoStore, ARichTextFieldBecomesTheMessagesRtfInStepWithItsBody) {
  // The form has to exist before the run, as the job names "Memo" as its source table. Its two
  // fields are those the job reads.
  nsftest::FreshDatabase(m_nsf, [](tqnotes::DBHANDLE db) {
    auto field = [](const char* n, tqnotes::WORD t) {
      tqnotes::fx::FormField f;
      f.name = n;
      f.type = t;
      return f;
    };
    tqnotes::fx::Form(db, "Memo", {field("Subject", 0x0500), field("Body", 0x0001)});
  });
  // Grown past 100000 bytes against a column length of 32000, so the value needs at least four
  // pieces. The closing words stand in the last one and show that the end arrived.
  std::string longRtf = "{\\rtf1\\ansi Long memo\\par ";
  for (int i = 0; longRtf.size() < 100000; ++i) longRtf += "line " + std::to_string(i) + " of the memo\\par ";
  longRtf += "Signed, the end.}";
  // The short memo is for the formatting: bold and italic groups inside one sentence, and
  // paragraphs whose order can be checked.
  NotesMemo("short", "{\\rtf1 Dear team,\\par the {\\b plan} is {\\i set}.\\par Regards}");
  NotesMemo("long", longRtf);
  SaveLinks();
  m_sourceTable = "Memo";
  m_targetTable = "IPM.Note";
  const std::vector<Column> columns = {{"Subject", "Subject", 12, 64, 1, false},
                                       {"Body", "PR_RTF_COMPRESSED", -4, 32000}};
  SaveJob(ReplicationJob("MemosIntoStore", 1, false, 7), columns, {});
  ASSERT_EQ(Run("MemosIntoStore"), 0) << LogText();
  EXPECT_EQ(Stats()->InsertsOnTarget(), 2) << LogText();

  // The result is read through a session of its own, opened after the run.
  CTQSessionEx session(TQ_CONN_EXCHANGE, "Office", "", "");
  ASSERT_EQ(session.Open(), 0);
  CTQDatabaseEx db(&session, "", "", "Memos");
  ASSERT_EQ(db.Open(), 0);
  // Declared outside the block because the rows outlive the table: HrQueryAllRows hands over
  // memory of its own, kept until FreeProws.
  SRowSet* rows = nullptr;
  {
    impl::Ref<IMAPITable> table;
    ASSERT_EQ(db.GetMAPIFolder()->GetContentsTable(0, table.put()), S_OK);
    SizedSPropTagArray<2> cols = {2, {PR_SUBJECT, PR_ENTRYID}};
    ASSERT_EQ(HrQueryAllRows(table.get(), cols.get(), nullptr, nullptr, 0, &rows), S_OK);
  }
  ASSERT_EQ(rows->cRows, 2u);
  // The rows come in no set order, so each message is told apart by its subject and not by its
  // position.
  for (ULONG k = 0; k < rows->cRows; ++k) {
    const std::string subject = rows->aRow[k].lpProps[0].Value.lpszA;
    SCOPED_TRACE(subject);
    // A reference into rows, which is why they are freed only after the loop.
    const SBinary& eid = rows->aRow[k].lpProps[1].Value.bin;
    impl::Ref<IMessage> message;
    ULONG type = 0;
    ASSERT_EQ(db.GetMAPIStore()->OpenEntry(eid.cb, reinterpret_cast<ENTRYID*>(eid.lpb), nullptr, 0, &type,
                                            reinterpret_cast<IUnknown**>(message.put())),
              S_OK);
    SizedSPropTagArray<6> tags = {6, {PR_RTF_IN_SYNC, PR_RTF_SYNC_BODY_CRC, PR_RTF_SYNC_BODY_COUNT,
                                      PR_RTF_SYNC_BODY_TAG, PR_RTF_SYNC_PREFIX_COUNT, PR_RTF_SYNC_TRAILING_COUNT}};
    ULONG count = 0;
    SPropValue* v = nullptr;
    // GetProps succeeds with a warning when single properties are missing, so SUCCEEDED alone
    // proves little. The loop below rules out error entries before the values are read from the
    // union.
    ASSERT_TRUE(SUCCEEDED(message->GetProps(tags.get(), 0, &count, &v)));
    ASSERT_EQ(count, 6u);
    for (ULONG i = 0; i < count; ++i) ASSERT_NE(PROP_TYPE(v[i].ulPropTag), PT_ERROR) << "sync property " << i;
    std::string body = ReadProperty(message.get(), PR_BODY);
    // The stream may end with the string's terminating zero. It is dropped, so that the record
    // computed below covers the text alone.
    if (!body.empty() && body.back() == '\0') body.pop_back();
    const std::string compressed = ReadProperty(message.get(), PR_RTF_COMPRESSED);
    std::vector<std::uint8_t> raw;
    ASSERT_EQ(tqlzfu::DecompressRtf(compressed.data(), compressed.size(), &raw), tqlzfu::kOk);
    const std::string rtf(raw.begin(), raw.end());
    // A search from position 0 backwards can match only at the start, so this tests for a prefix.
    EXPECT_EQ(rtf.rfind("{\\rtf1\\ansi", 0), 0u) << "the converter's RTF, whole";
    if (subject == "short") {
      EXPECT_NE(rtf.find("\\b plan"), std::string::npos) << rtf;
      EXPECT_NE(body.find("Dear team,"), std::string::npos) << body;
      // The sentence crosses the bold and the italic group, so finding it whole shows that the
      // markup left neither gaps nor control words in the body.
      EXPECT_NE(body.find("the plan is set."), std::string::npos) << body;
      EXPECT_LT(body.find("Dear team,"), body.find("Regards")) << body;
    } else {
      EXPECT_NE(rtf.find("Signed, the end."), std::string::npos) << "every piece arrived";
      EXPECT_NE(body.find("line 0 of the memo"), std::string::npos);
      EXPECT_NE(body.find("Signed, the end."), std::string::npos);
    }
    // The sync properties are those of the body as it stands.
    const tqrtf::SyncRecord expected = tqrtf::SyncRecordOf(body, 1252);
    // The values come in the order of the tags asked for, so v[0] to v[5] follow that list. They
    // are compared with a record computed anew from the stored body, not with fixed numbers.
    EXPECT_TRUE(v[0].Value.b);
    EXPECT_EQ(v[1].Value.ul, expected.crc);
    EXPECT_EQ(v[2].Value.ul, expected.count);
    EXPECT_EQ(std::string(v[3].Value.lpszA), expected.tag);
    EXPECT_EQ(v[4].Value.ul, expected.prefixCount);
    EXPECT_EQ(v[5].Value.ul, expected.trailingCount);
    // Each GetProps allocates its own array, so it is freed once per message.
    MAPIFreeBuffer(v);
  }
  FreeProws(rows);
  // The database works on the session, so it is closed first.
  db.Close();
  session.Close();
}

INSTANTIATE_TEST_SUITE_P(Stores, NotesIntoStore, ::testing::Values(Backends{Store::Sqlite, Store::Sqlite}),
                         BackendsName);

}  // namespace
}  // namespace ktest
