// Notes times and date texts as file times.
#include "migration/mailboxporter/notesdates.h"

#include <cctype>
#include <cstdlib>
#include <ctime>

namespace mboxporter {

namespace {
constexpr long long kEpochDifference = 11644473600LL;  // 1601-01-01 to 1970-01-01 in seconds
// Julian day number of 1970-01-01, so a day number minus this, times 86400, gives Unix seconds:
// 2440589 yields 86400.
constexpr long long kUnixEpochJdn = 2440588;
constexpr std::uint32_t kNoTime = 0xFFFFFFFFu, kNoDate = 0xFFFFFFu;

// Reads at most maxDigits digits from pos and leaves pos behind them. A longer run fails at the
// caller's separator check: "123/" with a limit of 2 gives 12, then '3' is not '/'. The limit also
// keeps v from overflowing.
bool ReadNumber(const std::string& s, size_t& pos, int maxDigits, int* out, int* digits = nullptr) {
  size_t start = pos;
  int v = 0;
  while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos])) && int(pos - start) < maxDigits)
    v = v * 10 + (s[pos++] - '0');
  if (pos == start) return false;
  if (digits) *digits = int(pos - start);
  *out = v;
  return true;
}
}  // namespace

FileTime UnixToFileTime(long long seconds) {
  // A file time counts 100-nanosecond ticks, ten million to the second. The readers below refuse a
  // sum of zero or less before calling, since a negative one would not survive the cast.
  return static_cast<FileTime>((seconds + kEpochDifference) * 10000000LL);
}
long long FileTimeToUnix(FileTime t) { return static_cast<long long>(t / 10000000ULL) - kEpochDifference; }

bool TimeDateToFileTime(const tqnotes::TIMEDATE& t, FileTime* out) {
  // The day number is the low 24 bits; the high byte is no part of it and must be masked off.
  std::uint32_t jdn = t.Innards[1] & 0xFFFFFF;
  if (jdn == kNoDate) return false;
  if (t.Innards[0] != kNoTime) {
    long long hundredths = t.Innards[0];
    // Day 2440589 with 4320050 hundredths gives 86400 + 43200 = 129600 seconds; the remaining 50
    // hundredths are added as 5,000,000 ticks.
    long long seconds = (static_cast<long long>(jdn) - kUnixEpochJdn) * 86400 + hundredths / 100;
    if (seconds + kEpochDifference <= 0) return false;
    *out = UnixToFileTime(seconds) + static_cast<FileTime>(hundredths % 100) * 100000ULL;
    return true;
  }
  // A date without a time: midnight where the workstation is.
  long long days = static_cast<long long>(jdn) - kUnixEpochJdn;
  // gmtime_r only turns the day number into year, month and day; mktime then takes those fields as
  // local time.
  std::time_t noon = static_cast<std::time_t>(days * 86400 + 43200);
  std::tm tm{};
  gmtime_r(&noon, &tm);
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  std::time_t local = std::mktime(&tm);
  if (local == static_cast<std::time_t>(-1) || local + kEpochDifference <= 0) return false;
  *out = UnixToFileTime(local);
  return true;
}

bool NotesStrToFileTime(const std::string& text, FileTime* out) {
  size_t pos = 0;
  int month, day, year, hour, minute, second, yearDigits = 0;
  if (!ReadNumber(text, pos, 2, &month) || pos >= text.size() || text[pos++] != '/') return false;
  if (!ReadNumber(text, pos, 2, &day) || pos >= text.size() || text[pos++] != '/') return false;
  if (!ReadNumber(text, pos, 4, &year, &yearDigits) || pos >= text.size() || text[pos++] != ' ') return false;
  if (!ReadNumber(text, pos, 2, &hour) || pos >= text.size() || text[pos++] != ':') return false;
  if (!ReadNumber(text, pos, 2, &minute) || pos >= text.size() || text[pos++] != ':') return false;
  if (!ReadNumber(text, pos, 2, &second)) return false;
  if (pos < text.size()) {
    // A 12-hour clock: " AM" or " PM".
    if (text.size() - pos != 3 || text[pos] != ' ') return false;
    char a = static_cast<char>(std::toupper(static_cast<unsigned char>(text[pos + 1])));
    char m = static_cast<char>(std::toupper(static_cast<unsigned char>(text[pos + 2])));
    if ((a != 'A' && a != 'P') || m != 'M' || hour < 1 || hour > 12) return false;
    // 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes 13.
    hour = hour % 12 + (a == 'P' ? 12 : 0);
  }
  // The digit count decides, not the value: "0098" stays the year 98 and is refused below as
  // earlier than 1601.
  if (yearDigits <= 2) year += year < 50 ? 2000 : 1900;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return false;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  std::time_t local = std::mktime(&tm);
  // mktime normalizes a day the month lacks instead of failing: 2/30/1998 comes back as March 2,
  // so the changed tm_mday exposes it.
  if (local == static_cast<std::time_t>(-1) || tm.tm_mday != day || local + kEpochDifference <= 0) return false;
  *out = UnixToFileTime(local);
  return true;
}

}  // namespace mboxporter
