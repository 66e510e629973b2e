// Store and folder look-ups by display name and by path.
#include "drivers/exchange/mapidil/expath.h"

#include <cstring>

#include "platform/mapi/extended/internal.h"

using namespace tqmapix;
using tqmapix::impl::Ref;

namespace tqexchange {

namespace {

// Turns store and folder names into entry identifiers and opens folders by path. The name look-ups
// read a MAPI table or a store property, free what they read and hand the identifier out in a
// buffer of its own. OpenFolderByPath ties them together: a leading "@" component is tried as a
// special folder, and FindFolderByPath walks the remaining components, asking FindChildFolder for
// one level at a time. The look-ups set their outputs to zero and null before searching, so a name
// that is not found leaves the caller nothing to free.
constexpr const char* kSubtree = "@PR_IPM_SUBTREE_ENTRYID";

struct SpecialRoot {
  const char* name;
  ULONG tag;
};
// Tag 0 marks the inbox, which is asked for as a receive folder and not read from a property. The
// other tags end in 0x0102, the binary property type, so their values can be read through
// Value.bin.
constexpr SpecialRoot kSpecialRoots[] = {
    {"@PR_IPM_INBOX_ENTRYID", 0},
    {"@PR_IPM_SUBTREE_ENTRYID", 0x35E00102},
    {"@PR_IPM_OUTBOX_ENTRYID", 0x35E20102},
    {"@PR_IPM_WASTEBASKET_ENTRYID", 0x35E30102},
    {"@PR_IPM_SENTMAIL_ENTRYID", 0x35E40102},
    {"@PR_IPM_PUBLIC_FOLDERS_ENTRYID", 0x66310102},
    {"@PR_IPM_FAVORITES_ENTRYID", 0x66300102},
    {"@PR_NON_IPM_SUBTREE_ENTRYID", 0x66200102},
    {"@PR_GW_MTSIN_ENTRYID", 0x66280102},
    {"@PR_GW_MTSOUT_ENTRYID", 0x66290102},
    {"@PR_VIEWS_ENTRYID", 0x35E50102},
    {"@PR_DEFAULT_VIEW_ENTRYID", 0x36160102},
    {"@PR_COMMON_VIEWS_ENTRYID", 0x35E60102},
    {"@PR_FINDER_ENTRYID", 0x35E70102},
    {"@PR_HEADER_FOLDER_ENTRYID", 0x3E0A0102},
    {"@PR_SCHEDULE_FOLDER_ENTRYID", 0x661E0102},
    {"@PR_IPM_DAF_ENTRYID", 0x661F0102},
    {"@PR_EFORMS_REGISTRY_ENTRYID", 0x66210102},
    {"@PR_SPLUS_FREE_BUSY_ENTRYID", 0x66220102},
    {"@PR_OFFLINE_ADDRBOOK_ENTRYID", 0x66230102},
    {"@PR_EFORMS_FOR_LOCALE_ENTRYID", 0x66240102},
    {"@PR_FREE_BUSY_FOR_LOCAL_SITE_ENTRYID", 0x66250102},
    {"@PR_ADDRBOOK_FOR_LOCAL_SITE_ENTRYID", 0x66260102},
};

bool SameText(const std::string& a, const std::string& b) { return impl::CompareText(a, b) == 0; }

// Writes the outputs only once the allocation has succeeded, so on failure the caller's zero and
// null stay in place.
HRESULT CopyEntryId(const SBinary& bin, ULONG* cb, ENTRYID** eid) {
  void* out = nullptr;
  // An empty identifier still gets one byte, so success means a real buffer that the caller can
  // free like any other.
  HRESULT hr = MAPIAllocateBuffer(bin.cb ? bin.cb : 1, &out);
  if (FAILED(hr)) return hr;
  if (bin.cb) std::memcpy(out, bin.lpb, bin.cb);
  *cb = bin.cb;
  *eid = static_cast<ENTRYID*>(out);
  return S_OK;
}

}  // namespace

// Both "Projects" and "\Projects" become "@PR_IPM_SUBTREE_ENTRYID\Projects". A path that came out
// of here passes through unchanged a second time.
std::string NormaliseFolderPath(const std::string& path) {
  if (path.empty() || path.find(kSubtree) != std::string::npos) return path;
  return std::string(kSubtree) + (path[0] == '\\' ? "" : "\\") + path;
}

// With a backslash as separator, "\A\\B\" gives "A" and "B"; a text made of separators alone gives
// an empty list.
std::vector<std::string> SplitPath(const std::string& text, const std::string& separators) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = text.find_first_not_of(separators, i);
    if (start == std::string::npos) break;
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    i = end;
  }
  return parts;
}

// A true result with tag 0 is a valid answer (the inbox), so callers have to test the return value
// and not the tag. On false the tag is left untouched.
bool SpecialRootTag(const std::string& name, ULONG* tag) {
  if (name.size() > 260) return false;
  for (const SpecialRoot& r : kSpecialRoots)
    if (SameText(name, r.name)) {
      *tag = r.tag;
      return true;
    }
  return false;
}

// Leaves the matching to the table through a restriction and accepts exactly one row: no match and
// two matches both end as MAPI_E_NOT_FOUND.
HRESULT FindStoreByName(IMAPISession* session, const std::string& name, ULONG* cb, ENTRYID** eid) {
  *cb = 0;
  *eid = nullptr;
  Ref<IMAPITable> table;
  HRESULT hr = session->GetMsgStoresTable(0, table.put());
  if (FAILED(hr)) return hr;
  // The property value takes a writable pointer, hence the local copy; it has to live until the
  // query below has run.
  std::string wanted = name;
  SPropValue value{};
  value.ulPropTag = PR_DISPLAY_NAME;
  value.Value.lpszA = wanted.data();
  SRestriction r{};
  r.rt = RES_PROPERTY;
  r.res.resProperty = {RELOP_EQ, PR_DISPLAY_NAME, &value};
  SizedSPropTagArray<1> columns = {1, {PR_ENTRYID}};
  SRowSet* rows = nullptr;
  hr = HrQueryAllRows(table.get(), columns.get(), &r, nullptr, 0, &rows);
  if (FAILED(hr)) return hr;
  // A name two stores share names neither.
  if (rows->cRows == 1 && rows->aRow[0].lpProps[0].ulPropTag == PR_ENTRYID)
    hr = CopyEntryId(rows->aRow[0].lpProps[0].Value.bin, cb, eid);
  else
    hr = MAPI_E_NOT_FOUND;
  FreeProws(rows);
  return hr;
}

// Looks through the stores for the one flagged as default. The column order fixes the places in a
// row: p[0] is the flag, p[1] the identifier.
HRESULT FindDefaultStore(IMAPISession* session, ULONG* cb, ENTRYID** eid) {
  *cb = 0;
  *eid = nullptr;
  Ref<IMAPITable> table;
  HRESULT hr = session->GetMsgStoresTable(0, table.put());
  if (FAILED(hr)) return hr;
  SizedSPropTagArray<2> columns = {2, {PR_DEFAULT_STORE, PR_ENTRYID}};
  SRowSet* rows = nullptr;
  hr = HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, &rows);
  if (FAILED(hr)) return hr;
  // From here on hr holds the answer of the search, so a loop that matches nothing reports not
  // found instead of the query's success.
  hr = MAPI_E_NOT_FOUND;
  for (ULONG k = 0; k < rows->cRows; ++k) {
    const SPropValue* p = rows->aRow[k].lpProps;
    // A column a row lacks comes back with an error type in its tag, so the tags are compared
    // before the values are used.
    if (p[0].ulPropTag == PR_DEFAULT_STORE && p[0].Value.b == 1 && p[1].ulPropTag == PR_ENTRYID) {
      hr = CopyEntryId(p[1].Value.bin, cb, eid);
      break;
    }
  }
  FreeProws(rows);
  return hr;
}

HRESULT GetSpecialFolderEntryId(IMsgStore* store, const std::string& name, ULONG* cb, ENTRYID** eid) {
  *cb = 0;
  *eid = nullptr;
  ULONG tag = 0;
  if (!SpecialRootTag(name, &tag)) return MAPI_E_NOT_FOUND;
  if (tag == 0) {
    char empty[1] = {0};
    char* explicitClass = nullptr;
    HRESULT hr = store->GetReceiveFolder(empty, 0, cb, eid, &explicitClass);
    // The class text handed back is a MAPI buffer as well and is not needed. The identifier goes
    // to the caller as received, without a copy.
    if (explicitClass) MAPIFreeBuffer(explicitClass);
    return hr;
  }
  SizedSPropTagArray<1> tags = {1, {tag}};
  ULONG count = 0;
  SPropValue* values = nullptr;
  HRESULT hr = store->GetProps(tags.get(), 0, &count, &values);
  if (FAILED(hr)) return hr;
  // GetProps can succeed and still lack the property; its entry then carries an error type, so the
  // tag decides and not hr.
  if (count == 1 && values[0].ulPropTag == tag)
    hr = CopyEntryId(values[0].Value.bin, cb, eid);
  else
    hr = MAPI_E_NOT_FOUND;
  MAPIFreeBuffer(values);
  return hr;
}

// Searches the direct children only; of several names that differ in case alone, the first row
// wins.
HRESULT FindChildFolder(IMAPIFolder* folder, const std::string& name, ULONG* cb, ENTRYID** eid) {
  *cb = 0;
  *eid = nullptr;
  Ref<IMAPITable> table;
  // With deferred errors a failure to open the table may show up only in the query that follows,
  // so both results are checked.
  HRESULT hr = folder->GetHierarchyTable(MAPI_DEFERRED_ERRORS, table.put());
  if (FAILED(hr)) return hr;
  SizedSPropTagArray<2> columns = {2, {PR_DISPLAY_NAME, PR_ENTRYID}};
  SRowSet* rows = nullptr;
  hr = HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, &rows);
  if (FAILED(hr)) return hr;
  hr = MAPI_E_NOT_FOUND;
  for (ULONG k = 0; k < rows->cRows; ++k) {
    const SPropValue* p = rows->aRow[k].lpProps;
    if (p[0].ulPropTag == PR_DISPLAY_NAME && SameText(p[0].Value.lpszA, name) && p[1].ulPropTag == PR_ENTRYID) {
      hr = CopyEntryId(p[1].Value.bin, cb, eid);
      break;
    }
  }
  FreeProws(rows);
  return hr;
}

// For "A\B\C" it opens A and B and returns the identifier of C without opening it. An empty path
// is not found, not the starting folder.
HRESULT FindFolderByPath(IMsgStore* store, IMAPIFolder* folder, char separator, const std::string& path, ULONG* cb,
                         ENTRYID** eid) {
  *cb = 0;
  *eid = nullptr;
  std::vector<std::string> parts = SplitPath(path, std::string(1, separator));
  if (parts.empty()) return MAPI_E_NOT_FOUND;
  Ref<IMAPIFolder> current;
  // The starting folder is borrowed from the caller and is not released here; folders opened on
  // the way belong to current.
  IMAPIFolder* at = folder;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    ULONG childCb = 0;
    ENTRYID* child = nullptr;
    HRESULT hr = FindChildFolder(at, parts[i], &childCb, &child);
    if (FAILED(hr)) return hr;
    if (i + 1 == parts.size()) {
      *cb = childCb;
      *eid = child;
      return S_OK;
    }
    ULONG type = 0;
    IUnknown* opened = nullptr;
    hr = store->OpenEntry(childCb, child, nullptr, 0, &type, &opened);
    // Freed before the result is looked at, so the failing path does not leak it.
    MAPIFreeBuffer(child);
    if (FAILED(hr)) return hr;
    if (type != MAPI_FOLDER) {
      opened->Release();
      return MAPI_E_NOT_FOUND;
    }
    // The parent can go now: its child has been opened through the store and no longer depends on
    // it.
    current.reset();
    *current.put() = static_cast<IMAPIFolder*>(opened);
    at = current.get();
  }
  return MAPI_E_NOT_FOUND;
}

// For "@PR_IPM_SUBTREE_ENTRYID\A\B" the subtree's identifier becomes the start and "A\B" the rest
// to walk. Leading separators are skipped before the "@" test.
HRESULT OpenFolderByPath(IMsgStore* store, char separator, const std::string& path, IMAPIFolder** folder) {
  *folder = nullptr;
  std::size_t i = path.find_first_not_of(separator);
  std::string rest = i == std::string::npos ? "" : path.substr(i);
  ULONG startCb = 0;
  ENTRYID* start = nullptr;
  if (!rest.empty() && rest[0] == '@') {
    std::size_t end = rest.find(separator);
    std::string first = rest.substr(0, end);
    HRESULT hr = GetSpecialFolderEntryId(store, first, &startCb, &start);
    if (hr == MAPI_E_NOT_FOUND) {
      // No special name: the whole path is walked from the root.
      startCb = 0;
      start = nullptr;
    } else if (FAILED(hr)) {
      return hr;
    } else {
      std::size_t next = end == std::string::npos ? std::string::npos : rest.find_first_not_of(separator, end);
      rest = next == std::string::npos ? "" : rest.substr(next);
    }
  }
  // With no rest to walk, the start is itself the target. If it is null too, OpenEntry opens the
  // store's root folder.
  ULONG finalCb = startCb;
  ENTRYID* final = start;
  if (!rest.empty()) {
    ULONG type = 0;
    IUnknown* opened = nullptr;
    HRESULT hr = store->OpenEntry(startCb, start, nullptr, MAPI_BEST_ACCESS, &type, &opened);
    // The start is only needed to open the first folder. FindFolderByPath then resets finalCb and
    // final, which still name the freed buffer, before it fills them.
    if (start) MAPIFreeBuffer(start);
    start = nullptr;
    if (FAILED(hr)) return hr;
    Ref<IMAPIFolder> from(static_cast<IMAPIFolder*>(opened));
    hr = FindFolderByPath(store, from.get(), separator, rest, &finalCb, &final);
    if (FAILED(hr)) return hr;
  }
  ULONG type = 0;
  IUnknown* opened = nullptr;
  HRESULT hr = store->OpenEntry(finalCb, final, nullptr, MAPI_BEST_ACCESS, &type, &opened);
  if (final) MAPIFreeBuffer(final);
  if (FAILED(hr)) return hr;
  // An identifier can lead to another kind of object, so the type is checked before the cast and a
  // wrong object is released.
  if (type != MAPI_FOLDER) {
    opened->Release();
    return MAPI_E_NOT_FOUND;
  }
  *folder = static_cast<IMAPIFolder*>(opened);
  return S_OK;
}

}  // namespace tqexchange
