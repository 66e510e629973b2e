// The form manager: forms are associated messages of a folder whose
// property 0x6800001E holds the form's message class; their property
// definitions are the form_props rows of the store.
#include <cstring>

#include "platform/mapi/extended/objects.h"

namespace tqmapix::impl {
namespace {

// Goes to the ErrorBook of the three classes below, which keeps the bare pointer, so this must
// point to text that lives as long as the process, as a literal does.
const char* kComponent = "Form manager";

// The associated messages of a folder that are forms of that class.
std::vector<std::int64_t> FormsOf(StoreDb& db, std::int64_t folder, const std::string& cls) {
  std::vector<std::int64_t> out;
  // A message whose properties cannot be loaded is passed over, so one damaged message does not
  // hide the other forms of the folder.
  for (const MessageRow& m : db.Messages(folder, true)) {
    PropMap props;
    if (FAILED(db.LoadProps(kPropMessage, m.id, props))) continue;
    auto it = props.find(PROP_ID(PR_FORM_MESSAGE_CLASS));
    // The map is keyed by id alone, so the property may be stored under any type; the check keeps
    // a binary value, which also lives in s, from being compared as text. The comparison ignores
    // case: "ipm.note" finds "IPM.Note".
    if (it != props.end() && (it->second.type == PT_STRING8 || it->second.type == PT_UNICODE) &&
        CompareText(it->second.s, cls) == 0)
      out.push_back(m.id);
  }
  return out;
}

// One form found by FormMgr. It shares ownership of the store database, so it stays usable after
// the caller has released the folder. m_class is the class that matched, which can be shorter than
// the class asked for.
class FormInfo : public Object<IMAPIFormInfo> {
 public:
  FormInfo(std::shared_ptr<StoreDb> db, std::int64_t message, std::string cls)
      : m_db(std::move(db)), m_message(message), m_class(std::move(cls)), m_errors(kComponent) {}

  HRESULT GetLastError(HRESULT hr, ULONG, MAPIERROR** error) override { return m_errors.Get(hr, error); }
  const char* MessageClass() const override { return m_class.c_str(); }

  // Reads the definitions from the store at each call and builds the whole answer under one root,
  // so the caller frees it with a single MAPIFreeBuffer. On failure *props stays null.
  HRESULT CalcFormPropSet(ULONG, SMAPIFormPropArray** props) override {
    if (InitCount() == 0) return MAPI_E_NOT_INITIALIZED;
    if (!props) return E_INVALIDARG;
    *props = nullptr;
    std::vector<FormProp> defs = m_db->FormProps(m_message);
    void* root = nullptr;
    // The array is sized from the offset of its first element, with room for at least one, so a
    // form without definitions still yields a full structure with cProps 0.
    ULONG size = static_cast<ULONG>(offsetof(SMAPIFormPropArray, aFormProp) +
                                    sizeof(SMAPIFormProp) * (defs.empty() ? 1 : defs.size()));
    if (MAPIAllocateBuffer(size, &root) != S_OK) return E_OUTOFMEMORY;
    std::memset(root, 0, size);
    auto* arr = static_cast<SMAPIFormPropArray*>(root);
    arr->cProps = static_cast<ULONG>(defs.size());
    // Chains the block to root. That is why the failure paths below free root alone and still give
    // back the names and GUIDs of earlier entries.
    auto more = [&](std::size_t n) -> void* {
      void* p = nullptr;
      return MAPIAllocateMore(static_cast<ULONG>(n), root, &p) == S_OK ? p : nullptr;
    };
    for (std::size_t k = 0; k < defs.size(); ++k) {
      SMAPIFormProp& fp = arr->aFormProp[k];
      const FormProp& d = defs[k];
      fp.ulFlags = d.flags;
      fp.nPropType = d.type;
      auto* g = static_cast<GUID*>(more(sizeof(GUID)));
      auto* text = static_cast<char*>(more(d.displayName.size() + 1));
      if (!g || !text) {
        MAPIFreeBuffer(root);
        return E_OUTOFMEMORY;
      }
      *g = d.guid;
      fp.nmid.lpguid = g;
      fp.nmid.ulKind = d.kind;
      // The kind decides which member of the union is filled; a reader must test ulKind before
      // touching either one.
      if (d.kind == MNID_STRING) {
        std::u16string w = Utf8ToUtf16(d.name);
        // Room for the UTF-16 units and the terminator, two bytes apiece: a name of 3 units takes
        // 8 bytes.
        auto* s = static_cast<char16_t*>(more((w.size() + 1) * 2));
        if (!s) {
          MAPIFreeBuffer(root);
          return E_OUTOFMEMORY;
        }
        std::memcpy(s, w.c_str(), (w.size() + 1) * 2);
        fp.nmid.Kind.lpwstrName = s;
      } else {
        fp.nmid.Kind.lID = d.lid;
      }
      std::memcpy(text, d.displayName.c_str(), d.displayName.size() + 1);
      fp.pszDisplayName = text;
    }
    *props = arr;
    return S_OK;
  }

 protected:
  bool Accepts(const IID& iid) const override { return iid == IID_IMAPIFormInfo; }

 private:
  std::shared_ptr<StoreDb> m_db;
  std::int64_t m_message;
  std::string m_class;
  ErrorBook m_errors;
};

// The forms library of one folder. It holds its own reference on the folder from construction to
// destruction, independent of the reference of whoever created it.
class FormContainer : public Object<IMAPIFormContainer> {
 public:
  FormContainer(IMAPIFolder* folder, std::shared_ptr<StoreDb> db, std::int64_t id)
      : m_folder(folder), m_db(std::move(db)), m_id(id), m_errors(kComponent) {
    m_folder->AddRef();
  }
  HRESULT GetLastError(HRESULT hr, ULONG, MAPIERROR** error) override { return m_errors.Get(hr, error); }

  // Removes every form whose class equals the one given, ignoring case; unlike ResolveMessageClass
  // it does not fall back to a parent class. The removals share one transaction, so if one fails
  // the rollback keeps all the forms.
  HRESULT RemoveForm(LPSTR messageClass) override {
    if (InitCount() == 0) return MAPI_E_NOT_INITIALIZED;
    if (!messageClass || !*messageClass) return E_INVALIDARG;
    // Consulted before the store is read or changed, so an injected failure leaves the forms as
    // they were.
    HRESULT hr = Injected("IMAPIFormContainer::RemoveForm");
    if (hr != S_OK) return m_errors.Fail(hr, "Removing the form failed");
    std::vector<std::int64_t> forms = FormsOf(*m_db, m_id, messageClass);
    if (forms.empty()) return m_errors.Fail(MAPI_E_NOT_FOUND, "No form of class \"" + std::string(messageClass) + "\"");
    if (!m_db->Begin()) return m_errors.Fail(E_FAIL, "The store is busy");
    for (std::int64_t id : forms)
      if (!m_db->RemoveMessage(id)) {
        m_db->Rollback();
        return m_errors.Fail(E_FAIL, "Removing the form failed");
      }
    if (!m_db->Commit()) return m_errors.Fail(E_FAIL, "Removing the form failed");
    return S_OK;
  }

 protected:
  ~FormContainer() override { m_folder->Release(); }
  bool Accepts(const IID& iid) const override { return iid == IID_IMAPIFormContainer; }

 private:
  IMAPIFolder* m_folder;
  std::shared_ptr<StoreDb> m_db;
  std::int64_t m_id;
  ErrorBook m_errors;
};

// Finds forms by class and opens the forms library of a folder. It keeps the session referenced
// for as long as it lives.
class FormMgr : public Object<IMAPIFormMgr> {
 public:
  explicit FormMgr(IMAPISession* session) : m_session(session), m_errors(kComponent) { m_session->AddRef(); }
  HRESULT GetLastError(HRESULT hr, ULONG, MAPIERROR** error) override { return m_errors.Get(hr, error); }

  HRESULT ResolveMessageClass(LPSTR messageClass, ULONG flags, IMAPIFolder* folder, IMAPIFormInfo** info) override {
    if (InitCount() == 0) return MAPI_E_NOT_INITIALIZED;
    if (!messageClass || !info) return E_INVALIDARG;
    *info = nullptr;
    // Flags other than the exact match are refused, not ignored.
    if (flags & ~MAPIFORM_EXACTMATCH) return MAPI_E_NO_SUPPORT;
    if (!folder) return m_errors.Fail(MAPI_E_NOT_FOUND, "No folder to look for forms in");
    std::int64_t id = 0;
    std::shared_ptr<StoreDb> db = FolderStore(folder, id);
    if (!db) return E_INVALIDARG;
    HRESULT hr = Injected("IMAPIFormMgr::ResolveMessageClass");
    if (hr != S_OK) return m_errors.Fail(hr, "Resolving the message class failed");
    std::string cls = messageClass;
    // Walks from the class asked to its parents by cutting the last dotted part: "IPM.Note.Offer",
    // then "IPM.Note", then "IPM". The first class with a form wins. With MAPIFORM_EXACTMATCH the
    // loop ends after one pass.
    while (true) {
      std::vector<std::int64_t> forms = FormsOf(*db, id, cls);
      if (!forms.empty()) {
        *info = new FormInfo(db, forms.front(), cls);
        return S_OK;
      }
      auto dot = cls.rfind('.');
      if ((flags & MAPIFORM_EXACTMATCH) || dot == std::string::npos) break;
      cls.resize(dot);
    }
    // Names the class the caller asked for, since cls has been shortened by now.
    return m_errors.Fail(MAPI_E_NOT_FOUND, "No form for class \"" + std::string(messageClass) + "\"");
  }

  HRESULT OpenFormContainer(ULONG registry, IUnknown* folder, IMAPIFormContainer** container) override {
    if (InitCount() == 0) return MAPI_E_NOT_INITIALIZED;
    if (!container) return E_INVALIDARG;
    *container = nullptr;
    if (registry != HFRMREG_FOLDER) return m_errors.Fail(MAPI_E_NO_SUPPORT, "Only folder form libraries are kept");
    if (!folder) return E_INVALIDARG;
    IMAPIFolder* f = nullptr;
    // A successful query adds a reference to f, which each path from here on has to release.
    if (FAILED(folder->QueryInterface(IID_IMAPIFolder, reinterpret_cast<void**>(&f)))) return E_INVALIDARG;
    std::int64_t id = 0;
    std::shared_ptr<StoreDb> db = FolderStore(f, id);
    if (!db) {
      f->Release();
      return E_INVALIDARG;
    }
    *container = new FormContainer(f, std::move(db), id);
    // Gives back the reference from QueryInterface; the container took its own in its constructor.
    f->Release();
    return S_OK;
  }

 protected:
  ~FormMgr() override { m_session->Release(); }
  bool Accepts(const IID& iid) const override { return iid == IID_IMAPIFormMgr; }

 private:
  IMAPISession* m_session;
  ErrorBook m_errors;
};

}  // namespace
}  // namespace tqmapix::impl

namespace tqmapix {

// The manager starts with a reference count of one, which belongs to the caller. *manager is
// cleared before the check for initialization, so that failure leaves it null too.
HRESULT MAPIOpenFormMgr(IMAPISession* session, IMAPIFormMgr** manager) {
  if (!session || !manager) return E_INVALIDARG;
  *manager = nullptr;
  if (impl::InitCount() == 0) return MAPI_E_NOT_INITIALIZED;
  *manager = new impl::FormMgr(session);
  return S_OK;
}

}  // namespace tqmapix
