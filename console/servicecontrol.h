// The engine's service on a machine through that machine's service manager:
// start (waiting, within a bound, until it runs or stops), stop, pause,
// resume and query, with the outcome as one status text or an error text.
//
// This computer's manager is tqscm. Another computer's manager is reached
// only through a remote transport of the service calls; none ships, so for
// another machine every operation fails with 1722 and the text "The RPC
// server is unavailable on target machine".
#pragma once
#include <chrono>
#include <functional>
#include <string>

#include "foundation/ctqutils/tqobject.h"

namespace hostconsole {

inline constexpr const char* kEngineServiceName = "VeltraneEngine";

enum ServiceOperation { kOpStart = 1, kOpStop = 2, kOpPause = 3, kOpResume = 4, kOpQuery = 5,
                        kOpOpenManager = 100, kOpOpenService = 101 };

// The console's reading of a service state.
enum EngineServiceState { kStateRunning = 1, kStateStopped = 2, kStatePaused = 3 };

class CEngineServiceControl {
 public:
  // How long a start waits for the service to leave its pending states,
  // and how often it looks.
  static constexpr std::chrono::milliseconds kStartWaitBound{120000};
  static constexpr std::chrono::milliseconds kStartPollInterval{1000};

  // 0 on success; the Windows error code of the failing step (its message
  // in the error record); 101 when the service cannot be opened; -1 for an
  // operation outside 1 to 5. A start that is still pending when the bound
  // passes answers ERROR_SERVICE_REQUEST_TIMEOUT with the last state read
  // as the status text.
  long ControlEngineService(int operation, const std::string& machine);
  // kStateRunning, kStateStopped, kStatePaused, or -1 (message in the record).
  int QueryEngineServiceStatus(const std::string& machine);
  // Stores the calling thread's last error and its message; answers the code.
  long ReportServiceError(int operation);

  const std::string& StatusText() const { return status_; }
  CTQErrorInfo& Error() { return error_; }
  // The status text when there is one, else the error text.
  std::string OutcomeText() const;

  // The start wait's bound and poll interval (tests shorten them), and the
  // sleep between polls (tests replace it).
  void SetStartWait(std::chrono::milliseconds bound, std::chrono::milliseconds poll) {
    bound_ = bound;
    poll_ = poll;
  }

  static std::string StatusTextOf(unsigned long state);
  static std::string ErrorTextOf(long code);
  static std::string OperationName(int operation);

 private:
  std::string status_;
  CTQErrorInfo error_;
  std::chrono::milliseconds bound_ = kStartWaitBound;
  std::chrono::milliseconds poll_ = kStartPollInterval;
};

}  // namespace hostconsole
