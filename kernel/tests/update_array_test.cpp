// Updates of found documents written in arrays: an incremental run that
// updates many documents ends exactly as a run updating each alone (same
// target, counts, kernel messages and watermark), with a document the
// target refuses and a key the source holds twice among them, also when
// the second comes while the first one's array is still being written; and
// a run killed among its arrays, run again, loses and doubles nothing.

#include <set>
#include <string>

#include "kernel/tests/kernel_fixture.h"
#include "kernel/tqkernel.h"

namespace ktest {
namespace {

class UpdateArrays : public KernelTest {
 protected:
  // A target table refusing the name "bad", and the incremental job into it.
  void SaveUpdatedJob(const std::string& job, const std::string& target) {
    ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + target +
                                      " (id integer, name varchar(40) CHECK (name <> 'bad'), amount double precision)"));
    CTQSysReplica def = ReplicationJob(job, 1, true, 7);
    def.MaxErrors = 5;
    def.ReplicaTableName = GetParam().target == Store::Postgres ? "public." + target : target;
    SaveJob(def, {{"id", "id", 4, 10, 1, false}, {"name", "name", 12, 40}, {"amount", "amount", 8, 15}},
            {{"modified", 1, 4}});
  }
  // Every source row below the saved watermark has its update in the
  // target: the next run reads from the watermark on.
  void ExpectWatermarkBehindUpdates(const std::string& job) {
    const std::string mark = StoredWatermark(job, "modified", 1);
    ASSERT_FALSE(mark.empty());
    std::set<std::string> written;
    for (auto& row : Query(m_targetDsn, "SELECT id FROM " + Bare(m_targetTable) + " WHERE name LIKE 'u%'"))
      written.insert(row[0]);
    long missing = 0;
    for (auto& row : Query(m_sourceDsn, "SELECT id FROM " + Bare(m_sourceTable) + " WHERE modified < " + mark))
      missing += written.count(row[0]) ? 0 : 1;
    EXPECT_EQ(missing, 0) << "watermark " << mark << " stands past documents not written";
  }
  // A numbered source copied by the job into the target, then every row
  // of it changed.
  void CopyThenChangeEveryRow(const std::string& job, long total) {
    ASSERT_NO_FATAL_FAILURE(MakeNumberedSource(total));
    ASSERT_NO_FATAL_FAILURE(SaveUpdatedJob(job, Bare(m_targetTable)));
    ASSERT_EQ(Run(job), 0) << LogText();
    ChangeSource("1 = 1", 100000);
  }
  // Rows with a new name and a new stamp, in the order of their ids.
  void ChangeSource(const std::string& where, int firstStamp) {
    ASSERT_TRUE(Exec(m_sourceDsn, "UPDATE " + Bare(m_sourceTable) + " SET name = 'u' || id, modified = " +
                                      std::to_string(firstStamp) + " + 10 * id WHERE " + where));
  }
};

struct Outcome {
  TQLong result = 0;
  long updated = 0;
  std::string watermark;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> kernelLines;
};

TEST_P(UpdateArrays, AnIncrementalRunEndsAsARunUpdatingEachDocumentAlone) {
  UseFastSqlite();
  ASSERT_NO_FATAL_FAILURE(MakeNumberedSource(600));
  // A job and target per way of writing, both copied before the source changes.
  const std::string jobs[] = {"UpdAlone", "UpdArrays"};
  const std::string targets[] = {Bare(m_targetTable) + "_alone", Bare(m_targetTable) + "_arrays"};
  for (int arrays = 0; arrays < 2; ++arrays) {
    ASSERT_NO_FATAL_FAILURE(SaveUpdatedJob(jobs[arrays], targets[arrays]));
    ASSERT_EQ(Run(jobs[arrays]), 0) << LogText();
  }
  // Every even row changes; row 300 to a name the target refuses (in the
  // fifth array of 64), which ends the pass; row 40 comes again after its
  // change with its old values, which must then be written back over it.
  ChangeSource("id % 2 = 0", 1000);
  ASSERT_TRUE(Exec(m_sourceDsn, "UPDATE " + Bare(m_sourceTable) + " SET name = 'bad' WHERE id = 300"));
  ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) + " VALUES (40, 'n40', 40.25, 1405)"));

  Outcome seen[2];
  for (int arrays = 0; arrays < 2; ++arrays) {
    SCOPED_TRACE(arrays ? "arrays" : "row by row");
    ServerNumberSetting size("InsertArraySize", arrays ? 64 : 1);
    Outcome& o = seen[arrays];
    o.result = Run(jobs[arrays]);
    o.updated = Stats()->UpdatesOnTarget();
    o.watermark = StoredWatermark(jobs[arrays], "modified", 1);
    o.rows = Rows(m_targetDsn, targets[arrays]);
    o.kernelLines = KernelLines(LogText(), targets[arrays]);
    const std::string log = LogText();
    EXPECT_EQ(o.result, -1) << log;
    EXPECT_EQ(o.updated, 150) << "rows 2 to 298, and row 40 twice";
    EXPECT_NE(log.find("Key Field [id] = [300]"), std::string::npos) << log;
    // The watermark stands before the refused document (row 298's stamp),
    // so the next run reads it again.
    EXPECT_EQ(o.watermark, "3980");
    auto name = [&](int id) {
      auto r = Query(m_targetDsn, "SELECT name FROM " + targets[arrays] + " WHERE id = " + std::to_string(id));
      return r.empty() ? "<none>" : r[0][0];
    };
    EXPECT_EQ(name(40), "n40") << "the second document of key 40 found the first one's update";
    EXPECT_EQ(name(298), "u298");
    EXPECT_EQ(name(300), "n300");
    EXPECT_EQ(name(302), "n302") << "documents read after the refused one are not written";
  }
  EXPECT_EQ(seen[0].rows, seen[1].rows);
  EXPECT_EQ(seen[0].kernelLines, seen[1].kernelLines);
}

TEST_P(UpdateArrays, ARunKilledAmongItsArraysLosesAndDoublesNothing) {
  UseFastSqlite();
  const long total = 1000, added = 1000;
  // Every other document is new and inserted alone, so checkpoints come due
  // while updates wait in an array far longer than their spacing: each
  // must write the array before it saves a watermark past its documents.
  ServerNumberSetting arrays("InsertArraySize", 1000);
  CheckpointSettings checkpoints(0, 25);
  ASSERT_NO_FATAL_FAILURE(CopyThenChangeEveryRow("KilledUpdates", total));
  std::string values;
  for (long i = total + 1; i <= total + added; ++i)
    values += (values.empty() ? "(" : ",(") + std::to_string(i) + ",'u" + std::to_string(i) + "'," +
              std::to_string(i) + ".25," + std::to_string(100000 + 10 * (i - total) + 5) + ")";
  ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) + " VALUES " + values));

  const bool killed = KillRunWhen("KilledUpdates", [&] { return TargetRows() >= total + 300; });
  EXPECT_TRUE(killed) << "the run was not killed half way";
  ExpectWatermarkBehindUpdates("KilledUpdates");

  ASSERT_EQ(Run("KilledUpdates"), 0) << LogText();
  ExpectTargetIsTheSourceOnce(total + added);
}

TEST_P(UpdateArrays, AKeyComingAgainFindsTheUpdateOfAnArrayStillBeingWritten) {
  UseFastSqlite();
  ASSERT_NO_FATAL_FAILURE(MakeNumberedSource(600));
  // Documents are looked up in batches of 16, or alone, and arrays of 64
  // or 16 handed off: the document that brings key 40 back, with the
  // values the target held before, follows the array holding key 40's
  // update by one batch, or by one array.
  struct Way {
    const char* name;
    long lookupBatch, arraySize;
  };
  const Way ways[] = {{"alone", 1, 1}, {"batches", 16, 64}, {"single", 1, 16}};
  for (const Way& w : ways) {
    ASSERT_NO_FATAL_FAILURE(SaveUpdatedJob(std::string("Again") + w.name, Bare(m_targetTable) + "_" + w.name));
    ASSERT_EQ(Run(std::string("Again") + w.name), 0) << LogText();
  }
  ChangeSource("id % 2 = 0", 1000);
  // Even rows are read in the order of their ids, row 2n n-th: key 40
  // comes back after row 66 (the 33rd, first of the third batch), key 20
  // after row 68.
  ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) + " VALUES (40, 'n40', 40.25, 1665)"));
  ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) + " VALUES (20, 'n20', 20.25, 1685)"));
  std::vector<std::vector<std::string>> alone;
  std::vector<std::string> aloneLines;
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    ServerNumberSetting batch("LookupBatchSize", w.lookupBatch);
    ServerNumberSetting size("InsertArraySize", w.arraySize);
    const std::string target = Bare(m_targetTable) + "_" + w.name;
    ASSERT_EQ(Run(std::string("Again") + w.name), 0) << LogText();
    EXPECT_EQ(Stats()->UpdatesOnTarget(), 302) << "rows 2 to 600, and rows 20 and 40 twice";
    const auto rows = Rows(m_targetDsn, target);
    const auto lines = KernelLines(LogText(), target);
    auto name = [&](int id) {
      auto r = Query(m_targetDsn, "SELECT name FROM " + target + " WHERE id = " + std::to_string(id));
      return r.empty() ? "<none>" : r[0][0];
    };
    EXPECT_EQ(name(40), "n40") << "the second document of key 40 found the first one's update";
    EXPECT_EQ(name(20), "n20");
    EXPECT_EQ(name(42), "u42");
    if (alone.empty()) {
      alone = rows;
      aloneLines = lines;
      continue;
    }
    EXPECT_EQ(rows, alone);
    EXPECT_EQ(lines, aloneLines);
  }
}

TEST_P(UpdateArrays, ARunOfUpdatesKilledHalfWayLosesAndDoublesNothing) {
  UseFastSqlite();
  const long total = 3000;
  // Arrays handed off after every few documents, checkpoints saved behind
  // them: each watermark saved stands before every update not committed.
  ServerNumberSetting arrays("InsertArraySize", 50);
  ServerNumberSetting batch("LookupBatchSize", 32);
  CheckpointSettings checkpoints(0, 25);
  ASSERT_NO_FATAL_FAILURE(CopyThenChangeEveryRow("KilledOnlyUpdates", total));
  auto updatedRows = [&] {
    auto r = Query(m_targetDsn, "SELECT count(*) FROM " + Bare(m_targetTable) + " WHERE name LIKE 'u%'");
    return r.empty() ? 0L : std::stol(r[0][0]);
  };
  EXPECT_TRUE(KillRunWhen("KilledOnlyUpdates", [&] { return updatedRows() >= 500; })) << "the run was not killed";
  ExpectWatermarkBehindUpdates("KilledOnlyUpdates");

  ASSERT_EQ(Run("KilledOnlyUpdates"), 0) << LogText();
  ExpectTargetIsTheSourceOnce(total);
  EXPECT_EQ(updatedRows(), total);
}

INSTANTIATE_TEST_SUITE_P(Stores, UpdateArrays, KERNEL_BACKENDS);

}  // namespace
}  // namespace ktest
