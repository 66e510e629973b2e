// CTQKJob: one run of one job inside the kernel: the copy of its definition,
// its two connections, the pass parameters, the access definitions each pass
// builds from the catalog, the record operations with their four outcomes,
// the watermarks and timestamp tables, and the counts the run reports.
// Internal to the kernel library; the operations live in the tqk*.cpp files
// named after what they do.
#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "catalog/tqsyscats.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsysreplica.h"
#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqfield.h"
#include "foundation/dilcore/tqrecordset.h"
#include "foundation/dilmaker/tqclassfactory.h"
#include "kernel/connections/tqkconnectionlist.h"
#include "kernel/counters/perfcntgen.h"
#include "kernel/errors/tqklogerror.h"
#include "kernel/tqkmodules.h"

class CTQLog;
class CTQKTSChk;

// Outcomes of every record operation and per-document step.
inline constexpr TQLong TQK_DONE = 0;
inline constexpr TQLong TQK_NOTHING = 100;
inline constexpr TQLong TQK_COUNTED = 1;
inline constexpr TQLong TQK_CRITICAL = -1;

// Run modes and job kinds.
inline constexpr short TQK_MODE_FORWARD = 1;
inline constexpr short TQK_MODE_BACKWARD = 2;
inline constexpr short TQK_MODE_TWOWAY_SOURCE_FIRST = 3;
inline constexpr short TQK_MODE_TWOWAY_TARGET_FIRST = 4;
inline constexpr short TQK_KIND_REPLICATION = 1;
inline constexpr short TQK_KIND_IMPORT = 3;
inline constexpr short TQK_KIND_EXPORT = 4;

// ReplicaEvents bits.
inline constexpr short TQK_EVENT_DELETIONS = 1;
inline constexpr short TQK_EVENT_UPDATES = 2;
inline constexpr short TQK_EVENT_INSERTS = 4;

// Pass purposes of the pass parameters.
inline constexpr int TQK_PURPOSE_DELETION = 1;
inline constexpr int TQK_PURPOSE_DOCUMENT = 2;
inline constexpr int TQK_PURPOSE_SYNC_TWOWAY = 6;
inline constexpr int TQK_PURPOSE_SYNC_ONEWAY = 7;

struct TQKContext {
  std::unique_ptr<CTQClassFactory> factory;
  std::unique_ptr<CTQSysCats> catalog;
  std::mutex* catalogLock = nullptr;
  CPerfCntGen* counters = nullptr;
  const std::atomic<bool>* cancel = nullptr;
};

// The per-call record of one Execute.
struct TQKStmtHandle {
  TQKContext* context = nullptr;
  std::string jobName;
  CTQLog* log = nullptr;
  TQConnectionType catalogType = TQ_CONN_NONE;
};

struct TQKPassParams {
  bool first = false;
  TQLong constant = 1;
  bool actionInsert = false;
  bool actionUpdate = false;
  bool actionDelete = false;
  bool inTransform = false;
  bool outTransform = false;
  bool destinationEmpty = false;
  bool sourceEmpty = false;
  bool uniqueKey = false;
  std::string quote;
  int leadingCode = 0;
  int finalCode = 0;
};

// The descriptions of one document's fields handed to the modules; the value
// and length pointers are the live buffers of the access definition.
struct TQKFieldList {
  std::vector<std::unique_ptr<tagTQFieldInfo>> owned;
  std::vector<tagTQFieldInfo*> fields;
};

// A message that is itself a quoted text (the conflict mail's subject) as a
// script literal of its words.
std::string TQKMailLiteral(const std::string& quotedMessage);

// Thrown by a pass's set-up and caught by the same pass.
class CTQKException : public std::runtime_error {
 public:
  explicit CTQKException(const std::string& text) : std::runtime_error(text) {}
  std::string GetText() const { return what(); }
};

// A change check: the timestamp table of one side and its field list.
struct TQKChangeCheck {
  std::unique_ptr<CTQKTSChk> table;
  std::unique_ptr<TQKFieldList> list;
};

class CTQKJob {
 public:
  CTQKJob(TQKStmtHandle* call);
  CTQKJob(const CTQKJob&) = delete;
  CTQKJob& operator=(const CTQKJob&) = delete;
  ~CTQKJob();

  // The run (tqkrun.cpp).
  TQLong RunJob();

  // --- tqkrun.cpp ---
  TQLong ReadCatalog();
  TQLong ReadJobInformation();
  TQLong DispatchJob();
  void FinishRun(TQLong& result);
  void LogRunBoundary(int code);
  void SetCompletionStatus(int code, short direction);
  bool ChangesWritten() const;
  // Whether documents are never looked up by key in the target: an import
  // that empties it or only adds, or a job that says so.
  bool KeyLookupsOff() const;
  // Whether a document pass writes its inserts in arrays (InsertArraySize
  // rows under the server key, 1,000 by default; 0 or 1 writes each alone).
  bool UseInsertArrays(const TQKPassParams& params, short direction) const;
  // Whether it writes its updates in arrays (of as many rows): only where
  // an update written later, with others, changes nothing any document
  // sees or leaves behind.
  bool UseUpdateArrays(const TQKPassParams& params, short direction) const;
  unsigned InsertArraySize() const;
  // Whether a document pass looks its documents up in batches
  // (LookupBatchSize of the Server key, 256; 0 or 1 looks each up alone):
  // only where nothing between a document's reading and its look-up can
  // change its key or the other side's rows but the pass's own writes.
  bool UseLookupBatches(const TQKPassParams& params) const;
  unsigned LookupBatchSize() const;
  // Reads the documents after the current one ahead and finds the other
  // side's rows for all their keys at once; false when the selection or
  // the look-up cannot (the pass then looks each document up alone).
  // keyWritten tells, with a document's key in the search fields, whether
  // a write not yet committed holds it; waitForWrites is then called once
  // before the keys are looked up.
  bool StartLookupBatch(CTQAccessDef* lookup, CTQRecordSet* selectionRs, unsigned size,
                        const std::function<bool()>& keyWritten, const std::function<void()>& waitForWrites);
  bool Cancelled() const { return m_cancel && m_cancel->load(); }
  // Logs the cancel once and answers whether the run is to stop.
  bool StopRequested();
  CTQSysReplica* JobDefinition() const;
  bool IsIncremental() const { return !m_fullRun; }
  bool IsTwoWay() const { return m_runMode == 3 || m_runMode == 4; }
  bool IsImportExport() const { return m_jobKind == TQK_KIND_IMPORT || m_jobKind == TQK_KIND_EXPORT; }

  // --- tqksequence.cpp ---
  TQLong RunPassSequence();
  TQLong RunIncrementalSequence();
  TQLong RunFullSequence();

  // --- tqkaccess.cpp (change selection and access definitions) ---
  void PreparePassParameters(TQKPassParams& params, CTQKConnection* connection, short direction, int purpose);
  bool KeysAreCharacter();
  void RefineUniqueKeyFlag(TQKPassParams& params);
  TQLong ColumnList(short side, std::vector<std::string>& names, bool quoted);
  TQLong KeyColumnList(short side, std::vector<std::string>& names);
  TQLong UpdatableColumnLists(short side, std::vector<std::string>& sourceNames, std::vector<std::string>& targetNames);
  std::vector<CTQSysIncrCol*> IncrementalColumns(short side);
  std::vector<std::string> IncrementalColumnList(short side, bool onlyUndefined);
  TQLong AddColumnsByName(CTQTable* table, short direction, const std::vector<std::string>& names, CTQAccessDef* def,
                          int sortMode);
  TQLong GetOrCreateTable(CTQKConnection* connection, const std::string& name, bool createInSource, bool mayCreate,
                          CTQTable*& table);
  TQLong CreateTableFromCatalog(CTQTable* table, const std::vector<std::string>& lookup,
                                const std::vector<std::string>& columns);
  TQLong BuildSelectDefinition(CTQKConnection* connection, const std::string& tableName, int accessPurpose,
                               short direction, const TQKPassParams& params, CTQAccessDef*& def);
  TQLong IncrementalPredicate(const TQKPassParams& params, CTQKConnection* connection, CTQTable* table,
                              short direction, CTQAccessDef* def, std::string& predicate);
  TQLong BuildWriteFields(CTQTable* table, short direction, CTQAccessDef* source, const std::vector<std::string>& sourceKeys,
                          const std::vector<std::string>& destKeys, const std::vector<std::string>& sourceColumns,
                          const std::vector<std::string>& destColumns, CTQAccessDef* dest, std::string& predicate);
  TQLong BuildWriteDefinition(CTQKConnection* destConnection, CTQAccessDef* source, const std::string& tableName,
                              TQAccessType access, short direction, CTQAccessDef*& def);
  TQLong BuildLookupDefinition(CTQKConnection* destConnection, CTQAccessDef* source, const std::string& tableName,
                               short direction, CTQAccessDef*& def);
  TQLong DestinationIsEmpty(CTQKConnection* connection, const std::string& tableName, short direction);
  TQLong DeleteAllRows(CTQKConnection* connection, const std::string& tableName);
  void ReleaseAccessDefinition(CTQAccessDef*& def);
  TQLong PassPredicateChecked(CTQAccessDef* def, const std::string& predicate);
  CTQField* NewField(CTQAccessDef* owner, CTQTable* table, tagTQFieldInfo& info, std::size_t bufferBytes);

  // --- tqkrecord.cpp (record operations) ---
  TQLong CountError();
  static bool IsErrorCode(TQLong rc);
  static bool IsNothingCode(TQLong rc);
  void TrimCharacterValues(CTQAccessDef* def, bool columns, bool search);
  TQLong ExecuteAccessDef(CTQAccessDef* def, CTQRecordSet*& rs, int& count);
  TQLong RecordSetOperation(CTQAccessDef* def, CTQRecordSet* rs, int kind, int& count, bool nullKeyCheckOff);
  TQLong LookupByKey(CTQKConnection* connection, CTQAccessDef* def, CTQRecordSet*& rs, bool& positioned,
                     bool confirmingAbsence = false);
  void ReleaseRecordSet(CTQAccessDef* def, CTQRecordSet*& rs);
  TQLong TransferLongValues(CTQAccessDef* source, CTQRecordSet* sourceRs, CTQAccessDef* dest, CTQRecordSet*& destRs,
                            int& written);
  void BuildFieldList(CTQAccessDef* def, std::unique_ptr<TQKFieldList>& list, int role);
  static void SetFieldListRole(TQKFieldList& list, TQInOut role);
  void CountProgress();
  void ReportProgressTotal();
  void LogKeyLine(CTQAccessDef* def, unsigned messageId);
  void Raise(unsigned messageId, ERRORLEVEL level, const std::vector<std::string>& args = {});
  void RaiseText(const std::string& text, ERRORLEVEL level);
  void RaiseDefText(CTQDILObject* object, ERRORLEVEL level);

  // --- tqkmodules.cpp (actions, transformations) ---
  TQLong RunActions(CTQAccessDef* def, CTQRecordSet* rs, int relationChoice, short operation, int moment);
  TQLong RunTransformations(TQKFieldList& list, short direction);

  // --- tqkthread.cpp (response threads) ---
  TQLong FixResponseThread(CTQKConnection* dest, CTQKConnection* source, CTQAccessDef* insertDef, CTQRecordSet* rs,
                           CTQAccessDef* selection, short direction);
  TQLong PrepareThreadSearch(CTQKConnection* dest, CTQKConnection* source, CTQAccessDef* insertDef,
                             CTQAccessDef* selection, short direction);
  void UseParentTableThreadSearch(CTQAccessDef* def);
  void UseOwnTableThreadSearch(CTQAccessDef* def);
  void ReleaseThreadSearch();
  TQLong ThreadSearchTable(CTQKConnection* connection, const std::string& name, CTQTable*& table);

  // --- tqkchange.cpp (change checks, conflicts, watermarks) ---
  TQLong CheckDocumentChange(TQKChangeCheck& check, std::unique_ptr<TQKFieldList>& list, CTQAccessDef* def,
                             short direction);
  TQLong UpdateTimestampTable(TQKChangeCheck& check, CTQAccessDef* written, short direction);
  TQLong CheckConflict(CTQAccessDef* def, CTQRecordSet* rs, short direction, TQKChangeCheck& check, bool& conflict);
  void SaveIncrementalValues(short side);
  void RestoreIncrementalValues(short side);
  void StartWatermarks(short side);
  void FreezeWatermarks(short side);
  void ReleaseChangeCheck(TQKChangeCheck& check);
  static bool WatermarkAbove(const tagTQFieldInfo& field, const CTQSysIncrCol& column);
  // -1, 0 or 1 as the field's value lies below, at or above a watermark
  // text; 1 for an empty mark, 0 for a NULL value.
  static int CompareToMark(const tagTQFieldInfo& field, const std::string& mark);
  // Whether a two-way pass read this document in an earlier pass: its one
  // incremental value lies below the watermark the pass started from.
  bool ReadBeforeThisPass(const TQKFieldList& fields, short side);
  // A document a two-way pass handled, recorded as seen on its own side, so
  // that reading it again at the watermark does not count it as changed.
  TQLong RecordHandled(TQKChangeCheck& check, short direction);
  // Whether the timestamp table holds the found document's stamps as they
  // are now (it has not changed since it was last replicated).
  bool DestinationUnchanged(CTQAccessDef* found, short direction, TQKChangeCheck& check);

  // --- tqkdocpass.cpp ---
  TQLong DocumentPass(TQKPassParams& params, short direction);
  TQLong LookupTargetDocument(CTQKConnection* to, CTQAccessDef* lookup, CTQRecordSet*& rs);
  TQLong ClearTargetForImport(CTQKConnection* to, const std::string& table);

  // --- tqkdelpass.cpp ---
  TQLong DeletionPass(TQKPassParams& params);
  int CompareKeys(CTQAccessDef* source, CTQAccessDef* target);

  // --- tqksyncpass.cpp ---
  TQLong SynchronizationPass(TQKPassParams params);
  bool CompareDocuments(CTQAccessDef* target, CTQAccessDef* source, short mode, CTQRecordSet* targetRs = nullptr,
                        CTQRecordSet* sourceRs = nullptr);

  // Connections by side.
  CTQKConnection* SourceConnection() const;
  CTQKConnection* TargetConnection() const;

  // --- state ---
  TQKContext* m_context;
  TQKStmtHandle* m_call;
  CTQSysCats* m_cats = nullptr;
  CTQClassFactory* m_factory = nullptr;
  CTQLog* m_log = nullptr;
  CPerfCntGen* m_counters = nullptr;
  const std::atomic<bool>* m_cancel = nullptr;
  bool m_cancelLogged = false;

  CTQSysReplica m_def;  // the job's definition as read at the start of the run
  std::string m_jobName;
  std::string m_targetLink, m_sourceLink, m_targetTable, m_sourceRelation;
  std::string m_searchCondition, m_targetSearchCondition;
  TQLong m_sourceIndex = -1, m_targetIndex = -1;
  short m_runMode = 1;
  short m_events = 0;
  bool m_fullRun = false;
  TQLong m_srcInserted = 0, m_srcDeleted = 0, m_srcUpdated = 0;
  TQLong m_tgtInserted = 0, m_tgtDeleted = 0, m_tgtUpdated = 0;
  short m_conflictOverwrite = 0;
  short m_completionAtStart = 0;
  short m_historyState = 1;
  short m_respHier = 1;
  short m_multKeyMatch = 0;
  bool m_compositeTS = false;
  bool m_verbose = false;
  bool m_conflictMet = false;
  // Keys of the conflicts the target-first pass left for the source's pass.
  std::set<std::string> m_deferredConflicts;
  short m_importOptions = 0;
  short m_jobKind = TQK_KIND_REPLICATION;
  unsigned short m_errorCount = 0;
  unsigned short m_errorLimit = 0;
  bool m_unrecoverable = false;
  bool m_historyCleared = false;
  bool m_threadsUnsupportedLogged = false;
  std::string m_sourceKind = "External Data Source", m_targetKind = "External Data Source";
  short m_noKeyLookup = 0;
  CTQKConnectionList* m_connections = nullptr;
  std::unique_ptr<TQKModules> m_modules;
  CTQKLogError m_errors;

  // The pass's main selection, for progress messages.
  CTQAccessDef* m_mainSelection = nullptr;
  TQLong m_progress = 0;
  bool m_multipleMatch = false;

  // Watermark bookkeeping of the running document pass, per side: the values
  // stored when the pass started, the value before the current document
  // raised it, and whether a failed document froze the watermarks.
  std::map<CTQSysIncrCol*, std::string> m_passStartValue;
  std::map<CTQSysIncrCol*, std::string> m_beforeDocument;
  bool m_watermarksFrozen = false;

  // Fields the kernel made for its access definitions, with their buffers.
  struct OwnedField {
    std::unique_ptr<CTQField> field;
    std::unique_ptr<char[]> buffer;
    std::unique_ptr<TQLen> indicator;
  };
  std::map<CTQAccessDef*, std::vector<OwnedField>> m_ownedFields;

  // The thread-search fields of one insert definition: those on the parent
  // job's destination table (owned by the insert definition, in
  // m_ownedFields) and the same fields on the job's own destination table
  // (owned here). Kept per insert definition, since a two-way pass inserts
  // on both sides with the lists of each side.
  struct ThreadSearchLists {
    std::vector<CTQField*> parentTable;
    std::vector<OwnedField> ownTable;
  };
  std::map<CTQAccessDef*, ThreadSearchLists> m_threadSearch;
  // Value buffers of the fixed-width character columns read, whose
  // trailing blanks are padding.
  std::set<const void*> m_paddedValues;

  // The updatable column pairs CompareDocuments compares, found once per
  // pair of definitions and mode (the catalog's lists and the fields by
  // name), short values first and long ones after them. Forgotten when a
  // definition is released, so a new one at the same address is not taken
  // for it.
  struct ComparedColumn {
    CTQField* source = nullptr;
    CTQField* target = nullptr;
    int sourceIndex = -1;
    int targetIndex = -1;
  };
  struct ComparisonPlan {
    CTQAccessDef* target = nullptr;
    CTQAccessDef* source = nullptr;
    short mode = 0;
    std::vector<ComparedColumn> columns;
  };
  std::vector<ComparisonPlan> m_comparisonPlans;
  const ComparisonPlan& ComparisonPlanFor(CTQAccessDef* target, CTQAccessDef* source, short mode);
};
