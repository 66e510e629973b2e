// Code-page tables and the iconv conversions.
#include "drivers/exchange/rtftext/code_pages.h"

#include <algorithm>

#include <errno.h>
#include <iconv.h>

#include <map>
#include <string>

namespace tqrtf {

namespace {

std::string IconvName(std::uint32_t cp) {
  switch (cp) {
    case 65001: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 874: return "CP874";
    case 932: return "CP932";
    case 936: return "GBK";
    case 949: return "CP949";
    case 950: return "BIG5";
    case 1361: return "JOHAB";
    case 708: return "ASMO-708";
    case 10000: return "MACINTOSH";
    case 10007: return "MAC-CYRILLIC";
    case 10029: return "MAC-CENTRALEUROPE";
    case 10079: return "MAC-IS";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    default: break;
  }
  if (cp >= 1250 && cp <= 1258) return "CP" + std::to_string(cp);
  switch (cp) {
    case 437: case 737: case 775: case 850: case 852: case 855: case 857: case 860: case 861:
    case 862: case 863: case 864: case 865: case 866: case 869:
      return "CP" + std::to_string(cp);
    default: break;
  }
  if (cp >= 28591 && cp <= 28606 && cp != 28602) return "ISO-8859-" + std::to_string(cp - 28590);
  return {};
}

// Open conversion descriptors of this thread, by direction.
class IconvCache {
 public:
  ~IconvCache() {
    for (auto& [key, cd] : open_) iconv_close(cd);
  }
  iconv_t Get(const std::string& to, const std::string& from) {
    auto key = to + "<" + from;
    auto it = open_.find(key);
    if (it != open_.end()) {
      iconv(it->second, nullptr, nullptr, nullptr, nullptr);
      return it->second;
    }
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd != reinterpret_cast<iconv_t>(-1)) open_.emplace(key, cd);
    return cd;
  }

 private:
  std::map<std::string, iconv_t> open_;
};

thread_local IconvCache cache;

// Writes out what the converter holds back and returns it to its first state.
void FlushHeldBack(iconv_t cd, std::string* out) {
  char buf[64];
  char* dst = buf;
  std::size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &room);
  out->append(buf, dst - buf);
}

// Runs iconv over all of `in`; on an invalid sequence the replacement is
// appended and one input unit is passed over: `step` bytes, or in a
// double-byte code page a lead byte with its trail byte, so that text gives
// the same characters however it was cut into pieces.
void Run(iconv_t cd, std::string_view in, std::string* out, std::size_t step, std::string_view replacement,
         std::uint32_t cp) {
  char buf[4096];
  char* src = const_cast<char*>(in.data());
  std::size_t left = in.size();
  while (left) {
    char* dst = buf;
    std::size_t room = sizeof buf;
    std::size_t r = iconv(cd, &src, &left, &dst, &room);
    out->append(buf, dst - buf);
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (a sequence cut at the end): replace one unit. A
      // converter that holds a character back (to join it with a combining
      // mark that may follow, as Hebrew and Vietnamese ones do) gives it out
      // first; resetting without that would drop it.
      FlushHeldBack(cd, out);
      out->append(replacement);
      std::size_t unit = IsTwoByteLead(cp, static_cast<std::uint8_t>(*src)) ? 2 : step;
      std::size_t skip = unit <= left ? unit : left;
      src += skip;
      left -= skip;
    }
  }
  char* dst = buf;
  std::size_t room = sizeof buf;
  iconv(cd, nullptr, nullptr, &dst, &room);
  out->append(buf, dst - buf);
}

// The bytes of the UTF-8 character at p, or 1 when no valid one starts there.
std::size_t Utf8Length(const char* p, std::size_t left) {
  auto lead = static_cast<unsigned char>(p[0]);
  std::size_t need = lead < 0x80 ? 1 : lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (need == 0 || need > left) return 1;
  for (std::size_t i = 1; i < need; ++i)
    if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return 1;
  return need;
}

}  // namespace

std::uint32_t AnsiCodePage() { return kUtf8; }

bool IsValidCodePage(std::uint32_t cp) { return !IconvName(cp).empty(); }

bool IsDbcsLeadByte(std::uint32_t cp, std::uint8_t b) {
  switch (cp) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936: case 949: case 950: return b >= 0x81 && b <= 0xFE;
    default: return false;
  }
}

bool IsTwoByteLead(std::uint32_t cp, std::uint8_t b) {
  if (cp == 1361) return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
  return IsDbcsLeadByte(cp, b);
}

std::uint32_t CodePageFamily(std::uint32_t cp) {
  switch (cp) {
    case 437: case 850: case 860: case 861: case 863: case 865: case 1252: case 10000: case 10079: return 1252;
    case 708: case 709: case 710: case 720: case 864: case 1256: return 1256;
    case 737: case 851: case 869: case 1253: case 10006: return 1253;
    case 775: case 1257: return 1257;
    case 852: case 1250: case 10029: return 1250;
    case 855: case 866: case 1251: case 10007: return 1251;
    case 857: case 1254: case 10081: return 1254;
    case 862: case 1255: return 1255;
    case 874: return 874;
    case 932: case 942: case 10001: return 932;
    case 936: return 936;
    case 949: case 1361: return 949;
    case 950: return 950;
    default: return 0;
  }
}

int CharsetOfCodePage(std::uint32_t cp) {
  switch (cp) {
    case 874: return 222;
    case 932: return 128;
    case 936: return 134;
    case 949: return 129;
    case 950: return 136;
    case 1250: return 238;
    case 1251: return 204;
    case 1252: return 0;
    case 1253: return 161;
    case 1254: return 162;
    case 1255: return 177;
    case 1256: return 178;
    case 1257: return 186;
    default: return 1;
  }
}

std::uint32_t CodePageOfCharset(int charset) {
  switch (charset) {
    case 0: return 1252;
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    default: return 0;  // 1 (default) and 2 (symbol) among them: the document's code page
  }
}

FontKind FontKindOfCharset(int charset) {
  switch (charset) {
    case 2: return kSymbolCharset;
    case 128: case 129: case 134: case 136: return kDoubleByte;
    default: return kOrdinary;
  }
}

std::string FontTextOfFamily(std::uint32_t family) {
  const char* format;
  switch (family) {
    case 932: format = "\\froman\\fcharset%d \\'82\\'6c\\'82\\'72 \\'96\\'be\\'92\\'a9;"; break;
    case 936: format = "\\froman\\fcharset%d \\'cb\\'ce\\'cc\\'e5;"; break;
    case 949: format = "\\froman\\fcharset%d \\'b9\\'d9\\'c5\\'c1\\'c3\\'bc;"; break;
    case 950: format = "\\froman\\fcharset%d \\'b2\\'d3\\'a9\\'fa\\'c5\\'e9;"; break;
    case 1250: format = "\\fswiss\\fcharset%d{\\*\\fname Arial;}Arial CE;"; break;
    case 1251: format = "\\fswiss\\fcharset%d{\\*\\fname Arial;}Arial Cyr;"; break;
    default: format = "\\fswiss\\fcharset%d Arial;"; break;
  }
  std::string text = format;
  text.replace(text.find("%d"), 2, std::to_string(CharsetOfCodePage(family)));
  return text;
}

namespace {
// The code pages whose first 128 characters are ASCII, byte for byte.
bool AsciiAsItself(std::uint32_t cp) { return cp == 65001 || cp == 20127 || (cp >= 1250 && cp <= 1258); }
}  // namespace

std::string Convert(std::uint32_t from, std::uint32_t to, std::string_view in) {
  // Text of ASCII alone between such code pages stays as it is.
  if (AsciiAsItself(from) && AsciiAsItself(to) &&
      std::all_of(in.begin(), in.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(in);
  std::string fromName = IconvName(from), toName = IconvName(to);
  if (fromName.empty()) fromName = "UTF-8";
  if (toName.empty()) toName = "UTF-8";
  if (fromName == toName || in.empty()) return std::string(in);
  std::size_t fromStep = fromName == "UTF-16LE" || fromName == "UTF-16BE" ? 2 : 1;
  // Into UTF-8 first, so that bad input and characters the target lacks are told apart.
  std::string utf8;
  if (fromName == "UTF-8") {
    utf8.assign(in);
  } else {
    iconv_t cd = cache.Get("UTF-8", fromName);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    Run(cd, in, &utf8, fromStep, "\xEF\xBF\xBD", from);
    if (toName == "UTF-8") return utf8;
  }
  iconv_t cd = cache.Get(toName, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
  std::string out;
  std::string_view question = toName == "UTF-16LE" ? std::string_view("?\0", 2)
                              : toName == "UTF-16BE" ? std::string_view("\0?", 2)
                                                     : std::string_view("?");
  // The unit passed over on failure is one UTF-8 character.
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    std::size_t end = utf8.size();
    std::string part;
    char* src = utf8.data() + pos;
    std::size_t left = end - pos;
    char buf[4096];
    bool failed = false;
    while (left) {
      char* dst = buf;
      std::size_t room = sizeof buf;
      std::size_t r = iconv(cd, &src, &left, &dst, &room);
      out.append(buf, dst - buf);
      if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
        failed = true;
        break;
      }
    }
    pos = end - left;
    if (failed) {
      FlushHeldBack(cd, &out);
      out.append(question);
      pos += Utf8Length(utf8.data() + pos, utf8.size() - pos);
    }
  }
  return out;
}

}  // namespace tqrtf
