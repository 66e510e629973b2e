// CTQAccessDefODBC: one prepared operation on one ODBC table. It writes the
// statement text from the definition (columns, search fields, condition,
// key, sort and incremental positions), binds the callers' buffers, runs the
// statement and opens the record set over its result.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "drivers/odbc/odbcapi.h"
#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqdbproperty.h"

class CTQDatabaseODBC;
class CTQField;
class CTQNode;
class CTQRecordSetODBC;
class CTQTableODBC;

class CTQAccessDefODBC : public CTQAccessDef {
 public:
  CTQAccessDefODBC(TQAccessDefType defType, CTQTable* table, TQAccessType access, const char* sql);
  ~CTQAccessDefODBC() override;

  TQLong PrepareSQL() override;
  using CTQAccessDef::ExecuteSQL;
  TQLong ExecuteSQL() override;
  TQLong OpenRecordSet(CTQRecordSet*& rs) override;
  TQLong CloseRecordSet() override;
  // Prefixes "[ODBC, AccessDef]" and hands the text to the session.
  void SetNativeErrorText(const char* text) override;
  using CTQDILObject::SetNativeErrorText;

  // Builds and prepares the keyed or positioned delete of a select's current row.
  TQLong ConstructCursorDelete();
  // Reads incremental columns back after an insert or update.
  TQLong FetchReturnFields();

  SQLHSTMT GetStatementHandle() const { return m_hstmt; }
  SQLHSTMT GetUpdateStmtHandle() const { return m_hUpdate; }
  SQLHSTMT GetDeleteStmtHandle() const { return m_hDelete; }
  SQLHSTMT GetReturnSelectStmtHandle() const { return m_hReturn; }
  bool bIsClosed() const { return m_closed != 0; }
  void GetCursorUpdateStmt(std::string& out) const { out = m_cursorUpdate; }
  void GetCursorDeleteStmt(std::string& out) const { out = m_cursorDelete; }
  void GetReturnSelectStmt(std::string& out) const { out = m_returnSelect; }
  const std::string& GetCursorUpdateStmt() const { return m_cursorUpdate; }
  const std::string& GetCursorDeleteStmt() const { return m_cursorDelete; }
  const std::string& GetReturnSelectStmt() const { return m_returnSelect; }
  const std::string& GetCursorName() const { return m_cursorName; }
  TQLong GetNextLongDataIndex() const { return m_nextLongData; }
  void SetNextLongDataIndex(TQLong i) { m_nextLongData = i; }
  TQLong GetParamIndex() const { return m_paramIndex; }
  void SetParamIndex(TQLong i) { m_paramIndex = i; }
  bool bGetNeedData() const { return m_needData != 0; }
  void SetNeedData(TQLong flag) { m_needData = flag; }

  // Column of the result set that holds column-list entry i (1-based), as
  // written into the select; 0 when the entry is not selected.
  SQLUSMALLINT ResultColumnOf(unsigned index) const;
  // True when the table column of a field is a long column (read and
  // written in pieces).
  bool IsLongColumn(const CTQField* field);
  // Whether the cursor statements of a select carry a row condition; a
  // select without one has no cursor update or delete.
  bool HasCursorRowCondition() const { return m_cursorRowCondition; }
  const std::string& CursorStatementError() const { return m_cursorError; }
  // The statement waits for long values (data at execution) until the record
  // set sends them or the execution is cancelled.
  bool AwaitingData() const { return m_awaitingData; }
  void SetAwaitingData(bool waiting) { m_awaitingData = waiting; }

  CTQDatabaseODBC* GetODBCDatabase() const;
  CTQTableODBC* GetODBCTable() const { return m_tableODBC; }
  const tagDBPropertyDef& Capabilities() const;

  // Error routines: the diagnostics of a statement with its text, or one
  // of the driver's own messages.
  void SetError(SQLHSTMT stmt, const std::string& statement);
  void SetDriverError(const std::string& text);

 private:
  friend class CTQRecordSetODBC;

  // Statement builders by access type.
  TQLong ProcessInsert();
  TQLong ProcessSelect();
  TQLong ProcessUpdate(SQLHSTMT stmt, bool cursorForm, std::string& text);
  TQLong ProcessDelete(SQLHSTMT stmt, bool cursorForm, std::string& text);
  TQLong ProcessSP();
  TQLong CheckUpdateOrDelete();
  TQLong CheckForReturnValues();

  // Appends the names of the column-list fields of a role (mode 2: only
  // incremental columns); positions receives their column-list indexes.
  // -1 when a name is not a column of the table.
  TQLong AppendFieldNames(std::string& text, TQInOut role, int mode, std::vector<int>& positions);
  // The condition: mode 1 the definition's own search, mode 3 the key terms
  // of the fields of a role.
  TQLong ConstructSearchPredicate(std::string& text, int mode, TQInOut keyRole = TQ_INOUT_OUT);
  std::string ConstructOrderBy();
  TQLong WalkPredicateTree(const CTQNode* node, std::string& out);
  // The first field per key position among the column-list fields of a role.
  std::vector<CTQField*> KeyFields(TQInOut role);

  TQLong BindColumns(SQLHSTMT stmt, int mode, const std::vector<int>& positions);
  TQLong BindParameters(SQLHSTMT stmt, const std::vector<CTQField*>& fields, const std::vector<int>& tokens,
                        SQLUSMALLINT first);
  TQLong BindSearchParameters(SQLHSTMT stmt, SQLUSMALLINT first);
  TQLong BindListParameters(SQLHSTMT stmt, const std::vector<int>& positions, SQLUSMALLINT first);
  void GetSQLStmtForHandle(std::string& text, SQLHSTMT stmt) const;
  void SetCursorName(const std::string& name);
  std::string QuoteChar() const;
  void ResetBuiltStatements();

  SQLHSTMT m_hstmt = SQL_NULL_HSTMT;
  SQLHSTMT m_hUpdate = SQL_NULL_HSTMT;
  SQLHSTMT m_hDelete = SQL_NULL_HSTMT;
  SQLHSTMT m_hReturn = SQL_NULL_HSTMT;
  TQAccessType m_access;
  CTQTableODBC* m_tableODBC = nullptr;
  TQLong m_prepared = 0;
  TQLong m_closed = 1;
  std::string m_cursorUpdate;
  std::string m_cursorDelete;
  std::string m_returnSelect;
  std::string m_cursorName;
  std::string m_walked;
  TQLong m_nextLongData = -1;
  TQLong m_paramIndex = 0;
  TQLong m_commit = 1;  // every statement runs in automatic commit mode
  TQLong m_needData = 0;
  std::deque<SQLLEN> m_paramBuffers;  // data-at-execution indicators; stable addresses
  std::vector<SQLUSMALLINT> m_resultColumns;
  bool m_cursorRowCondition = false;
  bool m_awaitingData = false;
  std::string m_cursorError;
  int m_walkIndex = -1;
  bool m_textBuilt = false;  // the SQL text is this definition's own
};
