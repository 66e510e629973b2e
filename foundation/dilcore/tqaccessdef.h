// CTQAccessDef: one prepared operation on one table (insert, update, delete,
// select, create, alter, stored procedure) with the fields it reads or writes,
// the fields that find its rows and an optional search condition, parsed into
// a CTQNode tree that the driver translates. It owns its tree and the record
// set it opened last, never the fields.
#pragma once
#include <string>
#include <vector>

#include "foundation/ctqparser/tqparser.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqattach.h"
#include "foundation/dilcore/tqdilobject.h"
#include "foundation/dilcore/tqdiltypes.h"

class CTQDatabase;
class CTQField;
class CTQRecordSet;
class CTQTable;

class CTQAccessDef : public CTQDILObject {
 public:
  // Predicate states.
  static constexpr TQLong kPredicateStored = 1;
  static constexpr TQLong kPredicateParsed = 2;
  static constexpr TQLong kPredicateSyntaxError = 3;

  CTQAccessDef(TQAccessDefType type, CTQTable* table, TQAccessType access, const char* sql);
  ~CTQAccessDef() override;
  CTQAccessDef(const CTQAccessDef&) = delete;
  CTQAccessDef& operator=(const CTQAccessDef&) = delete;

  virtual TQLong PrepareSQL() = 0;
  // Executes, then opens the record set; a failed execution opens none.
  virtual TQLong ExecuteSQL(CTQRecordSet*& rs);
  virtual TQLong ExecuteSQL() = 0;
  virtual TQLong AttachFile(TQAttachArray& attachments);
  virtual TQLong FindThread();
  virtual TQLong CreateThread();
  virtual TQLong OpenRecordSet(CTQRecordSet*& rs) = 0;
  virtual TQLong CloseRecordSet() = 0;

  // Insert arrays: after BeginRowArray, ExecuteSQL of an insert (and the
  // long values that complete it) queues the row's values instead of
  // writing them; WriteRowArray writes the queued rows at once in one
  // transaction, all or none. When it fails, each row can be written alone
  // (WriteQueuedRow) with its own diagnostics, and LoadQueuedRow puts a
  // row's values back into the fields' buffers. Drivers without them answer
  // TQ_NOT_SUPPORTED from BeginRowArray.
  // On a select, the row array holds the updates of its record sets'
  // cursor update instead (where that update finds its row by key, reads
  // nothing back and no transaction of the caller's is open): CursorUpdate
  // and the long values that complete it queue the update and report the
  // one row it finds. An array is written only when every update in it
  // touches exactly one row; otherwise each row written alone tells its own
  // count (GetLastRowCount). Updates are never handed off.
  virtual TQLong BeginRowArray(unsigned capacity);
  virtual void EndRowArray() {}
  virtual unsigned QueuedRows() const { return 0; }
  virtual TQLong WriteRowArray() { return TQ_NOT_SUPPORTED; }
  virtual TQLong WriteQueuedRow(unsigned) { return TQ_NOT_SUPPORTED; }
  virtual TQLong LoadQueuedRow(unsigned) { return TQ_NOT_SUPPORTED; }
  // Forgets the queued rows.
  virtual void ClearRowArray() {}
  // Whether the queued statement takes long values, which a row written
  // alone sends once it is executed (a refusal is then that row's error,
  // not the statement's).
  virtual bool RowArrayTakesLongValues() const { return false; }
  // An array can be written while the next one is queued: HandOffRowArray
  // moves the queued rows into the handed array (which must be empty) and
  // queueing starts anew. WriteHandedRows writes them in one transaction;
  // it touches nothing that queueing, ExecuteSQL or the fields' buffers use,
  // so it may run on a thread of its own while this thread queues (and
  // neither thread uses the definition's other statements). A refused
  // handed array stays, for WriteHandedRow / LoadHandedRow row by row,
  // until ClearHandedRows; a written one is cleared.
  virtual TQLong HandOffRowArray() { return TQ_NOT_SUPPORTED; }
  virtual unsigned HandedRows() const { return 0; }
  virtual TQLong WriteHandedRows() { return TQ_NOT_SUPPORTED; }
  virtual TQLong WriteHandedRow(unsigned) { return TQ_NOT_SUPPORTED; }
  virtual TQLong LoadHandedRow(unsigned) { return TQ_NOT_SUPPORTED; }
  virtual void ClearHandedRows() {}
  // Keeps the values now in the fields' buffers, and puts them back (a
  // handed row loaded while another document is in the buffers).
  virtual TQLong KeepCurrentRow() { return TQ_NOT_SUPPORTED; }
  virtual TQLong RestoreKeptRow() { return TQ_NOT_SUPPORTED; }

  // Look-up batches of a keyed select: QueueLookupKey takes the key now in
  // the search fields' buffers, FetchQueuedLookups finds the rows of every
  // key queued with one statement, and an execution whose key was queued
  // is then answered from those rows (once per key) without a statement of
  // its own; any other key is looked up as before. EndLookupBatch forgets
  // them all. Definitions that cannot answer so refuse with
  // TQ_NOT_SUPPORTED from QueueLookupKey.
  virtual TQLong QueueLookupKey() { return TQ_NOT_SUPPORTED; }
  virtual TQLong FetchQueuedLookups() { return TQ_NOT_SUPPORTED; }
  virtual void EndLookupBatch() {}

  void AddToFields(CTQField* f) { m_fields.push_back(f); }
  void AddToSearchFields(CTQField* f) { m_searchFields.push_back(f); }
  void AddToThreadSearch(CTQField* f) { m_threadSearch.push_back(f); }
  CTQField* GetFieldFromFields(int i) const { return At(m_fields, i); }
  CTQField* GetFieldFromSearchFields(int i) const { return At(m_searchFields, i); }
  CTQField* GetFieldFromThreadSearch(int i) const { return At(m_threadSearch, i); }
  void SetFieldAt(int i, CTQField* f) { Put(m_fields, i, f); }
  void SetSearchFieldAt(int i, CTQField* f) { Put(m_searchFields, i, f); }
  void SetThreadSearchAt(int i, CTQField* f) { Put(m_threadSearch, i, f); }
  int GetFieldSize() const { return static_cast<int>(m_fields.size()); }
  int GetSearchFieldSize() const { return static_cast<int>(m_searchFields.size()); }
  int GetThreadSearchSize() const { return static_cast<int>(m_threadSearch.size()); }

  const std::string& GetSQL() const { return m_sql; }
  void SetSQL(const std::string& sql) { m_sql = sql; }
  TQAccessType GetAccessType() const { return m_accessType; }
  void SetAccessType(TQAccessType t) { m_accessType = t; }
  TQAccessDefType GetAccessDefType() const { return m_defType; }
  void SetAccessDefType(TQAccessDefType t) { m_defType = t; }

  // Stores and parses a condition; an empty text clears it. Nonzero on a
  // syntax error (GetPredicateError tells which).
  TQLong PassPredicate(const std::string& text);
  TQLong PassNativePredicate(const std::string& text);
  TQLong BuildPredicateTree();
  const std::string& GetPredicate() const { return m_predicate; }
  const std::string& GetNativePredicate() const { return m_nativePredicate; }
  TQLong GetPredicateState() const { return m_predicateState; }
  const std::string& GetPredicateError() const { return m_parser.GetErrorMessage(); }
  // Root of the parsed condition; null unless the last parse succeeded.
  CTQNode* GetExpressionTree() const;
  void TraverseTree() const;

  CTQDatabase* GetAssociatedDB() const { return m_database; }
  CTQTable* GetAssociatedTable() const { return m_table; }
  // Rows the last insert, update or delete changed; -1 when the driver cannot tell.
  virtual long GetLastRowCount() const { return -1; }
  void SetRowCount(unsigned n) { m_rowCount = n; }
  unsigned GetRowCount() const { return m_rowCount; }
  // At most this many rows of a select are read (0: no limit); a driver
  // limits the statement itself where the data source can, so that no more
  // rows are produced or sent.
  void SetRowLimit(unsigned rows) { m_rowLimit = rows; }
  unsigned GetRowLimit() const { return m_rowLimit; }
  void SetCacheOn() { m_cache = 1; }
  void SetCacheOff() { m_cache = 0; }
  bool IsCacheOn() const { return m_cache != 0; }

 protected:
  // The record set the driver opened last; the access definition deletes it.
  CTQRecordSet* GetOpenRecordSet() const { return m_recordSet; }
  void SetOpenRecordSet(CTQRecordSet* rs);

 private:
  static CTQField* At(const std::vector<CTQField*>& v, int i) {
    return i >= 0 && i < static_cast<int>(v.size()) ? v[i] : nullptr;
  }
  static void Put(std::vector<CTQField*>& v, int i, CTQField* f) {
    if (i >= 0 && i < static_cast<int>(v.size())) v[i] = f;
  }

  TQAccessDefType m_defType;
  std::string m_sql;
  TQAccessType m_accessType;
  CTQDatabase* m_database = nullptr;
  CTQTable* m_table = nullptr;
  std::vector<CTQField*> m_searchFields;
  std::vector<CTQField*> m_threadSearch;
  std::vector<CTQField*> m_fields;
  std::string m_predicate;
  std::string m_nativePredicate;
  CTQRecordSet* m_recordSet = nullptr;
  TQLong m_predicateState = kPredicateStored;
  CTQParser m_parser;
  CTQScanner m_scanner;
  unsigned m_rowCount = 0;
  unsigned m_rowLimit = 0;
  TQLong m_cache = 0;
};
