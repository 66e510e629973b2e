// View design records inside the core: $ViewFormat columns and $Collation
// keys read with every length checked, the sort value of an entry's key and
// the comparisons that order a view and find keys in it.
#pragma once
#include <string>
#include <vector>

#include "platform/notes/formula.h"

namespace tqnotes::core {

struct ViewColumn {
  WORD flags = 0;  // sorted 1, categorised 2, descending 4, hidden 8, response only 0x10, icon 0x40
  std::string itemName, title, formula, constant;  // LMBCS; formula compiled
};

struct ViewFormat {
  WORD viewFlags = 0;  // 0x0002 flat
  std::vector<ViewColumn> columns;
};

struct CollationKey {
  bool descending = false;
  BYTE type = 0;  // 0 by column, 3 by note id, 7 category key
  std::string name;
};

// $ViewFormat: 10-byte header, 32-byte column records, the names area, a trailer.
STATUS ParseViewFormat(std::string_view bytes, ViewFormat* out);
// $Collation: WORD total, WORD count, BYTE flags, 'D'; 7-byte descriptors
// {flags, 'f', type, WORD name offset from the start of the names area,
// WORD name length}; then the names.
STATUS ParseCollation(std::string_view bytes, std::vector<CollationKey>* out);

// A value as a view orders it: missing, then numbers, times, texts.
struct SortValue {
  enum Kind { Missing = 0, Number = 1, Time = 2, Text = 3 } kind = Missing;
  double num = 0;
  TIMEDATE time{};
  std::string text, folded;  // reading form, and its case folding
};
SortValue SortValueOf(const Value& v);
int CompareSort(const SortValue& a, const SortValue& b);
// A key against an entry's value under the lookup's equality: 0 when it matches,
// otherwise the sort order of key against value.
int CompareKey(const SortValue& key, const SortValue& value, WORD findFlags);

}  // namespace tqnotes::core
