// Value conversion, comparison, start values and list walking across SQL types.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/tqserverutil/tqvalue.h"

namespace {

// Pins down how values move between typed buffers, how two values compare, which start values
// empty buffers get, and how texts are trimmed and lists walked. Each value goes in as a raw
// buffer, a type code and a length, just as the helpers take it. ToText renders one value into a
// buffer filled with 'X', so a conversion that wrote nothing would come back as a row of X; its
// size argument sets the room for the tests of cut text.
std::string ToText(const void* v, short type, TQLen len, std::size_t size = 64) {
  std::string buf(size, 'X');
  ConvertFieldValue(v, type, len, buf.data(), TQ_TYPE_VARCHAR, size);
  return buf.c_str();
}

TEST(ConvertFieldValue, ToText) {
  double d100 = 100.0, dTenth = 0.1;
  float f = 1.5f;
  std::int32_t neg = -42;
  std::int16_t small = 7;
  TQDate date{1998, 1, 2};
  TQTime time{9, 5, 7};
  TQTimestamp ts{1998, 1, 2, 10, 0, 0, 0}, tsQuarter{1998, 1, 2, 10, 0, 0, 250000000};
  unsigned char bytes[] = {0x01, 0xAB};
  EXPECT_EQ(ToText(&d100, TQ_TYPE_DOUBLE, 8), "100");
  // 0.1 has no exact binary form; the expected text holds because doubles are printed with 15
  // significant digits.
  EXPECT_EQ(ToText(&dTenth, TQ_TYPE_NUMERIC, 8), "0.1");
  EXPECT_EQ(ToText(&f, TQ_TYPE_REAL, 4), "1.5");
  EXPECT_EQ(ToText(&neg, TQ_TYPE_INTEGER, 4), "-42");
  EXPECT_EQ(ToText(&small, TQ_TYPE_SMALLINT, 2), "7");
  EXPECT_EQ(ToText(&date, TQ_TYPE_DATE, 6), "1998-01-02");
  EXPECT_EQ(ToText(&time, TQ_TYPE_TIME, 6), "09:05:07");
  EXPECT_EQ(ToText(&ts, TQ_TYPE_TIMESTAMP, 16), "1998-01-02 10:00:00");
  // The fraction counts billionths: 250000000 is .250000000, and the trailing zeros are dropped.
  EXPECT_EQ(ToText(&tsQuarter, TQ_TYPE_TIMESTAMP, 16), "1998-01-02 10:00:00.25");
  // Five bytes hold two hexadecimal pairs and the zero byte. With four, the second pair no longer
  // fits whole, so just "01" is left.
  EXPECT_EQ(ToText(bytes, TQ_TYPE_BINARY, 2, 5), "01AB");
  EXPECT_EQ(ToText(bytes, TQ_TYPE_BINARY, 2, 4), "01");
  EXPECT_EQ(ToText("hello", TQ_TYPE_CHAR, TQ_NTS, 4), "hel");
  // Three bytes leave room for two plus the zero byte, but the second would be the first half of a
  // two-byte character, so it goes too.
  EXPECT_EQ(ToText("a\xC3\xA9", TQ_TYPE_CHAR, TQ_NTS, 3), "a") << "a cut never splits a character";
}

TEST(ConvertFieldValue, ToNumbers) {
  std::int32_t i = 0;
  // Reading stops at the first character that is no digit, and the tail is no error.
  ConvertFieldValue("-123abc", TQ_TYPE_CHAR, TQ_NTS, &i, TQ_TYPE_INTEGER, 4);
  EXPECT_EQ(i, -123);
  double d = -7.9;
  ConvertFieldValue(&d, TQ_TYPE_DOUBLE, 8, &i, TQ_TYPE_INTEGER, 4);
  EXPECT_EQ(i, -7) << "truncated toward zero";
  std::int16_t s = 0;
  std::int32_t big = 70000;
  ConvertFieldValue(&big, TQ_TYPE_INTEGER, 4, &s, TQ_TYPE_SMALLINT, 2);
  // 70000 does not fit 16 bits: the low 16 bits are kept, giving 4464, not a value clamped to
  // 32767.
  EXPECT_EQ(s, static_cast<std::int16_t>(70000 & 0xFFFF));
  ConvertFieldValue("2.5e3", TQ_TYPE_VARCHAR, TQ_NTS, &d, TQ_TYPE_DOUBLE, 8);
  EXPECT_DOUBLE_EQ(d, 2500.0);
  float f = 0;
  ConvertFieldValue(&big, TQ_TYPE_INTEGER, 4, &f, TQ_TYPE_REAL, 4);
  EXPECT_FLOAT_EQ(f, 70000.0f);
}

// Each row gives the return code and the parts left in the record. An impossible date such as
// 1998-02-29 returns -1 yet keeps the parts it read, while "garbage" leaves zeros. A time alone
// fills a timestamp with a zero date, and fraction digits past the ninth are cut.
TEST(ConvertFieldValue, DatesFromText) {
  struct Case {
    const char* text;
    short dest;
    TQLong rc;
    TQTimestamp expect;  // compared by the parts the destination has
  } cases[] = {
      {"1998-02-29", TQ_TYPE_DATE, -1, {1998, 2, 29, 0, 0, 0, 0}},
      {"2000-02-29", TQ_TYPE_DATE, 0, {2000, 2, 29, 0, 0, 0, 0}},
      {"1900-02-29", TQ_TYPE_DATE, -1, {1900, 2, 29, 0, 0, 0, 0}},
      {"garbage", TQ_TYPE_DATE, -1, {0, 0, 0, 0, 0, 0, 0}},
      {"10:30", TQ_TYPE_TIME, -1, {0, 0, 0, 0, 0, 0, 0}},
      {"12:34:56", TQ_TYPE_TIMESTAMP, 0, {0, 0, 0, 12, 34, 56, 0}},
      {"1998-01-02", TQ_TYPE_TIMESTAMP, 0, {1998, 1, 2, 0, 0, 0, 0}},
      {"1998-01-02 03:04:05.5", TQ_TYPE_TIMESTAMP, 0, {1998, 1, 2, 3, 4, 5, 500000000}},
      {"1998-01-02 03:04:05.1234567891", TQ_TYPE_TIMESTAMP, 0, {1998, 1, 2, 3, 4, 5, 123456789}},
      {"1998-13-02 03:04:05", TQ_TYPE_TIMESTAMP, -1, {1998, 13, 2, 3, 4, 5, 0}},
  };
  for (const auto& c : cases) {
    TQTimestamp ts;
    // The filler makes any part the conversion forgets to write or clear show up as 0x5555 instead
    // of a lucky zero.
    std::memset(&ts, 0x55, sizeof ts);
    EXPECT_EQ(ConvertFieldValue(c.text, TQ_TYPE_CHAR, TQ_NTS, &ts, c.dest, sizeof ts), c.rc) << c.text;
    if (c.dest == TQ_TYPE_DATE) {
      TQDate d;
      // The date record is shorter than the timestamp buffer and sits at its start, so it is
      // copied out before its parts are read.
      std::memcpy(&d, &ts, sizeof d);
      EXPECT_EQ(d.year, c.expect.year) << c.text;
      EXPECT_EQ(d.month, c.expect.month) << c.text;
      EXPECT_EQ(d.day, c.expect.day) << c.text;
    } else if (c.dest == TQ_TYPE_TIME) {
      TQTime t;
      std::memcpy(&t, &ts, sizeof t);
      // The parts are unsigned, so the sum is zero only when all three were cleared.
      EXPECT_EQ(t.hour + t.minute + t.second, 0) << c.text;
    } else {
      // The six 16-bit parts and the 32-bit fraction fill the record without padding, so comparing
      // raw bytes is exact.
      EXPECT_EQ(std::memcmp(&ts, &c.expect, sizeof ts), 0) << c.text;
    }
  }
}

// Covers NULL against empty text, trailing spaces that do not count, and byte order: "a" (0x61) is
// above "A" (0x41), and a lead byte of 0xC3 is above "z" (0x7A) because bytes compare unsigned.
TEST(CompareValue, TextClass) {
  struct Case {
    const char* a;
    TQLen la;
    const char* b;
    TQLen lb;
    int expect;
  } cases[] = {
      {nullptr, TQ_NULL_DATA, "", 0, 0},
      {nullptr, TQ_NULL_DATA, "a", 1, -1},
      {"a", 1, nullptr, TQ_NULL_DATA, 1},
      {"a  ", 3, "a", 1, 0},
      {"a", 1, "A", 1, 1},
      {"abc", 2, "ab", 2, 0},  // only length bytes count
      {"\xC3\xA9", 2, "z", 1, 1},
      // A stale buffer behind a NULL never decides.
      {"stale", TQ_NULL_DATA, "", 0, 0},
  };
  for (const auto& c : cases) {
    // The message swaps in "NULL" because streaming a null char pointer is undefined.
    EXPECT_EQ(CompareValue(c.a, TQ_TYPE_VARCHAR, c.la, c.b, TQ_TYPE_VARCHAR, c.lb, TQ_TYPE_VARCHAR, 0), c.expect)
        << (c.a ? c.a : "NULL") << " vs " << (c.b ? c.b : "NULL");
  }
}

// The sole difference lies at offset 150000 or in the last byte, so a comparison that stopped at
// some prefix would return 0.
TEST(CompareValue, WholeLongValuesCompare) {
  std::string a(200000, 'x'), b = a;
  b[150000] = 'y';
  EXPECT_EQ(CompareValue(a.c_str(), TQ_TYPE_LONGVARCHAR, (TQLen)a.size(), b.c_str(), TQ_TYPE_LONGVARCHAR,
                         (TQLen)b.size(), TQ_TYPE_LONGVARCHAR, 0), -1);
  std::vector<unsigned char> x(100000, 0xAA), y = x;
  y.back() = 0xAB;
  EXPECT_EQ(CompareValue(x.data(), TQ_TYPE_LONGVARBINARY, (TQLen)x.size(), y.data(), TQ_TYPE_LONGVARBINARY,
                         (TQLen)y.size(), TQ_TYPE_LONGVARBINARY, 0), -1);
  // The buffer still holds bytes; the length alone makes this side NULL.
  EXPECT_EQ(CompareValue(x.data(), TQ_TYPE_LONGVARBINARY, TQ_NULL_DATA, y.data(), TQ_TYPE_LONGVARBINARY,
                         (TQLen)y.size(), TQ_TYPE_LONGVARBINARY, 0), -1);
}

TEST(CompareValue, NumbersDatesAndNulls) {
  double zero = 0, minusFive = -5, stale = 0;
  std::int32_t i10 = 10, i9 = 9;
  std::int64_t big1 = (1LL << 60) + 1, big2 = (1LL << 60);
  // NULL equals only NULL: a change from 0 to NULL is a change.
  EXPECT_EQ(CompareValue(&stale, TQ_TYPE_DOUBLE, TQ_NULL_DATA, &zero, TQ_TYPE_DOUBLE, 8, TQ_TYPE_DOUBLE, 0), -1);
  // Were a NULL read as 0, it would be above -5 and give 1.
  EXPECT_EQ(CompareValue(&stale, TQ_TYPE_DOUBLE, TQ_NULL_DATA, &minusFive, TQ_TYPE_DOUBLE, 8, TQ_TYPE_DOUBLE, 0), -1);
  EXPECT_EQ(CompareValue(&stale, TQ_TYPE_DOUBLE, TQ_NULL_DATA, &zero, TQ_TYPE_DOUBLE, TQ_NULL_DATA, TQ_TYPE_DOUBLE, 0), 0);
  EXPECT_EQ(CompareValue(&i10, TQ_TYPE_INTEGER, 4, &i9, TQ_TYPE_INTEGER, 4, TQ_TYPE_INTEGER, 0), 1);
  // As text, "10" would sort below "9".
  EXPECT_EQ(CompareValue("10", TQ_TYPE_CHAR, 2, &i9, TQ_TYPE_INTEGER, 4, TQ_TYPE_INTEGER, 0), 1)
      << "numbers compare by value, never as text";
  // A double has 53 bits of precision, so both values would round to 2^60 and look equal; the
  // result 1 needs the integer path.
  EXPECT_EQ(CompareValue(&big1, TQ_TYPE_BIGINT, 8, &big2, TQ_TYPE_BIGINT, 8, TQ_TYPE_BIGINT, 0), 1);
  TQTimestamp t1{2020, 5, 1, 10, 0, 0, 1}, t2{2020, 5, 1, 10, 0, 0, 2};
  // The two differ by one billionth of a second, which counts only when the last argument asks for
  // fractions.
  EXPECT_EQ(CompareValue(&t1, TQ_TYPE_TIMESTAMP, 16, &t2, TQ_TYPE_TIMESTAMP, 16, TQ_TYPE_TIMESTAMP, 0), 0);
  EXPECT_EQ(CompareValue(&t1, TQ_TYPE_TIMESTAMP, 16, &t2, TQ_TYPE_TIMESTAMP, 16, TQ_TYPE_TIMESTAMP, 1), -1);
  EXPECT_EQ(CompareValue(&t1, TQ_TYPE_TIMESTAMP, TQ_NULL_DATA, &t1, TQ_TYPE_TIMESTAMP, 16, TQ_TYPE_TIMESTAMP, 1), -1);
  // In the date class the time of day is left out, so 2 May is above 1 May at 10:00.
  EXPECT_EQ(CompareValue("2020-05-02", TQ_TYPE_CHAR, TQ_NTS, &t1, TQ_TYPE_TIMESTAMP, 16, TQ_TYPE_DATE, 0), 1);
  // A compare type outside the known classes gives 0 even for different values.
  EXPECT_EQ(CompareValue(&t1, TQ_TYPE_TIMESTAMP, 16, &t2, TQ_TYPE_TIMESTAMP, 16, 999, 0), 0);
}

TEST(InitFieldValue, NumbersStartBelowEveryValue) {
  double d;
  InitFieldValue(&d, TQ_TYPE_NUMERIC);
  // The lowest double is -DBL_MAX; DBL_MIN is the smallest positive normal value.
  EXPECT_EQ(d, -DBL_MAX);
  InitFieldValue(&d, TQ_TYPE_DECIMAL);
  EXPECT_EQ(d, -DBL_MAX);
  float f;
  InitFieldValue(&f, TQ_TYPE_REAL);
  EXPECT_EQ(f, -FLT_MAX);
  std::int32_t i;
  InitFieldValue(&i, TQ_TYPE_INTEGER);
  EXPECT_EQ(i, INT32_MIN);
  std::int16_t s;
  InitFieldValue(&s, TQ_TYPE_SMALLINT);
  EXPECT_EQ(s, INT16_MIN);
  TQTimestamp ts;
  InitFieldValue(&ts, TQ_TYPE_TIMESTAMP);
  EXPECT_EQ(ts.year, 1980);
  EXPECT_EQ(ts.month, 1);
  EXPECT_EQ(ts.hour, 0);
  char text[4] = "abc";
  InitFieldValue(text, TQ_TYPE_VARCHAR);
  EXPECT_STREQ(text, "");
  unsigned char bin[2];
  InitFieldValue(bin, TQ_TYPE_BINARY);
  // The start value is two '0' characters (0x30), not zero bytes, and no terminator follows them.
  EXPECT_EQ(std::memcmp(bin, "00", 2), 0);
}

TEST(Lists, TrimAndWalk) {
  char t1[] = "abc  ", t2[] = "   ";
  // Starts at a wrong value so that a length left unwritten would be noticed.
  TQLen n = 99;
  TrimValue(t1, &n);
  EXPECT_STREQ(t1, "abc");
  EXPECT_EQ(n, 3);
  TrimValue(t2, &n);
  EXPECT_STREQ(t2, "");
  EXPECT_EQ(n, 0);

  struct Case {
    const char* list;
    std::vector<std::string> elements;
  } cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {"a,,b", {"a", "", "b"}},
      {",b", {"", "b"}},
      {"a,", {"a"}},
      {"", {}},
      {"single", {"single"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    // The position carries the walk from call to call, so each list needs a fresh 0. An empty list
    // gives no element at all, whereas a leading separator gives an empty first one.
    std::size_t pos = 0;
    std::string e;
    while (GetNextElement(c.list, pos, e, ',')) got.push_back(e);
    EXPECT_EQ(got, c.elements) << c.list;
  }
}

}  // namespace
