// Runs per second of the connection work a job run does (connect, one
// statement, disconnect through the data interface driver) at 1, 4 and 16
// threads, on SQLite and PostgreSQL; beside them the same runs with every
// connect and disconnect of the process taking one turn, as they all did
// before each driver took its own; and SQLite runs while PostgreSQL runs
// connect beside them. Min and median over the same rounds.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/odbc_copy/bench_env.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqtable.h"
#include "foundation/dilmaker/tqclassfactory.h"

namespace {

std::mutex g_oneTurn;  // the peer: one turn for the whole process

// One run's connection work; false when the data source refused it.
bool OneRun(CTQClassFactory& factory, const std::string& dsn, bool oneTurn) {
  CTQSession* session = nullptr;
  CTQDatabase* db = nullptr;
  factory.CreateTQSession(TQ_CONN_ODBC, dsn.c_str(), "", "", session);
  if (!session || session->Open() != TQ_SUCCESS) return false;
  factory.CreateTQDatabase(session, TQ_ODBC_DSN, "", dsn.c_str(), "", db);
  bool ok = false;
  {
    std::unique_lock turn(g_oneTurn, std::defer_lock);
    if (oneTurn) turn.lock();
    ok = db && db->Open() == TQ_SUCCESS;
  }
  if (ok) {
    CTQTable* table = nullptr;
    ok = TQSucceeded(db->GetTableDef("bench_src", table)) || TQSucceeded(db->GetTableDef("public.bench_src", table));
  }
  if (db) {
    std::unique_lock turn(g_oneTurn, std::defer_lock);
    if (oneTurn) turn.lock();
    db->Close();
    factory.ReleaseTQDatabase(db);
  }
  session->Close();
  factory.ReleaseTQSession(session);
  return ok;
}

double RunsPerSecond(const std::string& dsn, int threads, int runsEach, bool oneTurn) {
  std::vector<std::thread> pool;
  std::vector<int> failed(threads, 0);
  const auto start = std::chrono::steady_clock::now();
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&, t] {
      CTQClassFactory factory;
      for (int k = 0; k < runsEach; ++k)
        if (!OneRun(factory, dsn, oneTurn)) ++failed[t];
    });
  for (auto& th : pool) th.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (int f : failed)
    if (f) throw std::runtime_error("runs were refused by " + dsn);
  return threads * runsEach / seconds;
}

// SQLite runs per second on 8 threads while 8 more run on PostgreSQL: with
// one turn per process the SQLite connects wait behind PostgreSQL's.
double MixedSqliteRunsPerSecond(int runsEach, bool oneTurn) {
  std::vector<std::thread> pool;
  std::atomic<bool> done{false};
  std::atomic<int> failed{0};
  for (int t = 0; t < 8; ++t)
    pool.emplace_back([&] {
      CTQClassFactory factory;
      while (!done)
        if (!OneRun(factory, "bench_pg", oneTurn)) ++failed;
    });
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> lite;
  for (int t = 0; t < 8; ++t)
    lite.emplace_back([&] {
      CTQClassFactory factory;
      for (int k = 0; k < runsEach; ++k)
        if (!OneRun(factory, "bench_sqlite", oneTurn)) ++failed;
    });
  for (auto& th : lite) th.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  done = true;
  for (auto& th : pool) th.join();
  if (failed) throw std::runtime_error("runs were refused");
  return 8 * runsEach / seconds;
}

void Report(const char* store, int threads, const char* peer, std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::printf("%-10s %2d threads  %-22s min %8.1f  median %8.1f runs/s\n", store, threads, peer, v.front(),
              v[v.size() / 2]);
}

void Bench(const bench::Source& source, int rounds, int runsEach, bool postgres) {
  SQLHENV env = SQL_NULL_HENV;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLHDBC dbc = bench::Connect(env, source.dsn);
  bench::MakeTables(dbc, 10, postgres);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  for (int threads : {1, 4, 16}) {
    std::vector<double> own, one;
    for (int r = 0; r < rounds; ++r) {
      // The two peers alternate within each round, on the same machine load.
      own.push_back(RunsPerSecond(source.dsn, threads, runsEach, false));
      one.push_back(RunsPerSecond(source.dsn, threads, runsEach, true));
    }
    Report(source.name.c_str(), threads, "driver's own turn", own);
    Report(source.name.c_str(), threads, "one turn per process", one);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5, runs = 40;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: connect_runs [--rounds R] [--runs N per thread]\n");
      return 2;
    }
  }
  if (rounds < 1 || runs < 1) {
    std::fprintf(stderr, "connect_runs: --rounds and --runs must be at least 1\n");
    return 2;
  }
  std::string port;
  std::string socket = bench::FindPgSocket(port);
  bench::SetUpOdbc(socket, port);
  int rc = 0;
  try {
    Bench({"SQLite", "bench_sqlite"}, rounds, runs, false);
    if (socket.empty()) std::printf("PostgreSQL skipped: no test cluster (set TQ_PG_SOCKET_DIR or TQ_BUILD_DIR)\n");
    else Bench({"PostgreSQL", "bench_pg"}, rounds, runs, true);
    if (!socket.empty()) {
      std::vector<double> own, one;
      for (int r = 0; r < rounds; ++r) {
        own.push_back(MixedSqliteRunsPerSecond(runs, false));
        one.push_back(MixedSqliteRunsPerSecond(runs, true));
      }
      Report("SQLite+PG", 16, "own turn: SQLite runs", own);
      Report("SQLite+PG", 16, "one turn: SQLite runs", one);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "connect_runs: %s\n", e.what());
    rc = 1;
  }
  bench::CleanUpOdbc();
  return rc;
}
