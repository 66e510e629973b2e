// The lexer and its table of control words.
#include "drivers/exchange/rtftext/rtf_lexer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tqrtf {

namespace {

// Turns the bytes of a ByteSource into tokens, one per call of Next(). A backslash with a letter
// after it goes to ReadWord, which collects name and parameter and finds the Word by hash in a
// sorted table. Two things carry over between calls: back_, a byte read one too far, which Get()
// gives again before asking the source, and binLeft_, the count of raw bytes still due after \bin,
// which come out without a look for braces or backslashes. Failures come out as kError tokens.
std::uint32_t ElfHash(std::string_view s) {
  std::uint32_t h = 0;
  for (unsigned char c : s) {
    h = (h << 4) + c;
    // The top four bits are folded into bits 4 to 7 and then cleared, so the hash stays below
    // 2^28. For "par" it runs 0x70, 0x761, 0x7682.
    if (std::uint32_t g = h & 0xF0000000u) h ^= g >> 24;
    h &= ~0xF0000000u;
  }
  return h;
}

struct Entry {
  std::uint32_t hash;
  std::string_view name;
  Word word;
};

struct Table {
  // Hashes are written as 0 and filled in by the constructor. A new word needs its row, a larger
  // array size and its Word value; the order of rows does not matter.
  std::array<Entry, 35> entries{{
      {0, "par", Word::kPar}, {0, "row", Word::kRow}, {0, "line", Word::kLine}, {0, "tab", Word::kTab},
      {0, "cell", Word::kCell}, {0, "bullet", Word::kBullet}, {0, "emdash", Word::kEmdash},
      {0, "endash", Word::kEndash}, {0, "lquote", Word::kLquote}, {0, "rquote", Word::kRquote},
      {0, "ldblquote", Word::kLdblquote}, {0, "rdblquote", Word::kRdblquote}, {0, "info", Word::kInfo},
      {0, "pict", Word::kPict}, {0, "stylesheet", Word::kStylesheet}, {0, "colortbl", Word::kColortbl},
      {0, "header", Word::kHeader}, {0, "headerf", Word::kHeaderf}, {0, "footer", Word::kFooter},
      {0, "footerf", Word::kFooterf}, {0, "pntxta", Word::kPntxta}, {0, "pntxtb", Word::kPntxtb},
      {0, "bkmkstart", Word::kBkmkstart}, {0, "bkmkend", Word::kBkmkend}, {0, "fonttbl", Word::kFonttbl},
      {0, "f", Word::kF}, {0, "fcharset", Word::kFcharset}, {0, "deff", Word::kDeff}, {0, "plain", Word::kPlain},
      {0, "objattph", Word::kObjattph}, {0, "bin", Word::kBin}, {0, "fldinst", Word::kFldinst},
      {0, "u", Word::kU}, {0, "uc", Word::kUc}, {0, "ansicpg", Word::kAnsicpg},
  }};
  Table() {
    for (Entry& e : entries) e.hash = ElfHash(e.name);
    // LookUpWord's binary search compares by hash and then name as well; the two orders must
    // change together.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      return a.hash != b.hash ? a.hash < b.hash : a.name < b.name;
    });
  }
};

const Table& Words() {
  static const Table table;
  return table;
}

bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
int HexValue(int c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Word LookUpWord(std::string_view name) {
  const auto& e = Words().entries;
  std::uint32_t h = ElfHash(name);
  auto it = std::lower_bound(e.begin(), e.end(), std::pair{h, name}, [](const Entry& a, const auto& key) {
    return a.hash != key.first ? a.hash < key.first : a.name < key.second;
  });
  // An unknown word may share a hash with a known one, so the name decides. Case counts: "PAR" is
  // unknown.
  return it != e.end() && it->hash == h && it->name == name ? it->word : Word::kUnknown;
}

Token RtfLexer::Fail(int c) {
  Token t;
  t.kind = Token::kError;
  // Callers pass kEnd for malformed input too, which gives kCorruptData; kError passes on the
  // source's own code.
  t.error = c == ByteSource::kError ? source_.error() : tqlzfu::kCorruptData;
  return t;
}

Token RtfLexer::ReadWord(int c, bool star) {
  Token t;
  t.kind = Token::kWord;
  t.star = star;
  while (IsLetter(c)) {
    // Letters past the limit are still read, so an overlong name is cut short and its rest does
    // not turn into text.
    if (t.nameLen < 33) t.name[t.nameLen++] = static_cast<char>(c);
    c = Get();
  }
  if (c == '-' || IsDigit(c)) {
    bool negative = c == '-';
    if (negative) {
      t.digits[t.digitsLen++] = '-';
      c = Get();
    }
    std::int64_t value = 0;
    std::size_t digits = 0;
    while (IsDigit(c)) {
      // Fifteen digits cannot overflow 64 bits; the clamp below then brings 9999999999 to
      // 2147483647. Further digits are read and dropped.
      if (digits < 15) {
        t.digits[t.digitsLen++] = static_cast<char>(c);
        value = value * 10 + (c - '0');
      }
      ++digits;
      c = Get();
    }
    if (digits) {
      t.hasParam = true;
      value = negative ? -value : value;
      t.param = static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
    }
  }
  if (c != ' ' && c >= 0) back_ = c;
  t.word = LookUpWord(t.Name());
  if (t.word == Word::kBin && t.hasParam && t.param > 0) binLeft_ = t.param;
  return t;
}

Token RtfLexer::Next() {
  Token t;
  if (binLeft_ > 0) {
    int c = Get();
    if (c < 0) {
      binLeft_ = 0;
      return Fail(c == ByteSource::kEnd ? ByteSource::kEnd : c);
    }
    --binLeft_;
    t.kind = Token::kBinByte;
    t.ch = static_cast<std::uint8_t>(c);
    return t;
  }
  for (;;) {
    int c = Get();
    switch (c) {
      case ByteSource::kEnd:
        t.kind = Token::kEnd;
        return t;
      case ByteSource::kError:
        return Fail(c);
      case '\r':
      case '\n':
        continue;
      case '{':
        t.kind = Token::kOpen;
        return t;
      case '}':
        t.kind = Token::kClose;
        return t;
      case '\\':
        break;
      default:
        t.kind = Token::kChar;
        t.ch = static_cast<std::uint8_t>(c);
        return t;
    }
    c = Get();
    if (IsLetter(c)) return ReadWord(c, false);
    if (c < 0) return Fail(c);
    t.kind = Token::kChar;
    t.escaped = true;
    switch (c) {
      case '\'': {
        // The high digit is read first: \'e9 gives 14 * 16 + 9 = 233.
        int hi = HexValue(Get()), lo = HexValue(Get());
        if (hi < 0 || lo < 0) return Fail(ByteSource::kEnd);
        t.ch = static_cast<std::uint8_t>(hi * 16 + lo);
        return t;
      }
      case '~':
        t.ch = ' ';
        t.symbol = '~';
        return t;
      case '_':  // non-breaking and optional hyphens, formula and index marks
      case '-':
      case '|':
      case ':':
        t.ch = static_cast<std::uint8_t>(c);
        t.symbol = static_cast<char>(c);
        return t;
      case '*': {
        do c = Get();
        while (c == '\r' || c == '\n');
        if (c != '\\') return Fail(c == ByteSource::kError ? c : ByteSource::kEnd);
        c = Get();
        if (!IsLetter(c)) return Fail(c == ByteSource::kError ? c : ByteSource::kEnd);
        return ReadWord(c, true);
      }
      case '\r':
      // In a CR LF pair the LF is passed over by the next call, so the pair gives one paragraph
      // mark.
      case '\n': {  // a backslash before a line break is a paragraph mark
        Token p;
        p.kind = Token::kWord;
        p.word = Word::kPar;
        std::memcpy(p.name, "par", 3);
        p.nameLen = 3;
        return p;
      }
      default:
        t.ch = static_cast<std::uint8_t>(c);
        return t;
    }
  }
}

}  // namespace tqrtf
