// The user's identity and the global address list through the program's session.
#include "migration/app/mapiidentity.h"

#include <strings.h>

#include <cstring>

#include "platform/mapi/extended/internal.h"

using namespace tqmapix;
using tqmapix::impl::Ref;

namespace migtools {

namespace {
// FindGlobalAddressList compares all 16 bytes with a container's PR_AB_PROVIDER_ID, so a change to
// one byte makes the lookup fail.
const BYTE kExchangeAbProvider[16] = {0xDC, 0xA7, 0x40, 0xC8, 0xC0, 0x42, 0x10, 0x1A,
                                      0xB4, 0xB9, 0x08, 0x00, 0x2B, 0x2F, 0xE1, 0x82};

// Copies n bytes and adds a terminator, so empty text still yields a valid one-byte buffer.
// MAPIAllocateBuffer is used because callers free the result with MAPIFreeBuffer. On failure *out
// is left untouched, which is why the public readers set it to null first.
HRESULT CopyText(const char* s, size_t n, char** out) {
  void* buf = nullptr;
  if (FAILED(MAPIAllocateBuffer(static_cast<ULONG>(n + 1), &buf))) return E_OUTOFMEMORY;
  std::memcpy(buf, s, n);
  static_cast<char*>(buf)[n] = 0;
  *out = static_cast<char*>(buf);
  return S_OK;
}

HRESULT ReadIdentityText(IMAPISession* session, ULONG tag, std::string* out) {
  Ref<IMailUser> user;
  HRESULT hr = OpenIdentityUser(session, user.put());
  if (FAILED(hr)) return hr;
  SPropTagArray tags{1, {tag}};
  ULONG n = 0;
  SPropValue* v = nullptr;
  hr = user->GetProps(&tags, 0, &n, &v);
  // MAPI_W_ERRORS_RETURNED is a success code, so FAILED alone would let it through. A property
  // that could not be read comes back with an error-typed tag, and its value must not be used as a
  // string pointer; the tag comparison rules that out.
  if (FAILED(hr) || hr == MAPI_W_ERRORS_RETURNED || n != 1 || v[0].ulPropTag != tag) {
    MAPIFreeBuffer(v);
    return FAILED(hr) ? hr : E_FAIL;
  }
  *out = v[0].Value.lpszA;
  MAPIFreeBuffer(v);
  return S_OK;
}
}  // namespace

// Filters the address book's container hierarchy by provider and flags, then copies the entry id
// of the single match. On failure the outputs stay 0 and null.
HRESULT FindGlobalAddressList(IAddrBook* book, ULONG* cb, ENTRYID** eid) {
  *cb = 0;
  *eid = nullptr;
  ULONG type = 0;
  IUnknown* u = nullptr;
  // A zero-length entry id opens the root container of the address book.
  HRESULT hr = book->OpenEntry(0, nullptr, nullptr, MAPI_DEFERRED_ERRORS, &type, &u);
  if (FAILED(hr)) return hr;
  Ref<IABContainer> root(static_cast<IABContainer*>(u));
  if (type != MAPI_ABCONT) return E_FAIL;
  Ref<IMAPITable> table;
  hr = root->GetHierarchyTable(CONVENIENT_DEPTH | MAPI_DEFERRED_ERRORS, table.put());
  if (FAILED(hr)) return hr;
  BYTE provider[16];
  std::memcpy(provider, kExchangeAbProvider, 16);
  SPropValue pv[2]{};
  pv[0].ulPropTag = PR_AB_PROVIDER_ID;
  pv[0].Value.bin = {16, provider};
  pv[1].ulPropTag = PR_AB_CONTAINER_FLAGS;
  // The test is equality, not a bit mask, so a container with any flag set is left out.
  pv[1].Value.l = 0;
  SRestriction parts[2]{};
  parts[0].rt = parts[1].rt = RES_PROPERTY;
  parts[0].res.resProperty = {RELOP_EQ, PR_AB_PROVIDER_ID, &pv[0]};
  parts[1].res.resProperty = {RELOP_EQ, PR_AB_CONTAINER_FLAGS, &pv[1]};
  SRestriction both{};
  both.rt = RES_AND;
  both.res.resAnd = {2, parts};
  SizedSPropTagArray<1> cols = {1, {PR_ENTRYID}};
  SRowSet* rows = nullptr;
  hr = HrQueryAllRows(table.get(), cols.get(), &both, nullptr, 0, &rows);
  if (FAILED(hr)) return hr;
  hr = E_FAIL;
  // No match and several matches both end in E_FAIL rather than a guess. The tag check covers a
  // row whose entry id could not be supplied.
  if (rows->cRows == 1 && rows->aRow[0].lpProps[0].ulPropTag == PR_ENTRYID) {
    const SBinary& b = rows->aRow[0].lpProps[0].Value.bin;
    void* copy = nullptr;
    // The id is copied because FreeProws releases the row memory it lies in.
    if (SUCCEEDED(MAPIAllocateBuffer(b.cb ? b.cb : 1, &copy))) {
      std::memcpy(copy, b.lpb, b.cb);
      *cb = b.cb;
      *eid = static_cast<ENTRYID*>(copy);
      hr = S_OK;
    }
  }
  FreeProws(rows);
  return hr;
}

HRESULT OpenIdentityUser(IMAPISession* session, IMailUser** user) {
  *user = nullptr;
  if (!session) return E_INVALIDARG;
  ULONG cb = 0;
  ENTRYID* eid = nullptr;
  HRESULT hr = session->QueryIdentity(&cb, &eid);
  if (FAILED(hr)) return hr;
  ULONG type = 0;
  IUnknown* u = nullptr;
  hr = session->OpenEntry(cb, eid, &IID_IMailUser, MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS, &type, &u);
  // Freed before hr is examined, so the identity's entry id is released whether or not the open
  // succeeded.
  MAPIFreeBuffer(eid);
  if (FAILED(hr)) return hr;
  *user = static_cast<IMailUser*>(u);
  return S_OK;
}

HRESULT ReadIdentityAddress(IMAPISession* session, char** text) {
  *text = nullptr;
  std::string address;
  HRESULT hr = ReadIdentityText(session, PR_EMAIL_ADDRESS, &address);
  if (FAILED(hr)) return hr;
  return CopyText(address.data(), address.size(), text);
}

// Cuts the name at its last slash: "/o=Org/cn=EX1/cn=MTA" gives the first 13 characters,
// "/o=Org/cn=EX1". On false, *server is unchanged.
bool HomeServerOfAgent(const char* agent, std::string* server) {
  const char* last = std::strrchr(agent, '/');
  if (!last || strncasecmp(last, "/cn=", 4) != 0) return false;
  server->assign(agent, static_cast<size_t>(last - agent));
  return true;
}

HRESULT ReadHomeServerName(IMAPISession* session, char** text) {
  *text = nullptr;
  std::string agent, server;
  HRESULT hr = ReadIdentityText(session, PR_EMS_AB_HOME_MTA, &agent);
  if (FAILED(hr)) return hr;
  if (!HomeServerOfAgent(agent.c_str(), &server)) return E_FAIL;
  return CopyText(server.data(), server.size(), text);
}

}  // namespace migtools
