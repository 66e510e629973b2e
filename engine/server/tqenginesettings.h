// What the engine reads at start-up: where the log store and the system
// catalog live (the Server key), and the waits of its loops.
//
// The waits have the values the engine has always used as defaults; each can
// be changed by a DWORD value under the Server key (milliseconds), so tests
// and demonstrations need not sit through them:
//   "Engine Dispatcher Wait"     dispatcher's wait between passes (4000: a
//                                2000 ms wait on the stop event, then a 2000 ms sleep)
//   "Engine Lock Wait"           one try for the task-map lock (150)
//   "Engine Finished Retention"  how long a finished task stays listed (4000)
//   "Engine Stop Delay"          pause between the stop report and the end of listening (5000)
//   "Engine Stop Join"           how long a stop waits for cancelled runs to end (30000)
//   "Engine Scheduler Poll"      poll period; 0 takes SchedulerPollinterval (seconds, 20 when 0)
#pragma once
#include <string>

#include "foundation/ctqutils/tqtypes.h"
#include "foundation/dilcore/tqdiltypes.h"
#include "platform/host/wintypes.h"

namespace tqengine {

// One store of the engine: its session, root, path, data source and types.
struct StoreSettings {
  std::string session;
  std::string root;
  std::string path;
  std::string dataSource;
  TQConnectionType connectionType = TQ_CONN_EXCHANGE;
  TQODBCType odbcType = TQ_ODBC_NONE;

  // The database path of the job table: message stores keep each catalog
  // table in a folder of its own.
  std::string ReplicationPath() const;
};

struct Timings {
  int dispatcherWaitMs = 4000;
  int lockWaitMs = 150;
  int finishedRetentionMs = 4000;
  int stopDelayMs = 5000;
  int stopJoinMs = 30000;
  int schedulerPollMs = 0;  // 0: from SchedulerPollinterval
};

// The waits, each from its registry value when present.
Timings ReadTimings();

// The registry values of the two stores. false when the Server key does not
// open; a missing or over-long value counts as missing.
bool ReadLogSettings(StoreSettings& out, LONG* error = nullptr);
bool ReadCatalogSettings(StoreSettings& out, LONG* error = nullptr);

// SchedulerPollinterval (seconds), 0 when the key or value cannot be read.
TQLong GetSchedulerPollInterval();

// MaximumThreads (runs at once), 0 when the key or value cannot be read.
TQLong GetMaximumThreads();

}  // namespace tqengine
