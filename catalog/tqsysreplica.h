// CTQSysReplica: one job definition (a replication or an import/export job),
// a row of "SysReplication", with the operations on its dependants
// (relations, fields, incremental and thread columns).
//
// Three programs write the row, each only its own columns:
// - the design program: the definition (WriteDefinition, Update, the
//   combined Insert/Update of a job with its dependants);
// - the kernel after a run: the pass marker and the last refresh date
//   (UpdateRunMarks);
// - the engine: the claim (Claim, ReleaseClaim), the run state
//   (UpdateRunState) and the schedule state (UpdateScheduleState).
#pragma once
#include <string>

#include "catalog/tqsyscatobject.h"
#include "foundation/ctqutils/tqcollection.h"

class CTQTable;
struct tagTQFieldInfo;

enum TQSysCatDependOperation {
  TQ_DEPEND_DELETE = 0,
  TQ_DEPEND_UPDATE = 1,
};

class CTQSysReplica : public CTQSysCatObject {
 public:
  CTQSysReplica() = default;
  CTQSysReplica(const CTQSysReplica&) = default;
  const CTQSysReplica& operator=(const CTQSysReplica&);

  // The row alone, every column; a copy joins the jobs collection.
  TQLong Insert(CTQSysCats* cats) override;
  // Saves the job: the dependants this session holds for it and every
  // column of the row but the engine's (claim, run and schedule state), in
  // one transaction where the store has them.
  TQLong Update(CTQSysCats* cats) override;
  // The job with all its dependants, from the store and from memory.
  TQLong Delete(CTQSysCats* cats) override;
  TQLong DeleteAll(CTQSysCats* cats);

  // The job with its dependants, in one transaction where the store has them.
  TQLong Insert(CTQSysCats* cats, CTQTable* source, CTQTable* target, CTQCollection* fields,
                CTQCollection* incrCols, CTQCollection* threadCols);
  TQLong Update(CTQSysCats* cats, CTQTable* source, CTQTable* target, CTQCollection* fields,
                CTQCollection* incrCols, CTQCollection* threadCols);

  // Narrow writes of the row, each addressed by ReplicaName.
  // The kernel's write-back: CompletionStatus and LastRefreshDate (and the
  // change time), nothing else.
  TQLong UpdateRunMarks(CTQSysCats* cats);
  // The design program's columns: the definition, not the kernel's marks
  // nor the engine's claim, run and schedule state. Writes the whole row
  // when the store has none of that name.
  TQLong WriteDefinition(CTQSysCats* cats);
  TQLong UpdateRunState(CTQSysCats* cats);
  TQLong UpdateScheduleState(CTQSysCats* cats, const std::string& nextExecTime);
  // Sets JobPickedUp 1 and TQServerName where JobPickedUp is still 0. held
  // tells whether this call took the claim (false when the driver cannot
  // count the rows it changed).
  TQLong Claim(CTQSysCats* cats, const std::string& serverName, bool& held);
  // Clears JobPickedUp of the row claimed by serverName.
  TQLong ReleaseClaim(CTQSysCats* cats, const std::string& serverName);

  TQLong ReadDependencies(CTQSysCats* cats);
  TQLong ClearReplicationHistory(CTQSysCats* cats);
  // Inserts a copy under the new name with copies of the dependants; stops
  // at the first write that fails and reports it.
  TQLong CreateNewCopy(CTQSysCats* cats, const std::string& newName);

  TQLong GetSysFieldCollection(CTQSysCats* cats, CTQCollection* out);
  TQLong GetSysIncrColCollection(CTQSysCats* cats, CTQCollection* out);
  TQLong GetSysThreadColCollection(CTQSysCats* cats, CTQCollection* out);

  void DescribeColumns(CTQSysColumns& out) override;
  std::string GetKey() const override { return ReplicaName; }

  std::string ReplicaName;
  TQLong SysCatType = 2;
  std::string SrcRelation;
  std::string SrcLinkName;
  std::string ReplicaTableName;
  std::string ReplicaLinkName;
  std::string ExtParentReplicaName;
  std::string IntParentReplicaName;
  short ReplicaType = 0;
  TQLong IncrReplication = 0;
  short IncrReplicaOrder = 0;
  short ReplConflictOverwrite = 0;
  TQLong InitialReplicaCollapse = 0;
  short KeyCols = 0;
  short IncrCols = 0;
  TQLong SendCriterion = 0;
  short ReplicaEvents = 0;
  short RespHier = 1;
  TQLong VerboseLog = 0;
  std::string SearchCondition;
  std::string TargetSearchCondition;
  TQLong NotifyComp = 0;
  TQLong NotifyError = 0;
  std::string MailRecp;
  TQLong ReplConflMailAdmin = 0;
  TQLong ReplConflMailPerDoc = 0;
  std::string ReplConflMailRecpPerDoc;
  std::string ReplConflMailRecpAdmin;
  short CompletionStatus = 0;
  TQLong CompositeTS = 0;
  short MultKeyMatchOption = 0;
  std::string LastRefreshDate;
  std::string TQServers;
  short MaxErrors = 0;
  short MaxRetries = 0;
  short NextJobType = 0;
  std::string NextJobName;
  short NextJobFlags = 0;
  short ScheduleType = 0;
  short ScheduleFlag = 0;
  std::string ExecTime;
  short RepeatInterval = 0;
  std::string StartExecTime;
  std::string EndExecTime;
  short DayOfMonth = 0;
  short DaysOfWeek = 0;
  short ImportOptions = 0;
  short ImpExpType = 0;
  std::string TQComments;
  std::string LastExecTime;
  TQLong ScheduleOver = 0;
  TQLong JobPickedUp = 0;
  std::string TQServerName;
  short CurrentExecState = 0;
  short RetriesSoFar = 0;
  // The design program's "no key lookup on the target for updates"; no column.
  short NoTargetKeyLookup = 0;

  // Columns written only by the engine and only by the kernel.
  static const std::initializer_list<const char*>& EngineColumns();
  static const std::initializer_list<const char*>& KernelColumns();

 private:
  TQLong ProcessDependencies(CTQSysCats* cats, TQSysCatDependOperation operation);
  TQLong InsertDependants(CTQSysCats* cats, CTQTable* source, CTQTable* target, CTQCollection* fields,
                          CTQCollection* incrCols, CTQCollection* threadCols);
  TQLong DeleteDependants(CTQSysCats* cats);
  TQLong DeleteRow(CTQSysCats* cats);
  static TQLong GetFieldInfo(CTQTable* table, const std::string& column, tagTQFieldInfo* info);
};
