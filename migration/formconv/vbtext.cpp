// Quoting, identifiers, path components and the Windows-1252 encoding of
// the generated sources.
#include "migration/formconv/vbtext.h"

#include <cstdint>
#include <cstring>

namespace formgen {

// Works byte by byte, so UTF-8 sequences pass through unchanged. A quote becomes two because
// Visual Basic reads a doubled quote inside a literal as one: say "hi" comes out as say ""hi"".
// With quote false the text may stand between quotes only if its own are doubled already.
std::string VbText(const std::string& text, bool quote) {
  std::string out;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') continue;
    if (uint8_t(c) < 0x20 || c == 0x7F) c = ' ';
    out += c;
    if (quote && c == '"') out += '"';
  }
  return out;
}

std::string VbIdentifier(const std::string& name) {
  std::string out;
  for (char c : name) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    out += ok ? c : '_';
  }
  // The check runs on the result, so an empty name, a leading digit and a leading underscore are
  // all covered: 9 lives becomes 9_lives and then F9_lives.
  if (out.empty() || !((out[0] >= 'A' && out[0] <= 'Z') || (out[0] >= 'a' && out[0] <= 'z'))) out = "F" + out;
  return out;
}

std::string VbColour(const std::string& colour) {
  // The length comes first in the chain, so colour[10] is read only when it exists.
  bool ok = colour.size() == 11 && colour.compare(0, 2, "&H") == 0 && colour[10] == '&';
  for (size_t i = 2; ok && i < 10; ++i) ok = std::strchr("0123456789ABCDEFabcdef", colour[i]) != nullptr;
  return ok ? colour : "&H00000000&";
}

std::string PathComponent(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == ':' || uint8_t(c) < 0x20 || c == 0x7F) c = '_';
    out += c;
  }
  if (out.empty() || out == "." || out == "..") out = "Form";
  return out;
}

namespace {
// Unicode code points of the bytes 0x80..0x9F of Windows-1252 (0: unused).
const uint16_t kHigh[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                            0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
                            0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

char ToCp1252(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return char(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] && kHigh[i] == cp) return char(0x80 + i);
  return '?';
}
}  // namespace

std::string ToWindowsText(const std::string& s) {
  std::string out;
  out.reserve(s.size() + s.size() / 16);
  for (size_t i = 0; i < s.size();) {
    uint8_t c = uint8_t(s[i]);
    uint32_t cp = c;
    size_t n = 1;
    // The lead byte gives the length and its own payload bits; each continuation byte then adds
    // six more. E2 82 AC gives 2, then 0x82, then 0x20AC, which ToCp1252 turns into the byte 0x80.
    if (c >= 0xC0 && c < 0xE0) cp = c & 0x1F, n = 2;
    else if (c >= 0xE0 && c < 0xF0) cp = c & 0x0F, n = 3;
    else if (c >= 0xF0 && c < 0xF8) cp = c & 0x07, n = 4;
    else if (c >= 0x80) cp = 0xFFFD;  // a stray continuation byte
    bool valid = i + n <= s.size();
    for (size_t k = 1; valid && k < n; ++k) {
      uint8_t cc = uint8_t(s[i + k]);
      if ((cc & 0xC0) != 0x80) valid = false;
      cp = cp << 6 | (cc & 0x3F);
    }
    // A cut-off or broken sequence uses up just its first byte, so an ASCII character that follows
    // is not swallowed.
    if (!valid) cp = 0xFFFD, n = 1;
    i += n;
    if (cp == '\n') {
      out += "\r\n";
    } else if (cp == '\r') {
      if (i < s.size() && s[i] == '\n') continue;  // CR LF written once
      out += "\r\n";
    } else {
      out += ToCp1252(cp);
    }
  }
  return out;
}

std::string FillPiece(const char* piece, const std::vector<std::string>& args) {
  std::string out;
  size_t next = 0;
  for (const char* p = piece; *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      out += '%';
      ++p;
    } else if (p[0] == '%' && (p[1] == 's' || p[1] == 'd')) {
      // A missing argument leaves nothing in the text, and surplus ones are ignored.
      if (next < args.size()) out += args[next];
      ++next;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string FillAll(const char* piece, const std::string& arg) {
  // The text %%s is counted here although FillPiece takes no argument for it; the surplus copy
  // goes unused.
  size_t n = 0;
  for (const char* p = piece; *p; ++p)
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'd')) ++n, ++p;
  return FillPiece(piece, std::vector<std::string>(n, arg));
}

}  // namespace formgen
