// Enumerations of the data interface layer: connection kinds, ODBC kinds,
// operations, table kinds, value directions and attachment kinds.
#pragma once

// The underlying type is fixed: a connection type read from a catalog row
// may be any number, and the unknown ones are handled as such.
enum TQConnectionType : int {
  TQ_CONN_NONE = 0,
  TQ_CONN_ODBC = 1,
  TQ_CONN_EXCHANGE = 2,
  TQ_CONN_GROUPWISE = 3,  // named by the design program; no driver serves it
  TQ_CONN_NOTES = 4,
  TQ_CONN_SAP = 5,        // named in texts only; no driver serves it
};

// Kind of ODBC data source; selects the connect-string template.
enum TQODBCType {
  TQ_ODBC_NONE = 0,
  TQ_ODBC_DSN = 1,
  TQ_ODBC_NOTES = 2,
  TQ_ODBC_SQLSERVER = 3,
  TQ_ODBC_SQLSERVER6 = 4,
  TQ_ODBC_ORACLE6 = 5,
  TQ_ODBC_ORACLE7 = 6,
  TQ_ODBC_SYBASE = 7,
  TQ_ODBC_ACCESS = 8,
  TQ_ODBC_DBASE = 9,
  TQ_ODBC_INFORMIX = 10,
  TQ_ODBC_INFORMIX_ALT = 11,
  TQ_ODBC_ORACLE8 = 12,
  TQ_ODBC_INFORMIX9 = 13,
};

enum TQAccessType {
  TQ_ACCESS_NONE = 0,
  TQ_ACCESS_INSERT = 1,
  TQ_ACCESS_DELETE = 2,
  TQ_ACCESS_UPDATE = 3,
  TQ_ACCESS_SELECT = 4,
  TQ_ACCESS_CREATE = 5,
  TQ_ACCESS_ALTER = 6,
  TQ_ACCESS_UPDATE_APPEND = 7,  // appends to a long value instead of replacing it
  TQ_ACCESS_PROCEDURE = 8,
};

enum TQAccessDefType {
  TQ_ACCESSDEF_PROCEDURE = 1,
  TQ_ACCESSDEF_STATEMENT = 2,
};

enum TQTableType {
  TQ_TABLE_TABLE = 1,  // table, form or folder
  TQ_TABLE_VIEW = 2,
};

enum TQInOut {
  TQ_INOUT_SEARCH = 0,  // search fields of the ODBC predicate builder
  TQ_INOUT_IN = 1,      // the value goes into the data source
  TQ_INOUT_OUT = 2,     // the value comes out of it
};

using TQAttachType = int;
inline constexpr TQAttachType TQ_ATTACH_FILE = 1;
