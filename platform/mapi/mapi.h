// The system's own Simple MAPI layer: message and recipient records, result
// codes, the signatures of the functions callers take by name, and the table
// of entry points through which they are taken.
//
// Callers never link the functions directly: they open the table
// (tqmapi::Library::Open) and look each function up by its name, so a table
// without a function behaves like a messaging library that lacks it.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ctqutils/tqtypes.h"

namespace tqmapi {

using Session = std::uintptr_t;  // 0: no session
using WindowParam = std::uintptr_t;
using Flags = TQULong;
using Result = TQULong;

// Result codes.
inline constexpr Result kSuccess = 0;
inline constexpr Result kUserAbort = 1;
inline constexpr Result kFailure = 2;
inline constexpr Result kInsufficientMemory = 5;
inline constexpr Result kUnknownRecipient = 14;
inline constexpr Result kInvalidMessage = 17;
inline constexpr Result kInvalidSession = 19;
inline constexpr Result kAmbiguousRecipient = 21;
inline constexpr Result kInvalidRecipients = 25;
inline constexpr Result kNotSupported = 26;
inline constexpr Result kLogonFailed = 0x80040111u;

// Logon flag: log on to the profile marked as the default one.
inline constexpr Flags kUseDefault = 0x40;

// Recipient classes.
inline constexpr TQULong kOriginator = 0;
inline constexpr TQULong kTo = 1;
inline constexpr TQULong kCc = 2;
inline constexpr TQULong kBcc = 3;

struct MapiRecipDesc {
  TQULong reserved = 0;
  TQULong recipClass = 0;
  char* name = nullptr;
  char* address = nullptr;
  TQULong entryIdSize = 0;
  void* entryId = nullptr;
};

struct MapiMessage {
  TQULong reserved = 0;
  char* subject = nullptr;
  char* noteText = nullptr;
  char* messageType = nullptr;
  char* dateReceived = nullptr;
  char* conversationId = nullptr;
  Flags flags = 0;
  MapiRecipDesc* originator = nullptr;
  TQULong recipCount = 0;
  MapiRecipDesc* recips = nullptr;
  TQULong fileCount = 0;
  void* files = nullptr;  // attachments are not supported; must stay null
};

// Profile administration: a table with one row per profile.
inline constexpr TQULong PR_DISPLAY_NAME = 0x3001001Eu;
inline constexpr TQULong PR_DEFAULT_PROFILE = 0x3D04000Bu;

struct PropValue {
  TQULong tag = 0;
  TQLong number = 0;      // boolean and integer properties
  char* text = nullptr;   // string properties
};

struct Row {
  TQULong valueCount = 0;
  PropValue* values = nullptr;
};

struct RowSet {
  TQULong rowCount = 0;
  Row* rows = nullptr;
};

class ProfileTable {
 public:
  // The next rows (at most rowCount) into a set the caller frees with FreeProws;
  // an empty set at the end of the table.
  virtual Result QueryRows(TQLong rowCount, Flags flags, RowSet** rows) = 0;
  virtual void Release() = 0;

 protected:
  virtual ~ProfileTable() = default;
};

class ProfileAdmin {
 public:
  virtual Result GetProfileTable(Flags flags, ProfileTable** table) = 0;
  virtual void Release() = 0;

 protected:
  virtual ~ProfileAdmin() = default;
};

// Linked directly, not taken from the table.
void FreeProws(RowSet* rows);

// Signatures of the functions of the table.
using MAPIInitializeFn = Result (*)(void* init);
using MAPIUninitializeFn = void (*)();
using MAPILogonFn = Result (*)(WindowParam ui, const char* profile, const char* password,
                               Flags flags, TQULong reserved, Session* session);
using MAPILogoffFn = Result (*)(Session session, WindowParam ui, Flags flags, TQULong reserved);
using MAPIAdminProfilesFn = Result (*)(Flags flags, ProfileAdmin** admin);
using MAPIAddressFn = Result (*)(Session session, WindowParam ui, const char* caption,
                                 TQULong editFields, const char* labels, TQULong recipCount,
                                 MapiRecipDesc* recips, Flags flags, TQULong reserved,
                                 TQULong* newRecipCount, MapiRecipDesc** newRecips);
using MAPIResolveNameFn = Result (*)(Session session, WindowParam ui, const char* name,
                                     Flags flags, TQULong reserved, MapiRecipDesc** recip);
using MAPISendMailFn = Result (*)(Session session, WindowParam ui, MapiMessage* message,
                                  Flags flags, TQULong reserved);
using MAPIAllocateBufferFn = Result (*)(TQULong size, void** buffer);
using MAPIAllocateMoreFn = Result (*)(TQULong size, void* object, void** buffer);
using MAPIFreeBufferFn = Result (*)(void* buffer);

using EntryPoint = void (*)();

// The table of entry points of one opened library.
class Library {
 public:
  // A table without entries: a library that could not be loaded.
  Library() = default;
  // Every function of this layer.
  static Library Open();

  // The entry point of that name, or null when the table lacks it.
  EntryPoint Find(std::string_view name) const;
  template <class Fn>
  Fn Get(std::string_view name) const {
    return reinterpret_cast<Fn>(Find(name));
  }
  bool Loaded() const { return !m_entries.empty(); }

  // Changing the table stands for a messaging library of another make.
  void Remove(std::string_view name);
  template <class Fn>
  void Replace(std::string_view name, Fn fn) {
    m_entries[std::string(name)] = reinterpret_cast<EntryPoint>(fn);
  }

 private:
  std::map<std::string, EntryPoint, std::less<>> m_entries;
};

// The address dialog. A server has no user interface, so the program that has
// one installs a chooser; without a chooser the dialog is closed at once
// without a choice. The chooser sees the profile's address book and fills the
// chosen recipients (class, display name, address); false means cancelled.
struct ChosenRecipient {
  TQULong recipClass = kTo;
  std::string name;
  std::string address;
};
struct AddressBookEntry {
  std::string name;
  std::string address;
};
using AddressChooser = std::function<bool(const std::vector<AddressBookEntry>& book,
                                          TQULong editFields,
                                          std::vector<ChosenRecipient>& chosen)>;
// Installs the chooser for the process (an empty function removes it).
void SetAddressChooser(AddressChooser chooser);

// Why the last call of this thread failed, in words (for diagnostics; the
// result code is what callers act on). Never holds a password.
std::string LastErrorDetail();

}  // namespace tqmapi
