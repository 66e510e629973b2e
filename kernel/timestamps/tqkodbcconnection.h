// CTQKODBCConnection: the timestamp module's own small ODBC connection: one
// connection handle, up to ten statement slots with their bound parameters
// and result buffers, the statement text being built, the facts of the DBMS
// read at connect time, and a message holder for the driver's diagnostics.
#pragma once
#include <sql.h>
#include <sqlext.h>

#include <array>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/dilcore/tqdiltypes.h"
#include "foundation/dilcore/tqfieldinfo.h"
#include "kernel/errors/tqkerror.h"

class CTQKODBCConnection {
 public:
  static constexpr int kSlotCount = 10;
  static constexpr int kNoSlot = 10;  // "no slot" as the callers keep it
  static constexpr SQLULEN kLoginTimeoutSeconds = 60;

  // env stays the caller's.
  explicit CTQKODBCConnection(SQLHENV env);
  ~CTQKODBCConnection();
  CTQKODBCConnection(const CTQKODBCConnection&) = delete;
  CTQKODBCConnection& operator=(const CTQKODBCConnection&) = delete;

  void SetSource(TQConnectionType kind, TQODBCType odbcType, const std::string& dataSource,
                 const std::string& server, const std::string& database, const std::string& user,
                 const std::string& password);
  // 0, or -1 with the reason in Error() at level 4.
  TQLong Connect();
  void Disconnect();
  bool IsConnected() const { return m_dbc != SQL_NULL_HDBC; }

  // Slots. Results: 0, or -1 with the diagnostics in Error().
  TQLong AllocSlot(int& slot);
  void DropSlot(int& slot);
  // Closes the cursor, unbinds the result columns and resets the parameters.
  void CloseSlot(int slot);
  TQLong Prepare(int slot);  // the statement text
  // 0 success, 1 success with information, 100 no data, -1 failure; rows
  // receives the row count (0 when unknown).
  TQLong ExecuteDirect(int slot, SQLLEN& rows);  // the statement text
  TQLong Execute(int slot, SQLLEN& rows);
  // 0 a row, 1 a row with information, 100 no more rows, -1 failure.
  TQLong Fetch(int slot);

  // Binds parameter number (from 1) as input from the field's description.
  // The field is only read: the value is read from its buffer at execution
  // and the length from a cell of the slot's own.
  TQLong BindParameter(int slot, int number, const tagTQFieldInfo& field);
  // Binds result column number (from 1) into a buffer of the slot.
  TQLong BindResult(int slot, int number, short cType, std::size_t size);
  // The fetched value of a bound result column and its length indicator.
  void* ResultValue(int slot, int number, TQLen& length);

  // Catalog look-ups; names compare without regard to case.
  TQLong FindTable(int slot, const std::string& name, bool& found);
  TQLong TableColumns(int slot, const std::string& table, std::set<std::string>& upperNames);

  std::string& StatementText() { return m_statement; }
  CTQKError& Error() { return m_error; }
  const std::string& QuoteChar() const { return m_quote; }
  const std::string& DbmsName() const { return m_dbmsName; }
  bool Odbc3() const { return m_odbc3; }

 private:
  struct ResultBuffer {
    int number = 0;
    std::vector<char> data;
    SQLLEN indicator = 0;
  };
  struct Slot {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    std::deque<SQLLEN> parameterLengths;  // stable addresses while bound
    std::deque<ResultBuffer> results;
  };

  Slot* Used(int slot);
  TQLong StatementResult(int slot, SQLRETURN rc, const char* what);
  void RecordDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, ERRORLEVEL level);
  TQLong CollectNames(int slot, int nameColumn, const std::string& table, std::set<std::string>& out);
  short DateTimeCode(short type) const;
  void ReadFacts();

  SQLHENV m_env;
  SQLHDBC m_dbc = SQL_NULL_HDBC;
  std::mutex* m_connectTurn = nullptr;  // the driver's connect turn (see OdbcConnectLock)
  bool m_odbc3 = true;
  TQConnectionType m_kind = TQ_CONN_ODBC;
  TQODBCType m_odbcType = TQ_ODBC_DSN;
  std::string m_dataSource, m_server, m_database, m_user, m_password;
  std::array<Slot, kSlotCount> m_slots;
  int m_slotLimit = kSlotCount;
  std::string m_statement;
  std::string m_quote;
  std::string m_dbmsName;
  bool m_db2 = false;
  bool m_transactions = false;
  CTQKError m_error;
};
