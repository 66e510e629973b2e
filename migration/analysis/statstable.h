// The analysis table's data source: "TQ Notes DB Analysis Stats" is used as
// the user set it up; when it is not defined, an SQLite file under the
// state directory through the SQLite ODBC driver, like the system's other
// default data sources. The table "TQNotesDBStats" is created when the
// data source does not have it.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "migration/analysis/statsrow.h"

namespace dbanalysis {

inline constexpr const char* kStatsDataSource = "TQ Notes DB Analysis Stats";

// What the analysis shows of its progress (the program's progress dialog).
class AnalysisProgress {
 public:
  virtual ~AnalysisProgress() = default;
  virtual void Open(const std::string& caption) = 0;
  virtual void SetRange(int low, int high) = 0;
  virtual void SetPos(int pos) = 0;
  virtual void SetStepText(const std::string& text) = 0;
  virtual void Close() = 0;
};


// Defines the default data source when none of that name exists; false
// (with the reason) when the ini files cannot be written.
bool EnsureStatsDataSource(std::string* error);
// The database file the data source names ("" when it names none).
std::string StatsDatabaseFile();
// Replaces the table's rows with these in one transaction: 1 written, 0
// failed with the table as it was; each failure's text goes to show.
int WriteStatsRows(const std::vector<std::unique_ptr<CNotesDBStatsRow>>& rows, AnalysisProgress* progress,
                   const std::function<void(const std::string&)>& show);
// The statement that creates the table.
std::string CreateStatsTableSql();

}  // namespace dbanalysis
