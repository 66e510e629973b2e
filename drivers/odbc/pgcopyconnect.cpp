// Mapping a PostgreSQL data source's ini entries to libpq parameters.
#include "drivers/odbc/pgcopyconnect.h"

#include <algorithm>
#include <cctype>

#include <odbcinst.h>

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Entries whose value becomes a libpq parameter.
const char* LibpqKeyword(const std::string& lowerName) {
  if (lowerName == "servername" || lowerName == "server") return "host";
  if (lowerName == "port") return "port";
  if (lowerName == "database") return "dbname";
  if (lowerName == "username" || lowerName == "uid" || lowerName == "user") return "user";
  if (lowerName == "password" || lowerName == "pwd") return "password";
  if (lowerName == "sslmode") return "sslmode";
  return nullptr;
}

// Entries that change only how the driver itself behaves (statement
// preparation, result fetching, how it describes columns, its logs, the
// driver manager's own bookkeeping), whatever their value: none changes the
// server, the login or the session the rows go into.
bool DriverOnly(const std::string& lowerName) {
  static const char* const kNames[] = {
      "driver", "description", "setup", "usagecount", "fileusage", "cptimeout", "cpreuse", "threading",
      "driver64", "setup64", "dontdlclose", "useserversideprepare", "usedeclarefetch", "fetch", "debug",
      "commlog", "showoidcolumn", "fakeoidindex", "rowversioning", "showsystemtables", "unknownsizes",
      "maxvarcharsize", "maxlongvarcharsize", "textaslongvarchar", "unknownsaslongvarchar",
      "updatablecursors", "parse", "disallowpremature", "extrasystableprefixes"};
  return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return lowerName == n; });
}

// Entries that change values or the session unless they are off.
bool HarmlessWhenOff(const std::string& lowerName) {
  return lowerName == "readonly" || lowerName == "lfconversion" || lowerName == "trueisminus1" ||
         lowerName == "boolsaschar" || lowerName == "byteaaslongvarbinary";
}

bool Off(const std::string& value) { return value.empty() || value == "0" || Lower(value) == "no"; }

// The names of a section: the driver manager lists them, each ended by a
// NUL, when asked for no entry. nullopt when the list does not fit.
std::optional<std::vector<std::string>> SectionNames(const std::string& section, const char* file) {
  std::vector<char> buffer(8192, '\0');
  const int n = SQLGetPrivateProfileString(section.c_str(), nullptr, "", buffer.data(),
                                           static_cast<int>(buffer.size()), file);
  if (n < 0 || static_cast<std::size_t>(n) >= buffer.size() - 2) return std::nullopt;
  std::vector<std::string> names;
  for (std::size_t at = 0; at < static_cast<std::size_t>(n) && buffer[at] != '\0';) {
    std::string name(buffer.data() + at);
    at += name.size() + 1;
    names.push_back(std::move(name));
  }
  return names;
}

std::string Entry(const std::string& section, const std::string& name, const char* file) {
  char value[1024] = {0};
  SQLGetPrivateProfileString(section.c_str(), name.c_str(), "", value, sizeof value, file);
  return value;
}

}  // namespace

std::optional<TQPgConnectValues> PgConnectValuesOf(const TQIniSection& dataSource,
                                                   const std::optional<TQIniSection>& driver, const std::string& user,
                                                   const std::string& password) {
  if (!driver) return std::nullopt;
  // The driver's section holds defaults of the same entries; only those
  // that touch nothing but the driver are accepted there.
  for (const std::string& name : driver->names) {
    const std::string lower = Lower(name);
    if (!DriverOnly(lower) && !(HarmlessWhenOff(lower) && Off(driver->value(name)))) return std::nullopt;
  }
  TQPgConnectValues values;
  for (const std::string& name : dataSource.names) {
    const std::string lower = Lower(name);
    if (const char* keyword = LibpqKeyword(lower)) {
      const std::string value = dataSource.value(name);
      // An entry named twice (Servername and Server) must agree.
      auto same = std::find_if(values.begin(), values.end(), [&](const auto& kv) { return kv.first == keyword; });
      if (same != values.end() && same->second != value) return std::nullopt;
      if (same == values.end() && !value.empty()) values.emplace_back(keyword, value);
      continue;
    }
    if (DriverOnly(lower) || (HarmlessWhenOff(lower) && Off(dataSource.value(name)))) continue;
    return std::nullopt;
  }
  auto set = [&](const char* keyword, const std::string& value) {
    if (value.empty()) return;
    auto at = std::find_if(values.begin(), values.end(), [&](const auto& kv) { return kv.first == keyword; });
    if (at != values.end()) at->second = value;
    else values.emplace_back(keyword, value);
  };
  set("user", user);
  set("password", password);
  return values;
}

std::optional<TQPgConnectValues> PgConnectValuesOfDataSource(const std::string& dataSource, const std::string& user,
                                                             const std::string& password) {
  if (dataSource.empty()) return std::nullopt;
  std::optional<std::vector<std::string>> names = SectionNames(dataSource, "odbc.ini");
  if (!names || names->empty()) return std::nullopt;
  TQIniSection own{*names, [&](const std::string& n) { return Entry(dataSource, n, "odbc.ini"); }};
  // A driver named by its library's path has no section of its own.
  const std::string driverName = Entry(dataSource, "Driver", "odbc.ini");
  std::optional<TQIniSection> driver = TQIniSection{};
  if (!driverName.empty() && driverName.find('/') == std::string::npos) {
    std::optional<std::vector<std::string>> driverNames = SectionNames(driverName, "odbcinst.ini");
    if (!driverNames) return std::nullopt;
    driver = TQIniSection{*driverNames, [&](const std::string& n) { return Entry(driverName, n, "odbcinst.ini"); }};
  }
  return PgConnectValuesOf(own, driver, user, password);
}
