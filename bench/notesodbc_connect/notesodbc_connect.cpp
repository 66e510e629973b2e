// Benchmark of the Notes ODBC driver's connect and catalog path, as the Notes
// data driver uses it: SQLDriverConnect, SQLColumns of one form read whole,
// disconnect; and SQLTables read whole on an open connection. The same calls
// go through the SQLite ODBC driver on a file of as many tables, in the same
// run and through the same driver manager. Prints the best time per call of
// several rounds and the ratios.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
// MakeNotes splits the relations evenly into forms and views, so the number must be even, and at
// least 156 for the Form77 that Measure asks for to exist among the forms.
constexpr int kRelations = 200, kFields = 12;

double Seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

// Builds a database of design elements only: 100 forms and 100 views, no documents, since the
// catalog calls are what is timed. It also starts the Notes layer, which main ends with NotesTerm.
bool MakeNotes() {
  using namespace tqnotes;
  if (NotesInit() != NOERROR) return false;
  DBHANDLE db = fx::Database("bench.nsf", "Bench");
  if (!db) return false;
  for (int r = 0; r < kRelations / 2; ++r) {
    std::vector<fx::FormField> fields;
    for (int f = 0; f < kFields; ++f) {
      fx::FormField ff;
      ff.name = "Field" + std::to_string(f);
      // Fields 0, 3, 6 and 9 take one type and the other eight the second, the same split as REAL
      // and TEXT in MakeSqlite.
      ff.type = f % 3 == 0 ? 0x0300 : 0x0500;
      fields.push_back(ff);
    }
    if (!fx::Form(db, "Form" + std::to_string(r), fields)) return false;
    fx::Column col;
    col.itemName = "Field1";
    col.title = "Field1";
    if (!fx::View(db, "View" + std::to_string(r), "SELECT Form = \"Form" + std::to_string(r) + "\"", {col}, {}))
      return false;
  }
  NSFDbClose(db);
  return true;
}

// Makes one table for each form or view on the Notes side, 200 in all, with the same number of
// columns each. One transaction around them saves a commit per table.
bool MakeSqlite(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (int r = 0; r < kRelations; ++r) {
    std::string sql = "CREATE TABLE Form" + std::to_string(r) + "(";
    for (int f = 0; f < kFields; ++f) sql += (f ? ", Field" : "Field") + std::to_string(f) + (f % 3 ? " TEXT" : " REAL");
    sql += ")";
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return false;
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return true;
}

// Counts the rows left in a catalog result. Any fetch result other than SQL_SUCCESS ends the loop,
// so an error shows up only as a smaller count, which main compares for the Notes side.
int Drain(SQLHSTMT st) {
  int rows = 0;
  char buf[256];
  SQLLEN ind;
  while (SQLFetch(st) == SQL_SUCCESS) {
    // Column 3 is the table name in the results of both SQLColumns and SQLTables, so one function
    // serves both.
    SQLGetData(st, 3, SQL_C_CHAR, buf, sizeof buf, &ind);
    ++rows;
  }
  return rows;
}

// Times are seconds per call and start at 1e9 so that the first round replaces them. Row counts
// are those of the last call.
struct Figures {
  double columns = 1e9, tables = 1e9;
  int columnRows = 0, tableRows = 0;
};

// Runs one round on one data source and lowers the times in fig where this round was faster, so
// the same Figures must be passed for the same source in every round. False means that a connect
// failed.
bool Measure(const char* dsn, int calls, Figures* fig) {
  SQLHENV env;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  // The ODBC version has to be set before a connection handle can be allocated from the
  // environment.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  std::string conn = std::string("DSN=") + dsn;
  // This clock covers the whole life of a connection, from its handle to its release, because
  // connecting is part of the case measured.
  auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    SQLHDBC dbc;
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)conn.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                    SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) return false;
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    // Null arguments leave catalog, schema and column unrestricted, so the result has one row for
    // each of the table's 12 columns.
    SQLColumns(st, nullptr, 0, nullptr, 0, (SQLCHAR*)"Form77", SQL_NTS, nullptr, 0);
    fig->columnRows = Drain(st);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    // The order is fixed by ODBC: a connection must be disconnected before its handle can be
    // freed.
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  }
  // Averages over the calls of the round, then keeps the best average: 20 calls in 0.1 s count as
  // 5 ms.
  fig->columns = std::min(fig->columns, Seconds(start) / calls);
  SQLHDBC dbc;
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)conn.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                      SQL_DRIVER_NOPROMPT)))
    return false;
  // The clock is restarted after the connect, so the SQLTables figure holds only statement
  // handling, the call and the reading of its rows.
  start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    SQLTables(st, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    fig->tableRows = Drain(st);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
  }
  fig->tables = std::min(fig->tables, Seconds(start) / calls);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5, calls = 20;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      std::printf("usage: notesodbc_connect [--rounds N] [--calls N]\n"
                  "Times connect + SQLColumns of one form, and SQLTables, through the Notes ODBC driver on\n"
                  "%d forms and views against the SQLite ODBC driver on %d tables; prints the ratios.\n",
                  kRelations, kRelations);
      return 0;
    }
    // The lower bound of 1 also catches text that atoi reads as 0, and keeps Measure from dividing
    // by zero calls.
    if (a == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--calls" && i + 1 < argc) calls = std::max(1, std::atoi(argv[++i]));
  }
  // A private state directory and ODBC set-up for this run only.
  char tmpl[] = "/tmp/notesodbc_connect.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string home = tmpl;
  // The variables are set before the first Notes or ODBC call, so that the driver manager reads
  // the files written below and not the user's own.
  setenv("TQ_HOME", home.c_str(), 1);
  setenv("ODBCSYSINI", home.c_str(), 1);
  setenv("ODBCINI", (home + "/odbc.ini").c_str(), 1);
  {
    // The inner block closes both streams at its end, so the files are complete before a connect
    // reads them. The section names here must equal the Driver values in odbc.ini, whose own
    // sections are the names passed to Measure.
    std::ofstream inst(home + "/odbcinst.ini");
    inst << "[SQLite3]\nDriver=libsqlite3odbc.so\n\n[TQ Lotus Notes Driver]\nDriver=" << TQ_NOTES_DRIVER << "\n";
    std::ofstream ini(home + "/odbc.ini");
    ini << "[bench_notes]\nDriver=TQ Lotus Notes Driver\nDatabase=bench.nsf\n\n[bench_sqlite]\nDriver=SQLite3\n"
        << "Database=" << home << "/bench.sqlite\n";
  }
  // From here on failures are recorded in rc instead of returning, so that NotesTerm and the
  // removal of the directory still run.
  int rc = 0;
  if (!MakeNotes() || !MakeSqlite(home + "/bench.sqlite")) {
    std::fprintf(stderr, "notesodbc_connect: cannot build the databases\n");
    rc = 1;
  }
  Figures notes, sqlite;
  // Both drivers are measured within each round, so a slow spell of the machine tends to touch
  // both sides and not just one.
  for (int r = 0; rc == 0 && r < rounds; ++r) {
    if (!Measure("bench_notes", calls, &notes) || !Measure("bench_sqlite", calls, &sqlite)) {
      std::fprintf(stderr, "notesodbc_connect: a connect failed\n");
      rc = 1;
    }
  }
  if (rc == 0) {
    // The ratio is Notes time over SQLite time, so a value above 1 means that the Notes driver
    // took longer.
    std::printf("connect+SQLColumns: notes %.3f ms (%d rows), sqlite %.3f ms (%d rows), ratio %.2f\n",
                notes.columns * 1e3, notes.columnRows, sqlite.columns * 1e3, sqlite.columnRows,
                notes.columns / sqlite.columns);
    std::printf("SQLTables:          notes %.3f ms (%d rows), sqlite %.3f ms (%d rows), ratio %.2f\n",
                notes.tables * 1e3, notes.tableRows, sqlite.tables * 1e3, sqlite.tableRows,
                notes.tables / sqlite.tables);
    // SQLTables on the Notes side must return 201 rows, one more than the 200 forms and views made
    // here. The SQLite counts are printed but not tested.
    if (notes.columnRows != kFields || notes.tableRows != kRelations + 1) {
      std::fprintf(stderr, "notesodbc_connect: unexpected row counts\n");
      rc = 1;
    }
  }
  tqnotes::NotesTerm();
  std::filesystem::remove_all(home);
  return rc;
}
