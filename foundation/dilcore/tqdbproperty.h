// tagDBPropertyDef: the capability record of a connected database.
#pragma once
#include <string>
#include <vector>

#include "foundation/ctqutils/tqtypes.h"

struct tagDBPropertyDef {
  std::vector<TQULong> values;
  std::string identifierQuote;   // empty when the source quotes with a blank
  std::string dbmsName;          // upper case
  std::string spareText;
  std::string catalogSeparator;
  std::string userName;
  TQLong reserved1 = 0;
  TQLong transactionCapable = 0;
  TQLong activeConnections = 0;
  TQLong activeStatements = 0;
  TQLong reserved2 = 0;
  short cursorCommitBehavior = 0;
  short cursorRollbackBehavior = 0;
  short dbmsKind = 0;            // 1 SQL SERVER .. 7 other, 8 LOTUS_NOTES
  short identifierCase = 0;
  TQLong reserved3 = 0;
  TQLong reserved4 = 0;
  TQLong reserved5 = 0;
  TQLong reservedFlag1 = 0;
  TQLong readOnlyKnown = 0;
  TQLong positionedStatements = 0;
  TQLong positionedUpdateForSelect = 0;
  TQLong reservedFlag2 = 0;
};

// DBMS kinds of the capability record.
enum TQDBMSKind : short {
  TQ_DBMS_SQLSERVER = 1,
  TQ_DBMS_SYBASE = 2,
  TQ_DBMS_INFORMIX = 3,
  TQ_DBMS_SQLBASE = 4,
  TQ_DBMS_ORACLE = 5,
  TQ_DBMS_DB2 = 6,
  TQ_DBMS_OTHER = 7,
  TQ_DBMS_LOTUS_NOTES = 8,
};
