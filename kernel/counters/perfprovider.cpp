// The counter provider: the three entry points a performance monitor calls.
// Open reads the indexes the monitor gave this provider's texts, Collect
// answers one object with the two counters of the shared block, Close ends
// what Open began. Openings are counted; the monitor may call from several
// threads.
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>

#include "kernel/counters/perfcntgen.h"
#include "kernel/counters/perfdata.h"
#include "platform/eventlog/eventlog.h"
#include "platform/registry/registry.h"
#include "platform/shm/shm.h"

#define TQ_PERF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct ProviderState {
  std::mutex lock;
  int openings = 0;
  bool initialised = false;
  DWORD eventLevel = 1;
  HANDLE eventSource = nullptr;
  int eventSourceUsers = 0;
  TQPerfDataBlock definition{};
};

ProviderState& State() {
  static ProviderState state;
  return state;
}

void ReportProviderEvent(ProviderState& s, WORD type, DWORD id, const LONG* registryError) {
  if (!s.eventSource) return;
  ReportEvent(s.eventSource, type, 0, id, nullptr, 0, registryError ? sizeof(LONG) : 0, nullptr, registryError);
}

// The level is read once for each registration of the event source, so a
// change takes effect when the provider is next opened after a full close.
void OpenEventSource(ProviderState& s) {
  if (s.eventSourceUsers++ > 0) return;
  DWORD level = 1;
  if (!tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqreg::kPerflibKey, "EventLogLevel", level)) level = 1;
  s.eventLevel = level;
  s.eventSource = RegisterEventSource(nullptr, TQ_PERF_EVENT_SOURCE);
}

void CloseEventSource(ProviderState& s) {
  if (s.eventSourceUsers == 0) return;
  if (--s.eventSourceUsers == 0 && s.eventSource) {
    DeregisterEventSource(s.eventSource);
    s.eventSource = nullptr;
  }
}

LONG ReadIndex(HKEY key, const char* name, DWORD& out) {
  DWORD type = 0;
  DWORD size = sizeof out;
  LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&out), &size);
  if (rc == ERROR_SUCCESS && size != sizeof out) rc = ERROR_BADKEY;
  return rc;
}

void BuildDefinition(TQPerfDataBlock& d, DWORD firstCounter, DWORD firstHelp) {
  d = TQPerfDataBlock{};
  d.object.TotalByteLength = TQ_PERF_BLOCK_BYTES;
  d.object.DefinitionLength = TQ_PERF_DEFINITION_BYTES;
  d.object.HeaderLength = sizeof(TQPerfObjectType);
  d.object.ObjectNameTitleIndex = firstCounter;
  d.object.ObjectHelpTitleIndex = firstHelp;
  d.object.DetailLevel = TQ_PERF_DETAIL_NOVICE;
  d.object.NumCounters = 2;
  d.object.DefaultCounter = 0;
  d.object.NumInstances = TQ_PERF_NO_INSTANCES;
  for (int i = 0; i < 2; ++i) {
    TQPerfCounterDefinition& c = d.counters[i];
    c.ByteLength = sizeof(TQPerfCounterDefinition);
    c.CounterNameTitleIndex = firstCounter + 2 * (i + 1);
    c.CounterHelpTitleIndex = firstHelp + 2 * (i + 1);
    c.DefaultScale = 1;
    c.DetailLevel = TQ_PERF_DETAIL_NOVICE;
    c.CounterType = TQ_PERF_COUNTER_COUNTER;
    c.CounterSize = 4;
    c.CounterOffset = 4 * (i + 1);
  }
  d.counterBlock.ByteLength = 12;
}

enum class Query { Global, Foreign, Costly, List };

Query Classify(const char* valueName) {
  if (!valueName || !*valueName || std::strncmp(valueName, "Global", 6) == 0) return Query::Global;
  if (std::strncmp(valueName, "Foreign", 7) == 0) return Query::Foreign;
  if (std::strncmp(valueName, "Costly", 6) == 0) return Query::Costly;
  return Query::List;
}

bool ListHolds(const char* valueName, DWORD index) {
  std::istringstream in(valueName);
  std::string token;
  while (in >> token) {
    if (token.size() > 10 || token.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::stoull(token) == index) return true;
  }
  return false;
}

}  // namespace

TQ_PERF_EXPORT std::uint32_t OpenTQSPerformanceData(const char* /*deviceNames*/) {
  ProviderState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.initialised) {
    ++s.openings;
    return 0;
  }
  OpenEventSource(s);
  if (s.eventLevel > 1) ReportProviderEvent(s, EVENTLOG_INFORMATION_TYPE, TQ_PERF_EVENT_OPENED, nullptr);

  HKEY key = nullptr;
  LONG rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, tqreg::kPerformanceKey, 0, KEY_READ, &key);
  DWORD failedEvent = TQ_PERF_EVENT_NO_KEY;
  DWORD firstCounter = 0;
  DWORD firstHelp = 0;
  if (rc == ERROR_SUCCESS) {
    rc = ReadIndex(key, "First Counter", firstCounter);
    failedEvent = TQ_PERF_EVENT_NO_FIRST_COUNTER;
    if (rc == ERROR_SUCCESS) {
      rc = ReadIndex(key, "First Help", firstHelp);
      failedEvent = TQ_PERF_EVENT_NO_FIRST_HELP;
    }
    RegCloseKey(key);
  }
  if (rc != ERROR_SUCCESS) {
    if (s.eventLevel != 0) ReportProviderEvent(s, EVENTLOG_ERROR_TYPE, failedEvent, &rc);
    // The failed opening does not count: its event source goes again.
    CloseEventSource(s);
    return static_cast<std::uint32_t>(rc);
  }
  BuildDefinition(s.definition, firstCounter, firstHelp);
  s.initialised = true;
  ++s.openings;
  return 0;
}

TQ_PERF_EXPORT std::uint32_t CollectTQSPerformanceData(const char* valueName, void** data, std::uint32_t* byteCount,
                                                       std::uint32_t* objectCount) {
  if (!data || !byteCount || !objectCount) return static_cast<std::uint32_t>(ERROR_INVALID_PARAMETER);
  ProviderState& s = State();
  TQPerfDataBlock block;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.initialised) {
      *byteCount = 0;
      *objectCount = 0;
      return 0;
    }
    block = s.definition;
  }
  Query query = Classify(valueName);
  if (query == Query::Foreign || (query == Query::List && !ListHolds(valueName, block.object.ObjectNameTitleIndex))) {
    *byteCount = 0;
    *objectCount = 0;
    return 0;
  }
  if (*byteCount < TQ_PERF_BLOCK_BYTES || !*data) {
    *byteCount = 0;
    *objectCount = 0;
    return TQ_PERF_MORE_DATA;
  }
  block.counterBlock.ByteLength = 12;
  block.values[0] = 0;
  block.values[1] = 0;
  // Opened anew for every collection and not held: a reader does not keep
  // the block alive, and zeros are the answer while no engine runs.
  if (auto shared = tqshm::SharedBlock::OpenReadOnly(TQ_PERF_BLOCK_NAME, TQ_PERF_BLOCK_SIZE)) {
    block.values[0] = shared->LoadU32(0);
    block.values[1] = shared->LoadU32(4);
  }
  block.object.TotalByteLength = TQ_PERF_BLOCK_BYTES;
  block.object.NumInstances = TQ_PERF_NO_INSTANCES;
  std::memcpy(*data, &block, TQ_PERF_BLOCK_BYTES);
  *data = static_cast<char*>(*data) + TQ_PERF_BLOCK_BYTES;
  *byteCount = TQ_PERF_BLOCK_BYTES;
  *objectCount = 1;
  return 0;
}

TQ_PERF_EXPORT std::uint32_t CloseTQSPerformanceData() {
  ProviderState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.openings == 0) return 0;
  if (--s.openings == 0) {
    if (s.eventLevel > 1) ReportProviderEvent(s, EVENTLOG_INFORMATION_TYPE, TQ_PERF_EVENT_CLOSED, nullptr);
    CloseEventSource(s);
    s.initialised = false;
    // The monitor may unload the provider now: the event log's connection
    // must not stay behind in a library that goes away.
    tqevent::ReleaseStores();
  }
  return 0;
}
