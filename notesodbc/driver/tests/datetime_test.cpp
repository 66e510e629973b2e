// Dates, times and numbers through Notes: SQL texts to Notes time values and
// back under each date order and separator, local texts with two-digit years,
// refused texts, date arithmetic, formula values and backslash doubling.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "notesodbc/driver/notes/datetime.h"

#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"
#include "platform/notes/testing.h"
#include "platform/notes/timedate.h"
#include "platform/notes/lmbcs.h"

#include <gtest/gtest.h>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/tests/driver_env.h"

namespace {

using namespace tqnotes;
using namespace tqnsql;

// Sets the three Notes variables that the conversions depend on. They hold for the whole process
// until set again. A failed ASSERT here leaves this helper but not the calling test, which goes
// on.
void Intl(const char* order, const char* dateSep, const char* timeSep) {
  ASSERT_EQ(OSSetEnvironmentVariable("DateOrder", order), NOERROR);
  ASSERT_EQ(OSSetEnvironmentVariable("DateSeparator", dateSep), NOERROR);
  ASSERT_EQ(OSSetEnvironmentVariable("TimeSeparator", timeSep), NOERROR);
}

// The tests turn SQL texts into Notes time values and local texts and back, under settings that
// outlive a single test. TearDown therefore puts month-day-year order with "/" and ":" back, which
// tests that set nothing of their own run under.
class DateTimeTest : public ::testing::Test {
 protected:
  void SetUp() override { drivertest::EnsureSetUp(); }
  void TearDown() override { Intl("MDY", "/", ":"); }
};

TEST_F(DateTimeTest, SqlTextsRoundTripUnderEverySetting) {
  struct Case {
    const char *order, *dateSep, *timeSep, *sql;
    // Says which parts are wanted, not which must be present: a SQL_TIMESTAMP may be a date alone
    // or a time alone.
    int16_t type;
    // The expected local text. Under YMD the date keeps the hyphens of the SQL text although the
    // separator is "/".
    const char* local;
  } cases[] = {
      {"DMY", ".", ":", "1997-03-15", SQL_DATE, "15.03.1997"},
      {"DMY", ".", ":", "1997-03-15 10:20:30", SQL_TIMESTAMP, "15.03.1997 10:20:30"},
      {"MDY", "/", ":", "1997-03-15", SQL_DATE, "03/15/1997"},
      {"MDY", "/", ":", "2024-02-29 23:59:59", SQL_TIMESTAMP, "02/29/2024 23:59:59"},
      {"YMD", "/", ":", "1997-03-15", SQL_DATE, "1997-03-15"},
      {"MDY", "/", ".", "10:20:30", SQL_TIME, "10.20.30"},
      {"DMY", "-", ":", "0001-01-01 00:00:00", SQL_TIMESTAMP, "01-01-0001 00:00:00"},
      {"MDY", "/", ":", "1997-03-15", SQL_TIMESTAMP, "03/15/1997"},
      {"MDY", "/", ":", "10:20:30", SQL_TIMESTAMP, "10:20:30"},
  };
  for (auto& c : cases) {
    // Has to come before the conversions, as the local text depends on the settings in force when
    // it is made.
    Intl(c.order, c.dateSep, c.timeSep);
    EXPECT_EQ(SqlToLocalText(c.sql, c.type), c.local) << c.sql;
    TIMEDATE t{};
    ASSERT_EQ(SqlTextToTime(c.sql, c.type, &t), 0) << c.sql;
    std::string back;
    // Missing parts stay missing: "1997-03-15" stored as a SQL_TIMESTAMP comes back without a
    // midnight added. The SQL form must also be the same whatever the order and separators are.
    ASSERT_EQ(TimeToSqlText(t, c.type, &back), 0) << c.sql;
    EXPECT_EQ(back, c.sql) << c.order;
    // A character column shows whatever parts the value has.
    ASSERT_EQ(TimeToSqlText(t, SQL_VARCHAR, &back), 0) << c.sql;
    EXPECT_EQ(back, c.sql) << c.order;
  }
}

TEST_F(DateTimeTest, TimestampsGiveTheirDateOrTimeToNarrowerColumns) {
  TIMEDATE t{};
  ASSERT_EQ(SqlTextToTime("1997-03-15 10:20:30", SQL_TIMESTAMP, &t), 0);
  std::string s;
  ASSERT_EQ(TimeToSqlText(t, SQL_DATE, &s), 0);
  EXPECT_EQ(s, "1997-03-15");
  ASSERT_EQ(TimeToSqlText(t, SQL_TIME, &s), 0);
  EXPECT_EQ(s, "10:20:30");
  ASSERT_EQ(SqlTextToTime("1997-03-15", SQL_DATE, &t), 0);
  // The marker shows that a refused conversion leaves the caller's string alone.
  s = "unchanged";
  EXPECT_EQ(TimeToSqlText(t, SQL_TIME, &s), -1);  // a date has no time to show
  EXPECT_EQ(s, "unchanged");
}

// Dates without a time are written without formatting them through Notes:
// the text must be the one the Notes text read back by position gives, under
// every order and separator (and the years and separators that path leaves to
// Notes still go there).
TEST_F(DateTimeTest, DatesWithoutTimeMatchTheNotesTextReadBack) {
  const char* settings[][2] = {{"DMY", "."}, {"MDY", "/"}, {"YMD", "/"}, {"YMD", "-"}, {"DMY", "--"}, {"MDY", ""}};
  // Chosen for the edges: years of four digits from 1000 to 9999, a leap day, and the years 999
  // and 1, which have fewer digits.
  const int dates[][3] = {{1000, 1, 1}, {1899, 12, 31}, {1970, 1, 1}, {1997, 3, 15}, {2000, 2, 29},
                          {9999, 12, 31}, {999, 12, 31}, {1, 1, 1}};
  const int16_t types[] = {SQL_DATE, SQL_TIMESTAMP, SQL_VARCHAR, SQL_CHAR, SQL_TIME};
  for (auto& set : settings) {
    Intl(set[0], set[1], ":");
    for (auto& d : dates) {
      // Built from a day number rather than from a text, so the value itself cannot depend on the
      // settings being tested.
      TIMEDATE t = core::DateOnly(core::JdnFromCivil(d[0], d[1], d[2]));
      for (int16_t type : types) {
        // The general path: the Notes text of the parts the type asks for, read back.
        TFMT fmt{0, 0, 0, BYTE(type == SQL_DATE ? 0 : type == SQL_TIME ? 1 : 2)};
        // One byte more than the 80 offered to Notes. The text is taken by the returned length,
        // not by a terminating NUL.
        char buf[81] = {0};
        WORD len = 0;
        std::string expected;
        // Starts as a refusal, so a value that Notes cannot turn into text is expected to be
        // refused by TimeToSqlText too.
        int expectedRc = -1;
        if (ConvertTIMEDATEToText(nullptr, &fmt, &t, buf, 80, &len) == NOERROR)
          expectedRc = LocalToSqlText(LmbcsToUtf8(std::string(buf, len)), type, &expected);
        std::string got = "unchanged";
        int rc = TimeToSqlText(t, type, &got);
        std::string what = std::string(set[0]) + " '" + set[1] + "' " + std::to_string(d[0]) + "-" +
                           std::to_string(d[1]) + "-" + std::to_string(d[2]) + " type " + std::to_string(type);
        EXPECT_EQ(rc, expectedRc) << what;
        // Texts are compared just when both ways succeed; a differing result code has already been
        // reported above.
        if (rc == 0 && expectedRc == 0) {
          EXPECT_EQ(got, expected) << what;
        }
      }
    }
  }
}

TEST_F(DateTimeTest, SqlTextsNotesCannotTakeAreRefused) {
  // Months need two digits and times need seconds, days and hours must exist, and the text must
  // fit the type. "1997-03-15" is a good date but is refused as SQL_VARCHAR, a type that
  // TimeToSqlText does accept in the other direction.
  struct Case {
    const char* sql;
    int16_t type;
  } cases[] = {
      {"1997-3-15", SQL_DATE},  {"1997-02-30", SQL_DATE},   {"", SQL_DATE},
      {"15.03.1997", SQL_DATE}, {"25:00:00", SQL_TIME},     {"10:20", SQL_TIME},
      {"1997-03-15x", SQL_TIMESTAMP}, {"10:20:30", SQL_DATE}, {"1997-03-15", SQL_TIME},
      {"1997-03-15", SQL_VARCHAR},
  };
  for (auto& c : cases) {
    // The sevens mark the value as untouched: a refused text must leave it alone and give a
    // nonzero status as the reason.
    TIMEDATE t{{7, 7}};
    STATUS why = 0;
    EXPECT_EQ(SqlTextToTime(c.sql, c.type, &t, &why), -1) << c.sql;
    EXPECT_NE(why, 0) << c.sql;
    EXPECT_EQ(t.Innards[0], 7u) << c.sql;
  }
}

TEST_F(DateTimeTest, LocalTextsIncludingTwoDigitYears) {
  struct Case {
    const char *order, *dateSep, *local;
    // With SQL_VARCHAR the text itself decides what it is: "10:20:30" is read as a time and
    // "03/15/1997" as a date. The pivot lies between 49, giving 2049, and 50, giving 1950.
    int16_t type;
    const char* sql;  // null: refused
  } cases[] = {
      {"DMY", ".", "15.03.97", SQL_DATE, "1997-03-15"},
      {"DMY", ".", "15.03.1997", SQL_DATE, "1997-03-15"},
      // Two-digit years follow the Notes pivot, not always 19yy.
      {"DMY", ".", "15.03.05", SQL_DATE, "2005-03-15"},
      {"DMY", ".", "15.03.49", SQL_DATE, "2049-03-15"},
      {"DMY", ".", "15.03.50", SQL_DATE, "1950-03-15"},
      {"MDY", "/", "03/15/97 10:20:30", SQL_TIMESTAMP, "1997-03-15 10:20:30"},
      {"MDY", "/", "03/15/05 10:20:30", SQL_TIMESTAMP, "2005-03-15 10:20:30"},
      {"YMD", "/", "97/03/15", SQL_DATE, "1997-03-15"},
      {"YMD", "/", "1997/03/15 10:20:30", SQL_VARCHAR, "1997-03-15 10:20:30"},
      {"MDY", "/", "03/15/1997", SQL_VARCHAR, "1997-03-15"},
      {"MDY", "/", "10:20:30", SQL_VARCHAR, "10:20:30"},
      {"MDY", "/", "03/15/1997", SQL_TIMESTAMP, "1997-03-15"},
      {"MDY", "/", "ab/cd/efgh", SQL_DATE, nullptr},
      {"MDY", "/", "02/30/1997", SQL_DATE, nullptr},
      {"MDY", "/", "3/5/1997", SQL_DATE, nullptr},
      {"MDY", "/", "", SQL_DATE, nullptr},
      {"MDY", "/", "99:99:99", SQL_TIME, nullptr},
  };
  for (auto& c : cases) {
    // The same digits mean different dates under another order, so the settings are changed for
    // every case.
    Intl(c.order, c.dateSep, ":");
    std::string out = "unchanged";
    int r = LocalToSqlText(c.local, c.type, &out);
    if (c.sql) {
      EXPECT_EQ(r, 0) << c.local;
      EXPECT_EQ(out, c.sql) << c.local;
    } else {
      // "3/5/1997" is among the refused: local texts need two-digit months and days, as SQL texts
      // do.
      EXPECT_EQ(r, -1) << c.local;
      EXPECT_EQ(out, "unchanged") << c.local;
    }
  }
}

TEST_F(DateTimeTest, AdjustAndDifference) {
  IsamContext ctx;
  std::string out;
  DateInterval month;
  // January 31 plus one month has no such day in February, so the result is the month's last day,
  // the 28th in 1997.
  month.months = 1;
  ASSERT_EQ(IsamAdjustDate(ctx, "1997-01-31", SQL_DATE, month, &out), 0);
  EXPECT_EQ(out, "1997-02-28");
  DateInterval hour;
  // One hour after 23:30 carries into the next day for a timestamp. A bare time has no day to
  // carry into and wraps to 00:30.
  hour.seconds = 3600;
  ASSERT_EQ(IsamAdjustDate(ctx, "1997-03-15 23:30:00", SQL_TIMESTAMP, hour, &out), 0);
  EXPECT_EQ(out, "1997-03-16 00:30:00");
  ASSERT_EQ(IsamAdjustDate(ctx, "23:30:00", SQL_TIME, hour, &out), 0);
  EXPECT_EQ(out, "00:30:00");
  EXPECT_FALSE(ctx.errorPresent);

  // A failed adjustment is an error, never a result.
  DateInterval day;
  day.days = 1;
  out = "unchanged";
  // The day after 9999-12-31 cannot be written with a four-digit year, so the call fails and
  // leaves the output alone.
  EXPECT_EQ(IsamAdjustDate(ctx, "9999-12-31", SQL_DATE, day, &out), -1);
  EXPECT_TRUE(ctx.errorPresent);
  EXPECT_EQ(out, "unchanged");
  // Cleared by hand so that the next check proves the second failure sets the flag itself.
  ctx.errorPresent = false;
  EXPECT_EQ(IsamAdjustDate(ctx, "1997-13-01", SQL_DATE, day, &out), -1);
  EXPECT_TRUE(ctx.errorPresent);
  EXPECT_FALSE(ctx.errorText.empty());

  int32_t n = 0;
  ctx = IsamContext();
  // The result is the first value minus the second, in days for dates and in seconds for times and
  // timestamps.
  ASSERT_EQ(IsamDateDiff(ctx, "1997-03-16", "1997-03-15", SQL_DATE, &n), 0);
  EXPECT_EQ(n, 1);
  ASSERT_EQ(IsamDateDiff(ctx, "1997-03-15", "1997-03-16", SQL_DATE, &n), 0);
  EXPECT_EQ(n, -1);
  ASSERT_EQ(IsamDateDiff(ctx, "1997-03-16 22:00:00", "1997-03-15 10:00:00", SQL_TIMESTAMP, &n), 0);
  // From 10:00 on the 15th to 22:00 on the 16th is 36 hours, or 129600 seconds.
  EXPECT_EQ(n, 36 * 3600);
  ASSERT_EQ(IsamDateDiff(ctx, "10:00:00", "10:00:30", SQL_TIME, &n), 0);
  EXPECT_EQ(n, -30);
  // Spans over a daylight-saving change are still whole days.
  tqnotes::test::SetTimeZone("Europe/Berlin", true);
  // In Berlin March 30, 1997 had just 23 hours, so counting elapsed seconds and dividing by 86400
  // would give 0 days. The October span holds a 25-hour day and must still be 2.
  ASSERT_EQ(IsamDateDiff(ctx, "1997-03-31", "1997-03-30", SQL_DATE, &n), 0);
  EXPECT_EQ(n, 1);
  ASSERT_EQ(IsamDateDiff(ctx, "1997-03-30", "1997-03-31", SQL_DATE, &n), 0);
  EXPECT_EQ(n, -1);
  ASSERT_EQ(IsamDateDiff(ctx, "1997-10-27", "1997-10-25", SQL_DATE, &n), 0);
  EXPECT_EQ(n, 2);
  tqnotes::test::SetTimeZone("", false);
  // A value no check above produces, to show that a failed difference does not write its result.
  n = 99;
  EXPECT_EQ(IsamDateDiff(ctx, "1997-03-16", "garbage", SQL_DATE, &n), -1);
  EXPECT_TRUE(ctx.errorPresent);
  EXPECT_EQ(n, 99);
}

TEST_F(DateTimeTest, FormulaValues) {
  DBHANDLE db = fx::Database("formulas.nsf");
  ASSERT_NE(db, 0u);
  // A text list and a number, so the formulas below can yield a joined text, a number and a
  // condition.
  NOTEID id = fx::Document(db, {{"Tags", std::vector<std::string>{"a", "b", "c"}}, {"Amount", 12.5}});
  NOTEHANDLE note = 0;
  ASSERT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
  FormulaValue v;
  ASSERT_EQ(IsamEvalFormula(note, "Tags", false, 100, 100, &v), 0);
  // The type tells which member to read: in this test text goes with 0x500, number with 0x300 and
  // time with 0x400.
  EXPECT_EQ(v.type, 0x500);
  EXPECT_EQ(v.text, "a;b;c");
  // With a limit of 4, "a;b" takes three characters and leaves room for one, so of ";c" just the
  // separator is kept.
  ASSERT_EQ(IsamEvalFormula(note, "Tags", false, 4, 100, &v), 0);
  EXPECT_EQ(v.text, "a;b;");  // the entry that does not fit is cut to the room left
  // With a limit of 3, "a" plus one is 2 and "b" is joined; "a;b" plus one is 4, so "c" is not.
  ASSERT_EQ(IsamEvalFormula(note, "Tags", false, 100, 3, &v), 0);
  EXPECT_EQ(v.text, "a;b");  // no entry is joined once the text plus one reaches the limit
  ASSERT_EQ(IsamEvalFormula(note, "Amount * 2", false, 100, 100, &v), 0);
  EXPECT_EQ(v.type, 0x300);
  EXPECT_EQ(v.number, 25.0);
  ASSERT_EQ(IsamEvalFormula(note, "@Created", false, 100, 100, &v), 0);
  EXPECT_EQ(v.type, 0x400);
  std::string stamp;
  // The creation time differs from run to run, so the check is that it converts, not what it says.
  EXPECT_EQ(TimeToSqlText(v.time, SQL_TIMESTAMP, &stamp), 0);

  // With true the formula is a condition: 0 means met and -1 not met. Amount is 12.5, which passes
  // 10 but not 20.
  EXPECT_EQ(IsamEvalFormula(note, "Amount > 10", true, 100, 100, &v), 0);
  EXPECT_EQ(IsamEvalFormula(note, "Amount > 20", true, 100, 100, &v), -1);
  EXPECT_EQ(IsamEvalFormula(note, "@Failure(\"too small\")", true, 100, 100, &v), -1);
  // A condition that ends in @Failure counts as not met and hands its message back in text.
  EXPECT_EQ(v.text, "too small");
  STATUS why = 0;
  // An incomplete formula also returns -1; the nonzero status tells it from a condition that is
  // not met.
  EXPECT_EQ(IsamEvalFormula(note, "Amount +", false, 100, 100, &v, &why), -1);
  EXPECT_NE(why, 0);
  EXPECT_EQ(IsamEvalFormula(note, "Tags * 2", false, 100, 100, &v, &why), -1);
  // The note is closed before the database it was opened from.
  NSFNoteClose(note);
  NSFDbClose(db);
}

TEST_F(DateTimeTest, DbmsVersionByBuild) {
  DBHANDLE db = fx::Database("version.nsf");
  ASSERT_NE(db, 0u);
  struct Case {
    const char *build, *text;
  } cases[] = {{"1", "Lotus Notes Version 1"},  {"81", "Lotus Notes Version 1"}, {"82", "Lotus Notes Version 2"},
               {"90", "Lotus Notes Version 2"}, {"94", "Lotus Notes Version 3"}, {"166", "Lotus Notes Version 3"},
               {"0", ""}};
  for (auto& c : cases) {
    // The build is read at the time of the call: one open database gives a different text for each
    // setting. Build 81 is still version 1 and 82 is version 2, while build 0 gives an empty text.
    ASSERT_EQ(OSSetEnvironmentVariable("BuildVersion", c.build), NOERROR);
    EXPECT_EQ(IsamDbmsVersion(db), c.text) << c.build;
  }
  // The variable holds for the process, so a version 3 build is left behind for whatever runs
  // next.
  ASSERT_EQ(OSSetEnvironmentVariable("BuildVersion", "166"), NOERROR);
  NSFDbClose(db);
}

TEST_F(DateTimeTest, UserNameIsAbbreviated) {
  ASSERT_EQ(OSSetEnvironmentVariable("UserName", "CN=Jane Doe/OU=Sales/O=Acme"), NOERROR);
  IsamContext ctx;
  std::string name;
  ASSERT_EQ(IsamGetUserName(ctx, &name), 0);
  // The labels CN=, OU= and O= are dropped while the parts and their slashes stay.
  EXPECT_EQ(name, "Jane Doe/Sales/Acme");
  // A null output pointer is answered with -1 rather than written through.
  EXPECT_EQ(IsamGetUserName(ctx, nullptr), -1);
  ASSERT_EQ(OSSetEnvironmentVariable("UserName", ""), NOERROR);
}

TEST_F(DateTimeTest, DoubleBackslashes) {
  // The C++ literal is three characters, a, one backslash and b, and the result is four.
  EXPECT_EQ(DoubleBackslashes("a\\b", 64), "a\\\\b");
  EXPECT_EQ(DoubleBackslashes("abc", 2), "ab");
  // After "a" the pair would bring the text to 3 characters and need a fourth for the terminator.
  // Copying stops there, so the "b" behind it is lost too rather than moved up.
  EXPECT_EQ(DoubleBackslashes("a\\b", 3), "a");  // the doubled backslash does not fit with its terminator
  EXPECT_EQ(DoubleBackslashes("\\\\", 64), "\\\\\\\\");
}

}  // namespace
