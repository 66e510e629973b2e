// The Exchange session: logon to a profile (falling back to the default
// profile for an empty name), logoff, and creating a folder as a database.
#include "drivers/exchange/mapidil/exsession.h"

#include <string>

#include "drivers/exchange/mapidil/exmapierror.h"
#include "drivers/exchange/mapidil/expath.h"
#include "foundation/ctqutils/tqresult.h"
#include "platform/mapi/extended/internal.h"

using namespace tqmapix;
using tqmapix::impl::Ref;

// Logs on to a MAPI profile, logs off again and creates folders in a named message store. Open
// must succeed before CreateDatabase can work, because a non-null m_session is what marks the
// session as usable. m_initialised records separately that MAPIInitialize succeeded, so that each
// success is matched by one MAPIUninitialize, either in a failed Open or in Close. The destructor
// calls Close if either is still set.
CTQSessionEx::CTQSessionEx(TQConnectionType type, const char* sessionName, const char* userId,
                           const char* password)
    : CTQSession(type, sessionName, userId, password), m_state(TQ_NOT_LOGGED_ON) {}

CTQSessionEx::~CTQSessionEx() {
  if (m_session || m_initialised) Close();
}

void CTQSessionEx::SetNativeErrorText(const char* text) {
  std::string full = "[Exchange Driver, Session] ";
  full += text ? text : "";
  CTQSession::SetNativeErrorText(full.c_str());
}

// Calls the base class setter by its qualified name, so the driver prefix added by the override
// above does not appear in these messages.
void CTQSessionEx::SetPlainError(TQLong native, TQLong dil, const std::string& text) {
  SetNativeErrorCode(native);
  SetDILErrorCode(dil);
  CTQSession::SetNativeErrorText(text.c_str());
}

namespace {

// The display name of the profile marked as default, empty when none is.
HRESULT DefaultProfileName(std::string& name) {
  Ref<IProfAdmin> admin;
  HRESULT hr = MAPIAdminProfiles(0, admin.put());
  if (FAILED(hr)) return hr;
  Ref<IMAPITable> table;
  hr = admin->GetProfileTable(0, table.put());
  if (FAILED(hr)) return hr;
  // The order of the columns fixes the indexes used below: p[0] is the display name and p[1] the
  // default flag.
  SizedSPropTagArray<2> columns = {2, {PR_DISPLAY_NAME, PR_DEFAULT_PROFILE}};
  if (FAILED(table->SetColumns(columns.get(), 0))) return S_OK;
  for (;;) {
    SRowSet* rows = nullptr;
    if (FAILED(table->QueryRows(1, 0, &rows)) || !rows) break;
    bool found = false, empty = rows->cRows == 0;
    if (!empty && rows->aRow[0].cValues >= 2) {
      const SPropValue* p = rows->aRow[0].lpProps;
      // MAPI returns a property that a row lacks with an error type in its tag, so both tags are
      // checked before the values are read.
      if (p[1].ulPropTag == PR_DEFAULT_PROFILE && p[1].Value.b && PROP_TYPE(p[0].ulPropTag) == PT_STRING8) {
        // The name is copied into the string before FreeProws releases the row that holds it.
        name = p[0].Value.lpszA;
        found = true;
      }
    }
    FreeProws(rows);
    if (found || empty) break;
  }
  return S_OK;
}

}  // namespace

TQLong CTQSessionEx::Open() {
  std::string profile = GetSessionName();
  if (m_session) {
    SetPlainError(1, TQ_ALREADY_PRESENT, " Session is already Opened for Profile <" + profile + ">");
    return TQ_ALREADY_PRESENT;
  }
  MAPIINIT_0 init{0, MAPI_NT_SERVICE};
  // A failed initialisation does not stop the logon; the result only decides whether
  // MAPIUninitialize is owed later.
  m_initResult = MAPIInitialize(&init);
  m_initialised = SUCCEEDED(m_initResult);
  std::string password = GetPassword();
  HRESULT hr = MAPILogonEx(0, profile.data(), password.data(),
                           MAPI_NEW_SESSION | MAPI_EXPLICIT_PROFILE | MAPI_EXTENDED | MAPI_NO_MAIL, &m_session);
  // Only an empty name falls back to the default profile. A named profile that cannot be opened is
  // an error, not replaced by another one.
  if (FAILED(hr) && profile.empty()) {
    std::string name;
    if (SUCCEEDED(DefaultProfileName(name))) {
      profile = name;
      m_session = nullptr;
      hr = MAPILogonEx(0, profile.data(), password.data(), MAPI_ALLOW_OTHERS | MAPI_NO_MAIL, &m_session);
    }
  }
  if (FAILED(hr) || !m_session) {
    if (m_session) m_session->Release();
    m_session = nullptr;
    // A failed logon leaves the layer as it found it.
    if (m_initialised) MAPIUninitialize();
    m_initialised = false;
    m_state = TQ_NOT_CONNECTED;
    SetPlainError(hr, TQ_NOT_CONNECTED, " Failed to login to profile <" + profile + ">");
    return TQ_NOT_CONNECTED;
  }
  m_state = TQ_SUCCESS;
  return TQ_SUCCESS;
}

TQLong CTQSessionEx::Close() {
  TQLong result = TQ_SUCCESS;
  if (!m_session || m_state == TQ_NOT_LOGGED_ON) {
    SetPlainError(1, m_state, "Invalid Session");
    result = TQ_FAILURE;
  } else {
    HRESULT hr = m_session->Logoff(0, 0, 0);
    if (FAILED(hr)) SetPlainError(1, m_state, tqexchange::MapiErrorText(m_session, hr, tqexchange::ErrorForm::kDashed));
  }
  // Runs even if there was no valid session or Logoff failed. The session is released before
  // MAPIUninitialize because its interface must not outlive the layer.
  if (m_session) m_session->Release();
  m_session = nullptr;
  if (m_initialised) MAPIUninitialize();
  m_initialised = false;
  return result;
}

TQLong CTQSessionEx::CreateDatabase(const char* storeName, const char* path) {
  std::string store = storeName ? storeName : "";
  std::string given = path ? path : "";
  auto fail = [&](const std::string& text) {
    SetPlainError(1, TQ_FAILURE, text);
    return TQ_FAILURE;
  };
  if (!m_session) return fail("Invalid Session");
  ULONG cb = 0;
  ENTRYID* eid = nullptr;
  // The store is found by name first; a null entry identifier counts as not found and ends in the
  // same error as a store that will not open.
  HRESULT hr = tqexchange::FindStoreByName(m_session, store, &cb, &eid);
  Ref<IMsgStore> msgStore;
  if (SUCCEEDED(hr) && eid) hr = m_session->OpenMsgStore(0, cb, eid, nullptr, MDB_NO_DIALOG | MAPI_BEST_ACCESS, msgStore.put());
  if (eid) MAPIFreeBuffer(eid);
  if (FAILED(hr) || !msgStore.get()) return fail("Error Openning Message Store <" + store + ">");
  // Paths start at the IPM subtree. "Sales\1998" becomes "@PR_IPM_SUBTREE_ENTRYID\Sales\1998",
  // which splits into the parent ending in "Sales" and the new name "1998". A backslash is present
  // in every case, so the search for the last one succeeds.
  std::string full = "@PR_IPM_SUBTREE_ENTRYID";
  if (given.empty() || given[0] != '\\') full += "\\";
  full += given;
  std::size_t cut = full.find_last_of('\\');
  std::string parentPath = full.substr(0, cut);
  std::string name = full.substr(cut + 1);
  Ref<IMAPIFolder> parent;
  hr = tqexchange::OpenFolderByPath(msgStore.get(), '\\', parentPath, parent.put());
  // An empty path, or one ending in a backslash, leaves no name and is refused here. The parent
  // must already exist, as only the last part of the path is created.
  if (FAILED(hr) || !parent.get() || name.empty()) return fail("Invalid Parent Path <" + full + ">");
  Ref<IMAPIFolder> created;
  // The flags are 0, without OPEN_IF_EXISTS, so a folder of that name already in the parent makes
  // the call fail.
  hr = parent->CreateFolder(FOLDER_GENERIC, name.data(), nullptr, nullptr, 0, created.put());
  if (FAILED(hr)) return fail(tqexchange::MapiErrorText(parent.get(), hr, tqexchange::ErrorForm::kDashed));
  return TQ_SUCCESS;
}
