// Calendar arithmetic, date text parsing and display.
#include "platform/vbscript/vbsdate.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace tqvbs {
namespace {

// Converts between calendar dates, text and serial numbers, where the whole part counts days from
// 1899-12-30 and the fraction is the time of day. DaysFromCivil and CivilFromDays do the calendar
// arithmetic; CombineDateTime and SplitDayTime join and part day and time, and must agree on how
// negative serials store the time. ParseDateText cuts text into tokens, takes out the time, works
// out year, month and day from what is left and builds a serial. FormatDate goes the other way
// through SplitDate.
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
// Sunday comes first to match WeekdayOf, whose result less one is the index here.
constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Day 0 of the format, 1899-12-30, counted from 1970-01-01.
constexpr std::int64_t kEpochShift = -25569;

// Division rounding down instead of toward zero: -1 / 400 gives -1, not 0. The calendar code needs
// this for years and days before its starting point.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

// Counts years from March, so the leap day falls at the end of the year, and works in 400-year
// cycles of 146097 days. 2000-01-01 is treated as month 10 of year 1999 and gives serial 36526.
// The month must be 1 to 12; the day is simply added.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 - kEpochShift;
}

// Inverse of DaysFromCivil. Serial 36526 lies in cycle 4 at day 146037, which is year 399 of the
// cycle, day 306 from March; the month index 10 then maps to January and moves the year on to
// 2000.
void CivilFromDays(std::int64_t days, int& y, int& m, int& d) {
  std::int64_t z = days + kEpochShift + 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Accepts months and days outside their usual range and carries them over: 2024, month 14, day 0
// becomes 1 February 2025 less one day, so 31 January 2025. Leaves out alone when it returns
// false.
bool SerialDate(std::int64_t y, std::int64_t m, std::int64_t d, double& out) {
  // These limits keep the later sums far from overflow.
  if (y < -100000 || y > 100000 || m < -1200000 || m > 1200000 || d < -4000000 || d > 4000000) return false;
  std::int64_t m0 = m - 1;
  y += FloorDiv(m0, 12);
  // Floor division keeps the remainder within 0 to 11 for negative months too: month 0 becomes
  // December of the year before.
  m0 -= FloorDiv(m0, 12) * 12;
  std::int64_t days = DaysFromCivil(y, static_cast<int>(m0 + 1), 1) + (d - 1);
  if (days < kMinDate || days > std::floor(kMaxDate)) return false;
  out = static_cast<double>(days);
  return true;
}

// Parts aren't range-checked: 6 hours give 0.25 and 30 hours give 1.25, whose whole day
// CombineDateTime carries into the date.
double SerialTime(double h, double m, double s, double ms) {
  return (h * 3600000.0 + m * 60000.0 + s * 1000.0 + ms) / 86400000.0;
}

double CombineDateTime(double day, double timeOfDay) {
  // Whole days in the time move the day; what remains is the time of day.
  double whole = std::floor(timeOfDay);
  day += whole;
  timeOfDay -= whole;
  // For days before day zero the time is subtracted, so its fraction still counts forward from
  // midnight: day -2 at 06:00 is -2.25. Adding would give -1.75, which SplitDayTime reads as day
  // -1 at 18:00.
  return day >= 0 ? day + timeOfDay : day - timeOfDay;
}

// Truncation, not floor, undoes CombineDateTime: -2.25 gives day -2 and 0.25. A value between -1
// and 0 therefore belongs to day zero.
void SplitDayTime(double value, double& day, double& timeOfDay) {
  day = std::trunc(value);
  timeOfDay = std::fabs(value - day);
}

DateParts SplitDate(double value, bool keepMilliseconds) {
  double day, tod;
  SplitDayTime(value, day, tod);
  std::int64_t unit = keepMilliseconds ? 1 : 1000;
  // A time such as 8:00 has no exact binary fraction, so the value is rounded to the nearest
  // second, or millisecond when asked; truncating could show 7:59:59.
  std::int64_t ms = static_cast<std::int64_t>(std::llround(tod * 86400000.0 / unit)) * unit;
  std::int64_t dayNo = static_cast<std::int64_t>(day);
  if (ms >= 86400000) {
    ms -= 86400000;
    dayNo += value >= 0 ? 1 : -1;
  }
  DateParts p;
  CivilFromDays(dayNo, p.year, p.month, p.day);
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.millisecond = static_cast<int>(ms % 1000);
  return p;
}

double JoinDate(const DateParts& p) {
  double day = static_cast<double>(DaysFromCivil(p.year, p.month, p.day));
  return CombineDateTime(day, SerialTime(p.hour, p.minute, p.second, p.millisecond));
}

// Returns 1 for Sunday through 7 for Saturday. It uses SplitDate's rounded date, so the weekday
// agrees with the date FormatDate prints.
int WeekdayOf(double value) {
  DateParts p = SplitDate(value, false);
  std::int64_t day = DaysFromCivil(p.year, p.month, p.day);
  // Day 0 (1899-12-30) was a Saturday.
  std::int64_t w = (day + 6) % 7;
  // The remainder keeps the sign of a negative day: day -8 gives -2, corrected to 5, so the result
  // is 6, Friday.
  if (w < 0) w += 7;
  return static_cast<int>(w) + 1;
}

namespace {

struct DateToken {
  enum Kind { Number, Word, Sep } kind;
  std::string text;
  int value = 0;
  // Length as typed, leading zeros included, which lets "0030" be told from "30" when a year is
  // read.
  int digits = 0;
  char sep = 0;
};

// Matches a prefix of at least three letters in any case, so "Sept" gives 9; returns 0 when
// nothing fits. Three letters are enough to tell the months apart.
int MonthFromWord(const std::string& w) {
  if (w.size() < 3) return 0;
  for (int i = 0; i < 12; ++i) {
    std::string name = kMonths[i];
    if (w.size() > name.size()) continue;
    bool match = true;
    for (std::size_t k = 0; k < w.size(); ++k)
      if (std::tolower(static_cast<unsigned char>(w[k])) != std::tolower(static_cast<unsigned char>(name[k]))) {
        match = false;
        break;
      }
    if (match) return i + 1;
  }
  return 0;
}

bool IsWeekdayWord(const std::string& w) {
  if (w.size() < 3) return false;
  for (const char* d : kDays) {
    std::string name = d;
    if (w.size() > name.size()) continue;
    bool match = true;
    for (std::size_t k = 0; k < w.size(); ++k)
      if (std::tolower(static_cast<unsigned char>(w[k])) != std::tolower(static_cast<unsigned char>(name[k]))) {
        match = false;
        break;
      }
    if (match) return true;
  }
  return false;
}

int CurrentYear() {
  return SplitDate(NowAsDate(), false).year;
}

// One- or two-digit years pivot at 30: 29 becomes 2029 and 30 becomes 1930. Longer ones are taken
// literally.
int ExpandYear(const DateToken& t) {
  if (t.digits <= 2) return t.value < 30 ? 2000 + t.value : 1900 + t.value;
  return t.value;
}

}  // namespace

// Returns false, with out unchanged, for text it can't read in full. A date without a time gets
// midnight, and a time without a date gets day zero.
bool ParseDateText(std::string_view text, double& out) {
  std::vector<DateToken> toks;
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isspace(c)) {
      ++i;
      continue;
    }
    if (std::isdigit(c)) {
      DateToken t{DateToken::Number, ""};
      while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        t.text += text[i++];
        // Nine digits always fit an int, so the stoi below can't throw.
        if (t.text.size() > 9) return false;
      }
      t.value = std::stoi(t.text);
      t.digits = static_cast<int>(t.text.size());
      toks.push_back(t);
      continue;
    }
    if (std::isalpha(c)) {
      DateToken t{DateToken::Word, ""};
      while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) t.text += text[i++];
      toks.push_back(t);
      continue;
    }
    if (c == '/' || c == '-' || c == ':' || c == ',' || c == '.' || c == 'T') {
      DateToken t{DateToken::Sep, ""};
      t.sep = static_cast<char>(c);
      toks.push_back(t);
      ++i;
      continue;
    }
    return false;
  }
  // Time: numbers joined by ':' (the first one before the first ':'), with an
  // optional fraction after '.', and AM/PM.
  int timeVals[3] = {0, 0, 0};
  int timeCount = 0;
  int millis = 0;
  int ampm = 0;  // 1 AM, 2 PM
  std::vector<DateToken> dateToks;
  for (std::size_t k = 0; k < toks.size(); ++k) {
    const DateToken& t = toks[k];
    // Starts the one time group allowed; everything it doesn't use ends up in dateToks.
    if (t.kind == DateToken::Number && k + 1 < toks.size() && toks[k + 1].kind == DateToken::Sep &&
        toks[k + 1].sep == ':' && timeCount == 0) {
      std::size_t j = k;
      while (j < toks.size() && toks[j].kind == DateToken::Number && timeCount < 3) {
        timeVals[timeCount++] = toks[j].value;
        if (j + 1 < toks.size() && toks[j + 1].kind == DateToken::Sep && toks[j + 1].sep == ':') {
          j += 2;
        } else {
          ++j;
          break;
        }
      }
      // Only a time with seconds can have a fraction. It is cut or padded to three digits, so ".5"
      // is 500 milliseconds.
      if (timeCount == 3 && j + 1 < toks.size() && toks[j].kind == DateToken::Sep && toks[j].sep == '.' &&
          toks[j + 1].kind == DateToken::Number) {
        std::string frac = toks[j + 1].text.substr(0, 3);
        while (frac.size() < 3) frac += '0';
        millis = std::stoi(frac);
        j += 2;
      }
      if (timeCount < 2) return false;
      // The loop's ++k then lands on the first token after the time.
      k = j - 1;
      continue;
    }
    if (t.kind == DateToken::Word) {
      std::string w;
      for (char ch : t.text) w += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (w == "AM" || w == "A") {
        ampm = 1;
        continue;
      }
      if (w == "PM" || w == "P") {
        ampm = 2;
        continue;
      }
      // Skips the "T" between date and time, as in "2024-01-05T10:30".
      if (w == "T" && timeCount == 0) continue;
      // Weekday names are dropped without being checked against the date.
      if (IsWeekdayWord(t.text) && !MonthFromWord(t.text)) continue;
    }
    dateToks.push_back(t);
  }
  if (ampm && timeCount == 0) {
    // "3 PM": the last bare number is the hour.
    if (!dateToks.empty() && dateToks.back().kind == DateToken::Number) {
      timeVals[0] = dateToks.back().value;
      timeCount = 1;
      dateToks.pop_back();
    } else {
      return false;
    }
  }
  if (timeCount) {
    if (ampm) {
      if (timeVals[0] < 1 || timeVals[0] > 12) return false;
      // 12 AM is hour 0 and 12 PM stays 12; 3 PM becomes 15. With a marker, hours outside 1 to 12
      // were refused above.
      if (ampm == 1 && timeVals[0] == 12) timeVals[0] = 0;
      if (ampm == 2 && timeVals[0] != 12) timeVals[0] += 12;
    }
    if (timeVals[0] > 23 || timeVals[1] > 59 || timeVals[2] > 59) return false;
  }
  double tod = timeCount ? SerialTime(timeVals[0], timeVals[1], timeVals[2], millis) : 0.0;

  std::vector<DateToken> nums;
  int month = 0;
  // Separators are ignored from here on, so "1/5/2024" and "1-5-2024" mean the same. An unknown
  // word or a second month name fails.
  for (const DateToken& t : dateToks) {
    if (t.kind == DateToken::Number) {
      nums.push_back(t);
    } else if (t.kind == DateToken::Word) {
      int m = MonthFromWord(t.text);
      if (!m || month) return false;
      month = m;
    }
  }
  if (nums.empty() && !month) {
    if (!timeCount) return false;
    out = tod;
    return true;
  }
  int y = 0, m = 0, d = 0;
  if (month) {
    m = month;
    if (nums.size() == 1) {
      // A lone number beside a month name is a year if it has over two digits or exceeds 31:
      // "March 2024" is 1 March 2024, while "March 5" is that day in the current year.
      if (nums[0].digits > 2 || nums[0].value > 31) {
        y = ExpandYear(nums[0]);
        d = 1;
      } else {
        d = nums[0].value;
        y = CurrentYear();
      }
    } else if (nums.size() == 2) {
      if (nums[0].digits > 2 || nums[0].value > 31) {
        y = ExpandYear(nums[0]);
        d = nums[1].value;
      } else {
        d = nums[0].value;
        y = ExpandYear(nums[1]);
      }
    } else {
      return false;
    }
  } else if (nums.size() == 3) {
    // A leading year means year, month, day. Otherwise the month comes first, unless it can't be
    // one: "25/12/2024" is swapped to 25 December.
    if (nums[0].digits > 2 || nums[0].value > 31) {
      y = ExpandYear(nums[0]);
      m = nums[1].value;
      d = nums[2].value;
    } else {
      m = nums[0].value;
      d = nums[1].value;
      y = ExpandYear(nums[2]);
      if (m > 12 && d <= 12) std::swap(m, d);
    }
  } else if (nums.size() == 2) {
    m = nums[0].value;
    d = nums[1].value;
    if (m > 12 && d <= 12) std::swap(m, d);
    if (d > 31) {
      // month/year
      y = ExpandYear(nums[1]);
      d = 1;
    } else {
      y = CurrentYear();
    }
  } else {
    return false;
  }
  // The month must be checked before it indexes kLen below.
  if (m < 1 || m > 12 || d < 1 || y < 100 || y > 9999) return false;
  static const int kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int maxDay = kLen[m - 1] + (m == 2 && leap ? 1 : 0);
  if (d > maxDay) return false;
  out = CombineDateTime(static_cast<double>(DaysFromCivil(y, m, d)), tod);
  return true;
}

// Months count from 1, and 13 wraps round to January; the argument must not be below 1.
std::string MonthNameOf(int month, bool abbreviate) {
  std::string n = kMonths[(month - 1) % 12];
  return abbreviate ? n.substr(0, 3) : n;
}

std::string WeekdayNameOf(int weekday, bool abbreviate) {
  std::string n = kDays[(weekday - 1) % 7];
  return abbreviate ? n.substr(0, 3) : n;
}

std::string FormatDate(double value, int namedFormat) {
  DateParts p = SplitDate(value, false);
  char buf[96];
  // Both lambdas write to the same buffer, so each returns a string copy before the other can
  // overwrite it.
  auto shortDate = [&] {
    std::snprintf(buf, sizeof buf, "%d/%d/%d", p.month, p.day, p.year);
    return std::string(buf);
  };
  auto longTime = [&] {
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    int h12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d %s", h12, p.minute, p.second, p.hour < 12 ? "AM" : "PM");
    return std::string(buf);
  };
  switch (namedFormat) {
    case 1:
      std::snprintf(buf, sizeof buf, "%s, %s %d, %d", WeekdayNameOf(WeekdayOf(value), false).c_str(),
                    MonthNameOf(p.month, false).c_str(), p.day, p.year);
      return buf;
    case 2:
      return shortDate();
    case 3:
      return longTime();
    case 4:
      std::snprintf(buf, sizeof buf, "%02d:%02d", p.hour, p.minute);
      return buf;
    default: {
      double day, tod;
      SplitDayTime(value, day, tod);
      // Tested on rounded parts, so a leftover fraction under half a second doesn't bring up a
      // midnight time.
      bool hasTime = p.hour || p.minute || p.second;
      // The day zero holds times only, midnight included.
      if (day == 0) return longTime();
      if (!hasTime) return shortDate();
      return shortDate() + " " + longTime();
    }
  }
}

// Gives local time, not UTC. The tm fields count years from 1900 and months from 0, hence the
// adjustments.
double NowAsDate() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  DateParts p;
  p.year = tm.tm_year + 1900;
  p.month = tm.tm_mon + 1;
  p.day = tm.tm_mday;
  p.hour = tm.tm_hour;
  p.minute = tm.tm_min;
  p.second = tm.tm_sec;
  return JoinDate(p);
}

}  // namespace tqvbs
