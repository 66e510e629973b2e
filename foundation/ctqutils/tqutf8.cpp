// UTF-8 boundary-aware cuts.
#include "foundation/ctqutils/tqutf8.h"

#include <cstring>

namespace tqutf8 {

std::size_t PrefixLength(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  std::size_t n = maxBytes;
  // Step back over continuation bytes (10xxxxxx) to the start of the character
  // that would be cut, and leave that character out.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

std::string Truncate(std::string_view text, std::size_t maxBytes) {
  return std::string(text.substr(0, PrefixLength(text, maxBytes)));
}

std::size_t CopyToBuffer(std::string_view text, char* buffer, std::size_t bufferSize) {
  if (!buffer || bufferSize == 0) return 0;
  std::size_t n = PrefixLength(text, bufferSize - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return n;
}

}  // namespace tqutf8
