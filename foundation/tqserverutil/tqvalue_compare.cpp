// Three-way comparison of two column values.
#include <cstring>

#include "foundation/tqserverutil/tqvalue.h"
#include "foundation/tqserverutil/tqvalue_internal.h"

using namespace tqvalue;

namespace {

// Orders two column values in the class that compareType names, whatever types their own buffers
// have. CompareValue deals with NULLs, then brings both sides to a common form: trimmed text, a
// 64-bit integer or double, a timestamp record, or raw bytes. Sign and Three turn the outcome into
// -1, 0 or 1. Nothing is kept between calls.
int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

template <class T>
int Three(const T& a, const T& b) {
  // When neither side is less, the result is 0, which also covers a NaN on either side.
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Byte-wise comparison of whole texts: UTF-8 byte order is code-point order.
int CompareBytes(std::string_view a, std::string_view b) {
  int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return Sign(c);
  // With a common prefix the shorter text is lower: "ab" against "abc" ties on two bytes, then 2 <
  // 3 gives -1.
  return Three(a.size(), b.size());
}

std::string TextForCompare(const void* v, short type, TQLen length) {
  std::string s = TQIsTextType(type) ? std::string(TextOf(v, length)) : ValueToText(v, type, length);
  return s;
}

void TrimRight(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

bool IsIntegerType(short t) { return t == TQ_TYPE_INTEGER || t == TQ_TYPE_SMALLINT || t == TQ_TYPE_BIGINT; }

int CompareNumbers(const void* v1, short t1, TQLen l1, const void* v2, short t2, TQLen l2) {
  // Integers stay integers, because a double would merge neighbours above 2^53.
  if (IsIntegerType(t1) && IsIntegerType(t2)) {
    std::int64_t a = 0, b = 0;
    ToInt64(v1, t1, l1, a);
    ToInt64(v2, t2, l2, b);
    return Three(a, b);
  }
  double a = 0, b = 0;
  // A type without a numeric reading, such as a date, counts as 0.
  if (!ToDouble(v1, t1, l1, a)) a = 0;
  if (!ToDouble(v2, t2, l2, b)) b = 0;
  return Three(a, b);
}

}  // namespace

int CompareValue(const void* value1, short type1, TQLen length1, const void* value2, short type2,
                 TQLen length2, short compareType, int withFraction) {
  // A null pointer is a NULL too, whatever its length says.
  bool null1 = length1 == TQ_NULL_DATA || !value1;
  bool null2 = length2 == TQ_NULL_DATA || !value2;
  if (null1 && null2) return 0;

  if (TQIsTextType(compareType)) {
    std::string a, b;
    // A NULL side stays an empty string, and trimming makes a text of spaces empty as well, so
    // these all compare equal.
    if (!null1) a = TextForCompare(value1, type1, length1), TrimRight(a);
    if (!null2) b = TextForCompare(value2, type2, length2), TrimRight(b);
    // A NULL and an empty text are the same to the sources that do not keep them apart.
    return CompareBytes(a, b);
  }

  // Every other class: the NULL state decides first, never the buffer's stale bytes.
  if (null1 != null2) return null1 ? -1 : 1;

  switch (compareType) {
    case TQ_TYPE_NUMERIC: case TQ_TYPE_DECIMAL: case TQ_TYPE_INTEGER: case TQ_TYPE_SMALLINT:
    case TQ_TYPE_FLOAT: case TQ_TYPE_REAL: case TQ_TYPE_DOUBLE: case TQ_TYPE_BIT:
    case TQ_TYPE_TINYINT: case TQ_TYPE_BIGINT:
      return CompareNumbers(value1, type1, length1, value2, type2, length2);
    case TQ_TYPE_DATE: case TQ_TYPE_TYPE_DATE:
    case TQ_TYPE_TIME: case TQ_TYPE_TYPE_TIME:
    case TQ_TYPE_TIMESTAMP: case TQ_TYPE_TYPE_TIMESTAMP: {
      TQTimestamp a, b;
      // Parts a source lacks are zero, so a plain date in the timestamp class counts as midnight.
      // The parse result is not asked for: a malformed text compares by the parts that were read.
      ToTimestamp(value1, type1, length1, a, nullptr);
      ToTimestamp(value2, type2, length2, b, nullptr);
      // A timestamp class sets both flags, a date or time class just its own.
      bool date = !IsTimeType(compareType), time = !IsDateType(compareType);
      if (date) {
        if (int c = Three(a.year, b.year)) return c;
        if (int c = Three(a.month, b.month)) return c;
        if (int c = Three(a.day, b.day)) return c;
      }
      if (time) {
        if (int c = Three(a.hour, b.hour)) return c;
        if (int c = Three(a.minute, b.minute)) return c;
        if (int c = Three(a.second, b.second)) return c;
      }
      if (IsTimestampType(compareType) && withFraction) return Three(a.fraction, b.fraction);
      return 0;
    }
    case TQ_TYPE_BINARY: case TQ_TYPE_VARBINARY: case TQ_TYPE_LONGVARBINARY: {
      if (TQIsBinaryType(type1) && TQIsBinaryType(type2)) {
        // Hexadecimal text preserves byte order, so the bytes compare directly.
        std::string_view a(static_cast<const char*>(value1), length1 > 0 ? static_cast<std::size_t>(length1) : 0);
        std::string_view b(static_cast<const char*>(value2), length2 > 0 ? static_cast<std::size_t>(length2) : 0);
        return CompareBytes(a, b);
      }
      // With one side not binary, bytes compare as upper-case hexadecimal text: the byte 0x01
      // equals the text "01". Spaces are not trimmed here.
      return CompareBytes(TextForCompare(value1, type1, length1), TextForCompare(value2, type2, length2));
    }
    default:
      return 0;
  }
}
