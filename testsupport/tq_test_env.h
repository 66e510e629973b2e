// The environment every test process runs in: a fresh TQ_HOME directory that
// is removed at exit, and private ODBC ini files (ODBCSYSINI/ODBCINI) inside it,
// so no test touches the machine's own configuration.
#pragma once
#include <map>
#include <string>

namespace tqtest {

// The temporary state directory of this test process.
const std::string& Home();

// A path below Home() (no file is created).
std::string HomePath(const std::string& relative);

// Adds or replaces a data source in the private odbc.ini.
// driver is a driver name of the private odbcinst.ini ("SQLite3", "PostgreSQL").
void AddDataSource(const std::string& name, const std::string& driver,
                   const std::map<std::string, std::string>& attributes);

// Adds an SQLite data source whose database file lives under Home(); returns the file path.
std::string AddSqliteDataSource(const std::string& name, const std::string& file = "");

// Socket directory of the test PostgreSQL cluster, or "" when no cluster runs
// for this test (tests that need it are skipped then).
std::string PostgresSocketDir();

// Adds a data source on the test PostgreSQL database; false when no cluster runs.
bool AddPostgresDataSource(const std::string& name);

// Sets up the environment; called once by the test main before any test.
void InitEnvironment();
void CleanupEnvironment();

}  // namespace tqtest
