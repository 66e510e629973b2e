// The RPC run time in one include: status codes, bindings and calls on the
// client side, endpoints, interfaces and listening on the server side, and
// the typed marshalling with which operations are declared.
//
// A server, as an engine starts one:
//   RpcServerUseProtseq("ncalrpc", 20);  // and "ncacn_ip_tcp", "ncacn_np"
//   RpcServerRegisterIf(iface);          // iface: RpcInterface with its operation table
//   RpcServerInqBindings(&bindings);  RpcEpRegister(iface.id, bindings);
//   RpcServerRegisterAuthInfo("", RPC_C_AUTHN_WINNT);
//   RpcServerListen(20, RPC_C_LISTEN_MAX_CALLS_DEFAULT, true);
//   ... RpcMgmtStopServerListening();  RpcMgmtWaitServerListen();  RpcEpUnregister(iface.id, bindings);
// A client:
//   RpcStringBindingCompose(uuid, "ncacn_ip_tcp", "host", "", "", &s);
//   RpcBindingFromStringBinding(s, &h);
//   RpcBindingSetAuthInfo(h, "", RPC_C_AUTHN_LEVEL_CONNECT, RPC_C_AUTHN_WINNT, nullptr, 0);
//   tqrpc::Call(h, iface.id, opnum, put, get);  RpcBindingFree(&h);
#pragma once
#include "platform/rpc/rpcbinding.h"
#include "platform/rpc/rpcinterface.h"
#include "platform/rpc/rpclog.h"
#include "platform/rpc/rpcmarshal.h"
#include "platform/rpc/rpcserver.h"
#include "platform/rpc/tqrpcstatus.h"
