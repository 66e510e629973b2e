// Internet messages (RFC 5322 with MIME) as tqmapistore imports and exports
// them: headers with encoded words, addresses, the threading headers, a
// plain-text body with its HTML alternative, and attachments in
// multipart/mixed (parameters also in their RFC 2231 form).
#pragma once
#include <ctime>
#include <string>
#include <vector>

namespace tqmapistore {

struct EmlAddress {
  std::string name;
  std::string address;
};

struct EmlAttachment {
  std::string filename;
  std::string mimeType;
  std::string data;
};

struct EmlMessage {
  std::string subject;
  EmlAddress from;
  std::vector<EmlAddress> to, cc;
  std::time_t date = 0;  // 0: no Date header
  std::string messageId;
  std::string inReplyTo;   // the In-Reply-To and References headers as written
  std::string references;
  std::string body;  // UTF-8 text, lines ended by LF
  std::string html;  // the HTML alternative of the body in UTF-8, empty for none
  std::vector<EmlAttachment> attachments;
};

// false with a reason for text that is not a message this reader takes (one
// whose first lines are not header fields is none). Text
// in other charsets (the body's charset parameter, encoded words) is turned
// into UTF-8; a body in a charset this system does not know, or not valid in
// its charset, is refused. An encoded word that cannot be turned is kept as
// it stands.
bool ParseEml(const std::string& text, EmlMessage& out, std::string& error);
// Plain text of an HTML body (for a message that has no other): tags
// dropped, paragraphs and line breaks kept, the common entities replaced.
std::string HtmlText(const std::string& html);
// The message as a file (CRLF line ends), its text in UTF-8.
std::string FormatEml(const EmlMessage& message);
// The same with its text (body, encoded words) in charset; false with a
// reason when the charset is unknown or cannot hold the message's text.
bool FormatEml(const EmlMessage& message, const std::string& charset, std::string& out, std::string& error);

// Text between charsets through iconv: false for an unknown charset or bytes
// (characters) the charset cannot hold; nothing is dropped or replaced.
bool ToUtf8(const std::string& charset, const std::string& bytes, std::string& utf8);
bool FromUtf8(const std::string& charset, const std::string& utf8, std::string& bytes);

}  // namespace tqmapistore
