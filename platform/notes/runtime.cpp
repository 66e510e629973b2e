// Runtime of the core: counted init and term, thread registration, the
// handle tables, memory blocks, status texts and the test hooks' state.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "platform/notes/internal.h"
#include "platform/notes/store.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/testing.h"

namespace tqnotes {
namespace core {
namespace {

// Holds the process-wide state in two objects that are never destroyed, one with the handle tables
// and one with the call counts and planned failures, each under its own mutex. A handle is a
// number looked up in the tables. Databases and notes come back as shared pointers that outlive
// their handle, while a block comes back as a bare pointer that is good only under the table lock.
// The first init prepares the data directory and the last term empties the tables. Functions that
// begin with Enter are refused outside that span, and it also counts them and returns their
// planned failures.
struct Tables {
  std::mutex m;
  // The last number given out. It is raised before use, so the first handle is 1 and 0 can mean no
  // handle.
  DHANDLE next = 0;
  std::map<DHANDLE, Block> blocks;
  std::map<DBHANDLE, std::shared_ptr<Db>> dbs;
  std::map<NOTEHANDLE, std::shared_ptr<Note>> notes;
};
Tables& T() {
  static Tables* t = new Tables;  // lives to the end: handles may be freed from static destructors
  return *t;
}

struct Hooks {
  std::mutex m;
  std::map<std::string, int> calls;
  // Function name, then the absolute number of the call, to the status that call returns.
  std::map<std::string, std::map<int, STATUS>> failures;
  int saves = 0;
  std::atomic<int> threadInits{0};
  bool strict = false;
  std::string lastInitError;
  int leakedAtTerm = 0;
};
Hooks& H() {
  static Hooks* h = new Hooks;
  return *h;
}

std::atomic<int> g_initCount{0};
// Counted per thread, so nested thread inits need as many terms.
thread_local int t_threadCount = 0;

}  // namespace

// Runs when the last shared pointer goes, which may be after RemoveDb if a caller still holds what
// FindDb returned.
Db::~Db() {
  if (sql) EndSharedRead(*this);
  FlushActivity(*this, false);
  // A connection with statements still prepared would stay open.
  for (auto& [text, st] : statements) sqlite3_finalize(st);
  if (!sql) return;
  // The last handle on a file leaves a short write-ahead log in place instead
  // of folding it into the file: the fold syncs both files, at every close of
  // a session that only wrote its activity counts. Committed changes are safe
  // in the log and every later opener reads them from it; but the first
  // opener of a file indexes the whole log again, so a log that has grown
  // past a few dozen pages is folded in (with its syncs) as before.
  if (!directory && !MemoryBackend() && logFrames < kLogFramesLeftAtClose)
    sqlite3_db_config(sql, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_close(sql);
}

// The mutex is not recursive: a caller holding it may use FindBlock, but FindDb, FindNote,
// NewBlock and the others that lock for themselves would deadlock.
std::mutex& TableLock() { return T().m; }

// Takes no lock itself; the caller must hold the table lock.
DHANDLE NewHandleNumber() {
  // One counter for every kind, so a number names one kind only.
  return ++T().next;
}

DHANDLE NewBlock(std::vector<char> data) {
  std::lock_guard lock(T().m);
  DHANDLE h = NewHandleNumber();
  T().blocks[h].data = std::move(data);
  return h;
}

// The caller holds the table lock for as long as it uses the pointer. Adding other blocks does not
// move this one, but freeing it ends the pointer.
Block* FindBlock(DHANDLE h) {
  auto it = T().blocks.find(h);
  return it == T().blocks.end() ? nullptr : &it->second;
}

// Two opens of one file give two entries. Paths are compared byte for byte, so the caller must
// spell the file as Db::file does.
std::vector<std::shared_ptr<Db>> DbsOfFile(const std::string& file) {
  std::lock_guard lock(T().m);
  std::vector<std::shared_ptr<Db>> out;
  for (const auto& [h, db] : T().dbs)
    if (db->file == file) out.push_back(db);
  return out;
}

std::shared_ptr<Db> FindDb(DBHANDLE h) {
  std::lock_guard lock(T().m);
  auto it = T().dbs.find(h);
  return it == T().dbs.end() ? nullptr : it->second;
}

DBHANDLE AddDb(std::shared_ptr<Db> db) {
  std::lock_guard lock(T().m);
  DBHANDLE h = NewHandleNumber();
  T().dbs[h] = std::move(db);
  return h;
}

bool RemoveDb(DBHANDLE h) {
  std::lock_guard lock(T().m);
  // If the table held the last reference, the destructor runs here with the table lock held, so
  // nothing it calls may take that lock.
  return T().dbs.erase(h) > 0;
}

std::shared_ptr<Note> FindNote(NOTEHANDLE h) {
  std::lock_guard lock(T().m);
  auto it = T().notes.find(h);
  return it == T().notes.end() ? nullptr : it->second;
}

NOTEHANDLE AddNote(std::shared_ptr<Note> note) {
  std::lock_guard lock(T().m);
  NOTEHANDLE h = NewHandleNumber();
  T().notes[h] = std::move(note);
  return h;
}

// Zeroing the handle makes a second call harmless. Lock counts are not consulted, so pointers into
// these blocks end here.
void FreeItemBlocks(Note& n) {
  std::lock_guard lock(T().m);
  for (auto& item : n.items) {
    if (item.block) T().blocks.erase(item.block);
    item.block = 0;
  }
}

bool RemoveNote(NOTEHANDLE h) {
  std::shared_ptr<Note> note;
  {
    std::lock_guard lock(T().m);
    auto it = T().notes.find(h);
    if (it == T().notes.end()) return false;
    note = it->second;
    T().notes.erase(it);
  }
  // Called after the scope above has released the table lock, because it takes the same lock
  // again. The local pointer keeps the note alive meanwhile.
  FreeItemBlocks(*note);
  return true;
}

void CloseEverything() {
  std::vector<std::shared_ptr<Note>> notes;
  {
    std::lock_guard lock(T().m);
    // Counted before the tables are cleared, for LeakReport: 2 blocks and 1 database left open
    // give 3.
    H().leakedAtTerm = int(T().blocks.size() + T().dbs.size() + T().notes.size());
    // These copies let the notes be destroyed after the lock is released.
    for (auto& [h, n] : T().notes) notes.push_back(n);
    T().notes.clear();
    T().dbs.clear();
    T().blocks.clear();
  }
}

bool Initialized() { return g_initCount.load() > 0; }

// Calls refused for a missing init are not counted, so they do not use up a planned failure.
STATUS Enter(const char* function) {
  if (!Initialized()) return ERR_NOT_INITIALIZED;
  auto& h = H();
  std::lock_guard lock(h.m);
  if (h.strict && t_threadCount == 0) return ERR_THREAD_NOT_INIT;
  int n = ++h.calls[function];
  auto it = h.failures.find(function);
  if (it != h.failures.end()) {
    auto f = it->second.find(n);
    if (f != it->second.end()) return f->second;
  }
  return NOERROR;
}

void CountSave() {
  std::lock_guard lock(H().m);
  ++H().saves;
}

}  // namespace core

using namespace core;

// ---- runtime

STATUS NotesInit() { return NotesInitExtended(0, nullptr); }

STATUS NotesInitExtended(int, char**) {
  static std::mutex initLock;
  std::lock_guard lock(initLock);
  // A nested init only counts; settings are read again only after the count has been back to 0.
  if (g_initCount.load() > 0) {
    ++g_initCount;
    return NOERROR;
  }
  ReloadSettings();
  std::error_code ec;
  std::string dir = DataDirectory();
  std::filesystem::create_directories(dir, ec);
  // The directory test decides, not the error code of the creation, so a directory that already
  // exists will do.
  if (!std::filesystem::is_directory(dir, ec)) {
    H().lastInitError = "cannot create the data directory " + dir;
    return ERR_DB_IO;
  }
  H().lastInitError.clear();
  // Raised last, so Enter refuses other threads until the directory is there, and a failed init
  // can be tried again from the start.
  ++g_initCount;
  return NOERROR;
}

void NotesTerm() {
  if (g_initCount.load() <= 0) return;
  // After two inits the first term only lowers the count to 1; the second empties the tables.
  if (--g_initCount == 0) CloseEverything();
}

STATUS NotesInitThread() {
  ++t_threadCount;
  ++H().threadInits;
  return NOERROR;
}

void NotesTermThread() {
  if (t_threadCount > 0) --t_threadCount;
}

// ---- memory

STATUS OSMemAlloc(WORD, DWORD size, DHANDLE* h) {
  if (STATUS s = Enter("OSMemAlloc")) return s;
  if (!h) return ERR_INVALID_ARG;
  // Size 0 is allowed and gives a valid handle. When memory runs out, the caller's handle is left
  // as it was.
  try {
    *h = NewBlock(std::vector<char>(size, 0));
  } catch (const std::bad_alloc&) {
    return ERR_MEMORY;
  }
  return NOERROR;
}

STATUS OSMemRealloc(DHANDLE h, DWORD size) {
  std::lock_guard lock(TableLock());
  Block* b = FindBlock(h);
  if (!b) return ERR_INVALID_HANDLE;
  // Resizing may move the bytes, which would break pointers handed out by OSLockObject.
  if (b->locks > 0) return ERR_MEM_LOCKED;
  try {
    // Growth is filled with zeros; if it fails, the old contents stay.
    b->data.resize(size, 0);
  } catch (const std::bad_alloc&) {
    return ERR_MEMORY;
  }
  return NOERROR;
}

STATUS OSMemGetSize(DHANDLE h, DWORD* size) {
  std::lock_guard lock(TableLock());
  Block* b = FindBlock(h);
  if (!b) return ERR_INVALID_HANDLE;
  if (size) *size = DWORD(b->data.size());
  return NOERROR;
}

STATUS OSMemFree(DHANDLE h) {
  std::lock_guard lock(TableLock());
  return T().blocks.erase(h) ? NOERROR : ERR_INVALID_HANDLE;
}

void* OSLockObject(DHANDLE h) {
  std::lock_guard lock(TableLock());
  Block* b = FindBlock(h);
  if (!b) return nullptr;
  // The count makes OSMemRealloc refuse, so the returned pointer stays good after the table lock
  // is released, until the block is freed.
  ++b->locks;
  // An empty block still gives a non-null pointer, so null means an unknown handle.
  static char empty[8];
  return b->data.empty() ? empty : b->data.data();
}

BOOL OSUnlockObject(DHANDLE h) {
  std::lock_guard lock(TableLock());
  Block* b = FindBlock(h);
  if (!b || b->locks == 0) return FALSE;
  // TRUE means still locked: after two locks the first unlock returns TRUE and the second FALSE.
  return --b->locks > 0;
}

void* OSLockBlock(BLOCKID b) { return OSLockObject(b.pool); }
void OSUnlockBlock(BLOCKID b) { OSUnlockObject(b.pool); }

// ---- status texts

WORD OSLoadString(DHANDLE, STATUS s, char* buf, WORD len) {
  static const std::map<STATUS, const char*> texts = {
      {ERR_MEMORY, "Insufficient memory"},
      {ERR_INVALID_HANDLE, "Invalid handle"},
      {ERR_MEM_LOCKED, "Memory block is locked"},
      {ERR_NOT_INITIALIZED, "Notes runtime is not initialized"},
      {ERR_THREAD_NOT_INIT, "Thread is not initialized for Notes"},
      {ERR_INVALID_ARG, "Invalid argument"},
      {ERR_BUFFER, "Buffer too small"},
      {ERR_INVALID_NOTE, "Invalid or nonexistent document"},
      {ERR_NOTE_DELETED, "Document has been deleted"},
      {ERR_ITEM_NOT_FOUND, "Note item not found"},
      {ERR_INVALID_ITEM, "Item value or record has an invalid format"},
      {ERR_NOTE_NOT_SEALED, "Document is not encrypted"},
      {ERR_DECRYPT, "You cannot decrypt this document"},
      {ERR_FILE_NOT_FOUND, "File does not exist"},
      {ERR_FILE_EXISTS, "File already exists"},
      {ERR_DB_FORMAT, "Database is damaged or of an unknown format"},
      {ERR_DB_IO, "Database file could not be read or written"},
      {ERR_DB_FULL, "Database has no note ids left"},
      {ERR_NOACCESS, "You are not authorized to perform that operation"},
      {ERR_PATH_OUTSIDE, "Database path leaves the server's data directory"},
      {ERR_NO_PATH_TO_SERVER, "Unable to find path to server"},
      {ERR_IS_DIRECTORY, "Operation not allowed on a directory"},
      {ERR_NOT_FOUND, "No match found"},
      {ERR_VIEW_FORMAT, "View format or collation is invalid"},
      {ERR_READ_MASK, "Unsupported read mask or navigator"},
      {ERR_FORMULA_SYNTAX, "Formula syntax error"},
      {ERR_FORMULA_FUNCTION, "Unknown or unsupported @function"},
      {ERR_FORMULA_KEYWORD, "Unsupported formula keyword"},
      {ERR_FORMULA_LITERAL, "Invalid literal in formula"},
      {ERR_FORMULA_TYPE, "Incorrect data type for operator or @Function"},
      {ERR_FORMULA_NOT_RUNNABLE, "Formula cannot be evaluated"},
      {ERR_FORMULA_TOO_LONG, "Formula is too long"},
      {ERR_TD_TEXT, "Unable to interpret time or date"},
      {ERR_TD_RANGE, "Time or date is out of range"},
      {ERR_TD_FORMAT, "Unsupported time format"},
      {ERR_NUMBER_TEXT, "Unable to interpret number"},
      {ERR_CWF_VALIDATION, "Field did not pass validation"},
      {ERR_NO_FORM, "Form not found"},
      {ERR_ATTACH_NOT_FOUND, "Attachment not found"},
      {ERR_FILE_IO, "File could not be read or written"},
      {ERR_INJECTED, "Injected failure"},
  };
  if (!buf || len == 0) return 0;
  std::string text;
  auto it = texts.find(ERR(s));
  if (it != texts.end()) {
    text = it->second;
  } else {
    char tmp[48];
    std::snprintf(tmp, sizeof tmp, "Unknown Notes error 0x%04X", unsigned(ERR(s)));
    text = tmp;
  }
  // Converted before the cut, since the caller's buffer is measured in LMBCS bytes.
  text = Utf8ToLmbcs(text);
  // One byte is kept for the terminator; with len 1 the result is an empty string and 0.
  size_t n = LmbcsCut(text, len - 1u);
  std::memcpy(buf, text.data(), n);
  buf[n] = 0;
  return WORD(n);
}

// ---- test hooks

namespace test {

void FailCall(const std::string& function, int nth, STATUS status) {
  std::lock_guard lock(H().m);
  // nth counts from now: after 3 calls, nth 1 fails call 4. An nth of 0 or less names a call
  // already made and has no effect.
  int base = H().calls[function];
  H().failures[function][base + nth] = status;
}

void ClearFailures() {
  std::lock_guard lock(H().m);
  // The call counts stay, so later FailCall numbers still start from the true count.
  H().failures.clear();
}

int CallCount(const std::string& function) {
  std::lock_guard lock(H().m);
  auto it = H().calls.find(function);
  return it == H().calls.end() ? 0 : it->second;
}

int SaveCount() {
  std::lock_guard lock(H().m);
  return H().saves;
}

int ThreadInitCount() { return H().threadInits.load(); }

// Off at the start. While on, Enter refuses threads without a NotesInitThread of their own.
void StrictThreads(bool on) {
  std::lock_guard lock(H().m);
  H().strict = on;
}

int OpenHandles() {
  std::lock_guard lock(TableLock());
  return int(T().blocks.size() + T().dbs.size() + T().notes.size());
}

std::string LeakReport() {
  std::lock_guard lock(TableLock());
  std::ostringstream out;
  out << "blocks " << T().blocks.size() << ", databases " << T().dbs.size() << ", notes " << T().notes.size()
      << "; left open at the last term " << H().leakedAtTerm;
  return out.str();
}

// Empty after a successful first init; nested inits leave it alone.
std::string LastInitError() { return H().lastInitError; }

}  // namespace test
}  // namespace tqnotes
