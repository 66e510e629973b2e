// The columns of a form or view as the Notes ODBC driver reports them
// through the driver manager under the data source "TQ Lotus Notes".
#pragma once
#include <string>
#include <vector>

namespace nsfdil {

inline constexpr const char* kNotesDataSource = "TQ Lotus Notes";

struct CatalogColumn {
  std::string name;
  short dataType = 0;
  long precision = 0;
  short scale = 0;
  long kind = 0;
  bool multiValue = false;
};

struct CatalogError {
  long nativeCode = 0;
  std::string text;  // the diagnostic messages joined without separator
};

// The connect string for a server and database: values that hold a
// character the connect-string syntax reserves are brace-quoted (a closing
// brace doubled), so no value can add or change a key.
std::string NotesConnectString(const std::string& server, const std::string& database);

// SQLColumns of the table; false with the driver manager's diagnostics.
// Rows read before a failure are kept in columns.
bool ReadCatalogColumns(const std::string& server, const std::string& database, const std::string& table,
                        std::vector<CatalogColumn>& columns, CatalogError& error);

}  // namespace nsfdil
