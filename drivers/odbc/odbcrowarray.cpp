// Insert arrays of the ODBC access definition: rows queued by ExecuteSQL
// are written by one execution of the prepared insert with column-wise
// parameter arrays (SQL_ATTR_PARAMSET_SIZE, a status per row) inside one
// transaction, so a data source that commits per statement commits once
// per array. A failed array is rolled back whole; each row can then be
// written alone to get its own diagnostics.
#include <algorithm>
#include <cstring>

#include "drivers/odbc/odbcaccessdef.h"
#include "drivers/odbc/odbcdatabase.h"
#include "drivers/odbc/odbcerror.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqfield.h"

namespace {

constexpr SQLUSMALLINT kNoStatus = 0xFFFF;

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

}  // namespace

TQLong CTQAccessDefODBC::BeginRowArray(unsigned capacity) {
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
    if (SQLAllocStmt(db->Gethdbc(), &m_hArray) != SQL_SUCCESS) {
      m_hArray = SQL_NULL_HSTMT;
      return TQ_NOT_SUPPORTED;
    }
    if (!OdbcOk(SQLPrepare(m_hArray, (SQLCHAR*)GetSQL().c_str(), SQL_NTS))) {
      SetError(m_hArray, GetSQL());
      SQLFreeStmt(m_hArray, SQL_DROP);
      m_hArray = SQL_NULL_HSTMT;
      return TQ_FAILURE;
    }
  }
  m_rowArray = true;
  m_arrayCapacity = capacity;
  ClearRowArray();
  return TQ_SUCCESS;
}

void CTQAccessDefODBC::EndRowArray() {
  m_rowArray = false;
  ClearRowArray();
}

void CTQAccessDefODBC::ClearRowArray() {
  m_queuedRows = 0;
  m_queueData.clear();
  m_queueValues.clear();
}

void CTQAccessDefODBC::QueueCurrentRow() {
  for (const ArrayParameter& p : m_arrayParameters) {
    QueuedValue v{m_queueData.size(), SQL_NULL_DATA};
    if (p.longIndex >= 0) {
      const auto k = static_cast<std::size_t>(p.longIndex);
      if (k < m_longValues.size() && !m_longNull[k]) {
        m_queueData.append(m_longValues[k]);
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
        m_queueData.append(static_cast<const char*>(info.value), bytes);
        v.length = static_cast<SQLLEN>(bytes);
      }
    }
    m_queueValues.push_back(v);
  }
  ++m_queuedRows;
}

TQLong CTQAccessDefODBC::BindQueuedRows(unsigned first, unsigned count) {
  const std::size_t params = m_arrayParameters.size();
  m_arrayBuffers.resize(params);
  m_arrayIndicators.resize(params);
  // A driver that keeps no status per row leaves this mark in place.
  m_arrayStatus.assign(count, kNoStatus);
  for (std::size_t k = 0; k < params; ++k) {
    const ArrayParameter& p = m_arrayParameters[k];
    const std::size_t fixed = FixedSize(p.cType);
    std::size_t element = std::max<std::size_t>(fixed, 1);
    if (fixed == 0)
      for (unsigned r = first; r < first + count; ++r)
        element = std::max(element, static_cast<std::size_t>(std::max<SQLLEN>(m_queueValues[r * params + k].length, 0)));
    std::vector<char>& buffer = m_arrayBuffers[k];
    std::vector<SQLLEN>& indicators = m_arrayIndicators[k];
    buffer.assign(element * count, '\0');
    indicators.assign(count, SQL_NULL_DATA);
    for (unsigned r = 0; r < count; ++r) {
      const QueuedValue& v = m_queueValues[(first + r) * params + k];
      indicators[r] = v.length;
      if (v.length > 0) std::memcpy(buffer.data() + r * element, m_queueData.data() + v.offset, v.length);
    }
    SQLULEN size = fixed == 0 ? std::max<SQLULEN>(p.size, element) : p.size;
    SQLRETURN rc = SQLBindParameter(m_hArray, p.number, SQL_PARAM_INPUT, p.cType, p.sqlType, size, p.digits,
                                    buffer.data(), static_cast<SQLLEN>(element), indicators.data());
    if (!OdbcOk(rc)) {
      SetError(m_hArray, GetSQL());
      return TQ_FAILURE;
    }
  }
  SQLSetStmtAttr(m_hArray, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)SQL_PARAM_BIND_BY_COLUMN, 0);
  SQLSetStmtAttr(m_hArray, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(count)), 0);
  SQLSetStmtAttr(m_hArray, SQL_ATTR_PARAM_STATUS_PTR, m_arrayStatus.data(), 0);
  SQLSetStmtAttr(m_hArray, SQL_ATTR_PARAMS_PROCESSED_PTR, &m_arrayProcessed, 0);
  return TQ_SUCCESS;
}

TQLong CTQAccessDefODBC::WriteRowArray() {
  if (!m_rowArray || !m_hArray) return TQ_NOT_SUPPORTED;
  if (m_queuedRows == 0) return TQ_SUCCESS;
  CTQDatabaseODBC* db = GetODBCDatabase();
  if (!db) return TQ_FAILURE;
  TQLong rc = BindQueuedRows(0, m_queuedRows);
  if (rc != TQ_SUCCESS) return rc;
  if (db->BeginTransaction() != TQ_SUCCESS) return TQ_FAILURE;
  m_arrayProcessed = 0;
  SQLRETURN executed = SQLExecute(m_hArray);
  // Only a clean result for every row keeps the array: a warning on one
  // row is that row's to report. Without row statuses the clean result of
  // the whole execution stands for every row.
  bool clean = executed == SQL_SUCCESS && m_arrayProcessed == m_queuedRows;
  for (unsigned r = 0; clean && r < m_queuedRows; ++r)
    clean = m_arrayStatus[r] == SQL_PARAM_SUCCESS || m_arrayStatus[r] == kNoStatus;
  SQLFreeStmt(m_hArray, SQL_CLOSE);
  if (!clean) {
    db->RollbackTransaction();
    return TQ_FAILURE;
  }
  if (db->CommitTransaction() != TQ_SUCCESS) return TQ_FAILURE;
  SetLastRowCount(static_cast<SQLLEN>(m_queuedRows));
  ClearRowArray();
  return TQ_SUCCESS;
}

TQLong CTQAccessDefODBC::WriteQueuedRow(unsigned row) {
  if (!m_rowArray || !m_hArray || row >= m_queuedRows) return TQ_FAILURE;
  TQLong rc = BindQueuedRows(row, 1);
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

TQLong CTQAccessDefODBC::LoadQueuedRow(unsigned row) {
  if (row >= m_queuedRows) return TQ_FAILURE;
  const std::size_t params = m_arrayParameters.size();
  for (std::size_t k = 0; k < params; ++k) {
    const ArrayParameter& p = m_arrayParameters[k];
    CTQField* f = GetFieldFromFields(p.fieldIndex);
    if (!f || p.longIndex >= 0) continue;
    tagTQFieldInfo& info = f->Info();
    const QueuedValue& v = m_queueValues[row * params + k];
    if (v.length == SQL_NULL_DATA) {
      if (info.indicator) *info.indicator = SQL_NULL_DATA;
      continue;
    }
    if (!info.value) continue;
    const bool text = FixedSize(p.cType) == 0;
    std::size_t room = info.bufferLength > 0 ? static_cast<std::size_t>(info.bufferLength) : 0;
    std::size_t bytes = static_cast<std::size_t>(v.length);
    if (text && room > 0) bytes = std::min(bytes, room - 1);
    std::memcpy(info.value, m_queueData.data() + v.offset, bytes);
    if (text && bytes < room) static_cast<char*>(info.value)[bytes] = '\0';
    if (info.indicator) *info.indicator = static_cast<TQLen>(bytes);
  }
  return TQ_SUCCESS;
}
