// The packed record of a message: a version byte, a count, and per property
// its tag, the length of its stored bytes (kHeld: not held, read the property
// row) and those bytes. Every count and length is checked against the record.
#include "platform/mapi/extended/packed.h"

#include <algorithm>

namespace tqmapix::impl {
namespace {

constexpr unsigned char kVersion = 1;
constexpr std::uint32_t kHeld = 0xFFFFFFFFu;

void PutU32(std::string& out, std::uint32_t n) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(n >> (8 * i));
}
std::uint32_t GetU32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

}  // namespace

std::string PackProps(const PropMap& props) {
  std::string out;
  out.reserve(16 + props.size() * 24);
  out += static_cast<char>(kVersion);
  PutU32(out, static_cast<std::uint32_t>(props.size()));
  for (const auto& [id, v] : props) {
    PutU32(out, PROP_TAG(v.type, id));
    if (v.type & MV_FLAG) {
      PutU32(out, kHeld);
      continue;
    }
    std::string bytes = Encode(v);
    if (bytes.size() > kPackedValueMax) {
      PutU32(out, kHeld);
      continue;
    }
    PutU32(out, static_cast<std::uint32_t>(bytes.size()));
    out += bytes;
  }
  return out;
}

bool UnpackProps(const void* data, std::size_t size, const std::vector<char>& asked, PropMap& row, bool& held) {
  held = false;
  const auto* p = static_cast<const unsigned char*>(data);
  if (!p || size < 5 || p[0] != kVersion) return false;
  std::uint32_t count = GetU32(p + 1);
  std::size_t at = 5;
  // Every entry takes at least its tag and length.
  if (count > (size - at) / 8) return false;
  ULONG filled[64];
  std::size_t nFilled = 0;
  bool overflow = false;
  for (std::uint32_t k = 0; k < count; ++k) {
    if (size - at < 8) return false;
    ULONG tag = GetU32(p + at);
    std::uint32_t n = GetU32(p + at + 4);
    at += 8;
    ULONG id = PROP_ID(tag);
    bool want = id < asked.size() && asked[id];
    if (n == kHeld) {
      if (want) held = true;
      continue;
    }
    if (n > size - at) return false;
    if (want) {
      if (FAILED(Decode(PROP_TYPE(tag), p + at, n, row[id]))) return false;
      if (nFilled < std::size(filled)) filled[nFilled++] = id;
      else overflow = true;
    }
    at += n;
  }
  if (at != size) return false;
  if (overflow) {
    // More asked values than the quick list holds: compare against the record again.
    std::vector<ULONG> ids;
    at = 5;
    for (std::uint32_t k = 0; k < count; ++k) {
      ULONG tag = GetU32(p + at);
      std::uint32_t n = GetU32(p + at + 4);
      at += 8 + (n == kHeld ? 0 : n);
      if (n != kHeld) ids.push_back(PROP_ID(tag));
    }
    std::erase_if(row, [&](const auto& e) { return std::find(ids.begin(), ids.end(), e.first) == ids.end(); });
    return true;
  }
  for (auto it = row.begin(); it != row.end();)
    it = std::find(filled, filled + nFilled, it->first) == filled + nFilled ? row.erase(it) : std::next(it);
  return true;
}

}  // namespace tqmapix::impl
