// Endpoint registry files and the mapper service's one operation.
#include "platform/rpc/rpcepmap.h"

#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/rpc/rpcsettings.h"

namespace tqrpc {
namespace {

// Keeps endpoint records as small text files and answers look-ups from them. RegisterEndpoint
// writes three lines, endpoint, minor version and process id, and ReadEntry parses them in that
// order for both look-up and removal. The Map operation decodes a network request and hands it to
// LookupEndpoint, so both routes share one set of rules. EntryPath names the file for them all; if
// the directory cannot be created, the later open fails instead.
std::string EntryPath(const RpcInterfaceId& id, Protseq p) {
  std::string dir = RpcDir() + "/epmap";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir + "/" + id.uuid.ToString() + "-v" + std::to_string(id.major) + "-" + ProtseqName(p);
}

struct Entry {
  std::string endpoint;
  unsigned minor = 0;
  long pid = 0;
};

// False for a missing file, fewer than three lines, a number that does not parse or an empty
// endpoint; e may then be partly filled.
bool ReadEntry(const std::string& path, Entry& e) {
  std::ifstream in(path);
  std::string minor, pid;
  if (!std::getline(in, e.endpoint) || !std::getline(in, minor) || !std::getline(in, pid)) return false;
  try {
    e.minor = static_cast<unsigned>(std::stoul(minor));
    e.pid = std::stol(pid);
  } catch (const std::exception&) {
    return false;
  }
  return !e.endpoint.empty();
}

// Signal 0 only tests for existence, and EPERM means the process exists but belongs to someone
// else. Zero and negative ids are excluded because kill takes them as process groups.
bool ProcessLives(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace

RPC_STATUS RegisterEndpoint(const RpcInterfaceId& id, Protseq p, const std::string& endpoint) {
  // A newline would shift the minor version and process id to the wrong lines.
  if (endpoint.empty() || endpoint.find('\n') != std::string::npos) return RPC_S_INVALID_ENDPOINT_FORMAT;
  std::string path = EntryPath(id, p);
  std::string tmp = path + "." + std::to_string(::getpid()) + ".new";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << endpoint << "\n" << id.minor << "\n" << ::getpid() << "\n";
    if (!out.flush()) return RPC_S_OUT_OF_RESOURCES;
  }
  std::error_code ec;
  // Renaming within one directory replaces the old entry in one step, so readers never see a
  // half-written file.
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return RPC_S_OUT_OF_RESOURCES;
  }
  return RPC_S_OK;
}

RPC_STATUS UnregisterEndpoint(const RpcInterfaceId& id, Protseq p, const std::string& endpoint) {
  std::string path = EntryPath(id, p);
  Entry e;
  if (!ReadEntry(path, e) || e.endpoint != endpoint || e.pid != ::getpid()) return EPT_S_NOT_REGISTERED;
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return RPC_S_OK;
}

RPC_STATUS LookupEndpoint(const RpcInterfaceId& id, Protseq p, std::string& endpoint) {
  Entry e;
  // The server's minor version must be at least the client's: a server at 2 serves a client asking
  // for 1, not 3.
  if (!ReadEntry(EntryPath(id, p), e) || e.minor < id.minor || !ProcessLives(e.pid)) return EPT_S_NOT_REGISTERED;
  endpoint = e.endpoint;
  return RPC_S_OK;
}

RpcInterfaceId EndpointMapperId() {
  return {*RpcUuid::Parse("6a3e1d0c-52b7-4f08-9d2e-7c41b8f05a93"), 1, 0};
}

RpcInterface EndpointMapperInterface() {
  RpcInterface iface{EndpointMapperId(), {}};
  iface.operations.push_back({"Map", [](Reader& in, Writer& out, const CallContext&) {
    std::string uuid = in.GetString(64);
    auto major = static_cast<std::uint16_t>(in.GetShort());
    auto minor = static_cast<std::uint16_t>(in.GetShort());
    std::string protseq = in.GetString(32);
    in.End();
    auto parsed = RpcUuid::Parse(uuid);
    Protseq p;
    std::string endpoint;
    RPC_STATUS st = RPC_S_INVALID_STRING_UUID;
    if (parsed && ProtseqFromName(protseq, p)) st = LookupEndpoint({*parsed, major, minor}, p, endpoint);
    else if (parsed) st = RPC_S_PROTSEQ_NOT_SUPPORTED;
    // The status travels inside the reply, and an empty string fills the endpoint's place on
    // failure, so the client can read both values either way.
    out.PutLong(st).PutString(st == RPC_S_OK ? endpoint : "");
  }});
  return iface;
}

bool IsLocalComputer(const std::string& name) {
  if (name.empty() || strcasecmp(name.c_str(), "localhost") == 0 || name == "::1" ||
      name.rfind("127.", 0) == 0)
    return true;
  char host[256] = {};
  // Leaves the last byte zero, since a truncated host name may come back unterminated.
  if (::gethostname(host, sizeof host - 1) != 0) return false;
  std::string own = host;
  // "pc1.lan" also matches as "pc1"; without a dot both forms are the same.
  std::string shortName = own.substr(0, own.find('.'));
  return strcasecmp(name.c_str(), own.c_str()) == 0 || strcasecmp(name.c_str(), shortName.c_str()) == 0;
}

}  // namespace tqrpc
