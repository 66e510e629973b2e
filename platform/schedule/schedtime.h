// Time texts of schedules and the local wall-clock arithmetic behind them.
//
// Schedules are written in local wall-clock time, so the evaluation works in
// "local seconds": seconds since 01/01/1970 00:00 of the local calendar, with
// no time zone or daylight-saving shifts inside. Only the edges convert to and
// from std::time_t.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tqsched {

using LocalSeconds = std::int64_t;
inline constexpr LocalSeconds kSecondsPerDay = 86400;

// A schedule time as written: a time of day, optionally preceded by a date.
struct ScheduleTime {
  std::optional<std::int64_t> day;  // days since 01/01/1970, when a date was given
  int secondOfDay = 0;              // 0..86400; 86400 only for "24:00" (midnight ending the day)
};

// Reads the forms that reach the scheduler, with blanks around them allowed:
//   "13:30", "13:30:15", "24:00"           24-hour times (the design program's window times)
//   "1:30 PM", "1:30:15pm", "9 AM"         12-hour times as typed or picked ("12:00 AM" is 0:00)
//   "03/04/25 13:30:00", "3/4/2025 1:30 PM" a date (two-digit years 69..99 are 19xx, 00..68 20xx)
//                                           followed by any time form above
// Anything else, out-of-range fields and impossible dates give nullopt.
std::optional<ScheduleTime> ParseScheduleTime(std::string_view text);

// Reads a full date and time (the stored next/last execution texts); a text
// without a date gives nullopt.
std::optional<LocalSeconds> ParseDateTime(std::string_view text);

// "%m/%d/%y %H:%M:%S", the form in which the engine stores schedule times.
std::string FormatDateTime(LocalSeconds t);

LocalSeconds ToLocalSeconds(std::time_t t);
std::time_t ToTimeT(LocalSeconds t);

// Calendar helpers on day numbers (days since 01/01/1970).
int WeekdayOf(std::int64_t day);  // 0 Sunday .. 6 Saturday
struct CivilDate { int year; int month; int day; };
CivilDate DateOf(std::int64_t day);
std::int64_t DayOf(int year, int month, int day);
int DaysInMonth(int year, int month);

}  // namespace tqsched
