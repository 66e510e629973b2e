// The task map, the dispatcher and the execution of one task: final status,
// the row's retry count and run state, chaining, submissions of one name,
// removal, kill, the messages of a running task, start-up and stop.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/server/tests/engine_fixture.h"
#include "engine/server/tqenginecatalog.h"
#include "engine/server/tqengineevents.h"
#include "kernel/log/tqlog.h"
#include "platform/registry/registry.h"
#include "testsupport/tq_raw_odbc.h"

namespace enginetest {
namespace {

using namespace tqengine;

// The canceller points into an object that dies at the end of the run, so clearing it must wait
// for a call in progress. Here that call sleeps 100 ms. If SetCanceller returned at once, alive
// would turn false during the sleep and the canceller would wake to an object that is gone.
TEST(TaskRun, ACancelInFlightEndsBeforeTheRunClearsItsCanceller) {
  CTaskRun run;
  std::atomic<bool> alive{true}, reachedGone{false}, entered{false};
  run.SetCanceller([&] {
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!alive) reachedGone = true;
  });
  std::thread killer([&] { run.Cancel(); });
  while (!entered) std::this_thread::yield();
  run.SetCanceller({});  // the kernel's end
  alive = false;         // and it is gone
  killer.join();
  EXPECT_FALSE(reachedGone);
  // The cancelled mark belongs to the run and stays set after the canceller has been taken away.
  EXPECT_TRUE(run.Cancelled());
}

// Checks what the end of a run writes to its row. With a budget of 3, a failure at 0 retries gives
// state 1 and a count of 1, while a failure at 3 gives state 2 and leaves the count. A success at
// 2 of 3 sets both back to 0. Without a budget even a success ends in state 2.
TEST_F(EngineTest, RunEndsWithStatusAndRunStateOfTheRow) {
  struct Case {
    const char* name;
    bool row;
    Outcome outcome;
    short maxRetries, retriesSoFar;
    TQTaskStatus status;
    short state, retries;
  } cases[] = {
      {"clean", true, Outcome::Succeed, 3, 2, TQ_TASK_FINISHED, 0, 0},
      {"failed, retries left", true, Outcome::Fail, 3, 0, TQ_TASK_FINISHED_WITH_ERROR, 1, 1},
      {"failed, budget used", true, Outcome::Fail, 3, 3, TQ_TASK_FINISHED_WITH_ERROR, 2, 3},
      {"no budget", true, Outcome::Succeed, 0, 0, TQ_TASK_FINISHED, 2, 0},
      {"no row", false, Outcome::Succeed, 0, 0, TQ_TASK_FINISHED_WITH_ERROR, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.row) {
      CTQSysReplica job = Job(c.name);
      job.MaxRetries = c.maxRetries;
      job.RetriesSoFar = c.retriesSoFar;
      SaveJob(job);
    }
    m_jobs.Set(c.name, c.outcome);
  }
  m_finishedRetentionMs = 600000;  // each case is looked at after the ones before it
  auto tm = StartEngine();
  for (const Case& c : cases) tm->SubmitTask(CTask(c.name, TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(WaitStatus(*tm, c.name, c.status));
    // Without a row there is no state to compare. The error status of the task is all that such a
    // run leaves to check.
    if (!c.row) continue;
    auto row = Row(c.name);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->CurrentExecState, c.state);
    EXPECT_EQ(row->RetriesSoFar, c.retries);
  }
}

// As the table has it, flag 1 chains after any outcome, 2 only after a failure, 3 only after a
// success and 0 not at all.
TEST_F(EngineTest, NextJobIsChainedByItsFlags) {
  struct Case {
    short flags;
    Outcome outcome;
    bool chained;
  } cases[] = {{1, Outcome::Succeed, true}, {1, Outcome::Fail, true},   {2, Outcome::Succeed, false},
               {2, Outcome::Fail, true},    {3, Outcome::Succeed, true}, {3, Outcome::Fail, false},
               {0, Outcome::Succeed, false}};
  int i = 0;
  for (const Case& c : cases) {
    // The number is raised only after both names are built, so job0 goes with next0, job1 with
    // next1 and so on. The next jobs get no row of their own, as only their start is counted.
    std::string name = "job" + std::to_string(i), next = "next" + std::to_string(i++);
    CTQSysReplica job = Job(name);
    job.NextJobName = next;
    job.NextJobFlags = c.flags;
    SaveJob(job);
    m_jobs.Set(name, c.outcome);
  }
  auto tm = StartEngine();
  for (int k = 0; k < i; ++k) tm->SubmitTask(CTask("job" + std::to_string(k), TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL));
  for (int k = 0; k < i; ++k) ASSERT_TRUE(WaitFor([&] { return !Row("job" + std::to_string(k)) || m_jobs.Started("job" + std::to_string(k)) == 1; }));
  // Every first run has ended and chained what it chains before its task finishes.
  for (int k = 0; k < i; ++k) {
    SCOPED_TRACE(k);
    // A started task that has left the list finished longer ago than the
    // short retention of these tests (a slow, instrumented build gets there).
    EXPECT_TRUE(WaitFor([&] {
      bool listed = false;
      for (const CTask& t : Tasks(*tm)) {
        if (t.GetTaskName() != "job" + std::to_string(k)) continue;
        // This relies on the order of the status values: those from TQ_TASK_FINISHED upwards count
        // as ended.
        if (t.GetTaskStatus() >= TQ_TASK_FINISHED) return true;
        listed = true;
      }
      return !listed;
    }));
    // A job that should not be chained can be checked at once, without a pause, because the
    // chaining would have been done before the first task finished.
    if (cases[k].chained)
      EXPECT_TRUE(m_jobs.WaitStarted("next" + std::to_string(k), 1));
    else
      EXPECT_EQ(m_jobs.Started("next" + std::to_string(k)), 0);
  }
}

// Runs of one name are kept apart by the dispatcher even when slots are free, so the second
// submission waits in the queue and is not dropped or merged.
TEST_F(EngineTest, TwoSubmissionsOfOneNameBothRunOneAfterTheOther) {
  SaveJob(Job("Sales sync"));
  m_jobs.Set("Sales sync", Outcome::Block);
  auto tm = StartEngine();
  CTask task("Sales sync", TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL);
  tm->SubmitTask(task);
  tm->SubmitTask(task);  // the same second, as a rule
  ASSERT_TRUE(m_jobs.WaitStarted("Sales sync", 1));
  EXPECT_EQ(tm->GetTaskCount(), 2);
  std::vector<CTask> tasks = Tasks(*tm);
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0].GetTaskStatus(), TQ_TASK_RUNNING);
  EXPECT_EQ(tasks[1].GetTaskStatus(), TQ_TASK_QUEUED);
  // Each run has a key and a job-log record of its own.
  EXPECT_NE(tasks[0].GetKey(), tasks[1].GetKey());
  for (const CTask& t : tasks) {
    TQTaskStatus status{};
    ASSERT_EQ(tm->QueryTaskStatus(t.GetKey(), status), 0);
    EXPECT_EQ(status, t.GetTaskStatus());
  }
  m_jobs.Release("Sales sync");
  // The second run blocks as the first did, so it needs a release of its own before the list can
  // empty.
  ASSERT_TRUE(m_jobs.WaitStarted("Sales sync", 2));
  m_jobs.Release("Sales sync");
  EXPECT_TRUE(WaitFor([&] { return tm->GetTaskCount() == 0; }));
  EXPECT_FALSE(m_jobs.Overlapped());
}

TEST_F(EngineTest, RunsAtOnceStayWithinMaximumThreadsTheRestWaitQueued) {
  EXPECT_EQ(StartEngine()->MaximumRuns(), kDefaultMaximumRuns) << "no value: the default";
  ASSERT_TRUE(tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "MaximumThreads", 2));
  // The destructor puts the setting back even when an assertion leaves the test early. Being
  // declared before the manager below, it also runs after that variable is gone.
  struct Restore {
    ~Restore() { tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "MaximumThreads", 0); }
  } restore;
  const int jobs = 5;
  for (int k = 0; k < jobs; ++k) {
    SaveJob(Job("limited" + std::to_string(k)));
    m_jobs.Set("limited" + std::to_string(k), Outcome::Block);
  }
  auto tm = StartEngine();
  EXPECT_EQ(tm->MaximumRuns(), 2);
  for (int k = 0; k < jobs; ++k)
    tm->SubmitTask(CTask("limited" + std::to_string(k), TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL));
  auto running = [&] {
    int n = 0;
    for (const CTask& t : Tasks(*tm)) n += t.GetTaskStatus() == TQ_TASK_RUNNING;
    return n;
  };
  ASSERT_TRUE(m_jobs.WaitStarted("limited0", 1));
  ASSERT_TRUE(m_jobs.WaitStarted("limited1", 1));
  // That no third run starts can only be shown by giving the dispatcher time to start one.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // several dispatcher passes
  EXPECT_EQ(running(), 2);
  EXPECT_EQ(m_jobs.Started("limited2"), 0) << "queued, in submission order";
  // Each run that ends lets the next queued one start.
  for (int k = 0; k < jobs; ++k) {
    // The jobs are released in the order of their submission, so each one waited for has a slot:
    // when limited0 ends, limited2 can start, and so on. Fewer than two may run for a moment
    // between an end and the next start, hence the upper bound only.
    ASSERT_TRUE(m_jobs.WaitStarted("limited" + std::to_string(k), 1));
    EXPECT_LE(running(), 2);
    m_jobs.Release("limited" + std::to_string(k));
  }
  EXPECT_TRUE(WaitFor([&] { return tm->GetTaskCount() == 0; }));
}

// Brings a running, a queued and a finished task into the list at the same time. The second
// submission of the busy job stays queued because the first one is still running.
TEST_F(EngineTest, RemoveAnswersByTheTaskState) {
  SaveJob(Job("busy"));
  SaveJob(Job("done"));
  m_jobs.Set("busy", Outcome::Block);
  auto tm = StartEngine();
  tm->SubmitTask(CTask("busy", TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL));
  ASSERT_TRUE(m_jobs.WaitStarted("busy", 1));
  tm->SubmitTask(CTask("busy", TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL));
  tm->SubmitTask(CTask("done", TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL));
  ASSERT_TRUE(WaitStatus(*tm, "done", TQ_TASK_FINISHED));
  std::vector<CTask> tasks = Tasks(*tm);
  ASSERT_EQ(tasks.size(), 3u);
  // The list is a copy taken before the removals, so these references stay good while the tasks
  // leave the manager's own map.
  const CTask &running = tasks[0], &queued = tasks[1], &finished = tasks[2];
  ASSERT_NE(running.GetKey(), queued.GetKey());
  // The name alone would fit two tasks here, so the start time decides which one is meant. A
  // running task is refused and stays, while a queued or finished one is removed.
  EXPECT_EQ(tm->RemoveTask("busy", running.GetStartTime()), kTaskRunning);
  EXPECT_EQ(tm->RemoveTask("busy", queued.GetStartTime()), 0);
  EXPECT_EQ(tm->RemoveTask("done", finished.GetStartTime()), 0);
  EXPECT_EQ(tm->RemoveTask("nobody", "06/30/98 14:05:09"), kTaskNotFound);
  m_jobs.Release("busy");
  EXPECT_TRUE(WaitFor([&] { return tm->GetTaskCount() == 0; }));
  EXPECT_EQ(m_jobs.Started("busy"), 1);  // the removed one never ran
}

TEST_F(EngineTest, KillCancelsTheRunReleasesTheClaimAndEndsWithError) {
  CTQSysReplica job = Job("Long job");
  // With retries left, an ordinary failure would set state 1 and a count of 1. The zeros expected
  // below therefore show that a kill is treated differently.
  job.MaxRetries = 3;
  SaveJob(job);
  m_jobs.Set("Long job", Outcome::Block);
  auto tm = StartEngine();
  {
    auto cats = Catalog();
    bool held = false;
    ASSERT_EQ(ClaimJob(*cats, "Long job", tm->ComputerName(), held), 0);
    ASSERT_TRUE(held);
  }
  // The flag hands the claim made above to the task, so it is the end of the run that has to
  // release it.
  tm->SubmitTask(CTask("Long job", TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL), true);
  ASSERT_TRUE(m_jobs.WaitStarted("Long job", 1));
  // The name is given in capitals on purpose, because the lookup must not depend on case.
  EXPECT_EQ(tm->KillTask("LONG JOB"), 0);
  EXPECT_TRUE(WaitStatus(*tm, "Long job", TQ_TASK_FINISHED_WITH_ERROR));
  EXPECT_EQ(m_jobs.Cancelled("Long job"), 1);
  auto row = Row("Long job");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->JobPickedUp, 0);
  // A kill is no failure to retry.
  EXPECT_EQ(row->CurrentExecState, 0);
  EXPECT_EQ(row->RetriesSoFar, 0);
  // Killing a name with no running task also answers 0, so the result does not tell whether
  // anything was cancelled.
  EXPECT_EQ(tm->KillTask("nothing runs under this name"), 0);
}

// The index counts from zero and names the first message wanted. Of five messages, index 3 gives
// the fourth and the fifth. An index at or past the end gives an empty list and still answers 0.
TEST_F(EngineTest, MessagesOfARunningTaskFromAnIndex) {
  SaveJob(Job("chatty"));
  m_jobs.Set("chatty", Outcome::Block, 5);
  auto tm = StartEngine();
  tm->SubmitTask(CTask("chatty", TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL));
  ASSERT_TRUE(m_jobs.WaitStarted("chatty", 1));
  std::vector<CTask> tasks = Tasks(*tm);
  ASSERT_EQ(tasks.size(), 1u);
  const std::string start = tasks[0].GetStartTime();
  struct Case {
    int first;
    std::size_t count;
  } cases[] = {{0, 5}, {3, 2}, {5, 0}, {9, 0}};
  for (const Case& c : cases) {
    std::vector<std::string> out;
    EXPECT_EQ(tm->GetTaskLogMessages("chatty", start, c.first, out), 0);
    ASSERT_EQ(out.size(), c.count) << c.first;
    if (c.count) EXPECT_NE(out.back().find("message 5"), std::string::npos);
  }
  std::vector<std::string> none;
  // The name is running, but no task of that name has this start time, so the answer is that the
  // task is gone and not an empty list.
  EXPECT_EQ(tm->GetTaskLogMessages("chatty", "01/01/99 00:00:00", 0, none), kTaskGone);
  // A copy keeps the log readable after the task has left the map.
  CTask copy;
  // The key is the start time followed directly by the name. The copy must be taken before the
  // release, because the task leaves the map soon after its run ends.
  ASSERT_EQ(tm->FindTask(start + "chatty", copy), 0);
  m_jobs.Release("chatty");
  ASSERT_TRUE(WaitFor([&] { return tm->GetTaskCount() == 0; }));
  std::vector<std::string> after;
  copy.GetLogPointer()->GetLogMessages(0, after);
  // The end of the run may add lines of its own to the five messages, so only a lower bound is
  // checked.
  EXPECT_GE(after.size(), 5u);
}

// A claim under this computer's name cannot belong to a live run at start-up, so it is freed. One
// under another name may be in use there and must stay.
TEST_F(EngineTest, StartUpReleasesOnlyThisComputersStaleClaims) {
  for (const char* name : {"mine", "theirs"}) SaveJob(Job(name));
  {
    auto cats = Catalog();
    bool held = false;
    ASSERT_EQ(ClaimJob(*cats, "mine", "engine-a", held), 0);
    ASSERT_TRUE(held);
    ASSERT_EQ(ClaimJob(*cats, "theirs", "engine-b", held), 0);
    ASSERT_TRUE(held);
  }
  long long before = LastEventRecord();
  // The claims are dealt with before StartEngine returns, so the rows can be read straight away
  // without a wait.
  StartEngine("engine-a");
  EXPECT_EQ(Row("mine")->JobPickedUp, 0);
  EXPECT_EQ(Row("theirs")->JobPickedUp, 1);
  EXPECT_EQ(Row("theirs")->TQServerName, "engine-b");
  // The event log says which jobs another computer holds.
  EXPECT_EQ(CountEngineEvents(kEvClaimsHeldElsewhere, before), 1);
}

// A row is closed only if its end time is missing and this computer holds the claim on its job.
// The five rows cover both forms of a missing end time, a run that had already ended, a job held
// elsewhere and a job nobody holds.
TEST_F(EngineTest, StartUpClosesTheOpenJobLogsOfTheJobsThisComputerStillHolds) {
  for (const char* name : {"mine", "theirs", "free"}) SaveJob(Job(name));
  {
    auto cats = Catalog();
    bool held = false;
    ASSERT_EQ(ClaimJob(*cats, "mine", "engine-a", held), 0);
    ASSERT_EQ(ClaimJob(*cats, "theirs", "engine-b", held), 0);
  }
  tqtest::RawOdbc log(m_logDsn);
  // The table is made by hand so that the rows of the dead runs are there before the engine
  // starts.
  ASSERT_TRUE(log.Exec("CREATE TABLE TQLog (LogTaskName varchar(254), LogStartTime varchar(254), "
                       "LogEndTime varchar(254), PR_BODY text)"));
  // Two dead runs of "mine" (one end time NULL, one empty), one that ended,
  // and open rows of jobs this computer does not hold.
  ASSERT_TRUE(log.Exec("INSERT INTO TQLog VALUES "
                       "('mine', '12/01/26 10:00:00', NULL, 'Task : mine' || char(13) || char(10) || 'first run'),"
                       "('mine', '12/02/26 10:00:00', '', 'Task : mine second'),"
                       "('mine', '11/30/26 10:00:00', '11/30/26 10:01:00', 'Task : mine ended'),"
                       "('theirs', '12/01/26 10:00:00', NULL, 'Task : theirs'),"
                       "('free', '12/01/26 10:00:00', NULL, 'Task : free')"));
  StartEngine("engine-a");
  auto rows = log.Rows("SELECT LogTaskName, LogStartTime, LogEndTime, PR_BODY FROM TQLog ORDER BY 1, 2");
  ASSERT_EQ(rows.size(), 5u);
  std::map<std::string, std::vector<std::string>> byKey;
  // The start time is part of the map key, because the three rows of one job differ only in that.
  for (auto& r : rows) byKey[r[0] + " " + r[1]] = r;
  const std::string terminated = "Run terminated: the engine stopped before the run ended";
  for (const char* key : {"mine 12/01/26 10:00:00", "mine 12/02/26 10:00:00"}) {
    const auto& r = byKey[key];
    // The raw reader shows a NULL column as this text, so a row that was not touched could
    // otherwise pass the check for an empty string.
    EXPECT_NE(r[2], "<null>") << key;
    EXPECT_FALSE(r[2].empty()) << key;
    EXPECT_NE(r[3].find(terminated), std::string::npos) << key << ": " << r[3];
  }
  // The earlier text stays in front of the closing line.
  EXPECT_EQ(byKey["mine 12/01/26 10:00:00"][3].rfind("Task : mine\r\nfirst run\r\n", 0), 0u)
      << byKey["mine 12/01/26 10:00:00"][3];
  // A run that ended normally keeps its own end time and text, even though its job is held by this
  // computer.
  EXPECT_EQ(byKey["mine 11/30/26 10:00:00"][2], "11/30/26 10:01:00");
  EXPECT_EQ(byKey["mine 11/30/26 10:00:00"][3], "Task : mine ended");
  for (const char* key : {"theirs 12/01/26 10:00:00", "free 12/01/26 10:00:00"}) {
    EXPECT_EQ(byKey[key][2], "<null>") << key;
    EXPECT_EQ(byKey[key][3].find(terminated), std::string::npos) << key;
  }
  // The claim that picked out the logs to close is freed in the same start-up.
  EXPECT_EQ(Row("mine")->JobPickedUp, 0);
}

TEST_F(EngineTest, StartUpFailuresSetStateCodeAndText) {
  struct Case {
    const char* name;
    std::function<void()> breakIt;
    TQLong code;
    const char* text;
  } cases[] = {
      {"no Server key", [] { tqreg::DeleteKey(HKEY_LOCAL_MACHINE, tqreg::kServerKey); }, kEngineInitFailed,
       "TQEngine Error : Init failed. Check Domain/User, Syscat database and Log"},
      {"log does not open",
       [] { tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "Log Data Source", "NoSuchSource"); }, 0,
       "TQEngine Error : Unable to open the specified log folder"},
      {"catalog does not open",
       [] {
         tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "System Catalog Data Source", "NoSuchSource");
       },
       0, "TQEngine Error : Unable to open the specified System catalog folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stores are set up afresh in each round, as the case before has deleted the key or
    // changed a source and would hide the failure meant here.
    UseSqliteStores();
    c.breakIt();
    auto tm = std::make_shared<CTaskManager>(Options());
    EXPECT_NE(tm->Initialize(0), 0);
    EXPECT_EQ(tm->GetEngineState(), kEngineFailed);
    // Two of the cases leave the code at 0, so only the state and the text show that the start
    // failed. A caller must not take a code of 0 for success.
    EXPECT_EQ(tm->GetStatusCode(), c.code);
    EXPECT_EQ(tm->GetStatusMessage(), c.text);
    // Submissions are still taken; no dispatcher runs them.
    EXPECT_EQ(tm->SubmitTask(CTask("queued", TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL)), 0);
    EXPECT_EQ(tm->GetTaskCount(), 1);
    // The stop succeeds although a task is still queued, since no run is active that it would have
    // to wait for.
    EXPECT_TRUE(tm->Shutdown());
  }
}

TEST_F(EngineTest, StopCancelsRunningTasksAndWaitsForThem) {
  SaveJob(Job("running"));
  m_jobs.Set("running", Outcome::Block);
  auto tm = StartEngine();
  {
    auto cats = Catalog();
    bool held = false;
    ASSERT_EQ(ClaimJob(*cats, "running", tm->ComputerName(), held), 0);
    ASSERT_TRUE(held);
  }
  tm->SubmitTask(CTask("running", TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL), true);
  ASSERT_TRUE(m_jobs.WaitStarted("running", 1));
  // The second submission holds no claim of its own, so the flag is false. It waits behind the
  // first, which lets the test see that a stop drops queued work and does not start it.
  tm->SubmitTask(CTask("running", TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL), false);
  EXPECT_TRUE(tm->Shutdown());
  // Shutdown returns only after the cancelled run has ended, so the run count and the row can be
  // checked without waiting.
  EXPECT_EQ(tm->ActiveRuns(), 0);
  EXPECT_EQ(m_jobs.Cancelled("running"), 1);
  EXPECT_EQ(m_jobs.Started("running"), 1);  // the queued one never started
  EXPECT_EQ(Row("running")->JobPickedUp, 0);
}

}  // namespace
}  // namespace enginetest
