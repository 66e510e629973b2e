// The RTF lexer: group braces, text characters (\'hh and escaped symbols
// included), control words with their parameter, and the bytes of \bin data.
// Control words are looked up in a table searched by the ELF hash of their
// letters; words not in it are kUnknown. Source line breaks are passed over.
// Every length is bounded: a word keeps at most 33 letters, a parameter at
// most 15 digits.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "drivers/exchange/lzfu/lzfu_format.h"

namespace tqrtf {

// Where the lexer takes its bytes: Get() gives a byte, or a negative value
// at the end (kEnd) or on an error (kError, with the error's result code).
class ByteSource {
 public:
  static constexpr int kEnd = -1;
  static constexpr int kError = -2;
  virtual ~ByteSource() = default;
  virtual int Get() = 0;
  virtual tqlzfu::Result error() const = 0;
  // The bytes that follow, when the source holds them in memory (empty
  // otherwise), and passing over n of them.
  virtual std::string_view Ahead() const { return {}; }
  virtual void Skip(std::size_t) {}
};

enum class Word : std::uint8_t {
  kUnknown, kPar, kRow, kLine, kTab, kCell, kBullet, kEmdash, kEndash, kLquote, kRquote, kLdblquote,
  kRdblquote, kInfo, kPict, kStylesheet, kColortbl, kHeader, kHeaderf, kFooter, kFooterf, kPntxta,
  kPntxtb, kBkmkstart, kBkmkend, kFonttbl, kF, kFcharset, kDeff, kPlain, kObjattph, kBin, kFldinst,
  kU, kUc, kAnsicpg
};

struct Token {
  enum Kind : std::uint8_t { kEnd, kError, kOpen, kClose, kChar, kWord, kBinByte } kind = kEnd;
  std::uint8_t ch = 0;      // kChar, kBinByte
  bool escaped = false;     // kChar given as \'hh or a control symbol
  char symbol = 0;          // kChar of the control symbols \~ \_ \- \| \: as written
  Word word = Word::kUnknown;
  bool star = false;        // the word followed "\*"
  bool hasParam = false;
  std::int32_t param = 0;
  char name[34];            // the word's letters (nameLen of them)
  std::uint8_t nameLen = 0;
  char digits[17];          // its sign and digits as written (digitsLen)
  std::uint8_t digitsLen = 0;
  tqlzfu::Result error = tqlzfu::kOk;
  std::string_view Name() const { return {name, nameLen}; }
};

Word LookUpWord(std::string_view name);

class RtfLexer {
 public:
  explicit RtfLexer(ByteSource& source) : source_(source) {}
  Token Next();
  // Text characters that follow, up to max of them: printable ASCII other
  // than the backslash and braces, each of which Next() would give as an
  // unescaped kChar. Empty when the source does not hold them in memory.
  std::string_view TakeText(std::size_t max) {
    if (back_ >= 0 || binLeft_ > 0) return {};
    std::string_view ahead = source_.Ahead();
    std::size_t n = 0, end = std::min(max, ahead.size());
    while (n < end) {
      auto c = static_cast<unsigned char>(ahead[n]);
      if (c < 0x20 || c >= 0x7F || c == '\\' || c == '{' || c == '}') break;
      ++n;
    }
    source_.Skip(n);
    return ahead.substr(0, n);
  }

 private:
  int Get() {
    if (back_ >= 0) {
      int c = back_;
      back_ = -1;
      return c;
    }
    return source_.Get();
  }
  Token Fail(int c);
  Token ReadWord(int first, bool star);

  ByteSource& source_;
  int back_ = -1;
  std::int64_t binLeft_ = 0;
};

}  // namespace tqrtf
