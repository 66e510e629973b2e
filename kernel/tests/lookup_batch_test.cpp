// Documents looked up in batches and updated in arrays: an incremental run
// into a target that holds some of the rows, with rows equal to the
// target's, rows changed, new rows, a key the source holds twice, a NULL
// long value and an update the target refuses (a counted error: the update
// carries a long value), ends exactly as a run looking up and writing each
// document alone (same rows, counts, kernel messages and watermark).
#include <string>

#include "kernel/tests/kernel_fixture.h"

namespace ktest {
namespace {

class LookupBatches : public KernelTest {};

std::string Memo(int i) { return std::string(static_cast<std::size_t>(200 + i % 500), static_cast<char>('a' + i % 26)); }

TEST_P(LookupBatches, ARunLookingUpInBatchesEndsAsOneLookingUpAlone) {
  UseFastSqlite();
  const int total = 900, held = 600;
  ASSERT_TRUE(Exec(m_sourceDsn, "CREATE TABLE " + Bare(m_sourceTable) +
                                    " (id integer, name varchar(40), memo text, modified integer)"));
  std::string values;
  for (int i = 1; i <= total; ++i) {
    // Every third row held by the target is changed; 450 comes again
    // later; 77's memo is NULL.
    const std::string name = i <= held && i % 3 == 0 ? "changed" + std::to_string(i) : "n" + std::to_string(i);
    const std::string memo = i == 77 ? "NULL" : "'" + Memo(i) + "'";
    values += (values.empty() ? "(" : ",(") + std::to_string(i) + ",'" + name + "'," + memo + "," +
              std::to_string(i) + ")";
  }
  // Back to what the target held before: only a look-up that sees the
  // write made for the first 450 finds it changed.
  values += ",(450,'n450','" + Memo(450) + "',451)";
  ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) + " VALUES " + values));

  struct Seen {
    TQLong result = 0;
    long inserted = 0, updated = 0;
    std::string watermark;
    std::vector<std::vector<std::string>> rows;
    std::string log;
  } seen[2];
  for (int batches = 0; batches < 2; ++batches) {
    SCOPED_TRACE(batches ? "batches" : "alone");
    // Each document alone: looked up and updated by itself.
    ServerNumberSetting size("LookupBatchSize", batches ? 256 : 1);
    ServerNumberSetting arrays("InsertArraySize", batches ? 1000 : 1);
    const std::string job = "Batch" + std::to_string(batches);
    const std::string target = Bare(m_targetTable) + "_" + std::to_string(batches);
    // The target refuses the update of row 300.
    ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + target +
                                      " (id integer, name varchar(40) CHECK (name <> 'changed300'), memo text)"));
    std::string held_rows;
    for (int i = 1; i <= held; ++i)
      held_rows += (held_rows.empty() ? "(" : ",(") + std::to_string(i) + ",'n" + std::to_string(i) + "'," +
                   (i == 77 ? std::string("'was'") : "'" + Memo(i) + "'") + ")";
    ASSERT_TRUE(Exec(m_targetDsn, "INSERT INTO " + target + " VALUES " + held_rows));
    CTQSysReplica def = ReplicationJob(job, 1, true, 7);
    def.MaxErrors = 5;
    def.ReplicaTableName = GetParam().target == Store::Postgres ? "public." + target : target;
    SaveJob(def, {{"id", "id", 4, 10, 1, false}, {"name", "name", 12, 40}, {"memo", "memo", -1, 4000}},
            {{"modified", 1, 4}});
    Seen& s = seen[batches];
    s.result = Run(job);
    s.inserted = Stats()->InsertsOnTarget();
    s.updated = Stats()->UpdatesOnTarget();
    s.watermark = StoredWatermark(job, "modified", 1);
    s.rows = Rows(m_targetDsn, target, "id, name, memo");
    s.log = LogText();
    // Kernel lines without their times and the table's name.
    std::string lines;
    for (std::size_t at = s.log.find("[Kernel]"); at != std::string::npos; at = s.log.find("[Kernel]", at + 1)) {
      std::string line = s.log.substr(at, s.log.find('\n', at) - at);
      for (auto n = line.find(target); n != std::string::npos; n = line.find(target)) line.replace(n, target.size(), "T");
      lines += line + "\n";
    }
    s.log = lines;
    EXPECT_EQ(s.inserted, total - held);
    // Every changed row but the refused one, 77's memo, and 450 twice.
    EXPECT_EQ(s.updated, held / 3 - 1 + 1 + 1);
    EXPECT_EQ(s.watermark, "299");
    EXPECT_NE(s.log.find("[300]"), std::string::npos) << s.log;
  }
  EXPECT_EQ(seen[0].result, seen[1].result);
  ASSERT_EQ(seen[0].rows.size(), seen[1].rows.size());
  for (std::size_t r = 0; r < seen[0].rows.size(); ++r)
    ASSERT_EQ(seen[0].rows[r], seen[1].rows[r]) << "row " << r + 1;
  EXPECT_EQ(seen[0].log, seen[1].log);
  ASSERT_EQ(seen[1].rows.size(), static_cast<std::size_t>(total));
  EXPECT_EQ(seen[1].rows[449][1], "n450");
  EXPECT_EQ(seen[1].rows[76][2], "<null>");
}

INSTANTIATE_TEST_SUITE_P(Stores, LookupBatches, KERNEL_BACKENDS);

}  // namespace
}  // namespace ktest
