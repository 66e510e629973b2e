// CTQKTSChk: the timestamp table of one job, one side of one run. For each
// document key a row keeps the incremental-column values the document had
// when it was last replicated in the direction the object serves; Check
// tells whether the current document is newer, Update stores its values
// after a transfer and ClearReplicationHistory forgets the job's history.
//
// The table lives in the system database: the file named by the registry
// value SystemDB under the server key, reached through the data source
// "TQ Access".
#pragma once
#include <sql.h>

#include <memory>
#include <set>
#include <string>

#include "kernel/errors/tqkerror.h"
#include "kernel/timestamps/tqktscolumns.h"

class CTQKODBCConnection;

// What Check found for the current document.
enum TS_STATE : TQLong {
  TS_UNCHANGED = 0,  // no stored value is lower than the document's
  TS_NO_RECORD = 1,  // no row for the key
  TS_CHANGED = 2,    // a stored value is lower than the document's
};

class CTQKTSChk {
 public:
  // Takes ownership of env when one is given, else allocates its own; then
  // connects to the system database.
  explicit CTQKTSChk(SQLHENV env = SQL_NULL_HENV);
  virtual ~CTQKTSChk();
  CTQKTSChk(const CTQKTSChk&) = delete;
  CTQKTSChk& operator=(const CTQKTSChk&) = delete;

  TQLong SetDirection(REPLICATE_DIRECTION direction);
  // Keeps the field list (the kernel's document fields, whose buffers are
  // the live buffers) and, on the first call, fixes the table name.
  TQLong Bind(const std::string& jobName, TQKFieldPtrArray* fields);
  TQLong Check(TS_STATE& state);
  TQLong Update();
  // Changes nothing: 0 when bound and connected, else -1.
  TQLong Delete();
  TQLong ClearReplicationHistory();
  // The messages collected since the last call and their highest level. An
  // object that could not connect answers its connection messages again
  // whenever nothing newer is held.
  void GetNativeError(std::string& text, ERRORLEVEL& level);

  const std::string& GetTableName() const { return m_tableName; }
  bool IsConnected() const { return m_connected; }

 protected:
  TQLong ConnectToDSN();
  void DisconnectToDSN();
  TQLong IsTableExist(const std::string& name, bool& exists);
  TQLong CreateTable();

 private:
  std::string Quoted(const std::string& name) const;
  bool Addressable(const std::string& name) const;
  void RecordFailure(unsigned messageId, ERRORLEVEL level);
  void RecordFailure(const std::string& text, unsigned messageId, ERRORLEVEL level);
  int WriteSlot(int& slot);
  TQLong CopyLegacyRows(const std::set<std::string>& legacyColumns);
  std::string KeyCondition(const TQKTSLayout& layout) const;
  TQLong BindKeys(int slot, const TQKTSLayout& layout, int& number);

  bool m_connected = false;
  bool m_bound = false;
  bool m_historyCleared = false;
  std::set<std::string> m_readyColumns;  // columns known to be in the table
  std::string m_tableName;
  std::string m_legacyName;
  TQKFieldPtrArray* m_fields = nullptr;
  REPLICATE_DIRECTION m_direction = TQK_REPLICATE_BOTH;
  int m_selectSlot;
  int m_insertSlot;
  int m_updateSlot;
  SQLHENV m_env = SQL_NULL_HENV;
  std::unique_ptr<CTQKODBCConnection> m_connection;
  CTQKError m_error;
  std::string m_connectFailure;  // the texts of a failed connection
};
