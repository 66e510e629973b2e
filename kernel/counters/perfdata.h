// The data block the counter provider hands to a performance monitor: one
// object, two counters, no instances, 156 bytes in the monitor's
// little-endian layout (object header 64, two counter definitions of 40,
// counter block of 12). Shared by the provider and the tqperf reader.
#pragma once
#include <cstddef>
#include <cstdint>

// A 32-bit count that the monitor shows per second.
inline constexpr std::uint32_t TQ_PERF_COUNTER_COUNTER = 0x10410400;
inline constexpr std::uint32_t TQ_PERF_DETAIL_NOVICE = 100;
inline constexpr std::int32_t TQ_PERF_NO_INSTANCES = -1;
inline constexpr std::uint32_t TQ_PERF_BLOCK_BYTES = 156;
inline constexpr std::uint32_t TQ_PERF_DEFINITION_BYTES = 144;
// Status of a collection whose buffer is too small.
inline constexpr std::uint32_t TQ_PERF_MORE_DATA = 234;

#pragma pack(push, 4)
struct TQPerfObjectType {
  std::uint32_t TotalByteLength;
  std::uint32_t DefinitionLength;
  std::uint32_t HeaderLength;
  std::uint32_t ObjectNameTitleIndex;
  std::uint32_t ObjectNameTitle;
  std::uint32_t ObjectHelpTitleIndex;
  std::uint32_t ObjectHelpTitle;
  std::uint32_t DetailLevel;
  std::uint32_t NumCounters;
  std::int32_t DefaultCounter;
  std::int32_t NumInstances;
  std::uint32_t CodePage;
  std::int64_t PerfTime;
  std::int64_t PerfFreq;
};

struct TQPerfCounterDefinition {
  std::uint32_t ByteLength;
  std::uint32_t CounterNameTitleIndex;
  std::uint32_t CounterNameTitle;
  std::uint32_t CounterHelpTitleIndex;
  std::uint32_t CounterHelpTitle;
  std::int32_t DefaultScale;
  std::uint32_t DetailLevel;
  std::uint32_t CounterType;
  std::uint32_t CounterSize;
  std::uint32_t CounterOffset;
};

struct TQPerfCounterBlock {
  std::uint32_t ByteLength;
};

// The whole block as the provider returns it.
struct TQPerfDataBlock {
  TQPerfObjectType object;
  TQPerfCounterDefinition counters[2];
  TQPerfCounterBlock counterBlock;
  std::uint32_t values[2];
};
#pragma pack(pop)

static_assert(sizeof(TQPerfObjectType) == 64);
static_assert(offsetof(TQPerfObjectType, PerfTime) == 48);
static_assert(sizeof(TQPerfCounterDefinition) == 40);
static_assert(offsetof(TQPerfDataBlock, counters) == 64);
static_assert(offsetof(TQPerfDataBlock, counterBlock) == 144);
static_assert(offsetof(TQPerfDataBlock, values) == 148);
static_assert(sizeof(TQPerfDataBlock) == TQ_PERF_BLOCK_BYTES);

// The provider's three entry points, as a monitor finds them by name.
inline constexpr const char* TQ_PERF_OPEN_ENTRY = "OpenTQSPerformanceData";
inline constexpr const char* TQ_PERF_COLLECT_ENTRY = "CollectTQSPerformanceData";
inline constexpr const char* TQ_PERF_CLOSE_ENTRY = "CloseTQSPerformanceData";
using TQPerfOpenFn = std::uint32_t (*)(const char* deviceNames);
using TQPerfCollectFn = std::uint32_t (*)(const char* valueName, void** data, std::uint32_t* byteCount,
                                          std::uint32_t* objectCount);
using TQPerfCloseFn = std::uint32_t (*)();

// Event identifiers of the provider's own reports (source "TQPerfCnt").
inline constexpr const char* TQ_PERF_EVENT_SOURCE = "TQPerfCnt";
inline constexpr std::uint32_t TQ_PERF_EVENT_OPENED = 0x4000076C;
inline constexpr std::uint32_t TQ_PERF_EVENT_CLOSED = 0x400007CF;
inline constexpr std::uint32_t TQ_PERF_EVENT_NO_KEY = 0xC00007D0;
inline constexpr std::uint32_t TQ_PERF_EVENT_NO_FIRST_COUNTER = 0xC00007D1;
inline constexpr std::uint32_t TQ_PERF_EVENT_NO_FIRST_HELP = 0xC00007D2;
