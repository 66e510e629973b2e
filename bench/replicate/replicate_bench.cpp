// bench_replicate [--rows N] [--rounds R] [--full-only | --incremental-only] [--postgres-only | --sqlite-only]
// A one-way incremental job run through the kernel on N rows: the initial
// copy in R rounds alternating with the plain unixODBC copy loop on the
// same rows (min and median of each), then incremental runs, R of each
// (min and median): with no change, after 1% of the rows changed, after
// 1,000 rows changed and with no change once one row holds the latest
// stamp, then
// a full job's initial copy and its run with no change (long text
// included) in R rounds, SQLite to SQLite and SQLite to PostgreSQL (when a
// test cluster runs). In each round of the initial copy the same rows are
// also loaded by the physical reference (min and median beside the
// kernel's): psql's \copy of a CSV export into PostgreSQL, an INSERT ...
// SELECT in watermark order into SQLite; into PostgreSQL once by pgloader
// too (when installed). Every run's peak memory is that of its own process.
// From a million rows on the SQLite target is a file apart from the source.
// The data sources and the catalog share their settings: no disk sync per
// commit, write-ahead log, results read as they are fetched.
// --full-only runs the full job's figures alone; --incremental-only the
// incremental job's initial copy (without the plain loop and the loaders)
// and its later runs; --postgres-only leaves the SQLite target out,
// --sqlite-only the PostgreSQL one.
//
// The full job reads a source table of its own, bench_src_full: the same
// rows as bench_src, keyed by a primary key on id, as an administrator's
// table that a full job replicates by its key would be. A full job reads
// its source in key order; bench_src has no index on its key (it is the
// incremental jobs' table, read through its index on the changed column,
// and an index on id would make SQLite read their selection as a scan of
// the whole table), so without a table of its own every full run would
// sort the whole source, its initial copy and its run with no change alike.
// Between the full job's initial copy and its run with no change the SQLite
// write-ahead log is checkpointed, and the pragma's result read, or the
// driver never runs it: earlier the pragma was executed and never fetched,
// so the run with no change and every later run, the PostgreSQL copies and pgloader
// among them, read the source through a log of a gigabyte or more left by
// the SQLite targets written into the same file (half the kernel's time went
// to looking pages up in it), while the \copy reference read its CSV export.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "bench/odbc_copy/copy.h"
#include "bench/replicate/bench_job.h"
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
const char* kFullSourceColumns =
    "(id integer primary key, qty integer, name varchar(60), code varchar(20), changed timestamp, memo text)";

void SaveJob(const std::string& job, const std::string& targetDsn, const std::string& targetTable,
             bool incremental = true, const std::string& sourceTable = "bench_src") {
  CTQSysCats cats;
  if (cats.Open(TQ_CONN_ODBC, TQ_SYSCAT_PROGRAM_SERVER) != 0) throw std::runtime_error(cats.GetNativeErrorText());
  cats.ReadReplications();
  for (auto [name, dsn] : {std::pair<std::string, std::string>{"BenchSrc", "bench_sqlite_k"}, {job + "Tgt", targetDsn}}) {
    CTQSysLink link;
    link.LinkName = name;
    link.DataSourceName = dsn;
    link.ConnectionType = TQ_CONN_ODBC;
    link.ODBCType = TQ_ODBC_DSN;
    if (!cats.m_links || !cats.m_links->Find<CTQSysLink>(name.c_str())) link.Insert(&cats);
  }
  const std::vector<benchjob::Column> columns = {{"id", "id", 4, 10, 1},          {"qty", "qty", 4, 10, 0},
                                                 {"name", "name", 12, 60, 0},     {"code", "code", 12, 20, 0},
                                                 {"changed", "changed", 11, 19, 0}, {"memo", "memo", -1, 4000, 0}};
  benchjob::SaveOneWayJob(cats, job, "BenchSrc", sourceTable, job + "Tgt", targetTable, columns,
                          incremental ? benchjob::Incremental{"changed", 11, 19} : benchjob::Incremental{});
  cats.Close();
}

struct JobRun {
  double seconds = 0;
  long written = 0;
  long peakKb = 0;  // peak resident set of the process that ran the job
  double cpuSeconds = 0;  // user and system time of that process
};

// Runs the job through the kernel in a child process, so that the peak
// memory measured is that of the run.
JobRun RunJob(const std::string& job) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    close(fds[0]);
    CTQLog* log = new CTQLog(job);
    auto start = std::chrono::steady_clock::now();
    TQLong rc;
    {
      CTqKernel kernel(TQ_CONN_ODBC);
      rc = kernel.Execute(job, 1, log);
    }
    double s = Seconds(start);
    auto stats = log->GetStatistics();
    long written = stats ? stats->InsertsOnTarget() + stats->UpdatesOnTarget() : -1;
    std::string text;
    if (rc != 0) log->GetCompleteLog(text);
    std::string out = std::to_string(rc) + " " + std::to_string(written) + " " + std::to_string(s) + "\n" + text;
    if (write(fds[1], out.data(), out.size()) < 0) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  long rc = -1;
  JobRun run;
  if (std::sscanf(out.c_str(), "%ld %ld %lf", &rc, &run.written, &run.seconds) != 3 || rc != 0)
    throw std::runtime_error(job + " failed:\n" + out);
  run.peakKb = usage.ru_maxrss;
  run.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                   (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return run;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

void MakeTarget(SQLHDBC target, const std::string& table) {
  bench::Exec(target, "DROP TABLE IF EXISTS " + table);
  bench::Exec(target, "CREATE TABLE " + table + " " + kColumns);
  // A replication target is found by its key.
  bench::Exec(target, "CREATE UNIQUE INDEX " + table + "_id ON " + table + " (id)");
}

// Seconds a shell command takes; negative when it fails.
double TimeCommand(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  int rc = std::system(command.c_str());
  double s = Seconds(start);
  return rc == 0 ? s : -1;
}

// The source as a CSV file (what a physical load reads).
void ExportCsv(SQLHDBC source, const std::string& path) {
  std::ofstream out(path, std::ios::trunc);
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, source, &stmt);
  bench::Check(SQLExecDirect(stmt, (SQLCHAR*)"SELECT id, qty, name, code, changed, memo FROM bench_src", SQL_NTS),
               SQL_HANDLE_STMT, stmt, "export");
  std::vector<char> value(65536);
  while (SQL_SUCCEEDED(SQLFetch(stmt))) {
    for (SQLUSMALLINT c = 1; c <= 6; ++c) {
      SQLLEN ind = 0;
      SQLGetData(stmt, c, SQL_C_CHAR, value.data(), static_cast<SQLLEN>(value.size()), &ind);
      if (c > 1) out << ',';
      if (ind == SQL_NULL_DATA) continue;
      std::string v(value.data());
      std::string quoted = "\"";
      for (char ch : v) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
      out << quoted << '"';
    }
    out << '\n';
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

struct PgServer {
  std::string socket, port;
};

// pgloader on the same rows (when installed), when the target is
// PostgreSQL; psql's \copy runs in the rounds of the initial copy.
void ExternalLoads(SQLHDBC pg, const PgServer& server, const std::string& sqliteFile, double kernelMedian,
                   const std::string& dir) {
  if (std::system("command -v pgloader >/dev/null 2>&1") == 0) {
    MakeTarget(pg, "bench_src");
    std::ofstream(dir + "/load.pgl", std::ios::trunc)
        << "LOAD DATABASE FROM sqlite://" << sqliteFile << "\n  INTO pgsql://postgres@unix:" << server.socket << ":"
        << server.port << "/tqtest\n  WITH data only, truncate, create no tables, create no indexes,"
        << " reset no sequences\n  INCLUDING ONLY TABLE NAMES LIKE 'bench_src';\n";
    double s = TimeCommand("pgloader --quiet '" + dir + "/load.pgl' >'" + dir + "/pgloader.log' 2>&1");
    long rows = bench::CountRows(pg, "bench_src");
    if (s > 0)
      std::printf("%-18s pgloader: %.3f s (%ld rows; kernel median / pgloader %.2f)\n", "", s, rows, kernelMedian / s);
    else
      std::printf("%-18s pgloader failed (see %s/pgloader.log)\n", "", dir.c_str());
    bench::Exec(pg, "DROP TABLE bench_src");
  } else {
    std::printf("%-18s pgloader: not installed\n", "");
  }
}

// Copies a SQLite file's write-ahead log into the file and empties it. The
// pragma runs when its answer is fetched (results are stepped as they are
// fetched), and answers whether a reader kept it from completing.
void Checkpoint(SQLHDBC dbc, const std::string& label) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  bench::Check(SQLExecDirect(stmt, (SQLCHAR*)"PRAGMA wal_checkpoint(TRUNCATE)", SQL_NTS), SQL_HANDLE_STMT, stmt,
               "checkpoint");
  SQLINTEGER busy = -1, frames = -1, copied = -1;
  SQLLEN ind = 0;
  if (SQL_SUCCEEDED(SQLFetch(stmt))) {
    SQLGetData(stmt, 1, SQL_C_LONG, &busy, 0, &ind);
    SQLGetData(stmt, 2, SQL_C_LONG, &frames, 0, &ind);
    SQLGetData(stmt, 3, SQL_C_LONG, &copied, 0, &ind);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  if (busy != 0)
    std::printf("%-18s checkpoint not complete (busy %d, %d frames in the log, %d copied)\n", label.c_str(),
                static_cast<int>(busy), static_cast<int>(frames), static_cast<int>(copied));
}

// The physical reference of an initial copy, one load of the same rows into
// an empty keyed table: psql's \copy of a CSV export into PostgreSQL, an
// INSERT ... SELECT into SQLite in the order the job reads the rows in:
// bench_src in watermark order for the incremental job, bench_src_full in
// key order for the full job. Its seconds.
struct Reference {
  const char* name;
  std::string csv;  // PostgreSQL: the export \copy reads
  const PgServer* server = nullptr;
  std::string sourceFile;  // SQLite: the source's file when the target is another
  double Load(SQLHDBC target, long rows, bool full = false) const {
    double s = 0;
    if (server) {
      MakeTarget(target, "bench_dst_ref");
      s = TimeCommand("psql -q -h '" + server->socket + "' -p " + server->port +
                      " -U postgres -d tqtest -c \"\\copy bench_dst_ref FROM '" + csv + "' WITH (FORMAT csv)\"");
    } else {
      MakeTarget(target, "bench_dst_ref");
      const std::string table = full ? "bench_src_full" : "bench_src";
      const std::string from = sourceFile.empty() ? table : "bench_ref_src." + table;
      if (!sourceFile.empty()) bench::Exec(target, "ATTACH DATABASE '" + sourceFile + "' AS bench_ref_src");
      auto start = std::chrono::steady_clock::now();
      bench::Exec(target, "INSERT INTO bench_dst_ref SELECT id, qty, name, code, changed, memo FROM " + from +
                              (full ? " ORDER BY id" : " ORDER BY changed"));
      s = Seconds(start);
      if (!sourceFile.empty()) bench::Exec(target, "DETACH DATABASE bench_ref_src");
    }
    if (s < 0 || bench::CountRows(target, "bench_dst_ref") != rows)
      throw std::runtime_error(std::string(name) + " did not load every row");
    bench::Exec(target, "DROP TABLE bench_dst_ref");
    return s;
  }
};

// A full (not incremental) job compares every row, long text included,
// and writes none when nothing changed: in each round its initial copy into
// an empty target, then its run with no change. `incrementalInitial` is the
// incremental job's initial copy (0 when it was not measured).
void BenchFull(SQLHDBC source, SQLHDBC target, const std::string& label, const std::string& targetDsn, long rows,
               int rounds, double incrementalInitial, const Reference& reference) {
  const std::string owner = targetDsn.rfind("bench_pg", 0) == 0 ? "public." : "";
  // Processor time beside the wall-clock time: on a shared machine it
  // varies less from run to run.
  std::vector<double> initialTimes, unchangedTimes, initialCpu, unchangedCpu, referenceTimes;
  long peakKb = 0;
  for (int round = 0; round < rounds; ++round) {
    referenceTimes.push_back(reference.Load(target, rows, true));
    const std::string full = "Bench" + label + "Full" + std::to_string(round);
    MakeTarget(target, "bench_dst_full");
    SaveJob(full, targetDsn, owner + "bench_dst_full", false, "bench_src_full");
    JobRun fullInitial = RunJob(full);
    if (fullInitial.written != rows)
      throw std::runtime_error(label + ": the full copy wrote " + std::to_string(fullInitial.written) + " rows");
    // The benchmark's own connections keep the SQLite files open, so the
    // checkpoint that the copy's last connection would have made on closing
    // is made here: the run with no change reads the tables, not the
    // write-ahead log the copy grew while it read and wrote one file.
    Checkpoint(source, label);
    if (owner.empty() && target != source) Checkpoint(target, label);
    JobRun fullUnchanged = RunJob(full);
    if (fullUnchanged.written != 0)
      throw std::runtime_error(label + ": a full run with no change wrote " + std::to_string(fullUnchanged.written));
    initialTimes.push_back(fullInitial.seconds);
    unchangedTimes.push_back(fullUnchanged.seconds);
    initialCpu.push_back(fullInitial.cpuSeconds);
    unchangedCpu.push_back(fullUnchanged.cpuSeconds);
    peakKb = std::max({peakKb, fullInitial.peakKb, fullUnchanged.peakKb});
  }
  const double initial = Median(initialTimes), unchanged = Median(unchangedTimes);
  std::printf("%-18s full job, %d rounds: initial min %.3f s median %.3f s | no change min %.3f s median %.3f s "
              "(%.1f%% of its initial",
              label.c_str(), rounds, Min(initialTimes), initial, Min(unchangedTimes), unchanged,
              100 * unchanged / initial);
  if (incrementalInitial > 0) std::printf(", %.1f%% of the incremental initial", 100 * unchanged / incrementalInitial);
  std::printf(") | processor time median: initial %.3f s, no change %.3f s (%.1f%%) | peak RSS %.1f MB\n",
              Median(initialCpu), Median(unchangedCpu), 100 * Median(unchangedCpu) / Median(initialCpu),
              peakKb / 1024.0);
  std::printf("%-18s full job's initial copy against %s: min %.3f s median %.3f s | kernel median / its median "
              "%.2f, kernel min / its min %.2f\n",
              "", reference.name, Min(referenceTimes), Median(referenceTimes), initial / Median(referenceTimes),
              Min(initialTimes) / Min(referenceTimes));
}

void Bench(SQLHDBC source, SQLHDBC target, const std::string& label, const std::string& targetDsn, bool sameStore,
           long rows, int rounds, const PgServer* server, const std::string& sqliteFile, const std::string& dir,
           bool fullOnly, bool incrementalOnly) {
  Reference reference;
  reference.name = server ? "psql \\copy of a CSV export" : "INSERT ... SELECT in the job's order";
  if (server) {
    reference.server = server;
    reference.csv = dir + "/bench_src.csv";
    ExportCsv(source, reference.csv);
  } else if (!sameStore) {
    reference.sourceFile = sqliteFile;
  }
  if (fullOnly) {
    BenchFull(source, target, label, targetDsn, rows, rounds, 0, reference);
    return;
  }
  const std::string owner = targetDsn.rfind("bench_pg", 0) == 0 ? "public." : "";
  // Rounds alternate which copy goes first, so that neither always meets a
  // warm or a cold cache; the reference load opens each.
  std::vector<double> plainTimes, kernelTimes, referenceTimes;
  long peakKb = 0;
  std::string job;
  for (int round = 0; round < rounds; ++round) {
    if (!incrementalOnly) referenceTimes.push_back(reference.Load(target, rows));
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == (round % 2 == 0)) {
        if (incrementalOnly) continue;
        MakeTarget(target, "bench_dst_plain");
        auto start = std::chrono::steady_clock::now();
        long copied = sameStore ? bench::PlainCopy(source) : bench::CrossCopy(source, target, "bench_dst_plain");
        plainTimes.push_back(Seconds(start));
        if (copied != rows) throw std::runtime_error(label + ": the plain loop copied " + std::to_string(copied));
      } else {
        job = "Bench" + label + "R" + std::to_string(round);
        MakeTarget(target, "bench_dst_kernel");
        SaveJob(job, targetDsn, owner + "bench_dst_kernel");
        JobRun run = RunJob(job);
        if (run.written != rows || bench::CountRows(target, "bench_dst_kernel") != rows)
          throw std::runtime_error(label + ": the initial copy wrote " + std::to_string(run.written) + " rows");
        kernelTimes.push_back(run.seconds);
        peakKb = std::max(peakKb, run.peakKb);
      }
    }
  }
  const double initial = Median(kernelTimes);
  std::printf("%-18s rows %ld, %d rounds: initial copy kernel min %.3f s median %.3f s | plain loop min %.3f s median "
              "%.3f s | plain / kernel %.2f | kernel peak RSS %.1f MB\n",
              label.c_str(), rows, rounds, Min(kernelTimes), initial, Min(plainTimes), Median(plainTimes),
              Median(plainTimes) / initial, peakKb / 1024.0);
  if (!incrementalOnly)
    std::printf("%-18s %s: min %.3f s median %.3f s | kernel median / its median %.2f, kernel min / its min %.2f\n", "",
                reference.name, Min(referenceTimes), Median(referenceTimes), initial / Median(referenceTimes),
                Min(kernelTimes) / Min(referenceTimes));
  if (server && !incrementalOnly) ExternalLoads(target, *server, sqliteFile, initial, dir);

  // Each incremental run R times: with no change (the same run each time),
  // then after 1% of the rows changed and after 1,000 rows changed, each
  // round with stamps of its own.
  struct Runs {
    std::vector<double> seconds;
    long written = -1;
    long peakKb = 0;
    void Add(const JobRun& run) {
      seconds.push_back(run.seconds);
      if (written >= 0 && written != run.written) throw std::runtime_error("a repeated run wrote another count");
      written = run.written;
      peakKb = std::max(peakKb, run.peakKb);
    }
  } none, changed, thousand, single;
  for (int round = 0; round < rounds; ++round) none.Add(RunJob(job));
  for (int round = 0; round < rounds; ++round) {
    const std::string day = std::to_string(10 + round);
    bench::Exec(source, "UPDATE bench_src SET name = 'changed" + day + "', changed = '2001-06-" + day +
                            " 00:00:00' WHERE id % 100 = 0");
    changed.Add(RunJob(job));
  }
  for (int round = 0; round < rounds; ++round) {
    const std::string day = std::to_string(10 + round);
    bench::Exec(source, "UPDATE bench_src SET name = 'again" + day + "', changed = '2001-07-" + day +
                            " 00:00:00' WHERE id < 1000");
    thousand.Add(RunJob(job));
  }
  // The runs with no change above re-read every row that holds the
  // watermark's own stamp (the bound is inclusive, so rows stamped in the
  // same second after a run are not missed); the source's stamps repeat
  // every 840 rows, so that is one row in 840 of the table. Once one row
  // holds the latest stamp, as in a table stamped by its changes, a run
  // with no change re-reads that row alone.
  bench::Exec(source, "UPDATE bench_src SET changed = '2001-08-01 00:00:00' WHERE id = 1");
  if (RunJob(job).written != 1) throw std::runtime_error("the run after one row changed did not write it");
  for (int round = 0; round < rounds; ++round) single.Add(RunJob(job));
  auto show = [&](const char* what, const Runs& r) {
    std::printf("%s: %ld rows min %.3f s median %.3f s (%.1f%% of initial)", what, r.written, Min(r.seconds),
                Median(r.seconds), 100 * Median(r.seconds) / initial);
  };
  std::printf("%-18s ", "");
  show("no change", none);
  std::printf(" | ");
  show("1% changed", changed);
  std::printf(" | ");
  show("1,000 changed", thousand);
  std::printf(" | ");
  show("no change, latest stamp on one row", single);
  std::printf(" | peak RSS %.1f MB\n", std::max({none.peakKb, changed.peakKb, thousand.peakKb, single.peakKb}) / 1024.0);
  bench::Exec(source, "UPDATE bench_src SET changed = '2000-01-01 00:00:00' WHERE id % 100 = 0 OR id < 1000");

  if (!incrementalOnly) BenchFull(source, target, label, targetDsn, rows, rounds, initial, reference);
}

}  // namespace

int main(int argc, char** argv) {
  // Each figure shows as soon as it is measured, also when the output is a file.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  long rows = 100000;
  int rounds = 3;
  bool fullOnly = false, incrementalOnly = false, postgresOnly = false, sqliteOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) {
      rows = std::atol(argv[++i]);
    } else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--full-only")) {
      fullOnly = true;
    } else if (!std::strcmp(argv[i], "--incremental-only")) {
      incrementalOnly = true;
    } else if (!std::strcmp(argv[i], "--postgres-only")) {
      postgresOnly = true;
    } else if (!std::strcmp(argv[i], "--sqlite-only")) {
      sqliteOnly = true;
    } else {
      std::fprintf(stderr, "usage: bench_replicate [--rows N] [--rounds R] [--full-only | --incremental-only] "
                           "[--postgres-only | --sqlite-only]\n");
      return 2;
    }
  }
  std::string port;
  std::string socket = bench::FindPgSocket(port);
  bench::SetUpOdbc(socket, port);
  const std::string dir = fs::path(std::getenv("ODBCINI")).parent_path().string();
  const std::string sqliteFile = dir + "/bench.sqlite";
  // State (registry, catalog) lives in a directory of this run only.
  std::string home = fs::temp_directory_path().string() + "/tqbench-home-XXXXXX";
  if (!mkdtemp(home.data())) return 1;
  bench::RemoveOnSignal(home);
  setenv("TQ_HOME", home.c_str(), 1);
  {
    // The copies' data sources and the catalog: the same sync settings,
    // and results stepped through (SQLite) or read through a cursor
    // (PostgreSQL) as they are fetched.
    std::ofstream ini(std::getenv("ODBCINI"), std::ios::app);
    const char* lite = "Timeout=5000\nSyncPragma=off\nJournalMode=WAL\nStepAPI=1\n\n";
    ini << "[bench_cat]\nDriver=SQLite3\nDatabase=" << home << "/catalog.sqlite\n" << lite;
    ini << "[bench_sqlite_k]\nDriver=SQLite3\nDatabase=" << sqliteFile << "\n" << lite;
    ini << "[bench_sqlite_t]\nDriver=SQLite3\nDatabase=" << dir << "/bench_target.sqlite\n" << lite;
    if (!socket.empty())
      ini << "[bench_pg_k]\nDriver=PostgreSQL\nServername=" << socket << "\nPort=" << port
          << "\nDatabase=tqtest\nUsername=postgres\nUseServerSidePrepare=1\nUseDeclareFetch=1\nFetch=1000\n\n";
  }
  benchjob::UseCatalogDataSource("bench_cat");
  // BENCH_INSERT_ARRAY_SIZE=N: the rows of the kernel's insert arrays (the
  // server's InsertArraySize setting), for measuring array sizes.
  if (const char* size = std::getenv("BENCH_INSERT_ARRAY_SIZE"); size && *size)
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "InsertArraySize", std::atol(size));

  int rc = 0;
  SQLHENV env = SQL_NULL_HENV;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  try {
    {
      SQLHDBC fill = bench::Connect(env, "bench_sqlite");
      bench::MakeTables(fill, rows, false);
      bench::Exec(fill, "CREATE INDEX bench_src_changed ON bench_src (changed)");
      bench::Exec(fill, "DROP TABLE IF EXISTS bench_src_full");
      bench::Exec(fill, std::string("CREATE TABLE bench_src_full ") + kFullSourceColumns);
      bench::Exec(fill, "INSERT INTO bench_src_full SELECT * FROM bench_src ORDER BY id");
      SQLDisconnect(fill);
      SQLFreeHandle(SQL_HANDLE_DBC, fill);
    }
    SQLHDBC lite = bench::Connect(env, "bench_sqlite_k");
    // From a million rows on, the SQLite target is a file of its own: a job
    // that reads and writes one file keeps its readers' snapshots open while
    // it commits, so the write-ahead log cannot be checkpointed and grows
    // with every row written.
    const bool ownTargetFile = rows >= 1000000;
    SQLHDBC liteTarget = ownTargetFile ? bench::Connect(env, "bench_sqlite_t") : lite;
    if (!postgresOnly)
      Bench(lite, liteTarget, "SQLite->SQLite", ownTargetFile ? "bench_sqlite_t" : "bench_sqlite_k", !ownTargetFile,
            rows, rounds, nullptr, sqliteFile, dir, fullOnly, incrementalOnly);
    if (ownTargetFile) {
      SQLDisconnect(liteTarget);
      SQLFreeHandle(SQL_HANDLE_DBC, liteTarget);
    }
    if (!socket.empty() && !sqliteOnly) {
      SQLHDBC pg = bench::Connect(env, "bench_pg_k");
      PgServer server{socket, port};
      Bench(lite, pg, "SQLite->PostgreSQL", "bench_pg_k", false, rows, rounds, &server, sqliteFile, dir, fullOnly,
            incrementalOnly);
      for (const char* t : {"bench_dst_plain", "bench_dst_kernel", "bench_dst_full"}) bench::Exec(pg, std::string("DROP TABLE IF EXISTS ") + t);
      SQLDisconnect(pg);
      SQLFreeHandle(SQL_HANDLE_DBC, pg);
    } else if (!sqliteOnly) {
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
