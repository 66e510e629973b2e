// bench_replicate [--rows N]
// A one-way incremental job run through the kernel on N rows: the initial
// copy, an incremental run with no change and one after 1% of the rows
// changed, then a full job's initial copy and its run with no change,
// SQLite to SQLite and SQLite to PostgreSQL (when a test cluster
// runs), each beside the plain unixODBC copy loop on the same rows.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "bench/odbc_copy/copy.h"
#include "bench/replicate/cross_copy.h"
#include "catalog/tqsyscats.h"
#include "catalog/tqsysfield.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysreplica.h"
#include "kernel/log/tqlog.h"
#include "kernel/tqkernel.h"
#include "platform/registry/registry.h"

namespace {

namespace fs = std::filesystem;

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* kColumns = "(id integer, qty integer, name varchar(60), code varchar(20), changed timestamp, memo text)";

void SaveJob(const std::string& job, const std::string& targetDsn, const std::string& targetTable,
             bool incremental = true) {
  CTQSysCats cats;
  if (cats.Open(TQ_CONN_ODBC, TQ_SYSCAT_PROGRAM_SERVER) != 0) throw std::runtime_error(cats.GetNativeErrorText());
  cats.ReadReplications();
  for (auto [name, dsn] : {std::pair<std::string, std::string>{"BenchSrc", "bench_sqlite"}, {job + "Tgt", targetDsn}}) {
    CTQSysLink link;
    link.LinkName = name;
    link.DataSourceName = dsn;
    link.ConnectionType = TQ_CONN_ODBC;
    link.ODBCType = TQ_ODBC_DSN;
    if (!cats.m_links || !cats.m_links->Find<CTQSysLink>(name.c_str())) link.Insert(&cats);
  }
  CTQCollection fields{10}, incr{10};
  struct F {
    const char* name;
    short type, length, key;
  } columns[] = {{"id", 4, 10, 1}, {"qty", 4, 10, 0}, {"name", 12, 60, 0},
                 {"code", 12, 20, 0}, {"changed", 11, 19, 0}, {"memo", -1, 4000, 0}};
  for (const F& c : columns) {
    auto* f = new CTQSysField;
    f->FieldName = f->TargetFieldName = c.name;
    f->FieldType = c.type;
    f->FieldLen = f->FieldPrecision = c.length;
    f->KeyPos = c.key;
    f->UpdateFlag = c.key ? 0 : 1;
    fields.AddObject(f->GetKey().c_str(), f);
  }
  auto* c = new CTQSysIncrCol;
  c->IncrColName = "changed";
  c->IncrColType = 1;
  c->DataType = 11;
  c->FieldLength = 19;
  if (incremental)
    incr.AddObject(c->GetKey().c_str(), c);
  else
    delete c;
  CTQSysReplica r;
  r.ReplicaName = job;
  r.SrcLinkName = "BenchSrc";
  r.SrcRelation = "bench_src";
  r.ReplicaLinkName = job + "Tgt";
  r.ReplicaTableName = targetTable;
  r.ReplicaType = 1;
  r.IncrReplication = incremental ? 1 : 0;
  r.ReplicaEvents = 6;  // inserts and updates: no deletion scan of both tables
  r.RespHier = 1;
  r.MaxErrors = 0;
  if (r.Insert(&cats, nullptr, nullptr, &fields, &incr, nullptr) != 0)
    throw std::runtime_error("job not saved: " + cats.GetNativeErrorText());
  cats.Close();
}

double RunJob(const std::string& job, long& written) {
  CTQLog* log = new CTQLog(job);
  auto start = std::chrono::steady_clock::now();
  TQLong rc;
  {
    CTqKernel kernel(TQ_CONN_ODBC);
    rc = kernel.Execute(job, 1, log);
  }
  double s = Seconds(start);
  auto stats = log->GetStatistics();
  written = stats ? stats->InsertsOnTarget() + stats->UpdatesOnTarget() : -1;
  if (rc != 0) {
    std::string text;
    log->GetCompleteLog(text);
    log->ReleaseRef();
    throw std::runtime_error(job + " failed:\n" + text);
  }
  log->ReleaseRef();
  return s;
}

void Bench(SQLHDBC source, SQLHDBC target, const std::string& label, const std::string& targetDsn, bool sameStore,
           long rows) {
  bench::Exec(target, "DROP TABLE IF EXISTS bench_dst_plain");
  bench::Exec(target, std::string("CREATE TABLE bench_dst_plain ") + kColumns);
  bench::Exec(target, "CREATE UNIQUE INDEX bench_dst_plain_id ON bench_dst_plain (id)");
  auto start = std::chrono::steady_clock::now();
  long plainRows = sameStore ? bench::PlainCopy(source) : bench::CrossCopy(source, target, "bench_dst_plain");
  double plain = Seconds(start);

  const std::string job = "Bench" + label;
  bench::Exec(target, "DROP TABLE IF EXISTS bench_dst_kernel");
  bench::Exec(target, std::string("CREATE TABLE bench_dst_kernel ") + kColumns);
  // A replication target is found by its key, a change by its incremental column.
  bench::Exec(target, "CREATE UNIQUE INDEX bench_dst_kernel_id ON bench_dst_kernel (id)");
  SaveJob(job, targetDsn, targetDsn == "bench_pg" ? "public.bench_dst_kernel" : "bench_dst_kernel");
  long written = 0;
  double initial = RunJob(job, written);
  if (written != rows || bench::CountRows(target, "bench_dst_kernel") != rows)
    throw std::runtime_error(label + ": the initial copy wrote " + std::to_string(written) + " rows");
  double unchanged = RunJob(job, written);
  long none = written;
  bench::Exec(source, "UPDATE bench_src SET name = 'changed', changed = '2001-06-01 00:00:00' WHERE id % 100 = 0");
  double changed = RunJob(job, written);
  std::printf("%-18s rows %ld  plain %9.0f rows/s | kernel initial %9.0f rows/s (ratio %.2f)\n", label.c_str(), rows,
              plainRows / plain, rows / initial, plain / initial);
  std::printf("%-18s no change: %ld rows in %.3f s (%.1f%% of initial) | 1%% changed: %ld rows in %.3f s (%.1f%% of "
              "initial)\n",
              "", none, unchanged, 100 * unchanged / initial, written, changed, 100 * changed / initial);
  bench::Exec(source, "UPDATE bench_src SET changed = '2000-01-01 00:00:00' WHERE id % 100 = 0");

  // A full (not incremental) job compares every row, long text included,
  // and writes none when nothing changed.
  const std::string full = job + "Full";
  bench::Exec(target, "DROP TABLE IF EXISTS bench_dst_full");
  bench::Exec(target, std::string("CREATE TABLE bench_dst_full ") + kColumns);
  bench::Exec(target, "CREATE UNIQUE INDEX bench_dst_full_id ON bench_dst_full (id)");
  SaveJob(full, targetDsn, targetDsn == "bench_pg" ? "public.bench_dst_full" : "bench_dst_full", false);
  double fullInitial = RunJob(full, written);
  if (written != rows) throw std::runtime_error(label + ": the full copy wrote " + std::to_string(written) + " rows");
  double fullUnchanged = RunJob(full, written);
  if (written != 0)
    throw std::runtime_error(label + ": a full run with no change wrote " + std::to_string(written) + " rows");
  std::printf("%-18s full: initial %9.0f rows/s | no change: %.3f s (%.1f%% of initial)\n", "", rows / fullInitial,
              fullUnchanged, 100 * fullUnchanged / fullInitial);
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 100000;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) {
      rows = std::atol(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: bench_replicate [--rows N]\n");
      return 2;
    }
  }
  std::string port;
  std::string socket = bench::FindPgSocket(port);
  bench::SetUpOdbc(socket, port);
  // State (registry, catalog) lives in a directory of this run only.
  std::string home = fs::temp_directory_path().string() + "/tqbench-home-XXXXXX";
  if (!mkdtemp(home.data())) return 1;
  setenv("TQ_HOME", home.c_str(), 1);
  std::ofstream(std::getenv("ODBCINI"), std::ios::app)
      << "[bench_cat]\nDriver=SQLite3\nDatabase=" << home << "/catalog.sqlite\nTimeout=5000\n\n";
  const char* key = tqreg::kServerKey;
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatDataSourceValue, "bench_cat");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatRootValue, "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatPathValue, "");
  tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatSessionValue, "");
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatConnectionTypeValue, TQ_CONN_ODBC);
  tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatODBCTypeValue, TQ_ODBC_DSN);

  int rc = 0;
  SQLHENV env = SQL_NULL_HENV;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  try {
    SQLHDBC lite = bench::Connect(env, "bench_sqlite");
    bench::MakeTables(lite, rows, false);
    bench::Exec(lite, "CREATE INDEX bench_src_changed ON bench_src (changed)");
    Bench(lite, lite, "SQLite->SQLite", "bench_sqlite", true, rows);
    if (!socket.empty()) {
      SQLHDBC pg = bench::Connect(env, "bench_pg");
      Bench(lite, pg, "SQLite->PostgreSQL", "bench_pg", false, rows);
      for (const char* t : {"bench_dst_plain", "bench_dst_kernel", "bench_dst_full"}) bench::Exec(pg, std::string("DROP TABLE ") + t);
      SQLDisconnect(pg);
      SQLFreeHandle(SQL_HANDLE_DBC, pg);
    } else {
      std::printf("SQLite->PostgreSQL skipped: no test cluster (set TQ_PG_SOCKET_DIR or TQ_BUILD_DIR)\n");
    }
    SQLDisconnect(lite);
    SQLFreeHandle(SQL_HANDLE_DBC, lite);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_replicate: %s\n", e.what());
    rc = 1;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  bench::CleanUpOdbc();
  fs::remove_all(home);
  return rc;
}
