// Text form of interface identifiers.
#include <cctype>
#include <cstdio>

#include "platform/rpc/rpcinterface.h"

namespace tqrpc {

// Converts interface identifiers between sixteen bytes and their dashed text. Both directions take
// the bytes in text order without swapping, so a parsed value prints back the same, in lower case.
std::optional<RpcUuid> RpcUuid::Parse(std::string_view text) {
  // 8-4-4-4-12 hexadecimal digits.
  static const int kGroups[] = {8, 4, 4, 4, 12};
  RpcUuid out;
  size_t pos = 0, byte = 0;
  for (int g = 0; g < 5; ++g) {
    if (g > 0) {
      if (pos >= text.size() || text[pos] != '-') return std::nullopt;
      ++pos;
    }
    // Two digits fill one byte, so the groups give 4, 2, 2, 2 and 6 bytes, and byte runs from 0 to
    // 15.
    for (int i = 0; i < kGroups[g]; i += 2) {
      if (pos + 2 > text.size()) return std::nullopt;
      int v = 0;
      for (int k = 0; k < 2; ++k) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[pos + k])));
        if (c >= '0' && c <= '9') v = v * 16 + (c - '0');
        else if (c >= 'a' && c <= 'f') v = v * 16 + (c - 'a' + 10);
        else return std::nullopt;
      }
      out.bytes[byte++] = static_cast<std::uint8_t>(v);
      pos += 2;
    }
  }
  if (pos != text.size()) return std::nullopt;
  return out;
}

std::string RpcUuid::ToString() const {
  // 32 digits, 4 dashes and the closing zero take 37 characters.
  char buf[40];
  const auto& b = bytes;
  std::snprintf(buf, sizeof buf,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return buf;
}

}  // namespace tqrpc
