// InstallTQService over the service control calls and the registry.
#include "engine/setup/svcsetup.h"

#include <strings.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/service/service.h"

namespace tqsetup {

// Maps an action word to service control calls that create, remove or extend one service, and
// answers with a Win32 code. InstallTQService hands its arguments to Run, which opens the manager
// once and passes that handle to Remove, Install or AddDependency. Each of these answers 0 or the
// code of the step that failed, and only the exported function turns a code into text. Service
// handles live in Handle, so an early return closes them. Codes without a text of their own, such
// as 1060, share the default one.
const char* ErrorText(LONG code) {
  switch (code) {
    case 5: return "The user logged on does not have access to create service";
    case 6: return "The handle to the specified service control manager database is invalid.";
    case 52: return "The display name already exists either as a service name or as another display name.";
    case 87: return "A parameter that was specified is invalid.";
    case 123: return "The specified service name is invalid";
    case 1057: return "The user account name specified in the lpServiceStartName parameter does not exist.";
    case 1059: return "A circular service dependency was specified";
    case 1073: return "This service already exists.";
    default: return "Internal Error.";
  }
}

}  // namespace tqsetup

namespace {

// The sizes the service's configuration and its new dependency list may take.
constexpr DWORD kConfigBufferBytes = 2048;
constexpr std::size_t kDependencyListBytes = 1024;

bool Is(const char* text, const char* word) { return text && strcasecmp(text, word) == 0; }

// To be called right after the failing call, before another one can replace the thread's last
// error. In a return statement the code is read before a Handle in scope closes, so the closing
// cannot change it. A last error of 0 becomes ERROR_INVALID_HANDLE, so a failure is not answered
// as success.
LONG LastError() {
  LONG e = static_cast<LONG>(GetLastError());
  return e != 0 ? e : ERROR_INVALID_HANDLE;
}

// Closes a handle at scope end.
struct Handle {
  SC_HANDLE h = nullptr;
  ~Handle() {
    if (h) CloseServiceHandle(h);
  }
};

// The service's handle is closed on return, so under "Both" none from here is still open when
// Install creates the same name.
LONG Remove(SC_HANDLE manager) {
  Handle service{OpenServiceA(manager, tqsetup::kServiceName, SERVICE_ALL_ACCESS)};
  if (!service.h) return LastError();
  return DeleteService(service.h) ? ERROR_SUCCESS : LastError();
}

// The service's command line: the program in quotes, so a folder with
// blanks stays one word. Quotes and percent signs would be read as the
// command line's own syntax, so a folder holding them is refused.
LONG ProgramCommandLine(const char* folder, std::string& out) {
  // An empty folder fails here too, as its first character is the closing zero and not a slash.
  if (!folder || folder[0] != '/' || std::strpbrk(folder, "\"%")) return ERROR_INVALID_PARAMETER;
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Exactly one slash stands between folder and program: "/opt/v//" gives "/opt/v/tqengine", while
  // the root keeps its own slash and gives "/tqengine".
  out = "\"" + path + (path == "/" ? "" : "/") + tqsetup::kProgramName + "\"";
  return ERROR_SUCCESS;
}

LONG Install(SC_HANDLE manager, const char* folder, const char* account, const char* password) {
  std::string commandLine;
  if (LONG e = ProgramCommandLine(folder, commandLine); e != ERROR_SUCCESS) return e;
  // Is answers false for a null pointer, so a null account or password is passed on as null, just
  // as the word "NULL" is.
  const char* startName = Is(account, "NULL") ? nullptr : account;
  const char* secret = Is(password, "NULL") ? nullptr : password;
  Handle service{CreateServiceA(manager, tqsetup::kServiceName, tqsetup::kDisplayName, SERVICE_ALL_ACCESS,
                                SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                commandLine.c_str(), nullptr, nullptr, nullptr, startName, secret)};
  return service.h ? ERROR_SUCCESS : LastError();
}

// The configuration call replaces the whole dependency list, so the present one is read, extended
// and written back. The registry value comes last: when that step fails, the dependency has
// already been added.
LONG AddDependency(SC_HANDLE manager, const char* dependency) {
  if (!dependency || !*dependency) return ERROR_INVALID_PARAMETER;
  Handle service{OpenServiceA(manager, tqsetup::kServiceName, SERVICE_ALL_ACCESS)};
  if (!service.h) return LastError();
  // Aligned for the record at its head.
  std::vector<std::max_align_t> buffer(kConfigBufferBytes / sizeof(std::max_align_t));
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
  DWORD needed = 0;
  if (!QueryServiceConfigA(service.h, config, kConfigBufferBytes, &needed)) return LastError();

  std::string list;  // names each ended by a zero, then the closing zero
  // Steps over each name and its zero until it meets the empty name that closes the list. "Alpha"
  // stored and "Beta" added give 6 + 5 + 1 = 12 bytes.
  for (const char* p = config->lpDependencies; p && *p; p += std::strlen(p) + 1) list.append(p).push_back('\0');
  list.append(dependency).push_back('\0');
  list.push_back('\0');
  // The size counts every zero, and the test comes before the change, so a refused list leaves the
  // old one in place.
  if (list.size() > kDependencyListBytes) return ERROR_INSUFFICIENT_BUFFER;
  if (!ChangeServiceConfigA(service.h, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, nullptr, nullptr,
                            nullptr, list.data(), nullptr, nullptr, nullptr))
    return LastError();

  std::string keyPath = std::string("System\\CurrentControlSet\\Services\\") + tqsetup::kServiceName;
  HKEY key = nullptr;
  if (LONG e = RegOpenKeyEx(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_ALL_ACCESS, &key); e != ERROR_SUCCESS)
    return e;
  static const char kStartup[] = "/W50";
  // sizeof includes the closing zero, so five bytes are stored.
  LONG e = RegSetValueEx(key, "StartupParameters", 0, REG_SZ, reinterpret_cast<const BYTE*>(kStartup),
                         sizeof kStartup);
  RegCloseKey(key);
  return e;
}

LONG Run(const char* action, const char* folderOrService, const char* account, const char* password) {
  bool remove = Is(action, "Remove"), install = Is(action, "Install"), both = Is(action, "Both");
  bool addDependency = Is(action, "AddDependency");
  // Answered before the manager is opened, so an unknown or null action gives 0 even where no
  // manager can be reached.
  if (!remove && !install && !both && !addDependency) return ERROR_SUCCESS;

  Handle manager{OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
  if (!manager.h) return LastError();
  if (remove || both) {
    LONG e = Remove(manager.h);
    // For "Both" a service that does not exist counts as removed; a plain "Remove" still reports
    // it.
    if (both && e == ERROR_SERVICE_DOES_NOT_EXIST) e = ERROR_SUCCESS;
    if (remove || e != ERROR_SUCCESS) return e;
  }
  if (install || both) return Install(manager.h, folderOrService, account, password);
  return AddDependency(manager.h, folderOrService);
}

}  // namespace

extern "C" LONG InstallTQService(const char* action, const char* folderOrService, const char* account,
                                 const char* password, char* errorBuffer, unsigned bufferLength) {
  LONG result;
  try {
    result = Run(action, folderOrService, account, password);
  } catch (const std::bad_alloc&) {
    // An exception must not leave a function with C linkage, whose callers may be unable to catch
    // it. This code gets the default text.
    result = -1;
  }
  std::size_t length = bufferLength & 0xFFFFu;
  if (result != ERROR_SUCCESS && errorBuffer && length > 0) {
    // The length is at least 1 here, so the subtraction cannot wrap and the zero has room: a
    // length of 5 gives "This".
    std::size_t n = std::min(std::strlen(tqsetup::ErrorText(result)), length - 1);
    std::memcpy(errorBuffer, tqsetup::ErrorText(result), n);
    errorBuffer[n] = '\0';
  }
  return result;
}
