// Parsing and formatting of schedule time texts; calendar arithmetic on day numbers.
#include "platform/schedule/schedtime.h"

#include <cctype>
#include <cstdio>

namespace tqsched {
namespace {

// A small cursor over the text: every read checks the end first.
struct Cursor {
  std::string_view s;
  size_t i = 0;
  bool AtEnd() const { return i >= s.size(); }
  void SkipBlanks() {
    while (!AtEnd() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  // One to max_digits decimal digits.
  std::optional<int> Number(int max_digits) {
    // The digit limit also keeps v small, so the multiplication cannot overflow.
    int v = 0, n = 0;
    while (!AtEnd() && n < max_digits && std::isdigit(static_cast<unsigned char>(s[i]))) {
      v = v * 10 + (s[i] - '0');
      ++i;
      ++n;
    }
    if (n == 0) return std::nullopt;
    // A digit beyond the limit fails the read instead of being left for the next one: with a limit
    // of 2, "123:00" stops at the 3. The cursor has moved by then, so callers give up rather than
    // try another form.
    if (!AtEnd() && std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
    return v;
  }
  // Leaves the cursor where it was on a mismatch, which lets callers probe for optional parts such
  // as the seconds.
  bool Take(char c) {
    if (AtEnd() || s[i] != c) return false;
    ++i;
    return true;
  }
};

std::optional<std::int64_t> ReadDate(Cursor& c) {
  auto m = c.Number(2);
  if (!m || !c.Take('/')) return std::nullopt;
  auto d = c.Number(2);
  if (!d || !c.Take('/')) return std::nullopt;
  // The year's digits are counted because its value cannot tell "25" from "0025": the first
  // becomes 2025, the second stays 25. Three digits are refused.
  size_t before = c.i;
  auto y = c.Number(4);
  if (!y) return std::nullopt;
  size_t digits = c.i - before;
  int year = *y;
  if (digits <= 2) year += (year >= 69) ? 1900 : 2000;
  else if (digits != 4) return std::nullopt;
  // The month is checked before DaysInMonth is called, since that function uses it as a table
  // index.
  if (*m < 1 || *m > 12 || *d < 1 || *d > DaysInMonth(year, *m)) return std::nullopt;
  return DayOf(year, *m, *d);
}

std::optional<int> ReadTimeOfDay(Cursor& c) {
  auto h = c.Number(2);
  if (!h) return std::nullopt;
  int minute = 0, second = 0;
  bool has_minutes = false;
  if (c.Take(':')) {
    auto m = c.Number(2);
    if (!m) return std::nullopt;
    minute = *m;
    has_minutes = true;
    if (c.Take(':')) {
      auto sec = c.Number(2);
      if (!sec) return std::nullopt;
      second = *sec;
    }
  }
  // After the blanks only AM or PM may follow; whatever comes after that is left to the caller.
  c.SkipBlanks();
  int hour = *h;
  if (!c.AtEnd()) {
    char a = static_cast<char>(std::toupper(static_cast<unsigned char>(c.s[c.i])));
    if ((a != 'A' && a != 'P') || c.i + 1 >= c.s.size() ||
        std::toupper(static_cast<unsigned char>(c.s[c.i + 1])) != 'M')
      return std::nullopt;
    c.i += 2;
    // "13:00 AM" fails here. 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
    if (hour > 12) return std::nullopt;
    if (a == 'A' && hour == 12) hour = 0;
    if (a == 'P' && hour < 12) hour += 12;
  } else if (!has_minutes) {
    return std::nullopt;  // a bare number is no time
  }
  if (minute > 59 || second > 59) return std::nullopt;
  // Must come before the hour limit below, which would refuse 24. "24:30" does not match and fails
  // there.
  if (hour == 24 && minute == 0 && second == 0) return static_cast<int>(kSecondsPerDay);
  if (hour > 23) return std::nullopt;
  return hour * 3600 + minute * 60 + second;
}

// Division that rounds down, where the built-in one rounds toward zero. One second before 1970 is
// -1, and -1 / 86400 gives 0, but the day wanted is -1 with second 86399.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

std::optional<ScheduleTime> ParseScheduleTime(std::string_view text) {
  Cursor c{text};
  c.SkipBlanks();
  ScheduleTime out;
  // A date is recognised by its first separator; "13:30" has none.
  size_t slash = text.find('/');
  if (slash != std::string_view::npos) {
    auto day = ReadDate(c);
    if (!day) return std::nullopt;
    out.day = day;
    size_t before = c.i;
    c.SkipBlanks();
    // At least one blank must separate date and time; a date with nothing after it fails here too.
    if (c.i == before) return std::nullopt;
  }
  auto tod = ReadTimeOfDay(c);
  if (!tod) return std::nullopt;
  c.SkipBlanks();
  if (!c.AtEnd()) return std::nullopt;
  out.secondOfDay = *tod;
  return out;
}

std::optional<LocalSeconds> ParseDateTime(std::string_view text) {
  auto t = ParseScheduleTime(text);
  if (!t || !t->day) return std::nullopt;
  // A dated "24:00" adds a full 86400 seconds and so gives 00:00 of the following day.
  return *t->day * kSecondsPerDay + t->secondOfDay;
}

std::string FormatDateTime(LocalSeconds t) {
  std::int64_t day = FloorDiv(t, kSecondsPerDay);
  // Lies in 0..86399 even for times before 1970, because the day was rounded down.
  int sec = static_cast<int>(t - day * kSecondsPerDay);
  CivilDate d = DateOf(day);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%02d", d.month, d.day,
                ((d.year % 100) + 100) % 100, sec / 3600, sec / 60 % 60, sec % 60);
  return buf;
}

LocalSeconds ToLocalSeconds(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return DayOf(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) * kSecondsPerDay +
         tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

// Not an exact inverse of ToLocalSeconds: a wall-clock time that occurs twice when clocks go back
// yields just one of its two moments.
std::time_t ToTimeT(LocalSeconds t) {
  std::int64_t day = FloorDiv(t, kSecondsPerDay);
  int sec = static_cast<int>(t - day * kSecondsPerDay);
  CivilDate d = DateOf(day);
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = sec / 3600;
  tm.tm_min = sec / 60 % 60;
  tm.tm_sec = sec % 60;
  tm.tm_isdst = -1;  // a wall-clock time: let the zone rules decide
  return std::mktime(&tm);
}

// The second remainder brings negative days into 0..6: day -5 gives -1, then 6, a Saturday.
int WeekdayOf(std::int64_t day) {
  // 01/01/1970 was a Thursday.
  return static_cast<int>(((day + 4) % 7 + 7) % 7);
}

// Day numbers and civil dates convert through years that begin on March 1st,
// so the leap day falls at the end of each such year.
std::int64_t DayOf(int year, int month, int day) {
  // January and February count to the year before. For 01/01/1970, y is 1969, era 4, yoe 369, doy
  // 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0. The date itself is not checked here.
  std::int64_t y = year - (month <= 2 ? 1 : 0);
  std::int64_t era = FloorDiv(y, 400);
  std::int64_t yoe = y - era * 400;
  std::int64_t mp = (month + 9) % 12;
  // The fraction gives the days before month mp, counted from March as 0: 31 for April (mp 1).
  std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

CivilDate DateOf(std::int64_t z) {
  z += 719468;
  std::int64_t era = FloorDiv(z, 146097);
  std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on the final day of an
  // era: doe 146096 gives 145999 / 365 = 399, where without it the result would be 400.
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Inverts the month formula of DayOf: doy 30 gives 0 (March 31), doy 31 gives 1 (April 1).
  std::int64_t mp = (5 * doy + 2) / 153;
  int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  int y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  return {y, m, d};
}

// The month must be 1..12. Century years are leap only when divisible by 400: 1900 has 28 days in
// February, 2000 has 29.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  return kDays[month - 1];
}

}  // namespace tqsched
