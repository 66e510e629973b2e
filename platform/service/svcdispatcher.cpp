// The service program's side: the control dispatcher, the control handler
// and status reports, over the socket the manager handed this process.
//
// Three threads take part: the caller of StartServiceCtrlDispatcher, which
// runs the handler for each control; the service's main function on a thread
// of its own; and a reader that takes every message of the manager, so a
// status report made inside the handler still gets its answer.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/service/service.h"
#include "platform/service/svcwire.h"

struct TQServiceStatusHandle {
  int unused = 0;
};

namespace {

using tqsvc::wire::Reader;
using tqsvc::wire::Writer;

struct Dispatcher {
  std::mutex mu;
  std::condition_variable cv;
  bool active = false;  // a dispatcher runs in this process
  int fd = -1;
  std::vector<SERVICE_TABLE_ENTRYA> table;
  // Filled by the reader.
  bool runReceived = false;
  std::string serviceName;
  std::vector<std::string> args;
  std::deque<std::pair<std::uint32_t, DWORD>> controls;
  bool ackReceived = false;
  std::uint32_t ackCode = 0;
  bool gone = false;  // the manager closed the socket
  // Service state as this side knows it.
  LPHANDLER_FUNCTION handler = nullptr;
  bool stoppedReported = false;
  bool mainReturned = false;
  std::mutex writeMu;   // one frame at a time on the socket
  std::mutex reportMu;  // one status report (and its answer) at a time
};

Dispatcher g_disp;
TQServiceStatusHandle g_statusHandle;

bool Fail(LONG code) {
  SetLastError(static_cast<DWORD>(code));
  return false;
}

bool Send(const Writer& w) {
  std::lock_guard<std::mutex> lock(g_disp.writeMu);
  return tqsvc::wire::WriteFrame(g_disp.fd, w.Bytes());
}

void ReaderLoop() {
  std::string frame;
  while (tqsvc::wire::ReadFrame(g_disp.fd, frame)) {
    Reader r(frame);
    std::uint32_t op = 0;
    if (!r.U32(op)) break;
    std::lock_guard<std::mutex> lock(g_disp.mu);
    if (op == tqsvc::wire::kRun && !g_disp.runReceived) {
      if (!r.Str(g_disp.serviceName) || !r.List(g_disp.args)) break;
      g_disp.runReceived = true;
    } else if (op == tqsvc::wire::kStatusAck) {
      if (!r.U32(g_disp.ackCode)) break;
      g_disp.ackReceived = true;
    } else if (op == tqsvc::wire::kControlReq) {
      std::uint32_t seq = 0, control = 0;
      if (!r.U32(seq) || !r.U32(control)) break;
      g_disp.controls.emplace_back(seq, control);
    } else {
      break;  // a message out of turn: the conversation is broken
    }
    g_disp.cv.notify_all();
  }
  std::lock_guard<std::mutex> lock(g_disp.mu);
  g_disp.gone = true;
  g_disp.cv.notify_all();
}

// The control socket handed over by the manager, or -1.
int InheritedSocket() {
  const char* text = std::getenv(tqsvc::kControlFdVariable);
  if (!text || !*text) return -1;
  char* end = nullptr;
  long fd = std::strtol(text, &end, 10);
  if (*end || fd < 3 || fd > 1 << 20) return -1;
  struct stat st{};
  if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) return -1;
  // The programs this service starts must not talk to the manager in its name.
  ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  ::unsetenv(tqsvc::kControlFdVariable);
  return static_cast<int>(fd);
}

bool SameName(const std::string& a, const char* b) { return b && strcasecmp(a.c_str(), b) == 0; }

}  // namespace

bool StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* lpServiceStartTable) {
  if (!lpServiceStartTable || !lpServiceStartTable[0].lpServiceName || !lpServiceStartTable[0].lpServiceProc)
    return Fail(ERROR_INVALID_PARAMETER);
  {
    std::lock_guard<std::mutex> lock(g_disp.mu);
    if (g_disp.active) return Fail(ERROR_SERVICE_ALREADY_RUNNING);
    int fd = InheritedSocket();
    if (fd < 0) return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    g_disp.active = true;
    g_disp.fd = fd;
    g_disp.table.clear();
    for (const SERVICE_TABLE_ENTRYA* e = lpServiceStartTable; e->lpServiceName && e->lpServiceProc; ++e)
      g_disp.table.push_back(*e);
  }
  Writer hello(tqsvc::wire::kHello);
  hello.U32(static_cast<std::uint32_t>(::getpid()));
  if (!Send(hello)) return Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  std::thread reader(ReaderLoop);

  std::unique_lock<std::mutex> lock(g_disp.mu);
  g_disp.cv.wait(lock, [] { return g_disp.runReceived || g_disp.gone; });
  std::thread mainThread;
  std::vector<std::string> argStore;
  std::vector<char*> argv;
  bool ok = g_disp.runReceived;
  if (ok) {
    // Own-process services: the one entry runs whatever the manager calls it;
    // with several entries the name picks one.
    LPSERVICE_MAIN_FUNCTIONA proc = g_disp.table.front().lpServiceProc;
    for (const auto& e : g_disp.table)
      if (SameName(g_disp.serviceName, e.lpServiceName)) proc = e.lpServiceProc;
    argStore.push_back(g_disp.serviceName);
    for (const auto& a : g_disp.args) argStore.push_back(a);
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    DWORD argc = static_cast<DWORD>(argStore.size());
    mainThread = std::thread([proc, argc, &argv] {
      proc(argc, argv.data());
      std::lock_guard<std::mutex> l(g_disp.mu);
      g_disp.mainReturned = true;
      g_disp.cv.notify_all();
    });
    while (true) {
      g_disp.cv.wait(lock, [] {
        return !g_disp.controls.empty() || (g_disp.mainReturned && (g_disp.stoppedReported || g_disp.gone));
      });
      if (g_disp.controls.empty()) break;
      auto [seq, control] = g_disp.controls.front();
      g_disp.controls.pop_front();
      LPHANDLER_FUNCTION handler = g_disp.handler;
      lock.unlock();
      if (handler) handler(control);
      Writer done(tqsvc::wire::kControlDone);
      done.U32(seq);
      Send(done);
      lock.lock();
    }
  }
  lock.unlock();
  if (mainThread.joinable()) mainThread.join();
  ::shutdown(g_disp.fd, SHUT_RDWR);
  reader.join();
  lock.lock();
  ::close(g_disp.fd);
  g_disp.fd = -1;
  g_disp.active = false;
  return ok ? true : Fail(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR lpServiceName, LPHANDLER_FUNCTION lpHandlerProc) {
  std::lock_guard<std::mutex> lock(g_disp.mu);
  if (!lpServiceName || !lpHandlerProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!g_disp.active || !g_disp.runReceived) {
    SetLastError(ERROR_SERVICE_NOT_IN_EXE);
    return nullptr;
  }
  bool known = g_disp.table.size() == 1 || SameName(g_disp.serviceName, lpServiceName);
  if (!known) {
    SetLastError(ERROR_SERVICE_NOT_IN_EXE);
    return nullptr;
  }
  g_disp.handler = lpHandlerProc;
  return &g_statusHandle;
}

bool SetServiceStatus(SERVICE_STATUS_HANDLE hServiceStatus, LPSERVICE_STATUS lpServiceStatus) {
  if (hServiceStatus != &g_statusHandle) return Fail(ERROR_INVALID_HANDLE);
  if (!lpServiceStatus) return Fail(ERROR_INVALID_PARAMETER);
  if (lpServiceStatus->dwCurrentState < SERVICE_STOPPED || lpServiceStatus->dwCurrentState > SERVICE_PAUSED)
    return Fail(ERROR_INVALID_DATA);
  std::lock_guard<std::mutex> report(g_disp.reportMu);
  {
    std::lock_guard<std::mutex> lock(g_disp.mu);
    if (!g_disp.active || g_disp.gone) return Fail(ERROR_INVALID_HANDLE);
    g_disp.ackReceived = false;
  }
  Writer w(tqsvc::wire::kStatus);
  w.Status(*lpServiceStatus);
  if (!Send(w)) return Fail(ERROR_INVALID_HANDLE);
  std::unique_lock<std::mutex> lock(g_disp.mu);
  g_disp.cv.wait(lock, [] { return g_disp.ackReceived || g_disp.gone; });
  if (!g_disp.ackReceived) return Fail(ERROR_INVALID_HANDLE);
  if (g_disp.ackCode != ERROR_SUCCESS) return Fail(static_cast<LONG>(g_disp.ackCode));
  if (lpServiceStatus->dwCurrentState == SERVICE_STOPPED) {
    g_disp.stoppedReported = true;
    g_disp.cv.notify_all();
  }
  return true;
}
