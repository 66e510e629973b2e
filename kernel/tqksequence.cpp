// The passes of a job in the order its kind and run mode ask for: deletion
// and document passes for incremental replications, imports and exports,
// one synchronization pass for a full replication.
#include "kernel/timestamps/tqktschk.h"
#include "kernel/tqkjob.h"

TQLong CTQKJob::RunPassSequence() {
  if (m_runMode < 1 || m_runMode > 4) return -1;
  if (m_fullRun && !IsImportExport()) return RunFullSequence();
  return RunIncrementalSequence();
}

TQLong CTQKJob::RunIncrementalSequence() {
  const bool deletions = (m_events & TQK_EVENT_DELETIONS) != 0;
  const bool changes = (m_events & (TQK_EVENT_UPDATES | TQK_EVENT_INSERTS)) != 0;
  CTQKConnection* source = SourceConnection();
  TQKPassParams params;
  TQLong result = 0;

  // A two-way job keeps what it wrote in its timestamp store; without one
  // it would write the first document and then fail, so the store is
  // asked for before anything is written.
  if (IsTwoWay()) {
    CTQKTSChk probe;
    if (!probe.IsConnected()) {
      std::string text;
      ERRORLEVEL level = 0;
      probe.GetNativeError(text, level);
      RaiseText(text, TQK_LEVEL_ERROR);
      RaiseText("The two-way job " + m_jobName +
                    " cannot run without its timestamp store: the system database named by the SystemDB value of "
                    "the Server key, opened through the ODBC data source \"TQ Access\"",
                TQK_LEVEL_ERROR);
      return -1;
    }
  }

  auto documentPass = [&](short direction) {
    PreparePassParameters(params, source, direction, TQK_PURPOSE_DOCUMENT);
    if (!changes) return TQLong(0);
    TQLong rc = DocumentPass(params, direction);
    if (rc == -1) {
      if (direction == 1)
        Raise(55, TQK_LEVEL_ERROR, {m_targetKind});
      else
        Raise(13, TQK_LEVEL_ERROR);
    }
    return rc;
  };
  auto deletionPass = [&](short direction) {
    PreparePassParameters(params, source, direction, TQK_PURPOSE_DELETION);
    TQLong rc = DeletionPass(params);
    if (rc == -1) Raise(54, TQK_LEVEL_ERROR);
    return rc;
  };

  if (m_runMode == 1 || m_runMode == 2) {
    short direction = m_runMode;
    if (deletions) {
      result = deletionPass(direction);
      if (result == -1) return -1;
    }
    if (changes) result = documentPass(direction);
    return result;
  }
  short first = m_runMode == 3 ? 1 : 2;
  short second = first == 1 ? 2 : 1;
  if (changes) {
    result = documentPass(first);
    if (result == -1) return -1;
    result = documentPass(second);
    if (result == -1) return -1;
  }
  if (!deletions || m_unrecoverable) return result;
  return deletionPass(m_runMode);
}

TQLong CTQKJob::RunFullSequence() {
  TQKPassParams params;
  CTQKConnection* source = SourceConnection();
  switch (m_runMode) {
    case 1: PreparePassParameters(params, source, 3, TQK_PURPOSE_SYNC_ONEWAY); break;
    case 2: PreparePassParameters(params, source, 2, TQK_PURPOSE_SYNC_ONEWAY); break;
    case 3: PreparePassParameters(params, source, 3, TQK_PURPOSE_SYNC_TWOWAY); break;
    default: PreparePassParameters(params, source, 2, TQK_PURPOSE_SYNC_TWOWAY); break;
  }
  return SynchronizationPass(params);
}
