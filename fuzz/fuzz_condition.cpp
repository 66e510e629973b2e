// The search-condition scanner and parser on arbitrary text: every input
// either parses into a tree or fails with a message, and the tree can be
// walked and freed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/ctqparser/tqparser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CTQScanner scanner;
  static CTQParser parser;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (parser.Parse(scanner, text) == 0) {
    CTQNodePtr tree = parser.TakeCTQRootNode();
    if (!tree) __builtin_trap();
  } else if (parser.GetErrorMessage().empty()) {
    __builtin_trap();
  }
  return 0;
}
