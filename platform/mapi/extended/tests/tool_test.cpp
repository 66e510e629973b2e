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

// A multipart sample with CRLF line ends whose headers each exercise a decoding rule. The Cc name
// is a base64 encoded word that reads Jürgen. The Subject is a quoted-printable word followed by a
// folded line, which must unfold to "Grüße from Lisbon" with one space although the fold holds
// two. The expected strings in the tests spell these values out, so a change here has to be made
// there too.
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
// Line ends are bare LF here and in kAlternative, unlike the CRLF of kWithAttachment, so imports
// are tested with both.
const char* kPlain =
    "From: bob@example.com\nTo: jane@example.com\nSubject: Plain one\nDate: Wed, 16 Dec 2026 08:00:00 +0000\n\n"
    "Just text.\nTwo lines.\n";
// One body in two forms, with an unquoted boundary. The plain form is the one the dump is expected
// to show as the body text.
const char* kAlternative =
    "From: Carol <carol@example.com>\nTo: jane@example.com\nSubject: Two forms\nMIME-Version: 1.0\n"
    "Content-Type: multipart/alternative; boundary=b1\n\n--b1\nContent-Type: text/plain\n\nplain body\n"
    "--b1\nContent-Type: text/html\n\n<p>html body</p>\n--b1--\n";

// Gives each test a fresh "Office" profile with one mailbox store and one address book entry, plus
// three sample messages on disk. The tests drive the tool as a command and judge it by exit
// status, printed text and written files.
class ToolTest : public ::testing::Test {
 protected:
  // The mapi state is removed before the profile is made, so folders and messages of an earlier
  // test cannot change the counts and lists expected here. A failed ASSERT in SetUp keeps
  // googletest from running the test body.
  void SetUp() override {
    fs::remove_all(tqhost::StatePath("mapi"));
    std::string error;
    ASSERT_TRUE(tqmapix::fx::Profile("Office", "pw-4711", true, {{"Mailbox - Jane", "private", "jane.db", true}},
                                     {"Jane Doe", "jane@example.com", "SMTP", ""}, {{"Ann Lee", "ann@example.com"}},
                                     false, error))
        << error;
    // Set before the first Write call, which builds its path from dir. Only the mapi state is
    // wiped above; message files in this directory are not removed here.
    dir = tqtest::HomePath("eml");
    fs::create_directories(dir);
    Write("a.eml", kWithAttachment);
    Write("b.eml", kPlain);
    Write("c.eml", kAlternative);
  }
  // Binary mode keeps CR, LF and bytes above 127 exactly as the test spells them. The temporary
  // stream is closed at the end of the statement, so the file is complete before a tool run reads
  // it. A failed open is not reported here and would show up as a failing import.
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name, std::ios::binary) << text; }
  // Puts --password-stdin before the command and feeds the profile's password as one line. The
  // password must match the one given to Profile in SetUp. Tests that need another password, or
  // none, call RunTool directly.
  tqtest::ToolResult Run(const std::string& args) { return RunTool("tqmapistore", "--password-stdin " + args, "pw-4711\n"); }
  // Splits at LF without keeping it. A final LF adds no empty entry, so "a\nb\n" gives two lines,
  // and empty text gives none.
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
  // A successful import prints one row per file: the new message's id, a tab, then the path.
  // Taking the text before the tab gives the id, and ids[0] to ids[2] follow the order of the
  // arguments a, b, c. Without a tab, find gives npos and the whole line would be taken.
  for (const std::string& line : Lines(imported.out)) ids.push_back(line.substr(0, line.find('\t')));
  ASSERT_EQ(ids.size(), 3u);

  // The folder was created as 'Top of Information Store\Imported' and is asked for in lower case,
  // so the lookup has to ignore case. The comma list picks the columns, which are printed after
  // the id in the order given.
  auto listed = Run("messages Office 'top of information store\\imported' 0x0037001E,0x0E04001E,0x0E1B000B");
  ASSERT_EQ(listed.status, 0) << listed.out;
  auto rows = Lines(listed.out);
  ASSERT_EQ(rows.size(), 3u);
  // The second column joins the To recipients with "; ", using the display name where there is one
  // and the bare address for Bob. The last column is true here and false for the third message,
  // which has no attachment.
  EXPECT_EQ(rows[0], ids[0] + "\tGrüße from Lisbon\tJane Doe; bob@example.com\ttrue");
  EXPECT_EQ(rows[2], ids[2] + "\tTwo forms\tjane@example.com\tfalse");

  auto dump = Run("dump Office " + ids[0]);
  ASSERT_EQ(dump.status, 0) << dump.out;
  // The encoded =0D=0A is a real line break in the body and is dumped as the two characters \n.
  // The "=" at the line end is a soft break and vanishes, leaving the next line's leading space
  // between the sentences. The line break before the closing boundary belongs to the boundary, so
  // the value ends right after "break.".
  EXPECT_NE(dump.out.find("0x1000001E\tHello Jane,\\nthe report is attached. Soft break.\n"), std::string::npos) << dump.out;
  // The time is stored in UTC: 10:20:30 at +0100 becomes 09:20:30Z.
  EXPECT_NE(dump.out.find("0x00390040\t2026-12-15T09:20:30Z"), std::string::npos);
  EXPECT_NE(dump.out.find("0x0E03001E\tJürgen"), std::string::npos);
  EXPECT_NE(dump.out.find("attachment 0\n"), std::string::npos);
  EXPECT_NE(dump.out.find("0x3707001E\treport.pdf"), std::string::npos);
  auto alt = Run("dump Office " + ids[2]);
  EXPECT_NE(alt.out.find("0x1000001E\tplain body\n"), std::string::npos) << alt.out;

  // Exported messages imported again export the same text.
  ASSERT_EQ(Run("create-folder Office Again").status, 0);
  // Each message is exported, imported into a second folder and exported again, and the two
  // exports must match byte for byte. The first export is not compared with the source file, as
  // the export has its own layout. The comparison covers multipart boundaries too, so a boundary
  // that differed from run to run would break it.
  for (std::size_t k = 0; k < ids.size(); ++k) {
    std::string first = dir + "/out" + std::to_string(k) + ".eml", second = dir + "/again" + std::to_string(k) + ".eml";
    ASSERT_EQ(Run("export Office " + ids[k] + " " + first).status, 0);
    auto back = Run("import Office 'Again' " + first);
    ASSERT_EQ(back.status, 0) << back.out;
    // The import stores a new message with its own id, so the second export has to use this id and
    // not ids[k].
    std::string again = back.out.substr(0, back.out.find('\t'));
    ASSERT_EQ(Run("export Office " + again + " " + second).status, 0);
    EXPECT_EQ(tqtest::ReadFile(first), tqtest::ReadFile(second)) << k;
  }
  // The first export of the message with the attachment, written by the loop above when k was 0.
  std::string exported = tqtest::ReadFile(dir + "/out0.eml");
  EXPECT_NE(exported.find("filename=\"report.pdf\""), std::string::npos);
  EXPECT_NE(exported.find("JVBERi0xLjQKJcOkw7zDtsOfAAEC"), std::string::npos);  // attachment bytes unchanged

  // Paths as links take them: below the top of the information store.
  auto folders = Run("folders Office");
  auto lines = Lines(folders.out);
  // Each row is a folder path, a tab and the number of messages. Again holds 3 because the loop
  // imported one copy of each message into it.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Imported\t3"), lines.end()) << folders.out;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Again\t3"), lines.end()) << folders.out;
  EXPECT_EQ(folders.out.find("Top of Information Store"), std::string::npos) << folders.out;
}

TEST_F(ToolTest, FolderPathsAreTakenInBothFormsAndAMissingOneIsNamed) {
  // A single call with a two level path is enough; no separate call creates Orders first.
  ASSERT_EQ(Run("create-folder Office 'Orders\\2026'").status, 0);
  ASSERT_EQ(Run("import Office 'Orders\\2026' " + dir + "/b.eml").status, 0);
  // All three spellings must reach the same folder: relative to the top, with the top named, and
  // in another case.
  for (const char* path : {"'Orders\\2026'", "'Top of Information Store\\Orders\\2026'", "'orders\\2026'"}) {
    auto listed = Run(std::string("messages Office ") + path);
    EXPECT_EQ(listed.status, 0) << path << ": " << listed.out;
    EXPECT_NE(listed.out.find("Plain one"), std::string::npos) << path << ": " << listed.out;
  }
  auto missing = Run("messages Office 'Orders\\2025'");
  EXPECT_EQ(missing.status, 1);
  // The path is resolved part by part, so the message names the part that failed and the parent
  // where it was looked for: Orders was found, 2025 was not.
  EXPECT_NE(missing.out.find("no folder \"2025\" in \"Orders\""), std::string::npos) << missing.out;

  // import writes into an existing folder only, and makes none.
  auto into = Run("import Office Archive " + dir + "/b.eml");
  EXPECT_EQ(into.status, 1) << into.out;
  EXPECT_NE(into.out.find("no folder \"Archive\""), std::string::npos) << into.out;
  // Checks that the failed import left no folder behind; the name must not occur anywhere in the
  // list.
  EXPECT_EQ(Run("folders Office").out.find("Archive"), std::string::npos);
  auto fromDir = Run("import Office Inbox " + dir);
  EXPECT_EQ(fromDir.status, 1) << fromDir.out;
  EXPECT_NE(fromDir.out.find("is a directory"), std::string::npos) << fromDir.out;
}

TEST_F(ToolTest, ColumnsListWhatALinkMaps) {
  // Runs without a password, since this command names a message class and no profile.
  auto note = RunTool("tqmapistore", "columns IPM.Note");
  ASSERT_EQ(note.status, 0) << note.out;
  auto lines = Lines(note.out);
  ASSERT_GT(lines.size(), 8u) << note.out;
  // An internal field every class has, with its type and tag.
  EXPECT_NE(note.out.find("PR_CONVERSATION_TOPIC\tPT_STRING8\t0x0070001E\n"), std::string::npos) << note.out;
  // Status 2 stands for wrong usage, here the missing class, while the failed imports and lookups
  // above end with 1.
  EXPECT_EQ(RunTool("tqmapistore", "columns").status, 2);
}

TEST_F(ToolTest, HtmlBodiesAndThreadingHeadersAreKept) {
  // A message with no plain text form, so the body text has to be derived from the HTML.
  Write("d.eml", "From: dan@example.com\nSubject: Html only\nMIME-Version: 1.0\nContent-Type: text/html\n\n"
                 "<html><head><style>p {color: red}</style></head><body><p>only&nbsp;html</p><p>a &amp; b<br>c</p>"
                 "</body></html>\n");
  // The byte \xf6 is ö in ISO-8859-1. The literal is split after it because the following "d" is a
  // hex digit and would otherwise be read as part of the escape. References is folded over two
  // lines and has to come back on one, with a single space between the ids.
  Write("e.eml", "From: Carol <carol@example.com>\nTo: jane@example.com\nSubject: Re: Two forms\n"
                 "Message-ID: <r2@example.com>\nIn-Reply-To: <c1@example.com>\n"
                 "References: <a0@example.com>\n <c1@example.com>\nMIME-Version: 1.0\n"
                 "Content-Type: multipart/alternative; boundary=b1\n\n--b1\nContent-Type: text/plain\n\nplain body\n"
                 "--b1\nContent-Type: text/html; charset=iso-8859-1\n\n<p>html b\xf6" "dy</p>\n--b1--\n");
  auto imported = Run("import Office 'Top of Information Store\\Inbox' " + dir + "/d.eml " + dir + "/e.eml");
  ASSERT_EQ(imported.status, 0) << imported.out;
  auto lines = Lines(imported.out);
  ASSERT_EQ(lines.size(), 2u);
  std::string htmlOnly = lines[0].substr(0, lines[0].find('\t')), reply = lines[1].substr(0, lines[1].find('\t'));
  auto dump = Run("dump Office " + htmlOnly);
  // The style rules are dropped, &nbsp; becomes the UTF-8 bytes C2 A0, &amp; becomes "&", and each
  // </p> and <br> gives a line break. The breaks are dumped as \n; the real newline at the end
  // closes the row.
  EXPECT_NE(dump.out.find("0x1000001E\tonly\xc2\xa0html\\na & b\\nc\\n\n"), std::string::npos) << dump.out;
  EXPECT_EQ(dump.out.find("attachment 0"), std::string::npos) << "the HTML is the body, no attachment";
  dump = Run("dump Office " + reply);
  EXPECT_NE(dump.out.find("0x1000001E\tplain body\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("0x1042001E\t<c1@example.com>\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("0x1039001E\t<a0@example.com> <c1@example.com>\n"), std::string::npos) << dump.out;
  // The HTML form of a multipart/alternative is kept as part of the message and does not turn up
  // as an attachment.
  EXPECT_EQ(dump.out.find("attachment 0"), std::string::npos);

  ASSERT_EQ(Run("export Office " + reply + " " + dir + "/e-out.eml").status, 0);
  std::string exported = tqtest::ReadFile(dir + "/e-out.eml");
  EXPECT_NE(exported.find("In-Reply-To: <c1@example.com>\r\n"), std::string::npos) << exported;
  EXPECT_NE(exported.find("References: <a0@example.com> <c1@example.com>\r\n"), std::string::npos) << exported;
  EXPECT_NE(exported.find("Content-Type: multipart/alternative;"), std::string::npos) << exported;
  // The source declared iso-8859-1, but the export writes utf-8, so the ö goes from the single
  // byte F6 to C3 B6 before the base64 step.
  EXPECT_NE(exported.find("Content-Type: text/html; charset=utf-8"), std::string::npos) << exported;
  EXPECT_NE(exported.find("PHA+aHRtbCBiw7ZkeTwvcD4="), std::string::npos) << exported;  // "<p>html bödy</p>"
  // And back again: the same message.
  auto back = Run("import Office 'Top of Information Store\\Inbox' " + dir + "/e-out.eml");
  ASSERT_EQ(back.status, 0) << back.out;
  ASSERT_EQ(Run("export Office " + back.out.substr(0, back.out.find('\t')) + " " + dir + "/e-again.eml").status, 0);
  EXPECT_EQ(tqtest::ReadFile(dir + "/e-again.eml"), exported);
}

TEST_F(ToolTest, AttachmentNamesInTheirRfc2231Form) {
  // Four ways to name an attachment. First, a single percent-encoded value, where %3B is a
  // semicolon inside the name. Second, a value in three numbered pieces, with the charset given
  // once in piece 0 and the last piece a plain quoted string. Third, a name given only on
  // Content-Type. Fourth, a quoted name whose semicolon must not end the parameter.
  Write("f.eml",
        "From: ann@example.com\nSubject: Names\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=zz\n\n"
        "--zz\nContent-Type: text/plain\n\nsee attached\n"
        "--zz\nContent-Type: application/pdf\nContent-Disposition: attachment;\n"
        " filename*=utf-8''%E2%82%AC%20rates%3B%202026.pdf\nContent-Transfer-Encoding: base64\n\nJVBERg==\n"
        "--zz\nContent-Type: text/csv\nContent-Disposition: attachment;\n filename*0*=iso-8859-1'de'Gr%FC;\n"
        " filename*1*=%DFe;\n filename*2=\".csv\"\n\na,b\n"
        "--zz\nContent-Type: application/octet-stream; name*=UTF-8''%C3%A9t%C3%A9.bin\n"
        "Content-Transfer-Encoding: base64\n\nAAE=\n"
        "--zz\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"plain;name.txt\"\n\nx\n"
        "--zz--\n");
  auto imported = Run("import Office 'Top of Information Store\\Inbox' " + dir + "/f.eml");
  ASSERT_EQ(imported.status, 0) << imported.out;
  auto dump = Run("dump Office " + imported.out.substr(0, imported.out.find('\t')));
  EXPECT_NE(dump.out.find("0x3707001E\t\xe2\x82\xac rates; 2026.pdf\n"), std::string::npos) << dump.out;
  // The pieces are joined in order and converted from ISO-8859-1: %FC and %DF become ü and ß,
  // giving "Grüße.csv". The literal is split before "e", which is a hex digit.
  EXPECT_NE(dump.out.find("0x3707001E\tGr\xc3\xbc\xc3\x9f" "e.csv\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("0x3707001E\t\xc3\xa9t\xc3\xa9.bin\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("0x3707001E\tplain;name.txt\n"), std::string::npos) << dump.out;
  // No part in the input has this name, so finding it would mean that a name had been made up
  // instead of read.
  EXPECT_EQ(dump.out.find("part.bin"), std::string::npos) << dump.out;
}

TEST_F(ToolTest, EmbeddedMessagesAreExportedUnencoded) {
  // Pure ASCII with CRLF line ends, so the expected export can contain this text unchanged. inner8
  // has LF line ends and bytes above 127, which calls for the 8bit label and for new line ends on
  // export.
  std::string inner7 = "From: x@example.com\r\nSubject: Inner\r\n\r\nforwarded text\r\n";
  std::string inner8 = "From: y@example.com\nSubject: Inner 8\nContent-Type: text/plain; charset=utf-8\n\nGr\xc3\xbc\xc3\x9f" "e\n";
  Write("g.eml", "From: ann@example.com\nSubject: Fwd\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=qq\n\n"
                 "--qq\nContent-Type: text/plain\n\nsee below\n"
                 "--qq\nContent-Type: message/rfc822\nContent-Disposition: attachment; filename=\"inner.eml\"\n\n" +
                     inner7 + "--qq\nContent-Type: message/rfc822\nContent-Transfer-Encoding: 8bit\n\n" + inner8 + "--qq--\n");
  auto imported = Run("import Office 'Top of Information Store\\Inbox' " + dir + "/g.eml");
  ASSERT_EQ(imported.status, 0) << imported.out;
  std::string id = imported.out.substr(0, imported.out.find('\t'));
  ASSERT_EQ(Run("export Office " + id + " " + dir + "/g-out.eml").status, 0);
  std::string exported = tqtest::ReadFile(dir + "/g-out.eml");
  EXPECT_NE(exported.find("Content-Type: message/rfc822\r\nContent-Disposition: attachment; filename=\"inner.eml\"\r\n"
                          "Content-Transfer-Encoding: 7bit\r\n\r\n" + inner7),
            std::string::npos)
      << exported;
  EXPECT_NE(exported.find("Content-Transfer-Encoding: 8bit\r\n\r\nFrom: y@example.com\r\nSubject: Inner 8\r\n"),
            std::string::npos)
      << exported;
  // MIME allows only 7bit, 8bit or binary for message/rfc822, so an embedded message must not be
  // exported in base64 like other attachments.
  EXPECT_EQ(exported.find("Content-Type: message/rfc822\r\nContent-Disposition: attachment; filename=\"inner.eml\"\r\n"
                          "Content-Transfer-Encoding: base64"),
            std::string::npos);
  // The export imports again with the same embedded messages.
  auto back = Run("import Office 'Top of Information Store\\Inbox' " + dir + "/g-out.eml");
  ASSERT_EQ(back.status, 0) << back.out;
  ASSERT_EQ(Run("export Office " + back.out.substr(0, back.out.find('\t')) + " " + dir + "/g-again.eml").status, 0);
  EXPECT_EQ(tqtest::ReadFile(dir + "/g-again.eml"), exported);
}

TEST_F(ToolTest, ABatchImportsEveryGoodFileAndCountsTheBadOnes) {
  std::string noise;
  // A xorshift generator with a fixed seed, so the noise is the same in each run. The seed must
  // not be 0, as the generator would then give only zeros.
  std::uint32_t x = 2463534242u;
  for (int k = 0; k < 4096; ++k) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    noise += static_cast<char>(x & 0xFF);
  }
  Write("noise.bin", noise);
  // The second line has a colon, but the text before it contains spaces and so is no header name.
  // A colon alone must not make a text file pass as a message.
  Write("text.txt", "Dear Jane,\nthis is no message: just text.\n\nBye\n");
  // The bad files stand between the two good ones, so b.eml is reached only if the batch goes on
  // after a failure. The overall status is still 1.
  auto run = Run("import Office 'Top of Information Store\\Inbox' " + dir + "/a.eml " + dir + "/noise.bin " + dir +
                 "/missing.eml " + dir + "/text.txt " + dir + "/b.eml");
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("\t" + dir + "/a.eml\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\t" + dir + "/b.eml\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(dir + "/noise.bin: not an Internet message"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(dir + "/text.txt: not an Internet message"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(dir + "/missing.eml: cannot read the file"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("imported 2 of 5 files, 3 failed"), std::string::npos) << run.out;
  auto folders = Run("folders Office");
  // The added leading newline lets the search match Inbox as a whole row even if it is the first
  // one. The count of 2 shows that the failed files stored nothing there.
  EXPECT_NE(("\n" + folders.out).find("\nInbox\t2\n"), std::string::npos) << folders.out;
}

TEST_F(ToolTest, TextInOtherCharsetsIsReadAndWrittenThroughIconv) {
  // Three known charsets in one message. In windows-1252 the byte 80 is the euro sign, so the From
  // name reads "Café €". In ISO-8859-15 the euro is A4, a byte that means another sign in
  // ISO-8859-1, so mixing up the two would show in the body. The Cc name has an unknown charset,
  // which does not stop the import.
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
  // The option stands before the command. ISO-8859-15 is chosen because it holds é, ü, ß and the
  // euro sign, all of which this message uses.
  auto exported = Run("--charset ISO-8859-15 export Office " + id + " " + out);
  ASSERT_EQ(exported.status, 0) << exported.out;
  std::string file = tqtest::ReadFile(out);
  EXPECT_NE(file.find("Content-Type: text/plain; charset=ISO-8859-15"), std::string::npos) << file;
  EXPECT_NE(file.find("U3RyYd9lIKQK"), std::string::npos) << file;  // "Straße €\n" in ISO-8859-15
  // The encoded word holds the bytes 47 72 FC DF 65, so header text follows the chosen charset
  // just as the body does.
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
    // The text must be converted in full before the output file is created, or a refused export
    // would leave a file here.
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
  // The password is wrong but given in the proper way. The run must fail, and its output must not
  // repeat what was typed.
  auto wrong = RunTool("tqmapistore", "--password-stdin stores Office", "not-it\n");
  EXPECT_NE(wrong.status, 0);
  EXPECT_EQ(wrong.out.find("not-it"), std::string::npos);
  // With neither the option nor any input, the command must fail for this profile, as it was made
  // with a password.
  auto none = RunTool("tqmapistore", "stores Office");
  EXPECT_NE(none.status, 0);
  auto ok = Run("stores Office");
  ASSERT_EQ(ok.status, 0) << ok.out;
  // The whole output is compared: store name, kind and the default mark, as set up by SetUp.
  EXPECT_EQ(ok.out, "Mailbox - Jane\tprivate\tdefault\n");
  EXPECT_EQ(ok.out.find("pw-4711"), std::string::npos);
}

TEST_F(ToolTest, AddressListsAndUsage) {
  // Address list commands take no profile, so no password is given.
  ASSERT_EQ(RunTool("tqmapistore", "gal-add 'John Smith' /o=Acme/cn=jsmith EX john@acme.example").status, 0);
  auto gal = RunTool("tqmapistore", "gal-list");
  EXPECT_EQ(gal.out, "John Smith\t/o=Acme/cn=jsmith\tEX\tjohn@acme.example\n");
  auto pab = Run("address-book Office");
  // The entry comes from the address list passed to Profile in SetUp, not from the gal-add above.
  EXPECT_EQ(pab.out, "Ann Lee\tann@example.com\n");
  auto help = RunTool("tqmapistore", "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: tqmapistore"), std::string::npos);
  // The store's file must not exist yet, so this check has to stay above the imports. A command
  // placed before it that creates the store would make it fail.
  EXPECT_FALSE(fs::exists(tqhost::StatePath("mapi/stores/jane.db")));  // --help touched nothing
  EXPECT_EQ(RunTool("tqmapistore", "frobnicate").status, 2);
  EXPECT_NE(Run("import Office Inbox " + dir + "/missing.eml").status, 0);
  Write("bad.eml", "no headers at all");
  EXPECT_NE(Run("import Office Inbox " + dir + "/bad.eml").status, 0);
}

}  // namespace

namespace {

// Uses no fixture, so it clears the mapi state itself and builds the profile with tqmapiprofile,
// step by step.
TEST(ProfileTool, StoresAndIdentityOfAProfile) {
  fs::remove_all(tqhost::StatePath("mapi"));
  auto run = [](const std::string& args) { return RunTool("tqmapiprofile", args); };
  ASSERT_EQ(run("create Office").status, 0);
  ASSERT_EQ(run("add-store Office 'Mailbox - Jane' private jane.db").status, 0);
  ASSERT_EQ(run("add-store Office Archive personal archive.db").status, 0);
  EXPECT_NE(run("add-store Office archive personal other.db").status, 0);  // names ignore case
  // A store file may not be named by a path that climbs out with "..". The next line shows that
  // kinds are checked as well: private and personal pass, shared does not.
  EXPECT_NE(run("add-store Office Evil private ../../evil.db").status, 0);
  EXPECT_NE(run("add-store Office Odd shared odd.db").status, 0);
  // The store was added as Archive and is picked here in lower case.
  ASSERT_EQ(run("set-default-store Office archive").status, 0);
  ASSERT_EQ(run("set-identity Office 'Jane Doe' /o=Acme/cn=jdoe EX /o=Acme/cn=MTA --mailbox-admin").status, 0);
  auto shown = run("show Office");
  // The row ends right after the file name, so the default mark must be on Archive alone.
  EXPECT_NE(shown.out.find("store: Mailbox - Jane (private, jane.db)\n"), std::string::npos) << shown.out;
  EXPECT_NE(shown.out.find("store: Archive (personal, archive.db, default)\n"), std::string::npos);
  EXPECT_NE(shown.out.find("identity: Jane Doe <EX:/o=Acme/cn=jdoe>\n"), std::string::npos);
  EXPECT_NE(shown.out.find("mailbox admin: yes\n"), std::string::npos);
  ASSERT_EQ(run("remove-store Office 'Mailbox - Jane'").status, 0);
  // Removing a store that is no longer there is an error, not a silent success.
  EXPECT_NE(run("remove-store Office 'Mailbox - Jane'").status, 0);
  // No password was set when this profile was created, so the stores are listed without
  // --password-stdin. The exact match also shows that the refused add-store calls left nothing
  // behind and that Archive is still the default after the removal.
  auto stores = RunTool("tqmapistore", "stores Office");
  EXPECT_EQ(stores.out, "Archive\tpersonal\tdefault\n");
}

}  // namespace
