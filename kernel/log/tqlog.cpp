// The job log in memory: messages, statistics, texts, reference count.
#include "kernel/log/tqlog.h"

#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilmaker/tqclassfactory.h"
#include "kernel/log/tqeventreport.h"
#include "kernel/log/tqlogrow.h"
#include "platform/host/host.h"

namespace {

// Keeps a run's messages in memory and copies them to a row of a log table once WriteLogKeys has
// bound the log to a store. Logging takes m_writeLock for the whole call and m_lock only while the
// list changes and a row image is copied out. The row is then written from that image, so a slow
// store holds up other writers but not readers. The locks are taken in that order, m_writeLock
// first; reversing it in one place could deadlock. Without a usable binding the log works in
// memory alone.
const char* const kCountLines[6] = {
    "\r\nNumber of Inserts on %s (source) : ", "\r\nNumber of Deletes on %s (source) : ",
    "\r\nNumber of Updates on %s (source) : ", "\r\nNumber of Inserts on %s (target) : ",
    "\r\nNumber of Deletes on %s (target) : ", "\r\nNumber of Updates on %s (target) : ",
};

// Must stay in the same order as kCountLines, since CountAt serves both tables with one index.
const char* const kHeaderLines[6] = {
    "\r\nNumber of Inserts to source : ", "\r\nNumber of Deletes on source : ",
    "\r\nNumber of Updates on source : ", "\r\nNumber of Inserts to target : ",
    "\r\nNumber of Deletes on target : ", "\r\nNumber of Updates on target : ",
};

// The name goes in by plain replacement of the one placeholder, so a name
// holding '%' stays as it is.
std::string CountLine(const char* format, const std::string& name, TQLong count) {
  std::string line = format;
  // Replaces the first "%s" only. The format must contain one: otherwise find gives npos and
  // replace throws std::out_of_range.
  line.replace(line.find("%s"), 2, name);
  return line + std::to_string(count);
}

// Indexes 0 to 2 are the source's inserts, deletes and updates, 3 to 5 the target's; any other
// index falls to the last case.
TQLong CountAt(const CTQStatistics& s, int i) {
  switch (i) {
    case 0: return s.InsertsOnSource();
    case 1: return s.DeletesOnSource();
    case 2: return s.UpdatesOnSource();
    case 3: return s.InsertsOnTarget();
    case 4: return s.DeletesOnTarget();
    default: return s.UpdatesOnTarget();
  }
}

}  // namespace

// Lets the row writer work with a class factory through the same interface a test can implement.
class CTQLog::FactorySource : public CTQLogAccessSource {
 public:
  explicit FactorySource(CTQClassFactory* factory) : m_factory(factory) {}
  TQLong CreateAccessDef(CTQTable* table, TQAccessType access, CTQAccessDef*& def) override {
    return m_factory->CreateTQAccessDef(table, TQ_ACCESSDEF_STATEMENT, access, nullptr, def);
  }
  void ReleaseAccessDef(CTQAccessDef*& def) override { m_factory->ReleaseTQAccessDef(def); }

 private:
  // Not owned: the factory has to live as long as the log may still write through it.
  CTQClassFactory* m_factory;
};

CTQLog::CTQLog(const std::string& taskName) : m_taskName(taskName) {}

CTQLog::~CTQLog() = default;

long CTQLog::AddRef() { return ++m_references; }

long CTQLog::ReleaseRef() {
  // The count is kept in a local because the members are gone after the delete. Reaching 0 is
  // allowed only for a log made with new.
  long left = --m_references;
  if (left == 0) delete this;
  return left;
}

// The start time is part of the key by which the row is found, so it belongs before WriteLogKeys;
// a change after that makes later updates look for a different row.
void CTQLog::SetStartTime(const std::string& startTime) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_startTime = startTime;
}

void CTQLog::SetEndTime(const std::string& endTime) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_endTime = endTime;
}

std::string CTQLog::GetStartTime() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_startTime;
}

std::string CTQLog::GetEndTime() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_endTime;
}

// Null means that this type of connection has no log table, which the callers treat as "memory
// only", not as an error.
const char* CTQLog::LogTableName(TQConnectionType type) {
  switch (type) {
    case TQ_CONN_ODBC:
    case TQ_CONN_NOTES:
      return "TQLog";
    case TQ_CONN_EXCHANGE:
      return "IPM.Post.LogTable";
    case TQ_CONN_GROUPWISE:
      return "Mail.LogTable";
    default:
      return nullptr;
  }
}

void CTQLog::LogAMessage(TQLogMessageType type, const std::string& text) {
  std::lock_guard<std::mutex> writing(m_writeLock);
  TQLogRowImage image;
  bool write;
  std::string eventText;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Cleared before the check for an empty text, so an ignored message does not leave the
    // previous piece waiting to be written.
    m_currentText.clear();
    if (text.empty()) return;
    std::string line = "\r\n" + tqhost::FormatTimeShort(tqhost::Now()) + " " + text;
    // A task name is the caller's text: its control characters are shown
    // escaped, so it cannot begin a line of the log or the event of its own.
    if (type == TQLOG_CRITICAL) eventText = "Task : " + tqhost::EscapeControls(m_taskName) + "Message : " + line;
    // For an appending store this one line is what gets written; for ODBC, TakeRowImage replaces
    // it with the whole list.
    m_currentText = line;
    m_messages.push_back(std::make_unique<CTQLogMessage>(type, line));
    write = TakeRowImage(image);
  }
  // Reported after m_lock is released, so readers need not wait for the event log, and before the
  // row, so a failing store cannot keep the event back.
  if (type == TQLOG_CRITICAL) TQEventLog(eventText.c_str());
  if (write) RewriteLogRow(image);
}

void CTQLog::LogAMessage(const CTQStatistics& statistics) {
  std::lock_guard<std::mutex> writing(m_writeLock);
  TQLogRowImage image;
  bool write;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Later statistics replace these for the header, while the count lines of earlier ones stay in
    // the message list.
    m_statistics = std::make_unique<CTQLogMessage>(statistics);
    m_currentText.clear();
    for (int i = 0; i < 6; ++i) {
      const std::string& name = i < 3 ? statistics.SourceName() : statistics.TargetName();
      std::string line = CountLine(kCountLines[i], name, CountAt(statistics, i));
      // The six lines are gathered into one piece, so an appending store gets them with a single
      // write.
      m_currentText += line;
      m_messages.push_back(std::make_unique<CTQLogMessage>(TQLOG_STATISTICS, line));
    }
    // Set before the image is taken, so the end time goes out in the same write as the counts.
    m_endTime = tqhost::FormatTimeShort(tqhost::Now());
    write = TakeRowImage(image);
  }
  if (write) RewriteLogRow(image);
}

void CTQLog::AppendMessage(const std::string& text) {
  std::lock_guard<std::mutex> writing(m_writeLock);
  TQLogRowImage image;
  bool write;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The piece joins the message before the row is written, so a store
    // rebuilt from the message list gets it with this write, not the next.
    if (m_messages.empty())
      m_messages.push_back(std::make_unique<CTQLogMessage>(TQLOG_INFORMATION, text));
    else
      m_messages.back()->AppendMessage(text);
    m_currentText = text;
    write = TakeRowImage(image);
  }
  if (write) RewriteLogRow(image);
}

// Unlike the logging calls this returns the result of the write; an unbound log answers 0. What is
// sent is the current piece, or the full list for ODBC.
TQLong CTQLog::WriteCurrentLog() {
  std::lock_guard<std::mutex> writing(m_writeLock);
  TQLogRowImage image;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!TakeRowImage(image)) return 0;
  }
  return RewriteLogRow(image);
}

TQLong CTQLog::WriteLogKeys(TQConnectionType type, CTQClassFactory* factory, CTQDatabase* database) {
  auto owned = factory ? std::make_unique<FactorySource>(factory) : nullptr;
  // Read into a variable first: in the call below, owned may already have been moved from and
  // emptied when another argument is evaluated.
  CTQLogAccessSource* source = owned.get();
  return Bind(type, source, std::move(owned), database);
}

TQLong CTQLog::WriteLogKeys(TQConnectionType type, CTQLogAccessSource* source, CTQDatabase* database) {
  return Bind(type, source, nullptr, database);
}

TQLong CTQLog::Bind(TQConnectionType type, CTQLogAccessSource* source, std::unique_ptr<FactorySource> owned,
                    CTQDatabase* database) {
  std::lock_guard<std::mutex> writing(m_writeLock);
  TQLogRowImage image;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Keeps the adapter alive for as long as m_source points into it. Binding again destroys the
    // previous adapter, and m_source is reset under the same lock, so no write sees the old
    // pointer.
    m_factorySource = std::move(owned);
    m_source = source;
    m_connectionType = type;
    m_database = database;
    m_currentText = "Task : " + tqhost::EscapeControls(m_taskName);
    if (!LogTableName(type) || !m_source || !m_database) return 0;
    // Built here and not by TakeRowImage, which for ODBC would put the message list in place of
    // the task line. The key takes the task name as given; only the body shows it escaped.
    image = TQLogRowImage{type, m_source, m_database, m_taskName, m_startTime, m_endTime, m_currentText};
  }
  return InsertLogRow(image);
}

// The caller must hold m_lock. The image gets its own texts but only pointers to source and
// database, so both must stay valid until the write is done.
bool CTQLog::TakeRowImage(TQLogRowImage& image) {
  if (!LogTableName(m_connectionType) || !m_source || !m_database) return false;
  if (m_connectionType == TQ_CONN_ODBC) {
    // An ODBC row is rewritten whole: it always holds the complete list.
    m_currentText.clear();
    for (const auto& m : m_messages) m_currentText += m->GetMessageA();
  }
  image = TQLogRowImage{m_connectionType, m_source, m_database, m_taskName, m_startTime, m_endTime, m_currentText};
  return true;
}

// Replaces the content of out. The count lines appear in the header only after statistics have
// been logged.
void CTQLog::GetCompleteLog(std::string& out) const {
  std::lock_guard<std::mutex> guard(m_lock);
  out = "Task : " + tqhost::EscapeControls(m_taskName);
  if (m_statistics && m_statistics->GetStatistics()) {
    const CTQStatistics& s = *m_statistics->GetStatistics();
    for (int i = 0; i < 6; ++i) out += kHeaderLines[i] + std::to_string(CountAt(s, i));
  }
  out += "\r\n";
  for (const auto& m : m_messages) out += m->GetMessageA();
}

// Adds copies to the end of out without clearing it, so a reader can pass the number of messages
// it already has as from and collect just the new ones.
void CTQLog::GetLogMessages(int from, std::vector<std::string>& out) const {
  std::lock_guard<std::mutex> guard(m_lock);
  if (from < 0) from = 0;
  for (std::size_t i = static_cast<std::size_t>(from); i < m_messages.size(); ++i)
    out.push_back(m_messages[i]->GetMessageA());
}

int CTQLog::GetMessageCount() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return static_cast<int>(m_messages.size());
}

int CTQLog::GetMessageTypeAt(int i) const {
  std::lock_guard<std::mutex> guard(m_lock);
  // An index outside the list answers 0 instead of reading past it.
  if (i < 0 || i >= static_cast<int>(m_messages.size())) return 0;
  return m_messages[i]->GetMessageType();
}

// Returns a copy made under the lock, which stays valid when new statistics replace the stored
// ones; null before the first statistics.
std::unique_ptr<CTQStatistics> CTQLog::GetStatistics() const {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_statistics || !m_statistics->GetStatistics()) return nullptr;
  return std::make_unique<CTQStatistics>(*m_statistics->GetStatistics());
}
