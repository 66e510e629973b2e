// Formula compiler: the tokens and grammar of the supported language, with
// the status, line, column and byte offset of the first error; the compiled
// layout (header, source, date literals, merged columns, summary names).
#include <cmath>
#include <cstring>
#include <functional>

#include "platform/notes/formula.h"
#include "platform/notes/formulatree.h"
#include "platform/notes/internal.h"
#include "platform/notes/lmbcs.h"

namespace tqnotes {
namespace core {
namespace {

// Bracketed text gives two kinds, Keyword when it is letters only and Date otherwise. SELECT has
// its own kind because the parser accepts it in just one position.
enum class Tok { End, Number, String, Date, Keyword, Name, AtName, Op, LParen, RParen, Semi, Select };

// at and len are byte positions in the source, not in text: for the string "a\"b" in quotes, text
// holds a"b while len also counts the quotes and the backslash. The End token keeps len 0.
struct Token {
  Tok kind = Tok::End;
  size_t at = 0, len = 0;
  std::string text;  // names, operators, string contents (LMBCS), keyword words
  double num = 0;
};

// Thrown by Lexer and Parser at the first error and turned into a status and byte range by
// ParseFormula, so no code between them has to pass errors upward.
struct Fail {
  STATUS status;
  size_t at, len;
};

// Bytes from 0x80 up count as name characters, so names with non-ASCII LMBCS characters lex as one
// token. A digit or a dot can continue a name but not start one.
bool IsNameStart(unsigned char c) { return std::isalpha(c) || c == '$' || c == '_' || c >= 0x80 || c == 0x14; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || std::isdigit(c) || c == '.'; }

std::string Upper(std::string s) {
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Holds a view, so the source text must outlive the lexer; tokens copy their text and do not
// depend on it. Next moves m_at past one token per call and keeps returning End once the source is
// used up.
class Lexer {
 public:
  explicit Lexer(std::string_view s) : m_s(s) {}

  Token Next() {
    while (m_at < m_s.size() && (m_s[m_at] == ' ' || m_s[m_at] == '\t' || m_s[m_at] == '\r' || m_s[m_at] == '\n')) ++m_at;
    Token t;
    t.at = m_at;
    if (m_at >= m_s.size()) return t;
    unsigned char c = m_s[m_at];
    if (c == '"') return String();
    // A leading dot starts a number only when a digit follows, so .5 is a number and a lone dot
    // ends in the syntax error at the bottom of Next.
    if (std::isdigit(c) || (c == '.' && m_at + 1 < m_s.size() && std::isdigit((unsigned char)m_s[m_at + 1])))
      return Number();
    if (c == '[') return Bracket();
    if (c == '@') {
      size_t start = m_at++;
      while (m_at < m_s.size() && IsNameChar(m_s[m_at])) Step();
      t.kind = Tok::AtName;
      t.text = std::string(m_s.substr(start, m_at - start));
      t.len = m_at - start;
      // An @ with no name character after it is an error one byte long.
      if (t.len == 1) throw Fail{ERR_FORMULA_SYNTAX, start, 1};
      return t;
    }
    if (IsNameStart(c)) {
      size_t start = m_at;
      while (m_at < m_s.size() && IsNameChar(m_s[m_at])) Step();
      t.text = std::string(m_s.substr(start, m_at - start));
      t.len = m_at - start;
      std::string up = Upper(t.text);
      // Matching ignores case, but t.text keeps the spelling of the source for item names. The
      // four refused words fail wherever they stand, so they cannot serve as item names either.
      if (up == "SELECT") t.kind = Tok::Select;
      else if (up == "FIELD" || up == "DEFAULT" || up == "ENVIRONMENT" || up == "REM")
        throw Fail{ERR_FORMULA_KEYWORD, start, t.len};
      else t.kind = Tok::Name;
      return t;
    }
    t.len = 1;
    switch (c) {
      case '(': t.kind = Tok::LParen; ++m_at; return t;
      case ')': t.kind = Tok::RParen; ++m_at; return t;
      case ';': t.kind = Tok::Semi; ++m_at; return t;
    }
    // The first match wins, so each two-character operator must come before its one-character
    // prefix; otherwise <= would lex as < and then =. One effect is that a=!b lexes as the
    // inequality =!, while a = !b with the space compares a with the negation of b.
    static const char* ops[] = {"!=", "<>", "=!", "><", "<=", ">=", ":=", "=", "<", ">", "!", "&", "|",
                                "+",  "-",  "*",  "/",  ":"};
    for (const char* op : ops) {
      size_t n = std::strlen(op);
      if (m_s.compare(m_at, n, op) == 0) {
        // Listed only so that := is reported as one two-byte error instead of being read as the
        // list operator followed by =.
        if (std::string(op) == ":=") throw Fail{ERR_FORMULA_SYNTAX, m_at, 2};
        t.kind = Tok::Op;
        t.text = op;
        t.len = n;
        m_at += n;
        return t;
      }
    }
    throw Fail{ERR_FORMULA_SYNTAX, m_at, LmbcsCharLength(m_s.data() + m_at, m_s.size() - m_at)};
  }

 private:
  // Moves over a whole LMBCS character, so the later bytes of a multi-byte character are not
  // tested as name characters on their own.
  void Step() { m_at += LmbcsCharLength(m_s.data() + m_at, m_s.size() - m_at); }

  Token String() {
    Token t;
    t.kind = Tok::String;
    t.at = m_at++;
    while (true) {
      // An unclosed string is reported from its opening quote to the end of the source, since that
      // is where the missing quote belongs to.
      if (m_at >= m_s.size()) throw Fail{ERR_FORMULA_SYNTAX, t.at, m_s.size() - t.at};
      char c = m_s[m_at];
      if (c == '"') { ++m_at; break; }
      // The backslash is dropped and the character after it is taken as it stands, which lets a
      // string contain a quote or a backslash. There are no letter escapes: \n gives the letter n.
      if (c == '\\') {
        ++m_at;
        if (m_at >= m_s.size()) throw Fail{ERR_FORMULA_SYNTAX, t.at, m_s.size() - t.at};
      }
      size_t n = LmbcsCharLength(m_s.data() + m_at, m_s.size() - m_at);
      t.text.append(m_s.substr(m_at, n));
      m_at += n;
    }
    t.len = m_at - t.at;
    return t;
  }

  Token Number() {
    Token t;
    t.kind = Tok::Number;
    t.at = m_at;
    while (m_at < m_s.size() && std::isdigit((unsigned char)m_s[m_at])) ++m_at;
    if (m_at < m_s.size() && m_s[m_at] == '.') {
      ++m_at;
      while (m_at < m_s.size() && std::isdigit((unsigned char)m_s[m_at])) ++m_at;
    }
    if (m_at < m_s.size() && (m_s[m_at] == 'e' || m_s[m_at] == 'E')) {
      size_t mark = m_at++;
      if (m_at < m_s.size() && (m_s[m_at] == '+' || m_s[m_at] == '-')) ++m_at;
      // An exponent needs at least one digit, so 1e and 1e+ are bad literals rather than the
      // number 1 followed by a name.
      if (m_at >= m_s.size() || !std::isdigit((unsigned char)m_s[m_at])) throw Fail{ERR_FORMULA_LITERAL, t.at, m_at - t.at};
      while (m_at < m_s.size() && std::isdigit((unsigned char)m_s[m_at])) ++m_at;
      (void)mark;
    }
    t.len = m_at - t.at;
    std::string text(m_s.substr(t.at, t.len));
    t.num = std::strtod(text.c_str(), nullptr);
    // Catches literals too large for a double, such as 1e999, which strtod turns into infinity.
    if (!std::isfinite(t.num)) throw Fail{ERR_FORMULA_LITERAL, t.at, t.len};
    // A name may not touch a number: 12ab fails with a range of three bytes, the two digits and
    // the first offending byte.
    if (m_at < m_s.size() && IsNameStart(m_s[m_at])) throw Fail{ERR_FORMULA_SYNTAX, t.at, t.len + 1};
    return t;
  }

  // The first ] closes the bracket; there is no escape. [CN] becomes a Keyword, while [1/2/2020]
  // and the empty [] become Date, whose text is checked later in DateLiteral.
  Token Bracket() {
    Token t;
    t.at = m_at;
    size_t close = m_s.find(']', m_at);
    if (close == std::string_view::npos) throw Fail{ERR_FORMULA_SYNTAX, m_at, m_s.size() - m_at};
    t.text = std::string(m_s.substr(m_at + 1, close - m_at - 1));
    m_at = close + 1;
    t.len = m_at - t.at;
    bool word = !t.text.empty();
    for (char c : t.text) word = word && std::isalpha((unsigned char)c);
    t.kind = word ? Tok::Keyword : Tok::Date;
    return t;
  }

  std::string_view m_s;
  size_t m_at = 0;
};

// The index of a name here is cast straight to Node::Fn in Function, so the order must match that
// enum. Names are in upper case because they are compared with the upper-cased token.
const char* const kFunctions[] = {"@ALL", "@SUCCESS", "@FAILURE", "@ISAVAILABLE", "@ISRESPONSEDOC", "@MEMBER",
                                  "@MATCHES", "@LIKE", "@TEXT", "@TEXTTOTIME", "@DOCUMENTUNIQUEID", "@CREATED",
                                  "@MODIFIED", "@USERNAME", "@NAME", "@IF", "@V2IF", "@SUBSET", "@IMPLODE"};

// Recursive descent with one token of lookahead: m_tok is the next token not yet used, and each
// parse method leaves it on the first token after what it parsed. Date values are either collected
// into dates or taken from resolved.
class Parser {
 public:
  Parser(std::string_view src, std::vector<std::pair<WORD, TIMEDATE>>* dates,
         const std::vector<std::pair<WORD, TIMEDATE>>* resolved)
      : m_lex(src), m_src(src), m_dates(dates), m_resolved(resolved) {
    Advance();
  }

  Program Parse() {
    Program p;
    // SELECT may follow opening parentheses at the very start.
    size_t leading = 0;
    {
      // A second lexer looks ahead so that m_lex keeps its place. For ((SELECT x)) it counts two
      // parentheses, so SELECT is accepted only as token 2, counting from 0.
      Lexer probe(m_src);
      Token t = probe.Next();
      while (t.kind == Tok::LParen) { ++leading; t = probe.Next(); }
      if (t.kind == Tok::Select) m_selectAt = leading;
    }
    p.root = Expr(7);
    // A full expression must use up the source. A semicolon is valid only between function
    // arguments, so a second statement fails here.
    if (m_tok.kind != Tok::End) {
      if (m_tok.kind == Tok::Semi) throw Fail{ERR_FORMULA_SYNTAX, m_tok.at, 1};
      throw Fail{ERR_FORMULA_SYNTAX, m_tok.at, m_tok.len};
    }
    p.selection = m_sawSelect;
    return p;
  }

 private:
  void Advance() {
    m_tok = m_lex.Next();
    ++m_count;
  }

  // Binding strength, where a lower number binds tighter: the list operator 1, then * /, + -,
  // comparisons, and & with | sharing 7. Levels 2 and 6 are missing because they belong to the
  // prefix operators; 0 means not a binary operator.
  static int Level(const Token& t) {
    if (t.kind != Tok::Op) return 0;
    const std::string& o = t.text;
    if (o == ":") return 1;
    if (o == "*" || o == "/") return 3;
    if (o == "+" || o == "-") return 4;
    if (o == "=" || o == "!=" || o == "<>" || o == "=!" || o == "><" || o == "<" || o == "<=" || o == ">" || o == ">=")
      return 5;
    if (o == "&" || o == "|") return 7;
    return 0;
  }

  // Parses operators of one level, with operands from the next tighter level. In 2+3*4 level 4
  // reads 2, sees +, and its right operand at level 3 takes 3*4 whole. The loop makes operators
  // left-associative: 8-3-2 is (8-3)-2, and a|b&c is (a|b)&c.
  std::shared_ptr<Node> Expr(int level) {
    if (level == 0) return Primary();
    if (level == 2) return Unary();
    // At this level ! covers a whole comparison, so !a = b means !(a = b). A ! met deeper, as in 1
    // + !a = b, is handled by Unary and covers only a.
    if (level == 6) {
      if (m_tok.kind == Tok::Op && m_tok.text == "!") {
        Advance();
        auto n = std::make_shared<Node>();
        n->kind = Node::Not;
        n->kids.push_back(Expr(6));
        return n;
      }
      return Expr(5);
    }
    auto left = Expr(level == 7 ? 6 : level == 5 ? 4 : level - 1);
    while (Level(m_tok) == level) {
      std::string op = m_tok.text;
      Advance();
      auto right = Expr(level == 7 ? 6 : level == 5 ? 4 : level - 1);
      auto n = std::make_shared<Node>();
      n->kind = Node::Binary;
      // The four spellings of inequality become one operator, so code that walks the tree sees
      // just !=.
      n->op = op == "<>" || op == "=!" || op == "><" ? "!=" : op;
      n->kids = {left, right};
      left = n;
    }
    return left;
  }

  // The operand goes down to level 1, so a list binds tighter than a sign: -1:2 negates the whole
  // list 1:2. A plus sign also makes a Negate node, with op telling the two apart.
  std::shared_ptr<Node> Unary() {
    if (m_tok.kind == Tok::Op && (m_tok.text == "-" || m_tok.text == "+")) {
      std::string op = m_tok.text;
      Advance();
      auto n = std::make_shared<Node>();
      n->kind = Node::Negate;
      n->op = op;
      n->kids.push_back(Unary());
      return n;
    }
    if (m_tok.kind == Tok::Op && m_tok.text == "!") {
      Advance();
      auto n = std::make_shared<Node>();
      n->kind = Node::Not;
      n->kids.push_back(Unary());
      return n;
    }
    return Expr(1);
  }

  std::shared_ptr<Node> Primary() {
    auto n = std::make_shared<Node>();
    Token t = m_tok;
    switch (t.kind) {
      case Tok::Select:
        // m_count includes the lookahead token, so the current token has index m_count - 1. When
        // the source does not open with SELECT, m_selectAt stays at the maximum value and this
        // test refuses it everywhere.
        if (m_count - 1 != m_selectAt || m_sawSelect) throw Fail{ERR_FORMULA_SYNTAX, t.at, t.len};
        m_sawSelect = true;
        Advance();
        return Expr(7);
      case Tok::Number:
        n->kind = Node::Const;
        n->value = Value::Num(t.num);
        Advance();
        return n;
      case Tok::String:
        n->kind = Node::Const;
        n->value = Value::Str(ReadingForm(t.text));
        Advance();
        return n;
      case Tok::Date: {
        n->kind = Node::Const;
        n->value.kind = Value::Time;
        n->value.times.push_back(DateLiteral(t));
        Advance();
        return n;
      }
      case Tok::Name:
        n->kind = Node::ItemRef;
        n->name = t.text;
        Advance();
        return n;
      case Tok::LParen: {
        Advance();
        auto inner = Expr(7);
        // The End token has length 0, so the error range is widened to one byte: (1 reports offset
        // 2, length 1.
        if (m_tok.kind != Tok::RParen) throw Fail{ERR_FORMULA_SYNTAX, m_tok.at, m_tok.len ? m_tok.len : 1};
        Advance();
        return inner;
      }
      case Tok::AtName:
        return Function();
      // Bracketed words are consumed in Function as arguments; one that arrives here stands where
      // a value is needed.
      case Tok::Keyword:
        throw Fail{ERR_FORMULA_KEYWORD, t.at, t.len};
      default:
        throw Fail{ERR_FORMULA_SYNTAX, t.at, t.len ? t.len : 1};
    }
  }

  // Stored values are keyed by the byte offset of the opening bracket, 6 in Due > [1/2/2020]. A
  // formula loaded with its stored dates therefore keeps the values found at compile time instead
  // of converting the text again.
  TIMEDATE DateLiteral(const Token& t) {
    if (m_resolved) {
      for (const auto& [off, td] : *m_resolved)
        if (off == t.at) return td;
    }
    std::string text = t.text;
    char* p = text.data();
    TIMEDATE td;
    TFMT fmt{0, 0, 0, 2};
    // Success alone is not enough: the converter must also have advanced p to the end, so text
    // left after the date makes the literal invalid.
    if (ConvertTextToTIMEDATE(nullptr, &fmt, &p, WORD(text.size()), &td) != NOERROR ||
        p != text.data() + text.size())
      throw Fail{ERR_FORMULA_LITERAL, t.at, t.len};
    if (m_dates) m_dates->push_back({WORD(t.at), td});
    return td;
  }

  std::shared_ptr<Node> Function() {
    // A copy, because Advance overwrites m_tok and the argument count check below still needs the
    // position of the function name.
    Token t = m_tok;
    std::string up = Upper(t.text);
    int fn = -1;
    for (size_t i = 0; i < sizeof kFunctions / sizeof *kFunctions; ++i)
      if (up == kFunctions[i]) fn = int(i);
    if (fn < 0) throw Fail{ERR_FORMULA_FUNCTION, t.at, t.len};
    Advance();
    auto n = std::make_shared<Node>();
    n->kind = Node::Call;
    n->fn = Node::Fn(fn);
    if (m_tok.kind == Tok::LParen) {
      Advance();
      // At least one argument is parsed once a parenthesis opens, so @All() is a syntax error and
      // @All is the valid form.
      while (true) {
        if (m_tok.kind == Tok::Keyword) {
          auto k = std::make_shared<Node>();
          k->kind = Node::KeywordArg;
          k->name = Upper(m_tok.text);
          // A keyword is allowed only as the first argument of @Name, and only these three words,
          // in any case.
          if (n->fn != Node::Name || !n->kids.empty() ||
              (k->name != "ABBREVIATE" && k->name != "CN" && k->name != "CANONICALIZE"))
            throw Fail{ERR_FORMULA_KEYWORD, m_tok.at, m_tok.len};
          n->kids.push_back(k);
          Advance();
        } else {
          n->kids.push_back(Expr(7));
        }
        if (m_tok.kind == Tok::Semi) { Advance(); continue; }
        if (m_tok.kind == Tok::RParen) { Advance(); break; }
        throw Fail{ERR_FORMULA_SYNTAX, m_tok.at, m_tok.len ? m_tok.len : 1};
      }
    }
    size_t argc = n->kids.size();
    // Counts are checked after all arguments are parsed, so an error inside an argument is
    // reported first. A wrong count marks the function name, not the arguments.
    auto need = [&](bool ok) {
      if (!ok) throw Fail{ERR_FORMULA_SYNTAX, t.at, t.len};
    };
    switch (n->fn) {
      case Node::All: case Node::Success: case Node::IsResponseDoc: case Node::DocumentUniqueID:
      case Node::Created: case Node::Modified: case Node::UserName: need(argc == 0); break;
      case Node::Failure: case Node::Text: case Node::TextToTime: need(argc == 1); break;
      // The argument must be a plain item name, since the check looks at the node kind; an
      // expression or a string fails.
      case Node::IsAvailable: need(argc == 1 && n->kids[0]->kind == Node::ItemRef); break;
      case Node::Member: case Node::Matches: need(argc == 2); break;
      case Node::Like: need(argc == 2 || argc == 3); break;
      case Node::Name: need(argc == 2 && n->kids[0]->kind == Node::KeywordArg); break;
      // Condition and value pairs plus a final else value make the count odd: 3, 5, 7 and so on.
      case Node::If: need(argc >= 3 && argc % 2 == 1); break;
      case Node::V2If: need(argc == 3); break;
      case Node::Subset: need(argc == 2); break;
      case Node::Implode: need(argc == 1 || argc == 2); break;
    }
    return n;
  }

  Lexer m_lex;
  std::string_view m_src;
  Token m_tok;
  size_t m_count = 0;
  // Token index where SELECT is allowed, set by Parse before parsing begins; the maximum value
  // means nowhere.
  size_t m_selectAt = size_t(-1);
  bool m_sawSelect = false;
  std::vector<std::pair<WORD, TIMEDATE>>* m_dates;
  const std::vector<std::pair<WORD, TIMEDATE>>* m_resolved;
};

constexpr WORD kMagic = 0x4D46;
constexpr size_t kHeader = 16;

// The six words after the first two in the 16-byte header, at offsets 4 to 14. Flag bit 1 marks a
// SELECT formula and bit 2 source stored for display only. total covers the whole compiled
// formula, header included.
struct Header {
  WORD flags, srcLen, merged, summaries, dates, total;
};

bool ReadHeader(const BYTE* p, size_t maxLen, Header* h) {
  if (maxLen < kHeader || GetW(p) != kMagic || GetW(p + 2) != 1) return false;
  h->flags = GetW(p + 4);
  h->srcLen = GetW(p + 6);
  h->merged = GetW(p + 8);
  h->summaries = GetW(p + 10);
  h->dates = GetW(p + 12);
  h->total = GetW(p + 14);
  // Makes sure that the source and the date records, 10 bytes each, lie inside total, so Split can
  // read them unchecked. With 5 source bytes and one date, total must be at least 31. Merged and
  // summary parts are not covered here.
  if (h->total > maxLen || h->total < kHeader + h->srcLen + size_t(h->dates) * 10) return false;
  return true;
}

// Writes the layout that Split reads, so the two must change together. The total word is written
// as 0 and filled in last, when the size is known. Past 65535 bytes it stays 0, which ReadHeader
// refuses, and Rewrite checks the size before storing.
std::string Build(WORD flags, std::string_view source, const std::vector<std::pair<WORD, TIMEDATE>>& dates,
                  const std::string& mergedPart, WORD merged, const std::string& summaryPart, WORD summaries) {
  std::string out;
  PutW(out, kMagic);
  PutW(out, 1);
  PutW(out, flags);
  PutW(out, WORD(source.size()));
  PutW(out, merged);
  PutW(out, summaries);
  PutW(out, WORD(dates.size()));
  PutW(out, 0);
  out += source;
  for (const auto& [off, td] : dates) {
    PutW(out, off);
    out += TimeBytes(td);
  }
  out += mergedPart;
  out += summaryPart;
  size_t total = out.size();
  if (total <= 0xFFFF) SetW(out.data() + 14, WORD(total));
  return out;
}

// Splits a compiled formula into its parts; false when malformed.
bool Split(const BYTE* p, size_t maxLen, Header* h, std::string_view* source,
           std::vector<std::pair<WORD, TIMEDATE>>* dates, std::string* mergedPart, std::string* summaryPart) {
  if (!ReadHeader(p, maxLen, h)) return false;
  *source = std::string_view(reinterpret_cast<const char*>(p + kHeader), h->srcLen);
  size_t at = kHeader + h->srcLen;
  for (WORD i = 0; i < h->dates; ++i, at += 10) dates->push_back({GetW(p + at), TimeFromBytes(p + at + 2)});
  size_t mergedStart = at;
  for (WORD i = 0; i < h->merged; ++i) {
    if (at + 4 > h->total) return false;
    // A merged record is two length words followed by that many bytes in all: lengths 0 and 40
    // give a record of 44. The records are walked only to find where the summary part begins;
    // their content is not parsed.
    size_t len = 4 + size_t(GetW(p + at)) + GetW(p + at + 2);
    if (at + len > h->total) return false;
    at += len;
  }
  mergedPart->assign(reinterpret_cast<const char*>(p + mergedStart), at - mergedStart);
  // All that remains up to total belongs to the summary names, which are carried along without
  // being split up.
  summaryPart->assign(reinterpret_cast<const char*>(p + at), h->total - at);
  return true;
}

}  // namespace

STATUS ParseFormula(std::string_view source, Program* out, size_t* errOffset, size_t* errLen,
                    std::vector<std::pair<WORD, TIMEDATE>>* dateLiterals,
                    const std::vector<std::pair<WORD, TIMEDATE>>* resolved) {
  try {
    // The constructor already reads the first token and can throw, so it has to be inside the try.
    // On success the error outputs are left untouched; on failure *out is unchanged, though
    // dateLiterals may hold dates met before the error.
    Parser parser(source, dateLiterals, resolved);
    *out = parser.Parse();
    return NOERROR;
  } catch (const Fail& f) {
    if (errOffset) *errOffset = f.at;
    if (errLen) *errLen = f.len;
    return f.status;
  }
}

// Returns 0 for null or a malformed header. The caller passes no size, so the limit is the largest
// a WORD can hold, and the pointer must cover at least the 16 header bytes.
WORD CompiledLength(const void* formula) {
  Header h;
  return formula && ReadHeader(static_cast<const BYTE*>(formula), 0xFFFF, &h) ? h.total : 0;
}

STATUS LoadCompiled(const void* formula, size_t maxLen, Program* out, std::string* source) {
  if (!formula) return ERR_INVALID_ARG;
  Header h;
  std::string_view src;
  std::vector<std::pair<WORD, TIMEDATE>> dates;
  std::string merged, summary;
  if (!Split(static_cast<const BYTE*>(formula), maxLen, &h, &src, &dates, &merged, &summary)) return ERR_INVALID_ITEM;
  if (source) *source = std::string(src);
  if (h.flags & 2) return ERR_FORMULA_NOT_RUNNABLE;
  if (!out) return NOERROR;
  return ParseFormula(src, out, nullptr, nullptr, nullptr, &dates);
}

// Compiles source text that is stored for display only (never evaluated).
std::string CompileSourceOnlyBytes(std::string_view source) {
  return Build(2, source, {}, "", 0, "", 0);
}

}  // namespace core

using namespace core;

namespace {
void Position(std::string_view src, size_t offset, WORD* line, WORD* col) {
  WORD l = 1, c = 1;
  for (size_t i = 0; i < offset && i < src.size(); ++i) {
    if (src[i] == '\n') { ++l; c = 1; }
    else if (src[i] != '\r') ++c;
  }
  if (line) *line = l;
  if (col) *col = c;
}

std::vector<char> Bytes(const std::string& s) { return std::vector<char>(s.begin(), s.end()); }
}  // namespace

STATUS NSFFormulaCompile(const char*, WORD, const char* text, WORD textLen, FORMULAHANDLE* formula, WORD* len,
                         STATUS* err, WORD* line, WORD* col, WORD* offset, WORD* errLen) {
  if (STATUS s = Enter("NSFFormulaCompile")) return s;
  if (!text || !formula) return ERR_INVALID_ARG;
  std::string_view src(text, textLen);
  Program p;
  size_t at = 0, n = 0;
  std::vector<std::pair<WORD, TIMEDATE>> dates;
  STATUS s = ParseFormula(src, &p, &at, &n, &dates);
  // Tested before Build so that every size fits its WORD. Without dates the longest source is
  // 65519 bytes, as 16 + 65519 is 65535. The error range then spans the whole source.
  if (!s && kHeader + src.size() + dates.size() * 10 > 0xFFFF) {
    s = ERR_FORMULA_TOO_LONG;
    at = 0;
    n = src.size();
  }
  if (err) *err = s;
  if (s) {
    Position(src, at, line, col);
    if (offset) *offset = WORD(at);
    if (errLen) *errLen = WORD(n);
    return s;
  }
  std::string bytes = Build(p.selection ? 1 : 0, src, dates, "", 0, "", 0);
  *formula = NewBlock(Bytes(bytes));
  if (len) *len = WORD(bytes.size());
  if (line) *line = 0;
  if (col) *col = 0;
  if (offset) *offset = 0;
  if (errLen) *errLen = 0;
  return NOERROR;
}

STATUS NSFFormulaDecompile(const void* f, BOOL, DHANDLE* text, WORD* len) {
  if (!f || !text) return ERR_INVALID_ARG;
  std::string src;
  STATUS s = LoadCompiled(f, 0xFFFF, nullptr, &src);
  // A display-only formula cannot run, but its source has been filled in, so that status is not a
  // failure here.
  if (s && s != ERR_FORMULA_NOT_RUNNABLE) return s;
  *text = NewBlock(Bytes(src));
  if (len) *len = WORD(src.size());
  return NOERROR;
}

STATUS NSFFormulaGetSize(FORMULAHANDLE h, WORD* len) {
  // Held until the function returns, because b points to a block in the shared table.
  std::lock_guard lock(TableLock());
  Block* b = FindBlock(h);
  if (!b) return ERR_INVALID_HANDLE;
  Header hd;
  if (!ReadHeader(reinterpret_cast<const BYTE*>(b->data.data()), b->data.size(), &hd)) return ERR_INVALID_ITEM;
  if (len) *len = hd.total;
  return NOERROR;
}

namespace {
// Takes a compiled formula apart, lets change append to the merged or summary part and adjust its
// count, then rebuilds it under the same handle. The source, flags and dates pass through as they
// were.
STATUS Rewrite(FORMULAHANDLE h, const std::function<void(std::string&, WORD&, std::string&, WORD&)>& change) {
  std::lock_guard lock(TableLock());
  Block* b = FindBlock(h);
  if (!b) return ERR_INVALID_HANDLE;
  // Replacing the data can move the bytes, which would leave pointers held by whoever locked the
  // block dangling.
  if (b->locks) return ERR_MEM_LOCKED;
  Header hd;
  std::string_view src;
  std::vector<std::pair<WORD, TIMEDATE>> dates;
  std::string merged, summary;
  if (!Split(reinterpret_cast<const BYTE*>(b->data.data()), b->data.size(), &hd, &src, &dates, &merged, &summary))
    return ERR_INVALID_ITEM;
  std::string source(src);
  WORD mergedCount = hd.merged, summaryCount = hd.summaries;
  change(merged, mergedCount, summary, summaryCount);
  std::string out = Build(hd.flags, source, dates, merged, mergedCount, summary, summaryCount);
  // Checked before the block is touched, so a formula that would grow too long stays as it was.
  if (out.size() > 0xFFFF) return ERR_FORMULA_TOO_LONG;
  b->data.assign(out.begin(), out.end());
  return NOERROR;
}
}  // namespace

STATUS NSFFormulaMerge(FORMULAHANDLE column, FORMULAHANDLE selection) {
  // The column is copied in its own scope, so this lock is released before Rewrite takes it. The
  // copy also keeps the call valid when both handles are the same.
  std::string col;
  {
    std::lock_guard lock(TableLock());
    Block* b = FindBlock(column);
    if (!b) return ERR_INVALID_HANDLE;
    Header hd;
    if (!ReadHeader(reinterpret_cast<const BYTE*>(b->data.data()), b->data.size(), &hd)) return ERR_INVALID_ITEM;
    col.assign(b->data.data(), hd.total);
  }
  return Rewrite(selection, [&](std::string& merged, WORD& count, std::string&, WORD&) {
    // The first length word is 0 and the second gives the column size, matching the record that
    // Split walks.
    PutW(merged, 0);
    PutW(merged, WORD(col.size()));
    merged += col;
    ++count;
  });
}

STATUS NSFFormulaSummaryItem(FORMULAHANDLE selection, const char* name, WORD len) {
  if (!name) return ERR_INVALID_ARG;
  // A len of 0 means that name is null-terminated.
  std::string nm = len ? std::string(name, len) : std::string(name);
  return Rewrite(selection, [&](std::string&, WORD&, std::string& summary, WORD& count) {
    PutW(summary, WORD(nm.size()));
    summary += nm;
    // Keeps the summary part at an even size, so the next length word starts at an even offset
    // within it: a 5-byte name takes 2 + 5 bytes and one zero byte. The stored length excludes the
    // padding.
    if (summary.size() & 1) summary.push_back('\0');
    ++count;
  });
}

}  // namespace tqnotes
