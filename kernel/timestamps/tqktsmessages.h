// The messages of the timestamp module and the levels it raises them at.
#pragma once
#include <string>

#include "kernel/errors/tqkerror.h"

enum TQKTSMessage : unsigned {
  TQKTS_MSG_CREATE_TABLE = 5,
  TQKTS_MSG_WRITE_RECORD = 6,
  TQKTS_MSG_LOCATE_RECORD = 7,
  TQKTS_MSG_CONNECT = 8,
  TQKTS_MSG_DROP_TABLE = 9,
  TQKTS_MSG_NO_SYSTEM_DB = 10,
  TQKTS_MSG_PARAMETER_C_TYPE = 33,
  TQKTS_MSG_PARAMETER_SQL_TYPE = 34,
};

// The text of a message ("" for an id the module does not have).
const char* TQKTSMessageText(unsigned id);

// The text with its "%d" filled by number.
std::string TQKTSFormatMessage(unsigned id, long number);
