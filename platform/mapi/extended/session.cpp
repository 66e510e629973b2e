// Logon and sessions: the profile picked by name or as the default, its
// password checked and wiped, the stores table, opening stores and entries,
// the identity, and the profile table of the administration object.
#include <openssl/crypto.h>

#include <cstring>

#include "platform/mapi/extended/objects.h"
#include "platform/mapi/profiles.h"

namespace tqmapix::impl {
namespace {

// Takes a client from a profile to open stores, folders and messages. MAPILogonEx picks a profile,
// checks the password and copies the profile into a SessionData, which the Session shares with the
// stores and address books it opens. From then on entry ids steer the calls: their kind chooses
// between address book and store, and their uid finds the store among those the session has
// registered. Logoff clears the shared life flag, after which the session's calls are refused. The
// profile administration object needs no logon.
const char* kProfileComponent = "Profile";

// Holds no state of its own but the last errors; the rest is in the shared SessionData, which an
// opened object can therefore keep using after the Session is released.
class Session : public Object<IMAPISession> {
 public:
  explicit Session(SessionRef data) : m_data(std::move(data)), m_errors(kProfileComponent) {}

  HRESULT GetLastError(HRESULT hr, ULONG, MAPIERROR** error) override { return m_errors.Get(hr, error); }

  // Builds one row per store of the profile. An entry id needs the store's uid, which is learnt
  // from its file, so every store is registered here and one that fails makes the whole call fail.
  // The rows are a copy in memory.
  HRESULT GetMsgStoresTable(ULONG flags, IMAPITable** table) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!table) return E_INVALIDARG;
    std::vector<PropMap> rows;
    for (const tqmapi::StoreEntry& s : m_data->profile.stores) {
      StoreKind kind;
      ParseStoreKind(s.kind, kind);
      std::string uid, error;
      if (FAILED(hr = RegisterStore(*m_data, s.file, kind, s.displayName, uid, error)))
        return m_errors.Fail(hr, "Store \"" + s.displayName + "\" could not be opened: " + error);
      PropMap m;
      // Id 0 with Kind::Store means the store itself, the only form OpenMsgStore accepts.
      m[PROP_ID(PR_ENTRYID)] = Bin(MakeEntryId(reinterpret_cast<const BYTE*>(uid.data()), Kind::Store, 0));
      m[PROP_ID(PR_DISPLAY_NAME)] = Text(s.displayName);
      m[PROP_ID(PR_DEFAULT_STORE)] = Bool(s.isDefault);
      m[PROP_ID(PR_MDB_PROVIDER)] = Bin(std::string(reinterpret_cast<const char*>(ProviderUid(kind)), 16));
      m[PROP_ID(PR_RESOURCE_FLAGS)] = Long(s.isDefault ? 1 : 0);
      m[PROP_ID(PR_SUBFOLDERS)] = Bool(true);
      // The object type is in the row but not among the columns the table is created with.
      m[PROP_ID(PR_OBJECT_TYPE)] = Long(MAPI_STORE);
      rows.push_back(std::move(m));
    }
    return NewTable(m_data->life, MemorySource(std::move(rows)),
                    {PR_ENTRYID, PR_DISPLAY_NAME, PR_DEFAULT_STORE, PR_MDB_PROVIDER, PR_RESOURCE_FLAGS, PR_SUBFOLDERS},
                    kProfileComponent, table);
  }

  HRESULT OpenMsgStore(ULONG_PTR, ULONG cb, const ENTRYID* eid, const IID* iid, ULONG flags,
                       IMsgStore** store) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!store) return E_INVALIDARG;
    *store = nullptr;
    // A flag outside this set is refused instead of ignored.
    if (flags & ~(MDB_NO_DIALOG | MDB_WRITE | MAPI_BEST_ACCESS | MDB_TEMPORARY | MDB_NO_MAIL | 0xB1u | 0x80000000u))
      return MAPI_E_NO_SUPPORT;
    EntryId e;
    // e is looked at only after a successful parse. A damaged id, and the id of something inside a
    // store, both end as MAPI_E_INVALID_ENTRYID.
    if (FAILED(hr = ParseEntryId(cb, eid, e)) || e.kind != Kind::Store || e.id != 0)
      return m_errors.Fail(MAPI_E_INVALID_ENTRYID, "The store entry id is not valid");
    KnownStore known;
    // A client may come with an entry id kept from an earlier session, before GetMsgStoresTable
    // has registered anything; only then are the files gone through.
    if (!FindKnownStore(*m_data, e.uid, known)) {
      // The stores of the profile are learnt on first use.
      for (const tqmapi::StoreEntry& s : m_data->profile.stores) {
        StoreKind kind;
        ParseStoreKind(s.kind, kind);
        std::string uid, error;
        // The result is not tested, so that one store that cannot be opened does not block
        // another; the second lookup decides.
        RegisterStore(*m_data, s.file, kind, s.displayName, uid, error);
      }
      if (!FindKnownStore(*m_data, e.uid, known))
        return m_errors.Fail(MAPI_E_INVALID_ENTRYID, "The store entry id is not one of this profile");
    }
    if ((hr = Injected("IMAPISession::OpenMsgStore")) != S_OK) return m_errors.Fail(hr, "Opening the store failed");
    if (Logging()) Log("IMAPISession::OpenMsgStore " + known.displayName);
    IMsgStore* s = nullptr;
    std::string error;
    if (FAILED(hr = OpenStoreObject(m_data, known.file, known.kind, known.displayName, true, &s, error)))
      return m_errors.Fail(hr, "Store \"" + known.displayName + "\" could not be opened: " + error);
    return Hand(s, iid, store);
  }

  HRESULT OpenAddressBook(ULONG_PTR, const IID* iid, ULONG flags, IAddrBook** book) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!book) return E_INVALIDARG;
    *book = nullptr;
    if ((hr = Injected("IMAPISession::OpenAddressBook")) != S_OK)
      return m_errors.Fail(hr, "Opening the address book failed");
    IAddrBook* b = nullptr;
    if (FAILED(hr = NewAddressBook(m_data, &b))) return hr;
    return Hand(b, iid, book);
  }

  // Sends an entry id to the part that owns it: address book kinds go to the address book, the
  // rest to their store, which is opened first.
  HRESULT OpenEntry(ULONG cb, const ENTRYID* eid, const IID* iid, ULONG flags, ULONG* type, IUnknown** out) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    EntryId e;
    if (FAILED(hr = ParseEntryId(cb, eid, e))) return m_errors.Fail(hr, "The entry id is not valid");
    if (e.kind == Kind::AbContainer || e.kind == Kind::MailUser) return OpenAddressBookEntry(m_data, cb, eid, iid, type, out);
    // Every entry carries the uid of its store, so the store's own id can be rebuilt: message 42
    // of store U becomes store U with id 0. Going through OpenMsgStore also registers the
    // profile's stores when needed.
    std::string storeId = MakeEntryId(e.uid, Kind::Store, 0);
    Ref<IMsgStore> store;
    if (FAILED(hr = OpenMsgStore(0, kEntryIdSize, reinterpret_cast<const ENTRYID*>(storeId.data()), nullptr,
                                 MDB_WRITE, store.put())))
      return hr;
    if (e.kind == Kind::Store) {
      if (type) *type = MAPI_STORE;
      // detach gives the reference to Hand, so that Ref does not release it as well.
      return Hand(store.detach(), iid, out);
    }
    // The store is only lent here; Ref drops this reference on return.
    return OpenStoreEntry(store.get(), cb, eid, iid, flags, type, out);
  }

  HRESULT CompareEntryIDs(ULONG cb1, const ENTRYID* e1, ULONG cb2, const ENTRYID* e2, ULONG,
                          ULONG* equal) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!equal) return E_INVALIDARG;
    EntryId a, b;
    // Both ids are parsed first, so a malformed one gives an error and not the answer "different".
    // The comparison itself is of bytes.
    if (FAILED(ParseEntryId(cb1, e1, a)) || FAILED(ParseEntryId(cb2, e2, b))) return MAPI_E_INVALID_ENTRYID;
    *equal = std::memcmp(e1, e2, kEntryIdSize) == 0;
    return S_OK;
  }

  HRESULT QueryIdentity(ULONG* cb, ENTRYID** eid) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    return CopyEntryId(IdentityEntryId(), cb, eid);
  }

  HRESULT Logoff(ULONG_PTR, ULONG, ULONG) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    // The flag is shared, so objects opened from this session are refused by their own checks
    // without being tracked here. They stay allocated until released, and a second Logoff gets
    // MAPI_E_INVALID_OBJECT.
    m_data->life->alive = false;
    if (Logging()) Log("IMAPISession::Logoff");
    return S_OK;
  }

 protected:
  bool Accepts(const IID& iid) const override { return iid == IID_IMAPISession; }

 private:
  // life is not tested for null as in PropObject, because MAPILogonEx sets it before it makes a
  // Session.
  HRESULT Check() const {
    if (InitCount() == 0) return MAPI_E_NOT_INITIALIZED;
    if (!m_data->life->alive) return MAPI_E_INVALID_OBJECT;
    return S_OK;
  }

  SessionRef m_data;
  ErrorBook m_errors;
};

// Lists the profiles without a session, so it asks only for initialisation. The profiles are
// loaded anew for each table, and making or deleting one is refused with a text naming the tool to
// use.
class ProfAdmin : public Object<IProfAdmin> {
 public:
  ProfAdmin() : m_errors(kProfileComponent) {}
  HRESULT GetLastError(HRESULT hr, ULONG, MAPIERROR** error) override { return m_errors.Get(hr, error); }
  HRESULT GetProfileTable(ULONG flags, IMAPITable** table) override {
    if (InitCount() == 0) return MAPI_E_NOT_INITIALIZED;
    if (!table) return E_INVALIDARG;
    std::vector<tqmapi::Profile> profiles;
    std::string error;
    if (!tqmapi::LoadProfiles(profiles, error)) return m_errors.Fail(MAPI_E_CORRUPT_DATA, error);
    std::vector<PropMap> rows;
    for (const tqmapi::Profile& p : profiles) {
      PropMap m;
      m[PROP_ID(PR_DISPLAY_NAME)] = Text(p.name);
      m[PROP_ID(PR_DEFAULT_PROFILE)] = Bool(p.isDefault);
      rows.push_back(std::move(m));
    }
    // The null life ties the table to no session, so no Logoff ends it.
    return NewTable(nullptr, MemorySource(std::move(rows)), {PR_DISPLAY_NAME, PR_DEFAULT_PROFILE}, kProfileComponent,
                    table);
  }
  HRESULT CreateProfile(LPSTR, LPSTR, ULONG_PTR, ULONG) override {
    return m_errors.Fail(MAPI_E_NO_SUPPORT, "Profiles are made with tqmapiprofile");
  }
  HRESULT DeleteProfile(LPSTR, ULONG) override {
    return m_errors.Fail(MAPI_E_NO_SUPPORT, "Profiles are deleted with tqmapiprofile");
  }

 protected:
  bool Accepts(const IID& iid) const override { return iid == IID_IProfAdmin; }

 private:
  ErrorBook m_errors;
};

}  // namespace
}  // namespace tqmapix::impl

namespace tqmapix {

// Refuses bad arguments and flags first, then loads the profiles, picks one and checks its
// password. A failed load, an unknown profile and a wrong password all return MAPI_E_LOGON_FAILED,
// so the caller cannot tell them apart.
HRESULT MAPILogonEx(ULONG_PTR, LPSTR profile, LPSTR password, ULONG flags, IMAPISession** session) {
  using namespace impl;
  // The clear password is wiped however the call ends.
  struct Wipe {
    char* p;
    // The caller's own buffer is overwritten up to its closing zero, so it must be writable and is
    // of no use for a second try. OPENSSL_cleanse is used because a compiler may drop a plain
    // memset of memory not read again.
    ~Wipe() {
      if (p) OPENSSL_cleanse(p, std::strlen(p));
    }
  } wipe{password};
  if (!session) return E_INVALIDARG;
  *session = nullptr;
  if (InitCount() == 0) return MAPI_E_NOT_INITIALIZED;
  // These flags are accepted, but only MAPI_USE_DEFAULT changes what follows.
  const ULONG known = MAPI_LOGON_UI | MAPI_NEW_SESSION | MAPI_ALLOW_OTHERS | MAPI_EXPLICIT_PROFILE | MAPI_EXTENDED |
                      MAPI_USE_DEFAULT | MAPI_NO_MAIL | MAPI_PASSWORD_UI | 0x80000000u /*unicode*/ | 0x4u /*force download*/;
  if (flags & ~known) return MAPI_E_NO_SUPPORT;
  std::string name = profile ? profile : "";
  if (Logging()) Log("MAPILogonEx " + (name.empty() ? std::string("(default)") : name) + " " + std::to_string(flags));
  HRESULT hr = Injected("MAPILogonEx");
  if (hr != S_OK) return hr;
  std::vector<tqmapi::Profile> profiles;
  std::string error;
  if (!tqmapi::LoadProfiles(profiles, error)) return MAPI_E_LOGON_FAILED;
  const tqmapi::Profile* picked = nullptr;
  // A given name wins over MAPI_USE_DEFAULT. With neither, picked stays null and the logon fails;
  // the default is never taken unasked.
  if (!name.empty()) {
    picked = tqmapi::FindProfile(profiles, name);
  } else if (flags & MAPI_USE_DEFAULT) {
    for (const tqmapi::Profile& p : profiles)
      if (p.isDefault) picked = &p;
  }
  if (!picked) return MAPI_E_LOGON_FAILED;
  // A null password counts as an empty one.
  if (!tqmapi::CheckPassword(*picked, password ? password : "")) return MAPI_E_LOGON_FAILED;
  auto data = std::make_shared<SessionData>();
  data->life = std::make_shared<SessionLife>();
  // picked points into the local profiles vector, so the session needs its own copy.
  data->profile = *picked;
  *session = new Session(std::move(data));
  return S_OK;
}

HRESULT MAPIAdminProfiles(ULONG flags, IProfAdmin** admin) {
  if (!admin) return E_INVALIDARG;
  *admin = nullptr;
  if (impl::InitCount() == 0) return MAPI_E_NOT_INITIALIZED;
  *admin = new impl::ProfAdmin();
  return S_OK;
}

}  // namespace tqmapix
