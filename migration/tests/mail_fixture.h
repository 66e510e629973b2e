// The mail database the conversion tests read: 200 mail notes made through
// the Notes layer (styled rich text with a table, attachments up to 5 MB,
// To, Cc and Bcc names with quotes and non-ASCII letters, posted and
// delivered dates across the spring daylight-saving change, replies
// threaded under their memos), built once per test process, and the
// message-store profile and mailboxes they are converted into.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/notes/notesdefs.h"

namespace mboxtest {

struct ExpectedMail {
  tqnotes::NOTEID id = 0;
  std::string form;  // Memo, Reply or "" (no Form item)
  std::string from;  // abbreviated
  std::string subject;
  std::vector<std::string> to, cc, bcc;  // as the message shows them
  std::int64_t posted = 0, delivered = 0;  // seconds since 1970 UTC; 0 absent
  std::vector<std::string> bodyWords;      // words the plain body holds
  std::vector<std::pair<std::string, std::string>> attachments;
};

// The mail file (under the Notes data directory) with n notes; built once per
// name and count in this process. Answers the expected messages.
const std::vector<ExpectedMail>& MailFile(const std::string& name, int count);
// The 200-note fixture.
inline const std::vector<ExpectedMail>& FixtureMail() { return MailFile("mail.nsf", 200); }

// The Notes runtime and the zone the dates are in (America/New_York), once.
void StartNotes();

// A profile "Office" (default, mailbox admin) with the private store
// "Mailbox - Jane Doe" (jane.db) and a personal store "Archive" (archive.db,
// folder "Notes Mail"), and mailboxes of users on the server kServerDn.
inline constexpr const char* kServerDn = "/o=Acme/ou=Site/cn=Configuration/cn=Servers/cn=SRV1/CN=Microsoft Private MDB";
void MakeProfile(const std::vector<std::string>& users = {});
std::string UserDn(const std::string& user);

}  // namespace mboxtest
