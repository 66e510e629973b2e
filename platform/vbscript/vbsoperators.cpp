// Operator semantics on variants.
#include "platform/vbscript/vbsoperators.h"

#include <cmath>
#include <limits>

#include "platform/vbscript/vbscoerce.h"
#include "platform/vbscript/vbsdate.h"
#include "platform/vbscript/vbserrors.h"
#include "platform/vbscript/vbstext.h"

namespace tqvbs {
namespace {

// Promotion order of the numeric subtypes.
enum Rank { kByte = 0, kInteger = 1, kLong = 2, kSingle = 3, kDouble = 4, kCurrency = 5 };

// A variant made numeric for arithmetic; Null stays Null.
Variant Numeric(const Variant& in) {
  // Text becomes a Double even when it looks like an integer, so "2" * 3 is the Double 6. True
  // counts as -1 and Empty as 0.
  Variant v = ValueOf(in);
  switch (v.Type()) {
    case VarType::Empty: return Variant::Integer(0);
    case VarType::Boolean: return Variant::Integer(v.Bool() ? -1 : 0);
    case VarType::String: return Variant::Double(ToDouble(v));
    case VarType::Null:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
    case VarType::Date:
    case VarType::Byte:
      return v;
    default:
      ThrowRuntime(kErrTypeMismatch);
  }
}

// Expects a value that has been through Numeric. A Date ranks as Double, which is why Arith looks
// at dates separately.
Rank RankOf(const Variant& v) {
  switch (v.Type()) {
    case VarType::Byte: return kByte;
    case VarType::Integer: return kInteger;
    case VarType::Long: return kLong;
    case VarType::Single: return kSingle;
    case VarType::Currency: return kCurrency;
    default: return kDouble;
  }
}

// Valid only for ranks up to kLong, because the last case reads the value as a Long.
std::int64_t IntOf(const Variant& v) {
  switch (v.Type()) {
    case VarType::Byte: return v.UI1();
    case VarType::Integer: return v.I2();
    default: return v.I4();
  }
}

// Gives the narrowest subtype that is not below the rank and holds the result. Bytes 200 + 100
// give the Integer 300, Integer 32767 + 1 gives the Long 32768, and Long 2147483647 + 1 gives a
// Double.
Variant FitInteger(std::int64_t r, Rank rank) {
  if (rank == kByte && r >= 0 && r <= 255) return Variant::Byte(static_cast<std::uint8_t>(r));
  if (rank <= kInteger && r >= -32768 && r <= 32767) return Variant::Integer(static_cast<std::int16_t>(r));
  if (r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max())
    return Variant::Long(static_cast<std::int32_t>(r));
  return Variant::Double(static_cast<double>(r));
}

Variant CheckedDouble(double r) {
  if (std::isinf(r) || std::isnan(r)) ThrowRuntime(kErrOverflow);
  return Variant::Double(r);
}

Variant CheckedDate(double r) {
  // Written as a negated range test so that NaN, which fails every comparison, is refused as well.
  if (!(r >= kMinDate && r <= kMaxDate)) ThrowRuntime(kErrOverflow);
  return Variant::Date(r);
}

// Takes the amount already multiplied by 10000: 1.23456 arrives as 12345.6 and is stored as 12346,
// which is 1.2346. The limit is 2 to the power 63, and staying strictly below it keeps the cast in
// range.
Variant CheckedCurrency(double scaled) {
  if (!(std::fabs(scaled) < 9.2233720368547758e18)) ThrowRuntime(kErrOverflow);
  return Variant::Currency(static_cast<std::int64_t>(RoundHalfEven(scaled)));
}

// + - * on two numeric variants.
Variant Arith(char op, const Variant& a, const Variant& b) {
  bool aDate = a.Type() == VarType::Date, bDate = b.Type() == VarType::Date;
  Rank ra = RankOf(a), rb = RankOf(b);
  Rank rank = ra > rb ? ra : rb;
  if (rank <= kLong) {
    // Both operands fit in 32 bits, so neither the sum nor the product can overflow 64 bits.
    std::int64_t x = IntOf(a), y = IntOf(b);
    std::int64_t r = op == '+' ? x + y : op == '-' ? x - y : x * y;
    return FitInteger(r, rank);
  }
  if (rank == kCurrency) {
    if (op == '*') {
      // Only one factor may carry the scale of 10000, or it would enter the product twice. For 2 *
      // 3 this computes 2.0 * 30000 = 60000, which is 6 in scaled form.
      double r = (a.Type() == VarType::Currency ? static_cast<double>(a.Cy()) / 10000.0 : ToDouble(a)) *
                 (b.Type() == VarType::Currency ? static_cast<double>(b.Cy()) : ToDouble(b) * 10000.0);
      return CheckedCurrency(r);
    }
    std::int64_t x = ToCurrency(a), y = ToCurrency(b);
    std::int64_t r;
    if (op == '+' ? __builtin_add_overflow(x, y, &r) : __builtin_sub_overflow(x, y, &r)) ThrowRuntime(kErrOverflow);
    return Variant::Currency(r);
  }
  double x = ToDouble(a), y = ToDouble(b);
  double r = op == '+' ? x + y : op == '-' ? x - y : x * y;
  if (op != '*' && (aDate || bDate)) {
    // The difference of two dates is a plain number of days. A date plus or minus a number stays a
    // Date and must remain in range.
    if (op == '-' && aDate && bDate) return CheckedDouble(r);
    return CheckedDate(r);
  }
  // A Single with a Long goes to Double, while a Single with a Byte or Integer stays Single. A
  // result too large for Single also moves on to Double instead of failing.
  if (rank == kSingle && ra != kLong && rb != kLong) {
    if (std::fabs(r) <= std::numeric_limits<float>::max()) return Variant::Single(static_cast<float>(r));
  }
  return CheckedDouble(r);
}

}  // namespace

// Two texts are joined, so "1" + "2" is "12", while "1" + 2 is the Double 3. Text with Empty
// returns the text unchanged; going through Numeric would raise an error for "abc".
Variant Add(const Variant& a0, const Variant& b0) {
  Variant a = ValueOf(a0), b = ValueOf(b0);
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  if (a.IsString() && b.IsString()) {
    if (a.Str().size() + b.Str().size() > kMaxStringBytes) ThrowRuntime(kErrOutOfStringSpace);
    return Variant::String(a.Str() + b.Str());
  }
  if (a.IsString() && b.IsEmpty()) return a;
  if (b.IsString() && a.IsEmpty()) return b;
  return Arith('+', Numeric(a), Numeric(b));
}

Variant Subtract(const Variant& a0, const Variant& b0) {
  Variant a = Numeric(a0), b = Numeric(b0);
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  return Arith('-', a, b);
}

Variant Multiply(const Variant& a0, const Variant& b0) {
  Variant a = Numeric(a0), b = Numeric(b0);
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  return Arith('*', a, b);
}

Variant Divide(const Variant& a0, const Variant& b0) {
  Variant a = Numeric(a0), b = Numeric(b0);
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  double x = ToDouble(a), y = ToDouble(b);
  // Zero divided by zero is reported as overflow, and any other number divided by zero as division
  // by zero.
  if (y == 0) ThrowRuntime(x == 0 ? kErrOverflow : kErrDivByZero);
  Rank ra = RankOf(a), rb = RankOf(b);
  // The quotient of the true values is scaled once, as CheckedCurrency expects.
  if (ra == kCurrency || rb == kCurrency) return CheckedCurrency(x / y * 10000.0);
  if ((ra == kSingle || rb == kSingle) && ra <= kSingle && rb <= kSingle && ra != kLong && rb != kLong) {
    double r = x / y;
    if (std::fabs(r) <= std::numeric_limits<float>::max()) return Variant::Single(static_cast<float>(r));
  }
  return CheckedDouble(x / y);
}

namespace {

Variant IntegerDivision(const Variant& a0, const Variant& b0, bool modulo) {
  Variant a = Numeric(a0), b = Numeric(b0);
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  Rank ra = RankOf(a), rb = RankOf(b);
  bool small = ra <= kInteger && rb <= kInteger && a.Type() != VarType::Date && b.Type() != VarType::Date &&
               a0.Type() != VarType::String && b0.Type() != VarType::String;
  std::int64_t x = ToLong(a), y = ToLong(b);
  if (y == 0) ThrowRuntime(kErrDivByZero);
  std::int64_t r = modulo ? x % y : x / y;
  if (small) return FitInteger(r, ra == kByte && rb == kByte ? kByte : kInteger);
  if (r > std::numeric_limits<std::int32_t>::max()) ThrowRuntime(kErrOverflow);
  return Variant::Long(static_cast<std::int32_t>(r));
}

}  // namespace

Variant IntDivide(const Variant& a, const Variant& b) { return IntegerDivision(a, b, false); }
Variant Modulo(const Variant& a, const Variant& b) { return IntegerDivision(a, b, true); }

Variant Power(const Variant& a0, const Variant& b0) {
  Variant a = Numeric(a0), b = Numeric(b0);
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  double x = ToDouble(a), y = ToDouble(b);
  if (x == 0 && y < 0) ThrowRuntime(kErrInvalidCall);
  // A negative base with a fractional exponent has no real result. Without this test pow would
  // give NaN, and the error would be overflow instead of an invalid call.
  if (x < 0 && y != std::trunc(y)) ThrowRuntime(kErrInvalidCall);
  return CheckedDouble(std::pow(x, y));
}

Variant Concat(const Variant& a0, const Variant& b0) {
  if (a0.IsString() && b0.IsString()) {
    // The common case, without intermediate copies of long texts.
    if (a0.Str().size() + b0.Str().size() > kMaxStringBytes) ThrowRuntime(kErrOutOfStringSpace);
    std::string s;
    s.reserve(a0.Str().size() + b0.Str().size());
    s += a0.Str();
    s += b0.Str();
    return Variant::String(std::move(s));
  }
  Variant a = ValueOf(a0), b = ValueOf(b0);
  if (a.IsNull() && b.IsNull()) return Variant::Null();
  // A single Null counts as empty text, so Null & "a" is "a". Only two Nulls give Null.
  std::string s = a.IsNull() ? std::string() : ToString(a);
  if (!b.IsNull()) {
    std::string t = ToString(b);
    if (s.size() + t.size() > kMaxStringBytes) ThrowRuntime(kErrOutOfStringSpace);
    s += t;
  }
  return Variant::String(std::move(s));
}

Variant Negate(const Variant& a0) {
  Variant a = Numeric(a0);
  switch (a.Type()) {
    case VarType::Null: return a;
    // A Byte cannot hold a negative value, so the result is always an Integer, which has room for
    // -255.
    case VarType::Byte: return Variant::Integer(static_cast<std::int16_t>(-a.UI1()));
    // Widened before negating, because -32768 has no positive counterpart in 16 bits: the result
    // 32768 becomes a Long.
    case VarType::Integer: return FitInteger(-static_cast<std::int64_t>(a.I2()), kInteger);
    case VarType::Long: return FitInteger(-static_cast<std::int64_t>(a.I4()), kLong);
    case VarType::Single: return Variant::Single(-a.R4());
    case VarType::Double: return Variant::Double(-a.R8());
    case VarType::Currency:
      // The lowest amount has no positive counterpart in 64 bits, so negating it would overflow.
      if (a.Cy() == std::numeric_limits<std::int64_t>::min()) ThrowRuntime(kErrOverflow);
      return Variant::Currency(-a.Cy());
    case VarType::Date: return CheckedDate(-a.DateValue());
    default: ThrowRuntime(kErrTypeMismatch);
  }
}

namespace {

// An operand of the logical operators: Boolean, an integer of some width, or Null.
struct LogicValue {
  bool isNull = false;
  bool isBool = false;
  Rank rank = kInteger;
  // Sign-extended to 64 bits. True is -1, all bits set, so the same bitwise operators serve
  // Booleans and numbers.
  std::int64_t bits = 0;
};

LogicValue ToLogic(const Variant& in) {
  Variant v = ValueOf(in);
  LogicValue r;
  switch (v.Type()) {
    case VarType::Null: r.isNull = true; return r;
    case VarType::Boolean: r.isBool = true; r.bits = v.Bool() ? -1 : 0; return r;
    case VarType::Empty: r.bits = 0; return r;
    case VarType::Byte: r.rank = kByte; r.bits = v.UI1(); return r;
    case VarType::Integer: r.bits = v.I2(); return r;
    case VarType::String: {
      std::string l = LowerAscii(v.Str());
      // The words true and false in any case count as Booleans. Other text must convert to a Long.
      if (l == "true" || l == "false") {
        r.isBool = true;
        r.bits = l == "true" ? -1 : 0;
        return r;
      }
      r.rank = kLong;
      r.bits = ToLong(v);
      return r;
    }
    default: r.rank = kLong; r.bits = ToLong(v); return r;
  }
}

// Two Booleans give a Boolean. Mixed with a number, a Boolean counts as an Integer, so True And 6
// is the Integer 6. The casts cut the bits to the result's width: Not of the Byte 5 is -6 in 64
// bits and comes out as 250.
Variant FromLogic(std::int64_t bits, const LogicValue& a, const LogicValue& b) {
  if (a.isBool && b.isBool) return Variant::Boolean(bits != 0);
  Rank ra = a.isBool ? kInteger : a.rank, rb = b.isBool ? kInteger : b.rank;
  Rank rank = ra > rb ? ra : rb;
  if (rank == kByte) return Variant::Byte(static_cast<std::uint8_t>(bits));
  if (rank <= kInteger) return Variant::Integer(static_cast<std::int16_t>(bits));
  return Variant::Long(static_cast<std::int32_t>(bits));
}

Variant Single(const LogicValue& v) {
  if (v.isBool) return Variant::Boolean(v.bits != 0);
  return FromLogic(v.bits, v, v);
}

}  // namespace

Variant LogicalNot(const Variant& a0) {
  LogicValue a = ToLogic(a0);
  if (a.isNull) return Variant::Null();
  if (a.isBool) return Variant::Boolean(a.bits == 0);
  return FromLogic(~a.bits, a, a);
}

Variant Logical(BinaryOp op, const Variant& a0, const Variant& b0) {
  LogicValue a = ToLogic(a0), b = ToLogic(b0);
  if (a.isNull || b.isNull) {
    if (a.isNull && b.isNull) return Variant::Null();
    // With one Null, the known operand decides only if its bits settle the answer whatever the
    // other side is: 0 And Null is 0, and -1 Or Null is -1. Xor and Eqv depend on both sides, so
    // they give Null.
    const LogicValue& other = a.isNull ? b : a;
    // Imp is not symmetric, so it matters which side is known.
    bool otherFirst = !a.isNull;
    switch (op) {
      case BinaryOp::And:
        return other.bits == 0 ? Single(other) : Variant::Null();
      case BinaryOp::Or:
        return other.bits == -1 ? Single(other) : Variant::Null();
      case BinaryOp::Imp:
        // False Imp anything is True; anything Imp True is True.
        if (otherFirst && other.bits == 0) return other.isBool ? Variant::Boolean(true) : FromLogic(-1, other, other);
        if (!otherFirst && other.bits == -1) return Single(other);
        return Variant::Null();
      default:
        return Variant::Null();
    }
  }
  std::int64_t r;
  switch (op) {
    case BinaryOp::And: r = a.bits & b.bits; break;
    case BinaryOp::Or: r = a.bits | b.bits; break;
    case BinaryOp::Xor: r = a.bits ^ b.bits; break;
    case BinaryOp::Eqv: r = ~(a.bits ^ b.bits); break;
    // This is Imp: 5 Imp 3 is -6 Or 3, which gives -5.
    default: r = ~a.bits | b.bits; break;
  }
  return FromLogic(r, a, b);
}

// The result is below, at or above zero, or kCompareNull, which callers must test before looking
// at the sign. Empty compares as "" against text and as a number otherwise.
int Compare(const Variant& a0, const Variant& b0, bool aLiteral, bool bLiteral) {
  Variant a = ValueOf(a0), b = ValueOf(b0);
  if (a.IsNull() || b.IsNull()) return kCompareNull;
  if (a.IsArray() || b.IsArray()) ThrowRuntime(kErrTypeMismatch);
  bool as = a.IsString(), bs = b.IsString();
  if (as && bs) return CompareStrings(a.Str(), b.Str(), false);
  if (as && b.IsEmpty()) return CompareStrings(a.Str(), "", false);
  if (bs && a.IsEmpty()) return CompareStrings("", b.Str(), false);
  if (as || bs) {
    const Variant& text = as ? a : b;
    double d;
    // If either side is a literal, text that parses as a number is compared as one. With x holding
    // the text "5", x = 5 is true, but against a variable holding 5 the text sorts after the
    // number.
    if ((aLiteral || bLiteral) && ParseNumber(text.Str(), d)) {
      double x = as ? d : ToDouble(a), y = as ? ToDouble(b) : d;
      return x < y ? -1 : (x > y ? 1 : 0);
    }
    // A number held in a variable sorts before any text.
    return as ? 1 : -1;
  }
  // Compared as integers, because large amounts would lose their last digits when turned into
  // doubles.
  if (a.Type() == VarType::Currency && b.Type() == VarType::Currency)
    return a.Cy() < b.Cy() ? -1 : (a.Cy() > b.Cy() ? 1 : 0);
  double x = ToDouble(a), y = ToDouble(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

Variant CompareOp(BinaryOp op, const Variant& a, const Variant& b, bool aLiteral, bool bLiteral) {
  int c = Compare(a, b, aLiteral, bLiteral);
  if (c == kCompareNull) return Variant::Null();
  bool r;
  switch (op) {
    case BinaryOp::Eq: r = c == 0; break;
    case BinaryOp::Ne: r = c != 0; break;
    case BinaryOp::Lt: r = c < 0; break;
    case BinaryOp::Le: r = c <= 0; break;
    case BinaryOp::Gt: r = c > 0; break;
    default: r = c >= 0; break;
  }
  return Variant::Boolean(r);
}

Variant IsOp(const Variant& a, const Variant& b) {
  if (!a.IsObject() || !b.IsObject()) ThrowRuntime(kErrObjectRequired);
  // Tests identity, not content. Two references to no object are equal.
  return Variant::Boolean(a.Obj() == b.Obj());
}

// Both operands arrive as values, so And and Or do not skip the right side. The literal flags
// matter only to the comparisons, and operators not listed go to Logical.
Variant Apply(BinaryOp op, const Variant& a, const Variant& b, bool aLiteral, bool bLiteral) {
  switch (op) {
    case BinaryOp::Add: return Add(a, b);
    case BinaryOp::Sub: return Subtract(a, b);
    case BinaryOp::Mul: return Multiply(a, b);
    case BinaryOp::Div: return Divide(a, b);
    case BinaryOp::IntDiv: return IntDivide(a, b);
    case BinaryOp::Mod: return Modulo(a, b);
    case BinaryOp::Pow: return Power(a, b);
    case BinaryOp::Concat: return Concat(a, b);
    case BinaryOp::Eq:
    case BinaryOp::Ne:
    case BinaryOp::Lt:
    case BinaryOp::Le:
    case BinaryOp::Gt:
    case BinaryOp::Ge:
      return CompareOp(op, a, b, aLiteral, bLiteral);
    case BinaryOp::Is: return IsOp(a, b);
    default: return Logical(op, a, b);
  }
}

}  // namespace tqvbs
