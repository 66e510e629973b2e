// Logon and logoff, name resolution against a session's address book, and
// the address dialog.
#include "platform/mapi/sessions.h"

#include <cctype>
#include <map>
#include <mutex>
#include <new>

#include "platform/mapi/functions.h"
#include "platform/mapi/message_format.h"

namespace tqmapi::impl {
namespace {

// This lock guards the four variables declared after it. It is not recursive, and SessionProfile
// takes it, so code that holds it must not call SessionProfile. Fail may be called under it, as
// Logoff does, because it only writes thread-local text.
std::mutex g_mutex;
std::map<Session, Profile> g_sessions;
// Handles count up from 1, which keeps 0 free to mean "no session": Logon reports a failure with
// it and ResolveName accepts it as a request without an address book.
Session g_nextSession = 1;
int g_initializeCount = 0;
AddressChooser g_chooser;

// One text per thread, so a failure on another thread cannot replace it. A successful call does
// not clear it, so it describes the last failure and means something only right after a failed
// call.
thread_local std::string t_lastDetail;

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char above 127 can have.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// One recipient record in a buffer of its own, strings chained to it.
Result NewRecipient(const std::string& name, const std::string& address, TQULong recipClass,
                    MapiRecipDesc** out) {
  void* p = nullptr;
  Result rc = AllocateBuffer(sizeof(MapiRecipDesc), &p);
  if (rc != kSuccess) return rc;
  auto* r = new (p) MapiRecipDesc{};
  r->recipClass = recipClass;
  std::string entryId = "SMTP:" + address;
  // The chain stops at the first copy that fails and leaves its code in rc. The strings copied so
  // far hang on r, so freeing r releases them too.
  if ((rc = CopyString(name, r, &r->name)) != kSuccess ||
      (rc = CopyString(address, r, &r->address)) != kSuccess ||
      (rc = CopyString(entryId, r, reinterpret_cast<char**>(&r->entryId))) != kSuccess) {
    FreeBuffer(r);
    return rc;
  }
  r->entryIdSize = static_cast<TQULong>(entryId.size());
  *out = r;
  return kSuccess;
}

}  // namespace

Result Fail(Result code, std::string detail) {
  t_lastDetail = std::move(detail);
  return code;
}

std::optional<Profile> SessionProfile(Session session) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_sessions.find(session);
  if (it == g_sessions.end()) return std::nullopt;
  // The caller gets a copy, so it can go on using the profile without the lock, even if another
  // thread logs the session off meanwhile.
  return it->second;
}

Result Initialize(void*) {
  std::lock_guard<std::mutex> lock(g_mutex);
  ++g_initializeCount;
  return kSuccess;
}

void Uninitialize() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The count stops at zero, so a surplus call cannot make it negative. Open sessions are left as
  // they are.
  if (g_initializeCount > 0) --g_initializeCount;
}

Result Logon(WindowParam, const char* profileName, const char* password, Flags flags, TQULong,
             Session* session) {
  if (!session) return Fail(kFailure, "no place for the session handle");
  *session = 0;
  std::vector<Profile> profiles;
  std::string error;
  if (!LoadProfiles(profiles, error)) return Fail(kLogonFailed, error);
  const Profile* profile = nullptr;
  // With this flag the given profile name is ignored. The loop does not stop at a hit, so if
  // several profiles were marked, the last one would be taken.
  if (flags & kUseDefault) {
    for (const Profile& p : profiles)
      if (p.isDefault) profile = &p;
    if (!profile) return Fail(kLogonFailed, "no profile is marked as the default");
  } else {
    std::string name = profileName ? profileName : "";
    profile = FindProfile(profiles, name);
    if (!profile) return Fail(kLogonFailed, "no profile named \"" + name + "\"");
  }
  if (!CheckPassword(*profile, password ? password : ""))
    return Fail(kLogonFailed, "wrong password for profile \"" + profile->name + "\"");
  // The lock is taken only now, so reading the file and checking the password do not hold up other
  // sessions. The map stores its own copy, because profile points into the local vector.
  std::lock_guard<std::mutex> lock(g_mutex);
  *session = g_nextSession++;
  g_sessions.emplace(*session, *profile);
  return kSuccess;
}

Result Logoff(Session session, WindowParam, Flags, TQULong) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // A handle works for one logoff; a second one erases nothing and fails.
  if (g_sessions.erase(session) == 0) return Fail(kInvalidSession, "no such session");
  return kSuccess;
}

Result ResolveName(Session session, WindowParam, const char* name, Flags, TQULong, MapiRecipDesc** recip) {
  if (!recip) return Fail(kFailure, "no place for the recipient");
  *recip = nullptr;
  std::string wanted = name ? name : "";
  std::optional<Profile> profile;
  // Handle 0 skips the address book, while any other handle must belong to an open session.
  if (session != 0) {
    profile = SessionProfile(session);
    if (!profile) return Fail(kInvalidSession, "no such session");
  }
  const AddressEntry* match = nullptr;
  if (profile) {
    for (const AddressEntry& e : profile->addressBook) {
      if (!EqualNoCase(e.name, wanted) && !EqualNoCase(e.address, wanted)) continue;
      if (match && !EqualNoCase(match->address, e.address))
        return Fail(kAmbiguousRecipient, "\"" + wanted + "\" names more than one address book entry");
      if (!match) match = &e;
    }
  }
  if (match) return NewRecipient(match->name, match->address, kTo, recip);
  // Without a session only plain addresses resolve: there is no address book.
  if (ValidAddress(wanted)) return NewRecipient(wanted, wanted, kTo, recip);
  return Fail(kUnknownRecipient, "\"" + HeaderText(wanted) + "\" is neither in the address book nor an address");
}

Result Address(Session session, WindowParam, const char*, TQULong editFields, const char*, TQULong,
               MapiRecipDesc*, Flags, TQULong, TQULong* newRecipCount, MapiRecipDesc** newRecips) {
  if (!newRecipCount || !newRecips) return Fail(kFailure, "no place for the chosen recipients");
  *newRecipCount = 0;
  *newRecips = nullptr;
  std::optional<Profile> profile = SessionProfile(session);
  if (!profile) return Fail(kInvalidSession, "no such session");
  AddressChooser chooser;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The chooser is copied and then called outside the lock, as a dialog can stay open for long
    // and may itself call functions that take the lock.
    chooser = g_chooser;
  }
  std::vector<AddressBookEntry> book;
  for (const AddressEntry& e : profile->addressBook) book.push_back({e.name, e.address});
  std::vector<ChosenRecipient> chosen;
  if (!chooser || !chooser(book, editFields, chosen))
    return Fail(kUserAbort, "the address dialog was closed without a choice");
  // Only sound names and addresses leave the dialog.
  std::erase_if(chosen, [](const ChosenRecipient& c) {
    // An entry may come without an address but not with a malformed one. Entries that fail are
    // dropped silently, and if none is left the call ends as an abort.
    return !ValidDisplayName(c.name) || (!c.address.empty() && !ValidAddress(c.address));
  });
  if (chosen.empty()) return Fail(kUserAbort, "the address dialog was closed without a choice");
  void* p = nullptr;
  // The records share one block and their strings are chained to it, so one FreeBuffer on the
  // array releases everything.
  Result rc = AllocateBuffer(static_cast<TQULong>(sizeof(MapiRecipDesc) * chosen.size()), &p);
  if (rc != kSuccess) return rc;
  auto* array = static_cast<MapiRecipDesc*>(p);
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    MapiRecipDesc* r = new (&array[i]) MapiRecipDesc{};
    r->recipClass = chosen[i].recipClass;
    if ((rc = CopyString(chosen[i].name, array, &r->name)) != kSuccess ||
        (rc = CopyString(chosen[i].address, array, &r->address)) != kSuccess) {
      FreeBuffer(array);
      return rc;
    }
  }
  *newRecipCount = static_cast<TQULong>(chosen.size());
  *newRecips = array;
  return kSuccess;
}

}  // namespace tqmapi::impl

namespace tqmapi {

void SetAddressChooser(AddressChooser chooser) {
  std::lock_guard<std::mutex> lock(impl::g_mutex);
  // An Address call already under way keeps the copy it took; the new chooser serves later calls.
  impl::g_chooser = std::move(chooser);
}

std::string LastErrorDetail() { return impl::t_lastDetail; }

}  // namespace tqmapi
