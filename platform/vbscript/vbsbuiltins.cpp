// The table of built-in functions and the language's named constants.
#include "platform/vbscript/vbsbuiltins.h"

#include <string>
#include <unordered_map>

#include "platform/vbscript/vbscoerce.h"
#include "platform/vbscript/vbserrors.h"

namespace tqvbs {
namespace {

// Built once, on the first call, since a function-local static is initialised a single time even
// when several threads arrive together. After that it is read-only, so lookups need no lock.
const std::unordered_map<std::string_view, Builtin>& Table() {
  static const std::unordered_map<std::string_view, Builtin> table = [] {
    std::vector<Builtin> all;
    AddStringBuiltins(all);
    AddDateBuiltins(all);
    AddMathBuiltins(all);
    AddObjectBuiltins(all);
    std::unordered_map<std::string_view, Builtin> m;
    // emplace keeps the entry already present, so if two groups define the same name the one added
    // earlier wins: string, date, math, then object. The key is a view, so the characters behind
    // b.name must outlive the local vector, which is gone once the lambda returns.
    for (const Builtin& b : all) m.emplace(b.name, b);
    return m;
  }();
  return table;
}

// Keys must be written in lower case because the lookup compares bytes exactly. The null character
// is built with an explicit length of 1, as a plain "\0" literal would be read as an empty C
// string. Colours are Long with red in the lowest byte: green, 0xFF00, is 65280 and exceeds the
// 32767 limit of a 16-bit Integer.
const std::unordered_map<std::string_view, Variant>& Constants() {
  static const std::unordered_map<std::string_view, Variant> table = {
      {"vbcrlf", Variant::String("\r\n")},
      {"vbnewline", Variant::String("\r\n")},
      {"vbcr", Variant::String("\r")},
      {"vblf", Variant::String("\n")},
      {"vbtab", Variant::String("\t")},
      {"vbformfeed", Variant::String("\f")},
      {"vbverticaltab", Variant::String("\v")},
      {"vbnullchar", Variant::String(std::string(1, '\0'))},
      {"vbnullstring", Variant::String("")},
      {"vbtrue", Variant::Integer(-1)},
      {"vbfalse", Variant::Integer(0)},
      {"vbusedefault", Variant::Integer(-2)},
      {"vbbinarycompare", Variant::Integer(0)},
      {"vbtextcompare", Variant::Integer(1)},
      {"vbusesystemdayofweek", Variant::Integer(0)},
      {"vbsunday", Variant::Integer(1)},
      {"vbmonday", Variant::Integer(2)},
      {"vbtuesday", Variant::Integer(3)},
      {"vbwednesday", Variant::Integer(4)},
      {"vbthursday", Variant::Integer(5)},
      {"vbfriday", Variant::Integer(6)},
      {"vbsaturday", Variant::Integer(7)},
      {"vbusesystem", Variant::Integer(0)},
      {"vbfirstjan1", Variant::Integer(1)},
      {"vbfirstfourdays", Variant::Integer(2)},
      {"vbfirstfullweek", Variant::Integer(3)},
      {"vbgeneraldate", Variant::Integer(0)},
      {"vblongdate", Variant::Integer(1)},
      {"vbshortdate", Variant::Integer(2)},
      {"vblongtime", Variant::Integer(3)},
      {"vbshorttime", Variant::Integer(4)},
      {"vbempty", Variant::Integer(0)},
      {"vbnull", Variant::Integer(1)},
      {"vbinteger", Variant::Integer(2)},
      {"vblong", Variant::Integer(3)},
      {"vbsingle", Variant::Integer(4)},
      {"vbdouble", Variant::Integer(5)},
      {"vbcurrency", Variant::Integer(6)},
      {"vbdate", Variant::Integer(7)},
      {"vbstring", Variant::Integer(8)},
      {"vbobject", Variant::Integer(9)},
      {"vberror", Variant::Integer(10)},
      {"vbboolean", Variant::Integer(11)},
      {"vbvariant", Variant::Integer(12)},
      {"vbdataobject", Variant::Integer(13)},
      {"vbdecimal", Variant::Integer(14)},
      {"vbbyte", Variant::Integer(17)},
      {"vbarray", Variant::Integer(8192)},
      {"vbobjecterror", Variant::Long(-2147221504)},
      {"vbokonly", Variant::Integer(0)},
      {"vbokcancel", Variant::Integer(1)},
      {"vbyesno", Variant::Integer(4)},
      {"vbok", Variant::Integer(1)},
      {"vbcancel", Variant::Integer(2)},
      {"vbyes", Variant::Integer(6)},
      {"vbno", Variant::Integer(7)},
      {"vbblack", Variant::Long(0)},
      {"vbwhite", Variant::Long(0xFFFFFF)},
      {"vbred", Variant::Long(0xFF)},
      {"vbgreen", Variant::Long(0xFF00)},
      {"vbblue", Variant::Long(0xFF0000)},
  };
  return table;
}

}  // namespace

// The result points into the static table, so callers may keep it but must not delete it. An
// unknown name gives nullptr.
const Builtin* FindBuiltin(std::string_view lowerName) {
  const auto& t = Table();
  auto it = t.find(lowerName);
  return it == t.end() ? nullptr : &it->second;
}

// The name must already be lowered: "vbcrlf" is found, "vbCrLf" is not. On a miss, out keeps its
// previous value.
bool FindConstant(std::string_view lowerName, Variant& out) {
  const auto& c = Constants();
  auto it = c.find(lowerName);
  if (it == c.end()) return false;
  out = it->second;
  return true;
}

// Indexes count from zero: with two arguments, 1 is present and 2 is not.
bool HasArg(const std::vector<Variant>& args, std::size_t i) { return i < args.size(); }

bool TextCompareArg(const std::vector<Variant>& args, std::size_t i) {
  // An omitted compare argument means a binary comparison.
  if (!HasArg(args, i)) return false;
  std::int32_t mode = ToLong(args[i]);
  // Modes -1 to 2 are accepted, so 3 or -2 raises an invalid call error. Of the accepted ones just
  // 1 selects text comparison; -1, 0 and 2 give false.
  if (mode < -1 || mode > 2) ThrowRuntime(kErrInvalidCall);
  return mode == 1;
}

}  // namespace tqvbs
