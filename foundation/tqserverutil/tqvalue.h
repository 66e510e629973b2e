// Value helpers shared by the kernel and the drivers: moving values between
// buffers of different types, comparing two values of a column, start values
// of empty buffers, fixed-position date and time texts, list walking.
//
// A value is a buffer, an ODBC type code and a length; the length
// TQ_NULL_DATA (-1) means NULL, TQ_NTS (-3) a zero-terminated text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/ctqutils/tqtypes.h"

// ODBC type codes as the value buffers use them.
enum TQValueType : short {
  TQ_TYPE_CHAR = 1,
  TQ_TYPE_NUMERIC = 2,
  TQ_TYPE_DECIMAL = 3,
  TQ_TYPE_INTEGER = 4,
  TQ_TYPE_SMALLINT = 5,
  TQ_TYPE_FLOAT = 6,
  TQ_TYPE_REAL = 7,
  TQ_TYPE_DOUBLE = 8,
  TQ_TYPE_DATE = 9,
  TQ_TYPE_TIME = 10,
  TQ_TYPE_TIMESTAMP = 11,
  TQ_TYPE_VARCHAR = 12,
  TQ_TYPE_TYPE_DATE = 91,
  TQ_TYPE_TYPE_TIME = 92,
  TQ_TYPE_TYPE_TIMESTAMP = 93,
  TQ_TYPE_LONGVARCHAR = -1,
  TQ_TYPE_BINARY = -2,
  TQ_TYPE_VARBINARY = -3,
  TQ_TYPE_LONGVARBINARY = -4,
  TQ_TYPE_BIGINT = -5,
  TQ_TYPE_TINYINT = -6,
  TQ_TYPE_BIT = -7,
};

inline constexpr TQLen TQ_NTS = -3;

// Layout-compatible with the ODBC date, time and timestamp structures.
struct TQDate {
  std::int16_t year;
  std::uint16_t month;
  std::uint16_t day;
};
struct TQTime {
  std::uint16_t hour;
  std::uint16_t minute;
  std::uint16_t second;
};
struct TQTimestamp {
  std::int16_t year;
  std::uint16_t month;
  std::uint16_t day;
  std::uint16_t hour;
  std::uint16_t minute;
  std::uint16_t second;
  std::uint32_t fraction;  // billionths of a second
};

bool TQIsTextType(short type);
bool TQIsBinaryType(short type);
bool TQIsDoubleType(short type);  // buffers holding an 8-byte floating value

// Converts one value into the destination buffer of destSize bytes. Text
// results always end with a zero byte within destSize. Returns 0, or -1 when
// the source text is not a valid value of the destination type (the
// destination then holds the cleared record). Pairs without a conversion
// leave the destination untouched and return 0.
TQLong ConvertFieldValue(const void* src, short srcType, TQLen srcLength, void* dest, short destType,
                         std::size_t destSize);

// The value as text, whole (no buffer limit): text as stored, numbers and
// dates in the conversion's text forms, bytes as upper-case hexadecimal.
std::string ValueToText(const void* value, short type, TQLen length);

// Three-way comparison (-1, 0, 1) of two values in the class of compareType.
// Whole values are compared. Two NULLs are equal and a NULL is below any
// other value; in the text class a NULL also equals an empty text, since
// several sources do not keep the two apart.
int CompareValue(const void* value1, short type1, TQLen length1, const void* value2, short type2,
                 TQLen length2, short compareType, int withFraction);

// Fixed-position parsing. Date and timestamp: 0 valid, -1 malformed or not a
// calendar date (the record keeps what was read). Time: 1 read, -1 malformed.
int GetSQLCDate(const char* text, TQDate* date);
int GetSQLCTime(const char* text, TQTime* time);
int GetSQLCTimestamp(const char* text, TQTimestamp* ts);
bool IsValidDate(int year, int month, int day);

// Writes the start value of an empty buffer: for numbers the lowest value of
// the buffer's type, so that every stored value compares above it.
void InitFieldValue(void* buffer, short type);

// Removes trailing spaces in place; stores the remaining length when asked.
void TrimValue(char* text, TQLen* length);

// Walks a separated list: pos starts at 0, each call delivers the next
// element (empty elements included: "a;;b" gives "a", "", "b"); false when
// the list is exhausted. A separator at the very end adds no element.
bool GetNextElement(std::string_view list, std::size_t& pos, std::string& element, char separator);
