// CTQAccessDefODBC: one prepared operation on one ODBC table. It writes the
// statement text from the definition (columns, search fields, condition,
// key, sort and incremental positions), binds the callers' buffers, runs the
// statement and opens the record set over its result.
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "drivers/odbc/odbcapi.h"
#include "drivers/odbc/odbcrowimage.h"
#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqdbproperty.h"

class CTQDatabaseODBC;
class CTQField;
class CTQNode;
class CTQRecordSetODBC;
class CTQTableODBC;
class TQPgCopyConnection;

class CTQAccessDefODBC : public CTQAccessDef {
 public:
  CTQAccessDefODBC(TQAccessDefType defType, CTQTable* table, TQAccessType access, const char* sql);
  ~CTQAccessDefODBC() override;

  TQLong PrepareSQL() override;
  using CTQAccessDef::ExecuteSQL;
  TQLong ExecuteSQL() override;
  TQLong OpenRecordSet(CTQRecordSet*& rs) override;
  TQLong CloseRecordSet() override;
  // Row arrays (see CTQAccessDef): parameter arrays of one prepared
  // insert, or of a select's keyed cursor update, bound column-wise, run in
  // one transaction.
  TQLong BeginRowArray(unsigned capacity) override;
  void EndRowArray() override;
  unsigned QueuedRows() const override { return m_queue.rows; }
  bool RowArrayTakesLongValues() const override { return HasLongParameters(QueuedStatement()); }
  TQLong WriteRowArray() override;
  TQLong WriteQueuedRow(unsigned row) override;
  TQLong LoadQueuedRow(unsigned row) override;
  void ClearRowArray() override;
  TQLong HandOffRowArray() override;
  unsigned HandedRows() const override { return m_handed.rows; }
  TQLong WriteHandedRows() override;
  TQLong WriteHandedRow(unsigned row) override;
  TQLong LoadHandedRow(unsigned row) override;
  void ClearHandedRows() override;
  TQLong KeepCurrentRow() override;
  TQLong RestoreKeptRow() override;
  bool InRowArray() const { return m_rowArray; }
  // Look-up batches (see CTQAccessDef), for a select of one row by one
  // key column compared with one parameter (odbclookupbatch.cpp).
  TQLong QueueLookupKey() override;
  TQLong FetchQueuedLookups() override;
  void EndLookupBatch() override;
  // The last execution was answered from the batch: its record set hands
  // out the row found (TakeServedLookupRow, once) or none.
  bool AnswersFromLookupBatch() const { return m_served != Served::None; }
  bool TakeServedLookupRow(TQOdbcRowImage& row);
  // The statement whose executions the row array queues: the insert itself,
  // or the cursor update of a select.
  SQLHSTMT QueuedStatement() const { return m_access == TQ_ACCESS_SELECT ? m_hUpdate : m_hstmt; }

  // Prefixes "[ODBC, AccessDef]" and hands the text to the session.
  void SetNativeErrorText(const char* text) override;
  using CTQDILObject::SetNativeErrorText;

  // Builds and prepares the keyed or positioned delete of a select's current row.
  TQLong ConstructCursorDelete();
  // Reads incremental columns back after an insert or update.
  TQLong FetchReturnFields();

  SQLHSTMT GetStatementHandle() const { return m_hstmt; }
  // Called by the database: its connection closes, so the statements go
  // first (a later use reports that there is no statement); or the database
  // itself goes, so it is not told of this definition's end.
  void FreeStatements();
  void ForgetDatabase() { m_statementDb = nullptr; }
  SQLHSTMT GetUpdateStmtHandle() const { return m_hUpdate; }
  SQLHSTMT GetDeleteStmtHandle() const { return m_hDelete; }
  SQLHSTMT GetReturnSelectStmtHandle() const { return m_hReturn; }
  bool bIsClosed() const { return m_closed != 0; }
  void GetCursorUpdateStmt(std::string& out) const { out = m_cursorUpdate; }
  void GetCursorDeleteStmt(std::string& out) const { out = m_cursorDelete; }
  void GetReturnSelectStmt(std::string& out) const { out = m_returnSelect; }
  const std::string& GetCursorUpdateStmt() const { return m_cursorUpdate; }
  const std::string& GetCursorDeleteStmt() const { return m_cursorDelete; }
  const std::string& GetReturnSelectStmt() const { return m_returnSelect; }
  const std::string& GetCursorName() const { return m_cursorName; }
  TQLong GetNextLongDataIndex() const { return m_nextLongData; }
  void SetNextLongDataIndex(TQLong i) { m_nextLongData = i; }
  TQLong GetParamIndex() const { return m_paramIndex; }
  void SetParamIndex(TQLong i) { m_paramIndex = i; }
  bool bGetNeedData() const { return m_needData != 0; }
  void SetNeedData(TQLong flag) { m_needData = flag; }

  // Rows the last insert, update or delete touched; -1 when the data source
  // cannot tell or nothing ran yet. GetRowCount gives the same count unsigned.
  long GetLastRowCount() const override { return static_cast<long>(m_lastRowCount); }
  void SetLastRowCount(SQLLEN count) {
    m_lastRowCount = count;
    SetRowCount(static_cast<unsigned>(count));
  }

  // Column of the result set that holds column-list entry i (1-based), as
  // written into the select; 0 when the entry is not selected.
  SQLUSMALLINT ResultColumnOf(unsigned index) const;
  // True when the table column of a field is a long column (read and
  // written in pieces).
  bool IsLongColumn(const CTQField* field);
  // Whether the cursor statements of a select carry a row condition; a
  // select without one has no cursor update or delete.
  bool HasCursorRowCondition() const { return m_cursorRowCondition; }
  const std::string& CursorStatementError() const { return m_cursorError; }
  // Long parameter values are gathered piece by piece and the statement runs
  // once the last of them is complete, with every value bound whole: the
  // data sources differ too much in how they take values in pieces at
  // execution time. Until then the statement waits for data.
  bool AwaitingData() const { return m_pendingStmt != SQL_NULL_HSTMT; }
  bool HasLongParameters(SQLHSTMT stmt) const;
  // Starts waiting for the long values of a statement; positioned statements
  // run their text directly.
  void BeginLongValues(SQLHSTMT stmt, const std::string& directText);
  // Adds one piece to the value of the parameter waited for.
  void PutLongPiece(const CTQField* field);
  void TakeBoundPiece();
  // Ends the value waited for (the field's whole buffer when no piece came)
  // and moves to the next; after the last one the statement runs. Returns
  // SQL_NEED_DATA while values remain, else the result of the execution.
  SQLRETURN FinishLongValue();
  // Drops the values gathered; the statement does not run.
  void CancelLongValues();
  SQLHSTMT PendingStatement() const { return m_pendingStmt; }

  CTQDatabaseODBC* GetODBCDatabase() const;
  CTQTableODBC* GetODBCTable() const { return m_tableODBC; }
  const tagDBPropertyDef& Capabilities() const;
  // A text-file data source keeps no prepared statement across rows: its
  // cursor update and delete are prepared anew for every row.
  bool PreparesCursorWritesPerRow() const { return Capabilities().dbmsName.find("TEXT") != std::string::npos; }

  // Error routines: the diagnostics of a statement with its text, or one
  // of the driver's own messages.
  void SetError(SQLHSTMT stmt, const std::string& statement);
  void SetDriverError(const std::string& text);

 private:
  friend class CTQRecordSetODBC;

  // Statement builders by access type.
  TQLong ProcessInsert();
  TQLong ProcessSelect();
  TQLong ProcessUpdate(SQLHSTMT stmt, bool cursorForm, std::string& text);
  TQLong ProcessDelete(SQLHSTMT stmt, bool cursorForm, std::string& text);
  TQLong ProcessSP();
  TQLong CheckUpdateOrDelete();
  TQLong CheckForReturnValues();

  // Appends the names of the column-list fields of a role (mode 2: only
  // incremental columns); positions receives their column-list indexes.
  // -1 when a name is not a column of the table.
  TQLong AppendFieldNames(std::string& text, TQInOut role, int mode, std::vector<int>& positions);
  // The condition: mode 1 the definition's own search, mode 3 the key terms
  // of the fields of a role.
  TQLong ConstructSearchPredicate(std::string& text, int mode, TQInOut keyRole = TQ_INOUT_OUT);
  std::string ConstructOrderBy();
  TQLong WalkPredicateTree(const CTQNode* node, std::string& out);
  // The first field per key position among the column-list fields of a role.
  std::vector<CTQField*> KeyFields(TQInOut role);

  // A select with a row limit is read whole rather than through a server
  // cursor (see CTQDatabaseODBC::DeclaresServerCursors): the database for
  // which the cursors are turned off while it is prepared and run, or null.
  CTQDatabaseODBC* ReadsWholeOn() const;
  // Makes the call (a prepare or run of such a select) with those cursors off.
  SQLRETURN ReadingWhole(const std::function<SQLRETURN()>& call) const;

  TQLong BindColumns(SQLHSTMT stmt, int mode, const std::vector<int>& positions);
  TQLong BindParameters(SQLHSTMT stmt, const std::vector<CTQField*>& fields, const std::vector<int>& tokens,
                        SQLUSMALLINT first);
  TQLong BindSearchParameters(SQLHSTMT stmt, SQLUSMALLINT first);
  TQLong BindListParameters(SQLHSTMT stmt, const std::vector<int>& positions, SQLUSMALLINT first);
  void GetSQLStmtForHandle(std::string& text, SQLHSTMT stmt) const;
  void SetCursorName(const std::string& name);
  std::string QuoteChar() const;
  void ResetBuiltStatements();

  // Look-up batches: whether this definition can take them, its key
  // fields, the statement that finds many keys at once, the keys queued
  // and the rows found for them.
  bool LookupBatchUsable();
  // Answers this execution from the batch when its key was queued.
  bool AnswerFromLookupBatch();
  TQLong FetchLookupChunk(std::size_t first, std::size_t count);
  void FreeLookupBatch();
  struct LookupBatch {
    bool checked = false;
    bool usable = false;
    // A queued key found in no row has none (keys compared as integers);
    // a text key may match by the data source's own rules, so it is then
    // looked up alone.
    bool absentIsFinal = false;
    int resultKeyField = -1;  // the column-list field reading the key back
    std::string text;
    std::vector<int> positions;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLSMALLINT keyCType = 0, keySqlType = 0;
    SQLULEN keySize = 0;
    std::size_t keyElement = 0;
    std::vector<char> keyValues;
    std::vector<SQLLEN> keyIndicators;
    std::vector<std::string> toFetch;  // values of the keys queued since the last fetch
    std::set<std::string> queued;      // keys queued and not yet answered
    std::map<std::string, TQOdbcRowImage> rows;
    std::size_t bytes = 0;  // of the rows kept
  };
  LookupBatch m_batch;
  enum class Served { None, Row, Absent, Handed };
  Served m_served = Served::None;
  TQOdbcRowImage m_servedRow;

  SQLHSTMT m_hstmt = SQL_NULL_HSTMT;
  CTQDatabaseODBC* m_statementDb = nullptr;  // the database whose connection the statements belong to
  SQLHSTMT m_hUpdate = SQL_NULL_HSTMT;
  SQLHSTMT m_hDelete = SQL_NULL_HSTMT;
  SQLHSTMT m_hReturn = SQL_NULL_HSTMT;
  TQAccessType m_access;
  CTQTableODBC* m_tableODBC = nullptr;
  TQLong m_prepared = 0;
  TQLong m_closed = 1;
  std::string m_cursorUpdate;
  std::string m_cursorDelete;
  std::string m_returnSelect;
  std::string m_cursorName;
  std::string m_walked;
  TQLong m_nextLongData = -1;
  TQLong m_paramIndex = 0;
  TQLong m_commit = 1;  // every statement runs in automatic commit mode
  TQLong m_needData = 0;
  struct LongParameter {
    SQLUSMALLINT number;
    int fieldIndex;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    SQLULEN size;
    SQLSMALLINT digits;
  };
  std::map<SQLHSTMT, std::vector<LongParameter>> m_longParameters;
  SQLHSTMT m_pendingStmt = SQL_NULL_HSTMT;
  std::string m_pendingDirectText;
  std::size_t m_currentLong = 0;
  std::vector<std::string> m_longValues;
  std::vector<int> m_longPieces;
  std::vector<bool> m_longNull;
  std::vector<SQLLEN> m_longIndicators;
  struct LongBinding {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    const void* data = nullptr;
    SQLULEN size = 0;
    SQLLEN bufferLength = 0;
    bool operator==(const LongBinding&) const = default;
  };
  std::vector<LongBinding> m_longBound;
  std::vector<SQLUSMALLINT> m_resultColumns;
  bool m_cursorRowCondition = false;
  std::string m_cursorError;
  int m_walkIndex = -1;
  bool m_textBuilt = false;
  SQLLEN m_lastRowCount = -1;

  // Row arrays. Each parameter of the insert (or of the select's cursor
  // update, its key last) as it was bound, the
  // queued values of every row (one store, an offset and a length or
  // SQL_NULL_DATA per value) and the column-wise arrays built from them.
  struct ArrayParameter {
    SQLUSMALLINT number;
    int fieldIndex;
    int longIndex;  // index among the long parameters, or -1
    SQLSMALLINT cType;
    SQLSMALLINT sqlType;
    SQLULEN size;
    SQLSMALLINT digits;
  };
  struct QueuedValue {
    std::size_t offset;
    SQLLEN length;
  };
  // The rows of one array: every value in one store.
  struct RowQueue {
    std::string data;
    std::vector<QueuedValue> values;
    unsigned rows = 0;
    void Clear() {
      data.clear();
      values.clear();
      rows = 0;
    }
  };
  // Copies the values of the row being written into the queue (or another array).
  void QueueCurrentRow() { QueueCurrentRow(m_queue); }
  void QueueCurrentRow(RowQueue& q);
  // The column-wise buffers rows of an array are bound from: one per
  // parameter, an element per row, of the column's widest value.
  struct ArrayColumns {
    std::vector<std::vector<char>> buffers;
    std::vector<std::vector<SQLLEN>> indicators;
    std::vector<std::size_t> elements;
  };
  // Copies the values of rows first .. first + count - 1 of an array into
  // column-wise buffers.
  void FillQueuedColumns(const RowQueue& q, unsigned first, unsigned count, ArrayColumns& into);
  SQLULEN ArrayColumnSize(std::size_t param, const ArrayColumns& columns) const;
  // Binds rows first .. first + count - 1 of an array to the array statement.
  TQLong BindQueuedRows(const RowQueue& q, unsigned first, unsigned count);
  // Writes rows of an array through the parameter arrays, or through one
  // insert of several rows; true when every row went in cleanly.
  bool WriteArrayRows(const RowQueue& q, unsigned first, unsigned count);
  bool WriteMultiRow(SQLHSTMT stmt, const RowQueue& q, unsigned first, unsigned rows);
  // The whole array in one transaction; the one row alone; a row's values
  // back into the fields.
  TQLong WriteRows(const RowQueue& q);
  TQLong WriteRowsByInsert(const RowQueue& q, CTQDatabaseODBC* db);
  TQLong WriteRow(const RowQueue& q, unsigned row);
  TQLong LoadRow(const RowQueue& q, unsigned row);
  // Rows one insert statement takes on this data source (a power of two),
  // 0 when it takes one row only; and the prepared insert of that many rows.
  unsigned MultiRowLimit() const;
  // Allocates and prepares the statement the arrays are written through.
  TQLong PrepareArrayStatement(const std::string& text);
  // The prepared statement of `rows` rows: the insert of several rows, or
  // the update of several rows (see MultiRowUpdateText).
  SQLHSTMT MultiRowStatement(unsigned rows);
  std::string MultiRowInsertText(unsigned rows) const;
  // Binds rows first .. first + rows - 1 of an array, row after row, to the
  // markers of a statement of several rows.
  bool BindMultiRow(SQLHSTMT stmt, const RowQueue& q, unsigned first, unsigned rows, ArrayColumns& columns);
  void FreeMultiRowStatements();
  struct MultiRowInsert {
    unsigned rows;
    SQLHSTMT stmt;
  };
  std::vector<MultiRowInsert> m_multiRow;
  // The prepared insert of a whole array of `rows` rows (a few sizes kept).
  SQLHSTMT WholeArrayStatement(unsigned rows);
  std::vector<MultiRowInsert> m_wholeArray;
  // Update arrays (odbcupdatearray.cpp): the cursor update's queue is
  // written through parameter arrays, or row by row inside the array's
  // transaction where the data source refuses them.
  TQLong BeginUpdateArray(unsigned capacity);
  TQLong WriteUpdateRows(const RowQueue& q);
  TQLong WriteUpdateRow(const RowQueue& q, unsigned row);
  // Executes rows first .. first + count - 1 of the queue on the array
  // statement; true when each ran cleanly and all of them together updated
  // exactly one row each.
  bool ExecuteQueuedUpdates(const RowQueue& q, unsigned first, unsigned count);
  // Whether each of the `sets` parameter sets of the last execution of the
  // array statement updated exactly one row. A data source that counts only
  // the whole array tells that of one set alone.
  bool EachSetUpdatedOneRow(unsigned sets);
  // Updates of several rows in one statement, where the data source takes
  // an update joined to a list of rows of values (odbcmultirowupdate.cpp):
  // the rows one such statement takes at most (0: none), the rows of the
  // statement that writes `rows` of them, its text, and the writing of rows
  // first .. first + rows - 1 through a statement of `size` rows, true when
  // each of them updated exactly one row.
  unsigned MultiRowUpdateLimit();
  unsigned MultiRowUpdateSize(unsigned rows) const;
  // The statements `rows` queued rows go through: rows and size of each
  // (none where the data source takes no such statement).
  std::vector<std::pair<unsigned, unsigned>> MultiRowUpdateChunks(unsigned rows) const;
  // The native type name of the column a parameter writes ("" if none).
  std::string ParameterColumnType(const ArrayParameter& p);
  std::string MultiRowUpdateText(unsigned rows);
  bool WriteMultiRowUpdate(SQLHSTMT stmt, const RowQueue& q, unsigned first, unsigned rows, unsigned size,
                           ArrayColumns& columns);
  SQLLEN m_noValue = SQL_NULL_DATA;  // the values of the rows that fill a statement
  // Selects run with their parameters' values written into their text
  // (odbcliteralselect.cpp): whether this one does, its text so, and its
  // execution either way; m_hQuote writes the values as literals, and
  // m_literalText tells that the statement holds such a text.
  bool StreamsWithLiterals() const;
  std::optional<std::string> TextWithLiterals();
  SQLRETURN ExecuteSelect();
  SQLHSTMT m_hQuote = SQL_NULL_HSTMT;
  bool m_literalText = false;
  // Update arrays written on a connection of their own (odbcupdatewriter.cpp):
  // an array handed off is written there while the look-ups of the next
  // documents go on on this definition's connection. Until its write has
  // finished, only the writing thread touches the writer and the handed rows.
  struct UpdateWriter {
    std::unique_ptr<CTQDatabaseODBC> db;
    // The statements the handed array is written through (rows and
    // statement size per statement), their texts by size, written on the
    // pass's thread, and those prepared on the writer's connection.
    std::vector<std::pair<unsigned, unsigned>> chunks;
    std::map<unsigned, std::string> texts;
    std::map<unsigned, SQLHSTMT> statements;
    ArrayColumns columns;
    bool refused = false;  // a statement was refused: no array goes there again
    ~UpdateWriter();
  };
  TQLong HandOffUpdates();
  TQLong WriteHandedUpdates();
  void CloseUpdateWriter() { m_writer.reset(); }
  std::unique_ptr<UpdateWriter> m_writer;
  bool m_writerUnavailable = false;  // the second connection could not be opened
  // The text the array statement runs: the insert, or the cursor update.
  const std::string& ArrayStatementText() const { return m_access == TQ_ACCESS_SELECT ? m_cursorUpdate : GetSQL(); }
  // Insert arrays into PostgreSQL written by COPY on a libpq connection of
  // their own (odbcpgcopy.cpp): opened when an array begins, where the
  // connection can be proven to reach the same table with the same session
  // settings and every column's value can be written as COPY text. An
  // array COPY does not take goes the ways above.
  void BeginCopy();
  void CloseCopy();
  // Copied: every row of the array is committed. NoText: some value has
  // no COPY text, nothing was sent. Refused: the server or the connection
  // refused it, nothing is committed.
  enum class CopyResult { Copied, NoText, Refused };
  CopyResult WriteByCopy(const RowQueue& q);
  // Appends one row of the array as a line of COPY text; false when a
  // value has no COPY text that means what the driver's insert means.
  bool AppendCopyRow(const RowQueue& q, unsigned row, std::string& out) const;
  // Whether the text of a value of this C type means the same to a column
  // of this type as the driver's insert of the value does.
  static bool CopiesAs(SQLSMALLINT cType, const std::string& columnType);
  std::string m_copyTarget;  // the insert's table and column list, as quoted there
  std::unique_ptr<TQPgCopyConnection> m_copy;
  std::string m_copyStatement;
  std::string m_copyData;  // the text of the array being written, its storage kept
  bool m_paramArraysRefused = false;
  bool m_rowCountPerSet = false;  // the data source counts per parameter set, one result each
  unsigned m_multiRowLimit = 0;
  // Arrays one statement holds go as that statement alone, outside a
  // transaction (SQLite; see odbcrowarray.cpp).
  bool m_wholeArrays = false;
  std::vector<ArrayParameter> m_arrayParameters;
  bool m_rowArray = false;
  unsigned m_arrayCapacity = 0;
  // The rows being queued, and the array handed off to be written while
  // the next one is queued (only the writes touch it until they finish).
  RowQueue m_queue;
  RowQueue m_handed;
  RowQueue m_kept;  // one row: the values KeepCurrentRow found in the buffers
  SQLHSTMT m_hArray = SQL_NULL_HSTMT;
  ArrayColumns m_arrayColumns;
  std::vector<SQLUSMALLINT> m_arrayStatus;
  SQLULEN m_arrayProcessed = 0;
  // the SQL text is this definition's own
};
