// The setup entry the ODBC installer calls to add, configure or remove a
// data source of this driver. There is no setup dialog here: a call with a
// window, which would show it, ends as a cancelled dialog does; a call
// without one writes the keys its attribute list names.
#include <odbcinst.h>
#include <strings.h>

#include <array>
#include <cstring>
#include <string>

#include "notesodbc/driver/driver.h"

namespace tqnsql {

namespace {

const std::array<const char*, 10> kSlots = {"DSN",        "Description", "Server",  "Database",    "MaxVarcharLen",
                                            "MaxSubquery", "MaxStmtLen",  "MaxRels", "KeepTempIdx", "MaxLongVarcharLen"};

struct SetupRecord {
  std::array<bool, 10> given{};
  std::array<std::string, 10> value;
  bool adding = false;
};

// A list of zero-terminated KEY=value strings ended by an empty one; a
// string without '=' ends it.
void ParseDsnAttributes(const char* list, SetupRecord* r) {
  for (const char* p = list; p && *p; p += std::strlen(p) + 1) {
    const char* eq = std::strchr(p, '=');
    if (!eq) return;
    std::string key(p, size_t(eq - p));
    if (key.size() > 32) continue;
    for (size_t i = 0; i < kSlots.size(); ++i)
      if (strcasecmp(key.c_str(), kSlots[i]) == 0) {
        r->given[i] = true;
        r->value[i] = std::string(eq + 1).substr(0, 255);
      }
  }
}

bool WriteDsnSettings(const SetupRecord& r, const char* driver) {
  const std::string& dsn = r.value[0];
  if (dsn.empty()) return false;
  if (!SQLWriteDSNToIni(dsn.c_str(), driver)) return false;
  for (size_t i = 1; i < kSlots.size(); ++i)
    if (r.given[i]) {
      if (!SQLWritePrivateProfileString(dsn.c_str(), kSlots[i], r.value[i].c_str(), "ODBC.INI")) return false;
    }
  return true;
}

}  // namespace

}  // namespace tqnsql

using namespace tqnsql;

extern "C" {

BOOL INSTAPI ConfigDSN(HWND window, WORD request, LPCSTR driver, LPCSTR attributes) {
  try {
    std::lock_guard<std::recursive_mutex> lock(DriverLock());
    SetupRecord r;
    if (attributes) ParseDsnAttributes(attributes, &r);
    if (request == ODBC_REMOVE_DSN) return r.given[0] && SQLRemoveDSNFromIni(r.value[0].c_str()) ? 1 : 0;
    if (request != ODBC_ADD_DSN && request != ODBC_CONFIG_DSN) return 0;
    r.adding = request == ODBC_ADD_DSN;
    // The setup dialog cannot be shown here: the call ends as a cancelled one.
    if (window) return 0;
    if (!r.given[0]) return 0;
    return WriteDsnSettings(r, driver) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// Exported for callers that look it up; it has nothing to do.
void LoadByOrdinal() {}

}  // extern "C"
