// Where the engine's event reports go.
#include "engine/server/tqengineevents.h"

#include <atomic>
#include <cstdio>

#include "platform/eventlog/eventlog.h"

namespace tqengine {
namespace {
// Sends each engine event to the event log, to the console and its file, or nowhere, by one
// process-wide setting. It is atomic, so any thread may report while another changes the route.
std::atomic<EventOutput> g_output{EventOutput::EventLog};
}

void SetEventOutput(EventOutput output) { g_output.store(output); }
EventOutput GetEventOutput() { return g_output.load(); }

void ReportEngineEvent(WORD type, WORD category, DWORD eventId, const std::string& text) {
  EventOutput output = g_output.load();
  if (output == EventOutput::Silent) return;
  if (output == EventOutput::ConsoleFile) {
    std::printf("%s\r\n", text.c_str());
    std::fflush(stdout);
    tqevent::AppendEventFile(text);
    return;
  }
  // Type 0 gives "VeltraneEngine Message:"; with last error 5, any other type gives
  // "VeltraneEngine error: 5".
  std::string first = type != 0 ? std::string(kEventSource) + " error: " + std::to_string(GetLastError())
                                 : std::string(kEventSource) + " Message:";
  tqevent::Report(kEventSource, type, category, eventId, {first, text});
}

}  // namespace tqengine
