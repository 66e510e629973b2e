// Reads converted mailboxes back for the tests: every message of a folder
// with the properties the conversion sets, its recipients, its plain body
// and its attachments' bytes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/mapi/extended/mapix.h"
#include "platform/mapi/extended/mapixif.h"

namespace mboxtest {

struct StoredRecipient {
  long type = 0;
  std::string name;
  std::string address;  // the address book's address; empty for a name it did not resolve
};
struct StoredMessage {
  std::string folder;
  std::string subject, sender, representing, messageClass, source;
  std::int64_t submit = 0, deliver = 0, delivery = 0;  // seconds since 1970 UTC; 0 absent
  bool hasSubmit = false, hasDeliver = false, hasDelivery = false;
  long priority = -99, importance = -99, flags = 0;
  bool exchange01 = false, inSync = false;
  std::string body;
  std::vector<StoredRecipient> recipients;
  std::vector<std::pair<std::string, std::string>> attachments;
};

// Logs on to "Office" and reads the folders (paths from the store's root,
// "Top of Information Store\\Inbox") of the mailbox of that user (a store
// named by its display name when user is empty and store is given).
std::vector<StoredMessage> ReadFolders(const std::string& user, const std::string& store,
                                       const std::vector<std::string>& folders);
// The three folders of a mailbox.
std::vector<StoredMessage> ReadMailbox(const std::string& user);

// Every property of every message in the three folders of a mailbox, its
// recipients' rows and its attachments' properties, as text lines, by the
// message's folder and position there; the properties that name the store
// or the object itself (entry ids, record and search keys, times of
// creation and change) are left out, so that two mailboxes written alike
// give the same lines. Streams (bodies, compressed RTF, attachment data)
// are read whole.
std::vector<std::vector<std::string>> DumpMailbox(const std::string& user);

}  // namespace mboxtest
