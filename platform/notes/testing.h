// Test hooks of the Notes layer: fault injection, counters, a pinned clock
// and time zone, smaller limits, deterministic ids and the in-memory backend.
#pragma once
#include <map>
#include <string>

#include "platform/notes/notesdefs.h"

namespace tqnotes::test {

// The nth call (from 1, counted from this call on) of the named core function
// or facade method ("LNDocument::Save") fails with status.
void FailCall(const std::string& function, int nth, STATUS status = ERR_INJECTED);
void ClearFailures();
int CallCount(const std::string& function);
int SaveCount();
int ThreadInitCount();

void PinClock(TIMEDATE now);
void AdvanceClock(long hundredths);
void UnpinClock();
// Overrides the notes.ini zone for this process (TZ is left alone).
void SetTimeZone(const std::string& iana, bool dst);
// Overrides notes.ini keys for this process, international ones above all
// ({"DateOrder", "DMY"}, {"DateSeparator", "."}, {"Clock", "24"} ...); an
// empty value means the default. Each call replaces the previous overrides;
// an empty map removes them.
void SetIntl(const std::map<std::string, std::string>& settings);

void SetReadBufferLimit(size_t bytes);  // 0: the default
void SetSummaryLimit(size_t bytes);     // 0: the default
void DeterministicIds(unsigned seed);

// Before NotesInit: databases live in shared-cache in-memory SQLite.
void UseMemoryBackend(bool on);
void DropMemoryDatabases();

void StrictThreads(bool on);
int OpenHandles();
std::string LeakReport();
std::string LastInitError();
void FailDecrypt(STATUS status);  // 0: off

}  // namespace tqnotes::test

namespace tqnotes::test {
// A compiled formula (memory block) that decompiles to text and never evaluates.
DHANDLE CompileSourceOnly(const std::string& text);
}  // namespace tqnotes::test
