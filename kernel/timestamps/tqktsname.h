// Names of a job's timestamp table: the name a table gets now, the name
// tables were given before, and identifier quoting.
//
// A job name is outside input: the table name keeps only characters that are
// safe in an identifier, and two jobs whose names differ only in what is cut
// or replaced get names that differ by a hash of the whole job name.
#pragma once
#include <string>
#include <string_view>

// Longest table name (the limit of the system database).
inline constexpr std::size_t kTQKTableNameMax = 63;

// The name of the job's table: "TQ" and the job name with blanks as "_" when
// that is at most 63 characters of letters, digits and "_"; otherwise "TQ",
// the job name with every other character as "_" cut to 50 characters, "_"
// and 10 hexadecimal digits of a hash of the whole job name.
std::string TQKTimestampTableName(std::string_view jobName);

// The name tables were given before: "TQ" and the first 61 characters of the
// job name with blanks as "_", whatever the other characters are.
std::string TQKLegacyTimestampTableName(std::string_view jobName);

// True when the name holds only ASCII letters, digits and "_".
bool TQKIsPlainIdentifier(std::string_view name);

// The identifier in the data source's quote characters ("\"" or "`"; "["
// closes with "]"), the closing character doubled inside. An empty or blank
// quote gives the name unchanged.
std::string TQKQuoteIdentifier(std::string_view name, std::string_view quote);
