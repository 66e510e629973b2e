// Reading large results: a select with a row limit asks the data source for
// no more rows than that, and the data sources as the system sets them up
// hand out a result as it is fetched rather than reading all of it first;
// a select with a row limit is read whole, without a server cursor.
#include <gtest/gtest.h>

#include "drivers/odbc/odbcaccessdef.h"
#include "drivers/odbc/odbcdatabase.h"
#include "drivers/odbc/tests/odbc_fixture.h"
#include "foundation/ctqutils/tqresult.h"

namespace odbctest {
namespace {

class Streaming : public OdbcTest {
 protected:
  void SetUp() override {
    OdbcTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_name = MakeTable("stream_" + std::string(IsPostgres() ? "pg" : "lite"), "id integer, name varchar(40)");
    std::string values;
    for (int i = 1; i <= kRows; ++i)
      values += (values.empty() ? "(" : ",(") + std::to_string(i) + ",'n" + std::to_string(i) + "')";
    Exec("INSERT INTO " + m_name + " VALUES " + values);
    m_table = Table(m_name);
    ASSERT_NE(m_table, nullptr);
  }

  CTQAccessDef* Select(CTQField*& id) {
    CTQAccessDef* sel = Def(m_table, TQ_ACCESS_SELECT);
    id = m_fields.Int("id", TQ_INOUT_OUT);
    sel->AddToFields(id);
    return sel;
  }

  static constexpr int kRows = 2000;
  std::string m_name;
  CTQTable* m_table = nullptr;
};

TEST_P(Streaming, ARowLimitReachesTheStatementAndTheDataSource) {
  CTQField* id = nullptr;
  CTQAccessDef* sel = Select(id);
  sel->SetRowLimit(1);
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(sel->ExecuteSQL(rs), TQ_SUCCESS) << sel->GetNativeErrorText();
  // The clause bounds the result where the data source knows one; the
  // statement attribute only elsewhere (on SQLite it leaves a statement run
  // again without rows, see ASelectOfAFewRowsIsRunAgainAndAgain...).
  EXPECT_NE(sel->GetSQL().find(" LIMIT 1"), std::string::npos) << sel->GetSQL();
  ASSERT_NE(rs, nullptr);
  EXPECT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  EXPECT_EQ(rs->FetchNextRecord(), TQ_NO_MORE_ROWS);

  // Without a limit every row comes.
  CTQField* all = nullptr;
  CTQAccessDef* whole = Select(all);
  ASSERT_EQ(whole->ExecuteSQL(rs), TQ_SUCCESS);
  EXPECT_EQ(whole->GetSQL().find("LIMIT"), std::string::npos);
  int rows = 0;
  while (rs->FetchNextRecord() == TQ_SUCCESS) ++rows;
  EXPECT_EQ(rows, kRows);
}

TEST_P(Streaming, AResultIsReadAsItIsFetched) {
  CTQField* id = nullptr;
  CTQAccessDef* sel = Select(id);
  CTQRecordSet* rs = nullptr;
  ASSERT_EQ(sel->ExecuteSQL(rs), TQ_SUCCESS) << sel->GetNativeErrorText();
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  if (IsPostgres()) {
    // The rows stay on the server behind a cursor of this connection.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM pg_cursors WHERE statement NOT LIKE '%pg_cursors%'"), "1");
  } else {
    // SQLite steps through the table as rows are fetched: a row appended
    // on the same connection after the first fetch still comes, which a
    // result read whole at execution could not hold.
    Exec("INSERT INTO " + m_name + " VALUES (" + std::to_string(kRows + 1) + ", 'late')");
  }
  int rows = 1;
  while (rs->FetchNextRecord() == TQ_SUCCESS) ++rows;
  EXPECT_EQ(rows, IsPostgres() ? kRows : kRows + 1);
}

// Run again and again as a keyed look-up is, each run gives its rows, read
// whole on PostgreSQL, without a server cursor.
TEST_P(Streaming, ASelectOfAFewRowsIsRunAgainAndAgainWithoutAServerCursor) {
  const std::string cursors = "SELECT COUNT(*) FROM pg_cursors WHERE statement NOT LIKE '%pg_cursors%'";
  CTQField* id = nullptr;
  CTQAccessDef* few = Select(id);
  few->SetRowLimit(3);
  few->PassPredicate("id > ?");
  CTQField* above = m_fields.Int("id", TQ_INOUT_IN);
  few->AddToSearchFields(above);
  CTQRecordSet* rs = nullptr;
  for (int from : {10, 1990, 5}) {
    SCOPED_TRACE(from);
    FieldSet::SetInt(above, from);
    ASSERT_EQ(few->ExecuteSQL(rs), TQ_SUCCESS) << few->GetNativeErrorText();
    int rows = 0;
    while (rs->FetchNextRecord() == TQ_SUCCESS) {
      EXPECT_EQ(FieldSet::GetInt(id), from + 1 + rows);
      if (IsPostgres()) EXPECT_EQ(Query(cursors), "0");
      ++rows;
    }
    EXPECT_EQ(rows, 3);
    few->CloseRecordSet();
  }
  if (!IsPostgres()) return;
  // The connection's other results still stream.
  CTQField* all = nullptr;
  CTQAccessDef* whole = Select(all);
  ASSERT_EQ(whole->ExecuteSQL(rs), TQ_SUCCESS) << whole->GetNativeErrorText();
  ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
  EXPECT_EQ(Query(cursors), "1");
}

INSTANTIATE_TEST_SUITE_P(Backends, Streaming, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace odbctest
