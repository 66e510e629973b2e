// Drivers supplied at run time for a connection type: the class factory asks
// this registry before its built-in drivers. Tests use it to put a driver of
// their own (one that keeps discussion threads, say) behind a connection
// type and run the kernel over it unchanged.
#pragma once
#include <functional>

#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqsession.h"

struct TQDriverMakers {
  std::function<CTQSession*(TQConnectionType, const char* sessionName, const char* userId, const char* password)>
      session;
  std::function<CTQDatabase*(CTQSession*, TQODBCType, const char* server, const char* dataSource, const char* database)>
      database;
  std::function<CTQAccessDef*(TQAccessDefType, CTQTable*, TQAccessType, const char* sql)> accessDef;
};

namespace tqdrivers {
// Puts the makers behind the type, replacing any registered before;
// empty makers remove the registration.
void Register(TQConnectionType type, TQDriverMakers makers);
// A copy of the registered makers; false when none is registered.
bool Find(TQConnectionType type, TQDriverMakers& makers);
}  // namespace tqdrivers
