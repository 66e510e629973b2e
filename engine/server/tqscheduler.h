// CTQScheduler: turns the schedules of the job table into tasks. Once per
// poll period it opens the catalog, reads the job rows that have a schedule
// and may run on this computer, asks the schedule evaluation which are due,
// writes their next and last execution times back, orders them, claims each
// row and submits the jobs whose claim it holds.
//
// Pause and stop take effect between polls, never inside one. A poll that
// cannot reach the catalog is reported and the next poll tries again.
#pragma once
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/ctqutils/tqtypes.h"
#include "foundation/dilcore/tqdiltypes.h"

class CTQSysCats;

namespace tqengine {

class CTaskManager;

enum SchedulerStatus { kSchedulerRunning = 0, kSchedulerStopped = 1, kSchedulerPaused = 2 };

inline constexpr TQLong kSchedThreadFailed = 600;
inline constexpr TQLong kSchedSuspendFailed = 601;
inline constexpr TQLong kSchedResumeFailed = 602;
inline constexpr TQLong kSchedAlreadyRunning = 604;
inline constexpr TQLong kSchedNotRunning = 605;

enum ClaimMode { kClaim = 1, kRelease = 2 };

class CTQScheduler {
 public:
  CTQScheduler(std::string computerName, long pollMilliseconds, CTaskManager& manager, TQConnectionType type);
  CTQScheduler(const CTQScheduler&) = delete;
  CTQScheduler& operator=(const CTQScheduler&) = delete;
  virtual ~CTQScheduler();

  TQLong Start();
  TQLong Stop();
  TQLong Pause();
  TQLong Resume();
  // Waits for the thread after a stop (Stop is asked for first).
  void Join();

  SchedulerStatus GetSchedulerStatus() const;
  bool bGetStopFlag() const;
  long GetPollMilliseconds() const { return m_pollMs; }
  std::string GetLastErrorText() const;
  // Polls made so far (finished ones), for those who wait for the next.
  long GetPollCount() const;

  // Claims (mode 1) or releases (mode 2) the row of a job on an open catalog.
  TQLong TryTaskSemaphore(CTQSysCats& cats, const std::string& jobName, int mode, bool* held = nullptr);

  // One poll, on the calling thread.
  void Poll();

 private:
  void SchedulerThread();
  void SetError(const std::string& text);

  const std::string m_computerName;
  const long m_pollMs;
  CTaskManager& m_manager;
  TQConnectionType m_type;

  mutable std::mutex m_lock;
  std::condition_variable m_cv;
  SchedulerStatus m_status = kSchedulerStopped;
  bool m_stop = false;
  std::thread m_thread;
  std::string m_lastError;
  bool m_failing = false;  // the last poll failed (reported once per streak)
  long m_polls = 0;
};

}  // namespace tqengine
