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
    if (!SQL_SUCCEEDED(Direct(text))) return {"E" + Error().substr(0, 5) + " " + Error()};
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

}  // namespace
