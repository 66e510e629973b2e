// The Notes mail reader and the date texts: what a mail note becomes in the
// mailbox model, the notes that are selected, decryption, broken bodies,
// unreadable notes and the temporary files' life.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "migration/mailboxporter/lnstore.h"
#include "migration/mailboxporter/notesdates.h"
#include "migration/tests/mail_fixture.h"
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"
#include "platform/notes/testing.h"

using namespace mboxporter;
using namespace tqnotes;

namespace {

// Expected instants come from mktime in the machine's own time zone, so the date tests hold
// wherever they run. The tm structure counts years from 1900 and months from 0, and tm_isdst = -1
// leaves it to the C library to decide whether daylight saving applies on that day.
std::int64_t LocalSeconds(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d, tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Counts by name alone in the working directory, not by owner: an mbox file left there by an
// earlier test would also make a later check for zero fail.
int TempFilesHere() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("."))
    if (e.path().filename().string().rfind("mbox", 0) == 0) ++n;
  return n;
}

class ReaderTest : public ::testing::Test {
 protected:
  // Injected failures belong to the process, not to a store, so each test starts by clearing them.
  void SetUp() override {
    mboxtest::StartNotes();
    test::ClearFailures();
  }
  void TearDown() override {
    test::ClearFailures();
    // A test that stops at a failed ASSERT never reaches its own FailDecrypt(0), so the reset is
    // repeated here.
    test::FailDecrypt(0);
  }
};

// Two-digit years turn at 50: 49 gives 2049 while 50 gives 1950. 12 AM becomes hour 0, 12 pm stays
// 12, and the marker may be in either case. Seconds are required, 13 with PM is refused, and 30
// February is refused rather than rolled into March as mktime would do.
TEST_F(ReaderTest, DateTextsAsTheWorkstationWritesThem) {
  struct Case {
    const char* text;
    bool ok;
    int y, mo, d, h, mi, s;
  } cases[] = {
      {"11/20/98 11:57:01", true, 1998, 11, 20, 11, 57, 1},
      {"11/20/98 11:57:01 AM", true, 1998, 11, 20, 11, 57, 1},
      {"11/20/1998 11:57:01 PM", true, 1998, 11, 20, 23, 57, 1},
      {"11/20/1998 12:05:00 AM", true, 1998, 11, 20, 0, 5, 0},
      {"11/20/1998 12:05:00 pm", true, 1998, 11, 20, 12, 5, 0},
      {"01/02/49 08:00:00", true, 2049, 1, 2, 8, 0, 0},
      {"01/02/50 08:00:00", true, 1950, 1, 2, 8, 0, 0},  // the year 50 is a year, not a failure
      {"01/02/51 08:00:00", true, 1951, 1, 2, 8, 0, 0},
      {"03/14/2021 01:30:00", true, 2021, 3, 14, 1, 30, 0},
      {"11/20/1998 13:00:00 PM", false},
      {"11/20/1998 11:57", false},
      {"11-20-1998 11:57:01", false},
      {"02/30/2021 10:00:00", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // The 7 is a mark: when the text is refused, the output must be left untouched, which the else
    // branch checks.
    FileTime t = 7;
    EXPECT_EQ(NotesStrToFileTime(c.text, &t), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(FileTimeToUnix(t), LocalSeconds(c.y, c.mo, c.d, c.h, c.mi, c.s)) << c.text;
    else EXPECT_EQ(t, 7u) << c.text;
  }
}

// The two instants are an hour apart in UTC but two hours apart on the local clock. A conversion
// that went through local time with a fixed offset would move one of them by an hour.
TEST_F(ReaderTest, TimesKeepTheirInstantAcrossTheDaylightSavingChange) {
  // 06:30 and 07:30 UTC on 14 March 2021: 01:30 EST and 03:30 EDT.
  for (std::int64_t utc : {1615703400LL, 1615707000LL}) {
    TIMEDATE t{};
    // The first word holds hundredths of a second since midnight UTC: 1615703400 % 86400 is 23400,
    // so 2340000.
    t.Innards[0] = DWORD((utc % 86400) * 100);
    // The low 24 bits hold the day number, 2440588 being 1 January 1970: 18700 days later gives
    // 2459288. The zone in the high byte is 5 for both instants, though the second falls in
    // daylight time, and it must not shift the result.
    t.Innards[1] = DWORD(utc / 86400 + 2440588) | (5u << 24);
    FileTime ft = 0;
    ASSERT_TRUE(TimeDateToFileTime(t, &ft));
    EXPECT_EQ(FileTimeToUnix(ft), utc);
  }
  // Words with the time and the day bits all set carry no instant, so the conversion has to report
  // false instead of a far-off date.
  TIMEDATE none{{0xFFFFFFFFu, 0xFFFFFFu}};
  FileTime ft = 0;
  EXPECT_FALSE(TimeDateToFileTime(none, &ft));
}

// Five notes go in and four come out, in the order they were written; only the Appointment is
// dropped.
TEST_F(ReaderTest, SelectsMemosRepliesAndFormlessNotesOnly) {
  DBHANDLE db = fx::Database("select.nsf");
  ASSERT_NE(db, 0u);
  fx::MailNote(db, {.form = "Memo", .subject = "memo"});
  fx::MailNote(db, {.form = "Reply", .subject = "reply"});
  fx::MailNote(db, {.form = "", .subject = "no form"});
  fx::MailNote(db, {.form = "Appointment", .subject = "meeting"});
  // Built from two items alone, this note shows that the form decides the selection and that the
  // other mail items are not needed.
  fx::Document(db, {{"Form", std::string("Memo")}, {"Subject", std::string("plain memo")}});
  NSFDbClose(db);
  CTQLNStore store;
  ASSERT_EQ(store.Open("", "select.nsf"), 0u);
  EXPECT_EQ(store.GetTotalMessage(), 4u);
  std::vector<std::string> subjects;
  while (store.GetNextMessage() == 0) subjects.push_back(store.GetMessage()->m_subject);
  EXPECT_EQ(subjects, (std::vector<std::string>{"memo", "reply", "no form", "plain memo"}));
  // The loop above has already met the end once; asking again must give the same failure and not
  // restart the scan.
  EXPECT_EQ(store.GetNextMessage(), TQMB_FAILURE);

  // A file with notes of which none is selected still opens with 0. The empty result shows only in
  // the count, the failing read and the null message.
  DBHANDLE empty = fx::Database("empty.nsf");
  fx::MailNote(empty, {.form = "Appointment"});
  NSFDbClose(empty);
  CTQLNStore none;
  ASSERT_EQ(none.Open("", "empty.nsf"), 0u);
  EXPECT_EQ(none.GetTotalMessage(), 0u);
  EXPECT_EQ(none.GetNextMessage(), TQMB_FAILURE);
  EXPECT_EQ(none.GetMessage(), nullptr);

  // Close has to work after a failed Open and a second time in a row, returning 1 in both cases.
  CTQLNStore missing;
  EXPECT_EQ(missing.Open("", "no-such-file.nsf"), TQMB_FAILURE);
  EXPECT_EQ(missing.Close(), 1u);
  EXPECT_EQ(missing.Close(), 1u);
}

TEST_F(ReaderTest, ReadsAMailNoteIntoTheModel) {
  const auto& mails = mboxtest::FixtureMail();
  CTQLNStore store;
  ASSERT_EQ(store.Open("", "mail.nsf"), 0u);
  ASSERT_EQ(store.GetTotalMessage(), 200u);
  ASSERT_EQ(store.GetNextMessage(), 0u);  // note 0: sent, with a Cc, a Bcc and an attachment
  CTQMessage* m = store.GetMessage();
  ASSERT_NE(m, nullptr);
  EXPECT_FALSE(m->ReadFailed()) << m->ErrorText();
  EXPECT_EQ(m->m_originator, "Jane Doe/Acme");
  EXPECT_EQ(m->m_subject, mails[0].subject);
  // Being a sent note, it counts as posted: it has a posted time, and its delivered time stays 0.
  EXPECT_EQ(m->GetMessageType(), TQMSG_POSTED);
  EXPECT_EQ(FileTimeToUnix(m->m_posted), mails[0].posted);
  EXPECT_EQ(m->m_delivered, 0u);
  // Priority and importance differ in their defaults: the first is left as an empty text, the
  // second becomes "0".
  EXPECT_EQ(m->m_priority, "");
  EXPECT_EQ(m->m_importance, "0");
  std::vector<std::pair<int, std::string>> recips;
  for (const auto& r : m->m_recipients) recips.push_back({r->GetType(), r->GetName()});
  // The order is part of the check: the originator comes first as a recipient of its own, then To,
  // Cc and Bcc.
  EXPECT_EQ(recips, (std::vector<std::pair<int, std::string>>{{TQRECIP_ORIGINATOR, "Jane Doe/Acme"},
                                                              {TQRECIP_TO, mails[0].to[0]},
                                                              {TQRECIP_TO, mails[0].to[1]},
                                                              {TQRECIP_CC, mails[0].cc[0]},
                                                              {TQRECIP_BCC, mails[0].bcc[0]}}));
  ASSERT_EQ(m->m_attachments.size(), 1u);
  // The path is copied out because the store owns the message, and m must not be used after the
  // next GetNextMessage.
  std::string attachPath = m->m_attachments[0]->GetAttachPath();
  EXPECT_EQ(m->m_attachments[0]->GetAttachName(), "report-0.txt");
  EXPECT_TRUE(std::filesystem::exists(attachPath));
  EXPECT_EQ(attachPath.rfind("./mbox", 0), 0u) << attachPath;
  EXPECT_TRUE(m->m_hasBody);
  EXPECT_EQ(m->m_bodyPath, "");  // a small body stays in memory
  EXPECT_NE(m->m_bodyRtf.find("\\b bold"), std::string::npos) << m->m_bodyRtf;
  // The next read replaces the message and removes its files.
  ASSERT_EQ(store.GetNextMessage(), 0u);
  EXPECT_FALSE(std::filesystem::exists(attachPath));
  EXPECT_EQ(store.GetMessage()->GetMessageType(), TQMSG_DELIVERED);
  // Close has to remove the files of the message still held, so the directory is counted while the
  // store object is alive.
  store.Close();
  EXPECT_EQ(TempFilesHere(), 0);
}

TEST_F(ReaderTest, DecryptionAndBrokenBodies) {
  DBHANDLE db = fx::Database("sealed.nsf");
  ASSERT_NE(db, 0u);
  fx::MailNote(db, {.subject = "signed", .body = {"signed body"}, .sign = true});
  fx::MailNote(db, {.subject = "sealed", .body = {"secret"}, .attachments = {{"a.txt", "A"}}, .seal = true});
  // The id is kept so that the note can be opened again and given a body the fixture would not
  // write.
  NOTEID broken = fx::MailNote(db, {.subject = "broken"});
  NOTEHANDLE note = 0;
  ASSERT_EQ(NSFNoteOpen(db, broken, 0, &note), NOERROR);
  const char garbage[] = "\x85\xFF\x40\x00zz";  // a text record longer than the item
  // The length is given as 6 because the bytes contain a zero: strlen would stop at 3, and sizeof
  // would count the terminator too.
  ASSERT_EQ(NSFItemAppend(note, 0, "Body", 4, TYPE_COMPOSITE, garbage, 6), NOERROR);
  // Without the update the appended item would be lost when the note is closed.
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  NSFDbClose(db);

  CTQLNStore store;
  ASSERT_EQ(store.Open("", "sealed.nsf"), 0u);
  // The injected result stays in force until it is set again, so each one is chosen just before
  // the read of the note it is meant for.
  test::FailDecrypt(ERR_NOTE_NOT_SEALED);  // signed, not sealed: the body is kept, the text set
  ASSERT_EQ(store.GetNextMessage(), 0u);
  EXPECT_FALSE(store.GetMessage()->ReadFailed());
  EXPECT_TRUE(store.GetMessage()->m_hasBody);
  EXPECT_NE(store.GetMessage()->m_bodyRtf.find("signed body"), std::string::npos);
  // An error text does not mean a failed read: here it is set while ReadFailed stays false, so
  // callers have to ask ReadFailed.
  EXPECT_EQ(store.GetMessage()->ErrorText(),
            "CTQMessage Error[You do not have the priviledge to Decrypt message\n]");
  test::FailDecrypt(ERR_DECRYPT);  // sealed for someone else: no body, the rest is kept
  ASSERT_EQ(store.GetNextMessage(), 0u);
  EXPECT_FALSE(store.GetMessage()->ReadFailed());
  EXPECT_FALSE(store.GetMessage()->m_hasBody);
  EXPECT_EQ(store.GetMessage()->m_bodyRtf, "");
  // Losing the body does not cost the message its attachment.
  EXPECT_EQ(store.GetMessage()->m_attachments.size(), 1u);
  test::FailDecrypt(0);
  ASSERT_EQ(store.GetNextMessage(), 0u);  // the converter's failure is not passed over
  EXPECT_TRUE(store.GetMessage()->ReadFailed());
  EXPECT_NE(store.GetMessage()->ErrorText().find("could not be converted to RTF"), std::string::npos)
      << store.GetMessage()->ErrorText();
  store.Close();
  EXPECT_EQ(TempFilesHere(), 0);
}

TEST_F(ReaderTest, ANoteThatDoesNotOpenIsMarkedFailed) {
  DBHANDLE db = fx::Database("unopened.nsf");
  fx::MailNote(db, {.subject = "one"});
  NSFDbClose(db);
  CTQLNStore store;
  ASSERT_EQ(store.Open("", "unopened.nsf"), 0u);
  // Set after Open, so that no call made while opening the store can use up the failure.
  test::FailCall("NSFNoteOpen", 1, ERR_INJECTED);
  // The read still returns 0: the note takes its place in the scan, and the failure is told by the
  // message, whose fields keep their defaults.
  ASSERT_EQ(store.GetNextMessage(), 0u);
  CTQMessage* m = store.GetMessage();
  EXPECT_TRUE(m->ReadFailed());
  EXPECT_EQ(m->m_subject, "");
  EXPECT_EQ(m->m_importance, "0");
  EXPECT_TRUE(m->m_recipients.empty());
  EXPECT_FALSE(m->m_hasBody);
}

TEST_F(ReaderTest, ALargeBodyGoesToATemporaryFile) {
  mboxtest::FixtureMail();
  // This is the first note of mail.nsf, whose body stays in memory under the usual limit; 200 is
  // small enough to push it out to a file.
  SetBodyMemoryLimit(200);
  std::string path, rtf;
  {
    CTQLNStore store;
    ASSERT_EQ(store.Open("", "mail.nsf"), 0u);
    ASSERT_EQ(store.GetNextMessage(), 0u);
    CTQMessage* m = store.GetMessage();
    path = m->m_bodyPath;
    EXPECT_EQ(path.rfind("./mbox", 0), 0u) << path;
    EXPECT_EQ(m->m_bodyRtf, "");
    // The text has to be read inside the block, since the file goes away with the store. No Close
    // is called here: the destructor alone must clean up.
    ASSERT_TRUE(m->ReadBodyRtf(&rtf));
  }
  SetBodyMemoryLimit(0);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
  EXPECT_NE(rtf.find("Regards"), std::string::npos);
  EXPECT_EQ(TempFilesHere(), 0);
}

// The four pieces between the commas give two recipients, as the empty ones are skipped. The list
// is used up from the front, so the caller's string ends as the last name, "Bob Ray". The handles
// are 0 because parsing needs no open note.
TEST_F(ReaderTest, MailUserListsAreCutAtCommas) {
  CTQLNMessage m(0, 0);
  std::string text = "CN=Ann Lee/O=Acme,,Bob Ray,";
  m.ProcessMailUser(text, TQRECIP_TO);
  ASSERT_EQ(m.m_recipients.size(), 2u);
  EXPECT_EQ(m.m_recipients[0]->GetName(), "Ann Lee/Acme");
  EXPECT_EQ(m.m_recipients[1]->GetEmailName(), "Bob Ray");
  EXPECT_EQ(text, "Bob Ray");
}

}  // namespace

namespace {

TEST_F(ReaderTest, AMailFileOfMoreNotesThanTheReadCounterHoldsEndsOnce) {
  // The count of notes read is 16 bits wide; the scan of the note ids must
  // not start again when it wraps.
  struct MemoryBackend {
    // A guard object, so that the memory backend is switched off even when an ASSERT leaves the
    // test early. The databases are dropped while that backend is still in use.
    MemoryBackend() { test::UseMemoryBackend(true); }
    ~MemoryBackend() {
      test::DropMemoryDatabases();
      test::UseMemoryBackend(false);
    }
  } memory;
  DBHANDLE db = fx::Database("many.nsf");
  ASSERT_NE(db, 0u);
  // 65539 notes leave a 16-bit counter at 3 after it wraps.
  const int kNotes = 65536 + 3;
  for (int i = 0; i < kNotes; ++i) ASSERT_NE(fx::Document(db, {{"Form", std::string("Memo")}}), 0u) << i;
  NSFDbClose(db);
  {
    CTQLNStore store;
    ASSERT_EQ(store.Open("", "many.nsf"), 0u);
    EXPECT_EQ(store.GetTotalMessage(), static_cast<std::uint32_t>(kNotes));
    // The loop allows one read too many: a scan that starts again stops at 65540 and fails the
    // comparison instead of running forever. The block closes the store before the guard drops its
    // database.
    int read = 0;
    while (read <= kNotes && store.GetNextMessage() == 0) ++read;
    EXPECT_EQ(read, kNotes);
  }
}

}  // namespace
