// Driver information and options called in process: SQLGetInfo answers as a
// table, SQLGetTypeInfo rows, options that would change behaviour refused,
// and SQLTransact.
#include <gtest/gtest.h>

#include <cstring>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/tests/driver_env.h"

namespace {

// Each test runs on a fresh connection to the "notes" data source with one statement allocated on
// it, and calls the ODBC entry points directly. Most checks are tables whose rows hold a request
// and the answer expected, walked by a loop that compares return code, value and SQLSTATE. States
// turns the diagnostics of a connection or statement into one string, so it has to be read
// straight after the call it judges, before another call on that handle replaces them.
class InfoTest : public ::testing::Test {
 protected:
  // Each handle is made from the one before it, so the order is fixed. A failed ASSERT here skips
  // the test body, but TearDown still runs.
  void SetUp() override {
    drivertest::EnsureSetUp();
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(dbc, (SQLCHAR*)"notes", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
  }
  void TearDown() override {
    // Disconnecting also drops the statements of the connection, which is why stmt is not freed by
    // itself. The connection must go before its environment.
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
  }
  // Several states are joined by a space and no error gives "". Comparing with a single state
  // therefore also proves that nothing else was queued.
  std::string States(SQLHDBC d, SQLHSTMT s) {
    std::string out;
    for (auto& e : drivertest::Errors(nullptr, d, s)) out += (out.empty() ? "" : " ") + e.state;
    return out;
  }
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
};

TEST_F(InfoTest, GetInfoAnswers) {
  struct Case {
    SQLUSMALLINT type;
    int width;  // 2, 4 or 0 for text
    uint32_t number;
    const char* text;
  } cases[] = {
      {SQL_ACTIVE_STATEMENTS, 2, 0, nullptr},  {SQL_ODBC_API_CONFORMANCE, 2, 1, nullptr},
      {SQL_CURSOR_COMMIT_BEHAVIOR, 2, 2, nullptr}, {SQL_IDENTIFIER_CASE, 2, 3, nullptr},
      {SQL_MAX_COLUMN_NAME_LEN, 2, 32, nullptr}, {SQL_MAX_TABLE_NAME_LEN, 2, 64, nullptr},
      {SQL_MAX_TABLES_IN_SELECT, 2, 30, nullptr}, {SQL_MAX_STATEMENT_LEN, 4, 1024, nullptr},
      {SQL_SUBQUERIES, 4, 15, nullptr},         {SQL_MAX_ROW_SIZE, 4, 65535, nullptr},
      {SQL_GETDATA_EXTENSIONS, 4, SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND, nullptr},
      {SQL_TIMEDATE_ADD_INTERVALS, 4, 0, nullptr}, {SQL_TXN_CAPABLE, 2, 0, nullptr},
      {SQL_DRIVER_ODBC_VER, 0, 0, "02.00"},     {SQL_DBMS_NAME, 0, 0, "Lotus_Notes"},
      {SQL_TABLE_TERM, 0, 0, "FORM"},          {SQL_UNION, 0, 0, "N"},
      {SQL_COLUMN_ALIAS, 0, 0, "N"},           {SQL_ORDER_BY_COLUMNS_IN_SELECT, 0, 0, "Y"},
      {SQL_SEARCH_PATTERN_ESCAPE, 0, 0, "\\"}, {SQL_IDENTIFIER_QUOTE_CHAR, 0, 0, "\""},
      {SQL_DATA_SOURCE_NAME, 0, 0, "notes"},   {SQL_DATABASE_NAME, 0, 0, "sales.nsf"},
      {SQL_SERVER_NAME, 0, 0, ""},             {SQL_DATA_SOURCE_READ_ONLY, 0, 0, "N"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.type);
    char buf[100];
    // The filler makes an unwritten answer visible: two untouched bytes read as 0x5555, that is
    // 21845, so even an expected 0 has to come from the driver.
    std::memset(buf, 0x55, sizeof buf);
    SQLSMALLINT len = -1;
    ASSERT_EQ(SQLGetInfo(dbc, c.type, buf, sizeof buf, &len), SQL_SUCCESS);
    if (c.width == 2) {
      SQLUSMALLINT v;
      std::memcpy(&v, buf, 2);
      EXPECT_EQ(v, c.number);
      EXPECT_EQ(len, 2);
    } else if (c.width == 4) {
      SQLUINTEGER v;
      std::memcpy(&v, buf, 4);
      EXPECT_EQ(v, c.number);
      EXPECT_EQ(len, 4);
    } else {
      EXPECT_STREQ(buf, c.text);
      // The length leaves out the terminator: "FORM" gives 4 and the empty server name gives 0.
      EXPECT_EQ(len, SQLSMALLINT(std::strlen(c.text)));
    }
  }
  char buf[8];
  SQLSMALLINT len = 0;
  // Five bytes hold four characters and the terminator, so the name is cut with a warning. The
  // length comes back as 4, the part stored and not the full name, so a caller can't size a second
  // buffer from it.
  EXPECT_EQ(SQLGetInfo(dbc, SQL_DRIVER_NAME, buf, 5, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(std::strlen(buf), 4u);
  EXPECT_EQ(States(dbc, nullptr), "01004");
  for (SQLUSMALLINT refused : {SQLUSMALLINT(110), SQLUSMALLINT(SQL_KEYWORDS), SQLUSMALLINT(SQL_DRIVER_HSTMT)}) {
    EXPECT_EQ(SQLGetInfo(dbc, refused, buf, sizeof buf, &len), SQL_ERROR);
    EXPECT_EQ(States(dbc, nullptr), "S1C00");
  }
  // A text answer with no buffer but a length of 10 is an error, not a request for the length
  // alone.
  EXPECT_EQ(SQLGetInfo(dbc, SQL_DBMS_NAME, nullptr, 10, &len), SQL_ERROR);
  EXPECT_EQ(States(dbc, nullptr), "S1090");
}

TEST_F(InfoTest, TypeInfoRows) {
  struct Case {
    SQLSMALLINT type;
    std::vector<std::string> names;
  } cases[] = {
      {SQL_ALL_TYPES,
       {"CHAR", "VARCHAR", "LONG VARCHAR", "DATE", "SMALLINT", "INTEGER", "DECIMAL", "NUMERIC", "REAL", "FLOAT",
        "DOUBLE PRECISION", "TIME", "TIMESTAMP"}},
      {SQL_DOUBLE, {"DOUBLE PRECISION"}},
      {SQL_BINARY, {}},
  };
  for (auto& c : cases) {
    // The statement is used again without SQL_CLOSE; the loop below has by then fetched past the
    // last row of the previous result. SQL_BINARY succeeds with no rows, while 99, which is no SQL
    // type, fails after the loop.
    ASSERT_EQ(SQLGetTypeInfo(stmt, c.type), SQL_SUCCESS);
    std::vector<std::string> names;
    while (SQLFetch(stmt) == SQL_SUCCESS) {
      char name[40];
      SQLINTEGER precision = 0;
      SQLLEN ind = 0;
      ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof name, &ind), SQL_SUCCESS);
      ASSERT_EQ(SQLGetData(stmt, 3, SQL_C_LONG, &precision, 0, &ind), SQL_SUCCESS);
      if (names.empty() && c.type == SQL_ALL_TYPES) EXPECT_EQ(precision, 254);  // CHAR follows MaxVarcharLen
      names.push_back(name);
    }
    // Vectors compare in order, so the sequence of the type rows is checked as well as their
    // names.
    EXPECT_EQ(names, c.names);
  }
  EXPECT_EQ(SQLGetTypeInfo(stmt, 99), SQL_ERROR);
  EXPECT_EQ(States(nullptr, stmt), "S1004");
}

TEST_F(InfoTest, OptionsAndTransactions) {
  struct Case {
    SQLUSMALLINT option;
    SQLULEN value;
    SQLRETURN rc;
    const char* state;
  } conn[] = {
      {SQL_AUTOCOMMIT, 1, SQL_SUCCESS, ""},           {SQL_AUTOCOMMIT, 0, SQL_ERROR, "S1C00"},
      {SQL_AUTOCOMMIT, 7, SQL_ERROR, "S1009"},        {SQL_TXN_ISOLATION, 2, SQL_ERROR, "S1C00"},
      {SQL_ACCESS_MODE, SQL_MODE_READ_WRITE, SQL_SUCCESS, ""}, {SQL_ACCESS_MODE, SQL_MODE_READ_ONLY, SQL_ERROR, "S1C00"},
      {SQL_LOGIN_TIMEOUT, 5, SQL_ERROR, "S1C00"},     {SQL_MAX_ROWS, 0, SQL_SUCCESS, ""},
      {SQL_MAX_ROWS, 10, SQL_ERROR, "S1C00"},         {999, 0, SQL_ERROR, "S1092"},
  };
  // A known value the driver can't honour gives S1C00, an impossible one such as autocommit 7
  // gives S1009, and an unknown option gives S1092. States is compared after successes too, so an
  // error left over from the row before would show.
  for (auto& c : conn) {
    SCOPED_TRACE(std::to_string(c.option) + "=" + std::to_string(c.value));
    EXPECT_EQ(SQLSetConnectOption(dbc, c.option, c.value), c.rc);
    EXPECT_EQ(States(dbc, nullptr), c.state);
  }
  SQLUINTEGER v = 9;
  // The refused 0 and 7 must leave autocommit at 1. Starting v at 9 shows that the call wrote it.
  EXPECT_EQ(SQLGetConnectOption(dbc, SQL_AUTOCOMMIT, &v), SQL_SUCCESS);
  EXPECT_EQ(v, 1u);
  Case stmtCases[] = {
      {SQL_MAX_ROWS, 0, SQL_SUCCESS, ""},       {SQL_MAX_ROWS, 5, SQL_ERROR, "S1C00"},
      {SQL_QUERY_TIMEOUT, 30, SQL_ERROR, "S1C00"}, {SQL_ROWSET_SIZE, 1, SQL_SUCCESS, ""},
      {SQL_ROWSET_SIZE, 10, SQL_ERROR, "S1C00"}, {1001, 1, SQL_SUCCESS, ""},
      {1001, 0, SQL_SUCCESS, ""},               {1003, 0, SQL_SUCCESS, ""},
  };
  for (auto& c : stmtCases) {
    SCOPED_TRACE(std::to_string(c.option) + "=" + std::to_string(c.value));
    EXPECT_EQ(SQLSetStmtOption(stmt, c.option, c.value), c.rc);
    EXPECT_EQ(States(nullptr, stmt), c.state);
  }
  // The table set 1001 to 1 and then to 0, so the last value is the one read back; v still held 1
  // from the autocommit check.
  EXPECT_EQ(SQLGetStmtOption(stmt, 1001, &v), SQL_SUCCESS);
  EXPECT_EQ(v, 0u);
  EXPECT_EQ(SQLGetStmtOption(stmt, 1003, &v), SQL_SUCCESS);
  EXPECT_EQ(v, 0u);
  // Commit succeeds with autocommit on, while rollback is refused rather than ignored, in line
  // with SQL_TXN_CAPABLE being 0. The value 2 is neither operation and gets its own state.
  EXPECT_EQ(SQLTransact(nullptr, dbc, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(SQLTransact(nullptr, dbc, SQL_ROLLBACK), SQL_ERROR);
  EXPECT_EQ(States(dbc, nullptr), "S1C00");
  EXPECT_EQ(SQLTransact(nullptr, dbc, 2), SQL_ERROR);
  EXPECT_EQ(States(dbc, nullptr), "S1012");
  // SQL_API_ALL_FUNCTIONS fills an array of 100 entries indexed by function number, so it can't be
  // made smaller.
  SQLUSMALLINT all[100];
  ASSERT_EQ(SQLGetFunctions(dbc, SQL_API_ALL_FUNCTIONS, all), SQL_SUCCESS);
  // The driver manager refuses (IM001) every function this map leaves out,
  // so each entry point the driver exports must be in it.
  for (SQLUSMALLINT f : {SQL_API_SQLNUMPARAMS, SQL_API_SQLCOLUMNS, SQL_API_SQLEXECDIRECT, SQL_API_SQLEXECUTE,
                         SQL_API_SQLPARAMDATA, SQL_API_SQLPUTDATA, SQL_API_SQLCANCEL, SQL_API_SQLSPECIALCOLUMNS}) {
    EXPECT_EQ(all[f], SQL_TRUE) << f;
  }
  // Reported as absent, which agrees with a rowset size of 10 being refused above.
  EXPECT_EQ(all[SQL_API_SQLEXTENDEDFETCH], SQL_FALSE);
}

}  // namespace
