// The sync record of a message body: CRC and count of its significant
// characters, the first of them as a tag, and the white characters before the
// first and after the last. Message stores keep it in the RTF sync properties
// to tell whether a plain body still agrees with its RTF.
//
// Classes of bytes: control bytes (0x00-0x1F, 0x7F) do not count at all;
// space, the apostrophe, ".", ">", "[", "\", "]", "^", "_", "`", "{", "|",
// "}", "~" and 0xFF are white; every other byte is significant and stands
// for itself, lower-case letters for their capitals. In the code pages 932,
// 936, 949 and 950 a lead byte and its trail byte are one character of the
// lead byte's class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tqrtf {

enum CharClass : std::uint8_t { kNotCounted = 0, kWhite = 1, kSignificant = 2 };
CharClass ClassOf(std::uint8_t b);
// The byte a significant byte stands for.
inline std::uint8_t ClassValue(std::uint8_t b) { return b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b; }

struct SyncRecord {
  static constexpr std::size_t kTagMax = 100;

  std::uint32_t crc = 0;
  std::uint32_t count = 0;  // significant characters; a double-byte one counts 2
  std::string tag;          // at most kTagMax bytes
  std::uint32_t prefixCount = 0;
  std::uint32_t trailingCount = 0;

  // Feeding state.
  bool seenSignificant = false;
  bool tagClosed = false;
  int pendingLead = -1;

  void Clear() { *this = SyncRecord{}; }
  // Adds text in code page cp (bytes may arrive in any pieces).
  void Add(std::string_view text, std::uint32_t cp);
};

SyncRecord SyncRecordOf(std::string_view text, std::uint32_t cp);

}  // namespace tqrtf
