// One row of the analysis table "TQNotesDBStats": 23 column slots, each an
// owned copy of its value or none (written as NULL).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dbanalysis {

// Value kinds of a column slot: 1 text, 4 and 6 a 32-bit integer, 5 a
// 16-bit integer, 8 a double.
enum ColumnKind : int { kText = 1, kLong = 4, kShort = 5, kULong = 6, kDouble = 8 };

inline constexpr int kStatsColumns = 23;
inline constexpr const char* kStatsTable = "TQNotesDBStats";

// Column indices (from 0), in table order.
enum StatsColumn {
  colNotesServer, colNotesDB, colPrevWeekUses, colPrevWeekReads, colPrevWeekWrites, colPrevMonthUses,
  colPrevMonthReads, colPrevMonthWrites, colNumberDocs, colDBSize, colNumDesignElements,
  colNumFeaturesUnavailable, colNumFeaturesManualConvert, colNumFeaturesAutoConvert, colPercentFeaturesUnavailable,
  colPercentFeaturesManualConvert, colPercentFeaturesAutoConvert, colNotesDBName, colWeightedComplexity, colPriority,
  colManualHours, colAutoHours, colTotalCost,
};

struct StatsColumnDef {
  const char* name;
  int kind;       // as in ColumnKind
  int precision;  // as bound
};
// The 23 columns in table order.
const std::array<StatsColumnDef, kStatsColumns>& StatsColumns();

class CNotesDBStatsRow {
 public:
  // Copies the value: text (kind 1) from a const char*, 4 and 6 from a
  // uint32_t*, 5 from a uint16_t*, 8 from a double*. A null value clears the slot.
  void SetColumn(int column, const void* value, int kind);
  bool Has(int column) const { return column >= 0 && column < kStatsColumns && slots_[column].has_value(); }
  // The stored bytes and their length (0 and null for none).
  const void* Data(int column) const { return Has(column) ? slots_[column]->data() : nullptr; }
  long Length(int column) const { return Has(column) ? long(slots_[column]->size()) : 0; }
  std::string Text(int column) const;
  double Double(int column) const;
  uint32_t ULong(int column) const;
  uint16_t UShort(int column) const;

 private:
  std::array<std::optional<std::vector<char>>, kStatsColumns> slots_;
};

}  // namespace dbanalysis
