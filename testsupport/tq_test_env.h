// The environment every test process runs in: a fresh TQ_HOME directory that
// is removed at exit, and private ODBC ini files (ODBCSYSINI/ODBCINI) inside it,
// so no test touches the machine's own configuration.
#pragma once
#include <map>
#include <string>
#include <vector>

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

// Output and exit status of a program run by RunTool.
struct ToolResult {
  int status = -1;
  std::string out;  // standard output and standard error
};

// Runs a program of this build tree's bin/ directory with a fixed argument
// text (the test's own, quoted by the test), input on its standard input.
ToolResult RunTool(const std::string& program, const std::string& arguments, const std::string& input = "");

// A path below this build tree (TQ_BUILD_DIR, "." without it): "bin/tqscm".
std::string BuildPath(const std::string& relative);

// Runs a program with this argument vector (its path first) and the test's
// environment, and waits for it: its exit status, -1 when it did not start
// or did not exit.
int RunProgram(std::vector<std::string> args);

// Starts a program of this build tree that signals readiness by writing a
// byte to the descriptor named by --ready-fd (the service manager), and waits
// for that byte: its process id, -1 when it did not start or did not come up.
int StartReadyProgram(const std::string& relative);

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::string& path);

// Sets an environment variable (null: unsets it) for one scope and puts the
// old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string m_name, m_old;
  bool m_had = false;
};

// Sets up the environment; called once by the test main before any test.
void InitEnvironment();
void CleanupEnvironment();

}  // namespace tqtest
