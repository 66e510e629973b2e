// The driver loaded by the real driver manager: isql connects through the
// private odbcinst.ini and odbc.ini, and sees the driver's errors (mapped to
// ODBC 3 states with -3).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "notesodbc/driver/tests/driver_env.h"

namespace {

using drivertest::Shell;
using drivertest::ShellRun;

class DriverManagerTest : public ::testing::Test {
 protected:
  // Runs before every test, because the tests depend on the configuration and on environment
  // variables such as TQ_HOME.
  void SetUp() override { drivertest::EnsureSetUp(); }
};

TEST_F(DriverManagerTest, IsqlConnectsAndReportsDriverErrors) {
  // Input from /dev/null makes isql end right after connecting; with -v it prints the state and
  // text of an error, which the checks below search for.
  ShellRun ok = Shell("isql -b -v notes </dev/null");
  EXPECT_EQ(ok.status, 0) << ok.out;
  ShellRun missing = Shell("isql -b -v missing </dev/null");
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.out.find("[S1000]"), std::string::npos) << missing.out;
  EXPECT_NE(missing.out.find("[Tormex][ODBC Lotus Notes]File does not exist"), std::string::npos) << missing.out;
  // With -3 isql asks for ODBC 3 behaviour, so the failed connection is reported with 08001 and
  // not with a general state such as S1000.
  ShellRun odbc3 = Shell("isql -3 -b -v nodb </dev/null");
  EXPECT_NE(odbc3.status, 0);
  EXPECT_NE(odbc3.out.find("[08001]"), std::string::npos) << odbc3.out;
  EXPECT_NE(odbc3.out.find("Unable to connect to data source"), std::string::npos) << odbc3.out;
}

TEST_F(DriverManagerTest, IsqlListsTablesAndColumns) {
  // The help command of isql lists the tables through the driver's catalog functions.
  ShellRun tables = Shell("echo help | isql -b -v -d'|' notes");
  EXPECT_EQ(tables.status, 0) << tables.out;
  EXPECT_NE(tables.out.find("Sales"), std::string::npos) << tables.out;
  EXPECT_NE(tables.out.find("UNIVERSAL"), std::string::npos) << tables.out;
}

// pyodbc keeps to the driver's ODBC 2 types with autocommit on and UTF-8
// character data, and maps the driver's states for its ODBC 3 view.
TEST_F(DriverManagerTest, PyodbcConnectsAndReadsTheCatalog) {
  // A missing module skips the test instead of failing it.
  if (Shell("/usr/bin/python3 -c 'import pyodbc'").status != 0) GTEST_SKIP() << "python3-pyodbc is not installed";
  // The plain commit stands outside any try block, so an error there ends the script with a
  // nonzero status. The rollback and the connection without autocommit, which is pyodbc's default,
  // are expected to fail and print their state.
  const char* script =
      "import pyodbc\n"
      "c = pyodbc.connect('DSN=notes', autocommit=True)\n"
      "c.setencoding('utf-8')\n"
      "c.setdecoding(pyodbc.SQL_CHAR, encoding='utf-8')\n"
      "c.setdecoding(pyodbc.SQL_WCHAR, encoding='utf-8')\n"
      "print('tables', [(t.table_name, t.table_type) for t in c.cursor().tables()])\n"
      "print('dbms', c.getinfo(pyodbc.SQL_DBMS_NAME))\n"
      "c.commit()\n"
      "try:\n"
      "    c.rollback()\n"
      "except pyodbc.Error as e:\n"
      "    print('rollback', e.args[0])\n"
      "try:\n"
      "    pyodbc.connect('DSN=notes')\n"
      "except pyodbc.Error as e:\n"
      "    print('manual', e.args[0])\n";
  // Run from a file, the script's quotes need no escaping for the shell.
  std::string path = std::string(getenv("TQ_HOME")) + "/pyodbc_check.py";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs(script, f);
  fclose(f);
  ShellRun r = Shell("/usr/bin/python3 " + path);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("tables [('Sales', 'UNIVERSAL')]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("dbms Lotus_Notes"), std::string::npos) << r.out;
  // HYC00 is the ODBC 3 state for an optional feature that is not implemented.
  EXPECT_NE(r.out.find("rollback HYC00"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("manual HYC00"), std::string::npos) << r.out;
}

TEST_F(DriverManagerTest, RegisterScriptWritesTheDriverEntry) {
  // ODBCSYSINI points both the script and the later query at this directory, so the entry is
  // written and looked up there.
  std::string dir = std::string(getenv("TQ_HOME")) + "/odbc-register";
  ASSERT_EQ(Shell("mkdir -p " + dir + " && touch " + dir + "/odbcinst.ini").status, 0);
  std::string lib = std::string(getenv("TQ_BUILD_DIR")) + "/lib/libtqnsqln4.so";
  ShellRun reg = Shell("ODBCSYSINI=" + dir + " " + getenv("TQ_SOURCE_DIR") + "/scripts/register-notes-driver " + lib);
  EXPECT_EQ(reg.status, 0) << reg.out;
  ShellRun q = Shell("ODBCSYSINI=" + dir + " odbcinst -q -d -n '" + drivertest::kDriverName + "'");
  EXPECT_NE(q.out.find("Driver=" + lib), std::string::npos) << q.out;
  // The script is given just the path of the driver; the setup library is expected in the same
  // directory.
  EXPECT_NE(q.out.find("Setup=" + std::string(getenv("TQ_BUILD_DIR")) + "/lib/libtqnsqlsetup.so"), std::string::npos)
      << q.out;
}

TEST_F(DriverManagerTest, InstallerSeesTheDriver) {
  ShellRun q = Shell("odbcinst -q -d");
  // odbcinst prints each driver name in brackets, like a section of the ini file.
  EXPECT_NE(q.out.find(std::string("[") + drivertest::kDriverName + "]"), std::string::npos) << q.out;
}

}  // namespace
