// tqscm: the service control manager of this system. It serves the client
// calls over TQ_HOME/scm/tqscm.sock, starts the services of start type auto,
// and on SIGTERM or SIGINT stops the services it runs before it ends.
//
//   tqscm [--ready-fd N]
//
// --ready-fd: write one byte to descriptor N (and close it) once the socket
// accepts clients, for whoever starts the manager and waits for it.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "platform/eventlog/eventlog.h"
#include "platform/host/connectiongate.h"
#include "platform/host/host.h"
#include "platform/host/toolsupport.h"
#include "platform/service/scm_manager.h"
#include "platform/service/svcwire.h"

namespace {

// Sessions of administrators beyond this many are turned away, so callers
// cannot exhaust the manager's threads.
constexpr int kMaxSessions = 256;
// Refused callers never get a session thread: their refusal is delivered at
// the connection gate, which gives each one this long in all and keeps at
// most so many of one user and in all (the oldest going first), so an
// unprivileged user holding connections cannot lock an administrator out.
constexpr tqhost::GateLimits kRefusalLimits{16, 256, 5};

std::atomic<int> g_sessions{0};

int Usage(bool asked = false) {
  (asked ? std::cout : std::cerr) << "usage: tqscm [--ready-fd N]\n"
                                     "Serves the service manager on TQ_HOME/scm/tqscm.sock until SIGTERM or SIGINT.\n";
  return asked ? 0 : 2;
}

void Serve(tqscm::Manager& manager, int fd) {
  {
    tqscm::Session session(manager, true);
    std::string request;
    while (tqsvc::wire::ReadFrame(fd, request)) {
      std::string reply = session.Handle(request);
      if (!tqsvc::wire::WriteFrame(fd, reply) || session.Finished()) break;
    }
  }
  ::close(fd);
  --g_sessions;
}

int Listen(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) {
    std::cerr << "tqscm: socket path too long: " << path << std::endl;
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    std::cerr << "tqscm: cannot listen on " << path << ": " << std::strerror(errno) << std::endl;
    if (fd >= 0) ::close(fd);
    return -1;
  }
  // The administrators' group may connect (the state home is theirs); who
  // may use the manager is then decided by the caller's credentials.
  ::chmod(path.c_str(), 0660);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  int readyFd = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") return Usage(true);
    if (a == "--ready-fd" && i + 1 < argc) {
      char* end = nullptr;
      long v = std::strtol(argv[++i], &end, 10);
      if (*end || v < 0 || v > 1 << 20) return Usage();
      readyFd = static_cast<int>(v);
    } else {
      return Usage();
    }
  }

  // Signals are taken by one thread; every other thread, and through the
  // spawn attributes every service, starts with them blocked or at defaults.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  // The manager sets up its part of the state home: one it cannot write is
  // said to be so, not taken for another manager's.
  if (std::string why = tqtool::StateHomeProblem(tqtool::HomeUse::Write); !why.empty()) {
    std::cerr << "tqscm: " << why << std::endl;
    return tqtool::kExitFailed;
  }
  std::string socketPath = tqsvc::ManagerSocketPath();
  std::string dir = socketPath.substr(0, socketPath.rfind('/'));
  // What the manager makes is the administrators' and nobody else's.
  ::umask(027);
  tqscm::Settings settings = tqscm::LoadSettings();
  if (std::string why; !settings.adminGroup.empty() && !tqhost::ShareWithGroup(settings.adminGroup, why))
    std::cerr << "tqscm: the state home is not shared with the administrators: " << why
              << " (set the group with: tqreg add \"HKLM\\" << tqsvc::kSettingsKey
              << "\" /v AdministratorsGroup /d GROUP)" << std::endl;
  std::string lockPath = dir + "/tqscm.lock";
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) {
    // Not another manager: this one cannot make its lock in the state home.
    std::cerr << "tqscm: cannot write the state directory " << dir << ": " << std::strerror(errno) << std::endl;
    return 1;
  }
  if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    std::cerr << "tqscm: another manager runs for " << tqhost::StateHome() << std::endl;
    return 1;
  }
  int listenFd = Listen(socketPath);
  if (listenFd < 0) return 1;

  std::string ownUser;
  if (struct passwd* pw = ::getpwuid(::geteuid())) ownUser = pw->pw_name;
  // The manager lives until the process ends; sessions and monitors may
  // still hold it while the process exits.
  auto* manager = new tqscm::Manager(ownUser);

  std::thread([manager, listenFd, stopSignals]() mutable {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    std::cerr << "tqscm: stopping the services (signal " << sig << ")" << std::endl;
    manager->Shutdown();
    tqevent::FlushLimitedReports();
    ::unlink(tqsvc::ManagerSocketPath().c_str());
    std::fflush(nullptr);
    ::_exit(0);
  }).detach();

  if (readyFd >= 0) {
    char one = 1;
    if (::write(readyFd, &one, 1) != 1) std::cerr << "tqscm: cannot signal readiness" << std::endl;
    ::close(readyFd);
  }
  std::thread([manager] { manager->Startup(); }).detach();
  auto* gate = new tqhost::ConnectionGate(kRefusalLimits);  // lives until the process ends
  const std::string refusal = tqsvc::wire::Writer(4).U32(ERROR_ACCESS_DENIED).Bytes();  // one framed code

  while (true) {
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        continue;
      }
      std::cerr << "tqscm: accept failed: " << std::strerror(errno) << std::endl;
      return 1;
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred;
    bool allowed = known && tqscm::CallerAllowed(cred.uid, cred.gid, tqscm::LoadSettings());
    if (!allowed) {
      std::string who = known ? "uid " + std::to_string(cred.uid) + " pid " + std::to_string(cred.pid) : "unknown";
      // A flood of refusals costs one event a minute, with its count.
      tqevent::ReportLimited(tqscm::kEventSource, "refused", EVENTLOG_AUDIT_FAILURE, 0, 0,
                             "refused a caller (" + who + ")");
      gate->Add(known ? "uid " + std::to_string(cred.uid) : "unknown",
                std::make_unique<tqhost::RefusalEntry>(fd, refusal, tqsvc::wire::kMaxFrame));
      continue;
    }
    if (g_sessions.load() >= kMaxSessions) {
      ::close(fd);
      continue;
    }
    ++g_sessions;
    std::thread(Serve, std::ref(*manager), fd).detach();
  }
}
