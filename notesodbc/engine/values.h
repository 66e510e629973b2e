// The engine's value helpers: classes of SQL and C types, integer and floating
// texts read and written, date, time and timestamp constants, plain names and
// the names of temporary objects. None keeps state of its own except the
// temporary-name counter.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tqnsql {

using TQLong = int32_t;

// SQL type classes (ODBC 2 codes).
bool IsNumericType(int16_t sqlType);    // 2 .. 8
bool IsCharType(int16_t sqlType);       // CHAR, VARCHAR, LONG VARCHAR
bool IsShortCharType(int16_t sqlType);  // CHAR, VARCHAR
bool IsDateTimeType(int16_t sqlType);   // DATE, TIME, TIMESTAMP
// The eight C buffer types of a fixed length.
bool IsFixedCType(int16_t cType);
// A character type meets a date/time type, or a date/time type meets itself
// or a character type.
bool IsDateTimeCompatible(int16_t a, int16_t b);

enum ParseIntResult { kNotInteger = 0, kInteger = 1, kFractionFollows = 2 };
// Leading blanks and one sign, then digits; a '.' ends the number (2 when
// anything follows it). A value outside 32 bits is no integer (0).
int ParseIntText(const char* text, TQLong* value);
// 1 when the whole text (leading blanks allowed, nothing after it) is a finite
// floating number; 0 for an empty text, garbage, trailing blanks, overflow or
// underflow to zero of a non-zero text.
int ParseFloatText(const char* text, double* value);

// "ip.ffffff" with the fraction rounded to six digits (carried into the
// integer part when it rounds up to a whole); keep == false gives the integer
// part only. Values beyond 1e10 or below 1e-10 print as "m.ffffffEe".
std::string FormatFloat(double x, bool keep);
// Decimal text of value, or "" when |value| needs more than maxDigits digits.
std::string FormatInteger(TQLong value, unsigned maxDigits);

// "$SQL_" and digits, at most size - 1 characters: unique within the process
// (a counter) and across processes (the process id and a per-process random
// part), so concurrent statements and clients never share a temporary name.
std::string MakeTempName(size_t size);

bool IsValidDate(int year, int month, int day);
// yyyy-mm-dd by its positions (the length is not checked: callers that need
// the full form also require 10 characters).
bool IsDateConstant(const char* text);
// hh:mm:ss, at most 8 characters.
bool IsTimeConstant(const char* text);
// yyyy-mm-dd hh:mm:ss, exactly 19 characters.
bool IsTimestampConstant(const char* text);

// Not empty, no leading digit, no blank, tab, CR or LF.
bool IsPlainName(const std::string& text);

}  // namespace tqnsql
