// A small service program for the tests: it runs under the manager through
// the dispatcher, takes stop, pause, continue and interrogate, and writes
// what happened to TQ_HOME/<service>.log (its working directory).
//
// Words of its command line change what it does:
//   --no-stop          does not accept stop
//   --exit-code N      reports N as its service-specific exit code at stop
//   --crash-on-pause   ends the process at a pause without reporting
//   --exit-at-once     ends before connecting its dispatcher
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/service/service.h"

namespace {

bool g_noStop = false, g_crashOnPause = false;
DWORD g_exitCode = 0;
std::string g_name;
SERVICE_STATUS_HANDLE g_handle = nullptr;
SERVICE_STATUS g_status{};
std::mutex g_mu;
std::condition_variable g_cv;
bool g_stop = false;

void Log(const std::string& line) {
  std::ofstream(g_name + ".log", std::ios::app) << line << "\n";
}

void Report(DWORD state) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  g_status.dwCurrentState = state;
  g_status.dwControlsAccepted =
      state == SERVICE_START_PENDING ? 0 : (g_noStop ? 0 : SERVICE_ACCEPT_STOP) | SERVICE_ACCEPT_PAUSE_CONTINUE;
  g_status.dwWin32ExitCode = state == SERVICE_STOPPED && g_exitCode ? ERROR_SERVICE_SPECIFIC_ERROR : 0;
  g_status.dwServiceSpecificExitCode = state == SERVICE_STOPPED ? g_exitCode : 0;
  g_status.dwCheckPoint = state == SERVICE_START_PENDING ? 1 : 0;
  g_status.dwWaitHint = state == SERVICE_START_PENDING ? 3000 : 0;
  if (!SetServiceStatus(g_handle, &g_status)) Log("report failed " + std::to_string(GetLastError()));
}

void Handler(DWORD control) {
  Log("control " + std::to_string(control));
  switch (control) {
    case SERVICE_CONTROL_STOP:
      Report(SERVICE_STOP_PENDING);
      {
        std::lock_guard<std::mutex> lock(g_mu);
        g_stop = true;
      }
      g_cv.notify_all();
      return;
    case SERVICE_CONTROL_PAUSE:
      if (g_crashOnPause) _exit(3);
      Report(SERVICE_PAUSED);
      return;
    case SERVICE_CONTROL_CONTINUE:
      Report(SERVICE_RUNNING);
      return;
    default:
      Report(g_status.dwCurrentState);
  }
}

void ServiceMain(DWORD argc, LPSTR* argv) {
  g_name = argv[0];
  std::string args;
  for (DWORD i = 0; i < argc; ++i) args += std::string(i ? " " : "") + argv[i];
  Log("args " + args);
  g_handle = RegisterServiceCtrlHandler(argv[0], Handler);
  if (!g_handle) return;
  Report(SERVICE_START_PENDING);
  Report(SERVICE_RUNNING);
  std::unique_lock<std::mutex> lock(g_mu);
  g_cv.wait(lock, [] { return g_stop; });
  lock.unlock();
  Log("stopped");
  Report(SERVICE_STOPPED);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--no-stop") g_noStop = true;
    if (a == "--crash-on-pause") g_crashOnPause = true;
    if (a == "--exit-code" && i + 1 < argc) g_exitCode = static_cast<DWORD>(std::atoi(argv[++i]));
    if (a == "--exit-at-once") return 1;
  }
  char name[] = "TestService";
  SERVICE_TABLE_ENTRY table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcher(table) ? 0 : 2;
}
