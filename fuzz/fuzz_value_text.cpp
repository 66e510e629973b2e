// The value helpers' text readers on arbitrary text: the fixed-position date
// and time parsers, the conversion of a text into every buffer type (into a
// buffer of exactly the size the type needs, so an overrun shows), text and
// binary comparisons and the list walker.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/tqserverutil/tqvalue.h"

namespace {

// Passes one input through the date and time readers, a conversion to each listed type and back to
// text, two comparisons, the list walker and the trimmer. Results are mostly thrown away: a run
// fails on a bad memory access or on a list walk that does not end. The sizes given here decide
// how much room each conversion gets.
std::size_t BufferBytes(short type) {
  switch (type) {
    case TQ_TYPE_INTEGER: return 4;
    case TQ_TYPE_SMALLINT: return 2;
    case TQ_TYPE_BIGINT: return 8;
    case TQ_TYPE_REAL: return 4;
    // bits and tiny integers live in 8-byte floating buffers
    case TQ_TYPE_TINYINT:
    case TQ_TYPE_BIT:
    case TQ_TYPE_FLOAT:
    case TQ_TYPE_DOUBLE:
    case TQ_TYPE_NUMERIC:
    case TQ_TYPE_DECIMAL: return 8;
    case TQ_TYPE_DATE:
    case TQ_TYPE_TYPE_DATE: return sizeof(TQDate);
    case TQ_TYPE_TIME:
    case TQ_TYPE_TYPE_TIME: return sizeof(TQTime);
    case TQ_TYPE_TIMESTAMP:
    case TQ_TYPE_TYPE_TIMESTAMP: return sizeof(TQTimestamp);
    // Text and binary types have no fixed size; they get 32 bytes, and the same number is passed
    // to the conversion, so longer input meets the limit.
    default: return 32;
  }
}

// A type missing from this list is never converted here. One added to it also needs a case in
// BufferBytes unless 32 bytes suit it.
constexpr short kTypes[] = {TQ_TYPE_CHAR,      TQ_TYPE_NUMERIC,        TQ_TYPE_DECIMAL,        TQ_TYPE_INTEGER,
                            TQ_TYPE_SMALLINT,  TQ_TYPE_FLOAT,          TQ_TYPE_REAL,           TQ_TYPE_DOUBLE,
                            TQ_TYPE_DATE,      TQ_TYPE_TIME,           TQ_TYPE_TIMESTAMP,      TQ_TYPE_VARCHAR,
                            TQ_TYPE_TYPE_DATE, TQ_TYPE_TYPE_TIME,      TQ_TYPE_TYPE_TIMESTAMP, TQ_TYPE_LONGVARCHAR,
                            TQ_TYPE_BINARY,    TQ_TYPE_VARBINARY,      TQ_TYPE_BIGINT,         TQ_TYPE_TINYINT,
                            TQ_TYPE_BIT};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // The three readers below stop at the first zero byte, while the conversions and comparisons get
  // the full size.
  const char* z = text.c_str();

  TQDate d;
  TQTime t;
  TQTimestamp ts;
  GetSQLCDate(z, &d);
  GetSQLCTime(z, &t);
  GetSQLCTimestamp(z, &ts);

  for (short type : kTypes) {
    std::size_t n = BufferBytes(type);
    // make_unique zeroes the array, so strlen below finds an end even if the conversion writes
    // nothing.
    auto dest = std::make_unique<unsigned char[]>(n);
    ConvertFieldValue(text.data(), TQ_TYPE_VARCHAR, static_cast<TQLen>(text.size()), dest.get(), type, n);
    // For text types the length is measured in the converted buffer, so the conversion must leave
    // a terminator inside it. Other types pass their full size.
    std::string back = ValueToText(dest.get(), type, static_cast<TQLen>(TQIsTextType(type) ? std::strlen(
                                                                                                  reinterpret_cast<char*>(dest.get()))
                                                                                            : n));
    (void)back;
  }

  // An odd size gives the second half the extra byte: 5 splits into 2 and 3.
  std::size_t half = size / 2;
  CompareValue(text.data(), TQ_TYPE_VARCHAR, static_cast<TQLen>(half), text.data() + half, TQ_TYPE_VARCHAR,
               static_cast<TQLen>(size - half), TQ_TYPE_VARCHAR, 1);
  CompareValue(text.data(), TQ_TYPE_BINARY, static_cast<TQLen>(half), text.data() + half, TQ_TYPE_BINARY,
               static_cast<TQLen>(size - half), TQ_TYPE_BINARY, 0);

  std::string element;
  std::size_t pos = 0, count = 0;
  // Each successful call moves pos forward by at least one, so a list of n bytes has at most n
  // elements; a higher count means the walker is stuck.
  while (GetNextElement(text, pos, element, ';'))
    if (++count > size + 1) __builtin_trap();

  // TrimValue writes its terminator into the text, so it works on a copy.
  std::string trimmed = text;
  TQLen len = 0;
  TrimValue(trimmed.data(), &len);
  return 0;
}
