// Crash safety: a run killed half way (the process gets SIGKILL while it
// writes) and run again leaves the target equal to the source, with no row
// lost or doubled.

#include "kernel/tests/kernel_fixture.h"
#include "kernel/tqkernel.h"

namespace ktest {
namespace {

class CrashSafety : public KernelTest {};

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

  // Kill the run once it has written part of the rows.
  KillRunWhen("Crash", [&] { return TargetRows() >= 300; });
  long partial = TargetRows();
  EXPECT_LT(partial, total) << "the run was not interrupted";

  ASSERT_EQ(Run("Crash"), 0) << LogText();
  ExpectTargetIsTheSourceOnce(total);
}

INSTANTIATE_TEST_SUITE_P(Stores, CrashSafety, KERNEL_BACKENDS);

}  // namespace
}  // namespace ktest
