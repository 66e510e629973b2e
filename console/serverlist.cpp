// The registered servers in the registry, and the tree text's split.
#include "console/serverlist.h"

#include <netdb.h>
#include <unistd.h>

#include "platform/host/host.h"
#include "platform/registry/registry.h"

namespace hostconsole {

// Keeps the list of registered servers as value names under one registry subkey and converts
// between entries and tree texts. LoadServers gives each entry the same string as server name and
// machine name, and MachineOfItemText relies on this: it returns the left part of the text, so
// "::1 : ::1" yields "::1". Registering and unregistering touch only the registry, so a caller has
// to load again to see the change.
std::string ServerItemText(const CServerEntry& entry) { return entry.serverName + " : " + entry.machineName; }

std::string MachineOfItemText(const std::string& text) {
  std::size_t at = text.rfind(" : ");
  if (at == std::string::npos) return {};
  return text.substr(0, at);
}

std::string LocalHostName() {
  std::string name = tqhost::HostName();
  if (name.size() > 128) name.resize(128);
  return name;
}

LoadResult LoadServers(std::vector<CServerEntry>& servers) {
  HKEY key = nullptr;
  // The subkey is created only when it can't be opened. If both fail, the caller's list is left as
  // it was, since it is cleared only afterwards.
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kServersSubkey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    DWORD disposition = 0;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, kServersSubkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                       &disposition) != ERROR_SUCCESS)
      return LoadResult::RegistryUnreadable;
  }
  servers.clear();
  LONG rc = ERROR_SUCCESS;
  for (DWORD index = 0;; ++index) {
    char name[256] = {};
    // RegEnumValue overwrites both lengths, so they are set anew in each round. One byte is held
    // back to keep the name terminated.
    DWORD nameLength = sizeof name - 1;
    BYTE data[256] = {};
    DWORD dataLength = sizeof data - 1;
    DWORD type = 0;
    rc = RegEnumValue(key, index, name, &nameLength, nullptr, &type, data, &dataLength);
    if (rc != ERROR_SUCCESS) break;
    servers.push_back(CServerEntry{name, name, 1});
  }
  LoadResult result = LoadResult::Loaded;
  if (rc != ERROR_NO_MORE_ITEMS || servers.empty()) {
    const std::string host = LocalHostName();
    if (RegSetValueEx(key, host.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 0) == ERROR_SUCCESS)
      servers.push_back(CServerEntry{host, host, 1});
    result = LoadResult::RegisteredThisComputer;
  }
  RegCloseKey(key);
  return result;
}

bool RegisterServer(const std::string& machine, bool& subkeyMissing) {
  subkeyMissing = false;
  HKEY key = nullptr;
  // Unlike LoadServers, this does not create the subkey. Registering a name twice leaves one
  // value, because the write replaces it.
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kServersSubkey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    subkeyMissing = true;
    return false;
  }
  bool ok = RegSetValueEx(key, machine.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 0) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

bool UnregisterServer(const std::string& machine, bool& subkeyMissing) {
  subkeyMissing = false;
  std::size_t first = machine.find_first_not_of(' ');
  std::size_t last = machine.find_last_not_of(' ');
  // Only spaces are trimmed: "  host " gives first 2 and last 5, so substr(2, 4) is "host". The
  // npos test is needed because substr would throw for a name made of blanks.
  const std::string name = first == std::string::npos ? "" : machine.substr(first, last - first + 1);
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kServersSubkey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    subkeyMissing = true;
    return false;
  }
  bool ok = RegDeleteValue(key, name.c_str()) == ERROR_SUCCESS;
  RegCloseKey(key);
  return ok;
}

bool ResolvesToHost(const std::string& machine) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // Accepts IPv4 or IPv6 and makes no connection, so a true result says nothing about an engine
  // running there.
  if (getaddrinfo(machine.c_str(), nullptr, &hints, &found) != 0) return false;
  freeaddrinfo(found);
  return true;
}

}  // namespace hostconsole
