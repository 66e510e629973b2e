// Times and numbers in text under the international settings the callers
// use, calendar arithmetic clamped to month ends, the DST gap, times read and
// written around daylight changes and after TZ changes, and numbers that read
// back exactly.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/notes/tests/notes_env.h"

namespace notestest {
namespace {

class Times : public NotesTest {};

std::string Text(const BYTE* intl, const TFMT* fmt, const TIMEDATE& t) {
  char buf[80];
  WORD len = 0;
  STATUS s = ConvertTIMEDATEToText(intl, fmt, &t, buf, sizeof buf, &len);
  return s ? "!" + std::to_string(s) : std::string(buf, len);
}

TEST_F(Times, TextFormsOfTheCallers) {
  TIMEDATE t = Local(1997, 3, 15, 10, 20, 30);
  BYTE intl[139];
  OSGetIntlSettings(intl, sizeof intl);
  EXPECT_EQ(intl[3], 139);
  EXPECT_EQ(Text(nullptr, nullptr, Local(1998, 11, 20, 11, 57, 1)), "11/20/1998 11:57:01 AM");
  EXPECT_EQ(Text(nullptr, nullptr, Local(1998, 11, 20, 23, 57, 1)), "11/20/1998 11:57:01 PM");
  // A copy with 24-hour clock, day-first order and its own separators.
  BYTE dmy[139];
  std::memcpy(dmy, intl, sizeof dmy);
  dmy[0] = BYTE((dmy[0] & ~(DATE_MDY | DATE_YMD)) | DATE_DMY | CLOCK_24_HOUR);
  std::strcpy(reinterpret_cast<char*>(dmy + INTL_DATESEP), ".");
  TFMT dateOnly{0, 0, 0, 0}, timeOnly{0, 0, 0, 1}, both{0, 0, 0, 2}, zone{0, 0, 2, 2}, bad{0, 0, 0, 7};
  EXPECT_EQ(Text(dmy, &dateOnly, t), "15.03.1997");
  EXPECT_EQ(Text(dmy, &timeOnly, t), "10:20:30");
  BYTE ymd[139];
  std::memcpy(ymd, intl, sizeof ymd);
  ymd[0] = BYTE((ymd[0] & ~(DATE_MDY | DATE_DMY)) | DATE_YMD | CLOCK_24_HOUR);
  EXPECT_EQ(Text(ymd, &both, t), "1997/03/15 10:20:30");
  EXPECT_EQ(Text(ymd, &zone, t), "1997/03/15 10:20:30 UTC");
  EXPECT_EQ(Text(ymd, &bad, t), "!" + std::to_string(ERR_TD_FORMAT));
  EXPECT_EQ(Text(ymd, &timeOnly, Local(1997, 3, 15)), "!" + std::to_string(ERR_TD_FORMAT));
  // Reading: two-digit years, other separators, AM/PM in any case; errors leave the text where it was.
  struct Case { const char* text; std::string shown; } cases[] = {
      {"  3/5/49 ", "2049/03/05"}, {"3-5-50", "1950/03/05"}, {"12.31.1999 11:59 pm", "1999/12/31 23:59:00"},
      {"07:05:09.5", "07:05:09"}, {"13/01/2000", "!" + std::to_string(ERR_TD_RANGE)},
      {"02/30/2000", "!" + std::to_string(ERR_TD_RANGE)}, {"hello", "!" + std::to_string(ERR_TD_TEXT)},
  };
  for (const auto& c : cases) {
    char text[64];
    std::strcpy(text, c.text);
    char* p = text;
    TIMEDATE r;
    STATUS s = ConvertTextToTIMEDATE(nullptr, &both, &p, WORD(std::strlen(text)), &r);
    EXPECT_EQ(s ? "!" + std::to_string(s) : Text(ymd, &both, r), c.shown) << c.text;
    if (s) {
      EXPECT_EQ(p, text) << c.text;
    }
  }
}

TEST_F(Times, CalendarStepsClampAndTheSpringGapMovesForward) {
  TIMEDATE t = Local(2024, 1, 31);
  ASSERT_EQ(TimeDateAdjust(&t, 0, 0, 0, 0, 1, 0), NOERROR);
  EXPECT_EQ(TimeText(t), "02/29/2024");
  t = Local(2023, 1, 31, 12, 0, 0);
  TimeDateAdjust(&t, 30, 0, 36, 0, 1, 0);
  EXPECT_EQ(TimeText(t), "03/02/2023 00:00:30");
  TIMEDATE max;
  TimeConstant(TIMEDATE_MAXIMUM, &max);
  EXPECT_EQ(TimeDateAdjust(&max, 0, 0, 0, 1, 0, 0), ERR_TD_RANGE);
  TIMEDATE a = Local(2024, 3, 1, 0, 0, 0), b = Local(2024, 2, 28, 0, 0, 0);
  EXPECT_EQ(TimeDateDifference(&a, &b), 2 * 86400);
  test::SetTimeZone("America/New_York", true);
  TIMEDATE gap = Local(2024, 3, 10, 2, 30, 0);  // does not exist: 03:30 daylight time
  EXPECT_EQ(TimeText(gap), "03/10/2024 03:30:00");
  TIMEDATE winter = Local(2024, 1, 10, 12, 0, 0), summer = Local(2024, 7, 10, 12, 0, 0);
  EXPECT_EQ(winter.Innards[0], 17 * 360000u);  // UTC 17:00
  EXPECT_EQ(summer.Innards[0], 16 * 360000u);  // UTC 16:00
  EXPECT_TRUE(summer.Innards[1] & 0x80000000u);
  EXPECT_FALSE(winter.Innards[1] & 0x80000000u);
  test::SetTimeZone("UTC", false);
}

// A UTC instant as the layer stores one (zone bits left 0: only the instant counts).
TIMEDATE Utc(DWORD jdn, int h, int m, int sec) { return TIMEDATE{{DWORD(((h * 60 + m) * 60 + sec) * 100), jdn}}; }

constexpr DWORD kJdn2024Jan1 = 2460311, kJdn2024Mar10 = 2460380, kJdn2024Jul1 = 2460493, kJdn2024Nov3 = 2460618;

TEST_F(Times, ReadingAndWritingAroundDaylightChanges) {
  test::SetTimeZone("America/New_York", true);
  // Shown in the zone: the second before and the second of each change, read
  // out of order so that each answer comes from a different period.
  struct Shown { TIMEDATE utc; const char* text; } shown[] = {
      {Utc(kJdn2024Nov3, 5, 59, 59), "11/03/2024 01:59:59"}, {Utc(kJdn2024Nov3, 6, 0, 0), "11/03/2024 01:00:00"},
      {Utc(kJdn2024Mar10, 6, 59, 59), "03/10/2024 01:59:59"}, {Utc(kJdn2024Mar10, 7, 0, 0), "03/10/2024 03:00:00"},
      {Utc(kJdn2024Jul1, 12, 0, 0), "07/01/2024 08:00:00"}, {Utc(kJdn2024Jan1, 12, 0, 0), "01/01/2024 07:00:00"},
      {Utc(kJdn2024Jul1, 12, 0, 0), "07/01/2024 08:00:00"}, {Utc(kJdn2024Nov3, 5, 59, 59), "11/03/2024 01:59:59"},
  };
  for (const auto& c : shown) EXPECT_EQ(TimeText(c.utc), c.text);
  // Written from the wall clock: the ambiguous autumn hour is daylight time.
  struct Written { TIMEDATE local; DWORD utcHundredths; bool dst; } written[] = {
      {Local(2024, 11, 3, 1, 30, 0), 5 * 360000 + 30 * 6000, true},
      {Local(2024, 11, 3, 2, 30, 0), 7 * 360000 + 30 * 6000, false},
      {Local(2024, 3, 10, 1, 59, 59), 6 * 360000 + 59 * 6000 + 5900, false},
      {Local(2024, 3, 10, 3, 0, 0), 7 * 360000, true},
  };
  for (const auto& c : written) {
    EXPECT_EQ(c.local.Innards[0], c.utcHundredths) << TimeText(c.local);
    EXPECT_EQ(bool(c.local.Innards[1] & 0x80000000u), c.dst) << TimeText(c.local);
  }
  // Without daylight saving observed the zone keeps its standard offset all year.
  test::SetTimeZone("America/New_York", false);
  EXPECT_EQ(TimeText(Utc(kJdn2024Jul1, 12, 0, 0)), "07/01/2024 07:00:00");
  test::SetTimeZone("UTC", false);
}

TEST_F(Times, AChangedTzIsFollowedAtOnce) {
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  test::SetTimeZone("", true);  // the process's own zone: TZ
  TIMEDATE noon = Utc(kJdn2024Jul1, 12, 0, 0);
  struct Case { const char* tz; const char* shown; DWORD localNoonUtc; } cases[] = {
      {"America/New_York", "07/01/2024 08:00:00", 16 * 360000},
      {"Asia/Tokyo", "07/01/2024 21:00:00", 3 * 360000},
      {":Europe/Berlin", "07/01/2024 14:00:00", 10 * 360000},
      {"America/New_York", "07/01/2024 08:00:00", 16 * 360000},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    EXPECT_EQ(TimeText(noon), c.shown) << c.tz;
    EXPECT_EQ(Local(2024, 7, 1, 12, 0, 0).Innards[0], c.localNoonUtc) << c.tz;
  }
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  test::SetTimeZone("UTC", false);
}

TEST_F(Times, NumbersReadBackExactlyAndRefuseWhatIsNotANumber) {
  for (double d : {0.1, 1.0 / 3, 1e20, -2.5, 123456789012345678.0, 5e-324}) {
    char buf[64];
    WORD len;
    ASSERT_EQ(ConvertFLOATToText(nullptr, nullptr, &d, buf, sizeof buf, &len), NOERROR);
    char* p = buf;
    NUMBER back;
    ASSERT_EQ(ConvertTextToFLOAT(nullptr, nullptr, &p, len, &back), NOERROR);
    EXPECT_EQ(back, d) << buf;
  }
  double inf = INFINITY, negZero = -0.0;
  char buf[64];
  WORD len;
  EXPECT_EQ(ConvertFLOATToText(nullptr, nullptr, &inf, buf, sizeof buf, &len), ERR_NUMBER_TEXT);
  ASSERT_EQ(ConvertFLOATToText(nullptr, nullptr, &negZero, buf, sizeof buf, &len), NOERROR);
  EXPECT_STREQ(buf, "0");
  for (const char* bad : {"nan", "inf", "", " . ", "abc"}) {
    char text[16];
    std::strcpy(text, bad);
    char* p = text;
    NUMBER n;
    EXPECT_EQ(ConvertTextToFLOAT(nullptr, nullptr, &p, WORD(std::strlen(text)), &n), ERR_NUMBER_TEXT) << bad;
  }
}

}  // namespace
}  // namespace notestest
