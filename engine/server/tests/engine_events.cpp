// Reading the engine's events back for the tests.
#include "platform/eventlog/eventlog.h"

namespace enginetest {

int CountEngineEvents(unsigned eventId, long long afterRecord) {
  tqevent::EventFilter filter;
  filter.source = "VeltraneEngine";
  filter.afterRecord = afterRecord;
  int n = 0;
  for (const auto& e : tqevent::ReadEvents(filter)) n += e.eventId == eventId;
  return n;
}

long long LastEventRecord() { return tqevent::LastRecordNumber(); }

}  // namespace enginetest
