// The engine as a service: entry, control handler, status reports,
// installation, removal and the console run for debugging.
#include "engine/server/tqengineservice.h"

#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "engine/server/tqengineevents.h"
#include "engine/server/tqenginehost.h"
#include "platform/host/host.h"
#include "platform/rpc/rpctls.h"
#include "platform/service/service.h"

namespace tqengine {
namespace {

// Runs the engine as a service, or in a console with -debug, and installs or removes that service.
// EngineServiceMain picks the mode, builds the host and publishes it in g_host, because the
// service manager's callbacks carry no pointer to it. ServiceMain registers the control handler
// and stays in RunEngine until a stop ends the RPC listening. States go through
// ReportServiceStatus, which records them under g_statusLock even when nothing is sent, so the
// control handler can judge a pause or continue by the last state.
std::mutex g_statusLock;
SERVICE_STATUS g_status{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
// Counts on through the whole process; it is changed only under g_statusLock.
DWORD g_checkPoint = 1;
bool g_debug = false;
// Set before the dispatcher or console run starts and cleared before the host is destroyed. It
// does not own the host.
CEngineHost* g_host = nullptr;

bool ReportServiceStatus(DWORD state, DWORD exitCode, DWORD waitHint) {
  std::lock_guard lock(g_statusLock);
  // The state is recorded before the early return, so CurrentServiceState is right also in a debug
  // run or before a handle exists.
  g_status.dwCurrentState = state;
  if (g_debug || !g_statusHandle) return true;
  g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  // No control is accepted while starting, so the handler is not asked to stop or pause a
  // half-built engine.
  g_status.dwControlsAccepted =
      state == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
  // ERROR_SERVICE_SPECIFIC_ERROR tells the service manager to read the specific code instead. A
  // failed start thus shows kEvStartupFailed there, and exit code 0 leaves both fields 0.
  g_status.dwWin32ExitCode = exitCode != 0 ? ERROR_SERVICE_SPECIFIC_ERROR : 0;
  g_status.dwServiceSpecificExitCode = exitCode;
  g_status.dwWaitHint = waitHint;
  // Pending and paused reports take the next number, running and stopped ones send 0. A normal
  // start sends 1 from ServiceMain, 2 from RunEngine and 3 to 6 from the four pending calls of
  // StartRpcServer, then 0 when running.
  g_status.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : g_checkPoint++;
  SERVICE_STATUS copy = g_status;
  bool ok = SetServiceStatus(g_statusHandle, &copy);
  // Still under g_statusLock, which is not recursive, so nothing called from here may report a
  // status again.
  if (!ok) ReportEngineEvent(kEventError, kCategoryError, kEvServiceStatusFailed, "Error in Setting Service Status");
  return ok;
}

void ServiceCtrlHandler(DWORD control) {
  if (g_host) HandleServiceControl(*g_host, control);
}

void ServiceMain(DWORD, LPSTR*) {
  // The handle comes first because no state can be reported without it; if registration fails
  // there is nothing more to do.
  g_statusHandle = RegisterServiceCtrlHandlerA(kServiceName, ServiceCtrlHandler);
  if (!g_statusHandle) return;
  DWORD result = 0;
  if (ReportServiceStatus(SERVICE_START_PENDING, 0, 3000)) result = RunEngine(*g_host);
  ReportServiceStatus(SERVICE_STOPPED, result, 0);
}

// The system's text of a Win32 code with the code in hexadecimal, as
// GetLastErrorText makes it; a code without a text still shows its number.
std::string ErrorText(DWORD code) {
  std::string text = tqhost::ErrorTextWithCode(code);
  return text.empty() ? "error " + std::to_string(code) : text;
}

std::string ProgramPath() {
  char buf[PATH_MAX + 1] = {};
  // readlink adds no terminating zero, so the string is built from the returned length. A failure
  // gives an empty path, which InstallService refuses.
  ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Ctrl+C, Ctrl+Break (SIGINT, SIGQUIT) and SIGTERM stop the engine in an
// orderly way; the waiting thread is released at the program's end.
}  // namespace

DWORD CurrentServiceState() {
  std::lock_guard lock(g_statusLock);
  return g_status.dwCurrentState;
}

void HandleServiceControl(CEngineHost& host, DWORD control) {
  CTaskManager& manager = *host.Manager();
  switch (control) {
    case SERVICE_CONTROL_STOP:
      ReportServiceStatus(SERVICE_STOP_PENDING, 0, 0);
      // The scheduler is stopped before the check for running tasks, so that it does not start a
      // new one between the check and the stop.
      manager.StopScheduler();
      if (manager.IsAnyTaskRunning()) {
        // Refused: the scheduler stays stopped and the engine says why.
        ReportServiceStatus(SERVICE_RUNNING, 0, 0);
        manager.SetStatusCode(static_cast<TQLong>(kStopRefusedCode));
        manager.SetStatusMessage(kRefusedStopText);
      } else {
        // Blocks the control handler for the stop delay; the final SERVICE_STOPPED comes from
        // ServiceMain after RunEngine returns.
        host.StopEngine(kEvServiceStopped);
      }
      break;
    case SERVICE_CONTROL_PAUSE:
      // Pause acts only on a running service and continue only on a paused one; in any other state
      // the control merely repeats the status below.
      if (CurrentServiceState() == SERVICE_RUNNING) {
        manager.PauseScheduler();
        ReportServiceStatus(SERVICE_PAUSED, 0, 0);
      }
      break;
    case SERVICE_CONTROL_CONTINUE:
      if (CurrentServiceState() == SERVICE_PAUSED) {
        manager.ResumeScheduler();
        ReportServiceStatus(SERVICE_RUNNING, 0, 0);
      }
      break;
    default: break;
  }
  // Repeats the current state after each control, which also answers SERVICE_CONTROL_INTERROGATE
  // and unknown codes that fall into the default case.
  ReportServiceStatus(CurrentServiceState(), 0, 0);
}

DWORD RunEngine(CEngineHost& host) {
  ReportServiceStatus(SERVICE_START_PENDING, 0, 3000);
  if (host.StartEngine() != 0) {
    ReportServiceStatus(SERVICE_STOPPED, kEvStartupFailed, 3000);
    host.Finish();
    return kEvStartupFailed;
  }
  // The callback sends a fresh start-pending report with a new check point before each step, so
  // the service manager sees progress within the 3000 ms hint.
  RPC_STATUS st = host.StartRpcServer([] { ReportServiceStatus(SERVICE_START_PENDING, 0, 3000); });
  if (st != RPC_S_OK) {
    ReportEngineEvent(kEventError, kCategoryError, kEvRpcServerFailed,
                      "Error Initializing RPC Server (" + std::to_string(st) + ")");
  } else {
    // Running is reported once the server listens, though the start-up thread may still be
    // initialising. A failed initialisation shows as an event and does not end the wait below.
    ReportServiceStatus(SERVICE_RUNNING, 0, 0);
    host.WaitRpcServer();
  }
  host.Finish();
  return 0;
}

// The service is created for start on demand, in a process of its own. The result is 0 or the
// Win32 code of the step that failed, which is also printed.
DWORD InstallService(const std::string& programPath) {
  if (programPath.empty()) {
    std::printf("Unable to install %s - %s\n", kServiceDisplayName, ErrorText(ERROR_FILE_NOT_FOUND).c_str());
    return ERROR_FILE_NOT_FOUND;
  }
  // Network callers authenticate with the installation's credentials.
  std::string err;
  // Missing credentials do not stop the installation; only a message is printed.
  if (!tqrpc::CreateInstallationCredentials(tqrpc::CredentialDir(), tqhost::HostName(), false, err))
    std::printf("Network credentials were not made - %s\n", err.c_str());
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    // The code is saved before printing, since later calls may change the thread's last error.
    DWORD e = GetLastError();
    std::printf("OpenSCManager failed - %s\n", ErrorText(e).c_str());
    return e;
  }
  // The RPC run time is part of every program here, so the service depends
  // on no other service.
  SC_HANDLE service = CreateServiceA(manager, kServiceName, kServiceDisplayName, SERVICE_ALL_ACCESS,
                                     SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                     programPath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  DWORD rc = 0;
  if (service) {
    std::printf("%s installed.\n", kServiceDisplayName);
    CloseServiceHandle(service);
  } else {
    rc = GetLastError();
    std::printf("CreateService failed - %s\n", ErrorText(rc).c_str());
  }
  CloseServiceHandle(manager);
  return rc;
}

DWORD RemoveService() {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    DWORD e = GetLastError();
    std::printf("OpenSCManager failed - %s\n", ErrorText(e).c_str());
    return e;
  }
  SC_HANDLE service = OpenServiceA(manager, kServiceName, SERVICE_ALL_ACCESS);
  if (!service) {
    DWORD e = GetLastError();
    std::printf("OpenService failed - %s\n", ErrorText(e).c_str());
    CloseServiceHandle(manager);
    return e;
  }
  SERVICE_STATUS status{};
  // A service that is not running refuses the control, and removal goes straight on to the
  // deletion.
  if (ControlService(service, SERVICE_CONTROL_STOP, &status)) {
    std::printf("Stopping %s.", kServiceDisplayName);
    std::fflush(stdout);
    // Polls up to 120 times a second apart, about two minutes, and ends early once the state is no
    // longer stop-pending. A refused stop goes back to running and is then printed as failed to
    // stop.
    for (int i = 0; i < 120 && QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOP_PENDING;
         ++i) {
      std::printf(".");
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    if (status.dwCurrentState == SERVICE_STOPPED)
      std::printf("\n%s stopped.\n", kServiceDisplayName);
    else
      std::printf("\n%s failed to stop.\n", kServiceDisplayName);
  }
  DWORD rc = 0;
  // Deletion is tried whether or not the stop succeeded.
  if (DeleteService(service)) {
    std::printf("%s removed.\n", kServiceDisplayName);
  } else {
    rc = GetLastError();
    std::printf("DeleteService failed - %s\n", ErrorText(rc).c_str());
  }
  CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return rc;
}

namespace {

void PrintUsage(std::FILE* out) {
  std::fprintf(out, "usage: %s [-install | -remove | -debug]\n", "TQEngine");
  std::fprintf(out, "%s -install to install the service\n", "TQEngine");
  std::fprintf(out, "%s -remove  to remove the service\n", "TQEngine");
  std::fprintf(out, "%s -debug   to run the engine in this console until Ctrl+C\n", "TQEngine");
  std::fprintf(out, "%s          (no switch) to run as the service under the service manager\n", "TQEngine");
}

enum class Mode { Service, Install, Remove, Debug, Unknown };

// One switch at most, written with "-" or "/" in any case.
Mode ReadMode(int argc, char** argv) {
  if (argc == 1) return Mode::Service;
  // The length test comes first and an empty argument fails the character test, so both end as
  // Unknown before the word is looked at.
  if (argc > 2 || (argv[1][0] != '-' && argv[1][0] != '/')) return Mode::Unknown;
  // Only one leading character is skipped: "/DEBUG" gives Debug, but "--debug" leaves "-debug" and
  // is Unknown.
  const char* word = argv[1] + 1;
  if (strcasecmp(word, "install") == 0) return Mode::Install;
  if (strcasecmp(word, "remove") == 0) return Mode::Remove;
  if (strcasecmp(word, "debug") == 0) return Mode::Debug;
  return Mode::Unknown;
}

// Install and remove report the system's error code in their text; the
// program itself ends by the rule of every tool.
int ExitCodeOf(DWORD win32) { return win32 == 0 ? kExitDone : kExitFailed; }

}  // namespace

int EngineServiceMain(int argc, char** argv) {
  // Asking for help touches nothing: no state home, no registry, no service.
  if (argc > 1 && IsHelpSwitch(argv[1])) {
    PrintUsage(stdout);
    return kExitDone;
  }
  Mode mode = ReadMode(argc, argv);
  if (mode == Mode::Unknown) {
    // Names the argument at fault: "-debug now" reports "now", while "start" alone reports
    // "start".
    std::fprintf(stderr, "%s: unknown argument \"%s\"\n", "TQEngine", argv[argc > 2 && argv[1][0] == '-' ? 2 : 1]);
    PrintUsage(stderr);
    return kExitUsage;
  }
  // Runs before anything below creates files, so they all get the restricted mode.
  ShareStateWithAdministrators();
  // Before any thread starts, so every thread leaves these signals to the stopper.
  BlockStopSignals();
  SetEventOutput(tqhost::IsNtHost() ? EventOutput::EventLog : EventOutput::ConsoleFile);
  EngineOptions options;
  options.timings = ReadTimings();
  if (mode == Mode::Install) return ExitCodeOf(InstallService(ProgramPath()));
  if (mode == Mode::Remove) return ExitCodeOf(RemoveService());
  if (mode == Mode::Debug) {
    // With this set, status reports are only recorded and not sent, as no service manager stands
    // behind a console run.
    g_debug = true;
    SetEventOutput(EventOutput::Silent);
    std::printf("Debugging %s.\n", kServiceDisplayName);
    std::fflush(stdout);
    // The host is told it is the service build even here, so EngIsService answers the same as
    // under the service manager.
    CEngineHost host(true, options);
    g_host = &host;
    int rc;
    {
      // The inner scope ends the signal thread before g_host is cleared and the host destroyed,
      // because that thread calls into the host.
      CStopSignals stopper(host, true);
      rc = RunEngineInConsole(host, "Error Initializing RPC Server");
    }
    g_host = nullptr;
    return rc;
  }
  CEngineHost host(true, options);
  g_host = &host;
  // Declared after the host and therefore destroyed first, which joins the signal thread while the
  // host still exists.
  CStopSignals stopper(host, false);
  SERVICE_TABLE_ENTRYA table[] = {{const_cast<char*>(kServiceName), ServiceMain}, {nullptr, nullptr}};
  int rc = kExitDone;
  // Blocks until the service has stopped, with ServiceMain running on another thread. It fails
  // when the program was not started by the service manager.
  if (!StartServiceCtrlDispatcherA(table)) {
    ReportEngineEvent(kEventError, kCategoryError, kEvCtrlDispatcherFailed, "StartServiceCtrlDispatcher failed");
    std::fprintf(stderr, "StartServiceCtrlDispatcher failed: %s is run by the service manager (tqscm), or with "
                         "-debug in a console\n", kServiceDisplayName);
    rc = kExitFailed;
  }
  g_host = nullptr;
  return rc;
}

}  // namespace tqengine
