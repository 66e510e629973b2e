// Closing the log rows of runs that died with their process: a row whose
// run never wrote its end time gets a last line saying so and an end time,
// so that readers of the log table no longer take it for a running job.
#pragma once
#include <string>

#include "foundation/ctqutils/tqtypes.h"
#include "foundation/dilcore/tqdiltypes.h"

class CTQClassFactory;
class CTQDatabase;

// Closes every row of the task in the log store whose end time is empty:
// appends "\r\n<local time> <line>" to its text and sets the end time.
// closed counts the rows closed. 0 on success (also when the store keeps no
// log table or no driver serves it), otherwise the failing operation's code.
TQLong CloseUnfinishedLogRows(TQConnectionType type, CTQClassFactory* factory, CTQDatabase* database,
                              const std::string& taskName, const std::string& line, const std::string& endTime,
                              int& closed);
