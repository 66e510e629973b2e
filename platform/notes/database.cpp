// Databases: open (files and directory handles), create, delete, info and
// title, replica ids, copy, access control lists and their enforcement on
// server databases, modified-note tables, activity and space figures.
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>

#include "platform/notes/internal.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/store.h"
#include "platform/notes/search_index.h"
#include "platform/notes/testing.h"
#include "platform/notes/timedate.h"

namespace tqnotes {
namespace core {
namespace {

namespace fs = std::filesystem;

// Opens, creates, copies, deletes and describes databases kept as SQLite files. A call turns its
// handle into a shared Db, and code that uses the connection of a Db already handed out takes
// Db::m first. Access lists travel as encoded memory blocks: NSFDbReadACL makes one, the ACL calls
// edit or query it, and the database changes only when NSFDbStoreACL writes it back. New databases
// are built under a temporary name and then moved into place. Note and replica ids come from one
// process-wide generator with its own mutex.
struct Ids {
  std::mutex m;
  bool deterministic = false;
  uint64_t counter = 0;
  pid_t pid = 0;  // a forked child seeds its own generator, or it would repeat its parent's ids
  std::mt19937_64 rng;
};
// The object is allocated once and never freed, so ids can still be drawn while static objects are
// being destroyed at exit.
Ids& I() {
  static Ids* i = new Ids;
  return *i;
}

// Set in a forked child, which then seeds its own generator: asking the
// pid at every id (four per new document) was a system call each.
std::atomic<bool> g_forked{false};

uint64_t NextRandom() {
  // The fork handler is registered once per process, before the first id is drawn. It only sets an
  // atomic flag, since little else may be done in the child of a threaded process; the seeding
  // waits for the next id.
  static std::once_flag watchForks;
  std::call_once(watchForks, [] { pthread_atfork(nullptr, nullptr, [] { g_forked = true; }); });
  std::lock_guard lock(I().m);
  // The multiplier is odd, so with 64-bit wraparound different counters give different values. A
  // counter of 0 is raised to 1 first and gives the multiplier itself.
  if (I().deterministic) return 0x9E3779B97F4A7C15ull * ++I().counter;
  // pid is 0 until the first seeding. exchange clears the flag as it reads it, so a child seeds
  // once and then runs on its own sequence.
  if (I().pid == 0 || g_forked.exchange(false)) {
    std::random_device rd;
    std::seed_seq seed{rd(), rd(), rd(), rd(), unsigned(::getpid())};
    I().rng.seed(seed);
    I().pid = ::getpid();
  }
  return I().rng();
}

// Names are handled as UTF-8 in this code, so the LMBCS name is converted here.
std::string UserName() {
  char buf[256];
  SECKFMGetUserName(buf);
  return LmbcsToUtf8(buf);
}

// ACL copies in memory: entries kept in a block as "level flags name\0".
struct AclEntry {
  std::string name;
  WORD level = 0, flags = 0;
};

// A failed statement gives an empty list, for which LevelFor answers no access. The order by
// name_key settles which entry an index means in ACLGetEntry.
std::vector<AclEntry> ReadAclRows(Db& db) {
  std::vector<AclEntry> out;
  sqlite3_stmt* st = Stmt(db, "SELECT name, level, flags FROM acl ORDER BY name_key");
  if (!st) return out;
  while (sqlite3_step(st) == SQLITE_ROW)
    out.push_back({reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), WORD(sqlite3_column_int(st, 1)),
                   WORD(sqlite3_column_int(st, 2))});
  // Without the reset the SELECT would stay active and could hold its read transaction open.
  sqlite3_reset(st);
  return out;
}

// The block is a count word, then for each entry three words (level, flags, name length) and the
// name without a null. A single entry "Ann" takes 2 + 6 + 3 = 11 bytes. DecodeAcl reads the same
// layout.
std::string EncodeAcl(const std::vector<AclEntry>& entries) {
  std::string out;
  PutW(out, WORD(entries.size()));
  for (const auto& e : entries) {
    PutW(out, e.level);
    PutW(out, e.flags);
    PutW(out, WORD(e.name.size()));
    out += e.name;
  }
  return out;
}

// Each length is checked before its bytes are read. Entries are appended along the way, so after
// false the vector may hold the first few; bytes behind the last entry are ignored.
bool DecodeAcl(const char* p, size_t size, std::vector<AclEntry>* entries) {
  if (size < 2) return false;
  WORD n = GetW(p);
  size_t at = 2;
  for (WORD i = 0; i < n; ++i) {
    if (at + 6 > size) return false;
    AclEntry e{"", GetW(p + at), GetW(p + at + 2)};
    WORD len = GetW(p + at + 4);
    at += 6;
    if (at + len > size) return false;
    e.name.assign(p + at, len);
    at += len;
    entries->push_back(e);
  }
  return true;
}

bool LoadAclBlock(DHANDLE acl, std::vector<AclEntry>* entries) {
  // The lock is held through the decoding, because the pointer from FindBlock refers into the
  // shared table.
  std::lock_guard lock(TableLock());
  Block* b = FindBlock(acl);
  return b && DecodeAcl(b->data.data(), b->data.size(), entries);
}

// The list is encoded before the lock is taken, to keep the locked part short, and then replaces
// the block's contents as a whole.
bool StoreAclBlock(DHANDLE acl, const std::vector<AclEntry>& entries) {
  std::string e = EncodeAcl(entries);
  std::lock_guard lock(TableLock());
  Block* b = FindBlock(acl);
  if (!b) return false;
  b->data.assign(e.begin(), e.end());
  return true;
}

// The highest level among matching entries wins, and -Default- is consulted only when no name
// matches. With -Default- at level 4 and Ann at 2, Ann gets 2, not 4.
WORD LevelFor(const std::vector<AclEntry>& entries, const std::vector<std::string>& names) {
  // Starting at -1 tells an entry with level 0 from no entry at all, so a person listed at 0 does
  // not fall through to -Default-.
  int best = -1;
  for (const auto& e : entries)
    for (const auto& n : names)
      if (NamesEqual(e.name, n)) best = std::max(best, int(e.level));
  if (best >= 0) return WORD(best);
  for (const auto& e : entries)
    if (FoldCase(e.name) == "-default-") return e.level;
  return ACL_LEVEL_NOACCESS;
}

// The canonical, abbreviated and common forms are all offered, so an ACL entry written in any of
// them can match the user.
std::vector<std::string> NamesOf(const std::string& user) {
  return {Canonicalize(user), Abbreviate(user), CommonName(user)};
}

// Fills a freshly laid out database: header values first, then an ACL with the current user as
// manager and -Default- as editor. It stops at the first failure and leaves what it wrote, so the
// caller has to discard the database.
STATUS WriteDefaults(Db& db, WORD dbClass) {
  if (!SetInfoInt(db, "format", kStoreFormat)) return ERR_DB_IO;
  std::string info(NSF_INFO_SIZE, '\0');
  TIMEDATE rid = NewReplicaId();
  TIMEDATE created = Now();
  bool ok = SetInfo(db, "info", info) && SetInfoInt(db, "class", dbClass) && SetInfo(db, "replica_id", TimeBytes(rid)) &&
            SetInfoInt(db, "next_note_id", 4) && SetInfoInt(db, "high_water", 0) &&
            SetInfo(db, "created", TimeBytes(created));
  if (!ok) return ERR_DB_IO;
  // The canonical form is stored, which gives the same key as ReplaceAclRows computes for this
  // user later.
  std::string user = Canonicalize(UserName());
  for (auto [name, level] : {std::pair{user, ACL_LEVEL_MANAGER}, std::pair{std::string("-Default-"), ACL_LEVEL_EDITOR}}) {
    sqlite3_stmt* st = Stmt(db, "INSERT OR REPLACE INTO acl(name_key, name, level, flags, roles) VALUES(?, ?, ?, 0, '')");
    if (!st) return ERR_DB_IO;
    std::string key = FoldCase(name);
    sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 3, level);
    bool done = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    if (!done) return ERR_DB_IO;
  }
  return NOERROR;
}

// Writes entries as the database's whole ACL (inside the caller's transaction).
bool ReplaceAclRows(Db& db, const std::vector<AclEntry>& entries) {
  // Everything goes first, so entries missing from the new list disappear. When false is returned
  // the table may be half filled and the caller must roll back.
  if (!Exec(db, "DELETE FROM acl")) return false;
  for (const auto& e : entries) {
    sqlite3_stmt* st = Stmt(db, "INSERT OR REPLACE INTO acl(name_key, name, level, flags, roles) VALUES(?, ?, ?, ?, '')");
    if (!st) return false;
    // The key is canonicalized and case-folded while the name is stored as given. Two spellings
    // with the same key share one row, and the later entry replaces the earlier.
    std::string key = FoldCase(Canonicalize(e.name));
    sqlite3_bind_text(st, 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, e.name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 3, e.level);
    sqlite3_bind_int(st, 4, e.flags);
    bool done = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    if (!done) return false;
  }
  return true;
}

// Sets *s in both cases. The returned shared pointer keeps the Db alive for the running call even
// if another thread closes the handle meanwhile.
std::shared_ptr<Db> Lookup(DBHANDLE h, STATUS* s) {
  auto db = FindDb(h);
  *s = db ? NOERROR : ERR_INVALID_HANDLE;
  return db;
}

}  // namespace

UNID NewUnid() {
  // Two 64-bit draws fill the 128 bits, low half first: a = 0x1111111122222222 puts 0x22222222 in
  // Innards[0] and 0x11111111 in Innards[1].
  uint64_t a = NextRandom(), b = NextRandom();
  UNID u;
  u.File.Innards[0] = DWORD(a);
  u.File.Innards[1] = DWORD(a >> 32);
  u.Note.Innards[0] = DWORD(b);
  u.Note.Innards[1] = DWORD(b >> 32);
  return u;
}

// The result has the type of a time but is a random number, so it says nothing about when the
// database was made.
TIMEDATE NewReplicaId() {
  uint64_t a = NextRandom();
  return TIMEDATE{{DWORD(a), DWORD(a >> 32)}};
}

// Compares with the level held in the Db. Opening sets that level only for server databases; a
// local one keeps the value a new Db starts with.
STATUS CheckAccess(Db& db, WORD needed) { return db.level >= needed ? NOERROR : ERR_NOACCESS; }

}  // namespace core

using namespace core;

namespace test {
void DeterministicIds(unsigned seed) {
  // Switches the whole process to counted ids. The next draw uses seed + 1, and NewUnid takes two
  // draws, so equal seeds and equal calls give equal ids.
  std::lock_guard lock(I().m);
  I().deterministic = true;
  I().counter = seed;
}
}  // namespace test

STATUS OSPathNetConstruct(const char*, const char* server, const char* file, char* out) {
  if (!file || !out) return ERR_INVALID_ARG;
  // Server "srv" and file "mail/a.nsf" give "srv!!mail/a.nsf"; a null or empty server gives the
  // file alone. The port argument is ignored.
  std::string r = server && *server ? std::string(server) + "!!" + file : std::string(file);
  // The limit of 255 leaves room for the null in a 256-byte buffer, and a longer result is refused
  // rather than cut.
  if (r.size() > 255) return ERR_BUFFER;
  std::memcpy(out, r.c_str(), r.size() + 1);
  return NOERROR;
}

STATUS OSPathNetParse(const char* path, char* port, char* server, char* file) {
  if (!path) return ERR_INVALID_ARG;
  // The path is copied before any output is written, so an output may be the same buffer as the
  // input.
  std::string p = path, s, f = p;
  // The split is at the first "!!"; without one the server is empty and the whole path is the
  // file.
  size_t bang = p.find("!!");
  if (bang != std::string::npos) {
    s = p.substr(0, bang);
    f = p.substr(bang + 2);
  }
  if (port) port[0] = 0;
  // Each output wanted must hold 256 bytes; longer parts are cut to 255 and a null.
  if (server) std::snprintf(server, 256, "%s", s.c_str());
  if (file) std::snprintf(file, 256, "%s", f.c_str());
  return NOERROR;
}

// Opens a directory or a database file and hands out a handle only after each check has passed. On
// an earlier return the Db is released with its shared pointer.
STATUS NSFDbOpenExtended(const char* path, WORD options, DHANDLE names, TIMEDATE* modified, DBHANDLE* out, TIMEDATE* dataMod,
                         TIMEDATE* nonDataMod) {
  if (STATUS s = Enter("NSFDbOpen")) return s;
  if (!path || !out) return ERR_INVALID_ARG;
  Location loc;
  if (STATUS s = Resolve(path, &loc)) return s;
  auto db = std::make_shared<Db>();
  db->file = loc.file;
  db->relPath = loc.rel;
  db->server = loc.server;
  // A directory handle gets no SQLite connection, which is why calls that need one refuse it with
  // ERR_IS_DIRECTORY.
  if (loc.directory) {
    db->directory = true;
    db->dirPath = loc.file;
    *out = AddDb(db);
    return NOERROR;
  }
  if (!loc.exists) return ERR_FILE_NOT_FOUND;
  db->readOnly = options & DBOPEN_READ_ONLY;
  if (STATUS s = OpenSql(loc.file, false, &db->sql, db->readOnly)) return s;
  WatchLog(*db);
  // Only a database with a server has its ACL applied at opening; for a local one just the user's
  // names are recorded.
  if (!db->server.empty()) {
    std::vector<std::string> who;
    if (names) {
      std::lock_guard lock(TableLock());
      Block* b = FindBlock(names);
      // A names list is a count word with the strings starting at offset 14, so a shorter block
      // cannot be one.
      if (!b || b->data.size() < 14) return ERR_INVALID_HANDLE;
      WORD n = GetW(b->data.data());
      size_t at = 14;
      for (WORD i = 0; i < n && at < b->data.size(); ++i) {
        const char* s = b->data.data() + at;
        // The length is bounded by the end of the block, so a last name without its null is still
        // read correctly. The step past the null may then land beyond the end, and the loop
        // condition stops there.
        size_t len = strnlen(s, b->data.size() - at);
        who.push_back(LmbcsToUtf8(std::string(s, len)));
        at += len + 1;
      }
    } else {
      who = NamesOf(UserName());
    }
    db->names = who;
    // The Db has no handle yet, so no other thread can reach it and the rows are read without its
    // lock.
    db->level = LevelFor(ReadAclRows(*db), who);
    if (db->level < ACL_LEVEL_DEPOSITOR) return ERR_NOACCESS;
  } else {
    db->names = NamesOf(UserName());
  }
  CountActivity(*db, "uses");
  // One high-water mark serves all three times; data and design changes are not told apart.
  TIMEDATE m = FromInstant(GetInfoInt(*db, "high_water", 0));
  if (modified) *modified = m;
  if (dataMod) *dataMod = m;
  if (nonDataMod) *nonDataMod = m;
  *out = AddDb(db);
  return NOERROR;
}

STATUS NSFDbOpen(const char* path, DBHANDLE* db) {
  return NSFDbOpenExtended(path, 0, 0, nullptr, db, nullptr, nullptr);
}

STATUS NSFDbClose(DBHANDLE h) {
  if (STATUS s = Enter("NSFDbClose")) return s;
  return RemoveDb(h) ? NOERROR : ERR_INVALID_HANDLE;
}

STATUS NSFDbModeGet(DBHANDLE h, WORD* mode) {
  STATUS s;
  auto db = Lookup(h, &s);
  if (!db) return s;
  if (mode) *mode = DB_LOADED;
  return NOERROR;
}

namespace {

// Puts a newly built database file at its name. Creators of the process and
// of others take the directory's lock for this, so that a log and index left
// by a file no longer there are removed only while no file has the name
// (left, SQLite would replay that log into the new file), and never the log
// of a file another creator just put there. Without force an existing file
// stays and the move fails with ERR_FILE_EXISTS; the move itself refuses to
// replace a file, whoever made it.
STATUS MoveIntoPlace(const std::string& tmp, const std::string& file, bool force) {
  int dir = ::open(fs::path(file).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return ERR_DB_IO;
  // A signal may interrupt the wait for the lock, in which case it is asked for again.
  while (::flock(dir, LOCK_EX) != 0 && errno == EINTR) {
  }
  struct stat st {};
  STATUS s = NOERROR;
  // lstat looks at the name itself, so even a symbolic link to nothing counts as an existing file.
  if (::lstat(file.c_str(), &st) == 0 && !force) {
    s = ERR_FILE_EXISTS;
  } else {
    ::unlink((file + "-wal").c_str());
    ::unlink((file + "-shm").c_str());
    if (force) {
      // rename swaps the file in one step: someone opening the name finds either the old database
      // or the complete new one.
      if (::rename(tmp.c_str(), file.c_str()) != 0) s = ERR_DB_IO;
    } else if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) {
        s = ERR_FILE_EXISTS;
      } else if (errno == EINVAL || errno == ENOSYS) {  // a file system without it: a link refuses too
        // link fails when the name is taken, as the exclusive rename does. It leaves two names for
        // one file, so the temporary one is removed afterwards.
        if (::link(tmp.c_str(), file.c_str()) != 0) s = errno == EEXIST ? ERR_FILE_EXISTS : ERR_DB_IO;
        else ::unlink(tmp.c_str());
      } else {
        s = ERR_DB_IO;
      }
    }
  }
  ::flock(dir, LOCK_UN);
  ::close(dir);
  // On failure the temporary file is still there; removing it is left to the caller.
  return s;
}

}  // namespace

STATUS NSFDbCreate(const char* path, WORD dbClass, BOOL force) {
  if (STATUS s = Enter("NSFDbCreate")) return s;
  if (!path) return ERR_INVALID_ARG;
  Location loc;
  if (STATUS s = Resolve(path, &loc)) return s;
  if (loc.directory && loc.exists) return ERR_IS_DIRECTORY;
  // This early refusal saves building a database for nothing. The binding test is the one in
  // MoveIntoPlace, because the file may appear in the meantime.
  if (loc.exists && !force) return ERR_FILE_EXISTS;
  Db db;
  if (MemoryBackend()) {
    DropMemoryDatabase(loc.file);
    if (STATUS s = OpenSql(loc.file, true, &db.sql)) return s;
    STATUS s = LayOutSchema(db.sql);
    if (!s) s = WriteDefaults(db, dbClass);
    if (s) return s;
    // An in-memory SQLite database is gone with its last connection, so a second one is registered
    // to keep the contents after db goes out of scope.
    sqlite3* keep = nullptr;
    OpenSql(loc.file, true, &keep);
    RegisterMemoryDatabase(loc.file, keep);
    return NOERROR;
  }
  std::error_code ec;
  fs::create_directories(fs::path(loc.file).parent_path(), ec);
  // Built under a temporary name of its own, with the state directory's
  // modes from the start (SQLite gives its log and index the file's modes),
  // and moved into place, so a failure part-way leaves no file.
  std::string tmp = loc.file + ".creating.XXXXXX";
  // mkostemp replaces the X characters with a unique ending. The name lies beside the target
  // because a rename cannot cross file systems.
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return ERR_DB_IO;
  // mkostemp creates the file for its owner only, so the mode is set explicitly, before SQLite
  // opens the file.
  bool moded = ::fchmod(fd, kDatabaseFileMode) == 0;
  ::close(fd);
  STATUS s = moded ? OpenSql(tmp, true, &db.sql) : ERR_DB_IO;
  if (!s) s = LayOutSchema(db.sql);
  if (!s) s = WriteDefaults(db, dbClass);
  // Leaving write-ahead mode moves the log's contents into the main file and deletes the log.
  // Without this, moving only the main file could leave changes behind.
  if (!s && !Exec(db, "PRAGMA journal_mode=DELETE")) s = ERR_DB_IO;
  // sqlite3_close refuses a connection that still has prepared statements, so these are finalized
  // first. Clearing the map and the pointer leaves nothing to be released twice.
  for (auto& [sql, st] : db.statements) sqlite3_finalize(st);
  db.statements.clear();
  sqlite3_close(db.sql);
  db.sql = nullptr;
  if (!s) s = MoveIntoPlace(tmp, loc.file, force);
  if (s) {
    // These removals report through ec instead of throwing, and files that are not there do no
    // harm. The status returned stays that of the first failure.
    fs::remove(tmp, ec);
    fs::remove(tmp + "-wal", ec);
    fs::remove(tmp + "-shm", ec);
  }
  return s;
}

STATUS NSFDbDelete(const char* path) {
  if (STATUS s = Enter("NSFDbDelete")) return s;
  if (!path) return ERR_INVALID_ARG;
  Location loc;
  if (STATUS s = Resolve(path, &loc)) return s;
  if (loc.directory) return ERR_IS_DIRECTORY;
  if (!loc.exists) return ERR_FILE_NOT_FOUND;
  if (MemoryBackend()) return DropMemoryDatabase(loc.file) ? NOERROR : ERR_FILE_NOT_FOUND;
  std::error_code ec;
  // The main file goes first: if it cannot be removed, the log and index stay with it, and changes
  // still only in the log are not lost.
  if (!fs::remove(loc.file, ec)) return ERR_DB_IO;
  fs::remove(loc.file + "-wal", ec);
  fs::remove(loc.file + "-shm", ec);
  return NOERROR;
}

STATUS NSFDbInfoGet(DBHANDLE h, char* info) {
  STATUS s;
  auto db = Lookup(h, &s);
  if (!db) return s;
  if (!info) return ERR_INVALID_ARG;
  if (db->directory) return ERR_IS_DIRECTORY;
  std::lock_guard lock(db->m);
  std::string v;
  if (!GetInfo(*db, "info", &v)) return ERR_DB_IO;
  std::memset(info, 0, NSF_INFO_SIZE);
  // One byte less than the buffer is copied at most, so the cleared buffer always ends in a null.
  // info must have room for NSF_INFO_SIZE bytes.
  std::memcpy(info, v.data(), std::min(v.size(), NSF_INFO_SIZE - 1));
  return NOERROR;
}

STATUS NSFDbInfoSet(DBHANDLE h, const char* info) {
  if (STATUS s = Enter("NSFDbInfoSet")) return s;
  STATUS s;
  auto db = Lookup(h, &s);
  if (!db) return s;
  if (!info) return ERR_INVALID_ARG;
  if (db->directory) return ERR_IS_DIRECTORY;
  if (STATUS a = CheckAccess(*db, ACL_LEVEL_DESIGNER)) return a;
  std::lock_guard lock(db->m);
  // strnlen lets info come without a null. The value is then padded to the full size, the form in
  // which WriteDefaults stores it too.
  std::string v(info, strnlen(info, NSF_INFO_SIZE - 1));
  v.resize(NSF_INFO_SIZE, '\0');
  return SetInfo(*db, "info", v) ? NOERROR : ERR_DB_IO;
}

void NSFDbInfoParse(const char* info, WORD what, char* out, WORD len) {
  if (!out || len == 0) return;
  // The output is made empty first, so a missing info or field gives an empty string.
  out[0] = 0;
  if (!info) return;
  std::string all(info, strnlen(info, NSF_INFO_SIZE - 1));
  size_t start = 0;
  // Fields are separated by newlines and what counts from 0: in "Sales\nTools", 1 gives "Tools"
  // and 2 gives nothing.
  for (WORD i = 0; i < what; ++i) {
    size_t nl = all.find('\n', start);
    if (nl == std::string::npos) return;
    start = nl + 1;
  }
  size_t nl = all.find('\n', start);
  std::string part = all.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
  // One byte is kept back for the null; len cannot be 0 here.
  size_t n = LmbcsCut(part, len - 1u);
  std::memcpy(out, part.data(), n);
  out[n] = 0;
}

void NSFDbInfoModify(char* info, WORD what, const char* value) {
  if (!info || !value || what > 3) return;
  std::string all(info, strnlen(info, NSF_INFO_SIZE - 1));
  // The buffer is split into its fields, one is replaced, and the rest is joined again, so the
  // other fields keep their places.
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t nl = all.find('\n', start);
    parts.push_back(all.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  while (parts.size() <= what) parts.push_back("");
  std::string v = value;
  // A newline inside the value would be read as a separator and shift the later fields, so
  // newlines are dropped.
  v.erase(std::remove(v.begin(), v.end(), '\n'), v.end());
  parts[what] = v;
  while (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  // Missing fields were filled in and empty ones at the end dropped. Setting field 2 of "Sales" to
  // "X" gives "Sales\n\nX", and clearing it gives "Sales" again.
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) joined += (i ? "\n" : "") + parts[i];
  // When the result is too long the end is cut, so the later fields suffer first.
  joined.resize(LmbcsCut(joined, NSF_INFO_SIZE - 1));
  std::memset(info, 0, NSF_INFO_SIZE);
  std::memcpy(info, joined.data(), joined.size());
}

STATUS NSFDbGetBuildVersion(DBHANDLE h, WORD* version) {
  STATUS s;
  auto db = Lookup(h, &s);
  if (!db) return s;
  // The setting is read at each call, with 166 when it is absent; text that is not a number gives
  // 0.
  if (version) *version = WORD(std::atoi(Setting("BuildVersion", "166").c_str()));
  return NOERROR;
}

STATUS NSFDbReplicaInfoGet(DBHANDLE h, TIMEDATE* rid) {
  STATUS s;
  auto db = Lookup(h, &s);
  if (!db) return s;
  if (db->directory) return ERR_IS_DIRECTORY;
  std::lock_guard lock(db->m);
  std::string v;
  // An id that is missing or not exactly 8 bytes long counts as a damaged database, and rid is
  // left alone.
  if (!GetInfo(*db, "replica_id", &v) || v.size() != 8) return ERR_DB_FORMAT;
  if (rid) *rid = TimeFromBytes(v.data());
  return NOERROR;
}

// The database's high-water mark (every note update or delete raises it), so
// a caller that keeps something read from the database can tell whether
// anything changed since.
STATUS NSFDbModifiedTime(DBHANDLE h, TIMEDATE* dataModified, TIMEDATE* nonDataModified) {
  STATUS s;
  auto db = Lookup(h, &s);
  if (!db) return s;
  if (db->directory) return ERR_IS_DIRECTORY;
  std::lock_guard lock(db->m);
  TIMEDATE m = FromInstant(GetInfoInt(*db, "high_water", 0));
  if (dataModified) *dataModified = m;
  if (nonDataModified) *nonDataModified = m;
  return NOERROR;
}

STATUS NSFDbPathGet(DBHANDLE h, char* path, WORD len) {
  STATUS s;
  auto db = Lookup(h, &s);
  if (!db) return s;
  if (!path || !len) return ERR_INVALID_ARG;
  std::string p = Utf8ToLmbcs(db->relPath);
  // len includes the null. A path that does not fit is refused before anything is written.
  if (p.size() + 1 > len) return ERR_BUFFER;
  std::memcpy(path, p.c_str(), p.size() + 1);
  return NOERROR;
}

// Searches the files below a directory handle and returns the path of the first with this replica
// id. Each file is opened on a connection of its own, without a handle, so no ACL check is made
// and no use is counted.
STATUS NSFDbLocateByReplicaID(DBHANDLE dir, const TIMEDATE* rid, char* path, WORD len) {
  if (STATUS s = Enter("NSFDbLocateByReplicaID")) return s;
  STATUS s;
  auto d = Lookup(dir, &s);
  if (!d) return s;
  if (!rid || !path) return ERR_INVALID_ARG;
  if (!d->directory) return ERR_INVALID_HANDLE;
  std::string root = d->dirPath;
  std::string base = d->server.empty() ? DataDirectory() : ServerDirectory(d->server);
  for (const auto& file : ListDatabases(root, true, d->server.empty() ? "" : base)) {
    sqlite3* sql = nullptr;
    // A file that cannot be opened is passed over, so one bad file does not end the search.
    if (OpenSql(file, false, &sql, true)) continue;
    sqlite3_stmt* st = nullptr;
    bool match = false;
    if (sqlite3_prepare_v2(sql, "SELECT value FROM db_info WHERE key='replica_id'", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_bytes(st, 0) == 8) {
      // The id is decoded before the statement is finalized, since the column's memory is valid
      // only until then.
      TIMEDATE r = TimeFromBytes(sqlite3_column_blob(st, 0));
      match = r.Innards[0] == rid->Innards[0] && r.Innards[1] == rid->Innards[1];
    }
    sqlite3_finalize(st);
    sqlite3_close(sql);
    if (match) {
      // The path is made relative to the base: with base "/data", "/data/mail/a.nsf" becomes
      // "mail/a.nsf". The slash in the comparison keeps "/data2" from matching.
      std::string rel = file.compare(0, base.size() + 1, base + "/") == 0 ? file.substr(base.size() + 1) : file;
      rel = Utf8ToLmbcs(rel);
      if (rel.size() + 1 > len) return ERR_BUFFER;
      std::memcpy(path, rel.c_str(), rel.size() + 1);
      return NOERROR;
    }
  }
  return ERR_FILE_NOT_FOUND;
}

STATUS NSFDbGenerateOID(DBHANDLE h, ORIGINATORID* oid) {
  STATUS s;
  auto db = Lookup(h, &s);
  if (!db) return s;
  if (!oid) return ERR_INVALID_ARG;
  // The id is only generated; nothing is stored or reserved in the database.
  UNID u = NewUnid();
  oid->File = u.File;
  oid->Note = u.Note;
  oid->Sequence = 0;
  oid->SequenceTime = Now();
  return NOERROR;
}

STATUS NSFDbGetNoteInfoByUNID(DBHANDLE h, const UNID* unid, NOTEID* id, ORIGINATORID* oid, TIMEDATE* modified,
                              WORD* noteClass) {
  if (STATUS s = Enter("NSFDbGetNoteInfoByUNID")) return s;
  STATUS s;
  auto db = Lookup(h, &s);
  if (!db) return s;
  if (!unid) return ERR_INVALID_ARG;
  if (db->directory) return ERR_IS_DIRECTORY;
  std::lock_guard lock(db->m);
  sqlite3_stmt* st = Stmt(*db, "SELECT note_id, class, flags, modified, seq, seq_time FROM notes WHERE unid=?");
  if (!st) return ERR_DB_IO;
  sqlite3_bind_blob(st, 1, unid, 16, SQLITE_TRANSIENT);
  // The statement is reset on this path too, or it would stay active after the call.
  if (sqlite3_step(st) != SQLITE_ROW) {
    sqlite3_reset(st);
    return ERR_NOT_FOUND;
  }
  NOTEID nid = NOTEID(sqlite3_column_int64(st, 0));
  // Deleted notes leave a row with flag 4. They are found as well, and RRV_DELETED in the returned
  // id tells the caller so.
  if (sqlite3_column_int(st, 2) & 4) nid |= RRV_DELETED;
  if (id) *id = nid;
  if (noteClass) *noteClass = WORD(sqlite3_column_int(st, 1));
  std::string m = ColumnBlob(st, 3), seqTime = ColumnBlob(st, 5);
  if (modified && m.size() == 8) *modified = TimeFromBytes(m.data());
  if (oid) {
    oid->File = unid->File;
    oid->Note = unid->Note;
    oid->Sequence = DWORD(sqlite3_column_int64(st, 4));
    oid->SequenceTime = seqTime.size() == 8 ? TimeFromBytes(seqTime.data()) : TIMEDATE{};
  }
  sqlite3_reset(st);
  return NOERROR;
}

STATUS NSFDbGetModifiedNoteTable(DBHANDLE h, WORD classMask, TIMEDATE since, TIMEDATE* until, DHANDLE* table) {
  if (STATUS s = Enter("NSFDbGetModifiedNoteTable")) return s;
  STATUS s;
  auto db = Lookup(h, &s);
  if (!db) return s;
  if (!table) return ERR_INVALID_ARG;
  if (db->directory) return ERR_IS_DIRECTORY;
  std::lock_guard lock(db->m);
  // The write lock is taken at the start, so no other connection can commit a change between
  // reading the high-water mark and listing the notes.
  if (!Exec(*db, "BEGIN IMMEDIATE")) return ERR_DB_IO;
  int64_t high = GetInfoInt(*db, "high_water", 0);
  // The time never falls below the stored mark, even if the clock went back: clock key 500 with
  // mark 520 gives 520.
  int64_t now = std::max(KeyOf(Now()), high);
  // H is written only when it rises: calls within one hundredth (a connect
  // reads its design changes several times) then cost no write, and a call
  // that writes takes the handle's pending activity counts with it.
  if (now > high) {
    SetInfoInt(*db, "high_water", now);
    FlushActivity(*db, true);
  }
  bool all = IsZeroOrWildcard(since);
  // -1 lies below key 0, so the strict comparison in the query lets a note with key 0 through as
  // well.
  int64_t sinceKey = all ? -1 : KeyOf(since);
  // Design classes only: the design-note index passes over the documents;
  // else a since time reads only the notes changed after it.
  sqlite3_stmt* st = Stmt(*db, !(classMask & NOTE_CLASS_DOCUMENT)
                                   ? "SELECT note_id, flags FROM notes WHERE class != 1 AND modified_key > ?1 "
                                     "AND (class & ?2) != 0 ORDER BY note_id"
                               : all ? "SELECT note_id, flags FROM notes WHERE modified_key > ?1 AND (class & ?2) != 0 "
                                       "ORDER BY note_id"
                                     : "SELECT note_id, flags FROM notes INDEXED BY notes_modified WHERE modified_key > ?1 "
                                       "AND (class & ?2) != 0 ORDER BY note_id");
  std::vector<NOTEID> ids;
  if (st) {
    sqlite3_bind_int64(st, 1, sinceKey);
    sqlite3_bind_int(st, 2, classMask);
    while (sqlite3_step(st) == SQLITE_ROW) {
      NOTEID id = NOTEID(sqlite3_column_int64(st, 0));
      bool stub = sqlite3_column_int(st, 1) & 4;
      // A full listing leaves out deleted notes; with a since time they are reported, marked, so
      // that the caller can drop them from what it kept.
      if (stub && all) continue;
      ids.push_back(stub ? id | RRV_DELETED : id);
    }
    sqlite3_reset(st);
  }
  // A query that could not be prepared also ends in the rollback, which takes back a raised
  // high-water mark.
  if (!st || !Exec(*db, "COMMIT")) {
    Exec(*db, "ROLLBACK");
    return ERR_DB_IO;
  }
  DHANDLE t;
  // The table is built after the commit, so the write lock is not held while it is filled.
  if (STATUS e = IDCreateTable(sizeof(NOTEID), &t)) return e;
  for (NOTEID id : ids) IDInsert(t, id, nullptr);
  // Passed back as the next since, this time leaves out notes whose key equals it, because the
  // query asks for greater keys only.
  if (until) *until = FromInstant(now);
  *table = t;
  return NOERROR;
}

STATUS NSFDbSpaceUsage(DBHANDLE h, DWORD* allocated, DWORD* freeBytes) {
  STATUS s;
  auto db = Lookup(h, &s);
  if (!db) return s;
  if (db->directory) return ERR_IS_DIRECTORY;
  std::lock_guard lock(db->m);
  auto pragma = [&](const char* sql) {
    sqlite3_stmt* st = Stmt(*db, sql);
    int64_t v = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    if (st) sqlite3_reset(st);
    return v;
  };
  int64_t pages = pragma("PRAGMA page_count"), freel = pragma("PRAGMA freelist_count"), size = pragma("PRAGMA page_size");
  // With 100 pages, 10 of them free, of 4096 bytes each, 368640 bytes are in use and 40960 free.
  // Larger figures stop at the greatest DWORD instead of wrapping.
  if (allocated) *allocated = DWORD(std::min<int64_t>((pages - freel) * size, 0xFFFFFFFF));
  if (freeBytes) *freeBytes = DWORD(std::min<int64_t>(freel * size, 0xFFFFFFFF));
  return NOERROR;
}

STATUS NSFDbGetUserActivity(DBHANDLE h, DWORD, DBACTIVITY* a, DHANDLE* users, WORD* count) {
  STATUS s;
  auto db = Lookup(h, &s);
  if (!db) return s;
  if (!a) return ERR_INVALID_ARG;
  if (db->directory) return ERR_IS_DIRECTORY;
  // Counts other handles on the file still hold go to the file first.
  for (const auto& other : DbsOfFile(db->file)) {
    // This handle is flushed below under its own lock. The others are locked one at a time, so two
    // Db locks are never held together here.
    if (other == db) continue;
    std::lock_guard otherLock(other->m);
    FlushActivity(*other, false);
  }
  std::lock_guard lock(db->m);
  FlushActivity(*db, false);
  std::memset(a, 0, sizeof *a);
  int64_t today = PartsOf(Now()).jdn;
  sqlite3_stmt* st = Stmt(*db, "SELECT day, uses, reads, writes FROM activity ORDER BY day");
  if (!st) return ERR_DB_IO;
  int64_t first = -1, last = -1;
  while (sqlite3_step(st) == SQLITE_ROW) {
    int64_t day = sqlite3_column_int64(st, 0);
    DWORD u = DWORD(sqlite3_column_int64(st, 1)), r = DWORD(sqlite3_column_int64(st, 2)),
          w = DWORD(sqlite3_column_int64(st, 3));
    if (first < 0) first = day;
    last = day;
    a->Uses += u;
    a->Reads += r;
    a->Writes += w;
    // Days are whole day numbers, so the difference is a count of calendar days. Today (0) enters
    // only the totals; 7 days ago counts for the week and the month but not for the previous day.
    int64_t ago = today - day;
    if (ago >= 1 && ago <= 1) { a->PrevDayUses += u; a->PrevDayReads += r; a->PrevDayWrites += w; }
    if (ago >= 1 && ago <= 7) { a->PrevWeekUses += u; a->PrevWeekReads += r; a->PrevWeekWrites += w; }
    if (ago >= 1 && ago <= 30) { a->PrevMonthUses += u; a->PrevMonthReads += r; a->PrevMonthWrites += w; }
  }
  sqlite3_reset(st);
  // The rows come in day order, so first and last bound the period. With no rows both dates stay
  // zero from the memset.
  if (first >= 0) {
    a->First = DateOnly(first);
    a->Last = DateOnly(last);
  }
  // No list of users is produced; the outputs are set to none.
  if (users) *users = 0;
  if (count) *count = 0;
  return NOERROR;
}

// ---- ACL

STATUS NSFDbReadACL(DBHANDLE h, DHANDLE* acl) {
  if (STATUS s = Enter("NSFDbReadACL")) return s;
  STATUS s;
  auto db = Lookup(h, &s);
  if (!db) return s;
  if (!acl) return ERR_INVALID_ARG;
  if (db->directory) return ERR_IS_DIRECTORY;
  std::lock_guard lock(db->m);
  // The block is a snapshot: later changes to the database do not reach it, nor do edits to it
  // reach the database by themselves.
  std::string e = EncodeAcl(ReadAclRows(*db));
  *acl = NewBlock(std::vector<char>(e.begin(), e.end()));
  return NOERROR;
}

// Sets an entry in the memory block, adding it if no name matches. An existing entry keeps its
// spelling and gets the new level and flags; a new one is stored in canonical form.
STATUS ACLAddEntry(DHANDLE acl, const char* name, WORD level, const void*, WORD flags) {
  if (!name || !*name || level > ACL_LEVEL_MANAGER) return ERR_INVALID_ARG;
  std::vector<AclEntry> entries;
  if (!LoadAclBlock(acl, &entries)) return ERR_INVALID_HANDLE;
  std::string n = LmbcsToUtf8(name);
  bool found = false;
  for (auto& e : entries)
    if (NamesEqual(e.name, n)) {
      e.level = level;
      e.flags = flags;
      found = true;
    }
  if (!found) entries.push_back({Canonicalize(n), level, flags});
  return StoreAclBlock(acl, entries) ? NOERROR : ERR_INVALID_HANDLE;
}

STATUS ACLDeleteEntry(DHANDLE acl, const char* name) {
  if (!name) return ERR_INVALID_ARG;
  std::vector<AclEntry> entries;
  if (!LoadAclBlock(acl, &entries)) return ERR_INVALID_HANDLE;
  std::string n = LmbcsToUtf8(name);
  auto before = entries.size();
  entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const AclEntry& e) { return NamesEqual(e.name, n); }),
                entries.end());
  // With no match the block is not rewritten and the caller learns that the name was absent.
  if (entries.size() == before) return ERR_NOT_FOUND;
  return StoreAclBlock(acl, entries) ? NOERROR : ERR_INVALID_HANDLE;
}

STATUS ACLGetEntry(DHANDLE acl, WORD n, char* name, WORD nameLen, WORD* level, WORD* flags) {
  std::vector<AclEntry> entries;
  if (!LoadAclBlock(acl, &entries)) return ERR_INVALID_HANDLE;
  // Entries are numbered from 0, so a caller can count upward until ERR_NOT_FOUND. Deleting an
  // entry moves the later ones down by one.
  if (n >= entries.size()) return ERR_NOT_FOUND;
  if (name && nameLen) {
    std::string l = Utf8ToLmbcs(entries[n].name);
    size_t c = LmbcsCut(l, nameLen - 1u);
    std::memcpy(name, l.data(), c);
    name[c] = 0;
  }
  if (level) *level = entries[n].level;
  if (flags) *flags = entries[n].flags;
  return NOERROR;
}

STATUS NSFDbStoreACL(DBHANDLE h, DHANDLE acl, DWORD, WORD) {
  if (STATUS s = Enter("NSFDbStoreACL")) return s;
  STATUS s;
  auto db = Lookup(h, &s);
  if (!db) return s;
  if (db->directory) return ERR_IS_DIRECTORY;
  std::vector<AclEntry> entries;
  // The block is decoded and the right to change the ACL checked before the transaction begins, so
  // a refusal touches nothing.
  if (!LoadAclBlock(acl, &entries)) return ERR_INVALID_HANDLE;
  if (STATUS a = CheckAccess(*db, ACL_LEVEL_MANAGER)) return a;
  std::lock_guard lock(db->m);
  if (!Exec(*db, "BEGIN IMMEDIATE")) return ERR_DB_IO;
  bool ok = ReplaceAclRows(*db, entries);
  if (!ok || !Exec(*db, "COMMIT")) {
    // The old rows were deleted inside the transaction, so the rollback brings the former ACL
    // back.
    Exec(*db, "ROLLBACK");
    return ERR_DB_IO;
  }
  return NOERROR;
}

STATUS ACLLookupAccess(DHANDLE acl, const void* namesList, WORD* level, WORD* privileges, WORD* flags,
                       DHANDLE* privNames) {
  std::vector<AclEntry> entries;
  if (!LoadAclBlock(acl, &entries)) return ERR_INVALID_HANDLE;
  if (!namesList) return ERR_INVALID_ARG;
  const char* p = static_cast<const char*>(namesList);
  WORD n = GetW(p);
  std::vector<std::string> names;
  size_t at = 14;
  // The list has the form used at opening: a count word, then null-terminated names from offset
  // 14. At most 1024 names are taken.
  for (WORD i = 0; i < n && i < 1024; ++i) {
    size_t len = strnlen(p + at, 1024);
    names.push_back(LmbcsToUtf8(std::string(p + at, len)));
    at += len + 1;
  }
  if (level) *level = LevelFor(entries, names);
  if (privileges) *privileges = 0;
  if (flags) *flags = 0;
  if (privNames) *privNames = 0;
  return NOERROR;
}

// Copies the chosen notes, and the ACL if its class is asked for, into another database. All is
// read into memory under the source's lock, which is released before the target's is taken; two
// copies in opposite directions therefore cannot block each other.
STATUS NSFDbCopy(DBHANDLE srcH, DBHANDLE dstH, TIMEDATE since, WORD classMask) {
  if (STATUS s = Enter("NSFDbCopy")) return s;
  STATUS s;
  auto src = Lookup(srcH, &s);
  if (!src) return s;
  auto dst = Lookup(dstH, &s);
  if (!dst) return s;
  if (src->directory || dst->directory) return ERR_IS_DIRECTORY;
  if (src.get() == dst.get()) return ERR_INVALID_ARG;
  if (STATUS a = CheckAccess(*src, ACL_LEVEL_READER)) return a;
  // Any class other than documents in the mask asks for designer level on the target; documents
  // alone need editor.
  if (STATUS a = CheckAccess(*dst, (classMask & ~NOTE_CLASS_DOCUMENT) ? ACL_LEVEL_DESIGNER : ACL_LEVEL_EDITOR)) return a;
  int64_t sinceKey = IsZeroOrWildcard(since) ? -1 : KeyOf(since);
  std::vector<Note> notes;
  std::vector<AclEntry> acl;
  {
    std::lock_guard lock(src->m);
    sqlite3_stmt* st = Stmt(*src, "SELECT note_id FROM notes WHERE (flags & 4) = 0 AND (class & ?) != 0 "
                                  "AND modified_key > ? ORDER BY note_id");
    if (!st) return ERR_DB_IO;
    // The ACL is not read as a note, so its bit is removed here and handled through the ACL rows
    // instead.
    sqlite3_bind_int(st, 1, classMask & NOTE_CLASS_ALL & ~NOTE_CLASS_ACL);
    sqlite3_bind_int64(st, 2, sinceKey);
    // The ids are collected first and the statement reset, so no cursor is open while each note is
    // loaded.
    std::vector<NOTEID> ids;
    while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(NOTEID(sqlite3_column_int64(st, 0)));
    sqlite3_reset(st);
    for (NOTEID id : ids) {
      Note n;
      if (STATUS e = LoadNote(*src, id, n)) return e;
      sqlite3_stmt* ob = Stmt(*src, "SELECT object_id, host, encoding, attributes, created, modified, data FROM objects "
                                    "WHERE note_id=?");
      if (!ob) return ERR_DB_IO;
      sqlite3_bind_int64(ob, 1, id);
      while (sqlite3_step(ob) == SQLITE_ROW) {
        Object o;
        o.host = WORD(sqlite3_column_int(ob, 1));
        o.encoding = WORD(sqlite3_column_int(ob, 2));
        o.attributes = WORD(sqlite3_column_int(ob, 3));
        std::string c = ColumnBlob(ob, 4), m = ColumnBlob(ob, 5);
        if (c.size() == 8) o.created = TimeFromBytes(c.data());
        if (m.size() == 8) o.modified = TimeFromBytes(m.data());
        o.data = ColumnBlob(ob, 6);
        // Objects are placed with the note as if newly attached, under their old ids, so the ids
        // in its attachment items still fit.
        n.newObjects[DWORD(sqlite3_column_int64(ob, 0))] = std::move(o);
      }
      sqlite3_reset(ob);
      notes.push_back(std::move(n));
    }
    if (classMask & NOTE_CLASS_ACL) acl = ReadAclRows(*src);
  }
  std::lock_guard lock(dst->m);
  if (!Exec(*dst, "BEGIN IMMEDIATE")) return ERR_DB_IO;
  STATUS result = NOERROR;
  for (auto& n : notes) {
    sqlite3_stmt* st = Stmt(*dst, "SELECT note_id FROM notes WHERE unid=?");
    if (!st) { result = ERR_DB_IO; break; }
    sqlite3_bind_blob(st, 1, &n.unid, 16, SQLITE_TRANSIENT);
    bool exists = sqlite3_step(st) == SQLITE_ROW;
    NOTEID existing = exists ? NOTEID(sqlite3_column_int64(st, 0)) : 0;
    sqlite3_reset(st);
    // Notes are matched by UNID, not by note id, which differs between databases. A note already
    // in the target keeps its id there; 0 stands for a new one.
    n.id = existing;
    if (exists) {
      // The target's old objects go first, so an attachment no longer in the source note does not
      // remain.
      sqlite3_stmt* del = Stmt(*dst, "DELETE FROM objects WHERE note_id=?");
      if (!del) { result = ERR_DB_IO; break; }
      sqlite3_bind_int64(del, 1, existing);
      sqlite3_step(del);
      sqlite3_reset(del);
    }
    if ((result = WriteNote(*dst, n, !exists))) break;
  }
  if (!result && (classMask & NOTE_CLASS_ACL)) {
    // The ACL is replaced, not merged, in the same transaction as the notes.
    bool ok = ReplaceAclRows(*dst, acl);
    if (!ok) result = ERR_DB_IO;
  }
  // A failure at any note undoes the whole copy. The first error is returned, or ERR_DB_IO if only
  // the commit failed.
  if (result || !Exec(*dst, "COMMIT")) {
    Exec(*dst, "ROLLBACK");
    return result ? result : STATUS(ERR_DB_IO);
  }
  return NOERROR;
}

}  // namespace tqnotes
