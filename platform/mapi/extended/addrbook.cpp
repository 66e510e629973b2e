// The address book: a root container over the global address list (the
// organisation directory) and the personal address book (the profile's
// entries), their mail users, the identity user, and name resolution.
#include <sqlite3.h>

#include <cstring>

#include "platform/host/host.h"
#include "platform/mapi/extended/propobject.h"

namespace tqmapix::impl {
namespace {

// Serves an address book of two containers below a root: the directory read from SQLite and the
// entries of the session's profile. Both sources become Entry values, UserProps turns those into
// properties, and contents tables, opened mail users and resolved names are built from these. An
// entry id carries a provider uid, a kind and a number, by which OpenAddressBookEntry picks the
// object. The lists are built anew for each request instead of being cached, and the objects
// refuse property changes.
const char* kComponent = "Address book";
const BYTE kPabProvider[16] = {0x5C, 0x9E, 0x4A, 0x61, 0x7B, 0x3D, 0x4F, 0x1A,
                               0x9E, 0x7C, 0x2A, 0x1B, 0x3C, 0x4D, 0x5E, 0x70};
constexpr std::uint64_t kRoot = 0, kGal = 1, kPab = 2;
// Keeps personal entries apart from directory rows in one number space: the first personal entry
// is 2^32 + 1 = 4294967297, while directory ids stay below 2^32.
constexpr std::uint64_t kPabUser = 1ull << 32;

struct Entry {
  std::uint64_t id = 0;
  std::string name, address, addrtype, smtp;
};

// Gives an empty list when the directory cannot be opened or queried, which callers cannot tell
// from a directory without rows.
std::vector<Entry> GalEntries() {
  std::vector<Entry> out;
  sqlite3* db = nullptr;
  std::string path = tqhost::StatePath("mapi/directory.db");
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // sqlite3_open_v2 usually leaves a handle even when it fails, and that handle has to be
    // closed.
    sqlite3_close(db);
    return out;
  }
  sqlite3_busy_timeout(db, 15000);
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT id, display_name, email_address, addrtype, smtp_address FROM gal ORDER BY id", -1,
                         &st, nullptr) == SQLITE_OK) {
    // SQLite gives a null pointer for a NULL column, and a std::string must not be built from one.
    auto col = [&](int c) {
      const unsigned char* t = sqlite3_column_text(st, c);
      return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::int64_t id = sqlite3_column_int64(st, 0);
      // An id of 2^32 or more would be looked up in the personal book when opened, so such rows,
      // like those below 1, are left out of tables and name resolution alike.
      if (id <= 0 || static_cast<std::uint64_t>(id) >= kPabUser) continue;
      out.push_back(Entry{static_cast<std::uint64_t>(id), col(1), col(2), col(3).empty() ? "EX" : col(3), col(4)});
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// The number is the position in the profile's list plus one, so an entry id names the same person
// only while the order of that list stays the same.
std::vector<Entry> PabEntries(const tqmapi::Profile& p) {
  std::vector<Entry> out;
  for (std::size_t k = 0; k < p.addressBook.size(); ++k)
    out.push_back(Entry{kPabUser | (k + 1), p.addressBook[k].name, p.addressBook[k].address, "SMTP",
                        p.addressBook[k].address});
  return out;
}

// The entry id made here carries the address book's uid, so a caller describing the identity user
// has to replace it. Without an SMTP address that property is left out rather than set to an empty
// text.
PropMap UserProps(const Entry& e) {
  PropMap m;
  m[PROP_ID(PR_DISPLAY_NAME)] = Text(e.name);
  m[PROP_ID(PR_EMAIL_ADDRESS)] = Text(e.address);
  m[PROP_ID(PR_ADDRTYPE)] = Text(e.addrtype);
  m[PROP_ID(PR_ENTRYID)] = Bin(MakeEntryId(AddressBookUid(), Kind::MailUser, e.id));
  m[PROP_ID(PR_OBJECT_TYPE)] = Long(MAPI_MAILUSER);
  m[PROP_ID(PR_DISPLAY_TYPE)] = Long(DT_MAILUSER);
  if (!e.smtp.empty()) m[PROP_ID(PR_SMTP_ADDRESS)] = Text(e.smtp);
  return m;
}

// Used both for an opened container and for its row in the root's hierarchy table, so the two show
// the same entry id and name.
PropMap ContainerProps(std::uint64_t which) {
  PropMap m;
  m[PROP_ID(PR_ENTRYID)] = Bin(MakeEntryId(AddressBookUid(), Kind::AbContainer, which));
  m[PROP_ID(PR_OBJECT_TYPE)] = Long(MAPI_ABCONT);
  if (which == kGal) {
    m[PROP_ID(PR_DISPLAY_NAME)] = Text("Global Address List");
    // The length is given because the uid is binary and a zero byte would otherwise end the text.
    m[PROP_ID(PR_AB_PROVIDER_ID)] = Bin(std::string(reinterpret_cast<const char*>(AddressBookUid()), 16));
    m[PROP_ID(PR_AB_CONTAINER_FLAGS)] = Long(0);
    m[PROP_ID(PR_DISPLAY_TYPE)] = Long(DT_GLOBAL);
  } else if (which == kPab) {
    m[PROP_ID(PR_DISPLAY_NAME)] = Text("Personal Address Book");
    m[PROP_ID(PR_AB_PROVIDER_ID)] = Bin(std::string(reinterpret_cast<const char*>(kPabProvider), 16));
    m[PROP_ID(PR_DISPLAY_TYPE)] = Long(DT_NOT_SPECIFIC);
  } else {
    m[PROP_ID(PR_DISPLAY_NAME)] = Text("");
  }
  return m;
}

// Each field falls back on its own. With type EX and an identity address, smtp stays empty; with
// type EX and no identity address, the sender's address becomes both address and smtp.
Entry IdentityOf(const tqmapi::Profile& p) {
  Entry e;
  e.id = 0;
  e.name = p.identityName.empty() ? p.senderName : p.identityName;
  e.address = p.identityAddress.empty() ? p.senderAddress : p.identityAddress;
  e.addrtype = p.identityAddrType.empty() ? "SMTP" : p.identityAddrType;
  if (e.addrtype == "SMTP") e.smtp = e.address;
  else if (p.identityAddress.empty()) e.smtp = p.senderAddress;
  return e;
}

// A read-only property object over a fixed set of properties.
template <class I>
class FixedObject : public PropObject<I> {
 public:
  FixedObject(Life life, PropMap props, const IID& iid)
      : PropObject<I>(std::move(life), nullptr, kComponent, iid == IID_IMailUser ? "IMailUser" : "IABContainer", false),
        m_props(std::move(props)), m_iid(iid) {}

 protected:
  bool Accepts(const IID& iid) const override {
    // A container also answers to its base interface IMAPIContainer; a mail user does not.
    return iid == m_iid || iid == IID_IMAPIProp || (m_iid == IID_IABContainer && iid == IID_IMAPIContainer);
  }
  HRESULT AllProps(PropMap& out) override {
    out = m_props;
    return S_OK;
  }
  HRESULT Put(ULONG, Value) override { return E_ACCESSDENIED; }
  HRESULT Remove(ULONG) override { return E_ACCESSDENIED; }

  PropMap m_props;
  IID m_iid;
};

using MailUser = FixedObject<IMailUser>;

class Container : public FixedObject<IABContainer> {
 public:
  // The base is built before m_session, so session->life is read before the session is moved from.
  Container(SessionRef session, std::uint64_t which)
      : FixedObject(session->life, ContainerProps(which), IID_IABContainer), m_session(std::move(session)),
        m_which(which) {}

  HRESULT GetContentsTable(ULONG flags, IMAPITable** table) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!table) return E_INVALIDARG;
    // Other flags are refused rather than ignored, so a caller asking for Unicode texts, say,
    // learns that it will not get them.
    if (flags & ~MAPI_DEFERRED_ERRORS) return MAPI_E_NO_SUPPORT;
    std::vector<PropMap> rows;
    // The root has no users of its own, so its contents table is empty but the call still
    // succeeds. The entries are read at this point; the table is not tied to the directory file
    // afterwards.
    if (m_which != kRoot)
      for (const Entry& e : m_which == kGal ? GalEntries() : PabEntries(m_session->profile)) rows.push_back(UserProps(e));
    return NewTable(m_life, MemorySource(std::move(rows)),
                    {PR_DISPLAY_NAME, PR_EMAIL_ADDRESS, PR_ADDRTYPE, PR_ENTRYID, PR_OBJECT_TYPE, PR_DISPLAY_TYPE},
                    kComponent, table);
  }

  HRESULT GetHierarchyTable(ULONG flags, IMAPITable** table) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!table) return E_INVALIDARG;
    if (flags & ~(CONVENIENT_DEPTH | MAPI_DEFERRED_ERRORS)) return MAPI_E_NO_SUPPORT;
    std::vector<PropMap> rows;
    // The two containers have none below them, so one level is the whole tree and CONVENIENT_DEPTH
    // changes nothing.
    if (m_which == kRoot) rows = {ContainerProps(kGal), ContainerProps(kPab)};
    return NewTable(m_life, MemorySource(std::move(rows)),
                    {PR_ENTRYID, PR_DISPLAY_NAME, PR_AB_PROVIDER_ID, PR_AB_CONTAINER_FLAGS, PR_DISPLAY_TYPE,
                     PR_OBJECT_TYPE},
                    kComponent, table);
  }

 private:
  SessionRef m_session;
  std::uint64_t m_which;
};

class AddrBook : public PropObject<IAddrBook> {
 public:
  explicit AddrBook(SessionRef session)
      : PropObject(session->life, nullptr, kComponent, "IAddrBook", false), m_session(std::move(session)) {}

  HRESULT OpenEntry(ULONG cb, const ENTRYID* eid, const IID* iid, ULONG flags, ULONG* type, IUnknown** out) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    // An entry id of length zero stands for the root container, whatever eid is.
    if (cb == 0) {
      if (type) *type = MAPI_ABCONT;
      return Hand(new Container(m_session, kRoot), iid, out);
    }
    hr = OpenAddressBookEntry(m_session, cb, eid, iid, type, out);
    return FAILED(hr) ? Fail(hr, "The address book entry could not be opened") : hr;
  }

  HRESULT CompareEntryIDs(ULONG cb1, const ENTRYID* e1, ULONG cb2, const ENTRYID* e2, ULONG,
                          ULONG* equal) override {
    if (!equal) return E_INVALIDARG;
    EntryId a, b;
    // Both ids must parse before memcmp reads kEntryIdSize bytes from each; a malformed id is an
    // error, not merely unequal.
    if (FAILED(ParseEntryId(cb1, e1, a)) || FAILED(ParseEntryId(cb2, e2, b))) return MAPI_E_INVALID_ENTRYID;
    *equal = std::memcmp(e1, e2, kEntryIdSize) == 0;
    return S_OK;
  }

  HRESULT GetPAB(ULONG* cb, ENTRYID** eid) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    return CopyEntryId(PabEntryId(), cb, eid);
  }

  HRESULT ResolveName(ULONG_PTR, ULONG flags, LPSTR, ADRLIST* list) override {
    HRESULT hr = Check();
    if (FAILED(hr)) return hr;
    if (!list || list->cRows > 1u << 20) return E_INVALIDARG;
    // Done for the whole list before a row is changed, so a malformed row further down cannot
    // leave the rows before it replaced.
    for (ULONG k = 0; k < list->cRows; ++k)
      if (list->aRow[k].cValues && !list->aRow[k].lpProps) return E_INVALIDARG;
    if ((hr = Injected("IAddrBook::ResolveName")) != S_OK) return Fail(hr, "Resolving names failed");
    // Both lists are read once for all rows and must live through the loop, since match points
    // into them.
    std::vector<Entry> pab = PabEntries(m_session->profile);
    std::vector<Entry> gal = GalEntries();
    bool ambiguous = false, unresolved = false;
    for (ULONG k = 0; k < list->cRows; ++k) {
      SRow& row = list->aRow[k];
      // A row with an entry id counts as resolved, so a repeated call with the same list works
      // only on the rest.
      if (PpropFindProp(row.lpProps, row.cValues, PR_ENTRYID)) continue;
      std::string text;
      if (const SPropValue* n = PpropFindProp(row.lpProps, row.cValues, PR_DISPLAY_NAME)) {
        text = n->Value.lpszA ? n->Value.lpszA : "";
      } else if (const SPropValue* w = PpropFindProp(row.lpProps, row.cValues, CHANGE_PROP_TYPE(PR_DISPLAY_NAME, PT_UNICODE))) {
        text = Utf16ToUtf8(w->Value.lpszW);
      }
      if (text.empty()) {
        unresolved = true;
        continue;
      }
      const Entry* match = nullptr;
      int found = Find(pab, gal, text, match);
      if (found == 1) {
        // Only a single hit changes the row. A failure here returns at once, with earlier matches
        // already replaced.
        if (FAILED(hr = Replace(row, *match))) return hr;
      } else {
        unresolved = true;
        if (found > 1) ambiguous = true;
      }
    }
    if (Logging()) Log("IAddrBook::ResolveName " + std::to_string(list->cRows) + " entries");
    // Reported after all rows were tried, so rows that matched stay replaced even though the call
    // fails. An ambiguous name sets both flags and must be tested first, or the caller would be
    // told that nothing matched.
    if (ambiguous) return Fail(MAPI_E_AMBIGUOUS_RECIP, "A name matches more than one entry");
    if (unresolved) return Fail(MAPI_E_NOT_FOUND, "A name matches no entry");
    return S_OK;
  }

 protected:
  bool Accepts(const IID& iid) const override { return iid == IID_IAddrBook || iid == IID_IMAPIProp; }
  HRESULT AllProps(PropMap& out) override {
    out.clear();
    out[PROP_ID(PR_OBJECT_TYPE)] = Long(MAPI_ADDRBOOK);
    return S_OK;
  }
  HRESULT Put(ULONG, Value) override { return E_ACCESSDENIED; }
  HRESULT Remove(ULONG) override { return E_ACCESSDENIED; }

 private:
  // The number of entries the text names (exact matches first, in the
  // personal book before the directory; then display-name prefixes).
  static int Find(const std::vector<Entry>& pab, const std::vector<Entry>& gal, const std::string& text,
                  const Entry*& match) {
    // A book with an exact hit ends the search, so a personal "Ann" hides one in the directory.
    // Two exact hits in the same book give 2; match is then just the last of them, and is
    // meaningful only for a result of 1.
    for (const std::vector<Entry>* book : {&pab, &gal}) {
      int n = 0;
      for (const Entry& e : *book)
        if (CompareText(e.name, text) == 0 || CompareText(e.address, text) == 0 ||
            (!e.smtp.empty() && CompareText(e.smtp, text) == 0)) {
          ++n;
          match = &e;
        }
      if (n) return n;
    }
    // Prefixes are counted over both books together: "mar" with Maria in one and Mark in the other
    // gives 2. The caller has already turned away empty texts, which would be a prefix of every
    // name.
    std::string folded = FoldCase(text);
    int n = 0;
    for (const std::vector<Entry>* book : {&pab, &gal})
      for (const Entry& e : *book)
        if (FoldCase(e.name).rfind(folded, 0) == 0) {
          ++n;
          match = &e;
        }
    return n;
  }

  // Swaps the row's property array for a new one with its other properties first and the entry's
  // after them. The old array must be a MAPI buffer of its own, since it is freed here; if the new
  // one cannot be allocated, the row stays as it was.
  static HRESULT Replace(SRow& row, const Entry& e) {
    PropMap set = UserProps(e);
    set.erase(PROP_ID(PR_SMTP_ADDRESS));
    std::vector<const SPropValue*> kept;
    // PROP_ID drops the type, so a Unicode display name gives way to the entry's name too. A row
    // with a display name and a recipient type keeps one property and gains six, so n is 7.
    for (ULONG j = 0; j < row.cValues; ++j)
      if (!set.count(PROP_ID(row.lpProps[j].ulPropTag))) kept.push_back(&row.lpProps[j]);
    ULONG n = static_cast<ULONG>(kept.size() + set.size());
    void* root = nullptr;
    if (MAPIAllocateBuffer(static_cast<ULONG>(sizeof(SPropValue) * n), &root) != S_OK) return E_OUTOFMEMORY;
    auto* out = static_cast<SPropValue*>(root);
    ULONG k = 0;
    // kept points into the old array, so the copying has to be finished before that array is
    // freed. k moves on only after a successful copy, which leaves no gap in the new array.
    for (const SPropValue* p : kept)
      if (PropCopyMore(&out[k], p, root) == S_OK) ++k;
    for (const auto& [id, v] : set) ToProp(PROP_TAG(v.type, id), &v, root, out[k++], false);
    MAPIFreeBuffer(row.lpProps);
    row.lpProps = out;
    row.cValues = k;
    return S_OK;
  }

  SessionRef m_session;
};

}  // namespace

std::string IdentityEntryId() { return MakeEntryId(IdentityUid(), Kind::MailUser, 0); }
std::string PabEntryId() { return MakeEntryId(AddressBookUid(), Kind::AbContainer, kPab); }

HRESULT NewAddressBook(SessionRef session, IAddrBook** out) {
  *out = new AddrBook(std::move(session));
  return S_OK;
}

HRESULT OpenAddressBookEntry(SessionRef session, ULONG cb, const ENTRYID* eid, const IID* iid, ULONG* type,
                             IUnknown** out) {
  EntryId e;
  HRESULT hr = ParseEntryId(cb, eid, e);
  if (FAILED(hr)) return hr;
  // The identity user has a uid of its own and the single number 0, so it is found without
  // searching either book.
  if (std::memcmp(e.uid, IdentityUid(), 16) == 0) {
    if (e.kind != Kind::MailUser || e.id != 0) return MAPI_E_INVALID_ENTRYID;
    Entry id = IdentityOf(session->profile);
    PropMap props = UserProps(id);
    // Replaces the id from UserProps, so that the id read from this object leads back to this
    // branch and not to a search of the directory.
    props[PROP_ID(PR_ENTRYID)] = Bin(IdentityEntryId());
    if (!session->profile.identityHomeMta.empty())
      props[PROP_ID(PR_EMS_AB_HOME_MTA)] = Text(session->profile.identityHomeMta);
    if (type) *type = MAPI_MAILUSER;
    return Hand(new MailUser(session->life, std::move(props), IID_IMailUser), iid, out);
  }
  if (std::memcmp(e.uid, AddressBookUid(), 16) != 0) return MAPI_E_INVALID_ENTRYID;
  if (e.kind == Kind::AbContainer) {
    // The containers are numbered 0 to 2, so one upper bound checks them all.
    if (e.id > kPab) return MAPI_E_INVALID_ENTRYID;
    if (type) *type = MAPI_ABCONT;
    return Hand(new Container(session, e.id), iid, out);
  }
  if (e.kind != Kind::MailUser) return MAPI_E_INVALID_ENTRYID;
  // The kPabUser bit picks the book, but the whole number must match an entry. Number 0 finds
  // nothing, because GalEntries drops ids below 1.
  std::vector<Entry> book = (e.id & kPabUser) ? PabEntries(session->profile) : GalEntries();
  for (const Entry& entry : book)
    if (entry.id == e.id) {
      if (type) *type = MAPI_MAILUSER;
      return Hand(new MailUser(session->life, UserProps(entry), IID_IMailUser), iid, out);
    }
  return MAPI_E_NOT_FOUND;
}

}  // namespace tqmapix::impl
