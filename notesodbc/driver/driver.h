// The driver's records: environments, connections and statements, their error
// lists, the Notes working context, and the registry of live handles. Every
// entry point runs under one process-wide recursive lock (Entry), checks its
// handle against the registry before touching it, and lets no exception out.
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "notesodbc/engine/catalog.h"
#include "notesodbc/engine/optimizer.h"
#include "notesodbc/engine/parsetree.h"


namespace tqnsql {

// A Notes database handle (the Notes layer's DBHANDLE).
using NotesDb = uint32_t;

struct EnvRecord;
struct DbcRecord;
struct StmtRecord;
struct ScanState;
struct SelectRun;
class KeptScans;
class KeptViews;

// One posted error: the SQLSTATE, the string-table id, the native code and the
// full text with its prefix (at most 511 characters).
struct ErrorRecord {
  std::string sqlState;
  int32_t native = 1;
  uint16_t messageId = 0;
  std::string text;
};

// The errors of the latest call on one handle, oldest first; SQLError hands
// them out in order and never removes them.
struct ErrorList {
  std::vector<ErrorRecord> records;
  size_t returned = 0;
  void Reset() { records.clear(); returned = 0; }
};

// The working context and last failure of one Notes operation.
struct IsamContext {
  DbcRecord* connection = nullptr;
  NotesDb database = 0;      // the data database: documents are read and written here
  NotesDb viewDatabase = 0;  // where the views that scans open live; 0: the data database
  ScanState* currentScan = nullptr;  // the scan a Notes operation works on, when any
  uint16_t errorCode = 0;
  std::string errorText;
  bool errorPresent = false;
  bool errorFlagged = false;  // the failure ends the running statement
};

struct EnvRecord {
  std::vector<DbcRecord*> connections;  // allocated and connected ones; a disconnected one leaves the list
  DbcRecord* current = nullptr;
  int openConnections = 0;
  bool notesStarted = false;  // this environment holds one start of the Notes runtime
  ErrorList errors;
};

// The default of the data-source key SortMemoryKB.
constexpr long kDefaultSortMemoryKb = 65536;

// The data source's limits, read at each connect and corrected to their ranges.
struct DsnLimits {
  uint16_t maxSubquery = 10, maxStmtLen = 1024, maxRels = 30, maxVarcharLen = 254, maxLongVarcharLen = 512;
  uint32_t keepTempIdx = 0;
  // Kilobytes of rows a GROUP BY or ORDER BY sorts in memory before it moves
  // them into a temporary table of the scratch database (0: always a table).
  // A table costs a document write per row, so the default holds a few
  // hundred thousand rows of a typical select list in memory.
  uint32_t sortMemoryKb = kDefaultSortMemoryKb;
};

struct DbcRecord {
  EnvRecord* env = nullptr;
  bool listed = false;  // in the environment's list (from allocation or connect to disconnect)
  std::string dataSource;  // at most 32 characters
  std::string server;      // at most 64; empty or "local" for a local database
  std::string database;    // at most 144
  std::string title;       // first 31 characters of the database title
  NotesDb notesDb = 0;
  bool connected = false;
  ErrorList errors;
  std::vector<StmtRecord*> statements;  // in allocation order
  StmtRecord* currentStmt = nullptr;
  DsnLimits limits;
  // Temporary index views this connection kept (KeepTempIdx), deleted at disconnect.
  std::vector<std::string> keptTempViews;
  Catalog catalog;
  uint32_t lastDesignTime[2] = {0, 0};  // the design-change mark, a Notes time value
};

// One column of a result set, as the describe functions report it.
struct ResultColumn {
  std::string name, tableName, typeName;
  int16_t sqlType = SQL_VARCHAR;
  int32_t length = 0, precision = 0, displaySize = 0;
  int16_t scale = 0;
  bool nullable = true, isUnsigned = false, caseSensitive = true;
  bool updatable = false;
  int16_t searchable = 0;
  uint32_t node = 0xFFFFFFFF;  // the select item of a prepared statement's column
};

// One bound parameter. The records form a chain in bind order (nextHandle);
// while the chain is locked (LockParams) next links the same records for a
// walk, and SortParams may reorder them.
struct ParamRecord {
  uint16_t number = 0;
  int16_t cType = 0, sqlType = 0, precision = 0, scale = 0;
  const char* valueText = nullptr;  // the converted value the engine reads; null for NULL or before execution
  SQLPOINTER valuePointer = nullptr;
  int32_t length = SQL_NTS;
  SQLLEN* indicator = nullptr;
  uint16_t dataSupplied = 0;
  // Owns the text valueText points at, from one conversion to the next.
  std::string valueStore;
  // The pieces SQLPutData gathered for a character value; valuePointer points
  // at its data while it is supplied.
  std::string gathered;
  bool nullSupplied = false;  // SQLPutData said the value is NULL
  ParamRecord* nextHandle = nullptr;
  ParamRecord* next = nullptr;
};

// One cell of a result row: a text, or a number for the integer columns.
struct Cell {
  bool null = true;
  bool isNumber = false;
  int32_t number = 0;
  std::string text;
  static Cell Null() { return {}; }
  static Cell Text(std::string t) { return {false, false, 0, std::move(t)}; }
  static Cell Int(int32_t v) { return {false, true, v, {}}; }
};

struct ColumnBinding {
  SQLSMALLINT cType = 0;
  SQLPOINTER buffer = nullptr;
  SQLLEN bufferLength = 0;
  SQLLEN* indicator = nullptr;
};

struct StmtRecord {
  DbcRecord* dbc = nullptr;
  std::string cursorName;  // at most 32 characters
  bool cursorOpen = false;
  bool onRow = false;
  bool catalogResult = false;
  int16_t statementKind = -1;
  uint16_t rootNode = 0xFFFF;
  int16_t currentRow = -1;
  uint32_t options[3] = {0, 1, 0};
  bool columnsBound = false;
  // The result of a catalog function: its columns, its rows and, per column,
  // the binding and how far SQLGetData has read the current row's cell.
  std::vector<ResultColumn> columns;
  std::vector<std::vector<Cell>> rows;
  std::vector<ColumnBinding> bindings;
  std::vector<size_t> readOffsets;
  std::vector<bool> readDone;
  // The last-read column mark: columns below it are not read again this row.
  size_t readMark = 0;
  IsamContext isam;
  ErrorList errors;

  // ---- a prepared statement: its text (";" appended), its tree, and what
  // the constrainer left for the later phases and the fetch routines
  std::string text;
  ParseTree tree;
  StatementPlan plan;  // the access plans of a prepared data statement
  char relationType = ' ';
  uint16_t paramMarkers = 0, selectItemCount = 0;
  uint32_t constrainFlags = 0, byNoteId = 0, descendingNoteId = 0, correlated = 0;
  bool designJustRead = false;  // SQLExecDirect executes what it has just prepared
  std::string cursorTable;
  bool cursorUpdatable = false, hasForUpdateOf = false;
  std::vector<std::string> forUpdateColumns;
  uint16_t hiddenNoteIdColumn = 0;  // 0 none; else the column after the visible ones
  // The row query of an UPDATE: its select items are the SET values, and
  // their markers are bound like the statement's other parameters.
  bool setValueQuery = false;
  ResultColumn hiddenNoteId;
  int32_t currentNoteId = 0;
  // The note id of each row in rows, from the hidden NoteID column of an
  // updatable cursor (empty otherwise); SQLFetch makes it currentNoteId.
  std::vector<int32_t> rowNoteIds;
  SQLLEN currentNoteIdLength = 0;
  StmtRecord* cursorStatement = nullptr;
  unsigned cursorNumber = 0;  // names the statement's default cursor

  // ---- bound parameters
  std::vector<std::unique_ptr<ParamRecord>> paramStore;  // owns the records
  ParamRecord* firstParam = nullptr;        // the chain's first record
  ParamRecord* firstParamLocked = nullptr;  // the same while the chain is locked
  uint16_t paramCount = 0;
  int dataAtExecution = 0;

  // ---- execution of a data statement
  int32_t rowsProduced = 0;     // the documents the last INSERT, UPDATE or DELETE wrote
  // Views the SELECT's scans read, kept open across executions while the
  // database does not change; dropped when the statement is prepared again
  // (declared before select, whose run refers to it)
  std::shared_ptr<KeptViews> keptViews;
  // ---- a SELECT being executed: its rows come batch by batch into rows
  std::shared_ptr<SelectRun> select;
  // The scans its SELECT keeps between executions while no note changes.
  std::shared_ptr<KeptScans> keptScans;
  bool rowsCounted = false;     // rowsProduced answers SQLRowCount
  uint32_t lastInsertNoteId = 0;
  std::string lastInsertTable;
};

// ---- the registry of live handles
bool ValidEnv(void* h);
bool ValidDbc(void* h);
bool ValidStmt(void* h);
void RegisterEnv(EnvRecord* e);
void RegisterDbc(DbcRecord* d);
void RegisterStmt(StmtRecord* s);
void UnregisterEnv(EnvRecord* e);
void UnregisterDbc(DbcRecord* d);
void UnregisterStmt(StmtRecord* s);

// The one lock every entry point holds while it runs.
std::recursive_mutex& DriverLock();

// Runs an entry point's body under the lock; an escaping exception becomes
// SQL_ERROR (with 61441 "Insufficient memory" for an allocation failure, posted
// by the caller's list when one is given).
template <typename F>
SQLRETURN Entry(ErrorList* list, F&& body) noexcept;

// ---- messages and errors
// The string-table entry id ("" when the table has none).
const std::string& LoadResString(unsigned id);
// Appends a record to the statement's list, else the connection's, else the
// environment's; nothing when all three are null.
void PostError(EnvRecord* env, DbcRecord* dbc, StmtRecord* stmt, int32_t native, unsigned messageId,
               const std::string& argument = "");
void PostTo(ErrorList& list, int32_t native, unsigned messageId, const std::string& argument = "");

// ---- settings of the data-source section in ODBC.INI
std::string GetSetting(const std::string& section, const std::string& key, const std::string& def, size_t max);
// The key's integer value; the default when the text is empty. A number that
// does not fit 32 bits is taken as the largest (or smallest) one.
long GetIntSetting(const std::string& section, const std::string& key, long def);

// ---- strings
// Length of an ODBC string argument: SQL_NTS counts to the terminator.
size_t ArgLength(const SQLCHAR* s, SQLINTEGER len);
std::string ArgString(const SQLCHAR* s, SQLINTEGER len, size_t cut = SIZE_MAX);

// ---- the Notes side of a connection
bool NotesStart();
void NotesEnd();
int IsamOpenDatabase(IsamContext& ctx, const std::string& server, const std::string& path, NotesDb* db);
int IsamCloseDatabase(NotesDb db);
std::string IsamDatabaseTitle(NotesDb db);
int IsamListServers(IsamContext& ctx, std::string* list);
// The connect prompt of the setup library over the caller's window, with the
// server and database given (filled with the chosen ones on OK): 1 OK, 0
// cancelled, -1 cannot be shown (no window, no library, no display).
int ShowConnectPrompt(void* window, DbcRecord* dbc, std::string* server, std::string* database);
int IsamListDatabases(IsamContext& ctx, const std::string& server, std::string* list);
void IsamNotesError(IsamContext& ctx, uint16_t status);
void IsamDriverError(IsamContext& ctx, unsigned messageId);

// ---- design reading: mode 0 registers the design at connect, 3 reads the
// columns of one relation (its catalog index), 4 those of every form.
int IsamLoadDesign(DbcRecord* dbc, int relation, int mode);

// ---- a running SELECT (execute.cpp): the next batch of its rows into the
// statement's rows (false, with the error posted, on failure; no rows when
// the result has ended), and its end when the statement is closed.
bool FetchSelectBatch(StmtRecord* s);
// The abbreviated name of the Notes user the process runs as; empty when Notes cannot say.
std::string IsamGetUserName();
void CloseSelect(StmtRecord* s);
// Closes the scans a prepared SELECT kept between executions.
void DropKeptScans(StmtRecord* s);
// ---- the statements that change documents (execute_changes.cpp): searched
// and positioned UPDATE and DELETE, INSERT ... SELECT. Each sets the rows
// produced to the documents it changed, also when it fails part way.
SQLRETURN RunUpdate(StmtRecord* s);
SQLRETURN RunDelete(StmtRecord* s);
SQLRETURN RunInsertSelect(StmtRecord* s);
// The relation of that name, its columns read from the design when they are
// not yet: 1 found (its catalog index in *index), 0 none, -1 its design could
// not be read, which fails the statement that names it.
int CatFindRelation(DbcRecord* dbc, const std::string& name, int* index);

// The documents of a form, a view or the universal relation (its catalog
// index), counted through Notes; false when they cannot be counted.
bool IsamCountRows(DbcRecord* dbc, int relation, uint32_t* count);

// ---- internal forms of the entries that other entries call (never through
// the exported names, which the driver manager's own symbols would interpose)
SQLRETURN FreeStmtInternal(StmtRecord* s, SQLUSMALLINT option);
// The C types results convert to, and those refused as not capable.
bool KnownResultCType(SQLSMALLINT cType);
bool NotCapableResultCType(SQLSMALLINT cType);
// One cell of the current row into the caller's buffer (result_convert.cpp).
SQLRETURN ConvertResultCell(StmtRecord* s, size_t col, SQLSMALLINT cType, SQLPOINTER buf, SQLLEN max, SQLLEN* ind);
// Drops a statement's result rows and column records.
void ResultFree(StmtRecord* s);
// The planning phase of a prepared DELETE, INSERT, SELECT or UPDATE.
SQLRETURN PlanPreparedStatement(StmtRecord* s);
// SQLPrepare with its guard: the preparation's result, its error posted.
SQLRETURN PrepareInternal(StmtRecord* s, const SQLCHAR* text, SQLINTEGER length);
// Leaves the statement unprepared: no tree, no parameter markers, no cursor.
void StmtUnprepare(StmtRecord* s);

// ---- the chain of bound parameters
void LockParams(StmtRecord* s);
void UnlockParams(StmtRecord* s);
// Orders the chain by ascending parameter number; the chain must be locked.
void SortParams(StmtRecord* s);
// The value text of the parameter a marker's level (its negated number) names;
// null when the level is not negative or no record has that number.
const char* FindParamValue(StmtRecord* s, int16_t level);
// Drops every parameter record (SQL_RESET_PARAMS).
void FreeParams(StmtRecord* s);
// Frees the converted value texts of every parameter record.
void FreeParamTexts(StmtRecord* s);
// Ends data at execution: no parameter waits for data, and the character
// data gathered by SQLPutData is discarded.
void ResetDataAtExecution(StmtRecord* s);

// Inside a catch block: posts the statement's one error record for the
// exception being handled (a failed phase's message, 61441 when memory ran
// out, 61665 for anything else), unless an earlier one is there already.
void PostCaughtFailure(StmtRecord* s) noexcept;

template <typename F>
SQLRETURN Entry(ErrorList* list, F&& body) noexcept {
  try {
    std::lock_guard<std::recursive_mutex> lock(DriverLock());
    try {
      return body();
    } catch (const std::bad_alloc&) {
      if (list) PostTo(*list, 1, 61441);
      return SQL_ERROR;
    } catch (...) {
      if (list) PostTo(*list, 1, 61441);
      return SQL_ERROR;
    }
  } catch (...) {
    return SQL_ERROR;
  }
}

}  // namespace tqnsql
