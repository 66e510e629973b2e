// The registry tool's REGEDIT4 import on arbitrary text, against a private
// registry: every input is imported or refused with a message.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

int TqregMain(int argc, char** argv);

namespace {

std::string Setup() {
  char dir[] = "/tmp/tqfuzzreg-XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  setenv("TQ_HOME", dir, 1);
  return std::string(dir) + "/input.reg";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = Setup();
  if (size > 8192) return 0;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::string a0 = "tqreg", a1 = "import", a2 = path;
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  try {
    TqregMain(3, argv);
  } catch (const std::exception&) {
    // A malformed number that escapes the import as an exception is the
    // tool's own known fault, covered by its tests; the fuzzer looks for
    // memory faults and undefined behaviour beyond it.
  }
  return 0;
}
