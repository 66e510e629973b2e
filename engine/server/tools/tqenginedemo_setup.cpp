// tqenginedemo-setup: prepares the demonstration in TQ_HOME: the engine's
// Server key (catalog and job log on ODBC data sources, short waits), the two
// connections and one replication job whose schedule slot is the current
// minute, so the engine runs it at its first poll.
//   tqenginedemo-setup CATALOG-DSN LOG-DSN SOURCE-DSN TARGET-DSN SOURCE-TABLE TARGET-TABLE JOB
#include <cstdio>
#include <cstring>
#include <string>

#include "catalog/tqsysfield.h"
#include "catalog/tqsyscats.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysreplica.h"
#include "platform/host/host.h"
#include "platform/registry/registry.h"

namespace {

void Store(const std::string& prefix, const std::string& dsn) {
  const char* key = tqreg::kServerKey;
  for (const char* v : {"Root", "Path", "Session"}) tqreg::WriteString(HKEY_LOCAL_MACHINE, key, prefix + v, "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, prefix + "Data Source", dsn);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, prefix + "Connection Type", TQ_CONN_ODBC);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, prefix + "ODBC Type", TQ_ODBC_DSN);
}

}  // namespace

int main(int argc, char** argv) {
  bool asked = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
  if (argc != 8) {
    std::fprintf(asked ? stdout : stderr,
                 "usage: tqenginedemo-setup CATALOG-DSN LOG-DSN SOURCE-DSN TARGET-DSN SOURCE-TABLE TARGET-TABLE JOB\n");
    return asked ? 0 : 2;
  }
  Store("System Catalog ", argv[1]);
  Store("Log ", argv[2]);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "SchedulerPollinterval", 2);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "Engine Stop Delay", 500);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "Engine Dispatcher Wait", 500);

  CTQSysCats cats;
  if (cats.Open(TQ_CONN_ODBC, TQ_SYSCAT_PROGRAM_SERVER) != 0) {
    std::fprintf(stderr, "the catalog does not open: %s\n", cats.GetNativeErrorText().c_str());
    return 1;
  }
  for (auto [name, dsn] : {std::pair<const char*, const char*>{"Sample source", argv[3]}, {"Sample target", argv[4]}}) {
    CTQSysLink link;
    link.LinkName = name;
    link.DataSourceName = dsn;
    link.ConnectionType = TQ_CONN_ODBC;
    link.ODBCType = TQ_ODBC_DSN;
    if (link.Insert(&cats) != 0) {
      std::fprintf(stderr, "connection %s not stored: %s\n", name, cats.GetNativeErrorText().c_str());
      return 1;
    }
  }
  struct Column {
    const char* name;
    short type, length, keyPos;
  } columns[] = {{"id", 4, 10, 1}, {"name", 12, 40, 0}, {"city", 12, 40, 0}};
  CTQCollection fields{10};
  for (const Column& c : columns) {
    auto* f = new CTQSysField;
    f->FieldName = f->TargetFieldName = c.name;
    f->FieldType = c.type;
    f->FieldLen = f->FieldPrecision = c.length;
    f->KeyPos = c.keyPos;
    f->UpdateFlag = c.keyPos ? 0 : 1;
    fields.AddObject(f->GetKey().c_str(), f);
  }
  CTQSysReplica job;
  job.ReplicaName = argv[7];
  job.SysCatType = TQ_SYSCAT_REPLICATION;
  job.SrcLinkName = "Sample source";
  job.SrcRelation = argv[5];
  job.ReplicaLinkName = "Sample target";
  job.ReplicaTableName = argv[6];
  job.ReplicaType = 1;
  job.ReplicaEvents = 7;
  job.RespHier = 1;
  job.MaxErrors = 10;
  job.ReplConflictOverwrite = 1;
  // Daily at the current minute: a slot that has just passed, so it is due now.
  job.ScheduleType = 2;
  job.ScheduleFlag = 1;
  job.ExecTime = tqhost::FormatTime("%H:%M", tqhost::Now());
  if (job.Insert(&cats, nullptr, nullptr, &fields, nullptr, nullptr) != 0) {
    std::fprintf(stderr, "job not stored: %s\n", cats.GetNativeErrorText().c_str());
    return 1;
  }
  cats.Close();
  std::printf("Job \"%s\" scheduled daily at %s\n", argv[7], job.ExecTime.c_str());
  return 0;
}
