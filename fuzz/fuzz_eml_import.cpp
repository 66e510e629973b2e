// Internet messages as tqmapistore imports them: any text through the
// reader (headers, encoded words, addresses, MIME parts, charsets); a
// message it takes is written out again and read back.
#include <cstdint>
#include <string>

#include "platform/mapi/extended/tools/eml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  tqmapistore::EmlMessage message;
  std::string error;
  if (!tqmapistore::ParseEml(text, message, error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  std::string written = tqmapistore::FormatEml(message);
  tqmapistore::EmlMessage again;
  if (!tqmapistore::ParseEml(written, again, error)) __builtin_trap();
  return 0;
}
