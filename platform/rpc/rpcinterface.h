// Interfaces as the run time sees them: an identifier and version, and a
// table of operations, each a handler that reads its request and writes its
// reply.
//
// A server declares an interface compactly:
//   RpcInterface iface{id, {
//     {"Ping", [](Reader& in, Writer& out, const CallContext&) { ... }},
//     ...}};
// The operation number is the handler's place in the table. A handler that
// reads past its request or finds a bound broken throws RpcMarshalError (the
// Reader does so itself); the caller then gets RPC_X_BAD_STUB_DATA.
#pragma once
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rpc/rpcwire.h"

namespace tqrpc {

struct RpcUuid {
  std::array<std::uint8_t, 16> bytes{};
  // "185b1f60-0bf8-11d0-8475-0020aff3065b" (either letter case).
  static std::optional<RpcUuid> Parse(std::string_view text);
  std::string ToString() const;  // lower case
  bool operator==(const RpcUuid&) const = default;
};

struct RpcInterfaceId {
  RpcUuid uuid;
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
};

// Who is calling: filled by the run time after the caller was authenticated.
struct CallContext {
  std::string protseq;
  // Local callers: the peer's socket credentials.
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
  pid_t pid = 0;
  // Network callers: the address and the subject of the verified certificate.
  std::string peerAddress;
  std::string peerSubject;
};

using RpcHandler = std::function<void(Reader& in, Writer& out, const CallContext& caller)>;

struct RpcOperation {
  std::string name;
  RpcHandler handler;
};

struct RpcInterface {
  RpcInterfaceId id;
  std::vector<RpcOperation> operations;
};

}  // namespace tqrpc
