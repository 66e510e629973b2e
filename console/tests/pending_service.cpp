// A service program for the console's tests that reports itself starting
// and never gets further, until it is asked to stop.
#include <condition_variable>
#include <mutex>

#include "platform/service/service.h"

namespace {

SERVICE_STATUS_HANDLE g_handle = nullptr;
std::mutex g_mu;
std::condition_variable g_cv;
bool g_stop = false;

void Report(DWORD state) {
  SERVICE_STATUS s{};
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s.dwCurrentState = state;
  s.dwControlsAccepted = SERVICE_ACCEPT_STOP;
  SetServiceStatus(g_handle, &s);
}

void Handler(DWORD control) {
  if (control != SERVICE_CONTROL_STOP) return Report(SERVICE_START_PENDING);
  std::lock_guard lock(g_mu);
  g_stop = true;
  g_cv.notify_all();
}

void ServiceMain(DWORD, LPSTR* argv) {
  g_handle = RegisterServiceCtrlHandler(argv[0], Handler);
  if (!g_handle) return;
  Report(SERVICE_START_PENDING);
  std::unique_lock lock(g_mu);
  g_cv.wait(lock, [] { return g_stop; });
  Report(SERVICE_STOPPED);
}

}  // namespace

int main() {
  char name[] = "VeltraneEngine";
  SERVICE_TABLE_ENTRY table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcher(table) ? 0 : 2;
}
