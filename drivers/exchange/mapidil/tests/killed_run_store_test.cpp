// A run between a message store folder and a data source killed half way
// (the process gets SIGKILL while it writes) and run again leaves the two
// sides equal, with no record lost or doubled: the store as the source and
// as the target.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

#include "drivers/exchange/mapidil/tests/store_kernel_fixture.h"
#include "kernel/tqkernel.h"

namespace ktest {
namespace {

// Keep this a multiple of 500: the batches in IntoTheStore insert 500 rows each, so 1600 here
// would insert 2000 rows while the expected list holds 1600.
constexpr int kTotal = 1500;
// Must stay well below kTotal. The child goes on writing between the last count and the signal,
// and a run that finishes in that gap fails the check that it was interrupted.
constexpr int kKillAfter = 200;

class StoreKilledRun : public StoreKernelTest {
 protected:
  // An empty answer or one starting with "<error>" counts as no rows, so a count that fails while
  // the child is writing makes the polling loop try again instead of throwing from std::stol.
  long TableRows() {
    auto rows = Query(m_targetDsn, "SELECT COUNT(*) FROM " + Bare(m_targetTable));
    return rows.empty() || rows[0].empty() || rows[0][0].rfind("<error>", 0) == 0 ? 0 : std::stol(rows[0][0]);
  }
  // Runs the job in a child process and kills it once written() reaches
  // kKillAfter; answers whether it was killed before it ended.
  template <class Written>
  bool RunAndKill(const std::string& job, Written written) {
    pid_t child = fork();
    EXPECT_NE(child, -1);
    if (child == 0) {
      // The child builds a kernel of its own and leaves by _exit, which skips the exit handlers
      // and the unflushed output it inherited from the test process.
      CTqKernel kernel(TQ_CONN_ODBC);
      _exit(kernel.Execute(job, 1, nullptr) == 0 ? 0 : 1);
    }
    int status = 0;
    // WNOHANG lets the loop see a child that ended by itself, whether done or failed, so a run
    // that writes fewer than kKillAfter records cannot hang the test. That path has already reaped
    // the child.
    while (written() < kKillAfter) {
      if (waitpid(child, &status, WNOHANG) == child) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    // This wait blocks until the child is really gone. Without it the caller could count records,
    // or start the second run, while the first process still holds its files.
    waitpid(child, &status, 0);
    return true;
  }
  // The offset keeps the number at six digits, so text order equals number order: "item 100002"
  // sorts before "item 100010", where plain 2 and 10 would swap.
  static std::string Name(int i) { return "item " + std::to_string(100000 + i); }
};

TEST_P(StoreKilledRun, IntoTheStore) {
  UseFastSqlite();
  ASSERT_TRUE(Exec(m_sourceDsn, "CREATE TABLE " + Bare(m_sourceTable) +
                                    " (subject varchar(64), topic varchar(64), modified integer)"));
  // Three statements of 500 rows, starting at 1, 501 and 1001; the last row is 1500.
  for (int start = 1; start <= kTotal; start += 500) {
    std::string values;
    // The integer division gives neighbouring rows the same modified value: rows 1 to 6 get 0,
    // rows 7 to 13 get 1. A kill can therefore fall inside a group of equal values.
    for (int i = start; i < start + 500; ++i)
      values += (values.empty() ? "('" : ",('") + Name(i) + "','t" + std::to_string(i) + "'," + std::to_string(i / 7) + ")";
    ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) + " VALUES " + values));
  }
  SaveFolderLink("Tgt", "Copies");
  m_targetTable = "IPM.Note";
  SaveJob(ReplicationJob("IntoStore", 1, true, 7),
          {{"subject", "Subject", 12, 64, 1, false}, {"topic", "PR_CONVERSATION_TOPIC", 12, 64}},
          {{"modified", 1, 4}});
  const bool killed = RunAndKill("IntoStore", [&] { return static_cast<long>(FolderRows("Copies").size()); });
  // Counted afresh, since the child may have written more messages between the last poll and the
  // signal.
  const std::size_t partial = FolderRows("Copies").size();
  EXPECT_TRUE(killed && partial < static_cast<std::size_t>(kTotal)) << "the run was not interrupted";

  ASSERT_EQ(Run("IntoStore"), 0) << LogText();
  StoreRows want;
  for (int i = 1; i <= kTotal; ++i) want.push_back({Name(i), "t" + std::to_string(i)});
  // Comparing whole sorted lists shows a lost message, a doubled one and a wrong topic alike,
  // which a count would not.
  std::sort(want.begin(), want.end());
  EXPECT_EQ(FolderRows("Copies"), want) << "after a kill at " << partial << " messages\n" << LogText().substr(0, 3000);
}

TEST_P(StoreKilledRun, OutOfTheStore) {
  UseFastSqlite();
  tqmapix::mapixtest::UnpinClock();
  AddMessages("Orders", kTotal, [](int i) { return std::pair{Name(i), "t" + std::to_string(i)}; });
  ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + Bare(m_targetTable) + " (subject varchar(64), topic varchar(64))"));
  SaveFolderLink("Src", "Orders");
  m_sourceTable = "IPM.Note";
  SaveJob(ReplicationJob("FromStore", 1, true, 7),
          {{"Subject", "subject", 12, 64, 1, false}, {"PR_CONVERSATION_TOPIC", "topic", 12, 64}},
          {{"PR_LAST_MODIFIED", 1, 11, 23}});
  const bool killed = RunAndKill("FromStore", [&] { return TableRows(); });
  const long partial = TableRows();
  EXPECT_TRUE(killed && partial < kTotal) << "the run was not interrupted";

  ASSERT_EQ(Run("FromStore"), 0) << LogText();
  // The two counts tell loss from doubling: 1500 and 1499 would mean one subject twice and another
  // missing, though the total looks right.
  auto counts = Query(m_targetDsn, "SELECT COUNT(*), COUNT(DISTINCT subject) FROM " + Bare(m_targetTable));
  ASSERT_FALSE(counts.empty());
  EXPECT_EQ(counts[0], (std::vector<std::string>{std::to_string(kTotal), std::to_string(kTotal)}))
      << "after a kill at " << partial << " rows";
  // The select sets no order, so the rows are sorted here before they are compared with the
  // folder's.
  StoreRows got = Query(m_targetDsn, "SELECT subject, topic FROM " + Bare(m_targetTable));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, FolderRows("Orders"));
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreKilledRun, ::testing::Values(Backends{Store::Sqlite, Store::Sqlite}),
                         BackendsName);

}  // namespace
}  // namespace ktest

