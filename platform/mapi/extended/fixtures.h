// Fixture builders for tests of the extended layer and of its callers:
// profiles (through the shared profile code, passwords protected), store
// files with folder trees, special and receive folders, messages, folder
// forms, the global address list and the mailbox directory.
// Folder paths name folders from the store's root, parts joined by '\'.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/mapi/extended/internal.h"

namespace tqmapix::fx {

struct StoreLine {
  std::string displayName;
  std::string kind;  // private, public, personal
  std::string file;
  bool isDefault = false;
};

struct Identity {
  std::string name, address, addrtype, homeMta;
};

struct Prop {
  ULONG tag = 0;
  impl::Value value;
};
Prop S(ULONG tag, std::string text);   // PT_STRING8 (or PT_UNICODE, kept as UTF-8)
Prop L(ULONG tag, std::int64_t n);     // any integer type of the tag
Prop B(ULONG tag, std::string bytes);  // PT_BINARY
Prop D(ULONG tag, double d);           // PT_DOUBLE, PT_R4, PT_APPTIME
using Props = std::vector<Prop>;

struct GalEntry {
  std::string displayName, emailAddress, addrtype, smtpAddress;
};

struct FormPropDef {
  ULONG flags = 0;
  ULONG type = PT_STRING8;
  GUID guid{};
  ULONG kind = MNID_STRING;
  LONG lid = 0;
  std::string name;
  std::string displayName;
};

// Each builder returns false with a text in error when it cannot write.
bool Profile(const std::string& name, const std::string& password, bool isDefault,
             const std::vector<StoreLine>& stores, const Identity& identity,
             const std::vector<std::pair<std::string, std::string>>& pab, bool mailboxAdmin, std::string& error);

// Creates the store file (with the folders every store of its kind starts
// with), then the folders of the tree, the special folders (tag -> path) and
// the receive folders (class -> path).
bool Store(const std::string& file, const std::string& kind, const std::vector<std::string>& folders,
           const std::map<ULONG, std::string>& specialFolders, const std::map<std::string, std::string>& receiveFolders,
           std::string& error);

// A saved message in the folder at path; returns its id (0 on failure).
std::int64_t Message(const std::string& file, const std::string& folder, const Props& props,
                     const std::vector<Props>& recipients, const std::vector<Props>& attachments, bool associated,
                     std::string& error);

// A form of message class cls in the folder's forms library.
bool FolderForm(const std::string& file, const std::string& folder, const std::string& cls,
                const std::vector<FormPropDef>& props, std::string& error);

bool Gal(const std::vector<GalEntry>& entries, std::string& error);
bool Mailbox(const std::string& serverDN, const std::string& mailboxDN, const std::string& storeFile,
             std::string& error);

}  // namespace tqmapix::fx
