// Engine start-up: the store settings, the test of both stores, the release
// of this computer's stale claims, the dispatcher and the scheduler.
#include <memory>
#include <vector>

#include "engine/server/tqenginecatalog.h"
#include "engine/server/tqengineevents.h"
#include "engine/server/tqscheduler.h"
#include "engine/server/tqtaskmanager.h"
#include "kernel/log/tqlogclose.h"
#include "platform/host/host.h"
#ifdef TQ_ENGINE_WITH_KERNEL
#include "kernel/tqkernel.h"
#endif

namespace tqengine {
namespace {

struct StepTexts {
  DWORD eventId;
  const char* event;
  const char* status;
};

constexpr StepTexts kLogSteps[4] = {
    {kEvLogSessionCreate, "Error : Unable to create log session",
     "TQEngine Error : Unable to create log session, Check Domain/User and Log database/path"},
    {kEvLogSessionOpen, "Error : Unable to open the Log session",
     "TQEngine Error : Unable to open the Log session, Check Log database/path"},
    {kEvLogDatabaseCreate, "TQCreateDatabase failed on the specified Log folder",
     "TQEngine Error : TQCreateDatabase failed on the specified Log folder"},
    {kEvLogDatabaseOpen, "Error : Unable to open the specified log folder",
     "TQEngine Error : Unable to open the specified log folder"},
};
constexpr StepTexts kCatalogSteps[4] = {
    {kEvCatalogSessionCreate, "Error : Unable to create System catalog session",
     "TQEngine Error : Unable to create System catalog session"},
    {kEvCatalogSessionOpen, "Error : Unable to open the System catalog session",
     "TQEngine Error : Unable to open the System catalog session"},
    {kEvCatalogDatabaseCreate, "TQCreateDatabase failed on the specified System catalog folder",
     "TQEngine Error : TQCreateDatabase failed on the specified System catalog folder"},
    {kEvCatalogDatabaseOpen, "Error : Unable to open the specified System catalog folder",
     "TQEngine Error : Unable to open the specified System catalog folder"},
};

constexpr const char* kInitFailedText = "TQEngine Error : Init failed. Check Domain/User, Syscat database and Log";

}  // namespace

void CTaskManager::InitFailed(TQLong code, const std::string& text) {
  m_engineState.store(kEngineFailed);
  m_statusCode.store(kEngineInitFailed);
  SetStatusMessage(text);
  (void)code;
}

TQLong CTaskManager::TestStore(const StoreSettings& store, bool isLog, CTQSession*& session, CTQDatabase*& database) {
  const StepTexts* steps = isLog ? kLogSteps : kCatalogSteps;
  int failed = -1;
  std::string path = isLog ? store.path : store.ReplicationPath();
  if (m_factory.CreateTQSession(store.connectionType, store.session.c_str(), nullptr, nullptr, session) != 0 ||
      !session) {
    session = nullptr;
    failed = 0;
  } else if (session->Open() != 0) {
    failed = 1;
  } else if (m_factory.CreateTQDatabase(session, store.odbcType, store.root.c_str(), store.dataSource.c_str(),
                                        path.c_str(), database) != 0 ||
             !database) {
    database = nullptr;
    failed = 2;
  } else if (database->Open() != 0) {
    failed = 3;
  }
  if (failed < 0) return 0;
  TQLong code = session ? session->GetNativeErrorCode() : 0;
  std::string text = session ? session->GetNativeErrorText() : "";
  m_error.SetNativeErrorCode(code);
  m_error.SetNativeErrorText(text);
  ReportEngineEvent(kEventError, kCategoryError, 0, text);
  ReportEngineEvent(kEventError, kCategoryError, steps[failed].eventId, steps[failed].event);
  SetStatusMessage(steps[failed].status);
  m_engineState.store(kEngineFailed);
  return code != 0 ? code : -1;
}

// A run killed with its process left its job-log row without an end time.
// The row names no computer, so the engine closes the rows of the jobs whose
// claim this computer still holds: while it holds a job's claim no run of
// that job can be live anywhere (a run needs the claim), so every open row of
// such a job belongs to a run that died. Rows of jobs claimed elsewhere or
// not claimed at all are left as they are: their runs may be going on, on
// another computer or under an engine that claims nothing.
void CTaskManager::CloseTerminatedRunLogs(CTQSysCats& cats, CTQDatabase* logDatabase) {
  if (!logDatabase) return;
  std::vector<std::unique_ptr<CScheduleRow>> rows;
  if (ReadScheduleRows(cats, rows) != 0) {
    ReportEngineEvent(kEventError, kCategoryError, kEvRunLogsNotClosed,
                      "The job logs of runs that never ended could not be closed: " + cats.GetNativeErrorText());
    return;
  }
  const std::string endTime = tqhost::FormatTimeShort(tqhost::Now());
  for (const auto& row : rows) {
    if (row->JobPickedUp != 1 || row->TQServerName != m_options.computerName) continue;
    int closed = 0;
    if (CloseUnfinishedLogRows(m_log.connectionType, &m_factory, logDatabase, row->ReplicaName,
                               "Run terminated: the engine stopped before the run ended", endTime, closed) != 0)
      ReportEngineEvent(kEventError, kCategoryError, kEvRunLogsNotClosed,
                        "The job log of " + row->ReplicaName + " could not be closed: " +
                            logDatabase->GetNativeErrorText());
  }
}

TQLong CTaskManager::Initialize(int) {
  CTQSession *logSession = nullptr, *catalogSession = nullptr;
  CTQDatabase *logDatabase = nullptr, *catalogDatabase = nullptr;
  auto release = [&] {
    for (CTQDatabase** db : {&logDatabase, &catalogDatabase})
      if (*db) {
        (*db)->Close();
        m_factory.ReleaseTQDatabase(*db);
      }
    for (CTQSession** s : {&logSession, &catalogSession})
      if (*s) {
        (*s)->Close();
        m_factory.ReleaseTQSession(*s);
      }
  };

  LONG keyError = 0;
  bool keyOpened = ReadLogSettings(m_log, &keyError);
  if (keyOpened) {
    if (TQLong rc = TestStore(m_log, true, logSession, logDatabase); rc != 0) {
      release();
      return rc;
    }
  }
  keyOpened = ReadCatalogSettings(m_catalog, &keyError);
#ifdef TQ_ENGINE_WITH_KERNEL
  if (!m_engineKernel) m_engineKernel = std::make_shared<CTqKernel>(m_catalog.connectionType);
#endif
  if (!keyOpened) {
    InitFailed(keyError, kInitFailedText);
    release();
    return keyError != 0 ? keyError : -1;
  }
  if (TQLong rc = TestStore(m_catalog, false, catalogSession, catalogDatabase); rc != 0) {
    release();
    return rc;
  }

  // Claims this computer still holds were left by runs that never ended.
  std::string error;
  if (auto cats = OpenCatalog(m_catalog, error)) {
    CloseTerminatedRunLogs(*cats, logDatabase);
    release();
    if (ReleaseOwnClaims(*cats, m_options.computerName) != 0)
      ReportEngineEvent(kEventError, kCategoryError, kEvClaimReleaseFailed,
                        "The claims of this computer could not be released: " + cats->GetNativeErrorText());
    // Jobs another computer holds run nowhere else until it frees them; the
    // administrator learns which, to clear the claims of a computer that
    // will not come back.
    std::vector<std::unique_ptr<CScheduleRow>> rows;
    std::string held;
    if (ReadScheduleRows(*cats, rows) == 0)
      for (const auto& row : rows)
        if (row->JobPickedUp == 1 && row->TQServerName != m_options.computerName)
          held += (held.empty() ? "" : ", ") + row->ReplicaName + " (" + row->TQServerName + ")";
    if (!held.empty())
      ReportEngineEvent(kEventInformation, kCategoryInformation, kEvClaimsHeldElsewhere,
                        "Jobs claimed by other computers, which this engine does not run until they are freed: " +
                            held);
  } else {
    release();
    ReportEngineEvent(kEventError, kCategoryError, kEvClaimReleaseFailed,
                      "The claims of this computer could not be released: " + error);
  }

  if (StartDispatcher() != 0) {
    InitFailed(-1, kInitFailedText);
    return -1;
  }
  m_engineState.store(kEngineRunning);
  return StartScheduler();
}

}  // namespace tqengine
