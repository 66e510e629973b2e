// The character classes and the sync record's running computation.
#include "drivers/exchange/rtftext/sync_record.h"

#include "drivers/exchange/lzfu/lzfu_format.h"
#include "drivers/exchange/rtftext/code_pages.h"

namespace tqrtf {

CharClass ClassOf(std::uint8_t b) {
  if (b < 0x20 || b == 0x7F) return kNotCounted;
  switch (b) {
    case ' ': case '\'': case '.': case '>': case '[': case '\\': case ']': case '^': case '_': case '`':
    case '{': case '|': case '}': case '~': case 0xFF:
      return kWhite;
    default:
      return kSignificant;
  }
}

void SyncRecord::Add(std::string_view text, std::uint32_t cp) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<std::uint8_t>(text[i]);
    std::uint8_t unit[2];
    std::size_t len = 1;
    CharClass cls;
    if (pendingLead >= 0) {
      unit[0] = static_cast<std::uint8_t>(pendingLead);
      unit[1] = b;
      len = 2;
      cls = ClassOf(unit[0]);
      pendingLead = -1;
    } else if (IsDbcsLeadByte(cp, b)) {
      pendingLead = b;
      continue;
    } else {
      unit[0] = b;
      cls = ClassOf(b);
    }
    if (cls == kNotCounted) continue;
    if (cls == kWhite) {
      if (seenSignificant)
        ++trailingCount;
      else
        ++prefixCount;
      continue;
    }
    seenSignificant = true;
    trailingCount = 0;
    unit[0] = ClassValue(unit[0]);
    crc = tqlzfu::CrcUpdate(crc, unit, len);
    count += static_cast<std::uint32_t>(len);
    if (!tagClosed) {
      if (tag.size() + len <= kTagMax)
        tag.append(reinterpret_cast<const char*>(unit), len);
      else
        tagClosed = true;
    }
  }
}

SyncRecord SyncRecordOf(std::string_view text, std::uint32_t cp) {
  SyncRecord r;
  r.Add(text, cp);
  return r;
}

}  // namespace tqrtf
