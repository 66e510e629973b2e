// Inserts into an empty target written in arrays: a row the target refuses
// is written again alone and reported with its own error, key line and
// count, the other rows of its array are written, and the run ends exactly
// as a run writing every row alone ends (same rows, counts, kernel
// messages and watermark).
#include <string>

#include "kernel/tests/kernel_fixture.h"
#include "kernel/tqkernel.h"

namespace ktest {
namespace {

class InsertArrays : public KernelTest {};

struct Outcome {
  TQLong result = 0;
  long inserted = 0;
  std::string watermark;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> kernelLines;
};

TEST_P(InsertArrays, ARefusedRowIsWrittenAloneAndTheRunEndsAsWithoutArrays) {
  UseFastSqlite();
  const int total = 2600;
  ASSERT_TRUE(Exec(m_sourceDsn, "CREATE TABLE " + Bare(m_sourceTable) +
                                    " (id integer, name varchar(40), amount double precision, modified integer)"));
  for (int start = 1; start <= total; start += 1300) {
    std::string values;
    for (int i = start; i < start + 1300; ++i)
      values += (values.empty() ? "(" : ",(") + std::to_string(i) + ",'n" + std::to_string(i) + "'," +
                std::to_string(i) + ".5," + std::to_string(i) + ")";
    ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) + " VALUES " + values));
  }
  struct Case {
    short maxErrors;
    TQLong result;
    long inserted;  // rows in the target at the end
  } cases[] = {
      {5, 0, total - 2},  // both refused rows are reported, every other row is written
      {1, -1, 2498},      // the second refusal ends the pass: rows after it stay unwritten
      {0, -1, 1499},      // the first refusal ends the pass
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxErrors);
    Outcome seen[2];
    for (int arrays = 0; arrays < 2; ++arrays) {
      SCOPED_TRACE(arrays ? "arrays" : "row by row");
      ServerNumberSetting size("InsertArraySize", arrays ? 1000 : 1);
      const std::string job = "Bulk" + std::to_string(++round);
      const std::string target = Bare(m_targetTable) + "_" + std::to_string(round);
      // The target refuses one row in the second array and one in the third.
      ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + target +
                                        " (id integer, name varchar(40) CHECK (name <> 'n1500' AND name <> 'n2500'),"
                                        " amount double precision)"));
      CTQSysReplica def = ReplicationJob(job, 1, true, 7);
      def.MaxErrors = c.maxErrors;
      def.ReplicaTableName = GetParam().target == Store::Postgres ? "public." + target : target;
      SaveJob(def, {{"id", "id", 4, 10, 1, false}, {"name", "name", 12, 40}, {"amount", "amount", 8, 15}},
              {{"modified", 1, 4}});
      Outcome& o = seen[arrays];
      o.result = Run(job);
      o.inserted = Stats()->InsertsOnTarget();
      o.watermark = StoredWatermark(job, "modified", 1);
      o.rows = Rows(m_targetDsn, target);
      o.kernelLines = KernelLines(LogText(), target);
      EXPECT_EQ(o.result, c.result) << LogText();
      EXPECT_EQ(o.inserted, c.inserted);
      EXPECT_EQ(static_cast<long>(o.rows.size()), c.inserted);
      // The watermark stands before the first refused row, so it is read again.
      EXPECT_EQ(o.watermark, "1499");
      const std::string log = LogText();
      EXPECT_NE(log.find("Key Field [id] = [1500]"), std::string::npos) << log;
      EXPECT_EQ(log.find("Key Field [id] = [2500]") != std::string::npos, c.maxErrors > 0) << log;
    }
    EXPECT_EQ(seen[0].rows, seen[1].rows);
    EXPECT_EQ(seen[0].kernelLines, seen[1].kernelLines);
  }
}

// A full job's initial copy queues its inserts as the document pass does:
// at sizes around the array's, long values longer than the column's buffer
// and NULLs included, every row arrives whole and equal, counted once, and
// a second run writes nothing. Into PostgreSQL the rows of one statement
// share their xmin: an array takes fewer statements than its rows, written
// alone, would. A row the target refuses is written alone and reported
// with its key; the rest of its array arrives once.
TEST_P(InsertArrays, AFullJobsInitialCopyWritesWholeArrays) {
  ASSERT_TRUE(Exec(m_sourceDsn, "CREATE TABLE " + Bare(m_sourceTable) + " (id integer, name varchar(40), body text)"));
  const long size = 4;
  ServerNumberSetting arrays("InsertArraySize", size);
  const std::vector<Column> columns = {{"id", "id", 4, 10, 1, false}, {"name", "name", 12, 40}, {"body", "body", -1, 500}};
  const std::string shown = "id, name, body";
  int inSource = 0, round = 0;
  for (int total : {1, 3, 4, 5, 8, 9}) {
    SCOPED_TRACE(total);
    for (; inSource < total; ++inSource) {
      const int id = inSource + 1;
      const std::string body = id % 3 == 0 ? "NULL" : "'" + std::string(400 * id, static_cast<char>('a' + id)) + "'";
      ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) + " VALUES (" + std::to_string(id) +
                                        (id == 5 ? ", NULL, " : ", 'n" + std::to_string(id) + "', ") + body + ")"));
    }
    const std::string job = "FullArray" + std::to_string(++round);
    const std::string target = Bare(m_targetTable) + "_" + std::to_string(round);
    ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + target + " (id integer, name varchar(40), body text)"));
    CTQSysReplica def = ReplicationJob(job, 1, false, 7);
    def.ReplicaTableName = GetParam().target == Store::Postgres ? "public." + target : target;
    SaveJob(def, columns, {});
    ASSERT_EQ(Run(job), 0) << LogText();
    EXPECT_EQ(Stats()->InsertsOnTarget(), total);
    EXPECT_EQ(RowDifferences(Rows(m_sourceDsn, m_sourceTable, shown), Rows(m_targetDsn, target, shown)), "");
    if (GetParam().target == Store::Postgres) {
      const auto xids = Query(m_targetDsn, "SELECT count(DISTINCT xmin::text) FROM " + target);
      ASSERT_EQ(xids.size(), 1u);
      const long statements = std::stol(xids[0][0]);
      EXPECT_GE(statements, (total + size - 1) / size);
      if (total >= 2) EXPECT_LT(statements, total) << "rows written one statement each";
    }
    ASSERT_EQ(Run(job), 0) << LogText();
    EXPECT_EQ(Stats()->InsertsOnTarget() + Stats()->UpdatesOnTarget() + Stats()->DeletesOnTarget(), 0);
  }

  // The target refuses row 9, the last of the second array (of three rows).
  ServerNumberSetting six("InsertArraySize", 6);
  const std::string target = Bare(m_targetTable) + "_refused";
  ASSERT_TRUE(
      Exec(m_targetDsn, "CREATE TABLE " + target + " (id integer, name varchar(40) CHECK (name <> 'n9'), body text)"));
  CTQSysReplica def = ReplicationJob("FullArrayRefused", 1, false, 7);
  def.MaxErrors = 5;
  def.ReplicaTableName = GetParam().target == Store::Postgres ? "public." + target : target;
  SaveJob(def, columns, {});
  ASSERT_EQ(Run("FullArrayRefused"), 0) << LogText();
  EXPECT_EQ(Stats()->InsertsOnTarget(), 8);
  const std::string log = LogText();
  EXPECT_NE(log.find("Key Field [id] = [9]"), std::string::npos) << log;
  auto want = Rows(m_sourceDsn, m_sourceTable, shown);
  want.pop_back();
  EXPECT_EQ(RowDifferences(want, Rows(m_targetDsn, target, shown)), "");
}

INSTANTIATE_TEST_SUITE_P(Stores, InsertArrays, KERNEL_BACKENDS);

}  // namespace
}  // namespace ktest
