// Environment and source data of the copy benchmark.
#include "bench/odbc_copy/bench_env.h"

#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace bench {
namespace {
// Prepares the ODBC surroundings of the benchmark programs and fills the tables they copy.
// SetUpOdbc has to run before Connect, because it writes the data source names and points the
// driver manager at them through the environment. MakeTables then builds the source rows over an
// open connection, and CountRows lets a caller compare a copy with them. ODBC failures passed to
// Check become exceptions. The scratch directory is kept in g_dir for CleanUpOdbc, and also in the
// signal handler's own list, so that it goes away on a normal end and on a stopped run.
std::string g_dir;

// Directories removed on a signal, kept in fixed storage: the handler may
// only call what is safe in a signal handler (fork, exec, wait, raise).
constexpr int kMaxScratch = 8;
char g_scratch[kMaxScratch][4096];
volatile sig_atomic_t g_scratchCount = 0;

// Removes the registered directories one after another in child processes, then lets the signal
// take its default effect.
void RemoveScratchAndStop(int sig) {
  for (int i = 0; i < g_scratchCount; ++i) {
    pid_t child = fork();
    if (child == 0) {
      // The "--" ends the options, so a path that begins with a dash is still taken as a path.
      execlp("rm", "rm", "-rf", "--", g_scratch[i], static_cast<char*>(nullptr));
      // Reached only when exec fails. _exit leaves the child without running exit handlers or
      // flushing stdio buffers copied from the parent.
      _exit(127);
    }
    if (child > 0) waitpid(child, nullptr, 0);
  }
  // With the default action restored, raising the signal again ends the process by that signal,
  // and its parent sees this in the exit status.
  signal(sig, SIG_DFL);
  raise(sig);
}
}  // namespace

void RemoveOnSignal(const std::string& dir) {
  // A path needs room for its terminator, so at most 4095 characters fit in a slot.
  if (g_scratchCount >= kMaxScratch || dir.size() >= sizeof g_scratch[0]) {
    std::fprintf(stderr, "bench: %s is not removed if the run is stopped\n", dir.c_str());
    return;
  }
  // The path is complete before the count grows, so a signal arriving in between never makes the
  // handler read a half-written entry.
  std::memcpy(g_scratch[g_scratchCount], dir.c_str(), dir.size() + 1);
  g_scratchCount = g_scratchCount + 1;
  // The handlers are installed once, with the first directory; later calls only extend the list.
  if (g_scratchCount == 1)
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, RemoveScratchAndStop);
}

// Returns the socket directory and sets port. An explicit TQ_PG_SOCKET_DIR wins and keeps port
// 5432; otherwise both are read from files under TQ_BUILD_DIR. Variables set to an empty text
// count as unset.
std::string FindPgSocket(std::string& port) {
  port = "5432";
  if (const char* s = std::getenv("TQ_PG_SOCKET_DIR"); s && *s) return s;
  if (const char* b = std::getenv("TQ_BUILD_DIR"); b && *b) {
    std::ifstream in(std::string(b) + "/pgtest/socket-dir");
    std::string dir;
    if (std::getline(in, dir)) {
      std::ifstream p(std::string(b) + "/pgtest/port");
      // If the port file cannot be opened, getline leaves port at 5432.
      std::getline(p, port);
      return dir;
    }
  }
  return "";
}

void SetUpOdbc(const std::string& pgSocket, const std::string& pgPort) {
  std::string base = fs::temp_directory_path().string() + "/tqbench-XXXXXX";
  // mkdtemp replaces the six X characters in place, so base holds the real name afterwards.
  if (!mkdtemp(base.data())) throw std::runtime_error("cannot create a temporary directory");
  g_dir = base;
  RemoveOnSignal(g_dir);
  std::ofstream(g_dir + "/odbcinst.ini") << "[SQLite3]\nDriver=libsqlite3odbc.so\nThreading=2\nDontDLClose=1\n\n"
                                          << "[PostgreSQL]\nDriver=psqlodbcw.so\nDontDLClose=1\n\n";
  std::ofstream ini(g_dir + "/odbc.ini");
  // Both loops run in automatic commit mode; SQLite is told not to wait for
  // the disk on every commit, or the disk would be all that is measured.
  ini << "[bench_sqlite]\nDriver=SQLite3\nDatabase=" << g_dir << "/bench.sqlite\nTimeout=5000\nSyncPragma=off\nJournalMode=WAL\n\n";
  if (!pgSocket.empty()) {
    ini << "[bench_pg]\nDriver=PostgreSQL\nServername=" << pgSocket << "\nPort=" << pgPort
        << "\nDatabase=tqtest\nUsername=postgres\nUseServerSidePrepare=1\n\n";
  }
  // ODBCSYSINI names the directory that holds odbcinst.ini, while ODBCINI names the odbc.ini file
  // itself.
  setenv("ODBCSYSINI", g_dir.c_str(), 1);
  setenv("ODBCINI", (g_dir + "/odbc.ini").c_str(), 1);
}

void CleanUpOdbc() {
  std::error_code ec;
  // The error_code overload reports a failed removal in ec instead of throwing. g_dir is empty
  // until SetUpOdbc has created its directory.
  if (!g_dir.empty()) fs::remove_all(g_dir, ec);
}

// Throws unless rc is SQL_SUCCESS or SQL_SUCCESS_WITH_INFO. The text comes from the first
// diagnostic record of handle, so pass the handle on which the failing call reports its errors.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
  if (SQL_SUCCEEDED(rc)) return;
  SQLCHAR state[6] = {0}, message[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagRec(type, handle, 1, state, &native, message, sizeof message, &length);
  throw std::runtime_error(std::string(what) + ": " + reinterpret_cast<char*>(message));
}

SQLHDBC Connect(SQLHENV env, const std::string& dsn) {
  SQLHDBC dbc = SQL_NULL_HDBC;
  // A failed allocation is reported on the environment, since there is no connection handle to ask
  // yet.
  Check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "allocate connection");
  Check(SQLConnect(dbc, (SQLCHAR*)dsn.c_str(), SQL_NTS, nullptr, 0, nullptr, 0), SQL_HANDLE_DBC, dbc, "connect");
  return dbc;
}

void Exec(SQLHDBC dbc, const std::string& sql) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
  // ODBC 3 returns SQL_NO_DATA for a DELETE that touches no row, as when a destination table is
  // already empty; that is no error here.
  if (rc != SQL_NO_DATA) Check(rc, SQL_HANDLE_STMT, stmt, sql.c_str());
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// Whole sentences of 45 characters are added until 1000 is reached. Row 0 starts with 7 characters
// and needs 23 of them, giving 1042; row 1000 starts with 10 and stops after 22, at exactly 1000.
std::string LongText(long i) {
  std::string s = "row " + std::to_string(i) + ": ";
  while (s.size() < 1000) s += "the quick brown fox jumps over the lazy dog; ";
  return s;
}

void MakeTables(SQLHDBC dbc, long rows, bool postgres) {
  const std::string columns = "(id integer, qty integer, name varchar(60), code varchar(20), changed timestamp, memo text)";
  for (const char* t : {"bench_src", "bench_dst_plain", "bench_dst_driver"}) {
    Exec(dbc, std::string("DROP TABLE IF EXISTS ") + t);
    Exec(dbc, std::string("CREATE TABLE ") + t + " " + columns);
  }
  // The source is filled in one transaction; only the copies are measured.
  SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, SQL_IS_UINTEGER);
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  Check(SQLPrepare(stmt, (SQLCHAR*)"INSERT INTO bench_src VALUES (?,?,?,?,?,?)", SQL_NTS), SQL_HANDLE_STMT, stmt,
        "prepare source insert");
  SQLINTEGER id = 0, qty = 0;
  char name[61], code[21];
  static char memo[4096];
  TIMESTAMP_STRUCT ts{};
  SQLLEN idInd = 0, qtyInd = 0, nameInd = SQL_NTS, codeInd = SQL_NTS, tsInd = 0, memoInd = SQL_NTS;
  // Binding stores addresses, not values: each SQLExecute reads what the variables hold then, so
  // the loop only has to refill them.
  SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, &idInd);
  SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &qty, 0, &qtyInd);
  SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 60, 0, name, sizeof name, &nameInd);
  SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, code, sizeof code, &codeInd);
  SQLBindParameter(stmt, 5, SQL_PARAM_INPUT, SQL_C_TIMESTAMP, SQL_TIMESTAMP, 19, 0, &ts, 0, &tsInd);
  SQLBindParameter(stmt, 6, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, sizeof memo, 0, memo, sizeof memo,
                   &memoInd);
  for (long i = 0; i < rows; ++i) {
    id = static_cast<SQLINTEGER>(i);
    qty = static_cast<SQLINTEGER>(i % 97);
    std::snprintf(name, sizeof name, "customer %ld", i);
    std::snprintf(code, sizeof code, "C%08ld", i * 7);
    // Days stop at 28, so the date is valid in every month. Row 100 gives 2000-05-17 04:40:40,
    // with qty 3 and code C00000700.
    ts = {2000, static_cast<SQLUSMALLINT>(1 + i % 12), static_cast<SQLUSMALLINT>(1 + i % 28),
          static_cast<SQLUSMALLINT>(i % 24), static_cast<SQLUSMALLINT>(i % 60), static_cast<SQLUSMALLINT>(i % 60), 0};
    std::string text = LongText(i);
    std::snprintf(memo, sizeof memo, "%s", text.c_str());
    Check(SQLExecute(stmt), SQL_HANDLE_STMT, stmt, "fill source");
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  // The rows are committed before automatic commit is switched back on for the copies.
  SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
  SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, SQL_IS_UINTEGER);
  (void)postgres;
}

long CountRows(SQLHDBC dbc, const std::string& table) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  std::string sql = "SELECT COUNT(*) FROM " + table;
  // Stays -1 when the query or the fetch fails, which no caller can mistake for an expected row
  // count.
  SQLINTEGER n = -1;
  SQLLEN ind = 0;
  if (SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)) && SQL_SUCCEEDED(SQLFetch(stmt))) {
    SQLGetData(stmt, 1, SQL_C_LONG, &n, 0, &ind);
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return n;
}

}  // namespace bench
