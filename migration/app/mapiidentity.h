// The migration tools' questions to the message-store session the program
// keeps: the global address list's container, the user's own mail user,
// address, and home server. Each answer is a MAPI buffer the caller frees
// with MAPIFreeBuffer; each result is a MAPI code, negative on failure.
#pragma once
#include <string>

#include "platform/mapi/extended/mapix.h"
#include "platform/mapi/extended/mapixif.h"

namespace migtools {

tqmapix::HRESULT FindGlobalAddressList(tqmapix::IAddrBook* book, tqmapix::ULONG* cb, tqmapix::ENTRYID** eid);
tqmapix::HRESULT OpenIdentityUser(tqmapix::IMAPISession* session, tqmapix::IMailUser** user);
tqmapix::HRESULT ReadIdentityAddress(tqmapix::IMAPISession* session, char** text);
// The home message-transfer agent's name less its own last component
// ("/cn=..."): the distinguished name of the server it runs on.
tqmapix::HRESULT ReadHomeServerName(tqmapix::IMAPISession* session, char** text);
// The part of a home agent's name that names its server; false when the
// last component does not begin with "/cn=" in any case.
bool HomeServerOfAgent(const char* agent, std::string* server);

}  // namespace migtools
