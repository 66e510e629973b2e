// The engine's value helpers (values.h).
#include "notesodbc/engine/values.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace tqnsql {

// Classifies type codes and converts between values and their texts, mostly as functions that
// depend on nothing but their arguments. The parsers check the whole input they accept before they
// store a result, so the caller's variable is untouched on failure. The date and time checks build
// on each other: a timestamp is split into a date and a time, whose fields are read by position
// and then tested for range. Only the temporary names depend on process-wide state.
bool IsNumericType(int16_t t) { return t >= 2 && t <= 8; }
bool IsCharType(int16_t t) { return t == 1 || t == 12 || t == -1; }
bool IsShortCharType(int16_t t) { return t == 1 || t == 12; }
bool IsDateTimeType(int16_t t) { return t == 9 || t == 10 || t == 11; }

bool IsFixedCType(int16_t c) {
  switch (c) {
    case 4: case 5: case 7: case 8: case -15: case -16: case -17: case -18: return true;
    default: return false;
  }
}

bool IsDateTimeCompatible(int16_t a, int16_t b) {
  // LONG VARCHAR (-1) is in neither class tested here, so it is compatible with no date/time type.
  if (IsShortCharType(a)) return IsDateTimeType(b);
  if (IsDateTimeType(a)) return a == b || IsShortCharType(b);
  return false;
}

int ParseIntText(const char* text, TQLong* value) {
  if (!text) return kNotInteger;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (std::isspace(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // An empty text, blanks alone or a lone sign end here.
  if (!*p) return kNotInteger;
  // Accumulated as a magnitude so that the smallest 32-bit value still fits.
  const uint64_t limit = negative ? uint64_t(2147483648u) : uint64_t(2147483647u);
  uint64_t v = 0;
  int result = kInteger;
  for (; *p; ++p) {
    if (*p >= '0' && *p <= '9') {
      v = v * 10 + (*p - '0');
      // Checking after each digit keeps v small enough that the next multiplication cannot
      // overflow 64 bits, however long the text is.
      if (v > limit) return kNotInteger;
      continue;
    }
    if (*p == '.') {
      // "12." gives 1 and "12.0" gives 2, both with the value 12; the characters after the point
      // are not examined.
      result = p[1] ? kFractionFollows : kInteger;
      break;
    }
    return kNotInteger;
  }
  *value = negative ? TQLong(-int64_t(v)) : TQLong(v);
  return result;
}

int ParseFloatText(const char* text, double* value) {
  if (!text) return 0;
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (!*p) return 0;
  // Only decimal forms: strtod would also take hexadecimal, "inf" and "nan".
  for (const char* q = p; *q; ++q)
    if (!std::strchr("0123456789.eE+-", *q)) return 0;
  // strtod returns 0 both for a real zero and for an underflow, so the text decides: 0E5 has only
  // zeros before its exponent and is accepted, while 1e-400 stops this scan at the 1.
  const char* z = p;
  if (*z == '+' || *z == '-') ++z;
  bool sawDigit = false;
  while (*z == '0' || *z == '.') sawDigit |= *z++ == '0';
  bool zeroAcceptable = sawDigit && (!*z || *z == 'e' || *z == 'E');
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(text, &end);
  // Everything must be consumed: for 1.5.2 strtod stops at the second point.
  if (end == text || *end) return 0;
  if (!std::isfinite(v)) return 0;
  if (v == 0 && !zeroAcceptable) return 0;
  *value = v;
  return 1;
}

std::string FormatFloat(double x, bool keep) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Inf" : "Inf";
  double m = x;
  int e10 = 0;
  bool exponent = x != 0 && (std::fabs(x) > 1e10 || std::fabs(x) < 1e-10);
  if (exponent) {
    int e2 = 0;
    double f = std::frexp(std::fabs(x), &e2);
    // 0.301029995 is log10(2), so this estimates the decimal exponent from the binary one,
    // truncated toward zero. For 2.5e12, e2 is 42, 12.64 becomes 12 and m is 2.5. For 1e-11, e2 is
    // -36, -10.84 becomes -10 and m is 0.1, which prints as 0.100000E-10.
    e10 = int(e2 * 0.301029995);
    m = std::ldexp(f, e2) / std::pow(10.0, e10);
    if (x < 0) m = -m;
  }
  // The six-digit fraction is rounded correctly and carries into the
  // integer part; a value that rounds to zero prints without a sign.
  // (std::to_chars writes the same correctly rounded digits as "%.6f" in the
  // C locale, without printf's cost on every cell.)
  char buf[64];
  // to_chars writes no terminator, so one byte is held back for it.
  auto written = std::to_chars(buf, buf + sizeof buf - 1, m, std::chars_format::fixed, 6);
  if (written.ec == std::errc()) *written.ptr = '\0';
  else std::snprintf(buf, sizeof buf, "%.6f", m);
  if (std::strcmp(buf, "-0.000000") == 0) std::strcpy(buf, "0.000000");
  std::string out = buf;
  // The exponent form is returned whole, whatever keep says.
  if (exponent) return out + "E" + std::to_string(e10);
  if (!keep) {
    // The cut comes after rounding: 2.7 gives 2, but 1.9999996 has already become 2.000000 and
    // gives 2 as well.
    out.resize(out.find('.'));
    if (out == "-0") out = "0";
  }
  return out;
}

std::string FormatInteger(TQLong value, unsigned maxDigits) {
  // Negated as unsigned, because the magnitude of INT32_MIN does not fit into a signed 32-bit
  // value.
  uint32_t magnitude = value < 0 ? uint32_t(0) - uint32_t(value) : uint32_t(value);
  std::string digits = std::to_string(magnitude);
  if (digits.size() > maxDigits) return {};
  return value < 0 ? "-" + digits : digits;
}

std::string MakeTempName(size_t size) {
  static std::atomic<uint32_t> counter{0};
  static const uint32_t salt = [] {
    std::random_device rd;
    return uint32_t(rd() % 1000000u);
  }();
  char buf[64];
  // Prefix, process id, random part and counter take 5 + 7 + 6 + 6 = 24 characters, so a size of
  // 25 keeps the name whole.
  std::snprintf(buf, sizeof buf, "$SQL_%07u%06u%06u", unsigned(getpid() % 10000000), unsigned(salt),
                unsigned(++counter % 1000000u));
  std::string name = buf;
  // Must come before size - 1, which would wrap around for 0.
  if (size == 0) return {};
  if (name.size() > size - 1) name.resize(size - 1);
  return name;
}

bool IsValidDate(int year, int month, int day) {
  if (year > 9999 || day <= 0 || month < 1 || month > 12) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int limit = days[month - 1];
  // 2000 is a leap year because 400 divides it; 1900 is not.
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) limit = 29;
  return day <= limit;
}

namespace {
// The number written in text[from, from + n): digits padded by blanks; -1 when
// any other character (or the end of the text) is met.
int Digits(const char* text, size_t len, size_t from, size_t n) {
  if (from + n > len) return -1;
  int v = 0;
  bool any = false;
  for (size_t i = from; i < from + n; ++i) {
    char c = text[i];
    // Blanks are skipped wherever they stand, so " 3" reads as 3; a field of blanks alone gives
    // -1.
    if (c == ' ') continue;
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
    any = true;
  }
  return any ? v : -1;
}
}  // namespace

bool IsDateConstant(const char* t) {
  if (!t) return false;
  size_t n = std::strlen(t);
  // The length test comes first so that positions 4 and 7 are inside the text.
  if (n < 10 || t[4] != '-' || t[7] != '-') return false;
  int y = Digits(t, n, 0, 4), m = Digits(t, n, 5, 2), d = Digits(t, n, 8, 2);
  // IsValidDate sets no lower bound for the year, so a year field that failed with -1 has to be
  // refused here.
  return y >= 0 && m >= 0 && d >= 0 && IsValidDate(y, m, d);
}

bool IsTimeConstant(const char* t) {
  if (!t) return false;
  size_t n = std::strlen(t);
  if (n != 8 || t[2] != ':' || t[5] != ':') return false;
  int h = Digits(t, n, 0, 2), m = Digits(t, n, 3, 2), s = Digits(t, n, 6, 2);
  return h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60;
}

bool IsTimestampConstant(const char* t) {
  if (!t || std::strlen(t) != 19 || t[10] != ' ') return false;
  std::string date(t, 10);
  // The rest after the blank is exactly the eight characters IsTimeConstant demands.
  return IsDateConstant(date.c_str()) && IsTimeConstant(t + 11);
}

bool IsPlainName(const std::string& text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  return text.find_first_of(" \t\r\n") == std::string::npos;
}

}  // namespace tqnsql
