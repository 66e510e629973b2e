// The connection list: sessions and databases of both sides of a run.
#include "kernel/connections/tqkconnectionlist.h"

#include "foundation/ctqutils/tqresult.h"

namespace {
constexpr unsigned kMsgConnectionError = 21;
constexpr unsigned kMsgConnectionSuccessful = 36;
}  // namespace

// Each database is closed before its session is released, because it was opened on that session.
// After ReleaseSessions the vector is empty and this loop does nothing.
CTQKConnectionList::~CTQKConnectionList() {
  for (auto& c : m_connections) {
    if (!c) continue;
    c->Close();
    // A run that ends without ReleaseSessions must not leave sessions open.
    ReleaseSession(c->m_factory, *c);
  }
}

// Clears the session pointer and the created mark at the end, so a second call for the same
// connection stops at the first test.
void CTQKConnectionList::ReleaseSession(CTQClassFactory* factory, CTQKConnection& c) {
  if (!c.m_session) {
    c.m_sessionCreated = 0;
    return;
  }
  // Only a session marked as created is closed first; one without the mark goes to release
  // directly.
  if (c.m_sessionCreated) c.m_session->Close();
  if (factory) {
    factory->ReleaseTQSession(c.m_session);
  } else {
    delete c.m_session;
  }
  c.m_session = nullptr;
  c.m_sessionCreated = 0;
}

// The link's two type codes are checked before anything is stored, so a refused link leaves both
// the list and index as they were.
TQLong CTQKConnectionList::Add(CTQClassFactory* factory, const CTQSysLink& link, const std::string& sessionName,
                               TQLong& index, TQLong created) {
  if (!KnownConnectionType(link.ConnectionType) || !KnownODBCType(link.ODBCType)) {
    m_error.SetError("Connection " + link.LinkName + " has connection type " + std::to_string(link.ConnectionType) +
                         " and ODBC type " + std::to_string(link.ODBCType) + ", which name no kind of connection",
                     TQK_LEVEL_ERROR);
    return -1;
  }
  auto c = std::make_unique<CTQKConnection>();
  c->m_connectionType = static_cast<TQConnectionType>(link.ConnectionType);
  c->m_odbcType = static_cast<TQODBCType>(link.ODBCType);
  c->m_dataSource = link.DataSourceName;
  c->m_server = link.ServerName;
  c->m_databaseName = link.DatabaseName;
  c->m_login = link.LoginName;
  c->m_password = link.LoginPassword;
  c->m_sessionName = sessionName;
  // A nonzero mark makes CreateSessions pass over this connection; Add itself leaves m_session
  // null.
  c->m_sessionCreated = created;
  c->m_factory = factory;
  // Taken before the push, so the size is the new element's position: with one connection held,
  // the next gets 1.
  index = static_cast<TQLong>(m_connections.size());
  m_connections.push_back(std::move(c));
  return 0;
}

// The list keeps ownership of the connection it hands out, so the pointer must not be used after
// ReleaseSessions or the list's deletion.
TQLong CTQKConnectionList::GetConnection(TQLong index, CTQKConnection*& connection) const {
  connection = nullptr;
  if (index < 0 || index >= static_cast<TQLong>(m_connections.size())) return 100;
  connection = m_connections[static_cast<std::size_t>(index)].get();
  return connection ? 0 : 100;
}

// A failure on the second connection leaves the first one's session open and marked.
// ReleaseSessions or the destructor releases it later, and a repeated call skips it.
TQLong CTQKConnectionList::CreateSessions(CTQClassFactory* factory) {
  for (auto& c : m_connections) {
    if (!c || c->m_sessionCreated) continue;
    CTQSession* session = nullptr;
    TQLong rc = factory ? factory->CreateTQSession(c->m_connectionType, c->m_sessionName.c_str(),
                                                   c->m_login.c_str(), c->m_password.c_str(), session)
                        : TQ_FAILURE;
    // A null factory also ends here, since session is then still null; below this branch factory
    // can be used without a test.
    if (rc != 0 || !session) {
      // The factory answers 0 without a session for a type it has no driver for.
      if (session && factory) factory->ReleaseTQSession(session);
      m_error.SetError("No data interface driver serves connection type " +
                           std::to_string(static_cast<int>(c->m_connectionType)) + " of data source \"" +
                           c->m_dataSource + "\"",
                       TQK_LEVEL_ERROR);
      return -1;
    }
    // The error text belongs to the session, so it is read before the session is released.
    if (session->Open() != 0) {
      m_error.SetError(session->GetNativeErrorText(), TQK_LEVEL_ERROR);
      // A session that did not open is not kept: nothing would release it.
      factory->ReleaseTQSession(session);
      return -1;
    }
    c->m_session = session;
    c->m_factory = factory;
    c->m_sessionCreated = 1;
  }
  return 0;
}

// Call CloseAll first: the session is released here before c.reset() runs the connection's
// destructor, which would close a database still open.
TQLong CTQKConnectionList::ReleaseSessions(CTQClassFactory* factory) {
  for (auto& c : m_connections) {
    if (!c) continue;
    if (c->m_sessionCreated) ReleaseSession(factory ? factory : c->m_factory, *c);
    c.reset();
  }
  m_connections.clear();
  return 0;
}

// Open answers 0 for a connection that is already open, so such a connection is also closed when a
// later one fails.
TQLong CTQKConnectionList::OpenAll() {
  for (std::size_t i = 0; i < m_connections.size(); ++i) {
    CTQKConnection* c = m_connections[i].get();
    if (!c) continue;
    if (c->Open() == -1) {
      std::string text;
      // Moves the reason from the connection's holder to the list's, where GetLastErrorText looks
      // for it.
      c->GetError(text);
      m_error.SetError(text, TQK_LEVEL_ERROR);
      for (std::size_t j = 0; j < i; ++j)
        if (m_connections[j]) m_connections[j]->Close();
      m_error.SetError(kMsgConnectionError, TQK_LEVEL_ERROR);
      return -1;
    }
  }
  m_error.SetError(kMsgConnectionSuccessful, TQK_LEVEL_INFO);
  return 0;
}

// One failed Close does not stop the loop; the others are still closed and the result is -1.
TQLong CTQKConnectionList::CloseAll() {
  TQLong rc = 0;
  for (auto it = m_connections.rbegin(); it != m_connections.rend(); ++it)
    if (*it && (*it)->Close() == -1) rc = -1;
  return rc;
}

// The reference points at a member that the next call overwrites and that dies with the list, so
// copy the text to keep it.
const std::string& CTQKConnectionList::GetLastErrorText() {
  ERRORLEVEL level = 0;
  m_error.GetError(m_errorText, level);
  return m_errorText;
}
