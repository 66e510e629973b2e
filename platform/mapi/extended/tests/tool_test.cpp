// tqmapistore end to end: import Internet messages, list and dump them,
// export them and import the exports again to the same messages; passwords
// from standard input only.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/host/host.h"
#include "platform/mapi/extended/fixtures.h"
#include "testsupport/tq_test_env.h"

namespace {

namespace fs = std::filesystem;
using tqtest::RunTool;

const char* kWithAttachment =
    "From: \"Ann Lee\" <ann@example.com>\r\n"
    "To: Jane Doe <jane@example.com>, bob@example.com\r\n"
    "Cc: =?UTF-8?B?SsO8cmdlbg==?= <juergen@example.com>\r\n"
    "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?= from\r\n  Lisbon\r\n"
    "Date: Tue, 15 Dec 2026 10:20:30 +0100\r\n"
    "Message-ID: <abc123@example.com>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
    "--XX\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
    "Hello Jane,=0D=0Athe report is attached.=\r\n Soft break.\r\n"
    "--XX\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
    "Content-Disposition: attachment; filename=\"report.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "JVBERi0xLjQKJcOkw7zDtsOfAAEC\r\n"
    "--XX--\r\n";
const char* kPlain =
    "From: bob@example.com\nTo: jane@example.com\nSubject: Plain one\nDate: Wed, 16 Dec 2026 08:00:00 +0000\n\n"
    "Just text.\nTwo lines.\n";
const char* kAlternative =
    "From: Carol <carol@example.com>\nTo: jane@example.com\nSubject: Two forms\nMIME-Version: 1.0\n"
    "Content-Type: multipart/alternative; boundary=b1\n\n--b1\nContent-Type: text/plain\n\nplain body\n"
    "--b1\nContent-Type: text/html\n\n<p>html body</p>\n--b1--\n";

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(tqhost::StatePath("mapi"));
    std::string error;
    ASSERT_TRUE(tqmapix::fx::Profile("Office", "pw-4711", true, {{"Mailbox - Jane", "private", "jane.db", true}},
                                     {"Jane Doe", "jane@example.com", "SMTP", ""}, {{"Ann Lee", "ann@example.com"}},
                                     false, error))
        << error;
    dir = tqtest::HomePath("eml");
    fs::create_directories(dir);
    Write("a.eml", kWithAttachment);
    Write("b.eml", kPlain);
    Write("c.eml", kAlternative);
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name, std::ios::binary) << text; }
  tqtest::ToolResult Run(const std::string& args) { return RunTool("tqmapistore", "--password-stdin " + args, "pw-4711\n"); }
  std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
  }
  std::string dir;
};

TEST_F(ToolTest, ImportListDumpExportRoundTrip) {
  auto created = Run("create-folder Office 'Top of Information Store\\Imported'");
  ASSERT_EQ(created.status, 0) << created.out;
  auto imported = Run("import Office 'Top of Information Store\\Imported' " + dir + "/a.eml " + dir + "/b.eml " + dir + "/c.eml");
  ASSERT_EQ(imported.status, 0) << imported.out;
  std::vector<std::string> ids;
  for (const std::string& line : Lines(imported.out)) ids.push_back(line.substr(0, line.find('\t')));
  ASSERT_EQ(ids.size(), 3u);

  auto listed = Run("messages Office 'top of information store\\imported' 0x0037001E,0x0E04001E,0x0E1B000B");
  ASSERT_EQ(listed.status, 0) << listed.out;
  auto rows = Lines(listed.out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], ids[0] + "\tGrüße from Lisbon\tJane Doe; bob@example.com\ttrue");
  EXPECT_EQ(rows[2], ids[2] + "\tTwo forms\tjane@example.com\tfalse");

  auto dump = Run("dump Office " + ids[0]);
  ASSERT_EQ(dump.status, 0) << dump.out;
  EXPECT_NE(dump.out.find("0x1000001E\tHello Jane,\\nthe report is attached. Soft break.\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("0x00390040\t2026-12-15T09:20:30Z"), std::string::npos);
  EXPECT_NE(dump.out.find("0x0E03001E\tJürgen"), std::string::npos);
  EXPECT_NE(dump.out.find("attachment 0\n"), std::string::npos);
  EXPECT_NE(dump.out.find("0x3707001E\treport.pdf"), std::string::npos);
  auto alt = Run("dump Office " + ids[2]);
  EXPECT_NE(alt.out.find("0x1000001E\tplain body\n"), std::string::npos) << alt.out;

  // Exported messages imported again export the same text.
  ASSERT_EQ(Run("create-folder Office Again").status, 0);
  for (std::size_t k = 0; k < ids.size(); ++k) {
    std::string first = dir + "/out" + std::to_string(k) + ".eml", second = dir + "/again" + std::to_string(k) + ".eml";
    ASSERT_EQ(Run("export Office " + ids[k] + " " + first).status, 0);
    auto back = Run("import Office 'Again' " + first);
    ASSERT_EQ(back.status, 0) << back.out;
    std::string again = back.out.substr(0, back.out.find('\t'));
    ASSERT_EQ(Run("export Office " + again + " " + second).status, 0);
    EXPECT_EQ(tqtest::ReadFile(first), tqtest::ReadFile(second)) << k;
  }
  std::string exported = tqtest::ReadFile(dir + "/out0.eml");
  EXPECT_NE(exported.find("filename=\"report.pdf\""), std::string::npos);
  EXPECT_NE(exported.find("JVBERi0xLjQKJcOkw7zDtsOfAAEC"), std::string::npos);  // attachment bytes unchanged

  // Paths as links take them: below the top of the information store.
  auto folders = Run("folders Office");
  auto lines = Lines(folders.out);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Imported\t3"), lines.end()) << folders.out;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Again\t3"), lines.end()) << folders.out;
  EXPECT_EQ(folders.out.find("Top of Information Store"), std::string::npos) << folders.out;
}

TEST_F(ToolTest, FolderPathsAreTakenInBothFormsAndAMissingOneIsNamed) {
  ASSERT_EQ(Run("create-folder Office 'Orders\\2026'").status, 0);
  ASSERT_EQ(Run("import Office 'Orders\\2026' " + dir + "/b.eml").status, 0);
  for (const char* path : {"'Orders\\2026'", "'Top of Information Store\\Orders\\2026'", "'orders\\2026'"}) {
    auto listed = Run(std::string("messages Office ") + path);
    EXPECT_EQ(listed.status, 0) << path << ": " << listed.out;
    EXPECT_NE(listed.out.find("Plain one"), std::string::npos) << path << ": " << listed.out;
  }
  auto missing = Run("messages Office 'Orders\\2025'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("no folder \"2025\" in \"Orders\""), std::string::npos) << missing.out;

  // import writes into an existing folder only, and makes none.
  auto into = Run("import Office Archive " + dir + "/b.eml");
  EXPECT_EQ(into.status, 1) << into.out;
  EXPECT_NE(into.out.find("no folder \"Archive\""), std::string::npos) << into.out;
  EXPECT_EQ(Run("folders Office").out.find("Archive"), std::string::npos);
  auto fromDir = Run("import Office Inbox " + dir);
  EXPECT_EQ(fromDir.status, 1) << fromDir.out;
  EXPECT_NE(fromDir.out.find("is a directory"), std::string::npos) << fromDir.out;
}

TEST_F(ToolTest, ColumnsListWhatALinkMaps) {
  auto note = RunTool("tqmapistore", "columns IPM.Note");
  ASSERT_EQ(note.status, 0) << note.out;
  auto lines = Lines(note.out);
  ASSERT_GT(lines.size(), 8u) << note.out;
  // An internal field every class has, with its type and tag.
  EXPECT_NE(note.out.find("PR_CONVERSATION_TOPIC\tPT_STRING8\t0x0070001E\n"), std::string::npos) << note.out;
  EXPECT_EQ(RunTool("tqmapistore", "columns").status, 2);
}

TEST_F(ToolTest, HtmlOnlyMessagesKeepTheirText) {
  Write("d.eml", "From: dan@example.com\nSubject: Html only\nMIME-Version: 1.0\nContent-Type: text/html\n\n<p>only html</p>\n");
  auto imported = Run("import Office 'Top of Information Store\\Inbox' " + dir + "/d.eml");
  ASSERT_EQ(imported.status, 0) << imported.out;
  std::string id = imported.out.substr(0, imported.out.find('\t'));
  ASSERT_EQ(Run("export Office " + id + " " + dir + "/d-out.eml").status, 0);
  std::string exported = tqtest::ReadFile(dir + "/d-out.eml");
  EXPECT_NE(exported.find("filename=\"body.html\""), std::string::npos) << exported;
  EXPECT_NE(exported.find("PHA+b25seSBodG1sPC9wPgo="), std::string::npos);  // "<p>only html</p>\n"
}

TEST_F(ToolTest, TextInOtherCharsetsIsReadAndWrittenThroughIconv) {
  Write("latin.eml",
        "From: =?windows-1252?B?Q2Fm6SCA?= <cafe@example.com>\n"
        "To: jane@example.com\n"
        "Cc: =?x-no-such-charset?Q?abc?= <odd@example.com>\n"
        "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?=\n"
        "MIME-Version: 1.0\n"
        "Content-Type: text/plain; charset=\"iso-8859-15\"\n"
        "Content-Transfer-Encoding: 8bit\n\n"
        "Stra\xDF" "e \xA4\n");
  auto imported = Run("import Office 'Top of Information Store\\Inbox' " + dir + "/latin.eml");
  ASSERT_EQ(imported.status, 0) << imported.out;
  std::string id = imported.out.substr(0, imported.out.find('\t'));
  auto dump = Run("dump Office " + id);
  EXPECT_NE(dump.out.find("0x0037001E\tGrüße\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("0x0C1A001E\tCafé €\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("0x1000001E\tStraße €\\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("=?x-no-such-charset?Q?abc?="), std::string::npos) << dump.out;  // kept as written

  // Written in a charset that holds the text, read back to the same text.
  std::string out = dir + "/latin-out.eml";
  auto exported = Run("--charset ISO-8859-15 export Office " + id + " " + out);
  ASSERT_EQ(exported.status, 0) << exported.out;
  std::string file = tqtest::ReadFile(out);
  EXPECT_NE(file.find("Content-Type: text/plain; charset=ISO-8859-15"), std::string::npos) << file;
  EXPECT_NE(file.find("U3RyYd9lIKQK"), std::string::npos) << file;  // "Straße €\n" in ISO-8859-15
  EXPECT_NE(file.find("Subject: =?ISO-8859-15?B?R3L832U=?="), std::string::npos) << file;
  auto again = Run("import Office 'Top of Information Store\\Inbox' " + out);
  ASSERT_EQ(again.status, 0) << again.out;
  auto redump = Run("dump Office " + again.out.substr(0, again.out.find('\t')));
  EXPECT_NE(redump.out.find("0x1000001E\tStraße €\\n"), std::string::npos) << redump.out;
  EXPECT_NE(redump.out.find("0x0C1A001E\tCafé €\n"), std::string::npos) << redump.out;

  // A charset that cannot hold the text, or does not exist, is refused and writes nothing.
  for (const char* charset : {"ISO-8859-1", "x-no-such-charset"}) {
    std::string refused = dir + "/refused.eml";
    auto r = Run(std::string("--charset ") + charset + " export Office " + id + " " + refused);
    EXPECT_NE(r.status, 0) << charset;
    EXPECT_NE(r.out.find("charset"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(refused)) << charset;
  }
  // Bodies not valid in their charset, or in an unknown one, are not imported.
  Write("bad-utf8.eml", "From: a@example.com\nSubject: x\nContent-Type: text/plain; charset=utf-8\n\nbad \xFF byte\n");
  Write("unknown.eml", "From: a@example.com\nSubject: x\nContent-Type: text/plain; charset=x-klingon\n\ntext\n");
  for (const char* name : {"bad-utf8.eml", "unknown.eml"}) {
    auto r = Run("import Office 'Top of Information Store\\Inbox' " + dir + "/" + name);
    EXPECT_NE(r.status, 0) << name;
    EXPECT_NE(r.out.find("charset"), std::string::npos) << r.out;
  }
}

TEST_F(ToolTest, PasswordsComeFromStandardInputOnly) {
  auto wrong = RunTool("tqmapistore", "--password-stdin stores Office", "not-it\n");
  EXPECT_NE(wrong.status, 0);
  EXPECT_EQ(wrong.out.find("not-it"), std::string::npos);
  auto none = RunTool("tqmapistore", "stores Office");
  EXPECT_NE(none.status, 0);
  auto ok = Run("stores Office");
  ASSERT_EQ(ok.status, 0) << ok.out;
  EXPECT_EQ(ok.out, "Mailbox - Jane\tprivate\tdefault\n");
  EXPECT_EQ(ok.out.find("pw-4711"), std::string::npos);
}

TEST_F(ToolTest, AddressListsAndUsage) {
  ASSERT_EQ(RunTool("tqmapistore", "gal-add 'John Smith' /o=Acme/cn=jsmith EX john@acme.example").status, 0);
  auto gal = RunTool("tqmapistore", "gal-list");
  EXPECT_EQ(gal.out, "John Smith\t/o=Acme/cn=jsmith\tEX\tjohn@acme.example\n");
  auto pab = Run("address-book Office");
  EXPECT_EQ(pab.out, "Ann Lee\tann@example.com\n");
  auto help = RunTool("tqmapistore", "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: tqmapistore"), std::string::npos);
  EXPECT_FALSE(fs::exists(tqhost::StatePath("mapi/stores/jane.db")));  // --help touched nothing
  EXPECT_EQ(RunTool("tqmapistore", "frobnicate").status, 2);
  EXPECT_NE(Run("import Office Inbox " + dir + "/missing.eml").status, 0);
  Write("bad.eml", "no headers at all");
  EXPECT_NE(Run("import Office Inbox " + dir + "/bad.eml").status, 0);
}

}  // namespace

namespace {

TEST(ProfileTool, StoresAndIdentityOfAProfile) {
  fs::remove_all(tqhost::StatePath("mapi"));
  auto run = [](const std::string& args) { return RunTool("tqmapiprofile", args); };
  ASSERT_EQ(run("create Office").status, 0);
  ASSERT_EQ(run("add-store Office 'Mailbox - Jane' private jane.db").status, 0);
  ASSERT_EQ(run("add-store Office Archive personal archive.db").status, 0);
  EXPECT_NE(run("add-store Office archive personal other.db").status, 0);  // names ignore case
  EXPECT_NE(run("add-store Office Evil private ../../evil.db").status, 0);
  EXPECT_NE(run("add-store Office Odd shared odd.db").status, 0);
  ASSERT_EQ(run("set-default-store Office archive").status, 0);
  ASSERT_EQ(run("set-identity Office 'Jane Doe' /o=Acme/cn=jdoe EX /o=Acme/cn=MTA --mailbox-admin").status, 0);
  auto shown = run("show Office");
  EXPECT_NE(shown.out.find("store: Mailbox - Jane (private, jane.db)\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("store: Archive (personal, archive.db, default)\n"), std::string::npos);
  EXPECT_NE(shown.out.find("identity: Jane Doe <EX:/o=Acme/cn=jdoe>\n"), std::string::npos);
  EXPECT_NE(shown.out.find("mailbox admin: yes\n"), std::string::npos);
  ASSERT_EQ(run("remove-store Office 'Mailbox - Jane'").status, 0);
  EXPECT_NE(run("remove-store Office 'Mailbox - Jane'").status, 0);
  auto stores = RunTool("tqmapistore", "stores Office");
  EXPECT_EQ(stores.out, "Archive\tpersonal\tdefault\n");
}

}  // namespace
