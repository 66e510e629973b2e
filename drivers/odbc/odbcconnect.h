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

// Connects and disconnects of one driver take turns across the process: a
// driver may keep process-wide state there (psqlODBC frees and reads again
// its locale text in SQLConnect), which two threads connecting at once would
// share unguarded. The turn is the driver's own, so connections through
// other drivers never wait for it, and SQLite's driver, which keeps nothing
// of the kind (each connection opens its own database handle), takes none.
// The driver is the data source's Driver entry, or the connect string's
// DRIVER (its DSN's entry when it names a data source). Null: no turn.
std::mutex* OdbcConnectLock(const std::string& dataSource, const std::string& connectString);

// Holds a driver's turn for a scope; a null lock holds nothing.
class OdbcConnectTurn {
 public:
  explicit OdbcConnectTurn(std::mutex* lock) : m_lock(lock) {
    if (m_lock) m_lock->lock();
  }
  ~OdbcConnectTurn() { Release(); }
  void Release() {
    if (m_lock) m_lock->unlock();
    m_lock = nullptr;
  }
  OdbcConnectTurn(const OdbcConnectTurn&) = delete;
  OdbcConnectTurn& operator=(const OdbcConnectTurn&) = delete;

 private:
  std::mutex* m_lock;
};
