// How the library's functions reach an engine: over the current binding,
// or over a binding of their own for one call, with every failure turned
// into a status and caller input checked against the interface's bounds.
#pragma once
#include <new>
#include <shared_mutex>
#include <string>

#include "engine/client/tqclientbinding.h"
#include "engine/rpc/tqenginestub.h"

namespace tqclient {

// The process's current binding and the lock that keeps it alive while a
// call uses it.
struct CurrentBinding {
  std::shared_mutex mutex;
  EngineBinding binding;
};
CurrentBinding& Current();

// Runs f, turning anything it throws into a status, so no failure reaches
// the caller as an exception.
template <class F>
TQLong Guarded(F f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return RPC_S_OUT_OF_MEMORY;
  } catch (...) {
    return RPC_S_CALL_FAILED;
  }
}

// f(EngineStub&) over the current binding; RPC_S_INVALID_BINDING when the
// process has none.
template <class F>
TQLong OverCurrent(F f) {
  return Guarded([&]() -> TQLong {
    CurrentBinding& c = Current();
    std::shared_lock lock(c.mutex);
    if (!c.binding) return RPC_S_INVALID_BINDING;
    tqengine::EngineStub stub(c.binding.Handle());
    return f(stub);
  });
}

// f(EngineStub&) over a binding of its own to the engine on computer.
template <class F>
TQLong OverOwnBinding(const std::string& computer, F f) {
  return Guarded([&]() -> TQLong {
    EngineBinding b;
    RPC_STATUS st = BindToEngine(computer, "", b);
    if (!b) return st;
    tqengine::EngineStub stub(b.Handle());
    return f(stub);
  });
}

// The caller's text as a string when it is given and at most maxBytes long.
inline bool TakeArg(const char* text, std::size_t maxBytes, std::string& out) {
  if (!text) return false;
  std::size_t n = 0;
  while (n <= maxBytes && text[n] != '\0') ++n;
  if (n > maxBytes) return false;
  out.assign(text, n);
  return true;
}

}  // namespace tqclient
