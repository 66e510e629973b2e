// The engine's value helpers: integer and floating texts in both directions,
// date and time constants, type classes and temporary names.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "notesodbc/engine/values.h"

namespace {

using namespace tqnsql;

// Runs the value helpers mostly over tables of inputs and expected results, streaming the input
// into the failure message so that the failing row can be told apart. The two parser tests compare
// the output value only for rows that are meant to succeed. The last test works differently,
// because MakeTempName keeps state in the process: it draws a thousand names here, then forks a
// child that draws one more and sends it back through a pipe. That order matters, since the child
// has to inherit the state the parent has built up.
TEST(ValuesTest, IntegerTexts) {
  struct Case {
    const char* text;
    int result;
    TQLong value;
  } cases[] = {
      {"  -42", 1, -42},          {"+", 0, 0},           {"12.", 1, 12},         {"12.0", 2, 12},
      {"12.5", 2, 12},            {"1 2", 0, 0},         {"1e5", 0, 0},          {"", 0, 0},
      {"2147483647", 1, 2147483647}, {"-2147483648", 1, INT32_MIN},
      // Values beyond 32 bits are refused instead of wrapping.
      {"2147483648", 0, 0},       {"-2147483649", 0, 0}, {"99999999999999999999", 0, 0},
  };
  for (auto& c : cases) {
    // No successful row expects 7, so a parser that reported success without writing v would be
    // caught.
    TQLong v = 7;
    EXPECT_EQ(ParseIntText(c.text, &v), c.result) << c.text;
    if (c.result) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  TQLong v = 0;
  EXPECT_EQ(ParseIntText(nullptr, &v), 0);
}

TEST(ValuesTest, FloatTexts) {
  struct Case {
    const char* text;
    int result;
    double value;
  } cases[] = {
      {"0", 1, 0.0},   {"0.000", 1, 0.0}, {"0E5", 1, 0.0},  {"-0.0", 1, 0.0},  {"1.5", 1, 1.5},
      {" -2.5e3", 1, -2500}, {"abc", 0, 0}, {"1e999", 0, 0}, {"-1e999", 0, 0}, {"1.5 ", 0, 0},
      {"   ", 0, 0},    {"", 0, 0},         {"1e-400", 0, 0}, {"inf", 0, 0},    {"nan", 0, 0},
      {"0x10", 0, 0},   {".", 0, 0},
  };
  for (auto& c : cases) {
    double v = 7;
    // 1e999 and 1e-400 are well formed but refused: strtod gives infinity for the first, and 0 for
    // the second although its text has a non-zero digit.
    EXPECT_EQ(ParseFloatText(c.text, &v), c.result) << c.text;
    if (c.result) {
      // 0.0 and -0.0 compare equal, so the sign of a zero is not tested here.
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(ValuesTest, FormatFloatRoundsAndCarries) {
  struct Case {
    double x;
    bool keep;
    const char* text;
  } cases[] = {
      {1234.5, true, "1234.500000"}, {1234.5, false, "1234"}, {0, true, "0.000000"},
      {2.5e12, true, "2.500000E12"}, {2.7, false, "2"},       {-3.25, true, "-3.250000"},
      // A fraction that rounds up to a whole carries into the integer part.
      {1.9999996, true, "2.000000"}, {-1.9999996, true, "-2.000000"},
      // Values between -1 and 0 keep their sign.
      {-0.5, true, "-0.500000"},     {-0.5, false, "0"},      {-0.0000001, true, "0.000000"},
      {0.1234566, true, "0.123457"}, {1e-11, true, "0.100000E-10"},
  };
  for (auto& c : cases) EXPECT_EQ(FormatFloat(c.x, c.keep), c.text) << c.x;
}

TEST(ValuesTest, FormatInteger) {
  EXPECT_EQ(FormatInteger(0, 5), "0");
  // The limit counts digits without the sign, so -123 fits into three while 1234 does not.
  EXPECT_EQ(FormatInteger(-123, 3), "-123");
  EXPECT_EQ(FormatInteger(1234, 3), "");
  EXPECT_EQ(FormatInteger(INT32_MIN, 10), "-2147483648");
}

TEST(ValuesTest, DatesAndTimes) {
  EXPECT_TRUE(IsValidDate(2000, 2, 29));
  EXPECT_FALSE(IsValidDate(1900, 2, 29));
  EXPECT_FALSE(IsValidDate(2024, 4, 31));
  EXPECT_FALSE(IsValidDate(2024, 1, 0));
  EXPECT_FALSE(IsValidDate(10000, 1, 1));
  EXPECT_FALSE(IsValidDate(2024, 13, 1));
  struct Case {
    const char* text;
    bool date, time, timestamp;
  } cases[] = {
      {"1997-03-15", true, false, false},  {"1997-3-15", false, false, false},
      {"1997-02-30", false, false, false}, {"10:15:00", false, true, false},
      {"24:00:00", false, false, false},   {"10:60:00", false, false, false},
      {"10:15", false, false, false},      {"1997-03-15 10:15:00", true, false, true},
      {"1997-03-15T10:15:00", true, false, false}, {"1997-03-15 25:15:00", true, false, false},
      {"", false, false, false},
  };
  for (auto& c : cases) {
    // The three answers are independent: 1997-03-15 10:15:00 is a timestamp and also a date,
    // because the date check looks only at the first ten characters.
    EXPECT_EQ(IsDateConstant(c.text), c.date) << c.text;
    EXPECT_EQ(IsTimeConstant(c.text), c.time) << c.text;
    EXPECT_EQ(IsTimestampConstant(c.text), c.timestamp) << c.text;
  }
}

TEST(ValuesTest, TypeClasses) {
  for (int16_t t : {2, 3, 4, 5, 6, 7, 8}) EXPECT_TRUE(IsNumericType(t));
  for (int16_t t : {1, 12, -1, 9, 0}) EXPECT_FALSE(IsNumericType(t));
  EXPECT_TRUE(IsCharType(-1));
  EXPECT_FALSE(IsShortCharType(-1));
  EXPECT_TRUE(IsFixedCType(-18));
  EXPECT_FALSE(IsFixedCType(1));
  EXPECT_TRUE(IsDateTimeCompatible(1, 9));
  EXPECT_TRUE(IsDateTimeCompatible(11, 12));
  EXPECT_TRUE(IsDateTimeCompatible(10, 10));
  EXPECT_FALSE(IsDateTimeCompatible(9, 10));
  EXPECT_FALSE(IsDateTimeCompatible(-1, 9));
  EXPECT_TRUE(IsPlainName("Orders"));
  EXPECT_FALSE(IsPlainName("1st"));
  EXPECT_FALSE(IsPlainName("a b"));
  EXPECT_FALSE(IsPlainName(""));
}

TEST(ValuesTest, TemporaryNamesAreUnique) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string n = MakeTempName(64);
    EXPECT_EQ(n.rfind("$SQL_", 0), 0u);
    EXPECT_TRUE(seen.insert(n).second) << n;
  }
  // Another client (a second process, with the same counter state) draws
  // names of its own.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The child gets copies of the counter, now 1000, and of the random part already drawn, so only
  // the process id can set its next name apart.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string n = MakeTempName(64);
    ssize_t w = write(fds[1], n.data(), n.size());
    // _exit ends the child here, without running the parent's exit handlers or going on with the
    // remaining tests.
    _exit(w == ssize_t(n.size()) ? 0 : 1);
  }
  // With the parent's write end closed, read returns 0 instead of blocking forever if the child
  // dies before writing.
  close(fds[1]);
  // One byte more than is read, and zeroed, so the name is always terminated.
  char buf[65] = {0};
  ssize_t got = read(fds[0], buf, 64);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_GT(got, 0);
  EXPECT_EQ(seen.count(buf), 0u) << buf;
  // Both names carry counter value 1001 and the same random part, so this is the comparison that
  // proves the process id is used.
  EXPECT_NE(std::string(buf), MakeTempName(64));
  std::string shortName = MakeTempName(8);
  // Size 8 leaves seven characters: the five of the prefix and two digits.
  EXPECT_LE(shortName.size(), 7u);
  EXPECT_EQ(shortName.rfind("$SQL_", 0), 0u);
}

}  // namespace
