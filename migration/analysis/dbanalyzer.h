// The Notes database analysis: for one database or every database of a
// server it records usage figures, the document count and size, and has
// the design inspected feature by feature (each feature converted
// automatically, by hand, or a gap on the target). From the counts come
// percentages, a weighted complexity and a migration priority; one row per
// database goes into the table "TQNotesDBStats" of the ODBC data source
// "TQ Notes DB Analysis Stats". Runs on the caller's (user-interface) thread.
#pragma once
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "migration/analysis/statsrow.h"
#include "migration/analysis/statstable.h"
#include "migration/analysis/workestimate.h"
#include "platform/notes/notesapi.h"

class QWidget;

namespace dbanalysis {

inline constexpr const char* kUsageDatabase = "TQDBUSAG.NSF";
inline constexpr const char* kAnalysisLogFile = "TQNDBAnalysisLog.txt";

// Strings the analysis shows.
inline constexpr int IDS_ANALYSIS_LOG_VIEW = 61220;
inline constexpr int IDS_ANALYSIS_NO_USAGE_VIEW = 61214;
inline constexpr int IDS_ANALYSIS_NO_DESIGN = 61215;
inline constexpr int IDS_ANALYSIS_FAILED = 61216;
inline constexpr int IDS_ANALYSIS_WRITTEN = 61218;
inline constexpr int IDS_ANALYSIS_WRITE_FAILED = 61219;
// Puts the analysis texts into the program's string table.
void LoadAnalysisStrings();

struct AnalysisOptions {
  std::string server;        // "Local" or empty: this computer
  std::string database;      // empty: every database of the server
  bool forms = true, views = true, agents = true, scriptLibraries = true, navigators = true;
  uint16_t gapWeight = 2, manualWeight = 1, autoWeight = 1;
  bool silent = false;       // errors go to the log file instead of message boxes
};

class CNotesDBAnalyzer {
 public:
  // mainWindow parents the messages; progress may be null.
  CNotesDBAnalyzer(QWidget* mainWindow, const AnalysisOptions& options, AnalysisProgress* progress = nullptr);
  ~CNotesDBAnalyzer();
  CNotesDBAnalyzer(const CNotesDBAnalyzer&) = delete;
  CNotesDBAnalyzer& operator=(const CNotesDBAnalyzer&) = delete;

  // The whole run with its progress and closing messages; 1.
  int RunAnalysis();
  // Analyses the current path; non-zero when usage, counting and design all succeeded.
  int AnalyseDatabase();
  // Writes every row into the table in one transaction; 1 written, 0 failed (nothing changed).
  int WriteTable();
  // Column 20 of every row from the run totals.
  void ComputePriorities();

  void SetColumn(int column, const void* value, int kind);
  void LogError(const std::string& text);
  void LogErrorId(int stringId);

  // The design step and its parts (design classification).
  int AnalyseDesign(tqnotes::DBHANDLE db);
  int AnalyseFormDesign(tqnotes::NOTEHANDLE note);
  int AnalyseViewDesign(tqnotes::NOTEHANDLE note);
  int AnalyseAgentDesign(tqnotes::NOTEHANDLE note);

  // The counters of the database being analysed.
  struct Counters {
    uint32_t gaps = 0, manual = 0, automatic = 0;
    double manualHours = 0, autoHours = 0, cost = 0;
    void Gap() { ++gaps; }
    void Manual(int element);
    void Automatic();
    void Add(const Counters& other);
  };
  // The action routine for the CD records of a form's body.
  static tqnotes::STATUS ClassifyFormRecord(const tqnotes::BYTE* record, tqnotes::WORD signature,
                                            tqnotes::DWORD length, void* counters);

  void SetCurrentPath(const std::string& path) { path_ = path; }
  const std::vector<std::unique_ptr<CNotesDBStatsRow>>& Rows() const { return rows_; }
  const Counters& DesignCounters() const { return counters_; }
  std::string LogPath() const;

 private:
  bool Remote() const;
  bool ListDatabases(std::vector<std::string>& paths);
  void OpenUsageSources();
  void CloseUsageSources();
  bool ReadUsage(tqnotes::DBHANDLE db);
  void NotesError(tqnotes::STATUS status);

  QWidget* mainWindow_;
  AnalysisOptions options_;
  AnalysisProgress* progress_;
  std::ofstream log_;
  tqnotes::DBHANDLE usageDb_ = 0, logDb_ = 0;
  tqnotes::HCOLLECTION usageCollection_ = 0;
  std::string path_;
  std::vector<std::unique_ptr<CNotesDBStatsRow>> rows_;
  CNotesDBStatsRow* row_ = nullptr;
  Counters counters_;
  uint32_t usageDatabases_ = 0, usageMonthSum_ = 0;
};

}  // namespace dbanalysis
