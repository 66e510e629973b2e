// The packed record of a message: a version byte, a four-byte count, and per
// property its tag and a varint n: 0 when the value is not held (read the
// property row), else n - 1 bytes of value follow. Integer types hold a
// zigzag varint of the number (small numbers take a byte), other types their
// stored bytes. Every count and length is checked against the record.
#include "platform/mapi/extended/packed.h"

#include <algorithm>

namespace tqmapix::impl {
namespace {

constexpr unsigned char kVersion = 1;

bool IsIntegerType(ULONG t) {
  return t == PT_I2 || t == PT_LONG || t == PT_BOOLEAN || t == PT_CURRENCY || t == PT_I8 || t == PT_SYSTIME ||
         t == PT_ERROR;
}

void PutU32(std::string& out, std::uint32_t n) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(n >> (8 * i));
}
std::uint32_t GetU32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
void PutVarint(std::string& out, std::uint64_t n) {
  while (n >= 0x80) {
    out += static_cast<char>(0x80 | (n & 0x7F));
    n >>= 7;
  }
  out += static_cast<char>(n);
}
// A varint of at most ten bytes within [p + at, p + end); false when it runs past.
bool GetVarint(const unsigned char* p, std::size_t& at, std::size_t end, std::uint64_t& n) {
  n = 0;
  for (int shift = 0; shift < 70 && at < end; shift += 7) {
    unsigned char b = p[at++];
    n |= std::uint64_t(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

// Walks the entries; on each: tag, value bytes (null: not held) and their size.
template <class Each>
bool Walk(const unsigned char* p, std::size_t size, Each each) {
  if (!p || size < 5 || p[0] != kVersion) return false;
  std::uint32_t count = GetU32(p + 1);
  std::size_t at = 5;
  // Every entry takes at least its tag and a length byte.
  if (count > (size - at) / 5) return false;
  for (std::uint32_t k = 0; k < count; ++k) {
    if (size - at < 5) return false;
    ULONG tag = GetU32(p + at);
    at += 4;
    std::uint64_t n = 0;
    if (!GetVarint(p, at, size, n)) return false;
    if (n == 0) {
      if (!each(tag, nullptr, 0)) return false;
      continue;
    }
    if (n - 1 > size - at) return false;
    if (!each(tag, p + at, static_cast<std::size_t>(n - 1))) return false;
    at += static_cast<std::size_t>(n - 1);
  }
  return at == size;
}

}  // namespace

std::string PackProps(const PropMap& props) {
  std::string out;
  out.reserve(16 + props.size() * 16);
  out += static_cast<char>(kVersion);
  PutU32(out, static_cast<std::uint32_t>(props.size()));
  for (const auto& [id, v] : props) {
    PutU32(out, PROP_TAG(v.type, id));
    if (v.type & MV_FLAG) {
      PutVarint(out, 0);
      continue;
    }
    std::string bytes;
    if (IsIntegerType(v.type)) {
      auto u = static_cast<std::uint64_t>(v.i);
      PutVarint(bytes, (u << 1) ^ (v.i < 0 ? ~std::uint64_t(0) : 0));
    } else {
      bytes = Encode(v);
      if (bytes.size() > kPackedValueMax) {
        PutVarint(out, 0);
        continue;
      }
    }
    PutVarint(out, bytes.size() + 1);
    out += bytes;
  }
  return out;
}

bool UnpackProps(const void* data, std::size_t size, const std::vector<char>& asked, PropMap& row, bool& held) {
  held = false;
  const auto* p = static_cast<const unsigned char*>(data);
  ULONG filled[64];
  std::size_t nFilled = 0;
  bool overflow = false;
  bool ok = Walk(p, size, [&](ULONG tag, const unsigned char* bytes, std::size_t n) {
    ULONG id = PROP_ID(tag);
    if (id >= asked.size() || !asked[id]) return true;
    if (!bytes) {
      held = true;
      return true;
    }
    ULONG type = PROP_TYPE(tag);
    Value& v = row[id];
    if (IsIntegerType(type)) {
      std::size_t at = 0;
      std::uint64_t z = 0;
      if (!GetVarint(bytes, at, n, z) || at != n) return false;
      v.type = type;
      v.i = static_cast<std::int64_t>((z >> 1) ^ (~(z & 1) + 1));
      v.d = 0;
      v.s.clear();
      v.mv.clear();
    } else if (FAILED(Decode(type, bytes, n, v))) {
      return false;
    }
    if (nFilled < std::size(filled)) filled[nFilled++] = id;
    else overflow = true;
    return true;
  });
  if (!ok) return false;
  if (overflow) {
    // More asked values than the quick list holds: keep what the record holds.
    std::vector<ULONG> ids;
    Walk(p, size, [&](ULONG tag, const unsigned char* bytes, std::size_t) {
      if (bytes) ids.push_back(PROP_ID(tag));
      return true;
    });
    std::erase_if(row, [&](const auto& e) { return std::find(ids.begin(), ids.end(), e.first) == ids.end(); });
    return true;
  }
  for (auto it = row.begin(); it != row.end();)
    it = std::find(filled, filled + nFilled, it->first) == filled + nFilled ? row.erase(it) : std::next(it);
  return true;
}

}  // namespace tqmapix::impl
