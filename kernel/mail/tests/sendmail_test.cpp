// CSendMail over the messaging layer: recipients and headers in the outbox,
// refused names with their texts, the default-profile fallbacks of the
// constructor, missing entry points, the address book and name checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kernel/mail/sendmail.h"
#include "platform/mapi/profiles.h"
#include "testsupport/tq_test_env.h"

namespace {

namespace fs = std::filesystem;
using namespace tqmapi;

std::string ReadAll(const std::string& path) { return tqtest::ReadFile(path); }

std::string OfficeOutbox() { return tqtest::HomePath("outbox-office"); }
std::string OtherOutbox() { return tqtest::HomePath("outbox-other"); }

// Reads back the files in an outbox as whole texts, so the tests count sent messages by counting
// files. Directory iteration has no defined order, so a caller expecting two messages must tell
// them apart by content, not by index.
std::vector<std::string> Sent(const std::string& outbox) {
  std::vector<std::string> texts;
  // WriteProfiles deletes the outbox directories, and iterating a path that does not exist throws.
  // A missing directory is therefore read as "nothing sent".
  if (!fs::exists(outbox)) return texts;
  for (const auto& e : fs::directory_iterator(outbox)) texts.push_back(ReadAll(e.path().string()));
  return texts;
}

// Returns the value of the first line that starts with the given name. The search needs a line
// break in front of the name, so a header on the very first line of the text is not found. A
// missing header and an empty one both give "", so a test expecting "" cannot tell them apart.
std::string Header(const std::string& text, const std::string& name) {
  std::size_t start = text.find("\r\n" + name + ": ");
  if (start == std::string::npos) return "";
  // The 4 covers CR, LF, the colon and the blank around the name: for "To" the pattern is 6
  // characters long, 2 + 4, and start lands on the first character of the value.
  start += name.size() + 4;
  return text.substr(start, text.find("\r\n", start) - start);
}

// Profiles of every test: "Office" (default) and "Other", each with its outbox.
void WriteProfiles(bool withDefault) {
  // Tests call this helper again inside their loops, so it has to start from nothing: emptied
  // outboxes make the counts of the next case begin at 0. Removing a path that does not exist is
  // no error here.
  fs::remove_all(OfficeOutbox());
  fs::remove_all(OtherOutbox());
  fs::remove(ProfilesPath());
  std::string error;
  // ASSERT_TRUE returns from this helper only. After a failure the test is marked failed, but the
  // calling test body goes on running.
  ASSERT_TRUE(UpdateProfiles(
      [&](std::vector<Profile>& all, std::string& err) {
        Profile office;
        office.name = "Office";
        // With false this helper marks no profile as the default one, which is how the tests reach
        // a logon that has nothing to fall back to.
        office.isDefault = withDefault;
        office.senderName = "Replication";
        office.senderAddress = "repl@example.com";
        office.outbox = OfficeOutbox();
        // The address book test checks for exactly three entries, and the expected headers are
        // built from these names and addresses. Change them together.
        office.addressBook = {{"Ann Lee", "ann@example.com"}, {"Bob Roe", "bob@example.com"},
                              {"Carl Poe", "carl@example.com"}};
        Profile other;
        other.name = "Other";
        other.outbox = OtherOutbox();
        // Only "Other" gets a password here; the tests open "Office" with an empty one. An error
        // from SetPassword goes out through err, and the false result makes the ASSERT_TRUE above
        // fail with that text.
        if (!SetPassword(other, "other-pw-42", err)) return false;
        all = {office, other};
        return true;
      },
      error))
      << error;
}

// Gives the tests a default profile "Office", empty outboxes and no address chooser. The chooser
// is set through a free function and so outlives a test. Resetting it keeps a lambda that refers
// to the locals of an earlier test from being called after those locals are gone.
class SendMail : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteProfiles(true);
    SetAddressChooser({});
  }
};

// Sends two messages over one session. The first shows how names, subject and body reach the
// outbox, the second that ClearRecipient leaves nothing behind. No sender is set, so the From line
// comes from the profile's own sender name and address.
TEST_F(SendMail, SendsToCcAndBccWithHeadersAndBody) {
  CSendMail mail("Office", "");
  ASSERT_TRUE(mail.IsLoggedOn()) << mail.GetLastError();
  mail.AddReceiver("Ann Lee");
  mail.AddReceiver("  ann LEE ");  // the same name: one recipient
  // This address is not in the address book. It is accepted as it stands and appears in the To
  // header without a display name.
  mail.AddReceiver("dan@example.org");
  mail.AddCarbonCopy(" bob@example.com ");
  mail.AddBlindCopy("Carl Poe");
  // CR and LF in the subject each become one blank, hence the two blanks in the expected "Job done
  // Bcc: ...". Were the line break kept, the rest of the subject would become a header line of its
  // own.
  mail.SetSubject("Job done\r\nBcc: evil@example.net");
  mail.SetBody("3 records replicated.\nNo errors.");
  ASSERT_EQ(mail.Send(), 0) << mail.GetLastError();

  auto sent = Sent(OfficeOutbox());
  ASSERT_EQ(sent.size(), 1u);
  const std::string& text = sent[0];
  EXPECT_EQ(Header(text, "From"), "Replication <repl@example.com>");
  EXPECT_EQ(Header(text, "To"), "Ann Lee <ann@example.com>, dan@example.org");
  EXPECT_EQ(Header(text, "Cc"), "Bob Roe <bob@example.com>");
  EXPECT_EQ(Header(text, "Bcc"), "Carl Poe <carl@example.com>");
  EXPECT_EQ(Header(text, "Subject"), "Job done  Bcc: evil@example.net");
  // A blank line ends the headers. The address from the subject must not stand directly before it,
  // as it would if it had become the last header.
  EXPECT_EQ(text.find("evil@example.net\r\n\r\n"), std::string::npos);
  EXPECT_EQ(text.find("\r\nBcc: evil"), std::string::npos);
  // The body is written with CR LF line ends: the single LF after "replicated." gains a CR, and a
  // line end is added after the last line.
  EXPECT_TRUE(text.ends_with("\r\n\r\n3 records replicated.\r\nNo errors.\r\n")) << text;

  // The next message on the same session carries nothing of the first.
  ASSERT_EQ(mail.ClearRecipient(), 0);
  mail.AddReceiver("carl@example.com");
  ASSERT_EQ(mail.Send(), 0) << mail.GetLastError();
  sent = Sent(OfficeOutbox());
  ASSERT_EQ(sent.size(), 2u);
  // The two files can come in either order. The second message was sent without a subject after
  // ClearRecipient, so the text with an empty Subject is the second one.
  int second = Header(sent[0], "Subject").empty() ? 0 : 1;
  EXPECT_EQ(Header(sent[second], "To"), "Carl Poe <carl@example.com>");
  EXPECT_EQ(Header(sent[second], "Cc"), "");
  EXPECT_EQ(Header(sent[second], "Bcc"), "");
  EXPECT_EQ(sent[second].find("3 records"), std::string::npos);
}

// A message needs some recipient, but not one of the To class. The empty strings in the table also
// show that adding an empty name creates no recipient; otherwise resolving it would make Send
// fail.
TEST_F(SendMail, CopiesWithoutToRecipientAreSent) {
  struct Case {
    const char* cc;
    const char* bcc;
    const char* header;
    const char* expected;
  } cases[] = {
      {"Bob Roe", "", "Cc", "Bob Roe <bob@example.com>"},
      {"", "carl@example.com", "Bcc", "Carl Poe <carl@example.com>"},
      {"Ann Lee", "Carl Poe", "Bcc", "Carl Poe <carl@example.com>"},
  };
  for (const auto& c : cases) {
    // Empties the outbox for this case, so that exactly one message is expected below and sent[0]
    // is the one just written.
    WriteProfiles(true);
    CSendMail mail("Office", "");
    mail.AddCarbonCopy(c.cc);
    mail.AddBlindCopy(c.bcc);
    ASSERT_EQ(mail.Send(), 0) << mail.GetLastError();
    auto sent = Sent(OfficeOutbox());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Header(sent[0], c.header), c.expected);
    EXPECT_EQ(Header(sent[0], "To"), "");
  }
}

// A single name that cannot be resolved stops the whole message, even when the other names are
// good. The error text names the list the name came from and repeats the name unchanged, line
// breaks included. Two addresses joined by a comma do not count as one recipient.
TEST_F(SendMail, RefusedNamesSendNothing) {
  struct Case {
    // An empty sender means the profile's own sender, so the rows with "" here fail because of a
    // recipient.
    const char* sender;
    const char* to;
    const char* cc;
    const char* bcc;
    const char* expected;
  } cases[] = {
      {"", "Nobody", "", "", "Receiver not valid<Nobody>"},
      {"", "Ann Lee", "Nobody", "", "CarbonCopy Receiver not valid<Nobody>"},
      {"", "Ann Lee", "Bob Roe", "nobody at all", "BlindCopy Receiver not valid<nobody at all>"},
      {"Mystery", "Ann Lee", "", "", "Sender Name <Mystery> not valid"},
      // The first failure ends the resolution.
      {"", "Nobody", "Neither", "", "Receiver not valid<Nobody>"},
      {"", "ann@example.com\r\nBcc: evil@example.net", "", "",
       "Receiver not valid<ann@example.com\r\nBcc: evil@example.net>"},
      {"", "ann@example.com, evil@example.net", "", "", "Receiver not valid<ann@example.com, evil@example.net>"},
      {"", "", "bob@example.com\nX-Evil: 1", "", "CarbonCopy Receiver not valid<bob@example.com\nX-Evil: 1>"},
      {"repl@example.com\r\nBcc: evil@example.net", "Ann Lee", "", "",
       "Sender Name <repl@example.com\r\nBcc: evil@example.net> not valid"},
  };
  CSendMail mail("Office", "");
  for (const auto& c : cases) {
    // The object and its session are shared by the cases. Without this call the refused name of
    // the previous case would still be in its list and would fail the next one with the wrong
    // text.
    mail.ClearRecipient();
    mail.SetSender(c.sender);
    mail.AddReceiver(c.to);
    mail.AddCarbonCopy(c.cc);
    mail.AddBlindCopy(c.bcc);
    EXPECT_EQ(mail.Send(), -1) << c.expected;
    EXPECT_EQ(mail.GetLastError(), c.expected);
  }
  // The outbox is not emptied inside the loop, so this one check covers all the cases above.
  EXPECT_TRUE(Sent(OfficeOutbox()).empty());

  // A message without any recipient is not sent either.
  mail.ClearRecipient();
  // With no names to resolve there is nothing to refuse, so the failure comes from the sending
  // step and carries its general text instead of a name.
  EXPECT_EQ(mail.Send(), -1);
  EXPECT_EQ(mail.GetLastError(), "Error Sending Mail");
  // A sender from the address book becomes the originator.
  mail.ClearRecipient();
  mail.SetSender("Bob Roe");
  mail.AddReceiver("Ann Lee");
  ASSERT_EQ(mail.Send(), 0) << mail.GetLastError();
  EXPECT_EQ(Header(Sent(OfficeOutbox()).at(0), "From"), "Bob Roe <bob@example.com>");
}

// A messaging library whose logon knows no default-profile flag: only the
// profile table can lead to the default profile.
Result LogonWithoutDefaultFlag(WindowParam ui, const char* profile, const char* password, Flags flags,
                               TQULong reserved, Session* session) {
  // Refuses just the logon that asks for the default profile. The session is set to 0 so that the
  // caller does not keep a stale value.
  if (flags & kUseDefault) {
    *session = 0;
    return kLogonFailed;
  }
  // Other logons go to the entry point of a newly opened library table. The test replaces the
  // entry in its own Library object only; taking the function from that object would make this one
  // call itself.
  return Library::Open().Get<MAPILogonFn>("MAPILogon")(ui, profile, password, flags, reserved, session);
}

// Follows the constructor from the named profile to the default one. With the normal logon,
// "Nobody" ends up in Office's session but keeps its name. When the logon refuses the default
// flag, the profile table supplies "Office", and GetProfileName then returns that name. Without a
// default profile there is no session, and the text names the profile that was asked for.
TEST_F(SendMail, ConstructorFallsBackToDefaultProfile) {
  struct Case {
    const char* profile;
    const char* password;
    bool defaultProfile;
    bool plainLogon;  // false: the logon lacks the default flag
    bool loggedOn;
    const char* profileAfter;
    const char* outbox;  // "office", "other" or "" (nothing sent)
    // An empty profile name appears as "Default" in the text. A logon that succeeds by a fallback
    // leaves no error behind.
    const char* error;
  } cases[] = {
      {"Office", "", true, true, true, "Office", "office", ""},
      {"Other", "other-pw-42", true, true, true, "Other", "other", ""},
      {"", "", true, true, true, "", "office", ""},
      {"Nobody", "", true, true, true, "Nobody", "office", ""},
      {"", "", true, false, true, "Office", "office", ""},
      {"Nobody", "", true, false, true, "Office", "office", ""},
      {"Other", "guess-pw-77", true, false, true, "Office", "office", ""},
      {"", "", false, true, false, "", "", "Failed to login to the MAPI Profile <Default>"},
      {"Nobody", "", false, true, false, "Nobody", "", "Failed to login to the MAPI Profile <Nobody>"},
      {"Other", "guess-pw-77", false, true, false, "Other", "", "Failed to login to the MAPI Profile <Other>"},
  };
  for (const auto& c : cases) {
    WriteProfiles(c.defaultProfile);
    Library lib = Library::Open();
    // The replacement is made in the local table before the constructor runs, because the
    // constructor already logs on with it.
    if (!c.plainLogon) lib.Replace<MAPILogonFn>("MAPILogon", LogonWithoutDefaultFlag);
    CSendMail mail(c.profile, c.password, lib);
    std::string label = std::string(c.profile) + "/" + c.password;
    EXPECT_EQ(mail.IsLoggedOn(), c.loggedOn) << label;
    EXPECT_EQ(mail.GetProfileName(), c.profileAfter) << label;
    EXPECT_EQ(mail.GetLastError(), c.error) << label;
    // The password tried never shows in a text.
    EXPECT_EQ(mail.GetLastError().find("guess-pw-77"), std::string::npos);
    // A plain address resolves even without a session, so in the rows without one Send gets past
    // the names and fails for want of a session. That is why the logon text is still expected
    // afterwards; a book name such as "Ann Lee" would give "Receiver not valid" instead.
    mail.AddReceiver("ann@example.com");
    EXPECT_EQ(mail.Send(), c.loggedOn ? 0 : -1) << label;
    // Both outboxes are counted, so a message delivered through the wrong profile is noticed as
    // well as a missing one.
    EXPECT_EQ(Sent(OfficeOutbox()).size(), std::string(c.outbox) == "office" ? 1u : 0u) << label;
    EXPECT_EQ(Sent(OtherOutbox()).size(), std::string(c.outbox) == "other" ? 1u : 0u) << label;
    if (!c.loggedOn) {
      EXPECT_EQ(mail.GetLastError(), c.error) << label;
    }
  }
}

// Takes one function at a time out of the table and checks the constructor, Send, ClearRecipient
// and AddressBook in turn. With the empty table both sending and resolving are missing, yet Send
// reports the missing SendMail, so that check comes before the names are resolved.
TEST_F(SendMail, MissingEntryPointsAreReportedWhenNeeded) {
  struct Case {
    const char* missing;  // "" : an empty table (the library cannot be loaded)
    const char* constructorError;
    int send;
    const char* sendError;
    int clear;
    // 16 is the normal result here: SetUp installed no chooser, so no names come back. -1 belongs
    // to the two rows without a session, and 0 to the library without an address book, where only
    // the text tells the caller.
    int addressBook;
    const char* addressBookError;
  } cases[] = {
      {"", "Failed to load MAPI DLL", -1, "This MAPI Profile does not have support for SendMail.", -1, -1,
       "Failed to login to the MAPI Profile <Office>"},
      // Without a session only plain addresses resolve.
      {"MAPILogon", "Failed to load MAPI DLL", -1, "Receiver not valid<Ann Lee>", 0, -1,
       "Failed to login to the MAPI Profile <Office>"},
      {"MAPISendMail", "", -1, "This MAPI Profile does not have support for SendMail.", 0, 16, ""},
      {"MAPIResolveName", "", -1, "Invalid MAPI Support.<ResolveName>", 0, 16, ""},
      {"MAPIAllocateBuffer", "", -1, "Invalid MAPI Support.<ResolveName>", 0, 16, ""},
      {"MAPIFreeBuffer", "", -1, "Invalid MAPI Support.<ResolveName>", -1, 16, ""},
      {"MAPIAddress", "", 0, "", 0, 0, "Address Book browsing not supported for current profile <Office>"},
      {"MAPIInitialize", "", 0, "", 0, 16, ""},
      {"MAPIAdminProfiles", "", 0, "", 0, 16, ""},
  };
  for (const auto& c : cases) {
    WriteProfiles(true);
    Library lib;
    // For "" the default-constructed table is kept, which has no entry points at all.
    if (*c.missing) {
      lib = Library::Open();
      lib.Remove(c.missing);
    }
    CSendMail mail("Office", "", lib);
    EXPECT_EQ(mail.GetLastError(), c.constructorError) << c.missing;
    // A name from the book is used on purpose, because it needs a session to resolve. This
    // separates the row without "MAPILogon" from the others.
    mail.AddReceiver("Ann Lee");
    EXPECT_EQ(mail.Send(), c.send) << c.missing;
    // The text must be read before ClearRecipient, which empties it.
    EXPECT_EQ(mail.GetLastError(), c.sendError) << c.missing;
    EXPECT_EQ(Sent(OfficeOutbox()).size(), c.send == 0 ? 1u : 0u) << c.missing;
    EXPECT_EQ(mail.ClearRecipient(), c.clear) << c.missing;
    std::vector<std::string> to, cc, bcc;
    EXPECT_EQ(mail.AddressBook(to, cc, bcc, TQ_ADDRESS_TO), c.addressBook) << c.missing;
    EXPECT_EQ(mail.GetLastError(), c.addressBookError) << c.missing;
  }
}

// Checks how chosen names are sorted into the caller's lists: a name already in a list, whatever
// its case, is not added again, and an originator is passed over. Duplicates are looked for per
// list, so "Ann Lee" may stand in both to and bcc.
TEST_F(SendMail, AddressBookAddsChosenNamesByClass) {
  std::vector<TQULong> editFieldsSeen;
  // The lambda stands in for the dialog and holds a reference to editFieldsSeen, so it must be
  // replaced before that vector goes away. The calls further down do this.
  SetAddressChooser([&](const std::vector<AddressBookEntry>& book, TQULong editFields,
                        std::vector<ChosenRecipient>& chosen) {
    editFieldsSeen.push_back(editFields);
    if (book.size() != 3) return false;
    chosen = {{kTo, "Ann Lee", "ann@example.com"}, {kTo, "Bob Roe", "bob@example.com"},
              {kCc, "Carl Poe", "carl@example.com"}, {kBcc, "Ann Lee", "ann@example.com"},
              {kOriginator, "Skipped", "s@example.com"}, {kTo, "ann lee", "ann@example.com"}};
    return true;
  });
  CSendMail mail("", "");
  std::vector<std::string> to{"Bob Roe"}, cc, bcc;
  EXPECT_EQ(mail.AddressBook(to, cc, bcc, TQ_ADDRESS_TO_CC), 0);
  // "Bob Roe" was there before and keeps its place; of the chosen To names only "Ann Lee" is new,
  // since "ann lee" counts as the same name.
  EXPECT_EQ(to, (std::vector<std::string>{"Bob Roe", "Ann Lee"}));
  EXPECT_EQ(cc, (std::vector<std::string>{"Carl Poe"}));
  // The dialog was opened with To and Cc fields only, yet a Bcc choice is still taken over. The
  // dialog type does not filter what comes back.
  EXPECT_EQ(bcc, (std::vector<std::string>{"Ann Lee"}));
  // TQ_ADDRESS_TO_CC has the value 2 and reaches the chooser as that number, in a single call.
  EXPECT_EQ(editFieldsSeen, (std::vector<TQULong>{2}));

  // Closed without a choice: 16, lists unchanged.
  SetAddressChooser([](const std::vector<AddressBookEntry>&, TQULong, std::vector<ChosenRecipient>&) { return false; });
  EXPECT_EQ(mail.AddressBook(to, cc, bcc, TQ_ADDRESS_TO), 16);
  // Having no chooser at all counts the same as closing the dialog without a choice.
  SetAddressChooser({});
  EXPECT_EQ(mail.AddressBook(to, cc, bcc, TQ_ADDRESS_TO), 16);
  EXPECT_EQ(to.size(), 2u);

  // The new object below finds neither a name nor a default profile. The missing session is
  // reported as -1, not as the 16 of an empty choice.
  WriteProfiles(false);
  CSendMail notLoggedOn("", "");
  EXPECT_EQ(notLoggedOn.AddressBook(to, cc, bcc, TQ_ADDRESS_TO), -1);
  EXPECT_EQ(notLoggedOn.GetLastError(), "Failed to login to the MAPI Profile <Default>");
}

// CheckName accepts what Send would accept: names and addresses from the book in any case, and
// well-formed addresses outside it. "Zed" is neither in the book nor an address, so it is refused.
TEST_F(SendMail, CheckNameResolvesLikeSend) {
  struct Case {
    const char* name;
    int expected;
    const char* error;
  } cases[] = {
      {"Ann Lee", 0, ""},
      {"CARL@example.com", 0, ""},
      {"zed@example.net", 0, ""},
      {"Zed", -1, "Name not valid<Zed>"},
      {"zed@example.net\r\nBcc: evil@example.net", -1, "Name not valid<zed@example.net\r\nBcc: evil@example.net>"},
  };
  CSendMail mail("Office", "");
  for (const auto& c : cases) {
    // Empties the text first, so that the expected "" or message can only come from this call to
    // CheckName.
    mail.ClearRecipient();
    EXPECT_EQ(mail.CheckName(c.name), c.expected) << c.name;
    EXPECT_EQ(mail.GetLastError(), c.error) << c.name;
  }
  // Without a session the text of the failed logon stays.
  WriteProfiles(false);
  CSendMail notLoggedOn("", "");
  EXPECT_EQ(notLoggedOn.CheckName("Ann Lee"), -1);
  EXPECT_EQ(notLoggedOn.GetLastError(), "Failed to login to the MAPI Profile <Default>");
}

}  // namespace
