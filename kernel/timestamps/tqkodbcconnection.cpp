// The timestamp module's ODBC connection: connecting, statement slots,
// parameter and result binding, catalog look-ups and diagnostics.
#include "kernel/timestamps/tqkodbcconnection.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "drivers/odbc/odbcconnect.h"
#include "foundation/tqserverutil/tqvalue.h"
#include "kernel/timestamps/tqktscolumns.h"
#include "kernel/timestamps/tqktsmessages.h"
#include "kernel/timestamps/tqktsname.h"

// Runs SQL over one ODBC connection with a fixed array of statement slots, which callers address
// by number and never by handle. Connect opens the data source and reads the facts that later
// calls depend on, such as the slot limit and the quote character. A statement then goes through
// AllocSlot, the shared statement text, Prepare, the binds, Execute, Fetch and CloseSlot. The text
// is one for all slots, so it must be written just before Prepare or ExecuteDirect.
// StatementResult turns the driver's answers into 0, 1, 100 or -1 and files the diagnostics in the
// message holder.
static_assert(sizeof(TQLen) == sizeof(SQLLEN), "length cells are handed to ODBC as they are");

namespace {

// Takes the place of the statement level in RecordDiagnostics when the driver reports cut data.
constexpr ERRORLEVEL kLevelTruncated = 1;
constexpr ERRORLEVEL kLevelStatement = 2;
constexpr ERRORLEVEL kLevelParameter = 3;
constexpr ERRORLEVEL kLevelConnect = 4;
constexpr std::size_t kCatalogNameSize = 512;

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 127 become where char is signed.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IsOk(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Checked on the field's own code, before DateTimeCode maps it, so the ODBC 2 and the ODBC 3 date
// and time codes both have to pass.
bool ValidParameterCType(short t) {
  switch (t) {
    case 1: case 4: case 5: case 7: case 8: case 9: case 10: case 11: case 91: case 92: case 93: case 99:
    case -2: case -6: case -7: return true;
    default: return false;
  }
}

bool ValidParameterSqlType(short t) {
  switch (t) {
    case 1: case 12: case -1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case -6: case -7:
    case 9: case 10: case 11: case 91: case 92: case 93: case -2: case -3: case -4: return true;
    default: return false;
  }
}

// The connect-string values are pasted into "key=value;" pairs; the SQLite
// driver does not read brace-quoted values, so a value that would need them
// is refused instead of being able to end its attribute or add one.
bool NeedsQuoting(const std::string& value) { return QuoteConnectValue(value) != value; }

}  // namespace

// With a null environment the ODBC 3 default stays; the missing environment is reported by
// Connect, not here.
CTQKODBCConnection::CTQKODBCConnection(SQLHENV env) : m_env(env) {
  SQLINTEGER version = SQL_OV_ODBC3;
  if (m_env && IsOk(SQLGetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr)))
    m_odbc3 = version != SQL_OV_ODBC2;
}

CTQKODBCConnection::~CTQKODBCConnection() { Disconnect(); }

// Only stores the values. An open connection is not affected, since Connect returns at once while
// connected; they count from the next Connect after a Disconnect.
void CTQKODBCConnection::SetSource(TQConnectionType kind, TQODBCType odbcType, const std::string& dataSource,
                                   const std::string& server, const std::string& database, const std::string& user,
                                   const std::string& password) {
  m_kind = kind;
  m_odbcType = odbcType;
  m_dataSource = dataSource;
  m_server = server;
  m_database = database;
  m_user = user;
  m_password = password;
}

// A DSN goes to SQLConnect by name, while the other types get a connect string for
// SQLDriverConnect. Every failure leaves m_dbc null, so IsConnected stays false and a later call
// starts from the beginning.
TQLong CTQKODBCConnection::Connect() {
  if (IsConnected()) return 0;
  if (!m_env) {
    m_error.SetError("No ODBC environment", kLevelConnect);
    return -1;
  }
  std::string connectString;
  if (m_odbcType != TQ_ODBC_DSN) {
    for (const std::string* v : {&m_server, &m_database, &m_user, &m_password}) {
      if (NeedsQuoting(*v)) {
        // The pointer comparison tells which value was refused. Only the database name is put into
        // the message; server, user and password are replaced, so that no password reaches an
        // error text.
        m_error.SetError("A connection value holds one of ; { } = or a leading or trailing blank: " +
                             std::string(v == &m_database ? m_database : "(not shown)"),
                         kLevelConnect);
        return -1;
      }
    }
    auto built = BuildConnectString(m_odbcType, {m_server, m_database, m_user, m_password});
    if (!built) {
      m_error.SetError("The connect string is too long", kLevelConnect);
      return -1;
    }
    connectString = *built;
    // The Access template names the file in DBQ; the SQLite driver that
    // serves the data source on this system reads it from Database.
    if (m_odbcType == TQ_ODBC_ACCESS && !m_database.empty()) connectString += "Database=" + m_database + ";";
  }

  if (!IsOk(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc))) {
    m_dbc = SQL_NULL_HDBC;
    // There is no connection handle to ask yet, so the diagnostics are read from the environment.
    RecordDiagnostics(SQL_HANDLE_ENV, m_env, kLevelConnect);
    m_error.SetError("Unable to allocate an ODBC connection", kLevelConnect);
    return -1;
  }
  // The login timeout has to be set between allocating the handle and connecting; it governs the
  // connect call below.
  SQLSetConnectAttr(m_dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0);

  SQLRETURN rc;
  // The turn is looked up by the DSN name or by the connect string, with the other argument left
  // empty. It is kept in a member because Disconnect takes the same turn again.
  m_connectTurn = OdbcConnectLock(m_odbcType == TQ_ODBC_DSN ? m_dataSource : std::string(),
                                  m_odbcType == TQ_ODBC_DSN ? std::string() : connectString);
  OdbcConnectTurn turn(m_connectTurn);
  if (m_odbcType == TQ_ODBC_DSN) {
    rc = SQLConnect(m_dbc, (SQLCHAR*)m_dataSource.c_str(), SQL_NTS, (SQLCHAR*)m_user.c_str(), SQL_NTS,
                    (SQLCHAR*)m_password.c_str(), SQL_NTS);
  } else {
    SQLCHAR completed[512];
    SQLSMALLINT completedLength = 0;
    // SQL_DRIVER_NOPROMPT with a null window keeps the driver from opening a dialog, so incomplete
    // values end in an error.
    rc = SQLDriverConnect(m_dbc, nullptr, (SQLCHAR*)connectString.c_str(), SQL_NTS, completed, sizeof completed,
                          &completedLength, SQL_DRIVER_NOPROMPT);
  }
  // The turn covers the connect call alone; the diagnostics and the facts are read after others
  // may go on.
  turn.Release();
  if (!IsOk(rc)) {
    // The diagnostics belong to the handle, so they must be read before it is freed.
    RecordDiagnostics(SQL_HANDLE_DBC, m_dbc, kLevelConnect);
    SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    m_dbc = SQL_NULL_HDBC;
    return -1;
  }
  // A connect with information still counts as success. It is filed at the statement level, so a
  // 01004 for a completed string that does not fit its 512 bytes ends up at level 1, not at the
  // connect level.
  if (rc == SQL_SUCCESS_WITH_INFO) RecordDiagnostics(SQL_HANDLE_DBC, m_dbc, kLevelStatement);
  ReadFacts();
  SQLSetConnectAttr(m_dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  return 0;
}

// A fact the driver does not answer keeps its earlier value, except the slot limit, which is first
// set back to ten.
void CTQKODBCConnection::ReadFacts() {
  char text[256] = {0};
  SQLSMALLINT len = 0;
  if (IsOk(SQLGetInfo(m_dbc, SQL_DBMS_NAME, text, sizeof text, &len))) m_dbmsName = Upper(text);
  m_db2 = m_dbmsName.find("DB2") != std::string::npos;
  text[0] = 0;
  // A blank is ODBC's way of saying that quoted identifiers are not supported. m_quote is then
  // left alone and stays empty on a first connect, which callers can test for.
  if (IsOk(SQLGetInfo(m_dbc, SQL_IDENTIFIER_QUOTE_CHAR, text, sizeof text, &len)) && text[0] != ' ') m_quote = text;
  SQLUSMALLINT txn = 0;
  if (IsOk(SQLGetInfo(m_dbc, SQL_TXN_CAPABLE, &txn, sizeof txn, nullptr))) m_transactions = txn != SQL_TC_NONE;
  // ODBC answers 0 when there is no limit or it is not known. So 0 keeps all ten slots, 1 leaves a
  // single one and 64 is cut to ten.
  SQLUSMALLINT active = 0;
  m_slotLimit = kSlotCount;
  if (IsOk(SQLGetInfo(m_dbc, SQL_MAX_CONCURRENT_ACTIVITIES, &active, sizeof active, nullptr)) && active > 0)
    m_slotLimit = std::min<int>(active, kSlotCount);
}

void CTQKODBCConnection::Disconnect() {
  for (int i = 0; i < kSlotCount; ++i) {
    // DropSlot writes kNoSlot into its argument. Given i itself, it would set i to 10 and the loop
    // would end after the first slot.
    int slot = i;
    DropSlot(slot);
  }
  if (m_dbc == SQL_NULL_HDBC) return;
  // SQLDisconnect fails while a transaction is open, so any open work is committed first.
  if (m_transactions) SQLEndTran(SQL_HANDLE_DBC, m_dbc, SQL_COMMIT);
  OdbcConnectTurn turn(m_connectTurn);
  SQLDisconnect(m_dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
  m_dbc = SQL_NULL_HDBC;
}

// The gate for slot numbers: kNoSlot equals kSlotCount and therefore falls out of range, and a
// slot without a handle counts as unused.
CTQKODBCConnection::Slot* CTQKODBCConnection::Used(int slot) {
  if (slot < 0 || slot >= kSlotCount || m_slots[slot].stmt == SQL_NULL_HSTMT) return nullptr;
  return &m_slots[slot];
}

// A slot already in use is kept as it is, with its bindings and prepared statement, so callers may
// ask again before each use. On failure slot is kNoSlot.
TQLong CTQKODBCConnection::AllocSlot(int& slot) {
  if (Used(slot)) return 0;
  slot = kNoSlot;
  if (!IsConnected()) {
    m_error.SetError("Not connected to the data source", kLevelStatement);
    return -1;
  }
  int free = -1;
  // The search ends at the data source's limit, not at the array's size. With a limit of 1 and
  // slot 0 taken, the call fails although nine entries are empty.
  for (int i = 0; i < m_slotLimit; ++i)
    if (m_slots[i].stmt == SQL_NULL_HSTMT) {
      free = i;
      break;
    }
  if (free < 0) {
    m_error.SetError("No free statement slot (the data source allows " + std::to_string(m_slotLimit) + ")",
                     kLevelStatement);
    return -1;
  }
  if (!IsOk(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &m_slots[free].stmt))) {
    m_slots[free].stmt = SQL_NULL_HSTMT;
    RecordDiagnostics(SQL_HANDLE_DBC, m_dbc, kLevelStatement);
    return -1;
  }
  slot = free;
  return 0;
}

void CTQKODBCConnection::DropSlot(int& slot) {
  if (Slot* s = Used(slot)) {
    // The handle goes before the cells and buffers, because the driver holds their addresses until
    // then.
    SQLFreeHandle(SQL_HANDLE_STMT, s->stmt);
    s->stmt = SQL_NULL_HSTMT;
    s->parameterLengths.clear();
    s->results.clear();
  }
  slot = kNoSlot;
}

// The handle and its prepared statement stay. The driver must let go of the column and parameter
// addresses before the deques that own them are cleared.
void CTQKODBCConnection::CloseSlot(int slot) {
  Slot* s = Used(slot);
  if (!s) return;
  SQLFreeStmt(s->stmt, SQL_CLOSE);
  SQLFreeStmt(s->stmt, SQL_UNBIND);
  SQLFreeStmt(s->stmt, SQL_RESET_PARAMS);
  s->parameterLengths.clear();
  s->results.clear();
}

TQLong CTQKODBCConnection::StatementResult(int slot, SQLRETURN rc, const char* what) {
  Slot* s = Used(slot);
  if (rc == SQL_SUCCESS) return 0;
  // Besides the end of a result set, ODBC 3 gives this for an update or delete that touched no
  // row, so callers of Execute must expect 100 too.
  if (rc == SQL_NO_DATA) return 100;
  if (s) RecordDiagnostics(SQL_HANDLE_STMT, s->stmt, kLevelStatement);
  if (rc == SQL_SUCCESS_WITH_INFO) return 1;
  if (!m_statement.empty() && std::strcmp(what, "fetch") != 0)
    m_error.SetError("Statement: " + m_statement, kLevelStatement);
  return -1;
}

TQLong CTQKODBCConnection::Prepare(int slot) {
  Slot* s = Used(slot);
  if (!s) return -1;
  TQLong r = StatementResult(slot, SQLPrepare(s->stmt, (SQLCHAR*)m_statement.c_str(), SQL_NTS), "prepare");
  // Success with information becomes plain success, so callers can test for 0; the driver's
  // message has been recorded all the same.
  return r == 1 ? 0 : r;
}

TQLong CTQKODBCConnection::ExecuteDirect(int slot, SQLLEN& rows) {
  rows = 0;
  Slot* s = Used(slot);
  if (!s) return -1;
  TQLong r = StatementResult(slot, SQLExecDirect(s->stmt, (SQLCHAR*)m_statement.c_str(), SQL_NTS), "execute");
  // Asked only after success; with 100 or -1 the count stays at the 0 set above.
  if (r == 0 || r == 1) SQLRowCount(s->stmt, &rows);
  return r;
}

TQLong CTQKODBCConnection::Execute(int slot, SQLLEN& rows) {
  rows = 0;
  Slot* s = Used(slot);
  if (!s) return -1;
  TQLong r = StatementResult(slot, SQLExecute(s->stmt), "execute");
  if (r == 0 || r == 1) SQLRowCount(s->stmt, &rows);
  return r;
}

TQLong CTQKODBCConnection::Fetch(int slot) {
  Slot* s = Used(slot);
  if (!s) return -1;
  return StatementResult(slot, SQLFetch(s->stmt), "fetch");
}

// Maps in both directions, to the code family the environment's ODBC version uses; other codes
// pass unchanged. It serves C types and SQL types alike, since the two share these codes.
short CTQKODBCConnection::DateTimeCode(short type) const {
  if (m_odbc3) {
    switch (type) {
      case TQ_TYPE_DATE: return TQ_TYPE_TYPE_DATE;
      case TQ_TYPE_TIME: return TQ_TYPE_TYPE_TIME;
      case TQ_TYPE_TIMESTAMP: return TQ_TYPE_TYPE_TIMESTAMP;
      default: return type;
    }
  }
  switch (type) {
    case TQ_TYPE_TYPE_DATE: return TQ_TYPE_DATE;
    case TQ_TYPE_TYPE_TIME: return TQ_TYPE_TIME;
    case TQ_TYPE_TYPE_TIMESTAMP: return TQ_TYPE_TIMESTAMP;
    default: return type;
  }
}

// The driver is given the address of the field's buffer, so the field must stay in place until
// Execute has run.
TQLong CTQKODBCConnection::BindParameter(int slot, int number, const tagTQFieldInfo& field) {
  Slot* s = Used(slot);
  if (!s) return -1;
  if (!ValidParameterCType(field.cType)) {
    m_error.SetError(TQKTSFormatMessage(TQKTS_MSG_PARAMETER_C_TYPE, number), kLevelParameter);
    return -1;
  }
  if (!ValidParameterSqlType(field.sqlType)) {
    m_error.SetError(TQKTSFormatMessage(TQKTS_MSG_PARAMETER_SQL_TYPE, number), kLevelParameter);
    return -1;
  }
  // The description is adapted in copies: the field stays as the kernel keeps it.
  short sqlType = field.sqlType;
  // A positive precision wins over the length, and a negative length becomes 0. Precision 10 with
  // length 20 gives 10; precision 0 with length 8 gives 8.
  SQLULEN size = static_cast<SQLULEN>(std::max<TQLong>(field.precision > 0 ? field.precision : field.length, 0));
  SQLSMALLINT scale = static_cast<SQLSMALLINT>(field.scale);
  switch (sqlType) {
    case TQ_TYPE_CHAR: case TQ_TYPE_VARCHAR: case TQ_TYPE_LONGVARCHAR:
      size = 254;
      scale = 0;
      break;
    case TQ_TYPE_REAL: case TQ_TYPE_FLOAT: case TQ_TYPE_BIT: case TQ_TYPE_NUMERIC: case TQ_TYPE_DECIMAL:
      sqlType = TQ_TYPE_DOUBLE;
      size = 15;
      scale = 0;
      break;
    case TQ_TYPE_BINARY: case TQ_TYPE_VARBINARY: case TQ_TYPE_LONGVARBINARY:
      sqlType = TQ_TYPE_VARBINARY;
      size = 254;
      scale = 0;
      break;
    default:
      if (TQKIsDateTimeType(sqlType)) {
        sqlType = DateTimeCode(sqlType);
        scale = 0;
        // The sizes are the widths of the text forms: 10 for yyyy-mm-dd, 8 for hh:mm:ss and 23 for
        // a timestamp with milliseconds. Both code families are tested, because DateTimeCode may
        // have produced either.
        if (size == 0) size = (sqlType == TQ_TYPE_DATE || sqlType == TQ_TYPE_TYPE_DATE) ? 10
                              : (sqlType == TQ_TYPE_TIME || sqlType == TQ_TYPE_TYPE_TIME) ? 8 : 23;
      }
      break;
  }
  short cType = DateTimeCode(field.cType);
  if (m_db2 && cType == TQ_TYPE_CHAR) size = std::min<SQLULEN>(size, 254);

  // Each bind adds a cell, also when the same number is bound again; cells go only with CloseSlot
  // or DropSlot.
  s->parameterLengths.push_back(TQKValueLength(field));
  SQLLEN* cell = &s->parameterLengths.back();
  SQLRETURN rc = SQLBindParameter(s->stmt, static_cast<SQLUSMALLINT>(number), SQL_PARAM_INPUT, cType, sqlType,
                                  size, scale, field.value, field.bufferLength, cell);
  TQLong r = StatementResult(slot, rc, "bind");
  return r == 1 ? 0 : r;
}

TQLong CTQKODBCConnection::BindResult(int slot, int number, short cType, std::size_t size) {
  Slot* s = Used(slot);
  if (!s) return -1;
  // The buffer is one byte longer than the driver is told and starts as zeros. With size 1024 the
  // driver may fill 1024 bytes, and byte 1025 still ends the value.
  s->results.push_back(ResultBuffer{number, std::vector<char>(size + 1, 0), 0});
  ResultBuffer& b = s->results.back();
  SQLRETURN rc = SQLBindCol(s->stmt, static_cast<SQLUSMALLINT>(number), DateTimeCode(cType), b.data.data(),
                            static_cast<SQLLEN>(size), &b.indicator);
  TQLong r = StatementResult(slot, rc, "bind");
  return r == 1 ? 0 : r;
}

void* CTQKODBCConnection::ResultValue(int slot, int number, TQLen& length) {
  // A column that was not bound reads as NULL. The pointer returned otherwise leads into the
  // slot's own buffer, so the next Fetch overwrites it and CloseSlot ends it.
  length = TQ_NULL_DATA;
  Slot* s = Used(slot);
  if (!s) return nullptr;
  for (ResultBuffer& b : s->results)
    if (b.number == number) {
      length = b.indicator;
      return b.data.data();
    }
  return nullptr;
}

// Reads the open result of a catalog call, where column 3 is the table name and, for SQLColumns,
// column 4 the column name. The caller must have checked the slot.
TQLong CTQKODBCConnection::CollectNames(int slot, int nameColumn, const std::string& table,
                                        std::set<std::string>& out) {
  Slot* s = Used(slot);
  char tableName[kCatalogNameSize] = {0}, name[kCatalogNameSize] = {0};
  SQLLEN tableLength = 0, nameLength = 0;
  SQLBindCol(s->stmt, 3, SQL_C_CHAR, tableName, sizeof tableName, &tableLength);
  // Binding column 3 a second time would replace the first binding and leave tableName empty.
  if (nameColumn != 3) SQLBindCol(s->stmt, static_cast<SQLUSMALLINT>(nameColumn), SQL_C_CHAR, name, sizeof name,
                                  &nameLength);
  const std::string wanted = Upper(table);
  TQLong r;
  while ((r = Fetch(slot)) == 0 || r == 1) {
    if (tableLength == SQL_NULL_DATA || Upper(tableName) != wanted) continue;
    out.insert(Upper(nameColumn == 3 ? tableName : name));
  }
  // The bound addresses are local arrays, so they must be unbound before this method returns.
  CloseSlot(slot);
  return r == 100 ? 0 : -1;
}

// A table name handed to the catalog functions is a search pattern, in
// which "_" and "%" match other characters: the answers are therefore
// compared with the name itself, and a name that is not plain is not used
// as a pattern at all.
TQLong CTQKODBCConnection::FindTable(int slot, const std::string& name, bool& found) {
  found = false;
  Slot* s = Used(slot);
  if (!s) return -1;
  std::string pattern = TQKIsPlainIdentifier(name) ? name : "%";
  TQLong r = StatementResult(slot, SQLTables(s->stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)pattern.c_str(), SQL_NTS,
                                             nullptr, 0), "catalog");
  if (r != 0 && r != 1) return -1;
  std::set<std::string> names;
  if (CollectNames(slot, 3, name, names) != 0) return -1;
  // The names are upper-cased and equal to the wanted one, so the set holds at most one entry,
  // even when several schemas have such a table.
  found = !names.empty();
  return 0;
}

// A table that does not exist gives 0 with an empty set, not a failure.
TQLong CTQKODBCConnection::TableColumns(int slot, const std::string& table, std::set<std::string>& upperNames) {
  upperNames.clear();
  Slot* s = Used(slot);
  if (!s) return -1;
  std::string pattern = TQKIsPlainIdentifier(table) ? table : "%";
  TQLong r = StatementResult(slot, SQLColumns(s->stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)pattern.c_str(), SQL_NTS,
                                              nullptr, 0), "catalog");
  if (r != 0 && r != 1) return -1;
  return CollectNames(slot, 4, table, upperNames);
}

void CTQKODBCConnection::RecordDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, ERRORLEVEL level) {
  // Records count from 1, and the loop ends when the driver has no more. A message too long for
  // the buffer comes back cut with success with information, which IsOk accepts, so the later
  // records are still read.
  for (SQLSMALLINT record = 1;; ++record) {
    SQLCHAR state[6] = {0};
    SQLINTEGER native = 0;
    SQLCHAR message[512] = {0};
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(handleType, handle, record, state, &native, message, sizeof message, &length);
    if (!IsOk(rc)) break;
    bool truncated = std::strcmp(reinterpret_cast<char*>(state), "01004") == 0;
    m_error.SetError(std::string("[") + reinterpret_cast<char*>(state) + "] " + reinterpret_cast<char*>(message),
                     truncated && level == kLevelStatement ? kLevelTruncated : level);
  }
}
