// Internet messages (RFC 5322 with MIME) as tqmapistore imports and exports
// them: headers with encoded words, addresses, a plain-text body and
// attachments in multipart/mixed.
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
  std::string body;  // UTF-8 text, lines ended by LF
  std::vector<EmlAttachment> attachments;
};

// false with a reason for text that is not a message this reader takes.
bool ParseEml(const std::string& text, EmlMessage& out, std::string& error);
// The message as a file (CRLF line ends).
std::string FormatEml(const EmlMessage& message);

}  // namespace tqmapistore
