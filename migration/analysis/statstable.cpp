// Writing the analysis rows: the previous analysis is deleted and the new
// rows inserted in one transaction, so a row the data source refuses
// leaves the previous analysis as it was.
#include "migration/analysis/statstable.h"

#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>


#include "platform/host/host.h"

namespace dbanalysis {

namespace {

// The buffer takes 1023 characters and a terminator; a longer entry is cut.
std::string Profile(const std::string& section, const std::string& key, const char* file) {
  char value[1024] = {0};
  SQLGetPrivateProfileString(section.c_str(), key.c_str(), "", value, sizeof value, file);
  return value;
}

// The driver manager's text for the last failure on a handle.
std::string OdbcError(SQLSMALLINT type, SQLHANDLE handle) {
  // An SQLSTATE is five characters plus a terminator. Record 1 is the first diagnostic, and it has
  // to be fetched before another ODBC call on the same handle, which would discard it.
  SQLCHAR state[6] = {0}, text[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &len)))
    return reinterpret_cast<char*>(text);
  return "Unknown ODBC error";
}

}  // namespace

// A "Driver" entry counts as proof that the data source is defined, and the user's settings are
// then left untouched. Otherwise the driver is registered first, then the name that refers to it,
// then its settings.
bool EnsureStatsDataSource(std::string* error) {
  if (!Profile(kStatsDataSource, "Driver", "odbc.ini").empty()) return true;
  // Through the installer library, so the data source lands where the driver
  // manager reads it (ODBCINI, else the user's own file).
  bool ok = true;
  // An SQLite3 driver that is already registered keeps its own library path.
  if (Profile("SQLite3", "Driver", "odbcinst.ini").empty())
    ok = SQLWritePrivateProfileString("SQLite3", "Description", "SQLite3 ODBC Driver", "odbcinst.ini") &&
         SQLWritePrivateProfileString("SQLite3", "Driver", "libsqlite3odbc.so", "odbcinst.ini");
  std::string file = tqhost::StateHome() + "/" + kStatsDataSource + ".db";
  // The order matters: SQLWriteDSNToIni starts the section afresh, so settings written before it
  // would be lost. The && chain stops at the first failure.
  ok = ok && SQLWriteDSNToIni(kStatsDataSource, "SQLite3") &&
       SQLWritePrivateProfileString(kStatsDataSource, "Database", file.c_str(), "odbc.ini") &&
       SQLWritePrivateProfileString(kStatsDataSource, "Timeout", "5000", "odbc.ini");
  if (!ok && error) {
    DWORD code = 0;
    char text[512] = {0};
    WORD len = 0;
    // Error 1 is the first in the installer's queue. If it yields no text, the buffer stays empty
    // and the message ends after the data source's name.
    SQLInstallerError(1, &code, text, sizeof text, &len);
    *error = std::string("Cannot set up the ODBC Data Source - ") + kStatsDataSource + (*text ? ": " : "") + text;
  }
  return ok;
}

std::string StatsDatabaseFile() { return Profile(kStatsDataSource, "Database", "odbc.ini"); }

// The precision is used for text columns alone; the other types follow from the kind, with both
// 32-bit kinds as INTEGER. The result starts "CREATE TABLE TQNotesDBStats (NotesServer
// VARCHAR(64), NotesDB VARCHAR(128), PrevWeekUses INTEGER".
std::string CreateStatsTableSql() {
  std::string sql = std::string("CREATE TABLE ") + kStatsTable + " (";
  bool first = true;
  for (const auto& c : StatsColumns()) {
    if (!first) sql += ", ";
    first = false;
    sql += c.name;
    switch (c.kind) {
      case kText: sql += " VARCHAR(" + std::to_string(c.precision) + ")"; break;
      case kShort: sql += " SMALLINT"; break;
      case kDouble: sql += " DOUBLE PRECISION"; break;
      default: sql += " INTEGER"; break;
    }
  }
  return sql + ")";
}

// The steps are connect, create the table if needed, switch to manual commit, delete, insert,
// commit. Once finish is defined, each return goes through it. The table is created before the
// transaction starts, so it stays even when the rows are rolled back. The row pointers must not be
// null.
int WriteStatsRows(const std::vector<std::unique_ptr<CNotesDBStatsRow>>& rows_, AnalysisProgress* progress_,
                   const std::function<void(const std::string&)>& show) {
  std::string setupError;
  if (!EnsureStatsDataSource(&setupError)) {
    show(setupError);
    return 0;
  }
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  bool connected = false, inTransaction = false;
  // Releases in reverse order of creation. The transaction has to end before SQLDisconnect, which
  // refuses while one is open. Handles still null are skipped, and Close is called even when an
  // early failure came before Open.
  auto finish = [&](int result) {
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    if (inTransaction) {
      SQLEndTran(SQL_HANDLE_DBC, dbc, result ? SQL_COMMIT : SQL_ROLLBACK);
      SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    }
    if (connected) SQLDisconnect(dbc);
    if (dbc) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    if (env) SQLFreeHandle(SQL_HANDLE_ENV, env);
    if (progress_) progress_->Close();
    return result;
  };
  if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS) {
    env = SQL_NULL_HENV;
    show("Cannot Allocate Environment for ODBC Connection to write the analysis data");
    return finish(0);
  }
  // The version has to be set before a connection handle is allocated, or the driver manager
  // refuses the allocation.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS) {
    dbc = SQL_NULL_HDBC;
    show(OdbcError(SQL_HANDLE_ENV, env));
    return finish(0);
  }
  SQLRETURN rc = SQLConnect(dbc, (SQLCHAR*)kStatsDataSource, SQL_NTS, (SQLCHAR*)"", SQL_NTS, (SQLCHAR*)"", SQL_NTS);
  // Success with information is accepted here, since drivers may report notices on connecting; the
  // statements below ask for plain SQL_SUCCESS.
  if (!SQL_SUCCEEDED(rc)) {
    show(OdbcError(SQL_HANDLE_DBC, dbc));
    show(std::string("Cannot Connect to ODBC Data Source - ") + kStatsDataSource);
    return finish(0);
  }
  connected = true;
  // The error text is read first, because finish frees the handle that holds it.
  auto statementFailed = [&](SQLSMALLINT type, SQLHANDLE h) {
    show(OdbcError(type, h));
    return finish(0);
  };
  if (SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS) {
    stmt = SQL_NULL_HSTMT;
    return statementFailed(SQL_HANDLE_DBC, dbc);
  }
  // The table, when the data source does not have it yet.
  bool exists = false;
  // The name argument is a search pattern, but this name has no wildcard characters, so it matches
  // itself. One fetched row is enough.
  if (SQL_SUCCEEDED(SQLTables(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)kStatsTable, SQL_NTS, nullptr, 0)))
    exists = SQLFetch(stmt) == SQL_SUCCESS;
  // An open cursor on the statement would make the CREATE TABLE or DELETE that reuses it fail.
  SQLCloseCursor(stmt);
  SQLFreeStmt(stmt, SQL_CLOSE);
  if (!exists && SQLExecDirect(stmt, (SQLCHAR*)CreateStatsTableSql().c_str(), SQL_NTS) != SQL_SUCCESS)
    return statementFailed(SQL_HANDLE_STMT, stmt);

  if (SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0) !=
      SQL_SUCCESS)
    return statementFailed(SQL_HANDLE_DBC, dbc);
  // Set after the switch succeeds, so finish does not roll back a connection still in autocommit
  // mode.
  inTransaction = true;
  if (progress_) {
    progress_->Open("Notes Database Analysis");
    progress_->SetRange(0, 100);
    progress_->SetPos(0);
    progress_->SetStepText("Deleting previous Analysis Data");
  }
  std::string sql = std::string("DELETE FROM ") + kStatsTable;
  rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
  // SQL_NO_DATA is the ODBC 3 answer to a DELETE that removed no rows, as with a newly created
  // table.
  if (rc != SQL_SUCCESS && rc != SQL_NO_DATA) return statementFailed(SQL_HANDLE_STMT, stmt);
  if (progress_) {
    progress_->SetPos(100);
    progress_->SetStepText("Writing Analysis to Microsoft Access Database");
    progress_->SetPos(0);
  }
  std::string names, marks;
  for (const auto& c : StatsColumns()) {
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += c.name;
    marks += "?";
  }
  sql = std::string("INSERT INTO ") + kStatsTable + " (" + names + ") VALUES (" + marks + ")";
  if (SQLPrepare(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS) != SQL_SUCCESS) return statementFailed(SQL_HANDLE_STMT, stmt);
  if (progress_) progress_->SetRange(0, int(rows_.size()));
  for (size_t r = 0; r < rows_.size(); ++r) {
    const CNotesDBStatsRow& row = *rows_[r];
    // The driver reads the lengths and data pointers at SQLExecute, not when they are bound, so
    // both must live until then.
    SQLLEN lengths[kStatsColumns];
    static const char empty[1] = {0};
    for (int i = 0; i < kStatsColumns; ++i) {
      const StatsColumnDef& c = StatsColumns()[i];
      SQLSMALLINT ctype = SQL_C_CHAR, stype = SQL_CHAR;
      switch (c.kind) {
        case kText: break;
        case kShort: ctype = SQL_C_USHORT; stype = SQL_SMALLINT; break;
        case kDouble: ctype = SQL_C_DOUBLE; stype = SQL_DOUBLE; break;
        default: ctype = SQL_C_ULONG; stype = SQL_INTEGER; break;
      }
      lengths[i] = row.Has(i) ? SQLLEN(row.Length(i)) : SQL_NULL_DATA;
      // The C type comes from the column's definition, so a number's slot must hold a value of
      // that width: a kDouble column needs 8 bytes.
      SQLPOINTER data = const_cast<void*>(row.Has(i) ? row.Data(i) : static_cast<const void*>(empty));
      // An empty vector may give a null data pointer; this one with length 0 stores an empty
      // string rather than NULL.
      if (c.kind == kText && row.Has(i) && row.Length(i) == 0) data = const_cast<char*>(empty);
      if (SQLBindParameter(stmt, SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, ctype, stype, SQLULEN(c.precision), 0, data, 0,
                           &lengths[i]) != SQL_SUCCESS)
        return statementFailed(SQL_HANDLE_STMT, stmt);
    }
    // Any row refused rolls the whole table back to the previous analysis.
    if (SQLExecute(stmt) != SQL_SUCCESS) return statementFailed(SQL_HANDLE_STMT, stmt);
    // Drops the bindings before the lengths array they point to goes out of scope.
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    if (progress_) progress_->SetPos(int(r));
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  stmt = SQL_NULL_HSTMT;
  // Committing here rather than in finish lets a refused commit be shown and returned as 0.
  // inTransaction is still true at that point, so finish rolls back.
  if (SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT) != SQL_SUCCESS) {
    show(OdbcError(SQL_HANDLE_DBC, dbc));
    return finish(0);
  }
  inTransaction = false;
  SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  return finish(1);
}

}  // namespace dbanalysis
