// Saving new documents of one database in one write transaction, opening
// notes in one read transaction (note_batch.h).
#include "platform/notes/note_batch.h"

#include <memory>
#include <vector>

#include "platform/notes/internal.h"
#include "platform/notes/search_index.h"
#include "platform/notes/store.h"

namespace tqnotes {

using namespace core;

STATUS NSFNoteUpdateBatch(const NOTEHANDLE* notes, DWORD count) {
  if (count == 0) return NOERROR;
  if (!notes) return ERR_INVALID_ARG;
  std::vector<std::shared_ptr<Note>> batch;
  batch.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto n = FindNote(notes[i]);
    if (!n) return ERR_INVALID_HANDLE;
    // One handle's notes only, each new and a document: the access rule is
    // then the one for creating documents, and no saved note is replaced.
    if (n->id != 0 || n->noteClass != NOTE_CLASS_DOCUMENT || (!batch.empty() && n->db != batch[0]->db))
      return ERR_INVALID_ARG;
    batch.push_back(std::move(n));
  }
  if (STATUS s = Enter("NSFNoteUpdateBatch")) return s;
  Db& db = *batch[0]->db;
  if (db.directory) return ERR_IS_DIRECTORY;
  if (!db.server.empty()) {
    if (db.level == ACL_LEVEL_READER) return ERR_NOACCESS;
    if (STATUS a = CheckAccess(db, ACL_LEVEL_DEPOSITOR)) return a;
  }
  std::lock_guard lock(db.m);
  return SaveNotesTogether(db, batch);
}

STATUS NSFNoteDeleteBatch(DBHANDLE h, const NOTEID* ids, DWORD count) {
  if (count == 0) return NOERROR;
  if (!ids) return ERR_INVALID_ARG;
  if (STATUS s = Enter("NSFNoteDeleteBatch")) return s;
  auto db = FindDb(h);
  if (!db) return ERR_INVALID_HANDLE;
  if (db->directory) return ERR_IS_DIRECTORY;
  // A file that may not be written refuses before the write transaction.
  if (db->readOnly) return ERR_NOACCESS;
  std::lock_guard lock(db->m);
  if (!Exec(*db, "BEGIN IMMEDIATE")) return ERR_DB_IO;
  core::DeleteRun run;
  STATUS s = core::StartDeleteRun(*db, &run);
  for (DWORD i = 0; !s && i < count; ++i) s = core::DeleteNoteIn(*db, ids[i], run);
  if (!s) s = core::FinishDeleteRun(*db, run);
  if (s) {
    Exec(*db, "ROLLBACK");
    return s;
  }
  if (!Exec(*db, "COMMIT")) {
    Exec(*db, "ROLLBACK");
    return ERR_DB_IO;
  }
  CountActivity(*db, "writes", count);
  return NOERROR;
}

STATUS NSFNoteOpenBatch(DBHANDLE h, const NOTEID* ids, DWORD count, NOTEHANDLE* out) {
  if (count == 0) return NOERROR;
  if (!ids || !out) return ERR_INVALID_ARG;
  if (STATUS s = Enter("NSFNoteOpenBatch")) return s;
  auto db = FindDb(h);
  if (!db) return ERR_INVALID_HANDLE;
  if (db->directory) return ERR_IS_DIRECTORY;
  if (STATUS a = CheckAccess(*db, ACL_LEVEL_READER)) return a;
  std::vector<std::shared_ptr<Note>> notes;
  notes.reserve(count);
  {
    std::lock_guard lock(db->m);
    // Inside a shared read the batch is one more run of its reads.
    JoinSharedRead(*db);
    bool own = !db->sharedRead;
    if (own && !Exec(*db, "BEGIN")) return ERR_DB_IO;
    for (DWORD i = 0; i < count; ++i) {
      auto n = std::make_shared<Note>();
      n->db = db;
      n->dbHandle = h;
      if (STATUS s = LoadNote(*db, ids[i] & ~RRV_DELETED, *n)) {
        if (own) Exec(*db, "COMMIT");
        return s;
      }
      notes.push_back(std::move(n));
    }
    if (own && !Exec(*db, "COMMIT")) {
      Exec(*db, "ROLLBACK");
      return ERR_DB_IO;
    }
    // Every note read counts, at one reading of the clock for the batch.
    if (own) CountActivity(*db, "reads", count);
    else db->sharedReads += count;
  }
  for (DWORD i = 0; i < count; ++i) out[i] = AddNote(std::move(notes[i]));
  return NOERROR;
}

STATUS NSFDbReadsTogether(DBHANDLE h) {
  if (STATUS s = Enter("NSFDbReadsTogether")) return s;
  auto db = FindDb(h);
  if (!db) return ERR_INVALID_HANDLE;
  if (db->directory || !db->sql) return ERR_IS_DIRECTORY;
  // A memory database's connections share one cache, in which an open read
  // would lock the tables against the writes of the others: none is shared.
  if (MemoryBackend()) return NOERROR;
  std::lock_guard lock(db->m);
  db->readsTogether = true;
  return NOERROR;
}

STATUS NSFDbReadsApart(DBHANDLE h) {
  auto db = FindDb(h);
  if (!db) return ERR_INVALID_HANDLE;
  std::lock_guard lock(db->m);
  db->readsTogether = false;
  EndSharedRead(*db);
  return NOERROR;
}

STATUS NSFDbKeepPrivate(DBHANDLE h) {
  if (STATUS s = Enter("NSFDbKeepPrivate")) return s;
  auto db = core::FindDb(h);
  if (!db) return ERR_INVALID_HANDLE;
  if (db->directory || !db->sql) return ERR_IS_DIRECTORY;
  std::lock_guard lock(db->m);
  if (!core::MemoryBackend()) {
    sqlite3_stmt* st = nullptr;
    std::string mode;
    if (sqlite3_prepare_v2(db->sql, "PRAGMA journal_mode=MEMORY", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      mode = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    if (mode != "memory") return ERR_DB_IO;
  }
  core::Exec(*db, "PRAGMA synchronous=OFF");
  // No other connection comes: the file's lock is taken once and kept.
  core::Exec(*db, "PRAGMA locking_mode=EXCLUSIVE");
  return NOERROR;
}

namespace {

STATUS KeepKeys(const char* function, DBHANDLE h, const char* itemName, bool numbers) {
  if (!itemName || !*itemName) return ERR_INVALID_ARG;
  if (STATUS s = Enter(function)) return s;
  auto db = core::FindDb(h);
  if (!db) return ERR_INVALID_HANDLE;
  if (db->directory || !db->sql) return ERR_IS_DIRECTORY;
  std::lock_guard lock(db->m);
  std::string name = core::NameKey(itemName);
  bool ok = numbers ? core::EnsureRanged(*db, name) : core::EnsureKeyed(*db, name);
  return ok ? NOERROR : ERR_DB_IO;
}

}  // namespace

STATUS NSFDbKeepNumberKeys(DBHANDLE h, const char* itemName) {
  return KeepKeys("NSFDbKeepNumberKeys", h, itemName, true);
}

STATUS NSFDbKeepItemKeys(DBHANDLE h, const char* itemName) {
  return KeepKeys("NSFDbKeepItemKeys", h, itemName, false);
}

}  // namespace tqnotes
