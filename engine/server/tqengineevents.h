// The engine's events: their identifiers and texts, and where a report goes
// (the event log under the source "VeltraneEngine", or the console and the
// file TQEvent.Log for the console build, or nowhere while debugging).
#pragma once
#include <string>

#include "platform/host/wintypes.h"

namespace tqengine {

inline constexpr const char* kEventSource = "VeltraneEngine";

// Event types and categories the engine uses.
inline constexpr WORD kEventError = 1;
inline constexpr WORD kEventInformation = 4;
inline constexpr WORD kCategoryError = 1;
inline constexpr WORD kCategoryInformation = 4;

inline constexpr DWORD kEvServiceStopped = 0x40000806;        // "Veltrane Engine Service Stopped"
inline constexpr DWORD kEvDispatcherStarted = 0x400008FB;     // "Veltrane Engine Dispatcher Thread Started"
inline constexpr DWORD kEvDispatcherFailed = 0xC00007D5;      // "CreateDispatcher ThreadFailed"
inline constexpr DWORD kEvCtrlDispatcherFailed = 0xC00007DE;  // "StartServiceCtrlDispatcher failed"
inline constexpr DWORD kEvStartupFailed = 0xC00007E4;         // "Initialization failed"
inline constexpr DWORD kEvInitFailed = 0xC00007EB;            // "TQEngine Initialization failed"
inline constexpr DWORD kEvRpcServerFailed = 0xC00007F3;       // "Error Initializing RPC Server"
inline constexpr DWORD kEvServiceStatusFailed = 0xC00007FC;   // "Error in Setting Service Status"
inline constexpr DWORD kEvRpcProtocol = 0xC0000811;           // the console build's RPC steps
inline constexpr DWORD kEvLogDatabaseCreate = 0xC000081D;
inline constexpr DWORD kEvLogDatabaseOpen = 0xC000082A;
inline constexpr DWORD kEvLogSessionOpen = 0xC0000838;
inline constexpr DWORD kEvLogSessionCreate = 0xC0000847;
inline constexpr DWORD kEvCatalogDatabaseCreate = 0xC0000857;
inline constexpr DWORD kEvCatalogDatabaseOpen = 0xC0000868;
inline constexpr DWORD kEvCatalogSessionOpen = 0xC000087A;
inline constexpr DWORD kEvCatalogSessionCreate = 0xC000088D;
inline constexpr DWORD kStopRefusedCode = 0xC00008E3;  // status code of a refused stop
// Failures of the engine's own work that have no identifier of old: a poll
// that could not reach the catalog, a claim that could not be released.
inline constexpr DWORD kEvSchedulerPollFailed = 0xC0000900;
inline constexpr DWORD kEvClaimReleaseFailed = 0xC0000901;
inline constexpr DWORD kEvRunsNotEnded = 0xC0000902;
inline constexpr DWORD kEvCallerRefused = 0xC0000903;  // the RPC run time refused a caller or a request
inline constexpr DWORD kEvClaimsHeldElsewhere = 0x40000904;  // jobs other computers hold at start-up
inline constexpr DWORD kEvRunLogsNotClosed = 0xC0000905;  // job logs of dead runs left open at start-up
inline constexpr DWORD kEvClaimNotTaken = 0xC0000910;  // a due run whose claim did not happen (named)

enum class EventOutput {
  EventLog,     // the service build
  ConsoleFile,  // the console build: standard output and TQEvent.Log
  Silent,       // the service build running in the console for debugging
};

void SetEventOutput(EventOutput output);
EventOutput GetEventOutput();

// Reports one event: the first insertion string names the engine (with the
// thread's last error for failures), the second is the text.
void ReportEngineEvent(WORD type, WORD category, DWORD eventId, const std::string& text);

}  // namespace tqengine
