// Incremental one-way replication end to end: the first run copies every
// row, a second run copies nothing, a run after a few rows changed copies
// exactly those and carries inserts and deletions over; watermarks compare
// as numbers and stay where they were when a run fails or is cancelled.
#include <string>

#include "kernel/tests/kernel_fixture.h"
#include "kernel/tqkernel.h"

namespace ktest {
namespace {

const std::vector<Column> kColumns = {
    {"id", "id", 4, 10, 1, false},
    {"name", "name", 12, 40},
    {"amount", "amount", 8, 15},
};
const std::vector<Incremental> kIncr = {{"modified", 1, 4}};

class Incremental : public KernelTest {
 protected:
  void MakeSource(int rows) {
    ASSERT_TRUE(Exec(m_sourceDsn, "CREATE TABLE " + Bare(m_sourceTable) +
                                      " (id integer, name varchar(40), amount double precision, modified integer)"));
    std::string values;
    for (int i = 1; i <= rows; ++i) {
      if (!values.empty()) values += ",";
      values += "(" + std::to_string(i) + ",'name " + std::to_string(i) + "'," + std::to_string(i) + ".5," +
                std::to_string(i) + ")";
      if (i % 500 == 0 || i == rows) {
        ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) + " VALUES " + values));
        values.clear();
      }
    }
  }
  void SaveIncrementalJob(const std::string& name, short maxErrors = 10) {
    CTQSysReplica job = ReplicationJob(name, 1, true, 7);
    job.MaxErrors = maxErrors;
    SaveJob(job, kColumns, kIncr);
  }
  void ExpectTargetEqualsSource() {
    auto source = Rows(m_sourceDsn, m_sourceTable);
    auto target = Rows(m_targetDsn, m_targetTable);
    EXPECT_EQ(source, target);
  }
};

TEST_P(Incremental, CopiesAllThenNothingThenExactlyTheChanges) {
  MakeSource(200);
  SaveIncrementalJob("Incr");
  // The target table does not exist yet: the first run makes it from the catalog.
  ASSERT_EQ(Run("Incr"), 0) << LogText();
  ExpectTargetEqualsSource();
  EXPECT_EQ(Stats()->InsertsOnTarget(), 200);
  EXPECT_EQ(StoredWatermark("Incr", "modified", 1), "200") << "compared as numbers, not as text";
  EXPECT_EQ(StoredCompletionStatus("Incr"), 0);

  ASSERT_EQ(Run("Incr"), 0) << LogText();
  EXPECT_EQ(Stats()->InsertsOnTarget(), 0);
  EXPECT_EQ(Stats()->UpdatesOnTarget(), 0);
  EXPECT_EQ(Stats()->DeletesOnTarget(), 0);

  // 1% changed, one row deleted, one inserted.
  ASSERT_TRUE(Exec(m_sourceDsn, "UPDATE " + Bare(m_sourceTable) +
                                    " SET name = 'changed', modified = 300 + id WHERE id IN (7, 150)"));
  ASSERT_TRUE(Exec(m_sourceDsn, "DELETE FROM " + Bare(m_sourceTable) + " WHERE id = 42"));
  ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) + " VALUES (201, 'new', 1, 500)"));
  ASSERT_EQ(Run("Incr"), 0) << LogText();
  ExpectTargetEqualsSource();
  EXPECT_EQ(Stats()->UpdatesOnTarget(), 2);
  EXPECT_EQ(Stats()->InsertsOnTarget(), 1);
  EXPECT_EQ(Stats()->DeletesOnTarget(), 1);
  EXPECT_EQ(StoredWatermark("Incr", "modified", 1), "500");
}

TEST_P(Incremental, FailedDocumentsHoldTheWatermarkAndAreReadAgain) {
  MakeSource(60);
  // The target refuses two rows.
  ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + Bare(m_targetTable) +
                                    " (id integer, name varchar(40) CHECK (name <> 'name 20' AND name <> 'name 40'),"
                                    " amount double precision)"));
  struct Case {
    short maxErrors;
    TQLong result;
  } cases[] = {{1, -1}, {5, 0}};
  for (const Case& c : cases) {
    std::string job = "Hold" + std::to_string(c.maxErrors);
    ASSERT_TRUE(Exec(m_targetDsn, "DELETE FROM " + Bare(m_targetTable)));
    SaveIncrementalJob(job, c.maxErrors);
    EXPECT_EQ(Run(job), c.result) << LogText();
    // The watermark stands before the first refused row, so it is read again.
    EXPECT_EQ(StoredWatermark(job, "modified", 1), "19") << LogText();
    EXPECT_EQ(StoredCompletionStatus(job), 1) << "the pass stays marked unfinished";
  }
  // Once the target takes the rows, the next run brings them over without doubles.
  const std::string t = Bare(m_targetTable);
  ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + t + "_x AS SELECT * FROM " + t));
  ASSERT_TRUE(Exec(m_targetDsn, "DROP TABLE " + t));
  ASSERT_TRUE(Exec(m_targetDsn, "ALTER TABLE " + t + "_x RENAME TO " + t));
  ASSERT_EQ(Run("Hold5"), 0) << LogText();
  ExpectTargetEqualsSource();
  EXPECT_EQ(StoredWatermark("Hold5", "modified", 1), "60");
  EXPECT_EQ(StoredCompletionStatus("Hold5"), 0);
}

TEST_P(Incremental, ACancelledRunCopiesNothingAndKeepsTheWatermark) {
  MakeSource(30);
  SaveIncrementalJob("Cancel");
  CTqKernel kernel(TQ_CONN_ODBC);
  kernel.RequestCancel();
  m_log.reset(new CTQLog("Cancel"));
  EXPECT_EQ(kernel.Execute("Cancel", 1, m_log.get()), -1);
  EXPECT_NE(LogText().find("cancelled"), std::string::npos) << LogText();
  EXPECT_EQ(StoredWatermark("Cancel", "modified", 1), "");
  ASSERT_EQ(Run("Cancel"), 0) << LogText();
  ExpectTargetEqualsSource();
}

TEST_P(Incremental, TablesNamedWithoutTheirSchemaAreFoundOnEveryRun) {
  if (GetParam().source != Store::Postgres && GetParam().target != Store::Postgres)
    GTEST_SKIP() << "only PostgreSQL lists its tables under a schema";
  MakeSource(30);
  CTQSysReplica job = ReplicationJob("Bare", 1, true, 7);
  job.SrcRelation = Bare(m_sourceTable);
  job.ReplicaTableName = Bare(m_targetTable);
  SaveJob(job, kColumns, kIncr);
  // The first run makes the target table, every later one finds it.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(Run("Bare"), 0) << LogText();
    ExpectTargetEqualsSource();
  }
  ASSERT_TRUE(Exec(m_sourceDsn, "UPDATE " + Bare(m_sourceTable) + " SET name = 'later', modified = 100 WHERE id = 3"));
  ASSERT_EQ(Run("Bare"), 0) << LogText();
  EXPECT_EQ(Stats()->UpdatesOnTarget(), 1);
  ExpectTargetEqualsSource();
}

// A changed document whose key three target documents share: with
// multiple-key matching the look-up hands every one of the three to the
// update, without it the first found only (the look-up then asks for one
// row). Each update finds its row by the key, so it writes all three.
TEST_P(Incremental, MultipleKeyMatchingUpdatesEveryDocumentOfTheKey) {
  MakeSource(5);
  struct Case {
    short option;
    std::size_t updatedLines;
  } cases[] = {{1, 3}, {0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const std::string name = "Mult" + std::to_string(c.option);
    CTQSysReplica job = ReplicationJob(name, 1, true, 7);
    job.MultKeyMatchOption = c.option;
    job.VerboseLog = 1;
    SaveJob(job, kColumns, kIncr);
    ASSERT_TRUE(Exec(m_targetDsn, "DROP TABLE IF EXISTS " + Bare(m_targetTable)));
    ASSERT_EQ(Run(name), 0) << LogText();
    ExpectTargetEqualsSource();
    for (int copy = 0; copy < 2; ++copy)
      ASSERT_TRUE(Exec(m_targetDsn, "INSERT INTO " + Bare(m_targetTable) + " (id, name, amount)"
                                        " VALUES (3, 'copy', 3.5)"));
    ASSERT_TRUE(Exec(m_sourceDsn, "UPDATE " + Bare(m_sourceTable) + " SET name = 'changed " + name +
                                      "', modified = 100 + modified WHERE id = 3"));
    ASSERT_EQ(Run(name), 0) << LogText();
    EXPECT_EQ(Stats()->InsertsOnTarget(), 0);
    EXPECT_EQ(Stats()->UpdatesOnTarget(), long(c.updatedLines)) << "one update per document found";
    const std::string log = LogText();
    std::size_t lines = 0;
    for (auto at = log.find("Updated Key [id] = [3]"); at != std::string::npos; at = log.find("Updated Key", at + 1))
      ++lines;
    EXPECT_EQ(lines, c.updatedLines) << log;
    auto changed = Query(m_targetDsn, "SELECT COUNT(*) FROM " + Bare(m_targetTable) + " WHERE name = 'changed " +
                                          name + "'");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0][0], "3");
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, Incremental, KERNEL_BACKENDS);

}  // namespace
}  // namespace ktest
