// The event log over one SQLite file per state home, and TQEvent.Log.
#include "platform/eventlog/eventlog.h"

#include <sqlite3.h>
#include <syslog.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <unordered_set>

#include "platform/host/host.h"
#include "platform/host/sqliteconnection.h"

namespace {

// Stores events in SQLite behind Win32-shaped handles, with rate limiting and a plain text line
// writer beside it. RegisterEventSource takes a Store from the cache in CurrentStore and puts a
// handle in g_sources; ReportEvent looks the handle up there, passes the event to Insert and, once
// it is stored, to the system log. Readers share the cached stores but do not create a missing
// file. g_mu guards the store cache and the handle set and is taken before a store's own mutex,
// not after it. Report wraps register, report and deregister, and ReportLimited asks Limit first
// whether to write at all.
std::mutex g_retentionMu;
tqevent::Retention g_retention;

// Returns a copy, so a trim works with one consistent set of limits while SetRetention may already
// be storing another.
tqevent::Retention CurrentRetention() {
  std::lock_guard lock(g_retentionMu);
  return g_retention;
}

// Folds only ASCII letters and leaves other bytes alone. The result is stored in the fold column
// and compared by ReadEvents and Prune, so a change to the folding would no longer match rows
// already written.
std::string Fold(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Lays out the event table.
bool LayOutEventLog(tqhost::SqliteConnection& c) {
  // AUTOINCREMENT keeps record numbers growing even after events are deleted, which readers that
  // continue from afterRecord rely on. The index on (fold, record) serves the per-source lookups
  // in Prune and the source filter in ReadEvents.
  return c.Raw("CREATE TABLE IF NOT EXISTS events("
                   " record INTEGER PRIMARY KEY AUTOINCREMENT,"
                   " generated INTEGER NOT NULL,"
                   " computer TEXT NOT NULL,"
                   " source TEXT NOT NULL,"
                   " fold TEXT NOT NULL,"
                   " type INTEGER NOT NULL,"
                   " category INTEGER NOT NULL,"
                   " event_id INTEGER NOT NULL,"
                   " nstrings INTEGER NOT NULL,"
                   " strings BLOB NOT NULL,"
                   " data BLOB NOT NULL,"
                   " pid INTEGER NOT NULL)") &&
         c.Raw("CREATE INDEX IF NOT EXISTS events_by_source ON events(fold, record)");
}

// One event log file. The connection is closed around every fork() (neither
// side of a fork may use the other's connection).
class Store : public tqhost::SqliteConnection {
 public:
  // The mutex below must be held for any use of the connection, from Ready() until the last
  // statement is finalized.
  explicit Store(std::string path) : SqliteConnection(std::move(path), LayOutEventLog) {}
  std::mutex mu;
};

std::mutex g_mu;
// Keyed by file path and guarded by g_mu. It is allocated with new and not deleted, so reports
// made during static destruction and the fork handlers still find it.
std::map<std::string, std::shared_ptr<Store>>* g_stores = new std::map<std::string, std::shared_ptr<Store>>();

// Takes the locks in the same order as CurrentStore, g_mu and then each store, so a fork cannot
// deadlock with a report under way. They stay locked across the fork, so no thread can open a
// connection between Close() and the fork itself.
void AtForkPrepare() {
  g_mu.lock();
  for (auto& [path, store] : *g_stores) {
    store->mu.lock();
    store->Close();
  }
}
void AtForkParent() {
  for (auto& [path, store] : *g_stores) store->mu.unlock();
  g_mu.unlock();
}
// The child's only thread is the copy of the one that locked the mutexes in AtForkPrepare, so it
// can unlock them just as the parent does.
void AtForkChild() { AtForkParent(); }
const bool g_atfork = [] {
  pthread_atfork(AtForkPrepare, AtForkParent, AtForkChild);
  return true;
}();

// The store of the current state home; create says whether a missing file
// may be made (readers do not make one).
std::shared_ptr<Store> CurrentStore(bool create) {
  // The path is worked out on each call, so a process that switches its state home gets another
  // store from then on.
  std::string path = tqevent::StorePath();
  // Held while the store is opened too, so two threads asking for the same path cannot end up with
  // two stores.
  std::lock_guard<std::mutex> lock(g_mu);
  auto it = g_stores->find(path);
  if (it != g_stores->end()) return it->second;
  if (!create && ::access(path.c_str(), F_OK) != 0) return nullptr;
  auto store = std::make_shared<Store>(path);
  {
    std::lock_guard<std::mutex> storeLock(store->mu);
    // A store that fails to open is not put in the map, so the next call tries again.
    if (!store->Ready()) return nullptr;
  }
  (*g_stores)[path] = store;
  return store;
}

}  // namespace

// What a HANDLE points to. The shared pointer keeps the store alive for this handle even after
// ReleaseStores has emptied the cache.
struct TQEventSource {
  std::string source;
  std::shared_ptr<Store> store;
};

namespace {

// The open handles, guarded by g_mu. Looking a pointer up here tells whether a handle is valid
// without reading the memory behind it, which may already be freed.
std::unordered_set<const TQEventSource*>* g_sources = new std::unordered_set<const TQEventSource*>();

// Strips leading backslashes and compares without case, so "\\NAME", "NAME" and "name" are the
// same server. A name made of backslashes only ends up empty and counts as local.
bool IsLocalServer(const char* server) {
  if (!server || !*server) return true;
  std::string s(server);
  while (!s.empty() && s.front() == '\\') s.erase(s.begin());
  std::string f = Fold(s);
  return f.empty() || f == "." || f == "localhost" || f == Fold(tqhost::ComputerName()) ||
         f == Fold(tqhost::HostName());
}

// The blob pointer is fetched before the byte count, the order SQLite asks for. The explicit
// length matters because the strings column holds zero bytes, and a zero-length blob comes back as
// a null pointer.
std::string Text(sqlite3_stmt* st, int col) {
  const void* p = sqlite3_column_blob(st, col);
  int n = sqlite3_column_bytes(st, col);
  return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

// Trims every source to its share, then the whole log to its size, taking
// the oldest events of the sources that hold more than the reserve.
void Prune(Store& s, const tqevent::Retention& keep) {
  // The newest record of each source that lies beyond its newest n events.
  auto cutoffs = [](std::int64_t n) {
    // OFFSET n on a descending list skips the newest n, so last is the newest record to drop. With
    // n = 200 and 210 events it is the 201st newest, and the ten records up to it qualify. A
    // source with n events or fewer gets NULL, which matches no record.
    return "WITH cut AS (SELECT fold, (SELECT i.record FROM events i WHERE i.fold = d.fold ORDER BY i.record DESC"
           " LIMIT 1 OFFSET " + std::to_string(n) + ") AS last FROM (SELECT DISTINCT fold FROM events) d) ";
  };
  // The caller must hold the store's mutex. This first pass leaves each source at most perSource
  // events.
  s.Exec(("DELETE FROM events WHERE record IN (" + cutoffs(keep.perSource) +
          "SELECT e.record FROM events e JOIN cut ON e.fold = cut.fold AND e.record <= cut.last)")
             .c_str());
  // Only events beyond a source's newest reserve are candidates, and the oldest go first, just as
  // many as the log exceeds total: 310 events with a total of 300 lose at most ten. When many
  // sources sit at their reserve, the log can stay above total.
  s.Exec(("DELETE FROM events WHERE record IN (" + cutoffs(keep.reserve) +
          "SELECT e.record FROM events e JOIN cut ON e.fold = cut.fold AND e.record <= cut.last"
          " ORDER BY e.record LIMIT max(0, (SELECT count(*) FROM events) - " + std::to_string(keep.total) + "))")
             .c_str());
}

bool Insert(Store& s, const std::string& source, WORD type, WORD category, DWORD id,
            const std::vector<std::string>& strings, const void* data, std::size_t dataSize) {
  // Each string gets a closing zero byte, and the count is stored beside the blob. {"a", ""}
  // becomes "a\0\0" with count 2; the count alone tells no strings at all from strings lost to an
  // empty blob.
  std::string joined;
  for (const auto& t : strings) {
    joined += t;
    joined += '\0';
  }
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.Ready()) return false;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(s.db(),
                         "INSERT INTO events(generated, computer, source, fold, type, category, event_id, nstrings,"
                         " strings, data, pid) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                         -1, &st, nullptr) != SQLITE_OK)
    return false;
  std::string computer = tqhost::ComputerName();
  std::string fold = Fold(source);
  sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(std::time(nullptr)));
  sqlite3_bind_text(st, 2, computer.data(), static_cast<int>(computer.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 3, source.data(), static_cast<int>(source.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 4, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(st, 5, type);
  sqlite3_bind_int(st, 6, category);
  // Bound as 64 bits because identifiers such as 0xC00007D1 do not fit a signed 32-bit integer.
  sqlite3_bind_int64(st, 7, id);
  sqlite3_bind_int64(st, 8, static_cast<sqlite3_int64>(strings.size()));
  sqlite3_bind_blob(st, 9, joined.data(), static_cast<int>(joined.size()), SQLITE_TRANSIENT);
  // A null pointer would bind SQL NULL, which the NOT NULL column refuses, so an event without
  // data binds an empty literal of length zero.
  sqlite3_bind_blob(st, 10, dataSize ? data : "", static_cast<int>(dataSize), SQLITE_TRANSIENT);
  sqlite3_bind_int64(st, 11, static_cast<sqlite3_int64>(::getpid()));
  bool ok = sqlite3_step(st) == SQLITE_DONE;
  sqlite3_finalize(st);
  if (!ok) return false;
  // The row id belongs to the connection, so it must be read before the store's mutex is released
  // and another thread inserts.
  std::int64_t record = sqlite3_last_insert_rowid(s.db());
  tqevent::Retention keep = CurrentRetention();
  // Record numbers are shared by all processes on the file, so whichever one writes a multiple of
  // pruneEvery does the trimming. Zero or less turns trimming off and also keeps the modulo from
  // dividing by zero. The outcome of the trim does not change the answer for the event.
  if (keep.pruneEvery > 0 && record % keep.pruneEvery == 0) Prune(s, keep);
  // Off when the variable is unset, empty or starts with '0'. The copy leaves out computer, data
  // and process id, which FormatEvent does not print.
  if (const char* echo = std::getenv("TQ_EVENTLOG_ECHO"); echo && *echo && *echo != '0') {
    tqevent::EventRecord e;
    e.recordNumber = record;
    e.timeGenerated = std::time(nullptr);
    e.source = source;
    e.type = type;
    e.category = category;
    e.eventId = id;
    e.strings = strings;
    std::fprintf(stderr, "event: %s\n", tqevent::FormatEvent(e).c_str());
  }
  return true;
}

}  // namespace

// Checks the server, then the source name, then the store, so a refused call creates no log file.
// The handle belongs to the caller until DeregisterEventSource.
HANDLE RegisterEventSource(const char* lpUNCServerName, const char* lpSourceName) {
  if (!IsLocalServer(lpUNCServerName)) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return nullptr;
  }
  if (!lpSourceName || !*lpSourceName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto store = CurrentStore(true);
  if (!store) {
    SetLastError(ERROR_CANTOPEN);
    return nullptr;
  }
  auto* h = new TQEventSource{lpSourceName, store};
  // Taken only now because CurrentStore locks the same non-recursive mutex.
  std::lock_guard<std::mutex> lock(g_mu);
  g_sources->insert(h);
  return h;
}

namespace {

// Every event also goes to the system log, under its source as identity, so
// the machine's own log tools see the system's events.
void ToSystemLog(const std::string& source, WORD type, DWORD eventId, const std::vector<std::string>& strings) {
  // Types other than error and warning, audit failures included, go out at info level.
  int priority = type == EVENTLOG_ERROR_TYPE ? LOG_ERR : type == EVENTLOG_WARNING_TYPE ? LOG_WARNING : LOG_INFO;
  std::string text;
  for (const std::string& piece : strings) {
    if (!text.empty()) text += " | ";
    text += piece;
  }
  // Keeps one event on one line of the system log; a "\r\n" turns into two blanks.
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  static std::mutex identityMu;  // openlog keeps the identity pointer
  // Held from openlog to closelog, so no other thread can swap the identity before this message is
  // sent.
  std::lock_guard<std::mutex> lock(identityMu);
  openlog(source.c_str(), LOG_PID, LOG_DAEMON);
  syslog(priority, "event 0x%08X: %s", static_cast<unsigned>(eventId), text.c_str());
  closelog();
}

}  // namespace

bool ReportEvent(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid, WORD wNumStrings,
                 DWORD dwDataSize, const char* const* lpStrings, const void* lpRawData) {
  auto* h = static_cast<TQEventSource*>(hEventLog);
  std::shared_ptr<Store> store;
  std::string source;
  {
    // Store and source are copied under the lock, so another thread may deregister the handle
    // meanwhile. The lock ends before the database work and does not hold up other handles.
    std::lock_guard<std::mutex> lock(g_mu);
    if (!h || !g_sources->count(h)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    store = h->store;
    source = h->source;
  }
  // A null array is accepted only with a count of zero.
  if ((wNumStrings && !lpStrings) || (dwDataSize && !lpRawData)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::vector<std::string> strings;
  for (WORD i = 0; i < wNumStrings; ++i) strings.emplace_back(lpStrings[i] ? lpStrings[i] : "");
  // An event that could not be stored is not sent to the system log either.
  if (!Insert(*store, source, wType, wCategory, dwEventID, strings, lpRawData, dwDataSize)) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  ToSystemLog(source, wType, dwEventID, strings);
  return true;
}

bool DeregisterEventSource(HANDLE hEventLog) {
  auto* h = static_cast<TQEventSource*>(hEventLog);
  {
    std::lock_guard<std::mutex> lock(g_mu);
    // Erasing decides who owns the pointer: of two threads closing the same handle only one gets
    // past here, so it is deleted once.
    if (!h || !g_sources->erase(h)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
  }
  delete h;
  return true;
}

namespace tqevent {

std::string StorePath() { return tqhost::StatePath("eventlog.db"); }

void ReleaseStores() {
  std::map<std::string, std::shared_ptr<Store>> released;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    // The swap leaves an empty map, so the next CurrentStore call builds a new Store.
    released.swap(*g_stores);
  }
  // The stores close here, outside the lock, unless a handle still holds one.
}

std::string EventFilePath() { return tqhost::StatePath("TQEvent.Log"); }

// Selects newest first so that LIMIT keeps the newest events, then reverses them. With events 1,
// 2, 3 and newest = 2 the query yields 3, 2 and the caller gets 2, 3.
std::vector<EventRecord> ReadEvents(const EventFilter& filter) {
  std::vector<EventRecord> out;
  auto store = CurrentStore(false);
  if (!store) return out;
  std::string sql =
      "SELECT record, generated, computer, source, type, category, event_id, nstrings, strings, data, pid"
      " FROM events WHERE record > ?1";
  // The placeholders are numbered, so ?3 keeps its index when the source clause is left out. Each
  // bind below must stand under the same condition as its clause.
  if (!filter.source.empty()) sql += " AND fold = ?2";
  if (filter.type) sql += " AND type = ?3";
  sql += " ORDER BY record DESC";
  if (filter.newest) sql += " LIMIT " + std::to_string(filter.newest);
  std::lock_guard<std::mutex> lock(store->mu);
  if (!store->Ready()) return out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(store->db(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return out;
  std::string fold = Fold(filter.source);
  sqlite3_bind_int64(st, 1, filter.afterRecord);
  if (!filter.source.empty()) sqlite3_bind_text(st, 2, fold.data(), static_cast<int>(fold.size()), SQLITE_TRANSIENT);
  if (filter.type) sqlite3_bind_int(st, 3, filter.type);
  while (sqlite3_step(st) == SQLITE_ROW) {
    EventRecord e;
    e.recordNumber = sqlite3_column_int64(st, 0);
    e.timeGenerated = static_cast<std::time_t>(sqlite3_column_int64(st, 1));
    e.computer = Text(st, 2);
    e.source = Text(st, 3);
    e.type = static_cast<WORD>(sqlite3_column_int(st, 4));
    e.category = static_cast<WORD>(sqlite3_column_int(st, 5));
    e.eventId = static_cast<DWORD>(sqlite3_column_int64(st, 6));
    std::int64_t n = sqlite3_column_int64(st, 7);
    std::string joined = Text(st, 8);
    std::size_t start = 0;
    // Driven by the stored count, not by the blob's length. "a\0\0" with count 2 gives "a" from
    // offset 0 and an empty string from offset 2.
    for (std::int64_t i = 0; i < n; ++i) {
      std::size_t end = joined.find('\0', start);
      if (end == std::string::npos) end = joined.size();
      e.strings.push_back(joined.substr(start, end - start));
      start = end + 1;
    }
    std::string data = Text(st, 9);
    e.data.assign(data.begin(), data.end());
    e.processId = static_cast<long>(sqlite3_column_int64(st, 10));
    out.push_back(std::move(e));
  }
  sqlite3_finalize(st);
  std::reverse(out.begin(), out.end());
  return out;
}

// Answers 0 after ClearEvents, although the next event goes on from the old numbering.
std::int64_t LastRecordNumber() {
  auto store = CurrentStore(false);
  if (!store) return 0;
  std::lock_guard<std::mutex> lock(store->mu);
  if (!store->Ready()) return 0;
  sqlite3_stmt* st = nullptr;
  // max() over an empty table still returns one row, holding NULL; coalesce turns it into 0.
  if (sqlite3_prepare_v2(store->db(), "SELECT coalesce(max(record), 0) FROM events", -1, &st, nullptr) != SQLITE_OK)
    return 0;
  std::int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
  sqlite3_finalize(st);
  return n;
}

bool ClearEvents() {
  auto store = CurrentStore(false);
  if (!store) return true;  // nothing to clear
  std::lock_guard<std::mutex> lock(store->mu);
  return store->Exec("DELETE FROM events");
}

std::string TypeName(WORD type) {
  switch (type) {
    case EVENTLOG_SUCCESS: return "Success";
    case EVENTLOG_ERROR_TYPE: return "Error";
    case EVENTLOG_WARNING_TYPE: return "Warning";
    case EVENTLOG_INFORMATION_TYPE: return "Information";
    case EVENTLOG_AUDIT_SUCCESS: return "Audit Success";
    case EVENTLOG_AUDIT_FAILURE: return "Audit Failure";
    default: return std::to_string(type);
  }
}

// The line has no line end of its own; the caller adds one.
std::string FormatEvent(const EventRecord& e) {
  char id[16];
  std::snprintf(id, sizeof id, "0x%08X", e.eventId);
  std::string line = tqhost::FormatTimeShort(e.timeGenerated) + " " + TypeName(e.type) + " " +
                     tqhost::EscapeControls(e.source) + " " + id + " cat " + std::to_string(e.category) + ":";
  for (std::size_t i = 0; i < e.strings.size(); ++i) line += (i ? " | " : " ") + tqhost::EscapeControls(e.strings[i]);
  return line;
}

bool Report(const std::string& source, WORD type, WORD category, DWORD eventId,
            const std::vector<std::string>& strings, const std::vector<unsigned char>& data) {
  HANDLE h = RegisterEventSource(nullptr, source.c_str());
  if (!h) return false;
  // The pointers borrow from strings, which outlives the call. As C strings they end at a zero
  // byte, so no stored string can contain the separator Insert uses.
  std::vector<const char*> ptrs;
  for (const auto& s : strings) ptrs.push_back(s.c_str());
  bool ok = ReportEvent(h, type, category, eventId, nullptr, static_cast<WORD>(ptrs.size()),
                        static_cast<DWORD>(data.size()), ptrs.data(), data.empty() ? nullptr : data.data());
  DeregisterEventSource(h);
  return ok;
}

bool AppendEventFile(const std::string& text, std::time_t when) {
  // Splits the text into a body, which is escaped, and its trailing line ends, which are kept.
  // "Started\n" is written as "Started", its own "\n" and then "\r\n"; a text of line ends only
  // has an empty body.
  std::size_t body = text.find_last_not_of("\r\n");
  body = body == std::string::npos ? 0 : body + 1;
  std::string line = tqhost::FormatTimeShort(when) + "  " + tqhost::EscapeControls(text.substr(0, body)) +
                     text.substr(body) + "\r\n";
  // O_APPEND makes each write land at the current end of the file, whichever process wrote last.
  int fd = ::open(EventFilePath().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (fd < 0) return false;
  const char* p = line.data();
  std::size_t left = line.size();
  bool ok = true;
  // Goes on after a short write and retries one interrupted by a signal.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
  return ok;
}

bool AppendEventFile(const std::string& text) { return AppendEventFile(text, std::time(nullptr)); }

namespace {

// State of one source and kind since its last written event. The steady clock keeps the window's
// length unaffected when the system time is set.
struct LimitWindow {
  std::chrono::steady_clock::time_point start;
  long suppressed = 0;
  std::string lastText;
  WORD type = 0;
  WORD category = 0;
  DWORD eventId = 0;
};

std::mutex g_limitMu;
int g_limitSeconds = 60;
std::map<std::pair<std::string, std::string>, LimitWindow>* g_windows =
    new std::map<std::pair<std::string, std::string>, LimitWindow>();

std::string Summary(const LimitWindow& w) {
  return std::to_string(w.suppressed) + " more in the last minute: " + w.lastText;
}

}  // namespace

void SetLimitWindow(int seconds) {
  std::lock_guard lock(g_limitMu);
  g_limitSeconds = std::max(1, seconds);
}

// Applies to this process only; others on the same file trim by their own values.
void SetRetention(const Retention& r) {
  std::lock_guard lock(g_retentionMu);
  g_retention = r;
}

// The first text opens a window and is written; later ones inside it only raise the count and
// replace lastText. Fifty calls within the window give one write and a count of 49, and the first
// call after it returns the summary "49 more ..." together with write = true. The length is
// compared on each call, so SetLimitWindow also affects windows already open.
LimitDecision Limit(const std::string& source, const std::string& kind, const std::string& text) {
  auto now = std::chrono::steady_clock::now();
  LimitDecision d;
  std::lock_guard lock(g_limitMu);
  auto key = std::make_pair(source, kind);
  auto it = g_windows->find(key);
  if (it != g_windows->end() && now - it->second.start < std::chrono::seconds(g_limitSeconds)) {
    ++it->second.suppressed;
    it->second.lastText = text;
    return d;
  }
  // Must come before the assignment below, which starts the new window with a count of zero.
  if (it != g_windows->end() && it->second.suppressed > 0) d.summary = Summary(it->second);
  (*g_windows)[key] = LimitWindow{now, 0, text, 0, 0, 0};
  d.write = true;
  return d;
}

// Returns true for an event that was only counted; otherwise the result is that of the event
// itself, not of the summary before it.
bool ReportLimited(const std::string& source, const std::string& kind, WORD type, WORD category, DWORD eventId,
                   const std::string& text) {
  LimitDecision d = Limit(source, kind, text);
  {
    // The window remembers how its events are reported, for FlushLimitedReports.
    std::lock_guard lock(g_limitMu);
    // Limit has released the lock by now, so it is taken again for the entry Limit has just made
    // or updated.
    LimitWindow& w = (*g_windows)[std::make_pair(source, kind)];
    w.type = type;
    w.category = category;
    w.eventId = eventId;
  }
  if (!d.write) return true;
  // Written first, so its record number lies before that of the event that opened the new window.
  if (!d.summary.empty()) Report(source, type, category, eventId, {d.summary});
  return Report(source, type, category, eventId, {text});
}

void FlushLimitedReports() {
  std::vector<std::pair<std::string, LimitWindow>> pending;
  {
    // Copies are collected under the lock and reported after it, so other reporters do not wait
    // for the database.
    std::lock_guard lock(g_limitMu);
    for (auto& [key, w] : *g_windows) {
      if (w.suppressed > 0) pending.emplace_back(key.first, w);
      // Only the count is reset. The window keeps its start, so further events inside it are still
      // counted and not written.
      w.suppressed = 0;
    }
  }
  for (const auto& [source, w] : pending) Report(source, w.type, w.category, w.eventId, {Summary(w)});
}

}  // namespace tqevent
