// One result cell into the C type the caller asks for: the conversion table
// of character, integer, floating, date, time and timestamp columns into
// SQL_C_CHAR, the integer types, SQL_C_FLOAT, SQL_C_DOUBLE, SQL_C_DATE,
// SQL_C_TIME and SQL_C_TIMESTAMP, with the truncation warnings and the
// conversion errors (each followed by the record naming the column).
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "notesodbc/driver/driver.h"

namespace tqnsql {

namespace {

// Turns the current row's cell into the caller's C type and reports how that went.
// ConvertResultCell checks the reading order, deals with NULL and picks FromText, FromNumber or
// FromDateTime by the column's SQL type; these parse the text and write the buffer according to
// the C type. The converters post nothing themselves: they return an Outcome, from which
// ConvertResultCell sets the indicator, posts the records and chooses the return code. Between
// calls the statement's readMark and readOffsets remember which columns were read and how far,
// which is what lets a character column be fetched in pieces.
constexpr unsigned kMsgFieldError = 61591;   // "Error occurs on this field: %s"
constexpr unsigned kMsgTruncated = 61593;    // "01004: Data truncated"
constexpr unsigned kMsgRestricted = 61597;   // "07006: Restricted data type attribute violation"
constexpr unsigned kMsgOutOfRange = 61605;   // "22003: Numeric value out of range"
constexpr unsigned kMsgAssignment = 61606;   // "22005: Error in assignment"
constexpr unsigned kMsgBadDateTime = 61607;  // "22008: Data value is not a valid date, time or timestamp"
constexpr unsigned kMsgBadDate = 61661, kMsgBadTime = 61662, kMsgBadTimestamp = 61663;
constexpr unsigned kMsgTextLimit = 61666;    // "Data truncation for column %s: ..."

// What a converter answers: the bytes written and, when not plain success,
// the message and whether it is only a warning.
struct Outcome {
  // For character output this is the length that was left before any cut, so a caller with a small
  // buffer learns how much there was to fetch.
  SQLLEN length = 0;
  unsigned message = 0;
  bool warning = false;
};
Outcome Error(unsigned m) { return {0, m, false}; }

bool IsText(int16_t t) { return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR; }
// Decimal values go through FromText like character ones, but they are read once and not in
// pieces.
bool IsDecimalType(int16_t t) { return t == SQL_NUMERIC || t == SQL_DECIMAL; }

// Takes exactly n digits, with no sign or blank, and leaves *out alone on failure.
bool ReadDigits(const std::string& s, size_t at, size_t n, int* out) {
  if (at + n > s.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

bool DaysFit(int y, int m, int d) {
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1 || d > days[m - 1]) return false;
  // The table allows 29 days in February, and this line settles the leap year: 2000-02-29 passes,
  // 1900-02-29 does not.
  if (m == 2 && d == 29) return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return true;
}

// Only the first ten characters are examined, so a caller that wants nothing after the date must
// check the size itself. The size test comes first because the separators are then read by index.
bool ParseDateText(const std::string& s, SQL_DATE_STRUCT* d) {
  int y, m, dd;
  if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !ReadDigits(s, 0, 4, &y) || !ReadDigits(s, 5, 2, &m) ||
      !ReadDigits(s, 8, 2, &dd) || !DaysFit(y, m, dd))
    return false;
  d->year = SQLSMALLINT(y);
  d->month = SQLUSMALLINT(m);
  d->day = SQLUSMALLINT(dd);
  return true;
}

// Like the date parser, this ignores what follows its eight characters.
bool ParseTimeText(const std::string& s, SQL_TIME_STRUCT* t) {
  int h, m, sec;
  if (s.size() < 8 || s[2] != ':' || s[5] != ':' || !ReadDigits(s, 0, 2, &h) || !ReadDigits(s, 3, 2, &m) ||
      !ReadDigits(s, 6, 2, &sec) || h > 23 || m > 59 || sec > 59)
    return false;
  t->hour = SQLUSMALLINT(h);
  t->minute = SQLUSMALLINT(m);
  t->second = SQLUSMALLINT(sec);
  return true;
}

// "YYYY-MM-DD HH:MM:SS" with an optional fraction of up to nine digits.
bool ParseTimestampText(const std::string& s, SQL_TIMESTAMP_STRUCT* ts) {
  SQL_DATE_STRUCT d{};
  SQL_TIME_STRUCT t{};
  if (s.size() < 19 || s[10] != ' ' || !ParseDateText(s.substr(0, 10), &d) || !ParseTimeText(s.substr(11, 8), &t))
    return false;
  SQLUINTEGER fraction = 0;
  if (s.size() > 19) {
    // A point with no digit after it is refused; 29 is 19 characters, the point and nine digits.
    if (s[19] != '.' || s.size() == 20 || s.size() > 29) return false;
    std::string digits = s.substr(20);
    for (char c : digits)
      if (c < '0' || c > '9') return false;
    // Padding on the right gives billionths of a second: .5 becomes 500000000 and .025 becomes
    // 25000000.
    digits.resize(9, '0');
    fraction = SQLUINTEGER(std::strtoul(digits.c_str(), nullptr, 10));
  }
  *ts = {d.year, d.month, d.day, t.hour, t.minute, t.second, fraction};
  return true;
}

// The number a text holds, with how many significant digits it gives;
// false when it is no number.
bool TextNumber(const std::string& s, double* v, int* significant) {
  const char* p = s.c_str();
  char* end = nullptr;
  *v = std::strtod(p, &end);
  while (end && *end == ' ') ++end;
  if (end == p || *end) return false;
  int n = 0;
  bool leading = true;
  // Signs, the point and leading zeros are not counted, and the exponent ends the count: 0.00120
  // has three significant digits, 1, 2 and 0.
  for (const char* q = p; q < end && *q != 'e' && *q != 'E'; ++q) {
    if (*q < '0' || *q > '9') continue;
    if (leading && *q == '0') continue;
    leading = false;
    ++n;
  }
  *significant = n;
  // strtod also reads inf and nan and turns 1e999 into infinity; those are refused here.
  return std::isfinite(*v);
}

template <typename T>
void Put(SQLPOINTER buf, T v) {
  // memcpy is used because the caller's buffer need not be aligned for T. With a null buffer
  // nothing is written, yet the converters still report the length.
  if (buf) std::memcpy(buf, &v, sizeof v);
}

// A number into an integer C type: out of range 22003; a fraction is cut with 01004.
Outcome IntegerOut(double v, SQLSMALLINT cType, SQLPOINTER buf) {
  double lo, hi;
  size_t size;
  switch (cType) {
    case SQL_C_SHORT: case SQL_C_SSHORT: lo = -32768, hi = 32767, size = 2; break;
    case SQL_C_USHORT: lo = 0, hi = 65535, size = 2; break;
    case SQL_C_ULONG: lo = 0, hi = 4294967295.0, size = 4; break;
    // Covers SQL_C_LONG and SQL_C_SLONG, and whatever else FromNumber passes on through its own
    // default.
    default: lo = -2147483648.0, hi = 2147483647.0, size = 4; break;
  }
  // The range is tested after the cut, so 32767.9 fits a short as 32767 with a warning, and -0.5
  // fits an unsigned type as 0.
  double cut = std::trunc(v);
  if (cut < lo || cut > hi) return Error(kMsgOutOfRange);
  if (size == 2) {
    if (cType == SQL_C_USHORT) Put(buf, SQLUSMALLINT(cut));
    else Put(buf, SQLSMALLINT(cut));
  } else {
    if (cType == SQL_C_ULONG) Put(buf, SQLUINTEGER(cut));
    else Put(buf, SQLINTEGER(cut));
  }
  Outcome o{SQLLEN(size)};
  if (cut != v) o.message = kMsgTruncated, o.warning = true;
  return o;
}

Outcome FloatOut(double v, SQLPOINTER buf) {
  double m = std::fabs(v);
  // A non-zero value below the smallest normal float is out of range too, so 1e-40 is refused just
  // as 1e39 is.
  if (m > FLT_MAX || (m != 0 && m < FLT_MIN)) return Error(kMsgOutOfRange);
  Put(buf, SQLREAL(v));
  return {4};
}

// A text into the caller's character buffer, from offset on. A cut is 01004:
// a warning, or an error where whole values are due (numbers).
Outcome CharOut(const std::string& text, size_t from, SQLPOINTER buf, SQLLEN max, bool cutIsError, size_t* written) {
  size_t left = from < text.size() ? text.size() - from : 0;
  *written = 0;
  Outcome o{SQLLEN(left)};
  // A null buffer only asks for the length. written stays 0, so the read position of a character
  // column does not move.
  if (!buf) return o;
  // The terminator needs a byte of its own: five characters in a five-byte buffer are already a
  // cut.
  if (max <= 0 || left >= size_t(max)) {
    // Returns before anything is copied, since the leading digits of a number would read as a
    // different value.
    if (cutIsError) return Error(kMsgTruncated);
    o.message = kMsgTruncated;
    o.warning = true;
  }
  // There is no room even for the terminator, so the buffer is left untouched.
  if (max <= 0) return o;
  size_t n = std::min(left, size_t(max - 1));
  std::memcpy(buf, text.data() + from, n);
  static_cast<char*>(buf)[n] = 0;
  *written = n;
  return o;
}

// Character and decimal columns both take the default branch and are delivered as text.
SQLSMALLINT DefaultCType(int16_t sqlType) {
  switch (sqlType) {
    case SQL_INTEGER: return SQL_C_LONG;
    case SQL_SMALLINT: return SQL_C_SHORT;
    case SQL_FLOAT: case SQL_DOUBLE: return SQL_C_DOUBLE;
    case SQL_REAL: return SQL_C_FLOAT;
    case SQL_DATE: return SQL_C_DATE;
    case SQL_TIME: return SQL_C_TIME;
    case SQL_TIMESTAMP: return SQL_C_TIMESTAMP;
    default: return SQL_C_CHAR;
  }
}

bool IsIntegerC(SQLSMALLINT c) {
  return c == SQL_C_LONG || c == SQL_C_SLONG || c == SQL_C_ULONG || c == SQL_C_SHORT || c == SQL_C_SSHORT ||
         c == SQL_C_USHORT;
}

// A cell of a character or decimal column.
Outcome FromText(const std::string& text, size_t from, SQLSMALLINT cType, SQLPOINTER buf, SQLLEN max,
                 size_t* written) {
  // Only this branch reads from an offset and sets written; the others convert the whole text.
  if (cType == SQL_C_CHAR) return CharOut(text, from, buf, max, false, written);
  if (IsIntegerC(cType) || cType == SQL_C_FLOAT || cType == SQL_C_DOUBLE) {
    double v = 0;
    int significant = 0;
    if (!TextNumber(text, &v, &significant)) return Error(kMsgAssignment);
    if (IsIntegerC(cType)) return IntegerOut(v, cType, buf);
    if (cType == SQL_C_FLOAT) {
      Outcome o = FloatOut(v, buf);
      // A float holds about seven decimal digits, so 123456789 is delivered with 01004. The double
      // below has the same rule with 15 digits.
      if (!o.message && significant > 7) o.message = kMsgTruncated, o.warning = true;
      return o;
    }
    Put(buf, SQLDOUBLE(v));
    Outcome o{8};
    if (significant > 15) o.message = kMsgTruncated, o.warning = true;
    return o;
  }
  if (cType == SQL_C_DATE) {
    SQL_DATE_STRUCT d{};
    // The size test refuses a text that goes on after the date, which the parser alone would
    // accept.
    if (!ParseDateText(text, &d) || text.size() != 10) return Error(kMsgBadDateTime);
    Put(buf, d);
    return {SQLLEN(sizeof d)};
  }
  if (cType == SQL_C_TIME) {
    SQL_TIME_STRUCT t{};
    if (!ParseTimeText(text, &t) || text.size() != 8) return Error(kMsgBadDateTime);
    Put(buf, t);
    return {SQLLEN(sizeof t)};
  }
  // What has not matched so far is treated as SQL_C_TIMESTAMP, so callers must have turned away
  // unknown C types before this.
  SQL_TIMESTAMP_STRUCT ts{};
  if (text.size() < 19) return Error(kMsgBadTimestamp);
  if (!ParseTimestampText(text, &ts)) return Error(kMsgBadDateTime);
  Put(buf, ts);
  return {SQLLEN(sizeof ts)};
}

// A cell of an INTEGER, SMALLINT, FLOAT, DOUBLE or REAL column.
Outcome FromNumber(double v, const std::string& text, int16_t sqlType, SQLSMALLINT cType, SQLPOINTER buf, SQLLEN max) {
  const bool integer = sqlType == SQL_INTEGER || sqlType == SQL_SMALLINT;
  switch (cType) {
    case SQL_C_CHAR: {
      size_t written = 0;
      return CharOut(text, 0, buf, max, true, &written);
    }
    case SQL_C_FLOAT: return FloatOut(v, buf);
    case SQL_C_DOUBLE: Put(buf, SQLDOUBLE(v)); return {8};
    case SQL_C_DATE: case SQL_C_TIME: case SQL_C_TIMESTAMP: return Error(kMsgRestricted);
    default: {
      Outcome o = IntegerOut(v, cType, buf);
      // The fraction warning is meant for floating columns; for INTEGER and SMALLINT it is
      // dropped.
      if (integer && o.warning) o.message = 0, o.warning = false;
      return o;
    }
  }
}

Outcome FromDateTime(const std::string& text, int16_t sqlType, SQLSMALLINT cType, SQLPOINTER buf, SQLLEN max) {
  // Short texts are caught first and get the message of their own type in place of the general
  // 22008.
  if (sqlType == SQL_DATE && text.size() < 10) return Error(kMsgBadDate);
  if (sqlType == SQL_TIME && text.size() < 8) return Error(kMsgBadTime);
  switch (cType) {
    case SQL_C_CHAR: {
      // The text without a fraction, plus the terminator: 10, 8 or 19 characters and one byte. A
      // timestamp with a fraction therefore fits 20 bytes with a truncation warning, while 19
      // bytes give 22003.
      const SQLLEN need = sqlType == SQL_DATE ? 11 : sqlType == SQL_TIME ? 9 : 20;
      if (buf && max < need) return Error(kMsgOutOfRange);
      size_t written = 0;
      return CharOut(text, 0, buf, max, false, &written);
    }
    case SQL_C_DATE: {
      if (sqlType == SQL_TIME) return Error(kMsgRestricted);
      SQL_DATE_STRUCT d{};
      if (!ParseDateText(text.substr(0, 10), &d)) return Error(kMsgBadDateTime);
      Put(buf, d);
      Outcome o{SQLLEN(sizeof d)};
      // A timestamp loses its time of day here, and the warning is given even when that time is
      // midnight.
      if (sqlType == SQL_TIMESTAMP) o.message = kMsgTruncated, o.warning = true;
      return o;
    }
    case SQL_C_TIME: {
      if (sqlType == SQL_DATE) return Error(kMsgRestricted);
      SQL_TIME_STRUCT t{};
      // From 2024-03-05 14:30:00 the eight characters at position 11 give 14:30:00. A timestamp
      // text too short to hold a time counts as midnight.
      std::string part = sqlType == SQL_TIME ? text : text.size() >= 19 ? text.substr(11, 8) : "00:00:00";
      if (!ParseTimeText(part, &t)) return Error(kMsgBadDateTime);
      Put(buf, t);
      Outcome o{SQLLEN(sizeof t)};
      if (sqlType == SQL_TIMESTAMP) o.message = kMsgTruncated, o.warning = true;
      return o;
    }
    case SQL_C_TIMESTAMP: {
      SQL_TIMESTAMP_STRUCT ts{};
      if (sqlType == SQL_DATE) {
        SQL_DATE_STRUCT d{};
        if (!ParseDateText(text.substr(0, 10), &d)) return Error(kMsgBadDateTime);
        // The time fields keep the zeros ts was initialised with, so a date becomes midnight of
        // that day.
        ts.year = d.year, ts.month = d.month, ts.day = d.day;
      } else if (sqlType == SQL_TIME) {
        // A time of day has no date: the zero date carries it.
        SQL_TIME_STRUCT t{};
        if (!ParseTimeText(text, &t)) return Error(kMsgBadDateTime);
        ts.hour = t.hour, ts.minute = t.minute, ts.second = t.second;
      } else {
        // An overlong text is told apart from a malformed one: 61663 here, 22008 from the parse.
        if (text.size() > 29) return Error(kMsgBadTimestamp);
        if (!ParseTimestampText(text, &ts)) return Error(kMsgBadDateTime);
      }
      Put(buf, ts);
      return {SQLLEN(sizeof ts)};
    }
    default:
      return Error(kMsgRestricted);
  }
}

}  // namespace

bool KnownResultCType(SQLSMALLINT c) {
  switch (c) {
    case SQL_C_DEFAULT: case SQL_C_CHAR: case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_SHORT:
    case SQL_C_SSHORT: case SQL_C_USHORT: case SQL_C_FLOAT: case SQL_C_DOUBLE: case SQL_C_DATE: case SQL_C_TIME:
    case SQL_C_TIMESTAMP:
      return true;
    default:
      return false;
  }
}

// Shares no type with KnownResultCType, so a caller can tell a type that exists but is not offered
// from one that is unknown.
bool NotCapableResultCType(SQLSMALLINT c) {
  return c == SQL_C_BINARY || c == SQL_C_BIT || c == SQL_C_TINYINT || c == SQL_C_STINYINT || c == SQL_C_UTINYINT;
}

// col counts from zero and must be a valid column, and currentRow must stand on a fetched row,
// because both index without a check.
SQLRETURN ConvertResultCell(StmtRecord* s, size_t col, SQLSMALLINT cType, SQLPOINTER buf, SQLLEN max, SQLLEN* ind) {
  const ResultColumn& rc = s->columns[col];
  const Cell& cell = s->rows[size_t(s->currentRow)][col];
  if (cType == SQL_C_DEFAULT) cType = DefaultCType(rc.sqlType);
  const bool pieces = IsText(rc.sqlType);
  // Columns are read in ascending order; a character column may be read
  // again for its next piece, any other once per row.
  if (col + 1 < s->readMark) {
    PostTo(s->errors, 1, 61634);
    return SQL_ERROR;
  }
  // Outside character columns the offset serves only as a mark that the column was read.
  if (!pieces && s->readOffsets[col] > 0) {
    PostTo(s->errors, 1, 61634);
    return SQL_ERROR;
  }
  // The mark counts from one: after column index 2 it is 3, so index 1 is refused while index 2
  // may come again for its next piece. The last column leaves the mark as it is.
  if (col + 1 < s->columns.size()) s->readMark = col + 1;
  if (cell.null) {
    if (pieces && s->readOffsets[col] > 0) return SQL_NO_DATA_FOUND;
    // NULL can only be reported through the indicator, so a missing one is an error.
    if (!ind) {
      PostTo(s->errors, 1, 61638);
      return SQL_ERROR;
    }
    *ind = SQL_NULL_DATA;
    s->readOffsets[col] = 1;
    return SQL_SUCCESS;
  }
  const std::string text = cell.isNumber ? std::to_string(cell.number) : cell.text;
  Outcome o;
  unsigned warnLimit = 0;
  if (pieces) {
    size_t from = s->readOffsets[col];
    // The first test lets an empty value through once; its offset is then 1 and the next call ends
    // here.
    if (from > 0 && from >= text.size()) return SQL_NO_DATA_FOUND;
    const size_t limit = rc.sqlType == SQL_LONGVARCHAR ? s->dbc->limits.maxLongVarcharLen : s->dbc->limits.maxVarcharLen;
    // A text that reaches the connection's limit may have been cut to it, so the first piece
    // carries a warning. Catalog results are exempt.
    if (from == 0 && !s->catalogResult && text.size() >= limit) warnLimit = kMsgTextLimit;
    size_t written = 0;
    o = FromText(text, from, cType, buf, max, &written);
    if (cType == SQL_C_CHAR) {
      // Twelve characters read through a five-byte buffer come as three pieces of four, with 12, 8
      // and 4 in the indicator; the third succeeds without a warning and a fourth call finds no
      // data.
      s->readOffsets[col] = from + written;
      // An empty value is read once.
      if (text.empty()) s->readOffsets[col] = 1;
    } else {
      // Any other C type uses up the whole value, even when its conversion fails; the added one
      // keeps the offset above zero for an empty text.
      s->readOffsets[col] = text.size() + 1;
    }
    // A message from the conversion itself takes precedence over the limit warning.
    if (!o.message && warnLimit) o.message = warnLimit, o.warning = true;
  } else {
    // Set before converting, so a failed attempt counts as the one read.
    s->readOffsets[col] = 1;
    if (IsDecimalType(rc.sqlType)) {
      size_t written = 0;
      o = FromText(text, 0, cType, buf, max, &written);
    } else if (rc.sqlType == SQL_DATE || rc.sqlType == SQL_TIME || rc.sqlType == SQL_TIMESTAMP) {
      o = FromDateTime(text, rc.sqlType, cType, buf, max);
    } else {
      // A cell held as text is parsed even when SQL_C_CHAR is asked for, so a malformed number
      // gives 22005 there too.
      double v = cell.isNumber ? double(cell.number) : 0;
      int significant = 0;
      if (!cell.isNumber && !TextNumber(text, &v, &significant)) {
        o = Error(kMsgAssignment);
      } else {
        // A floating value that does not read back as a number is NULL.
        if (!std::isfinite(v) && cType != SQL_C_CHAR) {
          if (ind) *ind = SQL_NULL_DATA;
          return SQL_SUCCESS;
        }
        o = FromNumber(v, text, rc.sqlType, cType, buf, max);
      }
    }
  }
  // On an error the indicator keeps what the caller had in it; after a warning it holds the
  // length.
  if (ind && (o.message == 0 || o.warning)) *ind = o.length;
  if (!o.message) return SQL_SUCCESS;
  const int32_t native = o.warning ? 0 : 1;
  // Two records go out in this order: the condition, then the column's name. Only the limit
  // message takes an argument, the column's number counted from one.
  PostTo(s->errors, native, o.message, o.message == kMsgTextLimit ? std::to_string(col + 1) : "");
  PostTo(s->errors, native, kMsgFieldError, rc.name);
  return o.warning ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
}

}  // namespace tqnsql
