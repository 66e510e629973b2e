// The endpoint mapper: which endpoint serves an interface on this computer.
//
// Servers with dynamic endpoints record them in a small registry under
// TQ_HOME/rpc/epmap (one file per interface, major version and protocol
// sequence, naming the endpoint, the minor version and the serving process).
// Local clients read it directly; network clients ask the mapper service, an
// interface of its own served over TCP on the endpoint_mapper_port setting
// and authenticated like every other call, which answers from the same
// registry.
#pragma once
#include <string>

#include "platform/rpc/rpcinterface.h"
#include "platform/rpc/rpcsocket.h"
#include "platform/rpc/tqrpcstatus.h"

namespace tqrpc {

RPC_STATUS RegisterEndpoint(const RpcInterfaceId& id, Protseq p, const std::string& endpoint);
// Removes the entry only when it still names this endpoint and this process.
RPC_STATUS UnregisterEndpoint(const RpcInterfaceId& id, Protseq p, const std::string& endpoint);
// EPT_S_NOT_REGISTERED when no live server of a compatible version recorded one.
RPC_STATUS LookupEndpoint(const RpcInterfaceId& id, Protseq p, std::string& endpoint);

// The mapper service's interface: operation 0 maps (interface uuid text,
// major, minor, protocol sequence) to (status, endpoint).
RpcInterfaceId EndpointMapperId();
RpcInterface EndpointMapperInterface();

// True for names that mean this computer: "", "localhost", loopback
// addresses and this computer's own name.
bool IsLocalComputer(const std::string& name);

}  // namespace tqrpc
