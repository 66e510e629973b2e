// One-way benchmark jobs in the catalog and their runs (bench_job.h).
#include "bench/replicate/bench_job.h"

#include <chrono>
#include <stdexcept>

#include "catalog/tqsyscats.h"
#include "catalog/tqsysfield.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsysreplica.h"
#include "kernel/log/tqlog.h"
#include "kernel/tqkernel.h"
#include "platform/registry/registry.h"

namespace benchjob {

// Describes one-way replication jobs in the system catalog and times their runs. The registry
// values written first decide which ODBC source holds the catalog, so callers set them before
// opening one. A job is then saved from plain column descriptions, its records inserted in a
// single call, and later run by name through a new kernel. A failed save or run ends in a
// std::runtime_error carrying the catalog's or the log's text.
void UseCatalogDataSource(const std::string& dsn) {
  const char* key = tqreg::kServerKey;
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatDataSourceValue, dsn);
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatRootValue, "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatPathValue, "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatSessionValue, "");
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatConnectionTypeValue, TQ_CONN_ODBC);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatODBCTypeValue, TQ_ODBC_DSN);
}

void SaveOneWayJob(CTQSysCats& cats, const std::string& job, const std::string& sourceLink,
                   const std::string& sourceTable, const std::string& targetLink, const std::string& targetTable,
                   const std::vector<Column>& columns, const Incremental& incremental) {
  CTQCollection fields{10}, incr{10};
  for (const Column& c : columns) {
    auto* f = new CTQSysField;
    f->FieldName = c.source;
    f->TargetFieldName = c.target;
    f->FieldType = c.type;
    f->FieldLen = f->FieldPrecision = c.length;
    f->KeyPos = c.key;
    // A column is either key or updatable: key 1 gives flag 0, key 0 gives flag 1.
    f->UpdateFlag = c.key ? 0 : 1;
    fields.AddObject(f->GetKey().c_str(), f);
  }
  // With an empty name incr stays empty; IncrReplication below makes the same test, and the two
  // must agree.
  if (!incremental.name.empty()) {
    auto* c = new CTQSysIncrCol;
    c->IncrColName = incremental.name;
    c->IncrColType = 1;
    c->DataType = incremental.type;
    c->FieldLength = incremental.length;
    incr.AddObject(c->GetKey().c_str(), c);
  }
  CTQSysReplica r;
  r.ReplicaName = job;
  r.SysCatType = TQ_SYSCAT_REPLICATION;
  r.SrcLinkName = sourceLink;
  r.SrcRelation = sourceTable;
  r.ReplicaLinkName = targetLink;
  r.ReplicaTableName = targetTable;
  r.ReplicaType = 1;
  r.IncrReplication = incremental.name.empty() ? 0 : 1;
  r.ReplicaEvents = 6;  // inserts and updates: no deletion scan of both sides
  r.RespHier = 1;
  r.MaxErrors = 0;
  if (r.Insert(&cats, nullptr, nullptr, &fields, &incr, nullptr) != 0)
    throw std::runtime_error("job not saved: " + cats.GetNativeErrorText());
}

double RunInProcess(const std::string& job, long& written) {
  CTQLog* log = new CTQLog(job);
  auto start = std::chrono::steady_clock::now();
  TQLong rc;
  {
    // The kernel's destructor runs before the clock is read, so the seconds cover its construction
    // and teardown too.
    CTqKernel kernel(TQ_CONN_ODBC);
    rc = kernel.Execute(job, 1, log);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto stats = log->GetStatistics();
  // -1 means no statistics, as distinct from 0 for a run that wrote nothing.
  written = stats ? stats->InsertsOnTarget() + stats->UpdatesOnTarget() : -1;
  std::string text;
  // The text is taken before the reference is released, and the throw waits until after the
  // release.
  if (rc != 0) log->GetCompleteLog(text);
  log->ReleaseRef();
  if (rc != 0) throw std::runtime_error(job + " failed:\n" + text);
  return seconds;
}

}  // namespace benchjob
