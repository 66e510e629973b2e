// Message table of the timestamp module.
#include "kernel/timestamps/tqktsmessages.h"

#include "kernel/errors/tqkmessages.h"

// Maps message ids to fixed texts and fills a number into those with a placeholder. An unknown id
// gives an empty string, not a null pointer, so the result can go straight into a std::string.
const char* TQKTSMessageText(unsigned id) {
  switch (id) {
    case TQKTS_MSG_CREATE_TABLE: return "Unable to create an Internal Timestamp Table";
    case TQKTS_MSG_WRITE_RECORD: return "Unable to insert/update the Internal Timestamp Record";
    case TQKTS_MSG_LOCATE_RECORD: return "Unable to locate the Internal Timestamp Record";
    case TQKTS_MSG_CONNECT: return "Unable to connect to the Veltrane System Database";
    case TQKTS_MSG_DROP_TABLE: return "Unable to drop the Internal Timestamp Table";
    case TQKTS_MSG_NO_SYSTEM_DB: return "Veltrane System Database is not defined in the Registry";
    case TQKTS_MSG_PARAMETER_C_TYPE: return "Invalid Data Type for Parameter Marker %d";
    case TQKTS_MSG_PARAMETER_SQL_TYPE: return "Invalid SQL Data Type for Parameter Marker %d";
    default: return "";
  }
}

// Id 33 with number 2 gives "Invalid Data Type for Parameter Marker 2".
std::string TQKTSFormatMessage(unsigned id, long number) {
  return TQKFormat(TQKTSMessageText(id), {std::to_string(number)});
}
