// Insert arrays of the ODBC access definition: rows queued by ExecuteSQL
// are written together inside one transaction, so a data source that
// commits per statement commits once per array. Where the data source
// takes an insert of several rows (INSERT ... VALUES (...), (...)), the
// rows go in statements of up to a few hundred rows each, every value still
// a bound parameter; elsewhere by one execution of the prepared insert with
// column-wise parameter arrays (SQL_ATTR_PARAMSET_SIZE, a status per row).
// Into SQLite an array that one statement holds goes as that statement
// alone, in automatic commit mode: a statement that is its own transaction
// needs no statement journal, which SQLite otherwise writes for every
// statement of several rows inside a transaction (a copy of each page the
// statement changes, so that it alone can be undone), and which doubles
// the writes of rows going into a large index in no particular order.
// Into PostgreSQL an array goes by COPY on a connection of its own where
// that is shown to write the same rows (odbcpgcopy.cpp), and the ways
// above take an array COPY did not.
// A failed array is rolled back whole; each row can then be written alone
// to get its own diagnostics. One array can be handed off and written (on
// another thread) while the next is queued. A select's row array holds
// the updates of its cursor update instead (odbcupdatearray.cpp), which
// shares the queue, the column-wise buffers and the rows written alone.
#include <algorithm>
#include <cstring>

#include "drivers/odbc/odbcaccessdef.h"
#include "drivers/odbc/odbcdatabase.h"
#include "drivers/odbc/odbcerror.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqfield.h"

namespace {

constexpr SQLUSMALLINT kNoStatus = 0xFFFF;
// Rows of one multi-row statement at most: enough to make the round trips
// and the statements' parsing a small part of the load, few enough that a
// statement of long values stays a few megabytes.
constexpr unsigned kMaxRowsPerStatement = 512;

// Bytes of a value of a fixed-size C type; 0 for text and binary.
std::size_t FixedSize(SQLSMALLINT cType) {
  switch (cType) {
    case SQL_C_SHORT: return sizeof(SQLSMALLINT);
    case SQL_C_LONG: return sizeof(SQLINTEGER);
    case SQL_C_FLOAT: return sizeof(SQLREAL);
    case SQL_C_DOUBLE: return sizeof(SQLDOUBLE);
    case SQL_C_BIT: case SQL_C_TINYINT: return 1;
    case SQL_C_DATE: return sizeof(DATE_STRUCT);
    case SQL_C_TIME: return sizeof(TIME_STRUCT);
    case SQL_C_TIMESTAMP: return sizeof(TIMESTAMP_STRUCT);
    default: return 0;
  }
}

// Parameter markers one statement may hold on the data sources known to
// take several rows in one insert; 0 for every other data source. SQLite's
// limit is that of its oldest builds.
unsigned MarkerLimit(const tagDBPropertyDef& caps) {
  const std::string& n = caps.dbmsName;
  if (n.find("SQLITE") != std::string::npos) return 999;
  if (n.find("POSTGRES") != std::string::npos) return 32767;
  if (n.find("MYSQL") != std::string::npos || n.find("MARIADB") != std::string::npos) return 65535;
  return 0;
}

// Parameter markers of one statement of a whole array into SQLite: the
// limit of its builds since 3.32. An older build refuses the statement,
// and its arrays then go as statements within the limit of its oldest.
constexpr unsigned kSqliteWholeArrayMarkers = 32766;
// Rows of such a statement at most: a statement of long values stays some
// megabytes.
constexpr unsigned kMaxRowsPerWholeArray = 2048;

bool IsSqlite(const tagDBPropertyDef& caps) { return caps.dbmsName.find("SQLITE") != std::string::npos; }

// The largest power of two not above n (n > 0).
unsigned FloorPowerOfTwo(unsigned n) {
  unsigned p = 1;
  while (p <= n / 2) p *= 2;
  return p;
}

}  // namespace

TQLong CTQAccessDefODBC::BeginRowArray(unsigned capacity) {
  if (m_access == TQ_ACCESS_SELECT) return BeginUpdateArray(capacity);
  if (m_access != TQ_ACCESS_INSERT || GetAccessDefType() != TQ_ACCESSDEF_STATEMENT || capacity < 2)
    return TQ_NOT_SUPPORTED;
  if (!m_prepared) {
    TQLong rc = PrepareSQL();
    if (rc != TQ_SUCCESS) return rc;
  }
  // Values read back after the insert need the row written at once.
  if (m_hReturn || m_arrayParameters.empty()) return TQ_NOT_SUPPORTED;
  CTQDatabaseODBC* db = GetODBCDatabase();
  if (!db || db->InTransaction()) return TQ_NOT_SUPPORTED;
  if (!m_hArray) {
    if (TQLong rc = PrepareArrayStatement(GetSQL()); rc != TQ_SUCCESS) return rc;
    m_multiRowLimit = MultiRowLimit();
    m_wholeArrays = m_multiRowLimit >= 2 && IsSqlite(Capabilities());
  }
  BeginCopy();
  m_rowArray = true;
  m_arrayCapacity = capacity;
  ClearRowArray();
  return TQ_SUCCESS;
}

TQLong CTQAccessDefODBC::PrepareArrayStatement(const std::string& text) {
  CTQDatabaseODBC* db = GetODBCDatabase();
  if (!db || SQLAllocStmt(db->Gethdbc(), &m_hArray) != SQL_SUCCESS) {
    m_hArray = SQL_NULL_HSTMT;
    return TQ_NOT_SUPPORTED;
  }
  if (!OdbcOk(SQLPrepare(m_hArray, (SQLCHAR*)text.c_str(), SQL_NTS))) {
    SetError(m_hArray, text);
    SQLFreeStmt(m_hArray, SQL_DROP);
    m_hArray = SQL_NULL_HSTMT;
    return TQ_FAILURE;
  }
  return TQ_SUCCESS;
}

unsigned CTQAccessDefODBC::MultiRowLimit() const {
  const std::size_t params = m_arrayParameters.size();
  const unsigned markers = MarkerLimit(Capabilities());
  if (params == 0 || markers == 0) return 0;
  // The insert's text must be one group of markers, one per parameter, at
  // its end; a group written again per row then numbers the parameters
  // row after row.
  const std::string& sql = GetSQL();
  const std::size_t values = sql.rfind(" VALUES (");
  if (values == std::string::npos) return 0;
  const std::size_t close = sql.find(')', values);
  if (close == std::string::npos || sql.find_first_not_of(' ', close + 1) != std::string::npos) return 0;
  if (static_cast<std::size_t>(std::count(sql.begin() + static_cast<long>(values), sql.end(), '?')) != params ||
      std::count(sql.begin(), sql.begin() + static_cast<long>(values), '?') != 0)
    return 0;
  for (std::size_t k = 0; k < params; ++k)
    if (m_arrayParameters[k].number != k + 1) return 0;
  const unsigned rows = std::min<unsigned>(kMaxRowsPerStatement, static_cast<unsigned>(markers / params));
  return rows >= 2 ? FloorPowerOfTwo(rows) : 0;
}

std::string CTQAccessDefODBC::MultiRowInsertText(unsigned rows) const {
  const std::string& sql = GetSQL();
  const std::size_t values = sql.rfind(" VALUES (");
  const std::size_t close = sql.find(')', values);
  const std::string group = sql.substr(values + 8, close - values - 7);
  std::string text = sql.substr(0, values + 8);
  text.reserve(text.size() + rows * (group.size() + 1));
  for (unsigned r = 0; r < rows; ++r) {
    if (r) text += ',';
    text += group;
  }
  return text;
}

SQLHSTMT CTQAccessDefODBC::MultiRowStatement(unsigned rows) {
  for (const MultiRowInsert& m : m_multiRow)
    if (m.rows == rows) return m.stmt;
  CTQDatabaseODBC* db = GetODBCDatabase();
  if (!db) return SQL_NULL_HSTMT;
  const std::string text = m_access == TQ_ACCESS_SELECT ? MultiRowUpdateText(rows) : MultiRowInsertText(rows);
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (SQLAllocStmt(db->Gethdbc(), &stmt) != SQL_SUCCESS) return SQL_NULL_HSTMT;
  if (!OdbcOk(SQLPrepare(stmt, (SQLCHAR*)text.c_str(), SQL_NTS))) {
    SQLFreeStmt(stmt, SQL_DROP);
    return SQL_NULL_HSTMT;
  }
  m_multiRow.push_back({rows, stmt});
  return stmt;
}

SQLHSTMT CTQAccessDefODBC::WholeArrayStatement(unsigned rows) {
  for (const MultiRowInsert& m : m_wholeArray)
    if (m.rows == rows) return m.stmt;
  // Arrays mostly have the capacity's rows; the few other sizes (the last
  // array, one cut at a checkpoint) keep a few statements, the oldest going.
  constexpr std::size_t kKept = 4;
  if (m_wholeArray.size() >= kKept) {
    SQLFreeStmt(m_wholeArray.front().stmt, SQL_DROP);
    m_wholeArray.erase(m_wholeArray.begin());
  }
  CTQDatabaseODBC* db = GetODBCDatabase();
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!db || SQLAllocStmt(db->Gethdbc(), &stmt) != SQL_SUCCESS) return SQL_NULL_HSTMT;
  const std::string text = MultiRowInsertText(rows);
  if (!OdbcOk(SQLPrepare(stmt, (SQLCHAR*)text.c_str(), SQL_NTS))) {
    SQLFreeStmt(stmt, SQL_DROP);
    return SQL_NULL_HSTMT;
  }
  m_wholeArray.push_back({rows, stmt});
  return stmt;
}

void CTQAccessDefODBC::FreeMultiRowStatements() {
  for (auto* list : {&m_multiRow, &m_wholeArray}) {
    for (MultiRowInsert& m : *list)
      if (m.stmt) SQLFreeStmt(m.stmt, SQL_DROP);
    list->clear();
  }
  m_multiRowLimit = 0;
  m_wholeArrays = false;
}

void CTQAccessDefODBC::EndRowArray() {
  m_rowArray = false;
  // The second connection is the pass's only, as is the COPY connection.
  CloseUpdateWriter();
  CloseCopy();
  ClearRowArray();
  ClearHandedRows();
  m_kept.Clear();
}

void CTQAccessDefODBC::ClearRowArray() { m_queue.Clear(); }

void CTQAccessDefODBC::ClearHandedRows() { m_handed.Clear(); }

TQLong CTQAccessDefODBC::HandOffRowArray() {
  if (!m_rowArray || !m_hArray) return TQ_NOT_SUPPORTED;
  if (m_access == TQ_ACCESS_SELECT) return HandOffUpdates();
  if (m_access != TQ_ACCESS_INSERT) return TQ_NOT_SUPPORTED;
  if (m_handed.rows != 0) return TQ_FAILURE;
  // The emptied array keeps its storage for the next rows queued.
  std::swap(m_queue, m_handed);
  m_queue.Clear();
  return TQ_SUCCESS;
}

TQLong CTQAccessDefODBC::KeepCurrentRow() {
  if (!m_rowArray) return TQ_NOT_SUPPORTED;
  m_kept.Clear();
  QueueCurrentRow(m_kept);
  return TQ_SUCCESS;
}

TQLong CTQAccessDefODBC::RestoreKeptRow() { return LoadRow(m_kept, 0); }

void CTQAccessDefODBC::QueueCurrentRow(RowQueue& q) {
  std::string& data = q.data;
  for (const ArrayParameter& p : m_arrayParameters) {
    QueuedValue v{data.size(), SQL_NULL_DATA};
    if (p.longIndex >= 0) {
      const auto k = static_cast<std::size_t>(p.longIndex);
      if (k < m_longValues.size() && !m_longNull[k]) {
        data.append(m_longValues[k]);
        v.length = static_cast<SQLLEN>(m_longValues[k].size());
      }
    } else if (CTQField* f = GetFieldFromFields(p.fieldIndex)) {
      const tagTQFieldInfo& info = f->Info();
      const TQLen indicator = info.indicator ? *info.indicator : SQL_NTS;
      if (indicator != SQL_NULL_DATA && info.value) {
        std::size_t bytes = FixedSize(p.cType);
        if (bytes == 0) {
          bytes = indicator >= 0 ? static_cast<std::size_t>(indicator)
                                 : std::strlen(static_cast<const char*>(info.value));
          if (info.bufferLength > 0) bytes = std::min(bytes, static_cast<std::size_t>(info.bufferLength));
        }
        data.append(static_cast<const char*>(info.value), bytes);
        v.length = static_cast<SQLLEN>(bytes);
      }
    }
    q.values.push_back(v);
  }
  ++q.rows;
}

void CTQAccessDefODBC::FillQueuedColumns(const RowQueue& q, unsigned first, unsigned count, ArrayColumns& into) {
  const std::size_t params = m_arrayParameters.size();
  into.buffers.resize(params);
  into.indicators.resize(params);
  into.elements.resize(params);
  for (std::size_t k = 0; k < params; ++k) {
    const ArrayParameter& p = m_arrayParameters[k];
    const std::size_t fixed = FixedSize(p.cType);
    std::size_t element = std::max<std::size_t>(fixed, 1);
    if (fixed == 0)
      for (unsigned r = first; r < first + count; ++r)
        element = std::max(element, static_cast<std::size_t>(std::max<SQLLEN>(q.values[r * params + k].length, 0)));
    // The buffers keep their storage from array to array; only the bytes
    // of the values are copied in.
    std::vector<char>& buffer = into.buffers[k];
    std::vector<SQLLEN>& indicators = into.indicators[k];
    if (buffer.size() < element * count) buffer.resize(element * count);
    indicators.resize(count);
    for (unsigned r = 0; r < count; ++r) {
      const QueuedValue& v = q.values[(first + r) * params + k];
      indicators[r] = v.length;
      if (v.length > 0) std::memcpy(buffer.data() + r * element, q.data.data() + v.offset, v.length);
    }
    into.elements[k] = element;
  }
}

SQLULEN CTQAccessDefODBC::ArrayColumnSize(std::size_t k, const ArrayColumns& columns) const {
  const ArrayParameter& p = m_arrayParameters[k];
  return FixedSize(p.cType) == 0 ? std::max<SQLULEN>(p.size, columns.elements[k]) : p.size;
}

TQLong CTQAccessDefODBC::BindQueuedRows(const RowQueue& q, unsigned first, unsigned count) {
  FillQueuedColumns(q, first, count, m_arrayColumns);
  // A driver that keeps no status per row leaves this mark in place.
  m_arrayStatus.assign(count, kNoStatus);
  for (std::size_t k = 0; k < m_arrayParameters.size(); ++k) {
    const ArrayParameter& p = m_arrayParameters[k];
    SQLRETURN rc = SQLBindParameter(m_hArray, p.number, SQL_PARAM_INPUT, p.cType, p.sqlType,
                                    ArrayColumnSize(k, m_arrayColumns), p.digits, m_arrayColumns.buffers[k].data(),
                                    static_cast<SQLLEN>(m_arrayColumns.elements[k]),
                                    m_arrayColumns.indicators[k].data());
    if (!OdbcOk(rc)) {
      SetError(m_hArray, ArrayStatementText());
      return TQ_FAILURE;
    }
  }
  SQLSetStmtAttr(m_hArray, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)SQL_PARAM_BIND_BY_COLUMN, 0);
  // A data source without parameter arrays takes one set at a time.
  if (!OdbcOk(SQLSetStmtAttr(m_hArray, SQL_ATTR_PARAMSET_SIZE,
                             reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(count)), 0)) &&
      count > 1)
    return TQ_NOT_SUPPORTED;
  SQLSetStmtAttr(m_hArray, SQL_ATTR_PARAM_STATUS_PTR, m_arrayStatus.data(), 0);
  SQLSetStmtAttr(m_hArray, SQL_ATTR_PARAMS_PROCESSED_PTR, &m_arrayProcessed, 0);
  return TQ_SUCCESS;
}

bool CTQAccessDefODBC::WriteArrayRows(const RowQueue& q, unsigned first, unsigned count) {
  if (BindQueuedRows(q, first, count) != TQ_SUCCESS) return false;
  m_arrayProcessed = 0;
  SQLRETURN executed = SQLExecute(m_hArray);
  // Only a clean result for every row keeps the array: a warning on one
  // row is that row's to report. Without row statuses the clean result of
  // the whole execution stands for every row.
  bool clean = executed == SQL_SUCCESS && m_arrayProcessed == count;
  for (unsigned r = 0; clean && r < count; ++r)
    clean = m_arrayStatus[r] == SQL_PARAM_SUCCESS || m_arrayStatus[r] == kNoStatus;
  SQLFreeStmt(m_hArray, SQL_CLOSE);
  return clean;
}

bool CTQAccessDefODBC::BindMultiRow(SQLHSTMT stmt, const RowQueue& q, unsigned first, unsigned rows,
                                    ArrayColumns& columns) {
  FillQueuedColumns(q, first, rows, columns);
  const std::size_t params = m_arrayParameters.size();
  for (unsigned r = 0; r < rows; ++r) {
    for (std::size_t k = 0; k < params; ++k) {
      const ArrayParameter& p = m_arrayParameters[k];
      const auto number = static_cast<SQLUSMALLINT>(r * params + p.number);
      SQLRETURN rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, p.cType, p.sqlType, ArrayColumnSize(k, columns),
                                      p.digits, columns.buffers[k].data() + r * columns.elements[k],
                                      static_cast<SQLLEN>(columns.elements[k]), &columns.indicators[k][r]);
      if (!OdbcOk(rc)) return false;
    }
  }
  return true;
}

bool CTQAccessDefODBC::WriteMultiRow(SQLHSTMT stmt, const RowQueue& q, unsigned first, unsigned rows) {
  if (!BindMultiRow(stmt, q, first, rows, m_arrayColumns)) return false;
  SQLRETURN executed = SQLExecute(stmt);
  // A warning is some row's to report, and a count other than the rows
  // sent means rows were refused without an error: either way the rows are
  // written again one by one.
  SQLLEN count = -1;
  bool clean = executed == SQL_SUCCESS && OdbcOk(SQLRowCount(stmt, &count)) &&
               (count == static_cast<SQLLEN>(rows) || count < 0);
  SQLFreeStmt(stmt, SQL_CLOSE);
  return clean;
}

TQLong CTQAccessDefODBC::WriteRowArray() {
  const TQLong rc = WriteRows(m_queue);
  if (rc != TQ_SUCCESS) return rc;
  SetLastRowCount(static_cast<SQLLEN>(m_queue.rows));
  ClearRowArray();
  return TQ_SUCCESS;
}

TQLong CTQAccessDefODBC::WriteHandedRows() {
  const TQLong rc = m_access == TQ_ACCESS_SELECT ? WriteHandedUpdates() : WriteRows(m_handed);
  if (rc == TQ_SUCCESS) ClearHandedRows();
  return rc;
}

TQLong CTQAccessDefODBC::WriteRows(const RowQueue& q) {
  if (!m_rowArray || !m_hArray) return TQ_NOT_SUPPORTED;
  if (m_access == TQ_ACCESS_SELECT) return WriteUpdateRows(q);
  if (q.rows == 0) return TQ_SUCCESS;
  CTQDatabaseODBC* db = GetODBCDatabase();
  if (!db) return TQ_FAILURE;
  const CopyResult copied = WriteByCopy(q);
  if (copied == CopyResult::Copied) return TQ_SUCCESS;
  const TQLong rc = WriteRowsByInsert(q, db);
  // An array the server took as inserts but not as COPY says that COPY
  // does not suit this table: its arrays go as inserts from now on.
  if (copied == CopyResult::Refused && rc == TQ_SUCCESS) CloseCopy();
  return rc;
}

TQLong CTQAccessDefODBC::WriteRowsByInsert(const RowQueue& q, CTQDatabaseODBC* db) {
  if (m_wholeArrays && q.rows >= 2 && q.rows <= kMaxRowsPerWholeArray &&
      q.rows * m_arrayParameters.size() <= kSqliteWholeArrayMarkers) {
    if (SQLHSTMT stmt = WholeArrayStatement(q.rows))
      return WriteMultiRow(stmt, q, 0, q.rows) ? TQ_SUCCESS : TQ_FAILURE;
    // A build of a lower limit: statements within it, in a transaction.
    m_wholeArrays = false;
  }
  if (db->BeginTransaction() != TQ_SUCCESS) return TQ_FAILURE;
  bool clean = true;
  unsigned first = 0;
  while (clean && first < q.rows) {
    // Statements of powers of two rows, so that a few prepared statements
    // serve arrays of every size.
    const unsigned left = q.rows - first;
    const unsigned rows = m_multiRowLimit >= 2 ? FloorPowerOfTwo(std::min(left, m_multiRowLimit)) : left;
    SQLHSTMT stmt = rows >= 2 && m_multiRowLimit >= 2 ? MultiRowStatement(rows) : SQL_NULL_HSTMT;
    if (stmt) {
      clean = WriteMultiRow(stmt, q, first, rows);
      first += rows;
    } else {
      // A data source that refuses the statement of several rows takes the
      // parameter arrays from now on.
      if (rows >= 2) m_multiRowLimit = 0;
      clean = WriteArrayRows(q, first, m_multiRowLimit >= 2 ? rows : left);
      first += m_multiRowLimit >= 2 ? rows : left;
    }
  }
  if (!clean) {
    db->RollbackTransaction();
    return TQ_FAILURE;
  }
  return db->CommitTransaction() == TQ_SUCCESS ? TQ_SUCCESS : TQ_FAILURE;
}

TQLong CTQAccessDefODBC::WriteQueuedRow(unsigned row) { return WriteRow(m_queue, row); }
TQLong CTQAccessDefODBC::WriteHandedRow(unsigned row) { return WriteRow(m_handed, row); }
TQLong CTQAccessDefODBC::LoadQueuedRow(unsigned row) { return LoadRow(m_queue, row); }
TQLong CTQAccessDefODBC::LoadHandedRow(unsigned row) { return LoadRow(m_handed, row); }

TQLong CTQAccessDefODBC::WriteRow(const RowQueue& q, unsigned row) {
  if (!m_rowArray || !m_hArray || row >= q.rows) return TQ_FAILURE;
  if (m_access == TQ_ACCESS_SELECT) return WriteUpdateRow(q, row);
  TQLong rc = BindQueuedRows(q, row, 1);
  if (rc != TQ_SUCCESS) return rc;
  SQLRETURN executed = SQLExecute(m_hArray);
  if (executed != SQL_SUCCESS) {
    SetError(m_hArray, GetSQL());
    if (executed != SQL_SUCCESS_WITH_INFO) {
      SQLFreeStmt(m_hArray, SQL_CLOSE);
      return TQ_FAILURE;
    }
  }
  SQLLEN count = -1;
  if (OdbcOk(SQLRowCount(m_hArray, &count))) SetLastRowCount(count);
  SQLFreeStmt(m_hArray, SQL_CLOSE);
  return executed == SQL_SUCCESS ? TQ_SUCCESS : TQ_SUCCESS_WITH_INFO;
}

TQLong CTQAccessDefODBC::LoadRow(const RowQueue& q, unsigned row) {
  if (row >= q.rows) return TQ_FAILURE;
  const std::size_t params = m_arrayParameters.size();
  for (std::size_t k = 0; k < params; ++k) {
    const ArrayParameter& p = m_arrayParameters[k];
    CTQField* f = GetFieldFromFields(p.fieldIndex);
    if (!f || p.longIndex >= 0) continue;
    tagTQFieldInfo& info = f->Info();
    const QueuedValue& v = q.values[row * params + k];
    if (v.length == SQL_NULL_DATA) {
      if (info.indicator) *info.indicator = SQL_NULL_DATA;
      continue;
    }
    if (!info.value) continue;
    const bool text = FixedSize(p.cType) == 0;
    std::size_t room = info.bufferLength > 0 ? static_cast<std::size_t>(info.bufferLength) : 0;
    std::size_t bytes = static_cast<std::size_t>(v.length);
    if (text && room > 0) bytes = std::min(bytes, room - 1);
    std::memcpy(info.value, q.data.data() + v.offset, bytes);
    if (text && bytes < room) static_cast<char*>(info.value)[bytes] = '\0';
    if (info.indicator) *info.indicator = static_cast<TQLen>(bytes);
  }
  return TQ_SUCCESS;
}
