// The manager's state and its answers: the sessions of clients with their
// handles, the running services with their programs, and the requests of
// both sides. The transport (the listening socket, later remote calls) hands
// each request of a session to Session::Handle.
#pragma once
#include <sys/types.h>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/service/scm_database.h"
#include "platform/service/service.h"

namespace tqscm {

struct Settings {
  std::string adminGroup = "veltrane-admins";
  bool allowRoot = true;
  DWORD pipeTimeoutMs = 30000;
};
// The settings key's values over the defaults.
Settings LoadSettings();

// Root (when allowed) or a member of the administrators group, by the
// user's groups and the primary group the socket reported.
bool CallerAllowed(uid_t uid, gid_t gid, const Settings& s);

// Events of the manager go to the event log under this source, and to
// standard error.
inline constexpr const char* kEventSource = "ServiceControl";

class Manager;

// One client's conversation: the access it opened the manager with and its
// service handles, all released when the session ends.
class Session {
 public:
  Session(Manager& m, bool allowed);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // The reply to one request. After a refused or malformed first request,
  // Finished() is true and the conversation is to be closed.
  std::string Handle(const std::string& request);
  bool Finished() const { return finished_; }

 private:
  struct OpenHandle {
    std::string key;  // folded service name
    DWORD access;
  };
  Manager& m_;
  bool allowed_;
  bool opened_ = false;
  bool finished_ = false;
  DWORD managerAccess_ = 0;
  std::uint32_t nextHandle_ = 1;
  std::map<std::uint32_t, OpenHandle> handles_;
  friend class Manager;
};

class Manager {
 public:
  explicit Manager(std::string ownUser) : ownUser_(std::move(ownUser)) {}
  // Removes services left marked for deletion, then starts the services of
  // start type auto.
  void Startup();
  // Stops the running services (stop control, then SIGTERM, then SIGKILL,
  // each with the pipe timeout) before the manager ends.
  void Shutdown();

 private:
  friend class Session;
  struct Runtime;
  using Lock = std::unique_lock<std::mutex>;

  std::shared_ptr<Runtime> RuntimeOf(const std::string& key);
  LONG Start(const ServiceConfig& c, const std::vector<std::string>& args, Lock& lock, int depth);
  LONG Control(const std::string& key, DWORD control, SERVICE_STATUS& status, Lock& lock);
  SERVICE_STATUS StatusOf(const std::string& key, const ServiceConfig& c);
  bool HasActiveDependents(const std::string& key);
  void RemoveIfUnused(const std::string& key);
  void Monitor(std::shared_ptr<Runtime> rt, std::string key);
  void OnServiceMessage(Runtime& rt, const std::string& frame);
  bool SendToService(Runtime& rt, const std::string& payload);

  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::shared_ptr<Runtime>> runtimes_;
  int monitors_ = 0;
  bool shuttingDown_ = false;
  std::string ownUser_;
};

}  // namespace tqscm
