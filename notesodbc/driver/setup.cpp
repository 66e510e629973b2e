// The setup entry the ODBC installer calls to add, configure or remove a
// data source of this driver. A call without a window writes the keys its
// attribute list names; a call with one shows the setup dialog of the setup
// library (which the installer's Setup= line names as well), and ends as a
// cancelled dialog does when that library cannot be loaded.
#include <odbcinst.h>
#include <strings.h>

#include "notesodbc/driver/driver.h"
#include "notesodbc/setup/dsn_settings.h"

namespace tqnsql {
void* SetupLibrarySymbol(const char* name);
}  // namespace tqnsql

using namespace tqnsql;

extern "C" {

BOOL INSTAPI ConfigDSN(HWND window, WORD request, LPCSTR driver, LPCSTR attributes) {
  try {
    std::lock_guard<std::recursive_mutex> lock(DriverLock());
    if (window && request != ODBC_REMOVE_DSN) {
      using ConfigFn = BOOL (*)(HWND, WORD, LPCSTR, LPCSTR);
      auto config = reinterpret_cast<ConfigFn>(SetupLibrarySymbol("ConfigDSN"));
      return config ? config(window, request, driver, attributes) : 0;
    }
    tqnsqlsetup::SetupRecord r;
    if (attributes) tqnsqlsetup::ParseDsnAttributes(attributes, &r);
    if (request == ODBC_REMOVE_DSN)
      return r.given[tqnsqlsetup::kDsn] && SQLRemoveDSNFromIni(r.value[tqnsqlsetup::kDsn].c_str()) ? 1 : 0;
    if (request != ODBC_ADD_DSN && request != ODBC_CONFIG_DSN) return 0;
    if (!r.given[tqnsqlsetup::kDsn]) return 0;
    r.adding = request == ODBC_ADD_DSN;
    r.driver = driver ? driver : "";
    r.attributeName = r.value[tqnsqlsetup::kDsn];
    return tqnsqlsetup::WriteDsnSettings(false, r) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// Exported for callers that look it up; it has nothing to do.
void LoadByOrdinal() {}

}  // extern "C"
