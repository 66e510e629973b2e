// The analysis run: the list of databases, usage from the server's log or a
// database's own activity, document count and size, priorities, and the
// error log of silent mode.
#include "migration/analysis/dbanalyzer.h"

#include <cstring>
#include <ctime>

#include "migration/analysis/statstable.h"
#include "platform/host/host.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"

using namespace tqnotes;

namespace dbanalysis {

// Runs the analysis on one named database or on the databases listed from a server or this
// computer, and gathers one result row per database that opens. AnalyseDatabase works on path_: it
// appends a row, makes it the target of SetColumn through row_, and fills it from usage, document
// count, size and the design step. ReadUsage also adds to run totals, so ComputePriorities has to
// follow the last database and precede WriteTable. Errors pass through LogError, which chooses
// between the log file and a message box.
void LoadAnalysisStrings() {
  tqui::AppStrings().Add({
      {IDS_ANALYSIS_NO_USAGE_VIEW, "Unable to open a required view to collect Notes Server database usage statistics"},
      {IDS_ANALYSIS_NO_DESIGN, "Unable to read collection for design elements in Notes Database - "},
      {IDS_ANALYSIS_FAILED, "Error encountered while generating Notes Database Analysis Data"},
      {IDS_ANALYSIS_WRITTEN,
       "Notes Database Analysis Data has been written to Access Database \"TQ Notes DB Analysis Stats.MDB\". Do you "
       "want to launch Microsoft Access program to view reports now?"},
      {IDS_ANALYSIS_WRITE_FAILED, "Error encountered while writing data to Microsoft Access Database"},
      {IDS_ANALYSIS_LOG_VIEW,
       "Some errors were encountered during Notes Database Analysis Data generation. Do you want to view the error "
       "log?"},
  });
}

namespace {
std::string StringOr(int id, const char* fallback) {
  std::string s = tqui::LoadString(id);
  return s.empty() ? fallback : s;
}
}  // namespace

// The texts are loaded first because later messages look them up by id. The options are copied, so
// changes the caller makes afterwards do not reach this run; the window and the progress object
// are only pointed to and must outlive the analyzer.
CNotesDBAnalyzer::CNotesDBAnalyzer(QWidget* mainWindow, const AnalysisOptions& options, AnalysisProgress* progress)
    : mainWindow_(mainWindow), options_(options), progress_(progress) {
  LoadAnalysisStrings();
  // Truncating leaves the log with this analyzer's errors alone. Binary mode keeps the "\r\n"
  // written by LogError from being expanded again on Windows.
  if (options_.silent) log_.open(LogPath(), std::ios::out | std::ios::trunc | std::ios::binary);
}

// Usage sources opened by a server run stay open between databases and are released here.
CNotesDBAnalyzer::~CNotesDBAnalyzer() {
  CloseUsageSources();
  if (log_.is_open()) log_.close();
}

std::string CNotesDBAnalyzer::LogPath() const { return tqhost::StatePath(kAnalysisLogFile); }

bool CNotesDBAnalyzer::Remote() const { return !options_.server.empty() && options_.server != "Local"; }

// The element indexes the estimates without a range check, so it must be a valid element constant.
// An element of 2 hours at a rate of 50 adds 1 to manual, 2 to manualHours and 100 to cost.
void CNotesDBAnalyzer::Counters::Manual(int element) {
  const WorkEstimateElement& e = WorkEstimates()[element];
  ++manual;
  manualHours += e.hours;
  cost += e.hours * e.rate;
}

// Automatic conversion has a price too: one fixed estimate goes into autoHours and into the same
// cost total as manual work. Gaps add neither hours nor cost.
void CNotesDBAnalyzer::Counters::Automatic() {
  const WorkEstimateElement& e = WorkEstimates()[kAutoConversionFormField];
  ++automatic;
  autoHours += e.hours;
  cost += e.hours * e.rate;
}

void CNotesDBAnalyzer::Counters::Add(const Counters& o) {
  gaps += o.gaps;
  manual += o.manual;
  automatic += o.automatic;
  manualHours += o.manualHours;
  autoHours += o.autoHours;
  cost += o.cost;
}

// The kind tells the row how to read the untyped pointer, so the two must agree. Until a database
// has been opened there is no row and the value is dropped.
void CNotesDBAnalyzer::SetColumn(int column, const void* value, int kind) {
  if (row_) row_->SetColumn(column, value, kind);
}

void CNotesDBAnalyzer::LogError(const std::string& text) {
  // Without a log to write (silent mode off, or the file could not be made) the user sees the text.
  if (!options_.silent || !log_.is_open()) {
    tqui::ShowMessage(text, tqui::MB_OK, mainWindow_);
    return;
  }
  std::string stamp = tqhost::FormatTime("%m/%d/%y %H:%M:%S ", std::time(nullptr));
  log_ << stamp << text << "\r\n";
  log_.flush();
}

void CNotesDBAnalyzer::LogErrorId(int stringId) { LogError(tqui::LoadString(stringId)); }

// The size passed is one below the buffer's, which keeps a terminating zero. Notes delivers the
// text in LMBCS, hence the conversion before it is shown or logged.
void CNotesDBAnalyzer::NotesError(STATUS status) {
  char text[129] = {0};
  OSLoadString(0, status, text, 128);
  LogError("[Notes Error] " + LmbcsToUtf8(text));
}

int CNotesDBAnalyzer::RunAnalysis() {
  if (progress_) progress_->Open("Notes Database Analysis");
  auto step = [&](const std::string& text) {
    if (progress_) progress_->SetStepText(text);
  };
  auto pos = [&](int p) {
    if (progress_) progress_->SetPos(p);
  };
  bool analysed = false;
  if (!options_.database.empty()) {
    step("Processing " + options_.database);
    pos(0);
    path_ = options_.database;
    // The usage view is not opened for a single database, so ReadUsage takes the database's own
    // activity even on a remote server. If usage or design fails here, the run counts as failed
    // and its row is not written.
    analysed = AnalyseDatabase() != 0;
    pos(100);
    if (analysed) ComputePriorities();
  } else {
    step("Reading List of Databases to Generate Analysis Data");
    pos(0);
    std::vector<std::string> paths;
    if (ListDatabases(paths)) {
      // A readable list is enough for the run to count as analysed. A database that fails later is
      // skipped over, and the rows of the others still reach the table.
      analysed = true;
      if (progress_) progress_->SetRange(0, int(paths.size()));
      if (Remote()) OpenUsageSources();
      for (size_t i = 0; i < paths.size(); ++i) {
        step("Processing " + paths[i]);
        path_ = paths[i];
        AnalyseDatabase();
        pos(int(i));
      }
      ComputePriorities();
    }
  }
  if (progress_) progress_->Close();
  if (!analysed) {
    if (!options_.silent) {
      tqui::ShowMessage(IDS_ANALYSIS_FAILED, tqui::MB_OK, mainWindow_);
    } else if (tqui::ShowMessage(IDS_ANALYSIS_LOG_VIEW, tqui::MB_YESNO | tqui::MB_ICONQUESTION, mainWindow_) ==
               tqui::IDYES) {
      log_.flush();
      tqui::Ui().OpenUrl(mainWindow_, "file://" + LogPath());
    }
  } else if (!rows_.empty()) {
    if (!WriteTable()) {
      tqui::ShowMessage(IDS_ANALYSIS_WRITE_FAILED, tqui::MB_OK, mainWindow_);
    } else if (tqui::ShowMessage(IDS_ANALYSIS_WRITTEN, tqui::MB_YESNO | tqui::MB_ICONQUESTION, mainWindow_) ==
               tqui::IDYES) {
      std::string file = StatsDatabaseFile();
      if (!file.empty()) tqui::Ui().OpenUrl(mainWindow_, "file://" + file);
    }
  }
  return 1;
}

bool CNotesDBAnalyzer::ListDatabases(std::vector<std::string>& paths) {
  std::string dir;
  if (Remote()) {
    char abbreviated[257] = {0};
    WORD len = 0;
    std::string server = Utf8ToLmbcs(options_.server);
    // An abbreviated name is preferred, so CN=Mail/O=Org gives "Mail/Org!!"; if the call fails,
    // the name is used as entered. The "!!" separates server from path in a Notes network path.
    if (DNAbbreviate(0, nullptr, server.c_str(), abbreviated, 256, &len) == NOERROR)
      dir.assign(abbreviated, len);
    else
      dir = server;
    dir += "!!";
  }
  DBHANDLE handle = 0;
  if (STATUS s = NSFDbOpen(dir.c_str(), &handle); s != NOERROR) {
    NotesError(s);
    return false;
  }
  struct Ctx {
    std::vector<std::string>* paths;
  } ctx{&paths};
  STATUS s = NSFSearch(
      handle, 0, nullptr, SEARCH_FILETYPE | SEARCH_SUMMARY, FILE_DBANY | FILE_RECURSE | FILE_NOUPDIRS, nullptr,
      [](void* c, const SEARCH_MATCH*, const void* summary) -> STATUS {
        const BYTE* value = nullptr;
        WORD len = 0, type = 0;
        // An error returned from this routine ends the search and becomes its result, so one entry
        // without a text $Path makes the whole listing fail.
        if (!summary || !NSFLocateSummaryValuePtr(summary, "$Path", &value, &len, &type) || type != TYPE_TEXT)
          return ERR_ITEM_NOT_FOUND;
        // Kept whole: a path cut short names another file, or none.
        static_cast<Ctx*>(c)->paths->push_back(
            LmbcsToUtf8(std::string_view(reinterpret_cast<const char*>(value), len)));
        return NOERROR;
      },
      &ctx, nullptr);
  NSFDbClose(handle);
  if (s != NOERROR) {
    NotesError(s);
    return false;
  }
  return true;
}

// A failure here does not stop the run: usageCollection_ stays 0 and ReadUsage falls back to the
// activity of each database. Handles that did open are kept for CloseUsageSources.
void CNotesDBAnalyzer::OpenUsageSources() {
  if (STATUS s = NSFDbOpen(kUsageDatabase, &usageDb_); s != NOERROR) {
    usageDb_ = 0;
    NotesError(s);
    LogError(std::string("Error opening Notes Database - ") + "\\" + kUsageDatabase + " in current directory");
    return;
  }
  char path[1024] = {0};
  OSPathNetConstruct(nullptr, Utf8ToLmbcs(options_.server).c_str(), "log.nsf", path);
  if (STATUS s = NSFDbOpen(path, &logDb_); s != NOERROR) {
    logDb_ = 0;
    NotesError(s);
    LogError("Error opening Notes Database - " + LmbcsToUtf8(path));
    return;
  }
  NOTEID view = 0;
  // The view's design comes from usageDb_ while the documents it indexes come from the server's
  // logDb_, so both must stay open as long as the collection.
  if (NIFFindDesignNote(usageDb_, "Usage", NOTE_CLASS_VIEW, &view) != NOERROR ||
      NIFOpenCollection(usageDb_, logDb_, view, 0, 0, &usageCollection_, nullptr, nullptr, nullptr, nullptr) !=
          NOERROR) {
    usageCollection_ = 0;
    LogError(StringOr(IDS_ANALYSIS_NO_USAGE_VIEW,
                      "Unable to open a required view to collect Notes Server database usage statistics"));
  }
}

void CNotesDBAnalyzer::CloseUsageSources() {
  // The collection goes first because it depends on both databases. Zeroing the handles afterwards
  // makes a second call harmless.
  if (usageCollection_) NIFCloseCollection(usageCollection_);
  if (logDb_) NSFDbClose(logDb_);
  if (usageDb_) NSFDbClose(usageDb_);
  usageCollection_ = 0;
  logDb_ = usageDb_ = 0;
}

// Columns 3 to 8 from the server's usage view or the database's own activity.
bool CNotesDBAnalyzer::ReadUsage(DBHANDLE db) {
  uint32_t values[6] = {0, 0, 0, 0, 0, 0};
  if (Remote() && usageCollection_) {
    COLLECTIONPOSITION pos{};
    DWORD matches = 0;
    // A path missing from the view leaves the usage columns unset and the database out of the
    // average, so it gets no priority. The caller still goes on to count documents and design.
    if (NIFFindByName(usageCollection_, Utf8ToLmbcs(path_).c_str(), FIND_CASE_INSENSITIVE, &pos, &matches) !=
        NOERROR)
      return false;
    DHANDLE buffer = 0;
    WORD bufLen = 0, signal = 0;
    DWORD skipped = 0, returned = 0;
    // The position found by name is the starting point; skipping 0 and reading 1 returns just that
    // entry.
    if (NIFReadEntries(usageCollection_, &pos, NAVIGATE_CURRENT, 0, NAVIGATE_NEXT, 1, READ_MASK_SUMMARY, &buffer,
                       &bufLen, &skipped, &returned, &signal) != NOERROR ||
        !buffer)
      return false;
    const BYTE* summary = static_cast<const BYTE*>(OSLockObject(buffer));
    static const char* const names[6] = {"WeekUses",  "WeekReads",  "WeekWrites",
                                         "MonthUses", "MonthReads", "MonthWrites"};
    for (int i = 0; i < 6 && summary && returned && bufLen >= 2; ++i) {
      const BYTE* value = nullptr;
      WORD len = 0, type = 0;
      if (NSFLocateSummaryValuePtr(summary, names[i], &value, &len, &type) && type == TYPE_NUMBER &&
          len >= sizeof(double)) {
        double d = 0;
        // Copied rather than cast, since a summary value need not be aligned for a double. The
        // range test comes before the conversion because an out-of-range one is undefined: 12.7
        // becomes 12, while negative values and NaN become 0.
        std::memcpy(&d, value, sizeof d);
        values[i] = d > 0 && d < 4294967296.0 ? uint32_t(d) : 0;
      }
    }
    if (summary) OSUnlockObject(buffer);
    OSMemFree(buffer);
  } else {
    DBACTIVITY activity{};
    DHANDLE users = 0;
    WORD count = 0;
    // If the activity cannot be read, the six zeros stand and the database still counts towards
    // the average.
    if (NSFDbGetUserActivity(db, 0, &activity, &users, &count) == NOERROR) {
      values[0] = activity.PrevWeekUses;
      values[1] = activity.PrevWeekReads;
      values[2] = activity.PrevWeekWrites;
      values[3] = activity.PrevMonthUses;
      values[4] = activity.PrevMonthReads;
      values[5] = activity.PrevMonthWrites;
    }
    if (users) OSMemFree(users);
  }
  // The order of values must match the six consecutive columns from colPrevWeekUses; index 3, the
  // month's uses, also feeds the average.
  for (int i = 0; i < 6; ++i) SetColumn(colPrevWeekUses + i, &values[i], kULong);
  ++usageDatabases_;
  usageMonthSum_ += values[3];
  return true;
}

int CNotesDBAnalyzer::AnalyseDatabase() {
  std::string path = Utf8ToLmbcs(path_);
  if (Remote()) {
    char full[1024] = {0};
    // A network path longer than the call's limit is put together here, so
    // a long path opens its own database rather than none.
    if (OSPathNetConstruct(nullptr, Utf8ToLmbcs(options_.server).c_str(), path.c_str(), full) == NOERROR)
      path = full;
    else
      path = Utf8ToLmbcs(options_.server) + "!!" + path;
  }
  DBHANDLE db = 0;
  if (STATUS s = NSFDbOpen(path.c_str(), &db); s != NOERROR) {
    NotesError(s);
    LogError("Error opening Notes Database - " + path_);
    return 0;
  }
  // The row is added before anything is read, so partial results are kept. Rows are held by
  // pointer, which keeps row_ valid when the vector grows.
  rows_.push_back(std::make_unique<CNotesDBStatsRow>());
  row_ = rows_.back().get();
  SetColumn(colNotesServer, options_.server.c_str(), kText);
  SetColumn(colNotesDB, path_.c_str(), kText);
  char info[NSF_INFO_SIZE + 1] = {0};
  std::string title;
  if (NSFDbInfoGet(db, info) == NOERROR) {
    char buf[129] = {0};
    NSFDbInfoParse(info, INFOPARSE_TITLE, buf, 128);
    title = LmbcsToUtf8(buf);
  }
  // At most 128 characters, cut at a character boundary.
  size_t chars = 0, at = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are stepped over with it: the three
  // bytes 6E C3 A9 count as two characters.
  while (at < title.size() && chars < 128) {
    ++chars;
    ++at;
    while (at < title.size() && (static_cast<unsigned char>(title[at]) & 0xC0) == 0x80) ++at;
  }
  title.resize(at);
  SetColumn(colNotesDBName, title.c_str(), kText);

  bool ok = ReadUsage(db);

  uint32_t docs = 0;
  TIMEDATE wildcard{}, until{};
  // A wildcard time as the starting point selects documents whatever their modification date, so
  // the table's size is the document count. It stays 0 if the call fails.
  TimeConstant(TIMEDATE_WILDCARD, &wildcard);
  DHANDLE table = 0;
  if (NSFDbGetModifiedNoteTable(db, NOTE_CLASS_DOCUMENT, wildcard, &until, &table) == NOERROR && table) {
    docs = IDEntries(table);
    IDDestroyTable(table);
  }
  SetColumn(colNumberDocs, &docs, kULong);
  DWORD allocated = 0, freeBytes = 0;
  NSFDbSpaceUsage(db, &allocated, &freeBytes);
  uint32_t size = allocated + freeBytes;
  SetColumn(colDBSize, &size, kULong);

  int design = AnalyseDesign(db);
  NSFDbClose(db);
  return ok && design ? 1 : 0;
}

int CNotesDBAnalyzer::WriteTable() {
  // Write errors appear as message boxes even in silent mode.
  return WriteStatsRows(rows_, progress_, [this](const std::string& text) {
    tqui::ShowMessage(text, tqui::MB_OK, mainWindow_);
  });
}

void CNotesDBAnalyzer::ComputePriorities() {
  // Without usage there is no average to compare with, and this also prevents a division by zero;
  // priorities then stay unset.
  if (!usageDatabases_ || !usageMonthSum_) return;
  uint32_t average = usageMonthSum_ / usageDatabases_;
  // This is half the complexity of a database made up of gaps alone. With weights 1 and 2 such a
  // database scores 300, so the threshold is 150.
  double threshold = (double(options_.autoWeight) + double(options_.gapWeight)) * 50.0;
  for (auto& row : rows_) {
    if (!row->Has(colWeightedComplexity) || !row->Has(colPrevMonthUses)) continue;
    bool busy = row->ULong(colPrevMonthUses) >= average;
    // Priorities 1 and 2 go to simple databases, 3 and 4 to complex ones, the busy one first in
    // each pair. With threshold 150 and average 100, complexity 90 with 120 uses gives 1, and
    // complexity 180 with 40 uses gives 4.
    uint16_t priority = row->Double(colWeightedComplexity) < threshold ? (busy ? 1 : 2) : (busy ? 3 : 4);
    row->SetColumn(colPriority, &priority, kShort);
  }
}

}  // namespace dbanalysis
