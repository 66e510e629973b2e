// LMBCS: ASCII and the code page 850 set as single bytes, every other BMP
// code unit as 0x14 high low, characters above U+FFFF as two such groups.
#include "platform/notes/lmbcs.h"

#include <cstring>

#include "platform/notes/cp850table.h"
#include "platform/notes/notesapi.h"

namespace tqnotes {
namespace {

// Converts text between UTF-8 and the grouped byte form, and cuts either form to a byte limit. The
// table inverts kCp850High once, so Utf8ToLmbcs finds the single byte for a code point by index,
// while LmbcsToUtf8 reads kCp850High directly. OSTranslate converts the whole input into a string
// first, then has LmbcsCut or Utf8Cut decide how much of it fits the caller's buffer. A change to
// how groups are written has to be matched in LmbcsToUtf8 and LmbcsCharLength, which both parse
// them.
struct HighMap {
  unsigned char byteOf[0x10000] = {};  // code point -> cp850 byte, 0 when none
  HighMap() {
    for (int i = 0; i < 128; ++i) byteOf[kCp850High[i]] = static_cast<unsigned char>(0x80 + i);
  }
};
const HighMap& High() {
  static const HighMap map;
  return map;
}

void PutGroup(std::string& out, unsigned unit) {
  out.push_back(0x14);
  out.push_back(static_cast<char>(unit >> 8));
  out.push_back(static_cast<char>(unit & 0xFF));
}

void PutUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one well-formed UTF-8 sequence at s; 0 when the bytes there are not one.
size_t DecodeUtf8(const unsigned char* s, size_t len, unsigned* cp) {
  unsigned c = s[0];
  if (c < 0x80) { *cp = c; return 1; }
  size_t n;
  unsigned v, min;
  // The lead byte fixes the length n and the first payload bits, and min is the smallest value
  // that needs n bytes. Bytes 80 to C1 and F5 to FF cannot start a sequence and give 0.
  if (c >= 0xC2 && c <= 0xDF) { n = 2; v = c & 0x1F; min = 0x80; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; v = c & 0x0F; min = 0x800; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; v = c & 0x07; min = 0x10000; }
  else return 0;
  if (len < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    v = (v << 6) | (s[i] & 0x3F);
  }
  // Rejects overlong forms, surrogates and values past U+10FFFF: E0 80 80 gives v = 0, below the
  // min of 0x800.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return n;
}

}  // namespace

std::string Utf8ToLmbcs(std::string_view utf8) {
  const auto& high = High();
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 2);
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t len = utf8.size();
  for (size_t i = 0; i < len;) {
    unsigned cp;
    size_t n = DecodeUtf8(s + i, len - i, &cp);
    if (n == 0) {  // a malformed byte travels as U+DC00+byte
      PutGroup(out, 0xDC00 + s[i]);
      ++i;
      continue;
    }
    i += n;
    // 0x14 is the group marker, so U+0014 itself goes out as the group 14 00 14.
    if (cp < 0x80 && cp != 0x14) out.push_back(static_cast<char>(cp));
    else if (cp < 0x10000 && high.byteOf[cp]) out.push_back(static_cast<char>(high.byteOf[cp]));
    else if (cp < 0x10000) PutGroup(out, cp);
    else {
      // U+1F600 gives v = 0xF600, sent as D83D and DE00.
      unsigned v = cp - 0x10000;
      PutGroup(out, 0xD800 + (v >> 10));
      PutGroup(out, 0xDC00 + (v & 0x3FF));
    }
  }
  return out;
}

std::string LmbcsToUtf8(std::string_view lmbcs) {
  std::string out;
  out.reserve(lmbcs.size() * 3 / 2);
  const auto* s = reinterpret_cast<const unsigned char*>(lmbcs.data());
  size_t len = lmbcs.size();
  for (size_t i = 0; i < len;) {
    unsigned c = s[i];
    if (c < 0x80 && c != 0x14) {  // a run of ASCII, as it stands
      size_t end = i + 1;
      while (end < len && s[end] < 0x80 && s[end] != 0x14) ++end;
      out.append(lmbcs.data() + i, end - i);
      i = end;
      continue;
    }
    if (c != 0x14) {
      PutUtf8(out, kCp850High[c - 0x80]);
      ++i;
      continue;
    }
    if (len - i < 3) {  // truncated group
      PutUtf8(out, 0xFFFD);
      break;
    }
    unsigned u = (s[i + 1] << 8) | s[i + 2];
    i += 3;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (len - i >= 3 && s[i] == 0x14) {
        unsigned lo = (s[i + 1] << 8) | s[i + 2];
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          i += 3;
          PutUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
          continue;
        }
      }
      // Only the lead's own group has been consumed, so whatever follows is decoded by itself on
      // the next turn.
      PutUtf8(out, 0xFFFD);
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      out.push_back(static_cast<char>(u - 0xDC00));  // a malformed byte given back
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      PutUtf8(out, 0xFFFD);
    } else {
      PutUtf8(out, u);
    }
  }
  return out;
}

size_t LmbcsCharLength(const char* s, size_t len) {
  if (len == 0) return 0;
  if (static_cast<unsigned char>(s[0]) != 0x14) return 1;
  // A cut-off group counts as one character made of the remaining bytes, which keeps LmbcsCut from
  // stepping past the end.
  if (len < 3) return len;
  unsigned u = (static_cast<unsigned char>(s[1]) << 8) | static_cast<unsigned char>(s[2]);
  if (u >= 0xD800 && u <= 0xDBFF && len >= 6 && static_cast<unsigned char>(s[3]) == 0x14) return 6;
  return 3;
}

size_t LmbcsCut(std::string_view lmbcs, size_t max) {
  size_t at = 0;
  while (at < lmbcs.size()) {
    size_t n = LmbcsCharLength(lmbcs.data() + at, lmbcs.size() - at);
    // A character is taken whole or not at all: a 3-byte group at offset 4 with max 6 leaves the
    // cut at 4.
    if (at + n > max) break;
    at += n;
  }
  return at;
}

size_t Utf8Cut(std::string_view utf8, size_t max) {
  if (utf8.size() <= max) return utf8.size();
  // This is the first byte left out, so the cut is good when that byte starts a character. For C3
  // A9 with max 1, at moves from 1 to 0 and nothing is kept. Three steps back are enough, as a
  // sequence has at most three continuation bytes.
  size_t at = max;
  // Step back over continuation bytes so a sequence is not split.
  while (at > 0 && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80 && max - at < 3) --at;
  if ((static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80) return max;  // malformed run: plain byte cut
  return at;
}

WORD OSTranslate(WORD mode, const char* in, WORD inLen, char* out, WORD outLen) {
  if (!in || !out) return 0;
  std::string result;
  size_t cut;
  if (mode == OS_TRANSLATE_NATIVE_TO_LMBCS) {
    result = Utf8ToLmbcs(std::string_view(in, inLen));
    cut = LmbcsCut(result, outLen);
  } else if (mode == OS_TRANSLATE_LMBCS_TO_NATIVE) {
    result = LmbcsToUtf8(std::string_view(in, inLen));
    cut = Utf8Cut(result, outLen);
  } else {
    return 0;
  }
  // The result is a separate string, so in and out may be the same buffer. cut is at most outLen
  // and so fits a WORD.
  std::memmove(out, result.data(), cut);
  return static_cast<WORD>(cut);
}

}  // namespace tqnotes
