// bench_replicate_exchange [--rows N]
// One-way incremental jobs run through the kernel between a message store
// folder and SQLite: N messages out of the store into a table, and the rows
// of a table back into another folder; for each the initial copy, a run with
// no change and a run after 1% changed. Beside them, in the same run, a
// plain copy loop through the messaging layer and unixODBC on the same data
// (contents table rows into prepared inserts, and selected rows into new
// messages). Prints times, rows per second and ratios.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "catalog/tqsyscats.h"
#include "catalog/tqsysfield.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysreplica.h"
#include "drivers/exchange/mapidil/exdatabase.h"
#include "drivers/exchange/mapidil/exsession.h"
#include "kernel/log/tqlog.h"
#include "kernel/tqkernel.h"
#include "platform/mapi/extended/fixtures.h"
#include "platform/registry/registry.h"
// The ODBC headers define BOOL as a macro: after the messaging layer's.
#include "bench/odbc_copy/bench_env.h"
#include "bench/replicate/bench_job.h"

namespace {

namespace fs = std::filesystem;
using namespace tqmapix;

// Measures replication between a message folder and SQLite in both directions, each beside a
// hand-written loop over the same data. The setup gives the run its own home directory, catalog
// source and profile, then the store, links and messages are made. Each job runs first as a full
// copy, then unchanged, then after an edit, and each run depends on the state the one before left.
// The way back takes its rows from the table the way out filled, so the order of the two halves
// matters. Errors travel as exceptions to main, which reports them and returns 1.
double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The result of f is dropped, so the lambdas passed in hand their row counts out through captured
// references.
template <class F>
double Timed(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return Seconds(start);
}

// FAILED is true for error codes only, so a success code that carries a warning passes.
void Must(HRESULT hr, const char* what) {
  if (FAILED(hr)) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(static_cast<long>(hr)));
}

// Subjects are the jobs' key and must be unique. The offset also keeps them equally long: 1 gives
// "order 1000001", with seven digits up to message 8999999.
std::string Subject(long i) { return "order " + std::to_string(1000000 + i); }
std::string Topic(long i) { return "customer " + std::to_string(i % 977) + " / line " + std::to_string(i); }

// A folder of the profile's default store, open for as long as it lives.
class Folder {
 public:
  // The session is opened first because the database object is built on it; the error text of both
  // steps is read from the session.
  explicit Folder(const std::string& path) : m_session(TQ_CONN_EXCHANGE, "Bench", "", "") {
    if (m_session.Open() != 0) throw std::runtime_error("no session: " + m_session.GetNativeErrorText());
    m_db = std::make_unique<CTQDatabaseEx>(&m_session, "", "", path.c_str());
    if (m_db->Open() != 0) throw std::runtime_error("no folder " + path + ": " + m_session.GetNativeErrorText());
  }
  // Takes things down in reverse: the database holds a pointer to the session, so it is closed and
  // destroyed before the session closes.
  ~Folder() {
    m_db->Close();
    m_db.reset();
    m_session.Close();
  }
  IMAPIFolder* get() const { return m_db->GetMAPIFolder(); }
  IMsgStore* store() const { return m_db->GetMAPIStore(); }

  void Add(const std::string& subject, const std::string& topic) {
    impl::Ref<IMessage> message;
    Must(get()->CreateMessage(nullptr, 0, message.put()), "CreateMessage");
    // SPropValue wants writable char pointers, so the strings are copied into locals that live
    // until SetProps has returned.
    std::string cls = "IPM.Note", s = subject, t = topic;
    SPropValue v[3] = {};
    v[0].ulPropTag = PR_MESSAGE_CLASS;
    v[0].Value.lpszA = cls.data();
    v[1].ulPropTag = PR_SUBJECT;
    v[1].Value.lpszA = s.data();
    v[2].ulPropTag = PR_CONVERSATION_TOPIC;
    v[2].Value.lpszA = t.data();
    Must(message->SetProps(3, v, nullptr), "SetProps");
    // Properties set on a new message reach the folder only once it is saved.
    Must(message->SaveChanges(0), "SaveChanges");
  }
  // use(entry id, subject, topic) for every message, in batches of rows.
  void Each(const std::function<void(const SBinary&, const char*, const char*)>& use) {
    impl::Ref<IMAPITable> table;
    Must(get()->GetContentsTable(0, table.put()), "GetContentsTable");
    // The order of the tags fixes the indexes used below: p[0] is the entry id, p[1] the subject,
    // p[2] the topic.
    SizedSPropTagArray<3> cols = {3, {PR_ENTRYID, PR_SUBJECT, PR_CONVERSATION_TOPIC}};
    Must(table->SetColumns(cols.get(), 0), "SetColumns");
    for (;;) {
      SRowSet* rows = nullptr;
      // Each call moves the table's cursor on, so the next one continues after the last row
      // returned; 1000 is an upper limit, and a shorter batch is not yet the end.
      Must(table->QueryRows(1000, 0, &rows), "QueryRows");
      const tqmapix::ULONG n = rows->cRows;
      for (tqmapix::ULONG k = 0; k < n; ++k) {
        const SPropValue* p = rows->aRow[k].lpProps;
        // A property the row lacks comes back with an error type in its tag; its union then holds
        // no string pointer, so the text becomes empty.
        auto text = [](const SPropValue& v) { return PROP_TYPE(v.ulPropTag) == PT_STRING8 ? v.Value.lpszA : ""; };
        use(p[0].Value.bin, text(p[1]), text(p[2]));
      }
      // Ids and strings given to use live in this row set, so a caller that needs them after its
      // callback returns must copy them. The empty last batch is freed too, which is why its count
      // was read beforehand.
      FreeProws(rows);
      if (n == 0) break;
    }
  }
  long Count() {
    long n = 0;
    Each([&](const SBinary&, const char*, const char*) { ++n; });
    return n;
  }

 private:
  CTQSessionEx m_session;
  std::unique_ptr<CTQDatabaseEx> m_db;
};

// The plain loop out of the store: contents table rows into prepared,
// automatically committed inserts, as the kernel's target runs.
long PlainOut(Folder& folder, SQLHDBC dbc) {
  // The caller times this whole function, so dropping, creating and preparing count towards the
  // plain figure.
  bench::Exec(dbc, "DROP TABLE IF EXISTS plain_out");
  bench::Exec(dbc, "CREATE TABLE plain_out (subject varchar(64), topic varchar(64))");
  SQLHSTMT st = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
  bench::Check(SQLPrepare(st, (SQLCHAR*)"INSERT INTO plain_out VALUES (?, ?)", SQL_NTS), SQL_HANDLE_STMT, st, "prepare");
  char subject[256], topic[256];
  // SQL_NTS stays in both indicators, so each execute takes the length from the string's
  // terminator.
  SQLLEN sl = SQL_NTS, tl = SQL_NTS;
  SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 64, 0, subject, sizeof subject, &sl);
  SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 64, 0, topic, sizeof topic, &tl);
  long n = 0;
  folder.Each([&](const SBinary&, const char* s, const char* t) {
    // The parameters are bound to these two arrays, so each row must be copied into them; text
    // beyond 255 characters is cut.
    std::snprintf(subject, sizeof subject, "%s", s);
    std::snprintf(topic, sizeof topic, "%s", t);
    bench::Check(SQLExecute(st), SQL_HANDLE_STMT, st, "insert");
    ++n;
  });
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return n;
}

// The plain loop into the store: selected rows into new messages.
long PlainBack(SQLHDBC dbc, Folder& folder) {
  SQLHSTMT st = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
  bench::Check(SQLExecDirect(st, (SQLCHAR*)"SELECT subject, topic FROM back_src", SQL_NTS), SQL_HANDLE_STMT, st,
               "select");
  char subject[256], topic[256];
  SQLLEN sl = 0, tl = 0;
  SQLBindCol(st, 1, SQL_C_CHAR, subject, sizeof subject, &sl);
  SQLBindCol(st, 2, SQL_C_CHAR, topic, sizeof topic, &tl);
  long n = 0;
  // Any unsuccessful fetch ends the loop; the caller compares the returned count with the rows it
  // expects.
  while (SQL_SUCCEEDED(SQLFetch(st))) {
    // For a NULL topic the buffer may still hold the previous row's text, so the indicator
    // decides.
    folder.Add(subject, tl == SQL_NULL_DATA ? "" : topic);
    ++n;
  }
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return n;
}

// The flag decides how where is read: as a folder of the "Bench" session for a store link, as a
// data source name for an ODBC link.
void SaveLink(CTQSysCats& cats, const std::string& name, bool store, const std::string& where) {
  CTQSysLink link;
  link.LinkName = name;
  if (store) {
    link.SessionName = "Bench";
    link.DatabaseName = where;
    link.ConnectionType = TQ_CONN_EXCHANGE;
    link.ODBCType = 0;
  } else {
    link.DataSourceName = where;
    link.ConnectionType = TQ_CONN_ODBC;
    link.ODBCType = TQ_ODBC_DSN;
  }
  if (link.Insert(&cats) != 0) throw std::runtime_error("link not saved: " + cats.GetNativeErrorText());
}

// Also describes the incremental column, for which only source, type and length are used.
struct Col {
  const char* source;
  const char* target;
  short type, length, key;
};

// Opens the catalog just for this job and closes it again before the job runs. Both link names
// must have been saved earlier.
void SaveJob(const std::string& job, const std::string& src, const std::string& srcTable, const std::string& tgt,
             const std::string& tgtTable, const std::vector<Col>& columns, const Col& incremental) {
  CTQSysCats cats;
  if (cats.Open(TQ_CONN_ODBC, TQ_SYSCAT_PROGRAM_SERVER) != 0) throw std::runtime_error(cats.GetNativeErrorText());
  cats.ReadReplications();
  std::vector<benchjob::Column> fields;
  for (const Col& c : columns) fields.push_back({c.source, c.target, c.type, c.length, c.key});
  benchjob::SaveOneWayJob(cats, job, src, srcTable, tgt, tgtTable, fields,
                          {incremental.source, incremental.type, incremental.length});
  cats.Close();
}


double RunJob(const std::string& job, long& written) { return benchjob::RunInProcess(job, written); }


// All times are in seconds. The ratio is the kernel's speed over the plain loop's: for 100000
// rows, 2 s plain and 4 s initial print 50000 and 25000 rows/s and 0.50. An unchanged run of 0.2 s
// then shows as 5.0% of initial.
void Report(const char* label, long rows, double plain, double initial, long none, double unchanged, long changedRows,
            double changed) {
  std::printf("%-16s rows %ld  plain %9.0f rows/s | kernel initial %9.0f rows/s (ratio %.2f)\n", label, rows,
              rows / plain, rows / initial, plain / initial);
  std::printf("%-16s no change: %ld rows in %.3f s (%.1f%% of initial) | 1%% changed: %ld rows in %.3f s (%.1f%% of "
              "initial)\n",
              "", none, unchanged, 100 * unchanged / initial, changedRows, changed, 100 * changed / initial);
}

// The connection goes to the same data source as the "Lite" link, so tables made here are the ones
// the kernel reads and writes.
void Bench(SQLHDBC lite, long rows) {
  std::string error;
  const char* top = "Top of Information Store";
  // Three folders keep the copies apart: Orders is the source, Back receives the kernel's messages
  // and PlainBack those of the plain loop.
  if (!fx::Store("bench.db", "private",
                 {std::string(top) + "\\Orders", std::string(top) + "\\Back", std::string(top) + "\\PlainBack"}, {}, {},
                 error))
    throw std::runtime_error(error);
  {
    CTQSysCats cats;
    if (cats.Open(TQ_CONN_ODBC, TQ_SYSCAT_PROGRAM_SERVER) != 0) throw std::runtime_error(cats.GetNativeErrorText());
    SaveLink(cats, "Orders", true, "Orders");
    SaveLink(cats, "Back", true, "Back");
    SaveLink(cats, "Lite", false, "bench_sqlite");
    cats.Close();
  }
  double fill = 0;
  {
    Folder orders("Orders");
    // The folder is opened before the clock starts, so the session's cost stays out of the figure.
    fill = Timed([&] {
      for (long i = 1; i <= rows; ++i) orders.Add(Subject(i), Topic(i));
    });
  }
  std::printf("%-16s %ld messages made in %.3f s (%.0f/s)\n", "store", rows, fill, rows / fill);

  // Out of the store.
  double plain = 0;
  {
    Folder orders("Orders");
    long n = 0;
    plain = Timed([&] { n = PlainOut(orders, lite); });
    // A short count would make the ratio compare unequal work, so it stops the benchmark.
    if (n != rows) throw std::runtime_error("the plain copy read " + std::to_string(n) + " messages");
  }
  bench::Exec(lite, "CREATE TABLE kernel_out (subject varchar(64), topic varchar(64))");
  // Indexes the subject, the column the job below marks as its key.
  bench::Exec(lite, "CREATE UNIQUE INDEX kernel_out_subject ON kernel_out (subject)");
  // On the store side the table is the message class that Folder::Add gives its messages. No code
  // here writes the incremental column; saving an edited message is left to move it.
  SaveJob("Out", "Orders", "IPM.Note", "Lite", "kernel_out",
          {{"Subject", "subject", 12, 64, 1}, {"PR_CONVERSATION_TOPIC", "topic", 12, 64, 0}},
          {"PR_LAST_MODIFIED", "", 11, 23, 0});
  long written = 0;
  double initial = RunJob("Out", written);
  // Checks the kernel's own statistics and the table itself, since either could be wrong alone.
  if (written != rows || bench::CountRows(lite, "kernel_out") != rows)
    throw std::runtime_error("store->SQLite: the initial copy wrote " + std::to_string(written) + " rows");
  double unchanged = RunJob("Out", written);
  // Kept aside because the changed run overwrites written before the report is printed.
  long none = written;
  {
    Folder orders("Orders");
    long k = 0;
    std::vector<std::string> ids;
    orders.Each([&](const SBinary& eid, const char*, const char*) {
      // Takes the 100th, 200th and so on, 1000 ids out of 100000. They are copied, as the row set
      // is freed after each batch, and the messages are edited only once the walk is over.
      if (++k % 100 == 0) ids.emplace_back(reinterpret_cast<const char*>(eid.lpb), eid.cb);
    });
    for (std::string& id : ids) {
      tqmapix::ULONG type = 0;
      IUnknown* opened = nullptr;
      Must(orders.store()->OpenEntry(static_cast<tqmapix::ULONG>(id.size()), reinterpret_cast<const ENTRYID*>(id.data()), nullptr,
                                     MAPI_MODIFY, &type, &opened),
           "OpenEntry");
      impl::Ref<IMessage> message(static_cast<IMessage*>(opened));
      std::string t = "changed";
      SPropValue v{};
      // Only the topic changes; the subject, being the key, must stay so that the row already
      // copied is the one that matches.
      v.ulPropTag = PR_CONVERSATION_TOPIC;
      v.Value.lpszA = t.data();
      Must(message->SetProps(1, &v, nullptr), "SetProps");
      Must(message->SaveChanges(0), "SaveChanges");
    }
  }
  double changed = RunJob("Out", written);
  Report("store->SQLite", rows, plain, initial, none, unchanged, written, changed);

  // Back into the store.
  bench::Exec(lite, "CREATE TABLE back_src (subject varchar(64), topic varchar(64), modified integer)");
  // Each row its own change count, as a table whose rows change one by one.
  bench::Exec(lite, "INSERT INTO back_src SELECT subject, topic, rowid FROM kernel_out");
  // Lets SQLite find the rows past a given change count without reading the whole table.
  bench::Exec(lite, "CREATE INDEX back_src_modified ON back_src (modified)");
  {
    Folder back("PlainBack");
    long n = 0;
    plain = Timed([&] { n = PlainBack(lite, back); });
    if (n != rows) throw std::runtime_error("the plain copy wrote " + std::to_string(n) + " messages");
  }
  // The same column pairs as the first job with source and target exchanged; here the incremental
  // column is an ordinary one that the updates below must raise themselves.
  SaveJob("In", "Lite", "back_src", "Back", "IPM.Note",
          {{"subject", "Subject", 12, 64, 1}, {"topic", "PR_CONVERSATION_TOPIC", 12, 64, 0}},
          {"modified", "", 4, 10, 0});
  initial = RunJob("In", written);
  if (written != rows) throw std::runtime_error("SQLite->store: the initial copy wrote " + std::to_string(written));
  unchanged = RunJob("In", written);
  none = written;
  // Adding the row count lifts the edited rows above all earlier values: with 100000 rows, row 100
  // goes to 100100 while the initial copy ended at 100000. The second edit adds twice the count,
  // so row 1 gets 200001, above the first edit's highest, 200000.
  bench::Exec(lite, "UPDATE back_src SET topic = 'changed again', modified = rowid + " + std::to_string(rows) +
                        " WHERE rowid % 100 = 0");
  changed = RunJob("In", written);
  Report("SQLite->store", rows, plain, initial, none, unchanged, written, changed);
  // The first changed run made the store index the key it looks messages up
  // by; a further 1% changed shows the cost of the runs that follow.
  bench::Exec(lite, "UPDATE back_src SET topic = 'changed once more', modified = rowid + " + std::to_string(2 * rows) +
                        " WHERE rowid % 100 = 1");
  double again = RunJob("In", written);
  std::printf("%-16s 1%% changed again: %ld rows in %.3f s (%.1f%% of initial)\n", "", written, again,
              100 * again / initial);
  Folder back("Back");
  // The edits must have updated existing messages, so the folder still holds exactly one per row.
  if (back.Count() != rows) throw std::runtime_error("SQLite->store: the folder holds the wrong number of messages");
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 100000;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) {
      rows = std::atol(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: bench_replicate_exchange [--rows N]\n");
      return 2;
    }
  }
  // With fewer than 100 rows the choice of every hundredth message would pick none. Text that is
  // not a number reads as 0 and ends up here too.
  if (rows < 100) rows = 100;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
  bench::SetUpOdbc("", "");
  // State (registry, catalog, profiles, the store) lives in a directory of this run only.
  std::string home = fs::temp_directory_path().string() + "/tqbench-home-XXXXXX";
  // mkdtemp replaces the X's in place, so home names the real directory from here on.
  if (!mkdtemp(home.data())) return 1;
  bench::RemoveOnSignal(home);
  // Has to precede UseCatalogDataSource, whose registry values belong in this run's directory.
  setenv("TQ_HOME", home.c_str(), 1);
  // Appends, so the data sources already in the file stay.
  std::ofstream(std::getenv("ODBCINI"), std::ios::app)
      << "[bench_cat]\nDriver=SQLite3\nDatabase=" << home << "/catalog.sqlite\nTimeout=5000\n\n";
  benchjob::UseCatalogDataSource("bench_cat");

  int rc = 0;
  SQLHENV env = SQL_NULL_HENV;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  // ODBC wants the version declared before a connection is allocated on the environment.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  try {
    std::string error;
    // The profile must exist before Bench, where each Folder opens a session under this name.
    if (!fx::Profile("Bench", "", true, {{"Bench Store", "private", "bench.db", true}},
                     {"Bench", "/o=Bench/cn=bench", "EX", ""}, {}, false, error))
      throw std::runtime_error(error);
    SQLHDBC lite = bench::Connect(env, "bench_sqlite");
    Bench(lite, rows);
    SQLDisconnect(lite);
    SQLFreeHandle(SQL_HANDLE_DBC, lite);
  } catch (const std::exception& e) {
    // Failures end here instead of leaving main, so the clean-up below still runs and the exit
    // code becomes 1.
    std::fprintf(stderr, "bench_replicate_exchange: %s\n", e.what());
    rc = 1;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  bench::CleanUpOdbc();
  fs::remove_all(home);
  return rc;
}
