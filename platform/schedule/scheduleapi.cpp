// The rules by which a schedule is evaluated.
//
// Slots. A schedule is a series of moments ("slots") in local wall-clock time:
//  - daily at a time (ScheduleFlag not 2), weekly and monthly: one slot on each
//    chosen day, at the time of day of ExecTime;
//  - daily repeat (ScheduleFlag 2): on each chosen day, slots every
//    RepeatInterval minutes from StartExecTime up to and including
//    EndExecTime; an end of "24:00" (or an empty end) closes the window at
//    midnight, which belongs to the next day. An empty start is 00:00.
// Chosen days: daily, the days whose bit is set in DaysOfWeek (no bit set
// means every day); weekly, the days whose bit is set (no bit: no day, so the
// schedule never runs); monthly, day DayOfMonth of each month, or the month's
// last day when the month is shorter.
// A date in a time text bounds the series: a date in ExecTime (at a time) or
// in StartExecTime (repeat) is the first moment a slot may have; a date in
// EndExecTime is the last. Without dates the series never ends.
//
// Due. A job is due when a slot lies after its last run (LastExecTime) and
// not after now. A job that never ran (or whose last run reads later than now,
// after the clock was set back) counts slots from kFirstRunGraceSeconds before
// now, so a new job waits for its next slot instead of making up old ones.
// After a long stop a job is due once, not once per missed slot. The stored
// NextExecTime is only reported: a schedule edited after it was written takes
// effect at once.
//
// Results. A due job gets now as its LastExecTime, priority 1 and, as its
// ordering time, the earliest slot it is due for (so the job that waited
// longest runs first). Every evaluation leaves the first slot after now as
// NextExecTime (empty when there is none) and sets the schedule-over flag
// exactly when no slot is left. A job whose retry is due (CurrentExecState 1)
// is due at once with ordering time 0 and its texts unchanged. "Never" is not
// due, has no next time and is over.
#include "platform/schedule/scheduleapi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/schedule/schedtime.h"

namespace {

using tqsched::kSecondsPerDay;
using tqsched::LocalSeconds;

// Far enough to meet the next slot of every monthly, weekly or daily series.
constexpr int kSearchDays = 400;

struct Series {
  int type = 0;
  bool repeat = false;
  int timeOfDay = 0;     // at a time
  int windowStart = 0;   // repeat
  int windowEnd = 0;     // repeat, inclusive; kSecondsPerDay means up to midnight
  int interval = 0;      // repeat, seconds
  int daysOfWeek = 0;
  int dayOfMonth = 0;
  LocalSeconds first = std::numeric_limits<LocalSeconds>::min();
  LocalSeconds last = std::numeric_limits<LocalSeconds>::max();
};

TQLong BuildSeries(const _schedinfo& info, Series& s) {
  s.type = info.scheduleType;
  s.daysOfWeek = info.daysOfWeek & 0x7f;
  s.repeat = info.scheduleType == 2 && info.scheduleFlag == 2;
  if (info.scheduleType == 4) {
    if (info.dayOfMonth < 1 || info.dayOfMonth > 31) return SCHED_E_DAY;
    s.dayOfMonth = info.dayOfMonth;
  }
  if (!s.repeat) {
    auto t = tqsched::ParseScheduleTime(info.execTime);
    if (!t || t->secondOfDay >= kSecondsPerDay) return SCHED_E_TIME;
    s.timeOfDay = t->secondOfDay;
    if (t->day) s.first = *t->day * kSecondsPerDay + t->secondOfDay;
    return SCHED_OK;
  }
  if (info.repeatInterval < 1 || info.repeatInterval > 32000) return SCHED_E_INTERVAL;
  s.interval = info.repeatInterval * 60;
  tqsched::ScheduleTime start, end{std::nullopt, static_cast<int>(kSecondsPerDay)};
  if (!info.startExecTime.empty()) {
    auto t = tqsched::ParseScheduleTime(info.startExecTime);
    if (!t) return SCHED_E_TIME;
    start = *t;
  }
  if (!info.endExecTime.empty()) {
    auto t = tqsched::ParseScheduleTime(info.endExecTime);
    if (!t) return SCHED_E_TIME;
    end = *t;
  }
  if (start.secondOfDay >= end.secondOfDay) return SCHED_E_TIME;
  s.windowStart = start.secondOfDay;
  s.windowEnd = end.secondOfDay;
  if (start.day) s.first = *start.day * kSecondsPerDay + start.secondOfDay;
  if (end.day) s.last = *end.day * kSecondsPerDay + end.secondOfDay;
  return SCHED_OK;
}

bool IsChosenDay(const Series& s, std::int64_t day) {
  int bit = 1 << tqsched::WeekdayOf(day);
  switch (s.type) {
    case 2: return s.daysOfWeek == 0 || (s.daysOfWeek & bit) != 0;
    case 3: return (s.daysOfWeek & bit) != 0;
    case 4: {
      tqsched::CivilDate d = tqsched::DateOf(day);
      return d.day == std::min(s.dayOfMonth, tqsched::DaysInMonth(d.year, d.month));
    }
    default: return false;
  }
}

// The first slot at or after `from` on the given day, if the day has one.
std::optional<LocalSeconds> SlotOnDay(const Series& s, std::int64_t day, LocalSeconds from) {
  LocalSeconds base = day * kSecondsPerDay;
  if (!s.repeat) {
    LocalSeconds slot = base + s.timeOfDay;
    return slot >= from ? std::optional(slot) : std::nullopt;
  }
  LocalSeconds offset = std::max<LocalSeconds>(from - base - s.windowStart, 0);
  LocalSeconds steps = (offset + s.interval - 1) / s.interval;
  LocalSeconds slot_of_day = s.windowStart + steps * s.interval;
  bool in_window = s.windowEnd >= kSecondsPerDay ? slot_of_day < kSecondsPerDay
                                                 : slot_of_day <= s.windowEnd;
  return in_window ? std::optional(base + slot_of_day) : std::nullopt;
}

// The first slot strictly after t.
std::optional<LocalSeconds> FirstSlotAfter(const Series& s, LocalSeconds t) {
  LocalSeconds from = std::max(t + 1, s.first);
  std::int64_t day = from >= 0 ? from / kSecondsPerDay : -((-from + kSecondsPerDay - 1) / kSecondsPerDay);
  for (int i = 0; i <= kSearchDays; ++i, ++day) {
    if (day * kSecondsPerDay > s.last) return std::nullopt;
    if (!IsChosenDay(s, day)) continue;
    auto slot = SlotOnDay(s, day, from);
    if (slot) return *slot <= s.last ? slot : std::nullopt;
  }
  return std::nullopt;
}

void SetText(char (&field)[32], const std::string& value) {
  std::snprintf(field, sizeof field, "%s", value.c_str());
}

std::string TextOf(const char (&field)[32]) {
  return std::string(field, strnlen(field, sizeof field));
}

}  // namespace

TQLong CheckScheduleForExecution(const _schedinfo& info, _schedTask& task, std::time_t now_t) {
  task.due = 0;
  task.priority = 0;
  if (info.currentExecState == 1) {
    task.due = 1;
    task.priority = 1;
    task.orderTime = 0;
    return SCHED_OK;
  }
  if (info.scheduleType == 1) {
    SetText(task.nextExecTime, "");
    task.scheduleOver = 1;
    task.orderTime = 0;
    return SCHED_OK;
  }
  if (info.scheduleType < 2 || info.scheduleType > 4) return SCHED_E_TYPE;
  Series series;
  if (TQLong rc = BuildSeries(info, series); rc != SCHED_OK) return rc;

  LocalSeconds now = tqsched::ToLocalSeconds(now_t);
  auto last_run = tqsched::ParseDateTime(TextOf(task.lastExecTime));
  LocalSeconds counted_from =
      (last_run && *last_run <= now) ? *last_run : now - kFirstRunGraceSeconds;
  auto pending = FirstSlotAfter(series, counted_from);
  auto next = FirstSlotAfter(series, now);

  SetText(task.nextExecTime, next ? tqsched::FormatDateTime(*next) : "");
  task.scheduleOver = next ? 0 : 1;
  if (pending && *pending <= now) {
    task.due = 1;
    task.priority = 1;
    task.orderTime = tqsched::ToTimeT(*pending);
    SetText(task.lastExecTime, tqsched::FormatDateTime(now));
  } else {
    task.orderTime = next ? tqsched::ToTimeT(*next) : 0;
  }
  return SCHED_OK;
}

TQLong CheckScheduleForExecution(const _schedinfo& info, _schedTask& task) {
  return CheckScheduleForExecution(info, task, std::time(nullptr));
}
