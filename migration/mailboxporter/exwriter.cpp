// Logon, stores and folders of the conversion's target, and the writing of
// one message with its recipients, body and attachments.
#include "migration/mailboxporter/exwriter.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "drivers/exchange/lzfu/codec_stream.h"
#include "drivers/exchange/mapidil/exstreams.h"
#include "drivers/exchange/rtfsync/sync_rtf_and_body.h"
#include "drivers/exchange/rtftext/rtf_text_reader.h"
#include "platform/mapi/extended/internal.h"

using namespace tqmapix;
using tqmapix::impl::Ref;

namespace mboxporter {

namespace {

constexpr GUID kPrivateStoreProvider = {0xC0A19454, 0x7F29, 0x1B10, {0xA5, 0x87, 0x08, 0x00, 0x2B, 0x2A, 0x25, 0x17}};

// Maps a root name that may open a folder path to the store property holding that folder's entry
// id. Each tag ends in 0102, the binary type, so FindRootFolder may read Value.bin once the
// returned tag equals the one asked for.
struct RootName {
  const char* name;
  ULONG tag;
};
constexpr RootName kRoots[] = {
    {"@PR_IPM_SUBTREE_ENTRYID", 0x35E00102},        {"@PR_IPM_OUTBOX_ENTRYID", 0x35E20102},
    {"@PR_IPM_WASTEBASKET_ENTRYID", 0x35E30102},    {"@PR_IPM_SENTMAIL_ENTRYID", 0x35E40102},
    {"@PR_IPM_PUBLIC_FOLDERS_ENTRYID", 0x66310102}, {"@PR_IPM_FAVORITES_ENTRYID", 0x66300102},
    {"@PR_NON_IPM_SUBTREE_ENTRYID", 0x66200102},    {"@PR_GW_MTSIN_ENTRYID", 0x66280102},
    {"@PR_GW_MTSOUT_ENTRYID", 0x66290102},          {"@PR_VIEWS_ENTRYID", 0x35E50102},
    {"@PR_DEFAULT_VIEW_ENTRYID", 0x36160102},       {"@PR_COMMON_VIEWS_ENTRYID", 0x35E60102},
    {"@PR_FINDER_ENTRYID", 0x35E70102},             {"@PR_HEADER_FOLDER_ENTRYID", 0x3E0A0102},
    {"@PR_SCHEDULE_FOLDER_ENTRYID", 0x661E0102},    {"@PR_IPM_DAF_ENTRYID", 0x661F0102},
    {"@PR_EFORMS_REGISTRY_ENTRYID", 0x66210102},    {"@PR_SPLUS_FREE_BUSY_ENTRYID", 0x66220102},
    {"@PR_OFFLINE_ADDRBOOK_ENTRYID", 0x66230102},   {"@PR_EFORMS_FOR_LOCALE_ENTRYID", 0x66240102},
    {"@PR_FREE_BUSY_FOR_LOCAL_SITE_ENTRYID", 0x66250102}, {"@PR_ADDRBOOK_FOR_LOCAL_SITE_ENTRYID", 0x66260102},
};

void (*g_beforeSave)(CTQMessage*) = nullptr;

// Gives the caller an id of its own, to be released with MAPIFreeBuffer, because the source lies
// inside a property or row set that is freed soon after. An empty id still allocates one byte, so
// success gives a non-null pointer. On failure the outputs stay as they were.
HRESULT CopyEntryId(const SBinary& bin, ULONG* cb, ENTRYID** eid) {
  void* copy = nullptr;
  if (FAILED(MAPIAllocateBuffer(bin.cb ? bin.cb : 1, &copy))) return E_OUTOFMEMORY;
  std::memcpy(copy, bin.lpb, bin.cb);
  *cb = bin.cb;
  *eid = static_cast<ENTRYID*>(copy);
  return S_OK;
}

// OpenEntry opens whatever object the id names, so the type is checked before the pointer is cast;
// a message or another object is released and refused. A null id of length 0 opens the store's
// root folder, which OpenFolderByPath uses.
HRESULT OpenFolderById(IMsgStore* store, ULONG cb, const ENTRYID* eid, IMAPIFolder** folder) {
  ULONG type = 0;
  IUnknown* obj = nullptr;
  HRESULT hr = store->OpenEntry(cb, eid, nullptr, MAPI_BEST_ACCESS, &type, &obj);
  if (FAILED(hr)) return hr;
  if (type != MAPI_FOLDER) {
    obj->Release();
    return MAPI_E_INVALID_ENTRYID;
  }
  *folder = static_cast<IMAPIFolder*>(obj);
  return S_OK;
}

HRESULT OpenSpecialFolder(IMsgStore* store, ULONG tag, IMAPIFolder** folder) {
  *folder = nullptr;
  SPropValue* v = nullptr;
  HRESULT hr = HrGetOneProp(store, tag, &v);
  // A property that cannot be read may come back under the same id with an error type, so the
  // whole tag is compared before Value.bin is used. Absence stays distinguishable as
  // MAPI_E_NOT_FOUND; other failures become E_FAIL.
  if (FAILED(hr) || !v || v->ulPropTag != tag) {
    MAPIFreeBuffer(v);
    return hr == MAPI_E_NOT_FOUND ? MAPI_E_NOT_FOUND : E_FAIL;
  }
  hr = OpenFolderById(store, v->Value.bin.cb, reinterpret_cast<ENTRYID*>(v->Value.bin.lpb), folder);
  MAPIFreeBuffer(v);
  return hr;
}

// The ids of the two named properties every written message carries:
// MS_EXCHANGE_01 (boolean) and the source note (text).
HRESULT NamedTags(IMAPIProp* object, ULONG* exchange01, ULONG* source) {
  static char16_t kName01[] = u"MS_EXCHANGE_01";
  static char16_t kSource[] = u"TQ Mailbox Source Note";
  GUID set = PS_PUBLIC_STRINGS;
  MAPINAMEID a{&set, MNID_STRING, {}}, b{&set, MNID_STRING, {}};
  a.Kind.lpwstrName = kName01;
  b.Kind.lpwstrName = kSource;
  MAPINAMEID* names[2] = {&a, &b};
  SPropTagArray* tags = nullptr;
  // MAPI_CREATE registers the names where the store does not know them yet. The ids come back in
  // the order of names and without a property type, which is why the types are set below.
  HRESULT hr = object->GetIDsFromNames(2, names, MAPI_CREATE, &tags);
  if (FAILED(hr)) return hr;
  // The call can succeed and still fail for one name, which then shows as PT_ERROR in its slot.
  if (!tags || tags->cValues != 2 || PROP_TYPE(tags->aulPropTag[0]) == PT_ERROR ||
      PROP_TYPE(tags->aulPropTag[1]) == PT_ERROR) {
    MAPIFreeBuffer(tags);
    return E_FAIL;
  }
  *exchange01 = CHANGE_PROP_TYPE(tags->aulPropTag[0], PT_BOOLEAN);
  *source = CHANGE_PROP_TYPE(tags->aulPropTag[1], PT_STRING8);
  MAPIFreeBuffer(tags);
  return S_OK;
}

// The message's sync over the RTF this writer still holds, so that the
// body is derived from it rather than from the property decompressed.
class WrittenRtfSync : public tqexchange::MessageSync {
 public:
  WrittenRtfSync(IMessage* message, std::string_view rtf) : MessageSync(message), m_rtf(rtf) {}
  bool WrittenRtf(std::string_view* rtf) override {
    *rtf = m_rtf;
    return true;
  }

 private:
  std::string_view m_rtf;
};

// What a new message looks like to the synchronisation while its body is
// written: no sync properties and no attachments yet, the RTF just written
// held here. The body and the sync record it derives are kept; any other
// step (which a new message never calls for) marks the derivation as not
// the one the writer would do, and the writer then does it itself.
class NewMessageSync : public tqrtf::SyncMessage {
 public:
  // Needs no MAPI object, which lets PrepareBody run the derivation before there is a message. The
  // RTF is held as a view and must outlive this object.
  explicit NewMessageSync(std::string_view rtf) : m_rtf(rtf) {}
  tqlzfu::Result ReadSyncProperties(tqrtf::StoredSync* out) override {
    *out = tqrtf::StoredSync{};
    return tqlzfu::kOk;
  }
  tqlzfu::Result WriteSyncProperties(const tqrtf::SyncRecord& record) override {
    m_record = record;
    m_recorded = true;
    return tqlzfu::kOk;
  }
  tqlzfu::Result SetInSync(bool) override { return Other(); }
  tqlzfu::Result DeleteSyncProperties() override { return Other(); }
  tqlzfu::Result OpenRtf(std::shared_ptr<tqlzfu::ByteStream>*) override { return Other(); }
  tqlzfu::Result CreateRtf(std::shared_ptr<tqlzfu::ByteStream>*) override { return Other(); }
  tqlzfu::Result DeleteRtf() override { return Other(); }
  tqlzfu::Result ReadBody(std::string*) override { return Other(); }
  tqlzfu::Result CreateBody(std::shared_ptr<tqlzfu::ByteStream>* out) override {
    if (m_body) return Other();
    m_body = std::make_shared<tqlzfu::MemoryStream>();
    *out = m_body;
    return tqlzfu::kOk;
  }
  tqlzfu::Result ReadAttachments(std::vector<Attachment>* out, bool* kept) override {
    out->clear();
    *kept = false;
    return tqlzfu::kOk;
  }
  tqlzfu::Result SetRenderingPosition(std::int32_t, std::int32_t) override { return Other(); }
  bool WrittenRtf(std::string_view* rtf) override {
    *rtf = m_rtf;
    return true;
  }
  // The body and record when the derivation did only what it does for a new message.
  bool Take(std::string* body, tqrtf::SyncRecord* record) {
    // All three conditions are needed: a step outside the expected ones, a missing record or a
    // missing body each makes the result unusable, and nothing is handed out.
    if (m_other || !m_recorded || !m_body) return false;
    const auto& bytes = m_body->bytes();
    body->assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    *record = m_record;
    return true;
  }

 private:
  tqlzfu::Result Other() {
    m_other = true;
    return tqlzfu::kFail;
  }
  std::string_view m_rtf;
  std::shared_ptr<tqlzfu::MemoryStream> m_body;
  tqrtf::SyncRecord m_record;
  bool m_recorded = false, m_other = false;
};

// Writes one property in full through a stream. An empty value skips the write but not the commit.
// A short count without an error is reported as MAPI_E_NOT_ENOUGH_DISK. The length is passed on as
// 32 bits, so n must fit into them.
HRESULT WriteWhole(IMessage* message, ULONG tag, const void* data, size_t n, std::uint32_t commitFlags) {
  std::shared_ptr<tqexchange::PropertyStream> s;
  HRESULT hr = tqexchange::OpenPropertyStream(message, tag, true, true, &s);
  if (FAILED(hr)) return hr;
  std::uint32_t written = 0;
  if (n) hr = s->Write(data, static_cast<std::uint32_t>(n), &written);
  if (SUCCEEDED(hr) && written != n) hr = MAPI_E_NOT_ENOUGH_DISK;
  if (SUCCEEDED(hr)) hr = s->Commit(commitFlags);
  return hr;
}

// The low half goes first: 0x01BF000012345678 gives low 0x12345678 and high 0x01BF0000.
FILETIME ToFileTime(FileTime t) {
  return FILETIME{static_cast<DWORD>(t & 0xFFFFFFFFu), static_cast<DWORD>(t >> 32)};
}

}  // namespace

void SetBeforeSaveHook(void (*hook)(CTQMessage*)) { g_beforeSave = hook; }

// ---- logon

HRESULT LogonProfile(const std::string& profile, const std::string& password, IMAPISession** session) {
  *session = nullptr;
  // Each successful MAPIInitialize needs one MAPIUninitialize. A logon that fails makes that call
  // below; after a success it is left to LogoffProfile, which must therefore be called with the
  // session.
  HRESULT hr = MAPIInitialize(nullptr);
  if (FAILED(hr)) return hr;
  std::string name = profile, pass = password;
  hr = MAPILogonEx(0, name.data(), pass.data(), MAPI_NO_MAIL, session);
  if (SUCCEEDED(hr)) {
    // Overwrites the local copy of the password; the caller's string is untouched. The fallback
    // below still needs the copy, so that path clears it after its own attempt.
    std::fill(pass.begin(), pass.end(), '\0');
    return hr;
  }
  // The profile did not log on: the default profile, from the profile table.
  Ref<IProfAdmin> admin;
  hr = MAPIAdminProfiles(0, admin.put());
  Ref<IMAPITable> table;
  if (SUCCEEDED(hr)) hr = admin->GetProfileTable(0, table.put());
  if (SUCCEEDED(hr)) {
    std::string found;
    for (;;) {
      SRowSet* rows = nullptr;
      if (FAILED(table->QueryRows(1, 0, &rows)) || !rows || rows->cRows == 0) {
        FreeProws(rows);
        break;
      }
      const SRow& row = rows->aRow[0];
      // The name is copied out because FreeProws releases the row it lies in. Of several rows
      // marked as default the last one counts.
      if (row.cValues >= 2 && row.lpProps[1].ulPropTag == PR_DEFAULT_PROFILE && row.lpProps[1].Value.b &&
          PROP_TYPE(row.lpProps[0].ulPropTag) == PT_STRING8)
        found = row.lpProps[0].Value.lpszA;
      FreeProws(rows);
    }
    if (*session) (*session)->Release(), *session = nullptr;
    hr = MAPILogonEx(0, found.data(), pass.data(), MAPI_NO_MAIL | MAPI_ALLOW_OTHERS, session);
  }
  std::fill(pass.begin(), pass.end(), '\0');
  if (FAILED(hr)) {
    if (*session) {
      (*session)->Logoff(0, 0, 0);
      (*session)->Release();
      *session = nullptr;
    }
    MAPIUninitialize();
  }
  return hr;
}

// Releases the store before the session it was opened from, then ends MAPI for the initialisation
// done by LogonProfile. The pointers are nulled, so a second call does nothing and
// MAPIUninitialize is not run twice for one logon. Null arguments are accepted.
HRESULT LogoffProfile(IMAPISession** session, IMsgStore** store) {
  if (store && *store) (*store)->Release(), *store = nullptr;
  if (session && *session) {
    (*session)->Logoff(0, 0, 0);
    (*session)->Release();
    *session = nullptr;
    MAPIUninitialize();
  }
  return S_OK;
}

// ---- stores

HRESULT OpenPrivateStore(IMAPISession* session, const GUID& provider, IMsgStore** store) {
  *store = nullptr;
  Ref<IMAPITable> table;
  HRESULT hr = session->GetMsgStoresTable(0, table.put());
  if (FAILED(hr)) return E_FAIL;
  GUID uid = provider;
  SPropValue value{};
  value.ulPropTag = PR_MDB_PROVIDER;
  value.Value.bin.cb = sizeof uid;
  value.Value.bin.lpb = reinterpret_cast<BYTE*>(&uid);
  SRestriction res{};
  res.rt = RES_PROPERTY;
  res.res.resProperty = {RELOP_EQ, PR_MDB_PROVIDER, &value};
  SizedSPropTagArray<1> cols = {1, {PR_ENTRYID}};
  SRowSet* rows = nullptr;
  hr = HrQueryAllRows(table.get(), cols.get(), &res, nullptr, 0, &rows);
  if (FAILED(hr)) return E_FAIL;
  if (rows->cRows == 0 || rows->aRow[0].lpProps[0].ulPropTag != PR_ENTRYID) {
    FreeProws(rows);
    return MAPI_E_NOT_FOUND;
  }
  // eid refers to memory in rows, so the rows are freed only after the open has been tried.
  const SBinary& eid = rows->aRow[0].lpProps[0].Value.bin;
  hr = session->OpenMsgStore(0, eid.cb, reinterpret_cast<ENTRYID*>(eid.lpb), nullptr, MAPI_BEST_ACCESS, store);
  FreeProws(rows);
  return FAILED(hr) ? E_FAIL : S_OK;
}

// Opens a mailbox in three steps: the private store of the session, its IExchangeManageStore
// interface to build an entry id for the mailbox, then the store with that id. privateStore stays
// open and belongs to the caller even when a later step fails. It is overwritten on the way, so it
// must not hold a reference on entry.
HRESULT OpenMailboxStore(IMAPISession* session, IMsgStore** privateStore, const std::string& server,
                         const std::string& mailbox, IMsgStore** mailboxStore) {
  *mailboxStore = nullptr;
  if (!session || server.empty()) return E_INVALIDARG;
  HRESULT hr = OpenPrivateStore(session, kPrivateStoreProvider, privateStore);
  if (FAILED(hr) || !*privateStore) return FAILED(hr) ? hr : E_INVALIDARG;
  Ref<IExchangeManageStore> manage;
  if (FAILED((*privateStore)->QueryInterface(IID_IExchangeManageStore, reinterpret_cast<void**>(manage.put()))))
    return E_NOINTERFACE;
  ULONG flags = OPENSTORE_USE_ADMIN_PRIVILEGE | OPENSTORE_TAKE_OWNERSHIP | (mailbox.empty() ? OPENSTORE_HOME_LOGON : 0);
  std::string s = server, m = mailbox;
  ULONG cb = 0;
  ENTRYID* eid = nullptr;
  hr = manage->CreateStoreEntryID(s.data(), m.data(), flags, &cb, &eid);
  if (FAILED(hr)) return E_FAIL;
  hr = session->OpenMsgStore(0, cb, eid, nullptr, MDB_NO_DIALOG | MAPI_BEST_ACCESS | MDB_TEMPORARY | MDB_NO_MAIL,
                             mailboxStore);
  MAPIFreeBuffer(eid);
  // This is a warning code and passes SUCCEEDED, yet a store opened with errors is treated here as
  // a failure, so the pointer is released and nulled.
  if (hr == MAPI_W_ERRORS_RETURNED) {
    if (*mailboxStore) (*mailboxStore)->Release(), *mailboxStore = nullptr;
    return E_FAIL;
  }
  return hr;
}

HRESULT FindDefaultStore(IMAPISession* session, ULONG* cb, ENTRYID** eid) {
  Ref<IMAPITable> table;
  HRESULT hr = session->GetMsgStoresTable(0, table.put());
  if (FAILED(hr)) return hr;
  SizedSPropTagArray<2> cols = {2, {PR_DEFAULT_STORE, PR_ENTRYID}};
  SRowSet* rows = nullptr;
  hr = HrQueryAllRows(table.get(), cols.get(), nullptr, nullptr, 0, &rows);
  if (FAILED(hr)) return hr;
  hr = MAPI_E_NOT_FOUND;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue* p = rows->aRow[i].lpProps;
    // Columns come in the order asked for, with an error tag in place of a missing value, so each
    // tag is checked before its value is read.
    if (p[0].ulPropTag == PR_DEFAULT_STORE && p[0].Value.b && p[1].ulPropTag == PR_ENTRYID) {
      hr = CopyEntryId(p[1].Value.bin, cb, eid);
      break;
    }
  }
  FreeProws(rows);
  return hr;
}

HRESULT FindStoreByName(IMAPISession* session, const std::string& name, ULONG* cb, ENTRYID** eid) {
  Ref<IMAPITable> table;
  HRESULT hr = session->GetMsgStoresTable(0, table.put());
  if (FAILED(hr)) return hr;
  std::string text = name;
  SPropValue value{};
  value.ulPropTag = PR_DISPLAY_NAME;
  value.Value.lpszA = text.data();
  SRestriction res{};
  res.rt = RES_PROPERTY;
  res.res.resProperty = {RELOP_EQ, PR_DISPLAY_NAME, &value};
  SizedSPropTagArray<1> cols = {1, {PR_ENTRYID}};
  SRowSet* rows = nullptr;
  hr = HrQueryAllRows(table.get(), cols.get(), &res, nullptr, 0, &rows);
  if (FAILED(hr)) return hr;
  hr = rows->cRows && rows->aRow[0].lpProps[0].ulPropTag == PR_ENTRYID
           ? CopyEntryId(rows->aRow[0].lpProps[0].Value.bin, cb, eid)
           : MAPI_E_NOT_FOUND;
  FreeProws(rows);
  return hr;
}

HRESULT OpenStoreByName(IMAPISession* session, const std::string& name, IMsgStore** store) {
  *store = nullptr;
  ULONG cb = 0;
  ENTRYID* eid = nullptr;
  // An empty name stands for the default store. Both searches hand over an allocated id, which is
  // freed after the open whether it worked or not.
  HRESULT hr = name.empty() ? FindDefaultStore(session, &cb, &eid) : FindStoreByName(session, name, &cb, &eid);
  if (FAILED(hr)) return hr;
  hr = session->OpenMsgStore(0, cb, eid, nullptr, MDB_NO_DIALOG | MAPI_BEST_ACCESS, store);
  MAPIFreeBuffer(eid);
  return hr;
}

void CloseStore(IMsgStore** store) {
  if (!store || !*store) return;
  ULONG flags = LOGOFF_NO_WAIT;
  (*store)->StoreLogoff(&flags);
  (*store)->Release();
  *store = nullptr;
}

// ---- folders

HRESULT OpenInboxFolder(IMsgStore* store, IMAPIFolder** folder) {
  *folder = nullptr;
  ULONG cb = 0;
  ENTRYID* eid = nullptr;
  // GetReceiveFolder takes a writable class name. The inbox is thus the folder in which the store
  // receives messages of class IPM, not one found by its display name, which differs by language.
  char cls[] = "IPM";
  HRESULT hr = store->GetReceiveFolder(cls, 0, &cb, &eid, nullptr);
  if (FAILED(hr)) return hr;
  hr = OpenFolderById(store, cb, eid, folder);
  MAPIFreeBuffer(eid);
  return hr;
}

HRESULT OpenOutboxFolder(IMsgStore* store, IMAPIFolder** folder) {
  return OpenSpecialFolder(store, PR_IPM_OUTBOX_ENTRYID, folder);
}

HRESULT OpenSentItemsFolder(IMsgStore* store, IMAPIFolder** folder) {
  return OpenSpecialFolder(store, PR_IPM_SENTMAIL_ENTRYID, folder);
}

std::vector<std::string> SplitFolderPath(const std::string& text, const std::string& separators) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : text) {
    if (separators.find(c) != std::string::npos) {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// Searches the direct children only. Case is ignored, so Inbox matches INBOX, and the first match
// wins. MAPI_DEFERRED_ERRORS lets GetHierarchyTable return before a failure is known, which then
// shows up in the query.
HRESULT FindChildFolder(IMAPIFolder* folder, const std::string& name, ULONG* cb, ENTRYID** eid) {
  Ref<IMAPITable> table;
  HRESULT hr = folder->GetHierarchyTable(MAPI_DEFERRED_ERRORS, table.put());
  if (FAILED(hr)) return hr;
  SizedSPropTagArray<2> cols = {2, {PR_DISPLAY_NAME, PR_ENTRYID}};
  SRowSet* rows = nullptr;
  hr = HrQueryAllRows(table.get(), cols.get(), nullptr, nullptr, 0, &rows);
  if (FAILED(hr)) return hr;
  hr = MAPI_E_NOT_FOUND;
  for (ULONG i = 0; i < rows->cRows; ++i) {
    const SPropValue* p = rows->aRow[i].lpProps;
    if (p[0].ulPropTag == PR_DISPLAY_NAME && p[1].ulPropTag == PR_ENTRYID &&
        strcasecmp(p[0].Value.lpszA, name.c_str()) == 0) {
      hr = CopyEntryId(p[1].Value.bin, cb, eid);
      break;
    }
  }
  FreeProws(rows);
  return hr;
}

// Walks down one level per part and returns the id of the last folder without opening it. For A\B
// it finds A below folder, opens it, and finds B in it. The folder passed in is borrowed: held
// owns just the folders opened on the way and releases them on return.
HRESULT FindFolderByPath(IMsgStore* store, IMAPIFolder* folder, char separator, const std::string& path, ULONG* cb, ENTRYID** eid) {
  std::vector<std::string> parts = SplitFolderPath(path, std::string(1, separator));
  if (parts.empty()) return MAPI_E_NOT_FOUND;
  Ref<IMAPIFolder> held;
  IMAPIFolder* current = folder;
  for (size_t i = 0; i < parts.size(); ++i) {
    ULONG childCb = 0;
    ENTRYID* child = nullptr;
    HRESULT hr = FindChildFolder(current, parts[i], &childCb, &child);
    if (FAILED(hr)) return hr;
    if (i + 1 == parts.size()) {
      *cb = childCb;
      *eid = child;
      return S_OK;
    }
    ULONG type = 0;
    IUnknown* obj = nullptr;
    hr = store->OpenEntry(childCb, child, nullptr, 0, &type, &obj);
    MAPIFreeBuffer(child);
    if (FAILED(hr)) return hr;
    if (type != MAPI_FOLDER) {
      obj->Release();
      return MAPI_E_INVALID_ENTRYID;
    }
    held.reset();
    *held.put() = static_cast<IMAPIFolder*>(obj);
    current = held.get();
  }
  return MAPI_E_NOT_FOUND;
}

// Names are compared without regard to case. An unknown name gives MAPI_E_NOT_FOUND, which makes
// OpenFolderByPath read it as an ordinary folder name.
HRESULT FindRootFolder(IMsgStore* store, const std::string& root, ULONG* cb, ENTRYID** eid) {
  if (strcasecmp(root.c_str(), "@PR_IPM_INBOX_ENTRYID") == 0) {
    char cls[] = "";
    return store->GetReceiveFolder(cls, 0, cb, eid, nullptr);
  }
  for (const RootName& r : kRoots) {
    if (strcasecmp(root.c_str(), r.name) != 0) continue;
    SPropValue* v = nullptr;
    HRESULT hr = HrGetOneProp(store, r.tag, &v);
    if (FAILED(hr) || !v || v->ulPropTag != r.tag) {
      MAPIFreeBuffer(v);
      return FAILED(hr) ? hr : E_FAIL;
    }
    hr = CopyEntryId(v->Value.bin, cb, eid);
    MAPIFreeBuffer(v);
    return hr;
  }
  return MAPI_E_NOT_FOUND;
}

// Resolves a path in stages: an optional root name gives the starting id, the remaining parts are
// searched below it, and the resulting id is opened. path is changed in place when the subtree
// name is put in front, so the caller sees the completed text.
HRESULT OpenFolderByPath(IMsgStore* store, std::string& path, IMAPIFolder** folder) {
  *folder = nullptr;
  const std::string subtree = "@PR_IPM_SUBTREE_ENTRYID";
  // Inbox\A becomes @PR_IPM_SUBTREE_ENTRYID\Inbox\A. An empty path is left alone and, having no
  // start id, ends at the root folder of the store.
  if (!path.empty() && path.find(subtree) == std::string::npos)
    path = path[0] == '\\' ? subtree + path : subtree + "\\" + path;
  size_t pos = 0;
  while (pos < path.size() && path[pos] == '\\') ++pos;
  ULONG startCb = 0;
  ENTRYID* start = nullptr;
  if (pos < path.size() && path[pos] == '@') {
    size_t end = path.find('\\', pos);
    if (end == std::string::npos) end = path.size();
    std::string root = path.substr(pos, std::min<size_t>(end - pos, 260));
    HRESULT hr = FindRootFolder(store, root, &startCb, &start);
    // Past a known root, pos moves to the first part below it. After MAPI_E_NOT_FOUND pos stays,
    // so the name itself is searched as a folder below the store's root.
    if (SUCCEEDED(hr)) {
      pos = end;
      while (pos < path.size() && path[pos] == '\\') ++pos;
    } else if (hr != MAPI_E_NOT_FOUND) {
      return hr;
    }
  }
  std::string rest = path.substr(pos);
  ULONG finalCb = startCb;
  ENTRYID* final = start;
  if (!SplitFolderPath(rest, "\\").empty()) {
    Ref<IMAPIFolder> from;
    HRESULT hr = OpenFolderById(store, startCb, start, from.put());
    MAPIFreeBuffer(start);
    if (FAILED(hr)) return hr;
    // start has been freed, so final must no longer point to it.
    final = nullptr;
    hr = FindFolderByPath(store, from.get(), '\\', rest, &finalCb, &final);
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = OpenFolderById(store, final ? finalCb : 0, final, folder);
  MAPIFreeBuffer(final);
  return hr;
}

// ---- what earlier runs wrote

HRESULT ReadSourceKeys(IMAPIFolder* folder, std::unordered_set<std::string>* keys) {
  // Adds to keys and does not clear it, so one set can collect several folders; keys read before a
  // failure remain. The property read is the one WriteMessage sets from m_sourceKey, found through
  // the same names.
  ULONG exchange01 = 0, source = 0;
  HRESULT hr = NamedTags(folder, &exchange01, &source);
  if (FAILED(hr)) return hr;
  Ref<IMAPITable> table;
  hr = folder->GetContentsTable(0, table.put());
  if (FAILED(hr)) return hr;
  // One column keeps the rows small. A message without the note has an error tag here and is
  // passed over by the tag test below.
  SPropTagArray cols{1, {source}};
  hr = table->SetColumns(&cols, 0);
  if (FAILED(hr)) return hr;
  for (;;) {
    SRowSet* rows = nullptr;
    hr = table->QueryRows(500, 0, &rows);
    if (FAILED(hr)) return hr;
    ULONG n = rows->cRows;
    for (ULONG i = 0; i < n; ++i)
      if (rows->aRow[i].cValues && rows->aRow[i].lpProps[0].ulPropTag == source)
        keys->insert(rows->aRow[i].lpProps[0].Value.lpszA);
    FreeProws(rows);
    if (n == 0) break;
  }
  return S_OK;
}

// ---- one message

HRESULT WriteMessage(IMAPISession* session, IMsgStore* store, CTQMessage* message, IMAPIFolder* receive,
                     IMAPIFolder* outbox, IMAPIFolder* sentItems, RunCache* cache, const PreparedBody* prepared) {
  if (!message) return E_INVALIDARG;
  // Unsent messages go to the outbox and posted ones to the sent items; other types go to the
  // receive folder. Only the folder chosen needs to be non-null.
  IMAPIFolder* folder = message->GetMessageType() == TQMSG_UNSENT   ? outbox
                        : message->GetMessageType() == TQMSG_POSTED ? sentItems
                                                                    : receive;
  if (!folder) return E_INVALIDARG;
  Ref<IMessage> msg;
  // The store keeps nothing of the message until SaveChanges at the end, so each early return
  // below drops it whole.
  HRESULT hr = folder->CreateMessage(nullptr, MAPI_DEFERRED_ERRORS, msg.put());
  if (FAILED(hr)) return hr;
  ULONG exchange01 = 0, source = 0;
  hr = cache ? cache->NamedTags(folder, &exchange01, &source) : NamedTags(folder, &exchange01, &source);
  if (FAILED(hr)) return hr;

  // Local copies, because SPropValue wants writable pointers. props keeps pointers into them, so
  // they must stay alive and unchanged until SetProps has returned.
  std::string originator = message->m_originator, subject = message->m_subject, cls = "IPM.Note";
  std::string key = message->m_sourceKey;
  std::vector<SPropValue> props;
  auto text = [&](ULONG tag, std::string& s) {
    SPropValue v{};
    v.ulPropTag = tag;
    v.Value.lpszA = s.data();
    props.push_back(v);
  };
  auto time = [&](ULONG tag, FileTime t) {
    if (!t) return;  // an absent time is left out, never written as 1601
    SPropValue v{};
    v.ulPropTag = tag;
    v.Value.ft = ToFileTime(t);
    props.push_back(v);
  };
  auto number = [&](ULONG tag, LONG n) {
    SPropValue v{};
    v.ulPropTag = tag;
    v.Value.l = n;
    props.push_back(v);
  };
  text(PR_SENDER_NAME, originator);
  text(PR_SENT_REPRESENTING_NAME, originator);
  text(PR_SUBJECT, subject);
  text(PR_MESSAGE_CLASS, cls);
  time(PR_DELIVER_TIME, message->m_delivered);
  time(PR_CLIENT_SUBMIT_TIME, message->m_posted);
  time(PR_MESSAGE_DELIVERY_TIME, message->m_delivered);
  const std::string& p = message->m_priority;
  number(PR_PRIORITY, p == "L" ? -1 : p == "H" ? 1 : 0);
  const std::string& i = message->m_importance;
  // Importance runs the other way round: "1" gives 2, the highest, "3" gives 0, the lowest, and
  // other texts give the normal 1.
  number(PR_IMPORTANCE, i == "1" ? 2 : i == "3" ? 0 : 1);
  // MAPI lets a client set this property only before the first save of the message.
  number(PR_MESSAGE_FLAGS, 0x22);
  SPropValue flag{};
  flag.ulPropTag = exchange01;
  flag.Value.b = 1;
  props.push_back(flag);
  // The key lets ReadSourceKeys recognise the message in a later run; without one the property is
  // left out.
  if (!key.empty()) text(source, key);
  SPropProblemArray* problems = nullptr;
  // SetProps can succeed and still refuse single properties, which it lists in problems. One
  // refusal is enough to give up the message.
  hr = msg->SetProps(static_cast<ULONG>(props.size()), props.data(), &problems);
  ULONG problemCount = problems ? problems->cProblem : 0;
  MAPIFreeBuffer(problems);
  if (FAILED(hr)) return hr;
  if (problemCount) return E_FAIL;

  hr = cache ? WriteRecipients(*cache, msg.get(), message) : WriteRecipients(session, msg.get(), message);
  if (FAILED(hr)) return hr;
  hr = WriteBody(msg.get(), message, prepared);
  if (FAILED(hr)) return hr;
  hr = WriteAttachments(msg.get(), message);
  if (FAILED(hr)) return hr;
  // Runs when the message is complete but not stored yet, after the last step that could fail
  // before the save.
  if (g_beforeSave) g_beforeSave(message);
  return msg->SaveChanges(0);
}

namespace {

LONG RecipientType(const CTQRecipient& r) {
  return r.GetType() == TQRECIP_TO ? MAPI_TO : r.GetType() == TQRECIP_CC ? MAPI_CC : MAPI_BCC;
}

// A row of the recipient's type and display name, in one MAPI buffer.
HRESULT NameRow(const std::string& name, LONG type, SPropValue** props) {
  SPropValue* v = nullptr;
  if (FAILED(MAPIAllocateBuffer(2 * sizeof(SPropValue), reinterpret_cast<void**>(&v)))) return E_OUTOFMEMORY;
  v[0].ulPropTag = PR_RECIPIENT_TYPE;
  v[0].Value.l = type;
  v[1].ulPropTag = PR_DISPLAY_NAME;
  void* text = nullptr;
  // The text is tied to v, so a single MAPIFreeBuffer on v releases both, also from FreePadrlist.
  if (FAILED(MAPIAllocateMore(static_cast<ULONG>(name.size() + 1), v, &text))) {
    MAPIFreeBuffer(v);
    return E_OUTOFMEMORY;
  }
  std::memcpy(text, name.c_str(), name.size() + 1);
  v[1].Value.lpszA = static_cast<char*>(text);
  *props = v;
  return S_OK;
}

// The recipients other than the originator, as rows of an address list.
HRESULT NewRecipientList(const std::vector<const CTQRecipient*>& list, ADRLIST** out) {
  *out = nullptr;
  ADRLIST* adr = nullptr;
  HRESULT hr = MAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(static_cast<ULONG>(list.size()))),
                                  reinterpret_cast<void**>(&adr));
  if (FAILED(hr)) return hr;
  // Only the room is allocated here. cRows starts at 0 and goes up after a row is complete, so
  // FreePadrlist on a half-filled list does not touch unset rows.
  adr->cRows = 0;
  *out = adr;
  return S_OK;
}

std::vector<const CTQRecipient*> Addressees(CTQMessage* message) {
  std::vector<const CTQRecipient*> list;
  for (const auto& r : message->m_recipients)
    if (r->GetType() != TQRECIP_ORIGINATOR) list.push_back(r.get());
  return list;
}

}  // namespace

HRESULT WriteRecipients(IMAPISession* session, IMessage* newMessage, CTQMessage* message) {
  std::vector<const CTQRecipient*> list = Addressees(message);
  if (list.empty()) return S_OK;
  Ref<IAddrBook> book;
  // A missing session or address book is not an error: the recipients are then written with their
  // names alone.
  HRESULT bookHr = session ? session->OpenAddressBook(0, nullptr, AB_NO_DIALOG, book.put()) : E_FAIL;
  ADRLIST* adr = nullptr;
  HRESULT hr = NewRecipientList(list, &adr);
  if (FAILED(hr)) return hr;
  for (const CTQRecipient* r : list) {
    SPropValue* v = nullptr;
    if (FAILED(NameRow(r->GetName(), RecipientType(*r), &v))) break;
    adr->aRow[adr->cRows].ulAdrEntryPad = 0;
    adr->aRow[adr->cRows].cValues = 2;
    adr->aRow[adr->cRows].lpProps = v;
    ++adr->cRows;
  }
  if (adr->cRows != list.size()) {
    FreePadrlist(adr);
    return E_OUTOFMEMORY;
  }
  // Names that do not resolve are added with their display names only.
  if (SUCCEEDED(bookHr)) book->ResolveName(0, 0, nullptr, adr);
  hr = newMessage->ModifyRecipients(MODRECIP_ADD, adr);
  FreePadrlist(adr);
  return hr;
}

HRESULT WriteRecipients(RunCache& cache, IMessage* newMessage, CTQMessage* message) {
  std::vector<const CTQRecipient*> list = Addressees(message);
  if (list.empty()) return S_OK;
  ADRLIST* adr = nullptr;
  HRESULT hr = NewRecipientList(list, &adr);
  if (FAILED(hr)) return hr;
  for (const CTQRecipient* r : list) {
    SPropValue* v = nullptr;
    ULONG n = 0;
    if (FAILED(hr = cache.RecipientRow(r->GetName(), RecipientType(*r), &v, &n))) break;
    adr->aRow[adr->cRows].ulAdrEntryPad = 0;
    adr->aRow[adr->cRows].cValues = n;
    adr->aRow[adr->cRows].lpProps = v;
    ++adr->cRows;
  }
  if (adr->cRows != list.size()) {
    FreePadrlist(adr);
    return FAILED(hr) ? hr : E_OUTOFMEMORY;
  }
  hr = newMessage->ModifyRecipients(MODRECIP_ADD, adr);
  FreePadrlist(adr);
  return hr;
}

// ---- a run's look-ups

RunCache::~RunCache() {
  for (auto& [name, r] : m_names) MAPIFreeBuffer(r.props);
  if (m_book) m_book->Release();
}

// Resolves a name once and answers later calls from m_names. The caller owns the returned row,
// which WriteRecipients releases through FreePadrlist. On failure props is null and count is 0.
HRESULT RunCache::RecipientRow(const std::string& name, LONG type, SPropValue** props, ULONG* count) {
  *props = nullptr;
  *count = 0;
  auto it = m_names.find(name);
  if (it == m_names.end()) {
    if (!m_bookOpened) {
      // Set before the attempt, so a failed open is not repeated for each name.
      m_bookOpened = true;
      if (!m_session || FAILED(m_session->OpenAddressBook(0, nullptr, AB_NO_DIALOG, &m_book))) m_book = nullptr;
    }
    // The name alone, then the book's answer for it; a row of its own
    // resolves as it would among the message's other rows.
    ADRLIST* adr = nullptr;
    HRESULT hr = MAPIAllocateBuffer(static_cast<ULONG>(CbNewSRowSet(1)), reinterpret_cast<void**>(&adr));
    if (FAILED(hr)) return hr;
    adr->cRows = 0;
    SPropValue* v = nullptr;
    if (FAILED(hr = NameRow(name, MAPI_TO, &v))) {
      FreePadrlist(adr);
      return hr;
    }
    adr->aRow[0] = {0, 2, v};
    adr->cRows = 1;
    HRESULT resolved = m_book ? m_book->ResolveName(0, 0, nullptr, adr) : E_FAIL;
    // Unknown and ambiguous names are answers; other failures are asked again next time.
    bool answer = m_book && (SUCCEEDED(resolved) || resolved == MAPI_E_NOT_FOUND || resolved == MAPI_E_AMBIGUOUS_RECIP);
    // ResolveName may have replaced the row and its length, so both are read back from the list.
    // Clearing them in the list hands ownership to r and keeps FreePadrlist from releasing the
    // row.
    Resolved r{adr->aRow[0].lpProps, adr->aRow[0].cValues};
    adr->aRow[0].lpProps = nullptr;
    adr->aRow[0].cValues = 0;
    FreePadrlist(adr);
    if (!answer) {
      // Such a failure is not cached. The recipient gets a plain row of two properties this time.
      MAPIFreeBuffer(r.props);
      return NameRow(name, type, props) == S_OK ? (*count = 2, S_OK) : E_OUTOFMEMORY;
    }
    it = m_names.emplace(name, r).first;
  }
  // A copy of the kept row with this recipient's type.
  const Resolved& r = it->second;
  SPropValue* out = nullptr;
  if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(sizeof(SPropValue) * (r.count ? r.count : 1)),
                                reinterpret_cast<void**>(&out))))
    return E_OUTOFMEMORY;
  for (ULONG i = 0; i < r.count; ++i) {
    // PropCopyMore hangs strings and binaries on out, so the copy is freed as one buffer and
    // shares nothing with the cache.
    if (PropCopyMore(&out[i], &r.props[i], out) != S_OK) {
      MAPIFreeBuffer(out);
      return E_OUTOFMEMORY;
    }
    // The kept row was made with MAPI_TO, whatever the recipient was, so one name can serve as To
    // in one message and as Cc in another.
    if (out[i].ulPropTag == PR_RECIPIENT_TYPE) out[i].Value.l = type;
  }
  *props = out;
  *count = r.count;
  return S_OK;
}

// Keyed by the folder pointer, so a folder must stay open as long as the cache is in use; a new
// folder at the same address would get the old ids. A failed look-up is not stored.
HRESULT RunCache::NamedTags(IMAPIFolder* folder, ULONG* exchange01, ULONG* source) {
  auto it = m_tags.find(folder);
  if (it == m_tags.end()) {
    ULONG a = 0, b = 0;
    HRESULT hr = mboxporter::NamedTags(folder, &a, &b);
    if (FAILED(hr)) return hr;
    it = m_tags.emplace(folder, std::pair{a, b}).first;
  }
  *exchange01 = it->second.first;
  *source = it->second.second;
  return S_OK;
}

// Does the part of WriteBody's work that needs no message: compression, plain text and sync
// record. Each early return happens before ready is set from Take, and WriteBody then goes the
// full way, so giving up here costs time but not the body.
void PrepareBody(const CTQMessage& message, PreparedBody* out) {
  *out = PreparedBody{};
  if (!message.m_bodyPath.empty() || message.m_bodyRtf.empty()) return;
  if (message.m_bodyRtf.size() > tqlzfu::kMaxRawSize) return;
  if (tqlzfu::CompressRtf(message.m_bodyRtf.data(), message.m_bodyRtf.size(), false, &out->compressed) != tqlzfu::kOk)
    return;
  NewMessageSync sync(message.m_bodyRtf);
  bool updated = false;
  if (tqrtf::SyncRTFAndBody(sync, tqrtf::kSyncRtfChanged, &updated) != tqlzfu::kOk) return;
  out->ready = sync.Take(&out->plain, &out->record);
}

HRESULT WriteBody(IMessage* newMessage, CTQMessage* message, const PreparedBody* prepared) {
  if (prepared && prepared->ready) {
    // The same properties the steps below write, from the work done ahead.
    HRESULT hr = WriteWhole(newMessage, PR_RTF_COMPRESSED, prepared->compressed.data(), prepared->compressed.size(),
                            STGC_OVERWRITE);
    if (SUCCEEDED(hr)) hr = WriteWhole(newMessage, PR_BODY, prepared->plain.data(), prepared->plain.size(), 0);
    if (SUCCEEDED(hr)) {
      tqexchange::MessageSync sync(newMessage);
      hr = sync.WriteSyncProperties(prepared->record);
    }
    return FAILED(hr) ? hr : S_OK;
  }
  std::shared_ptr<tqexchange::PropertyStream> rtf;
  HRESULT hr = tqexchange::OpenPropertyStream(newMessage, PR_RTF_COMPRESSED, true, true, &rtf);
  if (FAILED(hr)) return hr;
  std::unique_ptr<tqlzfu::CodecStream> codec;
  hr = tqlzfu::CreateRTFCodecStream(rtf, tqlzfu::kModify, &codec);
  if (FAILED(hr)) return hr;
  auto put = [&](const char* data, size_t n) -> HRESULT {
    std::uint32_t written = 0;
    HRESULT r = codec->Write(data, static_cast<std::uint32_t>(n), &written);
    return SUCCEEDED(r) && written != n ? MAPI_E_NOT_ENOUGH_DISK : r;
  };
  // A file takes precedence over the RTF in memory. With neither, the stream is committed without
  // content.
  if (!message->m_bodyPath.empty()) {
    std::FILE* f = std::fopen(message->m_bodyPath.c_str(), "rb");
    if (!f) return E_FAIL;
    char block[4096];
    size_t n;
    while (SUCCEEDED(hr) && (n = std::fread(block, 1, sizeof block, f)) > 0) hr = put(block, n);
    // fread returns 0 at the end and on an error alike; ferror tells them apart and must be asked
    // before fclose.
    bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError) return E_FAIL;
  } else if (!message->m_bodyRtf.empty()) {
    hr = put(message->m_bodyRtf.data(), message->m_bodyRtf.size());
  }
  if (FAILED(hr)) return hr;
  // The order matters: the codec's commit passes its remaining compressed data to rtf, which is
  // then committed itself. Both are closed before the synchronisation works on the message.
  hr = codec->Commit(STGC_OVERWRITE);
  codec.reset();
  if (SUCCEEDED(hr)) hr = rtf->Commit(STGC_OVERWRITE);
  rtf.reset();
  if (FAILED(hr)) return hr;
  // The plain body from the RTF, with its sync record; from the RTF in
  // memory when the body was held there.
  bool updated = false;
  if (message->m_bodyPath.empty() && !message->m_bodyRtf.empty()) {
    WrittenRtfSync sync(newMessage, message->m_bodyRtf);
    hr = tqrtf::SyncRTFAndBody(sync, tqrtf::kSyncRtfChanged, &updated);
  } else {
    tqexchange::MessageSync sync(newMessage);
    hr = tqrtf::SyncRTFAndBody(sync, tqrtf::kSyncRtfChanged, &updated);
  }
  return FAILED(hr) ? hr : S_OK;
}

// Replaces PR_BODY by text taken from the stored RTF, without touching the sync properties. Saving
// the message is left to the caller. bytes is set only when the new body was committed.
HRESULT RebuildBodyText(IMessage* newMessage, ULONG* bytes) {
  *bytes = 0;
  std::shared_ptr<tqexchange::PropertyStream> rtf;
  HRESULT hr = tqexchange::OpenPropertyStream(newMessage, PR_RTF_COMPRESSED, false, false, &rtf);
  if (FAILED(hr)) return hr;
  std::unique_ptr<tqrtf::RtfTextReader> reader;
  hr = tqrtf::OpenRTFReadStream(rtf, &reader, nullptr, 0);
  std::string text;
  // kNotFound is let through with text still empty, so the body is rewritten as an empty one.
  if (hr != tqlzfu::kNotFound) {
    if (FAILED(hr)) return hr;
    hr = tqrtf::RtfTextReader::ReadAllText(*reader, &text);
    if (FAILED(hr)) return hr;
  }
  SizedSPropTagArray<1> tags = {1, {PR_BODY}};
  // Removes the old body first, so that none of it remains behind a shorter text; the result is
  // ignored, since there may be no body.
  newMessage->DeleteProps(tags.get(), nullptr);
  std::shared_ptr<tqexchange::PropertyStream> body;
  hr = tqexchange::OpenPropertyStream(newMessage, PR_BODY, true, true, &body);
  if (FAILED(hr)) return hr;
  std::uint32_t written = 0;
  hr = body->Write(text.data(), static_cast<std::uint32_t>(text.size()), &written);
  if (SUCCEEDED(hr) && written != text.size()) hr = MAPI_E_NOT_ENOUGH_DISK;
  if (SUCCEEDED(hr)) hr = body->Commit(0);
  if (SUCCEEDED(hr)) *bytes = written;
  return hr;
}

// The first failure ends the loop, and WriteMessage then returns without saving, so it stores no
// message with only part of its attachments.
HRESULT WriteAttachments(IMessage* newMessage, CTQMessage* message) {
  for (const auto& a : message->m_attachments) {
    Ref<IAttach> attach;
    ULONG num = 0;
    HRESULT hr = newMessage->CreateAttach(nullptr, 0, &num, attach.put());
    if (FAILED(hr)) return hr;
    std::string name = a->GetAttachName();
    SPropValue v[3]{};
    v[0].ulPropTag = PR_ATTACH_METHOD, v[0].Value.l = ATTACH_BY_VALUE;
    v[1].ulPropTag = PR_ATTACH_FILENAME, v[1].Value.lpszA = name.data();
    v[2].ulPropTag = PR_ATTACH_LONG_FILENAME, v[2].Value.lpszA = name.data();
    hr = attach->SetProps(3, v, nullptr);
    if (FAILED(hr)) return hr;
    ULONG size = 0;
    hr = StreamFileToProperty(attach.get(), PR_ATTACH_DATA_BIN, a->GetAttachPath(), &size);
    if (FAILED(hr)) return hr;
    // An attachment must be saved before its message, or the message's save does not include it.
    hr = attach->SaveChanges(0);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Copies a file into a property through a stream where the object offers one and as a single value
// otherwise. size reports the bytes stored, a string's terminator included, and stays 0 on
// failure.
HRESULT StreamFileToProperty(IMAPIProp* object, ULONG tag, const std::string& path, ULONG* size) {
  *size = 0;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return E_FAIL;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(f, std::fclose);
  struct stat st {};
  // The limit keeps the length within ULONG and leaves room for the four extra bytes added below.
  if (fstat(fileno(f), &st) != 0 || st.st_size < 0 || st.st_size > 0x7FFFFFF0) return E_FAIL;
  ULONG length = static_cast<ULONG>(st.st_size);
  ULONG type = PROP_TYPE(tag);
  if (type == PT_UNICODE && length % 2) return E_INVALIDARG;
  IUnknown* unknown = nullptr;
  HRESULT hr = object->OpenProperty(tag, &IID_IStream, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_WRITE,
                                    MAPI_CREATE | MAPI_MODIFY | MAPI_DEFERRED_ERRORS, &unknown);
  if (hr == MAPI_E_NO_SUPPORT || hr == E_NOINTERFACE || (SUCCEEDED(hr) && !unknown)) {
    // No stream for this property: the whole file set as its value.
    std::vector<char> data(length + 4, '\0');
    if (length && std::fread(data.data(), 1, length, f) != length) return E_FAIL;
    ULONG used = length;
    // The zeros behind the data end the string; they are counted only where the file brings none
    // itself. The three bytes abc count as 4, and abc with its own zero counts as 4 too.
    if ((type == PT_STRING8 && (length == 0 || data[length - 1] != 0))) used += 1;
    if (type == PT_UNICODE && (length < 2 || data[length - 1] != 0 || data[length - 2] != 0)) used += 2;
    SPropValue v{};
    v.ulPropTag = tag;
    if (type == PT_BINARY) {
      v.Value.bin.cb = length;
      v.Value.bin.lpb = reinterpret_cast<BYTE*>(data.data());
    } else if (type == PT_STRING8) {
      v.Value.lpszA = data.data();
    } else if (type == PT_UNICODE) {
      v.Value.lpszW = reinterpret_cast<char16_t*>(data.data());
    } else {
      return E_INVALIDARG;
    }
    SPropProblemArray* problems = nullptr;
    hr = object->SetProps(1, &v, &problems);
    bool problem = problems && problems->cProblem;
    MAPIFreeBuffer(problems);
    if (FAILED(hr)) return hr;
    if (problem) return E_FAIL;
    *size = used;
    return S_OK;
  }
  if (FAILED(hr)) return E_FAIL;
  Ref<IStream> stream(static_cast<IStream*>(unknown));
  hr = stream->SetSize(length);
  if (FAILED(hr)) return hr;
  char block[65536];
  ULONG total = 0;
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) {
    ULONG written = 0;
    hr = stream->Write(block, static_cast<ULONG>(n), &written);
    if (FAILED(hr)) return hr;
    if (written != n) return MAPI_E_NOT_ENOUGH_DISK;
    total += written;
  }
  if (std::ferror(f)) return E_FAIL;
  if (type == PT_STRING8 || type == PT_UNICODE) {
    // Strings end in a terminating zero.
    static const char zeros[2] = {0, 0};
    ULONG w = 0;
    hr = stream->Write(zeros, type == PT_UNICODE ? 2 : 1, &w);
    if (FAILED(hr)) return hr;
    total += w;
  }
  hr = stream->Commit(0);
  if (FAILED(hr)) return hr;
  // The length was measured before the copy, so a file that grew or shrank meanwhile is caught
  // here. Strings are exempt because total includes their terminator.
  if (total != length && type == PT_BINARY) return MAPI_E_NOT_ENOUGH_DISK;
  *size = total;
  return S_OK;
}

}  // namespace mboxporter
