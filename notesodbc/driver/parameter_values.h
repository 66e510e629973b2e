// The conversion of one bound parameter value (its C type and buffer) into
// the short text the engine reads for its marker under the parameter's SQL
// type, with the checks each pair of types calls for; the numeric range
// checks, which the result conversions use as well; and the text checks of
// numbers, dates, times and timestamps. Failures give the message-table id
// of their SQLSTATE (22001, 22003, 22005, 22008, 07006, S1090, S1C00).
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>

namespace tqnsql {

constexpr unsigned kMsgDataTruncated = 61593;       // 01004 (a warning)
constexpr unsigned kMsgRestrictedType = 61597;      // 07006
constexpr unsigned kMsgStringTruncation = 61604;    // 22001
constexpr unsigned kMsgOutOfRange = 61605;          // 22003
constexpr unsigned kMsgErrorInAssignment = 61606;   // 22005
constexpr unsigned kMsgInvalidDateTime = 61607;     // 22008
constexpr unsigned kMsgInvalidLength = 61642;       // S1090
constexpr unsigned kMsgNotCapable = 61658;          // S1C00

// One bound parameter as the conversion reads it.
struct ParamInput {
  SQLSMALLINT cType = SQL_C_DEFAULT;  // SQL_C_DEFAULT is replaced, for good, by the first conversion
  SQLSMALLINT sqlType = SQL_VARCHAR;
  SQLSMALLINT precision = 0;  // rewritten by the character and timestamp conversions
  SQLSMALLINT scale = 0;
  const void* value = nullptr;       // the caller's buffer
  const SQLLEN* indicator = nullptr;  // the caller's length/indicator, may be null
};

// The value as the engine reads it: NULL (SQL_NULL_DATA) or a text.
struct ParamValue {
  bool null = true;
  std::string text;
};

// Converts the parameter: 0 with the value in *out, or -1 with the message
// id in *message (out unchanged).
int ParamToText(ParamInput& p, ParamValue* out, unsigned* message);

// The digits of a number text: 1 well formed (digits and scale set), 0 a
// zero written with an exponent, -1 malformed (no digit at all, or anything
// but an optional sign, digits, one point and an exponent). The scale is the
// fraction's digits without its trailing zeros, moved by the exponent; the
// digit count is the integer digits (leading zeros skipped) plus the scale.
// significant (when given) counts the digits from the first non-zero one.
int CountNumberDigits(const char* text, int* digits, int* scale, int* significant = nullptr);

// Whether the value fits the SQL type with its precision and scale: 0 fits;
// 1 fits with a fraction cut (only when warnOnly is set; message 01004);
// -1 does not fit (message 22003, or 22001 for a cut without warnOnly, or
// 07006 for a date/time or unknown type).
int RangeCheckShort(int16_t value, SQLSMALLINT sqlType, unsigned* message, int precision, int scale, bool warnOnly);
int RangeCheckLong(int64_t value, SQLSMALLINT sqlType, unsigned* message, int precision, int scale, bool warnOnly);
int RangeCheckDouble(double value, SQLSMALLINT sqlType, unsigned* message, int precision, int scale, bool warnOnly);

// An optional '-' and then only digits and points.
bool IsDecimalText(const std::string& text);
// yyyy-mm-dd, a real calendar date.
bool IsDateText(const std::string& text);
// hh:mm:ss with hour 0-23, minute and second 0-59.
bool IsTimeText(const std::string& text);
// yyyy-mm-dd hh:mm:ss (a blank, tab, CR or LF between) with an optional
// fraction of up to six digits: 19 to 26 characters.
bool IsTimestampText(const std::string& text);

}  // namespace tqnsql
