// Calendar arithmetic on file times and the local-time conversions.
#include "drivers/exchange/mapidil/exdatetime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace tqexchange {

namespace {

// File times count units of 100 nanoseconds, so a millisecond is 10000 of them.
constexpr std::int64_t kTicksPerSecond = 10000000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDelta = 11644473600LL;

// Days from 1970-01-01, negative before it. Years are counted from March, which puts the leap day
// at the end, and grouped in eras of 400 years or 146097 days. For 1970-01-01 the year becomes
// 1969, era 4, year of era 369, day of year 306 and day of era 135080; 584388 + 135080 - 719468
// gives 0.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil. Day 0 becomes 719468, so era 4 and day of era 135080, then year
// 369 and day 306; mp is 10, which means January, and the year is raised by one for January and
// February: 1970-01-01.
void CivilFromDays(std::int64_t z, int* y, int* m, int* d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2));
}

// File times start in 1601, and 30827 is the last year that fits whole into 63 bits of ticks.
// Century years are leap years only when divisible by 400: 2000 is one, 1900 is not. The month is
// checked before it indexes the array.
bool ValidDate(int y, int m, int d) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1601 || y > 30827 || m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

// Each field is checked first, so ft is left untouched when the result is false. A second of 60 is
// refused.
bool SystemTimeToFileTime(const SystemTime& st, tqmapix::FILETIME* ft) {
  if (!ValidDate(st.year, st.month, st.day) || st.hour < 0 || st.hour > 23 || st.minute < 0 || st.minute > 59 ||
      st.second < 0 || st.second > 59 || st.milliseconds < 0 || st.milliseconds > 999)
    return false;
  std::int64_t days = DaysFromCivil(st.year, static_cast<unsigned>(st.month), static_cast<unsigned>(st.day));
  // For 1601-01-01 the day number is -134774, or -11644473600 seconds, which the delta brings to
  // exactly 0. Valid dates therefore never give a negative count.
  std::int64_t seconds = days * 86400 + st.hour * 3600 + st.minute * 60 + st.second + kEpochDelta;
  *ft = tqmapix::TicksFileTime(static_cast<std::uint64_t>(seconds * kTicksPerSecond + st.milliseconds * 10000LL));
  return true;
}

bool FileTimeToSystemTime(tqmapix::FILETIME ft, SystemTime* st) {
  std::uint64_t ticks = tqmapix::FileTimeTicks(ft);
  // With the top bit set, the count lies outside the signed range that file times use.
  if (ticks >= 0x8000000000000000ULL) return false;
  std::int64_t seconds = static_cast<std::int64_t>(ticks / kTicksPerSecond) - kEpochDelta;
  // Division rounds down here, not towards zero, so that the rest stays between 0 and 86399. One
  // second before 1970 gives day -1 and rest 86399, which is 23:59:59 on 1969-12-31.
  std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  std::int64_t rest = seconds - days * 86400;
  CivilFromDays(days, &st->year, &st->month, &st->day);
  st->hour = static_cast<int>(rest / 3600);
  st->minute = static_cast<int>(rest / 60 % 60);
  st->second = static_cast<int>(rest % 60);
  // What is left below a millisecond is dropped.
  st->milliseconds = static_cast<int>(ticks % kTicksPerSecond / 10000);
  return true;
}

// Takes the zone offset in force at that very moment, summer time included, and adds it to the
// ticks. The fraction of a second survives in full, unlike in LocalToFileTime, which goes through
// whole milliseconds.
bool FileTimeToLocal(tqmapix::FILETIME utc, tqmapix::FILETIME* local) {
  std::uint64_t ticks = tqmapix::FileTimeTicks(utc);
  std::time_t t = static_cast<std::time_t>(static_cast<std::int64_t>(ticks / kTicksPerSecond) - kEpochDelta);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return false;
  std::int64_t offset = tm.tm_gmtoff;
  std::int64_t shifted = static_cast<std::int64_t>(ticks) + offset * kTicksPerSecond;
  // West of Greenwich, the first hours of 1601 would fall before the start of file times.
  if (shifted < 0) return false;
  *local = tqmapix::TicksFileTime(static_cast<std::uint64_t>(shifted));
  return true;
}

bool LocalToFileTime(tqmapix::FILETIME local, tqmapix::FILETIME* utc) {
  SystemTime st;
  if (!FileTimeToSystemTime(local, &st)) return false;
  std::tm tm{};
  tm.tm_year = st.year - 1900;
  tm.tm_mon = st.month - 1;
  tm.tm_mday = st.day;
  tm.tm_hour = st.hour;
  tm.tm_min = st.minute;
  tm.tm_sec = st.second;
  // A negative value makes mktime work out for itself whether summer time applies on that date.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  // mktime returns -1 on failure but also for the last second before 1970. In UTC that second is
  // 1969-12-31 23:59:59, so -1 is accepted for that local date and taken as failure on others.
  if (t == static_cast<std::time_t>(-1) && !(st.year == 1969 && st.month == 12 && st.day == 31)) return false;
  std::int64_t ticks = (static_cast<std::int64_t>(t) + kEpochDelta) * kTicksPerSecond + st.milliseconds * 10000LL;
  if (ticks < 0) return false;
  *utc = tqmapix::TicksFileTime(static_cast<std::uint64_t>(ticks));
  return true;
}

// The structure is cleared first, so fields that the kind does not carry keep their defaults. The
// values are copied with memcpy because the caller's buffer need not be aligned for the struct.
int SqlStructToSystemTime(const void* value, int kind, SystemTime* st) {
  *st = SystemTime{};
  if (!value) return -1;
  if (kind == kKindDate) {
    SqlDate d;
    std::memcpy(&d, value, sizeof d);
    st->year = d.year, st->month = d.month, st->day = d.day;
  } else if (kind == kKindTime) {
    SqlTime t;
    std::memcpy(&t, value, sizeof t);
    st->hour = t.hour, st->minute = t.minute, st->second = t.second;
  } else if (kind == kKindTimestamp) {
    SqlTimestamp t;
    std::memcpy(&t, value, sizeof t);
    st->year = t.year, st->month = t.month, st->day = t.day;
    st->hour = t.hour, st->minute = t.minute, st->second = t.second;
    // The fraction is in nanoseconds: 123456789 becomes 123 milliseconds.
    st->milliseconds = static_cast<int>(t.fraction / 1000000);
  } else {
    return -1;
  }
  return 0;
}

int SqlDateTimeToFileTime(const void* value, int kind, const long* indicator, tqmapix::FILETIME* ft) {
  SystemTime st;
  // An indicator of -1 marks an SQL NULL; it is tested before the value is looked at.
  if (indicator && *indicator == -1) return -1;
  if (SqlStructToSystemTime(value, kind, &st) != 0) return -1;
  return SystemTimeToFileTime(st, ft) ? 0 : -1;
}

// The reverse of SqlStructToSystemTime. The fields are narrowed without a range check, so they
// must already be valid, and the caller's buffer must have room for the struct of that kind.
int SystemTimeToSqlStruct(const SystemTime& st, int kind, void* value) {
  if (!value) return -1;
  if (kind == kKindDate) {
    SqlDate d{static_cast<std::int16_t>(st.year), static_cast<std::uint16_t>(st.month),
              static_cast<std::uint16_t>(st.day)};
    std::memcpy(value, &d, sizeof d);
  } else if (kind == kKindTime) {
    SqlTime t{static_cast<std::uint16_t>(st.hour), static_cast<std::uint16_t>(st.minute),
              static_cast<std::uint16_t>(st.second)};
    std::memcpy(value, &t, sizeof t);
  } else if (kind == kKindTimestamp) {
    SqlTimestamp t{static_cast<std::int16_t>(st.year),   static_cast<std::uint16_t>(st.month),
                   static_cast<std::uint16_t>(st.day),   static_cast<std::uint16_t>(st.hour),
                   static_cast<std::uint16_t>(st.minute), static_cast<std::uint16_t>(st.second),
                   static_cast<std::uint32_t>(st.milliseconds) * 1000000u};
    std::memcpy(value, &t, sizeof t);
  } else {
    return -1;
  }
  return 0;
}

int FileTimeToSqlStruct(tqmapix::FILETIME ft, int kind, void* value) {
  SystemTime st;
  if (!FileTimeToSystemTime(ft, &st)) return -1;
  return SystemTimeToSqlStruct(st, kind, value);
}

// Reads fixed positions, as in "2024-03-05 14:30:15.250", and does not look at the separators.
// Fewer than 10 characters give -1; with 10 to 18, only the date is read. Ranges are not checked
// here but later, in SystemTimeToFileTime.
int ParseDateTimeText(const std::string& text, SystemTime* st) {
  *st = SystemTime{};
  if (text.size() < 10) return -1;
  auto part = [&](std::size_t at, std::size_t n) { return std::atoi(text.substr(at, n).c_str()); };
  st->year = part(0, 4);
  st->month = part(5, 2);
  st->day = part(8, 2);
  if (text.size() > 18) {
    st->hour = part(11, 2);
    st->minute = part(14, 2);
    st->second = part(17, 2);
  }
  if (text.size() >= 20) {
    std::string digits;
    // Takes up to three digits after the point and pads them on the right, since they are a
    // decimal fraction: ".5" becomes "500", or 500 milliseconds, and ".123456" is cut to 123.
    for (std::size_t i = 20; i < text.size() && digits.size() < 3 && text[i] >= '0' && text[i] <= '9'; ++i)
      digits += text[i];
    while (!digits.empty() && digits.size() < 3) digits += '0';
    st->milliseconds = digits.empty() ? 0 : static_cast<int>(std::atol(digits.c_str()));
  }
  return 0;
}

int DateTimeTextToFileTime(const std::string& text, tqmapix::FILETIME* ft) {
  SystemTime st;
  if (ParseDateTimeText(text, &st) != 0) return -1;
  return SystemTimeToFileTime(st, ft) ? 0 : -1;
}

// A kind that is neither date nor time gets the full form, whose positions are those that
// ParseDateTimeText reads.
std::string SystemTimeToText(const SystemTime& st, int kind) {
  char buffer[64];
  if (kind == kKindDate)
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", st.year, st.month, st.day);
  else if (kind == kKindTime)
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", st.hour, st.minute, st.second, st.milliseconds);
  else
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", st.year, st.month, st.day, st.hour,
                  st.minute, st.second, st.milliseconds);
  return buffer;
}

// A file time outside the signed range gives an empty string, so callers must allow for one.
std::string FileTimeToDateTimeText(tqmapix::FILETIME ft, int kind) {
  SystemTime st;
  if (!FileTimeToSystemTime(ft, &st)) return "";
  return SystemTimeToText(st, kind);
}

}  // namespace tqexchange
