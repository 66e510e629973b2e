// SQLSpecialColumns: the note id as the best row id of every relation, the
// modification time as its version column, and the refusals of bad arguments.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "notesodbc/driver/tests/driver_env.h"

namespace {

// SetUp takes the handles in the order ODBC demands, environment, connection, connect, statement,
// and TearDown gives them back in reverse.
class SpecialColumnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drivertest::EnsureSetUp();
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(dbc, (SQLCHAR*)"notes", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
  }
  void TearDown() override {
    SQLFreeStmt(stmt, SQL_DROP);
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
  }
  // One fetched row. The indicator is kept for the scale alone, because that is the column a test
  // expects to be NULL.
  struct Row {
    SQLSMALLINT scope, type, scale;
    std::string name, typeName;
    SQLINTEGER precision, length;
    SQLLEN scaleInd;
  };
  // Reads to the end of the result and then closes the cursor. Without the close, the next
  // SQLSpecialColumns on the same statement would be refused with 24000.
  std::vector<Row> Rows() {
    std::vector<Row> out;
    while (SQLFetch(stmt) == SQL_SUCCESS) {
      // Starting from zeroes means that a NULL column leaves 0 or an empty text, not the value of
      // the row before.
      Row r{};
      char name[64] = {0}, typeName[64] = {0};
      SQLLEN ind = 0;
      SQLGetData(stmt, 1, SQL_C_SHORT, &r.scope, 0, &ind);
      SQLGetData(stmt, 2, SQL_C_CHAR, name, sizeof name, &ind);
      SQLGetData(stmt, 3, SQL_C_SHORT, &r.type, 0, &ind);
      SQLGetData(stmt, 4, SQL_C_CHAR, typeName, sizeof typeName, &ind);
      SQLGetData(stmt, 5, SQL_C_LONG, &r.precision, 0, &ind);
      SQLGetData(stmt, 6, SQL_C_LONG, &r.length, 0, &ind);
      SQLGetData(stmt, 7, SQL_C_SHORT, &r.scale, 0, &r.scaleInd);
      r.name = name;
      r.typeName = typeName;
      out.push_back(r);
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
    return out;
  }
  // The handles start as null, so a TearDown after a SetUp that stopped early does not pass on
  // unset values.
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
};

TEST_F(SpecialColumnsTest, TheDriverExportsIt) {
  std::string lib = std::string(getenv("TQ_BUILD_DIR")) + "/lib/libtqnsqln4.so";
  // The other tests call the function inside this process; this one checks the built shared
  // library's export. RTLD_NOW resolves its symbols at once, so an unresolved function shows up
  // here, and RTLD_LOCAL keeps its symbols apart from the test's own.
  void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  EXPECT_NE(dlsym(h, "SQLSpecialColumns"), nullptr);
  dlclose(h);
}

TEST_F(SpecialColumnsTest, BestRowIdIsTheNoteIdAndTheVersionTheModificationTime) {
  ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, (SQLCHAR*)"Sales", SQL_NTS,
                              SQL_SCOPE_CURROW, SQL_NULLABLE),
            SQL_SUCCESS);
  SQLSMALLINT cols = 0;
  SQLNumResultCols(stmt, &cols);
  EXPECT_EQ(cols, 7);
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "NoteID");
  EXPECT_EQ(rows[0].type, SQL_FLOAT);
  EXPECT_EQ(rows[0].typeName, "FLOAT");
  // A FLOAT has 15 decimal digits and fills 8 bytes; a scale does not apply to it, so it is NULL,
  // not 0.
  EXPECT_EQ(rows[0].precision, 15);
  EXPECT_EQ(rows[0].length, 8);
  EXPECT_EQ(rows[0].scaleInd, SQL_NULL_DATA);

  // Here the table name comes with its exact length, 5, where the first call used SQL_NTS.
  ASSERT_EQ(SQLSpecialColumns(stmt, SQL_ROWVER, nullptr, 0, nullptr, 0, (SQLCHAR*)"Sales", 5, 0, 0), SQL_SUCCESS);
  rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "$Modified");
  EXPECT_EQ(rows[0].type, SQL_TIMESTAMP);
  EXPECT_EQ(rows[0].typeName, "TIMESTAMP");
  // 19 is the length of "yyyy-mm-dd hh:mm:ss" and 16 the size in bytes of the ODBC timestamp
  // structure.
  EXPECT_EQ(rows[0].precision, 19);
  EXPECT_EQ(rows[0].length, 16);
}

TEST_F(SpecialColumnsTest, NoRowsForTablesItDoesNotKnow) {
  std::string longName(65, 'x');
  // An unknown table is an empty result, not an error. "Sale" shows that the whole name must
  // match, "sales" that case counts, and the 65 characters that an overlong name is not refused.
  struct Case {
    const char* table;
    SQLSMALLINT len;
  } cases[] = {{"Nowhere", SQL_NTS}, {"Sales", 0}, {"Sale", SQL_NTS}, {"sales", SQL_NTS}, {longName.c_str(), SQL_NTS}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.table);
    ASSERT_EQ(SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, (SQLCHAR*)c.table, c.len, 0, 0),
              SQL_SUCCESS);
    EXPECT_TRUE(Rows().empty());
  }
}

TEST_F(SpecialColumnsTest, BadArgumentsAreRefused) {
  // Each case has a single wrong argument, so the state shows which check refused it, and exactly
  // one error must be recorded.
  struct Case {
    SQLUSMALLINT colType, scope, nullable;
    SQLSMALLINT len;
    const char* state;
  } cases[] = {{3, 0, 0, SQL_NTS, "S1097"}, {1, 3, 0, SQL_NTS, "S1098"}, {1, 0, 2, SQL_NTS, "S1099"},
               {1, 0, 0, -5, "S1090"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.state);
    EXPECT_EQ(SQLSpecialColumns(stmt, c.colType, nullptr, 0, nullptr, 0, (SQLCHAR*)"Sales", c.len, c.scope,
                                c.nullable),
              SQL_ERROR);
    auto errs = drivertest::Errors(nullptr, nullptr, stmt);
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0].state, c.state);
  }
  // The first result is left open on purpose, so the second call meets an open cursor.
  ASSERT_EQ(SQLSpecialColumns(stmt, 1, nullptr, 0, nullptr, 0, (SQLCHAR*)"Sales", SQL_NTS, 0, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLSpecialColumns(stmt, 1, nullptr, 0, nullptr, 0, (SQLCHAR*)"Sales", SQL_NTS, 0, 0), SQL_ERROR);
  EXPECT_EQ(drivertest::Errors(nullptr, nullptr, stmt)[0].state, "24000");
  // Without a statement there is nothing to hold a message, so the return code alone reports the
  // failure.
  EXPECT_EQ(SQLSpecialColumns(nullptr, 1, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0), SQL_INVALID_HANDLE);
}

}  // namespace
