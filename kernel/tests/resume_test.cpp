// Runs killed again and again: batches of inserts, updates and deletions on
// a source whose stamps are text (SQLite), timestamps (PostgreSQL) or
// numbers, each batch replicated by runs killed at spread-out moments and
// then one run left to end; the target then equals the source in every
// column. Each run is killed right after it saved its watermark, while rows
// of that stamp are still to come: a resumed pass reads the rows at its
// saved watermark again, so none of them is lost.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>
#include <vector>

#include "kernel/tests/kernel_fixture.h"
#include "kernel/tqkernel.h"
#include "platform/registry/registry.h"

namespace ktest {
namespace {

class KilledRuns : public KernelTest {};

std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

TEST_P(KilledRuns, TargetEqualsSourceAfterEveryBatchWhateverTheStampForm) {
  struct Form {
    const char* label;
    const char* column;
    short sqlType;
    bool text;
  };
  UseFastSqlite();
  // A watermark save at every 25 written documents, whatever the time.
  CheckpointSettings every25(0, 25);
  const bool pgSource = GetParam().source == Store::Postgres;
  std::vector<Form> forms = {{pgSource ? "timestamp" : "text", pgSource ? "timestamp" : "text", 11, true}};
  // Numbers once from each store.
  if (GetParam().target == Store::Sqlite) forms.push_back({"number", "integer", 4, false});
  const int rows = 600;
  int killed = 0, round = 0;
  for (const Form& form : forms) {
    SCOPED_TRACE(form.label);
    const std::string job = "Killed" + std::to_string(++round);
    const std::string source = Bare(m_sourceTable) + "_" + std::to_string(round);
    const std::string target = Bare(m_targetTable) + "_" + std::to_string(round);
    auto stamp = [&](int n) {
      return form.text ? "'2026-03-01 " + Two(n / 3600) + ":" + Two(n / 60 % 60) + ":" + Two(n % 60) + "'"
                       : std::to_string(n);
    };
    ASSERT_TRUE(Exec(m_sourceDsn, "CREATE TABLE " + source + " (id integer, name varchar(40), amount double precision,"
                                  " modified " + form.column + ")"));
    ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + target + " (id integer, name varchar(40), amount double precision)"));
    CTQSysReplica def = ReplicationJob(job, 1, true, 7);
    def.SrcRelation = pgSource ? "public." + source : source;
    def.ReplicaTableName = GetParam().target == Store::Postgres ? "public." + target : target;
    SaveJob(def, {{"id", "id", 4, 10, 1, false}, {"name", "name", 12, 40}, {"amount", "amount", 8, 15}},
            {{"modified", 1, form.sqlType, 19}});

    // Fifty rows to a stamp: a pass saves its watermark every 25 documents,
    // so a saved watermark lies within a stamp.
    const int perStamp = 50;
    int lastStamp = 0;  // the newest stamp in the source
    auto insert = [&](int from, int to, int firstStamp) {
      std::string values;
      for (int i = from; i <= to; ++i)
        values += (values.empty() ? "(" : ",(") + std::to_string(i) + ",'n" + std::to_string(i) + "'," +
                  std::to_string(i) + ".5," + stamp(firstStamp + (i - from) / perStamp) + ")";
      ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + source + " VALUES " + values));
      lastStamp = firstStamp + (to - from) / perStamp;
    };
    for (int batch = 0; batch < 3; ++batch) {
      SCOPED_TRACE(batch);
      if (batch == 0) {
        insert(1, rows, 1);
      } else {
        // A tenth of the rows change under one new stamp, a few get the
        // newest stamp there was (written in the watermark's second), some
        // go, some come.
        const int previous = lastStamp, base = lastStamp + 1;
        ASSERT_TRUE(Exec(m_sourceDsn, "UPDATE " + source + " SET amount = amount + 1, modified = " +
                                          stamp(previous) + " WHERE id % 97 = " + std::to_string(batch)));
        ASSERT_TRUE(Exec(m_sourceDsn, "UPDATE " + source + " SET name = 'b" + std::to_string(batch) +
                                          "', modified = " + stamp(base) + " WHERE id % 10 = " + std::to_string(batch)));
        ASSERT_TRUE(Exec(m_sourceDsn, "DELETE FROM " + source + " WHERE id % 53 = " + std::to_string(batch)));
        insert(rows * batch + 1, rows * batch + 150, base + 1);
      }
      // Each run is killed just after it saved its watermark once more, when
      // rows of the saved stamp are still to come; then a run to its end.
      for (int kill = 0; kill < 4; ++kill) {
        const std::string before = StoredWatermark(job, "modified", 1);
        pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
          CTqKernel kernel(TQ_CONN_ODBC);
          _exit(kernel.Execute(job, 1, nullptr) == 0 ? 0 : 1);
        }
        int status = 0;
        bool ended = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(ended = waitpid(child, &status, WNOHANG) == child) && StoredWatermark(job, "modified", 1) == before &&
               std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!ended) {
          ::kill(child, SIGKILL);
          waitpid(child, &status, 0);
          ++killed;
        }
      }
      ASSERT_EQ(Run(job), 0) << LogText();
      auto want = Rows(m_sourceDsn, source), got = Rows(m_targetDsn, target);
      std::vector<std::vector<std::string>> missing, extra;
      std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
      std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
      EXPECT_TRUE(missing.empty() && extra.empty())
          << missing.size() << " rows missing or stale, first " << (missing.empty() ? "" : missing[0][0]) << "; "
          << extra.size() << " rows extra or stale, first " << (extra.empty() ? "" : extra[0][0]) << "\n"
          << LogText().substr(0, 3000);
    }
  }
  // Runs that end before they save a watermark are not killed; some must be.
  EXPECT_GE(killed, 1);
}

INSTANTIATE_TEST_SUITE_P(Stores, KilledRuns, KERNEL_BACKENDS);

}  // namespace
}  // namespace ktest
