// Helpers callers use around the interfaces: one property, all rows of a
// table, copies of property values.
#include <cstring>

#include "platform/mapi/extended/internal.h"

namespace tqmapix {

// The first match wins. A tag of type PT_UNSPECIFIED takes any type under its id, while a
// PT_UNICODE request passes over a PT_ERROR entry with the same id. The result points into the
// caller's array and lives no longer than it.
const SPropValue* PpropFindProp(const SPropValue* values, ULONG count, ULONG tag) {
  if (!values) return nullptr;
  for (ULONG k = 0; k < count; ++k) {
    ULONG have = values[k].ulPropTag;
    if (PROP_ID(have) != PROP_ID(tag)) continue;
    if (PROP_TYPE(tag) == PT_UNSPECIFIED || PROP_TYPE(tag) == PROP_TYPE(have)) return &values[k];
  }
  return nullptr;
}

// On success the caller owns *value and releases it with MAPIFreeBuffer; once the arguments pass,
// every failure leaves it null.
HRESULT HrGetOneProp(IMAPIProp* object, ULONG tag, SPropValue** value) {
  if (!object || !value) return E_INVALIDARG;
  *value = nullptr;
  SizedSPropTagArray<1> tags = {1, {tag}};
  ULONG count = 0;
  SPropValue* values = nullptr;
  HRESULT hr = object->GetProps(tags.get(), 0, &count, &values);
  if (FAILED(hr)) return hr;
  // GetProps can succeed with a warning and put the error in the property itself, so FAILED alone
  // does not catch a missing value.
  if (count != 1 || PROP_TYPE(values[0].ulPropTag) == PT_ERROR) {
    // The error code lies inside the buffer, so it is read before the buffer is freed.
    HRESULT err = count == 1 ? values[0].Value.err : MAPI_E_NOT_FOUND;
    MAPIFreeBuffer(values);
    return err;
  }
  *value = values;
  return S_OK;
}

// Null tags, restriction or sort keep what the table already has. Settings that are passed stay on
// the table after the call, and its cursor moves.
HRESULT HrQueryAllRows(IMAPITable* table, const SPropTagArray* tags, const SRestriction* restriction,
                       const SSortOrderSet* sort, LONG maxRows, SRowSet** rows) {
  if (!table || !rows || maxRows < 0) return E_INVALIDARG;
  *rows = nullptr;
  HRESULT hr;
  // TBL_BATCH lets the table put the work off, so a bad column set, restriction or sort may only
  // be reported by a later call.
  if (tags && FAILED(hr = table->SetColumns(tags, TBL_BATCH))) return hr;
  if (restriction && FAILED(hr = table->Restrict(restriction, TBL_BATCH))) return hr;
  if (sort && FAILED(hr = table->SortTable(sort, TBL_BATCH))) return hr;
  // QueryRows reads from the cursor, so without this rewind rows before it would be missed.
  if (FAILED(hr = table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr))) return hr;
  ULONG count = 0;
  if (FAILED(hr = table->GetRowCount(0, &count))) return hr;
  // A maxRows of 0 means no limit. With 500, a count of 500 passes and 501 fails before any row is
  // fetched.
  if (maxRows > 0 && count > static_cast<ULONG>(maxRows)) return MAPI_E_TABLE_TOO_BIG;
  // QueryRows does not accept a row count of zero, so an empty table is asked for one row.
  return table->QueryRows(static_cast<LONG>(count ? count : 1), 0, rows);
}

SCODE PropCopyMore(SPropValue* target, const SPropValue* source, void* root) {
  if (!target || !source || !root) return E_INVALIDARG;
  ULONG type = PROP_TYPE(source->ulPropTag);
  // These types skip the conversion through impl::Value and get a plain struct copy; an object's
  // interface pointer is copied without AddRef.
  if (type == PT_ERROR || type == PT_NULL || type == PT_UNSPECIFIED || type == PT_OBJECT) {
    *target = *source;
    return S_OK;
  }
  impl::Value v;
  HRESULT hr = impl::FromProp(*source, v);
  if (FAILED(hr)) return hr;
  if (!impl::ToProp(source->ulPropTag, &v, root, *target, false)) return E_OUTOFMEMORY;
  return S_OK;
}

namespace {

// Lays out count values and everything they point to in one block: the
// value array first, then each payload aligned to 8 bytes. With a null
// buffer only the size is worked out.
ULONG Layout(int count, const SPropValue* values, char* buffer) {
  // Payloads start right after the array. If SPropValue takes 24 bytes, two values put the first
  // payload at 48; "abc" with its terminator ends at 52, and the next payload starts at 56.
  std::size_t at = sizeof(SPropValue) * static_cast<std::size_t>(count);
  auto* out = reinterpret_cast<SPropValue*>(buffer);
  // Measuring and copying share this arithmetic, so both passes give the same size. Offsets are
  // aligned relative to buffer, which must itself be aligned to 8.
  auto place = [&](const void* data, std::size_t n) -> void* {
    at = (at + 7) & ~std::size_t(7);
    void* p = buffer ? buffer + at : nullptr;
    if (buffer && n) std::memcpy(p, data, n);
    at += n;
    return p;
  };
  for (int k = 0; k < count; ++k) {
    const SPropValue& s = values[k];
    // Scalars and the counts beside pointers are carried over here, so the cases below replace
    // only pointers.
    if (buffer) out[k] = s;
    ULONG type = PROP_TYPE(s.ulPropTag);
    switch (type) {
      case PT_STRING8: {
        void* p = place(s.Value.lpszA, s.Value.lpszA ? std::strlen(s.Value.lpszA) + 1 : 0);
        if (buffer) out[k].Value.lpszA = static_cast<char*>(p);
        break;
      }
      case PT_UNICODE: {
        std::size_t n = 0;
        if (s.Value.lpszW)
          while (s.Value.lpszW[n]) ++n;
        void* p = place(s.Value.lpszW, s.Value.lpszW ? (n + 1) * 2 : 0);
        if (buffer) out[k].Value.lpszW = static_cast<char16_t*>(p);
        break;
      }
      case PT_BINARY: {
        void* p = place(s.Value.bin.lpb, s.Value.bin.cb);
        if (buffer) out[k].Value.bin.lpb = static_cast<BYTE*>(p);
        break;
      }
      case PT_CLSID: {
        void* p = place(s.Value.lpguid, s.Value.lpguid ? sizeof(GUID) : 0);
        if (buffer) out[k].Value.lpguid = static_cast<GUID*>(p);
        break;
      }
      default:
        if (type & MV_FLAG) {
          // Multi-valued values: arrays of fixed-size elements, and of strings and binaries.
          ULONG base = type & ~MV_FLAG;
          // The multi-value structs share one shape, a count and then a pointer, so MVl serves for
          // every element type.
          ULONG n = s.Value.MVl.cValues;
          std::size_t elem = base == PT_I2 ? 2
                             : base == PT_LONG || base == PT_R4 ? 4
                             : base == PT_CLSID ? sizeof(GUID)
                             : base == PT_BINARY ? sizeof(SBinary)
                             : base == PT_STRING8 || base == PT_UNICODE ? sizeof(void*)
                             : 8;
          // For strings and binaries this copies the source's pointers too; the loop then
          // redirects each to its own payload, placed after the array.
          void* arr = place(s.Value.MVl.lp, elem * n);
          if (buffer) out[k].Value.MVl.lp = static_cast<LONG*>(arr);
          for (ULONG j = 0; j < n; ++j) {
            if (base == PT_STRING8) {
              const char* t = s.Value.MVszA.lp[j];
              void* p = place(t, t ? std::strlen(t) + 1 : 0);
              if (buffer) static_cast<char**>(arr)[j] = static_cast<char*>(p);
            } else if (base == PT_UNICODE) {
              const char16_t* t = s.Value.MVszW.lp[j];
              std::size_t len = 0;
              if (t)
                while (t[len]) ++len;
              void* p = place(t, t ? (len + 1) * 2 : 0);
              if (buffer) static_cast<char16_t**>(arr)[j] = static_cast<char16_t*>(p);
            } else if (base == PT_BINARY) {
              const SBinary& b = s.Value.MVbin.lp[j];
              void* p = place(b.lpb, b.cb);
              if (buffer) static_cast<SBinary*>(arr)[j].lpb = static_cast<BYTE*>(p);
            }
          }
        }
    }
  }
  return static_cast<ULONG>(at);
}

}  // namespace

// Gives the size ScCopyProps needs for the same values; a count of 0 gives 0 bytes.
SCODE ScCountProps(int count, const SPropValue* values, ULONG* bytes) {
  if (count < 0 || (count && !values)) return E_INVALIDARG;
  ULONG n = Layout(count, values, nullptr);
  if (bytes) *bytes = n;
  return S_OK;
}

// No capacity is passed, so target must hold at least the size from ScCountProps. The copied
// pointers are absolute addresses within target, so moving the block's bytes elsewhere leaves them
// pointing at the old place.
SCODE ScCopyProps(int count, const SPropValue* values, void* target, ULONG* bytes) {
  if (count < 0 || (count && !values) || !target) return E_INVALIDARG;
  ULONG n = Layout(count, values, static_cast<char*>(target));
  if (bytes) *bytes = n;
  return S_OK;
}

}  // namespace tqmapix
