// CTQLog: the log of one task run. It keeps the run's messages in memory,
// oldest first, and mirrors them into one row of the log table of the log
// store ("TQLog" for ODBC and Notes stores), found by task name and start
// time.
//
// Threads: the thread that runs the task writes the log while others (the
// engine answering its clients) read it. Every operation takes the log's
// lock, so readers always see whole messages; writes of the row are
// serialised among themselves and do not hold up readers while the store
// is busy.
//
// Sharing: the log is shared by an atomic reference count. It starts at 1
// for its creator; every holder that takes a copy of the pointer calls
// AddRef, and every holder that lets go calls ReleaseRef, which deletes the
// log when the last holder has let go. A reader therefore keeps the log
// alive for as long as it holds its reference. Only logs made with new are
// to be released this way.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ctqutils/tqtypes.h"
#include "foundation/dilcore/tqdiltypes.h"
#include "kernel/log/tqlogmessage.h"

class CTQAccessDef;
class CTQClassFactory;
class CTQDatabase;
class CTQTable;
struct TQLogRowImage;

// Where the writes of a log get their access definitions: the log store's
// class factory, or another driver (tests).
class CTQLogAccessSource {
 public:
  virtual ~CTQLogAccessSource() = default;
  // def stays null when no driver serves the table's store.
  virtual TQLong CreateAccessDef(CTQTable* table, TQAccessType access, CTQAccessDef*& def) = 0;
  virtual void ReleaseAccessDef(CTQAccessDef*& def) = 0;
};

class CTQLog {
 public:
  explicit CTQLog(const std::string& taskName);
  CTQLog(const CTQLog&) = delete;
  CTQLog& operator=(const CTQLog&) = delete;
  ~CTQLog();

  // The reference count (see above). Both answer the new count.
  long AddRef();
  long ReleaseRef();
  int IsReferenced() const { return m_references.load() != 0; }

  const std::string& GetTaskName() const { return m_taskName; }
  void SetStartTime(const std::string& startTime);
  void SetEndTime(const std::string& endTime);
  std::string GetStartTime() const;
  std::string GetEndTime() const;

  // Binds the log to the log store and inserts its row. 0 on success (also
  // when the type names no log table, the database is null or no driver
  // serves the store), otherwise the code of the failing operation; the
  // binding stays either way. factory and database must outlive the log's
  // last write.
  TQLong WriteLogKeys(TQConnectionType type, CTQClassFactory* factory, CTQDatabase* database);
  // The same with another source of access definitions (not owned).
  TQLong WriteLogKeys(TQConnectionType type, CTQLogAccessSource* source, CTQDatabase* database);

  // Adds one line: "\r\n", the local time "%m/%d/%y %H:%M:%S ", the text.
  // An empty text adds nothing. A critical message (type 5) is also
  // reported to the event log. The row is rewritten; its result is not
  // the caller's concern (the message stays in memory either way).
  void LogAMessage(TQLogMessageType type, const std::string& text);
  // Records the run's statistics: six count lines and the end time.
  void LogAMessage(const CTQStatistics& statistics);
  // Continues the newest message with text (a log without messages starts
  // one of type 1 with it) and rewrites the row.
  void AppendMessage(const std::string& text);
  // Rewrites the row. 0 on success or when nothing is stored.
  TQLong WriteCurrentLog();

  // "Task : <name>", the statistics header when statistics were logged,
  // "\r\n", then every message.
  void GetCompleteLog(std::string& out) const;
  // Appends the texts of the messages from index from to the newest.
  void GetLogMessages(int from, std::vector<std::string>& out) const;
  int GetMessageCount() const;
  // Type of message i (0 when there is none).
  int GetMessageTypeAt(int i) const;
  // The copy of the statistics logged last, if any.
  std::unique_ptr<CTQStatistics> GetStatistics() const;

  // The log table of a store of this connection type; null when the type
  // stores nothing.
  static const char* LogTableName(TQConnectionType type);

 private:
  class FactorySource;

  TQLong Bind(TQConnectionType type, CTQLogAccessSource* source, std::unique_ptr<FactorySource> owned,
              CTQDatabase* database);
  // With m_writeLock and m_lock held: what the next write of the row sends;
  // false when the log is not bound to a store that keeps a row.
  bool TakeRowImage(TQLogRowImage& image);

  std::atomic<long> m_references{1};
  const std::string m_taskName;

  mutable std::mutex m_lock;  // everything below
  std::vector<std::unique_ptr<CTQLogMessage>> m_messages;
  std::unique_ptr<CTQLogMessage> m_statistics;
  std::string m_startTime;
  std::string m_endTime;
  std::string m_currentText;
  TQConnectionType m_connectionType = TQ_CONN_NONE;
  CTQLogAccessSource* m_source = nullptr;
  std::unique_ptr<FactorySource> m_factorySource;
  CTQDatabase* m_database = nullptr;

  std::mutex m_writeLock;  // one write of the row at a time, in order
};
