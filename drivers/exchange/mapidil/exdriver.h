// The Exchange data driver as the class factory creates it for connection
// type 2. Only the data interface base classes are visible here, so that a
// caller need not see the messaging layer's headers (whose names clash with
// the ODBC headers).
#pragma once
#include "foundation/dilcore/tqaccessdef.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqsession.h"

namespace tqexchange {
CTQSession* NewSession(TQConnectionType type, const char* sessionName, const char* userId, const char* password);
CTQDatabase* NewDatabase(CTQSession* session, const char* server, const char* dataSource, const char* database);
CTQAccessDef* NewAccessDef(TQAccessDefType type, CTQTable* table, TQAccessType access, const char* sql);
}  // namespace tqexchange
