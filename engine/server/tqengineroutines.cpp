// The task, status and host operations of the engine interface.
#include "engine/server/tqengineroutines.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <thread>

#include "catalog/tqsyscats.h"
#include "catalog/tqsyslink.h"
#include "engine/server/tqtaskmanager.h"
#include "foundation/ctqutils/tqutf8.h"
#include "platform/host/host.h"

namespace tqengine {

// Answers calls of the engine interface, mostly by passing them to the shared task manager and
// cutting the results to the reply limits. Task lists are filtered from copies, so no reply refers
// to the manager's own tasks. The connection ping instead opens the system catalog and the data
// source itself. A stop runs on a thread kept in m_stops, and JoinStop must collect it before the
// host that the hook calls into goes away; the destructor does so as well.
CEngineRoutines::CEngineRoutines(std::shared_ptr<CTaskManager> manager, HostHooks hooks)
    : m_manager(std::move(manager)), m_hooks(std::move(hooks)) {}

CEngineRoutines::~CEngineRoutines() { JoinStop(); }

// The threads are moved out under the lock and joined outside it, so EngStopServer can still take
// the lock meanwhile. It must not run on a stop thread, which would then join itself.
void CEngineRoutines::JoinStop() {
  std::vector<std::thread> stops;
  {
    std::lock_guard lock(m_stopLock);
    stops.swap(m_stops);
  }
  for (auto& t : stops)
    if (t.joinable()) t.join();
}

TQLong CEngineRoutines::EngPingConnection(const std::string& linkName, std::string& text) {
  CTQSysCats cats;
  cats.Open(m_manager->CatalogSettings().connectionType, TQ_SYSCAT_PROGRAM_SERVER);
  if (cats.IsOpen()) cats.ReadLinks();
  // The link comes out of the catalog object, so cats is closed only after the session work below
  // is over.
  CTQSysLink* link = cats.m_links ? cats.m_links->Find<CTQSysLink>(linkName.c_str()) : nullptr;
  if (!link) {
    // Nothing was opened, so nothing can be said to have worked.
    text = cats.IsOpen() ? "The connection " + linkName + " is not in the system catalog"
                         : "The system catalog does not open: " + cats.GetNativeErrorText();
    text = tqutf8::Truncate(text, kReplyTextMax);
    return kDataSourceFailed;
  }
  TQLong result = kEngineAnswered;
  CTQClassFactory factory;
  CTQSession* session = nullptr;
  CTQDatabase* database = nullptr;
  bool opened = false;
  if (factory.CreateTQSession(static_cast<TQConnectionType>(link->ConnectionType), link->SessionName.c_str(),
                              link->LoginName.c_str(), link->LoginPassword.c_str(), session) != 0 ||
      !session) {
    // Cleared so that the cleanup below does not release a session whose creation failed. The
    // empty text is replaced by a general message further down.
    session = nullptr;
    text = "";
    result = kDataSourceFailed;
  } else if (session->Open() != 0) {
    text = session->GetNativeErrorText();
    result = kDataSourceFailed;
  } else {
    // Only a session that opened is closed later; one that was created but did not open is just
    // released.
    opened = true;
    if (factory.CreateTQDatabase(session, static_cast<TQODBCType>(link->ODBCType), link->ServerName.c_str(),
                                 link->DataSourceName.c_str(), link->DatabaseName.c_str(), database) != 0 ||
        !database || database->Open() != 0) {
      // The text is taken from the session, also when creating or opening the database is what
      // failed.
      text = session->GetNativeErrorText();
      result = kDataSourceFailed;
    } else {
      database->Close();
    }
  }
  // The database was created on the session, so it is released before the session is closed and
  // released.
  if (database) factory.ReleaseTQDatabase(database);
  if (session) {
    if (opened) session->Close();
    factory.ReleaseTQSession(session);
  }
  cats.Close();
  if (result == kEngineAnswered) text = kPingSuccessText;
  // Makes sure a failure carries a text, also when the session had no native error to give.
  if (result == kDataSourceFailed && text.empty()) text = "The data source of " + linkName + " did not open";
  text = tqutf8::Truncate(text, kReplyTextMax);
  return result;
}

// Only name, type and priority of the record reach the manager; its other fields are not passed
// on.
TQLong CEngineRoutines::EngSubmitTask(const TQTaskRecord& task) {
  return m_manager->SubmitTask(CTask(task.name, task.type, task.priority));
}

TQLong CEngineRoutines::EngKillTask(const TQTaskRecord& task) {
  // The reply is 0 whatever the kill achieved, so a client has to query the task's status to see
  // the effect.
  m_manager->KillTask(task.name);
  return 0;
}

TQLong CEngineRoutines::EngRemoveTask(const std::string& taskName, const std::string& startTime) {
  return m_manager->RemoveTask(taskName, startTime);
}

TQLong CEngineRoutines::EngReconfigureTask(const TQTaskRecord& task) {
  return m_manager->ReconfigureTask(CTask(task.name, task.type, task.priority));
}

TQLong CEngineRoutines::EngQueryTaskStatus(const std::string& taskKey, TQTaskStatus& status) {
  // The query works on a copy, so the caller's status stays as it was when the query fails.
  TQTaskStatus found = status;
  TQLong rc = m_manager->QueryTaskStatus(taskKey, found);
  if (rc == 0) status = found;
  return rc;
}

TQLong CEngineRoutines::EngQueryTaskCount(TQLong& count) {
  count = m_manager->GetTaskCount();
  return 0;
}

TQLong CEngineRoutines::ListTasks(std::vector<TQTaskRecord>& tasks, std::initializer_list<TQTaskStatus> wanted) {
  tasks.clear();
  std::vector<CTask> copies;
  // kTaskListMax is handed over before the filter, so it bounds the tasks read and not the
  // matches: if 10 are read and 3 are running, the running list holds 3.
  m_manager->EnumerateTasks(copies, kTaskListMax);
  for (const CTask& t : copies)
    if (std::find(wanted.begin(), wanted.end(), t.GetTaskStatus()) != wanted.end()) tasks.push_back(t.ToRecord());
  return 0;
}

TQLong CEngineRoutines::EngQueryCurrentActivity(std::vector<TQTaskRecord>& tasks) {
  return ListTasks(tasks, {TQ_TASK_RUNNING});
}
TQLong CEngineRoutines::EngQueryActivityHistory(std::vector<TQTaskRecord>& tasks) {
  return ListTasks(tasks, {TQ_TASK_FINISHED, TQ_TASK_FINISHED_WITH_ERROR});
}
TQLong CEngineRoutines::EngQueryPendingJobs(std::vector<TQTaskRecord>& tasks) {
  return ListTasks(tasks, {TQ_TASK_QUEUED});
}

TQLong CEngineRoutines::EngQueryTaskDetails(const std::string& taskName, const std::string& startTime,
                                            TQLong firstMessage, TQTaskStatus& status,
                                            std::vector<TQStringItem>& messages) {
  status = TQ_TASK_NONE;
  messages.clear();
  TQTaskStatus found = TQ_TASK_NONE;
  // The manager's key is the start time followed directly by the task name, in that order.
  if (m_manager->QueryTaskStatus(startTime + taskName, found) != 0) return kTaskNotFound;
  // A task in state TQ_TASK_FINISHED is answered with 0, no messages and the status left at
  // TQ_TASK_NONE; other states go on to the log.
  if (found == TQ_TASK_FINISHED) return 0;
  std::vector<std::string> texts;
  TQLong rc = m_manager->GetTaskLogMessages(taskName, startTime, firstMessage, texts);
  // The message count and each text are both cut to the limits of a reply. Messages and status are
  // filled in even when rc tells of a failure.
  if (texts.size() > kItemListMax) texts.resize(kItemListMax);
  for (auto& t : texts) messages.push_back({tqutf8::Truncate(t, kItemTextMax)});
  status = found;
  return rc;
}

TQLong CEngineRoutines::EngPing(TQLong& answer) {
  answer = kEngineAnswered;
  return 0;
}

TQLong CEngineRoutines::EngGetLastError(std::string& text) {
  // While the engine state is kEngineRunning the reply is 0 with an empty text; the stored status
  // code and message are given only in other states.
  if (m_manager->GetEngineState() == kEngineRunning) {
    text = "";
    return 0;
  }
  text = tqutf8::Truncate(m_manager->GetStatusMessage(), kReplyTextMax);
  return m_manager->GetStatusCode();
}

TQLong CEngineRoutines::EngGetServerOS(TQLong& kind) {
  // The same answer as the host's own test, which decides where the engine's
  // events go: clients are never told of a system the engine does not act on.
  kind = tqhost::IsNtHost() ? kServerOsNt : kServerOsOther;
  // The kind goes back both as the return value and through the parameter, so the return value is
  // no success code here. EngIsService does the same.
  return kind;
}

TQLong CEngineRoutines::EngIsService(TQLong& kind) {
  kind = m_hooks.isService ? kServiceBuild : kConsoleBuild;
  return kind;
}

TQLong CEngineRoutines::EngStopServer() {
  // Without a stop hook the call does nothing and still answers 0.
  if (!m_hooks.stopEngine) return 0;
  // The stop ends the listening; it runs beside this call so the reply goes out.
  std::lock_guard lock(m_stopLock);
  // The thread is kept because destroying a joinable std::thread would terminate the process. Each
  // call adds one, so two calls run the hook twice.
  m_stops.emplace_back(m_hooks.stopEngine);
  return 0;
}

}  // namespace tqengine
