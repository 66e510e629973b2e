// SQLPrepare and SQLBindParameter called in process over a database with the
// form Orders(Subject, Amount, Due): the arguments' checks, the statement
// length, the phases' messages, the described result columns, the state a
// failed preparation leaves, positioned changes through another statement's
// cursor, and the chain of bound parameters.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/tests/driver_env.h"

namespace {

namespace fx = tqnotes::fx;

// Only the name and the type are set; the other members of the form field keep the defaults of
// fx::FormField.
fx::FormField Field(const std::string& name, WORD type) {
  fx::FormField f;
  f.name = name;
  f.type = type;
  return f;
}

// The database is built once for the suite, while each test gets its own connection to the data
// source "prepare" from SetUp. Forms a test adds therefore stay visible to the tests that run
// after it.
class PrepareTest : public drivertest::ConnectedTest {
 protected:
  static void SetUpTestSuite() {
    drivertest::EnsureSetUp();
    tqnotes::DBHANDLE db = fx::Database("prepare.nsf", "Prepare");
    ASSERT_NE(db, 0u);
    // The type codes decide what the driver describes later: the first test sees the 0x0500 field
    // Subject as SQL_VARCHAR and the 0x0300 field Amount as SQL_FLOAT.
    fx::Form(db, "Orders", {Field("Subject", 0x0500), Field("Amount", 0x0300), Field("Due", 0x0400)});
    fx::Form(db, "Items", {Field("Name", 0x0500)});
    tqnotes::NSFDbClose(db);
  }
  void SetUp() override { Connect("prepare"); }
  // Passes SQL_NTS, so the driver measures the text itself; tests of explicit lengths call
  // SQLPrepare directly. Without a second argument the fixture's own statement is used.
  SQLRETURN Prepare(const std::string& text, SQLHSTMT s = nullptr) {
    return SQLPrepare(s ? s : stmt, (SQLCHAR*)text.c_str(), SQL_NTS);
  }
  // The statement handle is the address of the driver's own record. The cast works because the
  // driver runs inside the test process, and it lets tests check state that no ODBC call returns.
  tqnsql::StmtRecord* Rec() { return static_cast<tqnsql::StmtRecord*>(stmt); }
};

const std::string kPrefix = "[Tormex][ODBC Lotus Notes]";

TEST_F(PrepareTest, ValidSelectDescribesItsColumns) {
  ASSERT_EQ(Prepare("SELECT Subject, Amount, Amount + 1 FROM Orders WHERE Subject = ?"), SQL_SUCCESS) << Error();
  SQLSMALLINT n = 0;
  EXPECT_EQ(SQLNumResultCols(stmt, &n), SQL_SUCCESS);
  EXPECT_EQ(n, 3);
  SQLSMALLINT params = 0;
  EXPECT_EQ(SQLNumParams(stmt, &params), SQL_SUCCESS);
  EXPECT_EQ(params, 1);
  // The third column is an expression without a name of its own, so it is named after its
  // position, EXP3. Adding an integer to the SQL_FLOAT column gives SQL_DOUBLE, not SQL_FLOAT.
  struct Expected {
    const char* name;
    SQLSMALLINT type;
  } expected[] = {{"Subject", SQL_VARCHAR}, {"Amount", SQL_FLOAT}, {"EXP3", SQL_DOUBLE}};
  // ODBC counts result columns from 1 and the array from 0, hence expected[c - 1].
  for (SQLUSMALLINT c = 1; c <= 3; ++c) {
    SQLCHAR name[64] = {0};
    SQLSMALLINT len = 0, type = 0, scale = 0, nullable = 0;
    SQLULEN precision = 0;
    ASSERT_EQ(SQLDescribeCol(stmt, c, name, sizeof name, &len, &type, &precision, &scale, &nullable), SQL_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(name), expected[c - 1].name);
    EXPECT_EQ(type, expected[c - 1].type) << c;
  }
  EXPECT_EQ(Rec()->statementKind, tqnsql::NK_SELECT);
  EXPECT_TRUE(Rec()->cursorUpdatable);
  // Three visible columns put the hidden one at 4. SQLNumResultCols above still reports 3, so a
  // client does not learn of it.
  EXPECT_EQ(Rec()->hiddenNoteIdColumn, 4) << "the hidden NoteID column follows the visible ones";
  // A text ending with ";" is the same statement.
  ASSERT_EQ(Prepare("SELECT Subject, Amount, Amount + 1 FROM Orders WHERE Subject = ?;"), SQL_SUCCESS) << Error();
  EXPECT_EQ(SQLNumResultCols(stmt, &n), SQL_SUCCESS);
  EXPECT_EQ(n, 3);
  // The record keeps the caller's ";" and holds one more behind it, so a text that already ends
  // with ";" is stored with two and must still parse as one statement.
  EXPECT_EQ(Rec()->text, "SELECT Subject, Amount, Amount + 1 FROM Orders WHERE Subject = ?;;");
}

TEST_F(PrepareTest, EachPhaseReportsItsMessage) {
  // Each text is valid up to the check that refuses it: an unknown column, an unknown table, a
  // missing keyword, an aggregate beside a plain column, a number compared with text, and a
  // statement kind that is not supported. The expected string is the state, the native code and
  // the prefixed message, as Error() joins them.
  struct Case {
    std::string text, error;
  } cases[] = {
      {"SELECT Nope FROM Orders", "S0022 61631 " + kPrefix + "Column not found - Nope"},
      {"SELECT Subject FROM Nowhere", "S0002 61627 " + kPrefix + "Base table not found - Nowhere"},
      {"SELECT Subject Orders", "S1000 61453 " + kPrefix + "Keyword FROM expected"},
      {"SELECT Subject, COUNT(*) FROM Orders", "S1000 61540 " + kPrefix + "GROUP BY clause needed"},
      {"SELECT Subject FROM Orders WHERE Amount = 'x'", "S1000 61543 " + kPrefix + "Incompatible data types in comparison"},
      {"CREATE SYNONYM s FOR Orders", "S1000 61556 " + kPrefix + "Internal constrainer error"},
  };
  // All cases run on the same statement, so each one also shows that a failed preparation does not
  // hinder the next.
  for (const Case& c : cases) {
    EXPECT_EQ(Prepare(c.text), SQL_ERROR) << c.text;
    EXPECT_EQ(Error(), c.error) << c.text;
    // 0xFFFF as the root node and -1 as the statement kind are the values of a statement with
    // nothing prepared. Later tests rely on the same root node value to tell whether a preparation
    // survived.
    EXPECT_EQ(Rec()->rootNode, 0xFFFF);
    EXPECT_EQ(Rec()->statementKind, -1);
    SQLSMALLINT n = 7;
    EXPECT_EQ(SQLNumResultCols(stmt, &n), SQL_ERROR) << "a failed preparation leaves nothing prepared";
    // Asking for the column count replaces the preparation's message with a sequence error, which
    // is why the message is compared before this call.
    EXPECT_EQ(Error().substr(0, 5), "S1010");
  }
  // Planning is the last phase: a statement whose query blocks outnumber
  // MaxSubquery passes the name and type checks and is refused there.
  std::string blocks = "SELECT Subject FROM Orders WHERE Amount > 0";
  // Ten EXISTS subqueries and the outer SELECT make eleven query blocks. The differing constants
  // do not matter, the number of blocks does.
  for (int i = 0; i < 10; ++i) blocks += " AND EXISTS (SELECT Subject FROM Orders WHERE Amount > " + std::to_string(i) + ")";
  EXPECT_EQ(Prepare(blocks), SQL_ERROR);
  EXPECT_EQ(Error(), "S1000 61585 " + kPrefix + "Internal optimizer error");
  // Cutting at the last " AND EXISTS" leaves nine subqueries and the outer SELECT, ten blocks,
  // which is accepted. The pair of checks pins the limit between ten and eleven.
  blocks = blocks.substr(0, blocks.rfind(" AND EXISTS"));
  EXPECT_EQ(Prepare(blocks), SQL_SUCCESS) << Error();
  EXPECT_EQ(Rec()->plan.blocks.size(), 10u);
  // Definition statements are prepared without planning.
  EXPECT_EQ(Prepare("CREATE TABLE Fresh (a INTEGER, b VARCHAR(10))"), SQL_SUCCESS) << Error();
  // The statement is prepared here but not executed, so this checks just that the kind is
  // recognised.
  EXPECT_EQ(Rec()->statementKind, tqnsql::NK_CREATE_TABLE);
  // The column's name alone causes the refusal; that CHAR(5) differs from the existing Subject
  // makes no difference.
  EXPECT_EQ(Prepare("ALTER TABLE Orders ADD Subject CHAR(5)"), SQL_ERROR);
  EXPECT_EQ(Error(), "S0021 61630 " + kPrefix + "Column already exists - Subject");
}

// Each preparation reads the design changed since the last one first.
TEST_F(PrepareTest, PreparationSeesFormsAddedSinceConnect) {
  // This failure is part of the proof: it shows that the design was read while the form was
  // missing. The form is then added through the connection's own database handle, and the same
  // text must succeed without a new connection.
  EXPECT_EQ(Prepare("SELECT Late FROM Later"), SQL_ERROR);
  EXPECT_EQ(Error().substr(0, 5), "S0002");
  ASSERT_NE(fx::Form(Rec()->dbc->notesDb, "Later", {Field("Late", 0x0500)}), 0u);
  EXPECT_EQ(Prepare("SELECT Late FROM Later"), SQL_SUCCESS) << Error();
}

// Two ways to have nothing to execute give the same state and native code: a statement that was
// never prepared, and one whose good preparation was followed by a failed one. The second case
// shows that the old preparation is not kept as a fallback.
TEST_F(PrepareTest, ExecuteAfterAFailedPrepareIsASequenceError) {
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(Error().substr(0, 11), "S1010 61639");
  ASSERT_EQ(Prepare("SELECT Subject FROM Orders"), SQL_SUCCESS);
  EXPECT_EQ(Prepare("SELECT Nope FROM Orders"), SQL_ERROR);
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(Error().substr(0, 11), "S1010 61639");
}

// Bad arguments are refused before the old preparation is given up, so the statement can still be
// used. This differs from a text that fails in a later phase or is too long, where the old
// preparation is lost.
TEST_F(PrepareTest, ArgumentChecksKeepThePreviousPreparation) {
  ASSERT_EQ(Prepare("SELECT Subject FROM Orders"), SQL_SUCCESS);
  // An empty text counts as no text and gets the same state as a null pointer, S1009. A length of
  // 0, or a negative one other than SQL_NTS such as -5, is a bad length, S1090, even though the
  // text itself is valid.
  struct Case {
    const char* text;
    SQLINTEGER length;
    const char* state;
  } cases[] = {
      {nullptr, SQL_NTS, "S1009"}, {"", SQL_NTS, "S1009"}, {"SELECT Subject FROM Orders", 0, "S1090"},
      {"SELECT Subject FROM Orders", -5, "S1090"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SQLPrepare(stmt, (SQLCHAR*)c.text, c.length), SQL_ERROR);
    EXPECT_EQ(Error().substr(0, 5), c.state) << (c.text ? c.text : "null") << " " << c.length;
    EXPECT_NE(Rec()->rootNode, 0xFFFF) << "the earlier preparation stays";
  }
  // A given length counts bytes of a text that need not be terminated there.
  EXPECT_EQ(SQLPrepare(stmt, (SQLCHAR*)"SELECT Subject FROM Orders garbage", 26), SQL_SUCCESS) << Error();
  // The flag is set by hand in place of an executed SELECT. It is cleared again at the end because
  // no real cursor stands behind it.
  Rec()->cursorOpen = true;
  EXPECT_EQ(Prepare("SELECT Amount FROM Orders"), SQL_ERROR);
  EXPECT_EQ(Error().substr(0, 5), "24000");
  EXPECT_TRUE(Rec()->cursorOpen) << "the open cursor stays open";
  Rec()->cursorOpen = false;
}

// The statement length is kept in full: a text one character above the
// limit is refused as too long, never prepared as a shorter statement.
TEST_F(PrepareTest, StatementLengthLimit) {
  // SetUp has already connected to "prepare", so those handles are released before connecting to
  // the data source with the short limit. The framework's own TearDown later releases the second
  // connection.
  TearDown();
  Connect("prepare_short");
  // The statement has 26 characters and 14 blanks fill it up to 40, the limit of this data source.
  // Trailing blanks count, so one more blank makes 41 and is refused although the SQL is the same.
  std::string fits = "SELECT Subject FROM Orders" + std::string(40 - 26, ' ');
  ASSERT_EQ(fits.size(), 40u);
  EXPECT_EQ(Prepare(fits), SQL_SUCCESS) << Error();
  EXPECT_EQ(Prepare(fits + " "), SQL_ERROR);
  EXPECT_EQ(Error(), "S1000 61590 " + kPrefix + "SQL Statement is too long");
  // A text that is too long discards the old preparation, unlike the bad arguments in the test
  // before, so the SQLExecute that follows is a sequence error.
  EXPECT_EQ(Rec()->rootNode, 0xFFFF) << "the earlier preparation is gone";
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(Error().substr(0, 5), "S1010");
  // 65536 + 10 characters would read as 10 in a 16-bit length.
  std::string huge = "SELECT Subject FROM Orders" + std::string(65536 + 10 - 26, ' ');
  // The length is passed explicitly as 65546. Cut to 16 bits it would be 10, well under the limit
  // of 40, and the check would let it through.
  EXPECT_EQ(SQLPrepare(stmt, (SQLCHAR*)huge.data(), SQLINTEGER(huge.size())), SQL_ERROR);
  EXPECT_EQ(Error().substr(0, 11), "S1000 61590");
}

TEST_F(PrepareTest, PositionedChangesThroughAnotherStatementsCursor) {
  // FOR UPDATE OF names Amount alone, which limits what a positioned UPDATE may set through this
  // cursor. No cursor name was set, so the driver supplies one, and it starts with SQL_CUR_.
  ASSERT_EQ(Prepare("SELECT Subject, Amount FROM Orders FOR UPDATE OF Amount"), SQL_SUCCESS) << Error();
  SQLCHAR name[40] = {0};
  SQLSMALLINT len = 0;
  ASSERT_EQ(SQLGetCursorName(stmt, name, sizeof name, &len), SQL_SUCCESS);
  std::string cursor = reinterpret_cast<char*>(name);
  EXPECT_EQ(cursor.rfind("SQL_CUR_", 0), 0u);
  SQLHSTMT other = nullptr;
  // The change needs a second statement on the same connection, since the first one holds the
  // cursor.
  ASSERT_EQ(SQLAllocStmt(dbc, &other), SQL_SUCCESS);
  EXPECT_EQ(Prepare("UPDATE Orders SET Amount = 1 WHERE CURRENT OF " + cursor, other), SQL_SUCCESS) << Error(other);
  // Preparing the UPDATE links it to the record of the statement that owns the cursor. This link
  // is what the cursor's name is resolved to.
  EXPECT_EQ(static_cast<tqnsql::StmtRecord*>(other)->cursorStatement, Rec());
  // Subject is in the select list but not in the FOR UPDATE OF list, so selecting a column is not
  // enough to make it changeable.
  EXPECT_EQ(Prepare("UPDATE Orders SET Subject = 'x' WHERE CURRENT OF " + cursor, other), SQL_ERROR);
  EXPECT_EQ(Error(other), "S1000 61537 " + kPrefix + "UPDATE column(s) not defined in cursor declaration - " + cursor);
  // The cursor exists but reads Orders, so a change to Items is refused with a code of its own,
  // different from the one for an unknown cursor name below.
  EXPECT_EQ(Prepare("DELETE FROM Items WHERE CURRENT OF " + cursor, other), SQL_ERROR);
  EXPECT_EQ(Error(other).substr(0, 11), "S1000 61539");
  EXPECT_EQ(Prepare("DELETE FROM Orders WHERE CURRENT OF nope", other), SQL_ERROR);
  EXPECT_EQ(Error(other), "S1000 61536 " + kPrefix + "Cursor not declared - nope");
  // This test allocated the second statement, so it also drops it.
  EXPECT_EQ(SQLFreeStmt(other, SQL_DROP), SQL_SUCCESS);
}

TEST_F(PrepareTest, BindParameterChecks) {
  SQLINTEGER value = 0;
  SQLLEN ind = 0;
  // The states separate a type that is not known from one that is known but cannot be used: C type
  // 3 gives S1003 and SQL type 99 gives S1004, while SQL_C_BINARY to SQL_INTEGER and SQL_BIGINT
  // give S1C00. A value buffer or an indicator may be missing, but not both.
  struct Case {
    SQLUSMALLINT number;
    SQLSMALLINT cType, sqlType, scale;
    bool buffer, indicator;
    const char* state;
  } cases[] = {
      {0, SQL_C_LONG, SQL_INTEGER, 0, true, true, "S1093"},   {1, 3, SQL_INTEGER, 0, true, true, "S1003"},
      {1, SQL_C_BINARY, SQL_INTEGER, 0, true, true, "S1C00"}, {1, SQL_C_BIT, SQL_INTEGER, 0, true, true, "S1C00"},
      {1, SQL_C_LONG, 99, 0, true, true, "S1004"},            {1, SQL_C_LONG, SQL_BIGINT, 0, true, true, "S1C00"},
      {1, SQL_C_LONG, SQL_INTEGER, -1, true, true, "S1094"},  {1, SQL_C_LONG, SQL_INTEGER, 0, false, false, "S1009"},
      {1, SQL_C_LONG, SQL_INTEGER, 0, false, true, ""},       {1, SQL_C_CHAR, SQL_VARCHAR, 0, true, false, ""},
  };
  for (const Case& c : cases) {
    SQLRETURN rc = SQLBindParameter(stmt, c.number, SQL_PARAM_INPUT, c.cType, c.sqlType, 10, c.scale,
                                    c.buffer ? &value : nullptr, 0, c.indicator ? &ind : nullptr);
    // An empty state marks a case that must succeed; Error() must then be empty as well, which
    // also shows that an earlier case's message does not linger.
    EXPECT_EQ(rc, *c.state ? SQL_ERROR : SQL_SUCCESS) << c.state;
    EXPECT_EQ(Error().substr(0, 5), c.state);
  }
  // The last two cases both bind number 1 and both succeed. The count stays 1 and the record holds
  // the values of the later call, so the refused calls, number 0 among them, left no record
  // either.
  EXPECT_EQ(Rec()->paramCount, 1) << "a bound number is changed in place";
  EXPECT_EQ(Rec()->firstParam->cType, SQL_C_CHAR);
  // The last call passed no indicator, and the record then takes SQL_NTS as the length, so the
  // value is read as a terminated string.
  EXPECT_EQ(Rec()->firstParam->length, SQL_NTS);
}

TEST_F(PrepareTest, ParameterChainKeepsBindOrderUntilSorted) {
  // The chain stores the addresses of these buffers, and the values are read through them later,
  // so they must live as long as the binding.
  char two[] = "two", one[] = "one", three[] = "three";
  SQLLEN nts = SQL_NTS;
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, two, 0, &nts), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, three, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, one, 0, &nts), SQL_SUCCESS);
  // Binding 2 again must neither add a fourth record nor move the existing one, so the order stays
  // 2, 3, 1.
  ASSERT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, two, 0, &nts), SQL_SUCCESS);
  tqnsql::StmtRecord* s = Rec();
  EXPECT_EQ(s->paramCount, 3);
  // Writes the parameter numbers in chain order as one string, so "231" means that 2 was bound
  // first and 1 last.
  auto order = [&]() {
    std::string out;
    for (tqnsql::ParamRecord* p = s->firstParam; p; p = p->nextHandle) out += std::to_string(p->number);
    return out;
  };
  EXPECT_EQ(order(), "231");
  // No statement is executed here, so the test fills in the value texts that the lookup returns.
  for (tqnsql::ParamRecord* p = s->firstParam; p; p = p->nextHandle) p->valueText = static_cast<char*>(p->valuePointer);
  // The chain is locked before it is sorted and searched, and unlocked after the last lookup.
  tqnsql::LockParams(s);
  tqnsql::SortParams(s);
  // Parameters are looked up by negative level: -2 names parameter 2. Level -4 has the right form
  // but no parameter bound to it, so it also gives null.
  EXPECT_STREQ(tqnsql::FindParamValue(s, -2), "two");
  EXPECT_STREQ(tqnsql::FindParamValue(s, -3), "three");
  EXPECT_EQ(tqnsql::FindParamValue(s, 3), nullptr) << "a level that is not negative names no parameter";
  EXPECT_EQ(tqnsql::FindParamValue(s, -4), nullptr);
  tqnsql::UnlockParams(s);
  // Sorting relinks the chain itself, and the new order remains after the unlock.
  EXPECT_EQ(order(), "123");
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
  EXPECT_EQ(s->paramCount, 0);
  EXPECT_EQ(s->firstParam, nullptr);
}

// Real clients through the driver manager: isql prepares each line it reads,
// a ctypes client describes a prepared statement, pyodbc prepares statements
// with parameters; an invalid statement reports the driver's message.
TEST_F(PrepareTest, IsqlReportsAPreparationsMessage) {
  // isql gets the driver's own state S0022, whereas the ODBC 3 clients in the next test get 42S22
  // for the same failure.
  drivertest::ShellRun bad = drivertest::Shell("echo 'SELECT Nope FROM Orders' | isql -b -v prepare");
  EXPECT_NE(bad.out.find("[S0022]"), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find(kPrefix + "Column not found - Nope"), std::string::npos) << bad.out;
  drivertest::ShellRun good = drivertest::Shell("echo 'SELECT Subject FROM Orders' | isql -b -v prepare");
  // This checks that no error is reported, not which rows come back.
  EXPECT_EQ(good.out.find("S0022"), std::string::npos) << good.out;
  EXPECT_EQ(good.out.find("SQLPrepare"), std::string::npos) << good.out;
}

TEST_F(PrepareTest, DriverManagerClientsPrepareAndDescribe) {
  // The script loads the driver manager and asks for ODBC 3 behaviour. Each diag() call stands
  // after the failing call in the same print, and Python evaluates arguments from left to right,
  // so it reads that call's message.
  const char* ctypesScript =
      "import ctypes\n"
      "odbc = ctypes.CDLL('libodbc.so.2')\n"
      "env, dbc, st = ctypes.c_void_p(), ctypes.c_void_p(), ctypes.c_void_p()\n"
      "odbc.SQLAllocHandle(1, None, ctypes.byref(env))\n"
      "odbc.SQLSetEnvAttr(env, 200, ctypes.c_void_p(3), 0)\n"
      "odbc.SQLAllocHandle(2, env, ctypes.byref(dbc))\n"
      "print('connect', odbc.SQLConnect(dbc, b'prepare', -3, None, 0, None, 0))\n"
      "odbc.SQLAllocHandle(3, dbc, ctypes.byref(st))\n"
      "def diag():\n"
      "    state, msg = ctypes.create_string_buffer(6), ctypes.create_string_buffer(512)\n"
      "    native, length = ctypes.c_int(), ctypes.c_short()\n"
      "    odbc.SQLGetDiagRec(3, st, 1, state, ctypes.byref(native), msg, 512, ctypes.byref(length))\n"
      "    return state.value.decode() + ' ' + msg.value.decode()\n"
      "print('prepare', odbc.SQLPrepare(st, b'SELECT Subject, Amount FROM Orders', -3))\n"
      "n = ctypes.c_short()\n"
      "odbc.SQLNumResultCols(st, ctypes.byref(n))\n"
      "for i in range(1, n.value + 1):\n"
      "    name = ctypes.create_string_buffer(64)\n"
      "    ln, ty, sc, nl = ctypes.c_short(), ctypes.c_short(), ctypes.c_short(), ctypes.c_short()\n"
      "    prec = ctypes.c_ulong()\n"
      "    odbc.SQLDescribeCol(st, i, name, 64, ctypes.byref(ln), ctypes.byref(ty), ctypes.byref(prec),\n"
      "                        ctypes.byref(sc), ctypes.byref(nl))\n"
      "    print('column', name.value.decode(), ty.value)\n"
      "print('bad', odbc.SQLPrepare(st, b'SELECT Nope FROM Orders', -3), diag())\n"
      "print('execute', odbc.SQLExecute(st), diag())\n";
  drivertest::ShellRun r = drivertest::Python("prepare_ctypes.py", ctypesScript);
  EXPECT_EQ(r.status, 0) << r.out;
  // 12 and 6 are SQL_VARCHAR and SQL_FLOAT, the types the first test gets without a driver manager
  // in between.
  EXPECT_NE(r.out.find("prepare 0\ncolumn Subject 12\ncolumn Amount 6\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bad -1 42S22 " + kPrefix + "Column not found - Nope"), std::string::npos) << r.out;
  // HY010 is the ODBC 3 form of the sequence error S1010: here too the failed preparation has
  // replaced the good one.
  EXPECT_NE(r.out.find("execute -1 HY010"), std::string::npos) << r.out;

  // Skipping leaves the test at this point, so the ctypes checks above have run by then and just
  // the pyodbc part is left out.
  if (drivertest::Shell("/usr/bin/python3 -c 'import pyodbc'").status != 0)
    GTEST_SKIP() << "python3-pyodbc is not installed";
  // The failing text comes first, so the second one also shows that the connection and the cursor
  // are still usable after the error.
  const char* pyodbcScript =
      "import pyodbc\n"
      "c = pyodbc.connect('DSN=prepare', autocommit=True)\n"
      "c.setencoding('utf-8')\n"
      "cur = c.cursor()\n"
      "for text in ['SELECT Nope FROM Orders WHERE Subject = ?', 'SELECT Subject FROM Orders WHERE Subject = ?']:\n"
      "    try:\n"
      "        cur.execute(text, 'x')\n"
      "        print('executed', len(cur.fetchall()))\n"
      "    except pyodbc.Error as e:\n"
      "        print('error', e.args[0], e.args[1])\n";
  drivertest::ShellRun p = drivertest::Python("prepare_pyodbc.py", pyodbcScript);
  EXPECT_EQ(p.status, 0) << p.out;
  // pyodbc gives the state as its first argument and repeats it in brackets at the start of the
  // message, hence 42S22 twice.
  EXPECT_NE(p.out.find("error 42S22 [42S22] " + kPrefix + "Column not found - Nope"), std::string::npos) << p.out;
  // The valid statement is prepared, its parameter bound and it runs.
  EXPECT_NE(p.out.find("executed "), std::string::npos) << p.out;
}

}  // namespace
