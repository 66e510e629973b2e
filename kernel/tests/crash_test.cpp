// Crash safety: a run killed half way (the process gets SIGKILL while it
// writes) and run again leaves the target equal to the source, with no row
// lost or doubled.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "kernel/tests/kernel_fixture.h"
#include "kernel/tqkernel.h"

namespace ktest {
namespace {

class CrashSafety : public KernelTest {};

long TargetRows(const std::string& dsn, const std::string& table) {
  auto rows = Query(dsn, "SELECT COUNT(*) FROM " + table);
  return rows.empty() || rows[0].empty() || rows[0][0].rfind("<error>", 0) == 0 ? 0 : std::stol(rows[0][0]);
}

TEST_P(CrashSafety, AKilledRunRunAgainLeavesTheTargetEqualToTheSource) {
  const long total = 4000;
  // Small insert arrays: the kill falls within the run, most likely inside
  // an array's transaction.
  ServerNumberSetting arrays("InsertArraySize", 25);
  ASSERT_NO_FATAL_FAILURE(MakeNumberedSource(total));
  ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + Bare(m_targetTable) +
                                    " (id integer, name varchar(40), amount double precision)"));
  SaveJob(ReplicationJob("Crash", 1, true, 7), {{"id", "id", 4, 10, 1, false}, {"name", "name", 12, 40},
                                                {"amount", "amount", 8, 15}},
          {{"modified", 1, 4}});

  pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    CTqKernel kernel(TQ_CONN_ODBC);
    _exit(kernel.Execute("Crash", 1, nullptr) == 0 ? 0 : 1);
  }
  // Kill the run once it has written part of the rows.
  int status = 0;
  bool exited = false;
  while (TargetRows(m_targetDsn, Bare(m_targetTable)) < 300) {
    if (waitpid(child, &status, WNOHANG) == child) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!exited) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  long partial = TargetRows(m_targetDsn, Bare(m_targetTable));
  EXPECT_LT(partial, total) << "the run was not interrupted";

  ASSERT_EQ(Run("Crash"), 0) << LogText();
  ExpectTargetIsTheSourceOnce(total);
}

INSTANTIATE_TEST_SUITE_P(Stores, CrashSafety, KERNEL_BACKENDS);

}  // namespace
}  // namespace ktest
