// The object classes of the layer that more than one file builds: the base of
// every property object, tables over a source of rows, property streams, and
// the constructors of stores, address books and forms objects.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/mapi/extended/internal.h"
#include "platform/mapi/extended/storedb.h"
#include "platform/mapi/profiles.h"

namespace tqmapix::impl {

// What a property stream reads from and commits to; the owner outlives the
// stream only as long as its token does.
class PropOwner {
 public:
  virtual ~PropOwner() = default;
  // The current value of a property (MAPI_E_NOT_FOUND when missing).
  virtual HRESULT StreamValue(ULONG tag, Value& out) = 0;
  virtual HRESULT StreamCommit(ULONG tag, Value value) = 0;
  std::weak_ptr<int> Token() { return m_token; }

 private:
  std::shared_ptr<int> m_token = std::make_shared<int>(0);
};

HRESULT NewPropStream(PropOwner* owner, ULONG tag, Value initial, bool writable, IStream** out);

// ---- the base of every property object ----
template <class I>
class PropObject : public Object<I>, public PropOwner {
 public:
  HRESULT GetLastError(HRESULT hr, ULONG flags, MAPIERROR** error) override { return m_errors.Get(hr, error); }
  HRESULT SaveChanges(ULONG flags) override;
  HRESULT GetProps(const SPropTagArray* tags, ULONG flags, ULONG* count, SPropValue** values) override;
  HRESULT GetPropList(ULONG flags, SPropTagArray** tags) override;
  HRESULT OpenProperty(ULONG tag, const IID* iid, ULONG interfaceOptions, ULONG flags, IUnknown** out) override;
  HRESULT SetProps(ULONG count, const SPropValue* values, SPropProblemArray** problems) override;
  HRESULT DeleteProps(const SPropTagArray* tags, SPropProblemArray** problems) override;
  HRESULT GetNamesFromIDs(SPropTagArray** tags, const GUID* propSet, ULONG flags, ULONG* count,
                          MAPINAMEID*** names) override;
  HRESULT GetIDsFromNames(ULONG count, MAPINAMEID** names, ULONG flags, SPropTagArray** tags) override;

  HRESULT StreamValue(ULONG tag, Value& out) override;
  HRESULT StreamCommit(ULONG tag, Value value) override;

 protected:
  PropObject(Life life, std::shared_ptr<StoreDb> db, const char* component, std::string iface, bool writable)
      : m_life(std::move(life)), m_db(std::move(db)), m_errors(component), m_iface(std::move(iface)),
        m_writable(writable) {}

  // Every property, stored and computed.
  virtual HRESULT AllProps(PropMap& out) = 0;
  virtual bool Computed(ULONG id) const { return false; }
  // Sets or removes one property (pending on transacted objects).
  virtual HRESULT Put(ULONG id, Value v) = 0;
  virtual HRESULT Remove(ULONG id) = 0;
  virtual HRESULT Save(ULONG flags) { return S_OK; }

  // Initialised, session alive, object still valid.
  HRESULT Check() const;
  HRESULT Fail(HRESULT hr, std::string text) { return m_errors.Fail(hr, std::move(text)); }
  std::string Method(const char* name) const { return m_iface + "::" + name; }

  Life m_life;
  std::shared_ptr<StoreDb> m_db;
  ErrorBook m_errors;
  std::string m_iface;
  bool m_writable;
  // While GetProps reads AllProps: the tags it was asked for (null: every
  // property), so that a computed value costly to read is read only when asked.
  const SPropTagArray* m_askedTags = nullptr;
};

// ---- tables ----
// Rows of a table: the objects it shows, and their properties by id.
class TableSource {
 public:
  virtual ~TableSource() = default;
  virtual HRESULT Keys(std::vector<std::int64_t>& keys) = 0;
  virtual HRESULT Fetch(const std::vector<std::int64_t>& keys, const std::set<ULONG>& ids,
                        std::vector<PropMap>& out) = 0;
  // Held while a table is built so that its keys and values are read as one
  // snapshot (null where the source needs none).
  virtual std::shared_ptr<void> Hold() { return nullptr; }
  // The rows among keys whose values of ids pass keep: their positions in keys,
  // in order, and those values. The values of a row are only valid during the
  // call of keep. This default reads every row's values through Fetch.
  virtual HRESULT Filter(const std::vector<std::int64_t>& keys, const std::set<ULONG>& ids,
                         const std::function<bool(const PropMap&)>& keep, std::vector<std::size_t>& kept,
                         std::vector<PropMap>& values);
  // As Keys then Filter, in one pass that never holds the keys of the rows
  // that fail: the keys kept, in key order, and their values (done set).
  // Sources without such a pass leave done false and read nothing.
  virtual HRESULT KeysPassing(const std::set<ULONG>& ids, const std::function<bool(const PropMap&)>& keep,
                              std::vector<std::int64_t>& keys, std::vector<PropMap>& values, bool& done) {
    done = false;
    return S_OK;
  }
  // As KeysPassing for restriction r, reading only the rows an index of the
  // source names as candidates (each still judged by keep). Sources without
  // an index, or restrictions it cannot narrow, leave done false.
  virtual HRESULT KeysByIndex(const Res& r, const std::set<ULONG>& ids, const std::function<bool(const PropMap&)>& keep,
                              std::vector<std::int64_t>& keys, std::vector<PropMap>& values, bool& done) {
    done = false;
    return S_OK;
  }
  // The first rows (in key order) passing restriction r, at least limit of
  // them when there are so many, for a table read from its start: a source
  // that finds them reading few rows sets done, and whole when the keys are
  // every row passing. Sources without such a read, or that would read too
  // many rows for them, leave done false.
  virtual HRESULT FirstKeysPassing(const Res& r, const std::set<ULONG>& ids,
                                   const std::function<bool(const PropMap&)>& keep, std::size_t limit,
                                   std::vector<std::int64_t>& keys, bool& done, bool& whole) {
    done = whole = false;
    return S_OK;
  }
};

// A source over rows held in memory (keys are their positions).
std::unique_ptr<TableSource> MemorySource(std::vector<PropMap> rows);

HRESULT NewTable(Life life, std::unique_ptr<TableSource> source, std::vector<ULONG> columns,
                 const char* component, IMAPITable** out);

// ---- constructors the session uses ----
// A store the session has met: from the profile or from CreateStoreEntryID.
struct KnownStore {
  std::string uid;  // 16 bytes
  std::string file;
  StoreKind kind = StoreKind::Private;
  std::string displayName;
};
struct SessionData {
  Life life;
  tqmapi::Profile profile;
  std::mutex lock;
  std::vector<KnownStore> known;
};
using SessionRef = std::shared_ptr<SessionData>;

// The store file of a profile store line (false: a name that leaves the store directory).
bool StoreFilePath(const std::string& file, std::string& path);
// Opens (and so creates) the file once to learn its uid, and remembers it.
HRESULT RegisterStore(SessionData& session, const std::string& file, StoreKind kind, const std::string& displayName,
                      std::string& uid, std::string& error);
// The store the session knows by that uid.
bool FindKnownStore(SessionData& session, const BYTE uid[16], KnownStore& out);
HRESULT OpenStoreObject(SessionRef session, const std::string& file, StoreKind kind, const std::string& displayName,
                        bool writable, IMsgStore** out, std::string& error);
// Opens an object of a store by its entry id (cb 0: the root folder).
HRESULT OpenStoreEntry(IMsgStore* store, ULONG cb, const ENTRYID* eid, const IID* iid, ULONG flags, ULONG* type,
                       IUnknown** out);
HRESULT NewAddressBook(SessionRef session, IAddrBook** out);
HRESULT OpenAddressBookEntry(SessionRef session, ULONG cb, const ENTRYID* eid, const IID* iid, ULONG* type,
                             IUnknown** out);
std::string IdentityEntryId();
std::string PabEntryId();

// The database and folder behind a folder object of this layer (null when
// folder is not one).
std::shared_ptr<StoreDb> FolderStore(IMAPIFolder* folder, std::int64_t& id);

}  // namespace tqmapix::impl
