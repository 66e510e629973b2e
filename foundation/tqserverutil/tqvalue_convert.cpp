// Conversions between value buffers of different types, and start values.
#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "foundation/ctqutils/tqutf8.h"
#include "foundation/tqserverutil/tqvalue.h"
#include "foundation/tqserverutil/tqvalue_internal.h"

bool TQIsTextType(short t) { return t == TQ_TYPE_CHAR || t == TQ_TYPE_VARCHAR || t == TQ_TYPE_LONGVARCHAR; }
bool TQIsBinaryType(short t) {
  return t == TQ_TYPE_BINARY || t == TQ_TYPE_VARBINARY || t == TQ_TYPE_LONGVARBINARY;
}
// REAL is left out because its buffer holds a 4-byte float; reading eight bytes there would run
// past the value.
bool TQIsDoubleType(short t) {
  return t == TQ_TYPE_NUMERIC || t == TQ_TYPE_DECIMAL || t == TQ_TYPE_FLOAT || t == TQ_TYPE_DOUBLE ||
         t == TQ_TYPE_BIT || t == TQ_TYPE_TINYINT;
}

namespace tqvalue {

bool IsDateType(short t) { return t == TQ_TYPE_DATE || t == TQ_TYPE_TYPE_DATE; }
bool IsTimeType(short t) { return t == TQ_TYPE_TIME || t == TQ_TYPE_TYPE_TIME; }
bool IsTimestampType(short t) { return t == TQ_TYPE_TIMESTAMP || t == TQ_TYPE_TYPE_TIMESTAMP; }

std::string_view TextOf(const void* value, TQLen length) {
  const char* text = static_cast<const char*>(value);
  if (!text) return {};
  // The length is an upper limit: "abc" with length 2 gives "ab", and an earlier zero byte ends
  // the text sooner.
  if (length >= 0) return std::string_view(text, strnlen(text, static_cast<std::size_t>(length)));
  // Any negative length lands here, so the text must end with a zero byte.
  return std::string_view(text);
}

bool ToDouble(const void* v, short type, TQLen length, double& out) {
  if (!v) return false;
  if (TQIsTextType(type)) {
    // The copy supplies the zero byte strtod needs, since the view may end in the middle of the
    // buffer. A text without a leading number reads as 0 and still returns true.
    std::string text(TextOf(v, length));
    out = std::strtod(text.c_str(), nullptr);
    return true;
  }
  if (TQIsDoubleType(type)) {
    std::memcpy(&out, v, sizeof out);
  } else if (type == TQ_TYPE_INTEGER) {
    std::int32_t i;
    std::memcpy(&i, v, sizeof i);
    out = i;
  } else if (type == TQ_TYPE_SMALLINT) {
    std::int16_t i;
    std::memcpy(&i, v, sizeof i);
    out = i;
  } else if (type == TQ_TYPE_BIGINT) {
    std::int64_t i;
    std::memcpy(&i, v, sizeof i);
    // Above 2^53 this rounds to the nearest double, so exact work on BIGINT goes through ToInt64.
    out = static_cast<double>(i);
  } else if (type == TQ_TYPE_REAL) {
    float f;
    std::memcpy(&f, v, sizeof f);
    out = f;
  } else {
    return false;
  }
  return true;
}

bool ToInt64(const void* v, short type, TQLen length, std::int64_t& out) {
  if (!v) return false;
  if (TQIsTextType(type)) {
    std::string text(TextOf(v, length));
    out = std::strtoll(text.c_str(), nullptr, 10);  // leading digits, clamped on overflow
    return true;
  }
  if (type == TQ_TYPE_INTEGER) {
    std::int32_t i;
    std::memcpy(&i, v, sizeof i);
    out = i;
    return true;
  }
  if (type == TQ_TYPE_SMALLINT) {
    std::int16_t i;
    std::memcpy(&i, v, sizeof i);
    out = i;
    return true;
  }
  if (type == TQ_TYPE_BIGINT) {
    std::memcpy(&out, v, sizeof out);
    return true;
  }
  double d;
  if (!ToDouble(v, type, length, d)) return false;
  // Converting a NaN or an out-of-range double to an integer is undefined, so both are caught
  // before the cast.
  if (std::isnan(d)) d = 0;
  d = std::trunc(d);
  // The limit lies just below 2^63 (about 9.223e18), so values from 9.2e18 up become INT64_MAX.
  if (d >= 9.2e18) out = INT64_MAX;
  else if (d <= -9.2e18) out = INT64_MIN;
  else out = static_cast<std::int64_t>(d);
  return true;
}

// Gives two answers: the return value says whether the type can be read as a date or time at all,
// parseResult whether a text was valid. The record is cleared first, so parts the source lacks
// stay zero.
bool ToTimestamp(const void* v, short type, TQLen length, TQTimestamp& out, int* parseResult) {
  out = TQTimestamp{};
  if (parseResult) *parseResult = 0;
  if (!v) return false;
  if (TQIsTextType(type)) {
    std::string text(TextOf(v, length));
    // The separators tell the form: "1998-01-02 03:04:05" has both, "1998-01-02" only dashes. A
    // text with neither goes to the time parser, which turns it down.
    bool dash = text.find('-') != std::string::npos, colon = text.find(':') != std::string::npos;
    int rc;
    if (dash && colon) {
      rc = GetSQLCTimestamp(text.c_str(), &out);
    } else if (dash) {
      TQDate d;
      rc = GetSQLCDate(text.c_str(), &d);
      // Copied even when rc is -1, so the parts of an impossible date still reach the caller.
      out.year = d.year, out.month = d.month, out.day = d.day;
    } else {
      TQTime t;
      // GetSQLCTime reports success as 1, the other parsers as 0; this brings it into line with
      // them.
      rc = GetSQLCTime(text.c_str(), &t) == 1 ? 0 : -1;
      out.hour = t.hour, out.minute = t.minute, out.second = t.second;
    }
    if (parseResult) *parseResult = rc;
    return true;
  }
  if (IsDateType(type)) {
    TQDate d;
    std::memcpy(&d, v, sizeof d);
    out.year = d.year, out.month = d.month, out.day = d.day;
    return true;
  }
  if (IsTimeType(type)) {
    TQTime t;
    std::memcpy(&t, v, sizeof t);
    out.hour = t.hour, out.minute = t.minute, out.second = t.second;
    return true;
  }
  if (IsTimestampType(type)) {
    std::memcpy(&out, v, sizeof out);
    return true;
  }
  return false;
}

}  // namespace tqvalue

using namespace tqvalue;

namespace {

// precision 15 for doubles, 6 for floats ("%.15g", "%.6g").
std::string FormatDouble(double d, int precision) {
  // Fifteen digits hide the binary rounding of a decimal value: 0.1 prints as 0.1, where seventeen
  // digits would give 0.10000000000000001. The longest such text is far shorter than the buffer.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", precision, d);
  std::size_t n = std::strlen(buf);
  if (n > 0 && buf[n - 1] == '.') buf[n - 1] = '\0';
  return buf;
}

std::string Hex(const unsigned char* bytes, std::size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    // The high half comes first, so the texts sort in the same order as the bytes.
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::string TimestampText(const TQTimestamp& ts) {
  char buf[64];
  // A zero fraction must leave here: the loop below would strip all nine zeros and leave a bare
  // point at the end.
  if (ts.fraction == 0) {
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u", ts.year, ts.month, ts.day, ts.hour,
                  ts.minute, ts.second);
    return buf;
  }
  // The padding to nine digits keeps the scale: 5000000 becomes .005000000 and then .005; unpadded
  // it would read as .5.
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%09" PRIu32, ts.year, ts.month, ts.day,
                ts.hour, ts.minute, ts.second, ts.fraction);
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  return s;
}

// Text of a value of any type; hexCount limits the bytes rendered for binary values.
bool TextOfValue(const void* src, short type, TQLen length, std::string& out) {
  if (!src) return false;
  char buf[64];
  if (TQIsTextType(type)) {
    out.assign(TextOf(src, length));
  } else if (TQIsDoubleType(type)) {
    double d;
    std::memcpy(&d, src, sizeof d);
    out = FormatDouble(d, 15);
  } else if (type == TQ_TYPE_REAL) {
    float f;
    std::memcpy(&f, src, sizeof f);
    out = FormatDouble(f, 6);
  } else if (type == TQ_TYPE_INTEGER || type == TQ_TYPE_SMALLINT || type == TQ_TYPE_BIGINT) {
    std::int64_t i = 0;
    // The result needs no test, since the type is one ToInt64 reads and src is not null.
    ToInt64(src, type, length, i);
    out = std::to_string(i);
  } else if (IsDateType(type)) {
    TQDate d;
    std::memcpy(&d, src, sizeof d);
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", d.year, d.month, d.day);
    out = buf;
  } else if (IsTimeType(type)) {
    TQTime t;
    std::memcpy(&t, src, sizeof t);
    std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", t.hour, t.minute, t.second);
    out = buf;
  } else if (IsTimestampType(type)) {
    TQTimestamp ts;
    std::memcpy(&ts, src, sizeof ts);
    out = TimestampText(ts);
  } else if (TQIsBinaryType(type)) {
    // Bytes have no terminator, so a negative length cannot mean "up to the zero byte"; it gives
    // no text, as length 0 does.
    if (length < 1) return false;
    out = Hex(static_cast<const unsigned char*>(src), static_cast<std::size_t>(length));
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string ValueToText(const void* value, short type, TQLen length) {
  std::string out;
  // A NULL and a type without a text form both come back as an empty string.
  if (length != TQ_NULL_DATA) TextOfValue(value, type, length, out);
  return out;
}

TQLong ConvertFieldValue(const void* src, short srcType, TQLen srcLength, void* dest, short destType,
                         std::size_t destSize) {
  if (!src || !dest) return 0;
  // Only this path looks at destSize. The others write the fixed size of the destination type, so
  // their buffers must be large enough for it.
  if (TQIsTextType(destType)) {
    if (destSize == 0) return 0;
    std::string text;
    if (TQIsBinaryType(srcType)) {
      if (srcLength < 1) return 0;
      // One byte is kept for the terminator and each source byte takes two digits: 10 bytes of
      // room hold (10 - 1) / 2 = 4 bytes. Limiting the count first avoids rendering a long value
      // just to cut it.
      std::size_t count = std::min<std::size_t>((destSize - 1) / 2, static_cast<std::size_t>(srcLength));
      text = Hex(static_cast<const unsigned char*>(src), count);
    } else if (!TextOfValue(src, srcType, srcLength, text)) {
      return 0;
    }
    tqutf8::CopyToBuffer(text, static_cast<char*>(dest), destSize);
    return 0;
  }
  if (destType == TQ_TYPE_INTEGER || destType == TQ_TYPE_SMALLINT || destType == TQ_TYPE_BIGINT) {
    std::int64_t i;
    if (!ToInt64(src, srcType, srcLength, i)) return 0;
    if (destType == TQ_TYPE_INTEGER) {
      // Out-of-range values stop at the limits: 3000000000 becomes 2147483647.
      std::int32_t v = static_cast<std::int32_t>(std::clamp<std::int64_t>(i, INT32_MIN, INT32_MAX));
      std::memcpy(dest, &v, sizeof v);
    } else if (destType == TQ_TYPE_SMALLINT) {
      // The value is clamped to 32 bits first, then its low 16 bits are taken, so 65537 becomes 1.
      std::int16_t v = static_cast<std::int16_t>(std::clamp<std::int64_t>(i, INT32_MIN, INT32_MAX) & 0xFFFF);
      std::memcpy(dest, &v, sizeof v);
    } else {
      std::memcpy(dest, &i, sizeof i);
    }
    return 0;
  }
  if (TQIsDoubleType(destType) || destType == TQ_TYPE_REAL) {
    double d;
    if (!ToDouble(src, srcType, srcLength, d)) return 0;
    if (destType == TQ_TYPE_REAL) {
      float f = static_cast<float>(d);
      std::memcpy(dest, &f, sizeof f);
    } else {
      std::memcpy(dest, &d, sizeof d);
    }
    return 0;
  }
  if (IsDateType(destType) || IsTimeType(destType) || IsTimestampType(destType)) {
    // A date does not come from a time, nor a time from a date.
    if ((IsDateType(destType) && IsTimeType(srcType)) || (IsTimeType(destType) && IsDateType(srcType))) return 0;
    TQTimestamp ts;
    int parse = 0;
    // For a date or time destination the matching parser is called directly rather than picked by
    // separators, so "10:30:00" for a date fails instead of giving a zero date as valid. The
    // record is written even when parsing fails.
    if (TQIsTextType(srcType)) {
      std::string text(TextOf(src, srcLength));
      if (IsDateType(destType)) {
        TQDate d;
        parse = GetSQLCDate(text.c_str(), &d);
        std::memcpy(dest, &d, sizeof d);
        return parse;
      }
      if (IsTimeType(destType)) {
        TQTime t;
        parse = GetSQLCTime(text.c_str(), &t) == 1 ? 0 : -1;
        std::memcpy(dest, &t, sizeof t);
        return parse;
      }
    }
    // Handles text into a timestamp and sources already in a date or time type. A number or binary
    // source has no such reading and changes nothing.
    if (!ToTimestamp(src, srcType, srcLength, ts, &parse)) return 0;
    if (IsDateType(destType)) {
      // Narrowing drops the time of day without an error: 1998-01-02 10:00:00 gives 1998-01-02.
      TQDate d{ts.year, ts.month, ts.day};
      std::memcpy(dest, &d, sizeof d);
    } else if (IsTimeType(destType)) {
      TQTime t{ts.hour, ts.minute, ts.second};
      std::memcpy(dest, &t, sizeof t);
    } else {
      std::memcpy(dest, &ts, sizeof ts);
    }
    return parse;
  }
  return 0;
}

// No size is passed, so the buffer must have room for the start value of its type.
void InitFieldValue(void* buffer, short type) {
  if (!buffer) return;
  if (TQIsDoubleType(type) && type != TQ_TYPE_BIT && type != TQ_TYPE_TINYINT) {
    // lowest() is the most negative value; min() would be the smallest positive one.
    double d = std::numeric_limits<double>::lowest();
    std::memcpy(buffer, &d, sizeof d);
  } else if (type == TQ_TYPE_INTEGER) {
    std::int32_t v = INT32_MIN;
    std::memcpy(buffer, &v, sizeof v);
  } else if (type == TQ_TYPE_SMALLINT) {
    std::int16_t v = INT16_MIN;
    std::memcpy(buffer, &v, sizeof v);
  } else if (type == TQ_TYPE_BIGINT) {
    std::int64_t v = INT64_MIN;
    std::memcpy(buffer, &v, sizeof v);
  } else if (type == TQ_TYPE_REAL) {
    float f = std::numeric_limits<float>::lowest();
    std::memcpy(buffer, &f, sizeof f);
  } else if (IsDateType(type)) {
    // Unlike the number starts this is not the lowest value: a stored date in 1979 compares below
    // it.
    TQDate d{1980, 1, 1};
    std::memcpy(buffer, &d, sizeof d);
  } else if (IsTimeType(type)) {
    TQTime t{0, 0, 0};
    std::memcpy(buffer, &t, sizeof t);
  } else if (IsTimestampType(type)) {
    TQTimestamp ts{1980, 1, 1, 0, 0, 0, 0};
    std::memcpy(buffer, &ts, sizeof ts);
  } else if (type == TQ_TYPE_BIT) {
    static_cast<unsigned char*>(buffer)[0] = 128;
  } else if (TQIsBinaryType(type)) {
    // Writes two '0' characters without a terminator, so the buffer needs at least two bytes.
    std::memcpy(buffer, "00", 2);
  } else {
    // Only the first byte is cleared; what follows it in the buffer stays.
    static_cast<char*>(buffer)[0] = '\0';
  }
}
