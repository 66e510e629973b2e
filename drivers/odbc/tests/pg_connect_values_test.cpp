// The libpq parameters of a PostgreSQL data source: its connection entries
// map, the driver's own entries pass, the login given wins, and any entry
// whose meaning is not known (or a section that could not be read) leaves
// the data source unmapped.
#include <gtest/gtest.h>

#include <map>

#include "drivers/odbc/pgcopyconnect.h"

namespace {

// A section over a map, its names in the map's order.
TQIniSection Section(const std::map<std::string, std::string>& entries) {
  TQIniSection s;
  for (const auto& [k, v] : entries) s.names.push_back(k);
  s.value = [entries](const std::string& name) {
    auto at = entries.find(name);
    return at == entries.end() ? std::string() : at->second;
  };
  return s;
}

TEST(PgConnectValues, MapsOnlyDataSourcesWhoseEntriesAreAllKnown) {
  const std::map<std::string, std::string> base = {{"Driver", "PostgreSQL"}, {"Servername", "/run/pg"},
                                                   {"Port", "5433"}, {"Database", "db"}, {"Username", "u"},
                                                   {"UseDeclareFetch", "1"}, {"Fetch", "100"}};
  struct Case {
    const char* what;
    std::map<std::string, std::string> extra;
    std::map<std::string, std::string> driver;
    std::string user, password;
    std::optional<TQPgConnectValues> want;
  } cases[] = {
      {"plain", {}, {{"Driver", "psqlodbcw.so"}, {"UsageCount", "1"}}, "", "",
       TQPgConnectValues{{"dbname", "db"}, {"port", "5433"}, {"host", "/run/pg"}, {"user", "u"}}},
      {"the login given wins", {{"Password", "old"}, {"SSLmode", "require"}}, {}, "v", "secret",
       TQPgConnectValues{{"dbname", "db"}, {"password", "secret"}, {"port", "5433"}, {"sslmode", "require"},
                         {"host", "/run/pg"}, {"user", "v"}}},
      {"a flag that is off", {{"ReadOnly", "0"}}, {}, "", "",
       TQPgConnectValues{{"dbname", "db"}, {"port", "5433"}, {"host", "/run/pg"}, {"user", "u"}}},
      {"a statement run at connect", {{"ConnSettings", "SET role r"}}, {}, "", "", std::nullopt},
      {"libpq options of the driver", {{"pqopt", "options=-csearch_path=x"}}, {}, "", "", std::nullopt},
      {"read only", {{"ReadOnly", "1"}}, {}, "", "", std::nullopt},
      {"an unknown entry", {{"Whatever", "x"}}, {}, "", "", std::nullopt},
      {"two server entries that disagree", {{"Server", "other"}}, {}, "", "", std::nullopt},
      {"a driver default that is not the driver's own", {}, {{"ConnSettings", "SET x"}}, "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto entries = base;
    entries.insert(c.extra.begin(), c.extra.end());
    EXPECT_EQ(PgConnectValuesOf(Section(entries), Section(c.driver), c.user, c.password), c.want);
  }
  // A driver section that cannot be read maps nothing.
  EXPECT_EQ(PgConnectValuesOf(Section(base), std::nullopt, "", ""), std::nullopt);
}

}  // namespace
