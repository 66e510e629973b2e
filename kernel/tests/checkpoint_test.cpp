// Watermark checkpoints held back by their thresholds: a run saves its
// watermark only after the set number of written documents (or time), and
// a run killed after such a save resumes from it without losing a row.

#include <chrono>
#include <cstdio>

#include "kernel/tests/kernel_fixture.h"
#include "kernel/tqkernel.h"

namespace ktest {
namespace {

class Checkpoints : public KernelTest {};

std::string Stamp(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "s%06d", n);
  return text;
}

TEST_P(Checkpoints, SavesComeAtTheDocumentThresholdAndAKilledRunResumesFromThem) {
  UseFastSqlite();
  // No time threshold within the run: saves come every 400 documents only.
  CheckpointSettings every400(3600 * 1000, 400);
  const int total = 3000;
  ASSERT_TRUE(Exec(m_sourceDsn, "CREATE TABLE " + Bare(m_sourceTable) +
                                    " (id integer, name varchar(40), amount double precision, modified varchar(10))"));
  for (int start = 1; start <= total; start += 1000) {
    std::string values;
    for (int i = start; i < start + 1000; ++i)
      values += (values.empty() ? "(" : ",(") + std::to_string(i) + ",'n" + std::to_string(i) + "'," +
                std::to_string(i) + ".5,'" + Stamp(i) + "')";
    ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) + " VALUES " + values));
  }
  ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + Bare(m_targetTable) +
                                    " (id integer, name varchar(40), amount double precision)"));
  SaveJob(ReplicationJob("Throttled", 1, true, 7), {{"id", "id", 4, 10, 1, false}, {"name", "name", 12, 40},
                                                    {"amount", "amount", 8, 15}},
          {{"modified", 1, 12, 10}});
  const std::string initial = StoredWatermark("Throttled", "modified", 1);

  // Kill the run as soon as it saved a watermark.
  const bool ended = !KillRunWhen(
      "Throttled", [&] { return StoredWatermark("Throttled", "modified", 1) != initial; }, std::chrono::seconds(30));
  const std::string saved = StoredWatermark("Throttled", "modified", 1);
  ASSERT_NE(saved, initial) << "the run saved no watermark";
  // The save seen may be the one at the pass's end, made just before the
  // process ended; only a save within the pass falls on the threshold.
  if (!ended && saved != Stamp(total)) {
    // Each save falls on a multiple of 400 written documents, and the rows
    // below it are in the target.
    const int at = std::stoi(saved.substr(1));
    EXPECT_EQ(at % 400, 0) << saved;
    auto below = Query(m_targetDsn, "SELECT COUNT(*) FROM " + Bare(m_targetTable) + " WHERE id <= " +
                                        std::to_string(at));
    ASSERT_FALSE(below.empty());
    EXPECT_EQ(below[0][0], std::to_string(at));
  }

  ASSERT_EQ(Run("Throttled"), 0) << LogText();
  ExpectTargetIsTheSourceOnce(total);
  EXPECT_EQ(StoredWatermark("Throttled", "modified", 1), Stamp(total)) << "the end of the pass always saves";
}

INSTANTIATE_TEST_SUITE_P(Stores, Checkpoints, KERNEL_BACKENDS);

}  // namespace
}  // namespace ktest
