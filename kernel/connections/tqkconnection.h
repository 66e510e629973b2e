// CTQKConnection: one side of a job run (source or target). It carries the
// link's connection values, the data-interface session the connection list
// made for it and the database it opens on that session, and remembers the
// identifier quote and the kind name that the run's messages and statements
// use.
#pragma once
#include <string>

#include "foundation/ctqutils/tqobject.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqdiltypes.h"
#include "foundation/dilcore/tqsession.h"
#include "foundation/dilmaker/tqclassfactory.h"
#include "kernel/errors/tqkerror.h"

class CTQKConnection : public CTQObject {
 public:
  // Capacities of the two fixed members, terminator included.
  static constexpr std::size_t kQuoteCapacity = 99;
  static constexpr std::size_t kKindNameCapacity = 76;

  CTQKConnection() = default;
  CTQKConnection(const CTQKConnection&) = delete;
  CTQKConnection& operator=(const CTQKConnection&) = delete;
  // Closes the database when it is still open.
  ~CTQKConnection() override;

  // Makes and opens the database on the session: 0 (also when open already)
  // or -1 with the reason on the connection's holder.
  TQLong Open();
  // Closes and releases the database: -1 when the driver's Close failed.
  TQLong Close();
  bool IsOpen() const { return m_open != 0; }

  // Takes the holder's text (which empties it); 100 when nothing is held.
  TQLong GetError(std::string& text);
  CTQKError& Errors() { return m_error; }

  const std::string& GetQuoteChar() const { return m_quoteChar; }
  const std::string& GetKindName() const { return m_kindName; }
  // Stores the name cut to the member's capacity on a character boundary.
  void PutKindName(const std::string& name);
  TQLong GetCapabilityFlag() const { return m_capabilityFlag; }

  CTQSession* GetSession() const { return m_session; }
  CTQDatabase* GetDatabase() const { return m_database; }

  // The values copied from the link (CTQKConnectionList::Add fills them).
  CTQClassFactory* m_factory = nullptr;
  CTQSession* m_session = nullptr;
  std::string m_sessionName;
  TQLong m_sessionCreated = 0;
  TQConnectionType m_connectionType = TQ_CONN_NONE;
  TQODBCType m_odbcType = TQ_ODBC_NONE;
  std::string m_dataSource;
  std::string m_server;
  std::string m_databaseName;
  std::string m_login;
  std::string m_password;  // kept in memory only; never logged

 private:
  std::string m_quoteChar;
  std::string m_kindName;
  TQLong m_open = 0;
  CTQKError m_error;
  TQLong m_capabilityFlag = 0;
  CTQDatabase* m_database = nullptr;
};
