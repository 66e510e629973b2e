// The registry of run-time drivers, guarded for factories on several threads.
#include "foundation/dilmaker/tqdriverregistry.h"

#include <map>
#include <mutex>

namespace {
// Keeps one map from connection type to makers behind one mutex; both are function-local statics,
// built on first use, so start-up order does not matter.
std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}
std::map<TQConnectionType, TQDriverMakers>& Drivers() {
  static std::map<TQConnectionType, TQDriverMakers> drivers;
  return drivers;
}
}  // namespace

namespace tqdrivers {

void Register(TQConnectionType type, TQDriverMakers makers) {
  std::lock_guard<std::mutex> hold(Lock());
  if (!makers.session && !makers.database && !makers.accessDef) {
    Drivers().erase(type);
    return;
  }
  Drivers()[type] = std::move(makers);
}

bool Find(TQConnectionType type, TQDriverMakers& makers) {
  std::lock_guard<std::mutex> hold(Lock());
  auto it = Drivers().find(type);
  if (it == Drivers().end()) return false;
  // Copied while the lock is held, so the caller's makers outlive a later Register that replaces
  // or erases the entry.
  makers = it->second;
  return true;
}

}  // namespace tqdrivers
