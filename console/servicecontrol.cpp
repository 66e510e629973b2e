// The engine service's control through the service manager of its machine.
#include "console/servicecontrol.h"

#include <thread>

#include "platform/service/service.h"

namespace hostconsole {

namespace {

// Opens a machine's service manager and the engine's service on it, makes one request, and turns
// the result into a state text, a state number or an error message. ControlEngineService and
// QueryEngineServiceStatus open their handles anew on each call and drop them on return. Apart
// from a failed open of the service in ControlEngineService, failures go through
// ReportServiceError, which must run right after the failing call because it reads the thread's
// last error. A state that was read goes to status_, a failure to error_, and OutcomeText prefers
// the first.
struct ErrorText {
  long code;
  const char* text;
};

// Searched in order; the first equal code wins.
constexpr ErrorText kErrorTexts[] = {
    {2, "Service file not found"},
    {5, "Access denied. The specified handle was not opened with SERVICE_START access"},
    {1065, "Service control database does not exist"},
    {87, "Invalid parameter specified"},
    {6, "The specified handle is invalid"},
    {123, "Specified service name is invalid"},
    {1060, "Service does not exist"},
    {3, "Path of service program not found. Please re-install the software or run INSTSRV command prompt utiliy"},
    {1056, "Service is already running"},
    {1055, "Service database is locked"},
    {1075, "Service depends on another service which has been delete"},
    {1068, "The service depends on another service that has failed to start"},
    {1058, "Service has been disabled"},
    {1072, "Service has been marked for deletion"},
    {1054, "A thread could not be created for the Service"},
    {1053, "Service did not respond to the start request in a timely fashion"},
    {1051, "Service cannot be stopped because other running services are dependent on it"},
    {1052, "The requested control cannot be accepted by the service"},
    {1061, "The requested control cannot be accepted by service is stopped, or pending stop/start"},
    {1062, "The service has not been started"},
    {1722, "The RPC server is unavailable on target machine"},
    {120, "Platform does not support this function"},
    {1069,
     "The service could not be logged on or specified account does not have Logon As service right. Use Control "
     "Panel Services program, click on Startup option for this service, and re-enter your login and password"},
    {0, ""},
};

// Used for any failure to open the service in ControlEngineService, whatever the last error was,
// and paired there with the fixed result 101.
constexpr const char* kLocateText =
    "Unable to locate Server Service. Please Make sure you have proper installation of Server on selected computer. "
    "You can also run INSTSRV utility to re-install the service.";

// Handles closed on every way out.
struct Handles {
  SC_HANDLE manager = nullptr;
  SC_HANDLE service = nullptr;
  ~Handles() {
    // The service handle came from the manager handle, so it is closed first. A null member was
    // not opened, as when OpenService fails after the manager was reached.
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
  }
};

// A null machine name means the local computer to OpenSCManager. Otherwise the pointer leads into
// the caller's string and is good only while that string lives unchanged.
const char* MachineArgument(const std::string& machine) { return machine.empty() ? nullptr : machine.c_str(); }

}  // namespace

std::string CEngineServiceControl::StatusTextOf(unsigned long state) {
  switch (state) {
    case SERVICE_STOPPED: return "Veltrane Service is stopped.\n";
    case SERVICE_START_PENDING: return "Veltrane Service is being started.\n";
    case SERVICE_STOP_PENDING: return "Veltrane Service is being stopped.\n";
    case SERVICE_RUNNING: return "Veltrane Service is running\n";
    case SERVICE_CONTINUE_PENDING: return "Veltrane Service is being resumed.\n";
    case SERVICE_PAUSE_PENDING: return "Veltrane Service is being paused.\n";
    case SERVICE_PAUSED: return "Veltrane Service is paused\n";
    default: return "Veltrane Service status is unknown.\n";
  }
}

// Linear search of the table: 1060 gives "Service does not exist", while a code without an entry,
// such as 1, falls through to "No message".
std::string CEngineServiceControl::ErrorTextOf(long code) {
  for (const ErrorText& e : kErrorTexts)
    if (e.code == code) return e.text;
  return "No message";
}

std::string CEngineServiceControl::OperationName(int operation) {
  switch (operation) {
    case kOpStart: return "Start Service";
    case kOpStop: return "Stop Service";
    case kOpPause: return "Pause Service";
    case kOpResume: return "Resume Service";
    case kOpQuery: return "Query Service";
    case kOpOpenManager: return "Open Service Control Manager";
    case kOpOpenService: return "Open Service";
    default: return "";
  }
}

long CEngineServiceControl::ReportServiceError(int operation) {
  // Read before anything else, since building the strings below may make calls that replace the
  // thread's last error. A start that fails with 1056 gives "Start Service failed, Error = 1056;
  // Service is already running" followed by the Event Viewer hint.
  const long code = static_cast<long>(GetLastError());
  error_.SetNativeErrorCode(code);
  error_.SetNativeErrorText(OperationName(operation) + " failed, Error = " + std::to_string(code) + "; " +
                            ErrorTextOf(code) +
                            ". Windows NT Event Viewer program (System and Application views) can provide further "
                            "details on the cause of this problem.\n");
  return code;
}

std::string CEngineServiceControl::OutcomeText() const {
  return status_.empty() ? error_.GetNativeErrorText() : status_;
}

long CEngineServiceControl::ControlEngineService(int operation, const std::string& machine) {
  // Only the five request operations pass. 100 and 101 exist to name the open steps in error
  // messages and are refused here with -1, before a handle is opened and with both texts left as
  // they were.
  if (operation < kOpStart || operation > kOpQuery) return -1;
  Handles h;
  h.manager = OpenSCManager(MachineArgument(machine), nullptr, SC_MANAGER_ALL_ACCESS);
  // The result is computed before h goes out of scope, so closing the handles cannot disturb the
  // last error that ReportServiceError reads.
  if (!h.manager) return ReportServiceError(kOpOpenManager);
  h.service = OpenService(h.manager, kEngineServiceName, SERVICE_ALL_ACCESS);
  if (!h.service) {
    error_.SetNativeErrorText(kLocateText);
    return 101;
  }
  SERVICE_STATUS status{};
  switch (operation) {
    case kOpStart: {
      if (!StartService(h.service, 0, nullptr)) return ReportServiceError(kOpStart);
      // The wait ends when the service runs or stops, or when the bound
      // passes; a service stuck in a pending state leaves its last state shown.
      const auto end = std::chrono::steady_clock::now() + bound_;
      for (;;) {
        if (!QueryServiceStatus(h.service, &status)) return ReportServiceError(kOpQuery);
        status_ = StatusTextOf(status.dwCurrentState);
        // Stopped also ends the wait with 0: the start request was accepted, and only the status
        // text tells a service that runs from one that ended again.
        if (status.dwCurrentState == SERVICE_RUNNING || status.dwCurrentState == SERVICE_STOPPED) return 0;
        // Gives up when another sleep would pass the end. With the defaults of 120 s and 1 s, a
        // look at 118.5 s sleeps once more, and one at 119.5 s stops, as 120.5 is past 120.
        if (std::chrono::steady_clock::now() + poll_ > end) {
          // No call failed here, so the timeout is set as the last error for ReportServiceError to
          // pick up. status_ keeps the pending text, which OutcomeText then prefers to the timeout
          // message.
          SetLastError(static_cast<DWORD>(ERROR_SERVICE_REQUEST_TIMEOUT));
          ReportServiceError(kOpStart);
          return ERROR_SERVICE_REQUEST_TIMEOUT;
        }
        std::this_thread::sleep_for(poll_);
      }
    }
    case kOpStop:
    case kOpPause:
    case kOpResume: {
      const DWORD control = operation == kOpStop    ? SERVICE_CONTROL_STOP
                            : operation == kOpPause ? SERVICE_CONTROL_PAUSE
                                                    : SERVICE_CONTROL_CONTINUE;
      // ControlService fills status itself, and there is no wait as for a start, so a stop can
      // succeed with the text that the service is being stopped.
      if (!ControlService(h.service, control, &status)) return ReportServiceError(operation);
      status_ = StatusTextOf(status.dwCurrentState);
      return 0;
    }
    // The range check above leaves only kOpQuery for this branch.
    default:
      if (!QueryServiceStatus(h.service, &status)) return ReportServiceError(kOpQuery);
      status_ = StatusTextOf(status.dwCurrentState);
      return 0;
  }
}

// Reports a failed open of the service under its own last error, such as 1060, where
// ControlEngineService gives a fixed text. It leaves status_ alone.
int CEngineServiceControl::QueryEngineServiceStatus(const std::string& machine) {
  Handles h;
  h.manager = OpenSCManager(MachineArgument(machine), nullptr, SC_MANAGER_ALL_ACCESS);
  if (!h.manager) {
    ReportServiceError(kOpOpenManager);
    return -1;
  }
  h.service = OpenService(h.manager, kEngineServiceName, SERVICE_ALL_ACCESS);
  if (!h.service) {
    ReportServiceError(kOpOpenService);
    return -1;
  }
  SERVICE_STATUS status{};
  if (!QueryServiceStatus(h.service, &status)) {
    ReportServiceError(kOpQuery);
    return -1;
  }
  // Start and continue pending count as running and pause pending as paused, but stop pending
  // falls to the default and reads as stopped, as does an unknown state.
  switch (status.dwCurrentState) {
    case SERVICE_START_PENDING:
    case SERVICE_RUNNING:
    case SERVICE_CONTINUE_PENDING: return kStateRunning;
    case SERVICE_PAUSE_PENDING:
    case SERVICE_PAUSED: return kStatePaused;
    default: return kStateStopped;
  }
}

}  // namespace hostconsole
