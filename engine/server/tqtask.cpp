// The task record with its shared job log, and the control of a run.
#include "engine/server/tqtask.h"

#include <chrono>

#include "kernel/log/tqlog.h"

namespace tqengine {

// The canceller is called and replaced under one lock: once the run has
// cleared it, no cancel still reaches what it stopped (a kernel that is
// gone).
void CTaskRun::Cancel() {
  std::lock_guard call(m_cancelLock);
  m_cancelled.store(true);
  if (m_canceller) m_canceller();
}

void CTaskRun::SetCanceller(std::function<void()> canceller) {
  std::lock_guard call(m_cancelLock);
  m_canceller = std::move(canceller);
  if (m_cancelled.load() && m_canceller) m_canceller();
}

void CTaskRun::MarkDone() {
  std::lock_guard lock(m_lock);
  m_done = true;
  m_doneCv.notify_all();
}

bool CTaskRun::WaitDone(int milliseconds) {
  std::unique_lock lock(m_lock);
  return m_doneCv.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return m_done; });
}

bool CTaskRun::Done() const {
  std::lock_guard lock(m_lock);
  return m_done;
}

CTask::CTask() = default;

CTask::CTask(const std::string& name, TQTaskType type, TQTaskPriority priority)
    : m_name(name), m_type(type), m_priority(priority), m_log(new CTQLog(name)) {}

CTask::CTask(const std::string& name, const std::string& startTime, const std::string& endTime, TQTaskType type,
             TQTaskPriority priority)
    : CTask(name, type, priority) {
  m_startTime = startTime;
  m_endTime = endTime;
}

CTask::CTask(const CTask& other) { *this = other; }

CTask& CTask::operator=(const CTask& other) {
  if (this == &other) return *this;
  CTQLog* log = other.m_log;
  Share(log);
  m_name = other.m_name;
  m_startTime = other.m_startTime;
  m_endTime = other.m_endTime;
  m_type = other.m_type;
  m_priority = other.m_priority;
  m_status = other.m_status;
  m_holdsClaim = other.m_holdsClaim;
  m_run = other.m_run;
  return *this;
}

CTask::~CTask() { Drop(); }

void CTask::Share(CTQLog* log) {
  if (log) log->AddRef();
  Drop();
  m_log = log;
}

void CTask::Drop() {
  if (m_log) m_log->ReleaseRef();  // the last holder's release deletes the log
  m_log = nullptr;
}

void CTask::SetStartTime(const std::string& t) {
  m_startTime = t;
  if (m_log) m_log->SetStartTime(t);
}

TQTaskRecord CTask::ToRecord() const {
  TQTaskRecord r;
  r.name = m_name;
  r.startTime = m_startTime;
  r.endTime = m_endTime;
  r.type = m_type;
  r.priority = m_priority;
  r.status = m_status;
  return r;
}

}  // namespace tqengine
