// The job log as the console reads it: the store the engine's settings name,
// opened through the class factory for one read; the runs it records (task
// name and start time of every record) and the log text of one run, split
// into its lines.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "foundation/ctqutils/tqobject.h"
#include "foundation/dilcore/tqdiltypes.h"

class CTQClassFactory;
class CTQDatabase;
class CTQSession;
class CTQTable;
class CTQAccessDef;
class CTQRecordSet;

namespace hostconsole {

// One run of the history list.
class CHistoryEntry : public CTQObject {
 public:
  CHistoryEntry(std::string task, std::string start) : taskName(std::move(task)), startTime(std::move(start)) {}
  std::string taskName;
  std::string startTime;
};

// Splits a text that arrives in pieces into lines. A line ends at CR-LF or
// at a lone LF; each line, an empty one too, becomes an item. A line that
// runs on into the next piece stays one line (its parts are joined), and a
// CR at the end of one piece with the LF at the start of the next is one
// break. Finish hands on the text after the last break when it is not empty.
class LogLineSplitter {
 public:
  explicit LogLineSplitter(std::vector<std::string>& lines) : lines_(lines) {}
  // A piece and its length; -1 (null) and 0 add nothing.
  void Add(const char* piece, long length);
  void Finish();

 private:
  std::vector<std::string>& lines_;
  std::string pending_;
};

// The lines of one whole text (the splitter over a single piece).
std::vector<std::string> SplitLogText(const std::string& text);

struct LogStoreSettings {
  std::string session, root, path, dataSource, login, password;
  TQConnectionType type = TQ_CONN_NONE;
  TQODBCType odbcType = TQ_ODBC_NONE;
};

class CLogStore {
 public:
  CLogStore();
  ~CLogStore();
  CLogStore(const CLogStore&) = delete;
  CLogStore& operator=(const CLogStore&) = delete;

  // 0 when the session and database opened; otherwise -1 with the session's
  // code and text in the error record.
  long Open(const LogStoreSettings& settings);
  void Close();
  bool IsOpen() const { return database_ != nullptr; }
  // "IPM.Post.LogTable" for an Exchange store, "TQLog" for any other.
  const std::string& TableName() const { return table_; }
  static std::string TableNameFor(TQConnectionType type);

  // Every record's task name and start time, in the store's order.
  long ReadHistory(std::vector<std::unique_ptr<CHistoryEntry>>& entries);
  // The log text of the record of that task and start time (an empty name
  // or time selects on the other alone), appended line by line.
  long ReadLogText(const std::string& taskName, const std::string& startTime, std::vector<std::string>& lines);

  CTQErrorInfo& Error() { return error_; }

 private:
  long Table(CTQTable*& table);
  long OpenRows(CTQAccessDef* def, CTQRecordSet*& rs);
  void TakeError(long fallback, const std::string& text);

  std::unique_ptr<CTQClassFactory> factory_;
  CTQSession* session_ = nullptr;
  CTQDatabase* database_ = nullptr;
  std::string table_ = "TQLog";
  CTQErrorInfo error_;
};

}  // namespace hostconsole
