// Formula evaluation with Notes list semantics: pair-by-pair operators that
// repeat the shorter list's last element, comparisons true when any pair is,
// the missing-value rules, and the supported @functions. Also the compute
// handles over compiled formulas.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/notes/formula.h"
#include "platform/notes/formulatree.h"
#include "platform/notes/internal.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/timedate.h"

namespace tqnotes {
namespace core {
namespace {

// Walks a parsed formula tree against one document and yields a Value, or a yes/no match for
// selections. Evaluate and EvaluateMatch build an Evaluator over an EvalDoc; its recursive Eval
// throws TypeError on mismatched operands, and both entry points turn that into ERR_FORMULA_TYPE,
// so the exception must not be raised outside them. Items arrive as raw stored bytes from
// SummaryDoc or NoteDoc and are decoded by ItemValue, while the quick paths compare those bytes
// directly and must agree with the general path. Compute handles keep loaded programs in a locked
// table between start, evaluate and stop.
struct TypeError {};

// Decodes UTF-8 without validating it. A lead byte whose sequence would run past the end, or a
// stray continuation byte, comes out as its own byte value, so the loop still advances and stays
// inside the string. For example E2 82 AC gives (2 << 12) | (2 << 6) | 0x2C = 0x20AC.
std::vector<char32_t> CodePoints(const std::string& s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    char32_t cp = c;
    size_t n = 1;
    if (c >= 0xF0 && i + 3 < s.size() + 0) { cp = ((c & 7) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F); n = 4; }
    else if (c >= 0xE0 && i + 2 < s.size()) { cp = ((c & 0xF) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F); n = 3; }
    else if (c >= 0xC0 && i + 1 < s.size()) { cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F); n = 2; }
    out.push_back(cp);
    i += n;
  }
  return out;
}

// @Like: % any run, _ one code point, esc makes the next character literal.
bool LikeMatch(const std::vector<char32_t>& t, size_t ti, const std::vector<char32_t>& p, size_t pi, char32_t esc) {
  while (pi < p.size()) {
    char32_t c = p[pi];
    // The escape needs a character after it; as the last character of the pattern it drops to the
    // branches below and is matched like an ordinary one.
    if (esc && c == esc && pi + 1 < p.size()) {
      if (ti >= t.size() || t[ti] != p[pi + 1]) return false;
      ++ti;
      pi += 2;
    } else if (c == '%') {
      while (pi < p.size() && p[pi] == '%') ++pi;
      if (pi == p.size()) return true;
      // Tries the rest of the pattern at each remaining position, shortest run first. With text
      // "abcbd" and pattern "a%bd" the rest "bd" fails at positions 1 and 2 and matches at 3.
      // Collapsing adjacent % signs above keeps "%%" from nesting this search needlessly.
      for (size_t k = ti; k <= t.size(); ++k)
        if (LikeMatch(t, k, p, pi, esc)) return true;
      return false;
    } else if (c == '_') {
      if (ti >= t.size()) return false;
      ++ti;
      ++pi;
    } else {
      if (ti >= t.size() || t[ti] != c) return false;
      ++ti;
      ++pi;
    }
  }
  return ti == t.size();
}

// @Matches: ? one, * any run, {set} {a-z} {!set}, +c one or more c, \c literal.
struct Atom {
  enum { One, Any, Set, Lit } kind;
  char32_t ch = 0;
  std::vector<std::pair<char32_t, char32_t>> ranges;
  bool negated = false, plus = false;
};

// Turns the pattern from start onwards into atoms for MatchAtoms. Returns false for a backslash
// with nothing after it and for a set without its closing brace; the atoms gathered so far are
// then of no use.
bool CompileMatches(const std::vector<char32_t>& p, size_t start, std::vector<Atom>* atoms) {
  for (size_t i = start; i < p.size();) {
    Atom a{Atom::Lit, 0, {}, false, false};
    bool plus = false;
    // A plus applies to the atom after it, so it counts as an operator when something follows. A
    // plus at the very end is a literal: "a+" matches the text "a+", and "++" means one or more
    // plus signs.
    if (p[i] == '+' && i + 1 < p.size()) { plus = true; ++i; }
    char32_t c = p[i];
    if (c == '\\') {
      if (i + 1 >= p.size()) return false;
      a.kind = Atom::Lit; a.ch = p[i + 1]; i += 2;
    } else if (c == '?') { a.kind = Atom::One; ++i; }
    else if (c == '*') { a.kind = Atom::Any; ++i; }
    else if (c == '{') {
      a.kind = Atom::Set;
      ++i;
      if (i < p.size() && p[i] == '!') { a.negated = true; ++i; }
      while (i < p.size() && p[i] != '}') {
        char32_t lo = p[i];
        if (lo == '\\' && i + 1 < p.size()) lo = p[++i];
        char32_t hi = lo;
        // A dash makes a range when an end character other than the closing brace follows. In
        // "{a-}" the a and the dash therefore become two separate members, while "{a-z}" gives the
        // single pair a to z. Single members are stored as a range with equal ends.
        if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != '}') { hi = p[i + 2]; i += 2; }
        a.ranges.push_back({lo, hi});
        ++i;
      }
      if (i >= p.size()) return false;
      ++i;
    } else { a.kind = Atom::Lit; a.ch = c; ++i; }
    a.plus = plus;
    atoms->push_back(a);
  }
  return true;
}

bool AtomHits(const Atom& a, char32_t c) {
  switch (a.kind) {
    case Atom::One: return true;
    case Atom::Lit: return c == a.ch;
    case Atom::Set: {
      bool in = false;
      for (auto [lo, hi] : a.ranges) in = in || (c >= lo && c <= hi);
      // With negated set the test flips: for {!a-c}, b is in the range and fails, and z is outside
      // it and hits.
      return in != a.negated;
    }
    // Any consumes a run rather than one character, so MatchAtoms deals with it before it asks
    // here.
    default: return false;
  }
}

// Backtracking match of atoms from ai against the text from ti; both must run out together, so a
// pattern has to cover the whole text and not just a part of it.
bool MatchAtoms(const std::vector<char32_t>& t, size_t ti, const std::vector<Atom>& atoms, size_t ai) {
  if (ai == atoms.size()) return ti == t.size();
  const Atom& a = atoms[ai];
  if (a.kind == Atom::Any) {
    for (size_t k = ti; k <= t.size(); ++k)
      if (MatchAtoms(t, k, atoms, ai + 1)) return true;
    return false;
  }
  if (ti >= t.size() || !AtomHits(a, t[ti])) return false;
  if (!a.plus) return MatchAtoms(t, ti + 1, atoms, ai + 1);
  // The first character has already hit, so k is where the rest may begin, shortest run first. For
  // "+ab" on "aab": at k = 1 the b fails against a, but that a extends the run; at k = 2 the b
  // matches and the text ends. The bound includes the text's end so that a run can close the text.
  for (size_t k = ti + 1; k <= t.size(); ++k) {
    if (MatchAtoms(t, k, atoms, ai + 1)) return true;
    if (k < t.size() && !AtomHits(a, t[k])) break;
  }
  return false;
}

// The literal text of an @Matches pattern that is a plain prefix ("abc*",
// escapes allowed, plain ASCII): false for any other pattern.
bool LiteralPrefix(const std::string& pattern, std::string* prefix) {
  // A leading ! negates the pattern, so it can't be reduced to a prefix test even when it ends in
  // a star.
  if (pattern.empty() || pattern.back() != '*' || pattern[0] == '!') return false;
  prefix->clear();
  // The final star is left out of the loop. "abc*" gives "abc", an escaped star in the middle
  // gives a plain star in the prefix, and "*" alone gives an empty prefix, which each non-missing
  // text starts with.
  for (size_t i = 0; i + 1 < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\') {
      if (i + 2 >= pattern.size()) return false;  // it escapes the final *: no wildcard is left
      c = pattern[++i];
    } else if (c == '+' || c == '?' || c == '*' || c == '{') {
      return false;
    }
    if (static_cast<unsigned char>(c) >= 0x80 || c == 0) return false;
    prefix->push_back(c);
  }
  return true;
}

bool PatternMatch(const std::string& text, const std::string& pattern) {
  auto p = CodePoints(pattern);
  bool negate = !p.empty() && p[0] == '!';
  std::vector<Atom> atoms;
  // A malformed pattern matches nothing, and the leading ! does not turn that into a match.
  if (!CompileMatches(p, negate ? 1 : 0, &atoms)) return false;
  bool hit = MatchAtoms(CodePoints(text), 0, atoms, 0);
  return hit != negate;
}

// These three accessors repeat the last element for an index past the end, which is what lines up
// lists of unequal length. The list must not be empty, since size() - 1 would wrap; ItemValue
// keeps to this by returning Missing instead of an empty list.
double NumAt(const Value& v, size_t i) { return v.nums[std::min(i, v.nums.size() - 1)]; }
const TIMEDATE& TimeAt(const Value& v, size_t i) { return v.times[std::min(i, v.times.size() - 1)]; }
const std::string& TextAt(const Value& v, size_t i) { return v.texts[std::min(i, v.texts.size() - 1)]; }

bool Textual(const Value& v) { return v.kind == Value::Text || v.kind == Value::Unid; }

// Hundredths of a second on one continuous scale: the day number times kDay plus the time of day.
// The mask removes the top byte, which is not part of the day number.
int64_t InstantOf(const TIMEDATE& t) { return int64_t(t.Innards[1] & 0xFFFFFF) * kDay + t.Innards[0]; }

// Adds seconds at a resolution of hundredths. The caller must set *ok to true beforehand, as it is
// written here on failure alone. The 1e15 limit also keeps the later casts to int64_t defined.
TIMEDATE AddSeconds(const TIMEDATE& t, double secs, bool* ok) {
  double h = std::round(secs * 100);
  if (!std::isfinite(h) || std::fabs(h) > 1e15) { *ok = false; return t; }
  TimeParts p = PartsOf(t);
  if (p.hasDate && p.hasTime) return FromInstant(InstantOf(t) + int64_t(h));
  if (p.hasDate) {
    // A value with a date but no time moves by whole days, rounded down: adding 90000 seconds (25
    // hours) moves it one day forward, and subtracting one second moves it one day back.
    int64_t days = int64_t(std::floor(h / double(kDay)));
    return DateOnly(p.jdn + days);
  }
  // A time without a date wraps round midnight. The second modulo is needed because % keeps the
  // sign in C++: 01:00 less 7200 seconds is -360000 hundredths, and adding kDay brings it to
  // 23:00.
  int64_t v = ((p.ofDay + int64_t(h)) % kDay + kDay) % kDay;
  return TimeOnly(v);
}

// c is a three-way result: negative, zero or positive. Operators not named here fall to >=, so
// callers must pass one of the six that IsCompare accepts.
bool Compare(const std::string& op, int c) {
  if (op == "=") return c == 0;
  if (op == "!=") return c != 0;
  if (op == "<") return c < 0;
  if (op == "<=") return c <= 0;
  if (op == ">") return c > 0;
  return c >= 0;  // >=
}

bool IsCompare(const std::string& op) {
  return op == "=" || op == "!=" || op == "<" || op == "<=" || op == ">" || op == ">=";
}

Value CompareValues(const std::string& op, const Value& a, const Value& b) {
  // Missing differs from everything, another missing value included: != is true here and the other
  // five operators are false.
  if (a.kind == Value::Missing || b.kind == Value::Missing) return Value::Bool(op == "!=");
  // Pairs run to the longer list's length. 1:2:3 = 2 compares 1, 2 and 3 with 2 and is true at the
  // second pair. Since one pair suffices, = and != can both be true of the same operands, as with
  // 1:2 against 1, so neither may be rewritten as the negation of the other.
  size_t n = std::max(a.size(), b.size());
  bool any = false;
  if (a.kind == Value::Number && b.kind == Value::Number) {
    for (size_t i = 0; i < n && !any; ++i) {
      double x = NumAt(a, i), y = NumAt(b, i);
      any = Compare(op, x < y ? -1 : x > y ? 1 : 0);
    }
  } else if (Textual(a) && Textual(b)) {
    for (size_t i = 0; i < n && !any; ++i) {
      int c = std::strcmp(TextAt(a, i).c_str(), TextAt(b, i).c_str());
      // strcmp stops at NUL; texts never hold one in their reading form.
      any = Compare(op, c);
    }
  } else if (a.kind == Value::Time && b.kind == Value::Time) {
    for (size_t i = 0; i < n && !any; ++i) {
      bool comparable;
      int c = PartCompare(TimeAt(a, i), TimeAt(b, i), &comparable);
      // Two times that PartCompare finds not comparable count as different, so != holds for the
      // pair and the ordering operators do not.
      any = comparable ? Compare(op, c) : op == "!=";
    }
  } else {
    throw TypeError{};
  }
  return Value::Bool(any);
}

// One infinite or NaN element turns the whole list into Missing, so 1 / 0 is missing and so is
// (1:2) / (1:0), although its first quotient is finite.
Value Finite(Value v) {
  if (v.kind == Value::Number)
    for (double d : v.nums)
      if (!std::isfinite(d)) return Value{};
  return v;
}

// Applies the operator pair by pair for the type combinations that have a meaning: ("a":"b") + "x"
// gives "ax":"bx". A missing operand makes the result missing before types are looked at, so
// missing + text is no type error. A Unid is not accepted as text here, unlike in comparisons.
Value Arithmetic(const std::string& op, const Value& a, const Value& b) {
  if (a.kind == Value::Missing || b.kind == Value::Missing) return Value{};
  size_t n = std::max(a.size(), b.size());
  Value r;
  if (a.kind == Value::Number && b.kind == Value::Number) {
    r.kind = Value::Number;
    for (size_t i = 0; i < n; ++i) {
      double x = NumAt(a, i), y = NumAt(b, i);
      r.nums.push_back(op == "+" ? x + y : op == "-" ? x - y : op == "*" ? x * y : x / y);
    }
    return Finite(r);
  }
  if (a.kind == Value::Text && b.kind == Value::Text && op == "+") {
    r.kind = Value::Text;
    for (size_t i = 0; i < n; ++i) r.texts.push_back(TextAt(a, i) + TextAt(b, i));
    return r;
  }
  if (a.kind == Value::Time && b.kind == Value::Time && op == "-") {
    r.kind = Value::Number;
    for (size_t i = 0; i < n; ++i) r.nums.push_back(TimeDateDifferenceFloat(&TimeAt(a, i), &TimeAt(b, i)));
    return Finite(r);
  }
  if (a.kind == Value::Time && b.kind == Value::Number && (op == "+" || op == "-")) {
    r.kind = Value::Time;
    for (size_t i = 0; i < n; ++i) {
      bool ok = true;
      r.times.push_back(AddSeconds(TimeAt(a, i), op == "+" ? NumAt(b, i) : -NumAt(b, i), &ok));
      // One time that cannot be shifted discards the whole list, in the same way as Finite does
      // for numbers.
      if (!ok) return Value{};
    }
    return r;
  }
  // Addition of a number and a time commutes, so the operands are swapped; a number minus a time
  // has no meaning and ends in the type error below.
  if (a.kind == Value::Number && b.kind == Value::Time && op == "+") return Arithmetic(op, b, a);
  throw TypeError{};
}

// The first element alone decides, so 0:1 is false. Missing is false, but text or times throw;
// this strictness is where it differs from Matches, which just answers false for them.
bool Truth(const Value& v) {
  if (v.kind == Value::Missing) return false;
  if (v.kind != Value::Number) throw TypeError{};
  return !v.nums.empty() && v.nums[0] != 0;
}

std::string TextOfTime(const TIMEDATE& t) {
  char buf[128];
  WORD len = 0;
  if (ConvertTIMEDATEToText(nullptr, nullptr, &t, buf, sizeof buf, &len)) return "";
  return LmbcsToUtf8(std::string_view(buf, len));
}

std::string TextOfNumber(double d) {
  char buf[64];
  WORD len = 0;
  if (ConvertFLOATToText(nullptr, nullptr, &d, buf, sizeof buf, &len)) return "";
  return std::string(buf, len);
}

class Evaluator {
 public:
  explicit Evaluator(const EvalDoc& doc) : m_doc(doc) {}

  // Truth(Eval(n)), without building the values of the logical and
  // comparison operators on the way: a selection runs once per note.
  bool Test(const Node& n) {
    // When the quick check cannot decide, control falls through to the general evaluation at the
    // end, so a false from QuickPrefix must not be taken for "no match".
    if (n.kind == Node::Call && n.fn == Node::Matches) {
      bool hit;
      if (QuickPrefix(n, &hit)) return hit;
    }
    if (n.kind == Node::Binary) {
      const std::string& op = n.op;
      // The right side is skipped once the left one settles the result, so a type error in it does
      // not surface. BinaryOp follows the same rule; changing one without the other would make
      // selections and computed values disagree.
      if (op == "&") return Test(*n.kids[0]) && Test(*n.kids[1]);
      if (op == "|") return Test(*n.kids[0]) || Test(*n.kids[1]);
      bool hit;
      if (IsCompare(op) && QuickTest(n, &hit)) return hit;
    }
    return Truth(Eval(n));
  }

  Value Eval(const Node& n) {
    switch (n.kind) {
      case Node::Const: return n.value;
      case Node::ItemRef: return Item(n.name);
      // Keyword arguments are read by their call through the node's name, as the Name case does.
      // Evaluating one as a value is a type error.
      case Node::KeywordArg: throw TypeError{};
      case Node::Negate: {
        Value v = Eval(*n.kids[0]);
        if (v.kind == Value::Missing) return v;
        if (v.kind != Value::Number) throw TypeError{};
        // The node also stands for a sign other than minus; that leaves the numbers as they are
        // but still insists on a number.
        if (n.op == "-")
          for (auto& d : v.nums) d = -d;
        return v;
      }
      case Node::Not: {
        Value v = Eval(*n.kids[0]);
        // Not of a missing value is true, whereas negating one above stays missing. For a list
        // each element is inverted on its own: !(0:5) gives 1:0.
        if (v.kind == Value::Missing) return Value::Bool(true);
        if (v.kind != Value::Number) throw TypeError{};
        for (auto& d : v.nums) d = d == 0 ? 1 : 0;
        return v;
      }
      case Node::Binary: return BinaryOp(n);
      case Node::Call: return Call(n);
    }
    return Value{};
  }

 private:
  Value Item(const std::string& name) {
    WORD type;
    std::string_view value;
    if (!m_doc.Find(name, &type, &value)) return Value{};
    bool valid;
    // The validity flag is dropped on purpose of the lookup: malformed bytes already come back
    // from ItemValue as Missing, the same as an absent item.
    return ItemValue(type, value, &valid);
  }

  Value BinaryOp(const Node& n) {
    const std::string& op = n.op;
    if (op == "&" || op == "|") {
      bool left = Truth(Eval(*n.kids[0]));
      if (op == "&" && !left) return Value::Bool(false);
      if (op == "|" && left) return Value::Bool(true);
      return Value::Bool(Truth(Eval(*n.kids[1])));
    }
    if (IsCompare(op)) {
      Value quick;
      if (QuickCompare(n, &quick)) return quick;
      // Constants are compared in place rather than copied for every document.
      Value ta, tb;
      const Value& ca = n.kids[0]->kind == Node::Const ? n.kids[0]->value : (ta = Eval(*n.kids[0]));
      const Value& cb = n.kids[1]->kind == Node::Const ? n.kids[1]->value : (tb = Eval(*n.kids[1]));
      return CompareValues(op, ca, cb);
    }
    Value a = Eval(*n.kids[0]), b = Eval(*n.kids[1]);
    // Concatenation ignores a missing side instead of becoming missing. Kinds must agree, except
    // that texts and UNIDs mix and a list starting with a UNID becomes plain text. Appending all
    // three vectors is harmless because the ones that don't belong to the kind are empty.
    if (op == ":") {
      if (a.kind == Value::Missing) return b;
      if (b.kind == Value::Missing) return a;
      if (a.kind != b.kind && !(Textual(a) && Textual(b))) throw TypeError{};
      a.nums.insert(a.nums.end(), b.nums.begin(), b.nums.end());
      a.times.insert(a.times.end(), b.times.begin(), b.times.end());
      a.texts.insert(a.texts.end(), b.texts.begin(), b.texts.end());
      if (a.kind == Value::Unid) a.kind = Value::Text;
      return a;
    }
    return Arithmetic(op, a, b);
  }

  // An item against a one-element constant, read straight from the item's bytes
  // (a plain text or a number); false when the general path must decide.
  bool QuickCompare(const Node& n, Value* out) {
    bool hit;
    if (!QuickTest(n, &hit)) return false;
    *out = Value::Bool(hit);
    return true;
  }

  // @Matches(item; "prefix*") of a plain text item, read straight from the
  // item's bytes; false when the general path must decide.
  bool QuickPrefix(const Node& n, bool* out) {
    if (n.kids.size() != 2) return false;
    const Node* item = ItemRead(n.kids[0].get());
    const Node* pattern = n.kids[1].get();
    if (item->kind != Node::ItemRef || pattern->kind != Node::Const || pattern->value.kind != Value::Text ||
        pattern->value.texts.size() != 1)
      return false;
    std::string prefix;
    if (!LiteralPrefix(pattern->value.texts[0], &prefix)) return false;
    WORD type;
    std::string_view raw;
    if (!m_doc.Find(item->name, &type, &raw)) {
      *out = false;  // a missing item matches nothing
      return true;
    }
    // An empty text reads as Missing and a text list needs each element tried, so both go to the
    // general path.
    if (type != TYPE_TEXT || raw.empty()) return false;
    // For bytes other than these the stored form equals the reading form, the same test
    // ReadingForm applies. Were they let through, a stored NUL or encoded character would be
    // compared with a pattern in UTF-8.
    for (char ch : raw)
      if (ch == 0 || ch == 0x14 || static_cast<unsigned char>(ch) >= 0x80) return false;
    *out = raw.substr(0, prefix.size()) == prefix;
    return true;
  }

  bool QuickTest(const Node& n, bool* out) {
    // A single-valued item reads the same through @Subset(item; 1) and, when
    // it is a text, through @Implode.
    bool joinedA, joinedB;
    const Node* a = ItemRead(n.kids[0].get(), &joinedA);
    const Node* b = ItemRead(n.kids[1].get(), &joinedB);
    bool itemFirst = a->kind == Node::ItemRef && b->kind == Node::Const;
    // Needs an item on one side and a constant on the other; two items or nested expressions are
    // left to the general path.
    if (!itemFirst && !(b->kind == Node::ItemRef && a->kind == Node::Const)) return false;
    const Node* item = itemFirst ? a : b;
    const Value& c = itemFirst ? b->value : a->value;
    if (c.size() != 1 || (c.kind != Value::Number && c.kind != Value::Text)) return false;
    WORD type;
    std::string_view raw;
    if (!m_doc.Find(item->name, &type, &raw)) {
      *out = n.op == "!=";
      return true;
    }
    int cmp;
    // Joining applies to texts, so a joined item of another type goes to the general path, where
    // Implode raises its type error.
    if ((itemFirst ? joinedA : joinedB) && type != TYPE_TEXT) return false;
    if (type == TYPE_NUMBER && raw.size() == 8 && c.kind == Value::Number) {
      double x = GetDouble(raw.data()), y = c.nums[0];
      cmp = x < y ? -1 : x > y ? 1 : 0;
    } else if (type == TYPE_TEXT && !raw.empty() && c.kind == Value::Text) {
      for (char ch : raw)
        if (ch == 0 || ch == 0x14 || static_cast<unsigned char>(ch) >= 0x80) return false;
      // string_view compares bytes as unsigned, the same order strcmp gives in CompareValues, so
      // both paths sort alike.
      int r = raw.compare(c.texts[0]);
      cmp = r < 0 ? -1 : r > 0 ? 1 : 0;
    } else {
      return false;
    }
    // cmp was worked out as item against constant, so it is reversed when the constant stands
    // first. For 5 < x with x = 7, cmp is 1, becomes -1, and < holds.
    if (!itemFirst) cmp = -cmp;
    *out = Compare(n.op, cmp);
    return true;
  }

  Value Call(const Node& n) {
    // Arguments are evaluated when a case asks for them, not beforehand. If depends on this,
    // because the branch not taken must not run or raise a type error.
    auto arg = [&](size_t i) { return Eval(*n.kids[i]); };
    switch (n.fn) {
      case Node::All:
      case Node::Success: return Value::Num(1);
      case Node::Failure: {
        Value v = arg(0);
        if (v.kind != Value::Text && v.kind != Value::Missing) throw TypeError{};
        return v;
      }
      case Node::IsAvailable: {
        WORD type;
        std::string_view value;
        // The argument is used as an item name and is not evaluated, since evaluation could not
        // tell an absent item from an empty one.
        if (!m_doc.Find(n.kids[0]->name, &type, &value)) return Value::Bool(false);
        bool valid;
        Value v = ItemValue(type, value, &valid);
        // A text, number or time item is available when it decodes to a value, so an empty text
        // counts as unavailable. Items of other types have no formula value and come back Missing
        // but valid; those count as available when they hold bytes.
        return Value::Bool(v.kind != Value::Missing || (valid && type != TYPE_TEXT && type != TYPE_TEXT_LIST &&
                                                        type != TYPE_NUMBER && type != TYPE_NUMBER_RANGE &&
                                                        type != TYPE_TIME && type != TYPE_TIME_RANGE && !value.empty()));
      }
      case Node::IsResponseDoc: {
        WORD type;
        std::string_view value;
        // Looks just at the presence and length of $REF; its type is not checked and the parent is
        // not looked up.
        return Value::Bool(m_doc.Find("$REF", &type, &value) && value.size() >= 18);
      }
      case Node::Member: {
        Value v = arg(0), list = arg(1);
        if (v.kind == Value::Missing || list.kind == Value::Missing) return Value::Num(0);
        // Each list element is wrapped as a one-element value so that equality and type errors
        // follow CompareValues. The first element of the sought value is the one compared. The
        // answer counts from 1: "b" in "a":"b" gives 2, and 0 means not found.
        for (size_t i = 0; i < list.size(); ++i) {
          Value one;
          one.kind = list.kind;
          if (list.kind == Value::Number) one.nums = {list.nums[i]};
          else if (list.kind == Value::Time) one.times = {list.times[i]};
          else one.texts = {list.texts[i]};
          Value first = v;
          first.nums.resize(std::min<size_t>(first.nums.size(), 1));
          first.times.resize(std::min<size_t>(first.times.size(), 1));
          first.texts.resize(std::min<size_t>(first.texts.size(), 1));
          if (Matches(CompareValues("=", first, one))) return Value::Num(double(i + 1));
        }
        return Value::Num(0);
      }
      case Node::Matches:
      case Node::Like: {
        Value t = arg(0), p = arg(1);
        if (t.kind == Value::Missing || p.kind == Value::Missing) return Value::Bool(false);
        if (!Textual(t) || p.kind != Value::Text) throw TypeError{};
        char32_t esc = 0;
        if (n.kids.size() == 3) {
          Value e = arg(2);
          if (e.kind != Value::Text) throw TypeError{};
          auto cps = CodePoints(e.texts[0]);
          // The escape must be exactly one code point, which need not be one byte; an empty or
          // longer text is a type error.
          if (cps.size() != 1) throw TypeError{};
          esc = cps[0];
        }
        // One hit among all text and pattern pairs is enough; the lists are crossed here, not
        // paired element by element as the operators do.
        for (const auto& text : t.texts)
          for (const auto& pat : p.texts) {
            bool hit = n.fn == Node::Matches ? PatternMatch(text, pat)
                                             : LikeMatch(CodePoints(text), 0, CodePoints(pat), 0, esc);
            if (hit) return Value::Bool(true);
          }
        return Value::Bool(false);
      }
      case Node::Text: {
        Value v = arg(0);
        Value r;
        r.kind = Value::Text;
        switch (v.kind) {
          case Value::Missing: return Value::Str("");
          case Value::Text:
          case Value::Unid: r.texts = v.texts; break;
          case Value::Number: for (double d : v.nums) r.texts.push_back(TextOfNumber(d)); break;
          case Value::Time: for (const auto& t : v.times) r.texts.push_back(TextOfTime(t)); break;
        }
        return r;
      }
      case Node::TextToTime: {
        Value v = arg(0);
        if (v.kind == Value::Missing) return v;
        if (v.kind == Value::Time) return v;
        if (v.kind != Value::Text) throw TypeError{};
        Value r;
        r.kind = Value::Time;
        for (const auto& text : v.texts) {
          std::string l = Utf8ToLmbcs(text);
          char* p = l.data();
          TIMEDATE td;
          TFMT fmt{0, 0, 0, 2};
          // The converter moves p past what it consumed, so comparing it with the end rejects text
          // with something left over after the time. Rejected texts are dropped, so result
          // positions may not line up with the input, and if none converts the result is missing.
          if (ConvertTextToTIMEDATE(nullptr, &fmt, &p, WORD(l.size()), &td) == NOERROR && p == l.data() + l.size())
            r.times.push_back(td);
        }
        return r.times.empty() ? Value{} : r;
      }
      case Node::DocumentUniqueID: {
        Value v;
        v.kind = Value::Unid;
        v.texts = {UnidText(m_doc.unid)};
        return v;
      }
      case Node::Created:
      case Node::Modified: {
        Value v;
        v.kind = Value::Time;
        // A note that has not been saved has no dates of its own yet, so both functions give the
        // current time for it.
        v.times = {m_doc.saved ? (n.fn == Node::Created ? m_doc.created : m_doc.modified) : Now()};
        return v;
      }
      case Node::UserName: {
        char buf[256];
        SECKFMGetUserName(buf);
        return Value::Str(LmbcsToUtf8(buf));
      }
      case Node::Name: {
        Value v = arg(1);
        if (v.kind == Value::Missing) return v;
        if (v.kind != Value::Text) throw TypeError{};
        const std::string& how = n.kids[0]->name;
        for (auto& t : v.texts)
          t = how == "ABBREVIATE" ? Abbreviate(t) : how == "CN" ? CommonName(t) : Canonicalize(t);
        return v;
      }
      case Node::Subset: {
        // The first n elements of a list, or for a negative n the last -n.
        Value v = arg(0), count = arg(1);
        if (count.kind != Value::Number || count.nums.empty()) throw TypeError{};
        double want = count.nums[0];
        // Written as a negated >= so that NaN is refused along with zero and fractions below one.
        // The count is checked before the list, so a bad count is an error even when the list is
        // missing.
        if (!(std::fabs(want) >= 1) || !std::isfinite(want)) throw TypeError{};
        if (v.kind == Value::Missing) return v;
        size_t n = std::min(v.size(), size_t(std::fabs(want)));
        // A count above the list's size is cut to it. For five elements and -2, n is 2 and from is
        // 3, which keeps the last two; a count of 2.7 truncates to 2.
        size_t from = want > 0 ? 0 : v.size() - n;
        auto keep = [&](auto& list) {
          if (list.size() == v.size()) list = std::vector(list.begin() + long(from), list.begin() + long(from + n));
        };
        if (v.kind == Value::Number) keep(v.nums);
        else if (v.kind == Value::Time) keep(v.times);
        else keep(v.texts);
        return v;
      }
      case Node::Implode: {
        // A text list as one text, its elements joined by the separator (a blank by default).
        Value v = arg(0);
        if (v.kind == Value::Missing) return v;
        if (!Textual(v)) throw TypeError{};
        std::string separator = " ";
        if (n.kids.size() == 2) {
          Value s = arg(1);
          if (s.kind != Value::Text || s.texts.empty()) throw TypeError{};
          separator = s.texts[0];
        }
        std::string joined;
        for (size_t i = 0; i < v.texts.size(); ++i) joined += (i ? separator : "") + v.texts[i];
        return Value::Str(std::move(joined));
      }
      case Node::If:
      case Node::V2If: {
        size_t argc = n.kids.size();
        // Arguments come as condition and value pairs with a final default. With three arguments
        // the loop tests the first and, if it is false, ends at i = 2, leaving the third as the
        // result.
        for (size_t i = 0; i + 1 < argc; i += 2)
          if (Truth(arg(i))) return arg(i + 1);
        return arg(argc - 1);
      }
    }
    return Value{};
  }

  // Borrowed, not copied: the document must outlive the evaluator.
  const EvalDoc& m_doc;
};

struct Compute {
  Program program;
};
// Guards g_computes. Evaluation itself runs outside this lock, on a shared pointer copied under
// it.
std::mutex g_computeLock;
std::map<HCOMPUTE, std::shared_ptr<Compute>> g_computes;

class NoteDoc : public EvalDoc {
 public:
  // A null note is allowed: lookups then find nothing, so items are missing, and saved stays
  // false, which makes the created and modified functions give the current time. The values handed
  // out by Find point into the note, which must stay alive and unchanged while they are in use.
  explicit NoteDoc(const Note* n) : m_note(n) {
    if (!n) return;
    unid = n->unid;
    created = n->created;
    modified = n->modified;
    saved = n->id != 0;
  }
  bool Find(std::string_view name, WORD* type, std::string_view* value) const override {
    if (!m_note) return false;
    int i = FindItem(*m_note, name);
    if (i < 0) return false;
    *type = m_note->items[i].type;
    *value = m_note->items[i].value;
    return true;
  }

 private:
  const Note* m_note;
};

}  // namespace

std::string ReadingForm(std::string_view lmbcs) {
  // Text free of NUL, 0x14 and high bytes is the same in both encodings and is copied without
  // conversion. Otherwise NULs are replaced after the conversion, so "a", NUL, "b" becomes a, CR,
  // LF, b.
  bool plain = true;
  for (char c : lmbcs)
    if (c == 0 || c == 0x14 || static_cast<unsigned char>(c) >= 0x80) { plain = false; break; }
  if (plain) return std::string(lmbcs);
  std::string u = LmbcsToUtf8(lmbcs), out;
  out.reserve(u.size());
  for (char c : u) {
    if (c == 0) out += "\r\n";
    else out.push_back(c);
  }
  return out;
}

std::string UnidText(const UNID& u) {
  char b[40];
  std::snprintf(b, sizeof b, "%08X%08X%08X%08X", u.File.Innards[1], u.File.Innards[0], u.Note.Innards[1],
                u.Note.Innards[0]);
  return b;
}

// Decodes stored bytes, and in *valid tells malformed data from a value that is merely empty. In
// both cases the result is Missing, so callers that don't care may ignore the flag.
Value ItemValue(WORD type, std::string_view v, bool* valid) {
  *valid = true;
  Value r;
  switch (type) {
    case TYPE_TEXT:
      if (v.empty()) return r;
      return Value::Str(ReadingForm(v));
    case TYPE_TEXT_LIST: {
      if (v.size() < 2) { *valid = v.empty(); return r; }
      WORD n = GetW(v.data());
      // The layout is a count, then one length word per entry, then the texts end to end. For "ab"
      // and "c" the texts begin at 2 + 2 * 2 = 6; the first is taken at 6 with length 2, the
      // second at 8 with length 1.
      size_t at = 2 + size_t(n) * 2;
      if (at > v.size()) { *valid = false; return r; }
      r.kind = Value::Text;
      for (WORD i = 0; i < n; ++i) {
        WORD len = GetW(v.data() + 2 + i * 2);
        // A length reaching past the end voids the whole list, not just this entry, and must be
        // caught before substr is asked for it.
        if (at + len > v.size()) { *valid = false; return Value{}; }
        r.texts.push_back(ReadingForm(v.substr(at, len)));
        at += len;
      }
      if (r.texts.empty()) return Value{};
      return r;
    }
    case TYPE_NUMBER:
      if (v.size() != 8) { *valid = v.empty(); return r; }
      return Value::Num(GetDouble(v.data()));
    case TYPE_TIME:
      if (v.size() != 8) { *valid = v.empty(); return r; }
      r.kind = Value::Time;
      r.times = {TimeFromBytes(v.data())};
      return r;
    case TYPE_NUMBER_RANGE:
    case TYPE_TIME_RANGE: {
      if (v.size() < 4) { *valid = v.empty(); return r; }
      WORD n = GetW(v.data()), ranges = GetW(v.data() + 2);
      // The size check covers the ranges too, at 16 bytes each, although the value holds the
      // single entries alone. An item with ranges and no single entries therefore reads as
      // missing.
      if (4 + size_t(n) * 8 + size_t(ranges) * 16 > v.size()) { *valid = false; return r; }
      if (n == 0) return r;
      r.kind = type == TYPE_NUMBER_RANGE ? Value::Number : Value::Time;
      for (WORD i = 0; i < n; ++i) {
        const char* p = v.data() + 4 + i * 8;
        if (type == TYPE_NUMBER_RANGE) r.nums.push_back(GetDouble(p));
        else r.times.push_back(TimeFromBytes(p));
      }
      return r;
    }
    default:
      // Types without a formula value are Missing yet stay valid; the IsAvailable case relies on
      // that pair.
      return r;
  }
}

// Checks the whole table once: a total size and a count, a pair of lengths per item, then each
// name followed by its value. It keeps a pointer into the caller's buffer, which must outlive the
// document. The fields are reset first, so after a failed load Find reports no items.
bool SummaryDoc::Load(const void* summary, size_t size) {
  m_table = nullptr;
  m_count = 0;
  if (!summary || size < 4) return size == 0;
  const BYTE* p = static_cast<const BYTE*>(summary);
  WORD total = GetW(p), n = GetW(p + 2);
  if (total > size || total < 4 || 4 + size_t(n) * 4 > total) return false;
  size_t at = 4 + size_t(n) * 4;
  for (WORD i = 0; i < n; ++i) {
    WORD nl = GetW(p + 4 + i * 4), vl = GetW(p + 6 + i * 4);
    // A value starts with its type word, so it has at least two bytes. Find subtracts those two
    // and reads without bounds checks, relying on this loop.
    if (vl < 2 || at + nl + vl > total) return false;
    at += nl + vl;
  }
  m_table = p;
  m_count = n;
  return true;
}

bool SummaryDoc::Find(std::string_view name, WORD* type, std::string_view* value) const {
  if (!m_table) return false;
  // Item data has no index, so the offset is built by adding up the lengths of the items passed.
  // With duplicate names the first one is returned.
  size_t at = 4 + size_t(m_count) * 4;
  for (WORD i = 0; i < m_count; ++i) {
    WORD nl = GetW(m_table + 4 + i * 4), vl = GetW(m_table + 6 + i * 4);
    const char* en = reinterpret_cast<const char*>(m_table + at);
    if (nl == name.size()) {
      bool same = true;
      bool wide = false;
      // Plain ASCII letters fold in place; any other byte of a name defers to
      // the name key. Every item a selection names is found here, note by note.
      auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
      for (size_t k = 0; k < nl && same; ++k) {
        unsigned char x = en[k], y = name[k];
        if (x >= 0x80 || x == 0x14 || y >= 0x80 || y == 0x14) wide = true;
        same = x == y || (x < 0x80 && y < 0x80 && fold(x) == fold(y));
      }
      if (!same && wide) same = NameKey(std::string_view(en, nl)) == NameKey(name);
      if (same) {
        *type = GetW(m_table + at + nl);
        *value = std::string_view(en + nl + 2, vl - 2u);
        return true;
      }
    }
    at += nl + vl;
  }
  return false;
}

// Leaves *result untouched when evaluation fails with a type error. The program must have a root,
// as it is dereferenced without a check.
STATUS Evaluate(const Program& p, const EvalDoc& doc, Value* result) {
  try {
    Evaluator ev(doc);
    *result = ev.Eval(*p.root);
    return NOERROR;
  } catch (const TypeError&) {
    return ERR_FORMULA_TYPE;
  }
}

STATUS EvaluateMatch(const Program& p, const EvalDoc& doc, bool* matches) {
  try {
    Evaluator ev(doc);
    const Node& root = *p.root;
    // Other roots have to go through Matches: a formula yielding text is simply no match there,
    // while Test would throw on it and report a type error.
    if (root.kind == Node::Binary && (root.op == "&" || root.op == "|" || IsCompare(root.op))) {
      // These give a number 0 or 1, so a match is their truth.
      *matches = ev.Test(root);
    } else {
      *matches = Matches(ev.Eval(root));
    }
    return NOERROR;
  } catch (const TypeError&) {
    return ERR_FORMULA_TYPE;
  }
}

STATUS EvaluateOnNote(std::string_view compiled, const Note& note, Value* result) {
  Program p;
  // The program is parsed anew for each call; for repeated evaluation a compute handle keeps it
  // loaded.
  if (STATUS s = LoadCompiled(compiled.data(), compiled.size(), &p, nullptr)) return s;
  NoteDoc doc(&note);
  return Evaluate(p, doc, result);
}

// The reverse of ItemValue. One element is stored as the plain type and several as the range or
// list type. Missing becomes an empty text, which ItemValue reads back as Missing.
std::string ValueItem(const Value& v, WORD* type) {
  std::string out;
  auto stored = [](const std::string& text) {
    std::string t;
    for (size_t i = 0; i < text.size(); ++i) {
      // A CR followed by LF is taken as one separator and becomes a NUL; a lone CR or LF is kept.
      // This happens before the conversion to LMBCS, mirroring ReadingForm.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') { t.push_back('\0'); ++i; }
      else t.push_back(text[i]);
    }
    return Utf8ToLmbcs(t);
  };
  switch (v.kind) {
    case Value::Number:
      if (v.nums.size() == 1) { *type = TYPE_NUMBER; PutDouble(out, v.nums[0]); break; }
      *type = TYPE_NUMBER_RANGE;
      PutW(out, WORD(v.nums.size()));
      // The second header word counts ranges, and a formula value has none.
      PutW(out, 0);
      for (double d : v.nums) PutDouble(out, d);
      break;
    case Value::Time:
      if (v.times.size() == 1) { *type = TYPE_TIME; out = TimeBytes(v.times[0]); break; }
      *type = TYPE_TIME_RANGE;
      PutW(out, WORD(v.times.size()));
      PutW(out, 0);
      for (const auto& t : v.times) out += TimeBytes(t);
      break;
    case Value::Missing:
      *type = TYPE_TEXT;
      break;
    default: {
      if (v.texts.size() == 1) { *type = TYPE_TEXT; out = stored(v.texts[0]); break; }
      *type = TYPE_TEXT_LIST;
      // The length words must all come before the texts, so the texts are collected apart and
      // appended at the end.
      std::string body;
      PutW(out, WORD(v.texts.size()));
      for (const auto& t : v.texts) {
        std::string st = stored(t);
        PutW(out, WORD(st.size()));
        body += st;
      }
      out += body;
    }
  }
  return out;
}

}  // namespace core

using namespace core;

STATUS NSFComputeStart(WORD, const void* formula, HCOMPUTE* out) {
  if (STATUS s = Enter("NSFComputeStart")) return s;
  if (!formula || !out) return ERR_INVALID_ARG;
  auto c = std::make_shared<Compute>();
  // The caller passes no length, so the largest WORD serves as the upper bound for the load.
  if (STATUS s = LoadCompiled(formula, 0xFFFF, &c->program, nullptr)) return s;
  std::lock_guard lock(g_computeLock);
  HCOMPUTE h;
  {
    // The handle number is drawn under the table lock while the compute lock is held. Code needing
    // both must take them in this order, or two threads could deadlock.
    std::lock_guard t(TableLock());
    h = NewHandleNumber();
  }
  g_computes[h] = c;
  *out = h;
  return NOERROR;
}

STATUS NSFComputeStop(HCOMPUTE h) {
  std::lock_guard lock(g_computeLock);
  // Stopping a handle a second time reports an invalid handle. An evaluation already running keeps
  // its own shared pointer, so the program lives until that one ends.
  return g_computes.erase(h) ? NOERROR : ERR_INVALID_HANDLE;
}

STATUS NSFComputeEvaluate(HCOMPUTE h, NOTEHANDLE note, DHANDLE* result, WORD* len, BOOL* matches, BOOL* shouldDelete,
                          BOOL* modified) {
  if (STATUS s = Enter("NSFComputeEvaluate")) return s;
  std::shared_ptr<Compute> c;
  {
    std::lock_guard lock(g_computeLock);
    auto it = g_computes.find(h);
    if (it == g_computes.end()) return ERR_INVALID_HANDLE;
    // Copying the pointer lets the lock go before evaluation, so other threads can start, stop or
    // evaluate handles in the meantime.
    c = it->second;
  }
  std::shared_ptr<Note> n;
  // Zero means evaluation without a note and is fine; a handle that is not zero must resolve to
  // one.
  if (note) {
    n = FindNote(note);
    if (!n) return ERR_INVALID_HANDLE;
  }
  NoteDoc doc(n.get());
  Value v;
  if (STATUS s = Evaluate(c->program, doc, &v)) return s;
  if (matches) *matches = Matches(v);
  if (shouldDelete) *shouldDelete = FALSE;
  if (modified) *modified = FALSE;
  if (result) {
    std::string out;
    // Unlike ValueItem, this result begins with its type word and uses the list or range type even
    // for one element, so a single number comes out with count 1 and zero ranges. A missing value
    // is given as a list of one empty text.
    if (v.kind == Value::Number) {
      PutW(out, TYPE_NUMBER_RANGE);
      PutW(out, WORD(v.nums.size()));
      PutW(out, 0);
      for (double d : v.nums) PutDouble(out, d);
    } else if (v.kind == Value::Time) {
      PutW(out, TYPE_TIME_RANGE);
      PutW(out, WORD(v.times.size()));
      PutW(out, 0);
      for (const auto& t : v.times) out += TimeBytes(t);
    } else {
      std::vector<std::string> texts;
      if (v.kind == Value::Missing) texts.push_back("");
      for (const auto& t : v.texts) texts.push_back(Utf8ToLmbcs(t));
      PutW(out, TYPE_TEXT_LIST);
      PutW(out, WORD(texts.size()));
      for (const auto& t : texts) PutW(out, WORD(t.size()));
      for (const auto& t : texts) out += t;
    }
    // The length is returned in a WORD, so a larger result is refused before a block is made. By
    // now *matches, *shouldDelete and *modified have already been written.
    if (out.size() > 0xFFFF) return ERR_FORMULA_TOO_LONG;
    *result = NewBlock(std::vector<char>(out.begin(), out.end()));
    if (len) *len = WORD(out.size());
  }
  return NOERROR;
}

namespace test {
// Compiled bytes that keep text exactly and never evaluate; the caller frees the block.
DHANDLE CompileSourceOnly(const std::string& text) {
  // The text comes in as UTF-8, while formula sources are held as LMBCS, hence the conversion
  // first.
  std::string bytes = CompileSourceOnlyBytes(Utf8ToLmbcs(text));
  return NewBlock(std::vector<char>(bytes.begin(), bytes.end()));
}
}  // namespace test

}  // namespace tqnotes
