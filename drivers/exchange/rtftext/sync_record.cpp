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

namespace {

struct ClassTable {
  CharClass of[256];
  ClassTable() {
    for (int b = 0; b < 256; ++b) of[b] = ClassOf(static_cast<std::uint8_t>(b));
  }
};

}  // namespace

// The CRC runs over the significant units; they are gathered and taken into
// it a block at a time (the CRC of the pieces in turn is the CRC of the
// whole), as a call for each character cost as much as the reading.
void SyncRecord::Add(std::string_view text, std::uint32_t cp) {
  static const ClassTable table;
  const bool doubleBytes = IsDbcsLeadByte(cp, 0x81);  // the code pages with lead bytes all have 0x81 as one
  std::uint8_t units[512];
  std::size_t held = 0;
  if (!doubleBytes && pendingLead < 0) {
    // Every unit one byte: the same steps without the lead-byte cases.
    for (char ch : text) {
      auto b = static_cast<std::uint8_t>(ch);
      CharClass cls = table.of[b];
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
      std::uint8_t value = ClassValue(b);
      if (held == sizeof units) {
        crc = tqlzfu::CrcUpdate(crc, units, held);
        held = 0;
      }
      units[held++] = value;
      ++count;
      if (!tagClosed) {
        if (tag.size() + 1 <= kTagMax)
          tag.push_back(static_cast<char>(value));
        else
          tagClosed = true;
      }
    }
    crc = tqlzfu::CrcUpdate(crc, units, held);
    return;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<std::uint8_t>(text[i]);
    std::uint8_t unit[2];
    std::size_t len = 1;
    CharClass cls;
    if (pendingLead >= 0) {
      unit[0] = static_cast<std::uint8_t>(pendingLead);
      unit[1] = b;
      len = 2;
      cls = table.of[unit[0]];
      pendingLead = -1;
    } else if (doubleBytes && IsDbcsLeadByte(cp, b)) {
      pendingLead = b;
      continue;
    } else {
      unit[0] = b;
      cls = table.of[b];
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
    if (held + len > sizeof units) {
      crc = tqlzfu::CrcUpdate(crc, units, held);
      held = 0;
    }
    units[held++] = unit[0];
    if (len == 2) units[held++] = unit[1];
    count += static_cast<std::uint32_t>(len);
    if (!tagClosed) {
      if (tag.size() + len <= kTagMax)
        tag.append(reinterpret_cast<const char*>(unit), len);
      else
        tagClosed = true;
    }
  }
  crc = tqlzfu::CrcUpdate(crc, units, held);
}

SyncRecord SyncRecordOf(std::string_view text, std::uint32_t cp) {
  SyncRecord r;
  r.Add(text, cp);
  return r;
}

}  // namespace tqrtf
