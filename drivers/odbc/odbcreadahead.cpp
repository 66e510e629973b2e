// Rows a select's record set hands out without fetching them then: rows it
// read ahead of the current one, each kept with its long values whole and
// handed out by the fetches that follow as if read then, with the warning
// it was read with (a failed fetch or the end of the result met while
// reading ahead is answered in its turn); and the row its definition found
// for a look-up with others beforehand.
#include <algorithm>

#include "drivers/odbc/odbcaccessdef.h"
#include "drivers/odbc/odbcrecordset.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqfield.h"

void CTQRecordSetODBC::TakeRowImage(TQOdbcRowImage& image) const {
  TakeBoundValues(*m_def, image);
  for (std::size_t i = 0; i < m_kept.size() && i < image.longs.size(); ++i)
    image.longs[i] = m_kept[i].held ? std::optional<TQOdbcLongValue>(m_kept[i].whole) : std::nullopt;
}

void CTQRecordSetODBC::PutRowImage(const TQOdbcRowImage& image) {
  PutBoundValues(*m_def, image);
  if (m_kept.size() < image.longs.size()) m_kept.resize(image.longs.size());
  for (std::size_t i = 0; i < image.longs.size(); ++i) {
    if (!image.longs[i]) continue;
    Kept& k = m_kept[i];
    k.whole = *image.longs[i];
    k.held = true;
    k.offset = 0;
    k.lastSize = k.whole.value.size();
  }
  // Every long value of the row is held: none is read from the statement,
  // which stands on another row.
  m_keptRow = true;
}

long CTQRecordSetODBC::ReadRowsAhead(unsigned rows, std::size_t bytes, const std::function<void()>& visit) {
  if (m_def->GetAccessType() != TQ_ACCESS_SELECT || m_def->bIsClosed() || m_def->AnswersFromLookupBatch())
    return TQ_NOT_SUPPORTED;
  if (!m_ahead.empty() || m_aheadEnd != AheadEnd::None || rows == 0) return 0;
  const bool onRow = m_onRow, servedAhead = m_servedAhead;
  TQOdbcRowImage current;
  if (onRow) {
    // The cursor moves on: the current row's long values are read whole
    // first, which a value already read in part forbids.
    if (KeepLongValues() != TQ_SUCCESS) return 0;
    TakeRowImage(current);
  }
  SQLHSTMT stmt = m_def->GetStatementHandle();
  std::size_t total = 0;
  long read = 0;
  while (static_cast<unsigned long>(read) < rows && total < bytes) {
    ForgetRow();
    SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_NO_DATA) {
      m_aheadEnd = AheadEnd::EndOfData;
      break;
    }
    AheadRow row;
    if (rc == SQL_SUCCESS_WITH_INFO) {
      SetError(stmt, m_def->GetSQL());
      row.withInfo = true;
      row.nativeCode = GetNativeErrorCode();
      row.infoText = GetNativeErrorText();
    } else if (rc != SQL_SUCCESS) {
      SetError(stmt, m_def->GetSQL());
    }
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
      SetLongDataReturnValues();
      if (KeepLongValues() == TQ_SUCCESS) {
        TakeRowImage(row.image);
        total += row.image.Bytes();
        m_ahead.push_back(std::move(row));
        ++read;
        // A warning ends the reading ahead, as it would end a fetch loop
        // that stops to look at it.
        if (rc == SQL_SUCCESS_WITH_INFO) break;
        continue;
      }
    }
    m_aheadEnd = AheadEnd::Failure;
    m_aheadErrorCode = GetNativeErrorCode();
    m_aheadErrorText = GetNativeErrorText();
    break;
  }
  for (std::size_t i = m_ahead.size() - static_cast<std::size_t>(read); i < m_ahead.size(); ++i) {
    PutBoundValues(*m_def, m_ahead[i].image);
    visit();
  }
  ForgetRow();
  if (onRow) {
    PutRowImage(current);
    SetLongDataReturnValues();
  }
  m_onRow = onRow;
  m_servedAhead = servedAhead;
  return read;
}

bool CTQRecordSetODBC::FetchReadAhead(TQLong& result) {
  if (!m_ahead.empty()) {
    AheadRow row = std::move(m_ahead.front());
    m_ahead.pop_front();
    PutRowImage(row.image);
    SetLongDataReturnValues();
    m_onRow = true;
    m_servedAhead = true;
    SetCurrentRow(GetCurrentRow() + 1);
    result = TQ_SUCCESS;
    if (row.withInfo) {
      SetNativeErrorCode(row.nativeCode);
      CTQDILObject::SetNativeErrorText(row.infoText.c_str());
      SetDILErrorCode(TQ_SUCCESS_WITH_INFO);
      result = TQ_SUCCESS_WITH_INFO;
    }
    return true;
  }
  switch (m_aheadEnd) {
    case AheadEnd::None: return false;
    case AheadEnd::EndOfData:
      SetDILErrorCode(TQ_NO_MORE_ROWS);
      result = TQ_NO_MORE_ROWS;
      return true;
    case AheadEnd::Failure:
      // Answered once; the next fetch asks the data source again, as after
      // any failed fetch.
      m_aheadEnd = AheadEnd::None;
      SetNativeErrorCode(m_aheadErrorCode);
      CTQDILObject::SetNativeErrorText(m_aheadErrorText.c_str());
      result = TQ_FAILURE;
      return true;
  }
  return false;
}

bool CTQRecordSetODBC::FetchServedLookup(TQLong& result) {
  if (!m_def->AnswersFromLookupBatch()) return false;
  TQOdbcRowImage row;
  if (!m_def->TakeServedLookupRow(row)) {
    SetDILErrorCode(TQ_NO_MORE_ROWS);
    result = TQ_NO_MORE_ROWS;
    return true;
  }
  PutRowImage(row);
  SetLongDataReturnValues();
  m_onRow = true;
  SetCurrentRow(GetCurrentRow() + 1);
  result = TQ_SUCCESS;
  return true;
}
