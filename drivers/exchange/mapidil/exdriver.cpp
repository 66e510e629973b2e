// The driver's objects for the class factory.
#include "drivers/exchange/mapidil/exdriver.h"

#include "drivers/exchange/mapidil/exaccessdef.h"
#include "drivers/exchange/mapidil/exdatabase.h"
#include "drivers/exchange/mapidil/exsession.h"

namespace tqexchange {

// Builds the driver's session, database and access definition objects and hands them out as base
// class pointers. The arguments are passed on unchanged, and each call allocates a new object with
// plain new, which the caller receives as a raw pointer.
CTQSession* NewSession(TQConnectionType type, const char* sessionName, const char* userId, const char* password) {
  return new CTQSessionEx(type, sessionName, userId, password);
}

CTQDatabase* NewDatabase(CTQSession* session, const char* server, const char* dataSource, const char* database) {
  return new CTQDatabaseEx(session, server, dataSource, database);
}

CTQAccessDef* NewAccessDef(TQAccessDefType type, CTQTable* table, TQAccessType access, const char* sql) {
  return new CTQAccessDefEx(type, table, access, sql);
}

}  // namespace tqexchange
