// Reading Notes stored values: little-endian words, and a text-list value (a
// count, the entries' lengths, then the entries) taken apart into views of its
// entries with every count checked against the value. Design reading, dates
// and documents as rows all read stored values this way.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tqnsql {

// Little-endian 16-bit word as stored in Notes values.
inline uint16_t StoredWord(const void* at) {
  auto p = static_cast<const uint8_t*>(at);
  return uint16_t(p[0] | p[1] << 8);
}

// False when the value is shorter than its counts say.
inline bool SplitTextList(const std::string& v, std::vector<std::string_view>* out) {
  if (v.size() < 2) return false;
  size_t n = StoredWord(v.data());
  size_t at = 2 + n * 2;
  if (at > v.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    size_t l = StoredWord(v.data() + 2 + i * 2);
    if (at + l > v.size()) return false;
    out->emplace_back(v.data() + at, l);
    at += l;
  }
  return true;
}

}  // namespace tqnsql
