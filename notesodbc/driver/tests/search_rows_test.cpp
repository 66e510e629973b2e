// Rows of a formula search read from the summaries the search found its
// documents with: an item kept out of the summary still comes from the
// note, and a document changed while the cursor is open shows its new
// values in the batches fetched after the change.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/tests/driver_env.h"

namespace {

namespace fx = tqnotes::fx;

class SearchRowsTest : public drivertest::ExecDatabaseTest {
 protected:
  void SetUp() override {
    ExecDatabaseTest::SetUp();
    ASSERT_EQ(SQLAllocStmt(dbc, &other), SQL_SUCCESS);
  }
  void TearDown() override {
    SQLFreeStmt(other, SQL_DROP);
    ConnectedTest::TearDown();
  }
  SQLRETURN Other(const std::string& text) {
    SQLFreeStmt(other, SQL_CLOSE);
    return SQLExecDirect(other, (SQLCHAR*)text.c_str(), SQL_NTS);
  }
  // The next row of stmt as "N|Name", or "" at the end.
  std::string NextRow() {
    if (SQLFetch(stmt) != SQL_SUCCESS) return "";
    char n[16] = {0}, name[32] = {0};
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, n, sizeof n, &ind), SQL_SUCCESS);
    EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, name, sizeof name, &ind), SQL_SUCCESS);
    return std::string(n) + "|" + (ind == SQL_NULL_DATA ? "NULL" : name);
  }
  SQLHSTMT other = nullptr;
};

TEST_F(SearchRowsTest, ItemsOutsideTheSummaryAndChangesWhileTheCursorIsOpen) {
  ASSERT_EQ(Other("CREATE TABLE Wide (N INTEGER, Name VARCHAR(20))"), SQL_SUCCESS) << Error(other);
  for (int i = 1; i <= 60; ++i)
    ASSERT_EQ(Other("INSERT INTO Wide VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) + "')"), SQL_SUCCESS)
        << Error(other);
  // A document whose Name item is no summary item.
  tqnotes::DBHANDLE db = 0;
  ASSERT_EQ(tqnotes::NSFDbOpen("exec.nsf", &db), tqnotes::NOERROR);
  tqnotes::NOTEHANDLE note = 0;
  ASSERT_EQ(tqnotes::NSFNoteCreate(db, &note), tqnotes::NOERROR);
  ASSERT_EQ(tqnotes::NSFItemSetText(note, "Form", "Wide", 4), tqnotes::NOERROR);
  tqnotes::NUMBER n = 61;
  ASSERT_EQ(tqnotes::NSFItemSetNumber(note, "N", &n), tqnotes::NOERROR);
  ASSERT_EQ(tqnotes::NSFItemAppend(note, 0, "Name", 4, tqnotes::TYPE_TEXT, "plain", 5), tqnotes::NOERROR);
  ASSERT_EQ(tqnotes::NSFNoteUpdate(note, 0), tqnotes::NOERROR);
  tqnotes::NSFNoteClose(note);
  tqnotes::NSFDbClose(db);

  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"SELECT N, Name FROM Wide WHERE N > 0", SQL_NTS), SQL_SUCCESS) << Error();
  EXPECT_EQ(NextRow(), "1|n1");
  // The rest of the first batch was read before the change; the later batches after it.
  ASSERT_EQ(Other("UPDATE Wide SET Name = 'late' WHERE N = 2 OR N = 50"), SQL_SUCCESS) << Error(other);
  std::vector<std::string> rows;
  for (std::string r = NextRow(); !r.empty(); r = NextRow()) rows.push_back(r);
  ASSERT_EQ(rows.size(), 60u);
  EXPECT_EQ(rows[0], "2|n2");
  EXPECT_EQ(rows[48], "50|late");
  EXPECT_EQ(rows[59], "61|plain");
  SQLFreeStmt(stmt, SQL_CLOSE);

  // Read again with nothing changed since the search: the same values.
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"SELECT N, Name FROM Wide WHERE N = 2 OR N > 59", SQL_NTS), SQL_SUCCESS)
      << Error();
  EXPECT_EQ(NextRow(), "2|late");
  EXPECT_EQ(NextRow(), "60|n60");
  EXPECT_EQ(NextRow(), "61|plain");
  EXPECT_EQ(NextRow(), "");
}

}  // namespace
