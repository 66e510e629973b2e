// Schedule evaluation at fixed times: due flag, next/last texts, schedule-over, ordering.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/schedule/schedtime.h"
#include "platform/schedule/scheduleapi.h"

namespace {

// Local time fixed to UTC so the table reads the same on every machine.
class ScheduleTest : public testing::Test {
 protected:
  // Runs before each test. tzset makes the C library take up the changed TZ, since localtime_r
  // need not reread it by itself. UTC0 has no daylight-saving shift.
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
  }
};

// Turns a table text into the time_t that the evaluation takes and returns. It uses the same
// parser as the code under test, so the parsing has a test of its own below.
std::time_t At(const char* text) {
  auto t = tqsched::ParseDateTime(text);
  EXPECT_TRUE(t.has_value()) << text;
  return tqsched::ToTimeT(*t);
}

TEST_F(ScheduleTest, ReadsTheTimeFormsThatReachTheScheduler) {
  struct Case {
    const char* text;
    // No value here means that the text must be refused.
    std::optional<int> secondOfDay;
    std::optional<std::int64_t> day;
  };
  // Both the two-digit and the four-digit spelling of the year must arrive at this day number. The
  // 01/01/70 row checks against a fixed number, 0.
  const std::int64_t mar4 = tqsched::DayOf(2025, 3, 4);
  const Case cases[] = {
      {"1:30 PM", 13 * 3600 + 1800, std::nullopt},
      {"12:00 AM", 0, std::nullopt},
      {"12:30 PM", 12 * 3600 + 1800, std::nullopt},
      {"1:30pm", 13 * 3600 + 1800, std::nullopt},
      {"9 AM", 9 * 3600, std::nullopt},
      {" 13:30:15 ", 13 * 3600 + 1815, std::nullopt},
      {"09:05", 9 * 3600 + 300, std::nullopt},
      {"24:00", 86400, std::nullopt},
      {"03/04/25 13:30:00", 13 * 3600 + 1800, mar4},
      {"3/4/2025 1:30 PM", 13 * 3600 + 1800, mar4},
      {"01/01/70 00:00:00", 0, std::int64_t{0}},
      // refused
      {"13:00 AM", std::nullopt, std::nullopt},
      {"9", std::nullopt, std::nullopt},
      {"1:60", std::nullopt, std::nullopt},
      {"24:30", std::nullopt, std::nullopt},
      {"10:00 XM", std::nullopt, std::nullopt},
      {"02/30/25 10:00:00", std::nullopt, std::nullopt},
      {"03/04/25", std::nullopt, std::nullopt},
      {"03/04/25 10:00:00 later", std::nullopt, std::nullopt},
      {"03/04/253 10:00:00", std::nullopt, std::nullopt},
      {"123:00", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto t = tqsched::ParseScheduleTime(c.text);
    // An ASSERT, because the comparisons below dereference both values and need them to agree on
    // being present.
    ASSERT_EQ(t.has_value(), c.secondOfDay.has_value()) << c.text;
    if (!t) continue;
    EXPECT_EQ(t->secondOfDay, *c.secondOfDay) << c.text;
    EXPECT_EQ(t->day, c.day) << c.text;
  }
  EXPECT_EQ(tqsched::FormatDateTime(*tqsched::ParseDateTime("3/4/2025 1:30 PM")), "03/04/25 13:30:00");
  EXPECT_EQ(tqsched::WeekdayOf(tqsched::DayOf(2025, 3, 3)), 1);  // a Monday
}

// 03/03/25 is a Monday. Days: Sunday 1, Monday 2, Tuesday 4, Wednesday 8, ... Saturday 64.
TEST_F(ScheduleTest, EvaluatesSchedulesAtAGivenTime) {
  struct Case {
    const char* what;
    std::int16_t type, flag;
    const char* exec;
    // Minutes between slots; the rows that run at a time leave it 0, which is refused only for a
    // repeat.
    std::int16_t interval;
    const char* start;
    const char* end;
    std::int16_t dayOfMonth, daysOfWeek;
    // The stored last run; empty for a job that never ran, which then counts slots from 300
    // seconds before now.
    const char* last;
    const char* now;
    // expected
    TQLong rc;
    int due;
    // The error rows expect "kept", the text put in before the call, as a refused schedule must
    // not touch it.
    const char* next;
    int over;
    const char* order;  // "" for none checked
  };
  // The first job, evaluated at 13:30:10, counts from 13:25:10 and meets its 13:30 slot; at 15:00
  // it counts from 14:55 and waits. After the stop since 02/20 the order time is the earliest
  // missed slot, 02/21, though the job runs once. With a 45-minute interval the slot after 23:15
  // falls on midnight and belongs to the next day. Day 31 becomes 28 in February 2025. The dated
  // monthly job would be due within the grace time on 02/15, but its series starts on 03/01. The
  // weekly Friday row has flag 2, which counts for daily schedules only.
  const Case cases[] = {
      {"new daily job at its slot", 2, 1, "1:30 PM", 0, "", "", 1, 127, "", "03/03/25 13:30:10",
       SCHED_OK, 1, "03/04/25 13:30:00", 0, "03/03/25 13:30:00"},
      {"new daily job long after its slot waits", 2, 1, "1:30 PM", 0, "", "", 1, 127, "", "03/03/25 15:00:00",
       SCHED_OK, 0, "03/04/25 13:30:00", 0, "03/04/25 13:30:00"},
      {"missed slots are made up once", 2, 1, "13:30", 0, "", "", 1, 127, "02/20/25 13:30:05", "03/03/25 15:00:00",
       SCHED_OK, 1, "03/04/25 13:30:00", 0, "02/21/25 13:30:00"},
      {"already ran for this slot", 2, 1, "13:30", 0, "", "", 1, 127, "03/03/25 13:30:05", "03/03/25 13:30:30",
       SCHED_OK, 0, "03/04/25 13:30:00", 0, "03/04/25 13:30:00"},
      {"day not chosen", 2, 1, "13:30", 0, "", "", 1, 2 | 8, "03/03/25 13:30:00", "03/04/25 13:30:10",
       SCHED_OK, 0, "03/05/25 13:30:00", 0, ""},
      {"daily with no day chosen runs every day", 2, 1, "13:30", 0, "", "", 1, 0, "03/03/25 13:30:00", "03/04/25 13:30:10",
       SCHED_OK, 1, "03/05/25 13:30:00", 0, "03/04/25 13:30:00"},
      {"repeat window end is inclusive", 2, 2, "", 60, "08:00", "17:00", 1, 127, "03/03/25 16:00:02", "03/03/25 17:00:05",
       SCHED_OK, 1, "03/04/25 08:00:00", 0, "03/03/25 17:00:00"},
      {"repeat before its window", 2, 2, "", 60, "08:00", "17:00", 1, 127, "03/02/25 17:00:00", "03/03/25 07:59:59",
       SCHED_OK, 0, "03/03/25 08:00:00", 0, ""},
      {"repeat window closing at 24:00", 2, 2, "", 30, "00:00", "24:00", 1, 127, "03/03/25 23:30:01", "03/04/25 00:00:03",
       SCHED_OK, 1, "03/04/25 00:30:00", 0, "03/04/25 00:00:00"},
      {"repeat with an empty window is all day", 2, 2, "", 45, "", "", 1, 127, "03/03/25 23:15:00", "03/03/25 23:59:00",
       SCHED_OK, 0, "03/04/25 00:00:00", 0, ""},
      {"last slot of a dated window is over", 2, 2, "", 120, "03/01/25 08:00:00", "03/03/25 12:00:00", 1, 127,
       "03/03/25 10:00:00", "03/03/25 12:00:30", SCHED_OK, 1, "", 1, "03/03/25 12:00:00"},
      {"weekly on Friday", 3, 2, "9 AM", 0, "", "", 1, 32, "", "03/07/25 09:01:00",
       SCHED_OK, 1, "03/14/25 09:00:00", 0, "03/07/25 09:00:00"},
      {"weekly with no day never runs", 3, 1, "9 AM", 0, "", "", 1, 0, "", "03/07/25 09:01:00",
       SCHED_OK, 0, "", 1, ""},
      {"monthly day 31 runs on a short month's last day", 4, 0, "12:00 AM", 0, "", "", 31, 0, "01/31/25 00:00:10",
       "02/28/25 00:00:20", SCHED_OK, 1, "03/31/25 00:00:00", 0, "02/28/25 00:00:00"},
      {"monthly not before the date in its time", 4, 1, "3/1/2025 6:00 PM", 0, "", "", 15, 0, "", "02/15/25 18:00:10",
       SCHED_OK, 0, "03/15/25 18:00:00", 0, ""},
      {"clock set back behind the last run", 2, 1, "13:30", 0, "", "", 1, 127, "03/05/25 13:30:00", "03/03/25 13:30:10",
       SCHED_OK, 1, "03/04/25 13:30:00", 0, "03/03/25 13:30:00"},
      {"never", 1, 0, "", 0, "", "", 0, 0, "", "03/03/25 13:30:10", SCHED_OK, 0, "", 1, ""},
      {"unknown type", 7, 1, "13:30", 0, "", "", 1, 127, "", "03/03/25 13:30:10", SCHED_E_TYPE, 0, "kept", 0, ""},
      {"unreadable time", 2, 1, "25:00", 0, "", "", 1, 127, "", "03/03/25 13:30:10", SCHED_E_TIME, 0, "kept", 0, ""},
      {"bare number as time", 3, 1, "9", 0, "", "", 1, 127, "", "03/03/25 13:30:10", SCHED_E_TIME, 0, "kept", 0, ""},
      {"repeat interval 0", 2, 2, "", 0, "08:00", "17:00", 1, 127, "", "03/03/25 13:30:10", SCHED_E_INTERVAL, 0, "kept", 0, ""},
      {"repeat interval 32001", 2, 2, "", 32001, "08:00", "17:00", 1, 127, "", "03/03/25 13:30:10", SCHED_E_INTERVAL, 0, "kept", 0, ""},
      {"window ending before it starts", 2, 2, "", 30, "17:00", "08:00", 1, 127, "", "03/03/25 13:30:10", SCHED_E_TIME, 0, "kept", 0, ""},
      {"monthly day 0", 4, 1, "13:30", 0, "", "", 0, 0, "", "03/03/25 13:30:10", SCHED_E_DAY, 0, "kept", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh structures for each row, so no state carries over from one evaluation to the next.
    _schedinfo info;
    info.scheduleType = c.type;
    info.scheduleFlag = c.flag;
    info.execTime = c.exec;
    info.repeatInterval = c.interval;
    info.startExecTime = c.start;
    info.endExecTime = c.end;
    info.dayOfMonth = c.dayOfMonth;
    info.daysOfWeek = c.daysOfWeek;
    _schedTask task;
    std::strcpy(task.jobName, "Orders");
    // Not a valid time on purpose: it can survive only if the evaluation leaves the field alone.
    std::strcpy(task.nextExecTime, "kept");
    std::strcpy(task.lastExecTime, c.last);
    task.userData = 77;
    // The evaluation has to clear both fields before it can return an error; otherwise a refused
    // schedule would still look due.
    task.due = 1;  // stale values from an earlier evaluation
    task.priority = 9;

    EXPECT_EQ(CheckScheduleForExecution(info, task, At(c.now)), c.rc);
    EXPECT_EQ(task.due, c.due);
    EXPECT_STREQ(task.nextExecTime, c.next);
    // Error rows expect 0 because the flag starts at 0 and a refused schedule does not set it.
    EXPECT_EQ(task.scheduleOver, c.over);
    // A due job must carry now as its last run, while any other keeps the text it came with,
    // including on errors.
    EXPECT_STREQ(task.lastExecTime, c.due ? tqsched::FormatDateTime(*tqsched::ParseDateTime(c.now)).c_str() : c.last);
    EXPECT_EQ(task.priority, c.due ? 1 : 0);
    // Rows with an empty order text leave the ordering time unchecked.
    if (*c.order) {
      EXPECT_EQ(task.orderTime, At(c.order));
    }
    // The name and the user data belong to the caller and must come back as they were.
    EXPECT_STREQ(task.jobName, "Orders");
    EXPECT_EQ(task.userData, 77);
  }
}

// Today's 13:30 slot has already run and it is 15:00, so by the schedule alone the job would wait
// until tomorrow. Only the retry state makes it due.
TEST_F(ScheduleTest, ARetryIsDueAtOnceAndOrdersFirst) {
  _schedinfo info;
  info.scheduleType = 2;
  info.scheduleFlag = 1;
  info.execTime = "13:30";
  info.currentExecState = 1;
  _schedTask task;
  std::strcpy(task.nextExecTime, "03/04/25 13:30:00");
  std::strcpy(task.lastExecTime, "03/03/25 13:30:00");
  EXPECT_EQ(CheckScheduleForExecution(info, task, At("03/03/25 15:00:00")), SCHED_OK);
  EXPECT_EQ(task.due, 1);
  // Due jobs run earliest first, so 0 puts the retry ahead of jobs whose slots lie after 1970.
  EXPECT_EQ(task.orderTime, 0);
  // The retry returns before the series is built, so neither text is rewritten.
  EXPECT_STREQ(task.nextExecTime, "03/04/25 13:30:00");
  EXPECT_STREQ(task.lastExecTime, "03/03/25 13:30:00");
}

TEST_F(ScheduleTest, AnUnterminatedStoredTextIsReadWithinItsField) {
  _schedinfo info;
  info.scheduleType = 2;
  info.scheduleFlag = 1;
  info.execTime = "13:30";
  _schedTask task;
  // Fills all 32 bytes, so a read that looked for a terminating zero would run on into the next
  // member. The parser then refuses the text at its third digit, and the job counts from 13:25:10,
  // which makes the 13:30 slot due.
  std::memset(task.lastExecTime, '9', sizeof task.lastExecTime);  // no terminating zero
  EXPECT_EQ(CheckScheduleForExecution(info, task, At("03/03/25 13:30:10")), SCHED_OK);
  EXPECT_EQ(task.due, 1);  // unreadable last run: counted as never run
  // The new text also brings back the terminating zero that this comparison needs.
  EXPECT_STREQ(task.lastExecTime, "03/03/25 13:30:10");
}

}  // namespace
