// bench_nochange [--rows N] [--rounds R]
// Runs with nothing to do through the kernel: one incremental job from an
// SQLite table of N rows into a Notes form, one into a message store folder
// and one into another SQLite table, each target a copy the job's initial
// copy made. R rounds, one run of each job per round in turn; each job's
// min and median, and the Notes and store medians beside SQLite's. Such a
// run reads the source's rows at its watermark (one row here), looks each
// up on the target and finds it equal; the emptiness check and the look-ups
// must cost the same at any N.
// The copies are made once per N (the initial copies take minutes at a
// million rows) and kept under TQ_BUILD_DIR/bench-cache/nochange-N (else
// under the temporary directory), with the catalog, the Notes data directory
// and the store; a later run at the same N starts from them. --rebuild makes
// them again.
// The Notes layer first: the ODBC headers define names it declares itself.
#include "platform/notes/notesapi.h"
#include "platform/notes/fixtures.h"
#include "platform/notes/lnnotes.h"
#include "platform/mapi/extended/fixtures.h"

#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/odbc_copy/bench_env.h"
#include "bench/replicate/bench_job.h"
#include "catalog/tqsyscats.h"
#include "catalog/tqsyslink.h"

namespace {

namespace fs = std::filesystem;

const char* kNsf = "ncbench.nsf";
const char* kColumns = "(id integer, qty integer, name varchar(60), code varchar(20), changed timestamp)";
const std::vector<benchjob::Column> kJobColumns = {
    {"id", "id", 4, 10, 1}, {"qty", "qty", 4, 10, 0}, {"name", "name", 12, 60, 0}, {"code", "code", 12, 20, 0}};
// The store's columns: properties of its own names.
const std::vector<benchjob::Column> kStoreColumns = {{"id", "BenchId", 4, 10, 1},
                                                     {"qty", "BenchQty", 4, 10, 0},
                                                     {"name", "Subject", 12, 60, 0},
                                                     {"code", "BenchCode", 12, 20, 0}};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

void Fill(SQLHDBC lite, long rows) {
  bench::Exec(lite, "DROP TABLE IF EXISTS nc_src");
  bench::Exec(lite, std::string("CREATE TABLE nc_src ") + kColumns);
  bench::Exec(lite, "BEGIN");
  for (long start = 1; start <= rows; start += 500) {
    std::string values;
    for (long i = start; i < start + 500 && i <= rows; ++i) {
      // One stamp per row, so the watermark's own stamp is one row's.
      char changed[32];
      std::snprintf(changed, sizeof changed, "2000-%02ld-%02ld %02ld:%02ld:%02ld", 1 + i / 2592000,
                    1 + i / 86400 % 30, i / 3600 % 24, i / 60 % 60, i % 60);
      values += (values.empty() ? "(" : ",(") + std::to_string(i) + "," + std::to_string(i % 97) + ",'name " +
                std::to_string(i) + "','C" + std::to_string(i % 1000) + "','" + changed + "')";
    }
    bench::Exec(lite, "INSERT INTO nc_src VALUES " + values);
  }
  bench::Exec(lite, "COMMIT");
  bench::Exec(lite, "CREATE INDEX nc_src_changed ON nc_src (changed)");
}

void SaveLinksAndJobs() {
  CTQSysCats cats;
  if (cats.Open(TQ_CONN_ODBC, TQ_SYSCAT_PROGRAM_SERVER) != 0) throw std::runtime_error(cats.GetNativeErrorText());
  cats.ReadReplications();
  CTQSysLink source, lite, notes, store;
  source.LinkName = "NcSource";
  source.DataSourceName = "nc_src";
  lite.LinkName = "NcLite";
  lite.DataSourceName = "nc_tgt";
  for (CTQSysLink* l : {&source, &lite}) {
    l->ConnectionType = TQ_CONN_ODBC;
    l->ODBCType = TQ_ODBC_DSN;
  }
  notes.LinkName = "NcNotes";
  notes.DatabaseName = kNsf;
  notes.ConnectionType = TQ_CONN_NOTES;
  store.LinkName = "NcStore";
  store.SessionName = "Bench";
  store.DatabaseName = "Orders";
  store.ConnectionType = TQ_CONN_EXCHANGE;
  for (CTQSysLink* l : {&source, &lite, &notes, &store})
    if (l->Insert(&cats) != 0) throw std::runtime_error("link not saved: " + cats.GetNativeErrorText());
  const benchjob::Incremental stamp{"changed", 11, 19};
  benchjob::SaveOneWayJob(cats, "NcIntoLite", "NcSource", "nc_src", "NcLite", "nc_tgt", kJobColumns, stamp);
  benchjob::SaveOneWayJob(cats, "NcIntoNotes", "NcSource", "nc_src", "NcNotes", "Bench", kJobColumns, stamp);
  benchjob::SaveOneWayJob(cats, "NcIntoStore", "NcSource", "nc_src", "NcStore", "IPM.Note", kStoreColumns, stamp);
  cats.Close();
}

// The Notes ODBC driver under the data source the Notes driver reads its
// columns through, in the benchmark's own ini files.
void RegisterNotesOdbc() {
  std::string lib;
  if (const char* build = std::getenv("TQ_BUILD_DIR")) {
    lib = std::string(build) + "/lib/libtqnsqln4.so";
  } else {
    lib = (fs::canonical("/proc/self/exe").parent_path().parent_path() / "lib/libtqnsqln4.so").string();
  }
  std::ofstream(std::string(std::getenv("ODBCSYSINI")) + "/odbcinst.ini", std::ios::app)
      << "\n[TQ Lotus Notes Driver]\nDriver=" << lib << "\nSetup=" << lib << "\n\n";
  std::ofstream(std::getenv("ODBCINI"), std::ios::app) << "[TQ Lotus Notes]\nDriver=TQ Lotus Notes Driver\n\n";
}

// The source, the three targets and the jobs, made by the kernel's initial
// copies into an empty SQLite table, Notes form and store folder.
void Build(SQLHENV env, const std::string& cache, long rows) {
  std::printf("building the copies of %ld rows under %s\n", rows, cache.c_str());
  SQLHDBC src = bench::Connect(env, "nc_src");
  Fill(src, rows);
  SQLDisconnect(src);
  SQLFreeHandle(SQL_HANDLE_DBC, src);
  SQLHDBC tgt = bench::Connect(env, "nc_tgt");
  bench::Exec(tgt, "DROP TABLE IF EXISTS nc_tgt");
  bench::Exec(tgt, std::string("CREATE TABLE nc_tgt ") + kColumns);
  bench::Exec(tgt, "CREATE UNIQUE INDEX nc_tgt_id ON nc_tgt (id)");
  SQLDisconnect(tgt);
  SQLFreeHandle(SQL_HANDLE_DBC, tgt);
  tqnotes::DBHANDLE created = tqnotes::fx::Database(kNsf, "Benchmark");
  if (!created) throw std::runtime_error("the Notes database is not created");
  tqnotes::NSFDbClose(created);
  std::string error;
  if (!tqmapix::fx::Profile("Bench", "", true, {{"Bench Store", "private", "bench.db", true}},
                            {"Bench", "/o=Bench/cn=bench", "EX", ""}, {}, false, error) ||
      !tqmapix::fx::Store("bench.db", "private", {"Top of Information Store\\Orders"}, {}, {}, error))
    throw std::runtime_error(error);
  SaveLinksAndJobs();
  for (const char* job : {"NcIntoLite", "NcIntoNotes", "NcIntoStore"}) {
    long written = 0;
    const double s = benchjob::RunInProcess(job, written);
    if (written != rows) throw std::runtime_error(std::string(job) + ": the initial copy wrote " + std::to_string(written));
    std::printf("%-14s initial copy %.1f s\n", job, s);
  }
  std::ofstream(cache + "/ready") << rows << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  long rows = 10000;
  int rounds = 5;
  bool rebuild = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) {
      rows = std::max(100L, std::atol(argv[++i]));
    } else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--rebuild")) {
      rebuild = true;
    } else {
      std::fprintf(stderr, "usage: bench_nochange [--rows N] [--rounds R] [--rebuild]\n");
      return 2;
    }
  }
  const char* build = std::getenv("TQ_BUILD_DIR");
  const std::string cache = (build && *build ? fs::path(build) / "bench-cache" : fs::temp_directory_path() / "tqbench-cache")
                                .string() + "/nochange-" + std::to_string(rows);
  const bool ready = !rebuild && fs::exists(cache + "/ready");
  if (!ready) {
    fs::remove_all(cache);
    fs::create_directories(cache + "/home");
  }
  bench::SetUpOdbc("", "");
  RegisterNotesOdbc();
  // State (registry, catalog, Notes data directory, profiles, the store)
  // lives with the copies.
  const std::string home = cache + "/home";
  setenv("TQ_HOME", home.c_str(), 1);
  {
    std::ofstream ini(std::getenv("ODBCINI"), std::ios::app);
    const char* lite = "Timeout=5000\nSyncPragma=off\nJournalMode=WAL\nStepAPI=1\n\n";
    ini << "[nc_cat]\nDriver=SQLite3\nDatabase=" << home << "/catalog.sqlite\n" << lite;
    ini << "[nc_src]\nDriver=SQLite3\nDatabase=" << cache << "/source.sqlite\n" << lite;
    ini << "[nc_tgt]\nDriver=SQLite3\nDatabase=" << cache << "/target.sqlite\n" << lite;
  }
  benchjob::UseCatalogDataSource("nc_cat");
  if (tqnotes::NotesInit() != tqnotes::NOERROR) {
    std::fprintf(stderr, "bench_nochange: the Notes layer does not start\n");
    return 1;
  }
  int rc = 0;
  SQLHENV env = SQL_NULL_HENV;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  try {
    if (!ready) Build(env, cache, rows);
    struct Target {
      const char* label;
      const char* job;
      std::vector<double> seconds;
      long written = 0;
    } targets[] = {{"SQLite->SQLite", "NcIntoLite", {}}, {"SQLite->Notes", "NcIntoNotes", {}},
                   {"SQLite->store", "NcIntoStore", {}}};
    for (int round = 0; round < rounds; ++round)
      for (Target& t : targets) {
        long written = 0;
        t.seconds.push_back(benchjob::RunInProcess(t.job, written));
        t.written = std::max(t.written, written);
      }
    const double lite = Median(targets[0].seconds);
    std::printf("rows %ld, %d rounds of a run with no change:\n", rows, rounds);
    for (const Target& t : targets)
      std::printf("%-16s min %.4f s median %.4f s (%ld rows written) | median / SQLite's %.2f\n", t.label,
                  Min(t.seconds), Median(t.seconds), t.written, Median(t.seconds) / lite);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_nochange: %s\n", e.what());
    rc = 1;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  tqnotes::NotesTerm();
  bench::CleanUpOdbc();
  return rc;
}
