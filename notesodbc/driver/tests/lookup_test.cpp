// Keyed look-ups through a prepared SELECT ... WHERE Id = ?: the same rows
// whether the form is searched or the index view CREATE INDEX made is probed
// (equal keys, the first and last keys, a key no row has; a NULL key is refused
// alike), and the view the statement
// keeps open between executions never hides a change made since, through
// the same connection or straight through the Notes layer.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/tests/driver_env.h"
#include "notesodbc/engine/execute_query.h"

namespace {

namespace fx = tqnotes::fx;

class LookupTest : public drivertest::ExecDatabaseTest {
 protected:
  void SetUp() override {
    ExecDatabaseTest::SetUp();
    ASSERT_EQ(SQLAllocStmt(dbc, &other), SQL_SUCCESS);
  }
  SQLRETURN Direct(const std::string& text) {
    SQLFreeStmt(other, SQL_CLOSE);
    return SQLExecDirect(other, (SQLCHAR*)text.c_str(), SQL_NTS);
  }
  void PrepareLookup() {
    ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"SELECT Id, Name FROM Keyed WHERE Id = ?", SQL_NTS), SQL_SUCCESS) << Error();
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, &key, 0, &keyInd),
              SQL_SUCCESS);
  }
  // The rows of one execution as "Id|Name", sorted, or the error that
  // refused the execution.
  std::vector<std::string> Lookup(SQLINTEGER k, bool null = false) {
    key = k;
    keyInd = null ? SQL_NULL_DATA : 0;
    std::vector<std::string> rows;
    if (SQLExecute(stmt) != SQL_SUCCESS) return {"refused: " + Error()};
    while (SQLFetch(stmt) == SQL_SUCCESS) {
      char id[16] = {0}, name[32] = {0};
      SQLLEN ind = 0;
      EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, id, sizeof id, &ind), SQL_SUCCESS);
      EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, name, sizeof name, &ind), SQL_SUCCESS);
      rows.push_back(std::string(id) + "|" + (ind == SQL_NULL_DATA ? "NULL" : name));
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  size_t KeptViewCount() {
    auto* s = static_cast<tqnsql::StmtRecord*>(stmt);
    return s->keptViews ? s->keptViews->entries.size() : 0;
  }
  void TearDown() override {
    SQLFreeStmt(other, SQL_DROP);
    ConnectedTest::TearDown();
  }
  SQLHSTMT other = nullptr;
  SQLINTEGER key = 0;
  SQLLEN keyInd = 0;
};

TEST_F(LookupTest, IndexedLookupsGiveTheRowsOfTheSearchAndSeeLaterChanges) {
  ASSERT_EQ(Direct("CREATE TABLE Keyed (Id INTEGER, Name VARCHAR(20))"), SQL_SUCCESS) << Error(other);
  for (int i = 1; i <= 30; ++i)
    ASSERT_EQ(Direct("INSERT INTO Keyed VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) + "')"),
              SQL_SUCCESS)
        << Error(other);
  ASSERT_EQ(Direct("INSERT INTO Keyed VALUES (7, 'again')"), SQL_SUCCESS) << Error(other);
  ASSERT_EQ(Direct("INSERT INTO Keyed (Name) VALUES ('no id')"), SQL_SUCCESS) << Error(other);

  struct Case {
    SQLINTEGER key;
    bool null;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {7, false, {"7|again", "7|n7"}},  // equal keys: both rows
      {1, false, {"1|n1"}},             // the first and last keys of the view
      {30, false, {"30|n30"}},
      {99, false, {}},                  // a key no row has
      // A NULL parameter in a condition is refused before any scan, with or without the index.
      {0, true, {"refused: S1000 61561 [Tormex][ODBC Lotus Notes]NULL can only be used in INSERT item or UPDATE "
                 "assignment"}},
  };
  PrepareLookup();
  for (const Case& c : cases) EXPECT_EQ(Lookup(c.key, c.null), c.rows) << "searched, key " << c.key;
  EXPECT_EQ(KeptViewCount(), 0u);  // no index yet: the form is searched

  ASSERT_EQ(Direct("CREATE INDEX KeyedId ON Keyed (Id)"), SQL_SUCCESS) << Error(other);
  PrepareLookup();
  for (const Case& c : cases) EXPECT_EQ(Lookup(c.key, c.null), c.rows) << "indexed, key " << c.key;
  EXPECT_EQ(KeptViewCount(), 1u);  // the index view, kept open between executions

  // Changes through the same connection between two executions are seen.
  ASSERT_EQ(Direct("UPDATE Keyed SET Name = 'changed' WHERE Id = 1"), SQL_SUCCESS) << Error(other);
  EXPECT_EQ(Lookup(1), (std::vector<std::string>{"1|changed"}));
  ASSERT_EQ(Direct("UPDATE Keyed SET Id = 99 WHERE Name = 'again'"), SQL_SUCCESS) << Error(other);
  EXPECT_EQ(Lookup(7), (std::vector<std::string>{"7|n7"}));
  EXPECT_EQ(Lookup(99), (std::vector<std::string>{"99|again"}));
  ASSERT_EQ(Direct("DELETE FROM Keyed WHERE Id = 30"), SQL_SUCCESS) << Error(other);
  EXPECT_EQ(Lookup(30), std::vector<std::string>{});
  ASSERT_EQ(Direct("INSERT INTO Keyed VALUES (30, 'back')"), SQL_SUCCESS) << Error(other);
  EXPECT_EQ(Lookup(30), (std::vector<std::string>{"30|back"}));

  // And so is a document written through the Notes layer by another handle.
  tqnotes::DBHANDLE db = 0;
  ASSERT_EQ(tqnotes::NSFDbOpen("exec.nsf", &db), tqnotes::NOERROR);
  ASSERT_NE(fx::Document(db, {{"Form", std::string("Keyed")}, {"Id", 5.0}, {"Name", std::string("outside")}}), 0u);
  tqnotes::NSFDbClose(db);
  EXPECT_EQ(Lookup(5), (std::vector<std::string>{"5|n5", "5|outside"}));
  EXPECT_EQ(Lookup(7), (std::vector<std::string>{"7|n7"}));
}

}  // namespace
