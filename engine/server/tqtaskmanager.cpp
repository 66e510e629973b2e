// The task map's operations and the dispatcher.
#include "engine/server/tqtaskmanager.h"

#include <algorithm>

#include <strings.h>

#include "engine/server/tqengineevents.h"
#include "engine/server/tqscheduler.h"
#include "kernel/log/tqlog.h"
#include "platform/host/host.h"

namespace tqengine {

// Keeps submitted tasks in a map ordered by a running sequence number and has one dispatcher
// thread start them, each on a detached thread of its own. A submission stores a queued copy and
// wakes the dispatcher; a pass marks due tasks running and hands them to RunTask; once FinishRun
// has noted the end, a later pass drops the entry when its retention is over. The map lock guards
// tasks, finish times and last start times, while the wake flag, scheduler, run count and status
// text have their own locks. Shutdown ends the dispatcher first, then the scheduler, then the
// runs.
CTaskManager::CTaskManager(EngineOptions options) : m_options(std::move(options)) {
  if (!m_options.runner) m_options.runner = KernelJobRunner();
  if (m_options.computerName.empty()) m_options.computerName = tqhost::ComputerName();
  // The limit falls back in two steps, since with zero or less the test in DispatchPass would
  // never let a task start.
  if (m_options.maximumRuns <= 0) m_options.maximumRuns = static_cast<int>(GetMaximumThreads());
  if (m_options.maximumRuns <= 0) m_options.maximumRuns = kDefaultMaximumRuns;
}

CTaskManager::~CTaskManager() {
  // Only reached when no run holds the manager any more.
  SignalStop();
  if (m_dispatcher.joinable()) {
    // A thread cannot join itself, so if the destructor runs on the dispatcher thread, the thread
    // is detached instead.
    if (m_dispatcher.get_id() == std::this_thread::get_id())
      m_dispatcher.detach();
    else
      m_dispatcher.join();
  }
  // The scheduler holds a reference to this manager, so it goes while the manager's members still
  // exist.
  std::lock_guard lock(m_schedulerLock);
  m_scheduler.reset();
}

// With tries of zero or less this waits until the lock is won, so such callers ignore the result.
// Otherwise it gives up after about tries times the wait: 100 tries of 50 ms are some 5 seconds.
// After false the caller's lock owns nothing.
bool CTaskManager::LockMap(std::unique_lock<std::timed_mutex>& lock, int tries) {
  lock = std::unique_lock<std::timed_mutex>(m_mapLock, std::defer_lock);
  // At least 1 ms, so that a zero setting does not turn the endless form into a busy loop.
  auto wait = std::chrono::milliseconds(std::max(1, m_options.timings.lockWaitMs));
  for (int i = 0; tries <= 0 || i < tries; ++i)
    if (lock.try_lock_for(wait)) return true;
  return false;
}

// The map is ordered by sequence, not by key, so this is a linear search that yields the earliest
// match. The caller must hold the map lock for as long as it uses the iterator.
CTaskManager::TaskMap::iterator CTaskManager::FindByKey(const std::string& key) {
  for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it)
    if (it->second->GetKey() == key) return it;
  return m_tasks.end();
}

TQLong CTaskManager::SubmitTask(const CTask& task, bool holdsClaim) {
  auto stored = std::make_shared<CTask>(task);
  stored->SetEndTime("");
  stored->SetTaskStatus(TQ_TASK_QUEUED);
  stored->SetHoldsClaim(holdsClaim);
  // The run control is made only when the dispatcher starts the task; a copied one would tie this
  // task to another run.
  stored->SetRun(nullptr);
  {
    std::unique_lock<std::timed_mutex> lock;
    LockMap(lock, 0);
    // The start time and the name are the task's key and its job-log
    // record's: a later submission of one name within the same second
    // starts at the next free second, so each run keeps a record and a
    // look-up by key finds each task.
    std::time_t start = tqhost::Now();
    auto last = m_lastStart.find(task.GetTaskName());
    // If the last start was second 100 and it is still second 100, this task gets 101, and a third
    // gets 102 because 100 <= 101. A clock set back is covered the same way.
    if (last != m_lastStart.end() && start <= last->second) start = last->second + 1;
    m_lastStart[task.GetTaskName()] = start;
    stored->SetStartTime(tqhost::FormatTimeShort(start));
    m_tasks.emplace(m_nextSequence++, std::move(stored));
  }
  ResumeDispatcher();
  return 0;
}

TQLong CTaskManager::RemoveTask(const std::string& name, const std::string& startTime) {
  std::string key = startTime + name;
  std::shared_ptr<CTask> removed;
  {
    std::unique_lock<std::timed_mutex> lock;
    // Unlike most operations here this one gives up on a busy map and tells the caller so.
    if (!LockMap(lock, 100)) return kTaskMapBusy;
    // Of several tasks under one key, the earliest that is not running goes.
    bool running = false;
    for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
      if (it->second->GetKey() != key) continue;
      if (it->second->GetTaskStatus() == TQ_TASK_RUNNING) {
        running = true;
        continue;
      }
      // This reference keeps the task alive after the erase, so its claim can be looked at below
      // without the map lock.
      removed = it->second;
      m_finishedAt.erase(it->first);
      m_tasks.erase(it);
      break;
    }
    if (!removed) return running ? kTaskRunning : kTaskNotFound;
  }
  // A queued task that held its row's claim will never run: the row is free again.
  if (removed->HoldsClaim() && removed->GetTaskStatus() == TQ_TASK_QUEUED) ReleaseClaim(removed->GetTaskName());
  return 0;
}

TQLong CTaskManager::KillTask(const std::string& name) {
  // The runs are collected under the map lock but cancelled after it, because Cancel calls the
  // registered canceller on this thread. Names match without regard to case, queued tasks are left
  // alone, and no match still returns 0.
  std::vector<std::shared_ptr<CTaskRun>> runs;
  {
    std::unique_lock<std::timed_mutex> lock;
    LockMap(lock, 0);
    for (auto& [seq, task] : m_tasks)
      if (task->GetTaskStatus() == TQ_TASK_RUNNING && task->GetRun() &&
          strcasecmp(task->GetTaskName().c_str(), name.c_str()) == 0)
        runs.push_back(task->GetRun());
  }
  // The run ends by itself once the kernel has seen the request: its claim
  // is released and it finishes with error.
  for (auto& run : runs) run->Cancel();
  return 0;
}

TQLong CTaskManager::ReconfigureTask(const CTask& task) {
  std::unique_lock<std::timed_mutex> lock;
  LockMap(lock, 0);
  for (auto& [seq, stored] : m_tasks) {
    if (stored->GetTaskName() != task.GetTaskName()) continue;
    switch (stored->GetTaskStatus()) {
      case TQ_TASK_RUNNING: return kTaskRunning;
      case TQ_TASK_FINISHED: return kTaskFinished;
      default: return 0;
    }
  }
  return kTaskNotFound;
}

TQLong CTaskManager::QueryTaskStatus(const std::string& key, TQTaskStatus& status) {
  std::unique_lock<std::timed_mutex> lock;
  LockMap(lock, 0);
  auto it = FindByKey(key);
  if (it == m_tasks.end()) return kTaskNotFound;
  status = it->second->GetTaskStatus();
  return 0;
}

TQLong CTaskManager::FindTask(const std::string& key, CTask& out) {
  std::unique_lock<std::timed_mutex> lock;
  LockMap(lock, 0);
  auto it = FindByKey(key);
  if (it == m_tasks.end()) return kTaskGone;
  // The copy is made under the map lock; it shares the log and the run control but keeps the
  // status of this moment.
  out = *it->second;
  return 0;
}

TQLong CTaskManager::GetTaskLogMessages(const std::string& name, const std::string& startTime, int first,
                                        std::vector<std::string>& out) {
  CTask copy;  // shares the log, so the log outlives a removal meanwhile
  TQLong rc = FindTask(startTime + name, copy);
  if (rc != 0) return rc;
  if (CTQLog* log = copy.GetLogPointer()) log->GetLogMessages(std::max(0, first), out);
  return 0;
}

int CTaskManager::GetTaskCount() {
  std::unique_lock<std::timed_mutex> lock;
  LockMap(lock, 0);
  return static_cast<int>(m_tasks.size());
}

TQLong CTaskManager::EnumerateTasks(std::vector<CTask>& out, std::size_t limit) {
  out.clear();
  std::unique_lock<std::timed_mutex> lock;
  LockMap(lock, 0);
  for (auto& [seq, task] : m_tasks) {
    if (out.size() >= limit) break;
    out.push_back(*task);
  }
  return 0;
}

int CTaskManager::IsAnyTaskRunning() {
  std::unique_lock<std::timed_mutex> lock;
  LockMap(lock, 0);
  for (auto& [seq, task] : m_tasks)
    if (task->GetTaskStatus() == TQ_TASK_RUNNING) return 1;
  return 0;
}

std::set<std::string> CTaskManager::ClaimsHeld() {
  std::set<std::string> names;
  std::unique_lock<std::timed_mutex> lock;
  LockMap(lock, 0);
  for (auto& [seq, task] : m_tasks)
    if (task->HoldsClaim()) names.insert(task->GetTaskName());
  return names;
}

// Tells how many more claims are worth taking. With a limit of 8 and a kClaimQueue of 4, 10 queued
// or running tasks leave 2, and 15 leave 0 rather than a negative number.
int CTaskManager::ClaimsWanted() {
  std::unique_lock<std::timed_mutex> lock;
  LockMap(lock, 0);
  int busy = 0;
  for (auto& [seq, task] : m_tasks)
    if (task->GetTaskStatus() == TQ_TASK_QUEUED || task->GetTaskStatus() == TQ_TASK_RUNNING) ++busy;
  return std::max(0, m_options.maximumRuns + kClaimQueue - busy);
}

int CTaskManager::ActiveRuns() const {
  std::lock_guard lock(m_runsLock);
  return m_activeRuns;
}

void CTaskManager::SetStatusMessage(std::string text) {
  std::lock_guard lock(m_statusLock);
  m_statusText = std::move(text);
}

std::string CTaskManager::GetStatusMessage() const {
  std::lock_guard lock(m_statusLock);
  return m_statusText;
}

// --- dispatcher -------------------------------------------------------------

TQLong CTaskManager::StartDispatcher() {
  if (m_dispatcher.joinable()) return 0;
  // Set before the thread exists, so that it cannot overwrite the 2 the thread stores when it goes
  // idle.
  m_dispatcherState.store(1);
  try {
    m_dispatcher = std::thread([this] { DispatcherThread(); });
  } catch (const std::system_error&) {
    ReportEngineEvent(kEventError, kCategoryError, kEvDispatcherFailed, "CreateDispatcher ThreadFailed");
    m_dispatcherState.store(0);
    return -1;
  }
  return 0;
}

void CTaskManager::ResumeDispatcher() {
  std::lock_guard lock(m_wakeLock);
  m_wake = true;
  m_wakeCv.notify_all();
}

void CTaskManager::SignalStop() {
  std::lock_guard lock(m_wakeLock);
  m_stop = true;
  m_wakeCv.notify_all();
}

bool CTaskManager::StopSignalled() const {
  std::lock_guard lock(const_cast<std::mutex&>(m_wakeLock));
  return m_stop;
}

void CTaskManager::DispatcherThread() {
  ReportEngineEvent(kEventInformation, kCategoryInformation, kEvDispatcherStarted,
                    "Veltrane Engine Dispatcher Thread Started");
  std::unique_lock wake(m_wakeLock);
  while (!m_stop) {
    // A wake-up that comes while the pass runs is kept for the wait below,
    // so no submission is missed.
    m_wake = false;
    // The wake lock is not held during the pass, so SubmitTask and FinishRun can wake the
    // dispatcher without waiting for it.
    wake.unlock();
    bool idle = DispatchPass();
    wake.lock();
    if (m_stop) break;
    // Only an empty map may wait without a time limit. Finished entries expire by the clock with
    // no wake-up, and a pass that missed the map lock must be repeated, so those cases use the
    // timed wait.
    if (idle) {
      m_dispatcherState.store(2);
      m_wakeCv.wait(wake, [&] { return m_stop || m_wake; });
      m_dispatcherState.store(1);
    } else {
      m_wakeCv.wait_for(wake, std::chrono::milliseconds(m_options.timings.dispatcherWaitMs),
                        [&] { return m_stop || m_wake; });
    }
  }
  wake.unlock();
  StopScheduler();
}

bool CTaskManager::DispatchPass() {
  std::unique_lock<std::timed_mutex> lock;
  if (!LockMap(lock, 1)) return false;
  auto now = std::chrono::steady_clock::now();
  auto retention = std::chrono::milliseconds(m_options.timings.finishedRetentionMs);
  // Every run holds connections to its stores and data sources; past the
  // limit a due task waits queued, in submission order, for a run to end.
  int running = 0;
  for (auto& [seq, task] : m_tasks)
    if (task->GetTaskStatus() == TQ_TASK_RUNNING) ++running;
  for (auto it = m_tasks.begin(); it != m_tasks.end();) {
    // Taken before the switch, because erasing the entry invalidates its iterator.
    auto next = std::next(it);
    CTask& task = *it->second;
    switch (task.GetTaskStatus()) {
      case TQ_TASK_QUEUED: {
        bool nameRunning = false;
        for (auto& [seq, other] : m_tasks)
          if (other->GetTaskStatus() == TQ_TASK_RUNNING && other->GetTaskName() == task.GetTaskName())
            nameRunning = true;
        if (!nameRunning && running < m_options.maximumRuns) {
          ++running;
          // Marked before the thread starts, so that later entries of this pass see it. With a
          // limit of 2 and A, A, B queued, the first A and B start, and the second A waits until
          // the first has ended.
          task.SetTaskStatus(TQ_TASK_RUNNING);
          StartTaskThread(it->second);
        }
        break;
      }
      case TQ_TASK_FINISHED:
      case TQ_TASK_FINISHED_WITH_ERROR: {
        auto at = m_finishedAt.find(it->first);
        // An entry that finished without a noted time, as after a failed thread start, begins its
        // retention now.
        if (at == m_finishedAt.end()) {
          m_finishedAt.emplace(it->first, now);
        } else if (now - at->second >= retention) {
          m_finishedAt.erase(at);
          m_tasks.erase(it);
        }
        break;
      }
      default: break;
    }
    it = next;
  }
  return m_tasks.empty();
}

void CTaskManager::StartTaskThread(const std::shared_ptr<CTask>& task) {
  auto run = std::make_shared<CTaskRun>();
  task->SetRun(run);
  {
    std::lock_guard lock(m_runsLock);
    // Counted before the thread starts, so FinishRun cannot lower the count first and Shutdown
    // cannot see zero while a run is about to begin.
    ++m_activeRuns;
  }
  // The thread's copy keeps the manager alive until the run returns. This needs a manager owned by
  // a shared_ptr; otherwise shared_from_this throws.
  std::shared_ptr<CTaskManager> self = shared_from_this();
  try {
    std::thread([self, task] { self->RunTask(task); }).detach();
  } catch (const std::system_error&) {
    // FinishRun cannot be used here: DispatchPass already holds the map lock, which is not
    // recursive, and FinishRun would wait for it forever.
    task->SetTaskStatus(TQ_TASK_FINISHED_WITH_ERROR);
    run->MarkDone();
    std::lock_guard lock(m_runsLock);
    --m_activeRuns;
    m_runsCv.notify_all();
  }
}

// --- scheduler control ------------------------------------------------------

TQLong CTaskManager::StartScheduler() {
  std::lock_guard lock(m_schedulerLock);
  if (!m_scheduler) {
    TQLong seconds = GetSchedulerPollInterval();
    if (seconds <= 0) seconds = 20;
    // A positive timing option, in milliseconds, wins over the interval in seconds; the fallback
    // of 20 gives 20000 ms. The value is fixed when the scheduler is first made, and later starts
    // reuse it.
    long pollMs = m_options.timings.schedulerPollMs > 0 ? m_options.timings.schedulerPollMs : seconds * 1000L;
    m_scheduler = std::make_unique<CTQScheduler>(m_options.computerName, pollMs, *this, m_catalog.connectionType);
  }
  return m_scheduler->Start();
}

void CTaskManager::StopScheduler() {
  std::lock_guard lock(m_schedulerLock);
  if (m_scheduler) m_scheduler->Stop();
}

void CTaskManager::PauseScheduler() {
  std::lock_guard lock(m_schedulerLock);
  if (m_scheduler) m_scheduler->Pause();
}

void CTaskManager::ResumeScheduler() {
  std::lock_guard lock(m_schedulerLock);
  if (m_scheduler) m_scheduler->Resume();
}

// --- stop ---------------------------------------------------------------------

bool CTaskManager::Shutdown() {
  SignalStop();
  // Joined before the scheduler lock is taken, because the dispatcher's last act is StopScheduler,
  // which needs that lock; joining while holding it would deadlock.
  if (m_dispatcher.joinable() && m_dispatcher.get_id() != std::this_thread::get_id()) m_dispatcher.join();
  {
    std::lock_guard lock(m_schedulerLock);
    if (m_scheduler) {
      m_scheduler->Stop();
      m_scheduler->Join();
    }
  }
  std::vector<std::shared_ptr<CTask>> queuedClaims;
  {
    std::unique_lock<std::timed_mutex> lock;
    LockMap(lock, 0);
    for (auto& [seq, task] : m_tasks) {
      if (task->GetTaskStatus() == TQ_TASK_RUNNING && task->GetRun()) task->GetRun()->Cancel();
      if (task->GetTaskStatus() == TQ_TASK_QUEUED && task->HoldsClaim()) {
        // Cleared under the map lock, so that a RemoveTask coming later does not release the same
        // claim again.
        task->SetHoldsClaim(false);
        queuedClaims.push_back(task);
      }
    }
  }
  // Queued tasks are dropped at stop; their rows must not stay claimed.
  std::vector<std::string> names;
  for (auto& task : queuedClaims) names.push_back(task->GetTaskName());
  ReleaseClaims(names);
  std::unique_lock lock(m_runsLock);
  // Run threads are detached and cannot be joined, so their count is awaited instead. False means
  // that some were still active when the time was up.
  bool ended = m_runsCv.wait_for(lock, std::chrono::milliseconds(m_options.timings.stopJoinMs),
                                 [&] { return m_activeRuns == 0; });
  if (!ended) {
    ReportEngineEvent(kEventError, kCategoryError, kEvRunsNotEnded,
                      std::to_string(m_activeRuns) + " task runs did not end within the stop's wait");
  }
  return ended;
}

}  // namespace tqengine
