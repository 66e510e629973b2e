// The schedule's time and date-time readers on arbitrary text: a value read
// is in range and formats again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/schedule/schedtime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto t = tqsched::ParseScheduleTime(text)) {
    if (t->secondOfDay < 0 || t->secondOfDay > 86400) __builtin_trap();
  }
  if (auto when = tqsched::ParseDateTime(text)) {
    std::string again = tqsched::FormatDateTime(*when);
    if (again.empty()) __builtin_trap();
  }
  return 0;
}
