// Scanner of script text.
#include "platform/vbscript/vbslexer.h"

#include <cmath>
#include <cstdlib>

#include "platform/vbscript/vbsdate.h"
#include "platform/vbscript/vbstext.h"

namespace tqvbs {
namespace {

// Letters are ASCII only, so a byte above 127 can neither start nor continue a name. The
// underscore is absent here because Run admits it as a first character under a condition of its
// own.
bool IsIdentStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsIdentChar(unsigned char c) { return IsIdentStart(c) || (c >= '0' && c <= '9') || c == '_'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// One object scans one text in a single pass. i_ is the read position: a scanning method starts
// with it on the first byte of its token and leaves it just behind the last. Run picks the method
// from the current byte, and the order of its tests matters where a byte has two meanings, as '_',
// '.' and '&' do.
class Scanner {
 public:
  // s_ refers to the text inside the shared source, so src_ must be held for as long as the
  // scanner reads. Fail also passes src_ on with the error.
  explicit Scanner(const std::shared_ptr<const SourceText>& source) : src_(source), s_(source->text) {}

  std::vector<Token> Run() {
    toks_.reserve(s_.size() / 4 + 8);
    while (i_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == 0xA0) {
        ++i_;
        continue;
      }
      if (c == '\r' || c == '\n') {
        NewLine();
        continue;
      }
      if (c == '\'') {
        SkipComment();
        continue;
      }
      // On success the call has already moved i_ to the next line. On failure i_ is untouched, so
      // the same '_' can still be tried as the start of a name.
      if (c == '_' && ContinuationFollows()) continue;
      // Taken before any scanning, since Column measures up to i_ and the token must report where
      // it starts.
      std::uint32_t col = Column();
      // A name may also begin with '_' (the alias of a column such as
      // "$Modified" does), as long as a name character follows.
      bool underscoreName = c == '_' && i_ + 1 < s_.size() && IsIdentChar(static_cast<unsigned char>(s_[i_ + 1]));
      if (IsIdentStart(c) || underscoreName) {
        std::size_t b = i_;
        while (i_ < s_.size() && IsIdentChar(static_cast<unsigned char>(s_[i_]))) ++i_;
        Token t = Make(TokKind::Ident, col);
        t.text = s_.substr(b, i_ - b);
        t.lower = LowerAscii(t.text);
        // "Rem" starts a comment unless it is a member name, as in "x.Rem". The word itself is
        // dropped without a token.
        if (t.lower == "rem" && !AfterDot()) {
          SkipComment();
          continue;
        }
        toks_.push_back(std::move(t));
        continue;
      }
      if (c == '[') {
        // Bracketed identifier: any characters but ']' on one line.
        std::size_t b = ++i_;
        while (i_ < s_.size() && s_[i_] != ']' && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
        if (i_ >= s_.size() || s_[i_] != ']') Fail(kErrExpIdent, col);
        Token t = Make(TokKind::Ident, col);
        t.text = s_.substr(b, i_ - b);
        t.lower = LowerAscii(t.text);
        ++i_;
        toks_.push_back(std::move(t));
        continue;
      }
      // ".5" is a number in "x = .5", where the last token is "=". After a name or ")" the dot is
      // an operator instead.
      if (IsDigit(c) || (c == '.' && i_ + 1 < s_.size() && IsDigit(static_cast<unsigned char>(s_[i_ + 1])) && !AfterValue())) {
        ScanNumber(col);
        continue;
      }
      if (c == '&' && i_ + 1 < s_.size() &&
          (s_[i_ + 1] == 'h' || s_[i_ + 1] == 'H' || s_[i_ + 1] == 'o' || s_[i_ + 1] == 'O' || IsDigit(static_cast<unsigned char>(s_[i_ + 1])))) {
        // False means no digit followed the prefix. In "a &other" the 't' is not octal, so '&'
        // falls through to the operators and "other" becomes a name.
        if (ScanRadix(col)) continue;
      }
      if (c == '"') {
        ScanString(col);
        continue;
      }
      if (c == '#') {
        ScanDate(col);
        continue;
      }
      if (c == ':') {
        ++i_;
        toks_.push_back(Make(TokKind::Colon, col));
        continue;
      }
      // Two-character operators are tried first, or "<=" would split into two tokens. The
      // spellings "=<" and "=>" are stored as "<=" and ">=", so later code meets one form of each.
      std::string op;
      if (c == '<' && i_ + 1 < s_.size() && (s_[i_ + 1] == '>' || s_[i_ + 1] == '=')) op = s_.substr(i_, 2);
      else if (c == '>' && i_ + 1 < s_.size() && s_[i_ + 1] == '=') op = ">=";
      else if (c == '=' && i_ + 1 < s_.size() && s_[i_ + 1] == '<') op = "<=";
      else if (c == '=' && i_ + 1 < s_.size() && s_[i_ + 1] == '>') op = ">=";
      else if (std::string_view("()+-*/\\^&=<>,.").find(static_cast<char>(c)) != std::string_view::npos) op = std::string(1, static_cast<char>(c));
      if (op.empty()) Fail(kErrInvalidChar, col);
      i_ += op.size();
      Token t = Make(TokKind::Op, col);
      t.text = op;
      toks_.push_back(std::move(t));
    }
    // The list ends with an End token even for an empty text, so a reader can stop on it without
    // checking the length.
    Token end = Make(TokKind::End, Column());
    toks_.push_back(end);
    return std::move(toks_);
  }

 private:
  // Characters from the line start to the current byte, counted on from the
  // last answer so a long line is not counted again for every token.
  std::uint32_t Column() {
    // Once a line break has been passed, the cached position lies before lineStart_ and counting
    // restarts at zero. Otherwise only the bytes since the last call are counted: in "a = 1" the
    // '=' adds 2 to 0, and the '1' adds 2 more to give 4.
    if (colPos_ < lineStart_ || colPos_ > i_) {
      colPos_ = lineStart_;
      col_ = 0;
    }
    col_ += static_cast<std::uint32_t>(CharCount(std::string_view(s_).substr(colPos_, i_ - colPos_)));
    colPos_ = i_;
    return col_;
  }

  Token Make(TokKind k, std::uint32_t col) {
    Token t;
    t.kind = k;
    t.line = line_;
    t.column = col;
    return t;
  }

  [[noreturn]] void Fail(std::int32_t number, std::uint32_t col) { ThrowCompile(number, line_, col, src_); }

  bool AfterDot() const { return !toks_.empty() && toks_.back().kind == TokKind::Op && toks_.back().text == "."; }
  bool AfterValue() const {
    if (toks_.empty()) return false;
    const Token& t = toks_.back();
    return t.kind == TokKind::Ident || (t.kind == TokKind::Op && t.text == ")");
  }

  void NewLine() {
    // The column is read before i_ moves, and the token is made before line_ grows, so a Newline
    // token lies at the end of the line it closes.
    std::uint32_t col = Column();
    if (s_[i_] == '\r' && i_ + 1 < s_.size() && s_[i_ + 1] == '\n') ++i_;
    ++i_;
    // Blank lines in a row give a single Newline token, while line_ still counts each of them.
    if (toks_.empty() || toks_.back().kind != TokKind::Newline) toks_.push_back(Make(TokKind::Newline, col));
    ++line_;
    lineStart_ = i_;
  }

  void SkipComment() {
    while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
  }

  // "_" at the end of a line joins the next line to this one.
  bool ContinuationFollows() {
    // Blanks may follow the '_', and the end of the text counts as a line end. The '_' itself must
    // stand at the line start or after a blank. Until all this holds only j moves, so a refusal
    // leaves no trace.
    std::size_t j = i_ + 1;
    while (j < s_.size() && (s_[j] == ' ' || s_[j] == '\t')) ++j;
    if (j < s_.size() && s_[j] != '\r' && s_[j] != '\n') return false;
    if (i_ > lineStart_ && s_[i_ - 1] != ' ' && s_[i_ - 1] != '\t') return false;
    i_ = j;
    if (i_ < s_.size()) {
      if (s_[i_] == '\r' && i_ + 1 < s_.size() && s_[i_ + 1] == '\n') ++i_;
      ++i_;
      // No Newline token is added, so the statement goes on, but later tokens report the line they
      // really stand on.
      ++line_;
      lineStart_ = i_;
    }
    return true;
  }

  void ScanNumber(std::uint32_t col) {
    std::size_t b = i_;
    bool isFloat = false;
    while (i_ < s_.size() && IsDigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    if (i_ < s_.size() && s_[i_] == '.') {
      isFloat = true;
      ++i_;
      while (i_ < s_.size() && IsDigit(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      std::size_t j = i_ + 1;
      if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
      // An exponent counts only if a digit follows the optional sign. For "1e+" i_ stays on the
      // 'e', and the letter check below rejects the number at that column.
      if (j < s_.size() && IsDigit(static_cast<unsigned char>(s_[j]))) {
        isFloat = true;
        i_ = j;
        while (i_ < s_.size() && IsDigit(static_cast<unsigned char>(s_[i_]))) ++i_;
      }
    }
    if (i_ < s_.size() && IsIdentStart(static_cast<unsigned char>(s_[i_]))) Fail(kErrExpEndOfStatement, Column());
    std::string text = s_.substr(b, i_ - b);
    Token t = Make(TokKind::Number, col);
    t.text = text;
    double d = std::strtod(text.c_str(), nullptr);
    if (std::isinf(d)) Fail(kErrOverflow, col);
    // The value picks the subtype: 32767 is an Integer, 32768 a Long and 3000000000 a Double. A
    // point or exponent forces Double, so "1.0" is one too. A minus sign is a separate operator,
    // so d is not negative here.
    if (!isFloat && d <= 32767) t.value = Variant::Integer(static_cast<std::int16_t>(d));
    else if (!isFloat && d <= 2147483647.0) t.value = Variant::Long(static_cast<std::int32_t>(d));
    else t.value = Variant::Double(d);
    toks_.push_back(std::move(t));
  }

  bool ScanRadix(std::uint32_t col) {
    std::size_t j = i_ + 1;
    int base = 8;
    if (s_[j] == 'h' || s_[j] == 'H') {
      base = 16;
      ++j;
    } else if (s_[j] == 'o' || s_[j] == 'O') {
      ++j;
    }
    std::uint64_t v = 0;
    std::size_t digits = 0;
    while (j < s_.size()) {
      char c = s_[j];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else break;
      // An 8 or 9 ends an octal number: "&18" reads as &1 followed by the number 8.
      if (d >= base) break;
      v = v * base + d;
      // Checking after each digit keeps v within 32 bits before the next multiplication, so the
      // 64-bit value cannot wrap however long the literal is.
      if (v > 0xFFFFFFFFull) Fail(kErrOverflow, col);
      ++digits;
      ++j;
    }
    if (digits == 0) return false;
    if (j < s_.size() && s_[j] == '&') ++j;  // optional trailing type mark
    Token t = Make(TokKind::Number, col);
    t.text = s_.substr(i_, j - i_);
    // The bits are kept and read as signed: &hFFFF becomes the Integer -1, &h10000 the Long 65536
    // and &hFFFFFFFF the Long -1.
    if (v <= 0xFFFF) t.value = Variant::Integer(static_cast<std::int16_t>(v));
    else t.value = Variant::Long(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
    i_ = j;
    toks_.push_back(std::move(t));
    return true;
  }

  void ScanString(std::uint32_t col) {
    std::string text;
    ++i_;
    for (;;) {
      if (i_ >= s_.size() || s_[i_] == '\n' || s_[i_] == '\r') Fail(kErrUnterminatedString, col);
      if (s_[i_] == '"') {
        // A doubled quote stands for one quote inside the string: "a""b" holds a"b. It must be
        // tested before the closing quote is accepted.
        if (i_ + 1 < s_.size() && s_[i_ + 1] == '"') {
          text += '"';
          i_ += 2;
          continue;
        }
        ++i_;
        break;
      }
      text += s_[i_++];
    }
    Token t = Make(TokKind::String, col);
    // The value is built first because the next line moves the text away.
    t.value = Variant::String(text);
    t.text = std::move(text);
    toks_.push_back(std::move(t));
  }

  void ScanDate(std::uint32_t col) {
    std::size_t b = ++i_;
    while (i_ < s_.size() && s_[i_] != '#' && s_[i_] != '\n' && s_[i_] != '\r') ++i_;
    if (i_ >= s_.size() || s_[i_] != '#') Fail(kErrSyntax, col);
    std::string text = s_.substr(b, i_ - b);
    ++i_;
    double d;
    if (!ParseDateText(text, d)) Fail(kErrSyntax, col);
    Token t = Make(TokKind::Date, col);
    t.text = text;
    t.value = Variant::Date(d);
    toks_.push_back(std::move(t));
  }

  std::shared_ptr<const SourceText> src_;
  const std::string& s_;
  std::size_t i_ = 0;
  std::size_t lineStart_ = 0;
  std::size_t colPos_ = 0;
  std::uint32_t col_ = 0;
  std::uint32_t line_ = 0;
  std::vector<Token> toks_;
};

}  // namespace

std::vector<Token> Scan(const std::shared_ptr<const SourceText>& source) { return Scanner(source).Run(); }

}  // namespace tqvbs
