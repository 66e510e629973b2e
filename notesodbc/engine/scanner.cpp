// The scanner's token table, its character classes and its dispatch on the
// first character of a token.
#include "notesodbc/engine/scanner.h"

#include <unordered_map>

#include "notesodbc/engine/engine_error.h"

namespace tqnsql {

namespace {
// A token's code is its position in this table: NameIndex maps each name back to its index and
// LookupKeyword returns it. Inserting or moving an entry therefore shifts the codes, which must
// stay in step with the TK_ constants. Entry 0 is only a filler, because 0 is the answer for a
// text that is not in the table.
const char* const kTokenNames[kTokenCodeCount] = {
    "<<<0000>>>",
    "ADD", "ALL", "ALTER", "ANY", "AS", "ASC", "BETWEEN", "BY", "CASCADE", "CHECK", "COLUMN", "CREATE",
    "CURRENT", "CURSOR", "DEFAULT", "DELETE", "DESC", "DISTINCT", "DROP", "DUPLICATE", "ESCAPE", "EXISTS",
    "FOR", "FROM", "GET", "GROUP", "HAVING", "IN", "INDEX", "INSERT", "INTO", "IS", "LIKE", "NULL", "OF", "ON",
    "ORDER", "PRECISION", "RESTRICT", "SELECT", "SET", "SERVER", "SOME", "SYNONYM", "TABLE", "TO", "UNION",
    "UNIQUE", "UPDATE", "USER", "VALUES", "VIEW", "WHERE", "WITH",
    "\\", ":", ",", ".", ".*", "[", "(", "?", "'", "\"", "]", ")", ";",
    "*", "/", "+", "-",
    "AND", "OR", "NOT",
    "=", "!=", "<>", "><", "=!", "<", "!<", "<=", ">", "!>", ">=",
    "COUNT", "SUM", "AVG", "MAX", "MIN",
    "INTEGER", "SMALLINT", "DECIMAL", "DOUBLE", "FLOAT", "REAL", "NUMERIC", "BINARY", "CHAR", "CHARACTER",
    "DATE", "TEXT", "RICHTEXT", "TIME", "TIMESTAMP", "VARCHAR", "LONG", "VARBIN", "VARYING",
    "<ID>", "<INTEGER>", "<SMALLINT>", "<DECIMAL>", "<DOUBLE>", "<FLOAT>", "<REAL>", "<NUMERIC>", "<BINARY>",
    "<CHAR>", "<DATE>", "<TEXT>", "<RICHTEXT>", "<TIME>", "<TIMESTAMP>", "<VARCHAR>", "<LONGVARCHAR>",
    "<VARBIN>",
    "{", "}", "--(*VENDOR(MICROSOFT),PRODUCT(ODBC)", "*)--",
};

// Limits of the scanner, in bytes.
constexpr size_t kMaxNameBytes = 64;
constexpr size_t kMaxTokenBytes = 254;  // numbers, quoted identifiers, bracketed texts

// Messages raised here.
constexpr unsigned kMsgTextTooLong = 7;         // "String length exceeds the text field limit"
constexpr unsigned kMsgNameTooLong = 61443;     // "Table/View/Index/Column name exceeds maximum length"
constexpr unsigned kMsgInvalidChar = 61444;     // "Invalid character"
constexpr unsigned kMsgUndefinedSymbol = 61445; // "Undefined symbol"
constexpr unsigned kMsgNoTerminator = 61446;    // "Missing string terminator"

// The map is built once, on the first call. Its keys are views of the string literals above, which
// live as long as the program, so no text is copied.
const std::unordered_map<std::string_view, int>& NameIndex() {
  static const std::unordered_map<std::string_view, int> index = [] {
    std::unordered_map<std::string_view, int> m;
    for (int code = 1; code < kTokenCodeCount; ++code) m.emplace(kTokenNames[code], code);
    return m;
  }();
  return index;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Bytes of a well-formed UTF-8 sequence of two or more bytes at pos; 0 otherwise.
size_t MultiByteLength(std::string_view text, size_t pos) {
  unsigned char c = static_cast<unsigned char>(text[pos]);
  size_t n;
  uint32_t minimum;
  if (c >= 0xC2 && c <= 0xDF) n = 2, minimum = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, minimum = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, minimum = 0x10000;
  else return 0;
  // A sequence cut off by the end of the text counts as malformed, which also keeps the loop below
  // inside the view.
  if (pos + n > text.size()) return 0;
  // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
  // 0x07 for four. For C3 A9 this gives 3, and the loop makes it (3 << 6) | 0x29 = 0xE9.
  uint32_t cp = c & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(text[pos + i]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past the Unicode range are refused. E0 80 80, for
  // example, decodes to 0, which is below the minimum 0x800 for three bytes.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}
}  // namespace

const char* TokenName(int code) { return code >= 0 && code < kTokenCodeCount ? kTokenNames[code] : ""; }

// Only ASCII letters are folded, so the match ignores case for keywords and leaves other bytes as
// they are. Operators and punctuation are found here too, as they share the table. 0 means no
// entry.
int LookupKeyword(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  auto it = NameIndex().find(upper);
  return it == NameIndex().end() ? 0 : it->second;
}

// Counts the E, an optional sign and the digits after it: for "12E+5" at position 2 the result is
// 3. 0 means there is no exponent, which ScanNumber uses to keep the code it has.
size_t ExponentLength(std::string_view text, size_t pos) {
  if (pos >= text.size() || (text[pos] != 'E' && text[pos] != 'e')) return 0;
  size_t n = 1;
  if (pos + n < text.size() && (text[pos + n] == '+' || text[pos + n] == '-')) ++n;
  while (pos + n < text.size() && IsDigit(text[pos + n])) ++n;
  return n;
}

// Writes an unsigned exponent with a plus, so "1E5" becomes "1E+5". Both spellings then get the
// same id from the pool.
void InsertExponentSign(std::string& text) {
  size_t e = text.find_first_of("Ee");
  if (e == std::string::npos) return;
  if (e + 1 < text.size() && (text[e + 1] == '+' || text[e + 1] == '-')) return;
  text.insert(e + 1, 1, '+');
}

bool IsOperatorChar(char c) {
  return c == '!' || c == '*' || c == '+' || c == '-' || c == '.' || c == '/' || c == '<' || c == '=' || c == '>';
}

bool IsPunctChar(char c) {
  return c == '(' || c == ')' || c == ',' || c == ':' || c == ';' || c == '[' || c == '\\' || c == ']';
}

// A byte that starts no well-formed sequence counts as one character, so a position before the end
// always moves forward.
size_t ScanNextChar(std::string_view text, size_t pos) {
  if (pos >= text.size()) return text.size();
  size_t n = MultiByteLength(text, pos);
  return pos + (n ? n : 1);
}

// The length found must equal the distance tried, so a sequence that ends before pos is not taken
// for the previous character. With C3 A9 at 0 and 1, position 2 leads back to 0.
size_t ScanPrevChar(std::string_view text, size_t pos) {
  if (pos == 0) return 0;
  // The character before pos is a sequence ending there, else the byte alone.
  for (size_t back = 4; back >= 2; --back)
    if (back <= pos && MultiByteLength(text, pos - back) == back) return pos - back;
  return pos - 1;
}

// Each well-formed multi-byte character counts as a letter, whatever it stands for, so names may
// hold any non-ASCII text.
bool IsLetterChar(std::string_view text, size_t pos) {
  return pos < text.size() && (IsAsciiLetter(text[pos]) || MultiByteLength(text, pos) > 0);
}

// ---- the scanner

Scanner::Scanner(std::string text, StatementPool& pool, uint32_t maxLongVarcharLen)
    : text_(std::move(text)), pool_(pool), maxLongVarcharLen_(maxLongVarcharLen) {}

// Callers carry on without a return after this call, so it must not come back to them. ScanString,
// for one, would otherwise go on with a quote position of npos.
void Scanner::Fail(unsigned messageId) const { RaisePhaseFailure(messageId); }

// Only identifiers and literals hold a pool id in value. Emit stores the token code there for
// table entries, and looking that up would give an unrelated text. The view points into the pool
// and lasts until the pool is cleared.
std::string_view Scanner::CurrentText() const {
  if (current_.code != TK_C_ID && (current_.code < TK_C_INTEGER || current_.code > TK_C_VARBIN)) return {};
  const std::string* s = pool_.Get(current_.value);
  return s ? std::string_view(*s) : std::string_view();
}

// Quotes, braces and '?' are not in these sets, so a word or number directly followed by one is
// refused: "12+" ends the number, "12'" does not.
bool Scanner::EndsToken(size_t pos) const {
  return AtEnd(pos) || IsBlank(text_[pos]) || IsOperatorChar(text_[pos]) || IsPunctChar(text_[pos]);
}

// Finishes a token. A table entry wins over classCode when lookUp is set, and class 0 means that
// the text has to be in the table. next is passed separately because tokenText may lack the quotes
// or brackets, or have its doubled quotes reduced, so its size does not tell where scanning
// resumes.
void Scanner::Emit(std::string_view tokenText, size_t next, int32_t classCode, bool lookUp) {
  current_.position = next;
  current_.length = uint32_t(tokenText.size());
  if (lookUp) {
    if (int code = LookupKeyword(tokenText)) {
      current_.code = current_.value = code;
      return;
    }
  }
  switch (classCode) {
    case TK_C_ID:
      // This check matters for quoted names, since ScanDelimited lets through up to 254 bytes. A
      // quoted name of 100 bytes fails here, while ScanWord has already applied the same limit to
      // plain words.
      if (tokenText.size() > kMaxNameBytes) Fail(kMsgNameTooLong);
      [[fallthrough]];
    case TK_C_INTEGER: case TK_C_REAL: case TK_C_CHAR: case TK_C_DATE:
      current_.code = classCode;
      current_.value = pool_.Add(tokenText);
      return;
    case TK_C_FLOAT: {
      // Only the pooled text gets the sign; current_.length stays that of the source, 3 for "1E5".
      std::string signedText(tokenText);
      InsertExponentSign(signedText);
      current_.code = classCode;
      current_.value = pool_.Add(signedText);
      return;
    }
    default:
      Fail(kMsgUndefinedSymbol);  // a hexadecimal literal, "**", an unknown escape opener
  }
}

// Resumes at the position the last token left and returns a reference to current_, which the next
// call overwrites. At the end of the text it yields a default token positioned there, so further
// calls give the same result.
const Token& Scanner::ScanToken() {
  previous_ = current_;
  size_t pos = current_.position;
  current_ = Token{};
  while (!AtEnd(pos) && IsBlank(text_[pos])) ++pos;
  if (AtEnd(pos)) {
    current_.position = text_.size();
    return current_;
  }
  const size_t start = pos;
  const char c = text_[pos];
  // Reading past the end gives a zero byte, so the branches below can look ahead up to three
  // characters without bounds checks.
  auto at = [&](size_t i) { return i < text_.size() ? text_[i] : '\0'; };
  auto one = [&](size_t n) { Emit(std::string_view(text_).substr(start, n), start + n, 0, true); };

  if (IsLetterChar(text_, pos) || c == '$') {
    ScanWord(start);
  } else if (c == '.') {
    if (IsDigit(at(pos + 1))) ScanNumber(start, pos, true);
    else one(at(pos + 1) == '*' ? 2 : 1);
  } else if (c == '0' && (at(pos + 1) == 'x' || at(pos + 1) == 'X')) {
    size_t i = pos + 2;
    while (!AtEnd(i) && IsHexDigit(text_[i])) ++i;
    if (i - start > kMaxTokenBytes) Fail(kMsgTextTooLong);
    Emit(std::string_view(text_).substr(start, i - start), i, TK_C_VARBIN, true);
  } else if (IsDigit(c)) {
    // A '[' right after an identifier or integer is punctuation; anywhere else it falls through to
    // the later branch that reads a bracketed text. This is what previous_ is kept for, so it must
    // be saved before current_ is reset.
    ScanNumber(start, pos, false);
  } else if (IsPunctChar(c) && !(c == '[' && previous_.code != TK_C_ID && previous_.code != TK_C_INTEGER)) {
    one(1);
  } else if (c == '*') {
    if (at(pos + 1) == ')' && at(pos + 2) == '-') {
      if (at(pos + 3) != '-') Fail(kMsgInvalidChar);
      one(4);
    } else {
      one(at(pos + 1) == '*' ? 2 : 1);  // "**" is no token of the table and is refused
    }
  } else if (c == '<') {
    one(at(pos + 1) == '>' || at(pos + 1) == '=' ? 2 : 1);
  } else if (c == '>') {
    one(at(pos + 1) == '=' ? 2 : 1);
  } else if (c == '!') {
    char d = at(pos + 1);
    if (d != '=' && d != '<' && d != '>') Fail(kMsgUndefinedSymbol);
    one(2);
  } else if (c == '{' || c == '}') {
    one(1);
  } else if (c == '-' && at(pos + 1) == '-') {
    // The vendor escape opener runs to the next blank; there are no comments.
    if (at(pos + 2) != '(' || at(pos + 3) != '*') Fail(kMsgInvalidChar);
    size_t i = pos;
    while (!AtEnd(i) && !IsBlank(text_[i])) ++i;
    Emit(std::string_view(text_).substr(start, i - start), i, 0, true);
  } else if (c == '+' || c == '/' || c == '=' || c == '-') {
    one(1);
  } else if (c == '\'') {
    ScanString(start);
  } else if (c == '"') {
    ScanDelimited(start, '"', TK_C_ID);
  } else if (c == '[') {
    ScanDelimited(start, ']', TK_C_DATE);
  } else if (c == '?') {
    one(1);
  } else {
    Fail(kMsgInvalidChar);
  }
  return current_;
}

// Steps by whole characters but limits bytes: 33 two-byte letters make 66 bytes and are refused.
void Scanner::ScanWord(size_t start) {
  size_t i = start;
  while (!AtEnd(i) && (IsLetterChar(text_, i) || IsDigit(text_[i]) || text_[i] == '_' || text_[i] == '$'))
    i = ScanNextChar(text_, i);
  if (i - start > kMaxNameBytes) Fail(kMsgNameTooLong);
  if (!EndsToken(i)) Fail(kMsgInvalidChar);
  Emit(std::string_view(text_).substr(start, i - start), i, TK_C_ID, true);
}

// Without a point or exponent the number is an integer, with a point a real, and with an exponent
// a float: "12", "12.5" and "12.5E3".
void Scanner::ScanNumber(size_t start, size_t digitsFrom, bool leadingPoint) {
  size_t i = digitsFrom;
  int32_t code = TK_C_INTEGER;
  if (!leadingPoint) {
    while (!AtEnd(i) && IsDigit(text_[i])) ++i;
    if (size_t e = ExponentLength(text_, i)) {
      i += e;
      code = TK_C_FLOAT;
    }
  }
  // Also the entry for a number such as ".5", where i still stands on the point. After an exponent
  // the code is already a float, so a following point is left for the next token.
  if (code == TK_C_INTEGER && !AtEnd(i) && text_[i] == '.') {
    ++i;
    while (!AtEnd(i) && IsDigit(text_[i])) ++i;
    code = TK_C_REAL;
    if (size_t e = ExponentLength(text_, i)) {
      i += e;
      code = TK_C_FLOAT;
    }
  }
  if (i - start > kMaxTokenBytes) Fail(kMsgTextTooLong);
  if (!EndsToken(i)) Fail(kMsgInvalidChar);
  Emit(std::string_view(text_).substr(start, i - start), i, code, true);
}

void Scanner::ScanDelimited(size_t start, char close, int32_t code) {
  size_t end = text_.find(close, start + 1);
  size_t stop = end == std::string::npos ? text_.size() : end;
  // The length is tested before the missing terminator, so an overlong text reports its length
  // even when it is never closed.
  if (stop - start - 1 > kMaxTokenBytes) Fail(kMsgTextTooLong);
  if (end == std::string::npos) Fail(kMsgNoTerminator);
  std::string_view inner = std::string_view(text_).substr(start + 1, end - start - 1);
  if (code == TK_C_ID) {
    // An empty quoted name can name nothing; it is refused rather than
    // passed on as a name no column or table can have.
    if (inner.empty()) Fail(kMsgInvalidChar);
    // No lookup here, so a quoted "ORDER" stays a name instead of becoming the keyword.
    Emit(inner, end + 1, TK_C_ID, false);
  } else {
    Emit(inner, end + 1, code, true);  // a bracketed text that spells a table entry is that entry
  }
}

// Collects the literal piece by piece, turning each doubled quote into one: 'it''s' gives "it",
// then a quote, then "s". The limit applies to the text so built, not to its spelling in the
// statement.
void Scanner::ScanString(size_t start) {
  std::string built;
  size_t i = start + 1;
  for (;;) {
    size_t q = text_.find('\'', i);
    if (q == std::string::npos) {
      // With no closing quote left, the rest of the statement counts as part of the literal, and
      // this decides which of the two failures is raised.
      if (built.size() + (text_.size() - i) > maxLongVarcharLen_) Fail(kMsgTextTooLong);
      Fail(kMsgNoTerminator);
    }
    built.append(text_, i, q - i);
    if (built.size() > maxLongVarcharLen_) Fail(kMsgTextTooLong);
    if (q + 1 < text_.size() && text_[q + 1] == '\'') {
      built.push_back('\'');
      if (built.size() > maxLongVarcharLen_) Fail(kMsgTextTooLong);
      i = q + 2;
      continue;
    }
    // The text goes in without a lookup, so 'SELECT' remains a character literal, and scanning
    // resumes behind the closing quote.
    Emit(built, q + 1, TK_C_CHAR, false);
    return;
  }
}

}  // namespace tqnsql
