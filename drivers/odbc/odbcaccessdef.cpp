// The ODBC access definition: statement handles, preparation, errors.
#include "drivers/odbc/odbcaccessdef.h"

#include <cstdio>

#include "drivers/odbc/odbcdatabase.h"
#include "drivers/odbc/odbcerror.h"
#include "drivers/odbc/odbcrecordset.h"
#include "drivers/odbc/odbctable.h"
#include "drivers/odbc/pgcopyconnection.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqfield.h"

namespace {
// Manages the statement handles of one ODBC access definition and gets its SQL ready to run. The
// constructor allocates the main handle on the database's connection and registers the definition
// there; the destructor undoes both. PrepareSQL uses the caller's text or builds one by access
// type, then prepares the main statement and whichever companion statements exist for cursor
// writes and returned values. Failures reported by ODBC pass through SetError and the driver's own
// through SetDriverError, and both leave their text on the object for the caller to read.
const tagDBPropertyDef kNoCapabilities;
}

CTQAccessDefODBC::CTQAccessDefODBC(TQAccessDefType defType, CTQTable* table, TQAccessType access, const char* sql)
    : CTQAccessDef(defType, table, access, sql), m_access(access), m_tableODBC(dynamic_cast<CTQTableODBC*>(table)) {
  SetSQL(sql ? sql : "");
  CTQDatabaseODBC* db = GetODBCDatabase();
  if (db) {
    // Registered before the handle is allocated and remembered separately, so the destructor
    // unregisters even when the allocation below fails.
    m_statementDb = db;
    db->AddStatementHolder(this);
  }
  if (!db || !db->Gethdbc() || SQLAllocStmt(db->Gethdbc(), &m_hstmt) != SQL_SUCCESS) {
    // Construction still completes without a handle. The error is kept on the object, and
    // PrepareSQL tests for the null handle and fails.
    m_hstmt = SQL_NULL_HSTMT;
    SetDriverError(OdbcMessageText(TQ_MSG_NO_STATEMENT_HANDLE));
    return;
  }
  TQODBCType kind = db->GetODBCType();
  if (kind == TQ_ODBC_SQLSERVER6 || kind == TQ_ODBC_ORACLE7 || kind == TQ_ODBC_ORACLE8) {
    // Cursor type and concurrency must be set before the statement is prepared, as ODBC refuses to
    // change them afterwards.
    SQLSetStmtAttr(m_hstmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0);
    SQLSetStmtAttr(m_hstmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0);
  }
}

CTQAccessDefODBC::~CTQAccessDefODBC() {
  // The open record set is let go first, while the statement handles still exist. Leaving the
  // database's list of holders comes last.
  SetOpenRecordSet(nullptr);
  FreeStatements();
  if (m_statementDb) m_statementDb->RemoveStatementHolder(this);
}

void CTQAccessDefODBC::FreeStatements() {
  // The loop goes over the addresses of the members, so each handle is nulled as it is dropped and
  // a second call finds nothing left to drop.
  for (SQLHSTMT* h : {&m_hstmt, &m_hUpdate, &m_hDelete, &m_hReturn, &m_hArray, &m_hQuote}) {
    if (*h) SQLFreeStmt(*h, SQL_DROP);
    *h = SQL_NULL_HSTMT;
  }
  m_literalText = false;
  FreeMultiRowStatements();
  CloseUpdateWriter();
  CloseCopy();
  FreeLookupBatch();
  m_prepared = false;
}

CTQDatabaseODBC* CTQAccessDefODBC::GetODBCDatabase() const {
  return dynamic_cast<CTQDatabaseODBC*>(GetAssociatedDB());
}

// Without an ODBC database the shared default-constructed set is returned, so callers always get a
// valid reference.
const tagDBPropertyDef& CTQAccessDefODBC::Capabilities() const {
  CTQDatabaseODBC* db = GetODBCDatabase();
  return db ? db->Capabilities() : kNoCapabilities;
}

// Returns the database only when server cursors can be switched off for this definition: a select
// whose row limit is not 0, with no positioned write, on a connection that declares such cursors.
// Null tells ReadingWhole to make its call unchanged.
CTQDatabaseODBC* CTQAccessDefODBC::ReadsWholeOn() const {
  if (m_access != TQ_ACCESS_SELECT || GetRowLimit() == 0) return nullptr;
  // A positioned update or delete needs the cursor its row stands under.
  if (m_cursorUpdate.find(" CURRENT OF ") != std::string::npos || GetSQL().find(" FOR UPDATE") != std::string::npos)
    return nullptr;
  CTQDatabaseODBC* db = GetODBCDatabase();
  return db && db->DeclaresServerCursors() ? db : nullptr;
}

SQLRETURN CTQAccessDefODBC::ReadingWhole(const std::function<SQLRETURN()>& call) const {
  CTQDatabaseODBC* whole = ReadsWholeOn();
  // The switch belongs to the connection, not to this statement, so it is held off just for the
  // one call and turned on again whatever the result.
  if (whole) whole->SetServerCursors(false);
  const SQLRETURN rc = call();
  if (whole) whole->SetServerCursors(true);
  return rc;
}

std::string CTQAccessDefODBC::QuoteChar() const { return Capabilities().identifierQuote; }

void CTQAccessDefODBC::SetNativeErrorText(const char* text) {
  std::string full = "[ODBC, AccessDef]";
  full += text ? text : "";
  CTQDILObject::SetNativeErrorText(full.c_str());
}

// Call it directly after the failing ODBC call, because the next call on the same handle discards
// the diagnostics read here.
void CTQAccessDefODBC::SetError(SQLHSTMT stmt, const std::string& statement) {
  TQOdbcDiagnostics diag = ReadDiagnostics(SQL_HANDLE_STMT, stmt, true);
  SetNativeErrorCode(diag.native);
  SetDILErrorCode(TQ_DRIVER_MARKER_POSITIVE);
  std::string text = diag.text;
  if (!statement.empty()) text += "\nStatement: " + statement;
  SetNativeErrorText(text.c_str());
}

void CTQAccessDefODBC::SetDriverError(const std::string& text) {
  SetNativeErrorCode(TQ_DRIVER_MARKER);
  SetNativeErrorText(text.c_str());
}

void CTQAccessDefODBC::SetCursorName(const std::string& name) {
  if (!name.empty()) {
    m_cursorName = name;
    return;
  }
  unsigned count = 0;
  CTQDatabaseODBC* db = GetODBCDatabase();
  if (db) db->GetCursorCount(count);
  // The count is kept on the database, so definitions sharing it get different names. A stored
  // count of 4 becomes 5 and gives "TQSCUR05"; from 100 on the number simply takes three digits.
  ++count;
  if (db) db->SetCursorCount(count);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s%02u", "TQSCUR", count);
  m_cursorName = buffer;
}

void CTQAccessDefODBC::GetSQLStmtForHandle(std::string& text, SQLHSTMT stmt) const {
  // For a null handle, or one that is none of the four compared below, the caller's text stays as
  // it was.
  if (!stmt) return;
  if (stmt == m_hstmt) text = GetSQL();
  else if (stmt == m_hUpdate) text = m_cursorUpdate;
  else if (stmt == m_hDelete) text = m_cursorDelete;
  else if (stmt == m_hReturn) text = m_returnSelect;
}

SQLUSMALLINT CTQAccessDefODBC::ResultColumnOf(unsigned index) const {
  // ODBC numbers result columns from 1, so 0 can stand for an index that has no column.
  return index < m_resultColumns.size() ? m_resultColumns[index] : 0;
}

bool CTQAccessDefODBC::IsLongColumn(const CTQField* field) {
  CTQField* column = nullptr;
  // The field is looked up by name in the table, and the table's own column information decides,
  // not what the passed field says about itself.
  if (!field || !m_tableODBC || m_tableODBC->GetField(field->GetName().c_str(), column) != TQ_SUCCESS) return false;
  return IsLongColumnInfo(column->Info());
}

// The main handle is only closed and unbound, so it keeps its cursor name and the attributes set
// in the constructor. The companion handles are dropped, and every text, parameter list and column
// map of the previous build is cleared with them.
void CTQAccessDefODBC::ResetBuiltStatements() {
  if (m_hstmt) {
    SQLFreeStmt(m_hstmt, SQL_CLOSE);
    SQLFreeStmt(m_hstmt, SQL_UNBIND);
    SQLFreeStmt(m_hstmt, SQL_RESET_PARAMS);
  }
  for (SQLHSTMT* h : {&m_hUpdate, &m_hDelete, &m_hReturn, &m_hArray}) {
    if (*h) SQLFreeStmt(*h, SQL_DROP);
    *h = SQL_NULL_HSTMT;
  }
  FreeMultiRowStatements();
  FreeLookupBatch();
  CloseCopy();
  m_copyTarget.clear();
  m_arrayParameters.clear();
  ClearRowArray();
  SetSQL("");
  m_cursorUpdate.clear();
  m_cursorDelete.clear();
  m_returnSelect.clear();
  m_walked.clear();
  m_longParameters.clear();
  CancelLongValues();
  m_longBound.clear();
  m_resultColumns.clear();
  m_cursorRowCondition = false;
  m_cursorError.clear();
}

TQLong CTQAccessDefODBC::PrepareSQL() {
  if (!m_closed) return TQ_FAILURE;
  if (!m_hstmt) {  // never allocated, or freed when its connection closed
    SetDriverError(OdbcMessageText(TQ_MSG_NO_STATEMENT_HANDLE));
    return TQ_FAILURE;
  }
  if (m_prepared) return TQ_SUCCESS;

  SetCursorName("");
  // The name is given before the statement is prepared, since ODBC does not accept a new one once
  // the cursor is open.
  SQLSetCursorName(m_hstmt, (SQLCHAR*)m_cursorName.c_str(), SQL_NTS);

  // A text this definition built itself is built again after a failure, so a
  // retry never runs a half-built statement or one without its bindings.
  if (GetSQL().empty() || m_textBuilt) {
    ResetBuiltStatements();
    m_textBuilt = true;
    TQLong rc = TQ_SUCCESS;
    switch (m_access) {
      case TQ_ACCESS_INSERT: rc = ProcessInsert(); break;
      case TQ_ACCESS_DELETE: {
        std::string text;
        rc = ProcessDelete(m_hstmt, false, text);
        SetSQL(text);
        break;
      }
      case TQ_ACCESS_UPDATE: {
        std::string text;
        rc = ProcessUpdate(m_hstmt, false, text);
        SetSQL(text);
        break;
      }
      case TQ_ACCESS_SELECT: rc = ProcessSelect(); break;
      case TQ_ACCESS_CREATE:
      case TQ_ACCESS_ALTER: return TQ_NOT_SUPPORTED;
      case TQ_ACCESS_UPDATE_APPEND: break;
      case TQ_ACCESS_PROCEDURE: rc = ProcessSP(); break;
      default: break;
    }
    if (rc != TQ_SUCCESS) return rc;
  }

  SQLRETURN prepared = ReadingWhole([&] { return SQLPrepare(m_hstmt, (SQLCHAR*)GetSQL().c_str(), SQL_NTS); });
  if (prepared != SQL_SUCCESS) {
    SetError(m_hstmt, GetSQL());
    return TQ_FAILURE;
  }
  m_literalText = false;
  if (m_access == TQ_ACCESS_SELECT && m_hUpdate) {
    if (!PreparesCursorWritesPerRow()) {
      // A text with CURRENT OF refers to a cursor that opens only when the select is executed, so
      // it is not prepared at this point.
      if (m_cursorUpdate.find(" CURRENT OF ") == std::string::npos &&
          SQLPrepare(m_hUpdate, (SQLCHAR*)m_cursorUpdate.c_str(), SQL_NTS) != SQL_SUCCESS) {
        SetError(m_hUpdate, m_cursorUpdate);
        return TQ_FAILURE;
      }
      if (m_hDelete && SQLPrepare(m_hDelete, (SQLCHAR*)m_cursorDelete.c_str(), SQL_NTS) != SQL_SUCCESS) {
        SetError(m_hDelete, m_cursorDelete);
        return TQ_FAILURE;
      }
    }
  }
  if (m_hReturn && SQLPrepare(m_hReturn, (SQLCHAR*)m_returnSelect.c_str(), SQL_NTS) != SQL_SUCCESS) {
    SetError(m_hReturn, m_returnSelect);
    return TQ_FAILURE;
  }
  // Set only once every statement of the definition is prepared.
  m_prepared = 1;
  return TQ_SUCCESS;
}
