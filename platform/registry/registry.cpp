// The registry over one SQLite file per state home.
#include "platform/registry/registry.h"

#include <sqlite3.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <atomic>
#include <mutex>
#include <thread>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "platform/host/host.h"
#include "platform/host/sqliteconnection.h"

namespace {

// Keeps a Win32-style registry in a SQLite database: a table of keys linked by parent id and a
// table of values. A typical call turns its handle into a Target, checks the handle's access,
// takes the store's mutex with StoreLock and, when it writes, opens a WriteTxn that is undone
// unless committed. The tqreg functions wrap these calls and close the handles they open. A
// Transaction keeps the mutex and one SQLite transaction for its thread; writes made meanwhile
// become savepoints in it. The map of stores and the set of live handles are shared by all
// threads.
constexpr std::int64_t kRootIds[] = {1, 2, 3, 4};  // HKCR, HKCU, HKLM, HKU
const char* const kRootNames[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS"};
constexpr std::size_t kMaxKeyName = 255;
constexpr std::size_t kMaxValueName = 16383;

// Lowers ASCII letters only. Lookups compare folded names, while the name as written is stored
// beside them. Bytes of UTF-8 letters stay as they are, so names that differ only in the case of
// an accented letter are different names.
std::string Fold(std::string_view s) {
  std::string f(s);
  for (char& c : f)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return f;
}

// Counts units of 100 nanoseconds since 1601, as FILETIME does. 11644473600 is the number of
// seconds from 1601 to 1970, so the Unix epoch itself comes out as 116444736000000000.
std::int64_t FileTimeNow() {
  using namespace std::chrono;
  auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  return (static_cast<std::int64_t>(us) + 11644473600LL * 1000000LL) * 10;
}

void PutFileTime(FILETIME* ft, std::int64_t v) {
  if (!ft) return;
  ft->dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(v) & 0xFFFFFFFFu);
  ft->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(v) >> 32);
}

// Lays out the registry schema: keys, values and the four roots.
bool LayOutRegistry(tqhost::SqliteConnection& c) {
  // IMMEDIATE takes the write lock at once, so two processes laying out one file do so one after
  // the other. Tables and roots are added only when absent, so running this on a file already laid
  // out changes nothing in it.
  if (!c.Raw("BEGIN IMMEDIATE")) return false;
  // AUTOINCREMENT keeps the id of a deleted key from being given out again: an open handle holds
  // just an id, and must end in ERROR_KEY_DELETED and not at some newer key. UNIQUE(parent, fold)
  // allows one spelling of a name under a parent and gives FindChild its index.
  bool ok = c.Raw(
                "CREATE TABLE IF NOT EXISTS reg_keys("
                " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                " parent INTEGER NOT NULL,"
                " name TEXT NOT NULL,"
                " fold TEXT NOT NULL,"
                " written INTEGER NOT NULL DEFAULT 0,"
                " UNIQUE(parent, fold))") &&
            c.Raw(
                "CREATE TABLE IF NOT EXISTS reg_values("
                " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                " key INTEGER NOT NULL,"
                " name TEXT NOT NULL,"
                " fold TEXT NOT NULL,"
                " type INTEGER NOT NULL,"
                " data BLOB NOT NULL,"
                " UNIQUE(key, fold))");
  for (int i = 0; ok && i < 4; ++i) {
    std::string sql = "INSERT OR IGNORE INTO reg_keys(id, parent, name, fold, written) VALUES(" +
                      std::to_string(kRootIds[i]) + ", 0, '" + kRootNames[i] + "', '" + Fold(kRootNames[i]) +
                      "', " + std::to_string(FileTimeNow()) + ")";
    ok = c.Raw(sql.c_str());
  }
  if (!ok) {
    c.Raw("ROLLBACK");
    return false;
  }
  return c.Raw("COMMIT");
}

// One registry file. The connection is closed around every fork() (see
// AtForkPrepare) and opened again when next needed, so neither side of a
// fork uses a connection the other made.
class Store : public tqhost::SqliteConnection {
 public:
  explicit Store(std::string path) : SqliteConnection(std::move(path), LayOutRegistry) {}
  // Held for each call; the call's statements are reset when it ends. A
  // Transaction holds it from begin to end; the calls of its own thread then
  // go ahead without taking it again. (A plain mutex, not a recursive one:
  // the child of a fork must be able to release what its parent's thread held.)
  std::mutex mu;
  // Atomic because StoreLock compares it before it holds mu. Only the owning thread can find its
  // own id here, so whatever another thread reads still sends that thread to the mutex.
  std::atomic<std::thread::id> transactionOwner{};
  bool inTransaction = false;  // read and written with mu held
};

// The stores of this process, by file path.
std::mutex g_storesMu;
// Allocated with new and not deleted, so it still exists while other static objects are destroyed
// at exit. As paths are the keys, another state home gives another store.
std::map<std::string, std::shared_ptr<Store>>* g_stores = new std::map<std::string, std::shared_ptr<Store>>();
// Live handles, so that a closed or invented handle is refused.
std::mutex g_handlesMu;
std::unordered_set<const TQRegKey*>* g_handles = new std::unordered_set<const TQRegKey*>();

// SQLite connections must not cross a fork: before it, every connection of
// this process is closed (waiting for a call in progress to end); both
// sides open their own again when they next need one.
void AtForkPrepare() {
  // The order is the map's mutex, the stores' mutexes, then the handles' mutex; OpenImpl likewise
  // takes the last while it holds a store's. They stay locked across the fork, so the child does
  // not get a copy of the map or the set caught half changed.
  g_storesMu.lock();
  for (auto& [path, store] : *g_stores) {
    store->mu.lock();
    store->Close();
  }
  g_handlesMu.lock();
}
void AtForkParent() {
  g_handlesMu.unlock();
  for (auto& [path, store] : *g_stores) store->mu.unlock();
  g_storesMu.unlock();
}
void AtForkChild() { AtForkParent(); }
const bool g_atfork = [] {
  pthread_atfork(AtForkPrepare, AtForkParent, AtForkChild);
  return true;
}();

// Finds or opens the store of the present state path. err is set only when null is returned. A
// store that could not be made ready is not put in the map, so the next call tries again. The
// map's mutex is held while opening, so two threads cannot make two stores for one path.
std::shared_ptr<Store> CurrentStore(LONG& err) {
  std::string path = tqhost::StatePath("registry.db");
  std::lock_guard<std::mutex> lock(g_storesMu);
  auto it = g_stores->find(path);
  if (it != g_stores->end()) return it->second;
  auto store = std::make_shared<Store>(path);
  {
    std::lock_guard<std::mutex> storeLock(store->mu);
    if (!store->Ready()) {
      err = ERROR_CANTOPEN;
      return nullptr;
    }
  }
  (*g_stores)[path] = store;
  return store;
}

}  // namespace

// The store's mutex for one call; every statement the call stepped is
// reset when it ends.
class StoreLock {
 public:
  // owned_ is decided once and remembered, so the destructor unlocks exactly when the constructor
  // locked. It is false on the thread of a Transaction, which already holds the mutex: locking a
  // plain std::mutex twice on one thread is undefined.
  explicit StoreLock(Store& s) : s_(s), owned_(s.transactionOwner.load() != std::this_thread::get_id()) {
    if (owned_) s_.mu.lock();
  }
  ~StoreLock() {
    s_.ResetAll();
    if (owned_) s_.mu.unlock();
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  Store& s_;
  bool owned_;
};

// What an HKEY other than a root points to. It holds a key's id and no name or path, so it can
// outlive the key; callers find that out with KeyAlive. The shared_ptr keeps the store alive as
// long as the handle.
struct TQRegKey {
  std::shared_ptr<Store> store;
  std::int64_t id;
  REGSAM access;
};

namespace {

// The four roots are fixed numbers and not pointers, so this must be asked before a handle is
// dereferenced. 0x80000002 gives 2, the index into kRootIds and kRootNames.
int PredefinedIndex(HKEY h) {
  auto v = reinterpret_cast<std::uintptr_t>(h);
  if (v >= 0x80000000u && v <= 0x80000003u) return static_cast<int>(v - 0x80000000u);
  return -1;
}

// What a handle names: its store, key id and access.
struct Target {
  std::shared_ptr<Store> store;
  std::int64_t id = 0;
  REGSAM access = 0;
  bool predefined = false;
};

// Copies the fields out under the handles' mutex, so a RegCloseKey on another thread cannot free
// them in mid-use. The set is searched by pointer value before h is dereferenced. Roots get
// KEY_ALL_ACCESS. Whether the key still exists is not tested here, since that needs the store's
// mutex.
LONG Resolve(HKEY h, Target& t) {
  int pre = PredefinedIndex(h);
  if (pre >= 0) {
    LONG err = ERROR_SUCCESS;
    t.store = CurrentStore(err);
    if (!t.store) return err;
    t.id = kRootIds[pre];
    t.access = KEY_ALL_ACCESS;
    t.predefined = true;
    return ERROR_SUCCESS;
  }
  if (!h) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> lock(g_handlesMu);
  if (!g_handles->count(h)) return ERROR_INVALID_HANDLE;
  t.store = h->store;
  t.id = h->id;
  t.access = h->access;
  return ERROR_SUCCESS;
}

HKEY NewHandle(const std::shared_ptr<Store>& store, std::int64_t id, REGSAM access) {
  auto* k = new TQRegKey{store, id, access};
  std::lock_guard<std::mutex> lock(g_handlesMu);
  g_handles->insert(k);
  return k;
}

// Splits a key path into its names; false when a name is too long.
bool SplitPath(const char* path, std::vector<std::string>& parts) {
  parts.clear();
  if (!path) return true;
  std::string_view p(path);
  std::size_t start = 0;
  // Empty names are skipped, so "A\\B\" gives A and B; a null or empty path gives no parts, which
  // means the key itself. At the last part end is p.size(), start becomes one more and the loop
  // ends.
  while (start <= p.size()) {
    std::size_t end = p.find('\\', start);
    if (end == std::string_view::npos) end = p.size();
    if (end > start) {
      if (end - start > kMaxKeyName) return false;
      parts.emplace_back(p.substr(start, end - start));
    }
    start = end + 1;
  }
  return true;
}

// Statement helpers; the store's mutex is held by the caller.
bool KeyAlive(Store& s, std::int64_t id) {
  sqlite3_stmt* st = s.Stmt("SELECT 1 FROM reg_keys WHERE id = ?");
  if (!st) return false;
  sqlite3_bind_int64(st, 1, id);
  return sqlite3_step(st) == SQLITE_ROW;
}

// The child key's id, 0 when missing, -1 on a store failure.
std::int64_t FindChild(Store& s, std::int64_t parent, const std::string& name) {
  sqlite3_stmt* st = s.Stmt("SELECT id FROM reg_keys WHERE parent = ? AND fold = ?");
  if (!st) return -1;
  std::string f = Fold(name);
  sqlite3_bind_int64(st, 1, parent);
  sqlite3_bind_text(st, 2, f.data(), static_cast<int>(f.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) return sqlite3_column_int64(st, 0);
  // SQLITE_DONE means the search ran and found nothing. Any other failure, such as a busy or
  // damaged file, must not pass for a missing key, or OpenImpl would go on to create it.
  return rc == SQLITE_DONE ? 0 : -1;
}

// Stores the name as the caller wrote it and its folded form for lookup. If the folded name exists
// already, UNIQUE(parent, fold) makes the step fail and -1 comes back, so OpenImpl looks with
// FindChild first, within the same transaction.
std::int64_t InsertChild(Store& s, std::int64_t parent, const std::string& name) {
  sqlite3_stmt* st = s.Stmt("INSERT INTO reg_keys(parent, name, fold, written) VALUES(?, ?, ?, ?)");
  if (!st) return -1;
  std::string f = Fold(name);
  sqlite3_bind_int64(st, 1, parent);
  sqlite3_bind_text(st, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 3, f.data(), static_cast<int>(f.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(st, 4, FileTimeNow());
  if (sqlite3_step(st) != SQLITE_DONE) return -1;
  return sqlite3_last_insert_rowid(s.db());
}

bool TouchKey(Store& s, std::int64_t id) {
  sqlite3_stmt* st = s.Stmt("UPDATE reg_keys SET written = ? WHERE id = ?");
  if (!st) return false;
  sqlite3_bind_int64(st, 1, FileTimeNow());
  sqlite3_bind_int64(st, 2, id);
  return sqlite3_step(st) == SQLITE_DONE;
}

// A write transaction that rolls back unless committed; inside a
// tqreg::Transaction, a savepoint of it.
class WriteTxn {
 public:
  // inTransaction is read here, so the caller must hold the store's mutex. Callers declare
  // StoreLock before WriteTxn; as locals are destroyed in reverse, the rollback also runs before
  // the unlock. BEGIN IMMEDIATE keeps out other writers before the first read, so what the call
  // finds still holds when it writes.
  explicit WriteTxn(Store& s) : s_(s), nested_(s.inTransaction) {
    ok_ = s_.Exec(nested_ ? "SAVEPOINT call" : "BEGIN IMMEDIATE");
  }
  ~WriteTxn() {
    s_.ResetAll();
    if (ok_ && !done_) Undo();
  }
  bool ok() const { return ok_; }
  bool Commit() {
    s_.ResetAll();
    // Set before the attempt, so that after a failed COMMIT the Undo below is the only one and the
    // destructor adds no second.
    done_ = true;
    if (s_.Exec(nested_ ? "RELEASE call" : "COMMIT")) return true;
    Undo();
    return false;
  }

 private:
  void Undo() {
    if (nested_) {
      // ROLLBACK TO undoes the changes but leaves the savepoint open; the RELEASE then removes it,
      // so the next call's savepoint does not nest in it.
      s_.Exec("ROLLBACK TO call");
      s_.Exec("RELEASE call");
    } else {
      s_.Exec("ROLLBACK");
    }
  }
  Store& s_;
  bool nested_;
  bool ok_ = false;
  bool done_ = false;
};

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

struct ValueRow {
  std::string name;
  DWORD type = 0;
  std::string data;
};

// Copies a value's data into the caller's buffer the Win32 way.
LONG DeliverData(const ValueRow& v, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  // The type is set whatever follows. Without lpcbData only the type is wanted; with it but
  // without lpData the size is asked for. Too small a buffer gets ERROR_MORE_DATA and the size
  // needed, and its bytes are left alone.
  if (lpType) *lpType = v.type;
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  if (!lpcbData) return ERROR_SUCCESS;
  DWORD size = static_cast<DWORD>(v.data.size());
  if (!lpData) {
    *lpcbData = size;
    return ERROR_SUCCESS;
  }
  if (*lpcbData < size) {
    *lpcbData = size;
    return ERROR_MORE_DATA;
  }
  if (size) std::memcpy(lpData, v.data.data(), size);
  // A string stored without its zero gets one when there is room.
  if (IsStringType(v.type) && *lpcbData > size && (size == 0 || v.data.back() != '\0')) lpData[size] = 0;
  *lpcbData = size;
  return ERROR_SUCCESS;
}

// The length must leave room for the terminator: a name of 3 bytes needs *cch of 4 or more, and
// *cch then becomes 3. When the name does not fit, *cch also becomes the bare length, so a retry
// must add one.
LONG CopyName(const std::string& name, char* buf, LPDWORD cch) {
  if (!cch) return ERROR_INVALID_PARAMETER;
  if (!buf || *cch <= name.size()) {
    *cch = static_cast<DWORD>(name.size());
    return ERROR_MORE_DATA;
  }
  std::memcpy(buf, name.data(), name.size());
  buf[name.size()] = '\0';
  *cch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Reads the bytes by length, so zeros inside the data survive. The pointer is fetched before the
// count, the order SQLite recommends, and its bytes are copied at once because the next step or
// reset ends its life. An empty blob comes as null and gives an empty string.
std::string ColumnText(sqlite3_stmt* st, int col) {
  const void* p = sqlite3_column_blob(st, col);
  int n = sqlite3_column_bytes(st, col);
  return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

// Shared by open and create. The access asked for is not judged here, only stored in the handle,
// where later calls test it. Once phkResult is known to be non-null, a failure leaves it pointing
// at null. For "A\B\C" with A present, create inserts B and C in one transaction, so a failure in
// between leaves neither.
LONG OpenImpl(HKEY hKey, const char* lpSubKey, REGSAM sam, PHKEY phkResult, bool create, LPDWORD disposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Target t;
  LONG rc = Resolve(hKey, t);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<std::string> parts;
  if (!SplitPath(lpSubKey, parts)) return ERROR_INVALID_PARAMETER;
  if (create && !parts.empty() && !(t.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
  Store& s = *t.store;
  StoreLock lock(s);
  if (!create) {
    // A root is made by LayOutRegistry, so its absence is a store failure; an ordinary handle
    // whose key is gone was overtaken by a delete.
    if (!KeyAlive(s, t.id)) return t.predefined ? ERROR_REGISTRY_IO_FAILED : ERROR_KEY_DELETED;
    std::int64_t id = t.id;
    for (const auto& p : parts) {
      id = FindChild(s, id, p);
      if (id < 0) return ERROR_REGISTRY_IO_FAILED;
      if (id == 0) return ERROR_FILE_NOT_FOUND;
    }
    *phkResult = NewHandle(t.store, id, sam);
    return ERROR_SUCCESS;
  }
  WriteTxn txn(s);
  if (!txn.ok()) return ERROR_CANTWRITE;
  if (!KeyAlive(s, t.id)) return t.predefined ? ERROR_REGISTRY_IO_FAILED : ERROR_KEY_DELETED;
  std::int64_t id = t.id;
  bool created = false;
  for (const auto& p : parts) {
    std::int64_t child = FindChild(s, id, p);
    if (child < 0) return ERROR_REGISTRY_IO_FAILED;
    if (child == 0) {
      child = InsertChild(s, id, p);
      if (child < 0) return ERROR_CANTWRITE;
      created = true;
    }
    id = child;
  }
  if (!txn.Commit()) return ERROR_CANTWRITE;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *phkResult = NewHandle(t.store, id, sam);
  return ERROR_SUCCESS;
}

// Ids of a key and everything below it, deepest last.
bool CollectTree(Store& s, std::int64_t id, std::vector<std::int64_t>& ids) {
  ids.push_back(id);
  // ids is both the result and the queue: children are added behind and visited later, level by
  // level. The loop uses an index because push_back may move the vector. ids[0] stays the key
  // asked for, which DeleteImpl relies on.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    sqlite3_stmt* st = s.Stmt("SELECT id FROM reg_keys WHERE parent = ?");
    if (!st) return false;
    sqlite3_bind_int64(st, 1, ids[i]);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(st, 0));
    if (rc != SQLITE_DONE) return false;
  }
  return true;
}

// Values are deleted by key id, since the tables declare no foreign key that would remove them
// along with the key. A failure midway is left to the caller's WriteTxn to undo.
bool DeleteIds(Store& s, const std::vector<std::int64_t>& ids) {
  for (std::int64_t id : ids) {
    sqlite3_stmt* st = s.Stmt("DELETE FROM reg_values WHERE key = ?");
    if (!st) return false;
    sqlite3_bind_int64(st, 1, id);
    if (sqlite3_step(st) != SQLITE_DONE) return false;
    st = s.Stmt("DELETE FROM reg_keys WHERE id = ?");
    if (!st) return false;
    sqlite3_bind_int64(st, 1, id);
    if (sqlite3_step(st) != SQLITE_DONE) return false;
  }
  return true;
}

bool IsRootId(std::int64_t id) { return id >= 1 && id <= 4; }

// RegDeleteKey and RegDeleteTree differ in tree alone: without it a key with subkeys is refused,
// with it the whole branch goes. A root among the ids refuses the whole call. A root's contents
// can still be emptied by a tree delete that names no subkey, because the root's own id is then
// taken off the list first.
LONG DeleteImpl(HKEY hKey, const char* lpSubKey, bool tree) {
  Target t;
  LONG rc = Resolve(hKey, t);
  if (rc != ERROR_SUCCESS) return rc;
  std::vector<std::string> parts;
  if (!SplitPath(lpSubKey, parts)) return ERROR_INVALID_PARAMETER;
  Store& s = *t.store;
  StoreLock lock(s);
  WriteTxn txn(s);
  if (!txn.ok()) return ERROR_CANTWRITE;
  if (!KeyAlive(s, t.id)) return ERROR_KEY_DELETED;
  std::int64_t id = t.id;
  for (const auto& p : parts) {
    id = FindChild(s, id, p);
    if (id < 0) return ERROR_REGISTRY_IO_FAILED;
    if (id == 0) return ERROR_FILE_NOT_FOUND;
  }
  std::vector<std::int64_t> ids;
  if (!CollectTree(s, id, ids)) return ERROR_REGISTRY_IO_FAILED;
  if (tree) {
    // With no subkey named, everything below the key goes and the key stays.
    if (parts.empty()) ids.erase(ids.begin());
  } else {
    if (ids.size() > 1) return ERROR_ACCESS_DENIED;
  }
  if (std::any_of(ids.begin(), ids.end(), IsRootId)) return ERROR_ACCESS_DENIED;
  if (!DeleteIds(s, ids)) return ERROR_CANTWRITE;
  if (!txn.Commit()) return ERROR_CANTWRITE;
  return ERROR_SUCCESS;
}

// A null name and an empty one both mean the key's default value, stored under the empty name.
std::string ValueName(const char* n) { return n ? std::string(n) : std::string(); }

}  // namespace

LONG RegOpenKeyEx(HKEY hKey, const char* lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult) {
  return OpenImpl(hKey, lpSubKey, samDesired, phkResult, false, nullptr);
}

LONG RegCreateKeyEx(HKEY hKey, const char* lpSubKey, DWORD Reserved, const char* lpClass, DWORD dwOptions,
                    REGSAM samDesired, void* lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition) {
  return OpenImpl(hKey, lpSubKey, samDesired, phkResult, true, lpdwDisposition);
}

LONG RegOpenKey(HKEY hKey, const char* lpSubKey, PHKEY phkResult) {
  return OpenImpl(hKey, lpSubKey, KEY_ALL_ACCESS, phkResult, false, nullptr);
}

LONG RegCreateKey(HKEY hKey, const char* lpSubKey, PHKEY phkResult) {
  return OpenImpl(hKey, lpSubKey, KEY_ALL_ACCESS, phkResult, true, nullptr);
}

// Closing a root does nothing and succeeds. The erase decides who deletes: of two threads closing
// one handle, one erases and frees it and the other gets ERROR_INVALID_HANDLE. After the erase
// Resolve no longer accepts the handle, so the delete comes last.
LONG RegCloseKey(HKEY hKey) {
  if (PredefinedIndex(hKey) >= 0) return ERROR_SUCCESS;
  if (!hKey) return ERROR_INVALID_HANDLE;
  {
    std::lock_guard<std::mutex> lock(g_handlesMu);
    if (!g_handles->erase(hKey)) return ERROR_INVALID_HANDLE;
  }
  delete hKey;
  return ERROR_SUCCESS;
}

// Only checks the handle: a writing call has committed by the time it succeeds, or belongs to a
// Transaction that commits later.
LONG RegFlushKey(HKEY hKey) {
  Target t;
  return Resolve(hKey, t);
}

LONG RegQueryValueEx(HKEY hKey, const char* lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                     LPDWORD lpcbData) {
  Target t;
  LONG rc = Resolve(hKey, t);
  if (rc != ERROR_SUCCESS) return rc;
  if (!(t.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  Store& s = *t.store;
  ValueRow v;
  {
    StoreLock lock(s);
    if (!KeyAlive(s, t.id)) return ERROR_KEY_DELETED;
    sqlite3_stmt* st = s.Stmt("SELECT name, type, data FROM reg_values WHERE key = ? AND fold = ?");
    if (!st) return ERROR_REGISTRY_IO_FAILED;
    std::string f = Fold(ValueName(lpValueName));
    sqlite3_bind_int64(st, 1, t.id);
    sqlite3_bind_text(st, 2, f.data(), static_cast<int>(f.size()), SQLITE_TRANSIENT);
    int r = sqlite3_step(st);
    if (r == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (r != SQLITE_ROW) return ERROR_REGISTRY_IO_FAILED;
    v.name = ColumnText(st, 0);
    v.type = static_cast<DWORD>(sqlite3_column_int64(st, 1));
    v.data = ColumnText(st, 2);
  }
  return DeliverData(v, lpType, lpData, lpcbData);
}

LONG RegSetValueEx(HKEY hKey, const char* lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                   DWORD cbData) {
  Target t;
  LONG rc = Resolve(hKey, t);
  if (rc != ERROR_SUCCESS) return rc;
  if (!(t.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (cbData && !lpData) return ERROR_INVALID_PARAMETER;
  std::string name = ValueName(lpValueName);
  if (name.size() > kMaxValueName) return ERROR_INVALID_PARAMETER;
  Store& s = *t.store;
  StoreLock lock(s);
  WriteTxn txn(s);
  if (!txn.ok()) return ERROR_CANTWRITE;
  if (!KeyAlive(s, t.id)) return ERROR_KEY_DELETED;
  // Overwriting updates only type and data: the name keeps the spelling it was first given, and
  // seq stays, so RegEnumValue still lists the value at its old place.
  sqlite3_stmt* st = s.Stmt(
      "INSERT INTO reg_values(key, name, fold, type, data) VALUES(?, ?, ?, ?, ?) "
      "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
  if (!st) return ERROR_REGISTRY_IO_FAILED;
  std::string f = Fold(name);
  sqlite3_bind_int64(st, 1, t.id);
  sqlite3_bind_text(st, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(st, 3, f.data(), static_cast<int>(f.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(st, 4, dwType);
  // A null pointer would bind SQL NULL, which the NOT NULL column refuses, so empty data is bound
  // as a non-null pointer with length 0.
  sqlite3_bind_blob(st, 5, cbData ? static_cast<const void*>(lpData) : static_cast<const void*>(""),
                    static_cast<int>(cbData), SQLITE_TRANSIENT);
  if (sqlite3_step(st) != SQLITE_DONE) return ERROR_CANTWRITE;
  if (!TouchKey(s, t.id)) return ERROR_CANTWRITE;
  if (!txn.Commit()) return ERROR_CANTWRITE;
  return ERROR_SUCCESS;
}

LONG RegDeleteValue(HKEY hKey, const char* lpValueName) {
  Target t;
  LONG rc = Resolve(hKey, t);
  if (rc != ERROR_SUCCESS) return rc;
  if (!(t.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  Store& s = *t.store;
  StoreLock lock(s);
  WriteTxn txn(s);
  if (!txn.ok()) return ERROR_CANTWRITE;
  if (!KeyAlive(s, t.id)) return ERROR_KEY_DELETED;
  sqlite3_stmt* st = s.Stmt("DELETE FROM reg_values WHERE key = ? AND fold = ?");
  if (!st) return ERROR_REGISTRY_IO_FAILED;
  std::string f = Fold(ValueName(lpValueName));
  sqlite3_bind_int64(st, 1, t.id);
  sqlite3_bind_text(st, 2, f.data(), static_cast<int>(f.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(st) != SQLITE_DONE) return ERROR_CANTWRITE;
  if (sqlite3_changes(s.db()) == 0) return ERROR_FILE_NOT_FOUND;
  if (!TouchKey(s, t.id)) return ERROR_CANTWRITE;
  if (!txn.Commit()) return ERROR_CANTWRITE;
  return ERROR_SUCCESS;
}

LONG RegDeleteKey(HKEY hKey, const char* lpSubKey) { return DeleteImpl(hKey, lpSubKey, false); }

LONG RegDeleteTree(HKEY hKey, const char* lpSubKey) { return DeleteImpl(hKey, lpSubKey, true); }

LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, char* lpName, LPDWORD lpcchName, LPDWORD lpReserved, char* lpClass,
                  LPDWORD lpcchClass, FILETIME* lpftLastWriteTime) {
  Target t;
  LONG rc = Resolve(hKey, t);
  if (rc != ERROR_SUCCESS) return rc;
  if (!(t.access & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  if (!lpcchName) return ERROR_INVALID_PARAMETER;
  Store& s = *t.store;
  std::string name;
  std::int64_t written = 0;
  {
    StoreLock lock(s);
    if (!KeyAlive(s, t.id)) return ERROR_KEY_DELETED;
    // The index is a position in the order of folded names at this moment. Deleting subkeys while
    // counting up shifts the rest down, so a caller that deletes as it goes should keep asking for
    // index 0.
    sqlite3_stmt* st = s.Stmt("SELECT name, written FROM reg_keys WHERE parent = ? ORDER BY fold LIMIT 1 OFFSET ?");
    if (!st) return ERROR_REGISTRY_IO_FAILED;
    sqlite3_bind_int64(st, 1, t.id);
    sqlite3_bind_int64(st, 2, dwIndex);
    int r = sqlite3_step(st);
    if (r == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (r != SQLITE_ROW) return ERROR_REGISTRY_IO_FAILED;
    name = ColumnText(st, 0);
    written = sqlite3_column_int64(st, 1);
  }
  rc = CopyName(name, lpName, lpcchName);
  if (rc != ERROR_SUCCESS) return rc;
  if (lpcchClass) {
    if (lpClass && *lpcchClass > 0) lpClass[0] = '\0';
    *lpcchClass = 0;
  }
  PutFileTime(lpftLastWriteTime, written);
  return ERROR_SUCCESS;
}

LONG RegEnumKey(HKEY hKey, DWORD dwIndex, char* lpName, DWORD cchName) {
  DWORD cch = cchName;
  return RegEnumKeyEx(hKey, dwIndex, lpName, &cch, nullptr, nullptr, nullptr, nullptr);
}

LONG RegEnumValue(HKEY hKey, DWORD dwIndex, char* lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                  LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  Target t;
  LONG rc = Resolve(hKey, t);
  if (rc != ERROR_SUCCESS) return rc;
  if (!(t.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  if (!lpcchValueName) return ERROR_INVALID_PARAMETER;
  Store& s = *t.store;
  ValueRow v;
  {
    StoreLock lock(s);
    if (!KeyAlive(s, t.id)) return ERROR_KEY_DELETED;
    sqlite3_stmt* st = s.Stmt("SELECT name, type, data FROM reg_values WHERE key = ? ORDER BY seq LIMIT 1 OFFSET ?");
    if (!st) return ERROR_REGISTRY_IO_FAILED;
    sqlite3_bind_int64(st, 1, t.id);
    sqlite3_bind_int64(st, 2, dwIndex);
    int r = sqlite3_step(st);
    if (r == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
    if (r != SQLITE_ROW) return ERROR_REGISTRY_IO_FAILED;
    v.name = ColumnText(st, 0);
    v.type = static_cast<DWORD>(sqlite3_column_int64(st, 1));
    v.data = ColumnText(st, 2);
  }
  // Both copies are attempted before either result is returned, so a caller with two small buffers
  // learns both sizes in one call; the name's error wins.
  LONG nameRc = CopyName(v.name, lpValueName, lpcchValueName);
  LONG dataRc = DeliverData(v, lpType, lpData, lpcbData);
  if (nameRc != ERROR_SUCCESS) return nameRc;
  return dataRc;
}

LONG RegQueryInfoKey(HKEY hKey, char* lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                     LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                     LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                     FILETIME* lpftLastWriteTime) {
  Target t;
  LONG rc = Resolve(hKey, t);
  if (rc != ERROR_SUCCESS) return rc;
  if (!(t.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  Store& s = *t.store;
  StoreLock lock(s);
  if (!KeyAlive(s, t.id)) return ERROR_KEY_DELETED;
  // length() of text counts characters; the cast to BLOB makes it count bytes, as the callers'
  // buffers do, so an accented letter of two UTF-8 bytes counts 2. coalesce turns the null maximum
  // over no rows into 0. The name lengths leave out the terminator.
  sqlite3_stmt* st = s.Stmt("SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM reg_keys WHERE parent = ?");
  if (!st) return ERROR_REGISTRY_IO_FAILED;
  sqlite3_bind_int64(st, 1, t.id);
  if (sqlite3_step(st) != SQLITE_ROW) return ERROR_REGISTRY_IO_FAILED;
  if (lpcSubKeys) *lpcSubKeys = static_cast<DWORD>(sqlite3_column_int64(st, 0));
  if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = static_cast<DWORD>(sqlite3_column_int64(st, 1));
  st = s.Stmt(
      "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), coalesce(max(length(data)), 0) "
      "FROM reg_values WHERE key = ?");
  if (!st) return ERROR_REGISTRY_IO_FAILED;
  sqlite3_bind_int64(st, 1, t.id);
  if (sqlite3_step(st) != SQLITE_ROW) return ERROR_REGISTRY_IO_FAILED;
  if (lpcValues) *lpcValues = static_cast<DWORD>(sqlite3_column_int64(st, 0));
  if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = static_cast<DWORD>(sqlite3_column_int64(st, 1));
  if (lpcbMaxValueLen) *lpcbMaxValueLen = static_cast<DWORD>(sqlite3_column_int64(st, 2));
  if (lpcchClass) {
    if (lpClass && *lpcchClass > 0) lpClass[0] = '\0';
    *lpcchClass = 0;
  }
  if (lpcbMaxClassLen) *lpcbMaxClassLen = 0;
  if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
  if (lpftLastWriteTime) {
    st = s.Stmt("SELECT written FROM reg_keys WHERE id = ?");
    if (!st) return ERROR_REGISTRY_IO_FAILED;
    sqlite3_bind_int64(st, 1, t.id);
    PutFileTime(lpftLastWriteTime, sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0);
  }
  return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------
// The convenience layer.

namespace tqreg {
namespace {

void SetError(LONG* error, LONG code) {
  if (error) *error = code;
}

// A handle closed at scope end.
class Key {
 public:
  ~Key() {
    if (h_) RegCloseKey(h_);
  }
  HKEY* out() { return &h_; }
  HKEY get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

LONG ReadRaw(HKEY root, const std::string& path, const std::string& value, DWORD& type, std::string& data) {
  Key k;
  LONG rc = RegOpenKeyEx(root, path.c_str(), 0, KEY_QUERY_VALUE, k.out());
  if (rc != ERROR_SUCCESS) return rc;
  // Size and data come from two calls, and another writer may act between them. A value that grew
  // is tried again, up to four times in all, after which ERROR_MORE_DATA is returned; one that
  // shrank is cut to the size from the second call.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD size = 0;
    rc = RegQueryValueEx(k.get(), value.c_str(), nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    data.assign(size, '\0');
    rc = RegQueryValueEx(k.get(), value.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size);
    if (rc == ERROR_MORE_DATA) continue;  // grew in between
    if (rc != ERROR_SUCCESS) return rc;
    data.resize(size);
    return ERROR_SUCCESS;
  }
  return rc;
}

bool ParseDecimal(const std::string& text, long long& out) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
  if (i >= text.size()) return false;
  long long v = 0;
  std::size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    v = v * 10 + (text[i] - '0');
    // Tested after each digit, so v stays far from overflow: 4294967295 passes and 4294967296 is
    // refused. The sign is applied later, so "-1" is accepted and becomes 0xFFFFFFFF in
    // ReadNumberRaw.
    if (v > 0xFFFFFFFFLL) return false;
  }
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (!digits || i != text.size()) return false;
  out = neg ? -v : v;
  return true;
}

bool ReadNumberRaw(HKEY root, const std::string& path, const std::string& value, DWORD& out, LONG* error) {
  DWORD type = 0;
  std::string data;
  LONG rc = ReadRaw(root, path, value, type, data);
  SetError(error, rc);
  if (rc != ERROR_SUCCESS) return false;
  // A number may be stored as text: a string value holding " 5" reads as 5. Other types give their
  // first four bytes, little-endian, so a REG_QWORD yields its low half; fewer than four bytes is
  // ERROR_INVALID_PARAMETER.
  if (IsStringType(type)) {
    std::string text = data.substr(0, data.find('\0'));
    long long v = 0;
    if (!ParseDecimal(text, v)) {
      SetError(error, ERROR_INVALID_PARAMETER);
      return false;
    }
    out = static_cast<DWORD>(v);
    return true;
  }
  if (data.size() < 4) {
    SetError(error, ERROR_INVALID_PARAMETER);
    return false;
  }
  const auto* b = reinterpret_cast<const unsigned char*>(data.data());
  out = static_cast<DWORD>(b[0]) | (static_cast<DWORD>(b[1]) << 8) | (static_cast<DWORD>(b[2]) << 16) |
        (static_cast<DWORD>(b[3]) << 24);
  return true;
}

LONG WriteRaw(HKEY root, const std::string& path, const std::string& value, DWORD type, const void* data,
              std::size_t size) {
  // Creates the key and its missing parents first. That and the write below are separate
  // transactions unless a Transaction is active, so a failed write can leave a new key without the
  // value.
  Key k;
  LONG rc = RegCreateKeyEx(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | KEY_CREATE_SUB_KEY,
                           nullptr, k.out(), nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  return RegSetValueEx(k.get(), value.c_str(), 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
}

}  // namespace

bool ReadValue(HKEY root, const std::string& path, const std::string& value, DWORD& type,
               std::vector<unsigned char>& data, LONG* error) {
  std::string raw;
  LONG rc = ReadRaw(root, path, value, type, raw);
  SetError(error, rc);
  if (rc != ERROR_SUCCESS) return false;
  data.assign(raw.begin(), raw.end());
  return true;
}

bool ReadString(HKEY root, const std::string& path, const std::string& value, std::string& out, LONG* error) {
  DWORD type = 0;
  std::string data;
  LONG rc = ReadRaw(root, path, value, type, data);
  SetError(error, rc);
  if (rc != ERROR_SUCCESS) return false;
  if (!IsStringType(type)) {
    SetError(error, ERROR_INVALID_PARAMETER);
    return false;
  }
  out = data.substr(0, data.find('\0'));
  return true;
}

bool ReadNumber(HKEY root, const std::string& path, const std::string& value, DWORD& out, LONG* error) {
  return ReadNumberRaw(root, path, value, out, error);
}

bool ReadNumber(HKEY root, const std::string& path, const std::string& value, int& out, LONG* error) {
  DWORD v = 0;
  if (!ReadNumberRaw(root, path, value, v, error)) return false;
  out = static_cast<int>(static_cast<std::int32_t>(v));
  return true;
}

bool ReadNumber(HKEY root, const std::string& path, const std::string& value, long& out, LONG* error) {
  DWORD v = 0;
  if (!ReadNumberRaw(root, path, value, v, error)) return false;
  // Goes through 32 bits so that 0xFFFFFFFF is -1 here too; a direct cast to a 64-bit long would
  // give 4294967295.
  out = static_cast<long>(static_cast<std::int32_t>(v));
  return true;
}

bool ReadBinary(HKEY root, const std::string& path, const std::string& value, std::vector<unsigned char>& out,
                LONG* error) {
  DWORD type = 0;
  return ReadValue(root, path, value, type, out, error);
}

bool ReadMultiString(HKEY root, const std::string& path, const std::string& value, std::vector<std::string>& out,
                     LONG* error) {
  DWORD type = 0;
  std::string data;
  LONG rc = ReadRaw(root, path, value, type, data);
  SetError(error, rc);
  if (rc != ERROR_SUCCESS) return false;
  if (!IsStringType(type)) {
    SetError(error, ERROR_INVALID_PARAMETER);
    return false;
  }
  out.clear();
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find('\0', start);
    if (end == std::string::npos) end = data.size();
    if (end == start) break;  // the empty string ends the list
    out.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

bool WriteString(HKEY root, const std::string& path, const std::string& value, const std::string& text, LONG* error) {
  LONG rc = WriteRaw(root, path, value, REG_SZ, text.c_str(), text.size() + 1);
  SetError(error, rc);
  return rc == ERROR_SUCCESS;
}

bool WriteNumber(HKEY root, const std::string& path, const std::string& value, DWORD number, LONG* error) {
  unsigned char b[4] = {static_cast<unsigned char>(number), static_cast<unsigned char>(number >> 8),
                        static_cast<unsigned char>(number >> 16), static_cast<unsigned char>(number >> 24)};
  LONG rc = WriteRaw(root, path, value, REG_DWORD, b, 4);
  SetError(error, rc);
  return rc == ERROR_SUCCESS;
}

bool WriteBinary(HKEY root, const std::string& path, const std::string& value, const std::vector<unsigned char>& data,
                 LONG* error) {
  return WriteValue(root, path, value, REG_BINARY, data, error);
}

bool WriteMultiString(HKEY root, const std::string& path, const std::string& value,
                      const std::vector<std::string>& list, LONG* error) {
  std::string data;
  for (const auto& s : list) {
    data += s;
    data += '\0';
  }
  // The extra zero makes the empty string that ends the list: "a" and "b" are stored as a, 0, b,
  // 0, 0, and an empty list as a single zero. Elements must not be empty, since ReadMultiString
  // stops at the first empty string.
  data += '\0';
  LONG rc = WriteRaw(root, path, value, REG_MULTI_SZ, data.data(), data.size());
  SetError(error, rc);
  return rc == ERROR_SUCCESS;
}

bool WriteValue(HKEY root, const std::string& path, const std::string& value, DWORD type,
                const std::vector<unsigned char>& data, LONG* error) {
  LONG rc = WriteRaw(root, path, value, type, data.data(), data.size());
  SetError(error, rc);
  return rc == ERROR_SUCCESS;
}

bool DeleteValue(HKEY root, const std::string& path, const std::string& value, LONG* error) {
  Key k;
  LONG rc = RegOpenKeyEx(root, path.c_str(), 0, KEY_SET_VALUE, k.out());
  if (rc == ERROR_SUCCESS) rc = RegDeleteValue(k.get(), value.c_str());
  SetError(error, rc);
  return rc == ERROR_SUCCESS;
}

bool DeleteKey(HKEY root, const std::string& path, LONG* error) {
  std::vector<std::string> parts;
  // Refused here because RegDeleteTree with no subkey would empty the whole root; a path of
  // backslashes alone has no parts either and is caught too.
  if (!SplitPath(path.c_str(), parts) || parts.empty()) {
    SetError(error, ERROR_ACCESS_DENIED);
    return false;
  }
  LONG rc = RegDeleteTree(root, path.c_str());
  SetError(error, rc);
  return rc == ERROR_SUCCESS;
}

bool KeyExists(HKEY root, const std::string& path) {
  Key k;
  return RegOpenKeyEx(root, path.c_str(), 0, KEY_QUERY_VALUE, k.out()) == ERROR_SUCCESS;
}

bool CreateKey(HKEY root, const std::string& path, LONG* error) {
  Key k;
  LONG rc = RegCreateKeyEx(root, path.c_str(), 0, nullptr, 0, KEY_READ, nullptr, k.out(), nullptr);
  SetError(error, rc);
  return rc == ERROR_SUCCESS;
}

std::vector<std::string> SubKeys(HKEY root, const std::string& path) {
  std::vector<std::string> out;
  Key k;
  if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, k.out()) != ERROR_SUCCESS) return out;
  char name[kMaxKeyName + 1];
  for (DWORD i = 0;; ++i) {
    DWORD cch = sizeof name;
    if (RegEnumKeyEx(k.get(), i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(name, cch);
  }
  return out;
}

std::vector<std::string> ValueNames(HKEY root, const std::string& path) {
  std::vector<std::string> out;
  Key k;
  if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, k.out()) != ERROR_SUCCESS) return out;
  std::vector<char> name(kMaxValueName + 1);
  for (DWORD i = 0;; ++i) {
    DWORD cch = static_cast<DWORD>(name.size());
    if (RegEnumValue(k.get(), i, name.data(), &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(name.data(), cch);
  }
  return out;
}

HKEY RootFromName(const std::string& name) {
  std::string f = Fold(name);
  if (f == "hkey_classes_root" || f == "hkcr") return HKEY_CLASSES_ROOT;
  if (f == "hkey_current_user" || f == "hkcu") return HKEY_CURRENT_USER;
  if (f == "hkey_local_machine" || f == "hklm") return HKEY_LOCAL_MACHINE;
  if (f == "hkey_users" || f == "hku") return HKEY_USERS;
  return nullptr;
}

const char* RootName(HKEY root) {
  int i = PredefinedIndex(root);
  return i >= 0 ? kRootNames[i] : nullptr;
}

std::string TypeName(DWORD type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN: return "REG_DWORD_BIG_ENDIAN";
    case REG_LINK: return "REG_LINK";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    default: return "REG_0x" + [&] {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%X", type);
      return std::string(buf);
    }();
  }
}

DWORD TypeFromName(const std::string& name) {
  // Works by comparing with TypeName, so the spellings cannot drift apart, but a new type must be
  // added to this list as well. The REG_0x form of unlisted types is not read back; it gives
  // 0xFFFFFFFF like an unknown name.
  std::string f = Fold(name);
  for (DWORD t : {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_DWORD_BIG_ENDIAN, REG_LINK, REG_MULTI_SZ,
                  REG_QWORD})
    if (Fold(TypeName(t)) == f) return t;
  return 0xFFFFFFFFu;
}

std::string StorePath() { return tqhost::StatePath("registry.db"); }

}  // namespace tqreg

namespace tqreg {

Transaction::Transaction() {
  LONG err = 0;
  auto store = CurrentStore(err);
  // Returning with store_ null marks a transaction that did not begin. A thread that already has
  // one must leave before the lock below, because it holds that mutex itself.
  if (!store || store->transactionOwner.load() == std::this_thread::get_id()) return;  // one at a time
  store->mu.lock();
  if (!store->Exec("BEGIN IMMEDIATE")) {
    store->mu.unlock();
    return;
  }
  store->inTransaction = true;
  // Set only now that mu is held and BEGIN has succeeded; from here on StoreLock skips the mutex
  // on this thread and WriteTxn uses savepoints.
  store->transactionOwner.store(std::this_thread::get_id());
  store_ = store;
}

Transaction::~Transaction() {
  if (!store_) return;
  auto* s = static_cast<Store*>(store_.get());
  s->ResetAll();
  if (!done_) s->Exec("ROLLBACK");
  s->inTransaction = false;
  // Cleared before the unlock: otherwise the next call on this thread would take itself for the
  // owner and run without the mutex.
  s->transactionOwner.store(std::thread::id{});
  s->mu.unlock();
}

// False for a transaction that did not begin or whose commit was already tried. A failed COMMIT is
// rolled back at once, and done_ keeps the destructor from doing it again. The mutex stays held
// until the object is destroyed, so other threads wait until then, not just until the commit.
bool Transaction::Commit() {
  if (!store_ || done_) return false;
  auto* s = static_cast<Store*>(store_.get());
  s->ResetAll();
  done_ = true;
  if (s->Exec("COMMIT")) return true;
  s->Exec("ROLLBACK");
  return false;
}

}  // namespace tqreg
