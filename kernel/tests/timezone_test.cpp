// Stamps between stores that keep them differently. PostgreSQL
// `timestamptz` stamps across the fall-back hour of a session in
// America/New_York (2025-11-02, 01:00 to 02:00 comes twice): no row of the
// repeated hour is skipped by the watermark, and every value reaches the
// target as the instant it is. Microsecond stamps in a target that keeps
// milliseconds: an unchanged source is found unchanged.
#include <cstdlib>
#include <string>

#include "kernel/tests/kernel_fixture.h"

namespace ktest {
namespace {

class FallBack : public KernelTest {
 protected:
  void SetUp() override {
    // Every PostgreSQL session of the test starts in New York time.
    const char* old = std::getenv("PGTZ");
    m_oldTz = old ? old : "";
    setenv("PGTZ", "America/New_York", 1);
    KernelTest::SetUp();
  }
  void TearDown() override {
    if (m_oldTz.empty()) unsetenv("PGTZ");
    else setenv("PGTZ", m_oldTz.c_str(), 1);
  }
  std::string m_oldTz;
};

TEST_P(FallBack, RowsOfTheRepeatedHourAreCarriedAtTheirInstant) {
  const bool pgTarget = GetParam().target == Store::Postgres;
  ASSERT_TRUE(Exec(m_sourceDsn, "CREATE TABLE " + Bare(m_sourceTable) +
                                    " (id integer, name varchar(40), modified timestamptz)"));
  ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + Bare(m_targetTable) + " (id integer, name varchar(40), modified " +
                                    (pgTarget ? "timestamptz" : "varchar(40)") + ")"));
  auto insert = [&](int id, const char* stamp) {
    ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) + " VALUES (" + std::to_string(id) + ",'n" +
                                      std::to_string(id) + "','" + stamp + "')"));
  };
  insert(1, "2025-11-02 00:30:00-04");
  insert(2, "2025-11-02 01:10:00-04");
  insert(3, "2025-11-02 01:40:00-04");  // the watermark: the first 01:40
  const std::vector<Column> columns = {
      {"id", "id", 4, 10, 1, false}, {"name", "name", 12, 40}, {"modified", "modified", 11, 23}};
  SaveJob(ReplicationJob("FallBack", 1, true, 7), columns, {{"modified", 1, 11, 23}});
  ASSERT_EQ(Run("FallBack"), 0) << LogText();

  // After the clocks went back: one row whose local time lies below the
  // watermark's, two above it.
  insert(4, "2025-11-02 01:20:00-05");
  insert(5, "2025-11-02 01:50:00-05");
  insert(6, "2025-11-02 02:30:00-05");
  ASSERT_EQ(Run("FallBack"), 0) << LogText();
  EXPECT_EQ(Stats()->InsertsOnTarget(), 3) << LogText();

  const std::string source = "id, name, to_char(modified AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS')";
  const std::string target = pgTarget ? source : "id, name, substr(modified, 1, 19)";
  const std::vector<std::vector<std::string>> utc = {
      {"1", "n1", "2025-11-02 04:30:00"}, {"2", "n2", "2025-11-02 05:10:00"}, {"3", "n3", "2025-11-02 05:40:00"},
      {"4", "n4", "2025-11-02 06:20:00"}, {"5", "n5", "2025-11-02 06:50:00"}, {"6", "n6", "2025-11-02 07:30:00"}};
  EXPECT_EQ(Rows(m_sourceDsn, m_sourceTable, source), utc);
  EXPECT_EQ(RowDifferences(utc, Rows(m_targetDsn, m_targetTable, target)), "") << LogText();

  ASSERT_EQ(Run("FallBack"), 0) << LogText();
  EXPECT_EQ(Stats()->InsertsOnTarget() + Stats()->UpdatesOnTarget(), 0) << LogText();
}

class Fractions : public KernelTest {};

TEST_P(Fractions, StampsKeptToMillisecondsLeaveAnUnchangedRowUnwritten) {
  for (bool incremental : {true, false}) {
    const std::string name = incremental ? "FractionsIncr" : "FractionsFull";
    SCOPED_TRACE(name);
    m_prefix += "x";
    m_sourceTable = TableName(GetParam().source, "src");
    m_targetTable = TableName(GetParam().target, "tgt");
    ASSERT_TRUE(Exec(m_sourceDsn, "CREATE TABLE " + Bare(m_sourceTable) +
                                      " (id integer, name varchar(40), stamp timestamp(6), modified integer)"));
    // Every row at the watermark, so every incremental pass reads them all again.
    ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) +
                                      " VALUES (1,'a','2025-03-01 10:00:00.123456',5),"
                                      "(2,'b','2025-03-01 10:00:00.999999',5),(3,'c','2025-03-01 10:00:01.000400',5),"
                                      "(4,'d','2025-03-01 10:00:02',5)"));
    const std::vector<Column> columns = {
        {"id", "id", 4, 10, 1, false}, {"name", "name", 12, 40}, {"stamp", "stamp", 11, 26}};
    SaveJob(ReplicationJob(name, 1, incremental, 7), columns,
            incremental ? std::vector<Incremental>{{"modified", 1, 4}} : std::vector<Incremental>{});
    ASSERT_EQ(Run(name), 0) << LogText();
    EXPECT_EQ(Stats()->InsertsOnTarget(), 4) << LogText();
    for (int again = 0; again < 2; ++again) {
      ASSERT_EQ(Run(name), 0) << LogText();
      EXPECT_EQ(Stats()->InsertsOnTarget() + Stats()->UpdatesOnTarget(), 0) << LogText();
    }
    // A change the target can keep is still one.
    ASSERT_TRUE(Exec(m_sourceDsn, "UPDATE " + Bare(m_sourceTable) +
                                      " SET stamp = '2025-03-01 10:00:00.456' WHERE id = 1"));
    ASSERT_EQ(Run(name), 0) << LogText();
    EXPECT_EQ(Stats()->UpdatesOnTarget(), 1) << LogText();
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, Fractions,
                         ::testing::Values(Backends{Store::Postgres, Store::Sqlite}),
                         BackendsName);

INSTANTIATE_TEST_SUITE_P(Stores, FallBack,
                         ::testing::Values(Backends{Store::Postgres, Store::Postgres},
                                           Backends{Store::Postgres, Store::Sqlite}),
                         BackendsName);

}  // namespace
}  // namespace ktest
