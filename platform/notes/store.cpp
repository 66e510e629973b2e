// Database files: path resolution under the data and server directories,
// SQLite connections (WAL, busy timeout) or shared-cache memory databases,
// the schema, db_info values, the change sequence and activity counts.
#include "platform/notes/store.h"
#include "platform/notes/search_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <set>

#include "platform/notes/lmbcs.h"
#include "platform/notes/testing.h"
#include "platform/notes/timedate.h"

namespace tqnotes {
namespace core {
namespace {

namespace fs = std::filesystem;

// Design notes (every class but a plain document) by id: finding a form or a
// view by name, the design collection and design searches read these few
// notes, never the documents, so their cost does not grow with the data.
constexpr const char* kDesignIndex = "CREATE INDEX IF NOT EXISTS notes_design ON notes(note_id) WHERE class != 1";

struct Memory {
  std::mutex m;
  bool on = false;
  std::map<std::string, sqlite3*> keepAlive;  // name -> a connection holding the database
};
Memory& M() {
  static Memory* m = new Memory;
  return *m;
}

std::string MemoryUri(const std::string& file) {
  std::string uri = "file:tqnotes-";
  for (char c : file) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_') uri.push_back(c);
    else {
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", static_cast<unsigned char>(c));
      uri += b;
    }
  }
  return uri + "?mode=memory&cache=shared";
}

bool IsDbName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = FoldCase(name.substr(name.size() - 4));
  return ext == ".nsf" || ext == ".ntf";
}

// Normalises components; false when ".." steps above the root.
bool Normalise(const std::string& path, std::vector<std::string>* parts) {
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  size_t at = 0;
  while (at <= p.size()) {
    size_t slash = p.find('/', at);
    if (slash == std::string::npos) slash = p.size();
    std::string c = p.substr(at, slash - at);
    if (c == "..") {
      if (parts->empty()) return false;
      parts->pop_back();
    } else if (!c.empty() && c != ".") {
      parts->push_back(c);
    }
    at = slash + 1;
  }
  return true;
}

// Files made before the design-note index get it on their first open; a file
// that cannot be written now (busy, read-only) is searched without it and
// gets it on a later open.
void AddDesignIndex(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  bool present = sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type='index' AND name='notes_design'", -1,
                                    &st, nullptr) == SQLITE_OK &&
                 sqlite3_step(st) == SQLITE_ROW;
  sqlite3_finalize(st);
  if (!present) Exec(db, kDesignIndex);
}

// Whether a file (there or about to be made) stays inside root once every
// symbolic link on its way is followed. A link that leads nowhere is not
// inside: where it would lead once made is not known.
// realRoot: the root as weakly_canonical gives it (a listing works it out once).
bool InsideRealRoot(const std::string& file, std::string rs) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(file, ec);
  if (ec) return false;
  if (fs::is_symlink(fs::symlink_status(file, ec)) && !fs::exists(file, ec)) return false;
  std::string ps = p.string();
  while (rs.size() > 1 && rs.back() == '/') rs.pop_back();
  return ps == rs || (ps.size() > rs.size() && ps.compare(0, rs.size(), rs) == 0 && ps[rs.size()] == '/');
}

bool InsideByRealPath(const std::string& file, const std::string& root) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(root, ec);
  return !ec && InsideRealRoot(file, r.string());
}

}  // namespace

bool MemoryBackend() {
  std::lock_guard lock(M().m);
  return M().on;
}

STATUS Resolve(const std::string& lmbcsPath, Location* loc) {
  std::string path = LmbcsToUtf8(lmbcsPath);
  std::string server, file = path;
  size_t bang = path.find("!!");
  if (bang != std::string::npos) {
    server = path.substr(0, bang);
    file = path.substr(bang + 2);
  }
  bool known = false;
  loc->server = ResolveServer(server, &known);
  if (!known) return ERR_NO_PATH_TO_SERVER;
  std::replace(file.begin(), file.end(), '\\', '/');
  bool absolute = !file.empty() && file[0] == '/';
  if (!loc->server.empty()) {
    if (absolute) return ERR_PATH_OUTSIDE;
    loc->root = ServerDirectory(loc->server);
  } else {
    loc->root = absolute ? "" : DataDirectory();
  }
  std::vector<std::string> parts;
  if (!Normalise(file, &parts)) return loc->server.empty() && absolute ? ERR_FILE_NOT_FOUND : ERR_PATH_OUTSIDE;
  std::string joined;
  for (const auto& c : parts) joined += (joined.empty() ? "" : "/") + c;
  loc->file = absolute ? "/" + joined : loc->root + (joined.empty() ? "" : "/" + joined);
  if (absolute) {
    std::string data = DataDirectory() + "/";
    loc->rel = loc->file.compare(0, data.size(), data) == 0 ? loc->file.substr(data.size()) : loc->file;
  } else {
    loc->rel = joined;
  }
  if (MemoryBackend()) {
    std::lock_guard lock(M().m);
    if (joined.empty() || !IsDbName(loc->file)) {
      loc->directory = true;
      loc->exists = true;
      return NOERROR;
    }
    if (M().keepAlive.count(loc->file)) {
      loc->exists = true;
      return NOERROR;
    }
    for (const auto& [name, conn] : M().keepAlive) {
      if (FoldCase(name) == FoldCase(loc->file)) {
        loc->file = name;
        loc->exists = true;
        break;
      }
    }
    return NOERROR;
  }
  std::error_code ec;
  if (fs::is_directory(loc->file, ec)) {
    loc->directory = true;
    loc->exists = true;
  } else if (fs::exists(loc->file, ec)) {
    loc->exists = true;
  } else {
    // No exact name: the first case-insensitive match in byte order.
    fs::path target(loc->file);
    std::vector<std::string> candidates;
    for (const auto& e : fs::directory_iterator(target.parent_path(), ec))
      if (FoldCase(e.path().filename().string()) == FoldCase(target.filename().string()))
        candidates.push_back(e.path().filename().string());
    if (!candidates.empty()) {
      std::sort(candidates.begin(), candidates.end());
      loc->file = (target.parent_path() / candidates.front()).string();
      std::string relDir = fs::path(loc->rel).parent_path().string();
      loc->rel = (relDir.empty() ? "" : relDir + "/") + candidates.front();
      loc->exists = true;
    }
  }
  // A server's paths are confined by where they lead, not by their text: a
  // symbolic link inside its directory does not open a file outside it.
  if (!loc->server.empty() && !InsideByRealPath(loc->file, loc->root)) return ERR_PATH_OUTSIDE;
  return NOERROR;
}

STATUS OpenSql(const std::string& file, bool create, sqlite3** out, bool readOnly) {
  *out = nullptr;
  sqlite3* db = nullptr;
  int rc;
  if (MemoryBackend()) {
    rc = sqlite3_open_v2(MemoryUri(file).c_str(), &db,
                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr);
  } else {
    int mode = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    rc = sqlite3_open_v2(file.c_str(), &db, mode | SQLITE_OPEN_FULLMUTEX, LayerVfs());
  }
  if (rc != SQLITE_OK) {
    sqlite3_close(db);
    return create ? ERR_DB_IO : ERR_DB_FORMAT;
  }
  sqlite3_busy_timeout(db, 5000);
  // An existing file is known to be one of ours before anything is written
  // to it: an empty file or another program's database stays as it was.
  int format = 0;
  if (!create) {
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_prepare_v2(db, "SELECT value FROM db_info WHERE key='format'", -1, &st, nullptr) == SQLITE_OK &&
              sqlite3_step(st) == SQLITE_ROW;
    format = ok ? sqlite3_column_int(st, 0) : 0;
    sqlite3_finalize(st);
    if (format != kStoreFormat && format != 1) {
      sqlite3_close(db);
      return ERR_DB_FORMAT;
    }
  }
  if (!readOnly) {
    if (!MemoryBackend() && !Exec(db, "PRAGMA journal_mode=WAL")) {
      sqlite3_close(db);
      return create ? ERR_DB_IO : ERR_DB_FORMAT;
    }
    Exec(db, "PRAGMA synchronous=NORMAL");
    // A file of the previous format gains the item key tables; one that
    // cannot be written (read-only) opens as it is and is searched in full.
    if (format == 1) UpgradeStore(db);
    if (!create) AddDesignIndex(db);
  }
  *out = db;
  return NOERROR;
}

namespace {

// What a listing needs to know about a file not to trust a read of it alone:
// its identity and size and time, and whether a log or journal is beside it.
struct FileState {
  bool ok = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  bool logInUse = false;
};

FileState StateOf(const std::string& file) {
  FileState s;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return s;
  s.ok = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime = st.st_mtim;
  struct stat side {};
  // An empty log holds no commit; a journal of any size may need a rollback.
  if (::stat((file + "-wal").c_str(), &side) == 0 && side.st_size > 0) s.logInUse = true;
  if (::stat((file + "-journal").c_str(), &side) == 0) s.logInUse = true;
  return s;
}

bool Same(const FileState& a, const FileState& b) {
  return a.ok && b.ok && !a.logInUse && !b.logInUse && a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
         a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

std::string FileUri(const std::string& file, const char* query) {
  static const char* hex = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : file) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += char(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri + "?" + query;
}

// Reads the format and info values through a read-only connection of the
// given kind; false for anything short of a clean answer from one of ours.
bool ReadInfoThrough(const std::string& uri, std::string* info) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return false;
  }
  int format = 0;
  bool failed = true;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT key, value FROM db_info WHERE key IN ('format', 'info')", -1, &st, nullptr) ==
      SQLITE_OK) {
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const char* key = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      if (key && std::strcmp(key, "format") == 0) format = sqlite3_column_int(st, 1);
      else if (key) *info = ColumnBlob(st, 1);
    }
    failed = rc != SQLITE_DONE;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return !failed && (format == kStoreFormat || format == 1);
}

// A file at rest is read as a fixed file: no log, shared memory or locks set
// up. That is trusted only when no log or journal was beside it and the file
// was the same before and after the read, so no commit reached it meanwhile.
// A file with a log is read with the log's shared index opened read-only:
// SQLite's own read-only way, which takes its read locks but neither
// rebuilds nor writes the index, nor creates or truncates anything.
bool ReadInfoLightly(const std::string& file, std::string* info) {
  FileState before = StateOf(file);
  if (!before.ok) return false;
  if (before.logInUse) return ReadInfoThrough(FileUri(file, "readonly_shm=1"), info);
  return ReadInfoThrough(FileUri(file, "immutable=1"), info) && Same(before, StateOf(file));
}

}  // namespace

bool ReadListingInfo(const std::string& file, std::string* info) {
  info->clear();
  if (!MemoryBackend() && ReadInfoLightly(file, info)) return true;
  info->clear();
  sqlite3* sql = nullptr;
  if (OpenSql(file, false, &sql, true)) return false;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(sql, "SELECT value FROM db_info WHERE key='info'", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW)
    *info = ColumnBlob(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(sql);
  return true;
}

STATUS LayOutSchema(sqlite3* db) {
  static const char* schema =
      "CREATE TABLE db_info(key TEXT PRIMARY KEY, value BLOB);"
      "CREATE TABLE notes(note_id INTEGER PRIMARY KEY, unid BLOB UNIQUE, class INTEGER, flags INTEGER,"
      " created BLOB, modified BLOB, modified_key INTEGER, seq INTEGER, seq_time BLOB, parent_unid BLOB,"
      " summary BLOB, summary_complete INTEGER);"
      "CREATE INDEX notes_modified ON notes(modified_key);"
      "CREATE INDEX notes_design ON notes(note_id) WHERE class != 1;"
      "CREATE TABLE items(note_id INTEGER, ordinal INTEGER, name BLOB, name_key TEXT, type INTEGER, flags INTEGER,"
      " value BLOB, PRIMARY KEY(note_id, ordinal)) WITHOUT ROWID;"
      // Item names are indexed for the layer's own ($) items, the ones it
      // looks up by name across notes (a design note's $TITLE); a document's
      // own item names would cost every save five or more index pages.
      "CREATE INDEX items_name ON items(name_key) WHERE name_key >= '$' AND name_key < '%';"
      "CREATE TABLE objects(note_id INTEGER, object_id INTEGER, host INTEGER, encoding INTEGER, attributes INTEGER,"
      " created BLOB, modified BLOB, data BLOB, PRIMARY KEY(note_id, object_id));"
      "CREATE TABLE acl(name_key TEXT PRIMARY KEY, name TEXT, level INTEGER, flags INTEGER, roles TEXT);"
      "CREATE TABLE activity(day INTEGER PRIMARY KEY, uses INTEGER, reads INTEGER, writes INTEGER);";
  return Exec(db, schema) && Exec(db, kItemKeySchema) ? NOERROR : ERR_DB_IO;
}

sqlite3_stmt* Stmt(Db& db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  auto it = db.statements.find(std::string_view(sql));
  if (it != db.statements.end()) {
    st = it->second;
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
  } else {
    if (sqlite3_prepare_v2(db.sql, sql, -1, &st, nullptr) != SQLITE_OK) return nullptr;
    db.statements.emplace(sql, st);
  }
  // A write inside the shared read would wait for its end to commit.
  if (db.sharedRead && !sqlite3_stmt_readonly(st)) EndSharedRead(db);
  return st;
}

void JoinSharedRead(Db& db) {
  if (!db.readsTogether || db.sharedRead || !db.sql || !sqlite3_get_autocommit(db.sql)) return;
  // Deferred: the snapshot is taken by the first read inside it.
  if (sqlite3_exec(db.sql, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) db.sharedRead = true;
}

void EndSharedRead(Db& db) {
  if (!db.sharedRead) return;
  db.sharedRead = false;
  if (sqlite3_exec(db.sql, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    sqlite3_exec(db.sql, "ROLLBACK", nullptr, nullptr, nullptr);
  if (DWORD n = db.sharedReads) {
    db.sharedReads = 0;
    CountActivity(db, "reads", n);
  }
}

namespace {
int LogCommitted(void* handle, sqlite3* sql, const char* schema, int frames) {
  static_cast<Db*>(handle)->logFrames = frames;
  // This hook takes the place of SQLite's own automatic checkpoint.
  if (frames >= kCheckpointFrames) sqlite3_wal_checkpoint_v2(sql, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return SQLITE_OK;
}
}  // namespace

void WatchLog(Db& db) {
  if (db.sql && !MemoryBackend()) sqlite3_wal_hook(db.sql, LogCommitted, &db);
}

void MapForScans(Db& db) {
  if (db.mapped || !db.sql || MemoryBackend()) return;
  db.mapped = true;
  Exec(db, "PRAGMA mmap_size=1073741824");
}

bool Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

bool Exec(Db& db, const char* sql) {
  EndSharedRead(db);
  return Exec(db.sql, sql);
}

std::string ColumnBlob(sqlite3_stmt* st, int col) {
  const void* p = sqlite3_column_blob(st, col);
  int n = sqlite3_column_bytes(st, col);
  return p ? std::string(static_cast<const char*>(p), size_t(n)) : std::string();
}

bool GetInfo(Db& db, const char* key, std::string* value) {
  sqlite3_stmt* st = Stmt(db, "SELECT value FROM db_info WHERE key=?");
  if (!st) return false;
  sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
  bool ok = sqlite3_step(st) == SQLITE_ROW;
  if (ok) *value = ColumnBlob(st, 0);
  sqlite3_reset(st);
  return ok;
}

namespace {
// Writes one db_info value: an UPDATE of the row in place when the key is
// there (a REPLACE would delete and insert it, rewriting the key's index page
// too: one page more in every note save, which sets two values), else an
// INSERT. bind sets the value as parameter 1.
template <class Bind>
bool PutInfo(Db& db, const char* key, Bind bind) {
  sqlite3_stmt* st = Stmt(db, "UPDATE db_info SET value=?1 WHERE key=?2");
  if (!st) return false;
  bind(st);
  sqlite3_bind_text(st, 2, key, -1, SQLITE_STATIC);
  bool ok = sqlite3_step(st) == SQLITE_DONE;
  sqlite3_reset(st);
  if (!ok) return false;
  if (sqlite3_changes(db.sql) > 0) return true;
  st = Stmt(db, "INSERT OR REPLACE INTO db_info(value, key) VALUES(?1, ?2)");
  if (!st) return false;
  bind(st);
  sqlite3_bind_text(st, 2, key, -1, SQLITE_STATIC);
  ok = sqlite3_step(st) == SQLITE_DONE;
  sqlite3_reset(st);
  return ok;
}
}  // namespace

bool SetInfo(Db& db, const char* key, const std::string& value) {
  return PutInfo(db, key, [&](sqlite3_stmt* st) {
    sqlite3_bind_blob(st, 1, value.data(), int(value.size()), SQLITE_TRANSIENT);
  });
}

int64_t GetInfoInt(Db& db, const char* key, int64_t fallback) {
  sqlite3_stmt* st = Stmt(db, "SELECT value FROM db_info WHERE key=?");
  if (!st) return fallback;
  sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
  int64_t v = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : fallback;
  sqlite3_reset(st);
  return v;
}

bool SetInfoInt(Db& db, const char* key, int64_t value) {
  return PutInfo(db, key, [&](sqlite3_stmt* st) { sqlite3_bind_int64(st, 1, value); });
}

int64_t KeyOf(const TIMEDATE& t) {
  if (!HasDate(t)) return 0;
  return int64_t(t.Innards[1] & 0xFFFFFF) * kDay + (HasTime(t) ? t.Innards[0] : 0);
}

bool IsZeroOrWildcard(const TIMEDATE& t) {
  return (t.Innards[0] == 0 && t.Innards[1] == 0) || (t.Innards[0] == 0xFFFFFFFF && t.Innards[1] == 0x00FFFFFF);
}

int64_t NextChangeKey(Db& db, int64_t* previous) {
  int64_t high = GetInfoInt(db, "high_water", 0);
  if (previous) *previous = high;
  int64_t key = std::max(KeyOf(Now()), high + 1);
  SetInfoInt(db, "high_water", key);
  return key;
}

bool AddActivity(Db& db, int64_t day, DWORD uses, DWORD reads, DWORD writes) {
  if (!db.sql) return false;
  sqlite3_stmt* st = Stmt(db, "INSERT INTO activity(day, uses, reads, writes) VALUES(?, ?, ?, ?) "
                              "ON CONFLICT(day) DO UPDATE SET uses = uses + excluded.uses, "
                              "reads = reads + excluded.reads, writes = writes + excluded.writes");
  if (!st) return false;
  sqlite3_bind_int64(st, 1, day);
  sqlite3_bind_int64(st, 2, uses);
  sqlite3_bind_int64(st, 3, reads);
  sqlite3_bind_int64(st, 4, writes);
  bool ok = sqlite3_step(st) == SQLITE_DONE;
  sqlite3_reset(st);
  return ok;
}

void CountActivity(Db& db, const char* column, DWORD count) {
  if (!db.sql || db.readOnly) return;
  int64_t day = PartsOf(Now()).jdn;
  auto now = std::chrono::steady_clock::now();
  if (db.pendingActivity.empty()) db.pendingSince = now;
  Db::Counts& c = db.pendingActivity[day];
  std::string_view which = column;
  if (which == "uses") c.uses += count;
  else if (which == "reads") c.reads += count;
  else c.writes += count;
  if (now - db.pendingSince >= std::chrono::seconds(1)) FlushActivity(db, false);
}

bool ActivityDue(const Db& db) {
  return !db.pendingActivity.empty() && std::chrono::steady_clock::now() - db.pendingSince >= std::chrono::seconds(1);
}

void FlushActivity(Db& db, bool inWriteTransaction) {
  if (!db.sql || db.pendingActivity.empty()) return;
  bool own = !inWriteTransaction;
  if (own && (!sqlite3_get_autocommit(db.sql) || !Exec(db, "BEGIN IMMEDIATE"))) return;
  bool ok = true;
  for (const auto& [day, c] : db.pendingActivity) ok = ok && AddActivity(db, day, c.uses, c.reads, c.writes);
  if (own) {
    ok = ok && Exec(db, "COMMIT");
    if (!ok) Exec(db, "ROLLBACK");
  }
  // Counts that did not reach the file wait for the next flush.
  if (ok) db.pendingActivity.clear();
}

std::vector<std::string> ListDatabases(const std::string& dir, bool recurse, const std::string& within) {
  std::vector<std::string> out;
  if (MemoryBackend()) {
    std::lock_guard lock(M().m);
    std::string prefix = dir + "/";
    for (const auto& [name, conn] : M().keepAlive) {
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      if (!recurse && name.find('/', prefix.size()) != std::string::npos) continue;
      out.push_back(name);
    }
  } else {
    std::error_code ec;
    if (recurse) {
      for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
           it.increment(ec))
        if (it->is_regular_file(ec) && IsDbName(it->path().filename().string())) out.push_back(it->path().string());
    } else {
      for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file(ec) && IsDbName(e.path().filename().string())) out.push_back(e.path().string());
    }
    if (!within.empty()) {
      fs::path root = fs::weakly_canonical(within, ec);
      if (ec) out.clear();
      std::string rs = root.string();
      out.erase(std::remove_if(out.begin(), out.end(), [&](const std::string& f) { return !InsideRealRoot(f, rs); }),
                out.end());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

void RegisterMemoryDatabase(const std::string& file, sqlite3* keep) {
  std::lock_guard lock(M().m);
  auto it = M().keepAlive.find(file);
  if (it != M().keepAlive.end()) sqlite3_close(it->second);
  M().keepAlive[file] = keep;
}

bool DropMemoryDatabase(const std::string& file) {
  std::lock_guard lock(M().m);
  auto it = M().keepAlive.find(file);
  if (it == M().keepAlive.end()) return false;
  sqlite3_close(it->second);
  M().keepAlive.erase(it);
  return true;
}

}  // namespace core

namespace test {

void UseMemoryBackend(bool on) {
  std::lock_guard lock(core::M().m);
  core::M().on = on;
}

void DropMemoryDatabases() {
  std::lock_guard lock(core::M().m);
  for (auto& [name, conn] : core::M().keepAlive) sqlite3_close(conn);
  core::M().keepAlive.clear();
}

}  // namespace test
}  // namespace tqnotes
