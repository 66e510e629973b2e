// odbc_copy [--rows N] [--rounds R] [--only sqlite|postgres]
// Copies N rows (integers, texts, a timestamp and a long text) from one table
// to another through the ODBC data driver and through a plain unixODBC loop
// running the same statements with the same commit mode, on SQLite and on
// PostgreSQL (when a test cluster runs: TQ_PG_SOCKET_DIR, or
// TQ_BUILD_DIR/pgtest), and prints rows/s of both, best and median of R
// rounds, and their ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "bench/odbc_copy/copy.h"

namespace {

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Rows of table equal to their source row in every column.
long CountCopied(SQLHDBC dbc, const std::string& table) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
  std::string sql = "SELECT COUNT(*) FROM bench_src s JOIN " + table +
                    " d ON d.id = s.id AND d.qty = s.qty AND d.name = s.name AND d.code = s.code"
                    " AND d.changed = s.changed AND d.memo = s.memo";
  SQLINTEGER n = -1;
  SQLLEN ind = 0;
  bench::Check(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, stmt, "compare copies");
  if (SQL_SUCCEEDED(SQLFetch(stmt))) SQLGetData(stmt, 1, SQL_C_LONG, &n, 0, &ind);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return n;
}

void Run(const bench::Source& source, long rows, int rounds) {
  SQLHENV env = SQL_NULL_HENV;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
  SQLHDBC dbc = bench::Connect(env, source.dsn);
  bench::MakeTables(dbc, rows, source.name == "PostgreSQL");
  const bench::CopyStatements statements = bench::DriverStatements(source.dsn);

  // The loops alternate which runs first in a round, so that neither profits
  // from running second (warm caches, a settled server).
  std::vector<double> plain, driver;
  auto runPlain = [&] {
    auto start = std::chrono::steady_clock::now();
    if (bench::PlainCopy(dbc, statements) != rows) throw std::runtime_error(source.name + ": plain row count");
    plain.push_back(rows / Seconds(start));
  };
  auto runDriver = [&] {
    double seconds = 0;
    if (bench::DriverCopy(source.dsn, seconds) != rows || bench::CountRows(dbc, "bench_dst_driver") != rows) {
      throw std::runtime_error(source.name + ": driver row count");
    }
    driver.push_back(rows / seconds);
  };
  for (int round = 0; round < rounds; ++round) {
    bench::Exec(dbc, "DELETE FROM bench_dst_plain");
    bench::Exec(dbc, "DELETE FROM bench_dst_driver");
    if (round % 2 == 0) {
      runPlain();
      runDriver();
    } else {
      runDriver();
      runPlain();
    }
  }
  for (const char* t : {"bench_dst_plain", "bench_dst_driver"}) {
    if (CountCopied(dbc, t) != rows) throw std::runtime_error(source.name + ": " + t + " differs from bench_src");
  }
  double plainBest = *std::max_element(plain.begin(), plain.end());
  double driverBest = *std::max_element(driver.begin(), driver.end());
  double plainMedian = Median(plain), driverMedian = Median(driver);
  std::printf("%-10s rows %ld rounds %d  best: plain %8.0f driver %8.0f rows/s ratio %.2f  "
              "median: plain %8.0f driver %8.0f rows/s ratio %.2f\n",
              source.name.c_str(), rows, rounds, plainBest, driverBest, driverBest / plainBest, plainMedian,
              driverMedian, driverMedian / plainMedian);
  std::fflush(stdout);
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
  int rounds = 3;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) {
      rows = std::atol(argv[++i]);
    } else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: odbc_copy [--rows N] [--rounds R] [--only sqlite|postgres]\n");
      return 2;
    }
  }
  if (rows < 1 || rounds < 1) {
    std::fprintf(stderr, "odbc_copy: --rows and --rounds must be at least 1\n");
    return 2;
  }
  std::string port;
  std::string socket = bench::FindPgSocket(port);
  bench::SetUpOdbc(socket, port);
  int rc = 0;
  try {
    if (only.empty() || only == "sqlite") Run({"SQLite", "bench_sqlite"}, rows, rounds);
    if (only.empty() || only == "postgres") {
      if (socket.empty()) {
        std::printf("PostgreSQL skipped: no test cluster (set TQ_PG_SOCKET_DIR or TQ_BUILD_DIR)\n");
      } else {
        Run({"PostgreSQL", "bench_pg"}, rows, rounds);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "odbc_copy: %s\n", e.what());
    rc = 1;
  }
  bench::CleanUpOdbc();
  return rc;
}
