// Parameter values into engine texts (parameter_values.h).
#include "notesodbc/driver/parameter_values.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "notesodbc/engine/values.h"

namespace tqnsql {

namespace {

// Turns one bound ODBC parameter into the text the engine works with. ParamToText resolves the C
// type, settles NULL, copies the value out of the application's buffer and hands it to the
// character, integer, floating-point or date converter, which checks it against the SQL type,
// precision and scale before writing text. Failures return -1 with a message id, and the caller's
// output is replaced only on success. The ParamInput is shared state: its C type and precision may
// be updated on the way. The digit counters, range checks and text-shape tests outside the
// anonymous namespaces serve those converters and can be called by themselves.
constexpr double kRealMax = 3.4028234663852886e38, kRealMin = 1.1754943508222875e-38;
// Limits in significant decimal digits: the longest numbers that a double and a float hold without
// losing a digit.
constexpr int kDoubleDigits = 15, kRealDigits = 7;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int Fail(unsigned* message, unsigned id) {
  *message = id;
  return -1;
}

// A cut fraction: a warning when only warned of, else an error.
int Cut(unsigned* message, bool warnOnly) {
  *message = warnOnly ? kMsgDataTruncated : kMsgStringTruncation;
  return warnOnly ? 1 : -1;
}

// The shortest text that reads back as the same double.
std::string CanonicalDouble(double v) {
  char buf[40];
  // to_chars writes no terminating zero, so the string must be built from r.ptr. The shortest form
  // of a double is at most 24 characters, so 40 cannot run out.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Formats at float width on purpose. 0.1f comes out as "0.1", while the same value widened to
// double would need "0.10000000149011612" to read back.
std::string CanonicalFloat(float v) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The digits before and after the point that v needs at 15 significant digits.
void MeasureDouble(double v, int* intDigits, int* fracDigits) {
  *intDigits = *fracDigits = 0;
  // Zero needs no digits on either side, so it fits any precision and scale that are not negative.
  if (v == 0) return;
  char buf[40];
  // Scientific form puts one digit before the point, so the exponent alone locates the point.
  // 123.45 prints as 1.23450000000000e+02: mantissa digits 12345 after the zeros are stripped,
  // exponent 2, hence 3 integer and 2 fraction digits. 0.00123 has mantissa 123 and exponent -3,
  // hence 0 and 5. The value must be finite; RangeCheckDouble makes sure of that before calling.
  std::snprintf(buf, sizeof buf, "%.*e", kDoubleDigits - 1, std::fabs(v));
  std::string mantissa;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (IsDigit(*p)) mantissa += *p;
  int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
  while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
  int k = int(mantissa.size());
  *intDigits = exponent + 1 > 0 ? exponent + 1 : 0;
  *fracDigits = k - (exponent + 1) > 0 ? k - (exponent + 1) : 0;
}

size_t DecimalDigits(int64_t v) {
  // Negating in unsigned arithmetic keeps the most negative int64_t defined; -v would overflow for
  // it.
  uint64_t m = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  // Starts at 1 so that 0 counts as one digit.
  size_t n = 1;
  while (m >= 10) {
    m /= 10;
    ++n;
  }
  return n;
}

bool IsCharSqlType(SQLSMALLINT t) { return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR; }

// The C type SQL_C_DEFAULT stands for under the SQL type.
SQLSMALLINT DefaultCType(SQLSMALLINT sqlType) {
  if (IsCharSqlType(sqlType) || sqlType == SQL_DECIMAL || sqlType == SQL_NUMERIC) return SQL_C_CHAR;
  if (sqlType == SQL_FLOAT) return SQL_C_DOUBLE;
  // For the remaining types ODBC gives the C type the same code as the SQL type, SQL_INTEGER and
  // SQL_C_LONG for example. SQL_FLOAT has no such twin and is mapped to double above.
  return sqlType;
}

// ---- character input

// A whole number: blanks, a sign, digits and at most a bare point.
bool IsWholeNumberText(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t start = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  // A sign or blanks without a digit are not a number. "12." still passes, because a bare point
  // adds no fraction.
  if (i == start) return false;
  if (i < s.size() && s[i] == '.') ++i;
  return i == s.size();
}

int CharToText(ParamInput& p, const std::string& in, ParamValue* out, unsigned* message) {
  switch (p.sqlType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR:
      out->text = in;
      // The precision takes the length of the actual text, capped because SQLSMALLINT ends at
      // 32767. The text itself is not shortened.
      p.precision = SQLSMALLINT(in.size() > 32767 ? 32767 : in.size());
      return 0;
    case SQL_NUMERIC: case SQL_DECIMAL: {
      int digits = 0, scale = 0;
      // Both tests are needed: IsDecimalText shuts out exponents, blanks and a plus sign, and
      // CountNumberDigits refuses what that lets through, such as an empty text, a lone "-" or
      // "1.2.3".
      if (!IsDecimalText(in) || CountNumberDigits(in.c_str(), &digits, &scale) != 1)
        return Fail(message, kMsgErrorInAssignment);
      if (scale > p.scale) return Fail(message, kMsgStringTruncation);
      // The total alone is not enough. For precision 5 and scale 2, "1234.5" has 5 digits and
      // scale 1, but its 4 integer digits exceed the 3 places left of the point.
      if (digits > p.precision || digits - scale > p.precision - p.scale) return Fail(message, kMsgOutOfRange);
      out->text = in;
      return 0;
    }
    case SQL_INTEGER: case SQL_SMALLINT: {
      TQLong v = 0;
      int r = ParseIntText(in.c_str(), &v);
      // Digits beyond the 32-bit range are a number out of range, not garbage.
      if (r == kNotInteger) return Fail(message, IsWholeNumberText(in) ? kMsgOutOfRange : kMsgErrorInAssignment);
      if (r == kFractionFollows) return Fail(message, kMsgStringTruncation);
      if (p.sqlType == SQL_SMALLINT && (v < -32768 || v > 32767)) return Fail(message, kMsgOutOfRange);
      // Written from the parsed number, so the engine gets a uniform form whatever sign or padding
      // the input had.
      out->text = std::to_string(v);
      return 0;
    }
    case SQL_FLOAT: case SQL_DOUBLE: case SQL_REAL: {
      double v = 0;
      int digits = 0, scale = 0, significant = 0;
      // Only a negative count is an error here. A zero with an exponent, such as "0e5", returns 0
      // and is a valid number.
      if (!ParseFloatText(in.c_str(), &v) || CountNumberDigits(in.c_str(), &digits, &scale, &significant) < 0)
        return Fail(message, kMsgErrorInAssignment);
      bool real = p.sqlType == SQL_REAL;
      // Zero is exempt because it lies below the smallest normal float yet is representable. Other
      // values must fall within the normal float range on either side of zero.
      if (real && v != 0 && (std::fabs(v) > kRealMax || std::fabs(v) < kRealMin)) return Fail(message, kMsgOutOfRange);
      // Significant digits are compared, not the total, so "0.00123" uses 3 of the 7 places of a
      // REAL rather than 5.
      if (significant > (real ? kRealDigits : kDoubleDigits)) return Fail(message, kMsgStringTruncation);
      // Written from the parsed number, so the text is never cut.
      out->text = CanonicalDouble(v);
      return 0;
    }
    case SQL_DATE:
      if (!IsDateText(in)) return Fail(message, kMsgInvalidDateTime);
      out->text = in;
      p.precision = 10;
      return 0;
    case SQL_TIME:
      if (!IsTimeText(in)) return Fail(message, kMsgInvalidDateTime);
      out->text = in;
      p.precision = 8;
      return 0;
    case SQL_TIMESTAMP:
      if (!IsTimestampText(in)) return Fail(message, kMsgInvalidDateTime);
      out->text = in;
      // The longest text IsTimestampText accepts: 19 characters to the second, a point and 6
      // fraction digits.
      p.precision = 26;
      return 0;
    default:
      return Fail(message, kMsgRestrictedType);
  }
}

// ---- numeric input

int IntegerToText(ParamInput& p, int64_t v, bool isShort, ParamValue* out, unsigned* message) {
  unsigned m = 0;
  // The range test guards the narrowing cast; a value outside 16 bits goes through the wider check
  // even if isShort is set.
  int r = isShort && v >= -32768 && v <= 32767
              ? RangeCheckShort(int16_t(v), p.sqlType, &m, p.precision, p.scale, false)
              : RangeCheckLong(v, p.sqlType, &m, p.precision, p.scale, false);
  if (r != 0) return Fail(message, m == kMsgRestrictedType ? m : kMsgOutOfRange);
  // Without a usable precision, 20 is assumed. An int64_t has at most 19 digits, so the digit test
  // below cannot refuse the value then. The range check above has already run with the precision
  // as given.
  if (p.precision <= 0) p.precision = 20;
  // A value with more digits than the precision holds is refused, never written empty.
  if (DecimalDigits(v) > size_t(p.precision)) return Fail(message, kMsgOutOfRange);
  out->text = std::to_string(v);
  return 0;
}

int DoubleToText(ParamInput& p, double v, bool isFloat, ParamValue* out, unsigned* message) {
  unsigned m = 0;
  // Warnings are not wanted here, so a fraction that would be cut is a failure too. It is reported
  // as kMsgOutOfRange, since only the restricted-type message is passed through: 1.5 into
  // SQL_INTEGER ends that way.
  if (RangeCheckDouble(v, p.sqlType, &m, p.precision, p.scale, false) != 0)
    return Fail(message, m == kMsgRestrictedType ? m : kMsgOutOfRange);
  out->text = isFloat ? CanonicalFloat(float(v)) : CanonicalDouble(v);
  return 0;
}

// ---- date and time input

std::string DateText(const SQL_DATE_STRUCT& d) {
  // Character targets get their fields unchecked, so the buffer has to hold extreme values as
  // well: a six-character year and two five-digit fields still fit.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}
std::string TimeText(const SQL_TIME_STRUCT& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return buf;
}
bool ValidDate(int y, int m, int d) { return y >= 0 && IsValidDate(y, m, d); }
// Negative values are not tested here. The time structure's fields are unsigned, and TimeAt rules
// them out before calling.
bool ValidTime(int h, int m, int s) { return h <= 23 && m <= 59 && s <= 59; }

int DateTimeToText(ParamInput& p, ParamValue* out, unsigned* message) {
  bool toChar = IsCharSqlType(p.sqlType);
  if (!toChar && p.sqlType != SQL_DATE && p.sqlType != SQL_TIME && p.sqlType != SQL_TIMESTAMP)
    return Fail(message, kMsgRestrictedType);
  SQL_DATE_STRUCT date{};
  SQL_TIME_STRUCT time{};
  bool hasDate = false, hasTime = false;
  if (p.cType == SQL_C_DATE) {
    // Copied rather than read through a cast pointer, because the application's buffer need not be
    // aligned for the structure.
    std::memcpy(&date, p.value, sizeof date);
    hasDate = true;
  } else if (p.cType == SQL_C_TIME) {
    std::memcpy(&time, p.value, sizeof time);
    hasTime = true;
  } else {
    SQL_TIMESTAMP_STRUCT ts{};
    std::memcpy(&ts, p.value, sizeof ts);
    date = {ts.year, ts.month, ts.day};
    time = {ts.hour, ts.minute, ts.second};
    hasDate = hasTime = true;  // the fraction is dropped
  }
  if (toChar) {  // written as given, unchecked
    out->text = hasDate && hasTime ? DateText(date) + " " + TimeText(time) : hasDate ? DateText(date) : TimeText(time);
    return 0;
  }
  // A part the source lacks cannot be made up: a date has no time to store in SQL_TIME, and a time
  // has no date for SQL_DATE. The opposite, dropping a part, is allowed for a timestamp.
  if ((p.sqlType == SQL_DATE && !hasDate) || (p.sqlType == SQL_TIME && !hasTime))
    return Fail(message, kMsgRestrictedType);
  // Only the parts that will be stored are validated. A timestamp with a bad hour therefore still
  // converts to SQL_DATE.
  bool wantDate = p.sqlType != SQL_TIME && hasDate, wantTime = p.sqlType != SQL_DATE && hasTime;
  if (wantDate && !ValidDate(date.year, date.month, date.day)) return Fail(message, kMsgInvalidDateTime);
  if (wantTime && !ValidTime(time.hour, time.minute, time.second)) return Fail(message, kMsgInvalidDateTime);
  if (p.sqlType == SQL_DATE) out->text = DateText(date);
  else if (p.sqlType == SQL_TIME) out->text = TimeText(time);
  else {
    out->text = !hasTime ? DateText(date) + " 00:00:00" : !hasDate ? TimeText(time) : DateText(date) + " " + TimeText(time);
    p.precision = 19;
  }
  return 0;
}

}  // namespace

// Returns -1 for malformed text, leaving the outputs untouched, 0 for a zero written with an
// exponent, and 1 for other numbers. Leading integer zeros and trailing fraction zeros do not
// count: "-00123.4500" gives 5 digits and scale 2. "0.00123" gives 5 digits, scale 5 and 3
// significant. The significant pointer may be null.
int CountNumberDigits(const char* text, int* digits, int* scale, int* significant) {
  const char* p = text;
  while (*p == ' ') ++p;
  if (*p == '+' || *p == '-') ++p;
  bool sawDigit = false;
  // Leading zeros are skipped uncounted but remembered, so that "0" is accepted while "." or "-"
  // is refused.
  while (*p == '0') {
    sawDigit = true;
    ++p;
  }
  int intDigits = 0;
  while (IsDigit(*p)) {
    ++intDigits;
    ++p;
  }
  sawDigit |= intDigits > 0;
  int frac = 0, leadingFractionZeros = 0;
  if (*p == '.') {
    ++p;
    std::string fraction;
    while (IsDigit(*p)) fraction += *p++;
    sawDigit |= !fraction.empty();
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    frac = int(fraction.size());
    if (intDigits == 0)
      while (leadingFractionZeros < frac && fraction[leadingFractionZeros] == '0') ++leadingFractionZeros;
  }
  if (!sawDigit) return -1;
  int sig = intDigits + frac - (intDigits == 0 ? leadingFractionZeros : 0);
  int count = intDigits + frac;  // the exponent moves the scale, not the count
  if (*p == 'e' || *p == 'E' || *p == 'd' || *p == 'D') {
    ++p;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (!IsDigit(*p)) return -1;
    long e = 0;
    while (IsDigit(*p)) {
      // Stops accumulating once e reaches 100000, so a long run of exponent digits cannot
      // overflow; the remaining digits are still consumed so that the end-of-text test works.
      if (e < 100000) e = e * 10 + (*p - '0');
      ++p;
    }
    if (*p) return -1;
    if (count == 0) {
      *digits = *scale = 0;
      if (significant) *significant = 0;
      return 0;
    }
    // A negative exponent moves the point left and adds to the scale; a positive one takes from
    // it, down to 0. "1.5e-3" has scale 1 + 3 = 4, and "1.5e3" has 1 - 3, held at 0. Both keep 2
    // digits.
    long s = negative ? frac + e : frac - e;
    frac = int(s < 0 ? 0 : s > 100000 ? 100000 : s);
  } else if (*p) {
    return -1;
  }
  *scale = frac;
  *digits = count;
  if (significant) *significant = sig;
  return 1;
}

int RangeCheckShort(int16_t value, SQLSMALLINT sqlType, unsigned* message, int precision, int scale,
                    bool warnOnly) {
  // Every 16-bit value fits these types; for SQL_REAL, its at most 5 digits stay within the 7
  // allowed.
  if (sqlType == SQL_SMALLINT || sqlType == SQL_INTEGER || sqlType == SQL_REAL) return 0;
  return RangeCheckLong(value, sqlType, message, precision, scale, warnOnly);
}

int RangeCheckLong(int64_t value, SQLSMALLINT sqlType, unsigned* message, int precision, int scale,
                   bool warnOnly) {
  switch (sqlType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_FLOAT: case SQL_DOUBLE: case SQL_C_DEFAULT:
      return 0;
    case SQL_NUMERIC: case SQL_DECIMAL:
      // The sign takes no digit's place.
      if (int(DecimalDigits(value)) > precision - scale) return Fail(message, kMsgOutOfRange);
      return 0;
    case SQL_INTEGER:
      if (value < INT32_MIN || value > INT32_MAX) return Fail(message, kMsgOutOfRange);
      return 0;
    case SQL_SMALLINT:
      if (value < -32768 || value > 32767) return Fail(message, kMsgOutOfRange);
      return 0;
    case SQL_REAL: {
      // Trailing zeros cost a float no digits, so they are stripped before counting: 123456700
      // leaves 1234567 and passes, while 12345678 has 8 digits and is refused.
      std::string s = std::to_string(value < 0 ? -value : value);
      while (s.size() > 1 && s.back() == '0') s.pop_back();
      if (s.size() > size_t(kRealDigits)) return Fail(message, kMsgOutOfRange);
      return 0;
    }
    default:
      return Fail(message, kMsgRestrictedType);
  }
}

int RangeCheckDouble(double value, SQLSMALLINT sqlType, unsigned* message, int precision, int scale,
                     bool warnOnly) {
  // The type is settled before the value is looked at, so an unsupported type is reported as such
  // even for a NaN.
  switch (sqlType) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_FLOAT: case SQL_DOUBLE: case SQL_C_DEFAULT:
    case SQL_NUMERIC: case SQL_DECIMAL: case SQL_INTEGER: case SQL_SMALLINT: case SQL_REAL:
      break;
    default:
      return Fail(message, kMsgRestrictedType);
  }
  // An infinity or NaN has no text the engine or Notes could keep.
  if (!std::isfinite(value)) return Fail(message, kMsgOutOfRange);
  int intDigits = 0, fracDigits = 0;
  MeasureDouble(value, &intDigits, &fracDigits);
  switch (sqlType) {
    case SQL_NUMERIC: case SQL_DECIMAL:
      if (intDigits > precision - scale) return Fail(message, kMsgOutOfRange);
      // Losing integer digits is an error whatever warnOnly says; only a lost fraction can be
      // softened to the result 1. With precision 5 and scale 2, 123.456 fits on the left and has
      // its third fraction digit cut.
      return fracDigits > scale ? Cut(message, warnOnly) : 0;
    case SQL_INTEGER:
      // The range comes before the fraction, so 2147483647.5 is out of range rather than cut.
      if (value < -2147483648.0 || value > 2147483647.0) return Fail(message, kMsgOutOfRange);
      return fracDigits > 0 ? Cut(message, warnOnly) : 0;
    case SQL_SMALLINT:
      if (value < -32768.0 || value > 32767.0) return Fail(message, kMsgOutOfRange);
      return fracDigits > 0 ? Cut(message, warnOnly) : 0;
    case SQL_REAL:
      if (value != 0 && (std::fabs(value) > kRealMax || std::fabs(value) < kRealMin))
        return Fail(message, kMsgOutOfRange);
      return 0;
    default:
      return 0;
  }
}

// Checks the characters only, not the structure: an empty text or several points pass. Callers
// need CountNumberDigits as well to know that it is a number.
bool IsDecimalText(const std::string& text) {
  size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  for (; i < text.size(); ++i)
    if (!IsDigit(text[i]) && text[i] != '.') return false;
  return true;
}

namespace {
// The digits at [from, from + n) of s, or -1.
int Field(const std::string& s, size_t from, size_t n) {
  int v = 0;
  for (size_t i = from; i < from + n; ++i) {
    // The bounds test comes first, so a field reaching past the end yields -1 instead of reading
    // there.
    if (i >= s.size() || !IsDigit(s[i])) return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}
bool DateAt(const std::string& s, size_t at) {
  // The length test must stay first, as it protects the two separator reads behind it.
  if (s.size() < at + 10 || s[at + 4] != '-' || s[at + 7] != '-') return false;
  int y = Field(s, at, 4), m = Field(s, at + 5, 2), d = Field(s, at + 8, 2);
  return y >= 0 && m >= 0 && d >= 0 && ValidDate(y, m, d);
}
bool TimeAt(const std::string& s, size_t at) {
  if (s.size() < at + 8 || s[at + 2] != ':' || s[at + 5] != ':') return false;
  int h = Field(s, at, 2), m = Field(s, at + 3, 2), sec = Field(s, at + 6, 2);
  return h >= 0 && m >= 0 && sec >= 0 && ValidTime(h, m, sec);
}
}  // namespace

bool IsDateText(const std::string& text) { return text.size() == 10 && DateAt(text, 0); }

bool IsTimeText(const std::string& text) { return text.size() == 8 && TimeAt(text, 0); }

bool IsTimestampText(const std::string& text) {
  if (text.size() < 19 || text.size() > 26 || !DateAt(text, 0) || !TimeAt(text, 11)) return false;
  // strchr also matches the terminating zero of its search string, so a NUL separator has to be
  // excluded explicitly.
  if (!std::strchr(" \n\r\t", text[10]) || text[10] == '\0') return false;
  if (text.size() == 19) return true;
  // A point must be followed by at least one digit. With the 26-character limit above, the
  // fraction has 1 to 6 digits.
  if (text[19] != '.' || text.size() == 20) return false;
  for (size_t i = 20; i < text.size(); ++i)
    if (!IsDigit(text[i])) return false;
  return true;
}

int ParamToText(ParamInput& p, ParamValue* out, unsigned* message) {
  if (p.cType == SQL_C_DEFAULT) p.cType = DefaultCType(p.sqlType);
  // NULL is settled before the pointer test below, so a NULL parameter may come without a value
  // buffer.
  if (p.indicator && *p.indicator == SQL_NULL_DATA) {
    *out = ParamValue();
    return 0;
  }
  if (!p.value) return Fail(message, kMsgInvalidLength);
  // Built in a local and moved out at the end, so a failed conversion leaves *out as it was.
  ParamValue v;
  v.null = false;
  int r = 0;
  switch (p.cType) {
    case SQL_C_CHAR: {
      const char* s = static_cast<const char*>(p.value);
      // A length of 0 is an empty value; only an indicator that gives no
      // length lets the text be measured.
      size_t n = p.indicator && *p.indicator >= 0 ? size_t(*p.indicator) : std::strlen(s);
      r = CharToText(p, std::string(s, n), &v, message);
      break;
    }
    case SQL_C_LONG: case SQL_C_SLONG: {
      int32_t x;
      std::memcpy(&x, p.value, sizeof x);
      r = IsDateTimeType(p.sqlType) ? Fail(message, kMsgRestrictedType) : IntegerToText(p, x, false, &v, message);
      break;
    }
    case SQL_C_ULONG: {
      uint32_t x;
      std::memcpy(&x, p.value, sizeof x);
      // Widening to int64_t keeps large unsigned values positive: 4294967295 into SQL_INTEGER is
      // refused as out of range instead of turning into -1.
      r = IsDateTimeType(p.sqlType) ? Fail(message, kMsgRestrictedType) : IntegerToText(p, x, false, &v, message);
      break;
    }
    case SQL_C_SHORT: case SQL_C_SSHORT: {
      int16_t x;
      std::memcpy(&x, p.value, sizeof x);
      r = IsDateTimeType(p.sqlType) ? Fail(message, kMsgRestrictedType) : IntegerToText(p, x, true, &v, message);
      break;
    }
    case SQL_C_USHORT: {
      uint16_t x;
      std::memcpy(&x, p.value, sizeof x);
      // Not flagged as short, because the upper half of the unsigned range, 40000 for instance,
      // does not fit int16_t.
      r = IsDateTimeType(p.sqlType) ? Fail(message, kMsgRestrictedType) : IntegerToText(p, x, false, &v, message);
      break;
    }
    case SQL_C_FLOAT: {
      float x;
      std::memcpy(&x, p.value, sizeof x);
      r = IsDateTimeType(p.sqlType) ? Fail(message, kMsgRestrictedType) : DoubleToText(p, x, true, &v, message);
      break;
    }
    case SQL_C_DOUBLE: {
      double x;
      std::memcpy(&x, p.value, sizeof x);
      r = IsDateTimeType(p.sqlType) ? Fail(message, kMsgRestrictedType) : DoubleToText(p, x, false, &v, message);
      break;
    }
    case SQL_C_DATE: case SQL_C_TIME: case SQL_C_TIMESTAMP:
      r = DateTimeToText(p, &v, message);
      break;
    default:
      return Fail(message, kMsgNotCapable);
  }
  if (r != 0) return -1;
  *out = std::move(v);
  return 0;
}

}  // namespace tqnsql
