// The analysis table's columns and the row's value slots.
#include "migration/analysis/statsrow.h"

#include <cstring>

namespace dbanalysis {

// Entry order must match the StatsColumn enum, because a row keeps its values by index and the
// writer takes the name and type from the entry at that index: colDBSize is 9, and entry 9 is
// "DBSize". A column added to one has to be added to the other at the same place.
const std::array<StatsColumnDef, kStatsColumns>& StatsColumns() {
  static const std::array<StatsColumnDef, kStatsColumns> columns{{
      {"NotesServer", kText, 64},
      {"NotesDB", kText, 128},
      {"PrevWeekUses", kULong, 4},
      {"PrevWeekReads", kULong, 4},
      {"PrevWeekWrites", kULong, 4},
      {"PrevMonthUses", kULong, 4},
      {"PrevMonthReads", kULong, 4},
      {"PrevMonthWrites", kULong, 4},
      {"NumberDocs", kULong, 4},
      {"DBSize", kULong, 4},
      {"NumDesignElements", kULong, 4},
      {"NumFeaturesUnavailable", kULong, 4},
      {"NumFeaturesManualConvert", kULong, 4},
      {"NumFeaturesAutoConvert", kULong, 4},
      {"PercentFeaturesUnavailable", kDouble, 4},
      {"PercentFeaturesManualConvert", kDouble, 4},
      {"PercentFeaturesAutoConvert", kDouble, 4},
      {"NotesDBName", kText, 128},
      {"WeightedComplexity", kDouble, 4},
      {"Priority", kShort, 2},
      {"ManualHours", kDouble, 8},
      {"AutoHours", kDouble, 8},
      {"TotalCost", kDouble, 8},
  }};
  return columns;
}

// The kind passed here, not the column's own, sets how many bytes are copied. The number getters
// compare that size with their own type, so a value stored as kShort (2 bytes) reads as 0 through
// ULong (4 bytes).
void CNotesDBStatsRow::SetColumn(int column, const void* value, int kind) {
  if (column < 0 || column >= kStatsColumns) return;
  if (!value) {
    slots_[column].reset();
    return;
  }
  size_t n = 0;
  switch (kind) {
    // The terminator is left out. A text of length 0 still fills the slot, so Has is true for it,
    // unlike after a null value.
    case kText: n = std::strlen(static_cast<const char*>(value)); break;
    case kLong:
    case kULong: n = 4; break;
    case kShort: n = 2; break;
    case kDouble: n = 8; break;
    // An unknown kind leaves the slot's earlier value in place.
    default: return;
  }
  const char* p = static_cast<const char*>(value);
  slots_[column].emplace(p, p + n);
}

std::string CNotesDBStatsRow::Text(int column) const {
  return Has(column) ? std::string(slots_[column]->begin(), slots_[column]->end()) : std::string();
}

double CNotesDBStatsRow::Double(int column) const {
  double d = 0;
  if (Has(column) && slots_[column]->size() == sizeof d) std::memcpy(&d, slots_[column]->data(), sizeof d);
  return d;
}

uint32_t CNotesDBStatsRow::ULong(int column) const {
  uint32_t v = 0;
  if (Has(column) && slots_[column]->size() == sizeof v) std::memcpy(&v, slots_[column]->data(), sizeof v);
  return v;
}

uint16_t CNotesDBStatsRow::UShort(int column) const {
  uint16_t v = 0;
  if (Has(column) && slots_[column]->size() == sizeof v) std::memcpy(&v, slots_[column]->data(), sizeof v);
  return v;
}

}  // namespace dbanalysis
