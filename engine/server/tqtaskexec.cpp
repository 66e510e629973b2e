// The run of one task on its own thread: the log and catalog stores, the
// job through the runner, the job row's retry count and run state, the
// chained next job, the release of the row's claim, the final status.
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "catalog/tqsysreplica.h"
#include "engine/server/tqenginecatalog.h"
#include "engine/server/tqengineevents.h"
#include "engine/server/tqtaskmanager.h"
#include "kernel/log/tqlog.h"
#include "platform/host/host.h"

namespace tqengine {
namespace {

// A session and database opened for the run; closed and released at its end.
struct OpenStore {
  CTQClassFactory& factory;
  CTQSession* session = nullptr;
  CTQDatabase* database = nullptr;
  std::string error;

  explicit OpenStore(CTQClassFactory& f) : factory(f) {}
  ~OpenStore() { Close(); }
  void Close() {
    if (database) {
      database->Close();
      factory.ReleaseTQDatabase(database);
      database = nullptr;
    }
    if (session) {
      session->Close();
      factory.ReleaseTQSession(session);
      session = nullptr;
    }
  }

  bool Open(const StoreSettings& s) {
    if (factory.CreateTQSession(s.connectionType, s.session.c_str(), nullptr, nullptr, session) != 0 || !session) {
      session = nullptr;
      error = "No session can be made for the log store";
      return false;
    }
    if (session->Open() != 0) {
      error = session->GetNativeErrorText();
      return false;
    }
    if (factory.CreateTQDatabase(session, s.odbcType, s.root.c_str(), s.dataSource.c_str(), s.path.c_str(),
                                 database) != 0 ||
        !database) {
      database = nullptr;
      error = session->GetNativeErrorText();
      return false;
    }
    if (database->Open() != 0) {
      error = session->GetNativeErrorText();
      return false;
    }
    return true;
  }
};

// How the row's retry count and run state follow from the run.
void NextRunState(bool failed, CTQSysReplica& row) {
  auto maxRetries = static_cast<unsigned short>(row.MaxRetries);
  auto soFar = static_cast<unsigned short>(row.RetriesSoFar);
  if (maxRetries > soFar) {
    row.CurrentExecState = failed ? 1 : 0;
    row.RetriesSoFar = failed ? static_cast<short>(soFar + 1) : 0;
  } else {
    row.CurrentExecState = 2;
  }
}

bool ChainsAfter(short flags, bool failed) { return flags == 1 || (flags == 2 && failed) || (flags == 3 && !failed); }

// A store that refuses a connection (a server at its connection limit while
// many runs start) is asked again a few times before a claim release gives up.
constexpr int kStoreAttempts = 4;

// A run asks its stores again, at growing intervals of up to a second, for as
// long as a minute: the stores opened when the engine started, so a refusal
// now is a server at its connection limit, which frees connections as other
// runs end. Giving up soon would lose the run, since the scheduler has moved
// the job's schedule on to its next slot already.
constexpr auto kRunStoreWait = std::chrono::seconds(60);

template <class Try>
bool WithRetries(const CTaskRun& run, Try attempt) {
  const auto giveUp = std::chrono::steady_clock::now() + kRunStoreWait;
  for (int k = 1;; ++k) {
    if (attempt()) return true;
    if (run.Cancelled() || std::chrono::steady_clock::now() >= giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(200 * k, 1000)));
  }
}

}  // namespace

void CTaskManager::RunTask(std::shared_ptr<CTask> task) {
  std::shared_ptr<CTaskRun> run = task->GetRun();
  const std::string name = task->GetTaskName();
  CTQLog* log = task->GetLogPointer();
  bool rowRead = false, failed = true;
  {
    OpenStore logStore(m_factory);
    std::string catalogError;
    std::unique_ptr<CTQSysCats> cats;
    bool logOpen = WithRetries(*run, [&] {
      logStore.Close();
      return logStore.Open(m_log);
    });
    // The run's record goes into the job log first, so that a run that
    // cannot go on leaves its record with the reason.
    if (logOpen && log) {
      log->SetStartTime(task->GetStartTime());
      // A store that many runs write at once can be busy: its row is tried
      // again like its opening, and a row that never gets in is reported.
      if (!WithRetries(*run, [&] { return log->WriteLogKeys(m_log.connectionType, &m_factory, logStore.database) == 0; }))
        ReportEngineEvent(kEventError, kCategoryError, kEvLogDatabaseOpen,
                          "The job log of " + name + " could not be written: its record was refused by the log store");
    }
    if (logOpen) WithRetries(*run, [&] { return (cats = OpenCatalog(m_catalog, catalogError)) != nullptr; });
    if (!logOpen || !cats) {
      // Nothing ran: the job log says why (in memory only when its store
      // cannot be opened), for whoever asks.
      if (log)
        log->LogAMessage(TQLOG_CRITICAL, !logOpen ? "Unable to open the log store: " + logStore.error
                                                  : "Unable to open the system catalog: " + catalogError);
      if (!logOpen)
        ReportEngineEvent(kEventError, kCategoryError, kEvLogDatabaseOpen,
                          "The job log of " + name + " could not be written: " + logStore.error);
    } else {
      TQLong result = -1;
      if (!run->Cancelled()) {
        JobRunContext ctx{name, log, run.get(), m_catalog.connectionType};
        result = m_options.runner(ctx);
      }
      bool killed = run->Cancelled();
      failed = result != 0 || killed;
      {
        std::unique_lock<std::timed_mutex> lock;
        LockMap(lock, 0);
        task->SetEndTime(tqhost::FormatTimeShort(tqhost::Now()));
      }
      if (log && killed) log->LogAMessage(TQLOG_INFORMATION, "The task was killed");
      std::unique_ptr<CTQSysReplica> row;
      if (ReadJobRow(*cats, name, row) == 0 && row && row->ReplicaName == name) {
        rowRead = true;
        // A killed run is no failure to retry and chains nothing: it was
        // stopped on purpose.
        if (!killed) {
          NextRunState(result != 0, *row);
          row->UpdateRunState(cats.get());
          if (!row->NextJobName.empty() && ChainsAfter(row->NextJobFlags, result != 0))
            SubmitTask(CTask(row->NextJobName, TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL));
        }
      } else if (log) {
        log->LogAMessage(TQLOG_CRITICAL, "The job's row in the system catalog could not be read back after the run");
      }
      if (task->HoldsClaim()) {
        if (ReleaseJobClaim(*cats, name, m_options.computerName) == 0)
          task->SetHoldsClaim(false);
      }
    }
    // Every run's row is closed with its end time and outcome, also a run
    // that never reached the job (a store that refused it, a stop while it
    // waited); the kernel's statistics close the row of a run that did.
    if (logOpen && log && log->GetEndTime().empty()) {
      // The end time goes with the line's own write.
      log->SetEndTime(tqhost::FormatTimeShort(tqhost::Now()));
      log->LogAMessage(TQLOG_INFORMATION, rowRead && !failed ? "The run ended" : "The run ended with errors");
    }
    cats.reset();
  }
  // Every end releases the claim, also one before the kernel ran.
  if (task->HoldsClaim()) {
    ReleaseClaim(name);
    task->SetHoldsClaim(false);
  }
  FinishRun(task, rowRead && !failed ? TQ_TASK_FINISHED : TQ_TASK_FINISHED_WITH_ERROR);
}

void CTaskManager::FinishRun(const std::shared_ptr<CTask>& task, TQTaskStatus status) {
  std::shared_ptr<CTaskRun> run = task->GetRun();
  {
    std::unique_lock<std::timed_mutex> lock;
    LockMap(lock, 0);
    task->SetTaskStatus(status);
    for (auto& [seq, stored] : m_tasks)
      if (stored == task) m_finishedAt[seq] = std::chrono::steady_clock::now();
  }
  ResumeDispatcher();  // a queued task of the same name may start now
  if (run) run->MarkDone();
  std::lock_guard lock(m_runsLock);
  --m_activeRuns;
  m_runsCv.notify_all();
}

// One catalog session for them all: a stop drops every queued task at once,
// and a session per claim would keep the stop waiting for as many
// connections. A claim this session cannot release is asked for alone.
void CTaskManager::ReleaseClaims(const std::vector<std::string>& jobNames) {
  if (jobNames.empty()) return;
  std::string error;
  auto cats = OpenCatalog(m_catalog, error);
  for (const std::string& name : jobNames)
    if (!cats || ReleaseJobClaim(*cats, name, m_options.computerName) != 0) ReleaseClaim(name);
}

void CTaskManager::ReleaseClaim(const std::string& jobName) {
  std::string error;
  for (int attempt = 0; attempt < kStoreAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
    auto cats = OpenCatalog(m_catalog, error);
    if (cats && ReleaseJobClaim(*cats, jobName, m_options.computerName) == 0) return;
    if (cats) error = cats->GetNativeErrorText();
  }
  ReportEngineEvent(kEventError, kCategoryError, kEvClaimReleaseFailed,
                    "The claim on job " + jobName + " could not be released: " + error +
                        "; the scheduler frees it at its next poll");
}

}  // namespace tqengine
