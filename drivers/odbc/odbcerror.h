// Reading ODBC diagnostics into one text, and the driver's own message table.
#pragma once
#include <initializer_list>
#include <string>

#include "drivers/odbc/odbcapi.h"

struct TQOdbcDiagnostics {
  std::string text;       // message texts of all records, run together
  SQLINTEGER native = 0;  // native code of the first record
};

// Reads the diagnostic records 1, 2, ... of a handle. With acceptInfo the
// reading also goes on past records answered with SQL_SUCCESS_WITH_INFO (a
// message longer than the buffer).
TQOdbcDiagnostics ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, bool acceptInfo);

// Replaces every occurrence of secret in text by "***", so that a password a
// data source echoes back never reaches an error record.
std::string RedactSecret(std::string text, const std::string& secret);

// Messages of the driver itself, by their number in the message table.
enum TQOdbcMessage {
  TQ_MSG_NO_STATEMENT_HANDLE = 1,
  TQ_MSG_RESULT_PENDING = 2,
  TQ_MSG_PROCEDURE_ERROR = 3,
  TQ_MSG_FUNCTION_SEQUENCE = 5,
  TQ_MSG_BAD_PARAM_CTYPE = 35,
  TQ_MSG_BAD_PARAM_SQLTYPE = 36,
  TQ_MSG_INVALID_STATEMENT = 37,
  TQ_MSG_COLUMN_NOT_FOUND = 38,
  TQ_MSG_PARAM_OUT_OF_SEQUENCE = 39,
  TQ_MSG_NO_SELECT_COLUMNS = 40,
};

// The stored text of a message ("" for an unknown number).
const char* OdbcMessageText(int id);

// The message with its %s / %d places filled in order by args; the
// arguments are never read as formats, and places without one stay as stored.
std::string FormatOdbcMessage(int id, std::initializer_list<std::string> args);
