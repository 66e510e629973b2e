// CSendMail: logon with the default-profile fallbacks, the recipient lists,
// name resolution into the message record, sending and the address book.
#include "kernel/mail/sendmail.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

using namespace tqmapi;

namespace {

// Sends mail through MAPI functions that are looked up by name at run time and tested before use.
// The constructor initialises MAPI and logs on; the setters then collect names and texts, and Send
// resolves the names into m_message before passing it to MAPISendMail. The message holds two kinds
// of memory that must not be mixed: texts from new[], replaced by SetText, and records from MAPI,
// given back by FreeResolved. A failed logon or send leaves its reason in m_lastError.
std::string Trimmed(const std::string& s) {
  auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

CSendMail::CSendMail(const char* profileName, const char* password)
    : CSendMail(profileName, password, Library::Open()) {}

CSendMail::CSendMail(const char* profileName, const char* password, Library library)
    : m_library(std::move(library)), m_profileName(profileName ? profileName : "") {
  // Must precede the logon; the destructor makes the matching MAPIUninitialize call last.
  if (auto init = m_library.Get<MAPIInitializeFn>("MAPIInitialize")) init(nullptr);
  if (!m_library.Find("MAPILogon")) {
    m_lastError = "Failed to load MAPI DLL";
    return;
  }
  LogOn(password ? password : "");
}

// Makes up to three tries: the given profile, the same with kUseDefault if the first answered
// kLogonFailed, and then the profile that the profile table marks as default. The caller has
// checked that MAPILogon exists.
void CSendMail::LogOn(const std::string& password) {
  auto logon = m_library.Get<MAPILogonFn>("MAPILogon");
  Result rc = logon(0, m_profileName.c_str(), password.c_str(), 0, 0, &m_session);
  if (rc == kLogonFailed) rc = logon(0, m_profileName.c_str(), password.c_str(), kUseDefault, 0, &m_session);

  auto adminProfiles = m_library.Get<MAPIAdminProfilesFn>("MAPIAdminProfiles");
  if (rc != kSuccess && adminProfiles) {
    m_session = 0;
    ProfileAdmin* admin = nullptr;
    ProfileTable* table = nullptr;
    std::string defaultName;
    bool found = false;
    if (adminProfiles(0, &admin) == kSuccess && admin && admin->GetProfileTable(0, &table) == kSuccess && table) {
      // Reads one row at a time until the default profile is found, a query fails or an empty row
      // set marks the end. With profiles A, B (default) and C, the row of C is never fetched.
      while (!found) {
        RowSet* rows = nullptr;
        if (table->QueryRows(1, 0, &rows) != kSuccess || !rows) break;
        bool end = rows->rowCount == 0;
        for (TQULong r = 0; r < rows->rowCount && !found; ++r) {
          const Row& row = rows->rows[r];
          std::string name;
          bool isDefault = false;
          for (TQULong v = 0; v < row.valueCount; ++v) {
            if (row.values[v].tag == PR_DISPLAY_NAME && row.values[v].text) name = row.values[v].text;
            if (row.values[v].tag == PR_DEFAULT_PROFILE) isDefault = row.values[v].number != 0;
          }
          // Tested after all values of the row, because the name may come before or after the
          // default mark.
          if (isDefault) {
            defaultName = name;
            found = true;
          }
        }
        FreeProws(rows);
        if (end) break;
      }
    }
    if (table) table->Release();
    if (admin) admin->Release();
    if (found) {
      // From here on the error texts name the default profile instead of the one asked for.
      m_profileName = defaultName;
      rc = logon(0, m_profileName.c_str(), password.c_str(), 0, 0, &m_session);
    }
  }
  if (rc != kSuccess) {
    // A session of 0 means not logged on; AddressBook and the destructor rely on this.
    m_session = 0;
    m_lastError = "Failed to login to the MAPI Profile <" + ProfileText() + ">";
  }
}

// The session ends first, and the MAPI buffers are freed while MAPI is still initialised.
CSendMail::~CSendMail() {
  if (m_session != 0) {
    if (auto logoff = m_library.Get<MAPILogoffFn>("MAPILogoff")) logoff(m_session, 0, 0, 0);
    m_session = 0;
  }
  SetText(m_message.subject, "");
  SetText(m_message.noteText, "");
  FreeResolved();
  if (auto uninit = m_library.Get<MAPIUninitializeFn>("MAPIUninitialize")) uninit();
}

// For error texts only: the logon itself receives the empty name.
std::string CSendMail::ProfileText() const { return m_profileName.empty() ? "Default" : m_profileName; }

void CSendMail::SetSender(const std::string& name) { m_sender = name; }
void CSendMail::AddReceiver(const std::string& name) { AddUnique(m_to, name); }
void CSendMail::AddCarbonCopy(const std::string& name) { AddUnique(m_cc, name); }
void CSendMail::AddBlindCopy(const std::string& name) { AddUnique(m_bcc, name); }
void CSendMail::SetSubject(const std::string& subject) { SetText(m_message.subject, subject); }
void CSendMail::SetBody(const std::string& body) { SetText(m_message.noteText, body); }

// Keeps the first spelling and the order of adding; blank names are dropped silently. Each list is
// checked by itself, so a name may stand in both To and Cc.
void CSendMail::AddUnique(std::vector<std::string>& list, const std::string& name) {
  // Compared trimmed, so " Ann" and "ann" are one recipient.
  std::string trimmed = Trimmed(name);
  if (trimmed.empty()) return;
  for (const std::string& entry : list)
    if (strcasecmp(entry.c_str(), trimmed.c_str()) == 0) return;
  list.push_back(trimmed);
}

// field must be null or come from new[], as it is deleted first. "Hi" takes 3 bytes with its null,
// and an empty text leaves the field null.
void CSendMail::SetText(char*& field, const std::string& text) {
  delete[] field;
  field = nullptr;
  if (text.empty()) return;
  field = new char[text.size() + 1];
  std::memcpy(field, text.c_str(), text.size() + 1);
}

// Freeing recips also frees the names, addresses and entry ids in it, since ResolveInto attaches
// them with MAPIAllocateMore. The originator is a block of its own.
void CSendMail::FreeResolved() {
  auto freeBuffer = m_library.Get<MAPIFreeBufferFn>("MAPIFreeBuffer");
  if (freeBuffer) {
    if (m_message.recips) freeBuffer(m_message.recips);
    if (m_message.originator) freeBuffer(m_message.originator);
  }
  m_message.recips = nullptr;
  m_message.recipCount = 0;
  m_message.originator = nullptr;
}

// Empties the message but keeps the session, so the object can serve for another mail. The
// clearing is done even when the answer is -1 for a missing library or MAPIFreeBuffer.
int CSendMail::ClearRecipient() {
  m_lastError.clear();
  m_sender.clear();
  SetText(m_message.subject, "");
  SetText(m_message.noteText, "");
  m_to.clear();
  m_cc.clear();
  m_bcc.clear();
  FreeResolved();
  if (!m_library.Loaded() || !m_library.Find("MAPIFreeBuffer")) return -1;
  return 0;
}

int CSendMail::Send() {
  auto sendMail = m_library.Get<MAPISendMailFn>("MAPISendMail");
  if (!sendMail) {
    m_lastError = "This MAPI Profile does not have support for SendMail.";
    return -1;
  }
  // ResolveNames has set the error text when it fails, and nothing is sent.
  if (ResolveNames() != 0) return -1;
  if (sendMail(m_session, 0, &m_message, 0, 0) == kSuccess) return 0;
  if (m_lastError.empty()) m_lastError = "Error Sending Mail";
  return -1;
}

int CSendMail::ResolveNames() {
  auto resolve = m_library.Get<MAPIResolveNameFn>("MAPIResolveName");
  auto allocate = m_library.Get<MAPIAllocateBufferFn>("MAPIAllocateBuffer");
  auto freeBuffer = m_library.Get<MAPIFreeBufferFn>("MAPIFreeBuffer");
  if (!resolve || !allocate || !freeBuffer) {
    m_lastError = "Invalid MAPI Support.<ResolveName>";
    return -1;
  }
  // Nothing of an earlier message is sent again.
  FreeResolved();

  if (!m_sender.empty()) {
    MapiRecipDesc* originator = nullptr;
    if (resolve(m_session, 0, m_sender.c_str(), 0, 0, &originator) != kSuccess || !originator) {
      m_lastError = "Sender Name <" + m_sender + "> not valid";
      return -1;
    }
    originator->recipClass = kOriginator;
    // Stored at once, so that FreeResolved can release it even if a recipient fails later.
    m_message.originator = originator;
  }

  // One array for every recipient, so a message with only Cc or Bcc names
  // has its recipients too.
  std::size_t total = m_to.size() + m_cc.size() + m_bcc.size();
  // Succeeds without recipients: FreeResolved has left recips null and recipCount 0.
  if (total == 0) return 0;
  void* memory = nullptr;
  if (allocate(static_cast<TQULong>(sizeof(MapiRecipDesc) * total), &memory) != kSuccess || !memory) {
    m_lastError = "Not enough Memory";
    return -1;
  }
  auto* array = static_cast<MapiRecipDesc*>(memory);
  std::fill(array, array + total, MapiRecipDesc{});
  // Must be set before the first ResolveInto, which attaches its copies to m_message.recips.
  m_message.recips = array;

  struct ListOf {
    const std::vector<std::string>* names;
    TQULong recipClass;
    const char* failText;
  } lists[] = {
      {&m_to, kTo, "Receiver not valid<"},
      {&m_cc, kCc, "CarbonCopy Receiver not valid<"},
      {&m_bcc, kBcc, "BlindCopy Receiver not valid<"},
  };
  // Runs on across the three lists: two To names and one Cc name fill slots 0 and 1, then 2.
  std::size_t slot = 0;
  for (const ListOf& list : lists) {
    for (const std::string& name : *list.names) {
      if (ResolveInto(name, list.recipClass, array[slot], list.failText) != 0) {
        // The array itself stays in m_message until the next FreeResolved.
        m_message.recipCount = 0;
        return -1;
      }
      ++slot;
    }
  }
  m_message.recipCount = static_cast<TQULong>(total);
  return 0;
}

// MAPI returns each resolved name in a block of its own, while the message needs one continuous
// array. The record is therefore copied into its slot and the block freed. ResolveNames has
// already checked resolve and freeBuffer.
int CSendMail::ResolveInto(const std::string& name, TQULong recipClass, MapiRecipDesc& slot, const char* failText) {
  auto resolve = m_library.Get<MAPIResolveNameFn>("MAPIResolveName");
  auto more = m_library.Get<MAPIAllocateMoreFn>("MAPIAllocateMore");
  auto freeBuffer = m_library.Get<MAPIFreeBufferFn>("MAPIFreeBuffer");
  MapiRecipDesc* resolved = nullptr;
  if (resolve(m_session, 0, name.c_str(), 0, 0, &resolved) != kSuccess || !resolved) {
    m_lastError = failText + name + ">";
    return -1;
  }
  auto copy = [&](const void* data, std::size_t size, void*& out) {
    out = nullptr;
    // An absent value counts as copied and leaves the slot's pointer null.
    if (!data) return true;
    if (!more || more(static_cast<TQULong>(size), m_message.recips, &out) != kSuccess || !out) return false;
    std::memcpy(out, data, size);
    return true;
  };
  slot.reserved = resolved->reserved;
  slot.recipClass = recipClass;
  void* nameCopy = nullptr;
  void* addressCopy = nullptr;
  void* idCopy = nullptr;
  bool ok = copy(resolved->name, resolved->name ? std::strlen(resolved->name) + 1 : 0, nameCopy) &&
            copy(resolved->address, resolved->address ? std::strlen(resolved->address) + 1 : 0, addressCopy) &&
            copy(resolved->entryIdSize ? resolved->entryId : nullptr, resolved->entryIdSize, idCopy);
  slot.name = static_cast<char*>(nameCopy);
  slot.address = static_cast<char*>(addressCopy);
  // Size and pointer go together: without a copied id both are empty.
  slot.entryIdSize = idCopy ? resolved->entryIdSize : 0;
  slot.entryId = idCopy;
  // Freed before ok is tested, so that both outcomes release it.
  freeBuffer(resolved);
  if (!ok) {
    m_lastError = "Not enough Memory";
    return -1;
  }
  return 0;
}

// Adds the chosen names to the caller's lists, not to the message. Answers -1 without a session,
// 16 when no recipients came back, and otherwise 0, also when the profile has no address book;
// m_lastError then says so.
int CSendMail::AddressBook(std::vector<std::string>& to, std::vector<std::string>& cc, std::vector<std::string>& bcc,
                           eDialogType dialogType) {
  if (m_session == 0) {
    m_lastError = "Failed to login to the MAPI Profile <" + ProfileText() + ">";
    return -1;
  }
  auto address = m_library.Get<MAPIAddressFn>("MAPIAddress");
  if (!address) {
    m_lastError = "Address Book browsing not supported for current profile <" + ProfileText() + ">";
    return 0;
  }
  TQULong count = 0;
  MapiRecipDesc* chosen = nullptr;
  // The outcome is judged by count and chosen, not by the call's result.
  address(m_session, 0, nullptr, static_cast<TQULong>(dialogType), nullptr, 0, nullptr, 0, 0, &count, &chosen);
  for (TQULong i = 0; chosen && i < count; ++i) {
    const char* name = chosen[i].name ? chosen[i].name : "";
    switch (chosen[i].recipClass) {
      case kTo: AddUnique(to, name); break;
      case kCc: AddUnique(cc, name); break;
      case kBcc: AddUnique(bcc, name); break;
      default: break;
    }
  }
  if (chosen)
    if (auto freeBuffer = m_library.Get<MAPIFreeBufferFn>("MAPIFreeBuffer")) freeBuffer(chosen);
  return count == 0 || !chosen ? 16 : 0;
}

// Resolves the name only to see whether that works; the record is freed and m_message is
// untouched.
int CSendMail::CheckName(const std::string& name) {
  auto resolve = m_library.Get<MAPIResolveNameFn>("MAPIResolveName");
  auto freeBuffer = m_library.Get<MAPIFreeBufferFn>("MAPIFreeBuffer");
  if (!resolve || !freeBuffer) {
    m_lastError = "Invalid MAPI Support.<ResolveName>";
    return -1;
  }
  MapiRecipDesc* resolved = nullptr;
  if (resolve(m_session, 0, name.c_str(), 0, 0, &resolved) == kSuccess && resolved) {
    freeBuffer(resolved);
    return 0;
  }
  // Without a session the earlier text stays, so a logon failure is not hidden by a complaint
  // about the name.
  if (m_session != 0) m_lastError = "Name not valid<" + name + ">";
  return -1;
}
