// Field values to script variants and back. A value read from a field uses
// the field's C type; a value written back is converted to the field's C
// type, checked against its range and never written past the buffer length.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "foundation/ctqutils/tqutf8.h"
#include "foundation/tqserverutil/tqvalue.h"
#include "kernel/script/tqscript.h"
#include "platform/vbscript/vbscoerce.h"
#include "platform/vbscript/vbsdate.h"
#include "platform/vbscript/vbserrors.h"

namespace {

using tqvbs::Variant;
using tqvbs::VarType;

// Converts between field buffers and script variants in both directions, steered by the field's
// numeric C type. InitVariantFromSQLVal copies a buffer into a typed variant; VariantToSQLVal
// picks a writer from the variant's type and the field's C type. The writers do not set the error
// text themselves: they hand back a Refusal, which VariantToSQLVal turns into one message naming
// the script variable. Each fixed-width write passes NeedBuffer first, then copies, then sets the
// indicator.
bool IsDateType(short t) { return t == 9 || t == 91; }
bool IsTimeType(short t) { return t == 10 || t == 92; }
bool IsTimestampType(short t) { return t == 11 || t == 93; }
bool IsBinaryType(short t) { return t == -2 || t == -3 || t == -4; }

// The month is tested before it indexes kLen, so the order of the tests matters. 29 February
// passes for 2000 but fails for 1900, which divides by 100 and not by 400.
bool ValidCalendarDate(int y, int m, int d) {
  static const int kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kLen[m - 1] + (m == 2 && leap ? 1 : 0);
}

bool ValidTime(int h, int m, int s) { return h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60; }

// Day number of 1 January 1900, the day a time-only value is placed on.
constexpr double kTimeBaseDay = 2.0;

// Why a value cannot be written; empty when it can.
struct Refusal {
  std::string reason;
  // True means refused, so "if (Refusal r = NeedBuffer(...)) return r;" leaves the writer on
  // failure and goes on otherwise.
  explicit operator bool() const { return !reason.empty(); }
};

Refusal NeedBuffer(const tagTQFieldInfo& f, std::size_t width) {
  if (!f.value) return {"the field has no value buffer"};
  // A negative length is caught before the cast, which would turn it into a huge unsigned size
  // that passes the test.
  if (f.bufferLength < 0 || static_cast<std::size_t>(f.bufferLength) < width)
    return {"its buffer holds " + std::to_string(f.bufferLength) + " bytes, " + std::to_string(width) + " are needed"};
  return {};
}

// The writers call this after their copy, so a refused write leaves the old indicator as it was.
// Fields without an indicator are allowed.
void SetIndicator(tagTQFieldInfo& f, TQLen length) {
  if (f.indicator) *f.indicator = length;
}

// Text too long for the buffer is cut rather than refused, unlike the fixed-width values, which
// are written whole or not at all.
Refusal WriteText(tagTQFieldInfo& f, const std::string& text) {
  if (!f.value) return {"the field has no value buffer"};
  if (f.bufferLength <= 0) return {"its buffer holds no bytes"};
  // Cut to the buffer, terminator included, on a character boundary.
  std::size_t n = tqutf8::CopyToBuffer(text, static_cast<char*>(f.value), static_cast<std::size_t>(f.bufferLength));
  SetIndicator(f, static_cast<TQLen>(n));
  return {};
}

// Any C type that is neither date nor time is written as a timestamp, so callers must test the
// type first, as WriteNumber and VariantToSQLVal do. A date field drops the time of day, and a
// time field drops the day.
Refusal WriteDate(tagTQFieldInfo& f, double days) {
  // The negated range test also refuses NaN, for which both comparisons are false.
  if (!(days >= tqvbs::kMinDate && days <= tqvbs::kMaxDate)) return {"the value is outside the range of dates"};
  tqvbs::DateParts p = tqvbs::SplitDate(days, true);
  if (IsDateType(f.cType)) {
    if (Refusal r = NeedBuffer(f, sizeof(TQDate))) return r;
    TQDate d{static_cast<std::int16_t>(p.year), static_cast<std::uint16_t>(p.month), static_cast<std::uint16_t>(p.day)};
    std::memcpy(f.value, &d, sizeof d);
    SetIndicator(f, sizeof d);
  } else if (IsTimeType(f.cType)) {
    if (Refusal r = NeedBuffer(f, sizeof(TQTime))) return r;
    TQTime t{static_cast<std::uint16_t>(p.hour), static_cast<std::uint16_t>(p.minute), static_cast<std::uint16_t>(p.second)};
    std::memcpy(f.value, &t, sizeof t);
    SetIndicator(f, sizeof t);
  } else {
    if (Refusal r = NeedBuffer(f, sizeof(TQTimestamp))) return r;
    // The fraction counts billionths of a second, so 250 milliseconds are stored as 250000000.
    TQTimestamp ts{static_cast<std::int16_t>(p.year),  static_cast<std::uint16_t>(p.month),
                   static_cast<std::uint16_t>(p.day),   static_cast<std::uint16_t>(p.hour),
                   static_cast<std::uint16_t>(p.minute), static_cast<std::uint16_t>(p.second),
                   static_cast<std::uint32_t>(p.millisecond) * 1000000u};
    std::memcpy(f.value, &ts, sizeof ts);
    SetIndicator(f, sizeof ts);
  }
  return {};
}

// T sets both the room asked for and the bytes copied, so callers must cast to exactly the type
// the field's C type stands for. The memcpy puts no alignment demand on the buffer.
template <typename T>
Refusal WriteFixed(tagTQFieldInfo& f, T value) {
  if (Refusal r = NeedBuffer(f, sizeof(T))) return r;
  std::memcpy(f.value, &value, sizeof value);
  SetIndicator(f, sizeof value);
  return {};
}

Refusal WriteNumber(tagTQFieldInfo& f, const Variant& v) {
  double x = tqvbs::ToDouble(v);
  switch (f.cType) {
    case 1:
      return WriteText(f, tqvbs::ToString(v));
    case 4: {
      // Rounding comes before the range test, with halves going to the even neighbour: 2.5 gives
      // 2, 3.5 gives 4, and 2147483647.5 becomes 2147483648 and is refused.
      double r = tqvbs::RoundHalfEven(x);
      if (!(r >= -2147483648.0 && r <= 2147483647.0)) return {"the value is out of the range of a 32-bit integer"};
      return WriteFixed(f, static_cast<std::int32_t>(r));
    }
    case 5: {
      double r = tqvbs::RoundHalfEven(x);
      // The rounded value decides: 32767.4 is stored as 32767, while 32767.5 rounds to 32768 and
      // is refused.
      if (!(r >= -32768.0 && r <= 32767.0)) return {"the value is out of the range of a 16-bit integer"};
      return WriteFixed(f, static_cast<std::int16_t>(r));
    }
    case 7:
      // Tested as a double before the cast, so an oversized value is refused instead of being
      // converted. NaN and the infinities fail the test too.
      if (!(std::fabs(x) <= FLT_MAX)) return {"the value is out of the range of a float"};
      return WriteFixed(f, static_cast<float>(x));
    case 8:
      return WriteFixed(f, x);
    default:
      // For the date types the number is taken as a count of days, so 2.0 is 1 January 1900 and
      // 2.5 is noon on that day.
      if (IsDateType(f.cType) || IsTimeType(f.cType) || IsTimestampType(f.cType)) return WriteDate(f, x);
      return {"a number cannot be stored in a field of C type " + std::to_string(f.cType)};
  }
}

}  // namespace

// Fails only when a buffer is there but too short for its fixed-width type. A missing buffer gives
// an Empty variant and success, except for text, which becomes an empty string so that scripts can
// treat it as text.
TQLong CTQScript::InitVariantFromSQLVal(short cType, const tagTQFieldInfo& field, Variant& out) {
  const void* value = field.value;
  auto fits = [&](std::size_t width) {
    if (!value) return false;
    if (field.bufferLength >= 0 && static_cast<std::size_t>(field.bufferLength) >= width) return true;
    return false;
  };
  auto refuse = [&](std::size_t width) {
    return Fail("Cannot read the value of '" + field.name + "': its buffer holds " +
                std::to_string(field.bufferLength) + " bytes, " + std::to_string(width) + " are needed");
  };
  out = Variant();
  switch (cType) {
    case 1: {
      if (!value) {
        out = Variant::String("");
        return 0;
      }
      const char* text = static_cast<const char*>(value);
      // Never read past the buffer, even when a driver left no terminator.
      std::size_t n = field.bufferLength > 0 ? strnlen(text, static_cast<std::size_t>(field.bufferLength)) : std::strlen(text);
      out = Variant::String(std::string(text, n));
      return 0;
    }
    case 4: {
      if (!value) return 0;
      if (!fits(4)) return refuse(4);
      std::int32_t x;
      std::memcpy(&x, value, sizeof x);
      out = Variant::Long(x);
      return 0;
    }
    case 5: {
      if (!value) return 0;
      if (!fits(2)) return refuse(2);
      std::int16_t x;
      std::memcpy(&x, value, sizeof x);
      out = Variant::Integer(x);
      return 0;
    }
    case 7: {
      if (!value) return 0;
      if (!fits(4)) return refuse(4);
      float x;
      std::memcpy(&x, value, sizeof x);
      out = Variant::Single(x);
      return 0;
    }
    case 8: {
      if (!value) return 0;
      if (!fits(8)) return refuse(8);
      double x;
      std::memcpy(&x, value, sizeof x);
      out = Variant::Double(x);
      return 0;
    }
    default:
      break;
  }
  if (IsDateType(cType)) {
    if (!value) return 0;
    if (!fits(sizeof(TQDate))) return refuse(sizeof(TQDate));
    TQDate d;
    std::memcpy(&d, value, sizeof d);
    // An unset or impossible date stays Empty, so writing it back changes nothing.
    if (!ValidCalendarDate(d.year, d.month, d.day)) return 0;
    out = Variant::Date(static_cast<double>(tqvbs::DaysFromCivil(d.year, d.month, d.day)));
    return 0;
  }
  if (IsTimeType(cType)) {
    if (!value) return 0;
    if (!fits(sizeof(TQTime))) return refuse(sizeof(TQTime));
    TQTime t;
    std::memcpy(&t, value, sizeof t);
    if (!ValidTime(t.hour, t.minute, t.second)) return 0;
    // The time becomes the fraction of day 2, so 18:00 is 2.75. WriteDate takes only the time of
    // day back out for a time field.
    out = Variant::Date(kTimeBaseDay + tqvbs::SerialTime(t.hour, t.minute, t.second));
    return 0;
  }
  if (IsTimestampType(cType)) {
    if (!value) return 0;
    if (!fits(sizeof(TQTimestamp))) return refuse(sizeof(TQTimestamp));
    TQTimestamp ts;
    std::memcpy(&ts, value, sizeof ts);
    if (!ValidCalendarDate(ts.year, ts.month, ts.day) || !ValidTime(ts.hour, ts.minute, ts.second) ||
        ts.fraction >= 1000000000u)
      return 0;
    tqvbs::DateParts p;
    p.year = ts.year;
    p.month = ts.month;
    p.day = ts.day;
    p.hour = ts.hour;
    p.minute = ts.minute;
    p.second = ts.second;
    // The division drops what is finer than a millisecond: a fraction of 123456789 becomes 123,
    // which WriteDate would store as 123000000.
    p.millisecond = static_cast<int>(ts.fraction / 1000000u);
    out = Variant::Date(tqvbs::JoinDate(p));
    return 0;
  }
  // Binary and other C types end here with the variant still Empty and count as success.
  return 0;
}

void CTQScript::FreeVariant(Variant& v) { v = Variant(); }

// The branches test cType, but WriteNumber and WriteDate read field.cType, so a caller must pass
// the field's own C type here.
TQLong CTQScript::VariantToSQLVal(const Variant& v, short cType, tagTQFieldInfo& field, const std::string& name) {
  Refusal refusal;
  // The coercions report trouble by throwing ScriptError. It is caught below so that the caller
  // sees a failure code and an error text.
  try {
    switch (v.Type()) {
      case VarType::Integer:
      case VarType::Long:
      case VarType::Single:
      case VarType::Double:
        refusal = WriteNumber(field, v);
        break;
      case VarType::Date:
        if (IsDateType(cType) || IsTimeType(cType) || IsTimestampType(cType)) refusal = WriteDate(field, v.DateValue());
        else if (cType == 1) refusal = WriteText(field, tqvbs::ToString(v));
        break;
      case VarType::String: {
        const std::string& s = v.Str();
        if (cType == 1) {
          refusal = WriteText(field, s);
        } else if (cType == 4 || cType == 5 || cType == 7 || cType == 8) {
          double d;
          // The parsed text takes the same path as a number, with its rounding and range tests:
          // "12.6" in a 32-bit field is stored as 13.
          if (!tqvbs::ParseNumber(s, d)) refusal = {"the text is not a number"};
          else refusal = WriteNumber(field, Variant::Double(d));
        } else if (IsDateType(cType) || IsTimeType(cType) || IsTimestampType(cType)) {
          double d;
          if (!tqvbs::ParseDateText(s, d)) refusal = {"the text is not a date"};
          else refusal = WriteDate(field, d);
        } else if (IsBinaryType(cType)) {
          if (!field.value || field.bufferLength <= 0) {
            refusal = {"its buffer holds no bytes"};
          } else {
            // Binary data is cut to the buffer and gets no terminator, so the indicator is the
            // only record of how many bytes count.
            std::size_t n = std::min(s.size(), static_cast<std::size_t>(field.bufferLength));
            std::memcpy(field.value, s.data(), n);
            SetIndicator(field, static_cast<TQLen>(n));
          }
        } else {
          refusal = {"a text cannot be stored in a field of C type " + std::to_string(cType)};
        }
        break;
      }
      default:
        // Boolean, Empty, Null, Currency, arrays ...: the field keeps its value.
        break;
    }
  } catch (const tqvbs::ScriptError& e) {
    refusal = {e.Description()};
  }
  if (refusal) return Fail("Cannot store the value of script variable '" + name + "' in its field: " + refusal.reason);
  return 0;
}
