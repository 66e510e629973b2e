// SQLExecute, SQLExecDirect, SQLParamData, SQLPutData and SQLCancel over a
// database "exec.nsf": tables made by CREATE TABLE, rows written by INSERT
// ... VALUES with literals and with bound parameters (given at bind time or
// in pieces at execution), the row count, rejected rows, and the stored
// documents read back through the Notes layer; searched and positioned
// UPDATE and DELETE and INSERT ... SELECT with their row counts; then the
// same through the driver manager with isql and pyodbc.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"
#include "platform/notes/testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/tests/driver_env.h"

namespace {

namespace fx = tqnotes::fx;
using tqnotes::NOTEID;

const std::string kPrefix = "[Tormex][ODBC Lotus Notes]";

// One stored item: its Notes type and its value as text.
struct StoredItem {
  WORD type = 0;
  std::string text;
};
using StoredDoc = std::map<std::string, StoredItem>;

class ExecuteTest : public drivertest::ExecDatabaseTest {
 protected:
  SQLRETURN Direct(const std::string& text) { return SQLExecDirect(stmt, (SQLCHAR*)text.c_str(), SQL_NTS); }
  SQLRETURN Prepare(const std::string& text) { return SQLPrepare(stmt, (SQLCHAR*)text.c_str(), SQL_NTS); }
  std::string State() { return Error().substr(0, 5); }
  SQLLEN RowCount() {
    SQLLEN n = -7;
    EXPECT_EQ(SQLRowCount(stmt, &n), SQL_SUCCESS);
    return n;
  }
  tqnsql::StmtRecord* Rec() { return static_cast<tqnsql::StmtRecord*>(stmt); }
  tqnotes::DBHANDLE Db() { return Rec()->dbc->notesDb; }

  // Every document of the form, in note id order, with its items.
  std::vector<StoredDoc> Documents(const std::string& form) {
    std::vector<StoredDoc> out;
    tqnotes::TIMEDATE since{}, until{};
    tqnotes::DHANDLE table = 0;
    EXPECT_EQ(tqnotes::NSFDbGetModifiedNoteTable(Db(), tqnotes::NOTE_CLASS_DOCUMENT, since, &until, &table),
              tqnotes::NOERROR);
    NOTEID id = 0;
    for (int first = 1; tqnotes::IDScan(table, first, &id); first = 0) {
      tqnotes::NOTEHANDLE note = 0;
      if (tqnotes::NSFNoteOpen(Db(), id, 0, &note) != tqnotes::NOERROR) continue;
      StoredDoc doc;
      for (WORD i = 0;; ++i) {
        char name[256] = {0};
        WORD flags = 0, type = 0;
        tqnotes::BLOCKID item{}, value{};
        DWORD len = 0;
        if (tqnotes::NSFItemByIndex(note, i, name, sizeof name - 1, &flags, &item, &type, &value, &len) !=
            tqnotes::NOERROR)
          break;
        char text[512] = {0};
        tqnotes::NSFItemConvertToText(note, name, text, sizeof text - 1, ';');
        doc[name] = {type, text};
      }
      tqnotes::NSFNoteClose(note);
      if (doc["Form"].text == form) out.push_back(doc);
    }
    tqnotes::IDDestroyTable(table);
    return out;
  }

};

TEST_F(ExecuteTest, CreateTableThenInsertLiterals) {
  // The items as the driver writes them, before any form computes them.
  ASSERT_EQ(SQLSetStmtOption(stmt, 1003, 0), SQL_SUCCESS);
  ASSERT_EQ(Direct("CREATE TABLE Lit (Name VARCHAR(20), Qty INTEGER, Price DECIMAL(8,2), Due DATE)"), SQL_SUCCESS)
      << Error();
  EXPECT_EQ(RowCount(), -1) << "a definition changes no rows";
  ASSERT_EQ(Direct("INSERT INTO Lit VALUES ('pen', 3, 1.5, DATE '1999-12-31')"), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 1);
  ASSERT_EQ(Direct("INSERT INTO Lit (Qty, Name) VALUES (-2, 'ink')"), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 1);
  NOTEID last = Rec()->lastInsertNoteId;
  EXPECT_NE(last, 0u);
  EXPECT_EQ(Rec()->lastInsertTable, "Lit");

  auto docs = Documents("Lit");
  ASSERT_EQ(docs.size(), 2u);
  StoredDoc& pen = docs[0];
  EXPECT_EQ(pen["Name"].type, tqnotes::TYPE_TEXT);
  EXPECT_EQ(pen["Name"].text, "pen");
  EXPECT_EQ(pen["Qty"].type, tqnotes::TYPE_NUMBER);
  EXPECT_EQ(pen["Qty"].text, "3");
  EXPECT_EQ(pen["Price"].type, tqnotes::TYPE_NUMBER);
  EXPECT_EQ(pen["Price"].text, "1.5");
  EXPECT_EQ(pen["Due"].type, tqnotes::TYPE_TIME);
  StoredDoc& ink = docs[1];
  EXPECT_EQ(ink["Name"].text, "ink");
  EXPECT_EQ(ink["Qty"].text, "-2");
  EXPECT_EQ(ink.count("Price"), 0u) << "a column not given writes no item";
  EXPECT_EQ(ink.count("Due"), 0u);

  // A prepared INSERT runs again with each SQLExecute.
  ASSERT_EQ(Prepare("INSERT INTO Lit (Name) VALUES ('again')"), SQL_SUCCESS) << Error();
  EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Error();
  EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 1);
  EXPECT_EQ(Documents("Lit").size(), 4u);
}

// A row the document layer refuses is an error with its reason; nothing is
// written and the row count says so.
TEST_F(ExecuteTest, RejectedRowsFailAndAreNotCounted) {
  ASSERT_EQ(Direct("CREATE TABLE Checked (Name VARCHAR(20), N INTEGER CHECK (N > 0))"), SQL_SUCCESS) << Error();
  ASSERT_EQ(Direct("INSERT INTO Checked VALUES ('one', 1)"), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 1);
  struct Case {
    const char* sql;
    const char* error;
  } cases[] = {
      {"INSERT INTO Checked (Name) VALUES (NULL)", "S1000 61672 Record has no non-NULL items"},
      {"INSERT INTO Checked VALUES (NULL, NULL)", "S1000 61672 Record has no non-NULL items"},
      {"INSERT INTO Checked VALUES ('bad', -4)", "S1000 61669 did not pass validation"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Direct(c.sql), SQL_ERROR) << c.sql;
    std::string e = Error();
    EXPECT_EQ(e.substr(0, 11), std::string(c.error).substr(0, 11)) << c.sql;
    EXPECT_NE(e.find(std::string(c.error).substr(12)), std::string::npos) << e;
    EXPECT_EQ(RowCount(), 0) << c.sql;
  }
  auto docs = Documents("Checked");
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["Name"].text, "one");
}

// With the form's errors rejecting the row (statement option 1004), a form
// whose field validation fails keeps the document from being saved.
TEST_F(ExecuteTest, FormValidationErrorRejectsTheRow) {
  fx::FormField code;
  code.name = "Code";
  code.type = tqnotes::TYPE_TEXT;
  code.validation = "@If(Code = \"ok\"; @Success; @Failure(\"Code must be ok\"))";
  ASSERT_NE(fx::Form(Db(), "Coded", {code}), 0u);
  ASSERT_EQ(SQLSetStmtOption(stmt, 1004, 1), SQL_SUCCESS);
  EXPECT_EQ(Direct("INSERT INTO Coded VALUES ('no')"), SQL_ERROR);
  EXPECT_NE(Error().find("Code must be ok"), std::string::npos) << Error();
  EXPECT_EQ(RowCount(), 0);
  EXPECT_EQ(Direct("INSERT INTO Coded VALUES ('ok')"), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 1);
  EXPECT_EQ(Documents("Coded").size(), 1u);
}

TEST_F(ExecuteTest, BoundParametersOfEveryCType) {
  ASSERT_EQ(SQLSetStmtOption(stmt, 1003, 0), SQL_SUCCESS);
  ASSERT_EQ(Direct("CREATE TABLE Typed (T VARCHAR(20), I INTEGER, S SMALLINT, D DOUBLE PRECISION, R REAL, F FLOAT, "
                   "Dt DATE, Ts TIMESTAMP, Dc DECIMAL(6,2), Df VARCHAR(20))"),
            SQL_SUCCESS)
      << Error();
  ASSERT_EQ(Prepare("INSERT INTO Typed VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"), SQL_SUCCESS) << Error();
  char text[] = "hello";
  SQLLEN textLen = SQL_NTS;
  SQLINTEGER i = 123456;
  SQLSMALLINT s = -12;
  double d = 2.25;
  float r = 0.5f;
  double f = 1e10;
  DATE_STRUCT date{1998, 2, 28};
  TIMESTAMP_STRUCT ts{2001, 7, 4, 13, 14, 15, 0};
  char dec[] = "12.50";
  char def[] = "plain";
  SQLLEN defLen = 5;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text, 0, &textLen), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &i, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_SHORT, SQL_SMALLINT, 0, 0, &s, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &d, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 5, SQL_PARAM_INPUT, SQL_C_FLOAT, SQL_REAL, 0, 0, &r, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 6, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_FLOAT, 0, 0, &f, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 7, SQL_PARAM_INPUT, SQL_C_DATE, SQL_DATE, 10, 0, &date, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 8, SQL_PARAM_INPUT, SQL_C_TIMESTAMP, SQL_TIMESTAMP, 19, 0, &ts, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 9, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 6, 2, dec, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 10, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_VARCHAR, 20, 0, def, 0, &defLen),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 1);

  // The same statement with new values in the same buffers, one of them NULL.
  std::strcpy(text, "again");
  i = -7;
  textLen = SQL_NULL_DATA;
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Error();

  auto docs = Documents("Typed");
  ASSERT_EQ(docs.size(), 2u);
  StoredDoc& a = docs[0];
  struct Expected {
    const char* item;
    WORD type;
    const char* text;
  } expected[] = {
      {"T", tqnotes::TYPE_TEXT, "hello"},  {"I", tqnotes::TYPE_NUMBER, "123456"}, {"S", tqnotes::TYPE_NUMBER, "-12"},
      {"D", tqnotes::TYPE_NUMBER, "2.25"}, {"R", tqnotes::TYPE_NUMBER, "0.5"},    {"F", tqnotes::TYPE_NUMBER, "10000000000"},
      {"Dc", tqnotes::TYPE_NUMBER, "12.5"}, {"Df", tqnotes::TYPE_TEXT, "plain"},
  };
  for (const Expected& e : expected) {
    EXPECT_EQ(a[e.item].type, e.type) << e.item;
    EXPECT_EQ(a[e.item].text, e.text) << e.item;
  }
  EXPECT_EQ(a["Dt"].type, tqnotes::TYPE_TIME);
  EXPECT_EQ(a["Ts"].type, tqnotes::TYPE_TIME);
  EXPECT_EQ(a["Form"].text, "Typed");
  EXPECT_EQ(docs[1].count("T"), 0u) << "a NULL parameter writes no item";
  EXPECT_EQ(docs[1]["I"].text, "-7");
}

// A value that does not convert fails the execution before anything is
// written; the bindings stay for the next run.
TEST_F(ExecuteTest, ParameterFailuresWriteNothing) {
  ASSERT_EQ(Direct("CREATE TABLE Small (S SMALLINT, Dt DATE, V VARCHAR(40))"), SQL_SUCCESS) << Error();
  ASSERT_EQ(Prepare("INSERT INTO Small VALUES (?, ?, ?)"), SQL_SUCCESS) << Error();
  SQLINTEGER big = 100000;
  DATE_STRUCT date{1998, 2, 30};
  char v[] = "ok";
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(State(), "07001") << "no parameter is bound";
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_SMALLINT, 0, 0, &big, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(State(), "07001") << "parameter 2 is missing";
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_DATE, SQL_DATE, 10, 0, &date, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(Error(), "22003 61605 " + kPrefix + "Numeric value out of range");
  big = 5;
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(State(), "22008");
  date.day = 28;
  EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 1);
  // A text parameter for a number column does not meet its type.
  ASSERT_EQ(Prepare("INSERT INTO Small (S, V) VALUES (?, ?)"), SQL_SUCCESS) << Error();
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  char digits[] = "12";
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 5, 0, digits, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, v, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(Error(), "S1000 61506 " + kPrefix + "Value must match column data type");
  EXPECT_EQ(RowCount(), 0);
  EXPECT_EQ(Documents("Small").size(), 1u);
}

TEST_F(ExecuteTest, TextLongerThanTheLimitIsRefused) {
  ASSERT_EQ(Direct("CREATE TABLE Limited (V VARCHAR(200))"), SQL_SUCCESS) << Error();
  ASSERT_EQ(Prepare("INSERT INTO Limited VALUES (?)"), SQL_SUCCESS) << Error();
  std::string longText(300, 'x');
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 300, 0, longText.data(), 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(Error(), "S1000 7 " + kPrefix + "String length exceeds the text field limit");
  EXPECT_EQ(Documents("Limited").size(), 0u);
}

TEST_F(ExecuteTest, DataAtExecutionInPieces) {
  ASSERT_EQ(Direct("CREATE TABLE Pieces (Name VARCHAR(20), N INTEGER)"), SQL_SUCCESS) << Error();
  ASSERT_EQ(Prepare("INSERT INTO Pieces VALUES (?, ?)"), SQL_SUCCESS) << Error();
  int nameToken = 0, numberToken = 0;
  SQLLEN atExec = SQL_DATA_AT_EXEC, atExec2 = SQL_DATA_AT_EXEC;
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &numberToken, 0, &atExec2),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 6, 0, &nameToken, 0, &atExec),
            SQL_SUCCESS);
  EXPECT_EQ(SQLPutData(stmt, (SQLPOINTER) "ab", 2), SQL_ERROR);
  EXPECT_EQ(State(), "S1010") << "no execution is waiting";

  ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(State(), "S1010");
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, &nameToken) << "parameters are asked for in number order, by their bound pointer";
  for (const char* piece : {"ab", "cd"}) EXPECT_EQ(SQLPutData(stmt, (SQLPOINTER)piece, 2), SQL_SUCCESS);
  EXPECT_EQ(SQLPutData(stmt, (SQLPOINTER) "ef", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
  EXPECT_EQ(token, &numberToken);
  SQLINTEGER n = 42, other = 43;
  EXPECT_EQ(SQLPutData(stmt, &n, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLPutData(stmt, &other, 0), SQL_ERROR);
  EXPECT_EQ(State(), "S1010") << "a fixed-length value comes in one piece";
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 1);

  // A fourth piece overflows the precision: the whole value is discarded.
  ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
  for (const char* piece : {"gh", "ij", "kl"}) EXPECT_EQ(SQLPutData(stmt, (SQLPOINTER)piece, 2), SQL_SUCCESS);
  EXPECT_EQ(SQLPutData(stmt, (SQLPOINTER) "mn", 2), SQL_ERROR);
  EXPECT_EQ(Error(), "22001 61604 " + kPrefix + "Data truncation");
  // The parameter is asked for again; a NULL piece makes it NULL.
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
  EXPECT_EQ(SQLPutData(stmt, (SQLPOINTER) "", SQL_NULL_DATA), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
  EXPECT_EQ(SQLPutData(stmt, &other, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_SUCCESS) << Error();

  // SQLCancel ends a waiting execution: nothing more is asked for.
  ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
  EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
  EXPECT_EQ(SQLParamData(stmt, &token), SQL_ERROR);
  EXPECT_EQ(State(), "S1010");

  // Only SQL_DATA_AT_EXEC asks for data; a length of SQL_LEN_DATA_AT_EXEC
  // form is a value given at bind time.
  char zz[] = "zz";
  SQLLEN lenAtExec = SQL_LEN_DATA_AT_EXEC(2);
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 6, 0, zz, 0, &lenAtExec), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &n, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Error();

  auto docs = Documents("Pieces");
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(docs[2]["Name"].text, "zz");
  EXPECT_EQ(docs[0]["Name"].text, "abcdef");
  EXPECT_EQ(docs[0]["N"].text, "42");
  EXPECT_EQ(docs[1].count("Name"), 0u);
  EXPECT_EQ(docs[1]["N"].text, "43");
}

TEST_F(ExecuteTest, ExecutionRefusals) {
  EXPECT_EQ(Direct("INSERT INTO Nowhere VALUES (1)"), SQL_ERROR);
  EXPECT_EQ(State(), "S0002") << "the preparation's error, and no execution";
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(State(), "S1010");
  EXPECT_EQ(SQLExecute(nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLParamData(nullptr, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLPutData(nullptr, nullptr, 0), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLCancel(nullptr), SQL_INVALID_HANDLE);
  ASSERT_EQ(Direct("CREATE TABLE Refused (V VARCHAR(10))"), SQL_SUCCESS) << Error();
  ASSERT_EQ(Prepare("INSERT INTO Refused VALUES (?)"), SQL_SUCCESS) << Error();
  SQLLEN atExec = SQL_DATA_AT_EXEC;
  char v[8] = {0};
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, v, 0, &atExec), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_NEED_DATA);
  SQLPOINTER token = nullptr;
  ASSERT_EQ(SQLParamData(stmt, &token), SQL_NEED_DATA);
  EXPECT_EQ(SQLPutData(stmt, nullptr, 2), SQL_ERROR);
  EXPECT_EQ(State(), "S1009");
  EXPECT_EQ(SQLPutData(stmt, v, -5), SQL_ERROR);
  EXPECT_EQ(State(), "S1090");
  EXPECT_EQ(SQLCancel(stmt), SQL_SUCCESS);
  // A change of a table that does not exist is refused before any document.
  EXPECT_EQ(Direct("DELETE FROM Nowhere"), SQL_ERROR);
  EXPECT_EQ(State(), "S0002");
}

// A SELECT hands out its rows through SQLFetch batch by batch (more rows than
// one batch), with bound columns and SQLGetData, and a parameter in its
// condition; executing it again reads the documents as they then are.
TEST_F(ExecuteTest, SelectFetchesEveryRowAcrossBatches) {
  ASSERT_EQ(Direct("CREATE TABLE Sel (Name VARCHAR(20), N INTEGER)"), SQL_SUCCESS) << Error();
  for (int i = 1; i <= 60; ++i)
    ASSERT_EQ(Direct("INSERT INTO Sel VALUES ('n" + std::to_string(i) + "', " + std::to_string(i) + ")"), SQL_SUCCESS)
        << Error();
  ASSERT_EQ(Prepare("SELECT Name, N FROM Sel WHERE N > ? ORDER BY N"), SQL_SUCCESS) << Error();
  SQLINTEGER above = 10;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, &above, 0, nullptr), SQL_SUCCESS);
  auto fetchAll = [&] {
    std::vector<std::string> rows;
    SQLINTEGER n = 0;
    SQLLEN nInd = 0;
    EXPECT_EQ(SQLBindCol(stmt, 2, SQL_C_LONG, &n, 0, &nInd), SQL_SUCCESS);
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS) {
      char name[32] = {0};
      SQLLEN ind = 0;
      EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof name, &ind), SQL_SUCCESS);
      rows.push_back(std::string(name) + "|" + std::to_string(n));
    }
    EXPECT_EQ(rc, SQL_NO_DATA_FOUND) << Error();
    return rows;
  };
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Error();
  std::vector<std::string> rows = fetchAll();
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows.front(), "n11|11");
  EXPECT_EQ(rows.back(), "n60|60");
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
  ASSERT_EQ(Direct("INSERT INTO Sel VALUES ('late', 61)"), SQL_SUCCESS) << Error();
  ASSERT_EQ(Prepare("SELECT Name, N FROM Sel WHERE N > ? ORDER BY N"), SQL_SUCCESS) << Error();
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, &above, 0, nullptr), SQL_SUCCESS);
  above = 58;
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Error();
  EXPECT_EQ(fetchAll(), (std::vector<std::string>{"n59|59", "n60|60", "late|61"}));
}

// The values of the column in every row of the SELECT, as text ("NULL" for none).
std::vector<std::string> Column(SQLHSTMT stmt, const std::string& sql) {
  std::vector<std::string> out;
  if (SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS) != SQL_SUCCESS) {
    auto errors = drivertest::Errors(nullptr, nullptr, stmt);
    ADD_FAILURE() << sql << ": " << (errors.empty() ? "" : errors[0].text);
    return out;
  }
  while (SQLFetch(stmt) == SQL_SUCCESS) {
    char v[64] = {0};
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, v, sizeof v, &ind), SQL_SUCCESS);
    out.push_back(ind == SQL_NULL_DATA ? "NULL" : v);
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  return out;
}

// Floating columns come back with every digit they hold, as text and as
// doubles, whatever their declared type (they were cut to whole numbers).
TEST_F(ExecuteTest, FloatingValuesComeBackWhole) {
  ASSERT_EQ(Direct("CREATE TABLE Flt (K INTEGER, D DOUBLE PRECISION, F FLOAT, R REAL)"), SQL_SUCCESS) << Error();
  const double values[] = {3.5, -0.25, 0.1, 1e300, 123456789.125, 7};
  int k = 0;
  for (double v : values) {
    ASSERT_EQ(Prepare("INSERT INTO Flt VALUES (?, ?, ?, ?)"), SQL_SUCCESS) << Error();
    SQLINTEGER key = ++k;
    double d = v;
    ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, &key, 0, nullptr),
              SQL_SUCCESS);
    for (SQLUSMALLINT p = 2; p <= 4; ++p)
      ASSERT_EQ(SQLBindParameter(stmt, p, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &d, 0, nullptr),
                SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << v << ": " << Error();
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
  }
  EXPECT_EQ(Column(stmt, "SELECT D, K FROM Flt ORDER BY K"),
            (std::vector<std::string>{"3.5", "-0.25", "0.1", "1e+300", "123456789.125", "7"}));
  EXPECT_EQ(Column(stmt, "SELECT F + 0 FROM Flt WHERE K = 1"), (std::vector<std::string>{"3.5"}));
  ASSERT_EQ(Direct("SELECT D, F, R, K FROM Flt ORDER BY K"), SQL_SUCCESS) << Error();
  for (double v : values) {
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << Error();
    for (SQLUSMALLINT c = 1; c <= 3; ++c) {
      double got = 0;
      SQLLEN ind = 0;
      ASSERT_EQ(SQLGetData(stmt, c, SQL_C_DOUBLE, &got, 0, &ind), SQL_SUCCESS) << Error();
      EXPECT_EQ(got, v) << "column " << c;
    }
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
}

// One prepared INSERT executed many times on a table with an index view:
// every row is written with its own items, and another connection sees each
// row as soon as its SQLExecute returns, by key through the view and in
// total; a searched UPDATE through the view is seen there too.
TEST_F(ExecuteTest, ManyPreparedInsertsAreSeenAtOnceByAnotherConnection) {
  ASSERT_EQ(Direct("CREATE TABLE Many (Id INTEGER, Name VARCHAR(20), Amount DOUBLE PRECISION)"), SQL_SUCCESS)
      << Error();
  ASSERT_EQ(Direct("CREATE INDEX ManyId ON Many (Id)"), SQL_SUCCESS) << Error();
  SQLHENV otherEnv = nullptr;
  SQLHDBC otherDbc = nullptr;
  SQLHSTMT other = nullptr;
  ASSERT_EQ(SQLAllocEnv(&otherEnv), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(otherEnv, &otherDbc), SQL_SUCCESS);
  ASSERT_EQ(SQLConnect(otherDbc, (SQLCHAR*)"exec", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocStmt(otherDbc, &other), SQL_SUCCESS);

  ASSERT_EQ(Prepare("INSERT INTO Many (Id, Name, Amount) VALUES (?, ?, ?)"), SQL_SUCCESS) << Error();
  SQLINTEGER id = 0;
  char name[32];
  double amount = 0;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, name, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &amount, 0, nullptr),
            SQL_SUCCESS);
  constexpr int kRows = 240;
  for (id = 0; id < kRows; ++id) {
    std::snprintf(name, sizeof name, "n%03d", int(id));
    amount = id * 0.5;
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << id << " " << Error();
    ASSERT_EQ(RowCount(), 1);
    if (id % 60 == 0 || id == kRows - 1) {
      EXPECT_EQ(Column(other, "SELECT Name FROM Many WHERE Id = " + std::to_string(id)),
                std::vector<std::string>{name});
      EXPECT_EQ(Column(other, "SELECT COUNT(*) FROM Many"), std::vector<std::string>{std::to_string(id + 1)});
    }
  }
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  auto docs = Documents("Many");
  ASSERT_EQ(docs.size(), size_t(kRows));
  for (int i = 0; i < kRows; ++i) {
    char want[32];
    std::snprintf(want, sizeof want, "n%03d", i);
    EXPECT_EQ(docs[i]["Id"].text, std::to_string(i)) << i;
    EXPECT_EQ(docs[i]["Name"].text, want) << i;
    EXPECT_EQ(docs[i]["Amount"].type, tqnotes::TYPE_NUMBER) << i;
  }
  EXPECT_EQ(docs[7]["Amount"].text, "3.5");

  ASSERT_EQ(Direct("UPDATE Many SET Amount = Amount + 100 WHERE Id < 10"), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 10);
  EXPECT_EQ(Column(other, "SELECT COUNT(*) FROM Many WHERE Amount >= 100 AND Id < 10"),
            std::vector<std::string>{"10"});
  docs = Documents("Many");
  ASSERT_EQ(docs.size(), size_t(kRows));
  EXPECT_EQ(docs[7]["Amount"].text, "103.5");
  EXPECT_EQ(docs[10]["Amount"].text, "5");
  SQLFreeStmt(other, SQL_DROP);
  EXPECT_EQ(SQLDisconnect(otherDbc), SQL_SUCCESS);
  SQLFreeConnect(otherDbc);
  SQLFreeEnv(otherEnv);
}

// A searched UPDATE changes every document its condition matches, reading
// each document's own values for an expression over its columns; without a
// condition it changes every row; matching none is success with 0 rows.
TEST_F(ExecuteTest, SearchedUpdateChangesTheMatchingDocuments) {
  ASSERT_EQ(SQLSetStmtOption(stmt, 1003, 0), SQL_SUCCESS);
  ASSERT_EQ(Direct("CREATE TABLE Upd (Name VARCHAR(20), N INTEGER, Note VARCHAR(20))"), SQL_SUCCESS) << Error();
  for (int i = 1; i <= 5; ++i)
    ASSERT_EQ(Direct("INSERT INTO Upd (Name, N) VALUES ('u" + std::to_string(i) + "', " + std::to_string(i) + ")"),
              SQL_SUCCESS)
        << Error();
  // An UPDATE whose write fails changes none of the documents it wrote together.
  tqnotes::test::FailCall("NSFNoteUpdateMany", 1);
  EXPECT_EQ(Direct("UPDATE Upd SET N = N * 10, Note = 'big' WHERE N > 2"), SQL_ERROR);
  tqnotes::test::ClearFailures();
  EXPECT_EQ(Column(stmt, "SELECT N FROM Upd ORDER BY N"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  ASSERT_EQ(Direct("UPDATE Upd SET N = N * 10, Note = 'big' WHERE N > 2"), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 3);
  EXPECT_EQ(Column(stmt, "SELECT N FROM Upd ORDER BY N"),
            (std::vector<std::string>{"1", "2", "30", "40", "50"}));
  auto docs = Documents("Upd");
  ASSERT_EQ(docs.size(), 5u);
  EXPECT_EQ(docs[0].count("Note"), 0u) << "a document the condition left out is untouched";
  EXPECT_EQ(docs[3]["N"].text, "40");
  EXPECT_EQ(docs[3]["Note"].text, "big");
  // Documents that cannot be read ahead together are read one by one.
  tqnotes::test::FailCall("NSFNoteOpenBatch", 1);
  ASSERT_EQ(Direct("UPDATE Upd SET Note = 'again' WHERE N > 2"), SQL_SUCCESS) << Error();
  tqnotes::test::ClearFailures();
  EXPECT_EQ(RowCount(), 3);
  EXPECT_EQ(Column(stmt, "SELECT Note FROM Upd WHERE N > 2"), (std::vector<std::string>{"again", "again", "again"}));

  // A bound parameter in the SET list and in the condition.
  ASSERT_EQ(Prepare("UPDATE Upd SET Note = ? WHERE Name = ?"), SQL_SUCCESS) << Error();
  char note[16] = "two", name[16] = "u2";
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, note, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, name, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 1);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);

  // Every row; a NULL removes the item.
  ASSERT_EQ(Direct("UPDATE Upd SET Note = NULL"), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 5);
  for (StoredDoc& d : Documents("Upd")) EXPECT_EQ(d.count("Note"), 0u);
  ASSERT_EQ(Direct("UPDATE Upd SET N = 0 WHERE N > 1000"), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 0);
  EXPECT_EQ(Direct("UPDATE Upd SET Missing = 1"), SQL_ERROR);
  EXPECT_EQ(State(), "S0022");
  // Markers inside expressions of the SET list take their bound values, in
  // order with the condition's; executed again with new values.
  ASSERT_EQ(Prepare("UPDATE Upd SET N = N + ?, Note = ? + Name WHERE N > ?"), SQL_SUCCESS) << Error();
  SQLINTEGER step = 1, above = 2;
  char prefix[16] = "p-";
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, &step, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, prefix, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, &above, 0, nullptr), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 3);
  step = -100;
  above = 40;
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 2);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  EXPECT_EQ(Column(stmt, "SELECT N FROM Upd ORDER BY N"), (std::vector<std::string>{"-59", "-49", "1", "2", "31"}));
  EXPECT_EQ(Column(stmt, "SELECT Note FROM Upd WHERE N = 31"), (std::vector<std::string>{"p-u3"}));
  // A text value for the number is refused before any document changes.
  ASSERT_EQ(Prepare("UPDATE Upd SET N = N + ?"), SQL_SUCCESS) << Error();
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 15, 0, prefix, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  EXPECT_EQ(Column(stmt, "SELECT N FROM Upd ORDER BY N"), (std::vector<std::string>{"-59", "-49", "1", "2", "31"}));
  // A NULL value makes the expression NULL, which removes the item.
  ASSERT_EQ(Prepare("UPDATE Upd SET N = N + ? WHERE Name = 'u1'"), SQL_SUCCESS) << Error();
  SQLLEN nullData = SQL_NULL_DATA;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 10, 0, &step, 0, &nullData),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 1);
  SQLFreeStmt(stmt, SQL_RESET_PARAMS);
  int nulls = 0;
  for (StoredDoc& d : Documents("Upd")) nulls += d.count("N") == 0 && d["Name"].text == "u1";
  EXPECT_EQ(nulls, 1);
}

// A searched DELETE removes exactly the documents its condition matches; a
// positioned one removes the document under a named updatable cursor, and a
// cursor past its last row is no position.
TEST_F(ExecuteTest, SearchedAndPositionedDelete) {
  ASSERT_EQ(Direct("CREATE TABLE Del (Name VARCHAR(20), N INTEGER)"), SQL_SUCCESS) << Error();
  for (int i = 1; i <= 6; ++i)
    ASSERT_EQ(Direct("INSERT INTO Del VALUES ('d" + std::to_string(i) + "', " + std::to_string(i) + ")"), SQL_SUCCESS)
        << Error();
  // A DELETE whose write fails removes none of its rows and counts none.
  tqnotes::test::FailCall("NSFNoteDeleteBatch", 1);
  EXPECT_EQ(Direct("DELETE FROM Del WHERE N <= 2"), SQL_ERROR);
  tqnotes::test::ClearFailures();
  EXPECT_EQ(Documents("Del").size(), 6u);
  ASSERT_EQ(Direct("DELETE FROM Del WHERE N <= 2"), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 2);
  ASSERT_EQ(Direct("DELETE FROM Del WHERE N = 99"), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 0);
  EXPECT_EQ(Documents("Del").size(), 4u);

  SQLHSTMT cursor = nullptr;
  ASSERT_EQ(SQLAllocStmt(dbc, &cursor), SQL_SUCCESS);
  ASSERT_EQ(SQLSetCursorName(cursor, (SQLCHAR*)"C1", SQL_NTS), SQL_SUCCESS);
  ASSERT_EQ(SQLExecDirect(cursor, (SQLCHAR*)"SELECT Name, N FROM Del FOR UPDATE OF N", SQL_NTS),
            SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(cursor), SQL_SUCCESS);  // d3
  ASSERT_EQ(SQLFetch(cursor), SQL_SUCCESS);  // d4
  ASSERT_EQ(Direct("DELETE FROM Del WHERE CURRENT OF C1"), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 1);
  ASSERT_EQ(SQLFetch(cursor), SQL_SUCCESS);  // d5
  ASSERT_EQ(Direct("UPDATE Del SET N = N + 100 WHERE CURRENT OF C1"), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 1);
  ASSERT_EQ(SQLFetch(cursor), SQL_SUCCESS);  // d6
  EXPECT_EQ(SQLFetch(cursor), SQL_NO_DATA_FOUND);
  EXPECT_EQ(Direct("DELETE FROM Del WHERE CURRENT OF C1"), SQL_ERROR);
  EXPECT_EQ(State(), "24000");
  EXPECT_EQ(RowCount(), 0);
  SQLFreeStmt(cursor, SQL_DROP);
  EXPECT_EQ(Column(stmt, "SELECT Name FROM Del ORDER BY Name"), (std::vector<std::string>{"d3", "d5", "d6"}));
  EXPECT_EQ(Column(stmt, "SELECT N FROM Del WHERE Name = 'd5'"), (std::vector<std::string>{"105"}));
}

// INSERT ... SELECT writes one document per row; from an empty result it
// writes none. A row the document layer refuses part way stops the statement
// with the reason; the documents before it stay and are exactly the count.
TEST_F(ExecuteTest, InsertSelectAndARejectedRowInTheMiddle) {
  ASSERT_EQ(Direct("CREATE TABLE Src (Name VARCHAR(20), N INTEGER)"), SQL_SUCCESS) << Error();
  ASSERT_EQ(Direct("CREATE TABLE Dst (Name VARCHAR(20), N INTEGER CHECK (N > 0))"), SQL_SUCCESS) << Error();
  for (int n : {3, 1, 2, -5, 4})
    ASSERT_EQ(Direct("INSERT INTO Src VALUES ('s" + std::to_string(n) + "', " + std::to_string(n) + ")"), SQL_SUCCESS)
        << Error();
  ASSERT_EQ(Direct("INSERT INTO Dst (Name, N) SELECT Name, N * 2 FROM Src WHERE N > 1"), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 3);
  EXPECT_EQ(Column(stmt, "SELECT N FROM Dst ORDER BY N"), (std::vector<std::string>{"4", "6", "8"}));
  ASSERT_EQ(Direct("INSERT INTO Dst (Name, N) SELECT Name, N FROM Src WHERE N > 100"), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 0);
  EXPECT_EQ(Direct("INSERT INTO Dst (Name, N) SELECT Name FROM Src"), SQL_ERROR);
  EXPECT_EQ(Documents("Dst").size(), 3u);

  // Rows in the source's order (N 3, 1, 2, -5, 4): three are written, the
  // fourth fails the check and the last never comes.
  ASSERT_EQ(Direct("DELETE FROM Dst"), SQL_SUCCESS) << Error();
  EXPECT_EQ(RowCount(), 3);
  EXPECT_EQ(Direct("INSERT INTO Dst (Name, N) SELECT Name, N + 1 FROM Src"), SQL_ERROR);
  std::string error = Error();
  EXPECT_NE(error.find("did not pass validation"), std::string::npos) << error;
  EXPECT_EQ(RowCount(), 3);
  EXPECT_EQ(Column(stmt, "SELECT Name FROM Dst ORDER BY Name"), (std::vector<std::string>{"s1", "s2", "s3"}));

  // The same for UPDATE: documents change in turn until one is refused.
  ASSERT_EQ(Direct("UPDATE Dst SET N = N - 2"), SQL_ERROR);
  error = Error();
  EXPECT_NE(error.find("did not pass validation"), std::string::npos) << error;
  EXPECT_EQ(RowCount(), 1);
  EXPECT_EQ(Column(stmt, "SELECT N FROM Dst ORDER BY N"), (std::vector<std::string>{"2", "2", "3"}));
}

// Real clients through the driver manager: isql runs each line it reads,
// pyodbc binds its parameters, reads the row count and selects the rows back,
// with parameters and without (Notes numbers come back as doubles); a
// rejected row is an error for both.
TEST_F(ExecuteTest, IsqlAndPyodbcInsertRows) {
  drivertest::ShellRun made = drivertest::Shell(
      "printf 'CREATE TABLE Client (Name VARCHAR(20), N INTEGER CHECK (N > 0))\\n"
      "INSERT INTO Client VALUES (%s, 1)\\n' \"'isql'\" | isql -b -v exec");
  EXPECT_EQ(made.status, 0) << made.out;
  drivertest::ShellRun bad = drivertest::Shell("echo 'INSERT INTO Client VALUES (NULL, NULL)' | isql -b -v exec");
  EXPECT_NE(bad.out.find("Record has no non-NULL items"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find("Could not SQLExecute"), std::string::npos) << bad.out;

  if (drivertest::Shell("/usr/bin/python3 -c 'import pyodbc'").status != 0)
    GTEST_SKIP() << "python3-pyodbc is not installed";
  const char* script =
      "import pyodbc\n"
      "c = pyodbc.connect('DSN=exec', autocommit=True)\n"
      "c.setencoding('utf-8')\n"
      "cur = c.cursor()\n"
      "cur.execute('INSERT INTO Client (Name, N) VALUES (?, ?)', 'py', 7)\n"
      "print('rowcount', cur.rowcount)\n"
      "try:\n"
      "    cur.execute('INSERT INTO Client (Name, N) VALUES (?, ?)', 'neg', -1)\n"
      "    print('inserted')\n"
      "except pyodbc.Error as e:\n"
      "    print('error', e.args[0])\n"
      "cur.execute('SELECT Name, N FROM Client WHERE N > ? ORDER BY N', 0)\n"
      "print('rows', [tuple(r) for r in cur.fetchall()])\n"
      "cur.execute('SELECT Name FROM Client ORDER BY Name')\n"
      "print('names', [r[0] for r in cur.fetchall()])\n";
  drivertest::ShellRun p = drivertest::Python("execute_pyodbc.py", script);
  EXPECT_EQ(p.status, 0) << p.out;
  EXPECT_NE(p.out.find("rowcount 1\nerror HY000\n"), std::string::npos) << p.out;
  EXPECT_NE(p.out.find("rows [('isql', 1.0), ('py', 7.0)]"), std::string::npos) << p.out;
  EXPECT_NE(p.out.find("names ['isql', 'py']"), std::string::npos) << p.out;

  auto docs = Documents("Client");
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0]["Name"].text, "isql");
  EXPECT_EQ(docs[1]["Name"].text, "py");
  EXPECT_EQ(docs[1]["N"].text, "7");
}

// pyodbc changes documents with bound parameters and reads its row count,
// then selects the changed values back.
TEST_F(ExecuteTest, PyodbcUpdateThenSelect) {
  ASSERT_EQ(Direct("CREATE TABLE PyUpd (Name VARCHAR(20), N INTEGER)"), SQL_SUCCESS) << Error();
  for (const char* row : {"('a', 1)", "('b', 2)", "('c', 3)"})
    ASSERT_EQ(Direct(std::string("INSERT INTO PyUpd VALUES ") + row), SQL_SUCCESS) << Error();
  if (drivertest::Shell("/usr/bin/python3 -c 'import pyodbc'").status != 0)
    GTEST_SKIP() << "python3-pyodbc is not installed";
  const char* script =
      "import pyodbc\n"
      "c = pyodbc.connect('DSN=exec', autocommit=True)\n"
      "c.setencoding('utf-8')\n"
      "cur = c.cursor()\n"
      "cur.execute('UPDATE PyUpd SET N = ? WHERE N >= ?', 20, 2)\n"
      "print('updated', cur.rowcount)\n"
      "cur.execute('DELETE FROM PyUpd WHERE Name = ?', 'a')\n"
      "print('deleted', cur.rowcount)\n"
      "cur.execute('SELECT Name, N FROM PyUpd WHERE N > ? ORDER BY Name', 0)\n"
      "print('rows', [tuple(r) for r in cur.fetchall()])\n";
  drivertest::ShellRun p = drivertest::Python("update_pyodbc.py", script);
  EXPECT_EQ(p.status, 0) << p.out;
  EXPECT_NE(p.out.find("updated 2\ndeleted 1\nrows [('b', 20.0), ('c', 20.0)]"), std::string::npos) << p.out;
}

}  // namespace
