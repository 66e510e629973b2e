// The engine test fixture: a catalog and a job log on SQLite data sources of
// their own (or the catalog on the test PostgreSQL cluster), the Server key
// pointing at them, fast waits, and a job runner of the tests' own whose
// jobs succeed, fail or wait to be cancelled.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalog/tqsysreplica.h"
#include "engine/server/tqtaskmanager.h"

namespace enginetest {

// A bound on waits that only a broken engine reaches. Longer than a run's
// own wait for its stores (60 s), so a run that waited for a connection on a
// loaded machine is not taken for a lost one.
constexpr auto kNeverInPractice = std::chrono::seconds(90);

enum class Outcome { Succeed, Fail, Block };

// The jobs as the stub runner plays them.
class StubJobs {
 public:
  tqengine::JobRunner Runner();
  void Set(const std::string& job, Outcome outcome, int messages = 0);
  // Ends every blocked run of the job as a success.
  void Release(const std::string& job);
  bool WaitStarted(const std::string& job, int runs);
  int Started(const std::string& job);
  int Cancelled(const std::string& job);
  // Whether two runs of one name ever overlapped.
  bool Overlapped() const;
  std::vector<std::string> Order();

 private:
  struct Job {
    Outcome outcome = Outcome::Succeed;
    int messages = 0;
    int started = 0, running = 0, cancelled = 0;
    bool released = false;
  };
  mutable std::mutex m_lock;
  std::condition_variable m_cv;
  std::map<std::string, Job> m_jobs;
  std::vector<std::string> m_order;
  bool m_overlap = false;
};

// Polls until done answers true; false after kNeverInPractice.
bool WaitFor(const std::function<bool()>& done);

// Events of the engine's source with this identifier after a record number.
int CountEngineEvents(unsigned eventId, long long afterRecord);
long long LastEventRecord();

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Points the Server key at SQLite stores made for this test.
  void UseSqliteStores();
  // Points the catalog at the test PostgreSQL database (emptied); false when no cluster runs.
  bool UsePostgresCatalog();

  tqengine::EngineOptions Options(const std::string& computer = "");
  // An initialised engine on the stub runner.
  std::shared_ptr<tqengine::CTaskManager> StartEngine(const std::string& computer = "");

  std::unique_ptr<CTQSysCats> Catalog();
  // Stores a job row (the design program's columns and the engine's).
  void SaveJob(const CTQSysReplica& job);
  CTQSysReplica Job(const std::string& name);
  std::unique_ptr<CTQSysReplica> Row(const std::string& name);
  // A daily schedule whose slot passed a minute ago: due at the next poll.
  static void DueNow(CTQSysReplica& job);

  // Waits until the task of that name reaches the status (any of its tasks).
  bool WaitStatus(tqengine::CTaskManager& tm, const std::string& name, TQTaskStatus status);
  std::vector<tqengine::CTask> Tasks(tqengine::CTaskManager& tm);

  StubJobs m_jobs;
  // How long a finished task stays listed; short so the list empties quickly.
  // A test that waits for several tasks one after another keeps them longer,
  // or a task finished while it waited on another is gone before it looks.
  int m_finishedRetentionMs = 300;
  std::vector<std::shared_ptr<tqengine::CTaskManager>> m_engines;
  std::string m_catalogDsn, m_logDsn;
};

}  // namespace enginetest
