// The timestamp table of a job: connecting to the system database, creating
// and widening the table, checking and storing a document's timestamps,
// dropping the job's history.
#include "kernel/timestamps/tqktschk.h"

#include <sqlext.h>

#include <cstdint>
#include <cstring>

#include "foundation/tqserverutil/tqvalue.h"
#include "kernel/timestamps/tqkexactnumber.h"
#include "kernel/timestamps/tqkodbcconnection.h"
#include "kernel/timestamps/tqktsmessages.h"
#include "kernel/timestamps/tqktsname.h"
#include "platform/registry/registry.h"

namespace {

// Keeps a row for each document in a table of the job's own, holding its key and the timestamps
// last stored, and tells from it whether the document has changed. The constructor connects to the
// system database and Bind gives the job name and the fields. Check and Update then derive the
// columns afresh from those fields and the direction. Check readies the table through CreateTable
// before it selects, and Update runs Check first to choose between insert and update. All of them
// share the select slot and the connection's single statement text, so a cursor must be closed
// before the next statement is built and run.
constexpr ERRORLEVEL kLevelTable = 1;
constexpr ERRORLEVEL kLevelConnect = 4;
constexpr std::size_t kTextResultSize = 1024;
constexpr const char* kSystemDbValue = "SystemDB";
constexpr const char* kSystemDataSource = "TQ Access";

// Changes only a to z, whatever the locale, and leaves other bytes alone. Column names pass
// through it before they are looked up in sets of upper-case names.
std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// The buffer a stored timestamp is fetched into: dates and times as a
// timestamp record, whatever the field keeps them in, so that stored and
// current values compare as points in time.
struct FetchForm {
  short cType;
  std::size_t size;
  // Can differ from cType: dates are fetched with the ODBC 3 code TQ_TYPE_TYPE_TIMESTAMP but
  // compared under TQ_TYPE_TIMESTAMP.
  short compareType;
};

FetchForm FetchFormOf(const tagTQFieldInfo& f) {
  // Tested first and on both types, so that a date the field keeps as text is still fetched as a
  // timestamp record.
  if (TQKIsDateTimeType(f.cType) || TQKIsDateTimeType(f.sqlType))
    return {TQ_TYPE_TYPE_TIMESTAMP, sizeof(TQTimestamp), TQ_TYPE_TIMESTAMP};
  switch (f.cType) {
    case TQ_TYPE_INTEGER: case TQ_TYPE_SMALLINT: case TQ_TYPE_TINYINT: case TQ_TYPE_BIT:
      // Eight bytes are room enough for each of these; the driver writes a fixed-length C type in
      // its own size and does not go by the buffer length.
      return {f.cType, 8, f.cType};
    case TQ_TYPE_DOUBLE: case TQ_TYPE_REAL: case TQ_TYPE_FLOAT: case TQ_TYPE_NUMERIC: case TQ_TYPE_DECIMAL:
      return {TQ_TYPE_DOUBLE, sizeof(double), TQ_TYPE_DOUBLE};
    case TQ_TYPE_BINARY: case TQ_TYPE_VARBINARY: case TQ_TYPE_LONGVARBINARY:
      return {TQ_TYPE_BINARY, kTextResultSize, TQ_TYPE_BINARY};
    default:
      // Exact numbers carried as text end here too, so their digits come back without passing
      // through a double.
      return {TQ_TYPE_CHAR, kTextResultSize, TQ_TYPE_CHAR};
  }
}

// Compares a stored timestamp with the document's at the precision the
// store kept: a store that keeps milliseconds (or whole seconds) gives back
// less than a source with finer fractions wrote, and the document would
// otherwise look changed at every run.
int CompareStoredTimestamp(const TQTimestamp& stored, const tagTQFieldInfo& field, TQLen fieldLength) {
  // The document's value is first brought into a timestamp record. If it cannot be converted, the
  // raw value goes to CompareValue and no rounding is done.
  TQTimestamp current{};
  if (ConvertFieldValue(field.value, field.cType, fieldLength, &current, TQ_TYPE_TIMESTAMP, sizeof current) != 0)
    return CompareValue(&stored, TQ_TYPE_TIMESTAMP, sizeof stored, field.value, field.cType, fieldLength,
                        TQ_TYPE_TIMESTAMP, 1);
  std::uint32_t unit = 1;
  // Finds the largest step that divides the stored fraction, which counts nanoseconds. A stored
  // 123000000 divides by 1000 and 1000000 but not by 1000000000, so the unit is 1000000 and a
  // current 123456789 is cut to 123000000, which is equal. A stored 0 gives the unit of a whole
  // second, so the current fraction is dropped entirely.
  for (std::uint32_t step : {1000u, 1000000u, 1000000000u})
    if (stored.fraction % step == 0) unit = step;
  current.fraction -= current.fraction % unit;
  return CompareValue(&stored, TQ_TYPE_TIMESTAMP, sizeof stored, &current, TQ_TYPE_TIMESTAMP, sizeof current,
                      TQ_TYPE_TIMESTAMP, 1);
}

}  // namespace

// A failed connect does not stop construction: m_connected stays false, Check and Update return
// -1, and GetNativeError gives the reason. An environment passed in is used as it is, and the
// destructor frees it just like one allocated here.
CTQKTSChk::CTQKTSChk(SQLHENV env)
    : m_selectSlot(CTQKODBCConnection::kNoSlot),
      m_insertSlot(CTQKODBCConnection::kNoSlot),
      m_updateSlot(CTQKODBCConnection::kNoSlot),
      m_env(env) {
  if (m_env == SQL_NULL_HENV) {
    if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env) == SQL_ERROR) m_env = SQL_NULL_HENV;
    // The version has to be set before a connection is allocated on the environment, and the
    // connection object reads it in its constructor.
    if (m_env) SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  }
  m_connection = std::make_unique<CTQKODBCConnection>(m_env);
  m_connected = ConnectToDSN() == 0;
}

CTQKTSChk::~CTQKTSChk() {
  if (m_connected) DisconnectToDSN();
  // The connection must be gone before the environment is freed, since ODBC refuses to free an
  // environment that still has connections.
  m_connection.reset();
  if (m_env) SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

TQLong CTQKTSChk::ConnectToDSN() {
  std::string database;
  if (!tqreg::ReadString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, kSystemDbValue, database) || database.empty()) {
    // Without the value the data source would fall back to a database of
    // its own, and the job's history would land in the wrong file.
    m_error.SetError(TQKTSMessageText(TQKTS_MSG_NO_SYSTEM_DB), kLevelConnect);
    m_connectFailure = TQKTSMessageText(TQKTS_MSG_NO_SYSTEM_DB);
    return -1;
  }
  // With the Access type, Connect builds its string from the database path; the data source name
  // is stored but plays no part in it.
  m_connection->SetSource(TQ_CONN_ODBC, TQ_ODBC_ACCESS, kSystemDataSource, "", database, "", "");
  if (m_connection->Connect() != 0) {
    std::string text;
    ERRORLEVEL ignored = 0;
    m_connection->Error().GetError(text, ignored);
    // Kept apart from m_error, so that GetNativeError can still give the reason when m_error has
    // no message to return.
    m_connectFailure = text.empty() ? TQKTSMessageText(TQKTS_MSG_CONNECT)
                                    : text + TQK_LINE_BREAK + TQKTSMessageText(TQKTS_MSG_CONNECT);
    RecordFailure(text, TQKTS_MSG_CONNECT, kLevelConnect);
    return -1;
  }
  return 0;
}

// Disconnect would free the statements by itself, but only DropSlot sets the three members back to
// kNoSlot, so that they do not keep numbers of slots that are gone.
void CTQKTSChk::DisconnectToDSN() {
  m_connection->DropSlot(m_selectSlot);
  m_connection->DropSlot(m_insertSlot);
  m_connection->DropSlot(m_updateSlot);
  m_connection->Disconnect();
  m_connected = false;
}

// Takes effect with the next Check or Update, which build their layout anew; CreateTable then adds
// columns the table lacks.
TQLong CTQKTSChk::SetDirection(REPLICATE_DIRECTION direction) {
  m_direction = direction;
  return 0;
}

// The array is kept by pointer and its values are read at each Check and Update, so it must
// outlive them. The table names are set by the first call only; a later one with another job name
// changes the fields but not the table.
TQLong CTQKTSChk::Bind(const std::string& jobName, TQKFieldPtrArray* fields) {
  if (!fields) return -1;
  m_fields = fields;
  if (m_tableName.empty()) {
    m_tableName = TQKTimestampTableName(jobName);
    m_legacyName = TQKLegacyTimestampTableName(jobName);
  }
  m_bound = true;
  return 0;
}

TQLong CTQKTSChk::Delete() { return m_bound && m_connected ? 0 : -1; }

// Messages in m_error come first. After that an object that never connected keeps answering with
// the connect failure, while a connected one gives level 0.
void CTQKTSChk::GetNativeError(std::string& text, ERRORLEVEL& level) {
  level = 0;
  if (m_error.GetError(text, level) == 0) return;
  if (!m_connected) {
    text = m_connectFailure;
    level = kLevelConnect;
  }
}

std::string CTQKTSChk::Quoted(const std::string& name) const {
  return TQKQuoteIdentifier(name, m_connection->QuoteChar());
}

// A name that is not plain can only be written in quotes; without a quote
// character the data source cannot be given it safely.
bool CTQKTSChk::Addressable(const std::string& name) const {
  return TQKIsPlainIdentifier(name) || !m_connection->QuoteChar().empty();
}

// The driver's messages sit in the connection's own holder, so a text is carried over from there
// into m_error.
void CTQKTSChk::RecordFailure(unsigned messageId, ERRORLEVEL level) {
  std::string text;
  ERRORLEVEL ignored = 0;
  m_connection->Error().GetError(text, ignored);
  RecordFailure(text, messageId, level);
}

void CTQKTSChk::RecordFailure(const std::string& text, unsigned messageId, ERRORLEVEL level) {
  // The specific text goes in before the general message, both at the same level; an empty text is
  // left out.
  if (!text.empty()) m_error.SetError(text, level);
  m_error.SetError(TQKTSMessageText(messageId), level);
}

TQLong CTQKTSChk::IsTableExist(const std::string& name, bool& exists) {
  exists = false;
  // The look-up runs on the select slot, so no cursor may be open on it.
  if (m_connection->AllocSlot(m_selectSlot) != 0) return -1;
  return m_connection->FindTable(m_selectSlot, name, exists);
}

TQLong CTQKTSChk::CreateTable() {
  TQKTSLayout layout = TQKBuildLayout(*m_fields, m_direction);
  bool ready = true;
  // m_readyColumns remembers the columns known to be in the table. Once it covers the layout, no
  // statement is sent; new fields or another direction bring names it lacks and lead to the
  // look-ups below.
  for (const TQKTSColumn& c : layout.all)
    if (!m_readyColumns.count(Upper(c.name))) ready = false;
  if (ready) return 0;

  bool exists = false;
  if (IsTableExist(m_tableName, exists) != 0) {
    RecordFailure(TQKTS_MSG_CREATE_TABLE, kLevelTable);
    return -1;
  }
  std::string& sql = m_connection->StatementText();
  SQLLEN rows = 0;
  if (exists) {
    std::set<std::string> present;
    if (m_connection->TableColumns(m_selectSlot, m_tableName, present) != 0) {
      RecordFailure(TQKTS_MSG_CREATE_TABLE, kLevelTable);
      return -1;
    }
    // One column per statement: not every data source adds several at once.
    for (const TQKTSColumn& c : layout.all) {
      if (present.count(Upper(c.name))) continue;
      sql = "ALTER TABLE " + Quoted(m_tableName) + " ADD " + c.definition;
      TQLong r = m_connection->ExecuteDirect(m_selectSlot, rows);
      m_connection->CloseSlot(m_selectSlot);
      if (r != 0 && r != 100) {
        RecordFailure(TQKTS_MSG_CREATE_TABLE, kLevelTable);
        return -1;
      }
      // A name that comes twice in the layout is thereby added only once.
      present.insert(Upper(c.name));
    }
    m_readyColumns = present;
    return 0;
  }

  // A table of the name jobs were given before is this job's history (or,
  // for names that shared it, a history of several jobs): it is copied.
  bool legacy = false;
  std::set<std::string> legacyColumns;
  if (m_legacyName != m_tableName && Addressable(m_legacyName)) {
    if (IsTableExist(m_legacyName, legacy) != 0 ||
        (legacy && m_connection->TableColumns(m_selectSlot, m_legacyName, legacyColumns) != 0)) {
      RecordFailure(TQKTS_MSG_CREATE_TABLE, kLevelTable);
      return -1;
    }
  }
  // The other side's timestamp columns of the old table come along too.
  std::vector<TQKTSColumn> columns = layout.all;
  if (legacy) {
    REPLICATE_DIRECTION other = (m_direction == TQK_REPLICATE_SOURCE_TO_TARGET || m_direction == TQK_REPLICATE_BOTH)
                                    ? TQK_REPLICATE_TARGET_TO_SOURCE
                                    : TQK_REPLICATE_SOURCE_TO_TARGET;
    for (const TQKTSColumn& c : TQKBuildLayout(*m_fields, other).timestamps)
      if (legacyColumns.count(Upper(c.name))) columns.push_back(c);
  }
  std::vector<std::string> definitions;
  for (const TQKTSColumn& c : columns) definitions.push_back(c.definition);
  sql = "CREATE TABLE " + Quoted(m_tableName) + "(" + Join(definitions, ",") + ") ";
  TQLong r = m_connection->Prepare(m_selectSlot);
  if (r == 0) r = m_connection->Execute(m_selectSlot, rows);
  m_connection->CloseSlot(m_selectSlot);
  if (r != 0 && r != 100) {
    RecordFailure(TQKTS_MSG_CREATE_TABLE, kLevelTable);
    return -1;
  }
  m_readyColumns.clear();
  // Must be filled before CopyLegacyRows, which takes the new table's column names from this set.
  for (const TQKTSColumn& c : columns) m_readyColumns.insert(Upper(c.name));
  if (legacy && CopyLegacyRows(legacyColumns) != 0) {
    RecordFailure(TQKTS_MSG_CREATE_TABLE, kLevelTable);
    // Without its rows the new table would hide the old history for good;
    // the next attempt starts over.
    sql = "DROP TABLE " + Quoted(m_tableName);
    m_connection->ExecuteDirect(m_selectSlot, rows);
    m_connection->CloseSlot(m_selectSlot);
    // The reason has already gone to m_error; clearing here keeps messages from the DROP out of
    // later reports.
    m_connection->Error().ClearError();
    // The next CreateTable must look at the database again and not trust columns of the dropped
    // table.
    m_readyColumns.clear();
    return -1;
  }
  return 0;
}

// Copies the columns both tables have. With KEY_1, A and B in the new table and KEY_1 and A in the
// old, only KEY_1 and A are copied and B stays NULL. The same list serves the INSERT and the
// SELECT, so the values meet their columns.
TQLong CTQKTSChk::CopyLegacyRows(const std::set<std::string>& legacyColumns) {
  std::vector<std::string> names;
  for (const std::string& c : m_readyColumns)
    if (legacyColumns.count(c)) names.push_back(c);
  // Without a common column there is nothing to copy, which counts as success.
  if (names.empty()) return 0;
  std::string list = Join(names, ",");
  m_connection->StatementText() =
      "INSERT INTO " + Quoted(m_tableName) + "(" + list + ") SELECT " + list + " FROM " + Quoted(m_legacyName);
  SQLLEN rows = 0;
  TQLong r = m_connection->ExecuteDirect(m_selectSlot, rows);
  m_connection->CloseSlot(m_selectSlot);
  return r == 0 || r == 100 ? 0 : -1;
}

// "KEY_n = ?" for a key with a value, "KEY_n IS NULL" for a NULL key, so
// that a document with a NULL key still finds its own row.
std::string CTQKTSChk::KeyCondition(const TQKTSLayout& layout) const {
  std::vector<std::string> conditions;
  for (const TQKTSColumn& k : layout.keys)
    conditions.push_back(TQKIsNullValue(*k.field) ? k.name + " IS NULL" : k.name + " = ?");
  return Join(conditions, " AND ");
}

// Must match KeyCondition: the same order and the same NULL keys skipped, or values would meet the
// wrong marks. number runs on in the caller: after two timestamps in an UPDATE, the first key with
// a value is bound as 3.
TQLong CTQKTSChk::BindKeys(int slot, const TQKTSLayout& layout, int& number) {
  for (const TQKTSColumn& k : layout.keys) {
    if (TQKIsNullValue(*k.field)) continue;
    if (m_connection->BindParameter(slot, number++, *k.field) != 0) return -1;
  }
  return 0;
}

// A missing row is no failure: the call returns 0 and state stays TS_NO_RECORD. state therefore
// means something only when the result is 0.
TQLong CTQKTSChk::Check(TS_STATE& state) {
  state = TS_NO_RECORD;
  if (!m_bound || !m_connected) return -1;
  if (m_connection->AllocSlot(m_selectSlot) != 0) {
    RecordFailure(TQKTS_MSG_LOCATE_RECORD, kLevelTable);
    return -1;
  }
  TQKTSLayout layout = TQKBuildLayout(*m_fields, m_direction);
  // Without keys the condition would be empty and the WHERE would have nothing after it.
  if (layout.keys.empty()) {
    RecordFailure("The document has no key field to find its record by", TQKTS_MSG_LOCATE_RECORD, kLevelTable);
    return -1;
  }
  if (CreateTable() != 0) return -1;

  std::vector<std::string> selected;
  for (const TQKTSColumn& t : layout.timestamps) selected.push_back(t.name);
  if (selected.empty()) selected.push_back(layout.keys.front().name);  // only whether the row exists
  m_connection->StatementText() =
      "SELECT " + Join(selected, ",") + " FROM " + Quoted(m_tableName) + " WHERE " + KeyCondition(layout);

  int slot = m_selectSlot;
  int number = 1;
  TQLong r = m_connection->Prepare(slot);
  if (r == 0) r = BindKeys(slot, layout, number);
  std::vector<FetchForm> forms;
  for (std::size_t k = 0; r == 0 && k < layout.timestamps.size(); ++k) {
    // forms follows the order of the selected columns: entry k describes result column k + 1, here
    // and in the comparison below.
    forms.push_back(FetchFormOf(*layout.timestamps[k].field));
    r = m_connection->BindResult(slot, static_cast<int>(k + 1), forms.back().cType, forms.back().size);
  }
  SQLLEN rows = 0;
  if (r == 0) r = m_connection->Execute(slot, rows);
  // Whether there is a row is left to Fetch, so a 100 from Execute is no reason to stop.
  if (r == 100) r = 0;
  if (r == 0) {
    r = m_connection->Fetch(slot);
    if (r == 100) {
      m_connection->CloseSlot(slot);
      return 0;
    }
  }
  // Only 0 passes. A fetch with information, such as a stored text longer than its 1024-byte
  // buffer can hold, gives 1 and ends as a failure.
  if (r != 0) {
    m_connection->CloseSlot(slot);
    RecordFailure(TQKTS_MSG_LOCATE_RECORD, kLevelTable);
    return -1;
  }

  // One timestamp stored lower than the document's is enough for a change; a stored value that is
  // higher is not. Stored 5 against 7 gives TS_CHANGED, stored 7 against 5 leaves TS_UNCHANGED.
  state = TS_UNCHANGED;
  for (std::size_t k = 0; k < layout.timestamps.size(); ++k) {
    const tagTQFieldInfo& f = *layout.timestamps[k].field;
    TQLen storedLength = TQ_NULL_DATA;
    void* stored = m_connection->ResultValue(slot, static_cast<int>(k + 1), storedLength);
    // The length is passed by address, and the comparisons below go by what TrimValue leaves in
    // it.
    if (forms[k].cType == TQ_TYPE_CHAR && storedLength != TQ_NULL_DATA) TrimValue(static_cast<char*>(stored), &storedLength);
    TQLen currentLength = TQKValueLength(f);
    // Stays empty when a side is NULL or is not a plain decimal text, and the general comparison
    // decides then. As texts 9007199254740992 and 9007199254740993 differ, while as doubles they
    // would be the same number.
    std::optional<int> exact;
    if (TQKIsExactNumberField(f) && storedLength != TQ_NULL_DATA && currentLength != TQ_NULL_DATA)
      if (auto current = TQKDecimalTextOf(f))
        exact = TQKCompareDecimalText(std::string(static_cast<const char*>(stored), static_cast<std::size_t>(storedLength)),
                                      *current);
    // An exact result comes first, then timestamps with a value on both sides; the rest, NULLs
    // included, goes to CompareValue.
    int c = exact ? *exact : forms[k].compareType == TQ_TYPE_TIMESTAMP && storedLength != TQ_NULL_DATA && currentLength != TQ_NULL_DATA
                ? CompareStoredTimestamp(*static_cast<const TQTimestamp*>(stored), f, currentLength)
                : CompareValue(stored, forms[k].cType, storedLength, f.value, f.cType, currentLength,
                               forms[k].compareType, 1);
    if (c < 0) state = TS_CHANGED;
  }
  // Only now, because stored points into the slot's buffers, which CloseSlot clears.
  m_connection->CloseSlot(slot);
  return 0;
}

// The insert and the update have slots of their own; a data source that
// allows fewer statements at once has them share the select's slot.
int CTQKTSChk::WriteSlot(int& slot) {
  if (m_connection->AllocSlot(slot) == 0) return slot;
  // The refused slot is no failure for the caller, so its message is removed. With a limit of one
  // statement the select holds slot 0, and the write runs there, which works because Check has
  // closed its cursor.
  m_connection->Error().ClearError();
  return m_selectSlot;
}

// Check also creates the table, so nothing is prepared here before it has succeeded. A row that is
// there is written again even when its state is TS_UNCHANGED.
TQLong CTQKTSChk::Update() {
  if (!m_bound || !m_connected) return -1;
  TS_STATE state = TS_NO_RECORD;
  if (Check(state) != 0) return -1;
  TQKTSLayout layout = TQKBuildLayout(*m_fields, m_direction);
  std::string& sql = m_connection->StatementText();
  int slot;
  int number = 1;
  TQLong r = 0;
  if (state == TS_NO_RECORD) {
    slot = WriteSlot(m_insertSlot);
    std::vector<std::string> names, marks;
    // Names, marks and the binds below all walk layout.all in the same order, so the n-th value
    // meets the n-th column. NULL keys are bound here as well, unlike in a WHERE.
    for (const TQKTSColumn& c : layout.all) {
      names.push_back(c.name);
      marks.push_back("?");
    }
    sql = "INSERT INTO " + Quoted(m_tableName) + "(" + Join(names, ",") + ") " + " VALUES " + "(" +
          Join(marks, ",") + ") ";
    r = m_connection->Prepare(slot);
    for (const TQKTSColumn& c : layout.all)
      if (r == 0) r = m_connection->BindParameter(slot, number++, *c.field);
  } else {
    if (layout.timestamps.empty()) return 0;  // the row holds nothing but its key
    slot = WriteSlot(m_updateSlot);
    std::vector<std::string> sets;
    for (const TQKTSColumn& t : layout.timestamps) sets.push_back(t.name + " = ?");
    sql = "UPDATE " + Quoted(m_tableName) + " SET " + Join(sets, ",") + " WHERE " + KeyCondition(layout);
    r = m_connection->Prepare(slot);
    // The SET marks stand before those of the WHERE, so the timestamps are bound first and the
    // keys go on from the number reached.
    for (const TQKTSColumn& t : layout.timestamps)
      if (r == 0) r = m_connection->BindParameter(slot, number++, *t.field);
    if (r == 0) r = BindKeys(slot, layout, number);
  }
  SQLLEN rows = 0;
  if (r == 0) r = m_connection->Execute(slot, rows);
  m_connection->CloseSlot(slot);
  // 100 is accepted, so an UPDATE that matches no row counts as written.
  if (r != 0 && r != 100) {
    RecordFailure(TQKTS_MSG_WRITE_RECORD, kLevelTable);
    return -1;
  }
  return 0;
}

TQLong CTQKTSChk::ClearReplicationHistory() {
  // Set once a table has been dropped, and no code here sets it back. Later calls then return at
  // once and leave alone the rows written since.
  if (m_historyCleared) return 0;
  if (!m_bound || !m_connected) return -1;
  if (m_connection->AllocSlot(m_selectSlot) != 0) {
    RecordFailure(TQKTS_MSG_DROP_TABLE, kLevelTable);
    return -1;
  }
  // The old-style table goes too: it would otherwise be copied back as the
  // job's history on the next creation.
  std::vector<std::string> names{m_tableName};
  if (m_legacyName != m_tableName && Addressable(m_legacyName)) names.push_back(m_legacyName);
  bool dropped = false;
  for (const std::string& name : names) {
    bool exists = false;
    if (IsTableExist(name, exists) != 0) {
      RecordFailure(TQKTS_MSG_DROP_TABLE, kLevelTable);
      return -1;
    }
    if (!exists) continue;
    m_connection->StatementText() = "DROP TABLE " + Quoted(name);
    SQLLEN rows = 0;
    TQLong r = m_connection->ExecuteDirect(m_selectSlot, rows);
    m_connection->CloseSlot(m_selectSlot);
    if (r != 0 && r != 100) {
      RecordFailure(TQKTS_MSG_DROP_TABLE, kLevelTable);
      return -1;
    }
    dropped = true;
  }
  m_connection->CloseSlot(m_selectSlot);
  // When neither table was there, the flag stays unset and a later call looks again.
  if (!dropped) return 0;
  // Otherwise the next Check would take the columns as ready and select from a table that no
  // longer exists.
  m_readyColumns.clear();
  m_historyCleared = true;
  return 0;
}
