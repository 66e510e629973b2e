// The replication sheet on a job with many mapped columns: opening it (the
// job loaded, both sides connected, its first page shown) beside the
// catalog's own read of the job and its dependants, and its OK beside the
// catalog's own write of the same job, best of several rounds.
//   bench_rizorozo_sheet [--columns N] [--rounds R]
// The catalog and both tables are SQLite data sources in a temporary TQ_HOME.
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "catalog/tqsysfield.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysreplica.h"
#include "platform/ui/scripteduiservices.h"
#include "rizorozo/app.h"
#include "rizorozo/mainframe.h"
#include "rizorozo/repsheet/repsheet.h"
#include "rizorozo/sample.h"
#include "testsupport/tq_raw_odbc.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void DeleteAll(CTQCollection& c) { c.DeleteMembers(); }

}  // namespace

int main(int argc, char** argv) {
  int columns = 500, rounds = 7;
  for (int i = 1; i < argc; ++i) {
    auto next = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
    if (!std::strcmp(argv[i], "--columns")) columns = next();
    else if (!std::strcmp(argv[i], "--rounds")) rounds = next();
    else {
      std::printf("usage: bench_rizorozo_sheet [--columns N] [--rounds R]\n");
      return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
    }
  }
  char home[] = "/tmp/bench-repsheet.XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("TQ_HOME", home, 1);
  setenv("ODBCSYSINI", home, 1);
  setenv("ODBCINI", (std::string(home) + "/odbc.ini").c_str(), 1);
  QApplication qt(argc, argv);
  // The two sides' data sources first; the catalog's last (its name is the
  // one the program's key keeps).
  riz::MakeSqliteCatalogSource("BenchSource");
  riz::MakeSqliteCatalogSource("BenchTarget");
  riz::MakeSqliteCatalogSource("BenchCatalog");
  std::string ddl = "CREATE TABLE wide (c1 integer";
  for (int c = 2; c <= columns; ++c) ddl += ", c" + std::to_string(c) + " varchar(20)";
  ddl += ")";
  for (const char* dsn : {"BenchSource", "BenchTarget"})
    if (!tqtest::RawOdbc(dsn).Exec(ddl)) {
      std::fprintf(stderr, "bench_rizorozo_sheet: the table was not made in %s\n", dsn);
      return 1;
    }
  tqui::InstallUi(std::make_unique<tqui::ScriptedUiServices>());
  riz::CRizorozoApp app;
  if (!app.InitInstance("", "/usr/bin/rizorozo")) {
    std::fprintf(stderr, "bench_rizorozo_sheet: the catalog did not open\n");
    return 1;
  }
  CTQSysCats* cats = app.Catalog();
  for (auto [name, dsn] : {std::pair{"Wide source", "BenchSource"}, std::pair{"Wide target", "BenchTarget"}}) {
    CTQSysLink link;
    link.LinkName = name;
    link.ConnectionType = TQ_CONN_ODBC;
    link.ODBCType = TQ_ODBC_DSN;
    link.DataSourceName = dsn;
    if (link.Insert(cats) != 0) return 1;
  }
  cats->ReadLinks();
  const std::string jobName = "Wide job";
  {
    CTQCollection fields{10};
    for (int c = 1; c <= columns; ++c) {
      auto* f = new CTQSysField;
      f->FieldName = f->TargetFieldName = "c" + std::to_string(c);
      f->KeyPos = c == 1 ? 1 : 0;
      f->UpdateFlag = c == 1 ? 0 : 1;
      fields.AddObject(f->GetKey().c_str(), f);
    }
    CTQSysReplica job;
    job.ReplicaName = jobName;
    job.SysCatType = TQ_SYSCAT_REPLICATION;
    job.SrcLinkName = "Wide source";
    job.SrcRelation = "wide";
    job.ReplicaLinkName = "Wide target";
    job.ReplicaTableName = "wide";
    job.ReplicaType = 1;
    job.ReplicaEvents = 7;
    job.ScheduleType = 1;
    job.DayOfMonth = 1;
    job.ExecTime = "12:00 AM";
    if (job.Insert(cats, nullptr, nullptr, &fields, nullptr, nullptr) != 0) {
      std::fprintf(stderr, "bench_rizorozo_sheet: %s\n", cats->GetNativeErrorText().c_str());
      return 1;
    }
    DeleteAll(fields);
  }

  double bestOpen = 1e9, bestRead = 1e9, bestOk = 1e9, bestWrite = 1e9;
  for (int r = 0; r < rounds; ++r) {
    // The catalog's own read: the job's row and its dependants.
    double t0 = Now();
    cats->ReadReplications();
    CTQSysReplica* stored = cats->m_replications->Find<CTQSysReplica>(jobName.c_str());
    if (!stored) return 1;
    CTQSysReplica peer = *stored;
    CTQCollection fields{10}, incr{10}, thread{10};
    peer.ReadDependencies(cats);
    peer.GetSysFieldCollection(cats, &fields);
    peer.GetSysIncrColCollection(cats, &incr);
    peer.GetSysThreadColCollection(cats, &thread);
    double t1 = Now();
    bestRead = std::min(bestRead, t1 - t0);
    if (fields.GetCount() != columns) {
      std::fprintf(stderr, "bench_rizorozo_sheet: %d mappings read, %d stored\n", fields.GetCount(), columns);
      return 1;
    }

    // The sheet opened on it: loaded, both sides connected, the first page up.
    t0 = Now();
    auto* sheet = new riz::CRepPropSheet(QString::fromStdString("Replication Properties for - " + jobName), false);
    if (sheet->LoadReplica(jobName) != 1) return 1;
    sheet->OnInitDialog();
    sheet->show();
    QApplication::processEvents();
    t1 = Now();
    bestOpen = std::min(bestOpen, t1 - t0);

    // OK: every check, then the job written with its mappings.
    t0 = Now();
    sheet->OnCommand(tqui::IDOK);
    t1 = Now();
    bool closed = sheet->result() == tqui::IDOK;
    bestOk = std::min(bestOk, t1 - t0);
    if (!closed) {
      std::fprintf(stderr, "bench_rizorozo_sheet: OK did not close the sheet\n");
      return 1;
    }

    // The catalog's own write of the same job, with the tables the sheet had.
    t0 = Now();
    long rc = peer.Update(cats, sheet->m_pSrcTable, sheet->m_pTgtTable, &fields, &incr, &thread);
    t1 = Now();
    if (rc != 0) {
      std::fprintf(stderr, "bench_rizorozo_sheet: %s\n", cats->GetNativeErrorText().c_str());
      return 1;
    }
    bestWrite = std::min(bestWrite, t1 - t0);
    delete sheet;
    DeleteAll(fields);
    DeleteAll(incr);
    DeleteAll(thread);
    QApplication::processEvents();
  }
  std::printf("a job of %d mapped columns; best of %d rounds\n", columns, rounds);
  std::printf("%-34s %10s\n", "", "time (s)");
  std::printf("%-34s %10.4f\n", "sheet opened on the job", bestOpen);
  std::printf("%-34s %10.4f\n", "catalog's read of the job", bestRead);
  std::printf("%-34s %10.4f\n", "sheet's OK", bestOk);
  std::printf("%-34s %10.4f\n", "catalog's write of the job", bestWrite);
  std::printf("ratio open/read %.2f (goal: under 3, and under 0.5 s)\n", bestRead > 0 ? bestOpen / bestRead : 0);
  std::printf("ratio OK/write %.2f (goal: under 3, and under 0.5 s)\n", bestWrite > 0 ? bestOk / bestWrite : 0);
  app.ExitInstance();
  delete app.Frame();
  std::string cleanup = std::string("rm -rf ") + home;
  return std::system(cleanup.c_str()) == 0 ? 0 : 0;
}
