// Turns an outgoing mail into the text of an Internet message: headers with
// the values cleaned of line breaks (so no value can add a header), non-ASCII
// words encoded, long headers folded, and a UTF-8 plain-text body.
#pragma once
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace tqmapi {

struct MailAddress {
  std::string name;     // display name; may be empty or equal to the address
  std::string address;  // plain bare address, already checked
};

struct OutgoingMail {
  MailAddress from;
  std::vector<MailAddress> to;
  std::vector<MailAddress> cc;
  std::vector<MailAddress> bcc;  // written as a header: "sendmail -t" takes and removes it
  std::string subject;
  std::string body;
  std::time_t date = 0;
  std::string messageId;  // without the angle brackets
};

// A header value with CR, LF and the other control characters but tab made blanks.
std::string HeaderText(std::string_view value);

// The message with every line ended by eol ("\r\n" for files, "\n" for a local command).
std::string FormatMessage(const OutgoingMail& mail, std::string_view eol);

// The date as a message header writes it, in local time with its offset.
std::string FormatDate(std::time_t when);

}  // namespace tqmapi
