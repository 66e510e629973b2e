// Critical errors of a run go to the event log as one error event each.
#include "kernel/log/tqeventreport.h"

#include <string>

#include "platform/eventlog/eventlog.h"

void TQEventLog(const char* text) {
  HANDLE source = RegisterEventSource(nullptr, TQ_ENGINE_EVENT_SOURCE);
  if (!source) return;
  std::string heading = std::string(TQ_ENGINE_EVENT_SOURCE) + " Critical Error:";
  const char* strings[2] = {heading.c_str(), text ? text : ""};
  ReportEvent(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 2, 0, strings, nullptr);
  DeregisterEventSource(source);
}
