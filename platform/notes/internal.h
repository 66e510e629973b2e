// Shared state of the core: the handle tables, open databases and notes,
// configuration, the clock and the test hooks' counters. Internal to the
// library; callers use notesapi.h.
#pragma once
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/notes/notesapi.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tqnotes::core {

// ---- little-endian helpers
inline WORD GetW(const void* p) { auto b = static_cast<const BYTE*>(p); return WORD(b[0] | (b[1] << 8)); }
inline DWORD GetD(const void* p) {
  auto b = static_cast<const BYTE*>(p);
  return DWORD(b[0]) | (DWORD(b[1]) << 8) | (DWORD(b[2]) << 16) | (DWORD(b[3]) << 24);
}
inline void PutW(std::string& s, WORD v) { s.push_back(char(v & 0xFF)); s.push_back(char(v >> 8)); }
inline void PutD(std::string& s, DWORD v) { PutW(s, WORD(v & 0xFFFF)); PutW(s, WORD(v >> 16)); }
inline void SetW(void* p, WORD v) { auto b = static_cast<BYTE*>(p); b[0] = BYTE(v); b[1] = BYTE(v >> 8); }
inline void SetD(void* p, DWORD v) { SetW(p, WORD(v)); SetW(static_cast<BYTE*>(p) + 2, WORD(v >> 16)); }
std::string TimeBytes(const TIMEDATE& t);
TIMEDATE TimeFromBytes(const void* p);
double GetDouble(const void* p);
// One value of an ods.h type from the avail bytes at p; false when they are too few.
inline bool ReadOds(const void* p, size_t avail, WORD type, void* out) {
  WORD len = ODSLength(type);
  if (len == 0 || avail < len) return false;
  ODSReadMemory(&p, type, out, 1);
  return true;
}
// One value of an ods.h type appended to s in its stored form.
inline void AppendOds(std::string& s, WORD type, const void* in) {
  size_t at = s.size();
  s.resize(at + ODSLength(type));
  void* p = s.data() + at;
  ODSWriteMemory(&p, type, in, 1);
}
void PutDouble(std::string& s, double d);

// ---- memory blocks
struct Block {
  std::vector<char> data;
  int locks = 0;
};

// ---- an open database
struct CachedForm;  // compute with form's reading of a form (cwf.cpp)

struct Db {
  std::mutex m;            // serialises this handle's calls
  sqlite3* sql = nullptr;  // null for a directory handle
  bool directory = false;
  std::string file;        // file system path, or the memory database name
  std::string dirPath;     // directory handles: the directory searched
  std::string relPath;     // $Path: relative to its data directory, '/' separated
  std::string server;      // canonical server name, empty when local
  WORD level = ACL_LEVEL_MANAGER;  // access of the opener (local: always manager)
  std::vector<std::string> names;  // the opener's names (canonical first)
  std::map<std::string, ::sqlite3_stmt*, std::less<>> statements;  // prepared once per handle
  bool readOnly = false;   // opened with DBOPEN_READ_ONLY: nothing is written, counts neither
  bool mapped = false;     // the file is memory-mapped for scans (MapForScans)
  int logFrames = 0;       // write-ahead log frames after this handle's last commit (WatchLog)
  // Notes opened one after another share one read transaction
  // (NSFDbReadsTogether): asked for, open now, and the reads it made that
  // are not counted yet (they count when it ends, at one reading of the clock).
  bool readsTogether = false, sharedRead = false;
  DWORD sharedReads = 0;
  // Field records of forms computed with, by note id (compute with form).
  std::map<NOTEID, std::shared_ptr<const CachedForm>> forms;
  // Uses, reads and writes counted but not yet written, per local day: a
  // read must not cost a write transaction of its own (see FlushActivity).
  struct Counts { DWORD uses = 0, reads = 0, writes = 0; };
  std::map<int64_t, Counts> pendingActivity;
  std::chrono::steady_clock::time_point pendingSince{};
  // The live notes of the design classes with the titles they answer to, so
  // that a design lookup reads no note but those changed since the last one
  // (every change raises the high-water mark; see FindDesignNote in views.cpp).
  struct DesignNote {
    WORD noteClass = 0;
    bool loaded = false;  // false: the note could not be read, tried again at each lookup
    std::vector<std::string> titles, folded;
  };
  struct DesignCache {
    bool built = false;
    int64_t high = 0;  // the high-water mark the cache reflects
    std::map<NOTEID, DesignNote> notes;
  } design;
  // Rises whenever the design cache reads changes or loses a design note, so
  // a form's field records read at the same generation are still the form's
  // (no design note changed in between); never reset with the cache.
  uint64_t designGeneration = 1;
  ~Db();
};

// ---- a note in memory
struct Item {
  std::string name;  // LMBCS
  WORD type = 0;
  WORD flags = 0;
  std::string value;  // without the type word
  DHANDLE block = 0;  // locked view of type word + value, made on demand
};

struct Object {
  WORD host = 0, encoding = 0, attributes = 0;
  TIMEDATE created{}, modified{};
  std::string data;
};

struct Note {
  std::shared_ptr<Db> db;
  DBHANDLE dbHandle = 0;
  bool unsealed = false;
  std::map<DWORD, Object> newObjects;  // attached since the note was opened
  std::vector<DWORD> droppedObjects;   // detached since the note was opened
  NOTEID id = 0;
  WORD noteClass = NOTE_CLASS_DOCUMENT;
  WORD flags = 0;  // 1 signed, 2 sealed
  UNID unid{};
  DWORD sequence = 0;
  TIMEDATE sequenceTime{};
  TIMEDATE created{};
  TIMEDATE modified{};
  std::vector<Item> items;
};

// ---- handle tables
std::mutex& TableLock();
DHANDLE NewHandleNumber();
DHANDLE NewBlock(std::vector<char> data);
Block* FindBlock(DHANDLE h);  // under TableLock
std::shared_ptr<Db> FindDb(DBHANDLE h);
// Every open database handle on a file.
std::vector<std::shared_ptr<Db>> DbsOfFile(const std::string& file);
DBHANDLE AddDb(std::shared_ptr<Db> db);
bool RemoveDb(DBHANDLE h);
std::shared_ptr<Note> FindNote(NOTEHANDLE h);
NOTEHANDLE AddNote(std::shared_ptr<Note> note);
bool RemoveNote(NOTEHANDLE h);
void FreeItemBlocks(Note& n);
void CloseEverything();

// ---- runtime state
bool Initialized();
// Counts the call and answers an injected failure (0 when none). Checks the
// runtime and, in strict mode, the thread too.
STATUS Enter(const char* function);
void CountSave();

// ---- configuration (notes.ini and the test overrides)
std::string NotesHome();
std::string Setting(const std::string& key, const std::string& fallback = "");
std::string DataDirectory();
std::string ServerDirectory(const std::string& canonical);
std::vector<std::string> KnownServers();
// The canonical name of a known server matching name; empty when unknown.
std::string ResolveServer(const std::string& name, bool* known);
void ReloadSettings();

// ---- names
std::string Canonicalize(const std::string& name);
std::string Abbreviate(const std::string& name);
std::string CommonName(const std::string& name);
std::string FoldCase(std::string_view utf8);  // ICU simple case folding
bool NamesEqual(const std::string& a, const std::string& b);

// ---- clock and time zone
TIMEDATE Now();
struct ZoneInfo { int standardMinutes; bool observesDst; };
ZoneInfo LayerZone();
// Offset east of UTC in minutes, and whether DST holds, at a UTC instant.
int ZoneOffsetAt(double utcMillis, bool* dst);
bool DstObserved();

// ---- ids
UNID NewUnid();
TIMEDATE NewReplicaId();

// ---- access
STATUS CheckAccess(Db& db, WORD needed);

// Reads a whole note of an open database into n; ERR_INVALID_NOTE or ERR_NOTE_DELETED.
STATUS LoadNote(Db& db, NOTEID id, Note& n);
// The high-water mark around one note write: as it was and as the write left it.
struct ChangeKeys {
  int64_t before = 0, after = 0;
};
// A run of saves in one write transaction (NSFNoteUpdateBatch,
// NSFNoteUpdateMany) reads once what every save would read again: the next
// note id, the change sequence's high water and the item names with keys;
// FinishSaveRun writes the id and the high water back.
struct SaveRun {
  bool started = false, newIds = false;
  int64_t nextId = 0, high = 0;
  std::vector<std::string> ranged, keyed;
};
STATUS StartSaveRun(Db& db, SaveRun* run);
STATUS FinishSaveRun(Db& db, const SaveRun& run);
// Writes a whole note inside the caller's write transaction (new: takes the next id).
STATUS WriteNote(Db& db, Note& n, bool isNew, ChangeKeys* keys = nullptr, SaveRun* run = nullptr);
// Saves several open notes of db in one write transaction, all or none
// (the caller holds db.m and has checked access); the open notes take their
// ids and change keys once everything is committed.
STATUS SaveNotesTogether(Db& db, const std::vector<std::shared_ptr<Note>>& batch);
// Deletes a note inside the caller's write transaction, leaving its deletion
// stub: the access rule (unless the caller checked it), the change key and
// the item keys as NSFNoteDelete.
STATUS DeleteNoteIn(Db& db, NOTEID id, bool checked = false);
// A run of deletes in one write transaction (NSFNoteDeleteBatch) reads once
// what every delete would read again (which kinds of keys the file keeps,
// the change sequence's high water) and leaves each note's stub at once;
// Finish removes the items, objects and keys of all the notes with one
// statement each and writes the high water back.
struct DeleteRun {
  bool ranged = false, keyed = false;  // the file has number keys, item keys
  int64_t high = 0;
  bool started = false;
  std::vector<NOTEID> ids;  // the notes stubbed so far
};
STATUS StartDeleteRun(Db& db, DeleteRun* run);
STATUS DeleteNoteIn(Db& db, NOTEID id, DeleteRun& run);
STATUS FinishDeleteRun(Db& db, const DeleteRun& run);
// The summary table of a note (ITEM_TABLE) and whether every summary item fitted.
std::string BuildSummary(const std::vector<Item>& items, bool* complete);
size_t SummaryLimit();
// Items by name (case ignored); the index of the first at or after from, or -1.
int FindItem(const Note& n, std::string_view lmbcsName, size_t from = 0);
std::string NameKey(std::string_view lmbcsName);
// Reads an object's bytes (new in memory or stored); false when there is none.
bool ReadObject(Note& n, DWORD objectId, Object* out);
size_t ReadBufferLimit();

}  // namespace tqnotes::core
