// bench_replicate_notes [--rows N]
// One-way incremental jobs run through the kernel between SQLite and a Notes
// database on N rows: SQLite into a Notes form (by a timestamp column) and
// that form back into SQLite (by the documents' modification time), each
// with the initial copy, a run with no change and one after 1% of the rows
// changed (SQLite into Notes: and another 1%, once the Notes layer has the
// keys of the lookup item), beside a plain copy of the same rows through the
// Notes layer's own API (documents created or read item by item, rows moved by unixODBC),
// and the same three runs SQLite to SQLite through the kernel on the same
// rows beside the plain unixODBC copy loop, as the figures to compare with.
// The Notes layer first: the ODBC headers define names it declares itself.
#include "platform/notes/notesapi.h"
#include "platform/notes/fixtures.h"
#include "platform/notes/lnnotes.h"

#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench/odbc_copy/bench_env.h"
#include "bench/replicate/bench_job.h"
#include "bench/odbc_copy/copy.h"
#include "catalog/tqsyscats.h"
#include "catalog/tqsysfield.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysreplica.h"
#include "kernel/log/tqlog.h"
#include "kernel/tqkernel.h"
#include "platform/registry/registry.h"

using namespace tqnotes;

namespace {

namespace fs = std::filesystem;

// Read from the steady clock, so a change of the system time during a run can't distort a figure.
double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One name serves three uses: main creates the database under it, OpenNotes opens it, and the
// Notes link in the catalog points the kernel at it.
const char* kNsf = "nbench.nsf";
// Shared by the source table and the tables the kernel writes, so both sides have the same
// columns. It declares no key; the targets get a unique index on id of their own.
const char* kColumns = "(id integer, qty integer, name varchar(60), code varchar(20), changed timestamp)";

struct Column {
  const char* name;
  short type, length, key;
};
// Names and lengths follow kColumns, so a column changed there must be changed here too. Only id
// is marked as key, and Fill gives each row a different one.
const Column kJobColumns[] = {
    {"id", 4, 10, 1}, {"qty", 4, 10, 0}, {"name", 12, 60, 0}, {"code", 12, 20, 0}, {"changed", 11, 19, 0}};

// The job between two of the links, its columns and its incremental column
// on the side read.
void SaveJob(const std::string& job, const char* sourceLink, const std::string& source, const char* targetLink,
             const std::string& target, const char* incremental, short incrementalType) {
  CTQSysCats cats;
  if (cats.Open(TQ_CONN_ODBC, TQ_SYSCAT_PROGRAM_SERVER) != 0) throw std::runtime_error(cats.GetNativeErrorText());
  cats.ReadReplications();
  CTQSysLink lite, liteTarget, notes;
  lite.LinkName = "NBenchLite";
  liteTarget.LinkName = "NBenchLiteTarget";
  // Both SQLite links lead to the same data source, so the SQLite to SQLite job reads and writes
  // one database under two link names.
  for (CTQSysLink* l : {&lite, &liteTarget}) {
    l->DataSourceName = "bench_sqlite";
    l->ConnectionType = TQ_CONN_ODBC;
    l->ODBCType = TQ_ODBC_DSN;
  }
  notes.LinkName = "NBenchNotes";
  notes.DatabaseName = kNsf;
  notes.ConnectionType = TQ_CONN_NOTES;
  // SaveJob runs once for each of the three jobs against one catalog, so a link that is already
  // there must not be inserted again. A null m_links counts as holding no links.
  for (CTQSysLink* l : {&lite, &liteTarget, &notes})
    if (!cats.m_links || !cats.m_links->Find<CTQSysLink>(l->LinkName.c_str())) l->Insert(&cats);
  std::vector<benchjob::Column> fields;
  // The name is passed twice because a column is called the same on both sides.
  for (const Column& c : kJobColumns) fields.push_back({c.name, c.name, c.type, c.length, c.key});
  // The incremental column need not be among the job's fields: the job out of Notes passes
  // $Modified, which kJobColumns doesn't have.
  benchjob::SaveOneWayJob(cats, job, sourceLink, source, targetLink, target, fields, {incremental, incrementalType, 19});
  cats.Close();
}

// Each run overwrites `written`, so a caller that needs a count later must copy it before the next
// run, as is done with `none`.
double RunJob(const std::string& job, long& written) { return benchjob::RunInProcess(job, written); }


// The database must exist already: main creates it before Bench calls this. Open is tried only
// when the session found the database.
LNDatabase OpenNotes() {
  LNNotesSession session;
  LNDatabase db;
  if (session.GetDatabase(kNsf, &db) != LNNOERROR || db.Open() != LNNOERROR)
    throw std::runtime_error("the Notes database does not open");
  return db;
}

// A failed search counts as 0. As main keeps the rows at 100 or more, the caller's comparison with
// the row count then fails and the benchmark stops. The form name goes into the formula between
// quotes, so it must contain none.
long CountForm(const LNDatabase& db, const std::string& form) {
  LNNoteArray notes;
  LNSTATUS s = db.Search(LNFormula("Form = \"" + form + "\""), &notes);
  return s == LNNOERROR ? long(notes.GetCount()) : 0;
}

// Builds the source anew with ids 1 to `rows`. The index on changed serves the incremental
// selection, and the single transaction spares a commit for each batch.
void Fill(SQLHDBC lite, long rows) {
  bench::Exec(lite, "DROP TABLE IF EXISTS nbench_src");
  bench::Exec(lite, std::string("CREATE TABLE nbench_src ") + kColumns);
  bench::Exec(lite, "CREATE INDEX nbench_src_changed ON nbench_src (changed)");
  bench::Exec(lite, "BEGIN");
  // Batches of 500 rows to a statement; 1,200 rows give batches starting at 1, 501 and 1001, the
  // last with 200 rows.
  for (long start = 1; start <= rows; start += 500) {
    std::string values;
    for (long i = start; i < start + 500 && i <= rows; ++i) {
      char changed[32];
      // Row i is stamped i seconds after the start of 2000, so no two rows share a stamp: row
      // 90000 gets day 1 + 1, hour 25 % 24 = 1, minute 1500 % 60 = 0, that is 2000-01-02 01:00:00.
      // The updates made later use stamps in 2001, past all of these.
      std::snprintf(changed, sizeof changed, "2000-01-%02ld %02ld:%02ld:%02ld", 1 + i / 86400, i / 3600 % 24,
                    i / 60 % 60, i % 60);
      values += (values.empty() ? "(" : ",(") + std::to_string(i) + "," + std::to_string(i % 97) + ",'name " +
                std::to_string(i) + "','C" + std::to_string(i % 1000) + "','" + changed + "')";
    }
    bench::Exec(lite, "INSERT INTO nbench_src VALUES " + values);
  }
  bench::Exec(lite, "COMMIT");
}

void Check(SQLRETURN rc, SQLHSTMT st, const char* what) { bench::Check(rc, SQL_HANDLE_STMT, st, what); }

// SQLite rows into new documents of a form, item by item.
long PlainIntoNotes(SQLHDBC lite, LNDatabase& db, const std::string& form) {
  SQLHSTMT st;
  SQLAllocHandle(SQL_HANDLE_STMT, lite, &st);
  Check(SQLExecDirect(st, (SQLCHAR*)"SELECT id, qty, name, code, changed FROM nbench_src", SQL_NTS), st, "select");
  SQLINTEGER id = 0, qty = 0;
  // Room for the 60 and 20 characters of the columns and the terminating zero.
  char name[64], code[24];
  SQL_TIMESTAMP_STRUCT changed{};
  // ODBC fills these at each fetch, but they aren't consulted: Fill leaves no column null.
  SQLLEN l[5];
  SQLBindCol(st, 1, SQL_C_SLONG, &id, 0, &l[0]);
  SQLBindCol(st, 2, SQL_C_SLONG, &qty, 0, &l[1]);
  SQLBindCol(st, 3, SQL_C_CHAR, name, sizeof name, &l[2]);
  SQLBindCol(st, 4, SQL_C_CHAR, code, sizeof code, &l[3]);
  SQLBindCol(st, 5, SQL_C_TYPE_TIMESTAMP, &changed, 0, &l[4]);
  long n = 0;
  // Each fetch overwrites the bound variables, so a row must be turned into its document before
  // the next fetch.
  while (SQL_SUCCEEDED(SQLFetch(st))) {
    LNDocument doc;
    if (db.CreateDocument(&doc) != LNNOERROR) throw std::runtime_error("document not created");
    doc.SetForm(form);
    LNNumbers number;
    number.SetValue(id);
    doc.CreateItem("id", number.ToItem("id"));
    number.SetValue(qty);
    doc.CreateItem("qty", number.ToItem("qty"));
    LNText text;
    text.SetValue(name);
    doc.CreateItem("name", text.ToItem("name"));
    text.SetValue(code);
    doc.CreateItem("code", text.ToItem("code"));
    LNDatetime t;
    // The order is month, day, year, unlike the fields of the ODBC structure. The fraction of a
    // second is not carried over; the source's stamps are whole seconds.
    t.SetDate(changed.month, changed.day, changed.year);
    t.SetTime(changed.hour, changed.minute, changed.second);
    LNDatetimes times;
    times.SetValue(t);
    doc.CreateItem("changed", times.ToItem("changed"));
    // The items reach the database only here, so the save is part of the time measured for each
    // row.
    if (doc.Save() != LNNOERROR) throw std::runtime_error("document not saved");
    ++n;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return n;
}

// The documents of a form into SQLite rows, read item by item.
long PlainFromNotes(LNDatabase& db, const std::string& form, SQLHDBC lite, const std::string& table) {
  // The plain table takes four columns and leaves out changed, while the kernel's job back into
  // SQLite moves all five.
  bench::Exec(lite, "DROP TABLE IF EXISTS " + table);
  bench::Exec(lite, "CREATE TABLE " + table + " (id integer, qty integer, name varchar(60), code varchar(20))");
  SQLHSTMT st;
  SQLAllocHandle(SQL_HANDLE_STMT, lite, &st);
  // The joined string is a temporary that lives until the end of this statement, long enough for
  // SQLPrepare to read it.
  Check(SQLPrepare(st, (SQLCHAR*)("INSERT INTO " + table + " VALUES (?,?,?,?)").c_str(), SQL_NTS), st, "prepare");
  SQLINTEGER id = 0, qty = 0;
  char name[64], code[24];
  // SQL_NTS has the driver measure each text up to its terminating zero at every execute, so texts
  // of differing length need no new binding. The zero marks the numbers as not null.
  SQLLEN nts = SQL_NTS, zero = 0;
  // Parameters are bound by address once, and SQLExecute reads whatever the variables hold at that
  // moment. The variables must therefore stay in place until the statement is freed.
  SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &zero);
  SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &qty, 0, &zero);
  SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, name, sizeof name, &nts);
  SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, code, sizeof code, &nts);
  LNNoteArray notes;
  db.Search(LNFormula("Form = \"" + form + "\""), &notes);
  long n = 0;
  // Takes the first value of the item. The buffer is emptied first, so a missing item or an empty
  // list gives an empty text instead of the previous document's; a text too long is cut to fit.
  auto text = [](LNDocument& doc, const char* item, char* out, size_t size) {
    LNItem value;
    out[0] = 0;
    if (doc.GetItem(item, &value) == LNNOERROR) {
      LNText t(value);
      if (t.GetCount()) std::snprintf(out, size, "%s", t[0].c_str());
    }
  };
  // A missing item or an empty list gives 0, not null, and a fraction is cut off. Both returns
  // must be of type int, or the lambda's return type can't be deduced.
  auto number = [](LNDocument& doc, const char* item) {
    LNItem value;
    if (doc.GetItem(item, &value) != LNNOERROR) return 0;
    LNNumbers n(value);
    return n.GetCount() ? int(n[0]) : 0;
  };
  for (LNINT i = 0; i < notes.GetCount(); ++i) {
    LNDocument& doc = notes[i];
    if (doc.Open() != LNNOERROR) throw std::runtime_error("document does not open");
    id = number(doc, "id");
    qty = number(doc, "qty");
    text(doc, "name", name, sizeof name);
    text(doc, "code", code, sizeof code);
    // The values are already in the bound buffers, so the document can be closed before the
    // insert.
    doc.Close();
    Check(SQLExecute(st), st, "insert");
    ++n;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return n;
}

// Times are in seconds. The ratio divides the plain time by the kernel's, so above 1 the kernel is
// faster: plain 2 s against initial 4 s prints 0.50. The later runs are shown as a share of the
// initial copy: 0.5 s of 4 s is 12.5%.
void Report(const char* label, long rows, long plainRows, double plain, double initial, long none, double unchanged,
            long changedRows, double changed) {
  std::printf("%-16s rows %ld  plain %9.0f rows/s | kernel initial %9.0f rows/s (ratio %.2f)\n", label, rows,
              plainRows / plain, rows / initial, plain / initial);
  std::printf("%-16s no change: %ld rows in %.3f s (%.1f%% of initial) | 1%% changed: %ld rows in %.3f s (%.1f%% of "
              "initial)\n",
              "", none, unchanged, 100 * unchanged / initial, changedRows, changed, 100 * changed / initial);
}

// The same rows SQLite to SQLite through the kernel, beside the plain loop.
void BenchOdbc(SQLHDBC lite, long rows) {
  bench::Exec(lite, "DROP TABLE IF EXISTS nbench_odbc_plain");
  bench::Exec(lite, "CREATE TABLE nbench_odbc_plain (id integer, qty integer, name varchar(60), code varchar(20), "
                    "changed timestamp, memo text)");
  auto start = std::chrono::steady_clock::now();
  // The insert has six parameters but nbench_src has no memo column, so the select supplies NULL
  // as the sixth.
  long plainRows = bench::PlainCopy(lite, {"SELECT id, qty, name, code, changed, NULL FROM nbench_src",
                                           "INSERT INTO nbench_odbc_plain (id, qty, name, code, changed, memo) "
                                           "VALUES (?,?,?,?,?,?)"});
  double plain = Seconds(start);
  bench::Exec(lite, "DROP TABLE IF EXISTS nbench_odbc");
  bench::Exec(lite, std::string("CREATE TABLE nbench_odbc ") + kColumns);
  // Lets a row be found by its key without a scan, and makes a second insert of the same id fail.
  bench::Exec(lite, "CREATE UNIQUE INDEX nbench_odbc_id ON nbench_odbc (id)");
  SaveJob("NBenchOdbc", "NBenchLite", "nbench_src", "NBenchLiteTarget", "nbench_odbc", "changed", 11);
  long written = 0;
  double initial = RunJob("NBenchOdbc", written);
  // The first count is the kernel's own, the second comes from the table, so rows reported but not
  // stored are noticed too.
  if (written != rows || bench::CountRows(lite, "nbench_odbc") != rows)
    throw std::runtime_error("SQLite->SQLite: the initial copy wrote " + std::to_string(written) + " rows");
  double unchanged = RunJob("NBenchOdbc", written);
  long none = written;
  // The stamp has to be later than 2001-06-02, which Bench has already put into this source; the
  // initial copy above has read those rows, and an earlier stamp would not stand out as a change.
  bench::Exec(lite, "UPDATE nbench_src SET name = 'changed again', changed = '2001-07-01 00:00:00' WHERE id % 100 = 0");
  double changed = RunJob("NBenchOdbc", written);
  if (written != rows / 100)
    throw std::runtime_error("SQLite->SQLite: 1% changed wrote " + std::to_string(written) + " rows");
  Report("SQLite->SQLite", rows, plainRows, plain, initial, none, unchanged, written, changed);
}

void Bench(SQLHDBC lite, long rows) {
  LNDatabase db = OpenNotes();

  // SQLite into Notes.
  auto start = std::chrono::steady_clock::now();
  // A form name of its own keeps these documents out of CountForm's count and out of the copy
  // back, which both look at "Bench".
  long plainRows = PlainIntoNotes(lite, db, "Plain");
  double plain = Seconds(start);
  SaveJob("NBenchIn", "NBenchLite", "nbench_src", "NBenchNotes", "Bench", "changed", 11);
  long written = 0;
  double initial = RunJob("NBenchIn", written);
  if (written != rows || CountForm(db, "Bench") != rows)
    throw std::runtime_error("SQLite->Notes: the initial copy wrote " + std::to_string(written) + " rows");
  double unchanged = RunJob("NBenchIn", written);
  long none = written;
  // Ids run from 1 without gaps, so the multiples of 100 number exactly rows / 100 in whole
  // division: 250 rows have two, 100 and 200.
  bench::Exec(lite, "UPDATE nbench_src SET name = 'changed', changed = '2001-06-01 00:00:00' WHERE id % 100 = 0");
  double changed = RunJob("NBenchIn", written);
  if (written != rows / 100)
    throw std::runtime_error("SQLite->Notes: 1% changed wrote " + std::to_string(written) + " rows");
  Report("SQLite->Notes", rows, plainRows, plain, initial, none, unchanged, written, changed);
  // The first lookups by the key built the layer's keys of it; another 1%
  // shows a run once they are there.
  bench::Exec(lite, "UPDATE nbench_src SET name = 'changed twice', changed = '2001-06-02 00:00:00' WHERE id % 100 = 50");
  // The rows just updated end in 50, so none belongs to the first 1%, and their stamp is a day
  // past the newest one the previous run saw.
  double again = RunJob("NBenchIn", written);
  if (written != rows / 100)
    throw std::runtime_error("SQLite->Notes: another 1% changed wrote " + std::to_string(written) + " rows");
  std::printf("%-16s another 1%% changed: %ld rows in %.3f s (%.1f%% of initial)\n", "", written, again,
              100 * again / initial);
  // This changes the SQLite source again, which is harmless to the runs below: they read the
  // documents of the form, not nbench_src.
  BenchOdbc(lite, rows);

  // The kernel's form back into SQLite.
  start = std::chrono::steady_clock::now();
  // Reads the very documents the kernel's job reads next, so both copies start from the same data.
  plainRows = PlainFromNotes(db, "Bench", lite, "nbench_plain");
  plain = Seconds(start);
  bench::Exec(lite, "DROP TABLE IF EXISTS nbench_back");
  bench::Exec(lite, std::string("CREATE TABLE nbench_back ") + kColumns);
  bench::Exec(lite, "CREATE UNIQUE INDEX nbench_back_id ON nbench_back (id)");
  // Modification times of the documents lie before the first run's start.
  sleep(1);
  // The job goes by the time a document was last modified, so saving a document is enough to mark
  // it as changed.
  SaveJob("NBenchOut", "NBenchNotes", "Bench", "NBenchLite", "nbench_back", "$Modified", 11);
  initial = RunJob("NBenchOut", written);
  if (written != rows || bench::CountRows(lite, "nbench_back") != rows)
    throw std::runtime_error("Notes->SQLite: the initial copy wrote " + std::to_string(written) + " rows");
  // With this pause, the documents edited below get modification times at least a second after the
  // initial run ended.
  sleep(1);
  unchanged = RunJob("NBenchOut", written);
  none = written;
  {
    // The array lives in a block of its own, so its documents are released before the kernel's
    // next run.
    LNNoteArray notes;
    db.Search(LNFormula("Form = \"Bench\""), &notes);
    for (LNINT i = 0; i < notes.GetCount(); ++i) {
      notes[i].Open();
      LNItem id;
      // A document without a numeric id is passed over. Of the rest, id 300 is edited and id 350
      // is not, which leaves rows / 100 edited documents for the check after the run.
      if (notes[i].GetItem("id", &id) != LNNOERROR || LNNumbers(id).GetCount() == 0 ||
          long(LNNumbers(id)[0]) % 100 != 0) {
        // The skipped document is closed here because `continue` bypasses the Close at the end of
        // the loop.
        notes[i].Close();
        continue;
      }
      LNText t;
      t.SetValue("changed back");
      notes[i].CreateItem("name", t.ToItem("name"));
      // Saving moves the modification time the job selects by; the changed item keeps its old
      // value and plays no part in it.
      notes[i].Save();
      notes[i].Close();
    }
  }
  // Puts the saves at least a second before the start of the run that has to find them.
  sleep(1);
  changed = RunJob("NBenchOut", written);
  if (written != rows / 100)
    throw std::runtime_error("Notes->SQLite: 1% changed wrote " + std::to_string(written) + " rows");
  Report("Notes->SQLite", rows, plainRows, plain, initial, none, unchanged, written, changed);
  db.Close();
}

// The Notes ODBC driver under the data source the Notes driver reads its
// columns through, in the benchmark's own ini files.
void RegisterNotesOdbc() {
  // Without TQ_BUILD_DIR the library is looked for beside the program's own directory: a program
  // at /b/bench/x gives /b/lib/libtqnsqln4.so. fs::canonical resolves the link in /proc to the
  // real path first.
  std::string lib;
  if (const char* build = std::getenv("TQ_BUILD_DIR")) {
    lib = std::string(build) + "/lib/libtqnsqln4.so";
  } else {
    lib = (fs::canonical("/proc/self/exe").parent_path().parent_path() / "lib/libtqnsqln4.so").string();
  }
  // Needs ODBCSYSINI and ODBCINI to be set, so main calls SetUpOdbc first. Appending keeps what
  // the files already hold, and each temporary stream is closed at the end of its statement, so
  // the entries are on file before a connection looks for them.
  std::ofstream(std::string(std::getenv("ODBCSYSINI")) + "/odbcinst.ini", std::ios::app)
      << "\n[TQ Lotus Notes Driver]\nDriver=" << lib << "\nSetup=" << lib << "\n\n";
  std::ofstream(std::getenv("ODBCINI"), std::ios::app) << "[TQ Lotus Notes]\nDriver=TQ Lotus Notes Driver\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 100000;
  for (int i = 1; i < argc; ++i) {
    // A --rows with no number after it fails this test and ends in the usage message. Text that is
    // no number reads as 0 and is raised to the minimum below.
    if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) {
      rows = std::atol(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: bench_replicate_notes [--rows N]\n");
      return 2;
    }
  }
  // With fewer than 100 rows, 1% would round down to none and the runs after a change would have
  // nothing to copy.
  if (rows < 100) rows = 100;
  bench::SetUpOdbc("", "");
  RegisterNotesOdbc();
  // State (registry, catalog, Notes data directory) lives in a directory of
  // this run only.
  std::string home = fs::temp_directory_path().string() + "/tqnbench-home-XXXXXX";
  // mkdtemp writes the final name over the X's in the string's own buffer, so `home` holds the
  // real directory from here on.
  if (!mkdtemp(home.data())) return 1;
  bench::RemoveOnSignal(home);
  // Set before NotesInit and before the catalog is first opened, so that their state goes into
  // this directory.
  setenv("TQ_HOME", home.c_str(), 1);
  std::ofstream(std::getenv("ODBCINI"), std::ios::app)
      << "[bench_cat]\nDriver=SQLite3\nDatabase=" << home << "/catalog.sqlite\nTimeout=5000\n\n";
  benchjob::UseCatalogDataSource("bench_cat");
  if (NotesInit() != NOERROR) {
    std::fprintf(stderr, "bench_replicate_notes: the Notes layer does not start\n");
    return 1;
  }

  int rc = 0;
  SQLHENV env = SQL_NULL_HENV;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  // The version has to be set before any connection is allocated on the environment.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  try {
    DBHANDLE created = fx::Database(kNsf, "Benchmark");
    if (!created) throw std::runtime_error("the Notes database is not created");
    // Only the creation is wanted here; OpenNotes opens the database again by name, through the
    // classes the benchmark uses.
    NSFDbClose(created);
    SQLHDBC lite = bench::Connect(env, "bench_sqlite");
    Fill(lite, rows);
    Bench(lite, rows);
    SQLDisconnect(lite);
    SQLFreeHandle(SQL_HANDLE_DBC, lite);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_replicate_notes: %s\n", e.what());
    rc = 1;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  // The Notes layer is shut down before the directory that holds its data is removed.
  NotesTerm();
  bench::CleanUpOdbc();
  fs::remove_all(home);
  return rc;
}
