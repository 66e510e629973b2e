// Queries as clients write them, answered the same whichever way the driver
// runs them: ORDER BY NoteID DESC, table names in another letter case,
// IS NULL on empty and missing items, texts holding NUL bytes, and NULL
// parameters bound as character data into number and date columns.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/tests/driver_env.h"

namespace {

class ClientQueriesTest : public drivertest::ExecDatabaseTest {
 protected:
  SQLRETURN Direct(const std::string& text) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    return SQLExecDirect(stmt, (SQLCHAR*)text.c_str(), SQL_NTS);
  }
  // Every row of a query, its columns joined by '|', NULL as "<null>"; an
  // error as "E" and its state.
  std::vector<std::string> Rows(const std::string& text) {
    if (!SQL_SUCCEEDED(Direct(text))) return {"E" + Error().substr(0, 5)};
    SQLSMALLINT cols = 0;
    SQLNumResultCols(stmt, &cols);
    std::vector<std::string> rows;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      std::string row;
      for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(cols); ++c) {
        char v[256] = {0};
        SQLLEN ind = 0;
        SQLGetData(stmt, c, SQL_C_CHAR, v, sizeof v, &ind);
        row += (c > 1 ? "|" : "") + (ind == SQL_NULL_DATA ? std::string("<null>") : std::string(v));
      }
      rows.push_back(row);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    return rows;
  }
  tqnsql::StmtRecord* Rec() { return static_cast<tqnsql::StmtRecord*>(stmt); }
  using Rowset = std::vector<std::string>;
};

TEST_F(ClientQueriesTest, OrderByNoteIdDescendingReadsTheHighestFirst) {
  ASSERT_EQ(Direct("CREATE TABLE Desc1 (a INTEGER)"), SQL_SUCCESS) << Error();
  for (int i = 1; i <= 5; ++i)
    ASSERT_EQ(Direct("INSERT INTO Desc1 VALUES (" + std::to_string(i) + ")"), SQL_SUCCESS) << Error();
  // The note ids are texts; the rows' values say the order.
  auto values = [&](const std::string& sql) {
    Rowset out;
    for (const std::string& r : Rows(sql)) out.push_back(r.substr(r.find('|') + 1));
    return out;
  };
  EXPECT_EQ(values("SELECT NoteID, a FROM Desc1 ORDER BY NoteID DESC"), (Rowset{"5", "4", "3", "2", "1"}));
  EXPECT_EQ(values("SELECT NoteID, a FROM Desc1 WHERE a > 2 ORDER BY NoteID DESC"), (Rowset{"5", "4", "3"}));
  EXPECT_EQ(values("SELECT NoteID, a FROM Desc1 ORDER BY NoteID"), (Rowset{"1", "2", "3", "4", "5"}));
}

// Names of relations are exact: another letter case names another table.
TEST_F(ClientQueriesTest, TableNamesInAnotherLetterCaseAreOtherTables) {
  ASSERT_EQ(Direct("CREATE TABLE lower1 (a INTEGER)"), SQL_SUCCESS) << Error();
  ASSERT_EQ(Direct("INSERT INTO lower1 VALUES (1)"), SQL_SUCCESS) << Error();
  EXPECT_EQ(Rows("SELECT a FROM lower1"), (Rowset{"1"}));
  EXPECT_EQ(Rows("SELECT a FROM LOWER1"), (Rowset{"ES0002"}));
  EXPECT_EQ(Rows("SELECT a FROM Lower1 WHERE a = 1"), (Rowset{"ES0002"}));
  ASSERT_EQ(Direct("CREATE TABLE Case1 (a INTEGER)"), SQL_SUCCESS) << Error();
  ASSERT_EQ(Direct("CREATE TABLE case1 (b INTEGER)"), SQL_SUCCESS) << Error();
  ASSERT_EQ(Direct("INSERT INTO Case1 VALUES (1)"), SQL_SUCCESS) << Error();
  ASSERT_EQ(Direct("INSERT INTO case1 VALUES (2)"), SQL_SUCCESS) << Error();
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(Rows("SELECT a FROM Case1"), (Rowset{"1"})) << pass;
    EXPECT_EQ(Rows("SELECT b FROM case1"), (Rowset{"2"})) << pass;
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM case1"), (Rowset{"1"})) << pass;
    // A new connection reads both forms from the design.
    SQLFreeStmt(stmt, SQL_DROP);
    SQLDisconnect(dbc);
    ASSERT_EQ(SQLConnect(dbc, (SQLCHAR*)"exec", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
  }
}

// A text column is NULL when its item is missing or holds an empty text,
// whether the condition goes to Notes or the engine evaluates it.
TEST_F(ClientQueriesTest, IsNullMeetsMissingAndEmptyTextsBothWays) {
  ASSERT_EQ(Direct("CREATE TABLE Nul1 (a VARCHAR(10), k INTEGER)"), SQL_SUCCESS) << Error();
  ASSERT_EQ(Direct("INSERT INTO Nul1 (k) VALUES (1)"), SQL_SUCCESS) << Error();
  ASSERT_EQ(Direct("INSERT INTO Nul1 VALUES ('x', 2)"), SQL_SUCCESS) << Error();
  tqnotes::fx::Document(Rec()->dbc->notesDb, {{"Form", std::string("Nul1")}, {"a", std::string("")}, {"k", 3.0}});
  EXPECT_EQ(Rows("SELECT k, a FROM Nul1 ORDER BY k"), (Rowset{"1|<null>", "2|x", "3|<null>"}));
  // A subquery has no formula: the engine evaluates the OR.
  for (const char* tail : {"", " OR k IN (SELECT k FROM Nul1 WHERE k > 100)"}) {
    EXPECT_EQ(Rows(std::string("SELECT k FROM Nul1 WHERE a IS NULL") + tail + " ORDER BY k"), (Rowset{"1", "3"}))
        << tail;
    EXPECT_EQ(Rows(std::string("SELECT k FROM Nul1 WHERE a IS NOT NULL") + tail + " ORDER BY k"), (Rowset{"2"}))
        << tail;
  }
}

// A text holding a NUL byte is a value no item holds: it matches nothing.
TEST_F(ClientQueriesTest, TextsWithNulBytesMatchNothing) {
  ASSERT_EQ(Direct("CREATE TABLE Zero1 (a VARCHAR(10), k INTEGER)"), SQL_SUCCESS) << Error();
  ASSERT_EQ(Direct("INSERT INTO Zero1 VALUES ('x', 1)"), SQL_SUCCESS) << Error();
  const std::string literal = std::string("SELECT k FROM Zero1 WHERE a = 'x") + '\0' + "y'";
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)literal.data(), SQLINTEGER(literal.size())), SQL_SUCCESS) << Error();
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  SQLFreeStmt(stmt, SQL_CLOSE);
  char value[4] = {'x', 0, 'y', 0};
  SQLLEN length = 3;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, value, sizeof value, &length),
            SQL_SUCCESS);
  for (const char* op : {"=", "<>"}) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)(std::string("SELECT k FROM Zero1 WHERE a ") + op + " ?").c_str(), SQL_NTS),
              SQL_SUCCESS)
        << op << " " << Error();
    EXPECT_EQ(SQLFetch(stmt), std::string(op) == "=" ? SQL_NO_DATA : SQL_SUCCESS) << op;
  }
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
}

// NULL bound as character data (how clients send None) into number and date
// columns is stored as NULL.
TEST_F(ClientQueriesTest, NullCharacterParametersStoreNullInAnyColumn) {
  ASSERT_EQ(Direct("CREATE TABLE NullP (n INTEGER, f FLOAT, d DATE, ts TIMESTAMP, t VARCHAR(5))"), SQL_SUCCESS)
      << Error();
  char buf[8] = {0}, v[2] = {'v', 0};
  SQLLEN null = SQL_NULL_DATA, one = 1;
  // A document holds at least one item: the text is given.
  for (SQLUSMALLINT i = 1; i <= 4; ++i)
    ASSERT_EQ(SQLBindParameter(stmt, i, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, buf, sizeof buf, &null),
              SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 5, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, v, sizeof v, &one), SQL_SUCCESS);
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"INSERT INTO NullP VALUES (?, ?, ?, ?, ?)", SQL_NTS), SQL_SUCCESS) << Error();
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  EXPECT_EQ(Rows("SELECT n, f, d, ts, t FROM NullP"), (Rowset{"<null>|<null>|<null>|<null>|v"}));
  ASSERT_EQ(Direct("UPDATE NullP SET n = 3, d = DATE '1999-01-02'"), SQL_SUCCESS) << Error();
  for (SQLUSMALLINT i = 1; i <= 2; ++i)
    ASSERT_EQ(SQLBindParameter(stmt, i, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, buf, sizeof buf, &null),
              SQL_SUCCESS);
  SQLFreeStmt(stmt, SQL_CLOSE);
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"UPDATE NullP SET n = ?, d = ?", SQL_NTS), SQL_SUCCESS) << Error();
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  EXPECT_EQ(Rows("SELECT n, d, t FROM NullP"), (Rowset{"<null>|<null>|v"}));
}

}  // namespace
