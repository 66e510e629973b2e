// Connecting and releasing the two links of a job run.
#include "kernel/connections/tqklinks.h"

#include "kernel/errors/tqkmessages.h"

namespace tqk {

namespace {
constexpr unsigned kMsgConnectionError = 21;
constexpr unsigned kMsgLinkMissing = 98;

// No catalog, no link collection and an unknown name all give null, which ConnectLinks reports as
// a missing link.
CTQSysLink* FindLink(CTQSysCats* cats, const std::string& name) {
  return cats && cats->m_links ? cats->m_links->Find<CTQSysLink>(name.c_str()) : nullptr;
}
}  // namespace

TQLong ConnectLinks(CTQSysCats* cats, CTQClassFactory* factory, const std::string& sourceLink,
                    const std::string& targetLink, CTQKConnectionList*& list, TQLong& sourceIndex,
                    TQLong& targetIndex, CTQKError& holder) {
  // A list passed in is extended, not replaced: if it already holds two connections, the new
  // indexes are 2 and 3.
  if (!list) list = new CTQKConnectionList;
  // The reference members let the loop write each position straight into sourceIndex or
  // targetIndex.
  struct Side {
    const std::string& name;
    TQLong& index;
  } sides[] = {{sourceLink, sourceIndex}, {targetLink, targetIndex}};
  for (auto& side : sides) {
    CTQSysLink* link = FindLink(cats, side.name);
    if (!link) {
      holder.SetError(TQKFormatMessage(kMsgLinkMissing, {side.name}), TQK_LEVEL_ERROR);
      return -1;
    }
    // Passing 0 as created leaves the session to CreateSessions below, so no session is opened
    // until both links have been found and added.
    if (list->Add(factory, *link, link->SessionName, side.index, 0) != 0) {
      holder.SetError(list->GetLastErrorText(), TQK_LEVEL_ERROR);
      holder.SetError(kMsgConnectionError, TQK_LEVEL_ERROR);
      return -1;
    }
  }
  if (list->CreateSessions(factory) == -1) {
    holder.SetError(list->GetLastErrorText(), TQK_LEVEL_ERROR);
    holder.SetError(kMsgConnectionError, TQK_LEVEL_ERROR);
    return -1;
  }
  return 0;
}

// The order matters: databases close while their sessions still exist, then the sessions go, then
// the list. Results of the two steps are dropped, and nulling the pointer makes a second call
// return at once.
TQLong ReleaseConnections(CTQKConnectionList*& list, CTQClassFactory* factory) {
  if (!list) return 0;
  list->CloseAll();
  list->ReleaseSessions(factory);
  delete list;
  list = nullptr;
  return 0;
}

// Without a database the properties keep their defaults, and an empty dbmsName leads to the name
// chosen by connection type. The caller's name stays whole even when PutKindName shortens the
// connection's copy.
void SetKindName(CTQKConnection& connection, std::string& name) {
  tagDBPropertyDef properties;
  if (CTQDatabase* db = connection.GetDatabase()) db->GetDBPropertyDef(properties);
  if (!properties.dbmsName.empty()) {
    name = properties.dbmsName;
  } else {
    switch (connection.m_connectionType) {
      case TQ_CONN_EXCHANGE: name = "Exchange Message Store"; break;
      case TQ_CONN_GROUPWISE: name = "Groupwise Message Store"; break;
      case TQ_CONN_NOTES: name = "Lotus Notes NSF"; break;
      case TQ_CONN_SAP: name = "SAP R/3"; break;
      default: name = "External Data Source"; break;
    }
  }
  connection.PutKindName(name);
}

}  // namespace tqk
