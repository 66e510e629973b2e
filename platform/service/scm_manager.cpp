// The manager's answers to clients and to the programs it started.
#include "platform/service/scm_manager.h"

#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "platform/eventlog/eventlog.h"
#include "platform/registry/registry.h"
#include "platform/service/scm_process.h"
#include "platform/service/svcwire.h"

namespace tqscm {

using tqsvc::wire::Reader;
using tqsvc::wire::Writer;
using Clock = std::chrono::steady_clock;

namespace {

// Answers client requests and supervises the programs behind the services. A Session decodes one
// request at a time, takes Manager::mu_, loads the configuration afresh and calls Start or
// Control. Start spawns the program and gives it a Monitor thread, which turns the program's
// messages into changes of the shared Runtime and wakes the waiters through cv_. Waiting on cv_
// releases mu_, so state tested before a wait must be tested again after it. A service marked for
// deletion leaves the registry only when it has no open handle and no live program.
void Report(WORD type, const std::string& text) {
  std::cerr << "tqscm: " << text << std::endl;
  tqevent::Report(kEventSource, type, 0, 0, {text});
}

// Replaces the generic bits by the specific rights they stand for, since the later checks test
// specific bits only. GENERIC_EXECUTE alone (0x20000000) becomes 0x20170: read control, start,
// stop, pause/continue and user-defined control. DELETE is in none of the read, write and execute
// sets.
DWORD MapServiceAccess(DWORD a) {
  if (a & GENERIC_READ)
    a |= READ_CONTROL | SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
         SERVICE_ENUMERATE_DEPENDENTS;
  if (a & GENERIC_WRITE) a |= READ_CONTROL | SERVICE_CHANGE_CONFIG;
  if (a & GENERIC_EXECUTE)
    a |= READ_CONTROL | SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL;
  if (a & GENERIC_ALL) a |= SERVICE_ALL_ACCESS;
  return a & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

// The same translation for the manager's own handle. Session::Handle later tests the create right
// in the result.
DWORD MapManagerAccess(DWORD a) {
  if (a & GENERIC_READ) a |= READ_CONTROL | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS;
  if (a & GENERIC_WRITE) a |= READ_CONTROL | SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG;
  if (a & GENERIC_EXECUTE) a |= READ_CONTROL | SC_MANAGER_CONNECT | SC_MANAGER_LOCK;
  if (a & GENERIC_ALL) a |= SC_MANAGER_ALL_ACCESS;
  // Opening the manager always grants connecting.
  return (a | SC_MANAGER_CONNECT) & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

std::string Code(LONG code) { return Writer(static_cast<std::uint32_t>(code)).Bytes(); }

// Pending and paused states count as active too; only a stopped service is inactive.
bool Active(DWORD state) { return state != SERVICE_STOPPED; }

}  // namespace

// Values that cannot be read keep the defaults of Settings. Start, Control and Shutdown call this
// each time, so a changed time-out takes effect without restarting the manager.
Settings LoadSettings() {
  Settings s;
  std::string group;
  if (tqreg::ReadString(HKEY_LOCAL_MACHINE, tqsvc::kSettingsKey, "AdministratorsGroup", group)) s.adminGroup = group;
  DWORD n = 0;
  if (tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqsvc::kSettingsKey, "AllowRoot", n)) s.allowRoot = n != 0;
  // A time-out of zero is ignored, because every wait would then expire at once.
  if (tqreg::ReadNumber(HKEY_LOCAL_MACHINE, tqsvc::kSettingsKey, "ServicesPipeTimeout", n) && n > 0)
    s.pipeTimeoutMs = n;
  return s;
}

// Root passes at once if AllowRoot is set; otherwise it needs the group like any other user. With
// no group configured, or one that does not exist, nobody else is let in. The caller's own gid is
// tried first because it needs no look-up of the user.
bool CallerAllowed(uid_t uid, gid_t gid, const Settings& s) {
  if (uid == 0 && s.allowRoot) return true;
  if (s.adminGroup.empty()) return false;
  // Sessions run on threads of their own: only the reentrant look-ups.
  std::vector<char> buf(16384);
  struct group gr{}, *g = nullptr;
  if (::getgrnam_r(s.adminGroup.c_str(), &gr, buf.data(), buf.size(), &g) != 0 || !g) return false;
  // The gid is copied out because the user look-up below reuses buf, which backs the group record.
  gid_t admins = g->gr_gid;
  if (gid == admins) return true;
  struct passwd pw{}, *found = nullptr;
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return false;
  std::string user = found->pw_name;
  gid_t primary = found->pw_gid;
  int n = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(n));
  // With too small an array the call returns -1 and puts the needed count in n. A user in 80
  // groups fails with 64 slots, the array grows to 80, and the second call fits.
  if (::getgrouplist(user.c_str(), primary, groups.data(), &n) < 0) {
    groups.resize(static_cast<std::size_t>(n));
    if (::getgrouplist(user.c_str(), primary, groups.data(), &n) < 0) return false;
  }
  // n is now the number of groups found, which may be less than the size of the array.
  for (int i = 0; i < n; ++i)
    if (groups[static_cast<std::size_t>(i)] == admins) return true;
  return false;
}

// What the manager knows of one service beyond its configuration.
struct Manager::Runtime {
  SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
  // Until the first start the type in status is only a placeholder, and StatusOf takes the
  // configured one instead.
  bool everStarted = false;
  pid_t pid = -1;
  int pidfd = -1;
  int control = -1;
  bool alive = false;      // the program runs
  bool connected = false;  // its dispatcher said hello and was told to run
  // Kept from Start until the program says hello, when OnServiceMessage sends both the name and
  // the arguments in the run message.
  std::string runName;
  std::vector<std::string> runArgs;
  LONG abortCode = ERROR_PROCESS_ABORTED;  // exit code when it ends without reporting
  // Set while one Control call waits for its answer; others queue on cv_ until it clears.
  bool controlBusy = false;
  std::uint32_t nextSeq = 1;
  // The highest control number the program has reported as done.
  std::uint32_t doneSeq = 0;
  // Open handles over all sessions. While it is above zero, RemoveIfUnused keeps the service.
  int handles = 0;
  // Guards the control descriptor, so that it is not closed in the middle of a send.
  std::mutex writeMu;
};

// Creates a stopped record on first use. The key must be folded already, or one service would get
// two records.
std::shared_ptr<Manager::Runtime> Manager::RuntimeOf(const std::string& key) {
  auto& rt = runtimes_[key];
  if (!rt) rt = std::make_shared<Runtime>();
  return rt;
}

SERVICE_STATUS Manager::StatusOf(const std::string& key, const ServiceConfig& c) {
  auto rt = RuntimeOf(key);
  SERVICE_STATUS s = rt->status;
  if (!rt->everStarted) s.dwServiceType = c.type & ~SERVICE_INTERACTIVE_PROCESS;
  return s;
}

// Sends one frame: a four-byte length, lowest byte first, then the payload. A payload of 300 bytes
// is preceded by 2C 01 00 00. False means the message did not go out whole.
bool Manager::SendToService(Runtime& rt, const std::string& payload) {
  std::lock_guard<std::mutex> lock(rt.writeMu);
  if (rt.control < 0) return false;
  // A program that stops reading its socket must not stall the manager: the
  // messages are small, so a full socket means the program is not listening.
  std::string frame;
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((payload.size() >> (8 * i)) & 0xFF));
  frame += payload;
  // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end the
  // manager. After a partial send the stream is out of step and cannot be used again. The socket
  // is then shut down rather than closed, so Monitor sees the end and does the closing itself.
  ssize_t w = ::send(rt.control, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (w == static_cast<ssize_t>(frame.size())) return true;
  ::shutdown(rt.control, SHUT_RDWR);
  return false;
}

// Looks at direct dependents only. Those further away need no search: while they run, the service
// between them is expected to run as well.
bool Manager::HasActiveDependents(const std::string& key) {
  for (const auto& o : LoadAll()) {
    std::string ok = Fold(o.name);
    // find is used rather than RuntimeOf, so that asking does not create records for services that
    // were never touched.
    auto it = runtimes_.find(ok);
    if (it == runtimes_.end() || !Active(it->second->status.dwCurrentState)) continue;
    for (const auto& d : o.dependencies)
      if (Fold(d) == key) return true;
  }
  return false;
}

// Call with mu_ held after anything that may have released the service: a closed handle, an ended
// session or an ended program. It does nothing unless the delete flag is set. If the registry
// refuses, the flag and the record stay, and a later call tries again.
void Manager::RemoveIfUnused(const std::string& key) {
  ServiceConfig c;
  if (!Load(key, c) || !c.deleteFlag) return;
  auto it = runtimes_.find(key);
  if (it != runtimes_.end() && (it->second->handles > 0 || it->second->alive)) return;
  if (LONG e = Remove(c.name)) {
    Report(EVENTLOG_ERROR_TYPE, "cannot remove the service " + c.name + " from the registry (error " +
                                    std::to_string(e) + ")");
    return;
  }
  if (it != runtimes_.end()) runtimes_.erase(it);
}

// Runs with mu_ held and returns success once the program's dispatcher has connected, which may be
// well before it reports that it is running. Clients follow the rest by querying the status.
LONG Manager::Start(const ServiceConfig& c, const std::vector<std::string>& args, Lock& lock, int depth) {
  std::string key = Fold(c.name);
  if (shuttingDown_) return ERROR_SHUTDOWN_IN_PROGRESS;
  if (c.deleteFlag) return ERROR_SERVICE_MARKED_FOR_DELETE;
  if (c.start == SERVICE_DISABLED) return ERROR_SERVICE_DISABLED;
  auto rt = RuntimeOf(key);
  Settings settings = LoadSettings();
  auto timeout = std::chrono::milliseconds(settings.pipeTimeoutMs);
  // A program that reported its stop is given the time to end before it is
  // started again.
  if (!Active(rt->status.dwCurrentState) && rt->alive) cv_.wait_for(lock, timeout, [&] { return !rt->alive; });
  if (Active(rt->status.dwCurrentState) || rt->alive) return ERROR_SERVICE_ALREADY_RUNNING;

  // Dependencies first; the graph was checked at every write, the depth
  // bound guards against a registry edited by hand.
  if (depth > 32) return ERROR_CIRCULAR_DEPENDENCY;
  for (const auto& d : c.dependencies) {
    if (d.empty() || d[0] == '+') continue;  // load-order groups have no meaning here
    ServiceConfig dc;
    // A dependency that is no longer in the registry stops the start before any program is spawned
    // for this service.
    if (!Load(d, dc)) return ERROR_SERVICE_DEPENDENCY_DELETED;
    auto drt = RuntimeOf(Fold(dc.name));
    if (!Active(drt->status.dwCurrentState) && !drt->alive) {
      // Dependencies get no arguments. Whatever goes wrong further down, the caller sees only that
      // a dependency failed.
      if (Start(dc, {}, lock, depth + 1) != ERROR_SUCCESS) return ERROR_SERVICE_DEPENDENCY_FAIL;
    }
    // A started dependency has merely connected, so this waits until it leaves the start-pending
    // state. Running and paused are good enough; stopped, stopping or still pending at the
    // time-out is a failure.
    bool settled = cv_.wait_for(lock, timeout, [&] {
      DWORD s = drt->status.dwCurrentState;
      return s != SERVICE_START_PENDING;
    });
    if (!settled || drt->status.dwCurrentState == SERVICE_STOPPED ||
        drt->status.dwCurrentState == SERVICE_STOP_PENDING)
      return ERROR_SERVICE_DEPENDENCY_FAIL;
  }
  // The waits above released mu_, so another session may have started this service meanwhile.
  // Without this second test two programs could run for one service.
  if (Active(rt->status.dwCurrentState) || rt->alive) return ERROR_SERVICE_ALREADY_RUNNING;

  // The manager does not switch users: an account must be LocalSystem or the manager's own user.
  if (Fold(c.objectName) != "localsystem" && c.objectName != ownUser_) return ERROR_SERVICE_LOGON_FAILED;
  std::vector<std::string> argv;
  if (LONG e = ParseImagePath(c.imagePath, argv)) return e;
  Child child;
  if (LONG e = SpawnService(argv, c.name, child)) {
    Report(EVENTLOG_ERROR_TYPE, "the service " + c.name + " could not be started (error " + std::to_string(e) + ")");
    return e;
  }
  // Start-pending is set before mu_ is next released, so other callers see the service as active
  // while its program connects.
  rt->status = SERVICE_STATUS{c.type & ~SERVICE_INTERACTIVE_PROCESS, SERVICE_START_PENDING, 0, 0, 0, 0, 2000};
  rt->everStarted = true;
  rt->pid = child.pid;
  rt->pidfd = child.pidfd;
  rt->control = child.control;
  rt->alive = true;
  rt->connected = false;
  rt->controlBusy = false;
  rt->runName = c.name;
  rt->runArgs = args;
  rt->abortCode = ERROR_PROCESS_ABORTED;
  // Counted before the thread starts, so that Shutdown cannot see zero while a monitor is on its
  // way.
  ++monitors_;
  std::thread(&Manager::Monitor, this, rt, key).detach();

  // Monitor sets either flag and notifies. Waiting for the end as well means a program that
  // crashes at once is reported without sitting out the whole time-out.
  bool answered = cv_.wait_for(lock, timeout, [&] { return rt->connected || !rt->alive; });
  if (!answered) {
    // Set before the kill, so Monitor records the time-out as the exit code instead of the general
    // abort code.
    rt->abortCode = ERROR_SERVICE_REQUEST_TIMEOUT;
    ::kill(rt->pid, SIGKILL);
    Report(EVENTLOG_ERROR_TYPE, "the service " + c.name + " did not connect in time and was ended");
    return ERROR_SERVICE_REQUEST_TIMEOUT;
  }
  if (!rt->connected) return ERROR_PROCESS_ABORTED;
  return ERROR_SUCCESS;
}

// Sends one control and waits for the handler to finish it. status is filled on nearly every path,
// also on failure, so a refused caller still learns the state.
LONG Manager::Control(const std::string& key, DWORD control, SERVICE_STATUS& status, Lock& lock) {
  auto rt = RuntimeOf(key);
  status = rt->status;
  DWORD state = rt->status.dwCurrentState;
  if (state == SERVICE_STOPPED) return ERROR_SERVICE_NOT_ACTIVE;
  // In a start or stop in progress no control is taken, not even an interrogation.
  if (!rt->connected || state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING)
    return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
  DWORD accepted = rt->status.dwControlsAccepted;
  if (control == SERVICE_CONTROL_STOP && !(accepted & SERVICE_ACCEPT_STOP)) return ERROR_INVALID_SERVICE_CONTROL;
  if ((control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE) &&
      !(accepted & SERVICE_ACCEPT_PAUSE_CONTINUE))
    return ERROR_INVALID_SERVICE_CONTROL;
  // Stopping a service that others rely on is refused; the caller has to stop the dependents
  // first.
  if (control == SERVICE_CONTROL_STOP && HasActiveDependents(key)) return ERROR_DEPENDENT_SERVICES_RUNNING;

  auto timeout = std::chrono::milliseconds(LoadSettings().pipeTimeoutMs);
  // One deadline covers both the wait for the turn and the wait for the answer, so a queued call
  // takes no longer than a single time-out.
  auto deadline = Clock::now() + timeout;
  // One control at a time reaches a service, as its handler runs on one thread.
  if (!cv_.wait_until(lock, deadline, [&] { return !rt->controlBusy || !rt->alive; }))
    return ERROR_SERVICE_REQUEST_TIMEOUT;
  // The program may have ended while this call was waiting for its turn.
  if (!rt->alive || !rt->connected) {
    status = rt->status;
    return ERROR_SERVICE_NOT_ACTIVE;
  }
  rt->controlBusy = true;
  // The number ties the answer to this request. If control 5 times out and 6 is sent, a late
  // answer to 5 raises doneSeq to 5 only, and the wait for 6 goes on.
  std::uint32_t seq = rt->nextSeq++;
  Writer w(tqsvc::wire::kControlReq);
  w.U32(seq).U32(control);
  bool sent = SendToService(*rt, w.Bytes());
  // A dropped connection also ends the wait and counts as done, since a program told to stop may
  // go before it answers. The status copied below then shows how far it got.
  bool done = sent && cv_.wait_until(lock, deadline, [&] { return rt->doneSeq >= seq || !rt->connected; });
  rt->controlBusy = false;
  cv_.notify_all();
  status = rt->status;
  if (!done) return ERROR_SERVICE_REQUEST_TIMEOUT;
  return ERROR_SUCCESS;
}

// Called by Monitor with mu_ held. The program must say hello first and once; only then are status
// reports and finished controls accepted. Anything else, or a frame that cannot be read, ends the
// connection but not the program.
void Manager::OnServiceMessage(Runtime& rt, const std::string& frame) {
  Reader r(frame);
  std::uint32_t op = 0;
  bool ok = r.U32(op);
  if (ok && op == tqsvc::wire::kHello && !rt.connected) {
    std::uint32_t pid = 0;
    ok = r.U32(pid);
    Writer run(tqsvc::wire::kRun);
    run.Str(rt.runName).List(rt.runArgs);
    // Connected means that the run message went out, so Start does not report success for a
    // program that was never told to run.
    if (ok && SendToService(rt, run.Bytes())) rt.connected = true;
  } else if (ok && op == tqsvc::wire::kStatus && rt.connected) {
    SERVICE_STATUS s{};
    ok = r.Status(s);
    LONG code = ERROR_SUCCESS;
    // A state outside stopped to paused is acknowledged with an error and the old status kept. The
    // connection stays open, so the program can report again.
    if (s.dwCurrentState < SERVICE_STOPPED || s.dwCurrentState > SERVICE_PAUSED) {
      code = ERROR_INVALID_DATA;
    } else {
      // A stopped service takes no controls, whatever the program claimed.
      if (s.dwCurrentState == SERVICE_STOPPED) s.dwControlsAccepted = 0;
      rt.status = s;
    }
    Writer ack(tqsvc::wire::kStatusAck);
    ack.U32(static_cast<std::uint32_t>(code));
    if (ok) SendToService(rt, ack.Bytes());
  } else if (ok && op == tqsvc::wire::kControlDone && rt.connected) {
    std::uint32_t seq = 0;
    ok = r.U32(seq);
    // The number only moves up, so a repeated or late answer cannot undo a newer one.
    if (ok && seq > rt.doneSeq) rt.doneSeq = seq;
  } else {
    ok = false;
  }
  if (!ok) {
    Report(EVENTLOG_WARNING_TYPE, "the service " + rt.runName + " sent a message out of turn; its controls end");
    ::shutdown(rt.control, SHUT_RDWR);
  }
  cv_.notify_all();
}

// One thread per running program, from Start until the program has been reaped. Frames are read
// without mu_ and only their handling takes it, so waiting for input does not hold up the
// sessions.
void Manager::Monitor(std::shared_ptr<Runtime> rt, std::string key) {
  int control = rt->control;
  bool socketOpen = true;
  while (true) {
    // poll skips a negative descriptor. If the closed socket stayed in the set it would be ready
    // each time, and the loop would spin until the program ended.
    pollfd fds[2] = {{rt->pidfd, POLLIN, 0}, {socketOpen ? control : -1, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The socket is handled before the exit, so a waiting frame, such as a last stopped report, is
    // taken in before the status is settled below.
    if (fds[1].revents) {
      std::string frame;
      if (tqsvc::wire::ReadFrame(control, frame)) {
        Lock lock(mu_);
        OnServiceMessage(*rt, frame);
      } else {
        // The program closed its end; it may still run, but takes no controls.
        socketOpen = false;
        Lock lock(mu_);
        rt->connected = false;
        cv_.notify_all();
      }
    }
    if (fds[0].revents) break;
  }
  int wstatus = 0;
  // Collects the exit so that no zombie stays behind. The status word is not used: exit codes come
  // from the program's own reports or from abortCode.
  while (::waitpid(rt->pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  Lock lock(mu_);
  // A program that reported its stop keeps the exit codes it gave. One that just vanished gets
  // abortCode, and the event is logged unless the manager is shutting down.
  if (rt->status.dwCurrentState != SERVICE_STOPPED) {
    rt->status.dwWin32ExitCode = static_cast<DWORD>(rt->abortCode);
    rt->status.dwServiceSpecificExitCode = 0;
    if (!shuttingDown_)
      Report(EVENTLOG_ERROR_TYPE, "the service " + rt->runName + " ended without reporting that it stopped");
  }
  rt->status.dwCurrentState = SERVICE_STOPPED;
  rt->status.dwControlsAccepted = 0;
  rt->status.dwCheckPoint = 0;
  rt->status.dwWaitHint = 0;
  {
    // Setting control to -1 under writeMu makes later sends return false instead of writing to a
    // number the system may have given to another file.
    std::lock_guard<std::mutex> w(rt->writeMu);
    ::close(rt->control);
    rt->control = -1;
  }
  ::close(rt->pidfd);
  rt->pidfd = -1;
  rt->alive = false;
  rt->connected = false;
  --monitors_;
  // Must follow alive = false, or the service would still count as in use. It may erase the map
  // entry; the rt argument keeps the record valid to the end of this function.
  RemoveIfUnused(key);
  cv_.notify_all();
}

// Finishes deletions that were still pending when the last manager ended, then starts the
// automatic services one after another. A failure is logged and the rest go on.
void Manager::Startup() {
  Lock lock(mu_);
  std::vector<ServiceConfig> autoStart;
  for (const auto& c : LoadAll()) {
    if (c.deleteFlag) {
      RemoveIfUnused(Fold(c.name));
    } else if (c.start == SERVICE_AUTO_START) {
      autoStart.push_back(c);
    }
  }
  for (const auto& c : autoStart) {
    auto rt = RuntimeOf(Fold(c.name));
    if (Active(rt->status.dwCurrentState) || rt->alive) continue;  // started as a dependency
    if (LONG e = Start(c, {}, lock, 0))
      Report(EVENTLOG_ERROR_TYPE, "the automatic start of " + c.name + " failed (error " + std::to_string(e) + ")");
  }
}

// Ends the programs in three rounds, each milder than the next: a stop control or SIGTERM, then
// SIGTERM to all that remain, then SIGKILL. With a time-out of 30 seconds it takes at most about
// 30 + 30 + 5 seconds of waiting. Setting shuttingDown_ first makes later calls to Start fail.
void Manager::Shutdown() {
  Lock lock(mu_);
  shuttingDown_ = true;
  auto timeout = std::chrono::milliseconds(LoadSettings().pipeTimeoutMs);
  for (auto& [key, rt] : runtimes_) {
    if (!rt->alive) continue;
    bool stopSent = false;
    if (rt->connected && (rt->status.dwControlsAccepted & SERVICE_ACCEPT_STOP)) {
      Writer w(tqsvc::wire::kControlReq);
      // The number is used up but not waited for; what counts here is the end of the program.
      w.U32(rt->nextSeq++).U32(SERVICE_CONTROL_STOP);
      stopSent = SendToService(*rt, w.Bytes());
    }
    if (!stopSent) ::kill(rt->pid, SIGTERM);
  }
  // Counts monitors rather than live programs, so this object is not left while a thread has yet
  // to do its final bookkeeping.
  auto allEnded = [&] { return monitors_ == 0; };
  if (cv_.wait_for(lock, timeout, allEnded)) return;
  for (auto& [key, rt] : runtimes_)
    if (rt->alive) ::kill(rt->pid, SIGTERM);
  if (cv_.wait_for(lock, timeout, allEnded)) return;
  for (auto& [key, rt] : runtimes_)
    if (rt->alive) ::kill(rt->pid, SIGKILL);
  cv_.wait_for(lock, std::chrono::seconds(5), allEnded);
}

// --- Sessions ---------------------------------------------------------------

Session::Session(Manager& m, bool allowed) : m_(m), allowed_(allowed) {}

// Gives back the handles a client left open when it went away. Without this the count would never
// fall to zero and a service marked for deletion would stay.
Session::~Session() {
  Manager::Lock lock(m_.mu_);
  for (auto& [id, h] : handles_) {
    auto rt = m_.RuntimeOf(h.key);
    --rt->handles;
    m_.RemoveIfUnused(h.key);
  }
}

// Takes one request and returns one reply that begins with a result code. The fields must be read
// in the order the client wrote them, and leftover bytes make most requests invalid.
std::string Session::Handle(const std::string& request) {
  Reader r(request);
  std::uint32_t op = 0;
  if (!r.U32(op)) {
    finished_ = true;
    return Code(ERROR_INVALID_PARAMETER);
  }
  if (!opened_) {
    // The first request opens the manager; nothing else is answered before.
    finished_ = true;
    if (!allowed_) return Code(ERROR_ACCESS_DENIED);
    if (op != tqsvc::wire::kOpenManager) return Code(ERROR_INVALID_PARAMETER);
    std::uint32_t access = 0;
    bool hasDb = false;
    std::string db;
    if (!r.U32(access) || !r.OptStr(hasDb, db) || !r.AtEnd()) return Code(ERROR_INVALID_PARAMETER);
    if (hasDb && !db.empty() && Fold(db) != Fold(SERVICES_ACTIVE_DATABASE)) return Code(ERROR_DATABASE_DOES_NOT_EXIST);
    finished_ = false;
    opened_ = true;
    managerAccess_ = MapManagerAccess(access);
    return Code(ERROR_SUCCESS);
  }

  // Held for the rest of the request, so the checks and the Store after them are not interleaved
  // with another session. Only the waits inside Start and Control let it go.
  Manager::Lock lock(m_.mu_);
  // Each handle adds one to the service's count; kClose or the destructor takes it back. The
  // rights are fixed here, and later requests are checked against them.
  auto newHandle = [&](const ServiceConfig& c, DWORD access) {
    std::uint32_t id = nextHandle_++;
    std::string key = Fold(c.name);
    handles_[id] = OpenHandle{key, MapServiceAccess(access)};
    ++m_.RuntimeOf(key)->handles;
    return Writer(ERROR_SUCCESS).U32(id).Bytes();
  };

  if (op == tqsvc::wire::kCreate) {
    ServiceConfig c;
    bool hasDisplay = false, hasGroup = false, hasDeps = false, hasAccount = false;
    std::string display, group, account;
    std::uint32_t access = 0, depsFlag = 0;
    bool ok = r.Str(c.name) && r.OptStr(hasDisplay, display) && r.U32(access) && r.U32(c.type) && r.U32(c.start) &&
              r.U32(c.errorControl) && r.Str(c.imagePath) && r.OptStr(hasGroup, group) && r.U32(depsFlag);
    // The list is on the wire only when the flag is 1, so reading it in any other case would take
    // the bytes of the account.
    hasDeps = depsFlag == 1;
    ok = ok && (!hasDeps || r.List(c.dependencies)) && r.OptStr(hasAccount, account) && r.AtEnd();
    if (!ok) return Code(ERROR_INVALID_PARAMETER);
    if (!(managerAccess_ & SC_MANAGER_CREATE_SERVICE)) return Code(ERROR_ACCESS_DENIED);
    // Load also returns false for a bad name, so without this test the name would look merely
    // unused.
    if (LONG e = CheckName(c.name)) return Code(e);
    ServiceConfig existing;
    // A name stays taken while its deletion is pending, and the separate code tells the client to
    // try again later.
    if (Load(c.name, existing)) return Code(existing.deleteFlag ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS);
    c.displayName = hasDisplay && !display.empty() ? display : c.name;
    c.group = group;
    if (hasAccount && !account.empty()) c.objectName = account;
    if (LONG e = CheckConfig(c)) return Code(e);
    if (LONG e = CheckAgainstOthers(c)) return Code(e);
    if (LONG e = Store(c)) return Code(e);
    ServiceConfig stored;
    // Read back to get the name as the registry spells it and to make sure the new service can be
    // loaded.
    if (!Load(c.name, stored)) return Code(ERROR_CANTREAD);
    return newHandle(stored, access);
  }
  if (op == tqsvc::wire::kOpen) {
    std::string name;
    std::uint32_t access = 0;
    if (!r.Str(name) || !r.U32(access) || !r.AtEnd()) return Code(ERROR_INVALID_PARAMETER);
    if (LONG e = CheckName(name)) return Code(e);
    ServiceConfig c;
    if (!Load(name, c)) return Code(ERROR_SERVICE_DOES_NOT_EXIST);
    return newHandle(c, access);
  }

  // Everything else works on a service handle.
  std::uint32_t id = 0;
  if (!r.U32(id)) return Code(ERROR_INVALID_PARAMETER);
  auto hit = handles_.find(id);
  if (hit == handles_.end()) return Code(ERROR_INVALID_HANDLE);
  // A copy, because kClose erases the map entry that hit points to.
  OpenHandle h = hit->second;
  auto need = [&](DWORD right) { return (h.access & right) == right; };

  // Handled before the configuration is loaded, so a handle can be closed even if the service's
  // key has gone.
  if (op == tqsvc::wire::kClose) {
    handles_.erase(hit);
    --m_.RuntimeOf(h.key)->handles;
    m_.RemoveIfUnused(h.key);
    return Code(ERROR_SUCCESS);
  }
  ServiceConfig c;
  if (!Load(h.key, c)) return Code(ERROR_SERVICE_DOES_NOT_EXIST);

  switch (op) {
    case tqsvc::wire::kDelete: {
      if (!r.AtEnd()) return Code(ERROR_INVALID_PARAMETER);
      if (!need(DELETE)) return Code(ERROR_ACCESS_DENIED);
      if (c.deleteFlag) return Code(ERROR_SERVICE_MARKED_FOR_DELETE);
      // The handle used here still counts, so the key itself stays until that handle is closed and
      // the program has ended.
      if (LONG e = MarkDeleted(c.name)) return Code(e);
      m_.RemoveIfUnused(h.key);
      return Code(ERROR_SUCCESS);
    }
    case tqsvc::wire::kStart: {
      std::vector<std::string> args;
      if (!r.List(args) || !r.AtEnd()) return Code(ERROR_INVALID_PARAMETER);
      if (!need(SERVICE_START)) return Code(ERROR_ACCESS_DENIED);
      return Code(m_.Start(c, args, lock, 0));
    }
    case tqsvc::wire::kControl:
    case tqsvc::wire::kQueryStatus: {
      std::uint32_t control = 0;
      if (op == tqsvc::wire::kControl && !r.U32(control)) return Code(ERROR_INVALID_PARAMETER);
      if (!r.AtEnd()) return Code(ERROR_INVALID_PARAMETER);
      SERVICE_STATUS st = m_.StatusOf(h.key, c);
      LONG code = ERROR_SUCCESS;
      bool withStatus = true;
      if (op == tqsvc::wire::kQueryStatus) {
        if (!need(SERVICE_QUERY_STATUS)) code = ERROR_ACCESS_DENIED, withStatus = false;
      } else {
        // Each control needs its own right. Control 200 falls in the user-defined range; 5 matches
        // no case, gives 0 and is refused as an invalid parameter rather than as a missing right.
        DWORD right = control == SERVICE_CONTROL_STOP                                         ? SERVICE_STOP
                      : control == SERVICE_CONTROL_PAUSE || control == SERVICE_CONTROL_CONTINUE ? SERVICE_PAUSE_CONTINUE
                      : control == SERVICE_CONTROL_INTERROGATE                                 ? SERVICE_INTERROGATE
                      : control >= 128 && control <= 255                                       ? SERVICE_USER_DEFINED_CONTROL
                                                                                               : 0;
        if (right == 0) {
          code = ERROR_INVALID_PARAMETER, withStatus = false;
        } else if (!need(right)) {
          code = ERROR_ACCESS_DENIED, withStatus = false;
        } else {
          code = m_.Control(h.key, control, st, lock);
          // Control copies the raw status, so the placeholder type of a service that was never
          // started is replaced here as in StatusOf.
          if (!m_.RuntimeOf(h.key)->everStarted) st.dwServiceType = c.type & ~SERVICE_INTERACTIVE_PROCESS;
        }
      }
      Writer w(static_cast<std::uint32_t>(code));
      // The flag tells the client whether a status follows. A control that fails inside the
      // manager, say on a stopped service, still carries one.
      w.U32(withStatus ? 1 : 0);
      if (withStatus) w.Status(st);
      return w.Bytes();
    }
    case tqsvc::wire::kQueryConfig: {
      if (!r.AtEnd()) return Code(ERROR_INVALID_PARAMETER);
      if (!need(SERVICE_QUERY_CONFIG)) return Code(ERROR_ACCESS_DENIED);
      Writer w(ERROR_SUCCESS);
      w.U32(c.type).U32(c.start).U32(c.errorControl).Str(c.imagePath).Str(c.group).U32(0).List(c.dependencies);
      w.Str(c.objectName).Str(c.displayName);
      return w.Bytes();
    }
    case tqsvc::wire::kChange: {
      std::uint32_t type = 0, start = 0, errorControl = 0, depsFlag = 0;
      bool hasImage = false, hasGroup = false, hasAccount = false, hasDisplay = false;
      std::string image, group, account, display;
      std::vector<std::string> deps;
      bool ok = r.U32(type) && r.U32(start) && r.U32(errorControl) && r.OptStr(hasImage, image) &&
                r.OptStr(hasGroup, group) && r.U32(depsFlag) && (depsFlag != 1 || r.List(deps)) &&
                r.OptStr(hasAccount, account) && r.OptStr(hasDisplay, display) && r.AtEnd();
      if (!ok) return Code(ERROR_INVALID_PARAMETER);
      if (!need(SERVICE_CHANGE_CONFIG)) return Code(ERROR_ACCESS_DENIED);
      if (c.deleteFlag) return Code(ERROR_SERVICE_MARKED_FOR_DELETE);
      // Changes go into the loaded copy and reach the registry only after both checks. A program
      // already running is not affected; the next start uses the new values.
      if (type != SERVICE_NO_CHANGE) c.type = type;
      if (start != SERVICE_NO_CHANGE) c.start = start;
      if (errorControl != SERVICE_NO_CHANGE) c.errorControl = errorControl;
      if (hasImage) c.imagePath = image;
      if (hasGroup) c.group = group;
      // A list that is present but empty clears the dependencies, while a missing list keeps them.
      if (depsFlag == 1) c.dependencies = deps;
      // An empty account goes back to LocalSystem and an empty display name to the service name.
      // An empty program has no such default, and CheckConfig refuses it.
      if (hasAccount) c.objectName = account.empty() ? "LocalSystem" : account;
      if (hasDisplay) c.displayName = display.empty() ? c.name : display;
      if (LONG e = CheckConfig(c)) return Code(e);
      if (LONG e = CheckAgainstOthers(c)) return Code(e);
      return Code(Store(c));
    }
    default:
      return Code(ERROR_INVALID_PARAMETER);
  }
}

}  // namespace tqscm
