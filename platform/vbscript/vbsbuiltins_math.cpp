// Built-in numeric functions, number formatting, conversions and subtype
// tests, arrays, Eval/Execute, and the functions that would reach outside
// the script (objects, dialogs), which fail on purpose.
#include <cmath>
#include <cstdio>

#include "platform/vbscript/vbsbuiltins.h"
#include "platform/vbscript/vbscoerce.h"
#include "platform/vbscript/vbserrors.h"
#include "platform/vbscript/vbsinterpreter.h"
#include "platform/vbscript/vbstext.h"

namespace tqvbs {
namespace {

using Args = std::vector<Variant>;

Variant NumericArg(const Variant& in) {
  Variant v = ValueOf(in);
  if (v.IsNull() || IsNumericType(v.Type())) return v;
  if (v.IsEmpty()) return Variant::Integer(0);
  if (v.Type() == VarType::Boolean) return Variant::Integer(v.Bool() ? -1 : 0);
  if (v.Type() == VarType::Date) return v;
  return Variant::Double(ToDouble(v));
}

// The result keeps the operand's type where the switch names it; anything else is computed as a
// Double.
Variant Abs(Interpreter&, Args& a) {
  Variant v = NumericArg(a[0]);
  switch (v.Type()) {
    case VarType::Null: return v;
    // Negate is used instead of a plain minus because -32768 has no positive counterpart in 16
    // bits. The type of the result is left to Negate, here and for Long and Currency.
    case VarType::Integer: return v.I2() < 0 ? Negate(v) : v;
    case VarType::Long: return v.I4() < 0 ? Negate(v) : v;
    // A Byte has no sign, so it is already its own absolute value.
    case VarType::Byte: return v;
    case VarType::Single: return Variant::Single(std::fabs(v.R4()));
    case VarType::Currency: return v.Cy() < 0 ? Negate(v) : v;
    case VarType::Date: return Variant::Date(std::fabs(v.DateValue()));
    default: return Variant::Double(std::fabs(ToDouble(v)));
  }
}

// One body for Int and Fix, which differ only below zero: Int(-2.5) rounds down to -3, while
// Fix(-2.5) cuts to -2.
template <bool Floor>
Variant IntFix(Interpreter&, Args& a) {
  Variant v = NumericArg(a[0]);
  auto cut = [](double d) { return Floor ? std::floor(d) : std::trunc(d); };
  switch (v.Type()) {
    // Whole-number types have no fraction to remove, and Null is passed through.
    case VarType::Null:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Byte:
      return v;
    case VarType::Single: return Variant::Single(static_cast<float>(cut(v.R4())));
    // Currency is held as a count of ten-thousandths, so the cut works on whole units and scales
    // back. For Int, -2.5 is stored as -25000, which gives -2.5, then -3, then -30000.
    case VarType::Currency: return Variant::Currency(static_cast<std::int64_t>(cut(v.Cy() / 10000.0)) * 10000);
    case VarType::Date: return Variant::Date(cut(v.DateValue()));
    default: return Variant::Double(cut(ToDouble(v)));
  }
}

// Rounds to a number of decimals from 0 to 15 and keeps Single and Currency as they are; other
// fractional operands give a Double.
Variant Round(Interpreter&, Args& a) {
  Variant v = NumericArg(a[0]);
  if (v.IsNull()) return v;
  std::int32_t digits = HasArg(a, 1) ? ToLong(a[1]) : 0;
  // Tested before the shortcut for whole numbers, so a bad digit count is an error even where no
  // rounding would happen.
  if (digits < 0 || digits > 15) ThrowRuntime(kErrInvalidCall, "Round");
  if (v.Type() == VarType::Integer || v.Type() == VarType::Long || v.Type() == VarType::Byte) return v;
  double scale = std::pow(10.0, digits);
  double x = ToDouble(v);
  // Shifts the wanted decimals in front of the point, rounds, and shifts back. A tie goes to the
  // even neighbour: 0.125 with 2 digits becomes 12.5, then 12, then 0.12.
  double r = RoundHalfEven(x * scale) / scale;
  if (v.Type() == VarType::Single) return Variant::Single(static_cast<float>(r));
  // The division above can leave r slightly under its decimal value, and a bare cast would then
  // lose a ten-thousandth, so the scaled value is rounded again.
  if (v.Type() == VarType::Currency) return Variant::Currency(static_cast<std::int64_t>(RoundHalfEven(r * 10000)));
  return Variant::Double(r);
}

// Gives 1, 0 or -1 as an Integer for each operand type, and Null for Null.
Variant Sgn(Interpreter&, Args& a) {
  Variant v = NumericArg(a[0]);
  if (v.IsNull()) return v;
  double d = ToDouble(v);
  return Variant::Integer(static_cast<std::int16_t>(d > 0 ? 1 : (d < 0 ? -1 : 0)));
}

// Shared wrapper for the functions of one double. F reports an argument outside its domain by
// returning NaN, which becomes an invalid call. An infinite result, such as Exp(1000), becomes an
// overflow.
template <double (*F)(double)>
Variant MathFn(Interpreter&, Args& a) {
  Variant v = ValueOf(a[0]);
  if (v.IsNull()) return v;
  double r = F(ToDouble(v));
  if (std::isnan(r)) ThrowRuntime(kErrInvalidCall);
  if (std::isinf(r)) ThrowRuntime(kErrOverflow);
  return Variant::Double(r);
}

// A negative argument gives NaN, which MathFn turns into the error.
double SqrChecked(double x) { return x < 0 ? NAN : std::sqrt(x); }
// Zero is refused along with negative numbers. std::log(0) is minus infinity, which MathFn would
// report as an overflow instead of an invalid call.
double LogChecked(double x) { return x <= 0 ? NAN : std::log(x); }
double Exp(double x) { return std::exp(x); }
double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double Atn(double x) { return std::atan(x); }

Variant Rnd(Interpreter& in, Args& a) {
  bool has = HasArg(a, 0);
  return Variant::Single(in.NextRandom(has ? ToDouble(a[0]) : 1, has));
}

// Tri-state arguments of the Format functions: -1 true, 0 false, -2 the default.
bool TriState(const Args& a, std::size_t i, bool def) {
  if (!HasArg(a, i)) return def;
  // Any number other than 0 and -2 counts as true, not just -1.
  std::int32_t v = ToLong(a[i]);
  if (v == -2) return def;
  return v != 0;
}

// Expects digits only, without sign or point. A comma follows a digit when the count of digits
// still to come is a multiple of three and not zero: in "1234567" that is after the 1 (six left)
// and after the 4 (three left), giving "1,234,567".
std::string Grouped(const std::string& digits) {
  std::string out;
  int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    out += digits[static_cast<std::size_t>(i)];
    int left = n - 1 - i;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  return out;
}

// Number text with a fixed count of decimals and the US separators.
std::string FormatFixed(double x, const Args& a, std::size_t digitsArg, bool parensDefault, bool* negative) {
  std::int32_t decimals = HasArg(a, digitsArg) ? ToLong(a[digitsArg]) : -1;
  // An omitted count and an explicit -1 both mean two decimals.
  if (decimals == -1) decimals = 2;
  if (decimals < 0 || decimals > 255) ThrowRuntime(kErrInvalidCall);
  // The options follow the decimals in a fixed order: leading zero, parentheses, grouping. The
  // callers pass digitsArg 1, so these are arguments 2, 3 and 4.
  bool leading = TriState(a, digitsArg + 1, true);
  bool parens = TriState(a, digitsArg + 2, parensDefault);
  bool group = TriState(a, digitsArg + 3, true);
  // The largest double has 309 digits before the point; 340 leaves room for these, the point and
  // the final zero byte, with the decimals added on top.
  std::vector<char> buf(static_cast<std::size_t>(decimals) + 340);
  // Only the magnitude is printed. The sign goes back through negative, so that each caller can
  // place it around its own symbol.
  std::snprintf(buf.data(), buf.size(), "%.*f", decimals, std::fabs(x));
  std::string s = buf.data();
  // Decided from the rounded text, not from x: -0.001 with two decimals prints as "0.00" and must
  // not be shown as negative.
  bool isZero = s.find_first_not_of("0.") == std::string::npos;
  *negative = x < 0 && !isZero;
  std::size_t dot = s.find('.');
  std::string intPart = dot == std::string::npos ? s : s.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : s.substr(dot);
  // The zero is dropped only if decimals follow. Without them the text would be empty, so 0 with
  // no decimals stays "0".
  if (intPart == "0" && !leading && !frac.empty()) intPart.clear();
  if (group) intPart = Grouped(intPart);
  std::string body = intPart + frac;
  (void)parens;
  return body;
}

Variant FormatNumberFn(Interpreter&, Args& a) {
  Variant v = ValueOf(a[0]);
  if (v.IsNull()) return v;
  bool neg;
  std::string body = FormatFixed(ToDouble(v), a, 1, false, &neg);
  // Reads the same argument, with the same default, that FormatFixed was given; keep the two in
  // step. A negative value becomes "(1.50)" or "-1.50".
  bool parens = TriState(a, 3, false);
  if (neg) body = parens ? "(" + body + ")" : "-" + body;
  return Variant::String(body);
}

Variant FormatCurrencyFn(Interpreter&, Args& a) {
  Variant v = ValueOf(a[0]);
  if (v.IsNull()) return v;
  bool neg;
  // The currency sign is added before the minus or the parentheses, so -5 gives "($5.00)" by
  // default and "-$5.00" when parentheses are turned off.
  std::string body = "$" + FormatFixed(ToDouble(v), a, 1, true, &neg);
  bool parens = TriState(a, 3, true);
  if (neg) body = parens ? "(" + body + ")" : "-" + body;
  return Variant::String(body);
}

Variant FormatPercentFn(Interpreter&, Args& a) {
  Variant v = ValueOf(a[0]);
  if (v.IsNull()) return v;
  bool neg;
  // The percent sign joins the body first and so ends up inside the parentheses. 0.125 is scaled
  // to 12.5 and shown as "12.50%".
  std::string body = FormatFixed(ToDouble(v) * 100.0, a, 1, false, &neg) + "%";
  bool parens = TriState(a, 3, false);
  if (neg) body = parens ? "(" + body + ")" : "-" + body;
  return Variant::String(body);
}

// The conversion functions below call this first. Unlike most functions here, which return Null
// for Null, they must deliver a value of a fixed type and so raise an error.
void NoNull(const Variant& v) {
  if (ValueOf(v).IsNull()) ThrowRuntime(kErrInvalidNull);
}

Variant CStrFn(Interpreter&, Args& a) { NoNull(a[0]); return Variant::String(ToString(a[0])); }
Variant CIntFn(Interpreter&, Args& a) { NoNull(a[0]); return Variant::Integer(ToInteger(a[0])); }
Variant CLngFn(Interpreter&, Args& a) { NoNull(a[0]); return Variant::Long(ToLong(a[0])); }
Variant CDblFn(Interpreter&, Args& a) { NoNull(a[0]); return Variant::Double(ToDouble(a[0])); }
Variant CSngFn(Interpreter&, Args& a) { NoNull(a[0]); return Variant::Single(ToSingle(a[0])); }
Variant CBoolFn(Interpreter&, Args& a) { NoNull(a[0]); return Variant::Boolean(ToBool(a[0])); }
Variant CByteFn(Interpreter&, Args& a) { NoNull(a[0]); return Variant::Byte(ToByte(a[0])); }
Variant CCurFn(Interpreter&, Args& a) { NoNull(a[0]); return Variant::Currency(ToCurrency(a[0])); }

// This and the next three test the argument as passed, without ValueOf. For IsObject that is
// essential, since the question is about the argument itself.
Variant IsNullFn(Interpreter&, Args& a) { return Variant::Boolean(a[0].IsNull()); }
Variant IsEmptyFn(Interpreter&, Args& a) { return Variant::Boolean(a[0].IsEmpty()); }
Variant IsArrayFn(Interpreter&, Args& a) { return Variant::Boolean(a[0].IsArray()); }
Variant IsObjectFn(Interpreter&, Args& a) { return Variant::Boolean(a[0].IsObject()); }

// Empty and Boolean count as numeric, and a string does if ParseNumber accepts all it needs to;
// the parsed number is not used. Everything else, Null and Date included, gives False.
Variant IsNumericFn(Interpreter&, Args& a) {
  const Variant& v = a[0];
  if (IsNumericType(v.Type()) || v.IsEmpty() || v.Type() == VarType::Boolean) return Variant::Boolean(true);
  double d;
  if (v.IsString()) return Variant::Boolean(ParseNumber(v.Str(), d));
  return Variant::Boolean(false);
}

Variant VarTypeFn(Interpreter&, Args& a) { return Variant::Integer(static_cast<std::int16_t>(VarTypeOf(a[0]))); }
Variant TypeNameFn(Interpreter&, Args& a) { return Variant::String(TypeNameOf(a[0])); }

// Arrays are described by their upper bound, so the size is reduced by one. Without arguments the
// bound is -1, the form of an empty array, and the loop copies nothing.
Variant ArrayFn(Interpreter&, Args& a) {
  auto arr = ArrayData::Make({static_cast<std::int32_t>(a.size()) - 1});
  for (std::size_t i = 0; i < a.size(); ++i) arr->elements[i] = a[i];
  return Variant::Array(arr);
}

// Shared by UBound and LBound; name only serves the error message. Dimensions are numbered from 1,
// and one the array does not have raises a subscript error.
Variant Bound(Args& a, bool upper, const char* name) {
  const Variant& v = a[0];
  if (!v.IsArray()) ThrowRuntime(kErrTypeMismatch, name);
  std::int32_t dim = HasArg(a, 1) ? ToLong(a[1]) : 1;
  const ArrayData& arr = v.Arr();
  if (dim < 1 || static_cast<std::size_t>(dim) > arr.Dimensions()) ThrowRuntime(kErrSubscript);
  // Lower bounds are fixed at 0, so only the upper one is looked up, but both functions check the
  // dimension first.
  return Variant::Long(upper ? arr.upper[static_cast<std::size_t>(dim - 1)] : 0);
}

Variant UBoundFn(Interpreter&, Args& a) { return Bound(a, true, "UBound"); }
Variant LBoundFn(Interpreter&, Args& a) { return Bound(a, false, "LBound"); }

// Eval hands back the value of the text, while Execute and ExecuteGlobal run it and return Empty.
Variant EvalFn(Interpreter& in, Args& a) { return in.EvalText(ToString(a[0])); }
Variant ExecuteFn(Interpreter& in, Args& a) {
  // The flag is the only difference from ExecuteGlobal, which passes true.
  in.ExecuteText(ToString(a[0]), false);
  return Variant();
}
Variant ExecuteGlobalFn(Interpreter& in, Args& a) {
  in.ExecuteText(ToString(a[0]), true);
  return Variant();
}

// A script runs inside a replication job: it may not reach objects of the
// machine (CreateObject makes only the in-process classes), and there is
// nobody to answer a dialog.
Variant GetObjectFn(Interpreter&, Args& a) {
  // The table allows a call with no arguments, so a[0] may be read only after the empty test; the
  // function's own name then stands in the message.
  ThrowRuntime(kErrCannotCreate, a.empty() ? std::string("GetObject") : ToString(a[0]));
}
Variant MsgBoxFn(Interpreter&, Args&) { ThrowRuntime(kErrPermissionDenied, "MsgBox"); }
Variant InputBoxFn(Interpreter&, Args&) { ThrowRuntime(kErrPermissionDenied, "InputBox"); }

// Scripts can ask for the engine name and version; these four answer with constants and read no
// state.
Variant ScriptEngineFn(Interpreter&, Args&) { return Variant::String("VBScript"); }
Variant MajorVersion(Interpreter&, Args&) { return Variant::Long(5); }
Variant MinorVersion(Interpreter&, Args&) { return Variant::Long(8); }
Variant BuildVersion(Interpreter&, Args&) { return Variant::Long(1); }

}  // namespace

// Names are in lower case for the lookup. A handler reads a[0] without a size test wherever the
// minimum is 1, so lowering a minimum means adding a test to the handler. Array takes up to 65536
// elements.
void AddMathBuiltins(std::vector<Builtin>& t) {
  t.insert(t.end(), {
                        {"abs", 1, 1, Abs},
                        {"int", 1, 1, IntFix<true>},
                        {"fix", 1, 1, IntFix<false>},
                        {"round", 1, 2, Round},
                        {"sgn", 1, 1, Sgn},
                        {"sqr", 1, 1, MathFn<SqrChecked>},
                        {"exp", 1, 1, MathFn<Exp>},
                        {"log", 1, 1, MathFn<LogChecked>},
                        {"sin", 1, 1, MathFn<Sin>},
                        {"cos", 1, 1, MathFn<Cos>},
                        {"tan", 1, 1, MathFn<Tan>},
                        {"atn", 1, 1, MathFn<Atn>},
                        {"rnd", 0, 1, Rnd},
                        {"formatnumber", 1, 5, FormatNumberFn},
                        {"formatcurrency", 1, 5, FormatCurrencyFn},
                        {"formatpercent", 1, 5, FormatPercentFn},
                        {"cstr", 1, 1, CStrFn},
                        {"cint", 1, 1, CIntFn},
                        {"clng", 1, 1, CLngFn},
                        {"cdbl", 1, 1, CDblFn},
                        {"csng", 1, 1, CSngFn},
                        {"cbool", 1, 1, CBoolFn},
                        {"cbyte", 1, 1, CByteFn},
                        {"ccur", 1, 1, CCurFn},
                        {"isnull", 1, 1, IsNullFn},
                        {"isempty", 1, 1, IsEmptyFn},
                        {"isnumeric", 1, 1, IsNumericFn},
                        {"isarray", 1, 1, IsArrayFn},
                        {"isobject", 1, 1, IsObjectFn},
                        {"vartype", 1, 1, VarTypeFn},
                        {"typename", 1, 1, TypeNameFn},
                        {"array", 0, 1 << 16, ArrayFn},
                        {"ubound", 1, 2, UBoundFn},
                        {"lbound", 1, 2, LBoundFn},
                        {"eval", 1, 1, EvalFn},
                        {"execute", 1, 1, ExecuteFn},
                        {"executeglobal", 1, 1, ExecuteGlobalFn},
                        {"getobject", 0, 2, GetObjectFn},
                        {"msgbox", 1, 5, MsgBoxFn},
                        {"inputbox", 1, 7, InputBoxFn},
                        {"scriptengine", 0, 0, ScriptEngineFn},
                        {"scriptenginemajorversion", 0, 0, MajorVersion},
                        {"scriptengineminorversion", 0, 0, MinorVersion},
                        {"scriptenginebuildversion", 0, 0, BuildVersion},
                    });
}

}  // namespace tqvbs
