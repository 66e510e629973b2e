// The layer through its table of entry points: profiles, logon, name
// resolution, sending to the outbox and to a sendmail-compatible command,
// profile administration and chained buffers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/mapi/mapi.h"
#include "platform/mapi/profiles.h"
#include "platform/mapi/transport.h"
#include "testsupport/tq_test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace tqmapi;

std::string ReadAll(const std::string& path) { return tqtest::ReadFile(path); }

std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> out;
  // A directory that does not exist yet counts as empty, so a test can ask before anything was
  // stored. The iteration order is unspecified; tests use the first element only after checking
  // that there is just one.
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().string());
  return out;
}

// A stand-in for sendmail that records its arguments and its input.
std::string FakeCommand(const std::string& dir, int exitCode) {
  fs::create_directories(dir);
  std::string path = dir + "/fake-sendmail";
  // The script writes one argument per line to argv and its input to stdin, both in dir, then
  // prints a fixed text to stderr and exits with the given status. The paths stand in single
  // quotes, so dir must not contain one.
  std::ofstream(path) << "#!/bin/sh\n"
                      << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << dir << "/argv'\n"
                      << "cat > '" << dir << "/stdin'\n"
                      << "echo 'refused by fake' >&2\n"
                      << "exit " << exitCode << "\n";
  // A new file is not executable by default, and the command could not be started without this.
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

class Layer : public ::testing::Test {
 protected:
  // Gives each test an outbox of its own and a newly written profile file. The file is shared by
  // the tests, so what an earlier test left there must go first.
  void SetUp() override {
    lib = Library::Open();
    outbox = tqtest::HomePath("outbox-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(outbox);
    fs::remove(ProfilesPath());
    std::string error;
    ASSERT_TRUE(UpdateProfiles(
        [&](std::vector<Profile>& all, std::string& err) {
          all.clear();
          Profile office;
          office.name = "Office";
          office.isDefault = true;
          office.senderName = "Replication";
          office.senderAddress = "repl@example.com";
          office.outbox = outbox;
          // "Team" and "team" differ only in case but have different addresses, which makes the
          // name ambiguous for ResolveName.
          office.addressBook = {{"Ann Lee", "ann@example.com"}, {"Bob Roe", "bob@example.com"},
                                {"Team", "team1@example.com"}, {"team", "team2@example.com"}};
          Profile locked;
          locked.name = "Locked";
          locked.outbox = outbox;
          if (!SetPassword(locked, "s3cret-pw", err)) return false;
          // The order matters: the profile table test expects Office before Locked.
          all = {office, locked};
          return true;
        },
        error))
        << error;
  }

  // Logs on through the entry point table. The handle starts at 0, so a refused logon returns 0,
  // and the result code is passed on only if the caller asks for it.
  Session Logon(const char* profile, const char* password, Flags flags = 0, Result* rc = nullptr) {
    Session s = 0;
    Result r = lib.Get<MAPILogonFn>("MAPILogon")(0, profile, password, flags, 0, &s);
    if (rc) *rc = r;
    return s;
  }

  Library lib;
  std::string outbox;
};

// The cases show that profile names match without regard to case, that an empty name finds nothing
// by itself, and that the same empty name works with kUseDefault, which picks the marked profile.
TEST_F(Layer, LogonChecksProfileAndPassword) {
  struct Case {
    const char* profile;
    const char* password;
    Flags flags;
    Result expected;
  } cases[] = {
      {"Office", "", 0, kSuccess},
      {"office", "anything", 0, kSuccess},  // no password set: none asked
      {"Locked", "s3cret-pw", 0, kSuccess},
      {"Locked", "guess-pw-123", 0, kLogonFailed},
      {"Locked", "", 0, kLogonFailed},
      {"Nobody", "", 0, kLogonFailed},
      {"", "", 0, kLogonFailed},
      {"", "", kUseDefault, kSuccess},
  };
  for (const auto& c : cases) {
    Result rc = 0;
    Session s = Logon(c.profile, c.password, c.flags, &rc);
    EXPECT_EQ(rc, c.expected) << c.profile << "/" << c.password;
    // The handle and the code must agree: nonzero on success, 0 on failure.
    EXPECT_EQ(s != 0, c.expected == kSuccess);
    if (s) {
      EXPECT_EQ(lib.Get<MAPILogoffFn>("MAPILogoff")(s, 0, 0, 0), kSuccess);
    }
    // A failure's explanation never repeats the password that was tried.
    EXPECT_EQ(LastErrorDetail().find("guess-pw-123"), std::string::npos);
  }
  // The password is kept protected, never in clear, in the profile file.
  EXPECT_EQ(ReadAll(ProfilesPath()).find("s3cret-pw"), std::string::npos);
}

TEST_F(Layer, ResolvesAddressBookNamesAndPlainAddresses) {
  Session s = Logon("Office", "");
  ASSERT_NE(s, 0u);
  struct Case {
    const char* name;
    Result expected;
    const char* resolvedName;
    const char* resolvedAddress;
  } cases[] = {
      {"Ann Lee", kSuccess, "Ann Lee", "ann@example.com"},
      {"ann lee", kSuccess, "Ann Lee", "ann@example.com"},
      {"BOB@example.com", kSuccess, "Bob Roe", "bob@example.com"},
      {"carl@example.org", kSuccess, "carl@example.org", "carl@example.org"},
      {"Carl", kUnknownRecipient, nullptr, nullptr},
      {"", kUnknownRecipient, nullptr, nullptr},
      {"Team", kAmbiguousRecipient, nullptr, nullptr},
      {"x@example.com\r\nBcc: evil@example.net", kUnknownRecipient, nullptr, nullptr},
      {"x@example.com, evil@example.net", kUnknownRecipient, nullptr, nullptr},
      {"Evil <evil@example.net>", kUnknownRecipient, nullptr, nullptr},
  };
  auto resolve = lib.Get<MAPIResolveNameFn>("MAPIResolveName");
  auto freeBuffer = lib.Get<MAPIFreeBufferFn>("MAPIFreeBuffer");
  for (const auto& c : cases) {
    MapiRecipDesc* r = nullptr;
    EXPECT_EQ(resolve(s, 0, c.name, 0, 0, &r), c.expected) << c.name;
    if (c.expected != kSuccess) {
      // Clearing the pointer on failure tells the caller that there is nothing to free.
      EXPECT_EQ(r, nullptr);
      continue;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, c.resolvedName);
    EXPECT_STREQ(r->address, c.resolvedAddress);
    // Name and address are chained to the record, so this one call frees them and they must be
    // compared before it.
    EXPECT_EQ(freeBuffer(r), kSuccess);
  }
  lib.Get<MAPILogoffFn>("MAPILogoff")(s, 0, 0, 0);
}

// Builds a message record over recipients held by the test.
struct Message {
  std::vector<MapiRecipDesc> recips;
  std::vector<std::string> texts;
  MapiMessage record;
  void Add(TQULong cls, const char* name, const char* address) {
    // The record keeps the pointers and copies no text, so the strings must live until the send is
    // over; the tests pass literals. The casts are needed because the record's fields are not
    // const, though SendMail only reads them.
    recips.push_back({0, cls, const_cast<char*>(name), const_cast<char*>(address), 0, nullptr});
  }
  // Call this after the last Add: the record points into the vector, and a later push_back may
  // move its elements. The result points into this object and is valid only as long as it lives.
  MapiMessage* Get(const char* subject, const char* body) {
    // Clearing leaves the originator and the files null, so SendMail takes the sender from the
    // profile and does not refuse the message for attachments.
    record = {};
    record.subject = const_cast<char*>(subject);
    record.noteText = const_cast<char*>(body);
    record.recipCount = static_cast<TQULong>(recips.size());
    record.recips = recips.empty() ? nullptr : recips.data();
    return &record;
  }
};

TEST_F(Layer, SendWritesOutboxMessage) {
  Session s = Logon("Office", "");
  Message m;
  m.Add(kCc, "Bob Roe", "bob@example.com");
  m.Add(kBcc, "", "SMTP:hidden@example.com");
  ASSERT_EQ(lib.Get<MAPISendMailFn>("MAPISendMail")(s, 0, m.Get("Done\r\nX-Evil: 1", "All ok.\n"), 0, 0), kSuccess)
      << LastErrorDetail();
  auto files = Files(outbox);
  ASSERT_EQ(files.size(), 1u);
  std::string text = ReadAll(files[0]);
  EXPECT_NE(text.find("From: Replication <repl@example.com>\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("\r\nTo:"), std::string::npos);
  EXPECT_NE(text.find("\r\nCc: Bob Roe <bob@example.com>\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nBcc: hidden@example.com\r\n"), std::string::npos);
  // CR and LF each turn into a blank, which gives the two blanks after "Done" and keeps the rest
  // inside the subject.
  EXPECT_NE(text.find("\r\nSubject: Done  X-Evil: 1\r\n"), std::string::npos);
  // The body already ends with a line break, so no second one is added.
  EXPECT_TRUE(text.ends_with("\r\n\r\nAll ok.\r\n"));
  // The stored message must give no rights to other users of the machine.
  EXPECT_EQ(fs::status(files[0]).permissions() & fs::perms::others_all, fs::perms::none);

  // Records a caller could not have resolved are refused and write nothing.
  struct Bad {
    TQULong cls;
    const char* address;
    Result expected;
  } bad[] = {
      {kTo, "x@example.com\r\nBcc: evil@example.net", kInvalidRecipients},
      {kTo, "", kInvalidRecipients},
      {7, "x@example.com", kInvalidRecipients},
  };
  for (const auto& b : bad) {
    // A new object for each case, since Add appends and an earlier bad recipient would otherwise
    // decide the result.
    Message m2;
    m2.Add(b.cls, "X", b.address);
    EXPECT_EQ(lib.Get<MAPISendMailFn>("MAPISendMail")(s, 0, m2.Get("s", "b"), 0, 0), b.expected) << b.address;
  }
  Message none;
  EXPECT_EQ(lib.Get<MAPISendMailFn>("MAPISendMail")(s, 0, none.Get("s", "b"), 0, 0), kInvalidRecipients);
  // The message itself is good here, so only the handle 0 can cause the refusal.
  EXPECT_EQ(lib.Get<MAPISendMailFn>("MAPISendMail")(0, 0, m.Get("s", "b"), 0, 0), kInvalidSession);
  // The count is still that of the first send, which shows that the refused calls stored nothing.
  EXPECT_EQ(Files(outbox).size(), 1u);
}

TEST_F(Layer, SendHandsMessageToCommandAsArgumentVector) {
  std::string dir = tqtest::HomePath("fake-ok");
  std::string error;
  ASSERT_TRUE(UpdateProfiles(
      [&](std::vector<Profile>& all, std::string&) {
        // The command must be set before the logon below, because the session works with the copy
        // of the profile taken then.
        FindProfile(all, "Office")->command = {FakeCommand(dir, 0), "-t", "-i", "arg with 'quotes' $HOME;"};
        return true;
      },
      error));
  Session s = Logon("Office", "");
  Message m;
  m.Add(kTo, "Ann Lee", "ann@example.com");
  ASSERT_EQ(lib.Get<MAPISendMailFn>("MAPISendMail")(s, 0, m.Get("Hi", "Body"), 0, 0), kSuccess) << LastErrorDetail();
  // Each argument arrives as it was configured: no shell split or expanded it.
  EXPECT_EQ(ReadAll(dir + "/argv"), "-t\n-i\narg with 'quotes' $HOME;\n");
  std::string input = ReadAll(dir + "/stdin");
  // The command gets "\n" line ends, while the outbox copy checked below has "\r\n".
  EXPECT_NE(input.find("\nTo: Ann Lee <ann@example.com>\n"), std::string::npos) << input;
  EXPECT_EQ(input.find('\r'), std::string::npos);
  auto files = Files(outbox);
  // A profile with both a command and an outbox does both: the command gets the message and a copy
  // is stored.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(ReadAll(files[0]).find("Subject: Hi\r\n"), std::string::npos);
}

TEST_F(Layer, RefusedByCommandIsNotInOutbox) {
  std::string dir = tqtest::HomePath("fake-refuse");
  std::string error;
  ASSERT_TRUE(UpdateProfiles(
      [&](std::vector<Profile>& all, std::string&) {
        // Any nonzero status would count as a refusal here; 75 is used so that the number can be
        // found in the error text.
        FindProfile(all, "Office")->command = {FakeCommand(dir, 75), "-t", "-i"};
        return true;
      },
      error));
  Session s = Logon("Office", "");
  Message m;
  m.Add(kTo, "Ann Lee", "ann@example.com");
  EXPECT_EQ(lib.Get<MAPISendMailFn>("MAPISendMail")(s, 0, m.Get("Hi", "Body"), 0, 0), kFailure);
  // The detail joins the exit status with what the command wrote to stderr, so the user learns the
  // reason.
  EXPECT_NE(LastErrorDetail().find("exited with status 75: refused by fake"), std::string::npos) << LastErrorDetail();
  // A message the command refused must not look like a sent one.
  EXPECT_TRUE(Files(outbox).empty());

  // A bare program name is refused because no search path is used, and an absolute path to a
  // missing program must be reported as a failed start.
  struct Case {
    std::vector<std::string> argv;
    const char* expected;
  } cases[] = {
      {{"fake-sendmail"}, "absolute path"},
      {{tqtest::HomePath("no-such-program")}, "cannot start"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(RunCommand(c.argv, "x", 5, error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

TEST_F(Layer, ProfileTableMarksTheDefault) {
  ProfileAdmin* admin = nullptr;
  ASSERT_EQ(lib.Get<MAPIAdminProfilesFn>("MAPIAdminProfiles")(0, &admin), kSuccess);
  ProfileTable* table = nullptr;
  ASSERT_EQ(admin->GetProfileTable(0, &table), kSuccess);
  std::vector<std::pair<std::string, TQLong>> seen;
  // Reads one row per call until an empty row set marks the end. The empty set is a buffer as well
  // and has to be freed.
  for (;;) {
    RowSet* rows = nullptr;
    ASSERT_EQ(table->QueryRows(1, 0, &rows), kSuccess);
    if (rows->rowCount == 0) {
      FreeProws(rows);
      break;
    }
    const Row& row = rows->rows[0];
    std::string name;
    // Starting at -1 keeps a missing property apart from a stored 0.
    TQLong isDefault = -1;
    for (TQULong i = 0; i < row.valueCount; ++i) {
      // Values are found by tag, so their order in the row does not matter. The text is copied
      // into a std::string, because FreeProws below ends the life of the row.
      if (row.values[i].tag == PR_DISPLAY_NAME) name = row.values[i].text;
      if (row.values[i].tag == PR_DEFAULT_PROFILE) isDefault = row.values[i].number;
    }
    seen.emplace_back(name, isDefault);
    FreeProws(rows);
  }
  table->Release();
  admin->Release();
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, TQLong>>{{"Office", 1}, {"Locked", 0}}));
}

TEST_F(Layer, ProfileFileKeepsAwkwardValues) {
  std::string error;
  ASSERT_TRUE(UpdateProfiles(
      [&](std::vector<Profile>& all, std::string&) {
        Profile p;
        // The values contain brackets, backslashes, a tab and blanks. The file uses brackets for
        // section names and a tab inside entries, so these must survive writing and reading
        // unchanged.
        p.name = "Odd [name] \\ here";
        p.outbox = "/tmp/with\ttab\\and]";
        p.command = {"/usr/sbin/sendmail", "-f", "a b"};
        p.commandTimeoutSeconds = 7;
        p.addressBook = {{"Name\\with", "w@example.com"}};
        all.push_back(p);
        return true;
      },
      error));
  std::vector<Profile> loaded;
  ASSERT_TRUE(LoadProfiles(loaded, error)) << error;
  // The lookup uses other letter case on purpose, as profile names match without it.
  const Profile* p = FindProfile(loaded, "odd [NAME] \\ here");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->outbox, "/tmp/with\ttab\\and]");
  EXPECT_EQ(p->command, (std::vector<std::string>{"/usr/sbin/sendmail", "-f", "a b"}));
  EXPECT_EQ(p->commandTimeoutSeconds, 7);
  ASSERT_EQ(p->addressBook.size(), 1u);
  EXPECT_EQ(p->addressBook[0].name, "Name\\with");

  // A damaged file is reported with its line, not half read.
  std::ofstream(ProfilesPath(), std::ios::trunc) << "[A]\nentry=no tab here\n";
  EXPECT_FALSE(LoadProfiles(loaded, error));
  // The entry without a tab is on the second line, hence ":2:" in the message.
  EXPECT_NE(error.find(":2:"), std::string::npos) << error;
  Result rc = 0;
  // Logon reads the file anew, so the damage shows at once as a failed logon with handle 0.
  EXPECT_EQ(Logon("A", "", 0, &rc), 0u);
  EXPECT_EQ(rc, kLogonFailed);
}

TEST_F(Layer, ChainedBuffersFreeTogether) {
  auto allocate = lib.Get<MAPIAllocateBufferFn>("MAPIAllocateBuffer");
  auto more = lib.Get<MAPIAllocateMoreFn>("MAPIAllocateMore");
  auto release = lib.Get<MAPIFreeBufferFn>("MAPIFreeBuffer");
  void* root = nullptr;
  ASSERT_EQ(allocate(16, &root), kSuccess);
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(more(32, root, &a), kSuccess);
  ASSERT_EQ(more(8, a, &b), kSuccess);  // chained through another chained block
  // The failed call must leave the chain whole, or releasing root on the next line would not
  // succeed.
  EXPECT_EQ(release(a), kFailure);       // only the first buffer frees the chain
  EXPECT_EQ(release(root), kSuccess);
  // Releasing null succeeds, so callers can free a pointer that was never filled.
  EXPECT_EQ(release(nullptr), kSuccess);
  EXPECT_EQ(lib.Find("MAPINoSuchFunction"), nullptr);
}

}  // namespace
