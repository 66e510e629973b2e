// Exact numbers end to end: NUMERIC keys above 2^53, NUMERIC(18,4) amounts
// and BIGINT watermarks reach the target as they are, and an unchanged
// source is found unchanged, by an incremental job and a full one alike.
#include <string>

#include "kernel/tests/kernel_fixture.h"

namespace ktest {
namespace {

class ExactNumbers : public KernelTest {};

TEST_P(ExactNumbers, KeysAmountsAndWatermarksKeepEveryDigit) {
  // SQLite keeps a number with a fraction as a double: 15 digits there.
  const bool sqlite = GetParam().source == Store::Sqlite || GetParam().target == Store::Sqlite;
  const std::string fraction = sqlite ? "1234567890.1234" : "12345678901234.5678";
  const long long base = 9007199254740993LL;  // 2^53 + 1: neighbours share a double
  for (bool incremental : {true, false}) {
    const std::string name = incremental ? "ExactIncr" : "ExactFull";
    SCOPED_TRACE(name);
    m_prefix += "x";
    m_sourceTable = TableName(GetParam().source, "src");
    m_targetTable = TableName(GetParam().target, "tgt");
    for (auto [dsn, table] : {std::pair{m_sourceDsn, m_sourceTable}, std::pair{m_targetDsn, m_targetTable}})
      ASSERT_TRUE(Exec(dsn, "CREATE TABLE " + Bare(table) +
                                " (id numeric(20,0), name varchar(40), amount numeric(18,4), modified bigint)"));
    std::string values;
    for (int i = 0; i < 40; ++i)
      values += (i ? "," : "") + std::string("(") + std::to_string(base + i) + ",'n" + std::to_string(i) + "'," +
                fraction + "+" + std::to_string(i) + "," + std::to_string(base + i) + ")";
    ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) + " VALUES " + values));
    const std::vector<Column> columns = {
        {"id", "id", 2, 20, 1, false}, {"name", "name", 12, 40}, {"amount", "amount", 2, 18}};
    const std::vector<Incremental> incr = {{"modified", 1, -5, 19}};
    SaveJob(ReplicationJob(name, 1, incremental, 7), columns, incremental ? incr : std::vector<Incremental>{});

    ASSERT_EQ(Run(name), 0) << LogText();
    EXPECT_EQ(RowDifferences(Rows(m_sourceDsn, m_sourceTable), Rows(m_targetDsn, m_targetTable)), "") << LogText();
    EXPECT_EQ(Stats()->InsertsOnTarget(), 40) << LogText();
    if (incremental) EXPECT_EQ(StoredWatermark(name, "modified", 1), std::to_string(base + 39));

    // Unchanged: nothing moves.
    ASSERT_EQ(Run(name), 0) << LogText();
    EXPECT_EQ(Stats()->InsertsOnTarget() + Stats()->UpdatesOnTarget() + Stats()->DeletesOnTarget(), 0) << LogText();

    // One row changed by a unit in the last place, one past the watermark by one.
    ASSERT_TRUE(Exec(m_sourceDsn, "UPDATE " + Bare(m_sourceTable) + " SET amount = amount + 0.0001, modified = " +
                                      std::to_string(base + 40) + " WHERE id = " + std::to_string(base + 7)));
    ASSERT_EQ(Run(name), 0) << LogText();
    EXPECT_EQ(RowDifferences(Rows(m_sourceDsn, m_sourceTable), Rows(m_targetDsn, m_targetTable)), "") << LogText();
    EXPECT_EQ(Stats()->UpdatesOnTarget(), 1) << LogText();
    EXPECT_EQ(Stats()->InsertsOnTarget(), 0) << LogText();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Stores, ExactNumbers,
    ::testing::Values(Backends{Store::Sqlite, Store::Sqlite}, Backends{Store::Sqlite, Store::Postgres},
                      Backends{Store::Postgres, Store::Sqlite}, Backends{Store::Postgres, Store::Postgres}),
    BackendsName);

}  // namespace
}  // namespace ktest
