// The benchmark's own environment: private ODBC ini files in a temporary
// directory, the data sources it copies on, and the source rows.
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <string>

namespace bench {

struct Source {
  std::string name;  // "SQLite" or "PostgreSQL"
  std::string dsn;
};

// Writes odbcinst.ini/odbc.ini under a fresh temporary directory and points
// the driver manager at them. pgSocket "" leaves PostgreSQL out.
void SetUpOdbc(const std::string& pgSocket, const std::string& pgPort);
void CleanUpOdbc();
// A run stopped by Ctrl+C, SIGTERM (a timeout) or SIGHUP removes dir before
// it ends: a large run's scratch databases take gigabytes. SetUpOdbc names
// its own directory; a benchmark names its others (up to seven).
void RemoveOnSignal(const std::string& dir);
std::string FindPgSocket(std::string& port);

// A connection of the plain loop (automatic commit, as the driver runs).
SQLHDBC Connect(SQLHENV env, const std::string& dsn);
void Exec(SQLHDBC dbc, const std::string& sql);
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what);

// (Re)creates src with n rows and an empty dst_plain and dst_driver.
void MakeTables(SQLHDBC dbc, long rows, bool postgres);
long CountRows(SQLHDBC dbc, const std::string& table);

// The long text of row i (about 1000 bytes).
std::string LongText(long i);

}  // namespace bench
