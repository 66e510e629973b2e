// Connect strings per kind of ODBC data source: the fixed data-source names
// and the attribute templates, with every pasted value quoted so that it can
// neither end its attribute nor add one.
#pragma once
#include <mutex>
#include <optional>
#include <string>

#include "foundation/dilcore/tqdiltypes.h"

// Longest connect string handed to the driver manager; a longer one is
// refused rather than cut.
inline constexpr std::size_t kMaxConnectStringLength = 1023;

// The fixed data-source name of a kind (2 to 13); "" for kind 1 and unknown kinds.
const char* FixedDataSourceName(TQODBCType kind);

// An attribute value as the connection-string grammar needs it: unchanged
// when it holds none of ; { } = and no leading or trailing blank, otherwise
// in braces with every } doubled.
std::string QuoteConnectValue(const std::string& value);

struct TQConnectValues {
  std::string server;
  std::string database;
  std::string userId;
  std::string password;
};

// The connect string of a kind; "" for kind 1 (which connects by name) and
// for unknown kinds. nullopt when the result would exceed
// kMaxConnectStringLength.
std::optional<std::string> BuildConnectString(TQODBCType kind, const TQConnectValues& values);

// Connects and disconnects take turns across the process: a driver may keep
// process-wide state there (psqlODBC frees and reads again its locale text
// in SQLConnect), which two threads connecting at once would share
// unguarded. Every connect and disconnect of an ODBC connection holds it.
std::mutex& OdbcConnectLock();
