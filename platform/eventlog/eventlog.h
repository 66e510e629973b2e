// The event log: Win32-shaped RegisterEventSource / ReportEvent /
// DeregisterEventSource over one SQLite file (TQ_HOME/eventlog.db) that every
// process of one state home shares, a reader for tools and tests, and the
// Windows 95 variant's append to the file "TQEvent.Log" under TQ_HOME.
//
// An event keeps what ReportEvent was given (type, category, identifier,
// insertion strings, raw data) with its source, the computer name, the
// process id and the time. There are no message tables: readers show the
// identifier and the insertion strings. The log keeps the newest 100000
// events.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/host/wintypes.h"

inline constexpr WORD EVENTLOG_SUCCESS = 0x0000;
inline constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
inline constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
inline constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;
inline constexpr WORD EVENTLOG_AUDIT_SUCCESS = 0x0008;
inline constexpr WORD EVENTLOG_AUDIT_FAILURE = 0x0010;

// RegisterEventSource answers RPC_S_SERVER_UNAVAILABLE (wintypes.h) for a
// server name that is not this computer.

// A handle on the local event log for one source. lpUNCServerName must be
// NULL, empty, ".", "localhost" or this computer's name (with or without
// a leading "\\"); any other server gives NULL (last error 1722). An empty
// or NULL source name gives NULL (ERROR_INVALID_PARAMETER); a log that
// cannot be opened gives NULL (ERROR_CANTOPEN).
HANDLE RegisterEventSource(const char* lpUNCServerName, const char* lpSourceName);

// Adds one event. lpStrings holds wNumStrings texts (NULL entries are
// stored as empty texts); lpRawData dwDataSize bytes. lpUserSid is not kept.
// False (and the last error set) for an invalid handle or a failed write.
bool ReportEvent(HANDLE hEventLog, WORD wType, WORD wCategory, DWORD dwEventID, PSID lpUserSid, WORD wNumStrings,
                 DWORD dwDataSize, const char* const* lpStrings, const void* lpRawData);

// Closes the handle; false for a handle that is not open.
bool DeregisterEventSource(HANDLE hEventLog);

namespace tqevent {

struct EventRecord {
  std::int64_t recordNumber = 0;  // grows by one per event, never reused
  std::time_t timeGenerated = 0;
  std::string computer;
  std::string source;
  WORD type = 0;
  WORD category = 0;
  DWORD eventId = 0;
  std::vector<std::string> strings;
  std::vector<unsigned char> data;
  long processId = 0;
};

struct EventFilter {
  std::string source;             // empty: any source (otherwise compared without regard to case)
  WORD type = 0;                  // 0: any type
  std::int64_t afterRecord = 0;   // only events with a greater record number
  std::size_t newest = 0;         // 0: all; otherwise only the newest this many
};

// The events that pass the filter, oldest first. Empty when the log does
// not exist yet or cannot be read.
std::vector<EventRecord> ReadEvents(const EventFilter& filter = {});

// The record number of the newest event (0 when the log is empty).
std::int64_t LastRecordNumber();

// Removes every event; false when the log cannot be written.
bool ClearEvents();

// "Error", "Warning", "Information", "Audit Success", "Audit Failure",
// "Success" for 0, or the number in decimal.
std::string TypeName(WORD type);

// One line: "<time %m/%d/%y %H:%M:%S> <type> <source> <id as 0x%08X> cat <n>: <strings joined by " | ">",
// control characters in the source and the strings shown escaped.
std::string FormatEvent(const EventRecord& e);

// Registers source, reports one event with the given strings and
// deregisters: the whole sequence the system's reporters make.
bool Report(const std::string& source, WORD type, WORD category, DWORD eventId,
            const std::vector<std::string>& strings, const std::vector<unsigned char>& data = {});

// Report for events a caller from outside can cause at will (refused
// callers): the first event of a source and kind in a minute is written at
// once; the others in that minute are only counted, and the first event after
// it is preceded by one summary, "<n> more in the last minute: <last text>".
// FlushLimitedReports writes the summaries still pending.
bool ReportLimited(const std::string& source, const std::string& kind, WORD type, WORD category, DWORD eventId,
                   const std::string& text);
void FlushLimitedReports();

// The decision behind ReportLimited, for reporters with outputs of their
// own: whether text is to be written now, and the summary to write before it
// (empty when there is none).
struct LimitDecision {
  bool write = false;
  std::string summary;
};
LimitDecision Limit(const std::string& source, const std::string& kind, const std::string& text);

// How much the log keeps, and how often it trims (every pruneEvery events).
struct Retention {
  std::int64_t total = 100000;
  std::int64_t perSource = 20000;
  std::int64_t reserve = 1000;  // events of a source that trimming the whole log leaves
  std::int64_t pruneEvery = 1000;
};
void SetRetention(const Retention& r);
// The window of ReportLimited (60 s unless changed).
void SetLimitWindow(int seconds);

// The Windows 95 variant of the engine's event reports: appends one line to
// TQEvent.Log under TQ_HOME, the time as "%m/%d/%y %H:%M:%S " (with its
// trailing blank), a blank, the text and "\r\n" (the engine's "%s %s\r\n").
// Control characters inside the text are written escaped (line ends at its
// end are kept), so a text cannot forge a line of its own.
// The line is written with one append, so lines of concurrent writers do
// not mix. False when the file cannot be opened or written.
bool AppendEventFile(const std::string& text, std::time_t when);
bool AppendEventFile(const std::string& text);

// TQ_HOME/TQEvent.Log.
std::string EventFilePath();

// TQ_HOME/eventlog.db.
std::string StorePath();

// Closes the log files this process keeps open between reports (they are
// opened again when next needed; handles and calls under way keep theirs).
// For a library that reports events and is about to be unloaded, such as
// the counter provider, so its unloading leaves no connection behind.
void ReleaseStores();

}  // namespace tqevent
