// RegExp (New RegExp, CreateObject("VBScript.RegExp")) on PCRE2: Pattern,
// IgnoreCase, Global, Multiline, Test, Execute with its Matches, Match and
// SubMatches objects, and Replace with $1..$99, $&, $`, $' and $$. Positions
// and lengths count characters, as the string functions do. A match that
// backtracks without end is cut off by PCRE2's match and depth limits.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

#include "platform/vbscript/vbscoerce.h"
#include "platform/vbscript/vbserrors.h"
#include "platform/vbscript/vbsobjects.h"
#include "platform/vbscript/vbstext.h"

namespace tqvbs {
namespace {

// Both limits apply to one pcre2_match call, not to a whole Execute or Replace, so a global search
// gets a fresh allowance for every match it looks for.
constexpr std::uint32_t kMatchLimit = 5'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;

void Expect(const std::vector<Variant>& args, std::size_t n, const char* member) {
  if (args.size() != n) ThrowRuntime(kErrWrongArgs, member);
}

// A read-only list of values with Count, Item (its default) and For Each.
class ValueList : public Object {
 public:
  // Execute builds the match collection from this class and Match builds its SubMatches from it;
  // they differ in the type name passed in.
  ValueList(std::string typeName, std::vector<Variant> items) : typeName_(std::move(typeName)), items_(std::move(items)) {}
  std::string TypeName() const override { return typeName_; }
  bool Get(Interpreter&, std::string_view name, std::vector<Variant>& args, Variant& out) override {
    if (name == "count") {
      Expect(args, 0, "Count");
      out = Variant::Long(static_cast<std::int32_t>(items_.size()));
      return true;
    }
    // An empty name is the default member, so list(0) and list.Item(0) end up here alike. Indexes
    // count from zero.
    if (name.empty() || name == "item") {
      Expect(args, 1, "Item");
      std::int32_t i = ToLong(args[0]);
      // The sign is tested before the cast, since a negative index turned into size_t would become
      // a huge number.
      if (i < 0 || static_cast<std::size_t>(i) >= items_.size()) ThrowRuntime(kErrInvalidCall);
      out = items_[static_cast<std::size_t>(i)];
      return true;
    }
    return false;
  }
  bool Put(Interpreter&, std::string_view, std::vector<Variant>&, const Variant&) override { return false; }
  bool Enumerate(std::vector<Variant>& out) override {
    out = items_;
    return true;
  }

 private:
  std::string typeName_;
  std::vector<Variant> items_;
};

// A finished match, holding its own copies of the text and groups. It stays valid when the RegExp
// searches again or gets a new Pattern.
class Match : public Object {
 public:
  Match(std::string value, std::int32_t firstIndex, std::vector<Variant> groups)
      : value_(Variant::String(std::move(value))), firstIndex_(firstIndex),
        subMatches_(std::make_shared<ValueList>("ISubMatches", std::move(groups))) {}
  std::string TypeName() const override { return "IMatch2"; }
  bool Get(Interpreter& interp, std::string_view name, std::vector<Variant>& args, Variant& out) override {
    if (name == "submatches") {
      // m.SubMatches(i) indexes the collection.
      if (!args.empty()) return subMatches_->Get(interp, "", args, out);
      out = Variant::Object(subMatches_);
      return true;
    }
    if (!args.empty()) return false;
    if (name.empty() || name == "value") out = value_;
    else if (name == "firstindex") out = Variant::Long(firstIndex_);
    else if (name == "length") out = Variant::Long(static_cast<std::int32_t>(CharCount(value_.Str())));
    else return false;
    return true;
  }
  bool Put(Interpreter&, std::string_view, std::vector<Variant>&, const Variant&) override { return false; }
  bool DefaultValue(Variant& out) const override {
    out = value_;
    return true;
  }

 private:
  Variant value_;
  std::int32_t firstIndex_;
  std::shared_ptr<ValueList> subMatches_;
};

// The three deleters let unique_ptr own PCRE2's C handles, so they are freed when replaced and
// also when a runtime error is thrown.
struct CodeFree {
  void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct DataFree {
  void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); }
};
struct ContextFree {
  void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); }
};

// Byte length of the UTF-8 character starting at s[i] (1 for a stray byte).
std::size_t CharBytes(const std::string& s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the length: 0xC3 >> 5 is 0x6, so two bytes. A continuation byte
  // such as 0xA9 fits no case and counts as one.
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  // A character cut short by the end of the text must not carry the offset past that end.
  return std::min(n, s.size() - i);
}

class RegExp : public Object {
 public:
  std::string TypeName() const override { return "IRegExp2"; }

  bool Get(Interpreter&, std::string_view name, std::vector<Variant>& args, Variant& out) override {
    if (name == "pattern") out = Variant::String(pattern_);
    else if (name == "ignorecase") out = Variant::Boolean(ignoreCase_);
    else if (name == "global") out = Variant::Boolean(global_);
    else if (name == "multiline") out = Variant::Boolean(multiline_);
    else if (name == "test") {
      Expect(args, 1, "Test");
      std::string subject = ToString(args[0]);
      // Test ignores Global and keeps no position, so each call searches from the start of the
      // text.
      out = Variant::Boolean(Next(subject, 0));
      return true;
    } else if (name == "execute") {
      Expect(args, 1, "Execute");
      out = Execute(ToString(args[0]));
      return true;
    } else if (name == "replace") {
      Expect(args, 2, "Replace");
      out = Variant::String(Replace(ToString(args[0]), ToString(args[1])));
      return true;
    } else {
      return false;
    }
    // The branches that fall through to here are plain properties, which take no arguments; the
    // methods have returned already.
    if (!args.empty()) ThrowRuntime(kErrWrongArgs);
    return true;
  }

  bool Put(Interpreter&, std::string_view name, std::vector<Variant>& args, const Variant& value) override {
    if (!args.empty()) return false;
    if (name == "pattern") pattern_ = ToString(value);
    else if (name == "ignorecase") ignoreCase_ = ToBool(value);
    else if (name == "global") global_ = ToBool(value);
    else if (name == "multiline") multiline_ = ToBool(value);
    else return false;
    // Pattern and flags go into the compiled code, so it is dropped here and the next search
    // compiles again with the current values. Without this a changed Pattern or IgnoreCase would
    // have no effect after the first search.
    code_.reset();
    return true;
  }

 private:
  // Runs at the start of every search and does nothing while code_ is set. Compiling late lets a
  // script set Pattern and flags in any order.
  void Compile() {
    if (code_) return;
    std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_ALT_BSUX;
    if (ignoreCase_) options |= PCRE2_CASELESS;
    if (multiline_) options |= PCRE2_MULTILINE;
    int err = 0;
    PCRE2_SIZE offset = 0;
    code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(), options, &err, &offset,
                              nullptr));
    // A bad pattern is reported by the first Test, Execute or Replace, not by the assignment to
    // Pattern. code_ stays null, so a later search tries again and raises the same error.
    if (!code_) ThrowRuntime(kErrRegExpSyntax);
    // The match data is sized for this pattern's groups, so it is made anew with the code. The
    // context depends on no pattern and is kept.
    data_.reset(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
    if (!context_) {
      context_.reset(pcre2_match_context_create(nullptr));
      pcre2_set_match_limit(context_.get(), kMatchLimit);
      pcre2_set_depth_limit(context_.get(), kDepthLimit);
    }
    if (!data_ || !context_) throw std::bad_alloc();
  }

  // Finds the next match at or after the byte offset; false when none.
  bool Next(const std::string& subject, std::size_t from) {
    Compile();
    // The whole subject is passed with a start offset rather than a cut-off tail, so lookbehind,
    // \b and ^ still see the text before the offset.
    int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0,
                         data_.get(), context_.get());
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    // Hitting a limit is raised as an error rather than returned as false, because the search was
    // given up before it could tell whether there is a match.
    if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT)
      ThrowRuntime(kErrOutOfStack);
    if (rc < 0) ThrowRuntime(kErrInvalidCall);
    return true;
  }

  // Byte offsets of the whole match, valid only after Next returned true and until the next search
  // overwrites the match data.
  std::pair<std::size_t, std::size_t> Whole() const {
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_.get());
    return {ov[0], ov[1]};
  }

  // Offset where the search goes on after a match, past an empty one.
  std::size_t After(const std::string& subject, std::size_t start, std::size_t end) const {
    if (end > start) return end;
    // Searching again at the same offset would find the same empty match forever, so one whole
    // character is skipped. At the end of the text the result is size + 1, which ends the callers'
    // loops.
    return end < subject.size() ? end + CharBytes(subject, end) : subject.size() + 1;
  }

  Variant Execute(const std::string& subject) {
    std::vector<Variant> matches;
    std::size_t from = 0;
    // The bound is inclusive because an empty match can sit at the very end. With Global, "b*" on
    // "abc" gives an empty match at 0, "b" at 1, and empty matches at 2 and 3; then from is 4 and
    // the loop stops.
    while (from <= subject.size() && Next(subject, from)) {
      auto [start, end] = Whole();
      if (end < start) end = start;  // \K can move the start past the end
      PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_.get());
      std::uint32_t pairs = pcre2_get_ovector_count(data_.get());
      std::vector<Variant> groups;
      for (std::uint32_t g = 1; g < pairs; ++g) {
        // A group that took no part in the match becomes Empty, while one that matched nothing
        // becomes a zero-length string.
        if (ov[2 * g] == PCRE2_UNSET) groups.push_back(Variant());
        else groups.push_back(Variant::String(subject.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g])));
      }
      auto m = std::make_shared<Match>(subject.substr(start, end - start),
                                       static_cast<std::int32_t>(CharCount(std::string_view(subject).substr(0, start))),
                                       std::move(groups));
      matches.push_back(Variant::Object(std::move(m)));
      if (!global_) break;
      from = After(subject, start, end);
    }
    return Variant::Object(std::make_shared<ValueList>("IMatchCollection2", std::move(matches)));
  }

  std::string Replace(const std::string& subject, const std::string& with) {
    std::string out;
    std::size_t copied = 0, from = 0;
    while (from <= subject.size() && Next(subject, from)) {
      auto [start, end] = Whole();
      if (end < start) end = start;
      // Copies the untouched text since the previous match. With Global, replacing "b*" by "-" in
      // "abc" yields "-a--c-".
      out.append(subject, copied, start - copied);
      Expand(out, with, subject, start, end);
      // Checked after each match, so a global replace that grows too far stops early instead of
      // building the whole result first.
      if (out.size() > kMaxStringBytes) ThrowRuntime(kErrOutOfStringSpace);
      copied = end;
      if (!global_) break;
      from = After(subject, start, end);
    }
    if (copied < subject.size()) out.append(subject, copied, std::string::npos);
    return out;
  }

  void Expand(std::string& out, const std::string& with, const std::string& subject, std::size_t start,
              std::size_t end) const {
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_.get());
    // Pair 0 is the whole match, so the number of groups is one less than the number of pairs.
    std::uint32_t groups = pcre2_get_ovector_count(data_.get()) - 1;
    for (std::size_t i = 0; i < with.size(); ++i) {
      char c = with[i];
      // A "$" that ends the replacement text has nothing to select and is copied as it is.
      if (c != '$' || i + 1 >= with.size()) {
        out += c;
        continue;
      }
      char n = with[i + 1];
      if (n == '$') {
        out += '$';
        ++i;
      } else if (n == '&') {
        out.append(subject, start, end - start);
        ++i;
      } else if (n == '`') {
        out.append(subject, 0, start);
        ++i;
      } else if (n == '\'') {
        out.append(subject, end, std::string::npos);
        ++i;
      } else if (n >= '0' && n <= '9') {
        // Two digits when that group exists, else one.
        std::uint32_t g = static_cast<std::uint32_t>(n - '0');
        std::size_t used = 1;
        if (i + 2 < with.size() && with[i + 2] >= '0' && with[i + 2] <= '9') {
          std::uint32_t two = g * 10 + static_cast<std::uint32_t>(with[i + 2] - '0');
          // With 12 groups "$12" means group 12; with 3 groups it means group 1 followed by a
          // literal "2". "$01" also selects group 1.
          if (two >= 1 && two <= groups) {
            g = two;
            used = 2;
          }
        }
        // "$0" and numbers beyond the last group are no references. Just the "$" is written here,
        // and the digits follow as ordinary characters in the next rounds.
        if (g == 0 || g > groups) {
          out += c;
          continue;
        }
        // A group that did not take part adds nothing, but its reference is still consumed.
        if (ov[2 * g] != PCRE2_UNSET) out.append(subject, ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
        i += used;
      } else {
        out += c;
      }
    }
  }

  std::string pattern_;
  bool ignoreCase_ = false, global_ = false, multiline_ = false;
  // Null means that the pattern must be compiled before the next search.
  std::unique_ptr<pcre2_code, CodeFree> code_;
  std::unique_ptr<pcre2_match_data, DataFree> data_;
  std::unique_ptr<pcre2_match_context, ContextFree> context_;
};

}  // namespace

std::shared_ptr<Object> NewRegExp() { return std::make_shared<RegExp>(); }

}  // namespace tqvbs
