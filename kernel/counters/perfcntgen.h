// CPerfCntGen: the kernel's writer of the two performance counters in the
// named shared block "TQS_PERF_COUNTERS" (8 bytes: counter 1 at offset 0,
// counter 2 at offset 4, unsigned 32-bit each).
//
// Every running job raises the same two counters, so a writer that starts
// while others hold the block joins it as it is: only the holder that
// creates the block starts it at zero. The block lives while any writer
// holds it.
#pragma once
#include <cstdint>
#include <memory>

#include "foundation/ctqutils/tqtypes.h"

namespace tqshm {
class SharedBlock;
}

inline constexpr const char* TQ_PERF_BLOCK_NAME = "TQS_PERF_COUNTERS";
inline constexpr std::size_t TQ_PERF_BLOCK_SIZE = 8;
// Identifiers the kernel raises: 2 for counter 1 (passes started), 4 for
// counter 2 (statements executed).
inline constexpr std::uint16_t TQ_PERF_PASSES = 2;
inline constexpr std::uint16_t TQ_PERF_STATEMENTS = 4;

class CPerfCntGen {
 public:
  CPerfCntGen();
  // A copy shares the holding of the block with the original.
  CPerfCntGen(const CPerfCntGen&);
  CPerfCntGen& operator=(const CPerfCntGen&);
  ~CPerfCntGen();

  // Creates or joins the block. 0; -1 when it cannot be created or mapped
  // (the writer then counts nothing). A writer that already holds the block
  // keeps it.
  TQLong StartPerfCounterGen();
  // Raises the counter of identifier 2 or 4 by one, atomically; any other
  // identifier, or a writer not started, changes nothing. Always 0.
  TQLong IncrementPerfCounter(std::uint16_t identifier);
  // Lets go of the block. Always 0.
  TQLong StopPerfCounterGen();

  bool IsStarted() const { return m_block != nullptr; }

 private:
  std::shared_ptr<tqshm::SharedBlock> m_block;
};
