// The data-source keys of this driver in ODBC.INI, read from the installer's
// attribute list and written through the installer library. Shared by the
// driver's silent setup entry and the setup library's dialog (no Qt here).
#pragma once
#include <array>
#include <functional>
#include <string>

namespace tqnsqlsetup {

enum Slot {
  kDsn,
  kDescription,
  kServer,
  kDatabase,
  kMaxVarcharLen,
  kMaxSubquery,
  kMaxStmtLen,
  kMaxRels,
  kKeepTempIdx,
  kMaxLongVarcharLen,
  kSlotCount
};
inline constexpr std::array<const char*, kSlotCount> kSlotNames = {
    "DSN", "Description", "Server", "Database", "MaxVarcharLen", "MaxSubquery", "MaxStmtLen", "MaxRels",
    "KeepTempIdx", "MaxLongVarcharLen"};
inline constexpr size_t kKeyMax = 32, kValueMax = 255, kDsnMax = 32;

// One ConfigDSN call.
struct SetupRecord {
  std::array<bool, kSlotCount> given{};
  std::array<std::string, kSlotCount> value;
  std::string attributeName;  // the data-source name the list gave, to see a rename
  std::string driver;
  bool adding = false;
  bool defaultSource = false;  // "Default" in any case: its name cannot change
};

// The attribute list: zero-terminated KEY=value strings ended by an empty
// one. A string without '=' ends the reading; keys longer than 32 and
// unknown keys are skipped; values are cut to 255 characters.
void ParseDsnAttributes(const char* list, SetupRecord* record);

// Whether a value can go into the ini file as it stands: no line break or
// other control character (which would start a key or section of its own).
bool ValidIniValue(const std::string& value);
// Whether a name can be a section: a valid value, at most 32 characters,
// without brackets.
bool ValidDsnName(const std::string& name);

// Writes the section: the data source, then with a window every key, else
// only those the list named; a rename removes the section of the earlier
// name. onWriteFailed is told the name when the installer refuses it.
// False when nothing was written.
bool WriteDsnSettings(bool withWindow, const SetupRecord& record,
                      const std::function<void(const std::string& dsn)>& onWriteFailed = {});

}  // namespace tqnsqlsetup
