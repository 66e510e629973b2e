// CTaskManager: everything the engine knows about tasks. It owns the task
// map and its lock, the store settings read at start-up, the engine state
// with its status text and code, the dispatcher thread that starts queued
// tasks and reaps finished ones, and the scheduler.
//
// Tasks are kept in submission order. A task's key is its start time text
// immediately followed by its name; a second submission of one name within
// one second starts at the next second, so keys stay unique (the later
// task waits, as two tasks of one name never run at once).
//
// Lifetime: the manager is held by shared_ptr, and every execution thread
// holds it too, so nothing a run uses is freed under it. Shutdown stops the
// dispatcher and the scheduler, cancels the running tasks and waits for them
// with a bound.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/tqenginesettings.h"
#include "engine/server/tqjobrunner.h"
#include "engine/server/tqtask.h"
#include "foundation/ctqutils/tqobject.h"
#include "foundation/dilmaker/tqclassfactory.h"

class CTQSysCats;

namespace tqengine {

class CTQScheduler;

enum EngineState { kEngineStarting = 0, kEngineRunning = 1, kEngineFailed = 2 };

struct EngineOptions {
  Timings timings;
  JobRunner runner;          // empty: the kernel
  std::string computerName;  // empty: this computer's name
  // Runs at once; 0: MaximumThreads of the Server key, and when that is 0
  // or missing, kDefaultMaximumRuns. The other due tasks wait queued.
  int maximumRuns = 0;
};

inline constexpr int kDefaultMaximumRuns = 16;
// Claimed tasks that may wait queued beyond the run slots, so that a slot
// freed between two polls starts its next run at once.
inline constexpr int kClaimQueue = 2;

class CTaskManager : public std::enable_shared_from_this<CTaskManager> {
 public:
  explicit CTaskManager(EngineOptions options = {});
  CTaskManager(const CTaskManager&) = delete;
  CTaskManager& operator=(const CTaskManager&) = delete;
  virtual ~CTaskManager();

  // Start-up: reads and tests the stores, frees this computer's stale claims,
  // starts the dispatcher and the scheduler. 0 on success.
  TQLong Initialize(int unused = 0);

  // Queues a copy of the task (its log shared) with the current time as its
  // start time. holdsClaim: the caller took the job row's claim for it.
  TQLong SubmitTask(const CTask& task, bool holdsClaim = false);
  TQLong RemoveTask(const std::string& name, const std::string& startTime);
  // Asks every running task of that name (any letter case) to stop.
  TQLong KillTask(const std::string& name);
  TQLong ReconfigureTask(const CTask& task);
  TQLong QueryTaskStatus(const std::string& key, TQTaskStatus& status);
  TQLong FindTask(const std::string& key, CTask& out);
  TQLong GetTaskLogMessages(const std::string& name, const std::string& startTime, int first,
                            std::vector<std::string>& out);
  int GetTaskCount();
  // Copies of at most limit tasks, in submission order.
  TQLong EnumerateTasks(std::vector<CTask>& out, std::size_t limit);
  int IsAnyTaskRunning();

  TQLong StartDispatcher();
  void ResumeDispatcher();
  TQLong StartScheduler();
  void StopScheduler();
  void PauseScheduler();
  void ResumeScheduler();
  CTQScheduler* GetScheduler() const { return m_scheduler.get(); }

  // The stop event: the dispatcher leaves at once and stops the scheduler.
  void SignalStop();
  bool StopSignalled() const;
  // Stops everything and waits up to the stop bound for the cancelled runs;
  // false when some did not end in time (they keep what they use).
  bool Shutdown();

  EngineState GetEngineState() const { return m_engineState.load(); }
  void SetEngineState(EngineState s) { m_engineState.store(s); }
  void SetStatusMessage(std::string text);
  std::string GetStatusMessage() const;
  TQLong GetStatusCode() const { return m_statusCode.load(); }
  void SetStatusCode(TQLong code) { m_statusCode.store(code); }

  const StoreSettings& LogSettings() const { return m_log; }
  const StoreSettings& CatalogSettings() const { return m_catalog; }
  const Timings& GetTimings() const { return m_options.timings; }
  const std::string& ComputerName() const { return m_options.computerName; }
  int MaximumRuns() const { return m_options.maximumRuns; }
  CTQClassFactory* GetClassFactory() { return &m_factory; }
  const CTQErrorInfo& GetErrorInfo() const { return m_error; }

  // Frees the claim of one job row held by this computer, asking again a
  // few times; a claim that stays is reported and freed by a later poll.
  void ReleaseClaim(const std::string& jobName);
  // The same for several rows, through one catalog session.
  void ReleaseClaims(const std::vector<std::string>& jobNames);
  // Names of the jobs whose queued or running task holds its row's claim.
  std::set<std::string> ClaimsHeld();

  // Runs currently between their start and their end.
  int ActiveRuns() const;
  // How many more job rows the scheduler may claim now: the free run
  // slots plus a short queue, less the tasks already queued or running. A
  // claim this engine cannot start soon is a job another engine sharing the
  // catalog could be running.
  int ClaimsWanted();

 private:
  using TaskMap = std::map<std::uint64_t, std::shared_ptr<CTask>>;

  bool LockMap(std::unique_lock<std::timed_mutex>& lock, int tries);
  TaskMap::iterator FindByKey(const std::string& key);
  void DispatcherThread();
  bool DispatchPass();
  void StartTaskThread(const std::shared_ptr<CTask>& task);
  void RunTask(std::shared_ptr<CTask> task);
  // Start-up: closes the job-log rows of this computer's runs that died.
  void CloseTerminatedRunLogs(CTQSysCats& cats, CTQDatabase* logDatabase);
  void FinishRun(const std::shared_ptr<CTask>& task, TQTaskStatus status);
  TQLong TestStore(const StoreSettings& store, bool isLog, CTQSession*& session, CTQDatabase*& database);
  void InitFailed(TQLong code, const std::string& text);

  EngineOptions m_options;
  CTQClassFactory m_factory;
  StoreSettings m_log, m_catalog;
  CTQErrorInfo m_error;

  std::timed_mutex m_mapLock;
  TaskMap m_tasks;
  std::uint64_t m_nextSequence = 1;
  std::map<std::uint64_t, std::chrono::steady_clock::time_point> m_finishedAt;
  std::map<std::string, std::time_t> m_lastStart;  // per task name, the latest start given

  // The dispatcher's wake-ups: a submission, a finished run, the stop.
  std::mutex m_wakeLock;
  std::condition_variable m_wakeCv;
  bool m_wake = false;
  bool m_stop = false;
  std::thread m_dispatcher;
  std::atomic<int> m_dispatcherState{0};  // 0 not started, 1 active, 2 idle

  mutable std::mutex m_runsLock;
  std::condition_variable m_runsCv;
  int m_activeRuns = 0;

  std::unique_ptr<CTQScheduler> m_scheduler;
  std::mutex m_schedulerLock;

  // A kernel that runs no job: it keeps the performance counters open while
  // the engine lives.
  std::shared_ptr<void> m_engineKernel;

  std::atomic<EngineState> m_engineState{kEngineStarting};
  mutable std::mutex m_statusLock;
  std::string m_statusText;
  std::atomic<TQLong> m_statusCode{0};
  bool m_shutDown = false;
};

}  // namespace tqengine
