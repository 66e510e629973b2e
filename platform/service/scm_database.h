// The manager's service database: one registry key per service below
// HKEY_LOCAL_MACHINE "SYSTEM\CurrentControlSet\Services", and the checks a
// configuration must pass before it is written.
#pragma once
#include <string>
#include <vector>

#include "platform/service/service.h"

namespace tqscm {

struct ServiceConfig {
  std::string name;  // as created (the key's name)
  DWORD type = SERVICE_WIN32_OWN_PROCESS;
  DWORD start = SERVICE_DEMAND_START;
  DWORD errorControl = SERVICE_ERROR_NORMAL;
  std::string imagePath;
  std::string group;
  std::vector<std::string> dependencies;
  std::string objectName = "LocalSystem";
  std::string displayName;
  bool deleteFlag = false;
};

// Key names compare without regard to ASCII case; this is the form the
// manager keys its in-memory records by.
std::string Fold(const std::string& s);

// ERROR_SUCCESS or the code of the first check that fails:
// ERROR_INVALID_NAME for a name, ERROR_INVALID_PARAMETER for a number or an
// empty program, ERROR_INVALID_SERVICE_ACCOUNT for an account that is no user.
LONG CheckName(const std::string& name);
LONG CheckConfig(const ServiceConfig& c);

// The services below the Services key. A key without Type or ImagePath is
// not a service (other parts of the system keep keys there too).
bool Load(const std::string& name, ServiceConfig& out);
std::vector<ServiceConfig> LoadAll();

// Writes every value of the service (Type last, so a reader never sees half
// a service); ERROR_SUCCESS or the registry's code.
LONG Store(const ServiceConfig& c);
LONG MarkDeleted(const std::string& name);
LONG Remove(const std::string& name);

// ERROR_SUCCESS, ERROR_DUP_NAME when the name or display name of c is the
// name or display name of another service, or ERROR_CIRCULAR_DEPENDENCY when
// c's dependencies lead back to it.
LONG CheckAgainstOthers(const ServiceConfig& c);

}  // namespace tqscm
