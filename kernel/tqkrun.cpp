// The run of one job: catalog read, job validation, connection of both
// sides, the pass sequence, release, and the end of the run (error summary,
// status and conflict mails, refresh date, statistics).
#include <ctime>

#include "catalog/tqsysincrcol.h"
#include "kernel/actions/tqkactionmessages.h"
#include "kernel/connections/tqklinks.h"
#include "kernel/connections/tqklookups.h"
#include "kernel/errors/tqkmessages.h"
#include "kernel/log/tqlog.h"
#include "kernel/tqkjob.h"

namespace {

// Formats the present local time. The text may have at most 63 characters, since the terminator
// takes the last place in the buffer. The reentrant localtime_r fills this call's own struct, so
// runs on other threads do not share it.
std::string LocalTime(const char* format) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, format, &tm);
  return buffer;
}

}  // namespace

CTQKJob::CTQKJob(TQKStmtHandle* call)
    : m_context(call->context), m_call(call), m_modules(std::make_unique<TQKModules>()) {}

// Releases what a run left behind, definitions before the connections they were built on. After
// DispatchJob the list is already empty, so this matters for a job that ended before its own
// release.
CTQKJob::~CTQKJob() {
  for (auto& [def, fields] : m_ownedFields) {
    CTQAccessDef* d = def;
    if (m_factory) m_factory->ReleaseTQAccessDef(d);
  }
  m_ownedFields.clear();
  if (m_connections) tqk::ReleaseConnections(m_connections, m_factory);
}

// Looks the job up by name in the catalog's list on every call; null before ReadCatalog has set
// the catalog or when the name is missing. The result is the catalog's own entry, so changes to it
// are what UpdateRunMarks stores, unlike changes to the copy in m_def.
CTQSysReplica* CTQKJob::JobDefinition() const {
  return m_cats && m_cats->m_replications ? m_cats->m_replications->Find<CTQSysReplica>(m_jobName.c_str()) : nullptr;
}

CTQKConnection* CTQKJob::SourceConnection() const {
  CTQKConnection* c = nullptr;
  if (m_connections) m_connections->GetConnection(m_sourceIndex, c);
  return c;
}

CTQKConnection* CTQKJob::TargetConnection() const {
  CTQKConnection* c = nullptr;
  if (m_connections) m_connections->GetConnection(m_targetIndex, c);
  return c;
}

// Passes ask this between documents, so the message is raised once per job while the answer stays
// true on each later call.
bool CTQKJob::StopRequested() {
  if (!Cancelled()) return false;
  if (!m_cancelLogged) {
    RaiseText("The run was cancelled", TQK_LEVEL_ERROR);
    m_cancelLogged = true;
  }
  return true;
}

// Runs the steps in a fixed order. A failure in either reading step returns before the start line,
// so such a run gets no end line, status mail or statistics. FinishRun takes the result by
// reference and may change it: a 0 from the passes comes back as -1 when too many errors were
// counted.
TQLong CTQKJob::RunJob() {
  m_jobName = m_call->jobName;
  m_log = m_call->log;
  m_errors.SetLog(m_log);
  m_counters = m_context->counters;
  m_cancel = m_context->cancel;
  m_sourceKind = m_targetKind = "External Data Source";

  if (ReadCatalog() != 0) return -1;
  m_factory = m_context->factory.get();
  if (ReadJobInformation() != 0) return -1;
  LogRunBoundary(1001);
  TQLong result = DispatchJob();
  FinishRun(result);
  return result;
}

TQLong CTQKJob::ReadCatalog() {
  CTQSysCats* cats = m_context->catalog.get();
  m_cats = cats;
  bool ok = true;
  if (!cats->IsOpen()) {
    std::lock_guard<std::mutex> lock(*m_context->catalogLock);
    // Asked again under the lock, because another job may have opened the shared catalog while
    // this one waited.
    if (!cats->IsOpen()) ok = cats->Open(m_call->catalogType, TQ_SYSCAT_PROGRAM_SERVER) == 0;
  }
  if (ok) {
    ok = cats->ReadReplications() != -1;
    CTQSysReplica* job = ok ? JobDefinition() : nullptr;
    if (ok && !job) {
      Raise(105, TQK_LEVEL_ERROR, {m_jobName});
      ok = false;
    }
    if (ok) ok = job->ReadDependencies(cats) != -1;
    if (ok) ok = cats->ReadActions() != -1;
    if (ok) ok = cats->ReadMappings() != -1;
  }
  if (ok) return 0;
  // The native text is fetched before Close, while the catalog still has the failed call's state.
  if (!cats->GetNativeErrorText().empty()) RaiseText(cats->GetNativeErrorText(), TQK_LEVEL_ERROR);
  cats->Close();
  return -1;
}

TQLong CTQKJob::ReadJobInformation() {
  CTQSysReplica* job = JobDefinition();
  if (!job) {
    Raise(20, TQK_LEVEL_ERROR, {m_jobName});
    return -1;
  }
  // A copy for this run: later changes to the catalog's entry, such as a new LastRefreshDate, do
  // not show in it.
  m_def = *job;
  m_targetLink = m_def.ReplicaLinkName;
  m_sourceLink = m_def.SrcLinkName;
  m_targetTable = m_def.ReplicaTableName;
  m_sourceRelation = m_def.SrcRelation;
  m_searchCondition = m_def.SearchCondition;
  m_targetSearchCondition = m_def.TargetSearchCondition;
  m_events = m_def.ReplicaEvents;
  m_fullRun = m_def.IncrReplication == 0;
  m_srcInserted = m_srcDeleted = m_srcUpdated = m_tgtInserted = m_tgtDeleted = m_tgtUpdated = 0;
  m_conflictOverwrite = m_def.ReplConflictOverwrite;
  m_completionAtStart = m_def.CompletionStatus;
  m_respHier = m_def.RespHier;
  m_multKeyMatch = m_def.MultKeyMatchOption;
  m_compositeTS = (m_def.CompositeTS & 0xFF) != 0;
  m_verbose = (m_def.VerboseLog & 0xFF) != 0;
  m_errorCount = 0;
  // The cast keeps the low 16 bits, so a stored -1 becomes a limit of 65535.
  m_errorLimit = static_cast<unsigned short>(m_def.MaxErrors);
  m_conflictMet = m_unrecoverable = false;
  m_deferredConflicts.clear();
  m_sourceIndex = m_targetIndex = -1;
  m_noKeyLookup = m_def.NoTargetKeyLookup;

  // Modes 1 and 2 write one way, 3 and 4 both ways, with the direction of the first pass set by
  // IncrReplicaOrder. Mode 0 marks an unknown type, which RunPassSequence refuses with -1.
  switch (m_def.ReplicaType) {
    case 1: m_runMode = 1; break;
    case 2: m_runMode = 2; break;
    case 3: m_runMode = m_def.IncrReplicaOrder == 0 ? 3 : 4; break;
    default: m_runMode = 0; break;
  }
  bool deletions = (m_events & TQK_EVENT_DELETIONS) != 0;
  bool changes = (m_events & (TQK_EVENT_UPDATES | TQK_EVENT_INSERTS)) != 0;
  // A full comparison cannot tell a document deleted on one side from one added on the other. When
  // both deletions and changes are asked for, a two-way job therefore runs one way: 3 becomes 1,
  // and 4 becomes 2.
  if (m_fullRun && deletions && changes) {
    if (m_runMode == 3) m_runMode = 1;
    if (m_runMode == 4) m_runMode = 2;
  }

  // History: 4 completed before, 2 watermarks stored, 1 the first run.
  m_historyState = 1;
  if (!m_def.LastRefreshDate.empty()) {
    m_historyState = 4;
  } else if (m_cats->m_incrCols) {
    POSITION pos = m_cats->m_incrCols->GetStartObjectPosition();
    CTQObject* obj = nullptr;
    while (pos && m_cats->m_incrCols->GetNextObject(pos, obj) == 0) {
      // One stored value in any of this job's columns is enough for state 2; columns of other jobs
      // are passed over.
      auto* c = dynamic_cast<CTQSysIncrCol*>(obj);
      if (c && c->ReplicaName == m_jobName && !c->LastColVal.empty()) m_historyState = 2;
    }
  }

  m_importOptions = 0;
  m_jobKind = TQK_KIND_REPLICATION;
  // Must follow the steps above, as it overrides their run mode, events and history. Deletions are
  // dropped here whatever the job's events say.
  if (m_def.SysCatType == TQ_SYSCAT_IMPORT_EXPORT) {
    m_importOptions = m_def.ImportOptions;
    m_historyState = 2;
    m_jobKind = m_def.ImpExpType == 1 ? TQK_KIND_IMPORT : TQK_KIND_EXPORT;
    m_runMode = 1;
    m_events = TQK_EVENT_UPDATES | TQK_EVENT_INSERTS;
  }

  if (IsIncremental() && IsTwoWay()) {
    int count = 0;
    for (short side : {short(1), short(2)}) count += static_cast<int>(IncrementalColumns(side).size());
    // The columns of both sides are added up: one on each side gives 2 and passes, one on a single
    // side stops the job.
    if (count < 2) {
      Raise(18, TQK_LEVEL_ERROR);
      return -1;
    }
  }
  Raise(19, TQK_LEVEL_INFO, {m_jobName});
  return 0;
}

void CTQKJob::LogRunBoundary(int code) {
  if (!m_log) return;
  unsigned id;
  if (code == 1001)
    id = m_jobKind == TQK_KIND_REPLICATION ? 22 : m_jobKind == TQK_KIND_IMPORT ? 72 : 74;
  else
    id = m_jobKind == TQK_KIND_REPLICATION ? 10 : m_jobKind == TQK_KIND_IMPORT ? 73 : 75;
  m_log->LogAMessage(TQLOG_INFORMATION, TQKFormatMessage(id, {m_jobName}));
  // The statistics belong to the end line alone, when the counters have their final values.
  if (code == 1002) {
    CTQStatistics stats(m_srcInserted, m_srcDeleted, m_srcUpdated, m_tgtInserted, m_tgtDeleted, m_tgtUpdated,
                        m_sourceKind, m_targetKind);
    m_log->LogAMessage(stats);
  }
}

TQLong CTQKJob::DispatchJob() {
  Raise(53, TQK_LEVEL_INFO);
  TQLong result = tqk::ConnectLinks(m_cats, m_factory, m_sourceLink, m_targetLink, m_connections, m_sourceIndex,
                                    m_targetIndex, m_errors);
  // OpenAll is tried only after ConnectLinks succeeded, so m_connections is set here. Every
  // failure still falls through to the release below.
  if (result == 0 && m_connections->OpenAll() == -1) {
    RaiseText(m_connections->GetLastErrorText(), TQK_LEVEL_ERROR);
    result = -1;
  }
  if (result == 0) {
    CTQKConnection* source = SourceConnection();
    CTQKConnection* target = TargetConnection();
    if (!source || !target) {
      result = -1;
    } else {
      // The real kind names replace the general default before any pass puts them into a message.
      tqk::SetKindName(*target, m_targetKind);
      tqk::SetKindName(*source, m_sourceKind);
      Raise(11, TQK_LEVEL_INFO);
      result = StopRequested() ? -1 : RunPassSequence();
    }
  }
  // Definitions still held by an interrupted pass go before their sessions.
  for (auto& [def, fields] : m_ownedFields) {
    CTQAccessDef* d = def;
    m_factory->ReleaseTQAccessDef(d);
  }
  m_ownedFields.clear();
  // Plans hold plain pointers to definitions and are found by them. Left in place, one could match
  // a new definition at the same address and compare through released fields.
  m_comparisonPlans.clear();
  tqk::ReleaseConnections(m_connections, m_factory);
  // Done before FinishRun, which would turn 100 into a failure.
  if (result == 100) result = 0;
  return result;
}

void CTQKJob::FinishRun(TQLong& result) {
  CTQSysReplica* job = JobDefinition();
  // The limit itself is still tolerated: with a limit of 5, five errors raise 66 and can succeed,
  // while a sixth raises 67 and fails the run.
  if (m_errorCount > m_errorLimit) {
    Raise(67, TQK_LEVEL_INFO);
  } else if (m_errorCount > 0) {
    Raise(66, TQK_LEVEL_INFO);
  }
  // Only a clean run is a success: a pass that ended on an error, a result
  // the passes do not give, or more errors than the job tolerates fail it.
  if (result != 0 && result != 1) result = -1;
  if (result == 1) result = 0;
  if (m_errorCount > m_errorLimit) result = -1;
  // Comes last so that a cancelled run fails even if its passes ended well.
  if (Cancelled()) result = -1;

  // A mail that cannot be sent gives warnings only and leaves the run's result alone.
  auto statusMail = [&](const std::string& subject, const std::string& body) {
    if (!job) return;
    std::vector<tagTQFieldInfo*> none;
    std::string text;
    // Subject and body are script expressions; the texts go in as literals
    // so that a quote in a job's name cannot break or extend them.
    if (m_modules->SendMail(none, job->MailRecp, TQKScriptLiteral(subject), TQKScriptLiteral(body), text) == -1) {
      RaiseText(text, TQK_LEVEL_WARNING);
      Raise(88, TQK_LEVEL_WARNING);
    } else {
      Raise(89, TQK_LEVEL_INFO);
    }
  };

  if (result == -1) {
    Raise(m_jobKind == TQK_KIND_REPLICATION ? 8 : m_jobKind == TQK_KIND_IMPORT ? 76 : 77, TQK_LEVEL_INFO);
    if (job && job->NotifyError)
      statusMail(TQKLoadMessage(58) + m_jobName, TQKLoadMessage(59));
  } else {
    Raise(m_jobKind == TQK_KIND_REPLICATION ? 9 : m_jobKind == TQK_KIND_IMPORT ? 78 : 79, TQK_LEVEL_INFO);
    if (job) {
      // Set on success only. The next run reads a filled date as history state 4, so a failed run
      // must not leave one.
      job->LastRefreshDate = LocalTime("%m/%d/%Y %I:%M:%S%p");
      if (job->UpdateRunMarks(m_cats) != 0) RaiseText(m_cats->GetNativeErrorText(), TQK_LEVEL_WARNING);
      if (job->NotifyComp) {
        std::string body = TQKFormatMessage(
            61, {m_targetKind, std::to_string(m_tgtInserted), m_targetKind, std::to_string(m_tgtUpdated), m_targetKind,
                 std::to_string(m_tgtDeleted), m_sourceKind, std::to_string(m_srcInserted), m_sourceKind,
                 std::to_string(m_srcUpdated), m_sourceKind, std::to_string(m_srcDeleted)});
        statusMail(TQKLoadMessage(60) + m_jobName + TQKLoadMessage(62), body);
      }
    }
  }
  // Independent of the result: conflicts are reported after failed runs too. It reads the copy in
  // m_def, so it needs no catalog entry.
  if (m_conflictMet && m_def.ReplConflMailAdmin) {
    std::vector<tagTQFieldInfo*> none;
    std::string text;
    if (m_modules->SendMail(none, m_def.ReplConflMailRecpAdmin, TQKMailLiteral(TQKFormatMessage(63, {m_jobName})),
                            "\"\"", text) ==
        -1) {
      RaiseText(text, TQK_LEVEL_WARNING);
      Raise(64, TQK_LEVEL_WARNING);
    } else {
      Raise(65, TQK_LEVEL_INFO);
    }
  }
  // Comes after the mails, so their messages stand before the end line in the log.
  LogRunBoundary(1002);
}

// Code 1001 stores the direction under way and 1002 clears it, each written only when the value
// changes. A run that breaks off in between leaves the direction in the catalog, where the next
// run reads it into m_completionAtStart. Full runs keep no such mark.
void CTQKJob::SetCompletionStatus(int code, short direction) {
  if (m_fullRun) return;
  CTQSysReplica* job = JobDefinition();
  if (!job) return;
  if (code == 1001 && job->CompletionStatus == 0) {
    job->CompletionStatus = direction;
    if (job->UpdateRunMarks(m_cats) != 0) RaiseText(m_cats->GetNativeErrorText(), TQK_LEVEL_WARNING);
  } else if (code == 1002 && job->CompletionStatus != 0) {
    job->CompletionStatus = 0;
    if (job->UpdateRunMarks(m_cats) != 0) RaiseText(m_cats->GetNativeErrorText(), TQK_LEVEL_WARNING);
  }
}

// Deletions alone do not count as changes. A two-way job with deletions also answers false once a
// document was unrecoverable, whatever was written before.
bool CTQKJob::ChangesWritten() const {
  if (m_unrecoverable && IsTwoWay() && (m_events & TQK_EVENT_DELETIONS)) return false;
  return m_srcInserted || m_srcUpdated || m_tgtInserted || m_tgtUpdated;
}
