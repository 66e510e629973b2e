// The run around the passes: what Execute does with modes other than 1, a
// job the catalog does not hold, a two-way job without an incremental
// column on each side, numbers from the catalog or the registry that name
// no kind of connection, and the progress lines of a long pass.
#include <regex>
#include <string>

#include "kernel/tests/kernel_fixture.h"
#include "kernel/tqkernel.h"
#include "platform/registry/registry.h"

namespace ktest {
namespace {

// These tests drive whole kernel runs over a small source table and judge each by what it leaves
// behind: its result, the log text, and whether the target table exists. A test first fills the
// source and saves a job definition in the catalog, since a run finds its job there by name. Where
// a run must be refused, the absent target table shows that it stopped before making anything.
const std::vector<Column> kColumns = {
    {"id", "id", 4, 10, 1, false},
    {"name", "name", 12, 40},
    {"amount", "amount", 8, 15},
};

class KernelRun : public KernelTest {
 protected:
  // Rows go in as multi-row inserts of up to 500, so 1260 rows take three statements of 500, 500
  // and 260. Column modified equals id, which gives every row its own watermark value.
  void MakeSource(int rows) {
    ASSERT_TRUE(Exec(m_sourceDsn, "CREATE TABLE " + Bare(m_sourceTable) +
                                      " (id integer, name varchar(40), amount double precision, modified integer)"));
    std::string values;
    for (int i = 1; i <= rows; ++i) {
      values += (values.empty() ? "(" : ",(") + std::to_string(i) + ",'n" + std::to_string(i) + "',1," +
                std::to_string(i) + ")";
      if (i % 500 == 0 || i == rows) {
        ASSERT_TRUE(Exec(m_sourceDsn, "INSERT INTO " + Bare(m_sourceTable) + " VALUES " + values));
        values.clear();
      }
    }
  }
  // COUNT(*) yields a row even for an empty table, so a table without rows still counts as
  // existing; a first cell starting with "<error>" means the query failed.
  bool TargetExists() {
    auto rows = Query(m_targetDsn, "SELECT COUNT(*) FROM " + Bare(m_targetTable));
    return !rows.empty() && !rows[0].empty() && rows[0][0].rfind("<error>", 0) != 0;
  }
};

TEST_P(KernelRun, ModesOtherThanOneDoNothing) {
  MakeSource(5);
  SaveJob(ReplicationJob("Modes", 1, true, 7), kColumns, {{"modified", 1, 4}});
  for (short mode : {short(0), short(2), short(-1)}) {
    SCOPED_TRACE(mode);
    // Execute is called directly because the mode has to vary; the log is replaced each time so
    // that one mode's lines cannot show up in the next check.
    m_log.reset(new CTQLog("Modes"));
    CTqKernel kernel(TQ_CONN_ODBC);
    EXPECT_EQ(kernel.Execute("Modes", mode, m_log.get()), 0);
    std::string untouched;
    // An unused log of the same name gives the text to compare with, so anything a new log already
    // holds does not count as output of the run.
    CTQLog fresh("Modes");
    fresh.GetCompleteLog(untouched);
    EXPECT_EQ(LogText(), untouched) << "nothing logged";
    EXPECT_FALSE(TargetExists()) << "no table made, nothing written";
    EXPECT_EQ(StoredWatermark("Modes", "modified", 1), "");
  }
  // The same saved job now makes its table, so the absence above came from the mode and not from a
  // broken definition.
  ASSERT_EQ(Run("Modes"), 0) << LogText();
  EXPECT_TRUE(TargetExists());
}

TEST_P(KernelRun, JobsTheRunCannotStartFailWithTheirReason) {
  MakeSource(5);
  // Only one incremental column is saved here; "Nowhere" below is never saved at all.
  SaveJob(ReplicationJob("OneColumn", 3, true, 6), kColumns, {{"modified", 1, 4}});
  struct Case {
    const char* job;
    const char* text;
  } cases[] = {
      {"Nowhere", "Specified Replication definition <Nowhere> not found in system catalog"},
      {"OneColumn", "Incorrect number of Incremental Columns in System Catalog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.job);
    EXPECT_EQ(Run(c.job), -1);
    EXPECT_NE(LogText().find(c.text), std::string::npos) << LogText();
    EXPECT_FALSE(TargetExists());
  }
}

TEST_P(KernelRun, ProgressIsReportedAtIntervalsThatGrowWithTheCount) {
  UseFastSqlite();
  MakeSource(1260);
  SaveJob(ReplicationJob("Progress", 1, true, 7), kColumns, {{"modified", 1, 4}});
  ASSERT_EQ(Run("Progress"), 0) << LogText();
  std::string expected;
  // The step depends on the count just reported: 25 up to 100, 50 up to 500, 100 up to 1000, then
  // 250. With 1260 rows the last expected number is 1250, and the remaining ten appear only in the
  // total line.
  for (int n = 25; n <= 1260; n += n < 100 ? 25 : n < 500 ? 50 : n < 1000 ? 100 : 250)
    expected += std::to_string(n) + " ";
  std::string reported;
  const std::string log = LogText();
  std::regex line("(\\d+) documents processed");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
    reported += (*it)[1].str() + " ";
  EXPECT_EQ(reported, expected);
  EXPECT_NE(log.find("Total 1260 document have been processed"), std::string::npos) << log;
}

TEST_P(KernelRun, NumbersThatNameNoKindOfConnectionAreRefusedWithTheirText) {
  MakeSource(5);
  SaveJob(ReplicationJob("Kinds", 1, true, 7), kColumns, {{"modified", 1, 4}});
  // A link row whose kinds come from outside: a catalog written by hand or
  // by another program.
  for (const char* column : {"ConnectionType", "ODBCType"}) {
    SCOPED_TRACE(column);
    // The literal is built in two parts: ConnectionType becomes 9 and ODBCType becomes 99.
    ASSERT_TRUE(Exec(m_catalogDsn, std::string("UPDATE SysLink SET ") + column + " = 9" +
                                       (std::string(column) == "ODBCType" ? "9" : "") + " WHERE LinkName = 'Src'"));
    EXPECT_EQ(Run("Kinds"), -1);
    EXPECT_NE(LogText().find("Connection Src has connection type"), std::string::npos) << LogText();
    EXPECT_NE(LogText().find("which name no kind of connection"), std::string::npos) << LogText();
    EXPECT_FALSE(TargetExists());
    // Both columns are put back whichever was changed, so the next round tests one bad number
    // alone and the last run can succeed.
    ASSERT_TRUE(Exec(m_catalogDsn, "UPDATE SysLink SET ConnectionType = 1, ODBCType = 1 WHERE LinkName = 'Src'"));
  }
  // The catalog's own kinds in the registry.
  for (const char* value : {kSysCatConnectionTypeValue, kSysCatODBCTypeValue}) {
    SCOPED_TRACE(value);
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, value, 99);
    CTQSysCats cats;
    EXPECT_NE(cats.Open(TQ_CONN_ODBC, TQ_SYSCAT_PROGRAM_SERVER), 0);
    EXPECT_NE(cats.GetNativeErrorText().find("names no kind of connection"), std::string::npos)
        << cats.GetNativeErrorText();
    // The checks above are EXPECTs, which do not leave the test, so this restore is reached even
    // when one fails.
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, value, 1);
  }
  EXPECT_EQ(Run("Kinds"), 0) << LogText();
}

INSTANTIATE_TEST_SUITE_P(Sqlite, KernelRun,
                         ::testing::Values(::ktest::Backends{::ktest::Store::Sqlite, ::ktest::Store::Sqlite}),
                         ::ktest::BackendsName);

}  // namespace
}  // namespace ktest
