// The layer's SQLite files are opened through a thin VFS over the default
// one that gathers the writes SQLite makes to a write-ahead log during one
// commit into a single write: SQLite writes each frame as two calls (its
// 24-byte header, then the page), so a note save of eight pages cost sixteen
// system calls. Everything else passes straight to the default VFS.
//
// Why the commit stays as safe and as visible: SQLite publishes a commit to
// other connections only after its last frame is written, by updating the
// shared-memory index, which is not a file write. The gathered bytes go to
// the file when the last frame of the commit (the one whose header carries
// the database size) has been handed over, still inside that call, so they
// are in the file before SQLite publishes anything. Bytes of frames not yet
// committed are not visible to anyone and are lost in a crash as SQLite's
// own uncommitted frames would be. A write to a part of the log this handle
// wrote already (SQLite rewrites the headers of a commit's frames after its
// last one when the commit spilled pages early) goes to the file at once.
// Any other call on the log (read, sync, size, truncate) first writes what
// is gathered, so SQLite always sees the file it wrote.
//
// Gathered frames belong to the write lock they were written under (the
// WAL write lock, taken through the database file's shared-memory locks).
// When that lock is released with frames still gathered, the transaction
// ended without a commit (a commit writes them out at its last frame): they
// are dropped, never written later, for once the lock is free another
// connection or process commits at those offsets. So the database file is
// wrapped too, to see its write lock, and each log is tied to the database
// file of its own connection. A log whose database file is not known gathers
// nothing. A write of gathered frames that fails fails every later write and
// sync of the transaction, so the commit fails rather than missing frames.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/notes/store.h"

namespace tqnotes::core {
namespace {

constexpr int kFrameHeader = 24;
constexpr int kLogHeader = 32;
// The default VFS writes at most this much in one call (it masks larger
// lengths); a commit larger than this is written in several pieces.
constexpr size_t kGatherLimit = 0x1ffff;

// SQLite's WAL write lock is shared-memory lock slot 0.
constexpr int kWriteLockSlot = 0;

sqlite3_vfs* g_base = nullptr;
sqlite3_vfs g_vfs;

struct LogFile;

// A main database file: the default VFS's file follows this header in the
// same block, as it does a log's.
struct DbFile {
  sqlite3_file base;  // our methods
  const char* name;  // the name SQLite opened it by (its log's name leads back to it)
  LogFile* log;      // the log of the same connection, while open
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

// A log file.
struct LogFile {
  sqlite3_file base;  // our methods
  DbFile* db;         // null: nothing is gathered
  std::vector<char>* gathered;
  sqlite3_int64 gatheredAt;
  sqlite3_int64 knownEnd;  // end of what this handle wrote to the log
  bool commitFrameNext;  // the last write was the header of a commit frame
  int failed;  // a gathered write that failed in this transaction (its SQLite code)
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

LogFile* AsLog(sqlite3_file* f) { return reinterpret_cast<LogFile*>(f); }
DbFile* AsDb(sqlite3_file* f) { return reinterpret_cast<DbFile*>(f); }

// Open database files by the name pointer SQLite opened them with, so that
// a log (whose name SQLite keeps in the same block) finds its own.
struct Registry {
  std::mutex m;
  std::unordered_map<const char*, DbFile*> byName;
};
Registry& Files() {
  static Registry* r = new Registry;
  return *r;
}

int Flush(LogFile* f) {
  if (f->gathered->empty()) return SQLITE_OK;
  sqlite3_file* r = f->real();
  int rc = r->pMethods->xWrite(r, f->gathered->data(), int(f->gathered->size()), f->gatheredAt);
  f->gathered->clear();
  if (rc != SQLITE_OK && !f->failed) f->failed = rc;
  return rc;
}

// The transaction the gathered frames belong to is over without a commit
// (or a new one starts): they are nobody's any more.
void Drop(LogFile* f) {
  f->gathered->clear();
  f->commitFrameNext = false;
  f->failed = SQLITE_OK;
}

int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  LogFile* f = AsLog(file);
  if (f->failed) return f->failed;
  if (!f->db) {
    sqlite3_file* r = f->real();
    return r->pMethods->xWrite(r, data, amount, offset);
  }
  std::vector<char>& g = *f->gathered;
  bool follows = offset >= f->knownEnd || offset == 0;  // an append (or a new log), not a rewrite
  if (!g.empty() && (!follows || offset != f->gatheredAt + sqlite3_int64(g.size()) ||
                     g.size() + size_t(amount) > kGatherLimit)) {
    if (int rc = Flush(f)) return rc;
  }
  if (offset == 0) f->knownEnd = 0;  // the log starts again
  f->knownEnd = std::max(f->knownEnd, offset + amount);
  if (!follows || size_t(amount) > kGatherLimit) {
    // A frame of this commit written again (SQLite rewrites headers after
    // the commit frame): straight to the file, before SQLite publishes.
    f->commitFrameNext = false;
    sqlite3_file* r = f->real();
    return r->pMethods->xWrite(r, data, amount, offset);
  }
  if (g.empty()) f->gatheredAt = offset;
  const char* bytes = static_cast<const char*>(data);
  g.insert(g.end(), bytes, bytes + amount);
  bool commitPage = f->commitFrameNext;
  f->commitFrameNext = false;
  // A frame header: its second word is the database size after the commit,
  // or 0 for a frame that does not end one.
  if (amount == kFrameHeader && offset >= kLogHeader) {
    const unsigned char* h = static_cast<const unsigned char*>(data);
    f->commitFrameNext = (h[4] | h[5] | h[6] | h[7]) != 0;
  }
  if (commitPage) return Flush(f);
  return SQLITE_OK;
}

// Every other call writes what is gathered first.
#define TQ_FLUSHED(call)                          \
  LogFile* f = AsLog(file);                       \
  if (int rc = Flush(f)) return rc;               \
  sqlite3_file* r = f->real();                    \
  return r->pMethods->call

// Frames still gathered at close were never committed: they are dropped.
int Close(sqlite3_file* file) {
  LogFile* f = AsLog(file);
  if (f->db) f->db->log = nullptr;
  f->db = nullptr;
  sqlite3_file* r = f->real();
  int closed = r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
  delete f->gathered;
  f->gathered = nullptr;
  return closed;
}
int Read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) { TQ_FLUSHED(xRead(r, out, amount, offset)); }
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  LogFile* f = AsLog(file);
  if (int rc = Flush(f)) return rc;
  f->knownEnd = std::min(f->knownEnd, size);
  sqlite3_file* r = f->real();
  return r->pMethods->xTruncate(r, size);
}
int Sync(sqlite3_file* file, int flags) {
  LogFile* f = AsLog(file);
  if (int rc = Flush(f)) return rc;
  if (f->failed) return f->failed;
  sqlite3_file* r = f->real();
  return r->pMethods->xSync(r, flags);
}
int FileSize(sqlite3_file* file, sqlite3_int64* size) { TQ_FLUSHED(xFileSize(r, size)); }
// SQLite takes no file locks on a log and reads no data through its file
// controls (some of whose results it ignores): these pass straight on.
#define TQ_PASSED(call)                   \
  sqlite3_file* r = AsLog(file)->real(); \
  return r->pMethods->call
int Lock(sqlite3_file* file, int level) { TQ_PASSED(xLock(r, level)); }
int Unlock(sqlite3_file* file, int level) { TQ_PASSED(xUnlock(r, level)); }
int CheckReservedLock(sqlite3_file* file, int* out) { TQ_PASSED(xCheckReservedLock(r, out)); }
int FileControl(sqlite3_file* file, int op, void* arg) { TQ_PASSED(xFileControl(r, op, arg)); }
#undef TQ_PASSED
int SectorSize(sqlite3_file* file) {
  sqlite3_file* r = AsLog(file)->real();
  return r->pMethods->xSectorSize(r);
}
int DeviceCharacteristics(sqlite3_file* file) {
  sqlite3_file* r = AsLog(file)->real();
  return r->pMethods->xDeviceCharacteristics(r);
}
#undef TQ_FLUSHED

// A log's methods: version 1 (SQLite asks no shared memory or mapping of a log).
const sqlite3_io_methods kLogMethods = {
    1,         Close,     Read,        Write, Truncate, Sync, FileSize, Lock, Unlock, CheckReservedLock,
    FileControl, SectorSize, DeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// A database file's methods: the default VFS's, with an eye on the write
// lock. The default VFS's methods are version 3 (shared memory, mapping).
#define TQ_DB(call)                        \
  sqlite3_file* r = AsDb(file)->real(); \
  return r->pMethods->call
int DbClose(sqlite3_file* file) {
  DbFile* d = AsDb(file);
  {
    std::lock_guard lock(Files().m);
    auto it = Files().byName.find(d->name);
    if (it != Files().byName.end() && it->second == d) Files().byName.erase(it);
  }
  if (d->log) d->log->db = nullptr;
  d->log = nullptr;
  sqlite3_file* r = d->real();
  return r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
}
int DbRead(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) { TQ_DB(xRead(r, out, amount, offset)); }
int DbWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  TQ_DB(xWrite(r, data, amount, offset));
}
int DbTruncate(sqlite3_file* file, sqlite3_int64 size) { TQ_DB(xTruncate(r, size)); }
int DbSync(sqlite3_file* file, int flags) { TQ_DB(xSync(r, flags)); }
int DbFileSize(sqlite3_file* file, sqlite3_int64* size) { TQ_DB(xFileSize(r, size)); }
int DbLock(sqlite3_file* file, int level) { TQ_DB(xLock(r, level)); }
int DbUnlock(sqlite3_file* file, int level) { TQ_DB(xUnlock(r, level)); }
int DbCheckReservedLock(sqlite3_file* file, int* out) { TQ_DB(xCheckReservedLock(r, out)); }
int DbFileControl(sqlite3_file* file, int op, void* arg) { TQ_DB(xFileControl(r, op, arg)); }
int DbSectorSize(sqlite3_file* file) { TQ_DB(xSectorSize(r)); }
int DbDeviceCharacteristics(sqlite3_file* file) { TQ_DB(xDeviceCharacteristics(r)); }
int DbShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  TQ_DB(xShmMap(r, region, size, extend, out));
}
// Whatever the log holds gathered when the write lock is released, or
// before it is taken, belongs to no transaction that will commit it.
int DbShmLock(sqlite3_file* file, int offset, int n, int flags) {
  DbFile* d = AsDb(file);
  bool writeLock = (flags & SQLITE_SHM_EXCLUSIVE) && offset <= kWriteLockSlot && kWriteLockSlot < offset + n;
  if (writeLock && d->log) Drop(d->log);
  TQ_DB(xShmLock(r, offset, n, flags));
}
void DbShmBarrier(sqlite3_file* file) { TQ_DB(xShmBarrier(r)); }
int DbShmUnmap(sqlite3_file* file, int deleteFlag) { TQ_DB(xShmUnmap(r, deleteFlag)); }
int DbFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  TQ_DB(xFetch(r, offset, amount, out));
}
int DbUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* p) { TQ_DB(xUnfetch(r, offset, p)); }
#undef TQ_DB

const sqlite3_io_methods kDbMethods = {
    3,          DbClose,      DbRead,       DbWrite,    DbTruncate, DbSync,  DbFileSize,
    DbLock,     DbUnlock,     DbCheckReservedLock,    DbFileControl, DbSectorSize, DbDeviceCharacteristics,
    DbShmMap,   DbShmLock,    DbShmBarrier, DbShmUnmap, DbFetch,    DbUnfetch};

// Opens through the default VFS into the block after our header; the
// default VFS may leave methods to close what it opened half way.
int OpenReal(sqlite3_filename name, sqlite3_file* real, int flags, int* outFlags) {
  real->pMethods = nullptr;
  int rc = g_base->xOpen(g_base, name, real, flags, outFlags);
  if (rc != SQLITE_OK && real->pMethods) {
    real->pMethods->xClose(real);
    real->pMethods = nullptr;
  }
  return rc;
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  if (flags & SQLITE_OPEN_MAIN_DB) {
    DbFile* d = AsDb(file);
    d->base.pMethods = nullptr;
    if (int rc = OpenReal(name, d->real(), flags, outFlags)) return rc;
    if (d->real()->pMethods->iVersion < 3) {  // not the default VFS's methods: pass them on as they are
      d->real()->pMethods->xClose(d->real());
      return g_base->xOpen(g_base, name, file, flags, outFlags);
    }
    d->name = name;
    d->log = nullptr;
    if (name) {
      std::lock_guard lock(Files().m);
      Files().byName[name] = d;
    }
    d->base.pMethods = &kDbMethods;
    return SQLITE_OK;
  }
  if (!(flags & SQLITE_OPEN_WAL)) return g_base->xOpen(g_base, name, file, flags, outFlags);
  LogFile* f = AsLog(file);
  f->base.pMethods = nullptr;
  if (int rc = OpenReal(name, f->real(), flags, outFlags)) return rc;
  f->db = nullptr;
  if (name) {
    std::lock_guard lock(Files().m);
    auto it = Files().byName.find(sqlite3_filename_database(name));
    if (it != Files().byName.end() && !it->second->log) {
      f->db = it->second;
      f->db->log = f;
    }
  }
  f->gathered = new std::vector<char>();
  f->gatheredAt = 0;
  f->knownEnd = 0;
  f->commitFrameNext = false;
  f->failed = SQLITE_OK;
  f->base.pMethods = &kLogMethods;
  return SQLITE_OK;
}

// The rest of the VFS is the default one's, called with its own object (the
// default VFS keeps its locking style in it).
int Delete(sqlite3_vfs*, const char* name, int syncDir) { return g_base->xDelete(g_base, name, syncDir); }
int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return g_base->xAccess(g_base, name, flags, out); }
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return g_base->xFullPathname(g_base, name, size, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return g_base->xDlOpen(g_base, name); }
void DlError(sqlite3_vfs*, int size, char* out) { g_base->xDlError(g_base, size, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return g_base->xDlSym(g_base, handle, symbol); }
void DlClose(sqlite3_vfs*, void* handle) { g_base->xDlClose(g_base, handle); }
int Randomness(sqlite3_vfs*, int size, char* out) { return g_base->xRandomness(g_base, size, out); }
int Sleep(sqlite3_vfs*, int micros) { return g_base->xSleep(g_base, micros); }
int CurrentTime(sqlite3_vfs*, double* out) { return g_base->xCurrentTime(g_base, out); }
int GetLastError(sqlite3_vfs*, int size, char* out) {
  return g_base->xGetLastError ? g_base->xGetLastError(g_base, size, out) : 0;
}
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return g_base->xCurrentTimeInt64(g_base, out); }

}  // namespace

const char* LayerVfs() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    g_base = sqlite3_vfs_find(nullptr);
    if (!g_base || g_base->iVersion < 2 || !g_base->xCurrentTimeInt64) return;
    std::memset(&g_vfs, 0, sizeof g_vfs);
    g_vfs.iVersion = 2;
    g_vfs.szOsFile = int(std::max(sizeof(LogFile), sizeof(DbFile))) + g_base->szOsFile;
    g_vfs.mxPathname = g_base->mxPathname;
    g_vfs.zName = "tqnotes-log";
    g_vfs.xOpen = Open;
    g_vfs.xDelete = Delete;
    g_vfs.xAccess = Access;
    g_vfs.xFullPathname = FullPathname;
    g_vfs.xDlOpen = DlOpen;
    g_vfs.xDlError = DlError;
    g_vfs.xDlSym = DlSym;
    g_vfs.xDlClose = DlClose;
    g_vfs.xRandomness = Randomness;
    g_vfs.xSleep = Sleep;
    g_vfs.xCurrentTime = CurrentTime;
    g_vfs.xGetLastError = GetLastError;
    g_vfs.xCurrentTimeInt64 = CurrentTimeInt64;
    ok = sqlite3_vfs_register(&g_vfs, 0) == SQLITE_OK;
  });
  return ok ? "tqnotes-log" : nullptr;
}

}  // namespace tqnotes::core
