// CTask: one request to run one job of the system catalog by name, as the
// task map keeps it, and CTaskRun, the control of one task's run that other
// threads use to ask it to stop.
//
// A task's job log is shared by reference count with every copy of the task
// (lists, look-ups): a copy keeps the log alive for as long as it lives, so
// a reader never holds a log that another thread has freed.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/rpc/tqengineif.h"

class CTQLog;

namespace tqengine {

// The control of one run: a cancel request reaches whatever the run has
// registered (the kernel's cancel); done is signalled when the run's thread
// has finished with everything it used.
class CTaskRun {
 public:
  // Asks the run to stop. Safe from any thread, more than once.
  void Cancel();
  bool Cancelled() const { return m_cancelled.load(); }
  // The run registers how it is stopped; a request made before is passed on
  // at once. An empty function clears the registration.
  void SetCanceller(std::function<void()> canceller);

  void MarkDone();
  // Waits until done or the time is up; true when done.
  bool WaitDone(int milliseconds);
  bool Done() const;

 private:
  std::atomic<bool> m_cancelled{false};
  mutable std::mutex m_lock;
  std::condition_variable m_doneCv;
  std::mutex m_cancelLock;  // held while the canceller is called or replaced
  std::function<void()> m_canceller;
  bool m_done = false;
};

class CTask {
 public:
  CTask();
  CTask(const std::string& name, TQTaskType type, TQTaskPriority priority);
  CTask(const std::string& name, const std::string& startTime, const std::string& endTime, TQTaskType type,
        TQTaskPriority priority);
  CTask(const CTask& other);
  CTask& operator=(const CTask& other);
  virtual ~CTask();

  const std::string& GetTaskName() const { return m_name; }
  const std::string& GetStartTime() const { return m_startTime; }
  const std::string& GetEndTime() const { return m_endTime; }
  TQTaskType GetTaskType() const { return m_type; }
  TQTaskPriority GetTaskPriority() const { return m_priority; }
  TQTaskStatus GetTaskStatus() const { return m_status; }
  CTQLog* GetLogPointer() const { return m_log; }
  // The start time immediately followed by the name.
  std::string GetKey() const { return m_startTime + m_name; }

  void SetTaskStatus(TQTaskStatus status) { m_status = status; }
  void SetEndTime(const std::string& t) { m_endTime = t; }
  // The task's and its log's start time.
  void SetStartTime(const std::string& t);

  // Whether the scheduler took the job row's claim for this task: only such
  // a task releases the claim when it ends.
  bool HoldsClaim() const { return m_holdsClaim; }
  void SetHoldsClaim(bool held) { m_holdsClaim = held; }

  const std::shared_ptr<CTaskRun>& GetRun() const { return m_run; }
  void SetRun(std::shared_ptr<CTaskRun> run) { m_run = std::move(run); }

  TQTaskRecord ToRecord() const;

 private:
  void Share(CTQLog* log);
  void Drop();

  std::string m_name;
  std::string m_startTime;
  std::string m_endTime;
  TQTaskType m_type = TQ_TASK_TYPE_JOB;
  TQTaskPriority m_priority = TQ_TASK_PRIORITY_NORMAL;
  TQTaskStatus m_status = TQ_TASK_QUEUED;
  CTQLog* m_log = nullptr;
  bool m_holdsClaim = false;
  std::shared_ptr<CTaskRun> m_run;
};

}  // namespace tqengine
