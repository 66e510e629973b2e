// CTQClassFactory: the one place that decides which driver serves a
// connection type. Callers initialise out-pointers to null and test them
// after a create call: 0 with a null pointer means no driver serves the type.
#pragma once
#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqsession.h"

class CTQClassFactory {
 public:
  virtual ~CTQClassFactory() = default;

  TQLong CreateTQSession(TQConnectionType type, const char* sessionName, const char* userId,
                         const char* password, CTQSession*& session);
  TQLong ReleaseTQSession(CTQSession*& session);
  TQLong CreateTQDatabase(CTQSession* session, TQODBCType kind, const char* server, const char* dataSource,
                          const char* database, CTQDatabase*& db);
  TQLong ReleaseTQDatabase(CTQDatabase*& db);
  TQLong CreateTQAccessDef(CTQTable* table, TQAccessDefType defType, TQAccessType access, const char* sql,
                           CTQAccessDef*& def);
  TQLong ReleaseTQAccessDef(CTQAccessDef*& def);

  // Whether a driver of this build serves the connection type.
  static bool IsServed(TQConnectionType type);
};
