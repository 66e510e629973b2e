// The columns of a form or view as the Notes ODBC driver reports them
// through the driver manager: under the data source "TQ Lotus Notes" when
// one is set up, else through the driver itself (registered, or the library
// installed beside this one), so no hand-made data source is needed.
#pragma once
#include <string>
#include <vector>

namespace nsfdil {

inline constexpr const char* kNotesDataSource = "TQ Lotus Notes";
// The driver as scripts/register-notes-driver registers it, and its library.
inline constexpr const char* kNotesDriverName = "TQ Lotus Notes Driver";
inline constexpr const char* kNotesDriverLibrary = "libtqnsqln4.so";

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
// The same naming the driver (a registered name in braces, or a library path).
std::string NotesDriverConnectString(const std::string& driver, const std::string& server,
                                     const std::string& database);

// SQLColumns of the table; false with the driver manager's diagnostics.
// Rows read before a failure are kept in columns.
bool ReadCatalogColumns(const std::string& server, const std::string& database, const std::string& table,
                        std::vector<CatalogColumn>& columns, CatalogError& error);

}  // namespace nsfdil
