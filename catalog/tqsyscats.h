// CTQSysCats: one session on the system catalog. It finds the catalog's data
// source in the registry, opens a data-interface session and the store (one
// database for all eight tables, or one folder per table in a message
// store), keeps the tables' rows in memory as one collection per kind, and
// reads them incrementally. Engines, the kernel and the design program walk
// the collections directly, so they are public.
#pragma once
#include <string>

#include "foundation/ctqutils/tqcollection.h"
#include "foundation/ctqutils/tqobject.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqdiltypes.h"
#include "foundation/dilcore/tqsession.h"
#include "foundation/dilmaker/tqclassfactory.h"
#include "foundation/tqserverutil/tqvalue.h"

struct tagTQFieldInfo;

// Kinds of catalog objects, as the job table and DeleteSysCatObject use them.
enum TQSysCatType {
  TQ_SYSCAT_LINK = 1,
  TQ_SYSCAT_REPLICATION = 2,
  TQ_SYSCAT_MAPPING = 7,
  TQ_SYSCAT_ACTION = 8,
  TQ_SYSCAT_KIND9 = 9,
  TQ_SYSCAT_KIND10 = 10,
  TQ_SYSCAT_IMPORT_EXPORT = 11,
};

// Program numbers of Open: the engine and kernel read the server's settings,
// every other program the design program's.
inline constexpr unsigned short TQ_SYSCAT_PROGRAM_DESIGN = 1;
inline constexpr unsigned short TQ_SYSCAT_PROGRAM_SERVER = 2;

// Registry values that locate the catalog.
inline constexpr const char* kSysCatRootValue = "System Catalog Root";
inline constexpr const char* kSysCatPathValue = "System Catalog Path";
inline constexpr const char* kSysCatSessionValue = "System Catalog Session";
inline constexpr const char* kSysCatDataSourceValue = "System Catalog Data Source";
inline constexpr const char* kSysCatConnectionTypeValue = "System Catalog Connection Type";
inline constexpr const char* kSysCatODBCTypeValue = "System Catalog ODBC Type";

// The eight catalog tables.
inline constexpr const char* kSysLinkTable = "SysLink";
inline constexpr const char* kSysReplicationTable = "SysReplication";
inline constexpr const char* kSysRelationTable = "SysRelation";
inline constexpr const char* kSysFieldTable = "SysField";
inline constexpr const char* kSysMappingTable = "SysMapping";
inline constexpr const char* kSysActionTable = "SysAction";
inline constexpr const char* kSysIncrColTable = "SysIncrCols";
inline constexpr const char* kSysThreadColTable = "SysThreadCols";
inline constexpr const char* kLastModifiedColumn = "PR_LAST_MODIFIED";

class CTQSysCats {
 public:
  CTQSysCats();
  CTQSysCats(const CTQSysCats&) = delete;
  CTQSysCats& operator=(const CTQSysCats&) = delete;
  // Releases what an open session still holds, then the factory.
  virtual ~CTQSysCats();

  // Hooks of the design program; the catalog itself has nothing to read there.
  virtual TQLong ReadMetaTables() { return 0; }
  virtual TQLong ReadMetaTableRelations(const std::string&) { return 0; }
  virtual TQLong ReadMetaTableRelations() { return 0; }

  TQLong Open(TQConnectionType sessionType, unsigned short program);
  TQLong Open(const std::string& root, const std::string& path, const std::string& session,
              const std::string& dataSource, TQConnectionType type, TQODBCType odbcType);
  TQLong Close();
  int IsOpen() const { return m_open; }

  CTQClassFactory* GetDILFactory() const { return m_factory; }
  CTQSession* GetDILSession() const { return m_session; }
  CTQDatabase* GetDILDatabaseLink() const { return m_linkStore; }
  CTQDatabase* GetDILDatabaseReplication() const { return m_replicationStore; }
  CTQDatabase* GetDILDatabaseRelation() const { return m_relationStore; }
  CTQDatabase* GetDILDatabaseField() const { return m_fieldStore; }
  CTQDatabase* GetDILDatabaseMapping() const { return m_mappingStore; }
  CTQDatabase* GetDILDatabaseAction() const { return m_actionStore; }
  CTQDatabase* GetDILDatabaseIncrCol() const { return m_incrColStore; }
  CTQDatabase* GetDILDatabaseThreadCol() const { return m_threadColStore; }
  TQConnectionType GetConnectionType() const { return m_connectionType; }
  // One store per table (message-store layout): no PR_LAST_MODIFIED is written.
  bool IsStorePerTable() const { return m_connectionType == TQ_CONN_EXCHANGE; }

  TQLong GetNativeErrorCode() const { return m_error.GetNativeErrorCode(); }
  const std::string& GetNativeErrorText() const { return m_error.GetNativeErrorText(); }
  TQLong GetDILErrorCode() const { return m_error.GetDILErrorCode(); }
  void SetNativeErrorCode(TQLong code) { m_error.SetNativeErrorCode(code); }
  void SetNativeErrorText(const char* text) { m_error.SetNativeErrorText(text); }
  void SetNativeErrorText(const std::string& text) { m_error.SetNativeErrorText(text); }
  void SetDILErrorCode(TQLong code) { m_error.SetDILErrorCode(code); }

  // Incremental readers: the rows changed since the last read of this session.
  TQLong ReadLinks();
  TQLong ReadActions();
  TQLong ReadMappings();
  TQLong ReadMappings(const std::string&) { return 0; }
  // Reads the jobs, then the connections.
  TQLong ReadReplications();

  // Readers of one job's dependants.
  TQLong ReadRelations(const std::string& activity, const std::string& relation);
  TQLong ReadRelations() { return 0; }
  TQLong ReadFields(const std::string& activity, const std::string& relation);
  TQLong ReadFields() { return 0; }
  TQLong ReadIncrCols(const std::string& jobName);
  TQLong ReadThreadCols(const std::string& jobName);

  TQLong DeleteSysCatObject(TQSysCatType kind, const std::string& name);

  // Resets a column description before a reader or writer fills it.
  static void InitTQField(tagTQFieldInfo* info);

  // The store of a catalog table, by the table's name.
  CTQDatabase* StoreOf(const char* table) const;

  // Members read and written directly by the engine, the kernel and the
  // design program.
  CTQClassFactory* m_factory = nullptr;
  CTQSession* m_session = nullptr;
  CTQDatabase* m_linkStore = nullptr;
  CTQDatabase* m_replicationStore = nullptr;
  CTQDatabase* m_relationStore = nullptr;
  CTQDatabase* m_fieldStore = nullptr;
  CTQDatabase* m_mappingStore = nullptr;
  CTQDatabase* m_actionStore = nullptr;
  CTQDatabase* m_incrColStore = nullptr;
  CTQDatabase* m_threadColStore = nullptr;
  CTQErrorInfo m_error;
  TQConnectionType m_connectionType = TQ_CONN_NONE;
  int m_open = 0;
  TQTimestamp m_replicationWatermark;
  TQTimestamp m_linkWatermark;
  TQTimestamp m_mappingWatermark;
  TQTimestamp m_actionWatermark;
  CTQCollection* m_links = nullptr;
  CTQCollection* m_fields = nullptr;
  CTQCollection* m_relations = nullptr;
  CTQCollection* m_replications = nullptr;
  CTQCollection* m_mappings = nullptr;
  CTQCollection* m_actions = nullptr;
  CTQCollection* m_incrCols = nullptr;
  CTQCollection* m_threadCols = nullptr;

  static TQTimestamp StartWatermark();

 private:
  TQLong OpenStores(const std::string& root, const std::string& path, const std::string& session,
                    const std::string& dataSource, TQConnectionType sessionType, TQODBCType odbcType);
  TQLong OpenSysCat(const std::string& root, const std::string& path, CTQDatabase*& store);
  void CopySessionError();
  void ResetWatermarks();
};
