// CTQKConnectionList: the connections of one job run, in the order they
// were added (source first, then target). It creates and releases their
// sessions through the run's class factory and opens and closes their
// databases as one group.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "catalog/tqsyslink.h"
#include "kernel/connections/tqkconnection.h"

class CTQKConnectionList : public CTQObject {
 public:
  CTQKConnectionList() = default;
  CTQKConnectionList(const CTQKConnectionList&) = delete;
  CTQKConnectionList& operator=(const CTQKConnectionList&) = delete;
  // Closes and deletes the connections and releases any session still held.
  ~CTQKConnectionList() override;

  // Appends a connection with the link's values; index gets its position.
  TQLong Add(CTQClassFactory* factory, const CTQSysLink& link, const std::string& sessionName, TQLong& index,
             TQLong created);
  // The connection at index, or null (then 100).
  TQLong GetConnection(TQLong index, CTQKConnection*& connection) const;
  int GetCount() const { return static_cast<int>(m_connections.size()); }

  // Creates and opens a session for every connection without one; -1 at the
  // first failure, with the reason on the list's holder.
  TQLong CreateSessions(CTQClassFactory* factory);
  // Closes and releases every created session and deletes the connections.
  TQLong ReleaseSessions(CTQClassFactory* factory);
  // Opens every database in order; on a failure closes those opened before it.
  TQLong OpenAll();
  // Closes the databases in reverse order.
  TQLong CloseAll();

  // Takes the holder's text, which empties the holder.
  const std::string& GetLastErrorText();
  CTQKError& Errors() { return m_error; }

 private:
  static void ReleaseSession(CTQClassFactory* factory, CTQKConnection& c);

  std::vector<std::unique_ptr<CTQKConnection>> m_connections;
  CTQKError m_error;
  std::string m_errorText;
};
