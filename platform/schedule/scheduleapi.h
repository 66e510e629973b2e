// Schedule evaluation: is a job due now, and when does it run next?
//
// The engine's scheduler fills a _schedinfo from the job's schedule columns
// and a _schedTask with its name and stored state, calls
// CheckScheduleForExecution and reads back the due flag, the next and last
// execution texts, the schedule-over flag, the ordering time and the priority.
// The rules are written out in scheduleapi.cpp.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "foundation/ctqutils/tqtypes.h"

// The schedule as stored in the job row.
struct _schedinfo {
  std::int16_t scheduleType = 0;    // 1 never, 2 daily, 3 weekly, 4 monthly
  std::int16_t scheduleFlag = 0;    // daily only: 1 at a time, 2 repeat
  std::string execTime;             // time of the run (at a time)
  std::int16_t repeatInterval = 0;  // minutes between runs (repeat)
  std::string startExecTime;        // start of the repeat window
  std::string endExecTime;          // end of the repeat window ("24:00" = end of day)
  std::int32_t reserved1 = 0;
  std::int32_t reserved2 = 0;
  std::int32_t reserved3 = 0;
  std::int16_t dayOfMonth = 0;      // monthly: 1..31
  std::int16_t daysOfWeek = 0;      // bits Sunday 1, Monday 2, ... Saturday 64
  std::string text;
  std::int16_t currentExecState = 0;  // 1: a retry is due
};

// The schedule state of one job, read and written by the evaluation.
struct _schedTask {
  char jobName[128] = {};
  char nextExecTime[32] = {};   // "%m/%d/%y %H:%M:%S" or empty; left with the new value
  std::int32_t userData = 0;    // carried unchanged
  std::time_t orderTime = 0;    // due jobs run in order of this time, earliest first
  char lastExecTime[32] = {};   // "%m/%d/%y %H:%M:%S" or empty; left with the new value
  std::int16_t priority = 0;
  std::int32_t scheduleOver = 0;  // 1 when no run is left in the schedule
  std::int32_t due = 0;           // not 0 when the job is to run now
};

// Results of CheckScheduleForExecution. On any code but SCHED_OK the job is
// not due and the texts are left as they were.
inline constexpr TQLong SCHED_OK = 0;
inline constexpr TQLong SCHED_E_TYPE = 1;      // schedule type is none of 1..4
inline constexpr TQLong SCHED_E_TIME = 2;      // a time text that cannot be read, or an empty window
inline constexpr TQLong SCHED_E_INTERVAL = 3;  // repeat interval outside 1..32000 minutes
inline constexpr TQLong SCHED_E_DAY = 4;       // day of month outside 1..31

// A slot that passed at most this long before the first evaluation of a job
// that never ran still counts (the poll that sees it may come a little late).
inline constexpr int kFirstRunGraceSeconds = 300;

// Evaluates the schedule at the wall-clock time now.
TQLong CheckScheduleForExecution(const _schedinfo& info, _schedTask& task, std::time_t now);

// Evaluates the schedule at the current time.
TQLong CheckScheduleForExecution(const _schedinfo& info, _schedTask& task);
