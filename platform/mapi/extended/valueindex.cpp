// Keys of the value index. A key hashes a class byte and the value's form:
// texts by their first kKeyCodePoints case-folded code points (equal texts
// fold alike, as CompareText compares them), numbers of every integer and
// floating type by their value as a double (integers equal as integers, or
// an integer and a float equal as doubles, are then equal doubles), and
// binary values by their bytes.
#include "platform/mapi/extended/valueindex.h"

#include <unicode/utf8.h>

#include <cstring>
#include <limits>
#include <string>

namespace tqmapix::impl {
namespace {

constexpr std::size_t kKeyCodePoints = 256;

bool IntegerType(ULONG t) {
  return t == PT_I2 || t == PT_LONG || t == PT_BOOLEAN || t == PT_CURRENCY || t == PT_I8 || t == PT_SYSTIME ||
         t == PT_ERROR;
}
bool FloatType(ULONG t) { return t == PT_R4 || t == PT_DOUBLE || t == PT_APPTIME; }
bool StringType(ULONG t) { return t == PT_STRING8 || t == PT_UNICODE; }
bool BytesType(ULONG t) { return t == PT_BINARY || t == PT_OBJECT || t == PT_CLSID; }

// FNV-1a: stable across builds, as the keys are kept in the file.
std::int64_t Hash(char cls, const void* data, std::size_t size) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  auto mix = [&](unsigned char b) {
    h ^= b;
    h *= 0x100000001b3ull;
  };
  mix(static_cast<unsigned char>(cls));
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t k = 0; k < size; ++k) mix(p[k]);
  return static_cast<std::int64_t>(h);
}

std::int64_t NumberKey(double d) {
  if (d == 0) d = 0;  // -0.0 equals 0.0
  unsigned char bytes[sizeof d];
  std::memcpy(bytes, &d, sizeof d);
  return Hash('N', bytes, sizeof bytes);
}

std::int64_t TextKey(std::string_view s) {
  // Only the code points the key takes are folded, which keeps long bodies
  // cheap. They are counted as the folding reads them (a damaged byte is one
  // code point), and simple folding maps each to one, so equal texts give
  // equal keys.
  std::int32_t at = 0, n = static_cast<std::int32_t>(s.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  for (std::size_t points = 0; at < n && points < kKeyCodePoints; ++points) {
    UChar32 c;
    U8_NEXT(p, at, n, c);
  }
  std::string folded = FoldCase(s.substr(0, static_cast<std::size_t>(at)));
  return Hash('S', folded.data(), folded.size());
}

bool ScalarKey(ULONG type, const Value& v, std::int64_t& key) {
  if (IntegerType(type)) key = NumberKey(static_cast<double>(v.i));
  else if (FloatType(type)) key = NumberKey(v.d);
  else if (StringType(type)) key = TextKey(v.s);
  else if (BytesType(type)) key = Hash('B', v.s.data(), v.s.size());
  else return false;
  return true;
}

}  // namespace

void ValueKeys(const Value& v, std::vector<std::int64_t>& out) {
  std::int64_t key = 0;
  if (v.type & MV_FLAG) {
    for (const Value& item : v.mv)
      if (ScalarKey(v.type & ~MV_FLAG, item, key)) out.push_back(key);
  } else if (ScalarKey(v.type, v, key)) {
    out.push_back(key);
  }
}

void RequiredEqualities(const Res& r, std::vector<IndexedEquality>& out) {
  // An OR of one member passes what its member passes.
  if (r.rt == RES_AND || (r.rt == RES_OR && r.kids.size() == 1)) {
    for (const Res& k : r.kids) RequiredEqualities(k, out);
    return;
  }
  if (r.rt != RES_PROPERTY || r.relop != RELOP_EQ) return;
  ULONG type = r.value.type;
  // A time or floating value compares with some stored types by fields a
  // double key does not hold; those restrictions read every message.
  if (type == PT_SYSTIME || FloatType(type)) return;
  std::int64_t key = 0;
  if (ScalarKey(type, r.value, key)) out.push_back(IndexedEquality{PROP_ID(r.tag), key});
}

void OrderedKeys(const Value& v, std::vector<std::int64_t>& out, bool& unordered) {
  // Texts and binary values never compare with an integer or a time, so they
  // need no key; a floating value compares as a double.
  ULONG type = v.type & ~MV_FLAG;
  if (FloatType(type)) {
    unordered = unordered || !(v.type & MV_FLAG) || !v.mv.empty();
    return;
  }
  if (!IntegerType(type)) return;
  if (!(v.type & MV_FLAG)) out.push_back(v.i);
  else
    for (const Value& item : v.mv) out.push_back(item.i);
}

void RequiredRanges(const Res& r, std::vector<IndexedRange>& out) {
  if (r.rt == RES_AND || (r.rt == RES_OR && r.kids.size() == 1)) {
    for (const Res& k : r.kids) RequiredRanges(k, out);
    return;
  }
  if (r.rt != RES_PROPERTY || !IntegerType(r.value.type)) return;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t v = r.value.i;
  IndexedRange range{PROP_ID(r.tag), kMin, kMax};
  switch (r.relop) {
    case RELOP_LT:
      if (v == kMin) range.lo = kMax, range.hi = kMin;  // nothing is less
      else range.hi = v - 1;
      break;
    case RELOP_LE: range.hi = v; break;
    case RELOP_GT:
      if (v == kMax) range.lo = kMax, range.hi = kMin;
      else range.lo = v + 1;
      break;
    case RELOP_GE: range.lo = v; break;
    case RELOP_EQ:
      // Equal integers are found by their value keys; a time has none.
      if (r.value.type != PT_SYSTIME) return;
      range.lo = range.hi = v;
      break;
    default: return;
  }
  out.push_back(range);
}

}  // namespace tqmapix::impl
