// The scheduler's poll and its control.
#include "engine/server/tqscheduler.h"

#include <strings.h>

#include <algorithm>
#include <set>
#include <cstring>
#include <vector>

#include "engine/server/tqenginecatalog.h"
#include "engine/server/tqengineevents.h"
#include "engine/server/tqtaskmanager.h"
#include "platform/eventlog/eventlog.h"
#include "platform/schedule/scheduleapi.h"
#include "foundation/ctqutils/tqutf8.h"

namespace tqengine {
namespace {

struct DueJob {
  std::string name;
  std::time_t orderTime = 0;
  std::size_t readIndex = 0;
  TQLong priority = 0;
  // A scheduled run (not a retry): the schedule state its claim writes.
  bool moveSchedule = false;
  bool scheduleOver = false;
  std::string lastExecTime, nextExecTime;
};

// A due run that could not be claimed is not run; engines that race for one
// row would report it at every poll, so one event a minute per job.
void ReportClaimNotTaken(const std::string& job, const std::string& why) {
  std::string text = "The job " + job + " is due but its claim was not taken (" + why +
                     "); it was not run and its schedule was left as it was.";
  tqevent::LimitDecision d = tqevent::Limit(kEventSource, "claim " + job, text);
  if (!d.summary.empty()) ReportEngineEvent(kEventError, kCategoryError, kEvClaimNotTaken, d.summary);
  if (d.write) ReportEngineEvent(kEventError, kCategoryError, kEvClaimNotTaken, text);
}

// A row is a candidate when it has a schedule, names this computer or none,
// is not claimed and has a name. TQServers names one computer.
bool IsCandidate(const CScheduleRow& row, const std::string& computer) {
  return (row.TQServers.empty() || strcasecmp(row.TQServers.c_str(), computer.c_str()) == 0) &&
         row.ScheduleType != 1 && row.JobPickedUp != 1 && !row.ReplicaName.empty();
}

void FillSchedule(const CScheduleRow& row, _schedinfo& info, _schedTask& task) {
  info.scheduleType = row.ScheduleType;
  info.scheduleFlag = row.ScheduleFlag;
  info.execTime = row.ExecTime;
  info.repeatInterval = row.RepeatInterval;
  info.startExecTime = row.StartExecTime;
  info.endExecTime = row.EndExecTime;
  info.dayOfMonth = row.DayOfMonth;
  info.daysOfWeek = row.DaysOfWeek;
  info.currentExecState = row.CurrentExecState;
  tqutf8::CopyToBuffer(row.ReplicaName, task.jobName, sizeof task.jobName);
  tqutf8::CopyToBuffer(row.NextExecTime, task.nextExecTime, sizeof task.nextExecTime);
  tqutf8::CopyToBuffer(row.LastExecTime, task.lastExecTime, sizeof task.lastExecTime);
  task.scheduleOver = row.ScheduleOver != 0 ? 1 : 0;
}

}  // namespace

CTQScheduler::CTQScheduler(std::string computerName, long pollMilliseconds, CTaskManager& manager,
                           TQConnectionType type)
    : m_computerName(std::move(computerName)), m_pollMs(pollMilliseconds), m_manager(manager), m_type(type) {}

CTQScheduler::~CTQScheduler() {
  Stop();
  Join();
}

TQLong CTQScheduler::Start() {
  std::unique_lock lock(m_lock);
  if (m_status == kSchedulerRunning || m_status == kSchedulerPaused) return kSchedAlreadyRunning;
  StoreSettings probe;
  if (!ReadCatalogSettings(probe)) {
    m_lastError = "Unable to read registry information for rizorozo.";
    return -1;
  }
  if (m_thread.joinable()) {
    // A stopped thread may still be finishing its last poll.
    lock.unlock();
    m_thread.join();
    lock.lock();
  }
  m_stop = false;
  try {
    m_thread = std::thread([this] { SchedulerThread(); });
  } catch (const std::system_error&) {
    return kSchedThreadFailed;
  }
  m_status = kSchedulerRunning;
  return 0;
}

TQLong CTQScheduler::Stop() {
  std::lock_guard lock(m_lock);
  if (!m_thread.joinable() || m_status == kSchedulerStopped || m_stop) return kSchedNotRunning;
  m_stop = true;
  m_cv.notify_all();
  return 0;
}

TQLong CTQScheduler::Pause() {
  std::lock_guard lock(m_lock);
  if (!m_thread.joinable() || m_status != kSchedulerRunning || m_stop) return kSchedNotRunning;
  m_status = kSchedulerPaused;
  return 0;
}

TQLong CTQScheduler::Resume() {
  std::lock_guard lock(m_lock);
  if (!m_thread.joinable() || m_status != kSchedulerPaused || m_stop) return kSchedNotRunning;
  m_status = kSchedulerRunning;
  m_cv.notify_all();
  return 0;
}

void CTQScheduler::Join() {
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

SchedulerStatus CTQScheduler::GetSchedulerStatus() const {
  std::lock_guard lock(m_lock);
  return m_status;
}

bool CTQScheduler::bGetStopFlag() const {
  std::lock_guard lock(m_lock);
  return m_stop;
}

std::string CTQScheduler::GetLastErrorText() const {
  std::lock_guard lock(m_lock);
  return m_lastError;
}

long CTQScheduler::GetPollCount() const {
  std::lock_guard lock(m_lock);
  return m_polls;
}

void CTQScheduler::SetError(const std::string& text) {
  std::lock_guard lock(m_lock);
  m_lastError = tqutf8::Truncate(text, 254);
}

void CTQScheduler::SchedulerThread() {
  std::unique_lock lock(m_lock);
  for (;;) {
    m_cv.wait(lock, [&] { return m_stop || m_status != kSchedulerPaused; });
    if (m_stop) break;
    lock.unlock();
    Poll();
    lock.lock();
    ++m_polls;
    m_cv.notify_all();
    m_cv.wait_for(lock, std::chrono::milliseconds(m_pollMs), [&] { return m_stop; });
  }
  m_status = kSchedulerStopped;
}

TQLong CTQScheduler::TryTaskSemaphore(CTQSysCats& cats, const std::string& jobName, int mode, bool* held) {
  bool claimed = false;
  TQLong rc = 0;
  if (mode == kClaim)
    rc = ClaimJob(cats, jobName, m_computerName, claimed);
  else if (mode == kRelease)
    rc = ReleaseJobClaim(cats, jobName, m_computerName);
  if (held) *held = claimed;
  if (rc != 0) SetError("<" + std::to_string(cats.GetNativeErrorCode()) + "> " + cats.GetNativeErrorText());
  return rc;
}

void CTQScheduler::Poll() {
  auto fail = [&](const std::string& text) {
    SetError(text);
    bool first;
    {
      std::lock_guard lock(m_lock);
      first = !m_failing;
      m_failing = true;
    }
    if (first)
      ReportEngineEvent(kEventError, kCategoryError, kEvSchedulerPollFailed,
                        "The scheduler could not read the system catalog; it tries again at its next poll. " + text);
  };

  // Every poll reads the catalog's place anew.
  StoreSettings store;
  if (!ReadCatalogSettings(store)) return fail("Unable to read registry information for rizorozo.");
  std::string error;
  bool sessionMade = true;
  TQLong nativeCode = 0;
  auto cats = OpenCatalog(store, error, &sessionMade, &nativeCode);
  if (!cats && !sessionMade) return fail("Unable to Create session.");
  if (!cats) return fail("Open Catalog failed. <" + std::to_string(nativeCode) + "> " + error);
  std::vector<std::unique_ptr<CScheduleRow>> rows;
  if (ReadScheduleRows(*cats, rows) != 0)
    return fail("Open database error <" + std::to_string(cats->GetNativeErrorCode()) + "> " +
                cats->GetNativeErrorText() + ".");
  {
    std::lock_guard lock(m_lock);
    m_failing = false;
  }

  // A claim of this computer that no task holds is left from a release
  // that failed: the row is free again, and may be due in this very poll.
  std::set<std::string> held = m_manager.ClaimsHeld();
  for (auto& row : rows) {
    if (row->JobPickedUp != 1 || row->TQServerName != m_computerName || held.count(row->ReplicaName)) continue;
    if (TryTaskSemaphore(*cats, row->ReplicaName, kRelease, nullptr) == 0) row->JobPickedUp = 0;
  }

  std::vector<DueJob> due;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    CScheduleRow& row = *rows[i];
    if (!IsCandidate(row, m_computerName)) continue;
    if (row.CurrentExecState == 1) {
      // A retry is due at once; the schedule is not asked.
      due.push_back({row.ReplicaName, 0, i, 0});
      continue;
    }
    _schedinfo info;
    _schedTask task;
    FillSchedule(row, info, task);
    CheckScheduleForExecution(info, task);
    if (!task.due) continue;
    DueJob job{row.ReplicaName, task.orderTime, i, task.priority};
    job.moveSchedule = true;
    job.scheduleOver = task.scheduleOver;
    job.lastExecTime = task.lastExecTime;
    job.nextExecTime = task.scheduleOver && row.ScheduleFlag != 2 ? "" : std::string(task.nextExecTime);
    due.push_back(std::move(job));
  }
  // Earliest first; of equal times the row read later goes first.
  std::sort(due.begin(), due.end(), [](const DueJob& a, const DueJob& b) {
    return a.orderTime != b.orderTime ? a.orderTime < b.orderTime : a.readIndex > b.readIndex;
  });
  // No more claims than this engine can start soon: the rest stay free
  // for another engine on the catalog, or for this one's next poll.
  int wanted = m_manager.ClaimsWanted();
  for (const DueJob& job : due) {
    if (wanted <= 0) break;
    bool held = false;
    TQLong rc = TryTaskSemaphore(*cats, job.name, kClaim, &held);
    if (rc != 0 || !held) {
      // The schedule stays as it was, so the run is still due at the next poll.
      ReportClaimNotTaken(job.name, rc != 0 ? GetLastErrorText() : "another engine holds it or its row changed");
      continue;
    }
    if (job.moveSchedule) {
      // Only a claimed run moves the job's times.
      CScheduleRow& row = *rows[job.readIndex];
      row.ScheduleOver = job.scheduleOver ? 1 : 0;
      row.LastExecTime = job.lastExecTime;
      if (row.UpdateScheduleState(cats.get(), job.nextExecTime) != 0)
        SetError("<" + std::to_string(cats->GetNativeErrorCode()) + "> " + cats->GetNativeErrorText());
    }
    m_manager.SubmitTask(CTask(job.name, TQ_TASK_TYPE_JOB, static_cast<TQTaskPriority>(job.priority)), true);
    --wanted;
  }
}

}  // namespace tqengine
