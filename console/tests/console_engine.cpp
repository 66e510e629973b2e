// The console tests' engine.
#include "console/tests/console_engine.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "catalog/tqsyslink.h"
#include "catalog/tqsysreplica.h"
#include "engine/server/tqenginecatalog.h"
#include "engine/server/tqenginesettings.h"
#include "kernel/log/tqlog.h"
#include "platform/registry/registry.h"
#include "platform/rpc/rpcsettings.h"
#include "platform/rpc/rpcsocket.h"
#include "platform/rpc/rpctls.h"
#include "testsupport/tq_test_env.h"

namespace consoletest {

namespace {

// Runs a real engine host in the calling process, with a scripted job runner in place of real job
// work. The constructor writes the registry settings and data sources, Start brings up the engine
// and its RPC server from them, and AddJob and AddConnection insert rows through a catalog
// connection of their own. Job runs and the test's calls meet in jobs_, guarded by lock_, with cv_
// announcing starts, releases and cancellations. This bound of 90 seconds limits the waits on cv_
// and in WaitFor.
constexpr auto kNeverInPractice = std::chrono::seconds(90);

void WriteStore(const std::string& dsn, bool catalog) {
  auto name = [&](const char* v) { return catalog ? "System Catalog " + std::string(v) : "Log " + std::string(v); };
  for (const char* v : {"Root", "Path", "Session", "Login"})
    tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, name(v), "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, name("Data Source"), dsn);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, name("Connection Type"), TQ_CONN_ODBC);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, name("ODBC Type"), TQ_ODBC_DSN);
}

std::unique_ptr<CTQSysCats> Catalog() {
  tqengine::StoreSettings s;
  if (!tqengine::ReadCatalogSettings(s)) return nullptr;
  std::string error;
  return tqengine::OpenCatalog(s, error);
}

}  // namespace

bool PrepareRpc(std::string& error) {
  // Set only after the last step, so a call that failed starts over the next time.
  static bool done = false;
  if (done) return true;
  int port = 0;
  // Listening on port 0 lets the system choose a free port. Only its number is kept, for the
  // endpoint mapper line of rpc.conf.
  int fd = tqrpc::ListenTcp("127.0.0.1", 0, port, error);
  if (fd < 0) return false;
  ::close(fd);
  std::ofstream conf(tqrpc::RpcDir() + "/rpc.conf", std::ios::trunc);
  conf << "tcp_address=127.0.0.1\nendpoint_mapper_port=" << port << "\nadmin_group=" << ::getgid() << "\n";
  conf.close();
  if (!tqrpc::CreateInstallationCredentials(tqrpc::CredentialDir(), "testhost", false, error)) return false;
  done = true;
  return true;
}

ConsoleEngine::ConsoleEngine() {
  // Stores of this engine's own, so no job of an earlier one shows.
  static int counter = 0;
  // The first engine of the process gets ConsoleCatalog1 and ConsoleLog1, the next ConsoleCatalog2
  // and ConsoleLog2.
  ++counter;
  catalogDsn_ += std::to_string(counter);
  logDsn_ += std::to_string(counter);
  tqtest::AddSqliteDataSource(catalogDsn_);
  tqtest::AddSqliteDataSource(logDsn_);
  // Deleted before the writes below, so values left by an earlier engine are gone and the new ones
  // survive.
  tqreg::DeleteKey(HKEY_LOCAL_MACHINE, tqreg::kServerKey);
  WriteStore(catalogDsn_, true);
  WriteStore(logDsn_, false);
  // The properties test expects to find this 4 and the 60 below in the dialog.
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "MaximumThreads", 4);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "SchedulerPollinterval", 60);
}

ConsoleEngine::~ConsoleEngine() { Stop(); }

tqengine::JobRunner ConsoleEngine::Runner() {
  return [this](const tqengine::JobRunContext& ctx) -> TQLong {
    std::unique_lock lock(lock_);
    // A map entry stays in place when others are added, so the reference remains valid while lock_
    // is let go. Outcome and message count are copied under the lock: a later SetOutcome changes
    // them for the next run, not for this one.
    Job& job = jobs_[ctx.jobName];
    ++job.started;
    // The start is announced before a message is logged, so WaitStarted may return while the log
    // is still empty.
    cv_.notify_all();
    const int messages = job.messages;
    const Outcome outcome = job.outcome;
    lock.unlock();
    for (int i = 0; i < messages; ++i)
      if (ctx.log) ctx.log->LogAMessage(TQLOG_INFORMATION, "step " + std::to_string(i + 1) + " of " + ctx.jobName);
    TQLong rc = outcome == Outcome::Fail ? -1 : 0;
    if (outcome == Outcome::Block) {
      bool cancelled = false;
      // The canceller refers to the local cancelled, so it must be cleared before this block ends.
      // It also takes lock_, which is therefore free during both SetCanceller calls.
      ctx.run->SetCanceller([&] {
        std::lock_guard l(lock_);
        cancelled = true;
        cv_.notify_all();
      });
      lock.lock();
      // A release or cancellation made before the run got here ends the wait at once. When the
      // bound passes with neither flag set, the run ends with 0.
      cv_.wait_for(lock, kNeverInPractice, [&] { return cancelled || job.released; });
      lock.unlock();
      ctx.run->SetCanceller({});
      lock.lock();
      if (cancelled) {
        ++job.cancelled;
        rc = -1;
      }
      lock.unlock();
    }
    return rc;
  };
}

bool ConsoleEngine::Start(std::string& error) {
  if (!PrepareRpc(error)) return false;
  tqengine::EngineOptions o;
  o.timings.dispatcherWaitMs = 50;
  o.timings.lockWaitMs = 150;
  o.timings.finishedRetentionMs = 300;
  o.timings.stopDelayMs = 0;
  o.timings.stopJoinMs = 10000;
  o.timings.schedulerPollMs = 60000;
  // The runner holds this object's address, so the host must be gone before the object is. Stop,
  // called by the destructor, sees to that.
  o.runner = Runner();
  host_ = std::make_unique<tqengine::CEngineHost>(true, o);
  // When a step from here on fails, host_ stays set, and Stop or the destructor takes the engine
  // down.
  if (host_->StartEngine() != 0) {
    error = "the engine did not start";
    return false;
  }
  if (host_->StartRpcServer() != RPC_S_OK) {
    error = "the engine's RPC server did not start";
    return false;
  }
  if (!WaitFor([&] { return host_->Manager()->GetEngineState() == tqengine::kEngineRunning; })) {
    error = "the engine did not reach its running state: " + host_->Manager()->GetStatusMessage();
    return false;
  }
  return true;
}

void ConsoleEngine::Stop() {
  {
    std::lock_guard l(lock_);
    // Blocked runs are released first, and lock_ is dropped before StopEngine, because a waiting
    // run needs the lock to wake and finish.
    for (auto& [name, job] : jobs_) job.released = true;
    cv_.notify_all();
  }
  if (!host_) return;
  host_->StopEngine(0);
  host_.reset();
}

bool ConsoleEngine::AddJob(const std::string& name, Outcome outcome, int messages) {
  // Recorded before the row exists, so a run started from the new row finds its outcome.
  SetOutcome(name, outcome, messages);
  auto cats = Catalog();
  if (!cats) return false;
  CTQSysReplica job;
  job.ReplicaName = name;
  job.SrcRelation = "src";
  job.ReplicaTableName = "dst";
  job.ScheduleType = 1;
  return job.Insert(cats.get()) == 0;
}

bool ConsoleEngine::AddConnection(const std::string& name, const std::string& dataSource) {
  auto cats = Catalog();
  if (!cats) return false;
  CTQSysLink link;
  link.LinkName = name;
  link.DataSourceName = dataSource;
  link.ConnectionType = TQ_CONN_ODBC;
  link.ODBCType = TQ_ODBC_DSN;
  return link.Insert(cats.get()) == 0;
}

// The started and cancelled counts carry on across calls. Clearing released makes the next
// blocking run wait again after an earlier Release.
void ConsoleEngine::SetOutcome(const std::string& job, Outcome outcome, int messages) {
  std::lock_guard l(lock_);
  jobs_[job].outcome = outcome;
  jobs_[job].messages = messages;
  jobs_[job].released = false;
}

void ConsoleEngine::Release(const std::string& job) {
  std::lock_guard l(lock_);
  jobs_[job].released = true;
  cv_.notify_all();
}

bool ConsoleEngine::WaitStarted(const std::string& job, int runs) {
  std::unique_lock l(lock_);
  // runs is the total since the engine object was made, so waiting for a second run takes 2, not
  // 1.
  return cv_.wait_for(l, kNeverInPractice, [&] { return jobs_[job].started >= runs; });
}

int ConsoleEngine::Cancelled(const std::string& job) {
  std::lock_guard l(lock_);
  return jobs_[job].cancelled;
}

bool ConsoleEngine::WaitFor(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + kNeverInPractice;
  // The condition is tested before the clock, so one that already holds returns true without a
  // sleep. lock_ is not held here, so done may call members that take it.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace consoletest
