// The system's texts of the Win32 codes the platform's layers answer (the
// service calls, the registry, the RPC run time), as FormatMessage gives them
// from the system.
#include <cstdio>
#include <map>

#include "platform/host/host.h"

namespace tqhost {

// Looks a numeric Win32 code up in one fixed table and answers its English text, or an empty
// string when the table lacks the code. ErrorTextWithCode builds on that lookup, adding the code
// in hexadecimal and passing an empty answer on, so a caller of either can test for emptiness to
// detect an unknown code. The table is built on the first call and never changed afterwards; as
// C++ makes that first initialisation thread-safe, threads may call both functions without a lock.
std::string SystemErrorText(unsigned long code) {
  // The map orders itself by code, so the order of the rows has no effect on lookup. Each code
  // should appear once, because a repeated key is ignored and its first text kept. The values
  // point to string literals, which live as long as the program.
  static const std::map<unsigned long, const char*> kTexts = {
      {0, "The operation completed successfully."},
      {2, "The system cannot find the file specified."},
      {3, "The system cannot find the path specified."},
      {5, "Access is denied."},
      {6, "The handle is invalid."},
      {8, "Not enough storage is available to process this command."},
      {13, "The data is invalid."},
      {14, "Not enough storage is available to complete this operation."},
      {29, "The system cannot write to the specified device."},
      {30, "The system cannot read from the specified device."},
      {50, "The request is not supported."},
      {52, "You were not connected because a duplicate name exists on the network."},
      {87, "The parameter is incorrect."},
      {120, "This function is not supported on this system."},
      {122, "The data area passed to a system call is too small."},
      {123, "The filename, directory name, or volume label syntax is incorrect."},
      {161, "The specified path is invalid."},
      {183, "Cannot create a file when that file already exists."},
      {234, "More data is available."},
      {259, "No more data is available."},
      {1009, "The configuration registry database is corrupt."},
      {1010, "The configuration registry key is invalid."},
      {1011, "The configuration registry key could not be opened."},
      {1012, "The configuration registry key could not be read."},
      {1013, "The configuration registry key could not be written."},
      {1016, "An I/O operation initiated by the registry failed unrecoverably."},
      {1018, "Illegal operation attempted on a registry key that has been marked for deletion."},
      {1051, "A stop control has been sent to a service that other running services are dependent on."},
      {1052, "The requested control is not valid for this service."},
      {1053, "The service did not respond to the start or control request in a timely fashion."},
      {1054, "A thread could not be created for the service."},
      {1055, "The service database is locked."},
      {1056, "An instance of the service is already running."},
      {1057, "The account name is invalid or does not exist, or the password is invalid for the account name specified."},
      {1058, "The service cannot be started, either because it is disabled or because it has no enabled devices associated with it."},
      {1059, "Circular service dependency was specified."},
      {1060, "The specified service does not exist as an installed service."},
      {1061, "The service cannot accept control messages at this time."},
      {1062, "The service has not been started."},
      {1063, "The service process could not connect to the service controller."},
      {1065, "The database specified does not exist."},
      {1066, "The service has returned a service-specific error code."},
      {1067, "The process terminated unexpectedly."},
      {1068, "The dependency service or group failed to start."},
      {1069, "The service did not start due to a logon failure."},
      {1072, "The specified service has been marked for deletion."},
      {1073, "The specified service already exists."},
      {1075, "The dependency service does not exist or has been marked for deletion."},
      {1083, "The executable program that this service is configured to run in does not implement the service."},
      {1115, "A system shutdown is in progress."},
      {1210, "The format of the specified computer name is invalid."},
      {1722, "The RPC server is unavailable."},
  };
  auto it = kTexts.find(code);
  // find is used rather than operator[], which would not compile on a const map and would
  // otherwise add a null text for an unknown code. Code 0 has a row of its own, so success yields
  // a text and is never mistaken for an unknown code.
  return it == kTexts.end() ? std::string() : it->second;
}

// For example, 5 gives "Access is denied. (0x5)" and 1722 gives "The RPC server is unavailable.
// (0x6ba)".
std::string ErrorTextWithCode(unsigned long code) {
  std::string text = SystemErrorText(code);
  // Stops here so that an unknown code stays empty instead of becoming a bare number in brackets.
  if (text.empty()) return text;
  // Large enough for a 64-bit unsigned long: four characters before the digits, sixteen digits,
  // the bracket and the terminator make 22.
  char hex[24];
  std::snprintf(hex, sizeof hex, " (0x%lx)", code);
  return text + hex;
}

}  // namespace tqhost
