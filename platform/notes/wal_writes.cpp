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
// Any other call on the log (read, sync, size, truncate, lock, close, a write
// that does not follow on) first writes what is gathered, so SQLite always
// sees the file it wrote.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/notes/store.h"

namespace tqnotes::core {
namespace {

constexpr int kFrameHeader = 24;
constexpr int kLogHeader = 32;
// The default VFS writes at most this much in one call (it masks larger
// lengths); a commit larger than this is written in several pieces.
constexpr size_t kGatherLimit = 0x1ffff;

sqlite3_vfs* g_base = nullptr;
sqlite3_vfs g_vfs;

// A log file: the default VFS's file follows this header in the same block.
struct LogFile {
  sqlite3_file base;  // our methods
  std::vector<char>* gathered;
  sqlite3_int64 gatheredAt;
  sqlite3_int64 knownEnd;  // end of what this handle wrote to the log
  bool commitFrameNext;  // the last write was the header of a commit frame
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

LogFile* AsLog(sqlite3_file* f) { return reinterpret_cast<LogFile*>(f); }

int Flush(LogFile* f) {
  if (f->gathered->empty()) return SQLITE_OK;
  sqlite3_file* r = f->real();
  int rc = r->pMethods->xWrite(r, f->gathered->data(), int(f->gathered->size()), f->gatheredAt);
  f->gathered->clear();
  return rc;
}

int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  LogFile* f = AsLog(file);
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

int Close(sqlite3_file* file) {
  LogFile* f = AsLog(file);
  int rc = Flush(f);
  sqlite3_file* r = f->real();
  int closed = r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
  delete f->gathered;
  f->gathered = nullptr;
  return rc ? rc : closed;
}
int Read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset) { TQ_FLUSHED(xRead(r, out, amount, offset)); }
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  LogFile* f = AsLog(file);
  if (int rc = Flush(f)) return rc;
  f->knownEnd = std::min(f->knownEnd, size);
  sqlite3_file* r = f->real();
  return r->pMethods->xTruncate(r, size);
}
int Sync(sqlite3_file* file, int flags) { TQ_FLUSHED(xSync(r, flags)); }
int FileSize(sqlite3_file* file, sqlite3_int64* size) { TQ_FLUSHED(xFileSize(r, size)); }
int Lock(sqlite3_file* file, int level) { TQ_FLUSHED(xLock(r, level)); }
int Unlock(sqlite3_file* file, int level) { TQ_FLUSHED(xUnlock(r, level)); }
int CheckReservedLock(sqlite3_file* file, int* out) { TQ_FLUSHED(xCheckReservedLock(r, out)); }
int FileControl(sqlite3_file* file, int op, void* arg) { TQ_FLUSHED(xFileControl(r, op, arg)); }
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

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  if (!(flags & SQLITE_OPEN_WAL)) return g_base->xOpen(g_base, name, file, flags, outFlags);
  LogFile* f = AsLog(file);
  f->base.pMethods = nullptr;
  f->real()->pMethods = nullptr;
  int rc = g_base->xOpen(g_base, name, f->real(), flags, outFlags);
  if (rc != SQLITE_OK) {
    // The default VFS may leave methods to close what it opened half way.
    if (f->real()->pMethods) f->real()->pMethods->xClose(f->real());
    return rc;
  }
  f->gathered = new std::vector<char>();
  f->gatheredAt = 0;
  f->knownEnd = 0;
  f->commitFrameNext = false;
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
    g_vfs.szOsFile = int(sizeof(LogFile)) + g_base->szOsFile;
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
