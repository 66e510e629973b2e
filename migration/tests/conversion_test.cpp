// Mail files converted into mailboxes: the 200-note fixture compared message
// by message with its notes, a store folder as the target, several users'
// mailboxes, reruns and a run killed half way, and the failures the
// conversion reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "drivers/exchange/lzfu/codec_stream.h"
#include "drivers/exchange/rtftext/rtf_text_reader.h"
#include "migration/mailboxporter/exwriter.h"
#include "migration/mailboxporter/lnstore.h"
#include "migration/mailboxporter/readahead.h"
#include "migration/mailboxporter/tqmbox.h"
#include "migration/tests/mail_fixture.h"
#include "migration/tests/mailbox_reader.h"
#include "platform/mapi/extended/fixtures.h"
#include "platform/mapi/extended/internal.h"
#include "platform/mapi/extended/mapixtest.h"
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"
#include "platform/notes/testing.h"
#include "testsupport/tq_test_env.h"

using namespace mboxporter;
using namespace mboxtest;
using namespace tqmapix;

namespace {

// Records what the conversion does to the bar. The -1 values show that a call has not come yet;
// pos follows StepIt as a real bar with a step of one would.
struct Bar : MBoxProgressBar {
  int low = -1, high = -1, pos = -1, steps = 0;
  void SetRange(int l, int h) override { low = l, high = h; }
  void SetPos(int p) override { pos = p; }
  void StepIt() override { ++pos, ++steps; }
};
struct Status : MBoxStatusText {
  std::string text;
  void SetText(const std::string& t) override { text = t; }
};

// Counts files and directories alike whose names start with "mbox"; rfind with position 0 matches
// only at the start of the name.
int TempFilesHere() {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("."))
    if (e.path().filename().string().rfind("mbox", 0) == 0) ++n;
  return n;
}

const std::string kInbox = "Top of Information Store\\Inbox";
const std::string kOutbox = "Top of Information Store\\Outbox";
const std::string kSent = "Top of Information Store\\Sent Items";

class ConversionTest : public ::testing::Test {
 protected:
  // Failures injected into the Notes side are cleared here as well as in TearDown, so a test
  // starts without any left over.
  void SetUp() override {
    StartNotes();
    tqnotes::test::ClearFailures();
    MakeProfile({"alee", "bray", "cfox"});
  }
  // Holds for each test of the fixture, also those whose conversion fails: MAPI must be
  // uninitialised as often as it was initialised, and no temporary file may remain in the current
  // directory.
  void TearDown() override {
    EXPECT_EQ(mapixtest::InitCount(), 0);
    EXPECT_EQ(TempFilesHere(), 0);
    mapixtest::Reset();
    tqnotes::test::ClearFailures();
  }
  // Runs one conversion with the profile "Office". The object stays in box, so a test can look at
  // the counts and the error text afterwards; the next call replaces it.
  long Convert(const std::string& file, const std::string& target, const std::string& mailbox,
               unsigned threads = 0) {
    box = std::make_unique<CTQMBox>("Local", file, "Office", "", target, mailbox, &bar, &status);
    box->SetThreads(threads);
    return box->ConvertNotes2Exchange();
  }
  Bar bar;
  Status status;
  std::unique_ptr<CTQMBox> box;
};

// The plain text the RTF of a note gives.
std::string PlainOfRtf(const std::string& rtf) {
  std::vector<std::uint8_t> compressed;
  EXPECT_EQ(tqlzfu::CompressRtf(rtf.data(), rtf.size(), false, &compressed), tqlzfu::kOk);
  auto stream = std::make_shared<tqlzfu::MemoryStream>(compressed);
  std::unique_ptr<tqrtf::RtfTextReader> reader;
  EXPECT_EQ(tqrtf::OpenRTFReadStream(stream, &reader), tqlzfu::kOk);
  std::string text;
  if (reader) tqrtf::RtfTextReader::ReadAllText(*reader, &text);
  return text;
}

TEST_F(ConversionTest, EveryNoteBecomesItsMessage) {
  const auto& mails = FixtureMail();
  ASSERT_EQ(Convert("mail.nsf", kServerDn, UserDn("jdoe")), 200) << box->Summary();
  std::string error;
  box->GetLastError(error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(box->Counts().converted, 200u);
  EXPECT_EQ(box->Counts().failed, 0u);
  // The fixture passes "Local", which Run replaces by the empty name.
  EXPECT_EQ(box->NotesServer(), "");
  EXPECT_EQ(status.text, "Processing... 200 Messages");
  // 200 messages with step 1 would need a range of 200, above 49; step 11 gives 200/11 = 18. The
  // bar then moves at 11, 22 and so on to 198 and ends at 18.
  EXPECT_EQ(box->ProgressStep(), 11);
  EXPECT_EQ(bar.high, 18);
  EXPECT_EQ(bar.pos, 18);

  // The plain bodies the notes' RTF gives, through the reader's own path.
  std::map<std::string, std::string> plain;
  {
    CTQLNStore store;
    ASSERT_EQ(store.Open("", "mail.nsf"), 0u);
    while (store.GetNextMessage() == 0) {
      CTQMessage* m = store.GetMessage();
      std::string rtf;
      ASSERT_TRUE(m->ReadBodyRtf(&rtf));
      // The subject serves as the key between the note and its stored message.
      plain[m->m_subject] = PlainOfRtf(rtf);
    }
  }

  auto stored = ReadMailbox("jdoe");
  ASSERT_EQ(stored.size(), 200u);
  std::map<std::string, const StoredMessage*> bySubject;
  for (const auto& s : stored) bySubject[s.subject] = &s;
  // Also proves that no two messages share a subject: a repeated one would make the map smaller
  // than 200.
  ASSERT_EQ(bySubject.size(), 200u);
  for (const ExpectedMail& e : mails) {
    SCOPED_TRACE(e.subject);
    auto it = bySubject.find(e.subject);
    ASSERT_NE(it, bySubject.end());
    const StoredMessage& s = *it->second;
    // A delivered note belongs in the Inbox, one only posted in Sent Items, and one with neither
    // date, a draft, in the Outbox.
    EXPECT_EQ(s.folder, e.delivered ? kInbox : e.posted ? kSent : kOutbox);
    EXPECT_EQ(s.sender, e.from);
    EXPECT_EQ(s.representing, e.from);
    EXPECT_EQ(s.messageClass, "IPM.Note");
    EXPECT_EQ(s.hasSubmit, e.posted != 0);
    if (e.posted) EXPECT_EQ(s.submit, e.posted);
    EXPECT_EQ(s.hasDeliver, e.delivered != 0);
    EXPECT_EQ(s.hasDelivery, e.delivered != 0);  // a zero delivery time is left out
    if (e.delivered) {
      EXPECT_EQ(s.deliver, e.delivered);
      EXPECT_EQ(s.delivery, e.delivered);
    }
    EXPECT_EQ(s.flags, 0x22);
    EXPECT_TRUE(s.exchange01);
    EXPECT_FALSE(s.source.empty());
    // The expected order is all To, then all Cc, then all Bcc, with the types 1, 2 and 3. The
    // address is left empty because only type and name are compared here.
    std::vector<StoredRecipient> want;
    for (const auto& n : e.to) want.push_back({1, n, {}});
    for (const auto& n : e.cc) want.push_back({2, n, {}});
    for (const auto& n : e.bcc) want.push_back({3, n, {}});
    ASSERT_EQ(s.recipients.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(s.recipients[i].type, want[i].type);
      EXPECT_EQ(s.recipients[i].name, want[i].name);
    }
    EXPECT_TRUE(s.inSync);
    EXPECT_EQ(s.body, plain[e.subject]);
    for (const auto& w : e.bodyWords) EXPECT_NE(s.body.find(w), std::string::npos) << w << " in " << s.body;
    // The word is spelt in UTF-8 bytes, which checks that a character outside ASCII survives the
    // RTF.
    EXPECT_NE(s.body.find("caf\xC3\xA9"), std::string::npos);
    ASSERT_EQ(s.attachments.size(), e.attachments.size());
    for (size_t i = 0; i < e.attachments.size(); ++i) {
      EXPECT_EQ(s.attachments[i].first, e.attachments[i].first);
      // Compared inside EXPECT_TRUE, so a mismatch prints the attachment's name and not its whole
      // content.
      EXPECT_TRUE(s.attachments[i].second == e.attachments[i].second) << e.attachments[i].first;
    }
  }
  // Priority and importance as the notes hold them.
  EXPECT_EQ(bySubject[mails[1].subject]->priority, 1);  // "H"
  EXPECT_EQ(bySubject[mails[2].subject]->importance, 2);  // "1"
  EXPECT_EQ(bySubject[mails[3].subject]->priority, 0);
  EXPECT_EQ(bySubject[mails[3].subject]->importance, 1);  // "0"
}

TEST_F(ConversionTest, AStoreFolderAsTheTarget) {
  const auto& mails = MailFile("small.nsf", 12);
  // "Archive" holds no "/CN", so Run takes it as a store's display name and "Notes Mail" as a
  // folder path in that store.
  ASSERT_EQ(Convert("small.nsf", "Archive", "Notes Mail"), 12) << box->Summary();
  auto inFolder = ReadFolders("", "Archive", {"Top of Personal Folders\\Notes Mail"});
  auto inSent = ReadFolders("", "Archive", {"Top of Personal Folders\\Sent Mail"});
  // Posted but not delivered is the rule for Sent Items; the notes left over are the delivered
  // ones and the drafts.
  size_t sent = std::count_if(mails.begin(), mails.end(), [](const ExpectedMail& e) { return e.posted && !e.delivered; });
  EXPECT_EQ(inSent.size(), sent);
  EXPECT_EQ(inFolder.size(), mails.size() - sent);  // the store has no Outbox: the folder takes drafts too
}

TEST_F(ConversionTest, SeveralUsersEachIntoTheirMailbox) {
  const std::vector<std::string> users = {"alee", "bray", "cfox"};
  std::map<std::string, size_t> counts;
  for (size_t u = 0; u < users.size(); ++u) {
    std::string file = users[u] + ".nsf";
    // The files hold 4, 7 and 10 notes, so a mailbox filled from the wrong file would show in the
    // count.
    counts[users[u]] = MailFile(file, int(4 + 3 * u)).size();
    ASSERT_EQ(Convert(file, kServerDn, UserDn(users[u])), long(counts[users[u]])) << box->Summary();
  }
  for (const auto& u : users) {
    auto stored = ReadMailbox(u);
    EXPECT_EQ(stored.size(), counts[u]) << u;
    for (const auto& s : stored) EXPECT_NE(s.source.find(':'), std::string::npos);
  }
  // A mailbox that was no target must stay empty.
  EXPECT_TRUE(ReadMailbox("jdoe").empty());
}

TEST_F(ConversionTest, ARerunConvertsNothingTwice) {
  MailFile("again.nsf", 10);
  ASSERT_EQ(Convert("again.nsf", kServerDn, UserDn("bray")), 10);
  EXPECT_EQ(box->Counts().converted, 10u);
  // The result is again 10, because it counts the notes read; the counters below show that none
  // was written.
  ASSERT_EQ(Convert("again.nsf", kServerDn, UserDn("bray")), 10);
  EXPECT_EQ(box->Counts().converted, 0u);
  EXPECT_EQ(box->Counts().skipped, 10u);
  EXPECT_EQ(ReadMailbox("bray").size(), 10u);
  // Another mail file with notes of its own goes in beside them.
  MailFile("other.nsf", 3);
  ASSERT_EQ(Convert("other.nsf", kServerDn, UserDn("bray")), 3);
  EXPECT_EQ(box->Counts().converted, 3u);
  // The 10 messages of the first file and the 3 of the second; the repeated run added nothing.
  EXPECT_EQ(ReadMailbox("bray").size(), 13u);
}

// Each run looks a name up in the address book once and uses the answer
// for every message: the same name keeps each message's own recipient type,
// unknown names stay names, and a book changed between runs is what the
// next run sees.
TEST_F(ConversionTest, RecipientsResolveInTheAddressBookOfTheirRun) {
  // Writes three notes into a mail file of the given name, with the tag in each subject so that
  // the two runs can be told apart later.
  auto write = [](const std::string& file, const std::string& tag) {
    tqnotes::DBHANDLE db = tqnotes::fx::Database(file);
    ASSERT_NE(db, 0u);
    tqnotes::TIMEDATE now;
    tqnotes::OSCurrentTIMEDATE(&now);
    for (int k = 0; k < 3; ++k) {
      tqnotes::fx::Mail m;
      m.from = "CN=Jane Doe/O=Acme";
      // With k = 0, 1, 2 Bob is To, Cc and To, which gives the two To and one Cc expected below.
      m.subject = tag + " " + std::to_string(k);
      // Bob is To in one message, Cc in the next.
      (k % 2 ? m.copyTo : m.sendTo).push_back("Bob Smith");
      m.sendTo.push_back("Carl Fox");
      // Both dates are set, so these notes are delivered mail and not drafts.
      m.posted = m.delivered = now;
      m.body = {"Hello " + tag};
      ASSERT_NE(tqnotes::fx::MailNote(db, m), 0u);
    }
    tqnotes::NSFDbClose(db);
  };
  // Collects, by recipient name, the type and address in each message whose subject starts with
  // the tag; both runs write into the same mailbox.
  auto addresses = [](const std::string& tag) {
    std::map<std::string, std::vector<std::pair<long, std::string>>> seen;  // name -> (type, address)
    for (const StoredMessage& s : ReadMailbox("cfox"))
      if (s.subject.rfind(tag, 0) == 0)
        for (const StoredRecipient& r : s.recipients) seen[r.name].push_back({r.type, r.address});
    return seen;
  };
  write("book1.nsf", "First");
  ASSERT_EQ(Convert("book1.nsf", kServerDn, UserDn("cfox")), 3);
  ASSERT_EQ(box->Counts().converted, 3u);
  auto first = addresses("First");
  ASSERT_EQ(first["Bob Smith"].size(), 3u);
  ASSERT_EQ(first["Carl Fox"].size(), 3u);
  std::vector<long> bobTypes;
  for (const auto& [type, address] : first["Bob Smith"]) {
    EXPECT_EQ(address, UserDn("bsmith"));
    bobTypes.push_back(type);
  }
  // Sorted, so that the check does not depend on the order in which the mailbox is read.
  std::sort(bobTypes.begin(), bobTypes.end());
  EXPECT_EQ(bobTypes, (std::vector<long>{MAPI_TO, MAPI_TO, MAPI_CC}));
  for (const auto& [type, address] : first["Carl Fox"]) EXPECT_EQ(address, "") << "not in the book";

  // The book changes between the runs: Carl is added, and a second Bob
  // Smith makes that name ambiguous.
  std::string error;
  ASSERT_TRUE(tqmapix::fx::Gal({{"Bob Smith", UserDn("bsmith2"), "EX", "bob2@acme.example"},
                                {"Carl Fox", UserDn("cfox"), "EX", "carl@acme.example"}},
                               error))
      << error;
  // A second file is needed: the notes of the first would be skipped, and their recipients not
  // looked up again.
  write("book2.nsf", "Second");
  ASSERT_EQ(Convert("book2.nsf", kServerDn, UserDn("cfox")), 3);
  ASSERT_EQ(box->Counts().converted, 3u);
  auto second = addresses("Second");
  ASSERT_EQ(second["Bob Smith"].size(), 3u);
  // An ambiguous name does not make the message fail; the recipient is kept by name, without an
  // address.
  for (const auto& [type, address] : second["Bob Smith"]) EXPECT_EQ(address, "") << "two entries of that name";
  ASSERT_EQ(second["Carl Fox"].size(), 3u);
  for (const auto& [type, address] : second["Carl Fox"]) EXPECT_EQ(address, UserDn("cfox"));
}

TEST_F(ConversionTest, ARunKilledHalfWayIsFinishedByTheNext) {
  const auto& mails = MailFile("killed.nsf", 40);
  // The helper converts in its own process and kills itself while the 21st
  // message is being written (recipients, body and attachments set, not saved).
  auto run = tqtest::RunTool("mailboxporter_killrun", "killed.nsf '" + std::string(kServerDn) + "' " +
                                                          UserDn("cfox") + " 21");
  // The helper ends by killing itself, so a status of 0 would mean that it ran to its end.
  EXPECT_NE(run.status, 0) << run.out;
  // The 21st message was begun but not saved, so only the 20 before it are in the mailbox.
  EXPECT_EQ(ReadMailbox("cfox").size(), 20u);
  ASSERT_EQ(Convert("killed.nsf", kServerDn, UserDn("cfox")), 40);
  // 20 skipped and 20 written make up the 40 notes read.
  EXPECT_EQ(box->Counts().skipped, 20u);
  EXPECT_EQ(box->Counts().converted, 20u);
  auto stored = ReadMailbox("cfox");
  ASSERT_EQ(stored.size(), 40u);
  // Counting by subject shows more than the total does: one message twice and another missing
  // would also add up to 40.
  std::map<std::string, int> seen;
  for (const auto& s : stored) ++seen[s.subject];
  for (const auto& e : mails) EXPECT_EQ(seen[e.subject], 1) << e.subject;
  // The killed run's temporary files stay behind in its directory only.
  std::filesystem::remove_all("killrun");
}

TEST_F(ConversionTest, FailuresAreReported) {
  MailFile("faults.nsf", 6);
  std::string error;
  // A mail file that does not open.
  EXPECT_EQ(Convert("nothere.nsf", kServerDn, UserDn("jdoe")), -1);
  box->GetLastError(error);
  // The server is empty after "Local", so nothing stands before the backslash. The line break
  // belongs to the error text and comes before the closing bracket.
  EXPECT_EQ(error, "MBox Error[Error Opening Notes Mail file <\\nothere.nsf>\n]");
  // A profile that does not log on.
  box = std::make_unique<CTQMBox>("", "faults.nsf", "Nobody", "pw", kServerDn, UserDn("jdoe"), &bar, &status);
  // The first two calls fail, so a second attempt within the same run would not log on either.
  mapixtest::FailCall("MAPILogonEx", 1, MAPI_E_LOGON_FAILED);
  mapixtest::FailCall("MAPILogonEx", 2, MAPI_E_LOGON_FAILED);
  EXPECT_EQ(box->ConvertNotes2Exchange(), -1);
  box->GetLastError(error);
  EXPECT_EQ(error, "MBox Error[Error Initializing MAPI Profile <Nobody>\n]");
  // Takes the injected logon failures away, so the cases below get as far as the mailbox and the
  // folder.
  mapixtest::Reset();
  // A mailbox that is not known.
  EXPECT_EQ(Convert("faults.nsf", kServerDn, UserDn("nobody")), -1);
  box->GetLastError(error);
  // Only the start is compared; the server and mailbox names follow it. 80004005 is E_FAIL.
  EXPECT_EQ(error.rfind("MBox Error[Error loggin into the mailbox error code: <80004005>", 0), 0u) << error;
  // A store without the folder.
  EXPECT_EQ(Convert("faults.nsf", "Archive", "No Such Folder"), -1);
  box->GetLastError(error);
  // The path in the text starts with "@PR_IPM_SUBTREE_ENTRYID", although the caller gave only the
  // folder: opening the folder rewrites the path that Run then prints.
  EXPECT_EQ(error, "MBox Error[Error Opening Local Storage or Folder <Archive\\@PR_IPM_SUBTREE_ENTRYID\\No Such Folder>\n]");
  // The reverse direction converts nothing.
  box = std::make_unique<CTQMBox>("", "faults.nsf", "Office", "", kServerDn, UserDn("jdoe"), &bar, &status);
  EXPECT_EQ(box->ConvertExchange2Notes(), -1);
  EXPECT_TRUE(ReadMailbox("jdoe").empty());
}

TEST_F(ConversionTest, AMailboxWithoutSentItemsIsReported) {
  MailFile("nosent.nsf", 3);
  {
    IMAPISession* session = nullptr;
    ASSERT_EQ(LogonProfile("Office", "", &session), S_OK);
    IMsgStore* priv = nullptr;
    IMsgStore* store = nullptr;
    ASSERT_EQ(OpenMailboxStore(session, &priv, kServerDn, UserDn("alee"), &store), S_OK);
    // Removes the store's property that names its Sent Items folder; the folder itself is not
    // deleted.
    SizedSPropTagArray<1> tags = {1, {PR_IPM_SENTMAIL_ENTRYID}};
    ASSERT_EQ(store->DeleteProps(tags.get(), nullptr), S_OK);
    // The test gives up its own store and session before the conversion opens them anew.
    CloseStore(&store);
    LogoffProfile(&session, &priv);
  }
  EXPECT_EQ(Convert("nosent.nsf", kServerDn, UserDn("alee")), -1);
  std::string error;
  box->GetLastError(error);
  // 8004010f is MAPI_E_NOT_FOUND. A missing Outbox has a substitute, but missing Sent Items end
  // the run before the first message is written.
  EXPECT_EQ(error, "MBox Error[Error finding the Sent Items Folder: Error code<8004010f>\n]");
  EXPECT_TRUE(ReadMailbox("alee").empty());
}

TEST_F(ConversionTest, UnwritableAndUnreadableMessagesCountAsFailed) {
  const auto& mails = MailFile("partial.nsf", 5);
  // The second message cannot be created, the fourth loses its recipients.
  mapixtest::FailCall("IMAPIFolder::CreateMessage", 2, MAPI_E_NOT_ENOUGH_DISK);
  // The third call belongs to the fourth message, because the second message fails at its creation
  // and does not get as far as its recipients: the calls come from messages 1, 3 and 4.
  mapixtest::FailCall("IMessage::ModifyRecipients", 3, MAPI_E_NOT_ENOUGH_DISK);
  // The last note does not open.
  tqnotes::test::FailCall("NSFNoteOpen", 5, tqnotes::ERR_INJECTED);
  // The answer is 5 although three failed, since it counts notes read.
  EXPECT_EQ(Convert("partial.nsf", kServerDn, UserDn("bray")), 5);
  EXPECT_EQ(box->Counts().read, 5u);
  EXPECT_EQ(box->Counts().converted, 2u);
  EXPECT_EQ(box->Counts().failed, 3u);
  std::string error;
  box->GetLastError(error);
  // Messages 2, 4 and 5 fail, and the text names the first of them in the mail file's order, at
  // index 1. 8004010d is MAPI_E_NOT_ENOUGH_DISK.
  EXPECT_EQ(error.rfind("MBox Error[3 of 5 messages could not be converted; the first: the message \"" +
                            mails[1].subject + "\" could not be written (error code 8004010d)",
                        0),
            0u)
      << error;
  EXPECT_EQ(box->Summary(), "2 converted, 0 already converted, 3 failed");
  EXPECT_EQ(ReadMailbox("bray").size(), 2u);
  // The rerun must work without the injected failures, on the MAPI side and on the Notes side.
  mapixtest::Reset();
  tqnotes::test::ClearFailures();
  // Nothing half-written was kept: the rerun writes the three.
  EXPECT_EQ(Convert("partial.nsf", kServerDn, UserDn("bray")), 5);
  EXPECT_EQ(box->Counts().converted, 3u);
  // The two messages written by the first run are recognised; with the three written now they make
  // up the five notes.
  EXPECT_EQ(box->Counts().skipped, 2u);
  EXPECT_EQ(ReadMailbox("bray").size(), 5u);
}

TEST_F(ConversionTest, ProgressSteps) {
  struct Case {
    std::uint32_t total;
    // 49 still fits with step 1. 50 does not, and 50/11 gives 4. For 1000, step 11 gives 90, which
    // is too many, and step 21 gives 47. A total of 0 leaves step 1 and range 0.
    int step, range;
  } cases[] = {{0, 1, 0}, {49, 1, 49}, {50, 11, 4}, {1000, 21, 47}, {200, 11, 18}};
  for (const Case& c : cases) {
    // A null status text is allowed: DisplayStatus tests each control before it uses it.
    CTQMBox b("", "", "", "", "", "", &bar, nullptr);
    b.DisplayStatus(c.total, 0);
    EXPECT_EQ(b.ProgressStep(), c.step) << c.total;
    EXPECT_EQ(bar.high, c.range) << c.total;
  }
}

TEST_F(ConversionTest, AnAttachmentWithoutAStreamIsSetWhole) {
  IMAPISession* session = nullptr;
  ASSERT_EQ(LogonProfile("Office", "", &session), S_OK);
  IMsgStore* store = nullptr;
  ASSERT_EQ(OpenStoreByName(session, "", &store), S_OK);
  IMAPIFolder* inbox = nullptr;
  ASSERT_EQ(OpenInboxFolder(store, &inbox), S_OK);
  {
    // The references in this block release the message and the attachment before the folder and
    // the store are let go. The message is not saved, so the Inbox keeps nothing of it.
    impl::Ref<IMessage> msg;
    ASSERT_EQ(inbox->CreateMessage(nullptr, 0, msg.put()), S_OK);
    impl::Ref<IAttach> att;
    ULONG num = 0;
    ASSERT_EQ(msg->CreateAttach(nullptr, 0, &num, att.put()), S_OK);
    { std::ofstream("./attach.bin", std::ios::binary) << std::string("bytes\0of it", 11); }
    // Makes the stream on the property unavailable, which leaves StreamFileToProperty to set the
    // value in one piece.
    mapixtest::FailCall("IMAPIProp::OpenProperty", 1, MAPI_E_NO_SUPPORT);
    ULONG size = 0;
    EXPECT_EQ(StreamFileToProperty(att.get(), PR_ATTACH_DATA_BIN, "./attach.bin", &size), S_OK);
    // Five bytes, a zero byte and five more. The zero in the middle shows that the length counts
    // and not a terminator.
    EXPECT_EQ(size, 11u);
    SPropValue* v = nullptr;
    ASSERT_EQ(HrGetOneProp(att.get(), PR_ATTACH_DATA_BIN, &v), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(v->Value.bin.lpb), v->Value.bin.cb), std::string("bytes\0of it", 11));
    // HrGetOneProp allocates the value, and the caller has to free it.
    MAPIFreeBuffer(v);
    // A file that cannot be read is a failure, not an empty attachment.
    EXPECT_EQ(StreamFileToProperty(att.get(), PR_ATTACH_DATA_BIN, "./no-such-file", &size), E_FAIL);
    std::filesystem::remove("./attach.bin");
  }
  inbox->Release();
  CloseStore(&store);
  // The store is closed already, so there is none to pass along.
  LogoffProfile(&session, nullptr);
}

}  // namespace

namespace {

// The first line where two dumps of mailboxes differ, or "" when they are the same.
std::string FirstDifference(const std::vector<std::vector<std::string>>& a,
                            const std::vector<std::vector<std::string>>& b) {
  // A differing number of messages is reported at once, as comparing them pairwise would then
  // mostly show messages shifted against each other.
  if (a.size() != b.size()) return std::to_string(a.size()) + " messages against " + std::to_string(b.size());
  for (size_t m = 0; m < a.size(); ++m) {
    for (size_t l = 0; l < std::max(a[m].size(), b[m].size()); ++l) {
      std::string x = l < a[m].size() ? a[m][l] : "<none>", y = l < b[m].size() ? b[m][l] : "<none>";
      // Cut to 200 characters, because a line of a dump can hold a large body or attachment.
      if (x != y) return "message " + std::to_string(m) + ": " + x.substr(0, 200) + "  against  " + y.substr(0, 200);
    }
  }
  return "";
}

TEST_F(ConversionTest, SeveralThreadsWriteTheMailboxOneThreadWrites) {
  // Twenty-five notes hold every kind the fixture makes (replies, drafts,
  // form-less notes, each kind of recipient and attachment, the 5 MB one).
  MailFile("threads.nsf", 25);
  // The bodies above the median size go through a file, which the writer
  // reads itself; the others are prepared ahead.
  std::vector<std::size_t> sizes;
  {
    // Measured under the limit in force before the test sets its own; a body that went to a file
    // would count as size 0, since m_bodyRtf is then empty.
    CTQLNStore store;
    ASSERT_EQ(store.Open("", "threads.nsf"), 0u);
    while (store.GetNextMessage() == 0) sizes.push_back(store.GetMessage()->m_bodyRtf.size());
  }
  std::sort(sizes.begin(), sizes.end());
  // With 25 sizes this is the 13th, the median. Bodies up to it stay in memory and larger ones go
  // to a file, so both ways are used in one run.
  const std::size_t limit = sizes[sizes.size() / 2];
  // If no body were larger than the limit, the path through a file would not be tested.
  ASSERT_LT(limit, sizes.back()) << "the fixture's bodies are all of one size";
  SetBodyMemoryLimit(limit);
  ASSERT_EQ(Convert("threads.nsf", kServerDn, UserDn("alee"), 1), 25);
  EXPECT_EQ(box->Counts().converted, 25u);
  // The same mail file is converted in full again, because the keys of earlier runs are read from
  // the target's folders and this mailbox has none yet.
  ASSERT_EQ(Convert("threads.nsf", kServerDn, UserDn("bray"), 3), 25);
  EXPECT_EQ(box->Counts().converted, 25u);
  // 25 messages fit with step 1, so the bar must have moved once for each of them, also with
  // several threads.
  EXPECT_EQ(bar.pos, bar.high);
  // The limit holds for the whole process, so the default is put back for the tests that follow.
  SetBodyMemoryLimit(0);
  auto one = DumpMailbox("alee"), three = DumpMailbox("bray");
  ASSERT_EQ(one.size(), 25u);
  EXPECT_EQ(FirstDifference(one, three), "");
}

TEST_F(ConversionTest, FailuresCountAlikeOnOneThreadAndOnSeveral) {
  const auto& mails = MailFile("middle.nsf", 8);
  struct Run {
    MBoxCounts counts;
    std::string error;
    long result;
    std::vector<std::vector<std::string>> mailbox;
  };
  // The third note does not open, the second message cannot be created,
  // the sixth loses its recipients, and the first stream write of the run
  // (the first message's body) is cut short.
  auto run = [&](const std::string& user, unsigned threads) {
    mapixtest::FailCall("IMAPIFolder::CreateMessage", 2, MAPI_E_NOT_ENOUGH_DISK);
    // Messages 2 and 3 do not get as far as their recipients, so the calls come from messages 1,
    // 4, 5 and 6, and the fourth call is the sixth message's.
    mapixtest::FailCall("IMessage::ModifyRecipients", 4, MAPI_E_NOT_ENOUGH_DISK);
    mapixtest::ShortWrite(1, 10);
    tqnotes::test::FailCall("NSFNoteOpen", 3, tqnotes::ERR_INJECTED);
    Run r;
    r.result = Convert("middle.nsf", kServerDn, UserDn(user), threads);
    r.counts = box->Counts();
    box->GetLastError(r.error);
    // The failures are taken away before the mailbox is read, so they cannot disturb the dump.
    mapixtest::Reset();
    tqnotes::test::ClearFailures();
    r.mailbox = DumpMailbox(user);
    return r;
  };
  Run one = run("alee", 1), three = run("bray", 3);
  EXPECT_EQ(one.result, 8);
  EXPECT_EQ(one.counts.read, 8u);
  // Messages 1, 2, 3 and 6 fail; 4, 5, 7 and 8 are written.
  EXPECT_EQ(one.counts.failed, 4u);
  EXPECT_EQ(one.counts.converted, 4u);
  // The first failure is the shortened body of message 1, reported with the same code as a full
  // disk.
  EXPECT_EQ(one.error.rfind("MBox Error[4 of 8 messages could not be converted; the first: the message \"" +
                                mails[0].subject + "\" could not be written (error code 8004010d)",
                            0),
            0u)
      << one.error;
  EXPECT_EQ(three.result, one.result);
  // With equal texts, the first failure named is the first in the mail file's order, not the first
  // a thread happened to meet.
  EXPECT_EQ(three.error, one.error);
  // Each pair sets a count of the one-thread run against the same count with three threads.
  for (auto [a, b] : {std::pair{one.counts.read, three.counts.read}, {one.counts.converted, three.counts.converted},
                      {one.counts.failed, three.counts.failed}, {one.counts.skipped, three.counts.skipped},
                      {one.counts.warned, three.counts.warned}})
    EXPECT_EQ(a, b);
  ASSERT_EQ(one.mailbox.size(), 4u);
  EXPECT_EQ(FirstDifference(one.mailbox, three.mailbox), "");
  // The rerun with threads writes exactly the four that failed.
  ASSERT_EQ(Convert("middle.nsf", kServerDn, UserDn("bray"), 3), 8);
  EXPECT_EQ(box->Counts().skipped, 4u);
  EXPECT_EQ(box->Counts().converted, 4u);
  EXPECT_EQ(ReadMailbox("bray").size(), 8u);
}

}  // namespace

namespace {

TEST(ConversionThreadsTest, TheSettingThenTheEnvironmentThenTheCores) {
  unsetenv("TQ_MAILBOX_THREADS");
  // What the machine gives by itself. It differs between machines, so the cases below compare with
  // this value and not with a fixed number.
  const unsigned automatic = ConversionThreads(0);
  EXPECT_GE(automatic, 1u);
  EXPECT_LE(automatic, 4u);
  // A number set by the caller wins over the environment (2 against "1" gives 2), and both are
  // capped at 16. "0", an empty text and a text that is not wholly a number, such as "2x", fall
  // back to the automatic value.
  struct Case {
    unsigned requested;
    const char* env;
    unsigned expected;
  } cases[] = {{0, "1", 1},         {0, "3", 3},         {0, "99", 16},      {0, "0", automatic},
               {0, "two", automatic}, {0, "2x", automatic}, {0, "", automatic}, {2, "1", 2},
               {40, nullptr, 16}};
  for (const Case& c : cases) {
    // Set or removed for each case, so the value of the case before does not carry over.
    if (c.env) setenv("TQ_MAILBOX_THREADS", c.env, 1);
    else unsetenv("TQ_MAILBOX_THREADS");
    EXPECT_EQ(ConversionThreads(c.requested), c.expected) << c.requested << " " << (c.env ? c.env : "(unset)");
  }
  // The environment belongs to the whole process, so the variable is removed again for the tests
  // after this one.
  unsetenv("TQ_MAILBOX_THREADS");
}

}  // namespace
