// The catalog session: where the catalog lives, opening and closing its
// stores, deleting catalog objects by kind.
#include "catalog/tqsyscats.h"

#include <vector>

#include "catalog/tqsysaction.h"
#include "catalog/tqsysentity.h"
#include "catalog/tqsysfield.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysmapping.h"
#include "catalog/tqsysrelation.h"
#include "catalog/tqsysreplica.h"
#include "catalog/tqsysthreadcol.h"
#include "foundation/dilcore/tqfieldinfo.h"
#include "platform/registry/registry.h"

namespace {

// Finds where the catalog lives, opens it and takes it down again. The registry form of Open fills
// RegistrySettings and checks its two numbers; both forms end in OpenStores, which opens eight
// databases or points all eight store members at one, then creates empty collections and sets
// m_open last. A failed open can leave a session and stores behind; Close releases them, called by
// the next OpenStores or the destructor.
struct RegistrySettings {
  std::string root, path, session, dataSource;
  DWORD connectionType = TQ_CONN_EXCHANGE;
  DWORD odbcType = TQ_ODBC_NONE;
};

// A string value up to its first zero; missing or not a string reads empty.
std::string ReadText(HKEY key, const char* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueEx(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
  // Registry strings can be stored without a closing zero, so the buffer has one spare zero byte:
  // a 3-byte "abc" gets 4 bytes and still ends.
  std::vector<BYTE> data(size + 1, 0);
  if (RegQueryValueEx(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return {};
  return std::string(reinterpret_cast<const char*>(data.data()));
}

// A number is taken only from a 4-byte number value; a missing value gives
// the default, any other kind of value is refused.
bool ReadNumber(HKEY key, const char* name, DWORD& out, std::string& error) {
  DWORD type = 0, value = 0, size = sizeof value;
  LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  // out keeps what the caller put there, which is the default from RegistrySettings.
  if (rc == ERROR_FILE_NOT_FOUND) return true;
  // The type needs its own test: "1" stored as REG_SZ takes 2 bytes with its zero, fits into value
  // and is read with ERROR_SUCCESS.
  if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) {
    error = std::string("The registry value \"") + name + "\" is not a number";
    return false;
  }
  out = value;
  return true;
}

}  // namespace

CTQSysCats::CTQSysCats() : m_factory(new CTQClassFactory) { ResetWatermarks(); }

CTQSysCats::~CTQSysCats() {
  // Has to come before the delete, because Close hands the databases and the session back through
  // m_factory.
  Close();
  delete m_factory;
}

TQTimestamp CTQSysCats::StartWatermark() { return TQTimestamp{1980, 1, 1, 0, 0, 0, 0}; }

void CTQSysCats::ResetWatermarks() {
  m_replicationWatermark = m_linkWatermark = m_mappingWatermark = m_actionWatermark = StartWatermark();
}

void CTQSysCats::InitTQField(tagTQFieldInfo* info) {
  if (!info) return;
  *info = tagTQFieldInfo{};
  info->inOut = TQ_INOUT_IN;
  info->separator = ';';
}

void CTQSysCats::CopySessionError() {
  if (!m_session) return;
  m_error.SetNativeErrorCode(m_session->GetNativeErrorCode());
  m_error.SetNativeErrorText(m_session->GetNativeErrorText());
}

CTQDatabase* CTQSysCats::StoreOf(const char* table) const {
  std::string_view t(table ? table : "");
  if (t == kSysLinkTable) return m_linkStore;
  if (t == kSysReplicationTable) return m_replicationStore;
  if (t == kSysRelationTable) return m_relationStore;
  if (t == kSysFieldTable) return m_fieldStore;
  if (t == kSysMappingTable) return m_mappingStore;
  if (t == kSysActionTable) return m_actionStore;
  if (t == kSysIncrColTable) return m_incrColStore;
  if (t == kSysThreadColTable) return m_threadColStore;
  return nullptr;
}

TQLong CTQSysCats::Open(TQConnectionType sessionType, unsigned short program) {
  const char* keyPath = program == TQ_SYSCAT_PROGRAM_SERVER ? tqreg::kServerKey : tqreg::kRizorozoKey;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    m_error.SetNativeErrorText(std::string("Unable to read the catalog settings under ") + keyPath);
    return -1;
  }
  RegistrySettings s;
  s.root = ReadText(key, kSysCatRootValue);
  s.path = ReadText(key, kSysCatPathValue);
  s.session = ReadText(key, kSysCatSessionValue);
  s.dataSource = ReadText(key, kSysCatDataSourceValue);
  std::string error;
  // && stops at the first bad value, so error names that one. The key is closed before the result
  // is looked at, so neither outcome leaves it open.
  bool numbers = ReadNumber(key, kSysCatConnectionTypeValue, s.connectionType, error) &&
                 ReadNumber(key, kSysCatODBCTypeValue, s.odbcType, error);
  RegCloseKey(key);
  if (!numbers) {
    m_error.SetNativeErrorText(error);
    return -1;
  }
  // Both numbers are checked before the casts below turn them into enums. The error returns up to
  // here come before OpenStores, so a catalog that was already open stays open.
  if (!KnownConnectionType(s.connectionType) || !KnownODBCType(s.odbcType)) {
    m_error.SetNativeErrorText("The catalog's connection type " + std::to_string(s.connectionType) + " or ODBC type " +
                               std::to_string(s.odbcType) + " in the registry names no kind of connection");
    return -1;
  }
  auto layout = static_cast<TQConnectionType>(s.connectionType);
  m_connectionType = layout;
  // TQ_CONN_EXCHANGE in the registry chooses the store-per-table layout and leaves the session
  // type to the caller. For another type the registry value serves as both, and sessionType is
  // ignored.
  TQConnectionType session = layout == TQ_CONN_EXCHANGE ? sessionType : layout;
  return OpenStores(s.root, s.path, s.session, s.dataSource, session, static_cast<TQODBCType>(s.odbcType));
}

TQLong CTQSysCats::Open(const std::string& root, const std::string& path, const std::string& session,
                        const std::string& dataSource, TQConnectionType type, TQODBCType odbcType) {
  // OpenStores takes the layout from this member, so it has to be set first.
  m_connectionType = type;
  return OpenStores(root, path, session, dataSource, type, odbcType);
}

TQLong CTQSysCats::OpenStores(const std::string& root, const std::string& path, const std::string& sessionName,
                              const std::string& dataSource, TQConnectionType sessionType, TQODBCType odbcType) {
  TQConnectionType layout = m_connectionType;
  // Leftovers of an earlier attempt (or an open session) are released first.
  if (m_open || m_session || m_linkStore) {
    // Also reached when the last attempt failed after making a session, with m_open still 0.
    // Without this call the old session and stores would be overwritten and never released.
    Close();
    m_connectionType = layout;
  }
  if (m_factory->CreateTQSession(sessionType, sessionName.c_str(), nullptr, nullptr, m_session) != 0 || !m_session) {
    m_session = nullptr;
    m_error.SetNativeErrorText("No data interface session can be made for the catalog's connection type");
    return -1;
  }
  if (m_session->Open() != 0) {
    CopySessionError();
    return -1;
  }
  if (layout == TQ_CONN_EXCHANGE) {
    static const char* const kSuffixes[] = {"\\Link",     "\\Replication", "\\Field",   "\\Relation",
                                            "\\Action",   "\\Mapping",     "\\IncrCol", "\\ThreadCol"};
    // Runs parallel to kSuffixes: index 2 opens path + "\Field" into m_fieldStore. Both arrays
    // must change together, along with the 8 in the loop.
    CTQDatabase** stores[] = {&m_linkStore,   &m_replicationStore, &m_fieldStore,  &m_relationStore,
                              &m_actionStore, &m_mappingStore,     &m_incrColStore, &m_threadColStore};
    for (int i = 0; i < 8; ++i)
      if (OpenSysCat(root, path + kSuffixes[i], *stores[i]) != 0) return -1;
  } else {
    CTQDatabase* db = nullptr;
    if (m_factory->CreateTQDatabase(m_session, odbcType, root.c_str(), dataSource.c_str(), path.c_str(), db) != 0 ||
        !db) {
      CopySessionError();
      if (m_error.GetNativeErrorText().empty())
        m_error.SetNativeErrorText("No data interface database can be made for the catalog");
      return -1;
    }
    // Set before db->Open, so that a database that fails to open is still found and released by
    // Close.
    m_linkStore = m_replicationStore = m_relationStore = m_fieldStore = m_mappingStore = m_actionStore =
        m_incrColStore = m_threadColStore = db;
    if (db->Open() != 0) {
      CopySessionError();
      return -1;
    }
    // A new catalog database gets its eight tables on first use.
    CTQSysLink link;
    CTQSysReplica job;
    CTQSysRelation relation;
    CTQSysField field;
    CTQSysMapping mapping;
    CTQSysAction action;
    CTQSysIncrCol incr;
    CTQSysThreadCol thread;
    struct {
      const char* table;
      CTQSysCatObject* prototype;
    } tables[] = {{kSysLinkTable, &link},         {kSysReplicationTable, &job}, {kSysRelationTable, &relation},
                  {kSysFieldTable, &field},       {kSysMappingTable, &mapping}, {kSysActionTable, &action},
                  {kSysIncrColTable, &incr},      {kSysThreadColTable, &thread}};
    for (auto& t : tables) {
      std::vector<std::string> extra;
      if (std::string_view(t.table) == kSysReplicationTable) extra.push_back("NextExecTime");
      if (tqsysstore::EnsureTable(this, t.table, *t.prototype, extra) != 0) return -1;
    }
  }
  // Created only after the stores are open, so a failed open leaves no collections and m_open at
  // 0.
  m_links = new CTQCollection(10);
  m_fields = new CTQCollection(10);
  m_relations = new CTQCollection(10);
  m_replications = new CTQCollection(10);
  m_mappings = new CTQCollection(10);
  m_actions = new CTQCollection(10);
  m_incrCols = new CTQCollection(10);
  m_threadCols = new CTQCollection(10);
  m_open = 1;
  return 0;
}

// Tries Open first and creates the database only if that fails, then opens once more. store is the
// caller's member, set as soon as the object exists, so after a failed open Close can still
// release it.
TQLong CTQSysCats::OpenSysCat(const std::string& root, const std::string& path, CTQDatabase*& store) {
  store = nullptr;
  if (m_factory->CreateTQDatabase(m_session, TQ_ODBC_NONE, root.c_str(), nullptr, path.c_str(), store) != 0 ||
      !store) {
    store = nullptr;
    CopySessionError();
    return -1;
  }
  if (store->Open() == 0) return 0;
  if (m_session->CreateDatabase(root.c_str(), path.c_str()) != 0) {
    CopySessionError();
    return -1;
  }
  if (store->Open() == 0) return 0;
  CopySessionError();
  return -1;
}

// Tears down in the reverse of the build order: collections, databases, then the session they were
// made from. Null pointers are skipped or harmless to delete, so it can run on a half-open or
// closed catalog. m_error and m_connectionType are left as they are.
TQLong CTQSysCats::Close() {
  for (CTQCollection** c : {&m_links, &m_fields, &m_relations, &m_replications, &m_mappings, &m_actions,
                            &m_incrCols, &m_threadCols}) {
    delete *c;
    *c = nullptr;
  }
  // A database behind all eight members must be released once, not eight times. The null test
  // matters: with no store made, both members are null and equal, and the shared branch would call
  // Close on a null pointer.
  bool shared = m_linkStore && m_linkStore == m_replicationStore;
  CTQDatabase** stores[] = {&m_linkStore,   &m_replicationStore, &m_relationStore, &m_fieldStore,
                            &m_actionStore, &m_mappingStore,     &m_incrColStore,  &m_threadColStore};
  if (shared) {
    m_linkStore->Close();
    m_factory->ReleaseTQDatabase(m_linkStore);
    for (auto** s : stores) *s = nullptr;
  } else {
    for (auto** s : stores) {
      if (!*s) continue;
      (*s)->Close();
      m_factory->ReleaseTQDatabase(*s);
      *s = nullptr;
    }
  }
  if (m_session) {
    m_session->Close();
    m_factory->ReleaseTQSession(m_session);
    m_session = nullptr;
  }
  m_open = 0;
  ResetWatermarks();
  return 0;
}

// Links and jobs are deleted through the object held in the collection, so a name not loaded there
// gives 0 with no delete run. Mappings and actions need no loaded object.
TQLong CTQSysCats::DeleteSysCatObject(TQSysCatType kind, const std::string& name) {
  switch (kind) {
    case TQ_SYSCAT_LINK: {
      CTQSysLink* link = m_links ? m_links->Find<CTQSysLink>(name.c_str()) : nullptr;
      return link ? link->Delete(this) : 0;
    }
    case TQ_SYSCAT_REPLICATION:
    case TQ_SYSCAT_IMPORT_EXPORT: {
      CTQSysReplica* job = m_replications ? m_replications->Find<CTQSysReplica>(name.c_str()) : nullptr;
      return job ? job->Delete(this) : 0;
    }
    case TQ_SYSCAT_MAPPING: {
      CTQSysMapping temporary;
      temporary.MappingName = name;
      return temporary.Delete(this);
    }
    case TQ_SYSCAT_ACTION: {
      CTQSysAction temporary;
      // CTQSysAction::Delete passes ActionName as its one key column, so the other members can
      // stay at their defaults.
      temporary.ActionName = name;
      return temporary.Delete(this);
    }
    case TQ_SYSCAT_KIND9:
    case TQ_SYSCAT_KIND10:
      // These two kinds are refused, while a kind not listed at all gives 0 and does nothing.
      return -1;
    default:
      return 0;
  }
}
