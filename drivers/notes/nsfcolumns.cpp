// Reading a table's column catalogue from the Notes ODBC driver.
#include "drivers/notes/nsfcolumns.h"

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <vector>

namespace nsfdil {

namespace {

// Braces a value that holds a semicolon, a brace or an equals sign, or that starts or ends with a
// space, and doubles each closing brace inside: a}b becomes {a}}b}. An empty value is returned as
// it is.
std::string Quoted(const std::string& value) {
  bool reserved = !value.empty() && (value.front() == ' ' || value.back() == ' ');
  for (char c : value)
    if (c == ';' || c == '{' || c == '}' || c == '=') reserved = true;
  if (!reserved) return value;
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

// Reads the handle's diagnostic records from number 1 until none is left, so it must run before
// another call on that handle replaces them. The native code and state come from the first record;
// without a record both keep the value they had.
void Collect(SQLSMALLINT type, SQLHANDLE handle, CatalogError& error, std::string* firstState = nullptr) {
  error.text.clear();
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {0}, message[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    if (i == 1) error.nativeCode = native;
    if (i == 1 && firstState) *firstState = reinterpret_cast<const char*>(state);
    error.text += reinterpret_cast<const char*>(message);
  }
  if (error.text.empty()) error.text = "The Notes ODBC driver could not be reached";
}

bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// The driver library beside this one (both are installed to one folder).
std::string DriverLibraryBesideThis() {
  // The address of this function lets dladdr name the shared library that holds it, and the driver
  // is looked for in the same folder. An empty result means no readable driver was found there,
  // and the caller then leaves this way out.
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&DriverLibraryBesideThis), &info) || !info.dli_fname) return {};
  std::string self = info.dli_fname;
  auto slash = self.rfind('/');
  if (slash == std::string::npos) return {};
  std::string lib = self.substr(0, slash + 1) + kNotesDriverLibrary;
  return ::access(lib.c_str(), R_OK) == 0 ? lib : std::string();
}

// Connects to the driver: through the data source "TQ Lotus Notes" when
// there is one, else through the driver as scripts/register-notes-driver
// registers it, else through the driver library beside this one; the
// driver manager's own texts of every way tried when none works.
bool ConnectDriver(SQLHDBC dbc, const std::string& server, const std::string& database, CatalogError& error) {
  std::vector<std::string> ways = {NotesConnectString(server, database),
                                   NotesDriverConnectString(std::string("{") + kNotesDriverName + "}", server, database)};
  if (std::string lib = DriverLibraryBesideThis(); !lib.empty())
    ways.push_back(NotesDriverConnectString(Quoted(lib), server, database));
  std::string texts;
  for (std::size_t k = 0; k < ways.size(); ++k) {
    std::string in = ways[k];
    SQLCHAR out[1024] = {0};
    SQLSMALLINT outLen = 0;
    // error may still hold the text of an earlier way when this one connects, so only the return
    // value tells success from failure.
    if (Ok(SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(in.data()), SQLSMALLINT(in.size()), out,
                            sizeof out, &outLen, SQL_DRIVER_NOPROMPT)))
      return true;
    // Without a diagnostic record the state stays empty, which matches none of the codes below and
    // ends the tries.
    std::string state;
    Collect(SQL_HANDLE_DBC, dbc, error, &state);
    // Cuts the string to its DSN or DRIVER part, so the label names the way tried without server
    // and database.
    std::string way = in.substr(0, in.find(";SERVER="));
    texts += (texts.empty() ? "" : "; ") + way + ": " + error.text;
    // Only a data source or driver the driver manager does not know makes
    // the next way worth trying; any other failure is the driver's own.
    if (state != "IM002" && state != "IM003" && state != "01000") break;
  }
  error.text = "The Notes ODBC driver could not be reached (" + texts + ")";
  return false;
}

}  // namespace

std::string NotesConnectString(const std::string& server, const std::string& database) {
  return std::string("DSN=") + kNotesDataSource + ";SERVER=" + Quoted(server) + ";DATABASE=" + Quoted(database) + ";";
}

std::string NotesDriverConnectString(const std::string& driver, const std::string& server,
                                     const std::string& database) {
  return "DRIVER=" + driver + ";SERVER=" + Quoted(server) + ";DATABASE=" + Quoted(database) + ";";
}

// A step that fails breaks out of the one-pass loop to the shared clean-up at the end, which looks
// at the handles and at connected to see what there is to undo. New rows are added behind those
// already in columns.
bool ReadCatalogColumns(const std::string& server, const std::string& database, const std::string& table,
                        std::vector<CatalogColumn>& columns, CatalogError& error) {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  bool connected = false, ok = false;
  do {
    if (!Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
      // With no environment handle there is nothing to ask for diagnostics, hence the fixed text.
      error.text = "The ODBC environment could not be allocated";
      env = SQL_NULL_HENV;
      break;
    }
    // The version must be declared before a connection handle is allocated; the driver manager
    // refuses the allocation otherwise.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
      Collect(SQL_HANDLE_ENV, env, error);
      dbc = SQL_NULL_HDBC;
      break;
    }
    if (!ConnectDriver(dbc, server, database, error)) break;
    connected = true;
    if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
      Collect(SQL_HANDLE_DBC, dbc, error);
      stmt = SQL_NULL_HSTMT;
      break;
    }
    std::string name = table;
    if (!Ok(SQLColumns(stmt, nullptr, 0, nullptr, 0, reinterpret_cast<SQLCHAR*>(name.data()), SQLSMALLINT(name.size()),
                       nullptr, 0))) {
      Collect(SQL_HANDLE_STMT, stmt, error);
      break;
    }
    SQLCHAR colName[129] = {0}, typeName[129] = {0};
    SQLSMALLINT dataType = 0, scale = 0;
    SQLINTEGER precision = 0, kind = 0, multi = 0;
    // Indexed in the order of the binds, not by result column: ind[3] belongs to column 7.
    SQLLEN ind[7] = {0};
    SQLBindCol(stmt, 4, SQL_C_CHAR, colName, sizeof colName, &ind[0]);
    SQLBindCol(stmt, 5, SQL_C_SSHORT, &dataType, 0, &ind[1]);
    SQLBindCol(stmt, 6, SQL_C_CHAR, typeName, sizeof typeName, &ind[2]);
    SQLBindCol(stmt, 7, SQL_C_SLONG, &precision, 0, &ind[3]);
    SQLBindCol(stmt, 9, SQL_C_SSHORT, &scale, 0, &ind[4]);
    SQLBindCol(stmt, 13, SQL_C_SLONG, &kind, 0, &ind[5]);
    SQLBindCol(stmt, 14, SQL_C_SLONG, &multi, 0, &ind[6]);
    SQLRETURN rc;
    while (true) {
      // A NULL column leaves its bound buffer untouched, so without this reset a value of the row
      // before could stay in it.
      dataType = scale = 0;
      precision = kind = multi = 0;
      colName[0] = 0;
      rc = SQLFetch(stmt);
      if (!Ok(rc)) break;
      CatalogColumn c;
      c.name = ind[0] == SQL_NULL_DATA ? "" : reinterpret_cast<const char*>(colName);
      c.dataType = ind[1] == SQL_NULL_DATA ? 0 : dataType;
      c.precision = ind[3] == SQL_NULL_DATA ? 0 : precision;
      c.scale = ind[4] == SQL_NULL_DATA ? 0 : scale;
      c.kind = ind[5] == SQL_NULL_DATA ? 0 : kind;
      c.multiValue = ind[6] != SQL_NULL_DATA && multi != 0;
      columns.push_back(c);
    }
    // SQL_NO_DATA is the one normal end of the fetch loop; any other code is an error and leaves
    // ok false.
    if (rc != SQL_NO_DATA) {
      Collect(SQL_HANDLE_STMT, stmt, error);
      break;
    }
    ok = true;
  } while (false);
  // Children go before parents, and a connection must be disconnected before its handle can be
  // freed.
  if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  if (connected) SQLDisconnect(dbc);
  if (dbc != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  if (env != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, env);
  return ok;
}

}  // namespace nsfdil
