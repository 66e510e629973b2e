// The ODBC database: connecting by kind, probing capabilities, listing tables,
// transactions.
#include "drivers/odbc/odbcdatabase.h"

#include "drivers/odbc/odbcaccessdef.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "drivers/odbc/odbcconnect.h"
#include "drivers/odbc/odbcerror.h"
#include "drivers/odbc/odbcinfo.h"
#include "drivers/odbc/odbcsession.h"
#include "drivers/odbc/odbctable.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/ctqutils/tqutf8.h"

// Keeps one ODBC connection handle and what is learned through it. Open allocates the handle,
// connects by data-source name or by a built connect string, probes the capabilities into the
// property record, and sets a PostgreSQL session to UTC. Table lookup, listing and transactions
// then run on that handle, and driver diagnostics pass through SetError, which takes the password
// out. Close undoes this in reverse and forgets the cached search path and cursor setting, so a
// reopened connection asks again.
CTQDatabaseODBC::CTQDatabaseODBC(CTQSession* session, TQODBCType kind, const char* server,
                                 const char* dataSource, const char* database)
    : CTQDatabase(session, kind, server, dataSource, database),
      m_server(server ? server : ""),
      m_dataSource(dataSource ? dataSource : ""),
      m_database(database ? database : "") {
  if (session) {
    m_userId = session->GetUserID();
    m_password = session->GetPassword();
  }
}

// Close has to run first, while the handle still exists for the holders' statements.
// ForgetDatabase must not take its definition out of the set, because that would invalidate the
// iterator of this loop.
CTQDatabaseODBC::~CTQDatabaseODBC() {
  Close();
  for (CTQAccessDefODBC* def : m_statementHolders) def->ForgetDatabase();
}

void CTQDatabaseODBC::SetNativeErrorText(const char* text) {
  std::string full = "[ODBC DIL]";
  full += text ? text : "";
  CTQDILObject::SetNativeErrorText(full.c_str());
}

// Call this before the handle is freed or used for another ODBC call, since either discards the
// diagnostics read here.
void CTQDatabaseODBC::SetError(SQLHANDLE handle, SQLSMALLINT handleType) {
  TQOdbcDiagnostics diag = ReadDiagnostics(handleType, handle, true);
  SetNativeErrorCode(diag.native);
  SetNativeErrorText(RedactSecret(diag.text, m_password).c_str());
}

std::unique_ptr<CTQDatabaseODBC> CTQDatabaseODBC::OpenAnother() const {
  auto* session = dynamic_cast<CTQSession*>(GetParent());
  auto other = std::make_unique<CTQDatabaseODBC>(session, GetODBCType(), m_server.c_str(), m_dataSource.c_str(),
                                                 m_database.c_str());
  // The constructor took the login from the session; it is overwritten with this connection's own,
  // which can differ if the session's login was changed since.
  other->m_userId = m_userId;
  other->m_password = m_password;
  if (other->Open() != TQ_SUCCESS) return nullptr;
  return other;
}

std::optional<TQPgConnectValues> CTQDatabaseODBC::PgConnectValues() const {
  if (GetODBCType() != TQ_ODBC_DSN) return std::nullopt;
  return PgConnectValuesOfDataSource(m_dataSource, m_userId, m_password);
}

TQLong CTQDatabaseODBC::Open() {
  auto* session = dynamic_cast<CTQSessionODBC*>(GetParent());
  SetConnected(false);
  if (!session || !session->Gethenv()) return TQ_FAILURE;
  // Opening again drops the old connection first, and with it a transaction still open.
  if (m_hdbc) Close();
  if (SQLAllocConnect(session->Gethenv(), &m_hdbc) != SQL_SUCCESS) {
    m_hdbc = SQL_NULL_HDBC;
    return TQ_FAILURE;
  }
  if (ConnectToODBC() != TQ_SUCCESS) {
    SQLFreeConnect(m_hdbc);
    m_hdbc = SQL_NULL_HDBC;
    return TQ_FAILURE;
  }
  SetConnected(true);
  // InfoSQL must come before UseUtcSession, which recognizes PostgreSQL by the dbmsName filled in
  // here.
  InfoSQL();
  UseUtcSession();
  return TQ_SUCCESS;
}

// A PostgreSQL session gives and takes `timestamptz` values in its time
// zone, as local times without an offset: in a fall-back hour two instants
// read alike, and a watermark of that hour bound again selects from the
// wrong one. In UTC every instant has one text and one structure.
void CTQDatabaseODBC::UseUtcSession() {
  // InfoSQL stores the name in upper case, so "PostgreSQL" is matched as "POSTGRESQL".
  if (!m_hdbc || Capabilities().dbmsName.find("POSTGRES") == std::string::npos) return;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (SQLAllocStmt(m_hdbc, &stmt) != SQL_SUCCESS) return;
  SQLExecDirect(stmt, (SQLCHAR*)"SET TIME ZONE 'UTC'", SQL_NTS);
  SQLFreeStmt(stmt, SQL_DROP);
}

TQLong CTQDatabaseODBC::Close() {
  // The rollback has to precede SetConnected(false), because EndTransaction refuses to work on a
  // database marked as not connected.
  if (m_hdbc) {
    // A transaction left open is not committed by closing.
    if (m_inTransaction) EndTransaction(SQL_ROLLBACK);
    SetConnected(false);
    for (CTQAccessDefODBC* def : m_statementHolders) def->FreeStatements();
    // Disconnecting takes the same turn as connecting did. It is held to the end of this block and
    // so covers freeing the handle too.
    OdbcConnectTurn turn(m_connectTurn);
    SQLDisconnect(m_hdbc);
    SQLFreeConnect(m_hdbc);
    m_hdbc = SQL_NULL_HDBC;
    m_searchPath.clear();
    m_searchPathRead = false;
    // Back to "not yet asked", as the next connection may be set up differently.
    m_serverCursors = -1;
  }
  SetConnected(false);
  return TQ_SUCCESS;
}

TQLong CTQDatabaseODBC::ConnectToODBC() {
  SQLRETURN rc;
  if (GetODBCType() == TQ_ODBC_DSN) {
    m_connectTurn = OdbcConnectLock(m_dataSource, "");
    OdbcConnectTurn turn(m_connectTurn);
    rc = SQLConnect(m_hdbc, (SQLCHAR*)m_dataSource.c_str(), SQL_NTS, (SQLCHAR*)m_userId.c_str(), SQL_NTS,
                    (SQLCHAR*)m_password.c_str(), SQL_NTS);
  } else {
    std::optional<std::string> text =
        BuildConnectString(GetODBCType(), {m_server, m_database, m_userId, m_password});
    // No driver call has been made at this point, so there are no diagnostics to read and the
    // error is written by hand.
    if (!text) {
      SetNativeErrorCode(TQ_DRIVER_MARKER);
      SetNativeErrorText("The connect string would be longer than 1023 characters");
      return TQ_FAILURE;
    }
    SQLCHAR completed[512];
    SQLSMALLINT completedLength = 0;
    m_connectTurn = OdbcConnectLock(m_dataSource, *text);
    OdbcConnectTurn turn(m_connectTurn);
    // With SQL_DRIVER_NOPROMPT the driver fails on missing details instead of opening a dialog.
    rc = SQLDriverConnect(m_hdbc, nullptr, (SQLCHAR*)text->c_str(), SQL_NTS, completed, sizeof completed,
                          &completedLength, SQL_DRIVER_NOPROMPT);
    // The completed string may hold the password; it is not kept.
    std::fill(std::begin(completed), std::end(completed), 0);
    // The text was built from the password too. It may be blanked only after SQLDriverConnect has
    // read it.
    std::fill(text->begin(), text->end(), '\0');
  }
  if (OdbcOk(rc)) return TQ_SUCCESS;
  // Read now, because Open frees the handle as soon as this returns a failure.
  SetError(m_hdbc, SQL_HANDLE_DBC);
  return TQ_FAILURE;
}

// An item the driver does not answer gets a fallback instead of failing the probe, so Open does
// not check the result.
TQLong CTQDatabaseODBC::InfoSQL() {
  tagDBPropertyDef& p = Properties();
  p.reservedFlag2 = 1;
  std::string text;

  // ODBC drivers answer with a blank when quoted identifiers are not supported; that is stored as
  // an empty quote.
  if (OdbcOk(GetInfoText(m_hdbc, SQL_IDENTIFIER_QUOTE_CHAR, 33, text)) && !text.empty() &&
      !std::isspace(static_cast<unsigned char>(text[0]))) {
    p.identifierQuote = text;
  } else {
    p.identifierQuote.clear();
  }
  p.dbmsName = OdbcOk(GetInfoText(m_hdbc, SQL_DBMS_NAME, 33, text)) ? UpperAscii(text) : "";
  if (OdbcOk(GetInfoText(m_hdbc, SQL_QUALIFIER_NAME_SEPARATOR, 33, text)) && !text.empty() && text[0] != ' ') {
    p.catalogSeparator = text;
  } else {
    p.catalogSeparator.clear();
  }

  const std::string& n = p.dbmsName;
  auto has = [&](const char* s) { return n.find(s) != std::string::npos; };
  // The first match wins, so the order matters for a name containing two of these words.
  // "POSTGRESQL" contains none and becomes TQ_DBMS_OTHER, which is why other methods search
  // dbmsName for it.
  if (has("ORACLE")) p.dbmsKind = TQ_DBMS_ORACLE;
  else if (has("INFORMIX")) p.dbmsKind = TQ_DBMS_INFORMIX;
  else if (has("SQLBASE")) p.dbmsKind = TQ_DBMS_SQLBASE;
  else if (has("SQL SERVER")) p.dbmsKind = TQ_DBMS_SQLSERVER;
  else if (has("SYBASE")) p.dbmsKind = TQ_DBMS_SYBASE;
  else if (has("DB2")) p.dbmsKind = TQ_DBMS_DB2;
  else if (has("LOTUS_NOTES")) p.dbmsKind = TQ_DBMS_LOTUS_NOTES;
  else p.dbmsKind = TQ_DBMS_OTHER;
  // The range test depends on the numeric order of the kinds: one inserted between these two would
  // get "." as well.
  if (p.dbmsKind >= TQ_DBMS_SQLSERVER && p.dbmsKind <= TQ_DBMS_DB2) p.catalogSeparator = ".";

  // A data source that has a term for owners uses "." whatever separator was found above.
  if (OdbcOk(GetInfoText(m_hdbc, SQL_OWNER_TERM, 33, text)) && !text.empty()) p.catalogSeparator = ".";
  // Records only that the driver answered, not whether the answer was yes or no.
  p.readOnlyKnown = OdbcOk(GetInfoText(m_hdbc, SQL_DATA_SOURCE_READ_ONLY, 33, text)) ? 1 : 0;

  SQLUSMALLINT u16 = 0;
  p.transactionCapable = OdbcOk(GetInfoU16(m_hdbc, SQL_TXN_CAPABLE, u16)) ? u16 : 0;
  // The fallback 3 is ODBC's SQL_IC_SENSITIVE; the fallback 1 for the two cursor behaviors below
  // is SQL_CB_CLOSE.
  p.identifierCase = OdbcOk(GetInfoU16(m_hdbc, SQL_IDENTIFIER_CASE, u16)) ? static_cast<short>(u16) : 3;
  p.userName = OdbcOk(GetInfoText(m_hdbc, SQL_USER_NAME, 33, text)) ? text : "";
  p.cursorCommitBehavior = OdbcOk(GetInfoU16(m_hdbc, SQL_CURSOR_COMMIT_BEHAVIOR, u16)) ? static_cast<short>(u16) : 1;
  p.cursorRollbackBehavior =
      OdbcOk(GetInfoU16(m_hdbc, SQL_CURSOR_ROLLBACK_BEHAVIOR, u16)) ? static_cast<short>(u16) : 1;
  // ODBC reports 0 for "no limit or unknown", which is taken as 10. No answer at all gives the
  // cautious 1 connection and 2 statements.
  p.activeConnections = OdbcOk(GetInfoU16(m_hdbc, SQL_ACTIVE_CONNECTIONS, u16)) ? (u16 == 0 ? 10 : u16) : 1;
  p.activeStatements = OdbcOk(GetInfoU16(m_hdbc, SQL_ACTIVE_STATEMENTS, u16)) ? (u16 == 0 ? 10 : u16) : 2;

  SQLUINTEGER mask = 0;
  constexpr SQLUINTEGER kUpdate = SQL_PS_POSITIONED_UPDATE;        // 2
  constexpr SQLUINTEGER kForUpdate = SQL_PS_SELECT_FOR_UPDATE;     // 4
  // Either bit is enough here, while positionedUpdateForSelect below needs both: a mask of 2 gives
  // 1 and 0, a mask of 6 gives 1 and 1.
  p.positionedStatements =
      OdbcOk(GetInfoU32(m_hdbc, SQL_POSITIONED_STATEMENTS, mask)) && (mask & (kUpdate | kForUpdate)) ? 1 : 0;
  bool sqlsrv32 = OdbcOk(GetInfoText(m_hdbc, SQL_DRIVER_NAME, 33, text)) && text == "SQLSRV32.DLL";
  p.reservedFlag1 = 0;
  if (GetInfoU32(m_hdbc, SQL_POSITIONED_STATEMENTS, mask) == SQL_SUCCESS) {
    p.positionedUpdateForSelect = (mask & kUpdate) && (mask & kForUpdate) ? 1 : 0;
    // Takes back the flag set above for this driver alone; positionedUpdateForSelect keeps what
    // the mask said.
    if (sqlsrv32) p.positionedStatements = 0;
  }
  return TQ_SUCCESS;
}

// Asks the driver anew instead of using the probed catalogSeparator. The result can be empty, when
// the driver reports an empty separator and no owner term; callers then put "." in its place.
std::string CTQDatabaseODBC::TableKeySeparator() {
  std::string driver, dbms, separator, ownerTerm;
  GetInfoText(m_hdbc, SQL_DRIVER_NAME, 32, driver);
  GetInfoText(m_hdbc, SQL_DBMS_NAME, 32, dbms);
  SQLRETURN rc = GetInfoText(m_hdbc, SQL_QUALIFIER_NAME_SEPARATOR, 32, separator);
  driver = UpperAscii(driver);
  dbms = UpperAscii(dbms);
  std::string result = separator;
  if (rc != SQL_SUCCESS || dbms.find("SQLBASE") != std::string::npos || dbms.find("ORACLE") != std::string::npos ||
      dbms.find("INFORMIX") != std::string::npos || (!separator.empty() && driver == "QEDBM04.DLL")) {
    result = ".";
  }
  if (OdbcOk(GetInfoText(m_hdbc, SQL_OWNER_TERM, 32, ownerTerm)) && !ownerTerm.empty()) result = ".";
  return result;
}

std::vector<std::string> CTQDatabaseODBC::SearchPath() {
  if (m_searchPathRead || !m_hdbc) return m_searchPath;
  // Set before the query, so a failed reading is not repeated until Close clears the flag.
  m_searchPathRead = true;
  std::string dbms, user;
  GetInfoText(m_hdbc, SQL_DBMS_NAME, 64, dbms);
  if (UpperAscii(dbms).find("POSTGRES") != std::string::npos) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (SQLAllocStmt(m_hdbc, &stmt) != SQL_SUCCESS) return m_searchPath;
    // With false the implicitly searched system schemas are left out, and so are schemas that do
    // not exist. A path of "$user", public gives just "public" when the user has no schema of that
    // name.
    if (OdbcOk(SQLExecDirect(stmt, (SQLCHAR*)"SELECT unnest(current_schemas(false))", SQL_NTS))) {
      char schema[256] = {0};
      SQLLEN ind = 0;
      // A NULL (ind -1) or empty value (ind 0) names no owner and is skipped.
      while (OdbcOk(SQLFetch(stmt)))
        if (OdbcOk(SQLGetData(stmt, 1, SQL_C_CHAR, schema, sizeof schema, &ind)) && ind > 0)
          m_searchPath.emplace_back(schema);
    }
    SQLFreeStmt(stmt, SQL_DROP);
  } else if (OdbcOk(GetInfoText(m_hdbc, SQL_USER_NAME, 128, user)) && !user.empty()) {
    m_searchPath.push_back(user);
  }
  return m_searchPath;
}

TQLong CTQDatabaseODBC::GetTableDef(const char* name, CTQTable*& table) {
  TQLong rc = CTQDatabase::GetTableDef(name, table);
  // Only a plain name that was not found goes on; one with a dot counts as already qualified, and
  // other errors are returned as they are.
  if (rc != TQ_NAME_NOT_FOUND || !name || std::string(name).find('.') != std::string::npos) return rc;
  const std::string separator = TableKeySeparator();
  // For "orders" and the path sales, public this tries "sales.orders", then "public.orders"; the
  // first hit wins.
  for (const std::string& owner : SearchPath()) {
    std::string key = owner + (separator.empty() ? "." : separator) + name;
    if (CTQDatabase::GetTableDef(key.c_str(), table) == TQ_SUCCESS) return TQ_SUCCESS;
  }
  table = nullptr;
  return rc;
}

TQLong CTQDatabaseODBC::CreateTQTableObject(const char* name, const char* /*includeName*/) {
  auto* table = new CTQTableODBC(this, name, "");
  TQLong rc = Tables().AddObject(name ? name : "", table);
  // Deleted only when the collection refused it; an accepted table stays in the collection and
  // must not be deleted here.
  if (rc != TQ_SUCCESS) delete table;
  return rc;
}

TQLong CTQDatabaseODBC::BuildTableCollection() {
  if (m_tablesListed) return TQ_SUCCESS;
  if (!m_hdbc) return TQ_NOT_CONNECTED;
  std::string separator = TableKeySeparator();

  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (SQLAllocStmt(m_hdbc, &stmt) != SQL_SUCCESS) return TQ_FAILURE;
  char owner[512] = {0};
  char name[512] = {0};
  SQLLEN ownerInd = 0, nameInd = 0;
  std::vector<std::string> added;
  // SetError has to read the statement's diagnostics before SQL_DROP frees the handle.
  auto fail = [&](bool report) {
    if (report) SetError(stmt, SQL_HANDLE_STMT);
    SQLFreeStmt(stmt, SQL_DROP);
    // A listing that broke off leaves nothing behind that a later call could
    // take for the whole list.
    for (const std::string& key : added) Tables().RemoveObject(key.c_str());
    return TQ_FAILURE;
  };
  // Columns 2 and 3 of the SQLTables result are the owner and the table name. Each fetch writes
  // into the bound buffers, so these must live as long as the statement.
  if (SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, (SQLCHAR*)"'TABLE','VIEW','SYNONYM','ALIAS'", SQL_NTS) ==
          SQL_ERROR ||
      SQLBindCol(stmt, 2, SQL_C_CHAR, owner, sizeof owner, &ownerInd) == SQL_ERROR ||
      SQLBindCol(stmt, 3, SQL_C_CHAR, name, sizeof name, &nameInd) == SQL_ERROR) {
    return fail(true);
  }
  for (;;) {
    SQLRETURN rc = SQLFetch(stmt);
    if (rc == SQL_ERROR) return fail(true);
    if (!OdbcOk(rc)) break;
    std::string tableName = tqutf8::Truncate(name, sizeof name - 1);
    std::string key = tableName;
    // Without an owner the key is the bare table name; otherwise owner "sales" and table "orders"
    // give "sales.orders", also when the separator is empty.
    if (ownerInd != 0 && ownerInd != SQL_NULL_DATA) {
      key = tqutf8::Truncate(owner, sizeof owner - 1) + (separator.empty() ? "." : separator) + tableName;
    }
    CTQObject* existing = nullptr;
    // A table object the caller created before the listing stays as it is.
    if (Tables().GetObjectA(key.c_str(), existing) == TQ_SUCCESS) continue;
    auto* table = new CTQTableODBC(this, key.c_str(), "");
    TQLong added_rc = Tables().AddObject(key.c_str(), table);
    // Cleans up by hand instead of through fail, so that the caller gets the collection's own
    // result code.
    if (added_rc != TQ_SUCCESS) {
      delete table;
      SQLFreeStmt(stmt, SQL_DROP);
      for (const std::string& k : added) Tables().RemoveObject(k.c_str());
      return added_rc;
    }
    added.push_back(key);
  }
  SQLFreeStmt(stmt, SQL_DROP);
  m_tablesListed = true;
  return TQ_SUCCESS;
}

TQLong CTQDatabaseODBC::BeginTransaction() {
  if (!m_hdbc || !IsConnected()) return TQ_NOT_CONNECTED;
  if (m_inTransaction) return TQ_ALREADY_PRESENT;
  // ODBC has no call to begin a transaction: with automatic commit off, the next statement starts
  // one.
  SQLRETURN rc = SQLSetConnectAttr(m_hdbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, SQL_IS_UINTEGER);
  if (!OdbcOk(rc)) {
    SetError(m_hdbc, SQL_HANDLE_DBC);
    return TQ_FAILURE;
  }
  m_inTransaction = true;
  return TQ_SUCCESS;
}

TQLong CTQDatabaseODBC::CommitTransaction() { return EndTransaction(SQL_COMMIT); }
TQLong CTQDatabaseODBC::RollbackTransaction() { return EndTransaction(SQL_ROLLBACK); }

TQLong CTQDatabaseODBC::EndTransaction(SQLSMALLINT completion) {
  if (!m_hdbc || !IsConnected()) return TQ_NOT_CONNECTED;
  if (!m_inTransaction) {
    SetNativeErrorCode(TQ_DRIVER_MARKER);
    SetNativeErrorText("No transaction is open on this database");
    return TQ_FAILURE;
  }
  SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, m_hdbc, completion);
  TQLong result = TQ_SUCCESS;
  if (!OdbcOk(rc)) {
    // The diagnostics are read before the rollback below, which would replace them.
    SetError(m_hdbc, SQL_HANDLE_DBC);
    result = TQ_FAILURE;
    // The work stays undone: roll back what the failed commit left.
    if (completion == SQL_COMMIT) SQLEndTran(SQL_HANDLE_DBC, m_hdbc, SQL_ROLLBACK);
  }
  // This must follow the end of the transaction, since switching automatic commit on commits
  // whatever is still open. It is done after a failure too, so the connection does not stay in
  // manual mode.
  SQLSetConnectAttr(m_hdbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, SQL_IS_UINTEGER);
  m_inTransaction = false;
  return result;
}

namespace {
// The PostgreSQL driver's own connection attribute for UseDeclareFetch.
constexpr SQLINTEGER kPgUseDeclareFetch = 65539;
}  // namespace

bool CTQDatabaseODBC::DeclaresServerCursors() {
  if (m_serverCursors < 0) {
    // Stored before asking, so a missing connection, another database or a refused request also
    // counts as "no" from now on.
    m_serverCursors = 0;
    SQLINTEGER on = 0;
    if (m_hdbc && Capabilities().dbmsName.find("POSTGRES") != std::string::npos &&
        OdbcOk(SQLGetConnectAttr(m_hdbc, kPgUseDeclareFetch, &on, sizeof on, nullptr)))
      m_serverCursors = on != 0 ? 1 : 0;
  }
  return m_serverCursors == 1;
}

void CTQDatabaseODBC::SetServerCursors(bool on) {
  // Acts only after DeclaresServerCursors has found the setting on. m_serverCursors stays 1 while
  // it is turned off, so the later call to turn it on again still passes this test.
  if (m_serverCursors == 1 && m_hdbc)
    SQLSetConnectAttr(m_hdbc, kPgUseDeclareFetch, reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(on ? 1 : 0)), 0);
}
