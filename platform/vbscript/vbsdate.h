// Calendar arithmetic on the script's Date values (days since 1899-12-30,
// the fraction being the time of day), their parsing from text and their
// display in the fixed US English forms the engine uses.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tqvbs {

struct DateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Earliest and latest day a Date may hold: 100-01-01 and 9999-12-31.
inline constexpr double kMinDate = -657434.0;
inline constexpr double kMaxDate = 2958465.999988426;

std::int64_t DaysFromCivil(std::int64_t y, int m, int d);
void CivilFromDays(std::int64_t days, int& y, int& m, int& d);

// Day number of y-m-d with month and day overflow carried over (13th month is
// January of the next year, day 0 the last day of the previous month).
// False when the result lies outside the Date range.
bool SerialDate(std::int64_t y, std::int64_t m, std::int64_t d, double& out);
// Fraction of a day (may exceed 1 or be negative before combining).
double SerialTime(double h, double m, double s, double ms = 0);
// A day number and a time of day as one Date value (times of days before
// 1899-12-30 count away from zero, as the format requires).
double CombineDateTime(double day, double timeOfDay);
// Day number and time of day of a Date value.
void SplitDayTime(double value, double& day, double& timeOfDay);

// Parts of a Date value, rounded to whole milliseconds or whole seconds.
DateParts SplitDate(double value, bool keepMilliseconds);
double JoinDate(const DateParts& p);

// Weekday 1 (Sunday) .. 7 (Saturday).
int WeekdayOf(double value);

// Date text in the forms scripts write: 2024-01-31, 1/31/2024, 31 Jan 2024,
// January 31, 2024, with or without a time (13:05, 1:05:07 PM); a time alone.
bool ParseDateText(std::string_view text, double& out);

// 0 general, 1 long date, 2 short date, 3 long time, 4 short time.
std::string FormatDate(double value, int namedFormat = 0);

std::string MonthNameOf(int month, bool abbreviate);
std::string WeekdayNameOf(int weekday, bool abbreviate);

// The local time now as a Date value.
double NowAsDate();

}  // namespace tqvbs
