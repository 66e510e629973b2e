// Property values: the caller's SPropValue to the layer's Value and back
// (type conversion, missing and large values), the stored byte form, and the
// comparisons restrictions and sorts use.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>

#include "platform/mapi/extended/internal.h"

namespace tqmapix::impl {
namespace {

// Moves property values between the caller's SPropValue, the in-memory Value and the stored bytes,
// and judges rows with them. A Value keeps integers, booleans and times in i, floats in d, text
// and raw bytes in s, and the elements of a multi-valued one in mv, so its type decides which
// member is read. FromProp and Decode fill a Value; ToProp and Encode go the other way.
// CompileRestriction turns the caller's restriction into a Res tree, which Evaluate later tests
// against a PropMap through the same comparisons that CompareValues uses. Memory handed to the
// caller hangs on one root allocation.
bool IsInteger(ULONG t) {
  return t == PT_I2 || t == PT_LONG || t == PT_BOOLEAN || t == PT_CURRENCY || t == PT_I8 || t == PT_SYSTIME ||
         t == PT_ERROR;
}
bool IsFloat(ULONG t) { return t == PT_R4 || t == PT_DOUBLE || t == PT_APPTIME; }
bool IsString(ULONG t) { return t == PT_STRING8 || t == PT_UNICODE; }
bool IsBytes(ULONG t) { return t == PT_BINARY || t == PT_OBJECT || t == PT_CLSID; }

// Least significant byte first, whatever the machine: 300 becomes 2C 01 00 00. GetU32 reads the
// same order, and stored data depends on the two agreeing.
void PutU32(std::string& out, std::uint32_t n) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(n >> (8 * i));
}
// Reads four bytes without a bounds check; Decode makes sure they are there before it calls.
std::uint32_t GetU32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Integers take eight bytes whatever their declared width, so a PT_I2 of 258 is stored as 02 01
// and six zero bytes. Floats are stored as a double, PT_R4 included. Text and bytes go out as they
// are, with no length: the caller has to keep the size.
std::string EncodeScalar(const Value& v, ULONG base) {
  std::string out;
  if (IsInteger(base)) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(static_cast<std::uint64_t>(v.i) >> (8 * i));
  } else if (IsFloat(base)) {
    char b[8];
    std::memcpy(b, &v.d, 8);
    out.assign(b, 8);
  } else {
    out = v.s;
  }
  return out;
}

// The reverse of EncodeScalar. Fixed-size types must have exactly their stored size, eight bytes
// for numbers and sixteen for a PT_CLSID; text and binary accept any length, zero included.
HRESULT DecodeScalar(ULONG base, const unsigned char* p, std::size_t n, Value& out) {
  out.type = base;
  if (IsInteger(base)) {
    if (n != 8) return MAPI_E_CORRUPT_DATA;
    std::uint64_t x = 0;
    for (int i = 0; i < 8; ++i) x |= std::uint64_t(p[i]) << (8 * i);
    out.i = static_cast<std::int64_t>(x);
  } else if (IsFloat(base)) {
    if (n != 8) return MAPI_E_CORRUPT_DATA;
    std::memcpy(&out.d, p, 8);
  } else {
    if (base == PT_CLSID && n != 16) return MAPI_E_CORRUPT_DATA;
    out.s.assign(reinterpret_cast<const char*>(p), n);
  }
  return S_OK;
}

// The block is chained to root, so it is released with it. A string_view carries no terminator,
// hence the extra byte set by hand.
char* CopyText(std::string_view s, void* root) {
  void* p = nullptr;
  if (MAPIAllocateMore(static_cast<ULONG>(s.size() + 1), root, &p) != S_OK) return nullptr;
  std::memcpy(p, s.data(), s.size());
  static_cast<char*>(p)[s.size()] = '\0';
  return static_cast<char*>(p);
}
char16_t* CopyWide(std::string_view s, void* root) {
  std::u16string w = Utf8ToUtf16(s);
  void* p = nullptr;
  if (MAPIAllocateMore(static_cast<ULONG>((w.size() + 1) * 2), root, &p) != S_OK) return nullptr;
  std::memcpy(p, w.c_str(), (w.size() + 1) * 2);
  return static_cast<char16_t*>(p);
}
// Asks for at least one byte, so an empty value still gets a pointer. FillScalar takes a null
// pointer for a failed allocation and would otherwise report empty binaries as out of memory.
BYTE* CopyBytes(std::string_view s, void* root) {
  void* p = nullptr;
  if (MAPIAllocateMore(static_cast<ULONG>(s.empty() ? 1 : s.size()), root, &p) != S_OK) return nullptr;
  std::memcpy(p, s.data(), s.size());
  return static_cast<BYTE*>(p);
}

// Keeps the property id and swaps the type for PT_ERROR, so the caller can still tell which
// property the error code belongs to.
void SetError(SPropValue& out, ULONG tag, HRESULT hr) {
  out.ulPropTag = PROP_TAG(PT_ERROR, PROP_ID(tag));
  out.Value.err = hr;
}

// One scalar into the union member of its type (want: PT_STRING8 or
// PT_UNICODE for strings).
bool FillScalar(ULONG want, const Value& v, void* root, PropValueUnion& u) {
  // The member read from v follows want, not v.type, so the two must agree in kind; ToProp checks
  // this first. A multi-valued type matches no case and gives false.
  switch (want) {
    case PT_I2: u.i = static_cast<std::int16_t>(v.i); return true;
    case PT_LONG: u.l = static_cast<LONG>(v.i); return true;
    case PT_BOOLEAN: u.b = v.i ? 1 : 0; return true;
    case PT_ERROR: u.err = static_cast<SCODE>(v.i); return true;
    case PT_CURRENCY: u.cur.int64 = v.i; return true;
    case PT_I8: u.li.QuadPart = v.i; return true;
    case PT_SYSTIME: u.ft = TicksFileTime(static_cast<std::uint64_t>(v.i)); return true;
    case PT_R4: u.flt = static_cast<float>(v.d); return true;
    case PT_DOUBLE: u.dbl = v.d; return true;
    case PT_APPTIME: u.at = v.d; return true;
    case PT_STRING8: return (u.lpszA = CopyText(v.s, root)) != nullptr;
    case PT_UNICODE: return (u.lpszW = CopyWide(v.s, root)) != nullptr;
    case PT_BINARY:
    case PT_OBJECT:
      u.bin.cb = static_cast<ULONG>(v.s.size());
      return (u.bin.lpb = CopyBytes(v.s, root)) != nullptr;
    case PT_CLSID: return (u.lpguid = reinterpret_cast<GUID*>(CopyBytes(v.s, root))) != nullptr;
  }
  return false;
}

// Builds the caller's array one element at a time through FillScalar. Strings and binaries inside
// it are chained to the same root, so after a failure halfway the finished elements need no
// cleanup here: they go when root is freed.
template <class T>
bool FillArray(SMVArray<T>& arr, ULONG base, const std::vector<Value>& items, void* root) {
  arr.cValues = static_cast<ULONG>(items.size());
  void* p = nullptr;
  // An empty list still allocates room for one element, which keeps lp non-null while cValues is
  // 0.
  if (MAPIAllocateMore(static_cast<ULONG>(sizeof(T) * (items.empty() ? 1 : items.size())), root, &p) != S_OK)
    return false;
  arr.lp = static_cast<T*>(p);
  for (std::size_t k = 0; k < items.size(); ++k) {
    PropValueUnion u{};
    if (!FillScalar(base, items[k], root, u)) return false;
    if constexpr (std::is_same_v<T, std::int16_t>) arr.lp[k] = u.i;
    else if constexpr (std::is_same_v<T, LONG>) arr.lp[k] = u.l;
    else if constexpr (std::is_same_v<T, float>) arr.lp[k] = u.flt;
    else if constexpr (std::is_same_v<T, double>) arr.lp[k] = base == PT_APPTIME ? u.at : u.dbl;
    else if constexpr (std::is_same_v<T, CURRENCY>) arr.lp[k] = u.cur;
    else if constexpr (std::is_same_v<T, FILETIME>) arr.lp[k] = u.ft;
    else if constexpr (std::is_same_v<T, SBinary>) arr.lp[k] = u.bin;
    else if constexpr (std::is_same_v<T, LPSTR>) arr.lp[k] = u.lpszA;
    else if constexpr (std::is_same_v<T, LPWSTR>) arr.lp[k] = u.lpszW;
    else if constexpr (std::is_same_v<T, GUID>) std::memcpy(&arr.lp[k], u.lpguid, sizeof(GUID));
    else if constexpr (std::is_same_v<T, SLargeInteger>) arr.lp[k] = u.li;
  }
  return true;
}

// The reverse of FillScalar: widens the union member of the type into i, d or s. Wide text becomes
// UTF-8, while PT_STRING8 bytes are taken unchanged. PT_ERROR has no case and ends in
// MAPI_E_INVALID_TYPE.
HRESULT ScalarFrom(ULONG base, const PropValueUnion& u, Value& out) {
  out = Value{};
  out.type = base;
  switch (base) {
    case PT_I2: out.i = u.i; return S_OK;
    case PT_LONG: out.i = u.l; return S_OK;
    // Every nonzero boolean becomes 1, so a caller's -1 and 1 compare as equal later.
    case PT_BOOLEAN: out.i = u.b ? 1 : 0; return S_OK;
    case PT_CURRENCY: out.i = u.cur.int64; return S_OK;
    case PT_I8: out.i = u.li.QuadPart; return S_OK;
    case PT_SYSTIME: out.i = static_cast<std::int64_t>(FileTimeTicks(u.ft)); return S_OK;
    case PT_R4: out.d = u.flt; return S_OK;
    case PT_DOUBLE: out.d = u.dbl; return S_OK;
    case PT_APPTIME: out.d = u.at; return S_OK;
    case PT_STRING8:
      if (!u.lpszA) return E_INVALIDARG;
      out.s = u.lpszA;
      return S_OK;
    case PT_UNICODE:
      if (!u.lpszW) return E_INVALIDARG;
      out.s = Utf16ToUtf8(u.lpszW);
      return S_OK;
    case PT_BINARY:
    case PT_OBJECT:
      // A null pointer is accepted with a count of zero and gives an empty value; with a nonzero
      // count it is refused before anything is read.
      if (u.bin.cb && !u.bin.lpb) return E_INVALIDARG;
      out.s.assign(reinterpret_cast<const char*>(u.bin.lpb), u.bin.cb);
      return S_OK;
    case PT_CLSID:
      if (!u.lpguid) return E_INVALIDARG;
      out.s.assign(reinterpret_cast<const char*>(u.lpguid), sizeof(GUID));
      return S_OK;
  }
  return MAPI_E_INVALID_TYPE;
}

// Puts each element into the union so that ScalarFrom can check and convert it as it does a single
// value. One bad element, such as a null string, fails the whole array. The items carry the base
// type without MV_FLAG, which ValueSize relies on.
template <class T>
HRESULT ArrayFrom(ULONG base, const SMVArray<T>& arr, Value& out) {
  if (arr.cValues && !arr.lp) return E_INVALIDARG;
  // At most 16,777,216 elements, so a wild count is refused before the loop reads through lp.
  if (arr.cValues > 1u << 24) return E_INVALIDARG;
  for (ULONG k = 0; k < arr.cValues; ++k) {
    PropValueUnion u{};
    if constexpr (std::is_same_v<T, std::int16_t>) u.i = arr.lp[k];
    else if constexpr (std::is_same_v<T, LONG>) u.l = arr.lp[k];
    else if constexpr (std::is_same_v<T, float>) u.flt = arr.lp[k];
    else if constexpr (std::is_same_v<T, double>) u.dbl = u.at = arr.lp[k];
    else if constexpr (std::is_same_v<T, CURRENCY>) u.cur = arr.lp[k];
    else if constexpr (std::is_same_v<T, FILETIME>) u.ft = arr.lp[k];
    else if constexpr (std::is_same_v<T, SBinary>) u.bin = arr.lp[k];
    else if constexpr (std::is_same_v<T, LPSTR>) u.lpszA = arr.lp[k];
    else if constexpr (std::is_same_v<T, LPWSTR>) u.lpszW = arr.lp[k];
    else if constexpr (std::is_same_v<T, GUID>) u.lpguid = const_cast<GUID*>(&arr.lp[k]);
    else if constexpr (std::is_same_v<T, SLargeInteger>) u.li = arr.lp[k];
    Value item;
    HRESULT hr = ScalarFrom(base, u, item);
    if (FAILED(hr)) return hr;
    out.mv.push_back(std::move(item));
  }
  return S_OK;
}

// Orders two single values as -1, 0 or 1. Numbers compare with numbers, text with text and bytes
// with bytes; other pairs clear comparable, and the 0 returned then doesn't mean equal.
int CompareScalars(const Value& a, const Value& b, bool& comparable) {
  ULONG ta = a.type & ~MV_FLAG, tb = b.type & ~MV_FLAG;
  comparable = true;
  bool na = IsInteger(ta) || IsFloat(ta), nb = IsInteger(tb) || IsFloat(tb);
  if (na && nb) {
    // Two integers compare as 64-bit values and not as doubles, which can't tell 9007199254740993
    // from 9007199254740992.
    if (ta == PT_SYSTIME || tb == PT_SYSTIME || (IsInteger(ta) && IsInteger(tb)))
      return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
    double x = IsFloat(ta) ? a.d : static_cast<double>(a.i);
    double y = IsFloat(tb) ? b.d : static_cast<double>(b.i);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (IsString(ta) && IsString(tb)) return CompareText(a.s, b.s);
  if (IsBytes(ta) && IsBytes(tb)) {
    // Unsigned byte order over the common length, then the shorter first: 01 02 sorts before 01 02
    // 00, and before 01 03.
    std::size_t n = std::min(a.s.size(), b.s.size());
    int c = n ? std::memcmp(a.s.data(), b.s.data(), n) : 0;
    if (c) return c < 0 ? -1 : 1;
    return a.s.size() < b.s.size() ? -1 : a.s.size() > b.s.size() ? 1 : 0;
  }
  comparable = false;
  return 0;
}

bool Relation(int c, ULONG relop) {
  switch (relop) {
    case RELOP_LT: return c < 0;
    case RELOP_LE: return c <= 0;
    case RELOP_GT: return c > 0;
    case RELOP_GE: return c >= 0;
    case RELOP_EQ: return c == 0;
    case RELOP_NE: return c != 0;
  }
  return false;
}

// The stored value is on the left, so RELOP_LT asks whether have is below want. For RELOP_RE want
// is the pattern. Kinds that can't be compared fail under every operator, RELOP_NE included: a
// text is not "unequal" to a number here.
bool MatchScalar(const Value& have, const Value& want, ULONG relop) {
  if (relop == RELOP_RE) return IsString(have.type & ~MV_FLAG) && LikeMatch(want.s, have.s);
  bool comparable = false;
  int c = CompareScalars(have, want, comparable);
  return comparable && Relation(c, relop);
}

// Code points of a UTF-8 text, simple-folded; bad bytes stand for themselves.
std::u32string Folded(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::int32_t i = 0, n = static_cast<std::int32_t>(s.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) c = 0xFFFD;
    // Simple folding maps one code point to one code point, so the result has as many as the text
    // had. LikeOf needs that for '_' to stand for exactly one character.
    out += static_cast<char32_t>(c < 0x80 ? (c >= 'A' && c <= 'Z' ? c + 32 : c) : u_foldCase(c, U_FOLD_CASE_DEFAULT));
  }
  return out;
}

// Matching with backtracking to the last '%', over code points (or, for
// ASCII texts, bytes compared without case).
template <class S, class Eq>
bool LikeOf(const S& p, const S& t, Eq same) {
  std::size_t pi = 0, ti = 0;
  std::size_t starP = S::npos, starT = 0;
  while (ti < t.size()) {
    // Tested before the literal comparison, or a '%' in the text would use up the wildcard as an
    // ordinary character.
    if (pi < p.size() && p[pi] == '%') {
      starP = pi++;
      starT = ti;
    } else if (pi < p.size() && (p[pi] == '_' || same(p[pi], t[ti]))) {
      ++pi;
      ++ti;
    } else if (starP != S::npos) {
      // Lets the '%' swallow one more character and tries the rest of the pattern again from
      // there.
      pi = starP + 1;
      ti = ++starT;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '%') ++pi;
  // The text is used up, so what remains of the pattern may only have been '%' signs, which match
  // nothing at all as well.
  return pi == p.size();
}

bool Ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// One code point as UTF-8 at the end of out.
void AppendUtf8(std::string& out, char32_t c) {
  // The ranges follow the UTF-8 lengths of one to four bytes. U+00E9 takes the second branch: C0 |
  // 3 gives C3, and 80 | 29 gives A9.
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// The types a Value can hold. PT_ERROR passes as a single value, so Decode accepts it, though
// FromProp refuses it from a caller. Errors, booleans and objects have no multi-valued form.
bool SupportedType(ULONG type) {
  ULONG base = type & ~MV_FLAG;
  bool scalar = IsInteger(base) || IsFloat(base) || IsString(base) || IsBytes(base);
  if (!scalar) return false;
  if (type & MV_FLAG) return base != PT_ERROR && base != PT_BOOLEAN && base != PT_OBJECT;
  return true;
}

HRESULT FromProp(const SPropValue& in, Value& out) {
  ULONG type = PROP_TYPE(in.ulPropTag);
  if (!SupportedType(type) || type == PT_ERROR) return MAPI_E_INVALID_TYPE;
  out = Value{};
  if (!(type & MV_FLAG)) return ScalarFrom(type, in.Value, out);
  out.type = type;
  ULONG base = type & ~MV_FLAG;
  const PropValueUnion& u = in.Value;
  switch (base) {
    case PT_I2: return ArrayFrom(base, u.MVi, out);
    case PT_LONG: return ArrayFrom(base, u.MVl, out);
    case PT_R4: return ArrayFrom(base, u.MVflt, out);
    case PT_DOUBLE: return ArrayFrom(base, u.MVdbl, out);
    case PT_APPTIME: return ArrayFrom(base, u.MVat, out);
    case PT_CURRENCY: return ArrayFrom(base, u.MVcur, out);
    case PT_SYSTIME: return ArrayFrom(base, u.MVft, out);
    case PT_I8: return ArrayFrom(base, u.MVli, out);
    case PT_STRING8: return ArrayFrom(base, u.MVszA, out);
    case PT_UNICODE: return ArrayFrom(base, u.MVszW, out);
    case PT_BINARY: return ArrayFrom(base, u.MVbin, out);
    case PT_CLSID: return ArrayFrom(base, u.MVguid, out);
  }
  return MAPI_E_INVALID_TYPE;
}

// A multi-valued value is a count followed by each element with its own length. The texts "a" and
// "bc" take 4 + (4 + 1) + (4 + 2) = 15 bytes. The type isn't written, so Decode has to be given
// it.
std::string Encode(const Value& v) {
  if (!(v.type & MV_FLAG)) return EncodeScalar(v, v.type);
  std::string out;
  PutU32(out, static_cast<std::uint32_t>(v.mv.size()));
  for (const Value& item : v.mv) {
    std::string one = EncodeScalar(item, v.type & ~MV_FLAG);
    PutU32(out, static_cast<std::uint32_t>(one.size()));
    out += one;
  }
  return out;
}

HRESULT Decode(ULONG type, const void* data, std::size_t size, Value& out) {
  // Cleared in place: a value decoded again and again keeps its buffers.
  out.type = PT_NULL;
  out.i = 0;
  out.d = 0;
  out.s.clear();
  out.mv.clear();
  if (!SupportedType(type)) return MAPI_E_CORRUPT_DATA;
  const auto* p = static_cast<const unsigned char*>(data);
  // A null pointer stands for an empty value; the numeric types still refuse it when their size is
  // checked.
  if (!p) p = reinterpret_cast<const unsigned char*>("");
  if (!(type & MV_FLAG)) return DecodeScalar(type, p, size, out);
  out.type = type;
  if (size < 4) return MAPI_E_CORRUPT_DATA;
  std::uint32_t count = GetU32(p);
  std::size_t at = 4;
  // Every element takes at least its four-byte length.
  if (count > (size - 4) / 4) return MAPI_E_CORRUPT_DATA;
  for (std::uint32_t k = 0; k < count; ++k) {
    if (size - at < 4) return MAPI_E_CORRUPT_DATA;
    std::uint32_t n = GetU32(p + at);
    at += 4;
    // Compared with what is left instead of adding n to at, so a huge length can't wrap around. It
    // also keeps at within size, which the subtractions above depend on.
    if (n > size - at) return MAPI_E_CORRUPT_DATA;
    Value item;
    HRESULT hr = DecodeScalar(type & ~MV_FLAG, p + at, n, item);
    if (FAILED(hr)) return hr;
    at += n;
    out.mv.push_back(std::move(item));
  }
  // Bytes left over after the last element count as damage too.
  return at == size ? S_OK : MAPI_E_CORRUPT_DATA;
}

// The size measured against the threshold: the byte length of text and binary data, and 8 for
// other single values. A multi-valued value is the sum of its elements, so three PT_LONG count as
// 24.
std::size_t ValueSize(const Value& v) {
  if (!(v.type & MV_FLAG)) return IsString(v.type) || IsBytes(v.type) ? v.s.size() : 8;
  std::size_t n = 0;
  for (const Value& item : v.mv) n += ValueSize(item);
  return n;
}

// A false return still leaves a usable out: a PT_ERROR property with the same id and the reason as
// its value. A null v means the property is missing.
bool ToProp(ULONG tag, const Value* v, void* root, SPropValue& out, bool applyThreshold) {
  std::memset(&out, 0, sizeof out);
  out.ulPropTag = tag;
  if (!v) {
    SetError(out, tag, MAPI_E_NOT_FOUND);
    return false;
  }
  ULONG asked = PROP_TYPE(tag);
  ULONG have = v->type;
  // PT_UNSPECIFIED asks for the value in its stored type, and the tag set further down then names
  // that type.
  ULONG want = asked == PT_UNSPECIFIED ? have : asked;
  // Beyond an exact match, only the two string types convert into each other, and only single to
  // single or multi to multi. Both keep their text in s, so FillScalar can produce either.
  bool convertible = want == have || ((want & ~MV_FLAG) == PT_STRING8 && (have & ~MV_FLAG) == PT_UNICODE &&
                                      (want & MV_FLAG) == (have & MV_FLAG)) ||
                     ((want & ~MV_FLAG) == PT_UNICODE && (have & ~MV_FLAG) == PT_STRING8 &&
                      (want & MV_FLAG) == (have & MV_FLAG));
  if (!convertible) {
    SetError(out, tag, MAPI_E_INVALID_TYPE);
    return false;
  }
  ULONG base = want & ~MV_FLAG;
  // Numbers and times on their own are exempt from the threshold; any multi-valued value is
  // measured, even one of numbers.
  bool sized = (want & MV_FLAG) || IsString(base) || IsBytes(base);
  if (applyThreshold && sized && ValueSize(*v) > Threshold()) {
    SetError(out, tag, ThresholdCode());
    return false;
  }
  out.ulPropTag = PROP_TAG(want, PROP_ID(tag));
  bool ok = true;
  if (!(want & MV_FLAG)) {
    ok = FillScalar(want, *v, root, out.Value);
  } else {
    PropValueUnion& u = out.Value;
    switch (base) {
      case PT_I2: ok = FillArray(u.MVi, base, v->mv, root); break;
      case PT_LONG: ok = FillArray(u.MVl, base, v->mv, root); break;
      case PT_R4: ok = FillArray(u.MVflt, base, v->mv, root); break;
      case PT_DOUBLE: ok = FillArray(u.MVdbl, base, v->mv, root); break;
      case PT_APPTIME: ok = FillArray(u.MVat, base, v->mv, root); break;
      case PT_CURRENCY: ok = FillArray(u.MVcur, base, v->mv, root); break;
      case PT_SYSTIME: ok = FillArray(u.MVft, base, v->mv, root); break;
      case PT_I8: ok = FillArray(u.MVli, base, v->mv, root); break;
      case PT_STRING8: ok = FillArray(u.MVszA, base, v->mv, root); break;
      case PT_UNICODE: ok = FillArray(u.MVszW, base, v->mv, root); break;
      case PT_BINARY: ok = FillArray(u.MVbin, base, v->mv, root); break;
      case PT_CLSID: ok = FillArray(u.MVguid, base, v->mv, root); break;
      default: ok = false;
    }
  }
  if (!ok) {
    SetError(out, tag, E_OUTOFMEMORY);
    return false;
  }
  return true;
}

// Gives one slot per requested tag, in the order asked, so a repeated tag is filled twice. Without
// tags, every property in the map is returned in its stored type. Strings and arrays are chained
// to the array itself, so the caller frees just that one pointer.
HRESULT BuildProps(const SPropTagArray* tags, const PropMap& all, ULONG* count, SPropValue** values) {
  if (!count || !values) return E_INVALIDARG;
  *count = 0;
  *values = nullptr;
  std::vector<ULONG> list;
  if (tags) {
    if (tags->cValues > 1u << 20) return E_INVALIDARG;
    list.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
  } else {
    for (const auto& [id, v] : all) list.push_back(PROP_TAG(v.type, id));
  }
  void* root = nullptr;
  if (MAPIAllocateBuffer(static_cast<ULONG>(sizeof(SPropValue) * (list.empty() ? 1 : list.size())), &root) != S_OK)
    return E_OUTOFMEMORY;
  auto* out = static_cast<SPropValue*>(root);
  bool errors = false;
  for (std::size_t k = 0; k < list.size(); ++k) {
    auto it = all.find(PROP_ID(list[k]));
    if (!ToProp(list[k], it == all.end() ? nullptr : &it->second, root, out[k])) errors = true;
  }
  *count = static_cast<ULONG>(list.size());
  *values = out;
  // Properties that failed don't fail the call: the array is handed over in full, and the warning
  // tells the caller to look for PT_ERROR entries.
  return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
}

// Like BuildProps for one table row, but columns that are missing or can't convert are left as
// PT_ERROR entries without a warning. The row is untouched when the first allocation fails.
HRESULT RowFromMap(const std::vector<ULONG>& tags, const PropMap& all, SRow& row) {
  void* root = nullptr;
  if (MAPIAllocateBuffer(static_cast<ULONG>(sizeof(SPropValue) * (tags.empty() ? 1 : tags.size())), &root) != S_OK)
    return E_OUTOFMEMORY;
  auto* out = static_cast<SPropValue*>(root);
  for (std::size_t k = 0; k < tags.size(); ++k) {
    auto it = all.find(PROP_ID(tags[k]));
    ToProp(tags[k], it == all.end() ? nullptr : &it->second, root, out[k]);
  }
  row.ulAdrEntryPad = 0;
  row.cValues = static_cast<ULONG>(tags.size());
  row.lpProps = out;
  return S_OK;
}

Value Long(std::int64_t n, ULONG type) {
  Value v;
  v.type = type;
  v.i = n;
  return v;
}
Value Text(std::string_view s) {
  Value v;
  v.type = PT_STRING8;
  v.s = s;
  return v;
}
Value Bin(std::string_view s) {
  Value v;
  v.type = PT_BINARY;
  v.s = s;
  return v;
}
Value Bool(bool b) { return Long(b ? 1 : 0, PT_BOOLEAN); }
Value Time(std::uint64_t ticks) { return Long(static_cast<std::int64_t>(ticks), PT_SYSTIME); }

std::string Utf16ToUtf8(const char16_t* s) {
  std::string out;
  if (!s) return out;
  for (std::size_t i = 0; s[i]; ++i) {
    char32_t c = s[i];
    // Looking at s[i + 1] stays inside the text because s[i] isn't the terminator; at worst the
    // next unit is. D83D DE00 gives 10000 + F400 + 200 = 1F600 in hex.
    if (c >= 0xD800 && c < 0xDC00 && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      // Half of a surrogate pair has no code point of its own and becomes the replacement
      // character U+FFFD.
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  std::int32_t i = 0, n = static_cast<std::int32_t>(s.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) c = 0xFFFD;
    if (c >= 0x10000) {
      // Code points above FFFF need two units: 1F600 less 10000 is F600, whose top bits give D83D
      // and whose low ten bits give DE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

int CompareText(std::string_view a, std::string_view b) {
  // Plain ASCII is the common case: fold it in place.
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k) {
    unsigned char x = static_cast<unsigned char>(a[k]), y = static_cast<unsigned char>(b[k]);
    if (x >= 0x80 || y >= 0x80) {
      // From the first non-ASCII byte on, the rest of both texts is folded, even if one of them is
      // ASCII there: the Kelvin sign U+212A folds to 'k' and must equal it. Everything before k
      // was ASCII and equal, so the cut falls between characters.
      std::u32string fa = Folded(a.substr(k)), fb = Folded(b.substr(k));
      int c = fa.compare(fb);
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Texts that CompareText finds equal give the same bytes here, so the result can serve as a key
// for comparison without case.
std::string FoldCase(std::string_view s) {
  std::u32string f = Folded(s);
  std::string out;
  for (char32_t c : f) {
    AppendUtf8(out, c);
  }
  return out;
}

bool LikeMatch(std::string_view pattern, std::string_view text) {
  // The short path needs both sides to be ASCII, because a non-ASCII character can fold to an
  // ASCII letter.
  if (Ascii(pattern) && Ascii(text)) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return LikeOf(pattern, text, [&](char a, char b) { return lower(a) == lower(b); });
  }
  return LikeOf(Folded(pattern), Folded(text), [](char32_t a, char32_t b) { return a == b; });
}

int CompareValues(const Value& a, const Value& b, bool& comparable) {
  if ((a.type & MV_FLAG) || (b.type & MV_FLAG)) {
    // Multi-valued values sort element by element, then by count.
    const std::vector<Value> one_a{a}, one_b{b};
    const auto& xa = (a.type & MV_FLAG) ? a.mv : one_a;
    const auto& xb = (b.type & MV_FLAG) ? b.mv : one_b;
    // Set here because the loop doesn't run when either list is empty; the counts alone decide
    // then.
    comparable = true;
    for (std::size_t k = 0; k < std::min(xa.size(), xb.size()); ++k) {
      Value ea = xa[k], eb = xb[k];
      ea.type &= ~MV_FLAG;
      eb.type &= ~MV_FLAG;
      int c = CompareScalars(ea, eb, comparable);
      if (!comparable) return 0;
      if (c) return c;
    }
    return xa.size() < xb.size() ? -1 : xa.size() > xb.size() ? 1 : 0;
  }
  return CompareScalars(a, b, comparable);
}

// Checks the caller's tree and copies it into out. The ids of the properties it reads are appended
// to ids, repeats included, so the caller knows what to load for Evaluate. After a failure both
// may be partly filled. The depth limit bounds the recursion here and in Evaluate.
HRESULT CompileRestriction(const SRestriction* r, Res& out, std::vector<ULONG>& ids, int depth) {
  if (!r || depth > 64) return E_INVALIDARG;
  out = Res{};
  out.rt = r->rt;
  switch (r->rt) {
    case RES_AND:
    case RES_OR:
      // RES_OR is read through resAnd as well, which relies on both structures having the same
      // layout.
      if ((r->res.resAnd.cRes && !r->res.resAnd.lpRes) || r->res.resAnd.cRes > 4096) return E_INVALIDARG;
      out.kids.resize(r->res.resAnd.cRes);
      for (ULONG k = 0; k < r->res.resAnd.cRes; ++k) {
        HRESULT hr = CompileRestriction(&r->res.resAnd.lpRes[k], out.kids[k], ids, depth + 1);
        if (FAILED(hr)) return hr;
      }
      return S_OK;
    case RES_NOT:
      out.kids.resize(1);
      return CompileRestriction(r->res.resNot.lpRes, out.kids[0], ids, depth + 1);
    case RES_EXIST:
      out.tag = r->res.resExist.ulPropTag;
      ids.push_back(PROP_ID(out.tag));
      return S_OK;
    case RES_PROPERTY: {
      const auto& p = r->res.resProperty;
      if (!p.lpProp || p.relop > RELOP_RE) return E_INVALIDARG;
      HRESULT hr = FromProp(*p.lpProp, out.value);
      // A value of a type the layer can't hold makes the restriction unsupported rather than
      // invalid, hence the other code.
      if (FAILED(hr)) return hr == MAPI_E_INVALID_TYPE ? MAPI_E_TOO_COMPLEX : hr;
      if (out.value.type & MV_FLAG) return MAPI_E_TOO_COMPLEX;
      if (p.relop == RELOP_RE && (!IsString(out.value.type) || !IsString(PROP_TYPE(p.ulPropTag) & ~MV_FLAG)))
        return MAPI_E_TOO_COMPLEX;
      out.relop = p.relop;
      out.tag = p.ulPropTag;
      ids.push_back(PROP_ID(p.ulPropTag));
      return S_OK;
    }
  }
  return MAPI_E_TOO_COMPLEX;
}

// An empty AND passes every row and an empty OR none. RES_NOT relies on the one child
// CompileRestriction gives it.
bool Evaluate(const Res& r, const PropMap& props) {
  switch (r.rt) {
    case RES_AND:
      for (const Res& k : r.kids)
        if (!Evaluate(k, props)) return false;
      return true;
    case RES_OR:
      for (const Res& k : r.kids)
        if (Evaluate(k, props)) return true;
      return false;
    case RES_NOT: return !Evaluate(r.kids[0], props);
    case RES_EXIST: return props.count(PROP_ID(r.tag)) > 0;
    case RES_PROPERTY: {
      auto it = props.find(PROP_ID(r.tag));
      // A missing property fails every comparison, RELOP_NE too. NOT(EQ 5) therefore passes a row
      // without the property, while NE 5 doesn't.
      if (it == props.end()) return false;
      const Value& have = it->second;
      if (have.type & MV_FLAG) {
        // One matching element is enough, whatever the operator: {1, 2} passes both EQ 1 and NE 1.
        for (Value item : have.mv) {
          item.type = have.type & ~MV_FLAG;
          if (MatchScalar(item, r.value, r.relop)) return true;
        }
        return false;
      }
      return MatchScalar(have, r.value, r.relop);
    }
  }
  return false;
}

std::string DescribeRestriction(const SRestriction* r) {
  // Indexed by relop, so the order must follow the RELOP_ constants; a larger value prints as "?".
  static const char* kRelops[] = {"LT", "LE", "GT", "GE", "EQ", "NE", "RE"};
  if (!r) return "NULL";
  std::string out;
  switch (r->rt) {
    case RES_AND:
    case RES_OR:
      out = r->rt == RES_AND ? "AND(" : "OR(";
      for (ULONG k = 0; k < r->res.resAnd.cRes; ++k) {
        if (k) out += ", ";
        out += DescribeRestriction(&r->res.resAnd.lpRes[k]);
      }
      return out + ")";
    case RES_NOT: return "NOT(" + DescribeRestriction(r->res.resNot.lpRes) + ")";
    case RES_EXIST: return "EXIST " + Hex(r->res.resExist.ulPropTag);
    case RES_PROPERTY:
      return std::string(r->res.resProperty.relop <= RELOP_RE ? kRelops[r->res.resProperty.relop] : "?") + " " +
             Hex(r->res.resProperty.ulPropTag);
  }
  return "type " + std::to_string(r->rt);
}

}  // namespace tqmapix::impl
