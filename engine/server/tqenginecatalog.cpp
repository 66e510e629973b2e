// Job-table access of the engine over the catalog library.
#include "engine/server/tqenginecatalog.h"

#include "catalog/tqsysstore.h"

namespace tqengine {

void CScheduleRow::DescribeColumns(CTQSysColumns& out) {
  CTQSysReplica::DescribeColumns(out);
  // Added here and not in the base class, so ReadJobRow, which makes plain CTQSysReplica rows,
  // does not ask for this column.
  out.push_back(SysText("NextExecTime", NextExecTime, 32));
}

std::unique_ptr<CTQSysCats> OpenCatalog(const StoreSettings& store, std::string& error, bool* sessionMade,
                                        TQLong* nativeCode) {
  auto cats = std::make_unique<CTQSysCats>();
  if (cats->Open(store.root, store.path, store.session, store.dataSource, store.connectionType, store.odbcType) != 0) {
    // Text, session flag and code are taken before the return, because cats is destroyed with it.
    // On success the two optional outputs are left untouched.
    error = cats->GetNativeErrorText();
    if (error.empty()) error = "The system catalog does not open";
    if (sessionMade) *sessionMade = cats->GetDILSession() != nullptr;
    if (nativeCode) *nativeCode = cats->GetNativeErrorCode();
    return nullptr;
  }
  return cats;
}

TQLong ReadJobRow(CTQSysCats& cats, const std::string& name, std::unique_ptr<CTQSysReplica>& row) {
  // Cleared first, so a job that is not found leaves null together with a return code of 0.
  row.reset();
  std::string key = name;
  tqsysstore::SelectQuery query;
  query.table = kSysReplicationTable;
  query.make = [] { return std::make_unique<CTQSysReplica>(); };
  query.search = {SysText("ReplicaName", key)};
  return tqsysstore::Select(&cats, query, [&](std::unique_ptr<CTQSysCatObject> r) {
    // The first row wins; a further one is freed with r. The cast holds because query.make creates
    // this very class.
    if (!row) row.reset(static_cast<CTQSysReplica*>(r.release()));
  });
}

TQLong ReadScheduleRows(CTQSysCats& cats, std::vector<std::unique_ptr<CScheduleRow>>& rows) {
  rows.clear();
  tqsysstore::SelectQuery query;
  query.table = kSysReplicationTable;
  query.make = [] { return std::make_unique<CScheduleRow>(); };
  // Nothing empties rows again after a failed read, so callers go by the return code before using
  // them.
  return tqsysstore::Select(&cats, query, [&](std::unique_ptr<CTQSysCatObject> r) {
    rows.emplace_back(static_cast<CScheduleRow*>(r.release()));
  });
}

// Sets JobPickedUp from 1 to 0 where TQServerName is this computer, leaving other computers'
// claims alone. The condition cannot tell an abandoned run from a live one, so call it only while
// this computer has no job running.
TQLong ReleaseOwnClaims(CTQSysCats& cats, const std::string& computerName) {
  TQLong picked = 1, free = 0;
  std::string server = computerName;
  return tqsysstore::Update(&cats, kSysReplicationTable, {SysInt("JobPickedUp", free)},
                            {SysInt("JobPickedUp", picked), SysText("TQServerName", server)})
      .rc;
}

TQLong ClaimJob(CTQSysCats& cats, const std::string& jobName, const std::string& computerName, bool& held) {
  CTQSysReplica job;
  job.ReplicaName = jobName;
  return job.Claim(&cats, computerName, held);
}

TQLong ReleaseJobClaim(CTQSysCats& cats, const std::string& jobName, const std::string& computerName) {
  CTQSysReplica job;
  job.ReplicaName = jobName;
  return job.ReleaseClaim(&cats, computerName);
}

}  // namespace tqengine
