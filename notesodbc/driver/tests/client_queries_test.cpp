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

// Every column type of a form into the C types of the conversion table, with
// the warnings and errors the table gives and the order in which a row's
// columns are read.
TEST_F(ClientQueriesTest, CellsConvertToEveryCType) {
  ASSERT_EQ(Direct("CREATE TABLE Conv (v VARCHAR(120), i INTEGER, f FLOAT, d DATE, t TIME, ts TIMESTAMP, "
                   "m DECIMAL(8,2))"),
            SQL_SUCCESS)
      << Error();
  ASSERT_EQ(Direct("INSERT INTO Conv VALUES ('" + std::string(100, 'x') +
                   "', 123456, 2.5, DATE '1999-12-31', TIME '10:23:00', TIMESTAMP '2026-12-24 10:23:00', 12.5)"),
            SQL_SUCCESS)
      << Error();
  auto row = [&](const char* select) {
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)select, SQL_NTS), SQL_SUCCESS) << Error();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << Error();
  };
  auto states = [&]() {
    std::string out;
    for (const auto& d : drivertest::Errors(nullptr, nullptr, stmt)) out += d.state + " ";
    return out;
  };
  SQLLEN ind = 0;
  // Dates, times and timestamps into their structures.
  row("SELECT d, t, ts FROM Conv");
  SQL_TIMESTAMP_STRUCT ts{};
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_TIMESTAMP, &ts, sizeof ts, &ind), SQL_SUCCESS) << Error();
  EXPECT_EQ(ind, SQLLEN(sizeof ts));
  EXPECT_EQ(ts.year * 10000 + ts.month * 100 + ts.day, 19991231);
  EXPECT_EQ(ts.hour + ts.minute + ts.second, 0);
  SQL_TIME_STRUCT tm{};
  ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_DEFAULT, &tm, sizeof tm, &ind), SQL_SUCCESS) << Error();
  EXPECT_EQ(tm.hour * 100 + tm.minute, 1023);
  SQL_DATE_STRUCT dt{};
  EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_DATE, &dt, sizeof dt, &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(states(), "01004 S1000 ");
  EXPECT_EQ(dt.year * 10000 + dt.month * 100 + dt.day, 20261224);
  row("SELECT ts, d FROM Conv");
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_TIMESTAMP, &ts, sizeof ts, &ind), SQL_SUCCESS) << Error();
  EXPECT_EQ(ts.hour * 100 + ts.minute, 1023);
  EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_TIME, &tm, sizeof tm, &ind), SQL_ERROR);
  EXPECT_EQ(states(), "07006 S1000 ");
  // Numbers: a double 2.5 as a long is cut with a warning; SQL_C_DEFAULT of a
  // FLOAT is an 8-byte double; an integer too long for a character buffer fails.
  row("SELECT f, f, i FROM Conv");
  SQLINTEGER l = 0;
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &l, 0, &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(l, 2);
  double dbl = 0;
  ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_DEFAULT, &dbl, 0, &ind), SQL_SUCCESS) << Error();
  EXPECT_EQ(ind, 8);
  EXPECT_EQ(dbl, 2.5);
  char six[6], seven[7];
  EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_CHAR, six, sizeof six, &ind), SQL_ERROR);
  EXPECT_EQ(states(), "01004 S1000 ");
  row("SELECT i, m FROM Conv");
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, seven, sizeof seven, &ind), SQL_SUCCESS) << Error();
  EXPECT_STREQ(seven, "123456");
  float real = 0;
  ASSERT_EQ(SQLGetData(stmt, 2, SQL_C_FLOAT, &real, 0, &ind), SQL_SUCCESS) << Error();
  EXPECT_EQ(real, 12.5f);
  // A long text in pieces, then nothing more; then the columns before it are
  // read no more.
  row("SELECT v, i, f, d FROM Conv");
  char piece[40];
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, piece, sizeof piece, &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(ind, 100);
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, piece, sizeof piece, &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(ind, 61);
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, piece, sizeof piece, &ind), SQL_SUCCESS);
  EXPECT_EQ(ind, 22);
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, piece, sizeof piece, &ind), SQL_NO_DATA_FOUND);
  ASSERT_EQ(SQLGetData(stmt, 3, SQL_C_DOUBLE, &dbl, 0, &ind), SQL_SUCCESS);
  EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_LONG, &l, 0, &ind), SQL_ERROR);
  EXPECT_EQ(states(), "S1002 ");
  // A column other than text is read once.
  row("SELECT i, v FROM Conv");
  ASSERT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &l, 0, &ind), SQL_SUCCESS);
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_LONG, &l, 0, &ind), SQL_ERROR);
  EXPECT_EQ(states(), "S1002 ");
  // Types this driver does not convert to, and one that is no type.
  EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_BIT, piece, sizeof piece, &ind), SQL_ERROR);
  EXPECT_EQ(states(), "S1C00 ");
  EXPECT_EQ(SQLGetData(stmt, 2, 77, piece, sizeof piece, &ind), SQL_ERROR);
  EXPECT_EQ(states(), "S1003 ");
  // A text reaching MaxVarcharLen says it may have been cut.
  ASSERT_EQ(Direct("INSERT INTO Conv (v) VALUES ('" + std::string(254, 'y') + "')"), SQL_SUCCESS) << Error();
  row("SELECT v FROM Conv WHERE i IS NULL");
  char big[300];
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, big, sizeof big, &ind), SQL_SUCCESS_WITH_INFO);
  auto errors = drivertest::Errors(nullptr, nullptr, stmt);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].text.find("Data truncation for column 1"), std::string::npos) << errors[0].text;
  EXPECT_NE(errors[1].text.find("Error occurs on this field: v"), std::string::npos) << errors[1].text;
  // The fetch-state answers of a statement with nothing prepared.
  SQLHSTMT fresh = nullptr;
  ASSERT_EQ(SQLAllocStmt(dbc, &fresh), SQL_SUCCESS);
  SQLSMALLINT cols = 0;
  EXPECT_EQ(SQLNumResultCols(fresh, &cols), SQL_ERROR);
  EXPECT_EQ(drivertest::Errors(nullptr, nullptr, fresh)[0].state, "S1010");
  SQLLEN count = 0;
  EXPECT_EQ(SQLRowCount(fresh, &count), SQL_ERROR);
  SQLFreeStmt(fresh, SQL_DROP);
  SQLFreeStmt(stmt, SQL_CLOSE);
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, big, sizeof big, &ind), SQL_ERROR);
  EXPECT_EQ(states(), "24000 ");
}

// pyodbc reads every column type of a form, NULLs too.
TEST_F(ClientQueriesTest, PyodbcReadsEveryColumnTypeOfAForm) {
  ASSERT_EQ(Direct("CREATE TABLE PyAll (c CHAR(5), v VARCHAR(20), lv LONG VARCHAR, m DECIMAL(8,2), i INTEGER, "
                   "s SMALLINT, f FLOAT, r REAL, d DATE, t TIME, ts TIMESTAMP)"),
            SQL_SUCCESS)
      << Error();
  ASSERT_EQ(Direct("INSERT INTO PyAll VALUES ('ab', 'text', 'long text', 12.25, 7, 3, 2.5, 1.5, DATE '1999-12-31', "
                   "TIME '10:23:00', TIMESTAMP '2026-12-24 10:23:00')"),
            SQL_SUCCESS)
      << Error();
  ASSERT_EQ(Direct("INSERT INTO PyAll (v) VALUES ('nulls')"), SQL_SUCCESS) << Error();
  if (drivertest::Shell("/usr/bin/python3 -c 'import pyodbc'").status != 0)
    GTEST_SKIP() << "python3-pyodbc is not installed";
  const char* script =
      "import pyodbc\n"
      "c = pyodbc.connect('DSN=exec', autocommit=True)\n"
      "cur = c.cursor()\n"
      "for row in cur.execute('SELECT * FROM PyAll ORDER BY v DESC'):\n"
      "    print(repr(tuple(row)))\n"
      "print([d[1].__name__ for d in cur.description])\n";
  drivertest::ShellRun p = drivertest::Python("read_all_types.py", script);
  EXPECT_EQ(p.status, 0) << p.out;
  for (const char* want : {"'ab", "'text'", "'long text'", "12.25, ", "datetime.date(1999, 12, 31)",
                           "datetime.time(10, 23)", "datetime.datetime(2026, 12, 24, 10, 23)", "2.5", "1.5",
                           "(None, 'nulls', None, None, None, None, None, None, None, None, None)"})
    EXPECT_NE(p.out.find(want), std::string::npos) << want << "\n" << p.out;
}

}  // namespace
