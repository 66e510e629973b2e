// Data-source names through SQLDataSources: every name returned with success
// or success-with-information is kept; the walk goes on only after success.
#include "rizorozo/odbcsources.h"

#include <sql.h>
#include <sqlext.h>

namespace riz {

std::vector<std::string> OdbcDataSourceNames() {
  std::vector<std::string> names;
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return names;
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLRETURN rc;
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  do {
    SQLCHAR name[128] = {}, description[256] = {};
    SQLSMALLINT nameLength = 0, descriptionLength = 0;
    rc = SQLDataSources(env, direction, name, sizeof name, &nameLength, description, sizeof description,
                        &descriptionLength);
    direction = SQL_FETCH_NEXT;
    if (SQL_SUCCEEDED(rc)) names.emplace_back(reinterpret_cast<char*>(name));
  } while (rc == SQL_SUCCESS);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return names;
}

}  // namespace riz
