// The row of a job log in the log table: what one write sends and the two
// writes (the insert that creates the row, the rewrite after a message).
#pragma once
#include <string>

#include "foundation/ctqutils/tqtypes.h"
#include "foundation/dilcore/tqdiltypes.h"

class CTQDatabase;
class CTQLogAccessSource;

struct TQLogRowImage {
  TQConnectionType type = TQ_CONN_NONE;
  CTQLogAccessSource* source = nullptr;
  CTQDatabase* database = nullptr;
  std::string taskName;
  std::string startTime;
  std::string endTime;
  std::string body;  // the whole text (ODBC) or the newest piece (appending stores)
};

// Inserts LogTaskName, LogStartTime and PR_BODY (the body).
TQLong InsertLogRow(const TQLogRowImage& image);
// Finds the row by LogTaskName and LogStartTime and writes PR_BODY and
// LogEndTime: replacing them on ODBC stores, appending on every other.
TQLong RewriteLogRow(const TQLogRowImage& image);
