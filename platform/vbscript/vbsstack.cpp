// Remaining stack of the calling thread, from the thread's stack bounds.
#include "platform/vbscript/vbsstack.h"

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace tqvbs {
namespace {

// Lowest address the script may use on this thread; 0 when unknown.
std::uintptr_t ComputeLimit() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  void* addr = nullptr;
  std::size_t size = 0;
  int rc = pthread_attr_getstack(&attr, &addr, &size);
  pthread_attr_destroy(&attr);
  if (rc != 0 || !addr || size == 0) return 0;
  std::size_t reserve = size >= (std::size_t{2} << 20) ? (std::size_t{512} << 10) : size / 4;
  return reinterpret_cast<std::uintptr_t>(addr) + reserve;
}

}  // namespace

bool StackIsLow() {
  thread_local const std::uintptr_t limit = ComputeLimit();
  char probe;
  return limit != 0 && reinterpret_cast<std::uintptr_t>(&probe) < limit;
}

}  // namespace tqvbs
