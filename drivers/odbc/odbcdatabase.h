// CTQDatabaseODBC: one connection to one ODBC data source: connect string by
// kind, capability probe, table listing, and transactions on request.
#pragma once
#include <mutex>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "drivers/odbc/odbcapi.h"
#include "drivers/odbc/pgcopyconnect.h"
#include "foundation/dilcore/tqdatabase.h"

class CTQSessionODBC;
class CTQAccessDefODBC;

class CTQDatabaseODBC : public CTQDatabase {
 public:
  CTQDatabaseODBC(CTQSession* session, TQODBCType kind, const char* server, const char* dataSource,
                  const char* database);
  CTQDatabaseODBC(const CTQDatabaseODBC&) = delete;
  CTQDatabaseODBC& operator=(const CTQDatabaseODBC&) = delete;
  ~CTQDatabaseODBC() override;

  TQLong BuildTableCollection() override;
  // A name without an owner is looked up as the database resolves it: the
  // tables of the connection's search path (PostgreSQL) or of the user's
  // own schema, in that order, under "owner.name".
  TQLong GetTableDef(const char* name, CTQTable*& table) override;
  TQLong CreateTQTableObject(const char* name, const char* includeName) override;
  TQLong Open() override;
  // A PostgreSQL session is set to UTC (see the definition).
  void UseUtcSession();
  TQLong Close() override;
  // Prefixes "[ODBC DIL]" and hands the text to the session.
  void SetNativeErrorText(const char* text) override;
  using CTQDILObject::SetNativeErrorText;

  // Runs the following statements of this connection as one transaction until
  // CommitTransaction or RollbackTransaction; automatic commit is restored
  // afterwards. 0x80000103 when not connected, 0x80000107 when a transaction
  // is already open, -1 with the diagnostics when the data source refuses.
  TQLong BeginTransaction() override;
  TQLong CommitTransaction() override;
  TQLong RollbackTransaction() override;
  bool InTransaction() const override { return m_inTransaction; }

  SQLHDBC Gethdbc() const { return m_hdbc; }
  // A second connection to the same data source, with the same login, open;
  // null when it cannot be opened.
  std::unique_ptr<CTQDatabaseODBC> OpenAnother() const;
  // The libpq parameters this connection's data source and login map to
  // (see pgcopyconnect.h); nullopt for a connection not made by data-source
  // name or a data source with an entry that does not map.
  std::optional<TQPgConnectValues> PgConnectValues() const;
  void GetCursorCount(unsigned& count) const { count = m_cursorCount; }
  void SetCursorCount(unsigned count) { m_cursorCount = count; }
  // The separator between owner and table name in table keys.
  std::string TableKeySeparator();
  // The capability record as probed at connect time (empty before).
  const tagDBPropertyDef& Capabilities() { return Properties(); }

  // Reports the diagnostics of a handle (connection or statement) with the
  // session's password taken out.
  void SetError(SQLHANDLE handle, SQLSMALLINT handleType);

  // Whether the data source reads every result through a server cursor
  // fetched in blocks (PostgreSQL's driver with UseDeclareFetch), asked once
  // per connection; and that setting turned off or back on for the
  // statements prepared and run in between. A select that wants a few rows
  // is read whole in one exchange instead: a cursor costs it a declaration,
  // a fetch, a close and a transaction of its own.
  bool DeclaresServerCursors();
  void SetServerCursors(bool on);

  // Access definitions holding statements of this connection. Closing frees
  // their statements before the connection, so none is left holding a handle
  // the driver has already freed with it (freeing it later crashes inside
  // the driver); a definition that outlives the database is told to forget it.
  void AddStatementHolder(CTQAccessDefODBC* def) { m_statementHolders.insert(def); }
  void RemoveStatementHolder(CTQAccessDefODBC* def) { m_statementHolders.erase(def); }

 private:
  TQLong ConnectToODBC();
  TQLong InfoSQL();
  TQLong EndTransaction(SQLSMALLINT completion);

  SQLHDBC m_hdbc = SQL_NULL_HDBC;
  std::set<CTQAccessDefODBC*> m_statementHolders;
  std::string m_server;
  std::string m_dataSource;
  std::string m_database;
  std::string m_userId;
  std::string m_password;
  unsigned m_cursorCount = 0;
  bool m_tablesListed = false;
  // The owners an unqualified name resolves to, read once per connection.
  std::vector<std::string> SearchPath();
  std::vector<std::string> m_searchPath;
  bool m_searchPathRead = false;
  bool m_inTransaction = false;
  int m_serverCursors = -1;  // -1 not yet asked
  std::mutex* m_connectTurn = nullptr;  // the driver's connect turn (see OdbcConnectLock)
};
