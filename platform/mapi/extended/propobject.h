// The methods every property object shares (GetProps, SetProps, streams,
// named properties, SaveChanges), written once over the object's AllProps,
// Put, Remove and Save. Included by the files that define property objects.
#pragma once
#include <cstring>

#include "platform/mapi/extended/objects.h"

namespace tqmapix::impl {

// Serves the calls of a property object from a PropMap. Reads gather the object's values with
// AllProps and copy them into MAPI buffers; writes are turned into Values and handed one by one to
// Put or Remove, and SaveChanges ends in Save. A property stream comes back through StreamValue
// and StreamCommit, so its writes reach the same Put. The interface methods defined here call
// Check before they look at their arguments, and writes also need m_writable, which a save can
// clear. The two named property methods leave the PropMap aside and work on m_db.
template <class I>
HRESULT PropObject<I>::Check() const {
  if (InitCount() == 0) return MAPI_E_NOT_INITIALIZED;
  // An object made without a session has a null m_life and passes. For the others Logoff clears
  // the shared flag, which disables every object holding it at once.
  if (m_life && !m_life->alive) return MAPI_E_INVALID_OBJECT;
  return S_OK;
}

template <class I>
HRESULT PropObject<I>::GetProps(const SPropTagArray* tags, ULONG flags, ULONG* count, SPropValue** values) {
  HRESULT hr = Check();
  if (FAILED(hr)) return hr;
  if (!count || !values) return E_INVALIDARG;
  // Anything but S_OK ends the call here, so an injected warning stops it as well as an error.
  if ((hr = Injected("IMAPIProp::GetProps")) != S_OK) return Fail(hr, "Reading properties failed");
  if (Logging()) Log(Method("GetProps") + " " + (tags ? std::to_string(tags->cValues) + " tags" : "all"));
  PropMap all;
  // The caller's array is only borrowed for the length of AllProps. It is reset before hr is
  // tested, so that a failure cannot leave the pointer behind for a later GetPropList or
  // StreamValue, which rely on null to mean every property.
  m_askedTags = tags;
  hr = AllProps(all);
  m_askedTags = nullptr;
  if (FAILED(hr)) return Fail(hr, "The properties could not be read");
  return BuildProps(tags, all, count, values);
}

template <class I>
HRESULT PropObject<I>::GetPropList(ULONG flags, SPropTagArray** tags) {
  HRESULT hr = Check();
  if (FAILED(hr)) return hr;
  if (!tags) return E_INVALIDARG;
  PropMap all;
  if (FAILED(hr = AllProps(all))) return hr;
  void* p = nullptr;
  if (MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(static_cast<ULONG>(all.size()))), &p) != S_OK)
    return E_OUTOFMEMORY;
  auto* out = static_cast<SPropTagArray*>(p);
  out->cValues = 0;
  // cValues doubles as the write index and ends at all.size(), the number the buffer was sized
  // for. The type comes from the value found: type 0x001F under id 0x3001 gives the tag
  // 0x3001001F.
  for (const auto& [id, v] : all) out->aulPropTag[out->cValues++] = PROP_TAG(v.type, id);
  *tags = out;
  return S_OK;
}

// Works in two passes: the first sorts the values into those to set and those with a problem, the
// second calls Put. A Put that fails does not undo or stop the others, and the call still returns
// S_OK, so the caller learns of single failures only through problems.
template <class I>
HRESULT PropObject<I>::SetProps(ULONG count, const SPropValue* values, SPropProblemArray** problems) {
  HRESULT hr = Check();
  if (FAILED(hr)) return hr;
  if (problems) *problems = nullptr;
  // The limit of 1,048,576 values also bounds the problem array, as a value adds at most one
  // problem, and so keeps its size within a ULONG.
  if ((count && !values) || count > 1u << 20) return E_INVALIDARG;
  if (!m_writable) return Fail(E_ACCESSDENIED, "The object was opened read-only");
  // Every value is converted before anything changes, so a damaged one changes nothing.
  std::vector<std::pair<ULONG, Value>> set;
  // Problems carry the position in the caller's array but are not sorted by it: if value 0 fails
  // in Put and value 2 is computed, the order is 2, then 0.
  std::vector<SPropProblem> found;
  for (ULONG k = 0; k < count; ++k) {
    ULONG tag = values[k].ulPropTag;
    ULONG type = PROP_TYPE(tag);
    // Entries that carry no value are passed over without a problem, so an array from GetProps
    // with error slots can be handed back as it is.
    if (tag == PR_NULL || type == PT_NULL || type == PT_ERROR) continue;
    if (Computed(PROP_ID(tag)) || PROP_ID(tag) == 0) {
      found.push_back({k, tag, PROP_ID(tag) ? MAPI_E_COMPUTED : MAPI_E_INVALID_TYPE});
      continue;
    }
    Value v;
    hr = FromProp(values[k], v);
    // A damaged value ends the whole call, while other conversion failures cost only that one
    // property.
    if (hr == E_INVALIDARG) return Fail(E_INVALIDARG, "Property " + Hex(tag) + " has a damaged value");
    if (FAILED(hr)) {
      found.push_back({k, tag, hr});
      continue;
    }
    // The original position is kept because skipped entries make the two arrays differ: with value
    // 0 skipped, set[0] belongs to values[1].
    set.emplace_back(k, std::move(v));
  }
  if ((hr = Injected("IMAPIProp::SetProps")) != S_OK) return Fail(hr, "Setting properties failed");
  if (Logging()) Log(Method("SetProps") + " " + std::to_string(count) + " values");
  for (auto& [k, v] : set) {
    HRESULT one = Put(PROP_ID(values[k].ulPropTag), std::move(v));
    if (FAILED(one)) found.push_back({k, values[k].ulPropTag, one});
  }
  // The array is made only when there is something to report, so problems stays null when every
  // value was taken.
  if (problems && !found.empty()) {
    void* p = nullptr;
    if (MAPIAllocateBuffer(static_cast<ULONG>(sizeof(ULONG) * 2 + sizeof(SPropProblem) * found.size()), &p) != S_OK)
      return E_OUTOFMEMORY;
    auto* arr = static_cast<SPropProblemArray*>(p);
    arr->cProblem = static_cast<ULONG>(found.size());
    for (std::size_t k = 0; k < found.size(); ++k) arr->aProblem[k] = found[k];
    *problems = arr;
  }
  return S_OK;
}

// Only the id of each tag counts, so a property is removed whatever type the tag names. As in
// SetProps, one failure does not stop the rest and is reported by its position.
template <class I>
HRESULT PropObject<I>::DeleteProps(const SPropTagArray* tags, SPropProblemArray** problems) {
  HRESULT hr = Check();
  if (FAILED(hr)) return hr;
  if (problems) *problems = nullptr;
  if (!tags) return E_INVALIDARG;
  if (!m_writable) return Fail(E_ACCESSDENIED, "The object was opened read-only");
  if ((hr = Injected("IMAPIProp::DeleteProps")) != S_OK) return Fail(hr, "Deleting properties failed");
  std::vector<SPropProblem> found;
  for (ULONG k = 0; k < tags->cValues; ++k) {
    ULONG id = PROP_ID(tags->aulPropTag[k]);
    if (Computed(id)) {
      found.push_back({k, tags->aulPropTag[k], MAPI_E_COMPUTED});
      continue;
    }
    HRESULT one = Remove(id);
    if (FAILED(one)) found.push_back({k, tags->aulPropTag[k], one});
  }
  if (problems && !found.empty()) {
    void* p = nullptr;
    if (MAPIAllocateBuffer(static_cast<ULONG>(sizeof(ULONG) * 2 + sizeof(SPropProblem) * found.size()), &p) != S_OK)
      return E_OUTOFMEMORY;
    auto* arr = static_cast<SPropProblemArray*>(p);
    arr->cProblem = static_cast<ULONG>(found.size());
    for (std::size_t k = 0; k < found.size(); ++k) arr->aProblem[k] = found[k];
    *problems = arr;
  }
  return S_OK;
}

template <class I>
HRESULT PropObject<I>::SaveChanges(ULONG flags) {
  HRESULT hr = Check();
  if (FAILED(hr)) return hr;
  if (!m_writable) return Fail(E_ACCESSDENIED, "The object was opened read-only");
  if ((hr = Injected("IMAPIProp::SaveChanges")) != S_OK) return Fail(hr, "Saving the changes failed");
  if (Logging()) Log(Method("SaveChanges") + " " + std::to_string(flags));
  // A failed Save returns before m_writable changes, so the caller can correct the cause and save
  // again.
  if (FAILED(hr = Save(flags))) return hr;
  // Without KEEP_OPEN_READWRITE the object is read-only from here on: SetProps, DeleteProps, a
  // second SaveChanges and the commit of a stream still open all get E_ACCESSDENIED.
  if (!(flags & KEEP_OPEN_READWRITE)) m_writable = false;
  return S_OK;
}

template <class I>
HRESULT PropObject<I>::StreamValue(ULONG tag, Value& out) {
  PropMap all;
  HRESULT hr = AllProps(all);
  if (FAILED(hr)) return hr;
  // The lookup is by id alone, so the value may have another type than the tag; OpenProperty deals
  // with that.
  auto it = all.find(PROP_ID(tag));
  if (it == all.end()) return MAPI_E_NOT_FOUND;
  out = it->second;
  return S_OK;
}

// The state is checked again because the session may have ended, or a save may have made the
// object read-only, since the stream was opened.
template <class I>
HRESULT PropObject<I>::StreamCommit(ULONG tag, Value value) {
  HRESULT hr = Check();
  if (FAILED(hr)) return hr;
  if (!m_writable) return E_ACCESSDENIED;
  return Put(PROP_ID(tag), std::move(value));
}

template <class I>
HRESULT PropObject<I>::OpenProperty(ULONG tag, const IID* iid, ULONG interfaceOptions, ULONG flags, IUnknown** out) {
  HRESULT hr = Check();
  if (FAILED(hr)) return hr;
  if (!out || !iid) return E_INVALIDARG;
  *out = nullptr;
  ULONG type = PROP_TYPE(tag);
  // The attachment object is let through by its tag instead of its type and may also be asked for
  // as IID_IStreamDocfile; other properties must be binary or text and open as IID_IStream only.
  bool isObject = tag == PR_ATTACH_DATA_OBJ;
  if (isObject ? !(*iid == IID_IStream || *iid == IID_IStreamDocfile) : !(*iid == IID_IStream))
    return Fail(E_NOINTERFACE, "Property " + Hex(tag) + " does not open with that interface");
  if (!isObject && type != PT_BINARY && type != PT_STRING8 && type != PT_UNICODE)
    return Fail(E_NOINTERFACE, "Property " + Hex(tag) + " does not open as a stream");
  // A computed property can still be opened for reading.
  if (Computed(PROP_ID(tag)) && (flags & (MAPI_MODIFY | MAPI_CREATE)))
    return Fail(MAPI_E_COMPUTED, "Property " + Hex(tag) + " is computed");
  if ((flags & (MAPI_MODIFY | MAPI_CREATE)) && !m_writable)
    return Fail(E_ACCESSDENIED, "The object was opened read-only");
  if ((hr = Injected("IMAPIProp::OpenProperty")) != S_OK) return Fail(hr, "Opening property " + Hex(tag) + " failed");
  if (Logging()) Log(Method("OpenProperty") + " " + Hex(tag));
  Value v;
  hr = StreamValue(tag, v);
  if (hr == MAPI_E_NOT_FOUND) {
    if (!(flags & MAPI_CREATE)) return Fail(MAPI_E_NOT_FOUND, "Property " + Hex(tag) + " is not set");
    // With MAPI_CREATE a missing property starts as an empty value; nothing is stored until the
    // stream commits.
    v = Value{};
  } else if (FAILED(hr)) {
    return Fail(hr, "Property " + Hex(tag) + " could not be read");
  } else if (v.type & MV_FLAG) {
    return Fail(MAPI_E_INVALID_TYPE, "Property " + Hex(tag) + " is multi-valued");
  }
  // STGM_CREATE empties only the copy given to the stream, so the property keeps its old value
  // until a commit.
  if (interfaceOptions & STGM_CREATE) v.s.clear();
  // The asked tag decides the type, which also gives a newly created value one.
  v.type = type;
  IStream* stream = nullptr;
  // Only MAPI_MODIFY makes the stream writable; MAPI_CREATE alone yields a read-only one.
  if (FAILED(hr = NewPropStream(this, tag, std::move(v), (flags & MAPI_MODIFY) != 0, &stream))) return hr;
  *out = stream;
  return S_OK;
}

// Answers with one tag per name, in the order of names. A count of 0 with null names instead lists
// every named property of the store.
template <class I>
HRESULT PropObject<I>::GetIDsFromNames(ULONG count, MAPINAMEID** names, ULONG flags, SPropTagArray** tags) {
  HRESULT hr = Check();
  if (FAILED(hr)) return hr;
  if (!tags || (count && !names) || count > 65536) return E_INVALIDARG;
  *tags = nullptr;
  if (!m_db) return MAPI_E_NO_SUPPORT;
  std::vector<ULONG> ids;
  if (count == 0) {
    if (names) return E_INVALIDARG;
    for (const NamedProp& n : m_db->AllNames()) ids.push_back(n.id);
    hr = S_OK;
  } else {
    std::vector<NamedProp> wanted;
    for (ULONG k = 0; k < count; ++k) {
      const MAPINAMEID* n = names[k];
      // All names are checked and copied before the transaction begins, so a bad one leaves the
      // store untouched.
      if (!n || !n->lpguid || n->ulKind > MNID_STRING || (n->ulKind == MNID_STRING && !n->Kind.lpwstrName))
        return E_INVALIDARG;
      NamedProp p;
      p.guid = *n->lpguid;
      p.kind = n->ulKind;
      if (n->ulKind == MNID_ID) p.lid = n->Kind.lID;
      else p.name = Utf16ToUtf8(n->Kind.lpwstrName);
      wanted.push_back(std::move(p));
    }
    bool create = (flags & MAPI_CREATE) != 0;
    if ((hr = Injected("IMAPIProp::GetIDsFromNames")) != S_OK) return Fail(hr, "Looking up named properties failed");
    // A transaction is opened only when names may be added. It makes the call all or nothing: if
    // one name fails, those added before it are rolled back.
    if (create && !m_db->Begin()) return Fail(E_FAIL, "The store is busy: " + m_db->lastError());
    hr = m_db->NamedIds(wanted, create, ids);
    if (create) {
      if (FAILED(hr)) m_db->Rollback();
      else if (!m_db->Commit()) hr = E_FAIL;
    }
    if (FAILED(hr)) return Fail(hr, "The named properties could not be made");
  }
  void* p = nullptr;
  if (MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(static_cast<ULONG>(ids.size()))), &p) != S_OK)
    return E_OUTOFMEMORY;
  auto* out = static_cast<SPropTagArray*>(p);
  out->cValues = static_cast<ULONG>(ids.size());
  // Id 0 stands for a name without an id and keeps its place as an error tag. Ids 0x8001 and 0
  // give 0x80010000 and 0x0000000A; a name has no type, hence PT_UNSPECIFIED.
  for (std::size_t k = 0; k < ids.size(); ++k)
    out->aulPropTag[k] = ids[k] ? PROP_TAG(PT_UNSPECIFIED, ids[k]) : PROP_TAG(PT_ERROR, 0);
  *tags = out;
  // hr may be a warning from NamedIds, which is passed on together with the tags.
  return hr;
}

// Names the ids in *tags or, when *tags is null, lists the named properties (those of propSet if
// given) and returns their tags too. names runs parallel to the tags in both cases.
template <class I>
HRESULT PropObject<I>::GetNamesFromIDs(SPropTagArray** tags, const GUID* propSet, ULONG flags, ULONG* count,
                                       MAPINAMEID*** names) {
  HRESULT hr = Check();
  if (FAILED(hr)) return hr;
  if (!tags || !count || !names) return E_INVALIDARG;
  *count = 0;
  *names = nullptr;
  if (!m_db) return MAPI_E_NO_SUPPORT;
  std::vector<NamedProp> all = m_db->AllNames();
  std::vector<ULONG> ids;
  if (*tags) {
    for (ULONG k = 0; k < (*tags)->cValues; ++k) ids.push_back(PROP_ID((*tags)->aulPropTag[k]));
  } else {
    for (const NamedProp& n : all)
      if (!propSet || n.guid == *propSet) ids.push_back(n.id);
    void* p = nullptr;
    if (MAPIAllocateBuffer(static_cast<ULONG>(CbNewSPropTagArray(static_cast<ULONG>(ids.size()))), &p) != S_OK)
      return E_OUTOFMEMORY;
    auto* t = static_cast<SPropTagArray*>(p);
    t->cValues = static_cast<ULONG>(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) t->aulPropTag[k] = PROP_TAG(PT_UNSPECIFIED, ids[k]);
    *tags = t;
  }
  void* root = nullptr;
  // The names, GUIDs and strings are all allocated onto this buffer, so the caller frees
  // everything with one MAPIFreeBuffer. An empty list still gets one slot, so the size is never 0.
  if (MAPIAllocateBuffer(static_cast<ULONG>(sizeof(MAPINAMEID*) * (ids.empty() ? 1 : ids.size())), &root) != S_OK)
    return E_OUTOFMEMORY;
  auto** out = static_cast<MAPINAMEID**>(root);
  bool missing = false;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    out[k] = nullptr;
    const NamedProp* found = nullptr;
    for (const NamedProp& n : all)
      if (n.id == ids[k] && (!propSet || n.guid == *propSet)) found = &n;
    // An id without a name, or with one outside propSet, leaves a null slot and turns the result
    // into a warning, while the others are still returned.
    if (!found) {
      missing = true;
      continue;
    }
    void* p = nullptr;
    void* g = nullptr;
    if (MAPIAllocateMore(sizeof(MAPINAMEID), root, &p) != S_OK || MAPIAllocateMore(sizeof(GUID), root, &g) != S_OK) {
      // Freeing root also frees what was linked to it for earlier names; *count and *names still
      // hold the 0 and null set at the start.
      MAPIFreeBuffer(root);
      return E_OUTOFMEMORY;
    }
    auto* n = static_cast<MAPINAMEID*>(p);
    std::memcpy(g, &found->guid, sizeof(GUID));
    n->lpguid = static_cast<GUID*>(g);
    n->ulKind = found->kind;
    if (found->kind == MNID_ID) {
      n->Kind.lID = found->lid;
    } else {
      std::u16string w = Utf8ToUtf16(found->name);
      void* s = nullptr;
      // The size is in bytes with the closing zero: a name of 3 UTF-16 units takes (3 + 1) * 2 =
      // 8.
      if (MAPIAllocateMore(static_cast<ULONG>((w.size() + 1) * 2), root, &s) != S_OK) {
        MAPIFreeBuffer(root);
        return E_OUTOFMEMORY;
      }
      std::memcpy(s, w.c_str(), (w.size() + 1) * 2);
      n->Kind.lpwstrName = static_cast<char16_t*>(s);
    }
    out[k] = n;
  }
  *count = static_cast<ULONG>(ids.size());
  *names = out;
  return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
}

}  // namespace tqmapix::impl
