// Insert arrays written while the pass reads the next: a run stopped half
// way, killed or cancelled, has saved no watermark past a row that was not
// yet committed, and run again leaves the target equal to the source with
// no row lost or doubled.

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "kernel/tests/kernel_fixture.h"
#include "kernel/tqkernel.h"
#include "testsupport/tq_raw_odbc.h"

namespace ktest {
namespace {

class ArraysWrittenWhileReading : public KernelTest {
 protected:
  // Every source row below the stored watermark is in the target: a rerun
  // reads from the watermark on, so a row below it missing would be lost.
  void ExpectWatermarkBehindCommittedRows(const std::string& job) {
    const std::string mark = StoredWatermark(job, "modified", 1);
    if (mark.empty()) return;
    std::set<std::string> written;
    for (auto& row : Query(m_targetDsn, "SELECT id FROM " + Bare(m_targetTable))) written.insert(row[0]);
    auto below = Query(m_sourceDsn, "SELECT id FROM " + Bare(m_sourceTable) + " WHERE modified < " + mark);
    long missing = 0;
    for (auto& row : below) missing += written.count(row[0]) ? 0 : 1;
    EXPECT_EQ(missing, 0) << "watermark " << mark << " stands past rows not written";
  }
};

TEST_P(ArraysWrittenWhileReading, ARunStoppedHalfWayLosesAndDoublesNothing) {
  UseFastSqlite();
  const long total = 2000;
  // Small arrays and checkpoints after each few: the stop falls among
  // arrays written while the next is read, with checkpoints saved behind them.
  ServerNumberSetting arrays("InsertArraySize", 25);
  CheckpointSettings checkpoints(0, 25);
  ASSERT_NO_FATAL_FAILURE(MakeNumberedSource(total));
  int round = 0;
  for (const bool kill : {true, false}) {
    SCOPED_TRACE(kill ? "killed" : "cancelled");
    const std::string job = std::string(kill ? "Killed" : "Cancelled") + std::to_string(++round);
    Exec(m_targetDsn, "DROP TABLE " + Bare(m_targetTable));
    ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + Bare(m_targetTable) +
                                      " (id integer, name varchar(40), amount double precision)"));
    SaveJob(ReplicationJob(job, 1, true, 7), {{"id", "id", 4, 10, 1, false}, {"name", "name", 12, 40},
                                              {"amount", "amount", 8, 15}},
            {{"modified", 1, 4}});
    bool interrupted = false;
    if (kill) {
      interrupted = KillRunWhen(job, [&] { return TargetRows() >= 300; });
    } else {
      CTqKernel kernel(TQ_CONN_ODBC);
      TQLong result = 0;
      std::atomic<bool> done{false};
      // Polled through one open connection: opening one per poll took longer
      // than a whole run under the sanitizers, which then ended uncancelled.
      tqtest::RawOdbc watch(m_targetDsn);
      ASSERT_TRUE(watch.ok());
      std::thread run([&] {
        result = kernel.Execute(job, 1, nullptr);
        done = true;
      });
      while (!done && TargetRows(&watch) < 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      kernel.RequestCancel();
      run.join();
      interrupted = result == -1;
      // A cancelled pass writes what it had read and stops reading.
      if (interrupted) EXPECT_LT(TargetRows(), total);
    }
    EXPECT_TRUE(interrupted) << "the run was not stopped half way";
    if (interrupted) ExpectWatermarkBehindCommittedRows(job);

    ASSERT_EQ(Run(job), 0) << LogText();
    ExpectTargetIsTheSourceOnce(total);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, ArraysWrittenWhileReading, KERNEL_BACKENDS);

}  // namespace
}  // namespace ktest
