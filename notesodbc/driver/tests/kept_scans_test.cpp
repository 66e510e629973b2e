// A prepared SELECT keeps its scans between executions: executed again with
// no note changed it searches no more, and every insert, update and delete
// made in between, through the driver or straight into the database, is seen
// by the next execution.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"
#include "platform/notes/testing.h"

#include <gtest/gtest.h>

#include "notesodbc/driver/tests/driver_env.h"

namespace {

namespace fx = tqnotes::fx;
using namespace tqnotes;

class KeptScansTest : public drivertest::ConnectedTest {
 protected:
  static void SetUpTestSuite() {
    drivertest::EnsureSetUp();
    DBHANDLE db = fx::Database("kept.nsf", "Kept");
    ASSERT_NE(db, 0u);
    fx::FormField name, qty;
    name.name = "Name";
    name.type = 0x0500;
    qty.name = "Qty";
    qty.type = 0x0300;
    fx::Form(db, "Items", {name, qty});
    for (int i = 1; i <= 3; ++i)
      fx::Document(db, {{"Form", std::string("Items")}, {"Name", std::string(1, char('a' + i - 1))}, {"Qty", double(i)}});
    NSFDbClose(db);
  }
  void SetUp() override { Connect("kept_scans"); }

  // The rows of the prepared statement, "Name|Qty" in the order fetched.
  std::vector<std::string> Run() {
    std::vector<std::string> out;
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Error();
    char name[64];
    SQLLEN nameLen = 0, qty = 0, qtyLen = 0;
    while (SQLFetch(stmt) == SQL_SUCCESS) {
      SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof name, &nameLen);
      SQLGetData(stmt, 2, SQL_C_LONG, &qty, sizeof qty, &qtyLen);
      out.push_back(std::string(name) + "|" + std::to_string(qty));
    }
    EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    return out;
  }
  void Change(const char* sql) {
    SQLHSTMT other = nullptr;
    ASSERT_EQ(SQLAllocStmt(dbc, &other), SQL_SUCCESS);
    EXPECT_EQ(SQLExecDirect(other, (SQLCHAR*)sql, SQL_NTS), SQL_SUCCESS) << Error(other);
    SQLFreeStmt(other, SQL_DROP);
  }
};

using Rows = std::vector<std::string>;

TEST_F(KeptScansTest, ReusedWhileNothingChangedAndChangesAreSeen) {
  ASSERT_EQ(SQLPrepare(stmt, (SQLCHAR*)"SELECT Name, Qty FROM Items WHERE Qty > ?", SQL_NTS), SQL_SUCCESS);
  SQLINTEGER least = 0;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &least, 0, nullptr),
            SQL_SUCCESS);
  // The first execution keeps nothing, the second keeps its search, the
  // third takes it over.
  int searches = test::CallCount("NSFSearch");
  EXPECT_EQ(Run(), (Rows{"a|1", "b|2", "c|3"}));
  EXPECT_EQ(Run(), (Rows{"a|1", "b|2", "c|3"}));
  EXPECT_EQ(test::CallCount("NSFSearch"), searches + 2);
  EXPECT_EQ(Run(), (Rows{"a|1", "b|2", "c|3"}));
  EXPECT_EQ(test::CallCount("NSFSearch"), searches + 2);

  Change("INSERT INTO Items (Name, Qty) VALUES ('d', 4)");
  EXPECT_EQ(Run(), (Rows{"a|1", "b|2", "c|3", "d|4"}));
  Change("UPDATE Items SET Qty = 10 WHERE Name = 'a'");
  EXPECT_EQ(Run(), (Rows{"a|10", "b|2", "c|3", "d|4"}));
  Change("DELETE FROM Items WHERE Name = 'b'");
  EXPECT_EQ(Run(), (Rows{"a|10", "c|3", "d|4"}));

  // A document another handle writes is seen too.
  DBHANDLE db = 0;
  ASSERT_EQ(NSFDbOpen("kept.nsf", &db), NOERROR);
  NOTEID added = fx::Document(db, {{"Form", std::string("Items")}, {"Name", std::string("e")}, {"Qty", 5.0}});
  EXPECT_EQ(Run(), (Rows{"a|10", "c|3", "d|4", "e|5"}));
  NSFNoteDelete(db, added, 0);
  NSFDbClose(db);
  EXPECT_EQ(Run(), (Rows{"a|10", "c|3", "d|4"}));

  // Another parameter is another selection: searched again.
  least = 3;
  searches = test::CallCount("NSFSearch");
  EXPECT_EQ(Run(), (Rows{"a|10", "d|4"}));
  EXPECT_GT(test::CallCount("NSFSearch"), searches);
}

}  // namespace
