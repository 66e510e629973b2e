// Update arrays of the ODBC access definition: the keyed cursor updates of
// a select, queued by CursorUpdate (and the completion of their long
// values) instead of run, are written together in one transaction through
// parameter arrays on the prepared update. A data source that commits per
// statement then commits once per array, and one that sends parameter sets
// in batches needs a few round trips for the whole array. Each update must
// find exactly its own row: an array that failed, or one of whose updates
// touched no row or several, is rolled back whole, and each row can then be
// written alone for its own diagnostics and row count. Where the data
// source counts only the whole array's rows, the updates run one after
// another in the array's transaction, each counted. Where it takes an
// update of several rows in one statement (odbcmultirowupdate.cpp), the
// array goes through such statements.
#include <algorithm>

#include "drivers/odbc/odbcaccessdef.h"
#include "drivers/odbc/odbcdatabase.h"
#include "drivers/odbc/odbcerror.h"
#include "foundation/ctqutils/tqresult.h"

namespace {

// The mark BindQueuedRows leaves in the status of a row that a driver
// keeping no status per row never touches.
constexpr SQLUSMALLINT kNoStatus = 0xFFFF;

}  // namespace

TQLong CTQAccessDefODBC::BeginUpdateArray(unsigned capacity) {
  if (GetAccessDefType() != TQ_ACCESSDEF_STATEMENT || capacity < 2) return TQ_NOT_SUPPORTED;
  if (!m_prepared) {
    TQLong rc = PrepareSQL();
    if (rc != TQ_SUCCESS) return rc;
  }
  // A positioned update needs its row under the cursor when it runs, values
  // read back need the row written at once, and a data source that prepares
  // the update anew for every row has no prepared update to give arrays to.
  if (!m_hUpdate || m_cursorUpdate.find(" CURRENT OF ") != std::string::npos || m_hReturn ||
      m_arrayParameters.empty() || PreparesCursorWritesPerRow())
    return TQ_NOT_SUPPORTED;
  for (const ArrayParameter& p : m_arrayParameters)
    if (p.fieldIndex < 0) return TQ_NOT_SUPPORTED;
  // The array's transaction would end the caller's.
  CTQDatabaseODBC* db = GetODBCDatabase();
  if (!db || db->InTransaction()) return TQ_NOT_SUPPORTED;
  if (!m_hArray) {
    if (TQLong rc = PrepareArrayStatement(m_cursorUpdate); rc != TQ_SUCCESS) return rc;
    SQLUINTEGER counts = 0;
    m_rowCountPerSet = OdbcOk(SQLGetInfo(db->Gethdbc(), SQL_PARAM_ARRAY_ROW_COUNTS, &counts, sizeof counts, nullptr)) &&
                       counts == SQL_PARC_BATCH;
    m_paramArraysRefused = false;
    m_multiRowLimit = MultiRowUpdateLimit();
  }
  m_rowArray = true;
  m_arrayCapacity = capacity;
  ClearRowArray();
  return TQ_SUCCESS;
}

bool CTQAccessDefODBC::EachSetUpdatedOneRow(unsigned sets) {
  // A data source that counts per parameter set gives one result per set,
  // each of which must be one row: in a total, a key that found no row and
  // one that found two would add up to the right count.
  unsigned counted = 0;
  do {
    SQLLEN count = -1;
    if (!OdbcOk(SQLRowCount(m_hArray, &count)) || count != 1) return false;
    ++counted;
  } while (m_rowCountPerSet && OdbcOk(SQLMoreResults(m_hArray)));
  return counted == sets;
}

bool CTQAccessDefODBC::ExecuteQueuedUpdates(const RowQueue& q, unsigned first, unsigned count) {
  const TQLong bound = BindQueuedRows(q, first, count);
  if (bound == TQ_NOT_SUPPORTED) m_paramArraysRefused = true;
  if (bound != TQ_SUCCESS) return false;
  m_arrayProcessed = 0;
  SQLRETURN executed = SQLExecute(m_hArray);
  // A warning is some row's to report. A driver may leave the count of
  // sets processed alone when it runs one set.
  bool clean = executed == SQL_SUCCESS && (m_arrayProcessed == count || (count == 1 && m_arrayProcessed == 0));
  for (unsigned r = 0; clean && r < count; ++r)
    clean = m_arrayStatus[r] == SQL_PARAM_SUCCESS || m_arrayStatus[r] == kNoStatus;
  // A key that matched no row, or several, is found in the counts: the rows
  // then go alone, each with its own count.
  clean = clean && EachSetUpdatedOneRow(count);
  SQLFreeStmt(m_hArray, SQL_CLOSE);
  return clean;
}

TQLong CTQAccessDefODBC::WriteUpdateRows(const RowQueue& q) {
  if (q.rows == 0) return TQ_SUCCESS;
  CTQDatabaseODBC* db = GetODBCDatabase();
  if (!db || db->BeginTransaction() != TQ_SUCCESS) return TQ_FAILURE;
  bool clean = true;
  unsigned first = 0;
  // Statements of several rows where the data source takes them; what is
  // left goes through the parameter arrays.
  for (const auto& [rows, size] : MultiRowUpdateChunks(q.rows)) {
    SQLHSTMT stmt = MultiRowStatement(size);
    if (!stmt) {
      // Refused by the data source: the parameter arrays from now on.
      m_multiRowLimit = 0;
      break;
    }
    clean = WriteMultiRowUpdate(stmt, q, first, rows, size, m_arrayColumns);
    first += rows;
    if (!clean) break;
  }
  if (clean && first < q.rows) {
    // A data source that counts only the whole array cannot tell a key that
    // found two rows and one that found none from two that found one each:
    // there, as where the arrays are refused, the updates go one set at a
    // time, still in the one transaction, each with its own count.
    const bool perSet = m_rowCountPerSet && !m_paramArraysRefused;
    clean = perSet && ExecuteQueuedUpdates(q, first, q.rows - first);
    if (!perSet || m_paramArraysRefused) {
      clean = true;
      for (unsigned r = first; clean && r < q.rows; ++r) clean = ExecuteQueuedUpdates(q, r, 1);
    }
  }
  if (!clean) {
    db->RollbackTransaction();
    return TQ_FAILURE;
  }
  return db->CommitTransaction() == TQ_SUCCESS ? TQ_SUCCESS : TQ_FAILURE;
}

TQLong CTQAccessDefODBC::WriteUpdateRow(const RowQueue& q, unsigned row) {
  TQLong rc = BindQueuedRows(q, row, 1);
  if (rc != TQ_SUCCESS) return TQ_FAILURE;
  // As the cursor update run at once answers: any result but a clean one
  // leaves its diagnostics, and only a failure leaves no row count.
  SQLRETURN executed = SQLExecute(m_hArray);
  TQLong result = TQ_SUCCESS;
  if (executed != SQL_SUCCESS) {
    // Worded as the record set words its cursor update's diagnostics, so
    // that the row reads the same however it was written.
    TQOdbcDiagnostics diag = ReadDiagnostics(SQL_HANDLE_STMT, m_hArray, false);
    SetNativeErrorCode(diag.native);
    CTQDILObject::SetNativeErrorText(("[ODBC, RecordSet]" + diag.text + "\n SQL Statement: " + m_cursorUpdate).c_str());
    result = executed == SQL_SUCCESS_WITH_INFO ? TQ_SUCCESS_WITH_INFO : TQ_FAILURE;
  }
  SQLLEN count = result == TQ_FAILURE ? 0 : -1;
  if (result != TQ_FAILURE && !OdbcOk(SQLRowCount(m_hArray, &count))) count = -1;
  SetLastRowCount(count);
  SQLFreeStmt(m_hArray, SQL_CLOSE);
  return result;
}
