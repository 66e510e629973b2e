// Opening and closing the database of one side of a job run.
#include "kernel/connections/tqkconnection.h"

#include "foundation/ctqutils/tqresult.h"
#include "foundation/ctqutils/tqutf8.h"

CTQKConnection::~CTQKConnection() {
  if (m_open) Close();
  // A database made but never opened is released too.
  if (m_database && m_factory) m_factory->ReleaseTQDatabase(m_database);
}

TQLong CTQKConnection::Open() {
  if (m_open) return 0;
  if (!m_factory || !m_session) {
    m_error.SetError("No data interface session is open for the connection to \"" + m_dataSource + "\"",
                     TQK_LEVEL_ERROR);
    return -1;
  }
  if (!m_database) {
    m_factory->CreateTQDatabase(m_session, m_odbcType, m_server.c_str(), m_dataSource.c_str(),
                                m_databaseName.c_str(), m_database);
  }
  // A connection type without a driver makes no database: the run cannot
  // work on that side, which is an error of the connection, not a crash.
  if (!m_database) {
    m_error.SetError("No data interface driver serves connection type " +
                         std::to_string(static_cast<int>(m_connectionType)),
                     TQK_LEVEL_ERROR);
    return -1;
  }
  if (m_database->Open() == TQ_FAILURE) {
    m_error.SetError(m_database->GetNativeErrorText(), TQK_LEVEL_ERROR);
    m_factory->ReleaseTQDatabase(m_database);
    return -1;
  }
  tagDBPropertyDef properties;
  m_database->GetDBPropertyDef(properties);
  m_quoteChar = tqutf8::Truncate(properties.identifierQuote, kQuoteCapacity - 1);
  m_capabilityFlag = properties.reservedFlag2;
  m_open = 1;
  return 0;
}

TQLong CTQKConnection::Close() {
  if (!m_open) return 0;
  TQLong rc = m_database ? m_database->Close() : 0;
  if (m_factory) {
    m_factory->ReleaseTQDatabase(m_database);
  } else {
    delete m_database;
    m_database = nullptr;
  }
  m_open = 0;
  return rc == TQ_FAILURE ? -1 : 0;
}

TQLong CTQKConnection::GetError(std::string& text) {
  ERRORLEVEL level = 0;
  return m_error.GetError(text, level);
}

void CTQKConnection::PutKindName(const std::string& name) {
  m_kindName = tqutf8::Truncate(name, kKindNameCapacity - 1);
}
