// The ODBC record set: fetching, long values in pieces, cursor update and delete.
#include "drivers/odbc/odbcrecordset.h"

#include <algorithm>
#include <cstring>

#include "drivers/odbc/odbcaccessdef.h"
#include "drivers/odbc/odbcerror.h"
#include "drivers/odbc/odbctable.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqfield.h"

// The parameter index and need-data flag are taken over from the definition, so a record set made
// while its statement is waiting for long values carries on at the parameter being asked for.
CTQRecordSetODBC::CTQRecordSetODBC(CTQAccessDefODBC* def)
    : CTQRecordSet(def), m_def(def), m_paramIndex(def->GetParamIndex()), m_needData(def->bGetNeedData()) {
  // All bits set stands until a statement reports a count. A count of -1 from SQLRowCount, cast to
  // unsigned further down, gives the same value.
  SetRowCount(~0u);
  SetCurrentRow(0);
}

CTQRecordSetODBC::~CTQRecordSetODBC() = default;

// Adds the record set's prefix. Code that replays a text stored earlier calls the base class's
// method instead, or the prefix would appear twice.
void CTQRecordSetODBC::SetNativeErrorText(const char* text) {
  std::string full = "[ODBC, RecordSet]";
  full += text ? text : "";
  CTQDILObject::SetNativeErrorText(full.c_str());
}

// Must run before any other ODBC call on the statement, since the next call on a handle discards
// its diagnostics. An empty statement text leaves out the SQL line.
void CTQRecordSetODBC::SetError(SQLHSTMT stmt, const std::string& statement) {
  TQOdbcDiagnostics diag = ReadDiagnostics(SQL_HANDLE_STMT, stmt, false);
  SetNativeErrorCode(diag.native);
  std::string text = diag.text;
  if (!statement.empty()) text += "\n SQL Statement: " + statement;
  SetNativeErrorText(text.c_str());
}

// For errors found here rather than by the data source: there are no diagnostics to read, so the
// marker takes the place of a native code.
void CTQRecordSetODBC::SetDriverError(const std::string& text) {
  SetNativeErrorCode(TQ_DRIVER_MARKER);
  SetNativeErrorText(text.c_str());
}

// Names the SQL a pending long value belongs to: an insert or update definition waits on its own
// statement, a select on its cursor update.
std::string CTQRecordSetODBC::LongStatementText() const {
  return m_def->GetAccessType() == TQ_ACCESS_INSERT || m_def->GetAccessType() == TQ_ACCESS_UPDATE
             ? m_def->GetSQL()
             : m_def->GetCursorUpdateStmt();
}

TQLong CTQRecordSetODBC::FetchNextRecord() {
  if (m_def->bIsClosed()) {
    SetDriverError(OdbcMessageText(TQ_MSG_FUNCTION_SEQUENCE));
    return TQ_FAILURE;
  }
  TQAccessType t = m_def->GetAccessType();
  if (t == TQ_ACCESS_INSERT || t == TQ_ACCESS_UPDATE) {
    // An insert or update has no rows to fetch. With no long value pending it is marked complete,
    // so that a later PutValue answers success instead of a sequence error.
    if (!m_def->AwaitingData()) m_completed = 1;
    return TQ_SUCCESS;
  }
  // Comes before every way of answering, so a fetch that ends or fails leaves no current row. The
  // two calls below put a held row's long values back only after this has let the old ones go.
  ForgetRow();
  TQLong result;
  // Rows already held come first. After reading ahead the cursor stands past them, so going
  // straight to SQLFetch would skip them.
  if (FetchServedLookup(result) || FetchReadAhead(result)) return result;
  SQLRETURN rc = SQLFetch(m_def->GetStatementHandle());
  switch (rc) {
    case SQL_SUCCESS: result = TQ_SUCCESS; break;
    case SQL_NO_DATA:
      SetDILErrorCode(TQ_NO_MORE_ROWS);
      return TQ_NO_MORE_ROWS;
    case SQL_SUCCESS_WITH_INFO:
      SetError(m_def->GetStatementHandle(), m_def->GetSQL());
      SetDILErrorCode(TQ_SUCCESS_WITH_INFO);
      result = TQ_SUCCESS_WITH_INFO;
      break;
    default:
      SetError(m_def->GetStatementHandle(), m_def->GetSQL());
      return TQ_FAILURE;
  }
  // Reached only with a row, with or without a warning: the end of the result and a failure have
  // returned above, leaving the row number as it was.
  m_onRow = true;
  SetCurrentRow(GetCurrentRow() + 1);
  SetLongDataReturnValues();
  return result;
}

// Setting the index to -1 makes the next GetNeededDataColumn search start at field 0. The vectors
// keep their size, and lastSize survives as the first size to try for the next row's value.
void CTQRecordSetODBC::ForgetRow() {
  m_def->SetNextLongDataIndex(-1);
  m_completed = 0;
  m_onRow = false;
  m_servedAhead = false;
  // Whatever the fetch answers, nothing read of the row before counts.
  std::fill(m_valueComplete.begin(), m_valueComplete.end(), false);
  // The kept values of the row before are let go; their buffers and sizes
  // stay for the next row's values.
  for (Kept& k : m_kept) k.held = false;
  m_keptRow = false;
}

// Prepares every long field for reading from its first byte. It walks with GetNeededDataColumn,
// which moves the definition's index, so the index is set back at the end for the caller's own
// walk.
void CTQRecordSetODBC::SetLongDataReturnValues() {
  unsigned column = 0;
  while (GetNeededDataColumn(column) == TQ_SUCCESS) {
    CTQField* f = m_def->GetFieldFromFields(static_cast<int>(column));
    if (!f) continue;
    if (f->Info().indicator) *f->Info().indicator = 0;
    f->SetDataPosition(0);
  }
  m_def->SetNextLongDataIndex(-1);
}

// Tells whether some field has long data, without moving the index that GetNeededDataColumn uses.
// TQ_FAILURE here means there is none, and no error text is set.
TQLong CTQRecordSetODBC::GetMoreData() {
  for (int i = 0; i < m_def->GetFieldSize(); ++i) {
    CTQField* f = m_def->GetFieldFromFields(i);
    if (f && f->MoreData()) return TQ_SUCCESS;
  }
  return TQ_FAILURE;
}

// Each call resumes after the field found last. With five fields, of which 1 and 3 are long, calls
// give 1, then 3, then TQ_NO_MORE_ROWS; the index stays at 3, so further calls end too until it is
// reset.
TQLong CTQRecordSetODBC::GetNeededDataColumn(unsigned& column) {
  for (int i = m_def->GetNextLongDataIndex() + 1; i < m_def->GetFieldSize(); ++i) {
    CTQField* f = m_def->GetFieldFromFields(i);
    if (f && f->MoreData()) {
      m_def->SetNextLongDataIndex(i);
      column = static_cast<unsigned>(i);
      return TQ_SUCCESS;
    }
  }
  return TQ_NO_MORE_ROWS;
}

// Delivers one piece per call, from the kept value if the row has one and otherwise from the
// statement. The indicator receives the size of this piece, not of what remains; TQ_NO_MORE_DATA
// follows the last piece.
TQLong CTQRecordSetODBC::GetValue(unsigned index) {
  CTQField* f = m_def->GetFieldFromFields(static_cast<int>(index));
  // The column number was fixed when the select was written.
  SQLUSMALLINT column = m_def->ResultColumnOf(index);
  if (!f || column == 0) {
    SetDriverError("Column " + std::to_string(index) + " is not a column of the result of this statement");
    return TQ_FAILURE;
  }
  tagTQFieldInfo& info = f->Info();
  if (index < m_kept.size() && m_kept[index].held) {
    // Handed out from the value kept for a comparison, piece by piece as
    // the data source would.
    Kept& k = m_kept[index];
    if (index < m_valueComplete.size() && m_valueComplete[index]) {
      if (info.indicator) *info.indicator = 0;
      return TQ_NO_MORE_DATA;
    }
    if (index >= m_valueComplete.size()) m_valueComplete.resize(index + 1, false);
    if (k.whole.null) {
      if (info.indicator) *info.indicator = TQ_NULL_DATA;
      m_valueComplete[index] = true;
      return TQ_SUCCESS;
    }
    const bool binary = info.cType == SQL_C_BINARY;
    // Text leaves one byte for the terminator, binary uses the whole buffer. With a buffer of 11,
    // a text of 25 bytes comes as 10, 10 and 5, a binary value of 25 as 11, 11 and 3.
    const std::size_t room = static_cast<std::size_t>(std::max<TQLong>(binary ? info.bufferLength : info.bufferLength - 1, 0));
    std::size_t piece = std::min(room, k.whole.value.size() - k.offset);
    std::memcpy(info.value, k.whole.value.data() + k.offset, piece);
    if (!binary) static_cast<char*>(info.value)[piece] = '\0';
    k.offset += piece;
    if (info.indicator) *info.indicator = static_cast<TQLen>(piece);
    f->SetDataPosition(f->GetDataPosition() + piece);
    // An empty value is complete at once: the first call succeeds with a piece of 0 bytes, and the
    // second answers TQ_NO_MORE_DATA.
    if (k.offset >= k.whole.value.size()) m_valueComplete[index] = true;
    return TQ_SUCCESS;
  }
  if (index < m_valueComplete.size() && m_valueComplete[index]) {
    // The last piece was the rest of the value: the data source would only
    // answer that no data is left.
    if (info.indicator) *info.indicator = 0;
    return TQ_NO_MORE_DATA;
  }
  SQLSMALLINT cType = info.cType != 0 ? info.cType : SQL_C_CHAR;
  SQLLEN length = 0;
  SQLRETURN rc = SQLGetData(m_def->GetStatementHandle(), column, cType, info.value, info.bufferLength, &length);
  if (rc == SQL_NO_DATA) {
    if (info.indicator) *info.indicator = 0;
    return TQ_NO_MORE_DATA;
  }
  if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE) {
    SetError(m_def->GetStatementHandle(), m_def->GetSQL());
    return TQ_FAILURE;
  }
  const bool binary = cType == SQL_C_BINARY;
  const SQLLEN room = binary ? info.bufferLength : info.bufferLength - 1;
  SQLLEN got = length;
  // The length reported is what was left before this call, so it can exceed the buffer: 25 left
  // with room for 10 gives a piece of 10. For NULL the negative SQL_NULL_DATA passes through to
  // the indicator, and the position stays.
  if (length == SQL_NO_TOTAL || length > room) got = room;
  if (info.indicator) *info.indicator = got;
  if (got > 0) f->SetDataPosition(f->GetDataPosition() + static_cast<unsigned long>(got));
  // Only a piece that says it holds all that was left ends the value; a
  // truncated one or one of unknown length is followed by asking again.
  if (rc == SQL_SUCCESS && length != SQL_NO_TOTAL && length <= room) {
    if (index >= m_valueComplete.size()) m_valueComplete.resize(index + 1, false);
    m_valueComplete[index] = true;
  }
  return TQ_SUCCESS;
}

// Ends the long value being sent. SQL_NEED_DATA means the statement asks for another one; any
// other code means it has run, was queued or failed. The statement is noted first, so that count
// and errors are asked of the one this value belonged to, whatever is pending afterwards.
SQLRETURN CTQRecordSetODBC::FinishCurrentParameter() {
  SQLHSTMT stmt = m_def->PendingStatement();
  SQLRETURN rc = m_def->FinishLongValue();
  m_paramIndex = m_def->GetParamIndex();
  if (rc != SQL_NEED_DATA) {
    m_needData = 0;
    m_completed = 1;
    if (OdbcOk(rc) && m_def->InRowArray() && stmt == m_def->QueuedStatement()) {
      // Queued, not yet written: the row counts as the one the insert
      // makes, or the one the cursor update finds.
      SetRowCount(1);
    } else if (OdbcOk(rc)) {
      SQLLEN count = -1;
      if (OdbcOk(SQLRowCount(stmt, &count))) {
        SetRowCount(static_cast<unsigned>(count));
        m_def->SetLastRowCount(count);
      }
    } else {
      SetError(stmt, "Related statement " + LongStatementText() + ".");
    }
  }
  return rc;
}

// SQL_NEED_DATA counts as success: the value was accepted and the statement merely waits for the
// next one.
TQLong CTQRecordSetODBC::Completed(SQLRETURN rc) {
  if (rc == SQL_SUCCESS || rc == SQL_NEED_DATA) return TQ_SUCCESS;
  return rc == SQL_SUCCESS_WITH_INFO ? TQ_SUCCESS_WITH_INFO : TQ_FAILURE;
}

// Sends one piece of a long value. Parameters are served in ascending order: at parameter 2 with
// target 5, the values before 5 are ended with what they have received, then the piece goes to 5.
// If the statement asks for 6 next instead, the call fails as out of sequence.
TQLong CTQRecordSetODBC::PutValue(unsigned index) {
  const auto target = static_cast<TQLong>(index);
  CTQField* f = m_def->GetFieldFromFields(static_cast<int>(index));
  std::string name = f ? f->GetName() : std::to_string(index);
  if (!m_def->AwaitingData()) {
    if (m_completed) return TQ_SUCCESS;
    SetDriverError(FormatOdbcMessage(TQ_MSG_PARAM_OUT_OF_SEQUENCE, {name}));
    return TQ_FAILURE;
  }
  if (m_paramIndex > target) {
    SetDriverError(FormatOdbcMessage(TQ_MSG_PARAM_OUT_OF_SEQUENCE, {name}));
    return TQ_FAILURE;
  }
  // Starts as SQL_NEED_DATA so that the checks after the loop also hold when the target is already
  // the current parameter and nothing has to be ended.
  SQLRETURN rc = SQL_NEED_DATA;
  while (m_def->AwaitingData() && m_paramIndex < target) {
    rc = FinishCurrentParameter();
    if (rc != SQL_NEED_DATA) break;
  }
  if (rc != SQL_NEED_DATA && !OdbcOk(rc)) return Completed(rc);
  if (!m_def->AwaitingData() || m_paramIndex != target) {
    SetDriverError(FormatOdbcMessage(TQ_MSG_PARAM_OUT_OF_SEQUENCE, {name}));
    return TQ_FAILURE;
  }
  // Without an indicator the buffer is taken as a terminated string. A length of 0 sends nothing
  // and leaves the value open for more pieces.
  TQLen length = f->Info().indicator ? *f->Info().indicator : SQL_NTS;
  if (length != 0) m_def->PutLongPiece(f);
  return TQ_SUCCESS;
}

// Tells that a column's long value is complete. The column is looked up by name in the table,
// whose description decides whether it is long.
TQLong CTQRecordSetODBC::UpdateValue(unsigned index) {
  CTQField* f = m_def->GetFieldFromFields(static_cast<int>(index));
  CTQTableODBC* table = m_def->GetODBCTable();
  CTQField* column = nullptr;
  if (!f || !table || table->GetField(f->GetName().c_str(), column) != TQ_SUCCESS) {
    SetDriverError(FormatOdbcMessage(TQ_MSG_COLUMN_NOT_FOUND,
                                     {f ? f->GetName() : std::to_string(index), table ? table->GetTableName() : ""}));
    return TQ_FAILURE;
  }
  const auto target = static_cast<TQLong>(index);
  // Nothing to end for an ordinary column, or for a value a later PutValue has already ended;
  // unlike in PutValue, being past the target is no error.
  if (!IsLongColumnInfo(column->Info()) || !m_def->AwaitingData() || target < m_paramIndex) return TQ_SUCCESS;
  SQLRETURN rc = SQL_NEED_DATA;
  // Ends every value up to and including this column's.
  while (m_def->AwaitingData() && m_paramIndex <= target) {
    rc = FinishCurrentParameter();
    if (rc != SQL_NEED_DATA) break;
  }
  // The data source now asks for the next long value. Like the first one at
  // execution, it starts with what its field's buffer holds: a source that
  // fetches the first piece of every long value with the row has it there,
  // and the caller reads the next piece into that buffer before PutValue.
  if (rc == SQL_NEED_DATA && m_def->AwaitingData()) m_def->TakeBoundPiece();
  return Completed(rc);
}

// Ends all values still open, which lets the statement run, then fetches the return fields. With
// nothing pending it goes straight to the return fields.
TQLong CTQRecordSetODBC::UpdateValue() {
  SQLRETURN rc = SQL_SUCCESS;
  while (m_def->AwaitingData()) {
    rc = FinishCurrentParameter();
    if (rc != SQL_NEED_DATA) break;
  }
  if (!OdbcOk(rc)) return TQ_FAILURE;
  m_completed = 1;
  return m_def->FetchReturnFields();
}

// Takes one of three ways: wait for long values, queue the row in an array, or execute now. Long
// values are tested first, because a row can join the array only once they are complete;
// FinishCurrentParameter then handles the queued case.
TQLong CTQRecordSetODBC::CursorUpdate() {
  SQLHSTMT stmt = m_def->GetUpdateStmtHandle();
  const std::string& text = m_def->GetCursorUpdateStmt();
  if (!stmt) {
    SetDriverError(m_def->CursorStatementError().empty() ? OdbcMessageText(TQ_MSG_INVALID_STATEMENT)
                                                         : m_def->CursorStatementError());
    return TQ_FAILURE;
  }
  if (m_def->AwaitingData()) {
    SetDriverError(OdbcMessageText(TQ_MSG_FUNCTION_SEQUENCE));
    return TQ_FAILURE;
  }
  // A positioned statement is executed directly from its text below, so preparing it for each row
  // would serve nothing.
  bool positioned = text.find(" CURRENT OF ") != std::string::npos;
  if (m_def->PreparesCursorWritesPerRow() && !positioned &&
      SQLPrepare(stmt, (SQLCHAR*)text.c_str(), SQL_NTS) != SQL_SUCCESS) {
    SetError(stmt, text);
    return TQ_FAILURE;
  }
  if (m_def->HasLongParameters(stmt)) {
    // Runs once its long values are complete (PutValue, UpdateValue).
    m_def->BeginLongValues(stmt, positioned ? text : "");
    m_paramIndex = m_def->GetParamIndex();
    m_needData = 1;
    m_completed = 0;
    return TQ_SUCCESS;
  }
  if (m_def->InRowArray()) {
    // Queued, written with the array: the row counts as the one found.
    m_def->QueueCurrentRow();
    m_completed = 1;
    m_needData = 0;
    SetRowCount(1);
    return TQ_SUCCESS;
  }
  SQLRETURN rc = positioned ? SQLExecDirect(stmt, (SQLCHAR*)text.c_str(), SQL_NTS) : SQLExecute(stmt);
  m_completed = 1;
  m_needData = 0;
  TQLong result = TQ_SUCCESS;
  if (rc != SQL_SUCCESS) {
    SetError(stmt, text);
    result = rc == SQL_SUCCESS_WITH_INFO ? TQ_SUCCESS_WITH_INFO : TQ_FAILURE;
  }
  // A warning still means the update ran, so its count and return fields are read as after plain
  // success.
  if (result != TQ_FAILURE) {
    SQLLEN count = -1;
    if (OdbcOk(SQLRowCount(stmt, &count))) SetRowCount(static_cast<unsigned>(count));
    m_def->FetchReturnFields();
  }
  return result;
}

// The delete statement is built at the first delete and its handle looked up again afterwards. An
// error already recorded for the cursor statements is reported instead of trying to build it.
TQLong CTQRecordSetODBC::CursorDelete() {
  if (!m_def->GetDeleteStmtHandle()) {
    if (!m_def->CursorStatementError().empty()) {
      SetDriverError(m_def->CursorStatementError());
      return TQ_FAILURE;
    }
    TQLong rc = m_def->ConstructCursorDelete();
    if (rc != TQ_SUCCESS) return rc;
  }
  SQLHSTMT stmt = m_def->GetDeleteStmtHandle();
  const std::string& text = m_def->GetCursorDeleteStmt();
  bool positioned = text.find(" CURRENT OF ") != std::string::npos;
  if (m_def->PreparesCursorWritesPerRow() &&
      SQLPrepare(stmt, (SQLCHAR*)text.c_str(), SQL_NTS) != SQL_SUCCESS) {
    SetError(stmt, text);
    return TQ_FAILURE;
  }
  SQLRETURN rc = positioned ? SQLExecDirect(stmt, (SQLCHAR*)text.c_str(), SQL_NTS) : SQLExecute(stmt);
  TQLong result = TQ_SUCCESS;
  if (rc != SQL_SUCCESS) {
    SetError(stmt, text + "\nRelated Select statement: " + m_def->GetSQL());
    result = rc == SQL_SUCCESS_WITH_INFO ? TQ_SUCCESS_WITH_INFO : TQ_FAILURE;
  }
  if (result != TQ_FAILURE) {
    SQLLEN count = -1;
    if (OdbcOk(SQLRowCount(stmt, &count))) SetRowCount(static_cast<unsigned>(count));
  }
  return result;
}

// Reads every long value of the current row into memory, so it can be compared, or outlive the
// cursor's move, and still be handed out by GetValue. Repeated calls for the same row return at
// once.
TQLong CTQRecordSetODBC::KeepLongValues() {
  if (m_keptRow) return TQ_SUCCESS;
  std::vector<int> columns;
  for (int i = 0; i < m_def->GetFieldSize(); ++i) {
    CTQField* f = m_def->GetFieldFromFields(i);
    if (f && f->MoreData() && m_def->ResultColumnOf(static_cast<unsigned>(i)) != 0) columns.push_back(i);
  }
  // Many drivers let SQLGetData read columns only in ascending order, and field order may differ
  // from it: if field 1 is result column 3 and field 4 is column 2, field 4 is read first.
  std::sort(columns.begin(), columns.end(), [&](int a, int b) {
    return m_def->ResultColumnOf(static_cast<unsigned>(a)) < m_def->ResultColumnOf(static_cast<unsigned>(b));
  });
  if (!columns.empty() && m_kept.size() < static_cast<std::size_t>(m_def->GetFieldSize())) m_kept.resize(m_def->GetFieldSize());
  for (int i : columns) {
    CTQField* f = m_def->GetFieldFromFields(i);
    // SQLGetData continues where the last piece ended, so a value already begun would be kept
    // without its start.
    if ((static_cast<std::size_t>(i) < m_valueComplete.size() && m_valueComplete[i]) || f->GetDataPosition() != 0) {
      SetDriverError("The long value of column " + f->GetName() + " was read in part already");
      return TQ_FAILURE;
    }
    const SQLSMALLINT cType = f->Info().cType != 0 ? f->Info().cType : SQL_C_CHAR;
    Kept& k = m_kept[i];
    k.held = false;
    k.offset = 0;
    // First what the column's value took in the row before.
    if (ReadWholeValue(m_def->GetStatementHandle(), m_def->ResultColumnOf(static_cast<unsigned>(i)), cType, k.lastSize,
                       k.whole) != SQL_SUCCESS) {
      SetError(m_def->GetStatementHandle(), m_def->GetSQL());
      return TQ_FAILURE;
    }
    k.lastSize = k.whole.value.size();
    k.held = true;
  }
  // Set only when every value was read, and also for a row without long columns.
  m_keptRow = true;
  return TQ_SUCCESS;
}

// The pointer leads into the record set's own buffer, which the next row's values reuse: it must
// not be used after another fetch. Looking at a value does not move its offset, so GetValue still
// delivers it from the start.
TQLong CTQRecordSetODBC::KeptLongValue(unsigned column, const std::string*& value, bool& null) {
  value = nullptr;
  null = false;
  TQLong rc = KeepLongValues();
  if (rc != TQ_SUCCESS) return rc;
  if (column >= m_kept.size() || !m_kept[column].held) return TQ_NOT_SUPPORTED;
  value = &m_kept[column].whole.value;
  null = m_kept[column].whole.null;
  return TQ_SUCCESS;
}
