// Fuzz target: the compound-file reader over arbitrary bytes, reading every
// stream and every storage's ProgID.
#include <string>

#include "drivers/notes/richtext/compound_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nsfrtf::CfbFile file;
  if (file.Open(std::string(reinterpret_cast<const char*>(data), size)) != nsfrtf::CfbError::kOk) return 0;
  std::string out;
  for (size_t k = 0; k < file.Entries().size(); ++k) {
    const auto& e = file.Entries()[k];
    if (e.type == 2) file.ReadStream(int(k), &out);
    if (e.type == 1 || e.type == 5) nsfrtf::ProgIdOf(file, int(k));
  }
  return 0;
}
