// The counter writer over the platform's named shared blocks.
#include "kernel/counters/perfcntgen.h"

#include "platform/shm/shm.h"

CPerfCntGen::CPerfCntGen() = default;
CPerfCntGen::CPerfCntGen(const CPerfCntGen&) = default;
CPerfCntGen& CPerfCntGen::operator=(const CPerfCntGen&) = default;
CPerfCntGen::~CPerfCntGen() = default;

TQLong CPerfCntGen::StartPerfCounterGen() {
  if (m_block) return 0;
  // A new block is zero-filled before anyone sees it, and only its creator
  // runs the initialiser: a joining writer never resets what others count.
  auto zero = [](tqshm::SharedBlock& b) {
    b.Store(0, 0);
    b.Store(4, 0);
  };
  std::unique_ptr<tqshm::SharedBlock> block =
      tqshm::SharedBlock::CreateOrOpen(TQ_PERF_BLOCK_NAME, TQ_PERF_BLOCK_SIZE, zero);
  if (!block) return -1;
  m_block = std::move(block);
  return 0;
}

TQLong CPerfCntGen::IncrementPerfCounter(std::uint16_t identifier) {
  if (!m_block) return 0;
  if (identifier == TQ_PERF_PASSES || identifier == TQ_PERF_STATEMENTS)
    m_block->Increment((identifier / 2 - 1) * 4u);
  return 0;
}

TQLong CPerfCntGen::StopPerfCounterGen() {
  m_block.reset();
  return 0;
}
