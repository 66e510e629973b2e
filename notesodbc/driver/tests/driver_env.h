// Shared set-up of the driver's tests: the driver registered in the private
// odbcinst.ini, a Notes database "sales.nsf" titled "Sales" and a data source
// "notes" naming it, and helpers that read a handle's errors back.
#pragma once
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

namespace drivertest {

inline const char* kDriverName = "TQ Lotus Notes Driver";

// Called by every test's fixture; sets everything up once per process.
void EnsureSetUp();
// Makes the database "exec.nsf" of the data source "exec" afresh, empty.
void MakeExecDatabase();

// Adds or replaces a data source of this driver with the given keys.
void AddNotesDsn(const std::string& name, const std::vector<std::pair<std::string, std::string>>& keys);

struct Diag {
  std::string state;
  SQLINTEGER native = 0;
  std::string text;
};
// Every record SQLError hands out for the handle triple, in order.
std::vector<Diag> Errors(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt);

// A shell command's exit status and its output (stdout and stderr), run with
// the clients unsanitised in a sanitised build.
struct ShellRun {
  int status = -1;
  std::string out;
};
ShellRun Shell(std::string command);
// Writes a Python script under TQ_HOME and runs it with the system Python.
ShellRun Python(const std::string& name, const std::string& script);

// A test connected to one data source of the driver with one statement:
// Connect in SetUp, disconnected and freed after each test.
class ConnectedTest : public ::testing::Test {
 protected:
  void Connect(const char* dsn) {
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(dbc, (SQLCHAR*)dsn, SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
  }
  void TearDown() override {
    EXPECT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
  }
  // The state, native code and text of the one error record of a statement
  // (this test's when null), or "" for none.
  std::string Error(SQLHSTMT s = nullptr) {
    auto errors = Errors(nullptr, nullptr, s ? s : stmt);
    if (errors.empty()) return "";
    EXPECT_EQ(errors.size(), 1u);
    return errors[0].state + " " + std::to_string(errors[0].native) + " " + errors[0].text;
  }
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
};

// A test connected to the data source "exec", whose database each suite
// starts empty: for the tests that make their own tables.
class ExecDatabaseTest : public ConnectedTest {
 protected:
  static void SetUpTestSuite() { MakeExecDatabase(); }
  void SetUp() override { Connect("exec"); }
};

}  // namespace drivertest
