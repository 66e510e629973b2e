// Plain ODBC connections of the tests.
#include "testsupport/tq_raw_odbc.h"

#include <sql.h>
#include <sqlext.h>

namespace tqtest {
namespace {

// Runs SQL over one ODBC connection and hands results back as text. The constructor allocates the
// environment and connects; if connecting fails it throws nothing but leaves m_dbc null, which
// Exec and Rows test before they touch a handle. Both give each statement a handle of its own and
// free it before returning. Diagnostics has to read the statement's error records before that
// free, while ColumnText turns each fetched column into a string for Rows.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[6], text[1024];
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  std::string out;
  for (SQLSMALLINT i = 1; SQLGetDiagRec(type, h, i, state, &native, text, sizeof text, &len) == SQL_SUCCESS; ++i)
    out += std::string(reinterpret_cast<char*>(text)) + "; ";
  return out;
}

// The whole text of a column, read in pieces.
std::string ColumnText(SQLHSTMT stmt, SQLUSMALLINT column) {
  std::string text;
  char buf[4096];
  SQLLEN length = 0;
  for (;;) {
    SQLRETURN rc = SQLGetData(stmt, column, SQL_C_CHAR, buf, sizeof buf, &length);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) return "<error>";
    if (length == SQL_NULL_DATA) return "<null>";
    // When the column doesn't fit, length is what was left before this call and the buffer holds
    // 4095 characters and a terminator. A 10,000-byte value arrives as 4095, 4095 and 1810.
    std::size_t got = (length == SQL_NO_TOTAL || length >= static_cast<SQLLEN>(sizeof buf))
                          ? sizeof buf - 1
                          : static_cast<std::size_t>(length);
    text.append(buf, got);
    if (rc == SQL_SUCCESS) break;
  }
  return text;
}

}  // namespace

RawOdbc::RawOdbc(const std::string& dsn) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  // The version must be set before a connection handle can be allocated from the environment.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  std::string in = "DSN=" + dsn + ";";
  SQLCHAR out[1024];
  SQLSMALLINT outLength = 0;
  m_env = env;
  if (SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQL_NTS, out,
                                     sizeof out, &outLength, SQL_DRIVER_NOPROMPT))) {
    // Stored only once connected, so the destructor never disconnects a handle that didn't
    // connect.
    m_dbc = dbc;
  } else {
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  }
}

RawOdbc::~RawOdbc() {
  if (m_dbc) {
    SQLDisconnect(static_cast<SQLHDBC>(m_dbc));
    SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(m_dbc));
  }
  SQLFreeHandle(SQL_HANDLE_ENV, static_cast<SQLHENV>(m_env));
}

bool RawOdbc::Exec(const std::string& sql, std::string* error) {
  if (!m_dbc) {
    if (error) *error = "no connection";
    return false;
  }
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(m_dbc), &stmt);
  SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  // An UPDATE or DELETE that matches no row may return SQL_NO_DATA, which counts as success here.
  bool ok = SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
  if (!ok && error) *error = Diagnostics(SQL_HANDLE_STMT, stmt);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return ok;
}

std::vector<std::vector<std::string>> RawOdbc::Rows(const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  if (!m_dbc) return rows;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(m_dbc), &stmt);
  if (SQL_SUCCEEDED(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS))) {
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      std::vector<std::string> row;
      for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) row.push_back(ColumnText(stmt, c));
      rows.push_back(row);
    }
  } else {
    rows.push_back({"<error> " + Diagnostics(SQL_HANDLE_STMT, stmt)});
  }
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return rows;
}

}  // namespace tqtest
