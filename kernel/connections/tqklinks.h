// The job run's steps around its connections: connecting both links of a
// job from the catalog, releasing them, and naming each side's kind of data
// source for messages.
#pragma once
#include <string>

#include "catalog/tqsyscats.h"
#include "kernel/connections/tqkconnectionlist.h"

namespace tqk {

// Creates the list, adds the source link and then the target link (two
// connections even when both name one link) and creates their sessions.
// 0, or -1 with the messages on holder at level 4: 98 for a missing link,
// the list's text and 21 when a session cannot be made. The list is kept
// on failure too, so that ReleaseConnections can clean up.
TQLong ConnectLinks(CTQSysCats* cats, CTQClassFactory* factory, const std::string& sourceLink,
                    const std::string& targetLink, CTQKConnectionList*& list, TQLong& sourceIndex,
                    TQLong& targetIndex, CTQKError& holder);

// Closes the databases, releases the sessions and deletes the list.
TQLong ReleaseConnections(CTQKConnectionList*& list, CTQClassFactory* factory);

// The DBMS name of the open database when it has one, else the name of the
// connection type; stored whole in name and cut into the connection.
void SetKindName(CTQKConnection& connection, std::string& name);

}  // namespace tqk
