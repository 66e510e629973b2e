// PostgreSQL `timestamptz` stamps across the fall-back hour of a session in
// America/New_York (2025-11-02, 01:00 to 02:00 comes twice): no row of the
// repeated hour is skipped by the watermark, and every value reaches the
// target as the instant it is.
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

INSTANTIATE_TEST_SUITE_P(Stores, FallBack,
                         ::testing::Values(Backends{Store::Postgres, Store::Postgres},
                                           Backends{Store::Postgres, Store::Sqlite}),
                         BackendsName);

}  // namespace
}  // namespace ktest
