// The data-source keys of this driver in ODBC.INI (dsn_settings.h).
#include "notesodbc/setup/dsn_settings.h"

#include <odbcinst.h>
#include <strings.h>

#include <cstring>

namespace tqnsqlsetup {

void ParseDsnAttributes(const char* list, SetupRecord* r) {
  // Each step passes one string and its zero, so the walk stops at the empty string that ends the
  // list; a null list reads as empty.
  for (const char* p = list; p && *p; p += std::strlen(p) + 1) {
    const char* eq = std::strchr(p, '=');
    if (!eq) return;
    size_t keyLen = size_t(eq - p);
    if (keyLen > kKeyMax) continue;
    std::string key(p, keyLen);
    for (size_t i = 0; i < kSlotCount; ++i)
      if (strcasecmp(key.c_str(), kSlotNames[i]) == 0) {
        r->given[i] = true;
        // A key given twice keeps its last value.
        r->value[i] = std::string(eq + 1, strnlen(eq + 1, kValueMax));
      }
  }
}

bool ValidIniValue(const std::string& value) {
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

bool ValidDsnName(const std::string& name) {
  return !name.empty() && name.size() <= kDsnMax && ValidIniValue(name) &&
         name.find_first_of("[]") == std::string::npos;
}

bool WriteDsnSettings(bool withWindow, const SetupRecord& r,
                      const std::function<void(const std::string&)>& onWriteFailed) {
  const std::string& dsn = r.value[kDsn];
  if (dsn.empty()) return false;
  bool valid = ValidDsnName(dsn);
  // Slot 0 is the name, checked above. Without a window only the named keys are written, so only
  // those are checked.
  for (size_t i = 1; i < kSlotCount && valid; ++i)
    if ((withWindow || r.given[i]) && !ValidIniValue(r.value[i])) valid = false;
  // The check comes first, so a refused record leaves the ini file untouched.
  if (!valid || !SQLWriteDSNToIni(dsn.c_str(), r.driver.c_str())) {
    if (onWriteFailed) onWriteFailed(dsn);
    return false;
  }
  bool written = true;
  // The call stands left of && so that a key that fails does not keep the later ones from being
  // written.
  for (size_t i = 1; i < kSlotCount; ++i)
    if (withWindow || r.given[i])
      written = SQLWritePrivateProfileString(dsn.c_str(), kSlotNames[i], r.value[i].c_str(), "ODBC.INI") && written;
  // A change of case alone, "Sales" to "SALES", is no rename and removes nothing.
  if (!r.attributeName.empty() && strcasecmp(r.attributeName.c_str(), dsn.c_str()) != 0)
    SQLRemoveDSNFromIni(r.attributeName.c_str());
  return written;
}

}  // namespace tqnsqlsetup
