// Runs killed again and again: batches of inserts, updates and deletions on
// a source whose stamps are text (SQLite), timestamps (PostgreSQL) or
// numbers, each batch replicated by runs killed at spread-out moments and
// then one run left to end; the target then equals the source in every
// column. Each run is killed right after it saved its watermark, while rows
// of that stamp are still to come: a resumed pass reads the rows at its
// saved watermark again, so none of them is lost.

#include <chrono>
#include <vector>

#include "kernel/tests/kernel_fixture.h"
#include "kernel/tqkernel.h"
#include "platform/registry/registry.h"

namespace ktest {
namespace {

class KilledRuns : public KernelTest {};

TEST_P(KilledRuns, TargetEqualsSourceAfterEveryBatchWhateverTheStampForm) {
  UseFastSqlite();
  // A watermark save at every 25 written documents, whatever the time.
  CheckpointSettings every25(0, 25);
  int killed = 0;
  auto replicate = [&](const std::string& job, int) {
    // Each run is killed just after it saved its watermark once more, when
    // rows of the saved stamp are still to come; then a run to its end.
    for (int kill = 0; kill < 4; ++kill) {
      const std::string before = StoredWatermark(job, "modified", 1);
      if (KillRunWhen(job, [&] { return StoredWatermark(job, "modified", 1) != before; }, std::chrono::seconds(20)))
        ++killed;
    }
    ASSERT_EQ(Run(job), 0) << LogText();
  };
  ReplicateStampedBatches("Killed", StampForms(), 600, 150, replicate, [&] { return LogText().substr(0, 3000); });
  // Runs that end before they save a watermark are not killed; some must be.
  EXPECT_GE(killed, 1);
}

INSTANTIATE_TEST_SUITE_P(Stores, KilledRuns, KERNEL_BACKENDS);

}  // namespace
}  // namespace ktest
