// The job record: its columns, its single-row writes, and the narrow writes
// of the kernel and the engine.
#include "catalog/tqsysreplica.h"

#include "catalog/tqsystransaction.h"

#include "catalog/tqsysentity.h"
#include "catalog/tqsyscats.h"

namespace {
// Writes the job row in slices, so that programs sharing it do not overwrite each other's columns.
// DescribeColumns lists the columns with pointers to the members, and each write picks or omits
// names from that list and addresses the row by ReplicaName. The two lists at the top name the
// columns of the engine and of the kernel. Claim and ReleaseClaim put the expected old values into
// the condition, so the store decides who holds a job.
constexpr std::initializer_list<const char*> kEngineColumns = {"LastExecTime", "ScheduleOver", "JobPickedUp",
                                                               "TQServerName", "CurrentExecState", "RetriesSoFar"};
constexpr std::initializer_list<const char*> kKernelColumns = {"CompletionStatus", "LastRefreshDate"};
// The stored row of a job, when there is one. 0 when the read worked.
TQLong ReadRow(CTQSysCats* cats, const std::string& name, std::unique_ptr<CTQSysReplica>& row) {
  // Cleared first, so a job that is not found ends as a null row with a result of 0. Callers have
  // to test the code and then the pointer.
  row.reset();
  // A column descriptor needs a modifiable string, so the const argument is copied to a local that
  // lives until the select is done.
  std::string key = name;
  tqsysstore::SelectQuery query;
  query.table = kSysReplicationTable;
  query.make = [] { return std::make_unique<CTQSysReplica>(); };
  query.search = {SysText("ReplicaName", key)};
  return tqsysstore::Select(cats, query, [&](std::unique_ptr<CTQSysCatObject> r) {
    // The first row is kept and later ones are freed with r. The cast holds because query.make
    // builds CTQSysReplica objects.
    if (!row) row.reset(static_cast<CTQSysReplica*>(r.release()));
  });
}

}  // namespace

const std::initializer_list<const char*>& CTQSysReplica::EngineColumns() { return kEngineColumns; }
const std::initializer_list<const char*>& CTQSysReplica::KernelColumns() { return kKernelColumns; }

const CTQSysReplica& CTQSysReplica::operator=(const CTQSysReplica& other) {
  if (this == &other) return *this;
  // Both lists come from the same DescribeColumns, so index i is the same column on both sides.
  // Copying through the list means a new column is covered here as soon as it is described.
  CTQSysColumns mine, theirs;
  DescribeColumns(mine);
  // DescribeColumns is not const because its descriptors allow writing. The other object is just
  // read through them.
  const_cast<CTQSysReplica&>(other).DescribeColumns(theirs);
  for (std::size_t i = 0; i < mine.size(); ++i) {
    // The member type decides the cast of the untyped target pointer. A type without a case here
    // would be left uncopied.
    switch (mine[i].member) {
      case TQSysMember::String:
        *static_cast<std::string*>(mine[i].target) = *static_cast<const std::string*>(theirs[i].target);
        break;
      case TQSysMember::Int32:
        *static_cast<TQLong*>(mine[i].target) = *static_cast<const TQLong*>(theirs[i].target);
        break;
      case TQSysMember::Int16:
        *static_cast<short*>(mine[i].target) = *static_cast<const short*>(theirs[i].target);
        break;
    }
  }
  // Has no column, so the loop does not reach it and it is copied by hand.
  NoTargetKeyLookup = other.NoTargetKeyLookup;
  return *this;
}

// This list is the base of the row's writes and of the assignment operator. A member left out of
// it is neither stored nor copied, unless it is handled by hand as NoTargetKeyLookup is.
void CTQSysReplica::DescribeColumns(CTQSysColumns& out) {
  out = {SysInt("SysCatType", SysCatType),
         SysText("ReplicaName", ReplicaName),
         SysText("SrcRelation", SrcRelation),
         SysText("SrcLinkName", SrcLinkName),
         SysText("ReplicaTableName", ReplicaTableName),
         SysText("ExtParentReplicaName", ExtParentReplicaName),
         SysText("IntParentReplicaName", IntParentReplicaName),
         SysText("ReplicaLinkName", ReplicaLinkName),
         SysShort("ReplicaType", ReplicaType),
         SysInt("IncrReplication", IncrReplication),
         SysShort("IncrReplicaOrder", IncrReplicaOrder),
         SysLongText("SearchCondition", SearchCondition),
         SysLongText("TargetSearchCondition", TargetSearchCondition),
         SysShort("ReplConflictOverwrite", ReplConflictOverwrite),
         SysInt("InitialReplicaCollapse", InitialReplicaCollapse),
         SysShort("KeyCols", KeyCols),
         SysShort("IncrCols", IncrCols),
         SysInt("SendCriterion", SendCriterion),
         SysShortInInt("RespHier", RespHier),
         SysInt("VerboseLog", VerboseLog),
         SysShort("ReplicaEvents", ReplicaEvents),
         SysInt("NotifyComp", NotifyComp),
         SysInt("NotifyError", NotifyError),
         SysText("MailRecp", MailRecp),
         SysInt("ReplConflMailAdmin", ReplConflMailAdmin),
         SysInt("ReplConflMailPerDoc", ReplConflMailPerDoc),
         SysText("ReplConflMailRecpPerDoc", ReplConflMailRecpPerDoc),
         SysText("ReplConflMailRecpAdmin", ReplConflMailRecpAdmin),
         SysShort("CompletionStatus", CompletionStatus),
         SysInt("CompositeTS", CompositeTS),
         SysShort("MultKeyMatchOption", MultKeyMatchOption),
         SysText("LastRefreshDate", LastRefreshDate),
         SysShort("ScheduleType", ScheduleType),
         SysShort("ScheduleFlag", ScheduleFlag),
         SysText("ExecTime", ExecTime),
         SysShort("RepeatInterval", RepeatInterval),
         SysText("StartExecTime", StartExecTime),
         SysText("EndExecTime", EndExecTime),
         SysShort("DayOfMonth", DayOfMonth),
         SysShort("DaysOfWeek", DaysOfWeek),
         SysText("TQServers", TQServers),
         SysShort("MaxErrors", MaxErrors),
         SysShort("MaxRetries", MaxRetries),
         SysShort("NextJobType", NextJobType),
         SysText("NextJobName", NextJobName),
         SysShort("NextJobFlags", NextJobFlags),
         SysShort("ImportOptions", ImportOptions),
         SysShort("ImpExpType", ImpExpType),
         SysText("TQComments", TQComments, 1024),
         SysText("LastExecTime", LastExecTime),
         SysInt("ScheduleOver", ScheduleOver),
         SysInt("JobPickedUp", JobPickedUp),
         SysText("TQServerName", TQServerName),
         SysShort("CurrentExecState", CurrentExecState),
         SysShort("RetriesSoFar", RetriesSoFar)};
}

TQLong CTQSysReplica::Insert(CTQSysCats* cats) {
  // The name is the key of the row and of the collection, so an empty one is refused before the
  // store is touched.
  if (ReplicaName.empty()) {
    if (cats) cats->SetNativeErrorText("A job needs a name before it can be stored");
    return -1;
  }
  // Other failure codes are folded into -1, so callers of this overload see 0 or -1.
  return tqsysentity::Insert(cats, *this, kSysReplicationTable, cats ? cats->m_replications : nullptr) == 0 ? 0 : -1;
}

TQLong CTQSysReplica::Update(CTQSysCats* cats) {
  if (!cats || !cats->IsOpen()) return -1;
  CTQSysColumns columns;
  DescribeColumns(columns);
  // Opened before the dependants are written, so that they and the row are committed or rolled
  // back together.
  CTQSysTransaction tx(cats);
  // The dependants this session holds for the job, then every column of
  // the row but those the engine owns (its claim, run and schedule state).
  TQLong rc = ProcessDependencies(cats, TQ_DEPEND_UPDATE);
  // The engine columns are left out because this object may hold old values. A job loaded with
  // JobPickedUp 0 and claimed since would otherwise lose its claim when the definition is saved.
  if (rc == 0)
    rc = tqsysstore::Update(cats, kSysReplicationTable, tqsysstore::Omit(columns, kEngineColumns),
                            tqsysstore::Pick(columns, {"ReplicaName"}))
             .rc;
  if (rc == 0) rc = tx.Commit();
  if (rc != 0) {
    // Saved across the rollback, which may replace the text, so the caller still gets the cause of
    // the failure.
    std::string text = cats->GetNativeErrorText();
    tx.Rollback();
    cats->SetNativeErrorText(text);
  }
  return rc;
}

TQLong CTQSysReplica::UpdateRunMarks(CTQSysCats* cats) {
  if (!cats || !cats->IsOpen()) return -1;
  CTQSysColumns columns;
  DescribeColumns(columns);
  // Picks the two kernel columns, so a definition edited while the job was running is not put back
  // to what this object loaded.
  return tqsysstore::Update(cats, kSysReplicationTable, tqsysstore::Pick(columns, kKernelColumns),
                            tqsysstore::Pick(columns, {"ReplicaName"}))
      .rc;
}

TQLong CTQSysReplica::WriteDefinition(CTQSysCats* cats) {
  if (!cats || !cats->IsOpen()) return -1;
  CTQSysColumns columns;
  DescribeColumns(columns);
  CTQSysColumns definition = tqsysstore::Omit(columns, kEngineColumns);
  // Omitted besides the engine columns, so saving an edited definition does not put back an older
  // refresh date.
  definition = tqsysstore::Omit(definition, {"LastRefreshDate"});
  std::unique_ptr<CTQSysReplica> stored;
  TQLong rc = ReadRow(cats, ReplicaName, stored);
  if (rc != 0) return rc;
  // With no stored row there are no marks or claim to protect, so the full column list goes in.
  // Neither branch touches the collection in memory; the caller does that.
  if (!stored) return tqsysstore::Insert(cats, kSysReplicationTable, columns).rc;
  return tqsysstore::Update(cats, kSysReplicationTable, definition, tqsysstore::Pick(columns, {"ReplicaName"})).rc;
}

TQLong CTQSysReplica::UpdateRunState(CTQSysCats* cats) {
  if (!cats || !cats->IsOpen()) return -1;
  CTQSysColumns columns;
  DescribeColumns(columns);
  // Leaves JobPickedUp and TQServerName alone, so writing the run state does not alter the claim.
  return tqsysstore::Update(cats, kSysReplicationTable, tqsysstore::Pick(columns, {"RetriesSoFar", "CurrentExecState"}),
                            tqsysstore::Pick(columns, {"ReplicaName"}))
      .rc;
}

TQLong CTQSysReplica::UpdateScheduleState(CTQSysCats* cats, const std::string& nextExecTime) {
  if (!cats || !cats->IsOpen()) return -1;
  CTQSysColumns columns;
  DescribeColumns(columns);
  // NextExecTime has no member and is missing from DescribeColumns, so its descriptor is added by
  // hand. It points at this local copy, which has to live until the update returns.
  std::string next = nextExecTime;
  CTQSysColumns values = tqsysstore::Pick(columns, {"ScheduleOver", "LastExecTime"});
  values.push_back(SysText("NextExecTime", next));
  return tqsysstore::Update(cats, kSysReplicationTable, values, tqsysstore::Pick(columns, {"ReplicaName"})).rc;
}

TQLong CTQSysReplica::Claim(CTQSysCats* cats, const std::string& serverName, bool& held) {
  // Set before the first return, so the caller never reads an old value after a failure.
  held = false;
  if (!cats || !cats->IsOpen()) return -1;
  TQLong picked = 1, free = 0;
  std::string server = serverName, name = ReplicaName;
  // One conditional write: of two engines claiming at once, one changes the
  // row. A row written without the column (NULL) is not claimed, as it reads.
  tqsysstore::WriteResult w = tqsysstore::UpdateMatchingNull(
      cats, kSysReplicationTable, {SysInt("JobPickedUp", picked), SysText("TQServerName", server)},
      {SysText("ReplicaName", name), SysInt("JobPickedUp", free)}, {"JobPickedUp"});
  // A failed write is told apart from a lost claim: the first gives a non-zero code, the second
  // gives 0 with held false. Callers have to look at both.
  if (w.rc != 0) return w.rc;
  if (w.rows >= 0) {
    // One changed row means the claim is ours. Zero means that the job is already claimed or that
    // no row has this name.
    held = w.rows > 0;
  } else {
    // The driver cannot count: the row read back tells who holds it.
    std::unique_ptr<CTQSysReplica> stored;
    TQLong rc = ReadRow(cats, ReplicaName, stored);
    if (rc != 0) return rc;
    // Say A and B both claim a free job and A's write lands first. B's condition on JobPickedUp
    // then fails, so both read back 1 with TQServerName A: A gets held true and B gets false.
    held = stored && stored->JobPickedUp == 1 && stored->TQServerName == serverName;
  }
  if (held) {
    // The members follow the store only for a claim that was won, so a loser's object keeps what
    // it had.
    JobPickedUp = 1;
    TQServerName = serverName;
  }
  return 0;
}

TQLong CTQSysReplica::ReleaseClaim(CTQSysCats* cats, const std::string& serverName) {
  if (!cats || !cats->IsOpen()) return -1;
  TQLong picked = 1, free = 0;
  std::string server = serverName, name = ReplicaName;
  // The condition names the server as well, so one engine cannot release a job that another has
  // claimed. TQServerName stays in the row; just JobPickedUp goes back to 0.
  tqsysstore::WriteResult w = tqsysstore::Update(
      cats, kSysReplicationTable, {SysInt("JobPickedUp", free)},
      {SysText("ReplicaName", name), SysInt("JobPickedUp", picked), SysText("TQServerName", server)});
  // A negative count means the driver cannot tell, and is taken as released. With exactly 0 rows
  // the member stays, since this server held no such claim.
  if (w.rc == 0 && w.rows != 0) JobPickedUp = 0;
  return w.rc;
}

// Removes the row alone and does not check cats, which the caller has done. Memory is left to the
// caller too, because this object may belong to the jobs collection.
TQLong CTQSysReplica::DeleteRow(CTQSysCats* cats) {
  CTQSysColumns columns;
  DescribeColumns(columns);
  return tqsysstore::Delete(cats, kSysReplicationTable, tqsysstore::Pick(columns, {"ReplicaName"})).rc;
}

TQLong CTQSysReplica::DeleteAll(CTQSysCats* cats) {
  if (!cats || !cats->IsOpen()) return -1;
  // Covers the jobs table and the jobs collection; the tables of the dependants are not part of
  // this call.
  TQLong rc = tqsysentity::DeleteAll(cats, kSysReplicationTable, cats->m_replications);
  return rc;
}
