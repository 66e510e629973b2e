// Connect-string templates per kind of ODBC data source.
#include "drivers/odbc/odbcconnect.h"

#include <map>
#include <memory>
#include <vector>

#include <odbcinst.h>

// Builds connect strings and picks the mutex under which connections of one driver take turns.
// BuildConnectString fetches the fixed name of a kind and hands it with the caller's values to
// Join, which quotes each value before pasting it in. OdbcConnectLock goes the other way: it reads
// a driver name from a connect string or a data source's ini entry and looks up that driver's
// mutex in a process-wide table. It only returns the mutex; locking is left to the caller.
const char* FixedDataSourceName(TQODBCType kind) {
  switch (kind) {
    case TQ_ODBC_NOTES: return "TQ Lotus Notes";
    case TQ_ODBC_SQLSERVER: return "TQ SQL Server";
    case TQ_ODBC_SQLSERVER6: return "TQ SQL Server6";
    case TQ_ODBC_ORACLE6: return "TQ Oracle6";
    case TQ_ODBC_ORACLE7: return "TQ Oracle7";
    case TQ_ODBC_SYBASE: return "TQ Sybase System 10/11";
    case TQ_ODBC_ACCESS: return "TQ Access";
    case TQ_ODBC_DBASE: return "TQ dBase";
    case TQ_ODBC_INFORMIX:
    case TQ_ODBC_INFORMIX_ALT: return "TQ Informix";
    case TQ_ODBC_ORACLE8: return "TQ Oracle8";
    case TQ_ODBC_INFORMIX9: return "TQ Informix9";
    default: return "";
  }
}

// The value a;b} comes out as {a;b}}}: the inner brace is doubled and the last one closes. An
// empty value stays empty, and the test for it must precede front() and back(), which need at
// least one character.
std::string QuoteConnectValue(const std::string& value) {
  bool needsBraces = value.find_first_of(";{}=") != std::string::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!needsBraces) return value;
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  out += '}';
  return out;
}

namespace {

struct Attribute {
  const char* key;
  // Borrowed, so the string must outlive the call to Join; this is why BuildConnectString keeps
  // the data-source name in a local string.
  const std::string* value;
};

// "KEY=value;" pieces; the last attribute of a template carries no ";" when
// the template has none (the templates are kept exactly).
std::string Join(const std::vector<Attribute>& attributes, bool trailingSemicolon) {
  std::string out;
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    out += attributes[i].key;
    out += '=';
    out += QuoteConnectValue(*attributes[i].value);
    if (i + 1 < attributes.size() || trailingSemicolon) out += ';';
  }
  return out;
}

}  // namespace

std::optional<std::string> BuildConnectString(TQODBCType kind, const TQConnectValues& v) {
  const std::string dsn = FixedDataSourceName(kind);
  std::string out;
  switch (kind) {
    case TQ_ODBC_NOTES:
      out = Join({{"DSN", &dsn}, {"SERVER", &v.server}, {"DATABASE", &v.database}}, true);
      break;
    case TQ_ODBC_SQLSERVER:
    case TQ_ODBC_SQLSERVER6:
    case TQ_ODBC_SYBASE:
      out = Join({{"DSN", &dsn}, {"SERVERNAME", &v.server}, {"DATABASE", &v.database},
                  {"logonid", &v.userId}, {"password", &v.password}},
                 false);
      break;
    case TQ_ODBC_ORACLE6:
    case TQ_ODBC_ORACLE7:
    case TQ_ODBC_ORACLE8:
      out = Join({{"DSN", &dsn}, {"SERVERNAME", &v.server}, {"UID", &v.userId}, {"PWD", &v.password}}, false);
      break;
    case TQ_ODBC_ACCESS:
      out = Join({{"DSN", &dsn}, {"DBQ", &v.database}}, true);
      break;
    case TQ_ODBC_DBASE:
      out = Join({{"DSN", &dsn}, {"Database", &v.database}}, true);
      break;
    case TQ_ODBC_INFORMIX:
    case TQ_ODBC_INFORMIX_ALT:
    case TQ_ODBC_INFORMIX9:
      out = Join({{"DSN", &dsn}, {"HOST", &v.server}, {"DB", &v.database}, {"UID", &v.userId},
                  {"PWD", &v.password}},
                 false);
      break;
    default:
      break;
  }
  // Measured after quoting, so added braces count towards the limit; exactly 1023 characters still
  // pass. An unknown kind returns an empty string here, not nullopt.
  if (out.size() > kMaxConnectStringLength) return std::nullopt;
  return out;
}

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The value of one keyword of a connect string ("DRIVER={x};DSN=y"), "" when absent.
std::string ConnectStringValue(const std::string& text, const std::string& keyword) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t eq = text.find('=', at);
    if (eq == std::string::npos) break;
    std::string key = Lower(text.substr(at, eq - at));
    while (!key.empty() && key.front() == ' ') key.erase(0, 1);
    std::size_t end;
    std::string value;
    if (eq + 1 < text.size() && text[eq + 1] == '{') {
      end = text.find('}', eq + 2);
      value = text.substr(eq + 2, end == std::string::npos ? std::string::npos : end - eq - 2);
      // The search for the next semicolon starts at the closing brace, so one inside the braces
      // does not split the value: DRIVER={a;b};DSN=y gives a;b, then goes on at DSN. Without a
      // closing brace the value takes the rest of the text.
      end = end == std::string::npos ? text.size() : text.find(';', end);
    } else {
      end = text.find(';', eq + 1);
      value = text.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
    }
    if (key == keyword) return value;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

std::string DriverOfDataSource(const std::string& dataSource) {
  if (dataSource.empty()) return "";
  char driver[512] = {0};
  // A missing entry yields the empty default.
  SQLGetPrivateProfileString(dataSource.c_str(), "Driver", "", driver, sizeof driver, "odbc.ini");
  return driver;
}

}  // namespace

std::mutex* OdbcConnectLock(const std::string& dataSource, const std::string& connectString) {
  static std::mutex guard;
  static std::map<std::string, std::string> driverOf;  // data source -> driver, as first read
  static std::map<std::string, std::unique_ptr<std::mutex>> turns;
  // Guards both maps, and stays held during the ini read below.
  std::lock_guard held(guard);
  std::string driver;
  if (!connectString.empty()) driver = ConnectStringValue(connectString, "driver");
  // The dataSource argument counts only when there is no connect string.
  std::string dsn = driver.empty() ? (connectString.empty() ? dataSource : ConnectStringValue(connectString, "dsn"))
                                   : std::string();
  if (driver.empty() && !dsn.empty()) {
    auto known = driverOf.find(dsn);
    // An empty answer is cached too, so later ini changes go unseen by this process.
    if (known == driverOf.end()) known = driverOf.emplace(dsn, DriverOfDataSource(dsn)).first;
    driver = known->second;
  }
  driver = Lower(driver);
  // A substring test, so a library path containing the name matches as well.
  if (driver.find("sqlite") != std::string::npos) return nullptr;
  // A driver not known by name (none found) shares one turn with the others
  // not known, as every connection did before.
  auto& turn = turns[driver];
  if (!turn) turn = std::make_unique<std::mutex>();
  // Entries are never erased, so the pointer stays valid after guard is released.
  return turn.get();
}
