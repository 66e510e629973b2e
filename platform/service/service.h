// Service control: Win32-shaped calls of the client (open the manager,
// create, open, delete, start, control, query status and configuration,
// change the configuration, close) and of a service program (the control
// dispatcher, the control handler, status reports).
//
// The manager is the program tqscm. It keeps the service database in the
// registry under HKEY_LOCAL_MACHINE "SYSTEM\CurrentControlSet\Services\<name>"
// (Type, Start, ErrorControl, ImagePath, DisplayName, ObjectName,
// DependOnService, Group, DeleteFlag), starts a service's program as its
// child and relays controls to it. Clients reach it over the Unix-domain
// socket TQ_HOME/scm/tqscm.sock; a service program reaches it over the socket
// it inherits at start. A remote transport can be placed behind the client
// calls (see tqsvc::SetRemoteTransportFactory).
//
// The calls behave as Win32's do for the uses the system makes of them:
// - Every call that answers a handle or a flag sets the calling thread's last
//   error (GetLastError) when it fails. A handle that is not open (or was
//   closed) answers ERROR_INVALID_HANDLE, never a crash.
// - A handle carries the access it was opened with; a call without the right
//   answers ERROR_ACCESS_DENIED. Generic rights map as Win32 maps them.
// - Service names are compared without regard to ASCII case. A name is 1 to
//   256 bytes without '/' or '\'; a display name defaults to the name and is
//   unique among names and display names (ERROR_DUP_NAME otherwise, the code
//   the installation library's texts expect).
// - DeleteService marks the service; it disappears when it is stopped and the
//   last handle on it is closed. Until then, opening it still works, and
//   starting, changing, deleting again or creating one of the same name answer
//   ERROR_SERVICE_MARKED_FOR_DELETE.
// - ImagePath is a command line of an absolute program path and arguments:
//   blanks separate words, double quotes group them, %NAME% is replaced by the
//   environment variable of that name. It is run directly (never through a
//   shell), in TQ_HOME, with standard input from /dev/null.
// - StartService returns once the program has connected its dispatcher and
//   the service's main function was started (ERROR_SERVICE_REQUEST_TIMEOUT
//   when that takes longer than the manager's pipe timeout, ERROR_PROCESS_ABORTED
//   when the program ends first). Dependencies (DependOnService) are started
//   first; a dependency that is not installed answers
//   ERROR_SERVICE_DEPENDENCY_DELETED, one that fails ERROR_SERVICE_DEPENDENCY_FAIL.
// - ControlService returns when the service's handler has returned, with the
//   status the service reported last. A program that ends without reporting
//   SERVICE_STOPPED leaves the service stopped with ERROR_PROCESS_ABORTED.
// - A service account (ObjectName) other than "LocalSystem" or the manager's
//   own user is refused at start (ERROR_SERVICE_LOGON_FAILED); an account that
//   is no user of this computer is refused at create (ERROR_INVALID_SERVICE_ACCOUNT).
//   Passwords are accepted and never stored: the manager needs none to start
//   a program.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/wintypes.h"

using SC_HANDLE = struct TQScHandle*;
using SERVICE_STATUS_HANDLE = struct TQServiceStatusHandle*;

// Error codes of the service calls (the values of winerror.h) beyond the
// general ones of wintypes.h.
inline constexpr LONG ERROR_DUP_NAME = 52;
inline constexpr LONG ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr LONG ERROR_DEPENDENT_SERVICES_RUNNING = 1051;
inline constexpr LONG ERROR_INVALID_SERVICE_CONTROL = 1052;
inline constexpr LONG ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
inline constexpr LONG ERROR_SERVICE_NO_THREAD = 1054;
inline constexpr LONG ERROR_SERVICE_DATABASE_LOCKED = 1055;
inline constexpr LONG ERROR_SERVICE_ALREADY_RUNNING = 1056;
inline constexpr LONG ERROR_INVALID_SERVICE_ACCOUNT = 1057;
inline constexpr LONG ERROR_SERVICE_DISABLED = 1058;
inline constexpr LONG ERROR_CIRCULAR_DEPENDENCY = 1059;
inline constexpr LONG ERROR_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr LONG ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
inline constexpr LONG ERROR_SERVICE_NOT_ACTIVE = 1062;
inline constexpr LONG ERROR_FAILED_SERVICE_CONTROLLER_CONNECT = 1063;
inline constexpr LONG ERROR_DATABASE_DOES_NOT_EXIST = 1065;
inline constexpr LONG ERROR_PROCESS_ABORTED = 1067;
inline constexpr LONG ERROR_SERVICE_DEPENDENCY_FAIL = 1068;
inline constexpr LONG ERROR_SERVICE_LOGON_FAILED = 1069;
inline constexpr LONG ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
inline constexpr LONG ERROR_SERVICE_EXISTS = 1073;
inline constexpr LONG ERROR_SERVICE_DEPENDENCY_DELETED = 1075;
inline constexpr LONG ERROR_SERVICE_NOT_IN_EXE = 1083;
inline constexpr LONG ERROR_SHUTDOWN_IN_PROGRESS = 1115;

// Standard and generic access rights.
inline constexpr DWORD DELETE = 0x00010000;
inline constexpr DWORD READ_CONTROL = 0x00020000;
inline constexpr DWORD WRITE_DAC = 0x00040000;
inline constexpr DWORD WRITE_OWNER = 0x00080000;
inline constexpr DWORD STANDARD_RIGHTS_REQUIRED = 0x000F0000;
inline constexpr DWORD GENERIC_ALL = 0x10000000;
inline constexpr DWORD GENERIC_EXECUTE = 0x20000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD GENERIC_READ = 0x80000000;

// Access rights of the manager.
inline constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
inline constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
inline constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
inline constexpr DWORD SC_MANAGER_LOCK = 0x0008;
inline constexpr DWORD SC_MANAGER_QUERY_LOCK_STATUS = 0x0010;
inline constexpr DWORD SC_MANAGER_MODIFY_BOOT_CONFIG = 0x0020;
inline constexpr DWORD SC_MANAGER_ALL_ACCESS = 0x000F003F;

// Access rights of a service.
inline constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
inline constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
inline constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
inline constexpr DWORD SERVICE_ENUMERATE_DEPENDENTS = 0x0008;
inline constexpr DWORD SERVICE_START = 0x0010;
inline constexpr DWORD SERVICE_STOP = 0x0020;
inline constexpr DWORD SERVICE_PAUSE_CONTINUE = 0x0040;
inline constexpr DWORD SERVICE_INTERROGATE = 0x0080;
inline constexpr DWORD SERVICE_USER_DEFINED_CONTROL = 0x0100;
inline constexpr DWORD SERVICE_ALL_ACCESS = 0x000F01FF;

// Service types, start types and error controls.
inline constexpr DWORD SERVICE_KERNEL_DRIVER = 0x00000001;
inline constexpr DWORD SERVICE_FILE_SYSTEM_DRIVER = 0x00000002;
inline constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x00000010;
inline constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x00000020;
inline constexpr DWORD SERVICE_INTERACTIVE_PROCESS = 0x00000100;
inline constexpr DWORD SERVICE_BOOT_START = 0;
inline constexpr DWORD SERVICE_SYSTEM_START = 1;
inline constexpr DWORD SERVICE_AUTO_START = 2;
inline constexpr DWORD SERVICE_DEMAND_START = 3;
inline constexpr DWORD SERVICE_DISABLED = 4;
inline constexpr DWORD SERVICE_ERROR_IGNORE = 0;
inline constexpr DWORD SERVICE_ERROR_NORMAL = 1;
inline constexpr DWORD SERVICE_ERROR_SEVERE = 2;
inline constexpr DWORD SERVICE_ERROR_CRITICAL = 3;
// ChangeServiceConfig: leave this number as it is.
inline constexpr DWORD SERVICE_NO_CHANGE = 0xFFFFFFFF;

// Service states.
inline constexpr DWORD SERVICE_STOPPED = 1;
inline constexpr DWORD SERVICE_START_PENDING = 2;
inline constexpr DWORD SERVICE_STOP_PENDING = 3;
inline constexpr DWORD SERVICE_RUNNING = 4;
inline constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
inline constexpr DWORD SERVICE_PAUSE_PENDING = 6;
inline constexpr DWORD SERVICE_PAUSED = 7;

// Controls, and the bits of the controls a service accepts.
inline constexpr DWORD SERVICE_CONTROL_STOP = 1;
inline constexpr DWORD SERVICE_CONTROL_PAUSE = 2;
inline constexpr DWORD SERVICE_CONTROL_CONTINUE = 3;
inline constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
inline constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 5;
inline constexpr DWORD SERVICE_ACCEPT_STOP = 0x0001;
inline constexpr DWORD SERVICE_ACCEPT_PAUSE_CONTINUE = 0x0002;
inline constexpr DWORD SERVICE_ACCEPT_SHUTDOWN = 0x0004;

// The one database name the manager knows ("ServicesActive").
inline constexpr const char* SERVICES_ACTIVE_DATABASE = "ServicesActive";

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};
using LPSERVICE_STATUS = SERVICE_STATUS*;

// The configuration as QueryServiceConfig leaves it: the record, then its
// texts in the same buffer. lpDependencies is a list of zero-terminated names
// ended by an empty one.
struct QUERY_SERVICE_CONFIGA {
  DWORD dwServiceType;
  DWORD dwStartType;
  DWORD dwErrorControl;
  LPSTR lpBinaryPathName;
  LPSTR lpLoadOrderGroup;
  DWORD dwTagId;
  LPSTR lpDependencies;
  LPSTR lpServiceStartName;
  LPSTR lpDisplayName;
};
using LPQUERY_SERVICE_CONFIGA = QUERY_SERVICE_CONFIGA*;
using QUERY_SERVICE_CONFIG = QUERY_SERVICE_CONFIGA;
using LPQUERY_SERVICE_CONFIG = QUERY_SERVICE_CONFIGA*;

using LPSERVICE_MAIN_FUNCTIONA = void (*)(DWORD dwNumServicesArgs, LPSTR* lpServiceArgVectors);
using LPSERVICE_MAIN_FUNCTION = LPSERVICE_MAIN_FUNCTIONA;
using LPHANDLER_FUNCTION = void (*)(DWORD dwControl);

// A dispatcher table ends with an entry whose two members are NULL.
struct SERVICE_TABLE_ENTRYA {
  LPSTR lpServiceName;
  LPSERVICE_MAIN_FUNCTIONA lpServiceProc;
};
using SERVICE_TABLE_ENTRY = SERVICE_TABLE_ENTRYA;

// --- Client calls ---------------------------------------------------------

// lpMachineName NULL, empty, ".", "localhost" or this computer's name (with or
// without a leading "\\") is this computer; another name goes to the remote
// transport, or fails with RPC_S_SERVER_UNAVAILABLE (1722) when none is set.
// lpDatabaseName NULL or "ServicesActive", else ERROR_DATABASE_DOES_NOT_EXIST.
// A manager that does not answer: 1722; a caller that is not root or a member
// of the administrators group: ERROR_ACCESS_DENIED.
SC_HANDLE OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName, DWORD dwDesiredAccess);
// lpdwTagId must be NULL (there are no load-order tags), lpDependencies a
// list of names ended by an empty one (or NULL), lpServiceStartName NULL for
// "LocalSystem".
SC_HANDLE CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName, DWORD dwDesiredAccess,
                         DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl, LPCSTR lpBinaryPathName,
                         LPCSTR lpLoadOrderGroup, LPDWORD lpdwTagId, LPCSTR lpDependencies,
                         LPCSTR lpServiceStartName, LPCSTR lpPassword);
SC_HANDLE OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess);
bool DeleteService(SC_HANDLE hService);
// The arguments reach the service's main function after the service name.
bool StartServiceA(SC_HANDLE hService, DWORD dwNumServiceArgs, LPCSTR* lpServiceArgVectors);
bool ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus);
bool QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus);
// ERROR_INSUFFICIENT_BUFFER with the size needed in *pcbBytesNeeded when
// cbBufSize is too small (lpServiceConfig may then be NULL).
bool QueryServiceConfigA(SC_HANDLE hService, LPQUERY_SERVICE_CONFIGA lpServiceConfig, DWORD cbBufSize,
                         LPDWORD pcbBytesNeeded);
// SERVICE_NO_CHANGE and NULL leave a member as it is.
bool ChangeServiceConfigA(SC_HANDLE hService, DWORD dwServiceType, DWORD dwStartType, DWORD dwErrorControl,
                          LPCSTR lpBinaryPathName, LPCSTR lpLoadOrderGroup, LPDWORD lpdwTagId,
                          LPCSTR lpDependencies, LPCSTR lpServiceStartName, LPCSTR lpPassword,
                          LPCSTR lpDisplayName);
// Closes a manager or service handle. Service handles stay usable after their
// manager's handle was closed.
bool CloseServiceHandle(SC_HANDLE hSCObject);

// --- Service program calls ------------------------------------------------

// Connects to the manager that started this program and serves controls
// until every service of the table has reported SERVICE_STOPPED and its main
// function has returned. A program the manager did not start fails with
// ERROR_FAILED_SERVICE_CONTROLLER_CONNECT.
bool StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* lpServiceStartTable);
// Valid inside a service's main function; the handler is called on the
// dispatcher's thread, one control at a time.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR lpServiceName, LPHANDLER_FUNCTION lpHandlerProc);
// Returns once the manager has taken the report. A state outside 1 to 7
// answers ERROR_INVALID_DATA.
bool SetServiceStatus(SERVICE_STATUS_HANDLE hServiceStatus, LPSERVICE_STATUS lpServiceStatus);

// The names without the A, as Win32's headers map them.
inline SC_HANDLE OpenSCManager(LPCSTR m, LPCSTR d, DWORD a) { return OpenSCManagerA(m, d, a); }
inline SC_HANDLE CreateService(SC_HANDLE h, LPCSTR n, LPCSTR dn, DWORD a, DWORD t, DWORD s, DWORD e, LPCSTR b,
                               LPCSTR g, LPDWORD tag, LPCSTR dep, LPCSTR acc, LPCSTR pw) {
  return CreateServiceA(h, n, dn, a, t, s, e, b, g, tag, dep, acc, pw);
}
inline SC_HANDLE OpenService(SC_HANDLE h, LPCSTR n, DWORD a) { return OpenServiceA(h, n, a); }
inline bool StartService(SC_HANDLE h, DWORD n, LPCSTR* v) { return StartServiceA(h, n, v); }
inline bool QueryServiceConfig(SC_HANDLE h, LPQUERY_SERVICE_CONFIGA c, DWORD n, LPDWORD need) {
  return QueryServiceConfigA(h, c, n, need);
}
inline bool ChangeServiceConfig(SC_HANDLE h, DWORD t, DWORD s, DWORD e, LPCSTR b, LPCSTR g, LPDWORD tag, LPCSTR dep,
                                LPCSTR acc, LPCSTR pw, LPCSTR dn) {
  return ChangeServiceConfigA(h, t, s, e, b, g, tag, dep, acc, pw, dn);
}
inline bool StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRYA* t) { return StartServiceCtrlDispatcherA(t); }
inline SERVICE_STATUS_HANDLE RegisterServiceCtrlHandler(LPCSTR n, LPHANDLER_FUNCTION f) {
  return RegisterServiceCtrlHandlerA(n, f);
}

namespace tqsvc {

// The code OpenSCManager answers when no manager can be reached (the RPC run
// time's "server unavailable").
inline constexpr LONG kServerUnavailable = 1722;

// Where the service database lives (under HKEY_LOCAL_MACHINE), and the
// manager's own settings:
//   AdministratorsGroup  REG_SZ     group whose members may use the manager ("veltrane-admins")
//   AllowRoot            REG_DWORD  1: root may use it whatever its groups (1)
//   ServicesPipeTimeout  REG_DWORD  ms a program has to connect, a handler to return (30000)
inline constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
inline constexpr const char* kSettingsKey = "SYSTEM\\CurrentControlSet\\Control\\ServiceControl";

// TQ_HOME/scm/tqscm.sock.
std::string ManagerSocketPath();

// The environment variables through which the manager hands a started
// program its end of the control socket and its service name.
inline constexpr const char* kControlFdVariable = "TQ_SERVICE_CONTROL_FD";
inline constexpr const char* kServiceNameVariable = "TQ_SERVICE_NAME";

// How client calls reach a manager: one request in, one reply out, both
// opaque bytes of the manager's protocol. The local transport is the manager's
// socket; a remote one (authenticated RPC to another computer's manager) is
// plugged in with SetRemoteTransportFactory. Exchange answers ERROR_SUCCESS
// or the code the client call is to fail with.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual LONG Exchange(const std::string& request, std::string& reply) = 0;
};

// Makes a transport to the manager of machine, or answers nullptr with the
// failure's code in error.
using TransportFactory = std::function<std::unique_ptr<Transport>(const std::string& machine, LONG& error)>;
void SetRemoteTransportFactory(TransportFactory factory);

// True when machine names this computer (see OpenSCManagerA).
bool IsLocalMachine(const char* machine);

}  // namespace tqsvc
