// The message text: header values that cannot add headers, encoded words,
// address forms and the body's line endings and encoding.
#include <gtest/gtest.h>

#include "platform/mapi/message_format.h"

namespace {

using tqmapi::FormatMessage;
using tqmapi::OutgoingMail;

// A valid message with a fixed date and message id. Tests change just the fields they are about,
// so a failure points at those.
OutgoingMail BaseMail() {
  OutgoingMail m;
  m.from = {"Ops", "ops@example.com"};
  m.to = {{"Ann Lee", "ann@example.com"}};
  m.subject = "Report";
  m.body = "line one\nline two";
  m.date = 0;
  m.messageId = "1.2@host";
  return m;
}

// The cut keeps the line end of the last header, so a loop over the lines finds "\r\n" after the
// last one as well. The text must contain the blank line that ends the headers.
std::string Headers(const std::string& text) { return text.substr(0, text.find("\r\n\r\n") + 2); }

TEST(MessageFormat, HeaderValuesCannotAddHeaders) {
  struct Case {
    const char* subject;
    const char* displayName;
  } cases[] = {
      {"Report\r\nBcc: evil@example.net", "Ann\r\nBcc: evil@example.net"},
      {"Report\nX-Injected: 1", "Ann\nX-Injected: 1"},
      {"Report\rX-Injected: 1", "Ann\rX-Injected: 1"},
  };
  for (const auto& c : cases) {
    OutgoingMail m = BaseMail();
    m.subject = c.subject;
    m.to[0].name = c.displayName;
    std::string headers = Headers(FormatMessage(m, "\r\n"));
    // The search text starts with a line break, because the words "Bcc:" may remain inside a
    // value; they do harm only at the start of a line. BaseMail has no Bcc recipients, so a hit
    // can only come from the case.
    EXPECT_EQ(headers.find("\r\nBcc:"), std::string::npos) << c.subject;
    EXPECT_EQ(headers.find("\r\nX-Injected:"), std::string::npos) << c.subject;
    // Every line of the header block is a header or a folded continuation.
    std::size_t pos = 0;
    while (pos < headers.size()) {
      std::size_t end = headers.find("\r\n", pos);
      std::string line = headers.substr(pos, end - pos);
      EXPECT_TRUE(line[0] == ' ' || line.find(':') != std::string::npos) << line;
      // The line was cut at "\r\n", so this catches a lone CR or LF left inside it.
      EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
      pos = end + 2;
    }
  }
}

// The cases cover a missing name, a name equal to the address, which is left out, a comma that
// forces quotes, inner quotes that get a backslash, and non-ASCII text as a base64 encoded word:
// the 7 bytes of the fifth name's UTF-8 successor become 12 characters.
TEST(MessageFormat, AddressesAndSubjects) {
  struct Case {
    const char* name;
    const char* address;
    const char* subject;
    const char* expectedTo;
    const char* expectedSubject;
  } cases[] = {
      {"Ann Lee", "ann@example.com", "Report", "To: Ann Lee <ann@example.com>", "Subject: Report"},
      {"", "ann@example.com", "a b", "To: ann@example.com", "Subject: a b"},
      {"ann@example.com", "ann@example.com", "x", "To: ann@example.com", "Subject: x"},
      {"Lee, Ann", "ann@example.com", "x", "To: \"Lee, Ann\" <ann@example.com>", "Subject: x"},
      {"A \"B\" C", "a@example.com", "x", "To: \"A \\\"B\\\" C\" <a@example.com>", "Subject: x"},
      {"J\xC3\xBCrgen", "j@example.com", "Gr\xC3\xBC\xC3\x9F" "e",
       "To: =?UTF-8?B?SsO8cmdlbg==?= <j@example.com>", "Subject: =?UTF-8?B?R3LDvMOfZQ==?="},
  };
  for (const auto& c : cases) {
    OutgoingMail m = BaseMail();
    m.to = {{c.name, c.address}};
    m.subject = c.subject;
    std::string text = FormatMessage(m, "\r\n");
    // Line ends on both sides make this a match of the whole header line, so extra text before or
    // after the expected value fails.
    EXPECT_NE(text.find(std::string("\r\n") + c.expectedTo + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\r\n") + c.expectedSubject + "\r\n"), std::string::npos) << text;
  }
}

TEST(MessageFormat, RecipientHeadersBodyAndFolding) {
  OutgoingMail m = BaseMail();
  m.to.clear();
  // Six entries of 25 characters with separators come to 160, well over one line of 78, so the
  // list has to fold.
  for (int i = 0; i < 6; ++i) m.cc.push_back({"Person " + std::to_string(i), "p" + std::to_string(i) + "@example.com"});
  m.bcc = {{"", "hidden@example.com"}};
  m.body = "a\r\nb\rc\nd";
  std::string text = FormatMessage(m, "\r\n");
  EXPECT_EQ(text.find("\r\nTo:"), std::string::npos);
  EXPECT_NE(text.find("\r\nBcc: hidden@example.com\r\n"), std::string::npos);
  EXPECT_NE(text.find("Date: "), std::string::npos);
  EXPECT_NE(text.find("\r\nFrom: Ops <ops@example.com>\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nMessage-ID: <1.2@host>\r\n"), std::string::npos);
  // CRLF, lone CR and lone LF each become one CRLF, and the last line gets an ending although the
  // body has none.
  EXPECT_TRUE(text.ends_with("\r\n\r\na\r\nb\r\nc\r\nd\r\n")) << text;
  // The Cc list is folded into lines of at most 78 characters.
  std::size_t pos = 0;
  while ((pos = text.find("\r\n", pos)) != std::string::npos) {
    std::size_t next = text.find("\r\n", pos + 2);
    if (next == std::string::npos) break;
    // Both positions point at a "\r\n", so the 2 characters of the first are taken off to get the
    // bare line length.
    EXPECT_LE(next - pos - 2, 78u);
    pos = next;
  }
  EXPECT_NE(text.find("p5@example.com"), std::string::npos);

  // A long subject folds before its own blanks: unfolding gives it back unchanged.
  std::string subject;
  // Every third word, starting with word0, is followed by two blanks, which would show a fold that
  // swallows or adds one.
  for (int i = 0; i < 30; ++i) subject += "word" + std::to_string(i) + (i % 3 ? " " : "  ");
  m.subject = subject;
  text = FormatMessage(m, "\r\n");
  // "\r\nSubject:" has 10 characters, so the slice starts with the blank after the colon. That is
  // why the comparison below puts a blank before the subject. The slice also relies on Message-ID
  // following Subject.
  std::size_t start = text.find("\r\nSubject:") + 10;
  std::string folded = text.substr(start, text.find("\r\nMessage-ID:") - start);
  EXPECT_NE(folded.find("\r\n "), std::string::npos);
  std::string unfolded;
  for (std::size_t i = 0; i < folded.size(); ++i) {
    // Together with the loop's own step this skips both characters of the line break and keeps the
    // blank after it.
    if (folded.compare(i, 2, "\r\n") == 0) ++i;
    else unfolded += folded[i];
  }
  EXPECT_EQ(unfolded, " " + subject);

  // A line too long for the transport sends the body as base64; "\n" endings for a local command.
  m.body = std::string(1200, 'x');
  text = FormatMessage(m, "\n");
  EXPECT_NE(text.find("\nContent-Transfer-Encoding: base64\n"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

}  // namespace
