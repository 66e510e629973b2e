// Stores, registry values, stub jobs and waits of the engine tests.
#include "engine/server/tests/engine_fixture.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include "catalog/tqsysstore.h"
#include "engine/server/tqenginecatalog.h"
#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqtable.h"
#include "kernel/log/tqlog.h"
#include "platform/host/host.h"
#include "platform/registry/registry.h"
#include "testsupport/tq_test_env.h"

namespace enginetest {

using namespace tqengine;

// --- stub jobs ---------------------------------------------------------------

JobRunner StubJobs::Runner() {
  // The runner plays one run of a job. It holds m_lock from here to its end, except while it waits
  // or sets the canceller, so the counters and the order of starts stay consistent across the
  // engine's threads. The lambda keeps a pointer to this object, which must outlive the engines
  // that run it.
  return [this](const JobRunContext& ctx) -> TQLong {
    std::unique_lock lock(m_lock);
    // The reference stays valid while the lock is given up below, because std::map does not move
    // its elements when other jobs are added.
    Job& job = m_jobs[ctx.jobName];
    ++job.started;
    // A blocked run gives up the lock while it waits, so a second run of the same name can get
    // here, raise running to 2 and record the overlap.
    if (++job.running > 1) m_overlap = true;
    m_order.push_back(ctx.jobName);
    m_cv.notify_all();
    // The messages are logged before the lock is first given up, so once WaitStarted sees this
    // run, all of them are in the log.
    for (int i = 0; i < job.messages; ++i)
      if (ctx.log) ctx.log->LogAMessage(TQLOG_INFORMATION, "message " + std::to_string(i + 1));
    TQLong rc = job.outcome == Outcome::Fail ? -1 : 0;
    if (job.outcome == Outcome::Block) {
      bool cancelled = false;
      // The canceller takes m_lock itself. Holding the lock across SetCanceller could deadlock
      // with a cancel that comes at that moment.
      lock.unlock();
      ctx.run->SetCanceller([&] {
        std::lock_guard l(m_lock);
        cancelled = true;
        m_cv.notify_all();
      });
      lock.lock();
      // The condition is tested before the first wait, so a cancel or release that came while the
      // lock was free is not lost. A release leaves rc at 0; a cancel makes it -1, even when both
      // came.
      m_cv.wait_for(lock, kNeverInPractice, [&] { return cancelled || job.released; });
      lock.unlock();
      // The canceller refers to the local variable cancelled, so it is taken away before this run
      // returns.
      ctx.run->SetCanceller({});
      lock.lock();
      if (cancelled) {
        ++job.cancelled;
        rc = -1;
      }
    }
    --job.running;
    m_cv.notify_all();
    return rc;
  };
}

// Clears an earlier release, so the job can block again. The counts of past runs are kept.
void StubJobs::Set(const std::string& job, Outcome outcome, int messages) {
  std::lock_guard lock(m_lock);
  m_jobs[job].outcome = outcome;
  m_jobs[job].messages = messages;
  m_jobs[job].released = false;
}

// The release lasts until the next Set: later runs of a blocking job pass straight through as
// well.
void StubJobs::Release(const std::string& job) {
  std::lock_guard lock(m_lock);
  m_jobs[job].released = true;
  m_cv.notify_all();
}

// Here runs is the total since the test began, not a number of further runs. To wait for a second
// run, pass 2.
bool StubJobs::WaitStarted(const std::string& job, int runs) {
  std::unique_lock lock(m_lock);
  return m_cv.wait_for(lock, kNeverInPractice, [&] { return m_jobs[job].started >= runs; });
}

int StubJobs::Started(const std::string& job) {
  std::lock_guard lock(m_lock);
  return m_jobs[job].started;
}

int StubJobs::Cancelled(const std::string& job) {
  std::lock_guard lock(m_lock);
  return m_jobs[job].cancelled;
}

bool StubJobs::Overlapped() const {
  std::lock_guard lock(m_lock);
  return m_overlap;
}

std::vector<std::string> StubJobs::Order() {
  std::lock_guard lock(m_lock);
  return m_order;
}

// --- stores -------------------------------------------------------------------

namespace {

// Builds the value names from the kind of store: "System Catalog Data Source" for the catalog,
// "Log Data Source" for the job log.
void WriteStore(const char* prefix, const std::string& dsn, bool catalog) {
  const std::string p = prefix;
  auto name = [&](const char* v) { return catalog ? "System Catalog " + std::string(v) : "Log " + std::string(v); };
  tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, name("Root"), "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, name("Path"), "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, name("Session"), "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, name("Data Source"), dsn);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, name("Connection Type"), TQ_CONN_ODBC);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, name("ODBC Type"), TQ_ODBC_DSN);
  (void)p;
}

// Takes the first line without its newline; other white space stays. A file that cannot be read
// gives an empty string.
std::string ReadTrimmed(const std::string& path) {
  std::ifstream in(path);
  std::string s;
  std::getline(in, s);
  return s;
}

}  // namespace

void EngineTest::SetUp() {
  // The whole key goes first, so no setting of an earlier test reaches this one. A derived fixture
  // adds its own values after this call.
  tqreg::DeleteKey(HKEY_LOCAL_MACHINE, tqreg::kServerKey);
  UseSqliteStores();
}

void EngineTest::TearDown() {
  // Shuts the engines down explicitly, since a test may still hold a shared pointer to one and
  // clearing the list alone would not end it.
  for (auto& e : m_engines) e->Shutdown();
  m_engines.clear();
}

void EngineTest::UseSqliteStores() {
  // Counts over the whole process, so each call gets fresh names: EngineCatalog1 and EngineLog1,
  // then EngineCatalog2 and EngineLog2.
  static int counter = 0;
  ++counter;
  m_catalogDsn = "EngineCatalog" + std::to_string(counter);
  m_logDsn = "EngineLog" + std::to_string(counter);
  tqtest::AddSqliteDataSource(m_catalogDsn);
  tqtest::AddSqliteDataSource(m_logDsn);
  WriteStore("", m_catalogDsn, true);
  WriteStore("", m_logDsn, false);
}

bool EngineTest::UsePostgresCatalog() {
  if (tqtest::PostgresSocketDir().empty()) return false;
  if (!tqtest::AddPostgresDataSource("EnginePgBase")) return false;
  std::string port = "5432";
  if (const char* b = std::getenv("TQ_BUILD_DIR"); b && *b) {
    std::string f = std::string(b) + "/pgtest/port";
    if (std::filesystem::exists(f)) port = ReadTrimmed(f);
  }
  // A database of the engine tests' own, so no other suite sees their rows.
  {
    // The new database has to be created over a connection to an existing one, here EnginePgBase.
    // The objects are released in reverse order: statement, database, session.
    CTQClassFactory factory;
    CTQSession* session = nullptr;
    CTQDatabase* db = nullptr;
    factory.CreateTQSession(TQ_CONN_ODBC, "", nullptr, nullptr, session);
    if (session && session->Open() == 0) {
      factory.CreateTQDatabase(session, TQ_ODBC_DSN, "", "EnginePgBase", "", db);
      if (db && db->Open() == 0) {
        CTQTable* table = nullptr;
        if (db->GetTableDef("tq_raw", table) != 0 || !table) db->CreateTableDef("tq_raw", "tq_raw", table);
        CTQAccessDef* def = nullptr;
        factory.CreateTQAccessDef(table, TQ_ACCESSDEF_STATEMENT, TQ_ACCESS_DELETE, "CREATE DATABASE tqengine", def);
        if (def && def->PrepareSQL() == 0) def->ExecuteSQL();  // fails when it exists
        factory.ReleaseTQAccessDef(def);
        db->Close();
      }
      factory.ReleaseTQDatabase(db);
      session->Close();
    }
    factory.ReleaseTQSession(session);
  }
  m_catalogDsn = "EnginePgCatalog";
  tqtest::AddDataSource(m_catalogDsn, "PostgreSQL",
                        {{"Servername", tqtest::PostgresSocketDir()}, {"Port", port}, {"Database", "tqengine"},
                         {"Username", "postgres"}, {"UseServerSidePrepare", "1"}});
  WriteStore("", m_catalogDsn, true);
  // Opens what the Server key names, so the key must be written first. The database outlasts a
  // test, so the rows left in it are deleted here.
  auto cats = Catalog();
  if (!cats) return false;
  CTQSysReplica().DeleteAll(cats.get());
  return true;
}

EngineOptions EngineTest::Options(const std::string& computer) {
  // Short waits keep the tests fast. The retention is read now, so a test that changes
  // m_finishedRetentionMs must do so before it asks for the options or starts an engine.
  EngineOptions o;
  o.timings.dispatcherWaitMs = 50;
  o.timings.lockWaitMs = 150;
  o.timings.finishedRetentionMs = m_finishedRetentionMs;
  o.timings.stopDelayMs = 0;
  o.timings.stopJoinMs = 10000;
  o.timings.schedulerPollMs = 100;
  o.runner = m_jobs.Runner();
  o.computerName = computer.empty() ? tqhost::ComputerName() : computer;
  return o;
}

std::shared_ptr<CTaskManager> EngineTest::StartEngine(const std::string& computer) {
  auto tm = std::make_shared<CTaskManager>(Options(computer));
  // A failed start is recorded without ending the test, and the engine is still listed so that
  // TearDown shuts it down.
  EXPECT_EQ(tm->Initialize(0), 0) << tm->GetStatusMessage();
  m_engines.push_back(tm);
  return tm;
}

// Reads the Server key and opens a new connection on each call, so it follows a change of store.
// Gives null, with the failure recorded, when the catalog does not open.
std::unique_ptr<CTQSysCats> EngineTest::Catalog() {
  StoreSettings s;
  EXPECT_TRUE(ReadCatalogSettings(s));
  std::string error;
  auto cats = OpenCatalog(s, error);
  EXPECT_TRUE(cats) << error;
  return cats;
}

CTQSysReplica EngineTest::Job(const std::string& name) {
  CTQSysReplica job;
  job.ReplicaName = name;
  job.SrcRelation = "src";
  job.ReplicaTableName = "dst";
  job.ScheduleType = 1;  // never; tests that schedule set their own
  return job;
}

void EngineTest::DueNow(CTQSysReplica& job) {
  job.ScheduleType = 2;
  job.ScheduleFlag = 1;
  // At 10:30:20 this gives "10:29".
  job.ExecTime = tqhost::FormatTime("%H:%M", tqhost::Now() - 60);
}

void EngineTest::SaveJob(const CTQSysReplica& job) {
  auto cats = Catalog();
  // A failed ASSERT leaves just this function; the calling test goes on with its failure recorded.
  ASSERT_TRUE(cats);
  CTQSysReplica copy = job;
  ASSERT_EQ(copy.Insert(cats.get()), 0) << cats->GetNativeErrorText();
}

std::unique_ptr<CTQSysReplica> EngineTest::Row(const std::string& name) {
  auto cats = Catalog();
  std::unique_ptr<CTQSysReplica> row;
  if (cats) EXPECT_EQ(ReadJobRow(*cats, name, row), 0);
  return row;
}

bool WaitFor(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + kNeverInPractice;
  while (!done()) {
    // The deadline is looked at after done, so the condition is tested at least once.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::vector<CTask> EngineTest::Tasks(CTaskManager& tm) {
  std::vector<CTask> out;
  tm.EnumerateTasks(out, 1000);
  return out;
}

// Compares snapshots taken every few milliseconds, so a status that lasts less than that can be
// missed. The name must match in case.
bool EngineTest::WaitStatus(CTaskManager& tm, const std::string& name, TQTaskStatus status) {
  return WaitFor([&] {
    for (const CTask& t : Tasks(tm))
      if (t.GetTaskName() == name && t.GetTaskStatus() == status) return true;
    return false;
  });
}

}  // namespace enginetest
