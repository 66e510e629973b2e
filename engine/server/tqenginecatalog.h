// The engine's reads and writes of the job table "SysReplication": the rows
// the scheduler considers, the row a run reads back, the claims. Everything
// goes through the catalog library, which binds every value it sends.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "catalog/tqsyscats.h"
#include "catalog/tqsysreplica.h"
#include "engine/server/tqenginesettings.h"

namespace tqengine {

// A job row with the schedule's next execution time, which only the engine
// reads.
class CScheduleRow : public CTQSysReplica {
 public:
  void DescribeColumns(CTQSysColumns& out) override;
  std::string NextExecTime;
};

// A catalog session on the given store; null with the store's text in
// error when it does not open.
// sessionMade and nativeCode, when given, tell after a failure whether a
// session could be made at all and the session's native error code.
std::unique_ptr<CTQSysCats> OpenCatalog(const StoreSettings& store, std::string& error, bool* sessionMade = nullptr,
                                        TQLong* nativeCode = nullptr);

// The row of one job (null when there is none). 0 when the read worked.
TQLong ReadJobRow(CTQSysCats& cats, const std::string& name, std::unique_ptr<CTQSysReplica>& row);

// Every job row, with the schedule's next execution time.
TQLong ReadScheduleRows(CTQSysCats& cats, std::vector<std::unique_ptr<CScheduleRow>>& rows);

// Frees every row claimed under this computer's name (runs that never ended).
TQLong ReleaseOwnClaims(CTQSysCats& cats, const std::string& computerName);

// Takes the claim on a job row: held is true only when this call's one
// conditional write changed the row.
TQLong ClaimJob(CTQSysCats& cats, const std::string& jobName, const std::string& computerName, bool& held);
TQLong ReleaseJobClaim(CTQSysCats& cats, const std::string& jobName, const std::string& computerName);

}  // namespace tqengine
