// The SQLite side of a database: resolving a path to a file (or to an
// in-memory database), opening with the layer's settings, the schema, and
// small statement helpers.
#pragma once
#include <sqlite3.h>
#include <sys/types.h>

#include <string>

#include "platform/notes/internal.h"

namespace tqnotes::core {

struct Location {
  std::string file;    // file system path (or the memory database's key)
  std::string rel;     // $Path
  std::string server;  // canonical; empty when local
  std::string root;    // the data directory the path is relative to
  bool directory = false;
  bool exists = false;
};

// Resolves "server!!path" or a local path (LMBCS) to a location.
STATUS Resolve(const std::string& lmbcsPath, Location* loc);
bool MemoryBackend();
// Opens the database's SQLite file (or memory database); ERR_DB_FORMAT when
// it is not one of ours, found before anything is written to the file.
// readOnly: the file is opened for reading only and nothing is upgraded.
STATUS OpenSql(const std::string& file, bool create, sqlite3** out, bool readOnly = false);
// The info value of a database file for a directory listing; false when the
// file is not one of ours. Read without the set-up of a full open: a file at
// rest alone, a file with a log with its shared index opened read-only; what
// that cannot answer cleanly is left to a full read-only open.
bool ReadListingInfo(const std::string& file, std::string* info);
// The VFS the layer opens its files with: the default one, with the writes of
// one commit to the write-ahead log made as one (wal_writes.cpp); null (the
// default VFS itself) when it could not be set up.
const char* LayerVfs();
STATUS LayOutSchema(sqlite3* db);
// Database files get the state directory's modes when they are made (their
// log and index follow them): the administrators' group reads, no one else.
constexpr mode_t kDatabaseFileMode = 0640;

// A prepared statement of the handle, reset for reuse; null on failure. A
// statement that writes ends the handle's shared read first (EndSharedRead).
sqlite3_stmt* Stmt(Db& db, const char* sql);
bool Exec(sqlite3* db, const char* sql);
// Exec on the handle's connection, after ending its shared read: every
// transaction, pragma and schema change of an open handle goes through here.
bool Exec(Db& db, const char* sql);

// The read transaction a handle's note opens share while the caller asked
// for it (NSFDbReadsTogether): begun by the first note opened with no
// transaction open, ended by anything else the handle does with its file,
// so every other call works outside it as it would alone. Both inside the
// caller's lock of db.m.
void JoinSharedRead(Db& db);
void EndSharedRead(Db& db);
// Scans of the documents (searches, view builds) read the whole notes table:
// mapping the file spares a read call per page once it outgrows the page
// cache. A handle maps it at its first such scan, so a connection that reads
// only design notes pays neither the mapping nor its removal at close.
void MapForScans(Db& db);
std::string ColumnBlob(sqlite3_stmt* st, int col);
bool GetInfo(Db& db, const char* key, std::string* value);
bool SetInfo(Db& db, const char* key, const std::string& value);
int64_t GetInfoInt(Db& db, const char* key, int64_t fallback);
bool SetInfoInt(Db& db, const char* key, int64_t value);

// Modification keys: UTC hundredths since JD 0.
int64_t KeyOf(const TIMEDATE& t);
bool IsZeroOrWildcard(const TIMEDATE& t);
// Takes the next change key (max(now, H + 1)) and raises H; inside a write
// transaction. previous, when given, receives H as it was.
int64_t NextChangeKey(Db& db, int64_t* previous = nullptr);

// Follows the size of the file's write-ahead log at each commit of the
// handle (Db::logFrames) and folds the log into the file (a checkpoint, with
// its two syncs) once it holds kCheckpointFrames pages.
void WatchLog(Db& db);
// A note save writes five to eight pages, most of them the same few pages
// again (the info row, the ends of the indexes): at SQLite's usual thousand
// a save in every 150 paid a checkpoint, its syncs and its copy of those
// pages; at 4000 (a log of 16 MB at most) a quarter as many.
constexpr int kCheckpointFrames = 4000;
// Frames the log may hold when the last handle closes without folding it in.
constexpr int kLogFramesLeftAtClose = 64;

// Counts uses, reads or writes (one by default) for today's activity; the counts reach the
// file within a second (at the next count or note write after that) or when
// the handle closes; another handle of the process that asks for them gets
// them written first.
void CountActivity(Db& db, const char* column, DWORD count = 1);
// Whether the pending counts are a second old and due to be written.
bool ActivityDue(const Db& db);
// Writes the handle's pending counts: inside the caller's write transaction
// when inWriteTransaction, else in one of its own (none while the handle is
// inside a transaction it did not say it writes in: the counts wait).
void FlushActivity(Db& db, bool inWriteTransaction);
// Adds counts to one local day's activity (a Julian day number); false on a database error.
bool AddActivity(Db& db, int64_t day, DWORD uses, DWORD reads, DWORD writes);

// Every database file below a directory (or memory registry prefix), in byte order of path;
// with within, only those that stay inside it by their real path (a server's directory).
std::vector<std::string> ListDatabases(const std::string& dir, bool recurse, const std::string& within = "");

}  // namespace tqnotes::core

namespace tqnotes::core {
// The memory backend's registry: a database exists while a connection keeps it.
void RegisterMemoryDatabase(const std::string& file, sqlite3* keep);
bool DropMemoryDatabase(const std::string& file);
}  // namespace tqnotes::core
