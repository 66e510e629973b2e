// Sending: checks the message record, builds the Internet message and hands
// it to the session profile's transport.
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <random>

#include "platform/mapi/functions.h"
#include "platform/mapi/sessions.h"
#include "platform/mapi/transport.h"

namespace tqmapi::impl {
namespace {

// Recipient records carry plain addresses; an "SMTP:" prefix is accepted too.
std::string PlainAddress(const char* address) {
  std::string a = address ? address : "";
  if (a.size() > 5 && (a.compare(0, 5, "SMTP:") == 0 || a.compare(0, 5, "smtp:") == 0)) a.erase(0, 5);
  return a;
}

std::string HostName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) return "localhost";
  return host;
}

// The sender when neither the message nor the profile names one: the
// account the engine runs under at this host, as a local mailer would write it.
MailAddress LocalSender() {
  std::string user = "veltrane";
  if (passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name) user = pw->pw_name;
  MailAddress a{"", user + "@" + HostName()};
  if (!ValidAddress(a.address)) a.address = "veltrane@localhost";
  return a;
}

std::string NewMessageId() {
  static std::atomic<unsigned> sequence{0};
  std::random_device rd;
  return std::to_string(std::time(nullptr)) + "." + std::to_string(::getpid()) + "." +
         std::to_string(++sequence) + "." + std::to_string(rd()) + "@" + HostName();
}

}  // namespace

Result SendMail(Session session, WindowParam, MapiMessage* message, Flags, TQULong) {
  std::optional<Profile> profile = SessionProfile(session);
  if (!profile) return Fail(kInvalidSession, "no such session");
  if (!message) return Fail(kInvalidMessage, "no message");
  if (message->fileCount != 0 || message->files) return Fail(kNotSupported, "attachments are not supported");

  OutgoingMail mail;
  for (TQULong i = 0; i < message->recipCount; ++i) {
    const MapiRecipDesc& r = message->recips[i];
    MailAddress a{r.name ? r.name : "", PlainAddress(r.address)};
    // An address that is not plain could carry another header or address.
    if (!ValidAddress(a.address))
      return Fail(kInvalidRecipients, "recipient " + std::to_string(i + 1) + " has no valid address");
    switch (r.recipClass) {
      case kTo: mail.to.push_back(a); break;
      case kCc: mail.cc.push_back(a); break;
      case kBcc: mail.bcc.push_back(a); break;
      default: return Fail(kInvalidRecipients, "recipient " + std::to_string(i + 1) + " has no recipient class");
    }
  }
  if (mail.to.empty() && mail.cc.empty() && mail.bcc.empty()) return Fail(kInvalidRecipients, "no recipients");

  if (message->originator) {
    mail.from = {message->originator->name ? message->originator->name : "",
                 PlainAddress(message->originator->address)};
    if (!ValidAddress(mail.from.address)) return Fail(kInvalidRecipients, "the originator has no valid address");
  } else if (!profile->senderAddress.empty()) {
    mail.from = {profile->senderName, profile->senderAddress};
  } else {
    mail.from = LocalSender();
  }
  mail.subject = message->subject ? message->subject : "";
  mail.body = message->noteText ? message->noteText : "";
  mail.date = std::time(nullptr);
  mail.messageId = NewMessageId();

  std::string stored;
  std::string error;
  if (!DeliverMessage(*profile, mail, stored, error)) return Fail(kFailure, error);
  return kSuccess;
}

}  // namespace tqmapi::impl
