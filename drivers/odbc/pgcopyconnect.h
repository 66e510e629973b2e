// The connection parameters a PostgreSQL data source of the ODBC driver
// connects with, as libpq keywords: read from the data source's entries
// (and its driver's) only where every entry is one whose meaning is known.
// An entry that could change where the driver connects or how its session
// behaves (ConnSettings, pqopt, a read-only flag, ...) makes the whole data
// source unmappable, and its inserts then go through the driver alone.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// libpq keyword and value pairs, in order.
using TQPgConnectValues = std::vector<std::pair<std::string, std::string>>;

// Entries of one ini section: their names, and the value of one name.
struct TQIniSection {
  std::vector<std::string> names;
  std::function<std::string(const std::string&)> value;
};

// The parameters of a data source given its own section and its driver's
// section (odbcinst.ini; nullopt when it cannot be read) and the login the
// connection uses (a non-empty user or password wins over the section's,
// as in the driver). nullopt when an entry is not known, or when a section
// could not be read.
std::optional<TQPgConnectValues> PgConnectValuesOf(const TQIniSection& dataSource,
                                                   const std::optional<TQIniSection>& driver, const std::string& user,
                                                   const std::string& password);

// The same from the driver manager's ini files.
std::optional<TQPgConnectValues> PgConnectValuesOfDataSource(const std::string& dataSource, const std::string& user,
                                                             const std::string& password);
