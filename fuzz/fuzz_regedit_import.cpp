// The registry's REGEDIT4 import on arbitrary text, against a private
// registry: every input is imported whole or refused with a message.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry/regedit.h"

namespace {

void Setup() {
  char dir[] = "/tmp/tqfuzzreg-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  setenv("TQ_HOME", dir, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (Setup(), true);
  (void)ready;
  if (size > 8192) return 0;
  std::string error;
  tqreg::ImportRegedit(std::string_view(reinterpret_cast<const char*>(data), size), error);
  return 0;
}
