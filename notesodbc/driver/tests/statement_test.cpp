// Statement handles called in process: a new statement's state, SQLFreeStmt's
// options and the list order, and the cursor-name rules.
#include <gtest/gtest.h>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/tests/driver_env.h"

namespace {

// TearDown expects its disconnect to succeed, so a test that disconnects by itself must connect
// again before it ends.
class StatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drivertest::EnsureSetUp();
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(dbc, (SQLCHAR*)"notes", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  }
  void TearDown() override {
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
  }
  SQLHSTMT Alloc() {
    SQLHSTMT s = nullptr;
    // EXPECT and not ASSERT, because ASSERT needs a function returning void; after a failure the
    // caller goes on with whatever handle was set, null at first.
    EXPECT_EQ(SQLAllocStmt(dbc, &s), SQL_SUCCESS);
    return s;
  }
  // Joins the SQLSTATEs of the statement's errors with single spaces; no error gives an empty
  // string, which the success rows of CursorNames rely on.
  std::string States(SQLHSTMT s) {
    std::string out;
    for (auto& d : drivertest::Errors(nullptr, nullptr, s)) out += (out.empty() ? "" : " ") + d.state;
    return out;
  }
  tqnsql::DbcRecord* Dbc() { return static_cast<tqnsql::DbcRecord*>(dbc); }
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
};

TEST_F(StatementTest, NewStatementAndFreeOptions) {
  SQLHSTMT a = Alloc(), b = Alloc(), c = Alloc();
  // The handle is the address of the driver's own record, so the cast gives direct access to its
  // fields.
  auto* rec = static_cast<tqnsql::StmtRecord*>(c);
  EXPECT_FALSE(rec->cursorOpen);
  EXPECT_EQ(rec->currentRow, -1);
  EXPECT_EQ(rec->rootNode, 0xFFFF);
  EXPECT_EQ(rec->statementKind, -1);
  EXPECT_EQ(rec->options[0], 0u);
  EXPECT_EQ(rec->options[1], 1u);
  EXPECT_EQ(rec->options[2], 0u);
  EXPECT_EQ(Dbc()->currentStmt, rec);
  EXPECT_EQ(Dbc()->statements.back(), rec);

  // The valid options run from SQL_CLOSE (0) to SQL_RESET_PARAMS (3), so 4 is the first value past
  // them.
  EXPECT_EQ(SQLFreeStmt(b, 4), SQL_ERROR);
  EXPECT_EQ(States(b), "S1092");
  EXPECT_EQ(SQLFreeStmt(b, SQL_CLOSE), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeStmt(b, SQL_UNBIND), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeStmt(b, SQL_RESET_PARAMS), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeStmt(b, SQL_DROP), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeStmt(b, SQL_CLOSE), SQL_INVALID_HANDLE);
  // Dropping the middle statement of three must keep the others in their order of allocation.
  ASSERT_EQ(Dbc()->statements.size(), 2u);
  EXPECT_EQ(Dbc()->statements[0], a);
  EXPECT_EQ(Dbc()->statements[1], c);
  EXPECT_EQ(SQLFreeStmt(a, SQL_DROP), SQL_SUCCESS);
  // The last one is dropped by the disconnect; its handle dies with it.
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeStmt(c, SQL_DROP), SQL_INVALID_HANDLE);
  // Connects again for the disconnect in TearDown.
  ASSERT_EQ(SQLConnect(dbc, (SQLCHAR*)"notes", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
}

TEST_F(StatementTest, StatementNeedsAnOpenConnection) {
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  SQLHSTMT s = nullptr;
  EXPECT_EQ(SQLAllocStmt(dbc, &s), SQL_ERROR);
  EXPECT_EQ(s, nullptr);
  ASSERT_EQ(SQLConnect(dbc, (SQLCHAR*)"notes", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
}

TEST_F(StatementTest, CursorNames) {
  SQLHSTMT a = Alloc(), b = Alloc();
  std::string n32(32, 'N'), n40(40, 'M');
  // The rows run in order and build on each other. A name of 32 characters is refused when
  // null-terminated but taken with an explicit length, and 40 characters are cut to 32. Statement
  // a may set its own name "C" twice, while b then gets 3C000 for it. SQL_NTS is -3, so -4 is a
  // plain bad length.
  struct Case {
    SQLHSTMT stmt;
    const char* name;
    SQLSMALLINT len;
    SQLRETURN rc;
    std::string state, stored;
  } cases[] = {
      {a, n32.c_str(), SQL_NTS, SQL_ERROR, "34000", ""},
      {a, n32.c_str(), 32, SQL_SUCCESS, "", n32},
      {a, n40.c_str(), 40, SQL_SUCCESS, "", n40.substr(0, 32)},
      {a, "C", SQL_NTS, SQL_SUCCESS, "", "C"},
      {a, "C", SQL_NTS, SQL_SUCCESS, "", "C"},
      {b, "C", SQL_NTS, SQL_ERROR, "3C000", ""},
      {b, nullptr, SQL_NTS, SQL_ERROR, "S1009", ""},
      {b, "D", -4, SQL_ERROR, "S1090", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.name ? c.name : "(null)") + " " + std::to_string(c.len));
    EXPECT_EQ(SQLSetCursorName(c.stmt, (SQLCHAR*)c.name, c.len), c.rc);
    EXPECT_EQ(States(c.stmt), c.state);
    // A refused name is not compared with the record; stored is just a filler in those rows.
    if (c.rc == SQL_SUCCESS) {
      EXPECT_EQ(static_cast<tqnsql::StmtRecord*>(c.stmt)->cursorName, c.stored);
    }
  }
  char buf[40];
  SQLSMALLINT len = 0;
  // Every attempt to name b failed above, so it still has no cursor name to return.
  EXPECT_EQ(SQLGetCursorName(b, (SQLCHAR*)buf, sizeof buf, &len), SQL_ERROR);
  EXPECT_EQ(States(b), "S1015");
  ASSERT_EQ(SQLSetCursorName(b, (SQLCHAR*)"SQL_CUR_1", SQL_NTS), SQL_SUCCESS);
  // Five bytes hold four characters and the terminator. The length returned is that of the cut
  // text, 4, and not the 9 of the full name.
  EXPECT_EQ(SQLGetCursorName(b, (SQLCHAR*)buf, 5, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(buf, "SQL_");
  EXPECT_EQ(len, 4);
  EXPECT_EQ(States(b), "01004");
  EXPECT_EQ(SQLGetCursorName(b, (SQLCHAR*)buf, sizeof buf, &len), SQL_SUCCESS);
  EXPECT_STREQ(buf, "SQL_CUR_1");
  EXPECT_EQ(len, 9);
  EXPECT_EQ(SQLGetCursorName(b, (SQLCHAR*)buf, -1, &len), SQL_ERROR);
  EXPECT_EQ(States(b), "S1090");
}

}  // namespace
