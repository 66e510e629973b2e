// Environments and connections called in process: handle checks, errors and
// their texts, the connection-string and browse rules, output strings, data
// source limits and the freeing order.
#include <gtest/gtest.h>

#include <cstring>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/tests/driver_env.h"

using drivertest::Errors;

namespace {

// The ODBC texts expected below begin with this. Its first nine characters, "[Tormex][", are also
// what the cut message in the SQLError test must show.
const std::string kPrefix = "[Tormex][ODBC Lotus Notes]";

// Gives a test a fresh environment and one connection that is allocated but not connected. Tests
// connect it by name, by string or by browsing, then compare return codes and posted states with
// the fields of the driver's own record.
class ConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drivertest::EnsureSetUp();
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
  }
  // The order matters: a connected handle is refused by SQLFreeConnect, and its environment is
  // then refused by SQLFreeEnv. The first two results go unchecked because a test may already have
  // disconnected. The last one is checked, so a test that leaves another connection of this
  // environment connected fails here.
  void TearDown() override {
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    EXPECT_EQ(SQLFreeEnv(env), SQL_SUCCESS);
  }
  // Runs SQLDriverConnect and leaves the completed string in out and its reported length in
  // outLen. The 600 NUL bytes exceed the default outMax of 512, so strlen finds an end even when
  // the driver writes nothing. No real length is -7, so an outLen the driver left alone shows up.
  SQLRETURN Driver(const std::string& in, SQLUSMALLINT completion = SQL_DRIVER_NOPROMPT, SQLSMALLINT outMax = 512) {
    out.assign(600, '\0');
    outLen = -7;
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, (SQLCHAR*)out.data(), outMax,
                                    &outLen, completion);
    out.resize(std::strlen(out.c_str()));
    return rc;
  }
  // Joins the states posted on the connection with blanks, giving an empty string when there are
  // none. Call it right after the function under test, since a later ODBC call on the same handle
  // replaces its errors.
  std::string States() {
    std::string s;
    for (auto& d : Errors(nullptr, dbc, nullptr)) s += (s.empty() ? "" : " ") + d.state;
    return s;
  }
  // The handle is the address of the driver's record, so the cast reaches fields that ODBC does
  // not expose. Use it just while the connection is allocated.
  tqnsql::DbcRecord* Record() { return static_cast<tqnsql::DbcRecord*>(dbc); }
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  std::string out;
  SQLSMALLINT outLen = 0;
};

TEST_F(ConnectTest, UnknownHandlesAreRefusedWithoutBeingRead) {
  // Readable memory that no allocation call handed out: the driver has to recognise its own
  // handles rather than accept whatever can be read.
  long garbage[64] = {0};
  EXPECT_EQ(SQLConnect(&garbage, (SQLCHAR*)"notes", SQL_NTS, nullptr, 0, nullptr, 0), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLDisconnect(nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeEnv(&garbage), SQL_INVALID_HANDLE);
  // The output pointer is null as well, so the handle must be refused before a result is stored.
  EXPECT_EQ(SQLAllocStmt(&garbage, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLError(nullptr, nullptr, &garbage, nullptr, nullptr, nullptr, 0, nullptr), SQL_INVALID_HANDLE);
  SQLHDBC other = nullptr;
  ASSERT_EQ(SQLAllocConnect(env, &other), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeConnect(other), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeConnect(other), SQL_INVALID_HANDLE);  // freed: no longer live
}

TEST_F(ConnectTest, ErrorRecordsCarryStateIdAndPrefixedText) {
  // A data source without a database cannot connect.
  EXPECT_EQ(SQLConnect(dbc, (SQLCHAR*)"nodb", SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
  // msg has 20 bytes but the first call offers 10: nine characters and the terminating NUL. The
  // length reported is the 9 written, not the length of the whole text.
  SQLCHAR state[6], msg[20];
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  EXPECT_EQ(SQLError(nullptr, dbc, nullptr, state, &native, msg, 10, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ((char*)state, "08001");
  EXPECT_EQ(native, 61598);
  EXPECT_EQ(len, 9);
  EXPECT_EQ(std::string((char*)msg), kPrefix.substr(0, 9));
  // The cut record was used up by the first read, so its remaining text cannot be fetched. The
  // second read finds nothing and resets the state to "00000" and the native code to 0.
  EXPECT_EQ(SQLError(nullptr, dbc, nullptr, state, &native, msg, sizeof msg, &len), SQL_NO_DATA_FOUND);
  EXPECT_STREQ((char*)state, "00000");
  EXPECT_EQ(native, 0);
  EXPECT_FALSE(Record()->connected);

  // The texts of the table: SQLSTATE taken from the entry, "[Notes API]" from 61667 on, %s filled in.
  struct Case {
    unsigned id;
    // Takes the place of %s in the entry's text. Id 61632 shows an entry that is nothing but its
    // argument, and id 12345 yields the bare prefix with state S1000.
    const char* arg;
    const char* state;
    std::string text;
  } cases[] = {
      {61598, "", "08001", kPrefix + "Unable to connect to data source"},
      {61669, "x", "S1000", kPrefix + "[Notes API]Notes API driver error: x"},
      {61666, "C", "S1000",
       kPrefix + "Data truncation for column C: set length for Text or Rich Text field to higher limit using ODBC "
                 "Administrator"},
      {61665, "", "S1000", kPrefix + "Unable to save the stack"},
      {61632, "File does not exist", "S1000", kPrefix + "File does not exist"},
      {7, "", "S1000", kPrefix + "String length exceeds the text field limit"},
      {61639, "", "S1010", kPrefix + "Function sequence error"},
      {12345, "", "S1000", kPrefix},
  };
  // A list of its own, apart from any connection, so posting is tested without a handle. Records
  // are kept in posting order, which lets index i pair a record with its case.
  tqnsql::ErrorList list;
  for (auto& c : cases) tqnsql::PostTo(list, 1, c.id, c.arg);
  ASSERT_EQ(list.records.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(list.records[i].sqlState, cases[i].state) << cases[i].id;
    EXPECT_EQ(list.records[i].text, cases[i].text) << cases[i].id;
  }
  // Prefix and argument together pass 600 characters; the stored text stops at 511.
  std::string big(600, 'y');
  tqnsql::PostTo(list, 1, 61669, big);
  EXPECT_EQ(list.records.back().text.size(), 511u);
}

TEST_F(ConnectTest, ConnectByNameCutsTheNameAndFallsBackToDefault) {
  std::string forty = "notes" + std::string(35, 'z');
  // No such data source: its section is "default", which names no database.
  EXPECT_EQ(SQLConnect(dbc, (SQLCHAR*)forty.c_str(), SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(Record()->dataSource, "default");
  EXPECT_EQ(States(), "08001");

  // The explicit length 5 takes "notes" out of "notesXX", so the characters after it must not
  // reach the lookup. The failed attempt above left the connection usable for this one.
  EXPECT_EQ(SQLConnect(dbc, (SQLCHAR*)"notesXX", 5, (SQLCHAR*)"u", SQL_NTS, (SQLCHAR*)"p", SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(Record()->dataSource, "notes");
  EXPECT_EQ(Record()->title, "Sales");
  // A second connect is refused with 08002 and must leave the open connection as it was.
  EXPECT_EQ(SQLConnect(dbc, (SQLCHAR*)"notes", SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(States(), "08002");
  EXPECT_TRUE(Record()->connected);
  // A negative length other than SQL_NTS is invalid. The connection is still open here, so getting
  // S1090 rather than 08002 shows that the length is checked first.
  EXPECT_EQ(SQLConnect(dbc, (SQLCHAR*)"notes", -5, nullptr, 0, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(States(), "S1090");
}

TEST_F(ConnectTest, MissingDatabaseReportsTheNotesTextAndStaysUnconnected) {
  EXPECT_EQ(SQLConnect(dbc, (SQLCHAR*)"missing", SQL_NTS, nullptr, 0, nullptr, 0), SQL_ERROR);
  auto e = Errors(nullptr, dbc, nullptr);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].state, "S1000");
  // The native code of the entry whose whole text is its argument, which is how the Notes message
  // arrives behind the prefix unchanged.
  EXPECT_EQ(e[0].native, 61632);
  EXPECT_EQ(e[0].text, kPrefix + "File does not exist");
  EXPECT_FALSE(Record()->connected);
  // A failed open must leave no database handle in the record.
  EXPECT_EQ(Record()->notesDb, 0u);
}

TEST_F(ConnectTest, DriverConnectStrings) {
  // 140 letters and ".nsf" make 144 characters. One case adds six more and expects exactly these
  // 144 back, with the 01S00 warning.
  std::string longDb = std::string(140, 'a') + ".nsf";
  struct Case {
    std::string in;
    SQLUSMALLINT completion;
    SQLRETURN rc;
    std::string out;     // for a connect
    std::string states;  // on the connection after the call
  } cases[] = {
      {"DSN=notes;UID=someone;PWD=secret;DATABASE=sales.nsf", SQL_DRIVER_NOPROMPT, SQL_SUCCESS,
       "DSN=notes;DATABASE=sales.nsf;SERVER=", ""},
      {"  DSN=notes", SQL_DRIVER_NOPROMPT, SQL_SUCCESS, "DSN=notes;DATABASE=sales.nsf;SERVER=", ""},
      {"DRIVER={TQ Lotus Notes Driver};DATABASE=sales.nsf", SQL_DRIVER_NOPROMPT, SQL_SUCCESS_WITH_INFO,
       "DSN=default;DATABASE=sales.nsf;SERVER=", "01S00"},
      {"DATABASE=" + longDb + "xxxxxx", SQL_DRIVER_NOPROMPT, SQL_SUCCESS_WITH_INFO,
       "DSN=default;DATABASE=" + longDb + ";SERVER=", "01S00"},
      // A key is known by its last characters; a blank before '=' makes it unknown.
      {"MyServer=local;DSN=notes", SQL_DRIVER_NOPROMPT, SQL_SUCCESS, "DSN=notes;DATABASE=sales.nsf;SERVER=local", ""},
      {"Server =x;DSN=notes", SQL_DRIVER_NOPROMPT, SQL_SUCCESS_WITH_INFO, "DSN=notes;DATABASE=sales.nsf;SERVER=",
       "01S00"},
      {"dsn=notes;database= sales.nsf", SQL_DRIVER_NOPROMPT, SQL_SUCCESS, "DSN=notes;DATABASE=sales.nsf;SERVER=", ""},
      {"DSN=notes", SQL_DRIVER_COMPLETE, SQL_SUCCESS, "DSN=notes;DATABASE=sales.nsf;SERVER=", ""},
      // No prompt can be shown: answered as a cancelled prompt, nothing posted.
      {"DSN=nodb", SQL_DRIVER_COMPLETE, SQL_NO_DATA_FOUND, "", ""},
      {"DSN=nodb", SQL_DRIVER_COMPLETE_REQUIRED, SQL_NO_DATA_FOUND, "", ""},
      {"DSN=notes", SQL_DRIVER_PROMPT, SQL_NO_DATA_FOUND, "", ""},
      {"DSN=nodb", SQL_DRIVER_NOPROMPT, SQL_ERROR, "", "08001"},
      {"DSN=notes", 7, SQL_ERROR, "", "S1110"},
  };
  // The cases share one connection, so a successful one has to disconnect before the next can
  // connect. The states are compared before that, while they still belong to the connect.
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Driver(c.in, c.completion), c.rc);
    EXPECT_EQ(States(), c.states);
    if (c.rc == SQL_SUCCESS || c.rc == SQL_SUCCESS_WITH_INFO) {
      EXPECT_EQ(out, c.out);
      EXPECT_EQ(outLen, SQLSMALLINT(c.out.size()));
      // The first case passes PWD=secret; the completed string must not give the password back.
      EXPECT_EQ(out.find("secret"), std::string::npos);
      EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    }
  }
  // A null string and a length of -9 are both answered with S1090 before any connecting.
  EXPECT_EQ(SQLDriverConnect(dbc, nullptr, nullptr, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT), SQL_ERROR);
  EXPECT_EQ(States(), "S1090");
  EXPECT_EQ(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"DSN=notes", -9, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
            SQL_ERROR);
  EXPECT_EQ(States(), "S1090");
}

TEST_F(ConnectTest, DriverConnectOutputIsCutWithAWarning) {
  // Ten bytes hold "DSN=notes" and its NUL, although the full string goes on with DATABASE and
  // SERVER. As with messages, the length is that of the part written.
  EXPECT_EQ(Driver("DSN=notes", SQL_DRIVER_NOPROMPT, 10), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(out, "DSN=notes");
  EXPECT_EQ(outLen, 9);
  EXPECT_EQ(States(), "01004");
  // A cut output string is just a warning and the connection is open, so without this the next
  // call would be refused with 08002.
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  // With no room at all the connection is still made; the length is 0 and the warning stays.
  EXPECT_EQ(Driver("DSN=notes", SQL_DRIVER_NOPROMPT, 0), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(outLen, 0);
  EXPECT_EQ(States(), "01004");
}

TEST_F(ConnectTest, BrowseAsksForServerThenDatabase) {
  std::vector<char> buf(4096);
  SQLSMALLINT len = 0;
  // One round of browsing on the same connection. The driver remembers earlier answers between
  // rounds: the last step names just the database, yet the final string holds the server too.
  auto step = [&](const char* in) {
    return SQLBrowseConnect(dbc, (SQLCHAR*)in, SQL_NTS, (SQLCHAR*)buf.data(), SQLSMALLINT(buf.size()), &len);
  };
  EXPECT_EQ(step(""), SQL_NEED_DATA);
  std::string first = buf.data();
  // rfind with position 0 tests for a prefix. The server list must also end with "local", so the
  // order of its entries matters here.
  EXPECT_EQ(first.rfind("SERVER:SERVER={", 0), 0u) << first;
  EXPECT_EQ(first.substr(first.size() - 6), "local}");
  EXPECT_EQ(len, SQLSMALLINT(first.size()));
  EXPECT_EQ(step("SERVER=local"), SQL_NEED_DATA);
  std::string second = buf.data();
  EXPECT_EQ(second.rfind("DATABASE:DATABASE={", 0), 0u) << second;
  EXPECT_NE(second.find("sales.nsf"), std::string::npos);
  EXPECT_EQ(second.back(), '}');
  EXPECT_EQ(step("DATABASE=sales.nsf"), SQL_SUCCESS);
  // SERVER comes before DATABASE here, the reverse of what SQLDriverConnect writes. No DSN was
  // given, so the name is "default".
  EXPECT_STREQ(buf.data(), "DSN=default;SERVER=local;DATABASE=sales.nsf");
  EXPECT_TRUE(Record()->connected);
  // Browsing again once connected is an error, not a new round.
  EXPECT_EQ(step(""), SQL_ERROR);
  EXPECT_EQ(States(), "08002");
}

TEST_F(ConnectTest, DataSourceLimitsAreCorrected) {
  struct Case {
    const char* dsn;
    // The limits are 16 bits wide, which is what makes a setting wrap: 65566 - 65536 = 30. A -1
    // becomes 65535 and is then lowered to 32767, the largest statement length.
    uint16_t subquery, stmtLen, rels, varchar, longVarchar;
    uint32_t keep;
  } cases[] = {
      {"notes", 10, 1024, 30, 254, 512, 0},
      {"limits_low", 10, 1024, 30, 254, 512, 1},
      {"limits_high", 100, 32767, 100, 15360, 30720, 0},
      // 65566 keeps its low 16 bits (30); -1 is 65535 and so above the largest.
      {"limits_wrap", 10, 32767, 30, 254, 512, 0},
  };
  // The limits are read from the record after connecting under the case's name. Disconnecting at
  // the end frees the connection for the next name.
  for (auto& c : cases) {
    SCOPED_TRACE(c.dsn);
    ASSERT_EQ(SQLConnect(dbc, (SQLCHAR*)c.dsn, SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    const auto& l = Record()->limits;
    EXPECT_EQ(l.maxSubquery, c.subquery);
    EXPECT_EQ(l.maxStmtLen, c.stmtLen);
    EXPECT_EQ(l.maxRels, c.rels);
    EXPECT_EQ(l.maxVarcharLen, c.varchar);
    EXPECT_EQ(l.maxLongVarcharLen, c.longVarchar);
    EXPECT_EQ(l.keepTempIdx, c.keep);
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  }
}

TEST_F(ConnectTest, FreeingFollowsOwnership) {
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);  // not connected: nothing to do
  ASSERT_EQ(SQLConnect(dbc, (SQLCHAR*)"notes", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  // An environment with a connected connection is refused with S1010 and stays usable, as the
  // calls below show.
  EXPECT_EQ(SQLFreeEnv(env), SQL_ERROR);
  auto e = Errors(env, nullptr, nullptr);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].state, "S1010");
  EXPECT_EQ(SQLFreeConnect(dbc), SQL_ERROR);  // still connected: its database would stay open
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  // Disconnecting does not free the record, so it can still be read here and connected again
  // below.
  EXPECT_FALSE(Record()->listed);
  // A connection never connected goes with its environment.
  SQLHDBC spare = nullptr;
  ASSERT_EQ(SQLAllocConnect(env, &spare), SQL_SUCCESS);
  SQLHENV second = nullptr;
  ASSERT_EQ(SQLAllocEnv(&second), SQL_SUCCESS);
  // This connection is freed along with its own environment, while spare, in the first one, must
  // survive that and be freed by hand at the end.
  SQLHDBC inSecond = nullptr;
  ASSERT_EQ(SQLAllocConnect(second, &inSecond), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeEnv(second), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeConnect(inSecond), SQL_INVALID_HANDLE);
  // Freeing the second environment left the Notes runtime running for the first.
  ASSERT_EQ(SQLConnect(dbc, (SQLCHAR*)"notes", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  EXPECT_EQ(SQLFreeConnect(spare), SQL_SUCCESS);
}

}  // namespace
