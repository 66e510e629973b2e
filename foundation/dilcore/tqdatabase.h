// CTQDatabase: one database of a session, with its tables (built on first use
// by the driver) and its capability record.
#pragma once
#include <string>

#include "foundation/ctqutils/tqcollection.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqdbproperty.h"
#include "foundation/dilcore/tqdilobject.h"
#include "foundation/dilcore/tqdiltypes.h"

class CTQSession;
class CTQTable;

class CTQDatabase : public CTQDILObject {
 public:
  CTQDatabase(CTQSession* session, TQODBCType kind, const char* server, const char* dataSource,
              const char* database);
  CTQDatabase(CTQSession* session, const char* server, const char* dataSource, const char* database);
  ~CTQDatabase() override;

  virtual TQLong BuildTableCollection() = 0;
  virtual TQLong CreateTQTableObject(const char* name, const char* includeName) = 0;
  virtual TQLong Open() = 0;
  virtual TQLong Close() = 0;
  virtual TQLong GetTableDef(const char* name, CTQTable*& table);

  bool IsConnected() const { return m_connected != 0; }
  // Identifies the database among a caller's databases: server and database
  // name joined by a separator that cannot occur in either.
  const std::string& GetKeyString() const { return m_keyString; }
  const std::string& GetServerName() const { return m_server; }
  const std::string& GetDataSourceName() const { return m_dataSource; }
  const std::string& GetDatabaseName() const { return m_database; }
  TQODBCType GetODBCType() const { return m_odbcType; }

  TQLong GetTableCollectionSize(int& n);
  TQLong GetStartTablePosition(POSITION& pos);
  TQLong GetNextTable(POSITION& pos, CTQTable*& table);
  TQLong CreateTableDef(const char* name, const char* includeName, CTQTable*& table);
  TQLong GetDBPropertyDef(tagDBPropertyDef& out) const;

  // Statements between Begin and Commit or Rollback run as one transaction
  // where the source has them; every other statement commits on its own.
  // Sources without transactions answer TQ_NOT_SUPPORTED.
  virtual TQLong BeginTransaction() { return TQ_NOT_SUPPORTED; }
  virtual TQLong CommitTransaction() { return TQ_NOT_SUPPORTED; }
  virtual TQLong RollbackTransaction() { return TQ_NOT_SUPPORTED; }
  virtual bool InTransaction() const { return false; }

  static constexpr char kKeySeparator = '\x1f';

 protected:
  void SetConnected(bool connected) { m_connected = connected ? 1 : 0; }
  CTQCollection& Tables() { return m_tables; }
  tagDBPropertyDef& Properties() { return m_properties; }

 private:
  TQLong m_connected = 0;
  std::string m_dataSource;
  std::string m_server;
  std::string m_database;
  CTQCollection m_tables{10};
  tagDBPropertyDef m_properties;
  std::string m_keyString;
  TQODBCType m_odbcType = TQ_ODBC_NONE;
};
