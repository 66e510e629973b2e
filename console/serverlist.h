// The registered servers: one REG_SZ value per engine under the console's
// key + "\Servers" (the value's name is the machine name, its data empty),
// read into entries, added and removed; and the text of a servers-tree item
// ("server : machine") with its split back into the machine name.
#pragma once
#include <string>
#include <vector>

namespace hostconsole {

inline constexpr const char* kServersSubkey = "Software\\Tormex Technology, Inc.\\Veltrane\\HostConsole\\Servers";

struct CServerEntry {
  std::string machineName;
  std::string serverName;
  int state = 1;
};

// The tree text of a server: "%s : %s" of server name and machine name.
std::string ServerItemText(const CServerEntry& entry);
// The machine a tree text names: the text before the last " : ". Names and
// addresses may hold colons themselves (an IPv6 address, for one), so the
// split is at the last separator, not the first colon. Empty when the text
// holds no " : ".
std::string MachineOfItemText(const std::string& text);

// What LoadServers met.
enum class LoadResult { Loaded, RegisteredThisComputer, RegistryUnreadable };

// Rebuilds the list from the registry; an empty or missing subkey is created
// and this computer's host name is registered as the only server.
LoadResult LoadServers(std::vector<CServerEntry>& servers);
// Writes a server's value; false (with nothing written) when the subkey does
// not open (subkeyMissing set) or the write fails.
bool RegisterServer(const std::string& machine, bool& subkeyMissing);
// Deletes the value of the name trimmed of blanks; false when the subkey
// does not open (subkeyMissing set) or no value of that name is there.
bool UnregisterServer(const std::string& machine, bool& subkeyMissing);
// Whether the name resolves to an address of the network.
bool ResolvesToHost(const std::string& machine);
// This computer's host name as the console registers it.
std::string LocalHostName();

}  // namespace hostconsole
