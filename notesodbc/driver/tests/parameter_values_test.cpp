// Parameter values into engine texts: tables of C type, SQL type, precision,
// scale and input, each with the text (and precision) or the SQLSTATE it
// gives; the digit counting of number texts and the numeric range checks.
#include "notesodbc/driver/parameter_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "notesodbc/driver/driver.h"

namespace {

using namespace tqnsql;

// A bound buffer of any C type.
struct Input {
  // Tells the converter how to read bytes; nothing here checks that the two agree.
  SQLSMALLINT cType;
  // The raw memory of the value, as an application would bind it. Left empty, it stands for a null
  // buffer pointer.
  std::vector<char> bytes;
};
// Copies the memory of v, so T must be a plain type laid out as cType says. With SQL_C_DEFAULT, T
// has to match the C type that the SQL type implies.
template <typename T>
Input Of(SQLSMALLINT cType, T v) {
  Input in{cType, std::vector<char>(sizeof v)};
  std::memcpy(in.bytes.data(), &v, sizeof v);
  return in;
}
// The terminator is kept in the buffer, so "abc" takes four bytes, because a call without an
// indicator has to find the end of the text itself.
Input Char(const char* s) { return {SQL_C_CHAR, std::vector<char>(s, s + std::strlen(s) + 1)}; }
Input Long(int32_t v) { return Of(SQL_C_LONG, v); }
Input Short(int16_t v) { return Of(SQL_C_SHORT, v); }
Input Double(double v) { return Of(SQL_C_DOUBLE, v); }
Input Float(float v) { return Of(SQL_C_FLOAT, v); }
// The parts are not checked, so impossible dates such as 1998-02-30 reach the converter.
Input Date(int y, int m, int d) { return Of(SQL_C_DATE, SQL_DATE_STRUCT{SQLSMALLINT(y), SQLUSMALLINT(m), SQLUSMALLINT(d)}); }
Input Time(int h, int m, int s) {
  return Of(SQL_C_TIME, SQL_TIME_STRUCT{SQLUSMALLINT(h), SQLUSMALLINT(m), SQLUSMALLINT(s)});
}
Input Stamp(int y, int mo, int d, int h, int mi, int s) {
  // The fraction is nonzero in each stamp, so the expected "1997-03-15 10:20:30" also shows that a
  // bound structure loses its fraction, while a character timestamp keeps it.
  SQL_TIMESTAMP_STRUCT ts{SQLSMALLINT(y), SQLUSMALLINT(mo), SQLUSMALLINT(d), SQLUSMALLINT(h), SQLUSMALLINT(mi),
                          SQLUSMALLINT(s), 123456};
  return Of(SQL_C_TIMESTAMP, ts);
}

// The SQLSTATE of a message id, as the string table gives it.
std::string State(unsigned id) { return LoadResString(id).substr(0, 5); }

// The text, or the SQLSTATE of the refusal.
std::string Convert(const Input& in, SQLSMALLINT sqlType, int precision = 0, int scale = 0,
                    const SQLLEN* indicator = nullptr, ParamInput* seen = nullptr) {
  ParamInput p;
  p.cType = in.cType;
  p.sqlType = sqlType;
  p.precision = SQLSMALLINT(precision);
  p.scale = SQLSMALLINT(scale);
  // An empty vector may still return a non-null data pointer, so the null is passed explicitly.
  p.value = in.bytes.empty() ? nullptr : in.bytes.data();
  p.indicator = indicator;
  ParamValue out;
  unsigned message = 0;
  int r = ParamToText(p, &out, &message);
  // ParamToText changes p itself, filling in the C type and precision it settled on. The copy is
  // taken after the call and before the refusal returns, so tests can inspect it in both outcomes.
  if (seen) *seen = p;
  if (r != 0) return State(message);
  return out.null ? "NULL" : out.text;
}

// A refusal is written as its five-character SQLSTATE in the same field as a converted text, since
// Convert returns either one.
struct Case {
  Input in;
  SQLSMALLINT sqlType;
  int precision, scale;
  const char* expected;
};

void RunCases(const std::vector<Case>& cases) {
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The index counts from 0 within one table. EXPECT lets the remaining cases run after a
    // mismatch.
    EXPECT_EQ(Convert(c.in, c.sqlType, c.precision, c.scale), c.expected) << "case " << i;
  }
}

// Decimals are judged by the digits that matter, yet the text passes through unchanged: "12.50"
// counts as three digits with scale 1, fits (4,1) and stays "12.50". Too many decimals, as in
// "12.55", give 22001; too many integer digits, as in "123.5" for (3,1), give 22003.
TEST(ParameterValues, CharacterInputToNumbers) {
  // Integer targets rewrite the text, " -7." becoming "-7", but refuse "12.0" even though its
  // fraction is zero. Approximate targets limit the significant digits, 15 for FLOAT and 7 for
  // REAL, and REAL also refuses magnitudes a float can't hold, at both ends: 3.5e38 and 1e-40.
  RunCases({
      {Char("12.50"), SQL_DECIMAL, 4, 1, "12.50"},
      {Char("-0012.5"), SQL_NUMERIC, 3, 1, "-0012.5"},
      {Char("12.55"), SQL_DECIMAL, 4, 1, "22001"},
      {Char("123.5"), SQL_DECIMAL, 3, 1, "22003"},
      {Char("12"), SQL_DECIMAL, 2, 1, "22003"},  // needs 12.0: three places
      {Char("1.2.3"), SQL_DECIMAL, 10, 2, "22005"},
      {Char("-"), SQL_DECIMAL, 10, 2, "22005"},
      {Char("."), SQL_DECIMAL, 10, 2, "22005"},
      {Char(""), SQL_NUMERIC, 10, 2, "22005"},
      {Char("1E3"), SQL_NUMERIC, 10, 2, "22005"},
      {Char("12"), SQL_INTEGER, 10, 0, "12"},
      {Char(" -7."), SQL_INTEGER, 10, 0, "-7"},
      {Char("12.0"), SQL_INTEGER, 10, 0, "22001"},
      {Char("twelve"), SQL_INTEGER, 10, 0, "22005"},
      {Char("99999999999"), SQL_INTEGER, 10, 0, "22003"},
      {Char("-32768"), SQL_SMALLINT, 5, 0, "-32768"},
      {Char("32768"), SQL_SMALLINT, 5, 0, "22003"},
      {Char("-40000"), SQL_SMALLINT, 5, 0, "22003"},
      {Char("5E3"), SQL_DOUBLE, 15, 0, "5000"},
      {Char("0.1"), SQL_FLOAT, 15, 0, "0.1"},
      {Char("123456789012345"), SQL_FLOAT, 15, 0, "123456789012345"},
      {Char("1234567890123456"), SQL_FLOAT, 15, 0, "22001"},
      {Char("0.000000000000000000000000000000000012345"), SQL_DOUBLE, 15, 0, "1.2345e-35"},
      {Char("1e400"), SQL_DOUBLE, 15, 0, "22005"},
      {Char("nan"), SQL_DOUBLE, 15, 0, "22005"},
      {Char("1,5"), SQL_DOUBLE, 15, 0, "22005"},
      {Char("3.5e38"), SQL_REAL, 7, 0, "22003"},
      {Char("1e-40"), SQL_REAL, 7, 0, "22003"},
      {Char("1.234567"), SQL_REAL, 7, 0, "1.234567"},
      {Char("1.2345678"), SQL_REAL, 7, 0, "22001"},
  });
}

TEST(ParameterValues, CharacterInputToTextsAndDates) {
  ParamInput seen;
  EXPECT_EQ(Convert(Char("abc"), SQL_VARCHAR, 254, 0, nullptr, &seen), "abc");
  // The declared 254 is replaced by the length actually sent.
  EXPECT_EQ(seen.precision, 3);
  SQLLEN two = 2, zero = 0, nts = SQL_NTS, null = SQL_NULL_DATA;
  // The indicator is a byte count that overrides the terminator: 2 takes "ab" and 0 gives an empty
  // text, which is not NULL. SQL_NTS goes back to looking for the terminator.
  EXPECT_EQ(Convert(Char("abc"), SQL_CHAR, 254, 0, &two), "ab");
  EXPECT_EQ(Convert(Char("abc"), SQL_CHAR, 254, 0, &zero), "");
  EXPECT_EQ(Convert(Char("abc"), SQL_CHAR, 254, 0, &nts), "abc");
  EXPECT_EQ(Convert(Char("abc"), SQL_INTEGER, 10, 0, &null), "NULL");
  // NULL is decided before the types are matched: a long sent to a DATE is otherwise 07006.
  EXPECT_EQ(Convert(Long(1), SQL_DATE, 10, 0, &null), "NULL");
  // The whole text must have the form of the target and name a real date or time. Nothing is
  // padded or cut: a date alone is no timestamp, and a timestamp is no date. A fraction needs one
  // to six digits after its point.
  RunCases({
      {Char("1997-03-15"), SQL_DATE, 10, 0, "1997-03-15"},
      {Char("1997-03"), SQL_DATE, 10, 0, "22008"},
      {Char("1998-02-30"), SQL_DATE, 10, 0, "22008"},
      {Char("1997-03-15 10:00:00"), SQL_DATE, 10, 0, "22008"},
      {Char("10:20:30"), SQL_TIME, 8, 0, "10:20:30"},
      {Char("10:60:00"), SQL_TIME, 8, 0, "22008"},
      {Char("10:20:60"), SQL_TIME, 8, 0, "22008"},
      {Char("24:00:00"), SQL_TIME, 8, 0, "22008"},
      {Char("10:20"), SQL_TIME, 8, 0, "22008"},
      {Char("1997-03-15 10:20:30"), SQL_TIMESTAMP, 19, 0, "1997-03-15 10:20:30"},
      {Char("1997-03-15 10:20:30.123456"), SQL_TIMESTAMP, 26, 0, "1997-03-15 10:20:30.123456"},
      {Char("1997-03-15 10:20:30.1234567"), SQL_TIMESTAMP, 26, 0, "22008"},
      {Char("1997-03-15 10:20:30."), SQL_TIMESTAMP, 26, 0, "22008"},
      {Char("1997-03-15"), SQL_TIMESTAMP, 26, 0, "22008"},
      {Char("1997-03-15 10:60:30"), SQL_TIMESTAMP, 26, 0, "22008"},
      {Char("ab"), SQL_BINARY, 10, 0, "07006"},
  });
}

TEST(ParameterValues, NumericInput) {
  ParamInput seen;
  EXPECT_EQ(Convert(Long(42), SQL_VARCHAR, 0, 0, nullptr, &seen), "42");
  // With no precision declared, an integer sent as text gets 20, not the length of "42".
  EXPECT_EQ(seen.precision, 20);
  // The sign takes no digit, so -5 fits NUMERIC(1). Scale reserves places: (4,2) leaves two for
  // the integer part, so 123 is refused. REAL counts significant digits, so 12340000 passes with
  // four and 12345678 fails with eight. A double with a cut fraction gives 22003, where the same
  // number as text gives 22001. A float is printed at its own precision, 0.1 and not the longer
  // digits of its double.
  RunCases({
      {Long(100000), SQL_SMALLINT, 5, 0, "22003"},
      {Long(-32768), SQL_SMALLINT, 5, 0, "-32768"},
      {Long(-2147483647 - 1), SQL_INTEGER, 10, 0, "-2147483648"},
      {Long(12345), SQL_CHAR, 3, 0, "22003"},  // never an empty text
      {Long(-5), SQL_NUMERIC, 1, 0, "-5"},
      {Long(123), SQL_NUMERIC, 4, 2, "22003"},
      {Long(12345678), SQL_REAL, 10, 0, "22003"},
      {Long(12340000), SQL_REAL, 10, 0, "12340000"},
      {Long(5), SQL_DATE, 10, 0, "07006"},
      {Of<uint32_t>(SQL_C_ULONG, 4000000000u), SQL_INTEGER, 10, 0, "22003"},
      {Of<uint32_t>(SQL_C_ULONG, 4000000000u), SQL_DOUBLE, 15, 0, "4000000000"},
      {Of<uint16_t>(SQL_C_USHORT, 40000), SQL_SMALLINT, 5, 0, "22003"},
      {Short(-7), SQL_SMALLINT, 5, 0, "-7"},
      {Short(7), SQL_TIME, 8, 0, "07006"},
      {Double(1.5), SQL_INTEGER, 10, 0, "22003"},  // a cut fraction is refused
      {Double(2), SQL_INTEGER, 10, 0, "2"},
      {Double(0.1 + 0.2), SQL_DOUBLE, 15, 0, "0.30000000000000004"},
      {Double(1e300), SQL_DOUBLE, 15, 0, "1e+300"},
      {Double(12.5), SQL_DECIMAL, 4, 1, "12.5"},
      {Double(12.55), SQL_DECIMAL, 4, 1, "22003"},
      {Double(123.5), SQL_DECIMAL, 3, 1, "22003"},
      {Double(1.5e20), SQL_DECIMAL, 10, 0, "22003"},
      {Double(std::numeric_limits<double>::infinity()), SQL_DOUBLE, 15, 0, "22003"},
      {Double(-std::numeric_limits<double>::infinity()), SQL_VARCHAR, 254, 0, "22003"},
      {Double(std::nan("")), SQL_FLOAT, 15, 0, "22003"},
      {Double(1e39), SQL_REAL, 7, 0, "22003"},
      {Double(1), SQL_TIMESTAMP, 19, 0, "07006"},
      {Float(0.1f), SQL_REAL, 7, 0, "0.1"},
      {Float(std::numeric_limits<float>::infinity()), SQL_REAL, 7, 0, "22003"},
      {Of<char>(SQL_C_BIT, 1), SQL_INTEGER, 10, 0, "S1C00"},
  });
}

TEST(ParameterValues, DateAndTimeInput) {
  ParamInput seen;
  // A bare date gains midnight, and the precision becomes 19, the length of that text.
  EXPECT_EQ(Convert(Date(1997, 3, 15), SQL_TIMESTAMP, 0, 0, nullptr, &seen), "1997-03-15 00:00:00");
  EXPECT_EQ(seen.precision, 19);
  // Checking depends on the target: 1998-02-30 is refused as a DATE but written out as it stands
  // to a CHAR, and hour 25 likewise to a VARCHAR. A time sent to a TIMESTAMP is range checked but
  // gets no date part.
  RunCases({
      {Date(1998, 2, 30), SQL_DATE, 10, 0, "22008"},
      {Date(1998, 2, 30), SQL_CHAR, 10, 0, "1998-02-30"},
      {Date(2000, 2, 29), SQL_DATE, 10, 0, "2000-02-29"},
      {Date(1997, 3, 15), SQL_TIME, 8, 0, "07006"},
      {Date(1997, 3, 15), SQL_INTEGER, 8, 0, "07006"},
      {Time(10, 20, 30), SQL_TIME, 8, 0, "10:20:30"},
      {Time(10, 60, 0), SQL_TIME, 8, 0, "22008"},
      {Time(10, 0, 60), SQL_TIME, 8, 0, "22008"},
      {Time(24, 0, 0), SQL_TIMESTAMP, 19, 0, "22008"},
      {Time(10, 20, 30), SQL_TIMESTAMP, 19, 0, "10:20:30"},
      {Time(10, 20, 30), SQL_DATE, 10, 0, "07006"},
      {Time(25, 0, 0), SQL_VARCHAR, 10, 0, "25:00:00"},
      {Stamp(1997, 3, 15, 10, 20, 30), SQL_TIMESTAMP, 19, 0, "1997-03-15 10:20:30"},
      {Stamp(1997, 3, 15, 10, 20, 30), SQL_DATE, 10, 0, "1997-03-15"},
      {Stamp(1997, 3, 15, 10, 20, 30), SQL_TIME, 8, 0, "10:20:30"},
      {Stamp(1997, 3, 15, 10, 20, 60), SQL_TIMESTAMP, 19, 0, "22008"},
      {Stamp(1997, 3, 15, 10, 20, 60), SQL_DATE, 10, 0, "1997-03-15"},  // only the date part is read
      {Stamp(1997, 3, 15, 10, 20, 30), SQL_VARCHAR, 30, 0, "1997-03-15 10:20:30"},
  });
}

TEST(ParameterValues, DefaultTypesAndMissingBuffers) {
  ParamInput seen;
  // SQL_C_DEFAULT takes its C type from the SQL type, so FLOAT reads the buffer as a double. The
  // resolved type is visible in seen.
  EXPECT_EQ(Convert(Of(SQL_C_DEFAULT, 0.25), SQL_FLOAT, 15, 0, nullptr, &seen), "0.25");
  EXPECT_EQ(seen.cType, SQL_C_DOUBLE);
  EXPECT_EQ(Convert(Of(SQL_C_DEFAULT, int32_t(9)), SQL_INTEGER, 10, 0, nullptr, &seen), "9");
  EXPECT_EQ(seen.cType, SQL_C_LONG);
  EXPECT_EQ(Convert(Of(SQL_C_DEFAULT, int16_t(9)), SQL_SMALLINT, 5, 0, nullptr, &seen), "9");
  EXPECT_EQ(seen.cType, SQL_C_SHORT);
  EXPECT_EQ(Convert(Char("9.5"), SQL_DECIMAL, 5, 1, nullptr, &seen), "9.5");
  // DECIMAL defaults to character data. The type is resolved before the missing buffer is refused,
  // so seen holds SQL_C_CHAR even on this error.
  EXPECT_EQ(Convert(Input{SQL_C_DEFAULT, {}}, SQL_DECIMAL, 5, 1, nullptr, &seen), "S1090");
  EXPECT_EQ(seen.cType, SQL_C_CHAR);
  EXPECT_EQ(Convert(Of(SQL_C_DEFAULT, SQL_DATE_STRUCT{1997, 3, 15}), SQL_DATE, 10, 0), "1997-03-15");
}

TEST(ParameterValues, DigitCounts) {
  struct {
    const char* text;
    // A result of -1 means no number and 0 a zero written with an exponent; plain "0" gives 1 with
    // no digits. The exponent moves the scale: "1.25e1" is 12.5, three digits with scale 1, and
    // "1.5e-2" is 0.015, two digits with scale 3.
    int result, digits, scale;
  } cases[] = {
      {"12.50", 1, 3, 1},   {"-0012.5", 1, 3, 1}, {"+7", 1, 1, 0},     {"0", 1, 0, 0},     {"5E3", 1, 1, 0},
      {"1.25e1", 1, 3, 1},  {"1.5e-2", 1, 2, 3},  {"0e5", 0, 0, 0},    {"0.0E-1", 0, 0, 0}, {"", -1, 0, 0},
      {"-", -1, 0, 0},      {".", -1, 0, 0},      {"1.2.3", -1, 0, 0}, {"1e", -1, 0, 0},    {"1e+x", -1, 0, 0},
      {"12a", -1, 0, 0},
  };
  for (const auto& c : cases) {
    // Neither -9 is a possible count, so an output left unwritten shows up.
    int digits = -9, scale = -9;
    EXPECT_EQ(CountNumberDigits(c.text, &digits, &scale), c.result) << c.text;
    // For malformed text only the result is compared; the zeros in those rows are fillers.
    if (c.result >= 0) {
      EXPECT_EQ(digits, c.digits) << c.text;
      EXPECT_EQ(scale, c.scale) << c.text;
    }
  }
}

TEST(ParameterValues, RangeChecksWarnOrRefuseACutFraction) {
  unsigned m = 0;
  // The last argument decides what a cut fraction means. With scale 1, 1.25 would lose 0.05: true
  // gives 1 and a warning, false gives -1 and a refusal. Scale 2 holds it and gives 0.
  EXPECT_EQ(RangeCheckDouble(1.25, SQL_DECIMAL, &m, 5, 1, true), 1);
  EXPECT_EQ(State(m), "01004");
  EXPECT_EQ(RangeCheckDouble(1.25, SQL_DECIMAL, &m, 5, 1, false), -1);
  EXPECT_EQ(State(m), "22001");
  EXPECT_EQ(RangeCheckDouble(1.25, SQL_DECIMAL, &m, 5, 2, false), 0);
  EXPECT_EQ(RangeCheckDouble(100, SQL_NUMERIC, &m, 2, 0, true), -1);  // three integer digits
  EXPECT_EQ(State(m), "22003");
  EXPECT_EQ(RangeCheckDouble(-12.5, SQL_SMALLINT, &m, 5, 0, true), 1);
  // Warning mode covers lost fractions only; a value beyond the range is still refused.
  EXPECT_EQ(RangeCheckDouble(32768, SQL_SMALLINT, &m, 5, 0, true), -1);
  EXPECT_EQ(RangeCheckShort(-32768, SQL_SMALLINT, &m, 5, 0, false), 0);
  // Precision 4 with scale 2 leaves two integer digits, and 123 needs three.
  EXPECT_EQ(RangeCheckShort(123, SQL_DECIMAL, &m, 4, 2, false), -1);
  EXPECT_EQ(RangeCheckLong(1, SQL_TIMESTAMP, &m, 19, 0, false), -1);
  EXPECT_EQ(State(m), "07006");
}

}  // namespace
