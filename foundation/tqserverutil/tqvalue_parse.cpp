// Fixed-position date and time texts ("dddd-dd-dd", "dd:dd:dd",
// "dddd-dd-dd dd:dd:dd[.fffffffff]").
#include <cctype>
#include <cstring>

#include "foundation/tqserverutil/tqvalue.h"

namespace {

// Reads dates, times and timestamps from fixed character positions. Each reader resets its output,
// treats a null text as length 0, matches the shape, and only then turns digits into numbers.
// Readers with a date part finish with a calendar check, so a well-shaped but impossible date
// still fails.
bool DigitsAt(const char* text, std::size_t len, std::size_t pos, std::size_t count) {
  if (pos + count > len) return false;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// Checks neither bounds nor digits, so a shape test must have passed first. "2024" builds up as 2,
// 20, 202, 2024.
int NumberAt(const char* text, std::size_t pos, std::size_t count) {
  int n = 0;
  for (std::size_t i = pos; i < pos + count; ++i) n = n * 10 + (text[i] - '0');
  return n;
}

// The length test stands before text[4] and text[7] are read. Only the first 10 characters are
// matched, so GetSQLCTimestamp can use this on a longer text.
bool DateShape(const char* text, std::size_t len) {
  return DigitsAt(text, len, 0, 4) && len >= 10 && text[4] == '-' && DigitsAt(text, len, 5, 2) &&
         text[7] == '-' && DigitsAt(text, len, 8, 2);
}

// `at` is the position of the hour: 0 for a bare time, 11 after a date, where the text must then
// have at least 19 characters.
bool TimeShape(const char* text, std::size_t len, std::size_t at) {
  return DigitsAt(text, len, at, 2) && len >= at + 8 && text[at + 2] == ':' &&
         DigitsAt(text, len, at + 3, 2) && text[at + 5] == ':' && DigitsAt(text, len, at + 6, 2);
}

}  // namespace

bool IsValidDate(int year, int month, int day) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year > 9999 || month < 1 || month > 12 || day < 1) return false;
  // The month was checked above, so the index stays within the table.
  int limit = kDays[month - 1];
  // 2024 and 2000 are leap years, 1900 is not.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && leap) limit = 29;
  return day <= limit;
}

int GetSQLCDate(const char* text, TQDate* date) {
  *date = TQDate{};
  std::size_t len = text ? std::strlen(text) : 0;
  if (!DateShape(text, len)) return -1;
  date->year = static_cast<std::int16_t>(NumberAt(text, 0, 4));
  date->month = static_cast<std::uint16_t>(NumberAt(text, 5, 2));
  date->day = static_cast<std::uint16_t>(NumberAt(text, 8, 2));
  // The fields stay filled on this failure: "2023-02-30" returns -1 with day 30 in the output.
  return IsValidDate(date->year, date->month, date->day) ? 0 : -1;
}

int GetSQLCTime(const char* text, TQTime* time) {
  *time = TQTime{};
  std::size_t len = text ? std::strlen(text) : 0;
  if (!TimeShape(text, len, 0)) return -1;
  time->hour = static_cast<std::uint16_t>(NumberAt(text, 0, 2));
  time->minute = static_cast<std::uint16_t>(NumberAt(text, 3, 2));
  time->second = static_cast<std::uint16_t>(NumberAt(text, 6, 2));
  // Success is 1 here but 0 in the date and timestamp readers; failure is -1 in all three.
  return 1;
}

int GetSQLCTimestamp(const char* text, TQTimestamp* ts) {
  *ts = TQTimestamp{};
  std::size_t len = text ? std::strlen(text) : 0;
  if (!DateShape(text, len) || !TimeShape(text, len, 11)) return -1;
  ts->year = static_cast<std::int16_t>(NumberAt(text, 0, 4));
  ts->month = static_cast<std::uint16_t>(NumberAt(text, 5, 2));
  ts->day = static_cast<std::uint16_t>(NumberAt(text, 8, 2));
  ts->hour = static_cast<std::uint16_t>(NumberAt(text, 11, 2));
  ts->minute = static_cast<std::uint16_t>(NumberAt(text, 14, 2));
  ts->second = static_cast<std::uint16_t>(NumberAt(text, 17, 2));
  if (len > 19 && text[19] == '.') {
    std::uint32_t fraction = 0;
    std::size_t digits = 0;
    // Digits after the ninth are ignored, so the fraction is at most 999,999,999 and fits 32 bits.
    for (std::size_t i = 20; i < len && digits < 9 && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
      fraction = fraction * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
    // Scales to billionths: "25" is read as 25 and multiplied by ten seven times, giving
    // 250,000,000.
    for (; digits < 9; ++digits) fraction *= 10;  // "5" is half a second
    ts->fraction = fraction;
  }
  return IsValidDate(ts->year, ts->month, ts->day) ? 0 : -1;
}
