// The store file: layout, the folders a new store starts with, and the
// statements behind folders, messages and their properties.
#include "platform/mapi/extended/storedb.h"

#include "platform/mapi/extended/packed.h"
#include "platform/mapi/extended/valueindex.h"

#include <openssl/rand.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <tuple>

namespace tqmapix::impl {
namespace {

const BYTE kPrivateUid[16] = {0x54, 0x94, 0xA1, 0xC0, 0x29, 0x7F, 0x10, 0x1B,
                              0xA5, 0x87, 0x08, 0x00, 0x2B, 0x2A, 0x25, 0x17};
const BYTE kPublicUid[16] = {0x61, 0x4A, 0x9E, 0x5C, 0x3D, 0x7B, 0x1A, 0x4F,
                             0x9E, 0x7C, 0x2A, 0x1B, 0x3C, 0x4D, 0x5E, 0x60};
const BYTE kPersonalUid[16] = {0x61, 0x4A, 0x9E, 0x5C, 0x3D, 0x7B, 0x1A, 0x4F,
                               0x9E, 0x7C, 0x2A, 0x1B, 0x3C, 0x4D, 0x5E, 0x61};

// The whole script runs at each open, so each statement is IF NOT EXISTS. That creates missing
// tables and indexes but does not add columns to a table already there, which is why Upgrade adds
// messages.packed itself. The primary keys of value_keys and ordered_keys start with folder and
// prop so that a look-up reads one contiguous run of keys.
const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS store_info(key TEXT PRIMARY KEY, value);
CREATE TABLE IF NOT EXISTS folders(id INTEGER PRIMARY KEY, parent INTEGER, name TEXT, name_key TEXT, type INTEGER);
CREATE INDEX IF NOT EXISTS folders_parent ON folders(parent, name_key);
CREATE TABLE IF NOT EXISTS messages(id INTEGER PRIMARY KEY, folder INTEGER, associated INTEGER, created INTEGER, modified INTEGER, packed BLOB);
CREATE INDEX IF NOT EXISTS messages_folder ON messages(folder, associated, created, modified);
CREATE INDEX IF NOT EXISTS messages_modified ON messages(folder, associated, modified);
CREATE INDEX IF NOT EXISTS messages_folder_id ON messages(folder, associated, id);
CREATE TABLE IF NOT EXISTS props(kind INTEGER, object_id INTEGER, tag INTEGER, value BLOB, PRIMARY KEY(kind, object_id, tag)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS recipients(message INTEGER, row_id INTEGER, object_id INTEGER PRIMARY KEY);
CREATE INDEX IF NOT EXISTS recipients_message ON recipients(message, row_id);
CREATE TABLE IF NOT EXISTS attachments(message INTEGER, num INTEGER, object_id INTEGER PRIMARY KEY);
CREATE INDEX IF NOT EXISTS attachments_message ON attachments(message, num);
CREATE TABLE IF NOT EXISTS named_props(id INTEGER PRIMARY KEY, guid BLOB, kind INTEGER, lid INTEGER, name TEXT);
CREATE TABLE IF NOT EXISTS receive_folders(message_class TEXT PRIMARY KEY, folder INTEGER);
CREATE TABLE IF NOT EXISTS value_keys(folder INTEGER, prop INTEGER, hash INTEGER, message INTEGER, PRIMARY KEY(folder, prop, hash, message)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS value_keys_message ON value_keys(message);
CREATE TABLE IF NOT EXISTS folder_keys(folder INTEGER, prop INTEGER, ordered INTEGER, PRIMARY KEY(folder, prop, ordered)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS ordered_keys(folder INTEGER, prop INTEGER, ordered INTEGER, value INTEGER, message INTEGER, PRIMARY KEY(folder, prop, ordered, value, message)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS ordered_keys_message ON ordered_keys(message);
CREATE TABLE IF NOT EXISTS form_props(message INTEGER, ordinal INTEGER, flags INTEGER, prop_type INTEGER, guid BLOB, kind INTEGER, lid INTEGER, name TEXT, display_name TEXT);
)";

// Format 1 kept properties in rows only; format 2 adds each message's packed
// record, format 3 the value index. A program that knows only an earlier
// format refuses a later file rather than change property rows without the
// record and keys kept beside them. Format 4 adds the ordered keys and the
// folder index by modification time, and keeps keys by folder (folder_keys
// names the folders and properties that have them).
const char* kFormat = "4";

}  // namespace

// The match is exact and case-sensitive. On any other text the result is false and kind keeps the
// value it had.
bool ParseStoreKind(const std::string& text, StoreKind& kind) {
  if (text == "private") kind = StoreKind::Private;
  else if (text == "public") kind = StoreKind::Public;
  else if (text == "personal") kind = StoreKind::Personal;
  else return false;
  return true;
}
// These are the spellings ParseStoreKind accepts, and LayOut writes them to store_info as
// "provider", so changing one here means changing both sides.
const char* StoreKindName(StoreKind kind) {
  return kind == StoreKind::Private ? "private" : kind == StoreKind::Public ? "public" : "personal";
}
const BYTE* ProviderUid(StoreKind kind) {
  return kind == StoreKind::Private ? kPrivateUid : kind == StoreKind::Public ? kPublicUid : kPersonalUid;
}

// ---- statements ----

Stmt::Stmt(StoreDb& store, const char* sql) : m_st(store.Prepared(sql)) {}
// A statement passed as own belongs to this object and is finalized with it; a null own falls back
// to the shared statement cached for sql.
Stmt::Stmt(StoreDb& store, sqlite3_stmt* own, const char* sql) : m_st(own ? own : store.Prepared(sql)), m_own(own) {}
// A cached statement is only reset here, which ends its read and readies it for the next user. Two
// live Stmt objects on the same cached SQL would share one cursor and one set of bindings, so
// callers close a Stmt, often with a block, before code that may run the same SQL.
Stmt::~Stmt() {
  if (m_own) {
    sqlite3_finalize(m_own);
  } else if (m_st) {
    sqlite3_reset(m_st);
    sqlite3_clear_bindings(m_st);
  }
}
// Parameters count from 1. With no statement (the SQL did not prepare) binding does nothing, and
// the failure shows up in Step.
Stmt& Stmt::Bind(int i, std::int64_t n) {
  if (m_st) sqlite3_bind_int64(m_st, i, n);
  return *this;
}
Stmt& Stmt::Bind(int i, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so callers may pass temporaries
  // such as the result of FoldCase.
  if (m_st) sqlite3_bind_text(m_st, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::BindBlob(int i, std::string_view bytes) {
  if (m_st) sqlite3_bind_blob(m_st, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  return *this;
}
// SQLite refuses to bind to a statement that has been stepped and not reset, so loops that reuse
// one insert call this after each Step. The old bindings stay until they are bound again or the
// Stmt goes away.
void Stmt::Reset() {
  if (m_st) sqlite3_reset(m_st);
}
// A statement that failed to prepare reports SQLITE_ERROR here, so callers need to check only the
// result of Step.
int Stmt::Step() { return m_st ? sqlite3_step(m_st) : SQLITE_ERROR; }
// Columns count from 0, and a row must be current. SQL NULL reads as 0, which is what min(id) and
// max(id) give for a folder without messages.
std::int64_t Stmt::Int(int col) { return sqlite3_column_int64(m_st, col); }
// Reading the column as a blob keeps embedded zero bytes, so this serves both text and raw values
// such as the store uid. NULL gives an empty string.
std::string Stmt::Str(int col) {
  const void* p = sqlite3_column_blob(m_st, col);
  int n = sqlite3_column_bytes(m_st, col);
  return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}
// The bytes belong to SQLite and last only until the next Step, Reset or end of this Stmt, so they
// have to be decoded or copied while the row is current.
const void* Stmt::Blob(int col, int& size) {
  const void* p = sqlite3_column_blob(m_st, col);
  size = sqlite3_column_bytes(m_st, col);
  return p;
}

// ---- the store ----

StoreDb::~StoreDb() {
  // The cached statements go first: sqlite3_close_v2 would otherwise keep the connection half
  // alive until its last statement was finalized.
  for (auto& [sql, st] : m_statements) sqlite3_finalize(st);
  if (m_db) sqlite3_close_v2(m_db);
}

// The cache owns the statement it returns. A failed prepare is not cached, so the same SQL is
// tried again next time, for instance once its table exists.
sqlite3_stmt* StoreDb::Prepared(const char* sql) {
  auto it = m_statements.find(sql);
  if (it != m_statements.end()) return it->second;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) return nullptr;
  m_statements.emplace(sql, st);
  return st;
}

// The text may hold several statements separated by semicolons; they run in order and stop at the
// first that fails.
bool StoreDb::Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
// SQLite reports on its most recent call, so the text must be fetched before a Rollback replaces
// it; Open builds its error strings in that order.
std::string StoreDb::lastError() const { return m_db ? sqlite3_errmsg(m_db) : "store not open"; }
// IMMEDIATE takes the write lock at the start. A busy file is then waited for here, up to the busy
// timeout, instead of failing halfway through a transaction that had begun by reading.
bool StoreDb::Begin() {
  if (!Exec("BEGIN IMMEDIATE")) return false;
  if (!m_wanted.empty() || !m_wantedOrder.empty()) {
    // Keys of properties looked up since the last write are added with this
    // one (and asked for again if it is rolled back); if adding them fails
    // the write still goes ahead, and the look-ups keep reading every message.
    if (Exec("SAVEPOINT index_props")) {
      // ROLLBACK TO undoes the work but leaves the savepoint open, so the failing branch needs the
      // RELEASE as well. The enclosing write transaction is untouched either way.
      if (IndexProps(m_wanted, m_wantedOrder)) Exec("RELEASE index_props");
      else Exec("ROLLBACK TO index_props; RELEASE index_props");
    }
  }
  return true;
}

// The names are read from the table at each call and not cached, so keys added by another process
// are noticed at once.
std::set<ULONG> StoreDb::FolderKeys(std::int64_t folder, bool ordered) {
  std::set<ULONG> out;
  Stmt st(*this, "SELECT prop FROM folder_keys WHERE folder=? AND ordered=?");
  st.Bind(1, folder).Bind(2, ordered ? 1 : 0);
  while (st.Step() == SQLITE_ROW) out.insert(static_cast<ULONG>(st.Int(0)));
  return out;
}

std::set<ULONG> StoreDb::IndexedProps(std::int64_t folder) { return FolderKeys(folder, false); }
std::set<ULONG> StoreDb::OrderedProps(std::int64_t folder) { return FolderKeys(folder, true); }
// This only notes the wish in memory, so it can be called during a read. The keys are built by the
// next Begin, and asking twice for the same pair costs nothing because the container is a set.
void StoreDb::WantIndex(std::int64_t folder, ULONG propId) { m_wanted.insert({folder, propId}); }
void StoreDb::WantOrdered(std::int64_t folder, ULONG propId) { m_wantedOrder.insert({folder, propId}); }

// Wishes are grouped by folder so that each folder's messages are read once for all its
// properties. Wanting (7, A), (7, B) and (9, A) makes two calls to IndexFolder: folder 7 with {A,
// B}, folder 9 with {A}.
bool StoreDb::IndexProps(const std::set<std::pair<std::int64_t, ULONG>>& wantedValues,
                         const std::set<std::pair<std::int64_t, ULONG>>& wantedOrder) {
  std::set<std::int64_t> folders;
  for (const auto& w : wantedValues) folders.insert(w.first);
  for (const auto& w : wantedOrder) folders.insert(w.first);
  for (std::int64_t folder : folders) {
    std::set<ULONG> values, order;
    // Begin already holds the write lock here, so no other process can add keys between this check
    // and the inserts. Another one may have built them since the wish was noted, and those are
    // dropped from the work.
    std::set<ULONG> haveValues = IndexedProps(folder), haveOrder = OrderedProps(folder);
    for (const auto& [f, propId] : wantedValues)
      if (f == folder && !haveValues.count(propId)) values.insert(propId);
    for (const auto& [f, propId] : wantedOrder)
      if (f == folder && !haveOrder.count(propId)) order.insert(propId);
    if (!IndexFolder(folder, values, order)) return false;
  }
  return true;
}

// Names the properties in folder_keys, gathers their keys in one pass over the messages, then
// writes the keys sorted. A false return can leave names without keys, so the caller must roll
// back; Begin wraps the call in a savepoint for that.
bool StoreDb::IndexFolder(std::int64_t folder, const std::set<ULONG>& values, const std::set<ULONG>& order) {
  if (values.empty() && order.empty()) return true;
  for (const auto& [props, ordered] : {std::pair{&values, 0}, std::pair{&order, 1}})
    for (ULONG propId : *props) {
      Stmt ins(*this, "INSERT OR IGNORE INTO folder_keys(folder, prop, ordered) VALUES(?, ?, ?)");
      ins.Bind(1, folder).Bind(2, std::int64_t(propId)).Bind(3, ordered);
      if (ins.Step() != SQLITE_DONE) return false;
    }
  // The range covers ordinary and associated messages alike, since keys are not split by that
  // flag. For an empty folder both ends read as 0, the pass finds nothing, and the properties stay
  // named so that later saves add their keys.
  std::int64_t first = 0, last = -1;
  {
    Stmt st(*this, "SELECT min(id), max(id) FROM messages WHERE folder=?");
    st.Bind(1, folder);
    if (st.Step() != SQLITE_ROW) return false;
    first = st.Int(0);
    last = st.Int(1);
  }
  // The comparison follows the column order of the ordered_keys primary key. Value rows have
  // ordered set to 0 throughout, so for them it is also the order of value_keys: folder, prop,
  // hash, message.
  struct Row {
    std::int64_t folder, prop, ordered, value, message;
    bool operator<(const Row& o) const {
      return std::tie(folder, prop, ordered, value, message) < std::tie(o.folder, o.prop, o.ordered, o.value, o.message);
    }
  };
  std::vector<Row> valueRows, orderRows;
  // The properties come from the packed records (the property rows only
  // where a record does not hold a value).
  std::set<ULONG> ids(values);
  // The union lets one read of a message serve both indexes; the loop below sorts each value into
  // the index or indexes that asked for it.
  ids.insert(order.begin(), order.end());
  // One flag for each 16-bit property id, so that unpacking can test a property with a single
  // array access instead of a set search for each value.
  std::vector<char> asked(65536, 0);
  for (ULONG id : ids) asked[id & 0xFFFF] = 1;
  PropMap row;
  std::vector<std::int64_t> keys;
  // One pass over the folder's id range (a folder's messages are mostly
  // made together).
  Stmt st(*this, "SELECT id, folder, packed FROM messages WHERE id BETWEEN ? AND ?");
  st.Bind(1, first).Bind(2, last);
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    // The id range may take in messages of other folders made in between.
    if (st.Int(1) != folder) continue;
    std::int64_t id = st.Int(0);
    int size = 0;
    const void* record = st.Blob(2, size);
    HRESULT hr = RecordValues(id, record, size, asked, ids, row);
    // One damaged message must not prevent the folder from being indexed. It gets a single row
    // under kUnindexedProp, whereas other failures abandon the whole build.
    if (hr == MAPI_E_CORRUPT_DATA) {
      // Lookups count it as a candidate of every key and range.
      valueRows.push_back(Row{folder, kUnindexedProp, 0, 0, id});
      continue;
    }
    if (FAILED(hr)) return false;
    for (const auto& [propId, v] : row) {
      keys.clear();
      if (values.count(propId)) {
        ValueKeys(v, keys);
        for (std::int64_t key : keys) valueRows.push_back(Row{folder, std::int64_t(propId), 0, key, id});
      }
      if (order.count(propId)) {
        keys.clear();
        bool unordered = false;
        OrderedKeys(v, keys, unordered);
        // MessagesInRange spells these two kinds as the literals 1 and 0 in its SQL, so the
        // constants and those statements have to agree.
        for (std::int64_t key : keys) orderRows.push_back(Row{folder, std::int64_t(propId), kOrderedKey, key, id});
        // A message can have ordered keys and this mark together, when part of a property's values
        // can be ordered and part cannot. The value 0 is a filler that no query compares.
        if (unordered) orderRows.push_back(Row{folder, std::int64_t(propId), kUnorderedKey, 0, id});
      }
    }
  }
  // An interrupted read would leave messages without keys, and look-ups would then miss them
  // silently, so the build fails instead.
  if (rc != SQLITE_DONE) return false;
  // Written in key order, so each page of the index is filled once.
  std::sort(valueRows.begin(), valueRows.end());
  std::sort(orderRows.begin(), orderRows.end());
  // OR IGNORE absorbs a key repeated within a multi-valued property, and a damaged-message mark
  // that an earlier save or build already wrote.
  Stmt insValue(*this, "INSERT OR IGNORE INTO value_keys(folder, prop, hash, message) VALUES(?, ?, ?, ?)");
  for (const Row& r : valueRows) {
    insValue.Bind(1, r.folder).Bind(2, r.prop).Bind(3, r.value).Bind(4, r.message);
    if (insValue.Step() != SQLITE_DONE) return false;
    insValue.Reset();
  }
  Stmt insOrder(*this,
                "INSERT OR IGNORE INTO ordered_keys(folder, prop, ordered, value, message) VALUES(?, ?, ?, ?, ?)");
  for (const Row& r : orderRows) {
    insOrder.Bind(1, r.folder).Bind(2, r.prop).Bind(3, r.ordered).Bind(4, r.value).Bind(5, r.message);
    if (insOrder.Step() != SQLITE_DONE) return false;
    insOrder.Reset();
  }
  return true;
}

// Holds one read transaction open so that the statements run inside it see the same state of the
// file. Inside a transaction already begun it does nothing and leaves that transaction's end to
// its owner.
StoreDb::ReadScope::ReadScope(StoreDb& db) : m_db(db) {
  if (sqlite3_get_autocommit(db.m_db)) m_began = db.Exec("BEGIN");
}
StoreDb::ReadScope::~ReadScope() {
  // Only the scope that issued BEGIN commits; a nested scope would otherwise end the outer
  // transaction early.
  if (m_began) m_db.Exec("COMMIT");
}
// The wishes are forgotten only once the commit has succeeded. After a rollback, or a failed
// commit, they are still there and the next Begin builds the keys again.
bool StoreDb::Commit() {
  if (!Exec("COMMIT")) return false;
  m_wanted.clear();
  m_wantedOrder.clear();
  return true;
}
void StoreDb::Rollback() { Exec("ROLLBACK"); }

// Setup, layout or upgrade, and the format check share one write transaction, so of two processes
// opening a new file at once the second waits and then finds it complete. LayOut uses kind and
// displayName only if the file has no format yet. On failure out is left alone and the connection
// closes with the local pointer.
HRESULT StoreDb::Open(const std::string& path, StoreKind kind, const std::string& displayName,
                      std::shared_ptr<StoreDb>& out, std::string& error) {
  std::shared_ptr<StoreDb> s(new StoreDb());
  s->m_path = path;
  s->m_kind = kind;
  std::error_code ec;
  // An error here is not reported separately: if the directory is still missing, opening the file
  // fails just below and gives the message.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // NOMUTEX turns off SQLite's locking of the connection, so a StoreDb must not be used by two
  // threads at the same time.
  if (sqlite3_open_v2(path.c_str(), &s->m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK) {
    error = "cannot open the store file " + path;
    return E_FAIL;
  }
  ::chmod(path.c_str(), 0600);
  // The timeout, in milliseconds, has to be set before the journal mode is changed, because that
  // change can itself meet a lock held by another process.
  sqlite3_busy_timeout(s->m_db, 15000);
  // Pages are read into SQLite's own cache, not mapped: a mapped file spares
  // warm reads a copy per page, but the first read of a table then takes a
  // page fault for every page, which costs more than all the copies.
  s->Exec("PRAGMA mmap_size=0");
  // SQLite opens files lazily, so a file that is not a database typically fails here and not in
  // sqlite3_open_v2. WAL lets readers go on while another process writes. With NORMAL, a power cut
  // can lose the latest commits but does not corrupt the file.
  if (!s->Exec("PRAGMA journal_mode=WAL") || !s->Exec("PRAGMA synchronous=NORMAL")) {
    error = "the store file " + path + " is damaged: " + s->lastError();
    return MAPI_E_CORRUPT_DATA;
  }
  if (!s->Begin()) {
    error = "the store file " + path + " is damaged: " + s->lastError();
    return MAPI_E_CORRUPT_DATA;
  }
  if (!s->Exec(kSchema)) {
    error = "the store file " + path + " is damaged: " + s->lastError();
    s->Rollback();
    return MAPI_E_CORRUPT_DATA;
  }
  // An empty answer means a file that has just been created: the format is written in the same
  // transaction as the first folders, so a store half laid out cannot be found here.
  std::string format = s->Info("format");
  if (format.empty()) {
    if (!s->LayOut(kind, displayName)) {
      error = "cannot lay out the store file " + path + ": " + s->lastError();
      s->Rollback();
      return E_FAIL;
    }
  } else if (format == "3") {
    // Value keys were kept for every folder of each property named; the
    // ordered keys start empty (a folder's property gets them when first
    // restricted by a range), and the schema has just indexed the folders by
    // modification time.
    if (!s->Exec("INSERT OR IGNORE INTO folder_keys(folder, prop, ordered) SELECT f.id, p.prop, 0 FROM folders f "
                 "CROSS JOIN indexed_props p; DROP TABLE indexed_props") ||
        !s->SetInfo("format", kFormat)) {
      // The text is put together before Rollback, which would replace the error SQLite remembers.
      error = "cannot bring the store file " + path + " to the current layout: " + s->lastError();
      s->Rollback();
      return MAPI_E_CORRUPT_DATA;
    }
  } else if (format == "1" || format == "2") {
    if (!s->Upgrade()) {
      error = "cannot bring the store file " + path + " to the current layout: " + s->lastError();
      s->Rollback();
      return MAPI_E_CORRUPT_DATA;
    }
  } else if (format != kFormat) {
    // The rollback also takes back any tables and indexes the schema has just added, so a file of
    // a later format is left as it was found.
    error = "the store file " + path + " has an unknown format";
    s->Rollback();
    return MAPI_E_CORRUPT_DATA;
  }
  // The uid is read inside the transaction, and its length is checked below because exactly 16
  // bytes are copied into m_uid.
  std::string uid = s->Info("store_uid");
  if (!s->Commit() || uid.size() != 16) {
    error = "the store file " + path + " is damaged";
    return MAPI_E_CORRUPT_DATA;
  }
  std::memcpy(s->m_uid, uid.data(), 16);
  out = std::move(s);
  return S_OK;
}

bool StoreDb::Upgrade() {
  // The messages table of format 1 has no packed column, and no file before
  // format 3 has value keys (the schema has just made their empty table).
  // Each message is repacked and indexed; the whole change is part of the
  // opening transaction, so another process sees all or none.
  bool hasColumn = false;
  {
    // The block closes this read before the table it describes is altered.
    Stmt st(*this, "SELECT 1 FROM pragma_table_info('messages') WHERE name='packed'");
    hasColumn = st.Step() == SQLITE_ROW;
  }
  // Existing rows get NULL in the new column, and RecordValues treats that as no record and reads
  // the property rows.
  if (!hasColumn && !Exec("ALTER TABLE messages ADD COLUMN packed BLOB")) return false;
  // No file of these formats has keys; none may be named before they exist.
  if (!Exec("DELETE FROM folder_keys; DELETE FROM value_keys; DELETE FROM ordered_keys")) return false;
  // The ids are collected before anything is written, because RepackMessage updates the very table
  // this query walks.
  std::vector<std::int64_t> ids;
  {
    Stmt st(*this, "SELECT id FROM messages ORDER BY id");
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) ids.push_back(st.Int(0));
    if (rc != SQLITE_DONE) return false;
  }
  // A message whose rows do not decode does not stop the upgrade: RepackMessage leaves it without
  // a record, marks it as unindexed and still succeeds.
  for (std::int64_t id : ids)
    if (!RepackMessage(id)) return false;
  return SetInfo("format", kFormat);
}

// Fills an empty file inside Open's transaction: identity first, then the root, then the folders
// of this kind of store. A false return leaves partial work for Open to roll back.
bool StoreDb::LayOut(StoreKind kind, const std::string& displayName) {
  BYTE uid[16];
  RAND_bytes(uid, 16);
  std::memcpy(m_uid, uid, 16);
  if (!SetInfo("format", kFormat) || !SetInfo("store_uid", std::string(reinterpret_cast<char*>(uid), 16)) ||
      !SetInfo("provider", StoreKindName(kind)))
    return false;
  std::int64_t root = 0;
  if (!AddFolder(0, "", FOLDER_ROOT, root)) return false;
  // Adds an ordinary folder and, if tag is not 0, stores its entry id as a property of the store
  // object, so that clients can find the folder without knowing its name. The store's own
  // properties are kept under object id 0.
  auto special = [&](std::int64_t parent, const char* name, ULONG tag, std::int64_t& id) {
    if (!AddFolder(parent, name, FOLDER_GENERIC, id)) return false;
    return tag == 0 || PutProp(kPropStore, 0, PROP_ID(tag), Bin(EntryIdOf(Kind::Folder, id)));
  };
  PutProp(kPropStore, 0, PROP_ID(PR_DISPLAY_NAME), Text(displayName));
  // Receives the ids that nobody needs afterwards; each call overwrites it.
  std::int64_t id = 0;
  if (kind == StoreKind::Private) {
    std::int64_t ipm = 0, inbox = 0;
    if (!special(root, "Top of Information Store", PR_IPM_SUBTREE_ENTRYID, ipm)) return false;
    // Inbox passes tag 0 because it is reached through the receive folder table instead of a store
    // property.
    if (!special(ipm, "Inbox", 0, inbox) || !special(ipm, "Outbox", PR_IPM_OUTBOX_ENTRYID, id) ||
        !special(ipm, "Deleted Items", PR_IPM_WASTEBASKET_ENTRYID, id) ||
        !special(ipm, "Sent Items", PR_IPM_SENTMAIL_ENTRYID, id) || !special(root, "Views", PR_VIEWS_ENTRYID, id) ||
        !special(root, "Common Views", PR_COMMON_VIEWS_ENTRYID, id) || !special(root, "Finder", PR_FINDER_ENTRYID, id))
      return false;
    // The entry for the empty class is where the search in ReceiveFolder ends, so in a new private
    // store every message class finds at least the Inbox.
    return SetReceiveFolder("", inbox) && SetReceiveFolder("IPM", inbox);
  }
  if (kind == StoreKind::Public) {
    return special(root, "IPM_SUBTREE", PR_IPM_PUBLIC_FOLDERS_ENTRYID, id) &&
           special(root, "NON_IPM_SUBTREE", PR_NON_IPM_SUBTREE_ENTRYID, id) &&
           special(root, "Favorites", PR_IPM_FAVORITES_ENTRYID, id);
  }
  return special(root, "Top of Personal Folders", PR_IPM_SUBTREE_ENTRYID, id);
}

// A missing key and an empty value look the same to the caller; Open relies on this to recognize a
// new file.
std::string StoreDb::Info(const std::string& key) {
  Stmt st(*this, "SELECT value FROM store_info WHERE key=?");
  st.Bind(1, key);
  return st.Step() == SQLITE_ROW ? st.Str(0) : std::string();
}

// The value is bound as a blob, so raw bytes such as the uid or the counter kept by NextModified
// come back unchanged through Info.
bool StoreDb::SetInfo(const std::string& key, const std::string& value) {
  Stmt st(*this, "INSERT OR REPLACE INTO store_info(key, value) VALUES(?, ?)");
  st.Bind(1, key).BindBlob(2, value);
  return st.Step() == SQLITE_DONE;
}

// A tag carries the property id in its upper 16 bits and the type in the lower 16: 0x3001001F is
// property 0x3001 with type 0x001F, and the type tells Decode how to read the bytes. A value that
// does not decode gives MAPI_E_CORRUPT_DATA, a failed read E_FAIL; in both cases out may be partly
// filled.
HRESULT StoreDb::LoadProps(int kind, std::int64_t id, PropMap& out) {
  out.clear();
  Stmt st(*this, "SELECT tag, value FROM props WHERE kind=? AND object_id=?");
  st.Bind(1, kind).Bind(2, id);
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    ULONG tag = static_cast<ULONG>(st.Int(0));
    int n = 0;
    const void* p = st.Blob(1, n);
    Value v;
    if (FAILED(Decode(PROP_TYPE(tag), p, static_cast<std::size_t>(n), v))) return MAPI_E_CORRUPT_DATA;
    out[PROP_ID(tag)] = std::move(v);
  }
  return rc == SQLITE_DONE ? S_OK : E_FAIL;
}

HRESULT StoreDb::LoadProps(int kind, std::int64_t id, const std::set<ULONG>& ids, PropMap& out) {
  out.clear();
  Stmt st(*this, "SELECT tag, value FROM props WHERE kind=? AND object_id=?");
  st.Bind(1, kind).Bind(2, id);
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    ULONG tag = static_cast<ULONG>(st.Int(0));
    // Properties not asked for are skipped before decoding, so damage in one of them does not fail
    // this read, while the overload without ids would report it.
    if (!ids.count(PROP_ID(tag))) continue;
    int n = 0;
    const void* p = st.Blob(1, n);
    Value v;
    if (FAILED(Decode(PROP_TYPE(tag), p, static_cast<std::size_t>(n), v))) return MAPI_E_CORRUPT_DATA;
    out[PROP_ID(tag)] = std::move(v);
  }
  return rc == SQLITE_DONE ? S_OK : E_FAIL;
}

namespace {
// A plain INSERT fails on a tag that is already there, so the message must have no property rows
// yet: AddMessage has just made the id, and UpdateMessage deletes the old rows first. The 3 in the
// SQL has to equal kPropMessage.
bool InsertMessageProps(StoreDb& db, std::int64_t id, const PropMap& props) {
  Stmt ins(db, "INSERT INTO props(kind, object_id, tag, value) VALUES(3, ?, ?, ?)");
  for (const auto& [propId, v] : props) {
    ins.Bind(1, id).Bind(2, std::int64_t(PROP_TAG(v.type, propId))).BindBlob(3, Encode(v));
    if (ins.Step() != SQLITE_DONE) return false;
    ins.Reset();
  }
  return true;
}
}  // namespace

// Writes the same properties twice, as one packed record for fast reads and as rows, then adds the
// keys. These are separate statements, so the caller needs a transaction around them.
bool StoreDb::AddMessage(MessageRow& row, const PropMap& props) {
  {
    Stmt st(*this, "INSERT INTO messages(folder, associated, created, modified, packed) VALUES(?, ?, ?, ?, ?)");
    st.Bind(1, row.folder).Bind(2, row.associated ? 1 : 0).Bind(3, row.created).Bind(4, row.modified);
    st.BindBlob(5, PackProps(props));
    if (st.Step() != SQLITE_DONE) return false;
  }
  // Read straight after the insert into messages, before another insert can change what SQLite
  // reports.
  row.id = sqlite3_last_insert_rowid(m_db);
  // A new id has no old keys, so fresh spares IndexMessage its deletes.
  return InsertMessageProps(*this, row.id, props) && IndexMessage(row.id, &props, true);
}

// Only the modification time, the record, the property rows and the keys change; folder,
// associated and created in row are ignored. An id without a row passes the UPDATE unnoticed and
// is caught by IndexMessage, after property rows have been written, so a false return must be
// rolled back.
bool StoreDb::UpdateMessage(const MessageRow& row, const PropMap& props) {
  {
    Stmt st(*this, "UPDATE messages SET modified=?, packed=? WHERE id=?");
    st.Bind(1, row.modified).BindBlob(2, PackProps(props)).Bind(3, row.id);
    if (st.Step() != SQLITE_DONE) return false;
  }
  return DeleteAllProps(kPropMessage, row.id) && InsertMessageProps(*this, row.id, props) &&
         IndexMessage(row.id, &props, false);
}

// The row is changed first because RepackMessage builds the record from the rows. The modification
// time stays as it is.
bool StoreDb::PutMessageProp(std::int64_t id, ULONG propId, const Value& v) {
  return PutProp(kPropMessage, id, propId, v) && RepackMessage(id);
}

bool StoreDb::RepackMessage(std::int64_t id) {
  // Rows that do not decode leave the message without a record, so reads go
  // to the rows and report the damage there; the write itself still stands.
  PropMap props;
  bool readable = SUCCEEDED(LoadProps(kPropMessage, id, props));
  Stmt up(*this, "UPDATE messages SET packed=? WHERE id=?");
  // If nothing is bound, the parameter is NULL, which clears a record that no longer matches the
  // rows.
  if (readable) up.BindBlob(1, PackProps(props));
  up.Bind(2, id);
  return up.Step() == SQLITE_DONE && IndexMessage(id, readable ? &props : nullptr, false);
}

// Replaces the keys of one message after its properties changed. Null props mean the rows could
// not be read, and the message then gets the mark that makes it a candidate of every look-up. With
// fresh set, no old keys are looked for.
bool StoreDb::IndexMessage(std::int64_t id, const PropMap* props, bool fresh) {
  // Only the properties looked up by value, or restricted by a range, have
  // keys; most saves write none.
  // Keys are kept by folder (a message never changes folder), so a look-up
  // in one folder reads nothing of the others.
  std::int64_t folder = 0;
  {
    Stmt st(*this, "SELECT folder FROM messages WHERE id=?");
    st.Bind(1, id);
    if (st.Step() != SQLITE_ROW) return false;
    folder = st.Int(0);
  }
  std::set<ULONG> indexed = IndexedProps(folder), ordered = OrderedProps(folder);
  if (!fresh) {
    // This runs even if the folder has no indexed property, because the message may still carry
    // the mark of earlier damage. Ordered keys exist only in folders that name them, so their
    // delete can be skipped.
    Stmt del(*this, "DELETE FROM value_keys WHERE message=?");
    del.Bind(1, id);
    if (del.Step() != SQLITE_DONE) return false;
    if (!ordered.empty()) {
      Stmt delOrdered(*this, "DELETE FROM ordered_keys WHERE message=?");
      delOrdered.Bind(1, id);
      if (delOrdered.Step() != SQLITE_DONE) return false;
    }
  }
  // A damaged message must get past this point even in a folder without indexes, so that keys
  // built later do not overlook it.
  if (props && indexed.empty() && ordered.empty()) return true;
  // A value repeated in a multi-valued property gives its key once.
  Stmt ins(*this, "INSERT OR IGNORE INTO value_keys(folder, prop, hash, message) VALUES(?, ?, ?, ?)");
  auto put = [&](std::int64_t prop, std::int64_t key) {
    ins.Bind(1, folder).Bind(2, prop).Bind(3, key).Bind(4, id);
    bool ok = ins.Step() == SQLITE_DONE;
    // The reset comes after a failed step too, so the statement is ready for the next bind.
    ins.Reset();
    return ok;
  };
  // The key 0 is a filler: MessagesWithKey and MessagesInRange select these rows by kUnindexedProp
  // alone.
  if (!props) return put(kUnindexedProp, 0);
  Stmt insOrdered(*this,
                  "INSERT OR IGNORE INTO ordered_keys(folder, prop, ordered, value, message) VALUES(?, ?, ?, ?, ?)");
  auto putOrdered = [&](std::int64_t prop, std::int64_t kind, std::int64_t value) {
    insOrdered.Bind(1, folder).Bind(2, prop).Bind(3, kind).Bind(4, value).Bind(5, id);
    bool ok = insOrdered.Step() == SQLITE_DONE;
    insOrdered.Reset();
    return ok;
  };
  std::vector<std::int64_t> keys;
  for (const auto& [propId, v] : *props) {
    if (indexed.count(propId)) {
      keys.clear();
      ValueKeys(v, keys);
      for (std::int64_t key : keys)
        if (!put(std::int64_t(propId), key)) return false;
    }
    if (ordered.count(propId)) {
      keys.clear();
      bool unordered = false;
      OrderedKeys(v, keys, unordered);
      for (std::int64_t key : keys)
        if (!putOrdered(std::int64_t(propId), kOrderedKey, key)) return false;
      if (unordered && !putOrdered(std::int64_t(propId), kUnorderedKey, 0)) return false;
    }
  }
  return true;
}

// Returns candidates in ascending id order: messages with this key plus the damaged ones, whose
// values the caller still has to compare. The answer means something only if the folder has keys
// for propId. More than limit ids tells the caller that there are too many to be worth checking
// one by one.
HRESULT StoreDb::MessagesWithKey(std::int64_t folder, bool associated, ULONG propId, std::int64_t key,
                                 std::size_t limit, std::vector<std::int64_t>& ids) {
  ids.clear();
  // The keys are read in message order and each message looked up by id
  // (CROSS JOIN keeps that order), so the read stops at the limit; walking
  // the folder instead would read all of it.
  auto read = [&](Stmt& st, std::vector<std::int64_t>& out) {
    // One row beyond the limit is enough to show that it was exceeded: with a limit of 100 the
    // query stops at 101. The numbered parameters let both statements share these three bindings.
    st.Bind(2, folder).Bind(3, associated ? 1 : 0).Bind(4, static_cast<std::int64_t>(limit) + 1);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) out.push_back(st.Int(0));
    return rc == SQLITE_DONE;
  };
  {
    Stmt st(*this,
            "SELECT v.message FROM value_keys v CROSS JOIN messages m ON m.id=v.message WHERE v.folder=?2 AND v.prop=?1 "
            "AND v.hash=?5 AND m.associated=?3 ORDER BY v.message LIMIT ?4");
    st.Bind(1, std::int64_t(propId)).Bind(5, key);
    if (!read(st, ids)) return E_FAIL;
  }
  // Messages whose rows could not be indexed are candidates of every key.
  std::vector<std::int64_t> unindexed, both;
  {
    Stmt st(*this,
            "SELECT v.message FROM value_keys v CROSS JOIN messages m ON m.id=v.message WHERE v.folder=?2 AND v.prop=?1 "
            "AND m.associated=?3 ORDER BY v.message LIMIT ?4");
    st.Bind(1, kUnindexedProp);
    if (!read(st, unindexed)) return E_FAIL;
  }
  // The union needs both lists sorted, which ORDER BY provides, and drops ids found in both: {3,
  // 8} and {5, 8} give {3, 5, 8}.
  if (!unindexed.empty()) {
    std::set_union(ids.begin(), ids.end(), unindexed.begin(), unindexed.end(), std::back_inserter(both));
    ids.swap(both);
  }
  return S_OK;
}

// Both ends belong to the range. The result is a sorted list of candidates, except that a read
// which passes the limit returns early with the list unsorted and possibly with repeats, so its
// size is then the only thing to use.
HRESULT StoreDb::MessagesInRange(std::int64_t folder, bool associated, ULONG propId, std::int64_t lo,
                                 std::int64_t hi, std::size_t limit, std::vector<std::int64_t>& ids) {
  ids.clear();
  // An empty range matches nothing, so even damaged messages are left out.
  if (lo > hi) return S_OK;
  auto read = [&](Stmt& st) {
    st.Bind(1, folder).Bind(2, associated ? 1 : 0).Bind(3, lo).Bind(4, hi).Bind(5, static_cast<std::int64_t>(limit) + 1);
    int rc;
    while ((rc = st.Step()) == SQLITE_ROW) ids.push_back(st.Int(0));
    return rc == SQLITE_DONE;
  };
  // The two times every message has are columns of its row, each the last
  // column of a folder index: the range reads only the messages inside it.
  if (propId == PROP_ID(PR_LAST_MODIFICATION_TIME) || propId == PROP_ID(PR_CREATION_TIME)) {
    // INDEXED BY makes preparing the statement fail if the named index cannot serve it, so a
    // change to that index shows up as E_FAIL and not as a slow read of the folder.
    bool modified = propId == PROP_ID(PR_LAST_MODIFICATION_TIME);
    Stmt st(*this, modified ? "SELECT id FROM messages INDEXED BY messages_modified WHERE folder=?1 AND associated=?2 "
                              "AND modified BETWEEN ?3 AND ?4 LIMIT ?5"
                            : "SELECT id FROM messages INDEXED BY messages_folder WHERE folder=?1 AND associated=?2 "
                              "AND created BETWEEN ?3 AND ?4 LIMIT ?5");
    if (!read(st)) return E_FAIL;
  } else {
    // Ordered keys in the range, then the messages with values the keys do
    // not order and those whose rows could not be indexed: every one of them
    // is a candidate.
    Stmt inRange(*this,
                 "SELECT v.message FROM ordered_keys v CROSS JOIN messages m ON m.id=v.message WHERE v.folder=?1 "
                 "AND v.prop=?6 AND v.ordered=1 AND v.value BETWEEN ?3 AND ?4 AND m.associated=?2 LIMIT ?5");
    inRange.Bind(6, std::int64_t(propId));
    if (!read(inRange)) return E_FAIL;
    // What counts here is rows, not distinct messages: a multi-valued property with three elements
    // in the range adds three.
    if (ids.size() > limit) return S_OK;
    Stmt unordered(*this,
                   "SELECT v.message FROM ordered_keys v CROSS JOIN messages m ON m.id=v.message WHERE v.folder=?1 "
                   "AND v.prop=?6 AND v.ordered=0 AND m.associated=?2 LIMIT ?5");
    unordered.Bind(6, std::int64_t(propId));
    if (!read(unordered)) return E_FAIL;
    if (ids.size() > limit) return S_OK;
  }
  Stmt damaged(*this,
               "SELECT v.message FROM value_keys v CROSS JOIN messages m ON m.id=v.message WHERE v.folder=?1 "
               "AND v.prop=?6 AND m.associated=?2 LIMIT ?5");
  // Parameter 6 is the property in each of the key queries; read binds parameters 1 to 5 the same
  // way for all of them.
  damaged.Bind(6, kUnindexedProp);
  if (!read(damaged)) return E_FAIL;
  // A multi-valued property names a message once per element in the range.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return S_OK;
}

// Prefers the packed record, which avoids a read of the property rows. It falls back to the rows
// if there is no record, if it does not unpack, or if held reports a wanted value that is not in
// it. LoadProps clears row first, so nothing of a partial unpacking remains.
HRESULT StoreDb::RecordValues(std::int64_t id, const void* record, int size, const std::vector<char>& asked,
                              const std::set<ULONG>& ids, PropMap& row) {
  bool held = false;
  if (record && size > 0 && UnpackProps(record, static_cast<std::size_t>(size), asked, row, held) && !held)
    return S_OK;
  return LoadProps(kPropMessage, id, ids, row);
}

// Offers the wanted values of each message in the folder in one pass. S_OK with done false means
// the pass was judged not worth it and each was not called, so the caller must read another way.
// On an error, each may already have been called for some messages.
HRESULT StoreDb::ScanFolderValues(std::int64_t folder, bool associated, const std::set<ULONG>& ids,
                                  const std::function<void(std::int64_t, PropMap&)>& each, bool& done) {
  done = false;
  std::int64_t first = 0, last = 0;
  {
    // The folder's id range: its messages are mostly made together, so the
    // pass reads few of other folders.
    Stmt st(*this, "SELECT min(id), max(id) FROM messages WHERE folder=? AND associated=?");
    st.Bind(1, folder).Bind(2, associated ? 1 : 0);
    if (st.Step() != SQLITE_ROW) return E_FAIL;
    first = st.Int(0);
    last = st.Int(1);
  }
  // Worth it only when the folder holds a good share of the messages in its range.
  std::int64_t count = CountMessages(folder, associated);
  // The pass needs more than 64 messages filling at least a quarter of their id range. With 100
  // messages, ids 1 to 400 are scanned (400 < 400 is false), while ids 1 to 401 are not.
  if (count <= 64 || count * 4 < last - first + 1) return S_OK;
  std::vector<char> asked(65536, 0);
  for (ULONG id : ids) asked[id & 0xFFFF] = 1;
  PropMap row;
  Stmt st(*this, "SELECT id, folder, associated, packed FROM messages WHERE id BETWEEN ? AND ?");
  st.Bind(1, first).Bind(2, last);
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    if (st.Int(1) != folder || (st.Int(2) != 0) != associated) continue;
    std::int64_t id = st.Int(0);
    int size = 0;
    const void* record = st.Blob(3, size);
    HRESULT hr = RecordValues(id, record, size, asked, ids, row);
    if (FAILED(hr)) return hr;
    // The map is reused for the next message, so the callback has to take what it wants to keep.
    each(id, row);
  }
  if (rc != SQLITE_DONE) return E_FAIL;
  done = true;
  return S_OK;
}

// On success each is called once for every position in keys, in order, with an empty map for a
// message that does not exist. The scan needs keys in ascending order; without it, equal keys need
// only be neighbours to share one read.
HRESULT StoreDb::LoadMessageValues(const std::vector<std::int64_t>& keys, const std::set<ULONG>& ids, bool scan,
                                   const std::function<void(std::size_t, PropMap&)>& each) {
  std::vector<char> asked(65536, 0);
  for (ULONG id : ids) asked[id & 0xFFFF] = 1;
  PropMap row;
  auto load = [&](std::int64_t id, const void* record, int size) {
    return RecordValues(id, record, size, asked, ids, row);
  };
  if (!scan) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
      // The map from the previous call is handed over again, so whatever the callback moved out of
      // it is missing for the repeated key.
      if (k > 0 && keys[k] == keys[k - 1]) {
        each(k, row);
        continue;
      }
      HRESULT hr = S_OK;
      {
        // The block keeps the statement open while the record is unpacked, since the bytes belong
        // to it, and closes it before the callback runs.
        Stmt st(*this, "SELECT packed FROM messages WHERE id=?");
        st.Bind(1, keys[k]);
        int rc = st.Step();
        if (rc == SQLITE_ROW) {
          int size = 0;
          const void* record = st.Blob(0, size);
          hr = load(keys[k], record, size);
        } else if (rc == SQLITE_DONE) {
          row.clear();  // no such message (any more)
        } else {
          hr = E_FAIL;
        }
      }
      if (FAILED(hr)) return hr;
      each(k, row);
    }
    return S_OK;
  }
  if (keys.empty()) return S_OK;
  // One pass in key order over the messages between the first and the last key.
  Stmt st(*this, "SELECT id, packed FROM messages WHERE id BETWEEN ? AND ?");
  // The first and last keys bound the read, so unsorted keys would lose messages. Rows arrive in
  // id order because the range is on the table's primary key.
  st.Bind(1, keys.front()).Bind(2, keys.back());
  std::size_t k = 0;
  int rc = SQLITE_DONE;
  // The check on k comes first, so no further row is read once the last key is served. For keys
  // {4, 6, 9} and rows 4, 7, 9, row 4 serves the first key, row 7 shows that 6 is missing, and row
  // 9 serves the last.
  while (k < keys.size() && (rc = st.Step()) == SQLITE_ROW) {
    std::int64_t id = st.Int(0);
    for (; k < keys.size() && keys[k] < id; ++k) {
      row.clear();
      each(k, row);
    }
    if (k == keys.size() || keys[k] != id) continue;
    int size = 0;
    const void* record = st.Blob(1, size);
    HRESULT hr = load(id, record, size);
    if (FAILED(hr)) return hr;
    for (; k < keys.size() && keys[k] == id; ++k) each(k, row);
  }
  // If keys are left over, the loop ended on the result of Step, and anything but SQLITE_DONE is a
  // failed read, not a sign that the messages are gone.
  if (k < keys.size() && rc != SQLITE_DONE) return E_FAIL;
  for (; k < keys.size(); ++k) {
    row.clear();
    each(k, row);
  }
  return S_OK;
}

// The old row is deleted first because the type is part of the stored tag: a property saved with a
// new type would otherwise have two rows. For a message, use PutMessageProp, which also renews the
// packed record and the keys.
bool StoreDb::PutProp(int kind, std::int64_t id, ULONG propId, const Value& v) {
  if (!DeleteProp(kind, id, propId)) return false;
  Stmt st(*this, "INSERT INTO props(kind, object_id, tag, value) VALUES(?, ?, ?, ?)");
  st.Bind(1, kind).Bind(2, id).Bind(3, std::int64_t(PROP_TAG(v.type, propId))).BindBlob(4, Encode(v));
  return st.Step() == SQLITE_DONE;
}

bool StoreDb::DeleteProp(int kind, std::int64_t id, ULONG propId) {
  Stmt st(*this, "DELETE FROM props WHERE kind=? AND object_id=? AND tag BETWEEN ? AND ?");
  // The range covers the property under any type: id 0x3001 deletes tags 0x30010000 to 0x3001FFFF.
  // Finding none still counts as success.
  st.Bind(1, kind).Bind(2, id).Bind(3, std::int64_t(propId) << 16).Bind(4, (std::int64_t(propId) << 16) | 0xFFFF);
  return st.Step() == SQLITE_DONE;
}

bool StoreDb::DeleteAllProps(int kind, std::int64_t id) {
  Stmt st(*this, "DELETE FROM props WHERE kind=? AND object_id=?");
  st.Bind(1, kind).Bind(2, id);
  return st.Step() == SQLITE_DONE;
}

// On false, out is unchanged; a missing folder and a failed read are not told apart.
bool StoreDb::GetFolder(std::int64_t id, FolderRow& out) {
  Stmt st(*this, "SELECT id, parent, name, type FROM folders WHERE id=?");
  st.Bind(1, id);
  if (st.Step() != SQLITE_ROW) return false;
  out = FolderRow{st.Int(0), st.Int(1), st.Str(2), static_cast<int>(st.Int(3))};
  return true;
}

std::vector<FolderRow> StoreDb::Children(std::int64_t parent) {
  std::vector<FolderRow> out;
  // The root is its own parent, so without id<>parent it would be listed as its own child and
  // RemoveFolder would recurse without end.
  Stmt st(*this, "SELECT id, parent, name, type FROM folders WHERE parent=? AND id<>parent ORDER BY id");
  st.Bind(1, parent);
  while (st.Step() == SQLITE_ROW) out.push_back(FolderRow{st.Int(0), st.Int(1), st.Str(2), static_cast<int>(st.Int(3))});
  return out;
}

// Names are compared in folded form, using the name_key that AddFolder and RenameFolder store. The
// schema does not make names unique, so a caller that wants no duplicates has to ask here before
// adding.
bool StoreDb::FindChild(std::int64_t parent, const std::string& name, FolderRow& out) {
  Stmt st(*this, "SELECT id, parent, name, type FROM folders WHERE parent=? AND name_key=? AND id<>parent");
  st.Bind(1, parent).Bind(2, FoldCase(name));
  if (st.Step() != SQLITE_ROW) return false;
  out = FolderRow{st.Int(0), st.Int(1), st.Str(2), static_cast<int>(st.Int(3))};
  return true;
}

bool StoreDb::AddFolder(std::int64_t parent, const std::string& name, int type, std::int64_t& id) {
  Stmt st(*this, "INSERT INTO folders(parent, name, name_key, type) VALUES(?, ?, ?, ?)");
  st.Bind(1, parent).Bind(2, name).Bind(3, FoldCase(name)).Bind(4, type);
  if (st.Step() != SQLITE_DONE) return false;
  // Taken before the next insert, as it reports the connection's latest one.
  id = sqlite3_last_insert_rowid(m_db);
  if (type == FOLDER_ROOT) {
    // The root is its own parent, so no folder of id 0 is ever needed.
    Stmt up(*this, "UPDATE folders SET parent=id WHERE id=?");
    up.Bind(1, id);
    if (up.Step() != SQLITE_DONE) return false;
  }
  return PutProp(kPropFolder, id, PROP_ID(PR_DISPLAY_NAME), Text(name));
}

bool StoreDb::RenameFolder(std::int64_t id, const std::string& name) {
  // name_key must change together with name, or FindChild would go on finding the folder under its
  // old name.
  Stmt st(*this, "UPDATE folders SET name=?, name_key=? WHERE id=?");
  st.Bind(1, name).Bind(2, FoldCase(name)).Bind(3, id);
  return st.Step() == SQLITE_DONE;
}

std::int64_t StoreDb::RootFolder() {
  // Type 0 is FOLDER_ROOT, the type LayOut gives the first folder. A result of 0 means that none
  // was found.
  Stmt st(*this, "SELECT id FROM folders WHERE type=0 ORDER BY id LIMIT 1");
  return st.Step() == SQLITE_ROW ? st.Int(0) : 0;
}

std::vector<MessageRow> StoreDb::Messages(std::int64_t folder, bool associated) {
  std::vector<MessageRow> out;
  // Read in the order of the folder index (it holds every column asked) and
  // put in id order here: a sort by SQLite would copy every row once more.
  Stmt st(*this, "SELECT id, created, modified FROM messages WHERE folder=? AND associated=?");
  st.Bind(1, folder).Bind(2, associated ? 1 : 0);
  while (st.Step() == SQLITE_ROW) out.push_back(MessageRow{st.Int(0), folder, associated, st.Int(1), st.Int(2)});
  std::sort(out.begin(), out.end(), [](const MessageRow& a, const MessageRow& b) { return a.id < b.id; });
  return out;
}

std::vector<std::int64_t> StoreDb::MessageIds(std::int64_t folder, bool associated) {
  // Sized first: a large folder's ids are then written once into memory
  // that is touched once.
  std::vector<std::int64_t> out;
  // The count serves only to size the memory; if it is off, the vector simply grows as usual.
  out.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, CountMessages(folder, associated))));
  Stmt st(*this, "SELECT id FROM messages WHERE folder=? AND associated=?");
  st.Bind(1, folder).Bind(2, associated ? 1 : 0);
  while (st.Step() == SQLITE_ROW) out.push_back(st.Int(0));
  // The index holds them in creation order, which is nearly always id order.
  if (!std::is_sorted(out.begin(), out.end())) std::sort(out.begin(), out.end());
  return out;
}

// Reads a folder in pages: pass the last id of one page as after to get the next. The bound is
// exclusive, so no id is repeated, and a page shorter than count is the last.
bool StoreDb::MessageIdsAfter(std::int64_t folder, bool associated, std::int64_t after, std::size_t count,
                              std::vector<std::int64_t>& out) {
  out.clear();
  Stmt st(*this,
          "SELECT id FROM messages INDEXED BY messages_folder_id WHERE folder=? AND associated=? AND id>? "
          "ORDER BY id LIMIT ?");
  st.Bind(1, folder).Bind(2, associated ? 1 : 0).Bind(3, after).Bind(4, static_cast<std::int64_t>(count));
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) out.push_back(st.Int(0));
  return rc == SQLITE_DONE;
}

// The counterpart of LoadMessageValues for the fixed columns, with the same order of calls and the
// same need for ascending keys in a scan. A missing message gives a null pointer; otherwise the
// row is valid only during the callback.
bool StoreDb::LoadMessageRows(const std::vector<std::int64_t>& keys, bool scan,
                              const std::function<void(std::size_t, const MessageRow*)>& each) {
  MessageRow row;
  if (!scan) {
    for (std::size_t k = 0; k < keys.size(); ++k) each(k, GetMessage(keys[k], row) ? &row : nullptr);
    return true;
  }
  if (keys.empty()) return true;
  Stmt st(*this, "SELECT id, folder, associated, created, modified FROM messages WHERE id BETWEEN ? AND ?");
  st.Bind(1, keys.front()).Bind(2, keys.back());
  std::size_t k = 0;
  int rc = SQLITE_DONE;
  while (k < keys.size() && (rc = st.Step()) == SQLITE_ROW) {
    row = MessageRow{st.Int(0), st.Int(1), st.Int(2) != 0, st.Int(3), st.Int(4)};
    for (; k < keys.size() && keys[k] < row.id; ++k) each(k, nullptr);
    for (; k < keys.size() && keys[k] == row.id; ++k) each(k, &row);
  }
  // Keys left after a failed read must not be reported as missing messages, so the error is
  // returned before the loop below hands out nulls.
  if (k < keys.size() && rc != SQLITE_DONE) return false;
  for (; k < keys.size(); ++k) each(k, nullptr);
  return true;
}

bool StoreDb::GetMessage(std::int64_t id, MessageRow& out) {
  Stmt st(*this, "SELECT id, folder, associated, created, modified FROM messages WHERE id=?");
  st.Bind(1, id);
  if (st.Step() != SQLITE_ROW) return false;
  out = MessageRow{st.Int(0), st.Int(1), st.Int(2) != 0, st.Int(3), st.Int(4)};
  return true;
}

// A failed read also gives 0, so the result suits sizing and estimates better than proof that a
// folder is empty.
std::int64_t StoreDb::CountMessages(std::int64_t folder, bool associated) {
  Stmt st(*this, "SELECT count(*) FROM messages WHERE folder=? AND associated=?");
  st.Bind(1, folder).Bind(2, associated ? 1 : 0);
  return st.Step() == SQLITE_ROW ? st.Int(0) : 0;
}

bool StoreDb::HasChildren(std::int64_t folder) {
  Stmt st(*this, "SELECT 1 FROM folders WHERE parent=? AND id<>parent LIMIT 1");
  st.Bind(1, folder);
  return st.Step() == SQLITE_ROW;
}

// The order matters: the properties of recipients and attachments are found through those two
// tables, so they go before the rows that name them. The kinds 3, 4 and 5 have to match the
// constants used when saving. An id that does not exist succeeds, and the caller supplies the
// transaction.
bool StoreDb::RemoveMessage(std::int64_t id) {
  for (const char* sql : {"DELETE FROM props WHERE kind=5 AND object_id IN (SELECT object_id FROM recipients WHERE message=?1)",
                          "DELETE FROM props WHERE kind=4 AND object_id IN (SELECT object_id FROM attachments WHERE message=?1)",
                          "DELETE FROM recipients WHERE message=?1", "DELETE FROM attachments WHERE message=?1",
                          "DELETE FROM form_props WHERE message=?1", "DELETE FROM props WHERE kind=3 AND object_id=?1",
                          "DELETE FROM value_keys WHERE message=?1", "DELETE FROM ordered_keys WHERE message=?1",
                          "DELETE FROM messages WHERE id=?1"}) {
    Stmt st(*this, sql);
    st.Bind(1, id);
    if (st.Step() != SQLITE_DONE) return false;
  }
  return true;
}

// Works from the deepest folder upwards. Children and Messages return complete lists, so the
// recursion and the deletes do not disturb an open read.
bool StoreDb::RemoveFolder(std::int64_t id) {
  for (const FolderRow& child : Children(id))
    if (!RemoveFolder(child.id)) return false;
  for (bool assoc : {false, true})
    for (const MessageRow& m : Messages(id, assoc))
      if (!RemoveMessage(m.id)) return false;
  Stmt p(*this, "DELETE FROM props WHERE kind=2 AND object_id=?");
  p.Bind(1, id);
  Stmt f(*this, "DELETE FROM folders WHERE id=?");
  f.Bind(1, id);
  // SQLite may give a deleted highest id to the next folder, so an entry left here could direct
  // incoming messages to an unrelated new folder.
  Stmt r(*this, "DELETE FROM receive_folders WHERE folder=?");
  r.Bind(1, id);
  Stmt k(*this, "DELETE FROM folder_keys WHERE folder=?");
  k.Bind(1, id);
  return p.Step() == SQLITE_DONE && f.Step() == SQLITE_DONE && r.Step() == SQLITE_DONE && k.Step() == SQLITE_DONE;
}

namespace {
// The rows are read to the end and the statement closed before the properties of each child are
// loaded, so only one cursor is open at a time. The SQL must select the row or attachment number
// first and the object id second.
std::vector<ChildRow> LoadChildren(StoreDb& s, const char* sql, int kind, std::int64_t message) {
  std::vector<ChildRow> out;
  {
    Stmt st(s, sql);
    st.Bind(1, message);
    while (st.Step() == SQLITE_ROW) out.push_back(ChildRow{st.Int(0), st.Int(1), {}});
  }
  for (ChildRow& c : out) s.LoadProps(kind, c.objectId, c.props);
  return out;
}
}  // namespace

std::vector<ChildRow> StoreDb::LoadRecipients(std::int64_t message) {
  return LoadChildren(*this, "SELECT row_id, object_id FROM recipients WHERE message=? ORDER BY row_id", kPropRecip,
                      message);
}
std::vector<ChildRow> StoreDb::LoadAttachments(std::int64_t message) {
  return LoadChildren(*this, "SELECT num, object_id FROM attachments WHERE message=? ORDER BY num", kPropAttach,
                      message);
}

// Gives times that rise by at least 10000 with each call, even if the clock stands still or is set
// back. After 50000, a clock reading of 52000 gives 60000, while 75000 is used as it is. The last
// time is kept in the store, so the caller should hold the write transaction for other processes
// to see the same order.
std::int64_t StoreDb::NextModified() {
  std::int64_t now = static_cast<std::int64_t>(NowTicks());
  std::string last = Info("last_modified");
  std::int64_t prev = 0;
  if (last.size() == 8) std::memcpy(&prev, last.data(), 8);
  if (now < prev + 10000) now = prev + 10000;
  SetInfo("last_modified", std::string(reinterpret_cast<const char*>(&now), 8));
  return now;
}

// The ids come back in the order of names. Unless create is set, an unknown name gives 0 at its
// place and the whole call returns MAPI_W_ERRORS_RETURNED. With create, a name listed twice gets
// one id, because the second look-up finds the row just added.
HRESULT StoreDb::NamedIds(const std::vector<NamedProp>& names, bool create, std::vector<ULONG>& ids) {
  ids.clear();
  bool missing = false;
  for (const NamedProp& n : names) {
    std::string guid(reinterpret_cast<const char*>(&n.guid), sizeof(GUID));
    Stmt st(*this, n.kind == MNID_ID ? "SELECT id FROM named_props WHERE guid=? AND kind=0 AND lid=?"
                                    : "SELECT id FROM named_props WHERE guid=? AND kind=1 AND name=?");
    st.BindBlob(1, guid);
    if (n.kind == MNID_ID) st.Bind(2, std::int64_t(n.lid));
    else st.Bind(2, n.name);
    if (st.Step() == SQLITE_ROW) {
      ids.push_back(static_cast<ULONG>(st.Int(0)));
      continue;
    }
    if (!create) {
      ids.push_back(0);
      missing = true;
      continue;
    }
    // Ids start at 32768 in an empty table and then go up by one from the highest; 0xFFFE is the
    // last one handed out.
    Stmt next(*this, "SELECT coalesce(max(id), 32767) + 1 FROM named_props");
    if (next.Step() != SQLITE_ROW) return E_FAIL;
    std::int64_t id = next.Int(0);
    if (id > 0xFFFE) return MAPI_E_NOT_ENOUGH_DISK;
    Stmt ins(*this, "INSERT INTO named_props(id, guid, kind, lid, name) VALUES(?, ?, ?, ?, ?)");
    ins.Bind(1, id).BindBlob(2, guid).Bind(3, std::int64_t(n.kind)).Bind(4, std::int64_t(n.lid)).Bind(5, n.name);
    if (ins.Step() != SQLITE_DONE) return E_FAIL;
    ids.push_back(static_cast<ULONG>(id));
  }
  return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
}

std::vector<NamedProp> StoreDb::AllNames() {
  std::vector<NamedProp> out;
  Stmt st(*this, "SELECT id, guid, kind, lid, name FROM named_props ORDER BY id");
  while (st.Step() == SQLITE_ROW) {
    NamedProp n;
    n.id = static_cast<ULONG>(st.Int(0));
    std::string g = st.Str(1);
    // The length is checked so that a blob of the wrong size is not copied over the GUID.
    if (g.size() == sizeof(GUID)) std::memcpy(&n.guid, g.data(), sizeof(GUID));
    n.kind = static_cast<ULONG>(st.Int(2));
    n.lid = static_cast<LONG>(st.Int(3));
    n.name = st.Str(4);
    out.push_back(std::move(n));
  }
  return out;
}

// Reads the whole table for each question, so a caller with many ids does better to call AllNames
// once. If the id is unknown, out keeps its value.
bool StoreDb::NameOf(ULONG id, NamedProp& out) {
  for (NamedProp& n : AllNames())
    if (n.id == id) {
      out = n;
      return true;
    }
  return false;
}

// The folded class is the key, so spellings that differ only in case share one entry and the
// latest folder replaces the earlier one.
bool StoreDb::SetReceiveFolder(const std::string& cls, std::int64_t folder) {
  Stmt st(*this, "INSERT OR REPLACE INTO receive_folders(message_class, folder) VALUES(?, ?)");
  st.Bind(1, FoldCase(cls)).Bind(2, folder);
  return st.Step() == SQLITE_DONE;
}

// For "IPM.Note.Custom" the search tries the folded forms of "IPM.Note.Custom", "IPM.Note", "IPM"
// and finally the empty class. False means that not even the empty class is registered, or that
// the reads failed.
bool StoreDb::ReceiveFolder(const std::string& cls, std::int64_t& folder, std::string& explicitClass) {
  // The longest registered prefix at '.' boundaries.
  std::string key = FoldCase(cls);
  while (true) {
    Stmt st(*this, "SELECT folder, message_class FROM receive_folders WHERE message_class=?");
    st.Bind(1, key);
    if (st.Step() == SQLITE_ROW) {
      folder = st.Int(0);
      // The matching part is cut from the caller's text to keep its case, which relies on folding
      // leaving the length unchanged.
      explicitClass = cls.substr(0, key.size());
      return true;
    }
    // Tested after the query so that the empty class is looked up once before the search gives up.
    if (key.empty()) return false;
    auto dot = key.rfind('.');
    key = dot == std::string::npos ? std::string() : key.substr(0, dot);
  }
}

// The ordinal given to AddFormProp decides the order of the result, not the order of insertion.
std::vector<FormProp> StoreDb::FormProps(std::int64_t message) {
  std::vector<FormProp> out;
  Stmt st(*this,
          "SELECT flags, prop_type, guid, kind, lid, name, display_name FROM form_props WHERE message=? ORDER BY ordinal");
  st.Bind(1, message);
  while (st.Step() == SQLITE_ROW) {
    FormProp p;
    p.flags = static_cast<ULONG>(st.Int(0));
    p.type = static_cast<ULONG>(st.Int(1));
    std::string g = st.Str(2);
    if (g.size() == sizeof(GUID)) std::memcpy(&p.guid, g.data(), sizeof(GUID));
    p.kind = static_cast<ULONG>(st.Int(3));
    p.lid = static_cast<LONG>(st.Int(4));
    p.name = st.Str(5);
    p.displayName = st.Str(6);
    out.push_back(std::move(p));
  }
  return out;
}

// Adds a row without looking for one with the same ordinal, as the table has no unique key; to
// replace a list, the old rows must be deleted first.
bool StoreDb::AddFormProp(std::int64_t message, int ordinal, const FormProp& p) {
  Stmt st(*this,
          "INSERT INTO form_props(message, ordinal, flags, prop_type, guid, kind, lid, name, display_name) "
          "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
  st.Bind(1, message).Bind(2, ordinal).Bind(3, std::int64_t(p.flags)).Bind(4, std::int64_t(p.type));
  // The GUID is stored as its raw bytes, and FormProps accepts it back only at exactly that size.
  st.BindBlob(5, std::string(reinterpret_cast<const char*>(&p.guid), sizeof(GUID)));
  st.Bind(6, std::int64_t(p.kind)).Bind(7, std::int64_t(p.lid)).Bind(8, p.name).Bind(9, p.displayName);
  return st.Step() == SQLITE_DONE;
}

}  // namespace tqmapix::impl
