// Scanner of the condition language. Each token is the longest prefix that
// some rule matches; on equal length the earlier rule of kRules wins, which is
// what makes "42" a number rather than an integer and "AND" a keyword rather
// than an identifier.
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "foundation/ctqparser/tqparser.h"

namespace {

// The order is part of the grammar: yylex tries the rules from top to bottom and replaces its best
// match only with a longer one. LIKE, IS, AND and OR therefore stand before kIdentifier, kNumber
// before kInteger, and kOtherCharacter last, where it wins only if no other rule matched.
enum Rule {
  kLessEqual,
  kGreaterEqual,
  kNotEqualAngle,
  kNotEqualBang,
  kNotEqualTilde,
  kNotLike,
  kLike,
  kIs,
  kIsNot,
  kAnd,
  kOr,
  kCurDate,
  kCurTime,
  kNow,
  kParameter,
  kDateTime,
  kNumber,
  kString,
  kInteger,
  kBlank,
  kIdentifier,
  kTimestampDiffStart,
  kEscapeEnd,
  kOtherCharacter,
  kRuleCount
};

// These helpers take the int that Peek delivers, so the -1 for end of input fails each test and
// needs no separate check. They compare against ASCII ranges and do not depend on the locale.
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
int LowerAscii(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

}  // namespace

// A cursor over the scanner's look-ahead that the rules advance; every
// matcher answers the length it matched, 0 for no match.
class TQMatchCursor {
 public:
  // Starts at the first unconsumed byte. The cursor holds an offset rather than a pointer, because
  // Peek may grow the look-ahead buffer while a rule is matching.
  explicit TQMatchCursor(yy_scan& scanner) : m_scanner(&scanner) {}

  // May pull more input into the look-ahead but consumes none of it, so a failed match costs
  // nothing and the next rule sees the same bytes.
  int At(std::size_t i) const { return m_scanner->Peek(m_pos + i); }
  int Current() const { return At(0); }
  std::size_t Pos() const { return m_pos; }
  void Advance(std::size_t n = 1) { m_pos += n; }

  bool Take(int c) {
    if (Current() != c) return false;
    ++m_pos;
    return true;
  }
  // Exact spelling, as the function escapes require.
  bool TakeExact(std::string_view word) {
    // The whole word is compared before m_pos moves, so a mismatch leaves the cursor where it was.
    // The cast matters because At yields 0..255.
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (At(i) != static_cast<unsigned char>(word[i])) return false;
    }
    m_pos += word.size();
    return true;
  }
  // Any letter case, as the keywords allow.
  bool TakeWordAnyCase(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (LowerAscii(At(i)) != LowerAscii(static_cast<unsigned char>(word[i]))) return false;
    }
    m_pos += word.size();
    return true;
  }
  void SkipSpaces() {
    while (Current() == ' ') ++m_pos;
  }
  bool TakeBlanks() {
    std::size_t start = m_pos;
    while (IsBlank(Current())) ++m_pos;
    return m_pos > start;
  }
  // Takes exactly count digits or nothing. It does not look at what follows: a fifth digit after
  // TakeDigits(4) makes the next Take('-') fail.
  bool TakeDigits(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!IsDigit(At(i))) return false;
    }
    m_pos += count;
    return true;
  }
  std::size_t TakeDigitRun() {
    std::size_t start = m_pos;
    while (IsDigit(Current())) ++m_pos;
    return m_pos - start;
  }
  // Length of a well-formed UTF-8 sequence of two or more bytes at the
  // cursor, 0 when there is none.
  std::size_t MultiByteLength() const {
    // The narrowed second-byte ranges reject overlong forms (after E0 and F0), surrogates (after
    // ED) and values above U+10FFFF (after F4). C3 A9 gives 2, ED A0 80 gives 0. Lead bytes C0 and
    // C1 are left out because they could only start overlong forms.
    int lead = Current();
    std::size_t length = 0;
    int low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
      int c = At(i);
      int lo = i == 1 ? low : 0x80;
      int hi = i == 1 ? high : 0xBF;
      // Also covers input that ends inside the sequence, since At then gives -1, which is below
      // every lower bound.
      if (c < lo || c > hi) return 0;
    }
    return length;
  }

 private:
  yy_scan* m_scanner;
  std::size_t m_pos = 0;
};

namespace {

std::size_t MatchFixed(TQMatchCursor& c, std::string_view text) { return c.TakeExact(text) ? c.Pos() : 0; }

// NOT LIKE and IS NOT: two words with blanks between them.
std::size_t MatchTwoWords(TQMatchCursor& c, std::string_view first, std::string_view second) {
  // Blanks here include tabs and line breaks, at least one is required, and they count towards the
  // token length. Without LIKE after it, NOT falls through to the identifier rule.
  if (!c.TakeWordAnyCase(first) || !c.TakeBlanks() || !c.TakeWordAnyCase(second)) return 0;
  return c.Pos();
}

std::size_t MatchWord(TQMatchCursor& c, std::string_view word) { return c.TakeWordAnyCase(word) ? c.Pos() : 0; }

// {fn 'NAME()'} with spaces allowed between the pieces; with openOnly the
// match ends after the opening parenthesis (start of TIMESTAMPDIFF).
std::size_t MatchFunction(TQMatchCursor& c, std::string_view name, bool openOnly) {
  if (!c.Take('{')) return 0;
  c.SkipSpaces();
  if (!c.TakeExact("fn")) return 0;
  c.SkipSpaces();
  if (!c.Take('\'')) return 0;
  c.SkipSpaces();
  if (!c.TakeExact(name)) return 0;
  c.SkipSpaces();
  if (!c.Take('(')) return 0;
  if (openOnly) return c.Pos();
  c.SkipSpaces();
  if (!c.Take(')')) return 0;
  c.SkipSpaces();
  if (!c.Take('\'')) return 0;
  c.SkipSpaces();
  if (!c.Take('}')) return 0;
  return c.Pos();
}

std::size_t MatchEscapeEnd(TQMatchCursor& c) {
  if (!c.Take(')')) return 0;
  c.SkipSpaces();
  if (!c.Take('\'')) return 0;
  c.SkipSpaces();
  if (!c.Take('}')) return 0;
  return c.Pos();
}

bool TakeDate(TQMatchCursor& c) {
  return c.TakeDigits(4) && c.Take('-') && c.TakeDigits(2) && c.Take('-') && c.TakeDigits(2);
}

bool TakeTime(TQMatchCursor& c) {
  return c.TakeDigits(2) && c.Take(':') && c.TakeDigits(2) && c.Take(':') && c.TakeDigits(2);
}

// {d 'dddd-dd-dd'}, {t 'dd:dd:dd'}, {ts 'dddd-dd-dd dd:dd:dd[.d...]'}.
std::size_t MatchDateTimeKind(TQMatchCursor& c, std::string_view kind) {
  // Checks the shape only: digit counts and separators, not calendar or clock ranges. Spaces just
  // inside the quotes are accepted for "d" alone. For "{ts '...'}" the kind "t" fails, because an
  // "s" stands where the quote is expected.
  if (!c.Take('{')) return 0;
  c.SkipSpaces();
  if (!c.TakeExact(kind)) return 0;
  c.SkipSpaces();
  if (!c.Take('\'')) return 0;
  if (kind == "d") {
    c.SkipSpaces();
    if (!TakeDate(c)) return 0;
    c.SkipSpaces();
  } else if (kind == "t") {
    if (!TakeTime(c)) return 0;
  } else {
    if (!TakeDate(c)) return 0;
    if (c.Current() != ' ') return 0;
    c.SkipSpaces();
    if (!TakeTime(c)) return 0;
    // A dot is taken only with a digit behind it. A bare "12:00:00." leaves the dot in place, and
    // the closing quote test below then rejects the whole escape.
    if (c.Current() == '.' && IsDigit(c.At(1))) {
      c.Advance();
      c.TakeDigitRun();
    }
  }
  if (!c.Take('\'')) return 0;
  c.SkipSpaces();
  if (!c.Take('}')) return 0;
  return c.Pos();
}

// Accepts "42", "-3", "5." and ".5". A sign must be followed by a digit, so "-.5" is no number: it
// scans as the character "-" and then the number ".5".
std::size_t MatchNumber(TQMatchCursor& c) {
  if (c.Current() == '.') {
    c.Advance();
    return c.TakeDigitRun() > 0 ? c.Pos() : 0;
  }
  if (c.Current() == '+' || c.Current() == '-') c.Advance();
  if (c.TakeDigitRun() == 0) return 0;
  if (c.Take('.')) c.TakeDigitRun();
  return c.Pos();
}

// Quoted text: any bytes but the closing quote, a zero byte and, for
// strings, a line feed.
std::size_t MatchQuoted(TQMatchCursor& c, int quote, bool lineFeedEnds) {
  if (!c.Take(quote)) return 0;
  for (;;) {
    int ch = c.Current();
    // The length includes both quotes, so '' matches with length 2. The first quote met closes the
    // text; there is no escape for a quote inside it.
    if (ch == quote) return c.Pos() + 1;
    // ch <= 0 covers the end of input (-1) as well as a zero byte. An unterminated quote thus
    // matches nothing here and is returned by yylex as a single character.
    if (ch <= 0 || (lineFeedEnds && ch == '\n')) return 0;
    c.Advance();
  }
}

// A name starts with a letter, "$" or a non-ASCII character and goes on with
// letters, digits, "_" and non-ASCII characters; or it is quoted.
std::size_t MatchIdentifier(TQMatchCursor& c) {
  // A quoted name may span lines; Consume still counts its line feeds.
  if (c.Current() == '"') return MatchQuoted(c, '"', false);
  auto takeNameChar = [&c](bool first) {
    int ch = c.Current();
    if (IsAsciiLetter(ch) || (first && ch == '$') || (!first && (IsDigit(ch) || ch == '_'))) {
      c.Advance();
      return true;
    }
    // Advances over the entire sequence, so a name cannot end in the middle of a character. An
    // invalid byte ends the name and is scanned as the next token.
    if (std::size_t n = c.MultiByteLength()) {
      c.Advance(n);
      return true;
    }
    return false;
  };
  if (!takeNameChar(true)) return 0;
  while (takeNameChar(false)) {
  }
  return c.Pos();
}

std::size_t MatchRule(TQMatchCursor& c, int rule) {
  switch (rule) {
    case kLessEqual: return MatchFixed(c, "<=");
    case kGreaterEqual: return MatchFixed(c, ">=");
    case kNotEqualAngle: return MatchFixed(c, "<>");
    case kNotEqualBang: return MatchFixed(c, "!=");
    case kNotEqualTilde: return MatchFixed(c, "~=");
    case kNotLike: return MatchTwoWords(c, "NOT", "LIKE");
    case kLike: return MatchWord(c, "LIKE");
    case kIs: return MatchWord(c, "IS");
    case kIsNot: return MatchTwoWords(c, "IS", "NOT");
    case kAnd: return MatchWord(c, "AND");
    case kOr: return MatchWord(c, "OR");
    case kCurDate: return MatchFunction(c, "CURDATE", false);
    case kCurTime: return MatchFunction(c, "CURTIME", false);
    case kNow: return MatchFunction(c, "NOW", false);
    case kParameter: return MatchFixed(c, "?");
    case kDateTime: {
      std::size_t best = 0;
      for (std::string_view kind : {"d", "t", "ts"}) {
        // Each kind needs its own copy, because a failed attempt leaves the cursor part of the way
        // through the text.
        TQMatchCursor probe = c;
        best = std::max(best, MatchDateTimeKind(probe, kind));
      }
      return best;
    }
    case kNumber: return MatchNumber(c);
    case kString: return MatchQuoted(c, '\'', true);
    case kInteger: return c.TakeDigitRun();
    // Blanks are matched one byte at a time, so a run of 500 spaces is 500 short matches and does
    // not hit the token limit of 100.
    case kBlank: return IsBlank(c.Current()) ? 1 : 0;
    case kIdentifier: return MatchIdentifier(c);
    case kTimestampDiffStart: return MatchFunction(c, "TIMESTAMPDIFF", true);
    case kEscapeEnd: return MatchEscapeEnd(c);
    // Accepts any byte, zero included. This guarantees that yylex finds a match of at least length
    // 1 while input remains, and so moves forward on each pass.
    case kOtherCharacter: return c.Current() >= 0 ? 1 : 0;
    default: return 0;
  }
}

int TokenOfRule(int rule) {
  switch (rule) {
    case kLessEqual: return TQTOK_LE;
    case kGreaterEqual: return TQTOK_GE;
    case kNotEqualAngle:
    case kNotEqualBang:
    case kNotEqualTilde: return TQTOK_NE;
    case kNotLike: return TQTOK_NOT_LIKE;
    case kLike: return TQTOK_LIKE;
    case kIs: return TQTOK_IS;
    case kIsNot: return TQTOK_IS_NOT;
    case kAnd: return TQTOK_AND;
    case kOr: return TQTOK_OR;
    case kCurDate: return TQTOK_CURDATE;
    case kCurTime: return TQTOK_CURTIME;
    case kNow: return TQTOK_NOW;
    case kParameter: return TQTOK_PARAMETER;
    case kDateTime: return TQTOK_DATETIME;
    case kNumber: return TQTOK_NUMBER;
    case kString: return TQTOK_STRING;
    case kInteger: return TQTOK_INTEGER;
    case kIdentifier: return TQTOK_IDENTIFIER;
    case kTimestampDiffStart: return TQTOK_TIMESTAMPDIFF;
    case kEscapeEnd: return TQTOK_ESCAPE_END;
    // yylex handles kBlank and kOtherCharacter itself and does not ask for their token here.
    default: return TQTOK_INVALID;
  }
}

// The number rule admits no exponent and at most 99 characters, so the value
// is always finite; from_chars keeps the conversion independent of the locale.
double NumberValue(std::string_view text) {
  // from_chars accepts a leading minus but no plus, so "+7" has to be passed on as "7".
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

// A token must be shorter than this size: with 100, one of 99 bytes still fits. Zero and negative
// sizes become 1.
yy_scan::yy_scan(int bufferSize) : m_bufferSize(bufferSize > 1 ? bufferSize : 1) {}

yy_scan::~yy_scan() = default;

void yy_scan::yy_reset() {
  m_ahead.clear();
  m_aheadStart = 0;
  m_inputEnded = false;
  m_line = 1;
  m_tokenText.clear();
  m_tokenNumber = 0.0;
  m_lastError.clear();
  m_lastErrorLine = 0;
}

// The line kept is that of the scanner at the time of the call, so tokens already consumed count.
// The precision in the format is needed because a string_view need not end in a zero byte.
void yy_scan::yyerror(std::string_view message) {
  m_lastError.assign(message);
  m_lastErrorLine = m_line;
  std::fprintf(stderr, "%d: %.*s\n", m_line, static_cast<int>(message.size()), message.data());
}

// Reads from yygetc only as far as the offset requires. Once it has reported the end, m_inputEnded
// stops further calls until yy_reset. The unsigned cast keeps byte FF (255) distinct from the -1
// that marks the end.
int yy_scan::Peek(std::size_t offset) {
  std::size_t index = m_aheadStart + offset;
  while (m_ahead.size() <= index && !m_inputEnded) {
    int c = yygetc();
    if (c < 0) {
      m_inputEnded = true;
    } else {
      m_ahead.push_back(static_cast<char>(c));
    }
  }
  return index < m_ahead.size() ? static_cast<unsigned char>(m_ahead[index]) : -1;
}

// The count bytes must already be in m_ahead, which holds for a length that a matcher returned,
// since it peeked at each byte.
void yy_scan::Consume(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (m_ahead[m_aheadStart + i] == '\n') ++m_line;
  }
  m_aheadStart += count;
  // Storage is dropped only when everything read has been used; until then m_aheadStart just moves
  // past the consumed bytes.
  if (m_aheadStart == m_ahead.size()) {
    m_ahead.clear();
    m_aheadStart = 0;
  }
}

int yy_scan::yylex() {
  for (;;) {
    if (Peek(0) < 0) return TQTOK_END;
    std::size_t bestLength = 0;
    int bestRule = kRuleCount;
    // All rules run from the same start. For "IS NOT x", kIs matches 2 bytes, kIsNot 6 and
    // kIdentifier 2, so kIsNot wins. For "IS x", kIs and kIdentifier tie at 2 and the earlier kIs
    // stays.
    for (int rule = 0; rule < kRuleCount; ++rule) {
      TQMatchCursor cursor(*this);
      std::size_t length = MatchRule(cursor, rule);
      if (length > bestLength) {
        bestLength = length;
        bestRule = rule;
      }
    }
    // Checked before anything is consumed, so the reported line is the one where the oversized
    // token starts.
    if (bestLength >= static_cast<std::size_t>(m_bufferSize)) {
      yyerror("Token buffer overflow");
      return TQTOK_FAILED;
    }
    // The copy must precede Consume, which may clear m_ahead.
    std::string text = m_ahead.substr(m_aheadStart, bestLength);
    Consume(bestLength);
    switch (bestRule) {
      case kBlank:
        continue;
      case kOtherCharacter: {
        int code = static_cast<unsigned char>(text[0]);
        // Code 0 would read as TQTOK_END and make the parser take a zero byte for the end of the
        // text. Single characters leave m_tokenText and m_tokenNumber as they were.
        return code == 0 ? TQTOK_INVALID : code;
      }
      case kIdentifier:
        // The two quotes go: a quoted name of 5 bytes yields substr(1, 3). The quoted and the
        // plain form of a name give the same token text.
        m_tokenText = text.front() == '"' ? text.substr(1, text.size() - 2) : text;
        break;
      case kString:
        m_tokenText = text.substr(1, text.size() - 2);
        break;
      case kNumber:
        m_tokenText = text;
        m_tokenNumber = NumberValue(text);
        break;
      default:
        m_tokenText = text;
        break;
    }
    return TokenOfRule(bestRule);
  }
}

void CTQScanner::SetText(std::string_view text) {
  // Must come first in a new scan: it discards look-ahead left from the previous text, which would
  // otherwise be scanned ahead of the new one.
  yy_reset();
  m_text.assign(text);
  m_read = 0;
}

int CTQScanner::yygetc() {
  if (m_read >= m_text.size()) return -1;
  // The cast keeps bytes above 7F from turning negative and being taken for the end of input.
  return static_cast<unsigned char>(m_text[m_read++]);
}
