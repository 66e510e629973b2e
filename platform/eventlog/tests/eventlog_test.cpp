// The event log as the engine, the job log and the counter provider report
// to it, and the Windows 95 variant's TQEvent.Log; tqevents reads them back.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/eventlog/eventlog.h"
#include "platform/host/host.h"
#include "testsupport/tq_test_env.h"

namespace {

// Checks the event log end to end: through the handle calls, the tqevent helpers, the tqevents
// tool and the TQEvent.Log text file. Tests on the fixture start from an emptied log, so they can
// compare exact event counts, while record numbers are compared only with each other. Several
// tests fork children or start threads against the same file. Those that change the retention, the
// limit window, TZ or TQ_HOME put it back at their end, since these settings hold for the whole
// process.
class EventLog : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tqevent::ClearEvents()); }
};

using tqtest::ReadFile;

// The arguments are one string; values with blanks are put in single quotes.
tqtest::ToolResult Tqevents(const std::string& args) { return tqtest::RunTool("tqevents", args); }

}  // namespace

TEST_F(EventLog, TheJobLogsCriticalErrorReport) {
  // TQEventLog of the job log: register, one error event with two strings, deregister.
  HANDLE h = RegisterEventSource(nullptr, "VeltraneEngine");
  ASSERT_NE(h, nullptr);
  // The second string holds a line end on purpose: the log must store it unchanged, as escaping
  // happens only when an event is formatted.
  const char* strings[2] = {"VeltraneEngine Critical Error:", "Task : SalesMessage : \r\n06/30/98 14:05:09 failed"};
  ASSERT_TRUE(ReportEvent(h, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 2, 0, strings, nullptr));
  ASSERT_TRUE(DeregisterEventSource(h));
  auto events = tqevent::ReadEvents();
  ASSERT_EQ(events.size(), 1u);
  const auto& e = events[0];
  EXPECT_EQ(e.source, "VeltraneEngine");
  EXPECT_EQ(e.type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(e.category, 0);
  EXPECT_EQ(e.eventId, 0u);
  EXPECT_EQ(e.strings, (std::vector<std::string>{strings[0], strings[1]}));
  EXPECT_TRUE(e.data.empty());
  EXPECT_EQ(e.computer, tqhost::ComputerName());
  EXPECT_EQ(e.processId, static_cast<long>(getpid()));
  // Allows five seconds between the report and this check.
  EXPECT_LE(std::abs(static_cast<long>(e.timeGenerated - std::time(nullptr))), 5);
  EXPECT_TRUE(std::filesystem::exists(tqtest::HomePath("eventlog.db")));
}

TEST_F(EventLog, EngineIdsCategoriesAndRawData) {
  HANDLE h = RegisterEventSource(nullptr, "TQPerfCnt");
  ASSERT_NE(h, nullptr);
  // Reported as raw bytes, so the value 2 must come back as 2, 0, 0, 0 in little-endian order.
  DWORD regError = 2;
  // This identifier has its top bit set, so it would come back changed if it were handled as a
  // signed 32-bit number. It also covers raw data without strings, where the string array may be
  // null.
  ASSERT_TRUE(ReportEvent(h, EVENTLOG_ERROR_TYPE, 0, 0xC00007D1, nullptr, 0, sizeof regError, nullptr, &regError));
  ASSERT_TRUE(ReportEvent(h, EVENTLOG_INFORMATION_TYPE, 4, 0x4000076C, nullptr, 0, 0, nullptr, nullptr));
  // A null entry must come back as an empty string in its place and not shorten the list.
  const char* withNull[2] = {"a", nullptr};
  ASSERT_TRUE(ReportEvent(h, EVENTLOG_WARNING_TYPE, 1, 7, nullptr, 2, 0, withNull, nullptr));
  DeregisterEventSource(h);
  auto events = tqevent::ReadEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].eventId, 0xC00007D1u);
  EXPECT_EQ(events[0].data, (std::vector<unsigned char>{2, 0, 0, 0}));
  EXPECT_EQ(events[1].type, EVENTLOG_INFORMATION_TYPE);
  EXPECT_EQ(events[1].category, 4);
  EXPECT_EQ(events[2].strings, (std::vector<std::string>{"a", ""}));
  EXPECT_LT(events[0].recordNumber, events[1].recordNumber);
  EXPECT_EQ(tqevent::LastRecordNumber(), events[2].recordNumber);
}

TEST_F(EventLog, FiltersBySourceTypeRecordAndCount) {
  ASSERT_TRUE(tqevent::Report("VeltraneEngine", EVENTLOG_INFORMATION_TYPE, 4, 0x400008FB,
                              {"VeltraneEngine Message:", "Veltrane Engine Dispatcher Thread Started"}));
  ASSERT_TRUE(tqevent::Report("TQPerfCnt", EVENTLOG_ERROR_TYPE, 0, 0xC00007D0, {}));
  ASSERT_TRUE(tqevent::Report("VeltraneEngine", EVENTLOG_ERROR_TYPE, 1, 0xC00007EB,
                              {"VeltraneEngine error: 0", "TQEngine Initialization failed"}));
  tqevent::EventFilter f;
  // Lower case on purpose, since the source filter ignores case.
  f.source = "veltraneengine";
  EXPECT_EQ(tqevent::ReadEvents(f).size(), 2u);
  // Adds to the source filter already set, so both conditions must hold: of two VeltraneEngine
  // events only the error is left.
  f.type = EVENTLOG_ERROR_TYPE;
  auto errs = tqevent::ReadEvents(f);
  ASSERT_EQ(errs.size(), 1u);
  EXPECT_EQ(errs[0].eventId, 0xC00007EBu);
  tqevent::EventFilter newest;
  newest.newest = 2;
  auto last2 = tqevent::ReadEvents(newest);
  ASSERT_EQ(last2.size(), 2u);
  // The newest two of three events are the second and the third, so the TQPerfCnt event comes
  // first.
  EXPECT_EQ(last2[0].source, "TQPerfCnt");  // oldest first
  tqevent::EventFilter after;
  // The bound is exclusive: after the second event only the third is left.
  after.afterRecord = last2[0].recordNumber;
  EXPECT_EQ(tqevent::ReadEvents(after).size(), 1u);
}

TEST_F(EventLog, FormatsOneLinePerEvent) {
  tqevent::EventRecord e;
  e.timeGenerated = 899215509;
  e.type = EVENTLOG_ERROR_TYPE;
  e.source = "VeltraneEngine";
  e.eventId = 0xC00007EB;
  e.category = 1;
  e.strings = {"VeltraneEngine error: 0", "TQEngine Initialization failed"};
  std::string line = tqevent::FormatEvent(e);
  // Matches from the blank before the type onwards. The time is left out, as the test sets no time
  // zone.
  EXPECT_NE(line.find(" Error VeltraneEngine 0xC00007EB cat 1: VeltraneEngine error: 0 | TQEngine Initialization failed"),
            std::string::npos)
      << line;
  EXPECT_EQ(tqevent::TypeName(EVENTLOG_WARNING_TYPE), "Warning");
  EXPECT_EQ(tqevent::TypeName(EVENTLOG_INFORMATION_TYPE), "Information");
  // A type without a name is shown as its number.
  EXPECT_EQ(tqevent::TypeName(99), "99");
}

TEST_F(EventLog, RegistrationFailures) {
  SetLastError(0);
  // The escaped literal stands for two backslashes and a name that is not this computer's.
  EXPECT_EQ(RegisterEventSource("\\\\ELSEWHERE-9", "VeltraneEngine"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
  EXPECT_EQ(RegisterEventSource(nullptr, ""), nullptr);
  EXPECT_EQ(RegisterEventSource(nullptr, nullptr), nullptr);
  HANDLE local = RegisterEventSource(("\\\\" + tqhost::ComputerName()).c_str(), "VeltraneEngine");
  ASSERT_NE(local, nullptr);
  EXPECT_TRUE(DeregisterEventSource(local));
  // The first call removed the handle from the open set, so the second finds nothing. The same
  // lookup makes ReportEvent below refuse the stale handle without reading through it.
  EXPECT_FALSE(DeregisterEventSource(local));
  EXPECT_FALSE(ReportEvent(local, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 0, 0, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // None of the refused calls may have left an event.
  EXPECT_TRUE(tqevent::ReadEvents().empty());
}

TEST_F(EventLog, ThreadsAndProcessesShareTheLog) {
  constexpr int kThreads = 4, kEach = 25, kChildren = 4;
  std::vector<pid_t> pids;
  for (int c = 0; c < kChildren; ++c) {
    // The children are forked before the threads start. The log's fork handlers close the cached
    // connection first, so parent and child each open their own.
    pid_t pid = fork();
    if (pid == 0) {
      int bad = 0;
      for (int i = 0; i < kEach; ++i)
        if (!tqevent::Report("Child", EVENTLOG_INFORMATION_TYPE, 0, static_cast<DWORD>(c), {std::to_string(i)})) ++bad;
      // The exit status carries the number of failed reports, and _exit keeps the child from
      // running the test program's own exit handlers.
      _exit(bad);
    }
    pids.push_back(pid);
  }
  std::vector<std::thread> threads;
  // One handle serves all four threads, which checks that ReportEvent can be called on it
  // concurrently.
  HANDLE shared = RegisterEventSource(nullptr, "Threads");
  ASSERT_NE(shared, nullptr);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        const char* s[1] = {"x"};
        ReportEvent(shared, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, s, nullptr);
      }
    });
  for (auto& th : threads) th.join();
  DeregisterEventSource(shared);
  for (pid_t pid : pids) {
    int status = 0;
    // Waiting for each child before reading ensures its events are in the log when they are
    // counted: 4 children with 25 reports make 100, and the threads add another 100 under their
    // own source.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  tqevent::EventFilter f;
  f.source = "Child";
  EXPECT_EQ(tqevent::ReadEvents(f).size(), static_cast<std::size_t>(kChildren * kEach));
  f.source = "Threads";
  EXPECT_EQ(tqevent::ReadEvents(f).size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(EventLog, Windows95VariantAppendsToTqEventLog) {
  std::string path = tqevent::EventFilePath();
  EXPECT_EQ(path, tqtest::HomePath("TQEvent.Log"));
  std::filesystem::remove(path);
  // The expected text holds a clock time, so the zone is fixed: 899215509 is 14:05:09 on 06/30/98
  // in UTC.
  setenv("TZ", "UTC", 1);
  tzset();
  ASSERT_TRUE(tqevent::AppendEventFile("Veltrane Engine Started\n", 899215509));
  ASSERT_TRUE(tqevent::AppendEventFile("Veltrane Engine Stopped", 899215510));
  unsetenv("TZ");
  tzset();
  // "%m/%d/%y %H:%M:%S " then "%s %s\r\n": two blanks between time and text.
  EXPECT_EQ(ReadFile(path),
            "06/30/98 14:05:09  Veltrane Engine Started\n\r\n"
            "06/30/98 14:05:10  Veltrane Engine Stopped\r\n");
  ASSERT_TRUE(tqevent::AppendEventFile("now"));
  // Holds because SetUp emptied the log and appending to the text file does not touch the
  // database.
  EXPECT_TRUE(tqevent::ReadEvents().empty()) << "the file variant writes no event";
}

TEST_F(EventLog, ConcurrentAppendsKeepWholeLines) {
  std::string path = tqevent::EventFilePath();
  std::filesystem::remove(path);
  std::vector<pid_t> pids;
  for (int c = 0; c < 4; ++c) {
    pid_t pid = fork();
    if (pid == 0) {
      // The padding of 200 characters makes a line mixed with another child's easy to spot by its
      // shape.
      for (int i = 0; i < 50; ++i) tqevent::AppendEventFile("child " + std::to_string(c) + " line " + std::string(200, 'x'));
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
  std::ifstream in(path);
  std::string line;
  int lines = 0;
  // getline removes the "\n" but leaves the "\r", so the pattern ends with it. The two blanks
  // after the time are part of the format.
  std::regex shape(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d  child \d line x{200}\r)");
  while (std::getline(in, line)) {
    ++lines;
    EXPECT_TRUE(std::regex_match(line, shape)) << line;
  }
  // 4 children with 50 lines each; a lost or split line would change the count or fail the
  // pattern.
  EXPECT_EQ(lines, 200);
}

TEST_F(EventLog, TqeventsListsReportsCountsAndClears) {
  // The tool reports and this process reads the event back, so the log is shared between separate
  // programs here.
  tqtest::ToolResult r = Tqevents("report --source VeltraneEngine --type error --id 0xC00007F3 --category 1 "
                       "'VeltraneEngine error: 5' 'Error Initializing RPC Server'");
  ASSERT_EQ(r.status, 0) << r.out;
  auto events = tqevent::ReadEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].eventId, 0xC00007F3u);
  EXPECT_EQ(events[0].category, 1);
  EXPECT_EQ(events[0].strings.size(), 2u);
  ASSERT_TRUE(tqevent::Report("TQPerfCnt", EVENTLOG_INFORMATION_TYPE, 0, 0x4000076C, {}));

  r = Tqevents("");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Error VeltraneEngine 0xC00007F3 cat 1: VeltraneEngine error: 5 | Error Initializing RPC Server"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Information TQPerfCnt 0x4000076C"), std::string::npos) << r.out;
  r = Tqevents("list --source tqperfcnt");
  // Also checks that the tool's source filter ignores case, as the event was reported as
  // TQPerfCnt.
  EXPECT_EQ(r.out.find("VeltraneEngine"), std::string::npos) << r.out;
  EXPECT_EQ(Tqevents("count").out, "2\n");
  EXPECT_EQ(Tqevents("count --type error").out, "1\n");
  // The newest event is the one from TQPerfCnt, so a limit of one must hide the older engine
  // event.
  EXPECT_EQ(Tqevents("list --newest 1").out.find("VeltraneEngine"), std::string::npos);
  tqevent::AppendEventFile("file line");
  EXPECT_NE(Tqevents("file").out.find("file line\r\n"), std::string::npos);
  ASSERT_EQ(Tqevents("clear").status, 0);
  EXPECT_EQ(Tqevents("count").out, "0\n");
  // A report without a source, an unknown type name and an unknown command must each end with a
  // failure status.
  EXPECT_NE(Tqevents("report --type error").status, 0);
  EXPECT_NE(Tqevents("list --type nonsense").status, 0);
  EXPECT_NE(Tqevents("frobnicate").status, 0);
  EXPECT_EQ(Tqevents("help").status, 0);
  std::string other = tqtest::HomePath("other-home");
  // The --home option must lead to a separate log: the event appears there, while the count of the
  // usual home stays at 0.
  ASSERT_EQ(Tqevents("--home '" + other + "' report --source X").status, 0);
  EXPECT_EQ(Tqevents("--home '" + other + "' count").out, "1\n");
  EXPECT_EQ(Tqevents("count").out, "0\n");
}

// Does not use the fixture, because its SetUp works on the usual home. The store path is worked
// out on each call, so changing TQ_HOME takes effect at once.
TEST(EventLogFresh, ReadingAHomeWithoutALogFindsNothingAndMakesNothing) {
  std::string home = tqtest::HomePath("empty-home");
  std::string old = tqtest::Home();
  setenv("TQ_HOME", home.c_str(), 1);
  EXPECT_TRUE(tqevent::ReadEvents().empty());
  EXPECT_EQ(tqevent::LastRecordNumber(), 0);
  // Clearing a log that does not exist counts as success and, as the next check shows, does not
  // create the file.
  EXPECT_TRUE(tqevent::ClearEvents());
  EXPECT_FALSE(std::filesystem::exists(home + "/eventlog.db"));
  // Later tests in this process need the usual home back.
  setenv("TQ_HOME", old.c_str(), 1);
}

// One source that floods the log takes room only from itself: the others'
// events survive whatever it writes.
TEST_F(EventLog, OneSourcesFloodLeavesTheOthersEvents) {
  // Small limits make trimming happen within the test: on every tenth record, down to 200 events a
  // source and 300 in all, while 20 of each source are spared by the trim of the whole log.
  tqevent::SetRetention({/*total*/ 300, /*perSource*/ 200, /*reserve*/ 20, /*pruneEvery*/ 10});
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(tqevent::Report("Quiet", EVENTLOG_INFORMATION_TYPE, 0, 1, {"kept " + std::to_string(i)}));
  // After a trim Noisy holds at most 200 events, and fewer than ten can follow before the next.
  // With the 30 from Quiet the log stays below 300, so the trim of the whole log takes nothing
  // here.
  for (int i = 0; i < 1500; ++i) ASSERT_TRUE(tqevent::Report("Noisy", EVENTLOG_AUDIT_FAILURE, 0, 2, {"refused a caller"}));
  tqevent::EventFilter quiet;
  quiet.source = "Quiet";
  auto kept = tqevent::ReadEvents(quiet);
  ASSERT_EQ(kept.size(), 30u);
  EXPECT_EQ(kept.front().strings.at(0), "kept 0");
  tqevent::EventFilter noisy;
  noisy.source = "Noisy";
  auto flood = tqevent::ReadEvents(noisy);
  EXPECT_LE(flood.size(), 210u);  // its own share, plus what came since the last trim
  EXPECT_GE(flood.size(), 190u);
  // The total of 300 plus the ten events of one trimming interval.
  EXPECT_LE(tqevent::ReadEvents().size(), 310u);

  // Many sources together: the whole log is trimmed, but each keeps its reserve.
  for (int s = 0; s < 5; ++s)
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(tqevent::Report("Many" + std::to_string(s), EVENTLOG_INFORMATION_TYPE, 0, 3, {"x"}));
  EXPECT_LE(tqevent::ReadEvents().size(), 310u);
  for (const std::string& source : {"Many0", "Many4", "Quiet", "Noisy"}) {
    tqevent::EventFilter one;
    one.source = source;
    EXPECT_GE(tqevent::ReadEvents(one).size(), 20u) << source;
  }
  // Trimming starts with the oldest events, so the last one Quiet reported must still be there.
  EXPECT_EQ(tqevent::ReadEvents(quiet).back().strings.at(0), "kept 29");
  // The defaults come back, as the limits hold for the whole process.
  tqevent::SetRetention({});
}

// Reports a caller can cause at will: one event a minute and a count.
TEST_F(EventLog, LimitedReportsWriteOneEventAndASummaryWithTheCount) {
  // A window of one second keeps the wait below short. The loop of fifty calls has to finish
  // within it for the counts to hold.
  tqevent::SetLimitWindow(1);
  for (int i = 0; i < 50; ++i)
    ASSERT_TRUE(tqevent::ReportLimited("Gatekeeper", "refused", EVENTLOG_AUDIT_FAILURE, 0, 7, "refused uid " + std::to_string(i)));
  // Another kind has a window of its own, so this event is written although "refused" is being
  // held back.
  tqevent::ReportLimited("Gatekeeper", "other", EVENTLOG_WARNING_TYPE, 0, 8, "another kind");
  auto events = tqevent::ReadEvents();
  // One event for the first "refused" call and one for the other kind; the remaining 49 calls were
  // only counted.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].strings.at(0), "refused uid 0");
  EXPECT_EQ(events[1].strings.at(0), "another kind");
  // Sleeps just past the one-second window, so the next "refused" call opens a new one.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  tqevent::ReportLimited("Gatekeeper", "refused", EVENTLOG_AUDIT_FAILURE, 0, 7, "refused uid 50");
  events = tqevent::ReadEvents();
  ASSERT_EQ(events.size(), 4u);
  // Calls 1 to 49 were held back, and the summary quotes the text of the last of them. It goes in
  // before the event that caused it and under the same type.
  EXPECT_EQ(events[2].strings.at(0), "49 more in the last minute: refused uid 49");
  EXPECT_EQ(events[2].type, EVENTLOG_AUDIT_FAILURE);
  EXPECT_EQ(events[3].strings.at(0), "refused uid 50");
  tqevent::ReportLimited("Gatekeeper", "refused", EVENTLOG_AUDIT_FAILURE, 0, 7, "refused uid 51");
  // Writes the pending count at once, without waiting for the window to end. Only "refused" has
  // one; the "other" window held nothing back and yields no summary.
  tqevent::FlushLimitedReports();
  events = tqevent::ReadEvents();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[4].strings.at(0), "1 more in the last minute: refused uid 51");
  tqevent::SetLimitWindow(60);
}

// A text holding line ends cannot forge a line of the log's readers.
TEST_F(EventLog, ShowsControlCharactersEscaped) {
  // The text contains a line end followed by something shaped like a record of its own.
  ASSERT_TRUE(tqevent::Report("Engine", EVENTLOG_ERROR_TYPE, 0, 1, {"job A\r\n06/30/98 14:05:09 Information forged\t!"}));
  std::string line = tqevent::FormatEvent(tqevent::ReadEvents().back());
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // The line end and the tab must appear as visible backslash sequences inside the one line.
  EXPECT_NE(line.find("job A\\r\\n06/30/98 14:05:09 Information forged\\t!"), std::string::npos) << line;
  // Removed so that the count of "\r" below covers this one append only.
  std::filesystem::remove(tqevent::EventFilePath());
  ASSERT_TRUE(tqevent::AppendEventFile("job B\nforged\x01 line\n", 0));
  std::string file = ReadFile(tqevent::EventFilePath());
  // The line end inside the text is escaped, while the one at its end is kept in front of the
  // added "\r\n". The check leaves out the time at the start of the line.
  EXPECT_NE(file.find("job B\\nforged\\x01 line\n\r\n"), std::string::npos) << file;
  // The only carriage return is the one AppendEventFile adds.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\r'), 1);
}
