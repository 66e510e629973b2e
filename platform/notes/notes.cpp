// Notes: create, open, close, update (one transaction, next id, change
// sequence, summary table), delete as stubs, header members and the access
// rules for documents and design notes.
#include <algorithm>
#include <cstring>

#include "platform/notes/internal.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/note_batch.h"
#include "platform/notes/store.h"
#include "platform/notes/search_index.h"
#include "platform/notes/testing.h"
#include "platform/notes/timedate.h"

namespace tqnotes {
namespace core {
namespace {

std::mutex g_limitLock;
size_t g_summaryLimit = 0, g_readLimit = 0;
STATUS g_failDecrypt = 0;

// Whether an Authors item of the note names one of the user's names.
bool AuthorsNameUser(const Note& n, const std::vector<std::string>& names) {
  for (const auto& item : n.items) {
    if (!(item.flags & ITEM_READWRITERS)) continue;
    std::vector<std::string> entries;
    if (item.type == TYPE_TEXT) entries.push_back(item.value);
    else if (item.type == TYPE_TEXT_LIST && item.value.size() >= 2) {
      WORD count = GetW(item.value.data());
      size_t at = 2 + size_t(count) * 2;
      if (at > item.value.size()) continue;
      for (WORD i = 0; i < count; ++i) {
        WORD len = GetW(item.value.data() + 2 + i * 2);
        if (at + len > item.value.size()) break;
        entries.push_back(item.value.substr(at, len));
        at += len;
      }
    }
    for (const auto& e : entries)
      for (const auto& u : names)
        if (NamesEqual(LmbcsToUtf8(e), u)) return true;
  }
  return false;
}

STATUS WriteAccess(Db& db, const Note& n, bool exists) {
  if (db.readOnly) return ERR_NOACCESS;
  if (db.server.empty()) return NOERROR;
  if (n.noteClass & ~WORD(NOTE_CLASS_DOCUMENT | NOTE_CLASS_DEFAULT | NOTE_CLASS_PRIVATE))
    return CheckAccess(db, n.noteClass & NOTE_CLASS_ACL ? ACL_LEVEL_MANAGER : ACL_LEVEL_DESIGNER);
  // Depositors and authors create documents; a reader writes nothing.
  if (!exists) return db.level == ACL_LEVEL_READER ? STATUS(ERR_NOACCESS) : CheckAccess(db, ACL_LEVEL_DEPOSITOR);
  if (db.level >= ACL_LEVEL_EDITOR) return NOERROR;
  if (db.level >= ACL_LEVEL_AUTHOR && AuthorsNameUser(n, db.names)) return NOERROR;
  return ERR_NOACCESS;
}

// After a committed save of a document: when the handle's design cache was
// current up to the mark this save raised, the save was the only change in
// between (the mark rose inside its write transaction), so the cache is
// current up to the new mark without reading the changes again. Every
// document saved through compute with form would otherwise cost a read of
// the notes changed since the last lookup.
void KeepDesignCacheCurrent(Db& db, const Note& saved, const ChangeKeys& keys) {
  Db::DesignCache& cache = db.design;
  if (!cache.built || cache.high != keys.before) return;
  if (saved.noteClass & NOTE_CLASS_ALL & ~NOTE_CLASS_DOCUMENT) return;  // a design note: read it again
  if (cache.notes.erase(saved.id)) ++db.designGeneration;  // a design note saved as a document leaves the design
  cache.high = keys.after;
}

}  // namespace

size_t SummaryLimit() {
  std::lock_guard lock(g_limitLock);
  return g_summaryLimit ? g_summaryLimit : MAX_SUMMARY;
}

size_t ReadBufferLimit() {
  std::lock_guard lock(g_limitLock);
  return g_readLimit ? g_readLimit : 65535;
}

std::string NameKey(std::string_view lmbcsName) { return FoldCase(LmbcsToUtf8(lmbcsName)); }

int FindItem(const Note& n, std::string_view lmbcsName, size_t from) {
  // Plain ASCII names compare without folding through ICU.
  bool ascii = std::all_of(lmbcsName.begin(), lmbcsName.end(), [](char c) { return (unsigned char)c < 0x80; });
  std::string key = ascii ? std::string() : NameKey(lmbcsName);
  for (size_t i = from; i < n.items.size(); ++i) {
    const std::string& name = n.items[i].name;
    if (ascii) {
      if (name.size() == lmbcsName.size() &&
          std::equal(name.begin(), name.end(), lmbcsName.begin(), [](char a, char b) {
            return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
          }))
        return int(i);
    } else if (NameKey(name) == key) {
      return int(i);
    }
  }
  return -1;
}

std::string BuildSummary(const std::vector<Item>& items, bool* complete) {
  size_t limit = SummaryLimit();
  std::vector<const Item*> chosen;
  size_t size = 4;
  bool all = true;
  for (const auto& item : items) {
    if (!(item.flags & ITEM_SUMMARY)) continue;
    size_t need = 4 + item.name.size() + 2 + item.value.size();
    if (item.name.size() > 0xFFFF || item.value.size() + 2 > 0xFFFF || size + need > limit) {
      all = false;  // left out; readers fall back to the note
      continue;
    }
    size += need;
    chosen.push_back(&item);
  }
  std::string out;
  out.reserve(size);
  PutW(out, WORD(size));
  PutW(out, WORD(chosen.size()));
  for (const Item* i : chosen) {
    PutW(out, WORD(i->name.size()));
    PutW(out, WORD(i->value.size() + 2));
  }
  for (const Item* i : chosen) {
    out += i->name;
    PutW(out, i->type);
    out += i->value;
  }
  if (complete) *complete = all;
  return out;
}

STATUS LoadNote(Db& db, NOTEID id, Note& n) {
  sqlite3_stmt* st = Stmt(db, "SELECT unid, class, flags, created, modified, seq, seq_time FROM notes WHERE note_id=?");
  if (!st) return ERR_DB_IO;
  sqlite3_bind_int64(st, 1, id);
  if (sqlite3_step(st) != SQLITE_ROW) {
    sqlite3_reset(st);
    return ERR_INVALID_NOTE;
  }
  // The header's blobs are read in place: each is copied before the reset.
  auto blob = [st](int col, size_t size) -> const char* {
    const void* p = sqlite3_column_blob(st, col);
    return p && size_t(sqlite3_column_bytes(st, col)) == size ? static_cast<const char*>(p) : nullptr;
  };
  n.id = id;
  n.noteClass = WORD(sqlite3_column_int(st, 1));
  n.flags = WORD(sqlite3_column_int(st, 2));
  n.sequence = DWORD(sqlite3_column_int64(st, 5));
  const char *unid = blob(0, 16), *created = blob(3, 8), *modified = blob(4, 8), *seqTime = blob(6, 8);
  bool whole = unid && created && modified;
  if (whole) {
    std::memcpy(&n.unid, unid, 16);
    n.created = TimeFromBytes(created);
    n.modified = TimeFromBytes(modified);
    if (seqTime) n.sequenceTime = TimeFromBytes(seqTime);
  }
  sqlite3_reset(st);
  if (n.flags & 4) return ERR_NOTE_DELETED;
  if (!whole) return ERR_DB_FORMAT;
  st = Stmt(db, "SELECT name, type, flags, value FROM items WHERE note_id=? ORDER BY ordinal");
  if (!st) return ERR_DB_IO;
  sqlite3_bind_int64(st, 1, id);
  n.items.clear();
  while (sqlite3_step(st) == SQLITE_ROW) {
    Item item;
    item.name = ColumnBlob(st, 0);
    item.type = WORD(sqlite3_column_int(st, 1));
    item.flags = WORD(sqlite3_column_int(st, 2));
    item.value = ColumnBlob(st, 3);
    n.items.push_back(std::move(item));
  }
  sqlite3_reset(st);
  return NOERROR;
}

bool ReadObject(Note& n, DWORD objectId, Object* out) {
  auto it = n.newObjects.find(objectId);
  if (it != n.newObjects.end()) {
    *out = it->second;
    return true;
  }
  if (!n.id || std::find(n.droppedObjects.begin(), n.droppedObjects.end(), objectId) != n.droppedObjects.end())
    return false;
  std::lock_guard lock(n.db->m);
  sqlite3_stmt* st = Stmt(*n.db, "SELECT host, encoding, attributes, created, modified, data FROM objects "
                                 "WHERE note_id=? AND object_id=?");
  if (!st) return false;
  sqlite3_bind_int64(st, 1, n.id);
  sqlite3_bind_int64(st, 2, objectId);
  bool ok = sqlite3_step(st) == SQLITE_ROW;
  if (ok) {
    out->host = WORD(sqlite3_column_int(st, 0));
    out->encoding = WORD(sqlite3_column_int(st, 1));
    out->attributes = WORD(sqlite3_column_int(st, 2));
    std::string c = ColumnBlob(st, 3), m = ColumnBlob(st, 4);
    if (c.size() == 8) out->created = TimeFromBytes(c.data());
    if (m.size() == 8) out->modified = TimeFromBytes(m.data());
    out->data = ColumnBlob(st, 5);
  }
  sqlite3_reset(st);
  return ok;
}

// The note's item rows, as deleting them all and inserting them in order
// would leave them: a saved note's rows that stay the same are left in
// place and only the others are rewritten (a changed column rewrites its
// own item, not every item of the row).
STATUS WriteItems(Db& db, const Note& n, bool isNew) {
  struct Stored {
    std::string name, value;
    int type = 0, flags = 0;
  };
  std::vector<Stored> stored;
  if (!isNew) {  // a new note's id was never used: it has no items to replace
    sqlite3_stmt* st = Stmt(db, "SELECT name, type, flags, value FROM items WHERE note_id=? ORDER BY ordinal");
    if (!st) return ERR_DB_IO;
    sqlite3_bind_int64(st, 1, n.id);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
      stored.push_back({ColumnBlob(st, 0), ColumnBlob(st, 3), sqlite3_column_int(st, 1), sqlite3_column_int(st, 2)});
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) return ERR_DB_IO;
  }
  if (stored.size() > n.items.size()) {
    sqlite3_stmt* st = Stmt(db, "DELETE FROM items WHERE note_id=? AND ordinal>=?");
    if (!st) return ERR_DB_IO;
    sqlite3_bind_int64(st, 1, n.id);
    sqlite3_bind_int64(st, 2, int64_t(n.items.size()));
    bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    if (!ok) return ERR_DB_IO;
  }
  for (size_t i = 0; i < n.items.size(); ++i) {
    const Item& item = n.items[i];
    bool replace = i < stored.size();
    if (replace && stored[i].name == item.name && stored[i].type == item.type && stored[i].flags == item.flags &&
        stored[i].value == item.value)
      continue;
    sqlite3_stmt* st = Stmt(db, replace ? "UPDATE items SET name=?3, name_key=?4, type=?5, flags=?6, value=?7"
                                          " WHERE note_id=?1 AND ordinal=?2"
                                        : "INSERT INTO items(note_id, ordinal, name, name_key, type, flags, value)"
                                          " VALUES(?1,?2,?3,?4,?5,?6,?7)");
    if (!st) return ERR_DB_IO;
    std::string key = NameKey(item.name);
    sqlite3_bind_int64(st, 1, n.id);
    sqlite3_bind_int(st, 2, int(i));
    sqlite3_bind_blob(st, 3, item.name.data(), int(item.name.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 4, key.data(), int(key.size()), SQLITE_STATIC);
    sqlite3_bind_int(st, 5, item.type);
    sqlite3_bind_int(st, 6, item.flags);
    sqlite3_bind_blob(st, 7, item.value.data(), int(item.value.size()), SQLITE_STATIC);
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) return ERR_DB_IO;
  }
  return NOERROR;
}

// Writes the whole note; inside the caller's transaction.
STATUS StartSaveRun(Db& db, SaveRun* run) {
  run->nextId = GetInfoInt(db, "next_note_id", 4);
  run->high = GetInfoInt(db, "high_water", 0);
  if (!KeyNames(db, &run->ranged, &run->keyed)) return ERR_DB_IO;
  run->started = true;
  return NOERROR;
}

STATUS FinishSaveRun(Db& db, const SaveRun& run) {
  if (!run.started) return NOERROR;
  if (run.newIds && !SetInfoInt(db, "next_note_id", run.nextId)) return ERR_DB_IO;
  return SetInfoInt(db, "high_water", run.high) ? STATUS(NOERROR) : STATUS(ERR_DB_IO);
}

STATUS WriteNote(Db& db, Note& n, bool isNew, ChangeKeys* keys, SaveRun* run) {
  if (isNew) {
    int64_t next = run ? run->nextId : GetInfoInt(db, "next_note_id", 4);
    if (next > int64_t(NOTEID_MAX)) return ERR_DB_FULL;
    n.id = NOTEID(next);
    if (run) {
      run->nextId = next + 4;
      run->newIds = true;
    } else if (!SetInfoInt(db, "next_note_id", next + 4)) {
      return ERR_DB_IO;
    }
  }
  // In a run the high water is kept in memory: the key NextChangeKey would give.
  int64_t before = run ? run->high : 0;
  int64_t key = run ? std::max(KeyOf(Now()), before + 1) : NextChangeKey(db, &before);
  if (run) run->high = key;
  if (keys) *keys = {before, key};
  TIMEDATE modified = FromInstant(key);
  std::string parent;
  int ref = FindItem(n, "$REF");
  if (ref >= 0 && n.items[ref].type == TYPE_NOTEREF_LIST && n.items[ref].value.size() >= 18 &&
      GetW(n.items[ref].value.data()) > 0)
    parent = n.items[ref].value.substr(2, 16);
  bool complete = true;
  std::string summary = BuildSummary(n.items, &complete);
  // A new note never replaces another one that happens to have its UNID. A
  // saved note keeps its UNID: the row is updated without assigning it, which
  // would rewrite the UNID index entry (a page of every save); only a row
  // whose UNID differs takes the statement that assigns it.
  const char* kInsert = "INSERT INTO notes(note_id, unid, class, flags, created, modified, modified_key,"
                        " seq, seq_time, parent_unid, summary, summary_complete)"
                        " VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)";
  const char* kUpdateSameUnid = "UPDATE notes SET class=?3, flags=?4, created=?5, modified=?6, modified_key=?7,"
                                " seq=?8, seq_time=?9, parent_unid=?10, summary=?11, summary_complete=?12"
                                " WHERE note_id=?1 AND unid=?2";
  const char* kUpdate = "UPDATE notes SET unid=?2, class=?3, flags=?4, created=?5, modified=?6,"
                        " modified_key=?7, seq=?8, seq_time=?9, parent_unid=?10, summary=?11,"
                        " summary_complete=?12 WHERE note_id=?1";
  std::string created = TimeBytes(n.created), mod = TimeBytes(modified), seqTime = TimeBytes(modified);
  auto writeRow = [&](const char* sql) {
    sqlite3_stmt* st = Stmt(db, sql);
    if (!st) return SQLITE_ERROR;
    sqlite3_bind_int64(st, 1, n.id);
    sqlite3_bind_blob(st, 2, &n.unid, 16, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 3, n.noteClass);
    sqlite3_bind_int(st, 4, n.flags & 3);
    sqlite3_bind_blob(st, 5, created.data(), 8, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 6, mod.data(), 8, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 7, key);
    sqlite3_bind_int64(st, 8, int64_t(n.sequence) + 1);
    sqlite3_bind_blob(st, 9, seqTime.data(), 8, SQLITE_TRANSIENT);
    if (parent.empty()) sqlite3_bind_null(st, 10);
    else sqlite3_bind_blob(st, 10, parent.data(), 16, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 11, summary.data(), int(summary.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 12, complete ? 1 : 0);
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc;
  };
  int rc = writeRow(isNew ? kInsert : kUpdateSameUnid);
  if (rc == SQLITE_DONE && !isNew && sqlite3_changes(db.sql) == 0) rc = writeRow(kUpdate);
  if (rc != SQLITE_DONE) return rc == SQLITE_CONSTRAINT ? ERR_INVALID_ARG : ERR_DB_IO;
  if (STATUS s = WriteItems(db, n, isNew)) return s;
  sqlite3_stmt* st = nullptr;
  if (STATUS s = WriteItemKeys(db, n, isNew, key, run ? &run->ranged : nullptr, run ? &run->keyed : nullptr))
    return s;
  for (DWORD id : n.droppedObjects) {
    st = Stmt(db, "DELETE FROM objects WHERE note_id=? AND object_id=?");
    if (!st) return ERR_DB_IO;
    sqlite3_bind_int64(st, 1, n.id);
    sqlite3_bind_int64(st, 2, id);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  for (const auto& [id, o] : n.newObjects) {
    st = Stmt(db, "INSERT OR REPLACE INTO objects(note_id, object_id, host, encoding, attributes, created, modified, data)"
                  " VALUES(?,?,?,?,?,?,?,?)");
    if (!st) return ERR_DB_IO;
    std::string c = TimeBytes(o.created), m = TimeBytes(o.modified);
    sqlite3_bind_int64(st, 1, n.id);
    sqlite3_bind_int64(st, 2, id);
    sqlite3_bind_int(st, 3, o.host);
    sqlite3_bind_int(st, 4, o.encoding);
    sqlite3_bind_int(st, 5, o.attributes);
    sqlite3_bind_blob(st, 6, c.data(), 8, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 7, m.data(), 8, SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 8, o.data.data(), int(o.data.size()), SQLITE_STATIC);
    rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) return ERR_DB_IO;
  }
  n.sequence += 1;
  n.sequenceTime = modified;
  n.modified = modified;
  // The counts ride along in this transaction once they are a second old; a
  // page of counts in every save would be a seventh of what a save writes.
  CountActivity(db, "writes");
  if (ActivityDue(db)) FlushActivity(db, true);
  return NOERROR;
}

}  // namespace core

using namespace core;

namespace test {
void SetReadBufferLimit(size_t bytes) {
  std::lock_guard lock(g_limitLock);
  g_readLimit = bytes;
}
void SetSummaryLimit(size_t bytes) {
  std::lock_guard lock(g_limitLock);
  g_summaryLimit = bytes;
}
void FailDecrypt(STATUS status) { g_failDecrypt = status; }
}  // namespace test

STATUS NSFNoteCreate(DBHANDLE h, NOTEHANDLE* out) {
  if (STATUS s = Enter("NSFNoteCreate")) return s;
  auto db = FindDb(h);
  if (!db) return ERR_INVALID_HANDLE;
  if (!out) return ERR_INVALID_ARG;
  if (db->directory) return ERR_IS_DIRECTORY;
  auto n = std::make_shared<Note>();
  n->db = db;
  n->dbHandle = h;
  n->unid = NewUnid();
  n->created = Now();
  n->modified = n->created;
  *out = AddNote(n);
  return NOERROR;
}

STATUS NSFNoteOpen(DBHANDLE h, NOTEID id, WORD, NOTEHANDLE* out) {
  if (STATUS s = Enter("NSFNoteOpen")) return s;
  auto db = FindDb(h);
  if (!db) return ERR_INVALID_HANDLE;
  if (!out) return ERR_INVALID_ARG;
  if (db->directory) return ERR_IS_DIRECTORY;
  if (STATUS a = CheckAccess(*db, ACL_LEVEL_READER)) return a;
  auto n = std::make_shared<Note>();
  n->db = db;
  n->dbHandle = h;
  {
    std::lock_guard lock(db->m);
    JoinSharedRead(*db);
    if (STATUS s = LoadNote(*db, id & ~RRV_DELETED, *n)) return s;
    if (db->sharedRead) ++db->sharedReads;
    else CountActivity(*db, "reads");
  }
  *out = AddNote(n);
  return NOERROR;
}

STATUS NSFNoteClose(NOTEHANDLE h) {
  if (STATUS s = Enter("NSFNoteClose")) return s;
  return RemoveNote(h) ? NOERROR : ERR_INVALID_HANDLE;
}

STATUS NSFNoteUpdate(NOTEHANDLE h, WORD) {
  auto n = FindNote(h);
  if (!n) return ERR_INVALID_HANDLE;
  if (STATUS s = Enter("NSFNoteUpdate")) return s;
  Db& db = *n->db;
  bool isNew = n->id == 0;
  if (STATUS a = WriteAccess(db, *n, !isNew)) return a;
  std::lock_guard lock(db.m);
  if (!Exec(db, "BEGIN IMMEDIATE")) return ERR_DB_IO;
  Note copy = *n;  // the open note changes only when the write commits
  ChangeKeys keys;
  STATUS s = WriteNote(db, copy, isNew, &keys);
  if (!s && !Exec(db, "COMMIT")) s = ERR_DB_IO;
  if (s) {
    Exec(db, "ROLLBACK");
    return s;
  }
  KeepDesignCacheCurrent(db, copy, keys);
  n->id = copy.id;
  n->sequence = copy.sequence;
  n->sequenceTime = copy.sequenceTime;
  n->modified = copy.modified;
  n->newObjects.clear();
  n->droppedObjects.clear();
  CountSave();
  return NOERROR;
}

namespace core {

namespace {

// Whether the access rule for changing a saved document reads its items
// (an Authors item naming a user of Author access on a server).
bool AccessReadsItems(const Db& db) { return !db.readOnly && !db.server.empty() && db.level < ACL_LEVEL_EDITOR; }

// What LoadNote would refuse a note for, read from its row alone, and its class.
STATUS CheckNoteRow(Db& db, NOTEID id, WORD* noteClass) {
  sqlite3_stmt* st = Stmt(db, "SELECT class, flags, length(unid) = 16 AND length(created) = 8 AND length(modified) = 8"
                              " FROM notes WHERE note_id=?");
  if (!st) return ERR_DB_IO;
  sqlite3_bind_int64(st, 1, id);
  if (sqlite3_step(st) != SQLITE_ROW) {
    sqlite3_reset(st);
    return ERR_INVALID_NOTE;
  }
  *noteClass = WORD(sqlite3_column_int(st, 0));
  int flags = sqlite3_column_int(st, 1);
  bool wellFormed = sqlite3_column_int(st, 2) != 0;
  sqlite3_reset(st);
  if (flags & 4) return ERR_NOTE_DELETED;
  return wellFormed ? STATUS(NOERROR) : STATUS(ERR_DB_FORMAT);
}

constexpr const char* kStub = "UPDATE notes SET flags=4, modified=?2, modified_key=?3, seq=seq+1, summary=NULL,"
                              " summary_complete=1 WHERE note_id=?1";

// The note's row becomes its deletion stub, with its change key.
STATUS WriteStub(Db& db, NOTEID id, int64_t key) {
  std::string mod = TimeBytes(FromInstant(key));
  sqlite3_stmt* st = Stmt(db, kStub);
  if (!st) return ERR_DB_IO;
  sqlite3_bind_int64(st, 1, id);
  sqlite3_bind_blob(st, 2, mod.data(), 8, SQLITE_STATIC);
  sqlite3_bind_int64(st, 3, key);
  bool ok = sqlite3_step(st) == SQLITE_DONE;
  sqlite3_reset(st);
  return ok ? STATUS(NOERROR) : STATUS(ERR_DB_IO);
}

// The stub and the removal of the note's items and objects, with its change key.
STATUS WriteDeletion(Db& db, NOTEID id, int64_t key) {
  std::string mod = TimeBytes(FromInstant(key));
  for (const char* sql : {kStub, "DELETE FROM items WHERE note_id=?1", "DELETE FROM objects WHERE note_id=?1"}) {
    sqlite3_stmt* st = Stmt(db, sql);
    if (!st) return ERR_DB_IO;
    sqlite3_bind_int64(st, 1, id);
    if (sqlite3_bind_parameter_count(st) >= 3) {
      sqlite3_bind_blob(st, 2, mod.data(), 8, SQLITE_TRANSIENT);
      sqlite3_bind_int64(st, 3, key);
    }
    bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    if (!ok) return ERR_DB_IO;
  }
  return NOERROR;
}

}  // namespace

STATUS DeleteNoteIn(Db& db, NOTEID id, bool checked) {
  if (!checked) {
    Note n;
    if (STATUS s = LoadNote(db, id, n)) return s;
    if (STATUS a = WriteAccess(db, n, true)) return a;
  }
  if (STATUS s = WriteDeletion(db, id, NextChangeKey(db))) return s;
  return DropItemKeys(db, id) == NOERROR ? NOERROR : ERR_DB_IO;
}

STATUS StartDeleteRun(Db& db, DeleteRun* run) {
  if (!KeptKeys(db, &run->ranged, &run->keyed)) return ERR_DB_IO;
  run->high = GetInfoInt(db, "high_water", 0);
  run->started = true;
  return NOERROR;
}

STATUS DeleteNoteIn(Db& db, NOTEID id, DeleteRun& run) {
  // The note's items are read only when the access rule needs them.
  Note n;
  if (AccessReadsItems(db)) {
    if (STATUS s = LoadNote(db, id, n)) return s;
  } else if (STATUS s = CheckNoteRow(db, id, &n.noteClass)) {
    return s;
  }
  if (STATUS a = WriteAccess(db, n, true)) return a;
  // The change key NextChangeKey would give, the high water kept in memory.
  int64_t key = std::max(KeyOf(Now()), run.high + 1);
  run.high = key;
  if (STATUS s = WriteStub(db, id, key)) return s;
  run.ids.push_back(id);
  return NOERROR;
}

STATUS FinishDeleteRun(Db& db, const DeleteRun& run) {
  if (!run.started) return NOERROR;
  if (!run.ids.empty()) {
    // The run's notes as a JSON array, which json_each reads as rows.
    std::string list = "[";
    for (NOTEID id : run.ids) list += (list.size() > 1 ? "," : "") + std::to_string(id);
    list += "]";
    const char* removals[] = {
        "DELETE FROM items WHERE note_id IN (SELECT value FROM json_each(?1))",
        "DELETE FROM objects WHERE note_id IN (SELECT value FROM json_each(?1))",
        run.ranged ? "DELETE FROM number_keys INDEXED BY number_keys_note WHERE note_id IN (SELECT value FROM json_each(?1))"
                   : nullptr,
        run.keyed ? "DELETE FROM item_keys INDEXED BY item_keys_note WHERE note_id IN (SELECT value FROM json_each(?1))"
                  : nullptr,
    };
    for (const char* sql : removals) {
      if (!sql) continue;
      sqlite3_stmt* st = Stmt(db, sql);
      if (!st) return ERR_DB_IO;
      sqlite3_bind_text(st, 1, list.data(), int(list.size()), SQLITE_STATIC);
      bool ok = sqlite3_step(st) == SQLITE_DONE;
      sqlite3_reset(st);
      if (!ok) return ERR_DB_IO;
    }
  }
  return SetInfoInt(db, "high_water", run.high) ? STATUS(NOERROR) : STATUS(ERR_DB_IO);
}

// One write transaction for the saves of several open notes of db (the
// caller holds db.m and has checked access): each note is written as a save
// of its own would write it (a new note when its id is 0), with one read of
// what every save reads (SaveRun); the open notes change only once
// everything is committed.
STATUS SaveNotesTogether(Db& db, const std::vector<std::shared_ptr<Note>>& batch) {
  if (!Exec(db, "BEGIN IMMEDIATE")) return ERR_DB_IO;
  std::vector<Note> copies;
  std::vector<ChangeKeys> keys(batch.size());
  copies.reserve(batch.size());
  SaveRun run;
  STATUS s = StartSaveRun(db, &run);
  for (size_t i = 0; !s && i < batch.size(); ++i) {
    copies.push_back(*batch[i]);
    s = WriteNote(db, copies.back(), batch[i]->id == 0, &keys[i], &run);
  }
  if (!s) s = FinishSaveRun(db, run);
  if (s) {
    Exec(db, "ROLLBACK");
    return s;
  }
  if (!Exec(db, "COMMIT")) {
    Exec(db, "ROLLBACK");
    return ERR_DB_IO;
  }
  for (size_t i = 0; i < batch.size(); ++i) {
    // Each save raised the mark from where the one before it left it.
    KeepDesignCacheCurrent(db, copies[i], keys[i]);
    Note& n = *batch[i];
    n.id = copies[i].id;
    n.sequence = copies[i].sequence;
    n.sequenceTime = copies[i].sequenceTime;
    n.modified = copies[i].modified;
    n.newObjects.clear();
    n.droppedObjects.clear();
    CountSave();
  }
  return NOERROR;
}

}  // namespace core


STATUS NSFNoteUpdateMany(const NOTEHANDLE* handles, DWORD count) {
  if (count == 0) return NOERROR;
  if (!handles) return ERR_INVALID_ARG;
  std::vector<std::shared_ptr<Note>> batch;
  batch.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto n = FindNote(handles[i]);
    if (!n) return ERR_INVALID_HANDLE;
    if (n->noteClass != NOTE_CLASS_DOCUMENT || (!batch.empty() && n->db != batch[0]->db)) return ERR_INVALID_ARG;
    batch.push_back(std::move(n));
  }
  if (STATUS s = Enter("NSFNoteUpdateMany")) return s;
  Db& db = *batch[0]->db;
  if (db.directory) return ERR_IS_DIRECTORY;
  for (const auto& n : batch)
    if (STATUS a = WriteAccess(db, *n, n->id != 0)) return a;
  std::lock_guard lock(db.m);
  return SaveNotesTogether(db, batch);
}

STATUS NSFNoteDelete(DBHANDLE h, NOTEID id, WORD) {
  if (STATUS s = Enter("NSFNoteDelete")) return s;
  auto db = FindDb(h);
  if (!db) return ERR_INVALID_HANDLE;
  if (db->directory) return ERR_IS_DIRECTORY;
  std::lock_guard lock(db->m);
  // A note that cannot be read or may not be deleted fails before the write transaction.
  {
    Note n;
    if (STATUS s = LoadNote(*db, id, n)) return s;
    if (STATUS a = WriteAccess(*db, n, true)) return a;
  }
  if (!Exec(*db, "BEGIN IMMEDIATE")) return ERR_DB_IO;
  STATUS s = DeleteNoteIn(*db, id, true);
  if (s || !Exec(*db, "COMMIT")) {
    Exec(*db, "ROLLBACK");
    return s ? s : ERR_DB_IO;
  }
  CountActivity(*db, "writes");
  return NOERROR;
}

void NSFNoteGetInfo(NOTEHANDLE h, WORD member, void* value) {
  auto n = FindNote(h);
  if (!n || !value) return;
  switch (member) {
    case _NOTE_DB: *static_cast<DBHANDLE*>(value) = n->dbHandle; break;
    case _NOTE_ID: *static_cast<NOTEID*>(value) = n->id; break;
    case _NOTE_OID: {
      ORIGINATORID o{n->unid.File, n->unid.Note, n->sequence, n->sequenceTime};
      std::memcpy(value, &o, sizeof o);
      break;
    }
    case _NOTE_CLASS: *static_cast<WORD*>(value) = n->noteClass; break;
    case _NOTE_MODIFIED: *static_cast<TIMEDATE*>(value) = n->modified; break;
    case _NOTE_FLAGS: *static_cast<WORD*>(value) = WORD(n->flags & (n->unsealed ? 1 : 3)); break;
    case _NOTE_ADDED_TO_FILE: *static_cast<TIMEDATE*>(value) = n->created; break;
    case _NOTE_PARENT_NOTEID: {
      NOTEID parent = 0;
      int ref = FindItem(*n, "$REF");
      if (ref >= 0 && n->items[ref].value.size() >= 18) {
        UNID u;
        std::memcpy(&u, n->items[ref].value.data() + 2, 16);
        NSFDbGetNoteInfoByUNID(n->dbHandle, &u, &parent, nullptr, nullptr, nullptr);
        if (parent & RRV_DELETED) parent = 0;
      }
      *static_cast<NOTEID*>(value) = parent;
      break;
    }
    case _NOTE_RESPONSE_COUNT: {
      DWORD count = 0;
      if (n->id) {
        std::lock_guard lock(n->db->m);
        sqlite3_stmt* st = Stmt(*n->db, "SELECT count(*) FROM notes WHERE parent_unid=? AND (flags & 4)=0");
        if (st) {
          sqlite3_bind_blob(st, 1, &n->unid, 16, SQLITE_TRANSIENT);
          if (sqlite3_step(st) == SQLITE_ROW) count = DWORD(sqlite3_column_int64(st, 0));
          sqlite3_reset(st);
        }
      }
      *static_cast<DWORD*>(value) = count;
      break;
    }
    default: break;
  }
}

void NSFNoteSetInfo(NOTEHANDLE h, WORD member, const void* value) {
  auto n = FindNote(h);
  if (!n || !value) return;
  switch (member) {
    case _NOTE_CLASS: n->noteClass = *static_cast<const WORD*>(value); break;
    case _NOTE_OID:
      if (n->id == 0) {
        ORIGINATORID o;
        std::memcpy(&o, value, sizeof o);
        n->unid.File = o.File;
        n->unid.Note = o.Note;
      }
      break;
    case _NOTE_FLAGS: n->flags = WORD(*static_cast<const WORD*>(value) & 3); break;
    case _NOTE_ADDED_TO_FILE:
      if (n->id == 0) n->created = *static_cast<const TIMEDATE*>(value);
      break;
    default: break;
  }
}

BOOL NSFNoteIsSignedOrSealed(NOTEHANDLE h, BOOL* isSigned, BOOL* isSealed) {
  auto n = FindNote(h);
  bool sig = n && (n->flags & 1), seal = n && (n->flags & 2) && !n->unsealed;
  if (isSigned) *isSigned = sig;
  if (isSealed) *isSealed = seal;
  return sig || seal;
}

STATUS NSFNoteDecrypt(NOTEHANDLE h, WORD, void*) {
  if (STATUS s = Enter("NSFNoteDecrypt")) return s;
  auto n = FindNote(h);
  if (!n) return ERR_INVALID_HANDLE;
  if (!(n->flags & 2) || n->unsealed) return ERR_NOTE_NOT_SEALED;
  if (g_failDecrypt) return g_failDecrypt;
  n->unsealed = true;
  return NOERROR;
}

}  // namespace tqnotes
