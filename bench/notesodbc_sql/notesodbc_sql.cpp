// Benchmark of the Notes ODBC driver's SQL beside the SQLite ODBC driver, in
// one run and through the same driver manager: the same rows (integer, text,
// date and number columns) loaded into each with one prepared INSERT and bound
// parameters, an index made on the key, then the same statements timed on
// both: a filtered full scan, keyed look-ups, COUNT(*), an IN list of keys, a
// LIKE prefix, BETWEEN, a join by key and a correlated EXISTS against a small
// second table, GROUP BY with COUNT and SUM, ORDER BY, an INSERT of a tenth of
// the rows (at most 10,000), an UPDATE of up to 1,000 rows, a DELETE of the
// inserted rows, and GROUP BY and ORDER BY again with the Notes driver
// sorting through temporary tables (as past its memory bound). Prints each
// best time, the ratio Notes/SQLite of the best, the first and the median
// round, and the target.
// The Notes driver commits every statement, so SQLite also runs in autocommit
// for single statements; its load runs in one transaction, the way a user
// loads SQLite.
// The INSERT case compares the same visibility on both sides: the Notes
// driver commits each executed row (another session sees it when the call
// returns, and it survives a kill of the process), so its SQLite figure comes
// from a second SQLite file, loaded with the same rows and index, that commits
// each executed row too (autocommit) with the settings of the Notes layer's
// own files: a write-ahead log and synchronous=NORMAL (no sync per commit;
// syncs at checkpoints). Timing the Notes driver's commit per row against one
// SQLite transaction for all rows measured transactions, not the drivers; that
// figure is still printed below, as a reference line without a target. The
// UPDATE is one statement, so one commit, on SQLite either way: its figure
// stays the main file's, and the second file's is printed below it.
// A statement the Notes driver does not support yet (S1C00) is "not run".
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kGroups = 100;

double Seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

// One measured case: its time in seconds (negative when not run) and the rows
// it saw, compared between the two drivers.
struct Figure {
  double seconds = -1;  // the best round
  double first = -1, median = -1;
  long rows = 0;
  std::string note;  // why the case was not run
};

// The value of row i, the same on both sides. Amounts are spread so that
// ORDER BY really sorts and a filter keeps about a tenth.
double AmountOf(long i) { return static_cast<double>((i * 7919) % 10007) / 10.0; }

class Side {
 public:
  explicit Side(const char* dsn) : dsn_(dsn) {}
  ~Side() {
    if (stmt_) SQLFreeHandle(SQL_HANDLE_STMT, stmt_);
    if (dbc_) {
      SQLDisconnect(dbc_);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    }
    if (env_) SQLFreeHandle(SQL_HANDLE_ENV, env_);
  }

  bool Connect() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    std::string conn = "DSN=" + dsn_;
    if (!Ok(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)conn.c_str(), SQL_NTS, nullptr, 0, nullptr,
                             SQL_DRIVER_NOPROMPT),
            SQL_HANDLE_DBC, dbc_, "connect"))
      return false;
    return Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt_), SQL_HANDLE_DBC, dbc_, "statement");
  }

  bool Direct(const std::string& sql) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return Ok(SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, stmt_, sql.c_str());
  }

  // Inserts rows first..first+count-1 through one prepared statement; a
  // transaction around them when the driver allows manual commit.
  bool Insert(long first, long count, bool oneTransaction) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    if (!Ok(SQLPrepare(stmt_, (SQLCHAR*)"INSERT INTO Items (Id, Name, Due, Amount) VALUES (?, ?, ?, ?)", SQL_NTS),
            SQL_HANDLE_STMT, stmt_, "prepare INSERT"))
      return false;
    SQLINTEGER id = 0;
    char name[32];
    SQLLEN nameLen = SQL_NTS;
    SQL_DATE_STRUCT due{};
    double amount = 0;
    SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
    SQLBindParameter(stmt_, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 30, 0, name, sizeof name, &nameLen);
    SQLBindParameter(stmt_, 3, SQL_PARAM_INPUT, SQL_C_DATE, SQL_DATE, 10, 0, &due, 0, nullptr);
    SQLBindParameter(stmt_, 4, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &amount, 0, nullptr);
    if (oneTransaction)
      SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, SQL_IS_UINTEGER);
    bool ok = true;
    for (long i = first; ok && i < first + count; ++i) {
      id = static_cast<SQLINTEGER>(i);
      std::snprintf(name, sizeof name, "Group%03ld", i % kGroups);
      due.year = static_cast<SQLSMALLINT>(1990 + i % 30);
      due.month = static_cast<SQLUSMALLINT>(1 + i % 12);
      due.day = static_cast<SQLUSMALLINT>(1 + i % 28);
      amount = AmountOf(i);
      ok = Ok(SQLExecute(stmt_), SQL_HANDLE_STMT, stmt_, "INSERT");
    }
    if (oneTransaction) {
      if (ok) ok = Ok(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_COMMIT), SQL_HANDLE_DBC, dbc_, "commit");
      SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, SQL_IS_UINTEGER);
    }
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    return ok;
  }

  // The small table of joins: count rows, keys spread over the Items ids.
  bool Labels(long count, long rows) {
    if (!Direct("CREATE TABLE Labels (Id INTEGER, Label VARCHAR(30))")) return false;
    for (long i = 0; i < count; ++i)
      if (!Direct("INSERT INTO Labels (Id, Label) VALUES (" + std::to_string((i * 97) % rows) + ", 'L" +
                  std::to_string(i % 10) + "')"))
        return false;
    return true;
  }

  // Runs a query and reads every column of every row, as a client would;
  // returns the number of rows or -1.
  long Query(const std::string& sql) {
    if (!Direct(sql)) return -1;
    return Drain();
  }

  // Looks up each key through one prepared statement; returns the rows found.
  long Lookups(const std::vector<long>& keys) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    if (!Ok(SQLPrepare(stmt_, (SQLCHAR*)"SELECT Id, Name, Due, Amount FROM Items WHERE Id = ?", SQL_NTS),
            SQL_HANDLE_STMT, stmt_, "prepare look-up"))
      return -1;
    SQLINTEGER key = 0;
    SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &key, 0, nullptr);
    long found = 0;
    for (long k : keys) {
      key = static_cast<SQLINTEGER>(k);
      if (!Ok(SQLExecute(stmt_), SQL_HANDLE_STMT, stmt_, "look-up")) return -1;
      long n = Drain();
      if (n < 0) return -1;
      found += n;
      SQLFreeStmt(stmt_, SQL_CLOSE);
    }
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    return found;
  }

  // Runs a searched UPDATE or DELETE; the rows it changed, -1 on error, or
  // -2 when the driver answers that it does not support the statement.
  long Change(const std::string& sql) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLRETURN rc = SQLExecDirect(stmt_, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) {
      if (LastState(SQL_HANDLE_STMT, stmt_) == "S1C00" || LastState(SQL_HANDLE_STMT, stmt_) == "HYC00") return -2;
      Ok(rc, SQL_HANDLE_STMT, stmt_, sql.c_str());
      return -1;
    }
    SQLLEN n = -1;
    SQLRowCount(stmt_, &n);
    return n;
  }

  const std::string& dsn() const { return dsn_; }

  // The first column of a one-row query as text; empty when it fails.
  std::string Scalar(const std::string& sql) {
    if (!Direct(sql)) return "";
    char buf[128] = {0};
    SQLLEN ind = 0;
    std::string out;
    if (SQL_SUCCEEDED(SQLFetch(stmt_)) && SQL_SUCCEEDED(SQLGetData(stmt_, 1, SQL_C_CHAR, buf, sizeof buf, &ind)) &&
        ind > 0)
      out = buf;
    SQLFreeStmt(stmt_, SQL_CLOSE);
    return out;
  }

 private:
  long Drain() {
    SQLSMALLINT cols = 0;
    SQLNumResultCols(stmt_, &cols);
    char buf[128];
    SQLLEN ind;
    long rows = 0;
    for (;;) {
      SQLRETURN rc = SQLFetch(stmt_);
      if (rc == SQL_NO_DATA) break;
      if (!Ok(rc, SQL_HANDLE_STMT, stmt_, "fetch")) return -1;
      for (SQLSMALLINT c = 1; c <= cols; ++c) SQLGetData(stmt_, c, SQL_C_CHAR, buf, sizeof buf, &ind);
      ++rows;
    }
    return rows;
  }

  static std::string LastState(SQLSMALLINT type, SQLHANDLE h) {
    SQLCHAR state[6] = {0}, text[512];
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len))) return "";
    return reinterpret_cast<char*>(state);
  }

  bool Ok(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char* what) {
    if (SQL_SUCCEEDED(rc)) return true;
    SQLCHAR state[6] = {0}, text[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len);
    std::fprintf(stderr, "notesodbc_sql: %s: %s failed: %s %d %s\n", dsn_.c_str(), what, state, (int)native, text);
    return false;
  }

  std::string dsn_;
  SQLHENV env_ = nullptr;
  SQLHDBC dbc_ = nullptr;
  SQLHSTMT stmt_ = nullptr;
};

struct Case {
  const char* name;
  const char* target;  // the ratio aimed at, or "" for none
  double limit;        // 0 for no target
  Figure notes, sqlite;
};

// The best, the first and the median time of several runs of a read; its
// rows from the last. The first round shows what the first query after a
// change costs (keys caught up, caches filled), which the best hides.
template <class Run>
Figure Best(int rounds, Run run) {
  Figure f;
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    auto start = Clock::now();
    long rows = run();
    double s = Seconds(start);
    if (rows < 0) return Figure{};
    f.rows = rows;
    times.push_back(s);
  }
  f.first = times.front();
  std::sort(times.begin(), times.end());
  f.seconds = times.front();
  f.median = times[times.size() / 2];
  return f;
}

template <class Run>
Figure Once(Run run) {
  return Best(1, run);
}

bool MakeNotesDatabase() {
  using namespace tqnotes;
  if (NotesInit() != NOERROR) return false;
  DBHANDLE db = fx::Database("bench.nsf", "Bench");
  if (!db) return false;
  NSFDbClose(db);
  return true;
}

void PrintCase(const Case& c) {
  auto cell = [](const Figure& f) {
    char b[48];
    if (f.seconds < 0) std::snprintf(b, sizeof b, "%12s", "not run");
    else std::snprintf(b, sizeof b, "%12.3f", f.seconds * 1e3);
    return std::string(b);
  };
  std::string ratio = "           -", verdict;
  if (c.notes.seconds >= 0 && c.sqlite.seconds > 0) {
    char b[32];
    double r = c.notes.seconds / c.sqlite.seconds;
    std::snprintf(b, sizeof b, "%12.2f", r);
    ratio = b;
    if (c.limit > 0) verdict = r <= c.limit ? " met" : " missed";
  }
  // The first round's and the median round's ratios beside the best's.
  auto ratioOf = [](double a, double b) {
    char r[16];
    if (a < 0 || b <= 0) return std::string("     -");
    std::snprintf(r, sizeof r, "%6.2f", a / b);
    return std::string(r);
  };
  std::string rounds = ratioOf(c.notes.first, c.sqlite.first) + " " + ratioOf(c.notes.median, c.sqlite.median);
  std::printf("%-26s %s %s %s %s  %-10s%s%s%s\n", c.name, cell(c.notes).c_str(), cell(c.sqlite).c_str(), ratio.c_str(),
              rounds.c_str(), c.target, verdict.c_str(), c.notes.note.empty() ? "" : "  ", c.notes.note.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 100000;
  int rounds = 3;
  std::vector<std::string> only;  // --cases: the cases to time (a part of each name), else all
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      std::printf("usage: notesodbc_sql [--rows N] [--rounds N] [--cases TEXT[,TEXT...]]\n"
                  "Loads N rows (default 100000) into a Notes database through the Notes ODBC driver and into\n"
                  "SQLite through its ODBC driver, then times the same queries and changes on both and prints\n"
                  "the times (ms; reads the best of --rounds runs) and the ratios Notes/SQLite.\n"
                  "--cases times only the cases whose names hold one of the texts (\"join,EXISTS\"); the load\n"
                  "is always timed, and a change case needs the cases before it (INSERT before DELETE).\n");
      return 0;
    }
    if (a == "--rows" && i + 1 < argc) rows = std::max(10L, std::atol(argv[++i]));
    else if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--cases" && i + 1 < argc) {
      std::string list = argv[++i];
      for (size_t at = 0; at <= list.size();) {
        size_t comma = std::min(list.find(',', at), list.size());
        if (comma > at) only.push_back(list.substr(at, comma - at));
        at = comma + 1;
      }
    }
    else {
      std::fprintf(stderr, "notesodbc_sql: unknown argument %s (see --help)\n", a.c_str());
      return 2;
    }
  }
  // A private state directory and ODBC set-up for this run only.
  char tmpl[] = "/tmp/notesodbc_sql.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string home = tmpl;
  setenv("TQ_HOME", home.c_str(), 1);
  setenv("ODBCSYSINI", home.c_str(), 1);
  setenv("ODBCINI", (home + "/odbc.ini").c_str(), 1);
  {
    std::ofstream inst(home + "/odbcinst.ini");
    inst << "[SQLite3]\nDriver=libsqlite3odbc.so\n\n[TQ Lotus Notes Driver]\nDriver=" << TQ_NOTES_DRIVER << "\n";
    std::ofstream ini(home + "/odbc.ini");
    // bench_notes_table sorts every GROUP BY and ORDER BY through temporary
    // tables of a scratch database, as results beyond the memory bound are.
    ini << "[bench_notes]\nDriver=TQ Lotus Notes Driver\nDatabase=bench.nsf\n\n"
        << "[bench_notes_table]\nDriver=TQ Lotus Notes Driver\nDatabase=bench.nsf\nSortMemoryKB=0\n\n"
        << "[bench_sqlite]\nDriver=SQLite3\n"
        << "Database=" << home << "/bench.sqlite\n\n"
        // Commits like the Notes layer's files: write-ahead log, synchronous=NORMAL.
        << "[bench_sqlite_wal]\nDriver=SQLite3\nJournalMode=WAL\nSyncPragma=NORMAL\n"
        << "Database=" << home << "/bench_wal.sqlite\n";
  }
  int rc = 0;
  const long inserted = std::min(10000L, rows / 10), updated = std::min(1000L, rows);
  const double cut = 900.0;  // amounts run 0..1000.6: the filter keeps about a tenth
  std::vector<long> keys;
  for (long k = 0; k < std::min(1000L, rows); ++k) keys.push_back((k * 7877) % rows);

  const std::string create = "CREATE TABLE Items (Id INTEGER, Name VARCHAR(30), Due DATE, Amount DOUBLE PRECISION)";
  const std::string scan = "SELECT Id, Name, Due, Amount FROM Items WHERE Amount > " + std::to_string(cut);
  const std::string group = "SELECT Name, COUNT(*), SUM(Amount) FROM Items GROUP BY Name";
  const std::string order = "SELECT Id, Name, Amount FROM Items ORDER BY Amount";
  const std::string update =
      "UPDATE Items SET Amount = Amount + 1 WHERE Id < " + std::to_string(updated);

  char loadName[48], insertName[48], updateName[48], lookupName[48], insertOneTx[48], updateJournal[48], deleteName[48];
  std::snprintf(deleteName, sizeof deleteName, "DELETE %ld rows", inserted);
  std::snprintf(loadName, sizeof loadName, "load %ld rows", rows);
  std::snprintf(insertName, sizeof insertName, "INSERT %ld rows", inserted);
  std::snprintf(updateName, sizeof updateName, "UPDATE %ld rows", updated);
  std::snprintf(insertOneTx, sizeof insertOneTx, "  (sqlite: 1 transaction)");
  std::snprintf(updateJournal, sizeof updateJournal, "  (sqlite: WAL, NORMAL)");
  std::snprintf(lookupName, sizeof lookupName, "keyed look-up x%zu", keys.size());
  std::vector<Case> cases = {
      {loadName, "", 0, {}, {}},
      {"scan with filter", "within 3x", 3, {}, {}},
      {lookupName, "within 3x", 3, {}, {}},
      {"COUNT(*)", "within 3x", 3, {}, {}},
      {"IN list of 20 keys", "within 3x", 3, {}, {}},
      {"LIKE 'Group01%'", "within 3x", 3, {}, {}},
      {"BETWEEN", "within 3x", 3, {}, {}},
      {"join by key", "within 3x", 3, {}, {}},
      {"correlated EXISTS", "within 3x", 3, {}, {}},
      {"GROUP BY COUNT, SUM", "", 0, {}, {}},
      {"ORDER BY", "", 0, {}, {}},
      {insertName, "within 5x", 5, {}, {}},
      {updateName, "", 0, {}, {}},
      {"GROUP BY, temp table", "", 0, {}, {}},
      {"ORDER BY, temp table", "", 0, {}, {}},
      {insertOneTx, "", 0, {}, {}},
      {updateJournal, "", 0, {}, {}},
      {deleteName, "", 0, {}, {}},
  };
  // Cases by name, so adding one does not renumber the others.
  auto named = [&](const char* name) -> Case& {
    for (Case& c : cases)
      if (std::strcmp(c.name, name) == 0) return c;
    std::abort();
  };

  if (!MakeNotesDatabase()) {
    std::fprintf(stderr, "notesodbc_sql: cannot make the Notes database\n");
    rc = 1;
  }
  Side notes("bench_notes"), tables("bench_notes_table"), sqlite("bench_sqlite"), sqliteWal("bench_sqlite_wal");
  if (rc == 0 && (!notes.Connect() || !tables.Connect() || !sqlite.Connect() || !sqliteWal.Connect())) rc = 1;
  if (rc == 0 && sqliteWal.Scalar("PRAGMA journal_mode") != "wal") {
    std::fprintf(stderr, "notesodbc_sql: the SQLite driver did not open bench_sqlite_wal with a write-ahead log\n");
    rc = 1;
  }
  // The Notes side of a case through temporary tables.
  auto viaTables = [&](Side& side) -> Side& { return &side == &notes ? tables : side; };
  // Each case runs on the Notes side, then on the SQLite side, and is printed
  // at once, so a long run shows its figures as they come.
  auto chosen = [&](const Case& c) {
    if (only.empty() || &c == &cases[0]) return true;
    for (const std::string& part : only)
      if (std::strstr(c.name, part.c_str())) return true;
    return false;
  };
  auto both = [&](Case& c, auto run) {
    if (rc != 0 || !chosen(c)) return;
    bool unsupported = false;
    c.notes = run(notes, false, &unsupported);
    if (unsupported) c.notes.note = "(S1C00: not supported by the driver yet)";
    c.sqlite = run(sqlite, true, &unsupported);
    PrintCase(c);
    if ((c.notes.seconds < 0 && c.notes.note.empty()) || c.sqlite.seconds < 0) {
      std::fprintf(stderr, "notesodbc_sql: %s failed\n", c.name);
      rc = 1;
    } else if (c.notes.seconds >= 0 && c.notes.rows != c.sqlite.rows) {
      // Both drivers must have seen the same rows, or the times compare different work.
      std::fprintf(stderr, "notesodbc_sql: %s: notes saw %ld rows, sqlite %ld\n", c.name, c.notes.rows,
                   c.sqlite.rows);
      rc = 1;
    }
  };
  auto statement = [&](const std::string& sql) {
    if (rc == 0 && (!notes.Direct(sql) || !sqlite.Direct(sql))) rc = 1;
  };
  if (rc == 0)
    std::printf("%-26s %12s %12s %12s %6s %6s  %s\n", "case", "notes ms", "sqlite ms", "notes/sqlite", "first", "median",
                "target");
  std::fflush(stdout);
  statement(create);
  both(cases[0], [&](Side& side, bool tx, bool*) { return Once([&] { return side.Insert(0, rows, tx) ? rows : -1L; }); });
  statement("CREATE INDEX ItemsId ON Items (Id)");
  both(cases[1], [&](Side& side, bool, bool*) { return Best(rounds, [&] { return side.Query(scan); }); });
  both(cases[2], [&](Side& side, bool, bool*) { return Best(rounds, [&] { return side.Lookups(keys); }); });
  auto read = [&](const char* name, const std::string& sql) {
    both(named(name), [&](Side& side, bool, bool*) { return Best(rounds, [&] { return side.Query(sql); }); });
  };
  read("COUNT(*)", "SELECT COUNT(*) FROM Items");
  std::string in;
  for (long k = 0; k < 20; ++k) in += (k ? ", " : "") + std::to_string((k * 4999) % rows);
  read("IN list of 20 keys", "SELECT Id, Name, Amount FROM Items WHERE Id IN (" + in + ")");
  read("LIKE 'Group01%'", "SELECT Id, Name FROM Items WHERE Name LIKE 'Group01%'");
  read("BETWEEN", "SELECT Id, Amount FROM Items WHERE Amount BETWEEN 100 AND 110");
  if (rc == 0 && (!notes.Labels(std::min(1000L, rows), rows) || !sqlite.Labels(std::min(1000L, rows), rows))) rc = 1;
  read("join by key", "SELECT l.Label, i.Name, i.Amount FROM Labels l, Items i WHERE i.Id = l.Id");
  read("correlated EXISTS",
       "SELECT l.Label FROM Labels l WHERE EXISTS (SELECT * FROM Items i WHERE i.Id = l.Id AND i.Amount > 500)");
  both(named("GROUP BY COUNT, SUM"), [&](Side& side, bool, bool*) { return Best(rounds, [&] { return side.Query(group); }); });
  both(named("ORDER BY"), [&](Side& side, bool, bool*) { return Best(rounds, [&] { return side.Query(order); }); });
  both(named("GROUP BY, temp table"),
       [&](Side& side, bool, bool*) { return Best(rounds, [&] { return viaTables(side).Query(group); }); });
  both(named("ORDER BY, temp table"),
       [&](Side& side, bool, bool*) { return Best(rounds, [&] { return viaTables(side).Query(order); }); });
  // The autocommit SQLite file gets the same rows and index, untimed.
  if (rc == 0 && (!sqliteWal.Direct(create) || !sqliteWal.Insert(0, rows, true) ||
                  !sqliteWal.Direct("CREATE INDEX ItemsId ON Items (Id)")))
    rc = 1;
  // The SQLite side of a change case: the autocommit file with the Notes
  // layer's settings.
  auto committing = [&](Side& side) -> Side& { return &side == &sqlite ? sqliteWal : side; };
  both(named(insertName), [&](Side& side, bool, bool*) {
    return Once([&] { return committing(side).Insert(rows, inserted, false) ? inserted : -1L; });
  });
  // Reference: the main SQLite file loads the same rows in one transaction.
  if (rc == 0 && chosen(named(insertName))) {
    named(insertOneTx).notes = named(insertName).notes;
    named(insertOneTx).sqlite = Once([&] { return sqlite.Insert(rows, inserted, true) ? inserted : -1L; });
    PrintCase(named(insertOneTx));
  }
  auto change = [&](Side& side, bool* unsupported) {
    return Once([&] {
      long n = side.Change(update);
      *unsupported = n == -2;
      return n;
    });
  };
  both(named(updateName), [&](Side& side, bool, bool* unsupported) { return change(side, unsupported); });
  // Reference: the same UPDATE on the file with the Notes layer's settings.
  if (rc == 0 && chosen(named(updateName))) {
    bool unused = false;
    named(updateJournal).notes = named(updateName).notes;
    named(updateJournal).sqlite = change(sqliteWal, &unused);
    PrintCase(named(updateJournal));
  }
  // DELETE of the rows the INSERT added, on the files that took them.
  both(named(deleteName), [&](Side& side, bool, bool* unsupported) {
    return Once([&] {
      long n = committing(side).Change("DELETE FROM Items WHERE Id >= " + std::to_string(rows));
      *unsupported = n == -2;
      return n;
    });
  });
  if (rc != 0) std::fprintf(stderr, "notesodbc_sql: a step failed\n");
  tqnotes::NotesTerm();
  std::filesystem::remove_all(home);
  return rc;
}
