// Writing UTF-8 text as RTF characters under code page 1252.
#include "drivers/notes/richtext/rtf_chars.h"

#include <cstdio>

namespace nsfrtf {

namespace {
// Code points of the bytes 0x80-0x9F in code page 1252 (0 where the byte is unused).
const uint16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E,
    0x0178};

// Decodes one UTF-8 character at s[i]; malformed bytes give U+FFFD and advance one.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) { ++i; return c; }
  // The lead byte fixes how many continuation bytes follow: 0xC2-0xDF one, 0xE0-0xEF two,
  // 0xF0-0xF4 three. Stray continuation bytes, 0xC0, 0xC1 and 0xF5 upwards give -1 and count as
  // malformed.
  int n = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? (c < 0xF0 ? 2 : -1) : c >= 0xC2 ? 1 : -1;
  // A sequence cut off by the end of the text consumes one byte, so the caller's loop still moves
  // on.
  if (n < 0 || i + size_t(n) >= s.size()) { ++i; return 0xFFFD; }
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for n of 1, 2 or 3. E2 82
  // AC becomes 0x2, then 0x82, then 0x20AC.
  uint32_t cp = c & (0x3F >> n);
  for (int k = 1; k <= n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + size_t(k)]);
    if ((d & 0xC0) != 0x80) { ++i; return 0xFFFD; }
    cp = cp << 6 | (d & 0x3F);
  }
  i += size_t(n) + 1;
  return cp;
}

void AppendU(std::string& out, uint32_t unit) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u%d?", int(int16_t(uint16_t(unit))));
  out += buf;
}
}  // namespace

int Cp1252ByteOf(uint32_t cp) {
  // Code points 0x80-0x9F are not answered here; they are looked up in the table, which has no
  // entry for them, and give -1. U+20AC is found at k = 0 and gives 0x80.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return int(cp);
  for (int k = 0; k < 32; ++k)
    if (kCp1252High[k] && kCp1252High[k] == cp) return 0x80 + k;
  return -1;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | cp >> 6));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | cp >> 12));
    out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | cp >> 18));
    out.push_back(char(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(char(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

void AppendRtfText(std::string& out, std::string_view utf8) {
  size_t i = 0;
  while (i < utf8.size()) {
    // A run of printable ASCII that needs no escape goes out as it stands.
    size_t plain = i;
    while (plain < utf8.size()) {
      unsigned char c = static_cast<unsigned char>(utf8[plain]);
      if (c < 0x20 || c >= 0x7F || c == '\\' || c == '{' || c == '}') break;
      ++plain;
    }
    if (plain > i) {
      out.append(utf8.data() + i, plain - i);
      i = plain;
      continue;
    }
    uint32_t cp = NextCodePoint(utf8, i);
    if (cp == 0) { out += "\\par "; continue; }
    if (cp == '\t') { out += "\\tab "; continue; }
    if (cp == '\\' || cp == '{' || cp == '}') { out.push_back('\\'); out.push_back(char(cp)); continue; }
    // Line breaks are dropped because a NUL, not a newline, ends a paragraph in this text.
    if (cp == '\r' || cp == '\n') continue;
    if (cp < 0x20 || cp == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\'%02X", unsigned(cp));
      out += buf;
      continue;
    }
    if (cp < 0x80) { out.push_back(char(cp)); continue; }
    int b = Cp1252ByteOf(cp);
    if (b >= 0) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\'%02X", unsigned(b));
      out += buf;
    } else if (cp >= 0x10000) {
      uint32_t v = cp - 0x10000;
      AppendU(out, 0xD800 + (v >> 10));
      AppendU(out, 0xDC00 + (v & 0x3FF));
    } else {
      AppendU(out, cp);
    }
  }
}

}  // namespace nsfrtf
