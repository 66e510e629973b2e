// Binding the callers' buffers to columns and parameters, executing, reading
// incremental columns back, and opening and closing the record set.
#include <algorithm>
#include <cstring>

#include "drivers/odbc/odbcaccessdef.h"
#include "drivers/odbc/odbcdatabase.h"
#include "drivers/odbc/odbcerror.h"
#include "drivers/odbc/odbcinfo.h"
#include "drivers/odbc/odbcrecordset.h"
#include "drivers/odbc/odbcsqltext.h"
#include "drivers/odbc/odbctable.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqfield.h"

namespace {

// C type a column is bound with, by the field's SQL type. Dates and times
// are bound as the structure the field's buffer holds, never as whatever the
// data source would choose.
SQLSMALLINT ColumnCType(short sqlType) {
  switch (sqlType) {
    case SQL_SMALLINT: return SQL_C_SHORT;
    case SQL_INTEGER: return SQL_C_LONG;
    case SQL_REAL: return SQL_C_FLOAT;
    case SQL_BIT: case SQL_TINYINT: case SQL_NUMERIC: case SQL_DECIMAL: case SQL_FLOAT: case SQL_DOUBLE:
      return SQL_C_DOUBLE;
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: return SQL_C_CHAR;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: return SQL_C_BINARY;
    case SQL_DATE: case SQL_TYPE_DATE: return SQL_C_DATE;
    case SQL_TIME: case SQL_TYPE_TIME: return SQL_C_TIME;
    case SQL_TIMESTAMP: case SQL_TYPE_TIMESTAMP: return SQL_C_TIMESTAMP;
    default: return SQL_C_CHAR;
  }
}

// An exact number (NUMERIC, DECIMAL, BIGINT) whose field holds text is
// read as the data source's text: a double would round it.
SQLSMALLINT ColumnCType(const tagTQFieldInfo& info) {
  const short t = static_cast<short>(info.sqlType);
  if (info.cType == SQL_C_CHAR && (t == SQL_NUMERIC || t == SQL_DECIMAL || t == SQL_BIGINT)) return SQL_C_CHAR;
  return ColumnCType(t);
}

bool IsOneOf(short v, std::initializer_list<short> list) {
  for (short x : list) {
    if (x == v) return true;
  }
  return false;
}

short Odbc2(short t) { return t == 91 ? 9 : t == 92 ? 10 : t == 93 ? 11 : t; }

}  // namespace

TQLong CTQAccessDefODBC::BindColumns(SQLHSTMT stmt, int mode, const std::vector<int>& positions) {
  SQLUSMALLINT number = 0;
  const std::string tableName = m_tableODBC->GetTableName();
  for (int index : positions) {
    CTQField* f = GetFieldFromFields(index);
    if (!f || f->Info().inOut != TQ_INOUT_OUT) continue;
    if (mode == 2 && f->Info().incrPosition == 0) continue;
    CTQField* column = nullptr;
    bool expression = IsExpressionName(f->GetName());
    if (m_tableODBC->GetField(f->GetName().c_str(), column) != TQ_SUCCESS && !expression) {
      SetDriverError(FormatOdbcMessage(TQ_MSG_COLUMN_NOT_FOUND, {f->GetName(), tableName}));
      return TQ_FAILURE;
    }
    if (column && ReadInPieces(f->Info(), column->Info())) {
      // Read in pieces by the record set.
      f->SetMoreData();
      SetFieldAt(index, f);
      continue;
    }
    ++number;
    tagTQFieldInfo& info = f->Info();
    // The buffer is bound with the size the caller allocated: text then
    // holds at most bufferLength - 1 characters and its terminator.
    SQLRETURN rc =
        SQLBindCol(stmt, number, ColumnCType(info), info.value, info.bufferLength, info.indicator);
    if (rc != SQL_SUCCESS) {
      std::string text;
      GetSQLStmtForHandle(text, stmt);
      SetError(stmt, text);
      return TQ_FAILURE;
    }
  }
  return TQ_SUCCESS;
}

TQLong CTQAccessDefODBC::BindParameters(SQLHSTMT stmt, const std::vector<CTQField*>& fields,
                                        const std::vector<int>& tokens, SQLUSMALLINT first) {
  const std::string tableName = m_tableODBC->GetTableName();
  SQLUSMALLINT n = first;
  for (std::size_t k = 0; k < fields.size(); ++k, ++n) {
    CTQField* f = fields[k];
    tagTQFieldInfo& info = f->Info();
    if (!IsOneOf(info.cType, {1, 9, 8, 7, 4, 5, 10, 11, 99, 91, 92, 93, -2, -7, -6})) {
      SetDriverError(FormatOdbcMessage(TQ_MSG_BAD_PARAM_CTYPE, {std::to_string(n)}));
      return TQ_FAILURE;
    }
    // A BIGINT goes as its text, which no double would hold exactly.
    const bool bigintText = info.sqlType == SQL_BIGINT && info.cType == SQL_C_CHAR;
    if (!bigintText &&
        !IsOneOf(info.sqlType, {1, 12, -1, 2, 3, 5, 4, 7, 6, 8, -6, -7, 9, 10, 11, 91, 92, 93, -2, -3, -4})) {
      SetDriverError(FormatOdbcMessage(TQ_MSG_BAD_PARAM_SQLTYPE, {std::to_string(n)}));
      return TQ_FAILURE;
    }
    CTQField* column = nullptr;
    if (m_tableODBC->GetField(f->GetName().c_str(), column) != TQ_SUCCESS) {
      SetDriverError(FormatOdbcMessage(TQ_MSG_COLUMN_NOT_FOUND, {f->GetName(), tableName}));
      return TQ_FAILURE;
    }
    short sqlType = Odbc2(static_cast<short>(column->Info().sqlType));
    SQLULEN size = column->Info().precision > 0 ? column->Info().precision : 0;
    SQLSMALLINT digits = static_cast<SQLSMALLINT>(column->Info().scale);
    if (Capabilities().dbmsKind == TQ_DBMS_DB2 && sqlType == SQL_CHAR && size > 254) size = 254;
    // Some data sources report no useful size for dates and times; a size
    // below the value's own text would cut the seconds off.
    if (sqlType == SQL_DATE) size = std::max<SQLULEN>(size, 10);
    if (sqlType == SQL_TIME) size = std::max<SQLULEN>(size, 8);
    if (sqlType == SQL_TIMESTAMP) {
      size = std::max<SQLULEN>(size, 19);
      size = std::max<SQLULEN>(size, info.precision > 0 ? static_cast<SQLULEN>(info.precision) : 0);
    }
    SQLLEN bufferLength = 0;
    if (info.indicator) {
      bufferLength = info.bufferLength;
    } else if (IsOneOf(info.sqlType, {1, 12, -1, 9, 10, 11, 91, 92, 93}) && info.value && info.cType == SQL_C_CHAR) {
      bufferLength = static_cast<SQLLEN>(std::strlen(static_cast<const char*>(info.value)));
    } else if (IsOneOf(info.sqlType, {-7, -6, 2, 3, 4, 5, 6, 7, 8})) {
      bufferLength = 4;
    }
    if (IsOneOf(sqlType, {1, 12, -1, 9, 10, 11, -2, -3, -4})) digits = 0;
    SQLSMALLINT cType = Odbc2(info.cType);
    const bool longValue = tokens[k] >= 0 && IsLongColumnInfo(column->Info());
    const int longIndex = longValue ? static_cast<int>(m_longParameters[stmt].size()) : -1;
    if (stmt == m_hstmt && m_access == TQ_ACCESS_INSERT && tokens[k] >= 0)
      m_arrayParameters.push_back({n, tokens[k], longIndex, cType, sqlType, size, digits});
    if (stmt == m_hUpdate && m_access == TQ_ACCESS_SELECT) {
      // The cursor update's key comes from the select's own key columns;
      // an update array queues both from the fields (-1: not one of them,
      // and the update cannot be queued).
      int index = tokens[k];
      for (int i = 0; index < 0 && i < GetFieldSize(); ++i)
        if (GetFieldFromFields(i) == f) index = i;
      m_arrayParameters.push_back({n, index, longIndex, cType, sqlType, size, digits});
    }
    if (longValue) {
      // Bound when its whole value is known (see BeginLongValues).
      m_longParameters[stmt].push_back({n, tokens[k], cType, sqlType, size, digits});
      continue;
    }
    SQLRETURN rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, cType, sqlType, size, digits, info.value, bufferLength,
                                    info.indicator);
    if (rc != SQL_SUCCESS) {
      std::string text;
      GetSQLStmtForHandle(text, stmt);
      SetError(stmt, text);
      return TQ_FAILURE;
    }
  }
  return TQ_SUCCESS;
}

bool CTQAccessDefODBC::HasLongParameters(SQLHSTMT stmt) const {
  auto it = m_longParameters.find(stmt);
  return it != m_longParameters.end() && !it->second.empty();
}

void CTQAccessDefODBC::BeginLongValues(SQLHSTMT stmt, const std::string& directText) {
  const std::vector<LongParameter>& params = m_longParameters[stmt];
  m_pendingStmt = stmt;
  m_pendingDirectText = directText;
  m_currentLong = 0;
  // The value buffers are kept from run to run, so that an unchanged binding
  // is not bound again (which makes some data sources describe it anew).
  m_longValues.resize(params.size());
  for (std::string& v : m_longValues) v.clear();
  m_longBound.resize(params.size());
  m_longPieces.assign(params.size(), 0);
  m_longNull.assign(params.size(), false);
  m_longIndicators.assign(params.size(), 0);
  m_needData = 1;
  m_paramIndex = params.front().fieldIndex;
  TakeBoundPiece();
}

// A long parameter takes its field's bound buffer as its first piece when the
// data source comes to ask for it: the first when the statement runs, a later
// one when UpdateValue ends the value before it (one reached by PutValue
// takes its first piece from that PutValue). A caller that reads the next
// piece into the same buffer before PutValue must not lose the piece that
// was there.
void CTQAccessDefODBC::TakeBoundPiece() {
  const std::vector<LongParameter>& params = m_longParameters[m_pendingStmt];
  if (m_currentLong >= params.size()) return;
  const CTQField* field = GetFieldFromFields(params[m_currentLong].fieldIndex);
  if (field && field->Info().indicator && *field->Info().indicator != 0) PutLongPiece(field);
}

void CTQAccessDefODBC::CancelLongValues() {
  m_pendingStmt = SQL_NULL_HSTMT;
  m_pendingDirectText.clear();
}

void CTQAccessDefODBC::PutLongPiece(const CTQField* field) {
  if (!AwaitingData() || m_currentLong >= m_longValues.size() || !field) return;
  const tagTQFieldInfo& info = field->Info();
  TQLen length = info.indicator ? *info.indicator : SQL_NTS;
  ++m_longPieces[m_currentLong];
  if (length == SQL_NULL_DATA) {
    // A NULL stands only as the whole value.
    if (m_longValues[m_currentLong].empty()) m_longNull[m_currentLong] = true;
    return;
  }
  if (!info.value) return;
  if (length == SQL_NTS) length = static_cast<TQLen>(std::strlen(static_cast<const char*>(info.value)));
  if (length < 0) return;
  // A length beyond the buffer is the whole value's, of which the buffer holds
  // the start (text with its terminator): only the buffer's bytes are sent.
  if (info.bufferLength > 0 && length > info.bufferLength)
    length = info.cType == SQL_C_BINARY ? info.bufferLength : info.bufferLength - 1;
  m_longNull[m_currentLong] = false;
  m_longValues[m_currentLong].append(static_cast<const char*>(info.value), static_cast<std::size_t>(length));
}

SQLRETURN CTQAccessDefODBC::FinishLongValue() {
  if (!AwaitingData()) return SQL_ERROR;
  const std::vector<LongParameter>& params = m_longParameters[m_pendingStmt];
  if (m_currentLong < params.size()) {
    if (m_longPieces[m_currentLong] == 0) PutLongPiece(GetFieldFromFields(params[m_currentLong].fieldIndex));
    ++m_currentLong;
  }
  if (m_currentLong < params.size()) {
    m_paramIndex = params[m_currentLong].fieldIndex;
    return SQL_NEED_DATA;
  }
  SQLHSTMT stmt = m_pendingStmt;
  SQLRETURN rc = SQL_SUCCESS;
  if (m_rowArray && stmt == QueuedStatement()) {
    // The row is complete: it waits in the queue with its long values.
    QueueCurrentRow();
    m_pendingStmt = SQL_NULL_HSTMT;
    return SQL_SUCCESS;
  }
  for (std::size_t k = 0; k < params.size() && OdbcOk(rc); ++k) {
    const LongParameter& p = params[k];
    std::string& value = m_longValues[k];
    m_longIndicators[k] = m_longNull[k] ? SQL_NULL_DATA : static_cast<SQLLEN>(value.size());
    SQLULEN size = std::max<SQLULEN>(p.size, value.size());
    LongBinding now{stmt, value.data(), size, static_cast<SQLLEN>(value.capacity())};
    if (!(now == m_longBound[k])) {
      rc = SQLBindParameter(stmt, p.number, SQL_PARAM_INPUT, p.cType, p.sqlType, size, p.digits, value.data(),
                            now.bufferLength, &m_longIndicators[k]);
      m_longBound[k] = OdbcOk(rc) ? now : LongBinding{};
    }
  }
  if (OdbcOk(rc)) {
    rc = m_pendingDirectText.empty() ? SQLExecute(stmt)
                                     : SQLExecDirect(stmt, (SQLCHAR*)m_pendingDirectText.c_str(), SQL_NTS);
  }
  m_pendingStmt = SQL_NULL_HSTMT;
  m_pendingDirectText.clear();
  return rc;
}

TQLong CTQAccessDefODBC::BindSearchParameters(SQLHSTMT stmt, SQLUSMALLINT first) {
  std::vector<CTQField*> fields;
  for (int i = 0; i < GetSearchFieldSize(); ++i) fields.push_back(GetFieldFromSearchFields(i));
  return BindParameters(stmt, fields, std::vector<int>(fields.size(), -1), first);
}

TQLong CTQAccessDefODBC::BindListParameters(SQLHSTMT stmt, const std::vector<int>& positions, SQLUSMALLINT first) {
  std::vector<CTQField*> fields;
  for (int index : positions) fields.push_back(GetFieldFromFields(index));
  return BindParameters(stmt, fields, positions, first);
}

TQLong CTQAccessDefODBC::ExecuteSQL() {
  if (!m_closed) {
    SetDriverError(OdbcMessageText(TQ_MSG_FUNCTION_SEQUENCE));
    return TQ_FAILURE;
  }
  // An earlier execution still waits for its long values: running again
  // would drop that row without a word.
  if (AwaitingData()) {
    SetDriverError(OdbcMessageText(TQ_MSG_FUNCTION_SEQUENCE));
    return TQ_FAILURE;
  }
  if (!m_prepared) {
    TQLong rc = PrepareSQL();
    if (rc != TQ_SUCCESS) return rc;
  }
  // A key found with others beforehand needs no statement.
  if (m_access == TQ_ACCESS_SELECT && AnswerFromLookupBatch()) return TQ_SUCCESS;
  // A result of an execution that was never opened as a record set is closed first.
  if (m_access == TQ_ACCESS_SELECT || m_access == TQ_ACCESS_PROCEDURE) SQLFreeStmt(m_hstmt, SQL_CLOSE);
  if (HasLongParameters(m_hstmt)) {
    // Runs once the record set has the long values (or with the values in
    // the buffers when UpdateValue completes it).
    BeginLongValues(m_hstmt, "");
    return TQ_SUCCESS;
  }
  if (m_rowArray && m_access == TQ_ACCESS_INSERT) {
    QueueCurrentRow();
    return TQ_SUCCESS;
  }
  m_needData = 0;
  SQLRETURN rc = m_access == TQ_ACCESS_SELECT ? ExecuteSelect() : ReadingWhole([&] { return SQLExecute(m_hstmt); });
  if (rc != SQL_SUCCESS) {
    SetError(m_hstmt, GetSQL());
    if (rc != SQL_SUCCESS_WITH_INFO) return TQ_FAILURE;
  }
  if (m_access != TQ_ACCESS_SELECT) {
    SQLLEN count = -1;
    if (OdbcOk(SQLRowCount(m_hstmt, &count))) SetLastRowCount(count);
  }
  if (rc == SQL_SUCCESS && !m_needData && GetAccessDefType() == TQ_ACCESSDEF_PROCEDURE) return FetchReturnFields();
  return TQ_SUCCESS;
}

TQLong CTQAccessDefODBC::FetchReturnFields() {
  if (!m_hReturn) return TQ_SUCCESS;
  SQLRETURN rc = SQLExecute(m_hReturn);
  if (OdbcOk(rc)) rc = SQLFetch(m_hReturn);
  if (OdbcOk(rc)) rc = SQLFreeStmt(m_hReturn, SQL_CLOSE);
  if (!OdbcOk(rc)) {
    if (rc == SQL_NO_DATA) {
      SetDriverError("The row written was not found again to read its incremental columns\nStatement: " +
                     m_returnSelect);
    } else {
      SetError(m_hReturn, m_returnSelect);
    }
    SQLFreeStmt(m_hReturn, SQL_CLOSE);
    return TQ_FAILURE;
  }
  return TQ_SUCCESS;
}

TQLong CTQAccessDefODBC::OpenRecordSet(CTQRecordSet*& rs) {
  rs = nullptr;
  if (!m_closed) {
    SetDriverError(OdbcMessageText(TQ_MSG_RESULT_PENDING));
    return TQ_FAILURE;
  }
  m_closed = 0;
  auto* recordSet = new CTQRecordSetODBC(this);
  SetOpenRecordSet(recordSet);
  rs = recordSet;
  return TQ_SUCCESS;
}

TQLong CTQAccessDefODBC::CloseRecordSet() {
  if (m_hstmt && GetOpenRecordSet()) {
    // Long values never completed are not written.
    if (AwaitingData()) CancelLongValues();
    // Only a result has a cursor to close; closing a statement that wrote
    // makes some data sources prepare it again on its next run.
    bool writes = m_textBuilt && (m_access == TQ_ACCESS_INSERT || m_access == TQ_ACCESS_UPDATE ||
                                  m_access == TQ_ACCESS_DELETE);
    if (!writes) SQLFreeStmt(m_hstmt, SQL_CLOSE);
  }
  SetOpenRecordSet(nullptr);
  m_closed = 1;
  m_served = Served::None;
  return TQ_SUCCESS;
}
