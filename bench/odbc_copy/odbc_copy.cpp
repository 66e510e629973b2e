// odbc_copy [--rows N] [--only sqlite|postgres]
// Copies N rows (integers, texts, a timestamp and a long text) from one table
// to another through the ODBC data driver and through a plain unixODBC loop
// with the same commit mode, on SQLite and on PostgreSQL (when a test cluster
// runs: TQ_PG_SOCKET_DIR, or TQ_BUILD_DIR/pgtest), and prints rows/s of both
// and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "bench/odbc_copy/copy.h"

namespace {

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Run(const bench::Source& source, long rows) {
  SQLHENV env = SQL_NULL_HENV;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLHDBC dbc = bench::Connect(env, source.dsn);
  bench::MakeTables(dbc, rows, source.name == "PostgreSQL");

  // Each loop runs twice, alternating, so that neither profits from running
  // second (warm caches, a settled server); the better run of each counts.
  double plain = 1e30, driver = 1e30;
  long plainRows = 0, driverRows = 0;
  for (int round = 0; round < 2; ++round) {
    bench::Exec(dbc, "DELETE FROM bench_dst_plain");
    bench::Exec(dbc, "DELETE FROM bench_dst_driver");
    auto start = std::chrono::steady_clock::now();
    if (round == 0) {
      plainRows = bench::PlainCopy(dbc);
      plain = std::min(plain, Seconds(start));
      start = std::chrono::steady_clock::now();
      driverRows = bench::DriverCopy(source.dsn);
      driver = std::min(driver, Seconds(start));
    } else {
      driverRows = bench::DriverCopy(source.dsn);
      driver = std::min(driver, Seconds(start));
      start = std::chrono::steady_clock::now();
      plainRows = bench::PlainCopy(dbc);
      plain = std::min(plain, Seconds(start));
    }
  }
  if (plainRows != rows || driverRows != rows || bench::CountRows(dbc, "bench_dst_driver") != rows) {
    throw std::runtime_error(source.name + ": row counts differ");
  }
  double plainRate = rows / plain, driverRate = rows / driver;
  std::printf("%-10s rows %ld  plain %10.0f rows/s  driver %10.0f rows/s  ratio %.2f\n", source.name.c_str(), rows,
              plainRate, driverRate, driverRate / plainRate);
  for (const char* t : {"bench_src", "bench_dst_plain", "bench_dst_driver"}) {
    bench::Exec(dbc, std::string("DROP TABLE IF EXISTS ") + t);
  }
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 100000;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) {
      rows = std::atol(argv[++i]);
    } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: odbc_copy [--rows N] [--only sqlite|postgres]\n");
      return 2;
    }
  }
  std::string port;
  std::string socket = bench::FindPgSocket(port);
  bench::SetUpOdbc(socket, port);
  int rc = 0;
  try {
    if (only.empty() || only == "sqlite") Run({"SQLite", "bench_sqlite"}, rows);
    if (only.empty() || only == "postgres") {
      if (socket.empty()) {
        std::printf("PostgreSQL skipped: no test cluster (set TQ_PG_SOCKET_DIR or TQ_BUILD_DIR)\n");
      } else {
        Run({"PostgreSQL", "bench_pg"}, rows);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "odbc_copy: %s\n", e.what());
    rc = 1;
  }
  bench::CleanUpOdbc();
  return rc;
}
