// Whether the connected user may change the design of the connected
// database: a user who may not (Editor access or less on a server database)
// gets the temporary views of a statement in its scratch database, where
// they read the connected database's documents.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/notesapi.h"

#include <strings.h>

#include "notesodbc/driver/notes/notes_access.h"

namespace tqnsql {

using namespace tqnotes;

namespace {

constexpr WORD kDesignerLevel = 5;

struct HandleGuard {
  DHANDLE h = 0;
  ~HandleGuard() {
    if (h) OSMemFree(h);
  }
};

}  // namespace

bool IsamLacksDesignAccess(IsamContext& ctx) {
  DbcRecord* dbc = ctx.connection;
  // Local databases grant every right.
  if (!dbc || dbc->server.empty() || strcasecmp(dbc->server.c_str(), "local") == 0) return false;
  if (!ctx.database) return true;
  // When the level cannot be learnt the views go to the scratch database,
  // which serves every user.
  char user[256] = {0};
  if (SECKFMGetUserName(user) != NOERROR) return true;
  HandleGuard names, acl;
  if (NSFBuildNamesList(user, &names.h) != NOERROR || !names.h) return true;
  if (NSFDbReadACL(ctx.database, &acl.h) != NOERROR || !acl.h) return true;
  WORD level = 0;
  const void* list = OSLockObject(names.h);
  STATUS s = ACLLookupAccess(acl.h, list, &level, nullptr, nullptr, nullptr);
  OSUnlockObject(names.h);
  return s != NOERROR || level < kDesignerLevel;
}

}  // namespace tqnsql
