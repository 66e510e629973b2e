// Reading large results: a select with a row limit asks the data source for
// no more rows than that, and the data sources as the system sets them up
// hand out a result as it is fetched rather than reading all of it first;
// a select with a row limit is read whole, without a server cursor. A
// select with parameters streams too, and finds what it finds with its
// values bound, whatever they hold.
#include <gtest/gtest.h>

#include <functional>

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

TEST_P(Streaming, ASelectWithParametersIsReadAsItIsFetched) {
  CTQField* id = nullptr;
  CTQAccessDef* sel = Select(id);
  ASSERT_EQ(sel->PassPredicate("id > ? AND name <> '?'"), 0);
  CTQField* above = m_fields.Int("id", TQ_INOUT_IN);
  sel->AddToSearchFields(above);
  CTQRecordSet* rs = nullptr;
  for (int from : {10, 1500}) {
    SCOPED_TRACE(from);
    FieldSet::SetInt(above, from);
    ASSERT_EQ(sel->ExecuteSQL(rs), TQ_SUCCESS) << sel->GetNativeErrorText();
    ASSERT_EQ(rs->FetchNextRecord(), TQ_SUCCESS);
    EXPECT_EQ(FieldSet::GetInt(id), from + 1);
    const int late = kRows + from;
    if (!IsPostgres()) Exec("INSERT INTO " + m_name + " VALUES (" + std::to_string(late) + ", 'late')");
    int rows = 1;
    while (rs->FetchNextRecord() == TQ_SUCCESS) ++rows;
    EXPECT_EQ(rows, kRows - from + (IsPostgres() ? 0 : 1)) << "the row added after the first fetch came";
    sel->CloseRecordSet();
    if (!IsPostgres()) Exec("DELETE FROM " + m_name + " WHERE id = " + std::to_string(late));
  }
}

// Values of every kind, and text that reads as SQL, select the rows they
// select when bound; a value that cannot be written into the text (a NUL
// inside it) is bound.
TEST_P(Streaming, ASelectFindsWhatItsBoundValuesFind) {
  Exec("DROP TABLE IF EXISTS " + m_name + "_kinds");
  Exec("CREATE TABLE " + m_name + "_kinds (id integer, amount double precision, name varchar(40), stamp timestamp)");
  Exec("INSERT INTO " + m_name + "_kinds VALUES (1, 0.1, 'it''s', '2001-06-10 10:00:42'),"
       " (2, 1e300, '?', '2001-06-10 10:00:43'), (3, -2.5, 'x'' OR ''1''=''1', '2001-06-11 00:00:00'),"
       " (4, 0.30000000000000004, 'y', NULL)");
  CTQTable* kinds = Table(m_name + "_kinds");
  ASSERT_NE(kinds, nullptr);
  struct Case {
    const char* condition;
    std::function<void(CTQField*)> set;
    CTQField* (*make)(FieldSet&);
    const char* ids;
    bool sqliteOnly = false;  // PostgreSQL keeps no zero byte in text
  };
  const Case cases[] = {
      {"amount = ?", [](CTQField* f) { FieldSet::SetDouble(f, 0.1); },
       [](FieldSet& s) { return s.Double("amount", TQ_INOUT_IN); }, "1"},
      {"amount = ?", [](CTQField* f) { FieldSet::SetDouble(f, 0.1 + 0.2); },
       [](FieldSet& s) { return s.Double("amount", TQ_INOUT_IN); }, "4"},
      {"amount >= ?", [](CTQField* f) { FieldSet::SetDouble(f, 1e300); },
       [](FieldSet& s) { return s.Double("amount", TQ_INOUT_IN); }, "2"},
      {"name = ?", [](CTQField* f) { FieldSet::SetText(f, "it's"); },
       [](FieldSet& s) { return s.Text("name", TQ_INOUT_IN, 41); }, "1"},
      {"name = ?", [](CTQField* f) { FieldSet::SetText(f, "x' OR '1'='1"); },
       [](FieldSet& s) { return s.Text("name", TQ_INOUT_IN, 41); }, "3"},
      {"name <> ?", [](CTQField* f) { FieldSet::SetText(f, std::string("it's\0more", 10)); },
       [](FieldSet& s) { return s.Text("name", TQ_INOUT_IN, 41); }, "1234", true},
      {"name = ?", [](CTQField* f) { FieldSet::SetNull(f); },
       [](FieldSet& s) { return s.Text("name", TQ_INOUT_IN, 41); }, ""},
      {"stamp > ?", [](CTQField* f) { FieldSet::SetText(f, "2001-06-10 10:00:42"); },
       [](FieldSet& s) { return s.Text("stamp", TQ_INOUT_IN, 41, 11); }, "23"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    if (c.sqliteOnly && IsPostgres()) continue;
    CTQAccessDef* sel = Def(kinds, TQ_ACCESS_SELECT);
    CTQField* id = m_fields.Int("id", TQ_INOUT_OUT);
    id->Info().sortPosition = 1;
    id->Info().sortDirection = 1;
    sel->AddToFields(id);
    ASSERT_EQ(sel->PassPredicate(c.condition), 0);
    CTQField* value = c.make(m_fields);
    sel->AddToSearchFields(value);
    c.set(value);
    CTQRecordSet* rs = nullptr;
    ASSERT_EQ(sel->ExecuteSQL(rs), TQ_SUCCESS) << sel->GetNativeErrorText();
    std::string ids;
    while (rs->FetchNextRecord() == TQ_SUCCESS) ids += std::to_string(FieldSet::GetInt(id));
    EXPECT_EQ(ids, c.ids);
    sel->CloseRecordSet();
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, Streaming, testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace odbctest
