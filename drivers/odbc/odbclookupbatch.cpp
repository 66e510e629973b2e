// Look-up batches of the ODBC access definition. A select of one row by one
// key column (WHERE key = ?) takes the keys of the documents about to be
// looked up, finds their rows with one statement (WHERE key IN (?, ...)),
// and answers each execution whose key was queued from those rows: the row
// found, or, for numeric keys, none. A key is answered once (a second
// document with the same key sees the writes made for the first), and a key
// that was not queued, or a text key without a row of exactly its bytes
// (the data source may match it by its own rules), is looked up alone.
#include <cstring>
#include <strings.h>

#include "drivers/odbc/odbcaccessdef.h"
#include "drivers/odbc/odbcdatabase.h"
#include "drivers/odbc/odbcsqltext.h"
#include "drivers/odbc/odbctable.h"
#include "foundation/ctqparser/tqnode.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqfield.h"

namespace {

// Keys one statement asks for: few enough for every data source's limit
// of parameter markers and for a result of long values of a few
// megabytes, enough that the round trips are a small part of the look-ups.
constexpr std::size_t kKeysPerStatement = 256;
// Bytes of rows one batch keeps at most: the rows of further keys are not
// kept, and those keys are looked up alone.
constexpr std::size_t kBatchBytes = 16 * 1024 * 1024;

bool IsIntegerCType(SQLSMALLINT t) {
  switch (t) {
    case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_SHORT: case SQL_C_SSHORT: case SQL_C_USHORT:
    case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT: case SQL_C_SBIGINT: case SQL_C_UBIGINT:
      return true;
    default: return false;
  }
}

bool IsNumericCType(SQLSMALLINT t) { return IsIntegerCType(t) || t == SQL_C_DOUBLE; }

std::size_t NumericSize(SQLSMALLINT t) {
  switch (t) {
    case SQL_C_SHORT: case SQL_C_SSHORT: case SQL_C_USHORT: return 2;
    case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT: return 1;
    case SQL_C_SBIGINT: case SQL_C_UBIGINT: case SQL_C_DOUBLE: return 8;
    default: return 4;
  }
}

// A key's value compared across the parameter and the row read back: a
// whole number by its value, whatever its C type; text by its bytes.
// Nothing for NULL, a fraction or another type.
std::optional<std::string> KeyText(const tagTQFieldInfo& info) {
  if (!info.value || (info.indicator && *info.indicator == TQ_NULL_DATA)) return std::nullopt;
  const void* v = info.value;
  auto whole = [](long long n) { return "i" + std::to_string(n); };
  switch (info.cType) {
    case SQL_C_LONG: case SQL_C_SLONG: { std::int32_t n; std::memcpy(&n, v, 4); return whole(n); }
    case SQL_C_ULONG: { std::uint32_t n; std::memcpy(&n, v, 4); return whole(n); }
    case SQL_C_SHORT: case SQL_C_SSHORT: { std::int16_t n; std::memcpy(&n, v, 2); return whole(n); }
    case SQL_C_USHORT: { std::uint16_t n; std::memcpy(&n, v, 2); return whole(n); }
    case SQL_C_TINYINT: case SQL_C_STINYINT: return whole(*static_cast<const std::int8_t*>(v));
    case SQL_C_UTINYINT: return whole(*static_cast<const std::uint8_t*>(v));
    case SQL_C_SBIGINT: { std::int64_t n; std::memcpy(&n, v, 8); return whole(n); }
    case SQL_C_UBIGINT: {
      std::uint64_t n;
      std::memcpy(&n, v, 8);
      if (n > static_cast<std::uint64_t>(INT64_MAX)) return "u" + std::to_string(n);
      return whole(static_cast<long long>(n));
    }
    case SQL_C_DOUBLE: {
      double d;
      std::memcpy(&d, v, 8);
      if (!(d >= -9.0e15 && d <= 9.0e15) || d != static_cast<double>(static_cast<long long>(d))) return std::nullopt;
      return whole(static_cast<long long>(d));
    }
    case SQL_C_CHAR: {
      const auto* text = static_cast<const char*>(v);
      std::size_t n = info.indicator && *info.indicator >= 0 ? static_cast<std::size_t>(*info.indicator)
                                                            : std::strlen(text);
      if (info.bufferLength > 0) n = std::min(n, static_cast<std::size_t>(info.bufferLength - 1));
      return "t" + std::string(text, n);
    }
    default: return std::nullopt;
  }
}

// The bytes of a key parameter as it is bound.
std::string KeyBytes(const tagTQFieldInfo& info) {
  if (info.cType != SQL_C_CHAR) return std::string(static_cast<const char*>(info.value), NumericSize(info.cType));
  return KeyText(info).value_or("t").substr(1);
}

}  // namespace

bool CTQAccessDefODBC::LookupBatchUsable() {
  if (m_batch.checked) return m_batch.usable;
  if (m_access != TQ_ACCESS_SELECT || GetAccessDefType() != TQ_ACCESSDEF_STATEMENT || GetRowLimit() != 1 ||
      !m_closed || AwaitingData())
    return false;
  if (!m_prepared && PrepareSQL() != TQ_SUCCESS) return false;
  m_batch.checked = true;
  // A positioned update or delete needs the cursor of the row's own look-up.
  if (GetSearchFieldSize() != 1 || !GetNativePredicate().empty() ||
      m_cursorUpdate.find(" CURRENT OF ") != std::string::npos || GetSQL().find(" FOR UPDATE") != std::string::npos)
    return false;
  const std::string q = QuoteChar();
  CTQField* param = GetFieldFromSearchFields(0);
  if (!param) return false;
  std::string keyName = param->GetName(), keyColumn = ColumnReference(keyName, q);
  if (!GetPredicate().empty()) {
    // The condition must be the key compared with the parameter, nothing more.
    const CTQNode* root = GetExpressionTree();
    if (!root || root->GetNodeType() != TQNODE_OPERATOR || root->GetOperatorString() != "=" || !root->GetLeft() ||
        !root->GetRight())
      return false;
    const CTQNode* column = root->GetLeft()->GetNodeType() == TQNODE_COLUMN ? root->GetLeft() : root->GetRight();
    const CTQNode* marker = column == root->GetLeft() ? root->GetRight() : root->GetLeft();
    if (column->GetNodeType() != TQNODE_COLUMN || marker->GetNodeType() != TQNODE_PARAMETER) return false;
    keyName = column->GetText();
    keyColumn = QuoteIdentifier(keyName, q);
  }
  const tagTQFieldInfo& key = param->Info();
  const bool numeric = IsNumericCType(key.cType);
  if (!numeric && key.cType != SQL_C_CHAR) return false;
  for (int i = 0; i < GetFieldSize(); ++i) {
    CTQField* f = GetFieldFromFields(i);
    if (!f || f->Info().inOut != TQ_INOUT_OUT || !IsBoundResultField(*this, i) ||
        strcasecmp(f->GetName().c_str(), keyName.c_str()) != 0)
      continue;
    if (numeric ? IsNumericCType(f->Info().cType) : f->Info().cType == SQL_C_CHAR) m_batch.resultKeyField = i;
    break;
  }
  CTQField* column = nullptr;
  if (m_batch.resultKeyField < 0 || !m_tableODBC || m_tableODBC->GetField(param->GetName().c_str(), column) != TQ_SUCCESS)
    return false;
  std::string list;
  std::vector<int> positions;
  if (AppendFieldNames(list, TQ_INOUT_OUT, 1, positions) <= 0) return false;
  for (std::size_t n = 0; n < positions.size(); ++n)
    if (ResultColumnOf(static_cast<unsigned>(positions[n])) != n + 1) return false;
  m_batch.absentIsFinal = numeric;
  m_batch.keyCType = key.cType;
  m_batch.keySqlType = static_cast<SQLSMALLINT>(column->Info().sqlType);
  m_batch.keySize = column->Info().precision > 0 ? static_cast<SQLULEN>(column->Info().precision) : 0;
  m_batch.positions = positions;
  m_batch.text = "SELECT " + list + " FROM " + TableReference(m_tableODBC->GetTableName(), q) + " WHERE " + keyColumn +
                 " IN (";
  for (std::size_t k = 0; k < kKeysPerStatement; ++k) m_batch.text += k ? ",?" : "?";
  m_batch.text += ")";
  CTQDatabaseODBC* db = GetODBCDatabase();
  if (!db || SQLAllocStmt(db->Gethdbc(), &m_batch.stmt) != SQL_SUCCESS) {
    m_batch.stmt = SQL_NULL_HSTMT;
    return false;
  }
  SQLRETURN prepared = ReadingWhole([&] { return SQLPrepare(m_batch.stmt, (SQLCHAR*)m_batch.text.c_str(), SQL_NTS); });
  if (prepared != SQL_SUCCESS || BindColumns(m_batch.stmt, 1, positions) != TQ_SUCCESS) {
    FreeLookupBatch();
    m_batch.checked = true;
    return false;
  }
  m_batch.usable = true;
  return true;
}

void CTQAccessDefODBC::FreeLookupBatch() {
  if (m_batch.stmt) SQLFreeStmt(m_batch.stmt, SQL_DROP);
  m_batch = LookupBatch{};
  m_served = Served::None;
  m_servedRow = {};
}

TQLong CTQAccessDefODBC::QueueLookupKey() {
  if (!LookupBatchUsable()) return TQ_NOT_SUPPORTED;
  const tagTQFieldInfo& info = GetFieldFromSearchFields(0)->Info();
  std::optional<std::string> key = KeyText(info);
  // A key that cannot be compared so is looked up alone.
  if (!key || (m_batch.absentIsFinal && (*key)[0] != 'i')) return TQ_SUCCESS;
  if (m_batch.queued.insert(*key).second) m_batch.toFetch.push_back(KeyBytes(info));
  return TQ_SUCCESS;
}

TQLong CTQAccessDefODBC::FetchQueuedLookups() {
  if (!m_batch.usable) return TQ_NOT_SUPPORTED;
  TQLong rc = TQ_SUCCESS;
  m_batch.bytes = 0;
  for (std::size_t first = 0; rc == TQ_SUCCESS && first < m_batch.toFetch.size(); first += kKeysPerStatement)
    rc = FetchLookupChunk(first, std::min(kKeysPerStatement, m_batch.toFetch.size() - first));
  m_batch.toFetch.clear();
  if (rc != TQ_SUCCESS) {
    // Every key is then looked up alone.
    m_batch.queued.clear();
    m_batch.rows.clear();
  }
  return rc;
}

TQLong CTQAccessDefODBC::FetchLookupChunk(std::size_t first, std::size_t count) {
  LookupBatch& b = m_batch;
  const bool text = b.keyCType == SQL_C_CHAR;
  std::size_t element = text ? 1 : NumericSize(b.keyCType);
  for (std::size_t k = first; text && k < first + count; ++k) element = std::max(element, b.toFetch[k].size() + 1);
  b.keyElement = element;
  b.keyValues.assign(element * kKeysPerStatement, 0);
  b.keyIndicators.assign(kKeysPerStatement, 0);
  // The markers past the last key ask again for the last key.
  for (std::size_t m = 0; m < kKeysPerStatement; ++m) {
    const std::string& bytes = b.toFetch[first + std::min(m, count - 1)];
    std::memcpy(b.keyValues.data() + m * element, bytes.data(), bytes.size());
    b.keyIndicators[m] = text ? static_cast<SQLLEN>(bytes.size()) : 0;
    const SQLULEN size = text ? std::max<SQLULEN>(b.keySize, bytes.size()) : b.keySize;
    SQLRETURN bound = SQLBindParameter(b.stmt, static_cast<SQLUSMALLINT>(m + 1), SQL_PARAM_INPUT, b.keyCType,
                                       b.keySqlType, size, 0, b.keyValues.data() + m * element,
                                       static_cast<SQLLEN>(element), &b.keyIndicators[m]);
    if (!OdbcOk(bound)) {
      SetError(b.stmt, b.text);
      return TQ_FAILURE;
    }
  }
  SQLRETURN rc = ReadingWhole([&] { return SQLExecute(b.stmt); });
  if (!OdbcOk(rc)) {
    SetError(b.stmt, b.text);
    SQLFreeStmt(b.stmt, SQL_CLOSE);
    return TQ_FAILURE;
  }
  std::vector<std::optional<TQOdbcLongValue>> longs;
  while ((rc = SQLFetch(b.stmt)) != SQL_NO_DATA) {
    if (!OdbcOk(rc)) break;
    std::optional<std::string> key = KeyText(GetFieldFromFields(b.resultKeyField)->Info());
    if (!key || b.rows.count(*key)) continue;
    if (b.bytes > kBatchBytes) {
      // Not kept: its key must not be answered as one without a row.
      b.queued.erase(*key);
      continue;
    }
    longs.assign(static_cast<std::size_t>(GetFieldSize()), std::nullopt);
    // Long values in the order of their columns, all after the bound ones.
    for (int i : b.positions) {
      if (!IsLongResultField(*this, i)) continue;
      const SQLSMALLINT cType = GetFieldFromFields(i)->Info().cType != 0 ? GetFieldFromFields(i)->Info().cType : SQL_C_CHAR;
      TQOdbcLongValue value;
      rc = ReadWholeValue(b.stmt, ResultColumnOf(static_cast<unsigned>(i)), cType, 0, value);
      if (rc != SQL_SUCCESS) break;
      longs[static_cast<std::size_t>(i)] = std::move(value);
    }
    if (!OdbcOk(rc)) break;
    TQOdbcRowImage image;
    TakeBoundValues(*this, image);
    image.longs = std::move(longs);
    b.bytes += image.Bytes();
    b.rows.emplace(std::move(*key), std::move(image));
  }
  if (rc != SQL_NO_DATA) {
    SetError(b.stmt, b.text);
    SQLFreeStmt(b.stmt, SQL_CLOSE);
    return TQ_FAILURE;
  }
  SQLFreeStmt(b.stmt, SQL_CLOSE);
  return TQ_SUCCESS;
}

void CTQAccessDefODBC::EndLookupBatch() {
  m_batch.toFetch.clear();
  m_batch.queued.clear();
  m_batch.rows.clear();
  m_served = Served::None;
}

bool CTQAccessDefODBC::AnswerFromLookupBatch() {
  m_served = Served::None;
  if (m_batch.queued.empty()) return false;
  std::optional<std::string> key = KeyText(GetFieldFromSearchFields(0)->Info());
  if (!key) return false;
  auto queued = m_batch.queued.find(*key);
  if (queued == m_batch.queued.end()) return false;
  m_batch.queued.erase(queued);
  auto row = m_batch.rows.find(*key);
  if (row != m_batch.rows.end()) {
    m_servedRow = std::move(row->second);
    m_batch.rows.erase(row);
    m_served = Served::Row;
    return true;
  }
  if (!m_batch.absentIsFinal) return false;
  m_served = Served::Absent;
  return true;
}

bool CTQAccessDefODBC::TakeServedLookupRow(TQOdbcRowImage& row) {
  if (m_served != Served::Row) return false;
  row = std::move(m_servedRow);
  m_served = Served::Handed;
  return true;
}
