// The client side: string bindings, binding handles and calls.
//
// A string binding reads "[object-uuid@]protseq:network-address[endpoint,options]".
// Without an endpoint the binding is partial: its first call asks the
// endpoint mapper of the named computer for the endpoint that serves the
// called interface, so a client names only a computer.
// Each call runs on a connection of its own, so one binding may be used by
// several threads at once.
#pragma once
#include <string>
#include <string_view>

#include "platform/rpc/rpcinterface.h"
#include "platform/rpc/rpcmarshal.h"
#include "platform/rpc/tqrpcstatus.h"

struct RpcBindingData;
using RPC_BINDING_HANDLE = RpcBindingData*;

// The credentials a client presents over the network: those in
// credentialDir (ca.pem, client.pem, client.key), or the installation's when
// it is empty.
struct RpcAuthIdentity {
  std::string credentialDir;
};

RPC_STATUS RpcStringBindingCompose(std::string_view objUuid, std::string_view protseq, std::string_view networkAddr,
                                   std::string_view endpoint, std::string_view options, std::string* stringBinding);
RPC_STATUS RpcStringBindingParse(std::string_view stringBinding, std::string* objUuid, std::string* protseq,
                                 std::string* networkAddr, std::string* endpoint, std::string* options);
RPC_STATUS RpcStringFree(std::string* s);

// RPC_S_PROTSEQ_NOT_SUPPORTED for protocol sequences other than ncalrpc,
// ncacn_np and ncacn_ip_tcp.
RPC_STATUS RpcBindingFromStringBinding(std::string_view stringBinding, RPC_BINDING_HANDLE* binding);

// Asks for authenticated calls: authnSvc RPC_C_AUTHN_WINNT or
// RPC_C_AUTHN_DEFAULT; identity null for the installation's credentials.
// Local calls are authenticated by the caller's own process credentials in
// any case; network calls present the client certificate only once this was
// called.
RPC_STATUS RpcBindingSetAuthInfo(RPC_BINDING_HANDLE binding, std::string_view serverPrincipal, unsigned authnLevel,
                                 unsigned authnSvc, const RpcAuthIdentity* identity, unsigned authzSvc);

// Frees the handle and sets it to null.
RPC_STATUS RpcBindingFree(RPC_BINDING_HANDLE* binding);

namespace tqrpc {

// One call: the request payload to operation opnum of the interface, the
// reply payload back. The status is RPC_S_OK or the reason the call did not
// complete: RPC_S_SERVER_UNAVAILABLE (nothing answers), RPC_S_ACCESS_DENIED
// (the server refused the caller, or the server could not be verified),
// EPT_S_NOT_REGISTERED, RPC_S_UNKNOWN_IF, RPC_S_PROCNUM_OUT_OF_RANGE,
// RPC_X_BAD_STUB_DATA, RPC_S_CALL_FAILED, RPC_S_PROTOCOL_ERROR.
RPC_STATUS RpcCall(RPC_BINDING_HANDLE binding, const RpcInterfaceId& id, TQULong opnum, const Bytes& request,
                   Bytes& reply);

// A call with its arguments written by put(Writer&) and its results read by
// get(Reader&); a reply that does not match what get reads gives
// RPC_X_BAD_STUB_DATA.
template <class Put, class Get>
RPC_STATUS Call(RPC_BINDING_HANDLE binding, const RpcInterfaceId& id, TQULong opnum, Put put, Get get) {
  Writer w;
  try {
    put(w);
  } catch (const RpcMarshalError&) {
    return RPC_X_BAD_STUB_DATA;
  }
  Bytes reply;
  RPC_STATUS st = RpcCall(binding, id, opnum, w.Data(), reply);
  if (st != RPC_S_OK) return st;
  try {
    Reader r(reply);
    get(r);
    r.End();
  } catch (const RpcMarshalError&) {
    return RPC_X_BAD_STUB_DATA;
  }
  return RPC_S_OK;
}

}  // namespace tqrpc
