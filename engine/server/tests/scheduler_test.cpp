// The scheduler: due jobs run and their schedule state is written, failed
// jobs are retried, rows that are not for this engine are skipped, a poll
// that cannot reach the catalog is retried, pause holds between polls, and
// two engines on one catalog never run one job at the same time.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "engine/server/tests/engine_fixture.h"
#include "engine/server/tqenginecatalog.h"
#include "engine/server/tqengineevents.h"
#include "engine/server/tqscheduler.h"
#include "platform/eventlog/eventlog.h"
#include "platform/registry/registry.h"
#include "testsupport/tq_raw_odbc.h"
#include "testsupport/tq_test_env.h"

namespace enginetest {
namespace {

using namespace tqengine;

// Waits until the scheduler has finished n more polls.
bool WaitPolls(CTaskManager& tm, long n) {
  // The base is read once, at the call, so a poll already under way counts as the first of the n.
  // With a base of 7 and n of 2 the wait ends when the count reaches 9. A caller that needs one
  // whole poll after a change therefore asks for at least two.
  long base = tm.GetScheduler()->GetPollCount();
  return WaitFor([&] { return tm.GetScheduler()->GetPollCount() >= base + n; });
}

// A job that is due before the engine starts must be found by a poll, run once and then not come
// up as due again.
TEST_F(EngineTest, DueJobRunsOnceAndItsScheduleStateIsWritten) {
  CTQSysReplica job = Job("nightly");
  DueNow(job);
  SaveJob(job);
  auto tm = StartEngine();
  ASSERT_TRUE(m_jobs.WaitStarted("nightly", 1));
  // A task leaves the list only some time after it has ended, so an empty list means that the run
  // is over. The three polls that follow give a wrongly unmoved schedule the chance to start the
  // job a second time.
  ASSERT_TRUE(WaitFor([&] { return tm->GetTaskCount() == 0; }));
  ASSERT_TRUE(WaitPolls(*tm, 3));
  EXPECT_EQ(m_jobs.Started("nightly"), 1);
  auto row = Row("nightly");
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->LastExecTime.empty());
  EXPECT_EQ(row->JobPickedUp, 0);
  EXPECT_EQ(row->TQServerName, tm->ComputerName());
}

// A budget of 2 allows three starts. The first failure takes RetriesSoFar from 0 to 1, the second
// from 1 to 2, and both leave the row pending in state 1. The third finds the budget used, leaves
// the count at 2 and sets state 2, after which no poll picks the job up.
TEST_F(EngineTest, FailedJobIsRetriedUntilItsBudgetIsUsed) {
  CTQSysReplica job = Job("flaky");
  DueNow(job);
  job.MaxRetries = 2;
  SaveJob(job);
  m_jobs.Set("flaky", Outcome::Fail);
  auto tm = StartEngine();
  ASSERT_TRUE(m_jobs.WaitStarted("flaky", 3));
  // WaitStarted answers when the third run starts, but the state is written when that run ends, so
  // the row has to be waited for.
  ASSERT_TRUE(WaitFor([&] { return Row("flaky")->CurrentExecState == 2; }));
  ASSERT_TRUE(WaitPolls(*tm, 3));
  EXPECT_EQ(m_jobs.Started("flaky"), 3);
  EXPECT_EQ(Row("flaky")->RetriesSoFar, 2);
}

// Each row is first made due and then changed by its shape function, so a job that does not run is
// held back by that one change and not by a missing due time.
TEST_F(EngineTest, RowsNotForThisEngineAreSkipped) {
  struct Case {
    const char* name;
    std::function<void(CTQSysReplica&)> shape;
    bool runs;
  } cases[] = {
      {"never", [](CTQSysReplica& j) { j.ScheduleType = 1; }, false},
      {"other computer", [](CTQSysReplica& j) { j.TQServers = "elsewhere"; }, false},
      {"a list of computers", [](CTQSysReplica& j) { j.TQServers = "engine-a;engine-b"; }, false},
      {"claimed", [](CTQSysReplica& j) { j.JobPickedUp = 1, j.TQServerName = "elsewhere"; }, false},
      {"this computer in capitals", [](CTQSysReplica& j) { j.TQServers = "ENGINE-A"; }, true},
      {"any computer", [](CTQSysReplica&) {}, true},
  };
  for (const Case& c : cases) {
    CTQSysReplica job = Job(c.name);
    DueNow(job);
    c.shape(job);
    SaveJob(job);
  }
  auto tm = StartEngine("engine-a");
  // The jobs that should run are waited for first. That the others did not run can only be shown
  // by letting further polls pass, so their counts are read after three more.
  for (const Case& c : cases)
    if (c.runs) EXPECT_TRUE(m_jobs.WaitStarted(c.name, 1)) << c.name;
  ASSERT_TRUE(WaitPolls(*tm, 3));
  for (const Case& c : cases) EXPECT_EQ(m_jobs.Started(c.name), c.runs ? 1 : 0) << c.name;
}

// The engine stays up through the whole outage. The poll reads its connection settings from the
// registry again, so a changed value breaks or mends the next polls without a restart.
TEST_F(EngineTest, PollThatCannotReachTheCatalogIsReportedAndRetried) {
  auto tm = StartEngine();
  // The mark is taken before the source is broken, so that the count below covers the events of
  // this outage and none from start-up.
  long long mark = LastEventRecord();
  tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "System Catalog Data Source", "NoSuchSource");
  // Two polls are needed because the first may have opened the catalog before the registry value
  // changed.
  ASSERT_TRUE(WaitPolls(*tm, 2));
  std::string text = tm->GetScheduler()->GetLastErrorText();
  // The number between the brackets may be negative, and some text must follow it, so an error
  // without a reason fails the match.
  EXPECT_TRUE(std::regex_match(text, std::regex("Open Catalog failed\\. <-?[0-9]+> .+"))) << text;
  // A connection type no driver serves gives no session at all.
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "System Catalog Connection Type", 3);
  ASSERT_TRUE(WaitPolls(*tm, 2));
  EXPECT_EQ(tm->GetScheduler()->GetLastErrorText(), "Unable to Create session.");
  // The data source still names nothing here, so the outage goes on. The event count stays at one
  // even though the polls have failed for two different reasons.
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "System Catalog Connection Type", 1);
  EXPECT_EQ(CountEngineEvents(kEvSchedulerPollFailed, mark), 1);  // once per spell of failures
  // The job is saved only after the source is back, so its start shows that a later poll reached
  // the catalog again.
  tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "System Catalog Data Source", m_catalogDsn);
  CTQSysReplica job = Job("after the outage");
  DueNow(job);
  SaveJob(job);
  EXPECT_TRUE(m_jobs.WaitStarted("after the outage", 1));
}

// The job is saved while the scheduler is paused, so its start after the resume shows that a pause
// delays due work and does not lose it.
TEST_F(EngineTest, PausedSchedulerSubmitsNothingUntilResumed) {
  auto tm = StartEngine();
  tm->PauseScheduler();
  EXPECT_EQ(tm->GetScheduler()->GetSchedulerStatus(), kSchedulerPaused);
  // Read after the pause, so the count can rise by one at most, through a poll that was already
  // under way.
  long polls = tm->GetScheduler()->GetPollCount();
  CTQSysReplica job = Job("held");
  DueNow(job);
  SaveJob(job);
  // A poll under way when the pause came may still finish; none starts after it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LE(tm->GetScheduler()->GetPollCount(), polls + 1);
  // This is read before the resume. It may be 1, because a poll already under way can still have
  // seen the new row, but never more.
  long held = m_jobs.Started("held");
  tm->ResumeScheduler();
  EXPECT_TRUE(m_jobs.WaitStarted("held", 1));
  EXPECT_LE(held, 1);
  // The scheduler was resumed above, so a second call finds nothing paused and answers with this
  // code instead of 0.
  EXPECT_EQ(tm->GetScheduler()->Resume(), kSchedNotRunning);
}

// Both rows end up claimed under this computer's name, and only one has a task in the engine. The
// poll must tell them apart by its own task list, since the claim columns alone look the same.
TEST_F(EngineTest, AClaimNoTaskHoldsIsFreedAtThePollAndAHeldOneStays) {
  CTQSysReplica busy = Job("busy");
  DueNow(busy);
  SaveJob(busy);
  CTQSysReplica orphan = Job("orphan");
  orphan.ScheduleType = 1;  // never due
  SaveJob(orphan);
  m_jobs.Set("busy", Outcome::Block);
  auto tm = StartEngine("engine-a");
  // The busy job has to be running first, so that its claim is backed by a task when the polls
  // below look for claims to free.
  ASSERT_TRUE(m_jobs.WaitStarted("busy", 1));
  {
    // A release that failed leaves the row claimed under this computer.
    auto cats = Catalog();
    bool held = false;
    // The claim is made after the engine is up. Start-up frees this computer's stale claims
    // itself, so an earlier claim would not show that the poll does it.
    ASSERT_EQ(ClaimJob(*cats, "orphan", "engine-a", held), 0);
    ASSERT_TRUE(held);
  }
  ASSERT_TRUE(WaitPolls(*tm, 2));
  EXPECT_EQ(Row("orphan")->JobPickedUp, 0);
  EXPECT_EQ(Row("busy")->JobPickedUp, 1) << "the running task holds it";
  // The blocked run keeps its claim until it is let go, and the row is freed only once the run has
  // ended, hence the wait.
  m_jobs.Release("busy");
  ASSERT_TRUE(WaitFor([&] { return Row("busy")->JobPickedUp == 0; }));
}

// Another tool writes job rows without the engine's columns: a NULL claim
// column is a free row. A row that reads free but cannot be claimed is not
// run, its times stay, and an event names it.
TEST_F(EngineTest, ARowWithoutAClaimValueRunsAndOneThatCannotBeClaimedKeepsItsTimes) {
  CTQSysReplica unset = Job("written elsewhere");
  DueNow(unset);
  SaveJob(unset);
  CTQSysReplica odd = Job("odd claim");
  DueNow(odd);
  SaveJob(odd);
  {
    tqtest::RawOdbc catalog(m_catalogDsn);
    std::string error;
    ASSERT_TRUE(catalog.Exec("UPDATE SysReplication SET JobPickedUp = NULL, LastExecTime = NULL, "
                             "NextExecTime = NULL WHERE ReplicaName = 'written elsewhere'", &error)) << error;
    // The value 2 is neither the free nor the claimed value, so the poll finds the job due but the
    // claim does not succeed. The text put in both time columns is no time at all, so any write by
    // the engine would show.
    ASSERT_TRUE(catalog.Exec("UPDATE SysReplication SET JobPickedUp = 2, LastExecTime = 'before', "
                             "NextExecTime = 'before' WHERE ReplicaName = 'odd claim'", &error)) << error;
  }
  // The mark precedes the start, because the first poll may already report the claim that failed.
  long long mark = LastEventRecord();
  auto tm = StartEngine();
  EXPECT_TRUE(m_jobs.WaitStarted("written elsewhere", 1));
  ASSERT_TRUE(WaitPolls(*tm, 2));
  EXPECT_FALSE(Row("written elsewhere")->LastExecTime.empty());
  EXPECT_EQ(m_jobs.Started("odd claim"), 0);
  tqtest::RawOdbc catalog(m_catalogDsn);
  // The columns are read straight from the table, so the comparison sees the stored text as it is.
  auto rows = catalog.Rows("SELECT LastExecTime, NextExecTime FROM SysReplication WHERE ReplicaName = 'odd claim'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"before", "before"}));
  tqevent::EventFilter filter;
  filter.source = kEventSource;
  filter.afterRecord = mark;
  std::vector<std::string> texts;
  // The message text is the last string of the event. An event without strings adds an empty
  // entry, so it still counts and then fails the text check instead of being overlooked.
  for (const auto& e : tqevent::ReadEvents(filter))
    if (e.eventId == kEvClaimNotTaken) texts.push_back(e.strings.empty() ? "" : e.strings.back());
  ASSERT_EQ(texts.size(), 1u) << "one event a minute per job, and none for the job that ran";
  EXPECT_NE(texts[0].find("The job odd claim is due"), std::string::npos) << texts[0];
}

// An engine claims no more due jobs than its run slots and a short queue
// take: the others stay unclaimed and due, with their schedule unmoved, for
// another engine or its own later polls, and every one runs once.
TEST_F(EngineTest, AnEngineClaimsNoMoreJobsThanItsRunSlotsAndAShortQueue) {
  constexpr int kJobs = 10;
  for (int i = 0; i < kJobs; ++i) {
    CTQSysReplica job = Job("slot" + std::to_string(i));
    DueNow(job);
    SaveJob(job);
    // Blocked runs keep their slots and claims, so the numbers compared below stand still while
    // they are read.
    m_jobs.Set(job.ReplicaName, Outcome::Block);
  }
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "MaximumThreads", 2);
  auto tm = StartEngine();
  // The engine took the limit at start-up and keeps it, so the value can go at once and does not
  // stay behind.
  tqreg::DeleteValue(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "MaximumThreads");
  auto claimed = [&] {
    int n = 0;
    for (int i = 0; i < kJobs; ++i) n += Row("slot" + std::to_string(i))->JobPickedUp == 1 ? 1 : 0;
    return n;
  };
  // Three polls show that the limit covers all claims held together and not each poll alone.
  // Otherwise a second poll would claim more of the ten jobs.
  ASSERT_TRUE(WaitPolls(*tm, 3));
  EXPECT_EQ(claimed(), 2 + kClaimQueue);
  EXPECT_EQ(tm->GetTaskCount(), 2 + kClaimQueue);
  int unmoved = 0;
  for (int i = 0; i < kJobs; ++i) unmoved += Row("slot" + std::to_string(i))->LastExecTime.empty() ? 1 : 0;
  // The times move when a job is claimed, so the jobs left over still have an empty LastExecTime.
  // With ten jobs and two slots that is eight less the length of the queue.
  EXPECT_EQ(unmoved, kJobs - 2 - kClaimQueue) << "an unclaimed job keeps its due slot";
  // This lets go the runs that are blocked now. The next loop waits for each job's start and
  // releases it once more, which covers those that start only after slots come free.
  for (int i = 0; i < kJobs; ++i) m_jobs.Release("slot" + std::to_string(i));
  for (int i = 0; i < kJobs; ++i) {
    ASSERT_TRUE(m_jobs.WaitStarted("slot" + std::to_string(i), 1)) << i;
    m_jobs.Release("slot" + std::to_string(i));
  }
  // The task list and the claims are checked together, because the rows in the catalog must be
  // free as well as the engine idle.
  ASSERT_TRUE(WaitFor([&] { return tm->GetTaskCount() == 0 && claimed() == 0; }));
  ASSERT_TRUE(WaitPolls(*tm, 2));
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(m_jobs.Started("slot" + std::to_string(i)), 1) << i;
}

// Adds nothing to the fixture. It gives a suite name of their own to the tests in which two
// engines share one catalog, and each of them skips itself when no PostgreSQL cluster is there.
class SharedCatalogTest : public EngineTest {};

TEST_F(SharedCatalogTest, TwoEnginesNeverRunOneJobAtOnce) {
  if (!UsePostgresCatalog()) GTEST_SKIP() << "no PostgreSQL test cluster runs";
  // Retry-pending jobs are due at every poll of both engines until claimed.
  constexpr int kJobs = 8;
  for (int i = 0; i < kJobs; ++i) {
    CTQSysReplica job = Job("shared" + std::to_string(i));
    job.ScheduleType = 2;
    job.ScheduleFlag = 1;
    job.ExecTime = "03:00";
    // State 1 means a retry is pending. As every run fails and the budget is 1000, the jobs stay
    // in this state and both engines keep competing for them.
    job.CurrentExecState = 1;
    job.MaxRetries = 1000;
    SaveJob(job);
    m_jobs.Set(job.ReplicaName, Outcome::Fail);
  }
  auto a = StartEngine("engine-a");
  auto b = StartEngine("engine-b");
  // Four starts of each of the eight jobs make at least 32 claims, spread over both engines, so
  // there are many chances for two runs of one job to meet.
  for (int i = 0; i < kJobs; ++i) EXPECT_TRUE(m_jobs.WaitStarted("shared" + std::to_string(i), 4));
  // Both engines stop before the checks. While they run, the jobs are retried again and again, and
  // a row may rightly be claimed at any moment.
  a->Shutdown();
  b->Shutdown();
  EXPECT_FALSE(m_jobs.Overlapped());
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(Row("shared" + std::to_string(i))->JobPickedUp, 0);
}

TEST_F(SharedCatalogTest, AHundredJobsDueAtOnceRunOnceEachAndLeaveNoClaim) {
  if (!UsePostgresCatalog()) GTEST_SKIP() << "no PostgreSQL test cluster runs";
  constexpr int kJobs = 100;
  {
    // One catalog session writes them all.
    auto cats = Catalog();
    ASSERT_TRUE(cats);
    for (int i = 0; i < kJobs; ++i) {
      CTQSysReplica job = Job("due" + std::to_string(i));
      DueNow(job);
      ASSERT_EQ(job.Insert(cats.get()), 0) << cats->GetNativeErrorText();
      // Every third job fails, 0, 3 and so on up to 99, which makes 34 failures and 66 successes.
      m_jobs.Set(job.ReplicaName, i % 3 == 0 ? Outcome::Fail : Outcome::Succeed);
    }
  }
  auto a = StartEngine("engine-a");
  auto b = StartEngine("engine-b");
  for (int i = 0; i < kJobs; ++i) ASSERT_TRUE(m_jobs.WaitStarted("due" + std::to_string(i), 1)) << i;
  // Either engine may have claimed any of the jobs, so both lists must be empty before the runs
  // count as over.
  ASSERT_TRUE(WaitFor([&] { return a->GetTaskCount() == 0 && b->GetTaskCount() == 0; }));
  ASSERT_TRUE(WaitPolls(*a, 2));
  EXPECT_TRUE(a->Shutdown());
  EXPECT_TRUE(b->Shutdown());
  EXPECT_FALSE(m_jobs.Overlapped());
  std::vector<std::unique_ptr<CScheduleRow>> rows;
  {
    auto cats = Catalog();
    ASSERT_TRUE(cats);
    ASSERT_EQ(ReadScheduleRows(*cats, rows), 0);
  }
  std::map<std::string, const CScheduleRow*> byName;
  // The map holds plain pointers to objects that the vector owns, so the vector must stay alive
  // and unchanged while the map is used.
  for (const auto& r : rows) byName[r->ReplicaName] = r.get();
  for (int i = 0; i < kJobs; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m_jobs.Started("due" + std::to_string(i)), 1) << "once for its one slot";
    // Looking up a missing name adds a null entry, which the assertion below catches before the
    // pointer is used.
    const CScheduleRow* row = byName["due" + std::to_string(i)];
    ASSERT_TRUE(row);
    EXPECT_EQ(row->JobPickedUp, 0);
    // The value is the same for the failed and the successful jobs, so it shows that an outcome
    // was written but not which one.
    EXPECT_EQ(row->CurrentExecState, 2) << "its run was recorded";
  }
}

// The same hundred jobs with the catalog reached under a role whose
// connection limit (six) is far below what two engines' runs and polls ask for at
// once: a run that cannot get its connection yet waits its turn, so each
// job still runs once for its slot, and whatever fails leaves its reason in
// the job log.
TEST_F(SharedCatalogTest, AHundredJobsUnderATightConnectionLimitRunOnceEachAndLogEveryFailure) {
  if (!UsePostgresCatalog()) GTEST_SKIP() << "no PostgreSQL test cluster runs";
  {
    tqtest::RawOdbc admin(m_catalogDsn);
    ASSERT_TRUE(admin.ok());
    // The results of both drops are ignored, because they fail when the role does not exist yet.
    // The order matters: PostgreSQL refuses to drop a role that still holds privileges.
    admin.Exec("DROP OWNED BY tqlimited");
    admin.Exec("DROP ROLE tqlimited");
    std::string error;
    ASSERT_TRUE(admin.Exec("CREATE ROLE tqlimited LOGIN CONNECTION LIMIT 6", &error)) << error;
    // The grant reaches only tables that exist at this moment, so it has to come after the catalog
    // tables are made.
    ASSERT_TRUE(admin.Exec("GRANT ALL ON ALL TABLES IN SCHEMA public TO tqlimited", &error)) << error;
  }
  std::string port = "5432";
  tqtest::AddDataSource("EnginePgLimited", "PostgreSQL",
                        {{"Servername", tqtest::PostgresSocketDir()}, {"Port", port}, {"Database", "tqengine"},
                         {"Username", "tqlimited"}, {"UseServerSidePrepare", "1"}});
  constexpr int kJobs = 100;
  {
    auto cats = Catalog();
    ASSERT_TRUE(cats);
    for (int i = 0; i < kJobs; ++i) {
      CTQSysReplica job = Job("tight" + std::to_string(i));
      DueNow(job);
      ASSERT_EQ(job.Insert(cats.get()), 0) << cats->GetNativeErrorText();
      // A failing run says why in its log.
      m_jobs.Set(job.ReplicaName, i % 3 == 0 ? Outcome::Fail : Outcome::Succeed, i % 3 == 0 ? 1 : 0);
    }
  }
  // The source is switched after the jobs are written and before the engines start, so that the
  // limit applies to both engines from their first connection on.
  tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "System Catalog Data Source", "EnginePgLimited");
  m_catalogDsn = "EnginePgLimited";
  auto a = StartEngine("engine-a");
  auto b = StartEngine("engine-b");
  for (int i = 0; i < kJobs; ++i) ASSERT_TRUE(m_jobs.WaitStarted("tight" + std::to_string(i), 1)) << i;
  ASSERT_TRUE(WaitFor([&] { return a->GetTaskCount() == 0 && b->GetTaskCount() == 0; }));
  ASSERT_TRUE(WaitPolls(*a, 2));
  EXPECT_TRUE(a->Shutdown());
  EXPECT_TRUE(b->Shutdown());
  EXPECT_FALSE(m_jobs.Overlapped());
  tqtest::RawOdbc log(m_logDsn);
  std::vector<std::unique_ptr<CScheduleRow>> rows;
  {
    auto cats = Catalog();
    ASSERT_TRUE(cats);
    ASSERT_EQ(ReadScheduleRows(*cats, rows), 0);
  }
  std::map<std::string, const CScheduleRow*> byName;
  for (const auto& r : rows) byName[r->ReplicaName] = r.get();
  for (int i = 0; i < kJobs; ++i) {
    const std::string name = "tight" + std::to_string(i);
    SCOPED_TRACE(name);
    EXPECT_EQ(m_jobs.Started(name), 1) << "once for its one slot";
    // The name is checked first, because the lookup on the next line would add a null pointer for
    // a missing row and then read through it.
    ASSERT_TRUE(byName.count(name));
    EXPECT_EQ(byName[name]->JobPickedUp, 0);
    auto logs = log.Rows("SELECT LogEndTime, PR_BODY FROM TQLog WHERE LogTaskName = '" + name + "'");
    // A job may have more than one row, so the checks below go over all of them. The assertion
    // also ensures there is a first row for the failure text to print.
    ASSERT_GE(logs.size(), 1u) << "every run has its job-log row";
    for (const auto& l : logs) EXPECT_FALSE(l[0].empty()) << "every row is closed with its end time: " << l[1];
    // The same rule as in the set-up picks the failing jobs. Each was told to write one message,
    // which must turn up in at least one of its rows.
    if (i % 3 == 0) {
      bool reason = false;
      for (const auto& l : logs) reason = reason || l[1].find("message 1") != std::string::npos;
      EXPECT_TRUE(reason) << logs[0][1];
    }
  }
}

// A stop with many claimed tasks queued behind the running ones releases
// every claim in a few seconds, and every run that started closes its
// job-log row with an end time and its outcome.
TEST_F(EngineTest, StopWithAHundredQueuedJobsReleasesEveryClaimAndClosesEveryLog) {
  // The test runs with either kind of catalog. The answer is kept only to name the catalog when
  // the stop takes too long.
  const bool postgres = UsePostgresCatalog();
  constexpr int kJobs = 100;
  {
    auto cats = Catalog();
    ASSERT_TRUE(cats);
    for (int i = 0; i < kJobs; ++i) {
      CTQSysReplica job = Job("queued" + std::to_string(i));
      ASSERT_EQ(job.Insert(cats.get()), 0) << cats->GetNativeErrorText();
      // The first two jobs block and fill both slots of the limit set below, so the other 98 tasks
      // wait in the queue when the stop comes.
      m_jobs.Set(job.ReplicaName, i < 2 ? Outcome::Block : Outcome::Succeed);
    }
  }
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "MaximumThreads", 2);
  auto tm = StartEngine();
  tqreg::DeleteValue(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "MaximumThreads");
  {
    auto cats = Catalog();
    for (int i = 0; i < kJobs; ++i) {
      bool held = false;
      ASSERT_EQ(ClaimJob(*cats, "queued" + std::to_string(i), tm->ComputerName(), held), 0);
      ASSERT_TRUE(held);
    }
  }
  // Each task is submitted with the claim flag set, because its row was claimed above. The claim
  // then has to be released even for a task that never starts.
  for (int i = 0; i < kJobs; ++i)
    tm->SubmitTask(CTask("queued" + std::to_string(i), TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL), true);
  ASSERT_TRUE(m_jobs.WaitStarted("queued0", 1));
  ASSERT_TRUE(m_jobs.WaitStarted("queued1", 1));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(tm->Shutdown());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 5.0) << (postgres ? "PostgreSQL" : "SQLite") << " catalog";
  std::vector<std::unique_ptr<CScheduleRow>> jobRows;
  {
    auto cats = Catalog();
    ASSERT_TRUE(cats);
    ASSERT_EQ(ReadScheduleRows(*cats, jobRows), 0);
  }
  // The number of rows is checked first, since a short or empty list would let the loop over the
  // claims pass without showing anything.
  EXPECT_EQ(jobRows.size(), static_cast<std::size_t>(kJobs));
  for (const auto& r : jobRows) EXPECT_EQ(r->JobPickedUp, 0) << r->ReplicaName;
  tqtest::RawOdbc log(m_logDsn);
  auto rows = log.Rows("SELECT LogTaskName, LogEndTime, PR_BODY FROM TQLog");
  // Only the two blocked runs are sure to have started, so at least two log rows are expected and
  // not one for each job.
  EXPECT_GE(rows.size(), 2u);
  for (const auto& r : rows) {
    SCOPED_TRACE(r[0]);
    EXPECT_FALSE(r[1].empty()) << r[2];
    EXPECT_NE(r[2].find("The run ended"), std::string::npos) << r[2];
  }
}

}  // namespace
}  // namespace enginetest
