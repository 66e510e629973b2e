// CTQKMappingTable: the parsed form of a lookup transformation. Both
// columns of the transformation are lists of entries, each followed by
// "@@"; the n-th "when" entry is replaced by the n-th "to" entry.
#pragma once
#include <map>
#include <string>

#include "foundation/ctqutils/tqobject.h"
#include "foundation/ctqutils/tqtypes.h"

inline constexpr const char* TQK_MAPPING_SEPARATOR = "@@";

class CTQKMappingTable : public CTQObject {
 public:
  // Text after the last separator of when is ignored; a later entry with
  // the same "when" text replaces an earlier one; a "when" entry without a
  // "to" entry maps to the empty text (the design program shows it so).
  void Parse(const std::string& when, const std::string& to);
  // 0 with the replacement, 100 when the text has no entry.
  TQLong Lookup(const std::string& key, std::string& replacement) const;
  std::size_t GetCount() const { return m_entries.size(); }

 private:
  std::map<std::string, std::string> m_entries;
};

// The lists of the transpose of a lookup table: the "to" entries become the
// "when" entries and the other way round, row by row as the design program
// reads them (the list of "to" entries leads; a row whose two entries are
// both empty ends the table).
void TQKTransposeLists(const std::string& when, const std::string& to, std::string& newWhen, std::string& newTo);
