// Subtype conversions.
#include "platform/vbscript/vbscoerce.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/vbscript/vbsdate.h"
#include "platform/vbscript/vbserrors.h"
#include "platform/vbscript/vbstext.h"

namespace tqvbs {

std::int64_t& HeldBytes() {
  thread_local std::int64_t held = 0;
  return held;
}

namespace {
// Set only while an outermost ReleaseValues call is running on this thread; it points at that
// call's local queue.
thread_local std::vector<Variant>* t_pendingRelease = nullptr;
}

// Frees values without deep recursion. The outermost call owns a queue, and a call that arrives
// while it is running only hands over its arrays and objects, so nested arrays are taken apart in
// a loop rather than on the stack.
void ReleaseValues(std::vector<Variant>& values) {
  if (t_pendingRelease) {
    for (Variant& v : values)
      if (v.IsArray() || v.IsObject()) t_pendingRelease->push_back(std::move(v));
    // Arrays and objects have been moved out by now, so this clear destroys just plain values and
    // moved-from shells.
    values.clear();
    return;
  }
  std::vector<Variant> pending;
  t_pendingRelease = &pending;
  try {
    values.clear();
    while (!pending.empty()) {
      // The value is moved out before the pop so that it dies at the end of the loop body, when
      // the queue is consistent again and its destruction may push more entries.
      Variant last = std::move(pending.back());
      pending.pop_back();
    }
  } catch (...) {
    // The pointer must not outlive the local queue, or the next call would push into a dead
    // vector.
    t_pendingRelease = nullptr;
    throw;
  }
  t_pendingRelease = nullptr;
}

// Copy-on-write: storage shared with another Variant is cloned first, so writing through the
// returned reference leaves the other holders unchanged. The Variant must already hold an array.
ArrayData& Variant::MutableArr() {
  if (arr_.use_count() > 1) arr_ = std::make_shared<ArrayData>(*arr_);
  return *arr_;
}

// Builds an array from inclusive upper bounds, each dimension starting at 0: bounds {2, 3} give 3
// * 4 = 12 elements. A bound of -1 makes a dimension, and so the whole array, empty.
std::shared_ptr<ArrayData> ArrayData::Make(std::vector<std::int32_t> upperBounds) {
  auto a = std::make_shared<ArrayData>();
  std::size_t count = 1;
  for (std::int32_t u : upperBounds) {
    if (u < -1) ThrowRuntime(kErrSubscript);
    std::size_t n = static_cast<std::size_t>(u + 1);
    // Caps the total at 4194304 elements. Dividing the limit instead of multiplying the count
    // means the product can't overflow before it is checked.
    if (n != 0 && count > (std::size_t{1} << 22) / n) ThrowRuntime(kErrOutOfMemory);
    count *= n;
  }
  a->upper = std::move(upperBounds);
  a->elements.resize(count);
  a->Account();
  return a;
}

// Resolves one level only: whatever DefaultValue puts in out is returned as it is. An empty object
// reference and an object without a default value raise different errors.
Variant ValueOf(const Variant& v) {
  if (!v.IsObject()) return v;
  Variant out;
  if (!v.Obj()) ThrowRuntime(kErrObjectRequired);
  if (!v.Obj()->DefaultValue(out)) ThrowRuntime(kErrNoMember);
  return out;
}

bool IsNumericType(VarType t) {
  switch (t) {
    case VarType::Integer:
    case VarType::Long:
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
    case VarType::Byte:
      return true;
    default:
      return false;
  }
}

double RoundHalfEven(double x) {
  double r = std::round(x);
  if (std::fabs(x - std::trunc(x)) == 0.5) r = 2.0 * std::round(x / 2.0);
  return r;
}

// Writes out only on success; trailing characters that don't belong to the number make the whole
// text fail.
bool ParseNumber(std::string_view text, double& out) {
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  std::string_view s = text.substr(b, e - b);
  if (s.empty()) return false;
  if (s[0] == '&' && s.size() > 1) {
    int base = 8;
    std::size_t i = 1;
    if (s[1] == 'h' || s[1] == 'H') {
      base = 16;
      i = 2;
    } else if (s[1] == 'o' || s[1] == 'O') {
      i = 2;
    }
    if (i >= s.size()) return false;
    std::uint64_t v = 0;
    for (; i < s.size(); ++i) {
      char c = s[i];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      if (d >= base) return false;
      v = v * base + d;
      // Checked after each digit, so v stays within 32 bits and the next multiplication can't
      // overflow 64.
      if (v > 0xFFFFFFFFull) return false;
    }
    // Like the literal, four hex digits are a 16-bit value and eight a 32-bit one.
    if (v <= 0xFFFF) out = static_cast<std::int16_t>(v);
    else out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return true;
  }
  std::string clean;
  clean.reserve(s.size());
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') clean += s[i++];
  bool digits = false, point = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      clean += c;
      // Commas are skipped once a digit has been seen and before the point, wherever they stand,
      // so "1,2,3" reads as 123.
      digits = true;
    } else if (c == ',' && digits && !point) {
      continue;
    } else if (c == '.' && !point) {
      clean += c;
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    // strtod doesn't know the 'd' exponent mark, so both letters become 'e': "1d3" is parsed as
    // "1e3".
    clean += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean += s[i++];
    bool expDigits = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      clean += s[i];
      expDigits = true;
    }
    if (!expDigits) return false;
  }
  if (i != s.size()) return false;
  char* end = nullptr;
  double v = std::strtod(clean.c_str(), &end);
  if (std::isinf(v)) return false;
  out = v;
  return true;
}

double ToDouble(const Variant& in) {
  Variant v = ValueOf(in);
  switch (v.Type()) {
    case VarType::Empty: return 0;
    case VarType::Null: ThrowRuntime(kErrInvalidNull);
    case VarType::Integer: return v.I2();
    case VarType::Long: return v.I4();
    case VarType::Single: return v.R4();
    case VarType::Double: return v.R8();
    case VarType::Currency: return static_cast<double>(v.Cy()) / 10000.0;
    case VarType::Date: return v.DateValue();
    // True is -1 in arithmetic, not 1.
    case VarType::Boolean: return v.Bool() ? -1 : 0;
    case VarType::Byte: return v.UI1();
    case VarType::String: {
      double d;
      if (ParseNumber(v.Str(), d)) return d;
      ThrowRuntime(kErrTypeMismatch);
    }
    default: ThrowRuntime(kErrTypeMismatch);
  }
}

float ToSingle(const Variant& v) {
  double d = ToDouble(v);
  // Checked while still a double, because narrowing a value beyond float's range is undefined.
  if (std::fabs(d) > std::numeric_limits<float>::max()) ThrowRuntime(kErrOverflow);
  return static_cast<float>(d);
}

std::int32_t ToLong(const Variant& in) {
  if (in.Type() == VarType::Long) return in.I4();
  if (in.Type() == VarType::Integer) return in.I2();
  double d = RoundHalfEven(ToDouble(in));
  // Rounding comes first, so 2147483647.4 fits but 2147483647.5 overflows. The negated form also
  // catches NaN, which fails both comparisons.
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) ThrowRuntime(kErrOverflow);
  return static_cast<std::int32_t>(d);
}

// Goes through ToLong, so rounding happens before the narrower check: 32767.5 becomes 32768 and
// overflows.
std::int16_t ToInteger(const Variant& v) {
  std::int32_t l = ToLong(v);
  if (l < -32768 || l > 32767) ThrowRuntime(kErrOverflow);
  return static_cast<std::int16_t>(l);
}

std::uint8_t ToByte(const Variant& v) {
  std::int32_t l = ToLong(v);
  if (l < 0 || l > 255) ThrowRuntime(kErrOverflow);
  return static_cast<std::uint8_t>(l);
}

std::int64_t ToCurrency(const Variant& in) {
  // Returned directly because a double can't hold all 64-bit scaled amounts exactly.
  if (in.Type() == VarType::Currency) return in.Cy();
  // Currency is an integer count of ten-thousandths: 2.5 becomes 25000.
  double d = RoundHalfEven(ToDouble(in) * 10000.0);
  if (!(std::fabs(d) < 9.2233720368547758e18)) ThrowRuntime(kErrOverflow);
  return static_cast<std::int64_t>(d);
}

bool ToBool(const Variant& in) {
  Variant v = ValueOf(in);
  switch (v.Type()) {
    case VarType::Boolean: return v.Bool();
    case VarType::Empty: return false;
    case VarType::Null: ThrowRuntime(kErrInvalidNull);
    case VarType::String: {
      // The words are tried before numbers, in any letter case; other text must be numeric, so "0"
      // is false and "abc" is a type mismatch.
      std::string l = LowerAscii(v.Str());
      if (l == "true") return true;
      if (l == "false") return false;
      double d;
      if (ParseNumber(v.Str(), d)) return d != 0;
      ThrowRuntime(kErrTypeMismatch);
    }
    default: return ToDouble(v) != 0;
  }
}

double ToDate(const Variant& in) {
  Variant v = ValueOf(in);
  double d;
  if (v.Type() == VarType::Date) return v.DateValue();
  if (v.Type() == VarType::String) {
    // Date text wins over a plain number. "36526" is no date text, so it falls through to
    // ParseNumber and becomes serial 36526, which is 2000-01-01.
    if (ParseDateText(v.Str(), d)) return d;
    if (ParseNumber(v.Str(), d)) {
      if (d < kMinDate || d > kMaxDate) ThrowRuntime(kErrOverflow);
      return d;
    }
    ThrowRuntime(kErrTypeMismatch);
  }
  d = ToDouble(v);
  if (d < kMinDate || d > kMaxDate) ThrowRuntime(kErrOverflow);
  return d;
}

std::string FormatDouble(double x, int digits) {
  if (x == 0) return "0";
  if (std::isnan(x)) return "NaN";
  char buf[64];
  // Lets printf round to the wanted significant digits; the rest only rearranges them. 1234.5
  // yields digits "12345" and exponent 3, so four digits go before the point.
  std::snprintf(buf, sizeof buf, "%.*e", digits - 1, x);
  // buf: [-]d.ddddde[+-]xx
  std::string s = buf;
  std::size_t epos = s.find('e');
  int exp = std::atoi(s.c_str() + epos + 1);
  std::string mant = s.substr(0, epos);
  bool neg = mant[0] == '-';
  if (neg) mant.erase(0, 1);
  std::string digitsOnly;
  for (char c : mant)
    if (c != '.') digitsOnly += c;
  while (digitsOnly.size() > 1 && digitsOnly.back() == '0') digitsOnly.pop_back();
  std::string out;
  // With 15 digits, 1E+15 already takes exponent form, while 0.00001 (exponent -5) is still
  // written out.
  if (exp >= digits || exp < -5) {
    out = digitsOnly.substr(0, 1);
    if (digitsOnly.size() > 1) out += "." + digitsOnly.substr(1);
    char e[16];
    std::snprintf(e, sizeof e, "E%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    out += e;
  } else if (exp < 0) {
    out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digitsOnly;
  } else {
    std::size_t intLen = static_cast<std::size_t>(exp) + 1;
    if (digitsOnly.size() <= intLen) {
      out = digitsOnly + std::string(intLen - digitsOnly.size(), '0');
    } else {
      out = digitsOnly.substr(0, intLen) + "." + digitsOnly.substr(intLen);
    }
  }
  return neg ? "-" + out : out;
}

std::string FormatCurrencyValue(std::int64_t scaled) {
  bool neg = scaled < 0;
  // Negating as unsigned also works for the smallest 64-bit value, whose magnitude has no signed
  // form.
  std::uint64_t a = neg ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  std::string out = std::to_string(a / 10000);
  std::uint64_t frac = a % 10000;
  if (frac) {
    char buf[8];
    // Padding keeps leading zeros: 12500 splits into 1 and "2500", shown as "1.25", and a
    // remainder of 5 becomes "0005".
    std::snprintf(buf, sizeof buf, "%04llu", static_cast<unsigned long long>(frac));
    std::string f = buf;
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return neg ? "-" + out : out;
}

std::string ToString(const Variant& in) {
  Variant v = ValueOf(in);
  switch (v.Type()) {
    case VarType::Empty: return "";
    case VarType::Null: ThrowRuntime(kErrInvalidNull);
    case VarType::String: return v.Str();
    case VarType::Integer: return std::to_string(v.I2());
    case VarType::Long: return std::to_string(v.I4());
    case VarType::Byte: return std::to_string(v.UI1());
    // Seven digits hide the float's representation error; with 15, a Single 0.1 would show as
    // 0.100000001490116.
    case VarType::Single: return FormatDouble(v.R4(), 7);
    case VarType::Double: return FormatDouble(v.R8(), 15);
    case VarType::Currency: return FormatCurrencyValue(v.Cy());
    case VarType::Date: return FormatDate(v.DateValue(), 0);
    case VarType::Boolean: return v.Bool() ? "True" : "False";
    default: ThrowRuntime(kErrTypeMismatch);
  }
}

// Doesn't call ValueOf, so an object reports its own type name and not that of its default value.
std::string TypeNameOf(const Variant& v) {
  switch (v.Type()) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::Integer: return "Integer";
    case VarType::Long: return "Long";
    case VarType::Single: return "Single";
    case VarType::Double: return "Double";
    case VarType::Currency: return "Currency";
    case VarType::Date: return "Date";
    case VarType::String: return "String";
    case VarType::Boolean: return "Boolean";
    case VarType::Byte: return "Byte";
    case VarType::Array: return "Variant()";
    case VarType::Object: return v.Obj() ? v.Obj()->TypeName() : "Nothing";
    case VarType::Error: return "Error";
    default: return "Unknown";
  }
}

int VarTypeOf(const Variant& v) {
  if (v.IsArray()) return static_cast<int>(VarType::Array) + static_cast<int>(VarType::Variant);
  return static_cast<int>(v.Type());
}

}  // namespace tqvbs
