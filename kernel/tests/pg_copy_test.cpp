// An initial copy into PostgreSQL writes its insert arrays by COPY: every
// value arrives exactly as the driver's inserts of single rows write it
// (texts with the characters COPY escapes, exact numbers, big keys, times,
// binary values, NULLs), in arrays of one, several and a partial last one;
// a row the target refuses sends its array back to the inserts, which
// report that row with its key while the others arrive once; and a data
// source whose entries do not all map to the COPY connection still copies,
// through the inserts alone. The target's last column records by which
// statement each row came.
#include <string>

#include "kernel/tests/kernel_fixture.h"
#include "testsupport/tq_test_env.h"

namespace ktest {
namespace {

class CopyArrays : public KernelTest {
 protected:
  // The source's rows: text of every kind, numbers, times, binary.
  void FillSource(int rows) {
    ASSERT_TRUE(Exec(m_sourceDsn, "CREATE TABLE " + Bare(m_sourceTable) +
                                      " (id integer, name text, amount varchar(30), bigkey varchar(30), stamp varchar(30),"
                                      " body blob, ratio double precision)"));
    const std::string names[] = {
        "'tab\there'",           "'new' || char(10) || 'line'", "'cr' || char(13) || char(10) || 'lf'",
        "'back\\slash\\N'",      "'\\N'",                       "'non-ASCII: äöü €'",
        "NULL",                  "''",                          "'quote '' and \"double\"'",
        "replace(hex(zeroblob(3000)), '0', 'x')", "replace(hex(zeroblob(40)), '00', 'a\\' || char(9) || 'b')"};
    const std::string stamps[] = {"'2024-02-29 23:59:59'", "'1999-12-31 00:00:00.123456'", "NULL",
                                  "'2025-10-26 02:30:00.5'"};
    for (int i = 1; i <= rows; ++i) {
      const std::string id = std::to_string(i);
      const std::string values =
          id + "," + names[(i - 1) % 11] + ",'" + (i % 4 == 0 ? "-" : "") + "12345678901234.567" + id.back() +
          "','" + std::to_string(9007199254740993LL + i) + "'," + stamps[i % 4] + "," +
          (i % 3 == 0 ? "NULL" : "x'00ff5c0a09" + std::string(i % 2 ? "0d" : "") + "'") + "," +
          (i % 5 == 0 ? "NULL" : std::to_string(i) + ".1 / 3");
      ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) + " VALUES (" + values + ")"));
    }
  }
  void CreateTarget(const std::string& table, const std::string& check = "") {
    ASSERT_TRUE(Exec(m_targetDsn, "CREATE TABLE " + table +
                                      " (id integer, name text" + check + ", amount numeric(18,4), bigkey numeric(20,0),"
                                      " stamp timestamp, stampz timestamptz, body bytea, ratio double precision,"
                                      " came text DEFAULT left(current_query(), 4))"));
  }
  // Saves and runs a full job into `table`; its result.
  TQLong RunInto(const std::string& job, const std::string& table, short maxErrors = 0) {
    CTQSysReplica def = ReplicationJob(job, 1, false, 7);
    def.ReplicaTableName = "public." + table;
    def.MaxErrors = maxErrors;
    SaveJob(def,
            // The long columns last, as the source reads them.
            {{"id", "id", 4, 10, 1, false},
             {"amount", "amount", 2, 18},
             {"bigkey", "bigkey", 2, 20},
             {"stamp", "stamp", 11, 26},
             {"stamp", "stampz", 11, 26},
             {"ratio", "ratio", 8, 15},
             {"name", "name", -1, 4000},
             {"body", "body", -4, 100}},
            {});
    return Run(job);
  }
  std::vector<std::vector<std::string>> TargetRows(const std::string& table) {
    return Query(m_targetDsn,
                 "SELECT id, coalesce(name, '<null>'), amount::text, bigkey::text, stamp::text, stampz::text,"
                 " encode(body, 'hex'), ratio::text FROM " + table + " ORDER BY id");
  }
  std::vector<std::vector<std::string>> CameBy(const std::string& table) {
    return Query(m_targetDsn, "SELECT came, count(*)::text FROM " + table + " GROUP BY came ORDER BY came");
  }
};

TEST_P(CopyArrays, EveryValueArrivesAsTheInsertsWriteIt) {
  const int total = 11;
  FillSource(total);
  const std::string alone = Bare(m_targetTable) + "_alone", copied = Bare(m_targetTable) + "_copied";
  CreateTarget(alone);
  CreateTarget(copied);
  {
    ServerNumberSetting one("InsertArraySize", 1);
    ASSERT_EQ(RunInto("RowByRow", alone), 0) << LogText();
  }
  // Arrays of four, four and three.
  ServerNumberSetting four("InsertArraySize", 4);
  ASSERT_EQ(RunInto("ByCopy", copied), 0) << LogText();
  EXPECT_EQ(Stats()->InsertsOnTarget(), total);
  const auto want = TargetRows(alone);
  ASSERT_EQ(want.size(), static_cast<std::size_t>(total));
  EXPECT_EQ(RowDifferences(want, TargetRows(copied)), "");
  EXPECT_EQ(CameBy(alone), (std::vector<std::vector<std::string>>{{"INSE", "11"}}));
  EXPECT_EQ(CameBy(copied), (std::vector<std::vector<std::string>>{{"COPY", "11"}}));
  // The times mean the same in every session time zone.
  EXPECT_EQ(Query(m_targetDsn, "SELECT count(*) FROM " + copied + " WHERE stampz <> stamp AT TIME ZONE 'UTC'"),
            (std::vector<std::vector<std::string>>{{"0"}}));
}

TEST_P(CopyArrays, ARefusedRowSendsItsArrayToTheInserts) {
  const int total = 9;
  FillSource(total);
  const std::string table = Bare(m_targetTable) + "_refused";
  // Row 6 ("non-ASCII ...") is refused: the second array goes as inserts.
  CreateTarget(table, " CHECK (name NOT LIKE 'non-ASCII%')");
  ServerNumberSetting four("InsertArraySize", 4);
  ASSERT_EQ(RunInto("Refused", table, 5), 0) << LogText();
  EXPECT_EQ(Stats()->InsertsOnTarget(), total - 1);
  EXPECT_NE(LogText().find("Key Field [id] = [6]"), std::string::npos) << LogText();
  const auto ids = Query(m_targetDsn, "SELECT id, count(*) FROM " + table + " GROUP BY id ORDER BY id");
  EXPECT_EQ(ids, (std::vector<std::vector<std::string>>{
                     {"1", "1"}, {"2", "1"}, {"3", "1"}, {"4", "1"}, {"5", "1"}, {"7", "1"}, {"8", "1"}, {"9", "1"}}));
  EXPECT_EQ(CameBy(table), (std::vector<std::vector<std::string>>{{"COPY", "5"}, {"INSE", "3"}}));
}

TEST_P(CopyArrays, ADataSourceWithEntriesThatDoNotMapCopiesThroughTheInserts) {
  const int total = 9;
  FillSource(total);
  // A data source whose connection runs a statement of its own at connect.
  const std::string dir = tqtest::PostgresSocketDir();
  m_targetDsn += "_settings";
  tqtest::AddDataSource(m_targetDsn, "PostgreSQL",
                        {{"Servername", dir}, {"Port", "5432"}, {"Database", "tqtest"}, {"Username", "postgres"},
                         {"UseServerSidePrepare", "1"}, {"ConnSettings", "SET work_mem TO '8MB'"}});
  const std::string table = Bare(m_targetTable) + "_unmapped";
  CreateTarget(table);
  ServerNumberSetting four("InsertArraySize", 4);
  ASSERT_EQ(RunInto("Unmapped", table), 0) << LogText();
  EXPECT_EQ(Stats()->InsertsOnTarget(), total);
  EXPECT_EQ(CameBy(table), (std::vector<std::vector<std::string>>{{"INSE", "9"}}));
}

INSTANTIATE_TEST_SUITE_P(Stores, CopyArrays, ::testing::Values(Backends{Store::Sqlite, Store::Postgres}),
                         BackendsName);

}  // namespace
}  // namespace ktest
