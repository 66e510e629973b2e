// Shared set-up of the driver's tests: the driver registered in the private
// odbcinst.ini, a Notes database "sales.nsf" titled "Sales" and a data source
// "notes" naming it, and helpers that read a handle's errors back.
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

namespace drivertest {

inline const char* kDriverName = "TQ Lotus Notes Driver";

// Called by every test's fixture; sets everything up once per process.
void EnsureSetUp();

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

}  // namespace drivertest
