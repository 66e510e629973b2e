// The engine program killed in mid-run, again and again: tqengine95 runs a
// scheduled incremental job over a few thousand rows; it gets SIGKILL at
// points spread over the runs (just after the run saved its watermark, or
// after a spread of delays), is started again, and the job is made due again
// the way an administrator would run it once more. After each batch of
// changes one run is left to its end; the target then equals the source in
// every column, and no killed run leaves its job-log row open.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "catalog/tqsyscats.h"
#include "kernel/tests/kernel_fixture.h"
#include "platform/host/host.h"
#include "platform/registry/registry.h"
#include "testsupport/tq_test_env.h"

extern char** environ;

namespace ktest {
namespace {

using Clock = std::chrono::steady_clock;

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Program(const char* name) {
  const char* dir = std::getenv("TQ_BUILD_DIR");
  return std::string(dir ? dir : ".") + "/bin/" + name;
}

// Runs a program to its end; its exit status, or -1.
int RunProgram(std::string program) {
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One tqengine95 process with its output in a file of the test's home.
class EngineProcess {
 public:
  explicit EngineProcess(const std::string& output) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::string program = Program("tqengine95");
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&m_pid, program.c_str(), &fa, nullptr, argv, environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~EngineProcess() { Kill(); }
  bool Started() const { return m_pid > 0; }
  bool Exited() {
    if (m_pid <= 0) return true;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
    m_pid = -1;
    return true;
  }
  void Kill() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }
  // A stop signal: the engine ends its runs and exits.
  bool Stop() {
    if (m_pid <= 0) return true;
    ::kill(m_pid, SIGTERM);
    for (auto end = Clock::now() + std::chrono::seconds(60); Clock::now() < end;) {
      if (Exited()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Kill();
    return false;
  }

 private:
  pid_t m_pid = -1;
};

class EngineKills : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    if (IsSkipped()) return;
    // The job log of the engine's runs, and waits short enough for a test.
    m_logDsn = NewDataSource(Store::Sqlite);
    const char* key = tqreg::kServerKey;
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, "Log Root", "");
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, "Log Path", "");
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, "Log Session", "");
    tqreg::WriteString(HKEY_LOCAL_MACHINE, key, "Log Data Source", m_logDsn);
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, "Log Connection Type", TQ_CONN_ODBC);
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, "Log ODBC Type", TQ_ODBC_DSN);
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, "Engine Scheduler Poll", 100);
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, "Engine Dispatcher Wait", 50);
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, "Engine Finished Retention", 100);
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, "Engine Stop Delay", 0);
    // The engine listens for network callers too, which needs the
    // installation's credentials.
    ASSERT_EQ(RunProgram(Program("tqrpc-credentials")), 0);
  }

  // Makes the job due at the engine's next poll: a daily slot a minute ago
  // that has not run yet (the state of a job just written).
  void MakeDue(const std::string& job) {
    ASSERT_TRUE(Exec(m_catalogDsn, "UPDATE " + std::string(kSysReplicationTable) +
                                       " SET ScheduleType = 2, ScheduleFlag = 1, ExecTime = '" +
                                       tqhost::FormatTime("%H:%M", tqhost::Now() - 60) +
                                       "', LastExecTime = '', NextExecTime = '', ScheduleOver = 0"
                                       " WHERE ReplicaName = '" + job + "'"));
  }

  // Job-log rows of the job: all of them, and those with an end time.
  std::pair<int, int> LogRows() {
    auto rows = Query(m_logDsn, "SELECT count(*), sum(CASE WHEN LogEndTime <> '' THEN 1 ELSE 0 END) FROM TQLog");
    if (rows.empty() || rows[0].size() < 2) return {0, 0};
    return {std::atoi(rows[0][0].c_str()), std::atoi(rows[0][1].c_str())};
  }
  std::string LastLogBody() {
    auto rows = Query(m_logDsn, "SELECT PR_BODY FROM TQLog ORDER BY LogStartTime DESC, rowid DESC");
    return rows.empty() || rows[0].empty() ? "" : rows[0][0];
  }
  bool Claimed(const std::string& job) {
    auto rows = Query(m_catalogDsn, "SELECT JobPickedUp FROM " + std::string(kSysReplicationTable) +
                                        " WHERE ReplicaName = '" + job + "'");
    return !rows.empty() && !rows[0].empty() && rows[0][0] == "1";
  }
  // One run killed at a spread-out moment: as soon as it saved its
  // watermark once more, or after the delay; counted when it was still running.
  void KillInMidRun(const std::string& job, std::chrono::milliseconds delay, int& kills) {
    MakeDue(job);
    const std::string before = StoredWatermark(job, "modified", 1);
    EngineProcess engine(EngineOutput());
    ASSERT_TRUE(engine.Started());
    auto picked = Clock::time_point{};
    bool ended = false;
    for (auto end = Clock::now() + std::chrono::seconds(60); Clock::now() < end;) {
      if (engine.Exited()) break;
      if (picked == Clock::time_point{} && Claimed(job)) picked = Clock::now();
      if (picked != Clock::time_point{} &&
          (StoredWatermark(job, "modified", 1) != before || Clock::now() - picked >= delay))
        break;
      // A run that ended before its moment came is not killed.
      if (picked != Clock::time_point{} && !Claimed(job)) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_NE(picked, Clock::time_point{}) << "the engine never took the job up:\n" << ReadText(EngineOutput());
    engine.Kill();
    if (!ended) ++kills;
  }

  // One run left to its end; the engine then stops. Every killed run's
  // job-log row has been closed by the start.
  void RunToItsEnd(const std::string& job) {
    MakeDue(job);
    const int endedBefore = LogRows().second;
    EngineProcess engine(EngineOutput());
    ASSERT_TRUE(engine.Started());
    bool done = false;
    for (auto end = Clock::now() + std::chrono::seconds(120); Clock::now() < end && !done;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      auto [all, ended] = LogRows();
      done = !Claimed(job) && all == ended && ended > endedBefore &&
             LastLogBody().find("Replication completed successfully") != std::string::npos;
    }
    ASSERT_TRUE(done) << "the run did not end; last log:\n"
                      << LastLogBody().substr(0, 2000) << "\nengine:\n" << ReadText(EngineOutput());
    EXPECT_TRUE(engine.Stop());
  }

  std::string EngineOutput() const { return tqtest::HomePath("engine-" + m_prefix + ".out"); }

  std::string m_logDsn;
};

TEST_P(EngineKills, TargetEqualsSourceAfterEveryBatchWithTheEngineKilledInMidRun) {
  UseFastSqlite();
  // The engine's runs save their watermarks every 25 written documents, so
  // some are killed right after a save.
  CheckpointSettings every25(0, 25);
  // Numbers from SQLite only: the kernel-level runs cover the rest.
  std::vector<StampForm> forms = StampForms();
  if (GetParam().source == Store::Postgres) forms.resize(1);
  int kills = 0;
  // Kill points from 5 ms to about 90 ms after the engine takes the run
  // up, or at its first save: an incremental batch takes little longer,
  // and a run that ends first is not killed.
  auto replicate = [&](const std::string& job, int batch) {
    for (int k = 0; k < 5; ++k) {
      KillInMidRun(job, std::chrono::milliseconds((5 << k) + 5 * batch), kills);
      if (HasFatalFailure()) return;
    }
    RunToItsEnd(job);
  };
  ReplicateStampedBatches("EngineKilled", forms, 2000, 500, replicate, [&] { return LastLogBody().substr(0, 2000); });
  EXPECT_GE(kills, 10) << "too few runs were killed in mid-run: " << kills;
}

INSTANTIATE_TEST_SUITE_P(Stores, EngineKills, KERNEL_BACKENDS);

}  // namespace
}  // namespace ktest
