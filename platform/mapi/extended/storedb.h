// One message store file: its SQLite connection (WAL, busy timeout), its
// layout and first contents, and the reads and writes of folders, messages,
// their properties, recipients, attachments, named properties, receive
// folders and form definitions. One connection per open store object: the
// folders, messages and tables reached from one store object share it, so
// they are used by one thread at a time; another thread opens the store again.
#pragma once
#include <sqlite3.h>

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "platform/mapi/extended/internal.h"

namespace tqmapix::impl {

enum class StoreKind { Private, Public, Personal };
bool ParseStoreKind(const std::string& text, StoreKind& kind);
const char* StoreKindName(StoreKind kind);
const BYTE* ProviderUid(StoreKind kind);

// Object kinds of the props table.
inline constexpr int kPropStore = 1, kPropFolder = 2, kPropMessage = 3, kPropAttach = 4, kPropRecip = 5;

struct FolderRow {
  std::int64_t id = 0;
  std::int64_t parent = 0;
  std::string name;
  int type = 1;
};

struct MessageRow {
  std::int64_t id = 0;
  std::int64_t folder = 0;
  bool associated = false;
  std::int64_t created = 0;
  std::int64_t modified = 0;
};

struct ChildRow {  // a recipient or an attachment
  std::int64_t key = 0;       // row id or attachment number
  std::int64_t objectId = 0;
  PropMap props;
};

struct NamedProp {
  ULONG id = 0;
  GUID guid{};
  ULONG kind = MNID_ID;
  LONG lid = 0;
  std::string name;  // UTF-8
};

struct FormProp {
  ULONG flags = 0;
  ULONG type = 0;
  GUID guid{};
  ULONG kind = MNID_ID;
  LONG lid = 0;
  std::string name;
  std::string displayName;
};

class StoreDb;
// A prepared statement of the connection, reset on scope exit.
class Stmt {
 public:
  Stmt(StoreDb& store, const char* sql);
  // A statement prepared for one use (finalized on scope exit), or, when own
  // is null, the cached statement of sql.
  Stmt(StoreDb& store, sqlite3_stmt* own, const char* sql);
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return m_st != nullptr; }
  Stmt& Bind(int i, std::int64_t n);
  Stmt& Bind(int i, std::string_view text);
  Stmt& BindBlob(int i, std::string_view bytes);
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step();
  // Makes the statement ready for new bindings.
  void Reset();
  std::int64_t Int(int col);
  std::string Str(int col);
  const void* Blob(int col, int& size);

 private:
  sqlite3_stmt* m_st = nullptr;
  sqlite3_stmt* m_own = nullptr;
};

class StoreDb {
 public:
  // Holds one read transaction over several statements (one snapshot, one
  // lock) unless a transaction is open already.
  class ReadScope {
   public:
    explicit ReadScope(StoreDb& db);
    ~ReadScope();
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

   private:
    StoreDb& m_db;
    bool m_began = false;
  };

  ~StoreDb();
  // Opens the file, creating and filling it first when it does not exist.
  static HRESULT Open(const std::string& path, StoreKind kind, const std::string& displayName,
                      std::shared_ptr<StoreDb>& out, std::string& error);

  StoreKind kind() const { return m_kind; }
  const BYTE* uid() const { return m_uid; }
  sqlite3* db() { return m_db; }
  const std::string& path() const { return m_path; }
  std::string lastError() const;
  // A statement prepared once per connection (sql is a literal).
  sqlite3_stmt* Prepared(const char* sql);

  // Transactions; Begin takes the write lock at once, and adds the value
  // keys of the properties looked up since the last write.
  bool Begin();
  bool Commit();
  void Rollback();

  std::string EntryIdOf(Kind kind, std::int64_t id) const { return MakeEntryId(m_uid, kind, std::uint64_t(id)); }

  HRESULT LoadProps(int kind, std::int64_t id, PropMap& out);
  // Only the values of the given property ids (the others are not decoded).
  HRESULT LoadProps(int kind, std::int64_t id, const std::set<ULONG>& ids, PropMap& out);
  bool PutProp(int kind, std::int64_t id, ULONG propId, const Value& v);
  bool DeleteProp(int kind, std::int64_t id, ULONG propId);
  bool DeleteAllProps(int kind, std::int64_t id);

  // A new message (row.id set to its id) or a stored one's modification time,
  // with its property rows (replacing the ones it had) and packed record,
  // inside the caller's transaction.
  bool AddMessage(MessageRow& row, const PropMap& props);
  bool UpdateMessage(const MessageRow& row, const PropMap& props);
  // One property of a stored message, row and packed record.
  bool PutMessageProp(std::int64_t id, ULONG propId, const Value& v);
  // The packed record and value keys rebuilt from the message's property rows.
  bool RepackMessage(std::int64_t id);
  // The value keys of a message replaced by those of props (null: a marker
  // that its rows do not decode); fresh when it has none yet.
  bool IndexMessage(std::int64_t id, const PropMap* props, bool fresh);
  // The property ids whose values have keys in a folder (every message's).
  // Keys are kept only for the properties a folder has been looked up by, so
  // saves of stores never looked up by value write none.
  std::set<ULONG> IndexedProps(std::int64_t folder);
  // Asks for keys of propId in folder, added in the next write transaction.
  void WantIndex(std::int64_t folder, ULONG propId);
  // The property ids whose integer and time values have ordered keys, and
  // the request for them, as for value keys.
  std::set<ULONG> OrderedProps(std::int64_t folder);
  void WantOrdered(std::int64_t folder, ULONG propId);
  // The ids (ascending) of a folder's messages that may hold a value of
  // propId between lo and hi (both included): by the folder's indexes for
  // the modification and creation times, else by the ordered keys (with the
  // messages holding values the keys do not order, and those whose rows
  // could not be indexed); more than limit ids when there are more.
  HRESULT MessagesInRange(std::int64_t folder, bool associated, ULONG propId, std::int64_t lo, std::int64_t hi,
                          std::size_t limit, std::vector<std::int64_t>& ids);
  // The ids (ascending) of a folder's messages that hold key among the value
  // keys of propId, and of those whose rows could not be indexed; more than
  // limit ids (limit + 1 are read) when there are more.
  HRESULT MessagesWithKey(std::int64_t folder, bool associated, ULONG propId, std::int64_t key, std::size_t limit,
                          std::vector<std::int64_t>& ids);
  // The values of ids of the messages keys (in ascending order), passed to
  // each in that order with the key's position. They come from the packed
  // records, and from the property rows for a message without a record or
  // with a value its record does not hold. scan reads every record between
  // the first and last key in one pass (for many keys); otherwise each is
  // looked up. The map is reused after each returns (each may move from it);
  // a key without a message gets an empty one.
  HRESULT LoadMessageValues(const std::vector<std::int64_t>& keys, const std::set<ULONG>& ids, bool scan,
                            const std::function<void(std::size_t, PropMap&)>& each);
  // The values of ids of every message of a folder, in id order, read in one
  // pass over the messages when the folder holds a good share of them (done
  // set); otherwise nothing is read and done is false. The map is reused as
  // for LoadMessageValues.
  HRESULT ScanFolderValues(std::int64_t folder, bool associated, const std::set<ULONG>& ids,
                           const std::function<void(std::int64_t, PropMap&)>& each, bool& done);

  bool GetFolder(std::int64_t id, FolderRow& out);
  std::vector<FolderRow> Children(std::int64_t parent);
  bool FindChild(std::int64_t parent, const std::string& name, FolderRow& out);
  bool AddFolder(std::int64_t parent, const std::string& name, int type, std::int64_t& id);
  bool RenameFolder(std::int64_t id, const std::string& name);
  std::int64_t RootFolder();

  std::vector<MessageRow> Messages(std::int64_t folder, bool associated);
  // The ids of a folder's messages, in ascending order.
  std::vector<std::int64_t> MessageIds(std::int64_t folder, bool associated);
  // At most count ids of a folder's messages above after, ascending (a page
  // of MessageIds read through the folder's id index).
  bool MessageIdsAfter(std::int64_t folder, bool associated, std::int64_t after, std::size_t count,
                       std::vector<std::int64_t>& out);
  // The rows of the messages keys (ascending), passed to each in that order
  // with the key's position (null: no such message); scan as for
  // LoadMessageValues.
  bool LoadMessageRows(const std::vector<std::int64_t>& keys, bool scan,
                       const std::function<void(std::size_t, const MessageRow*)>& each);
  bool GetMessage(std::int64_t id, MessageRow& out);
  std::int64_t CountMessages(std::int64_t folder, bool associated);
  bool HasChildren(std::int64_t folder);
  // Removes a message with its recipients, attachments and properties.
  bool RemoveMessage(std::int64_t id);
  bool RemoveFolder(std::int64_t id);

  std::vector<ChildRow> LoadRecipients(std::int64_t message);
  std::vector<ChildRow> LoadAttachments(std::int64_t message);

  // The next modification time of the store: at least 1 ms after the last one.
  std::int64_t NextModified();

  HRESULT NamedIds(const std::vector<NamedProp>& names, bool create, std::vector<ULONG>& ids);
  std::vector<NamedProp> AllNames();
  bool NameOf(ULONG id, NamedProp& out);

  bool SetReceiveFolder(const std::string& cls, std::int64_t folder);
  bool ReceiveFolder(const std::string& cls, std::int64_t& folder, std::string& explicitClass);

  std::vector<FormProp> FormProps(std::int64_t message);
  bool AddFormProp(std::int64_t message, int ordinal, const FormProp& p);

  std::string Info(const std::string& key);
  bool SetInfo(const std::string& key, const std::string& value);

 private:
  StoreDb() = default;
  bool Exec(const char* sql);
  bool LayOut(StoreKind kind, const std::string& displayName);
  // Brings a file of an earlier layout to the current one (packed records
  // and value keys).
  bool Upgrade();
  // One message's values of ids into row, from its packed record (null: none)
  // or from its property rows; asked marks ids by property id.
  HRESULT RecordValues(std::int64_t id, const void* record, int size, const std::vector<char>& asked,
                       const std::set<ULONG>& ids, PropMap& row);

  sqlite3* m_db = nullptr;
  std::string m_path;
  StoreKind m_kind = StoreKind::Private;
  BYTE m_uid[16] = {};
  std::map<const char*, sqlite3_stmt*> m_statements;
  // (folder, property) pairs to give value keys and ordered keys in the next write.
  std::set<std::pair<std::int64_t, ULONG>> m_wanted, m_wantedOrder;
  // Adds the keys of the pairs wanted that have none yet, reading each
  // folder's messages once.
  bool IndexProps(const std::set<std::pair<std::int64_t, ULONG>>& wantedValues,
                  const std::set<std::pair<std::int64_t, ULONG>>& wantedOrder);
  bool IndexFolder(std::int64_t folder, const std::set<ULONG>& values, const std::set<ULONG>& order);
  std::set<ULONG> FolderKeys(std::int64_t folder, bool ordered);
};

}  // namespace tqmapix::impl
