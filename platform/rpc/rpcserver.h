// The server side: endpoints, registered interfaces, call threads and the
// authentication of every caller.
//
// Every call is authenticated before any server routine runs:
//  - local callers (ncalrpc, ncacn_np) by the peer credentials of their
//    socket: root (when allow_root is set) or a member of the installation's
//    administrators group (admin_group);
//  - network callers (ncacn_ip_tcp) by mutual TLS 1.3 with the installation's
//    credentials.
// A refused caller gets RPC_S_ACCESS_DENIED (locally) or a failed handshake
// (over TCP), and the refusal is reported through RpcLog.
//
// ncadg_ip_udp is not offered: datagrams carry no connection to hold a
// verified TLS session or peer credentials, so calls over it could not be
// authenticated like the others; RpcServerUseProtseq answers
// RPC_S_PROTSEQ_NOT_SUPPORTED for it.
#pragma once
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/rpc/rpcinterface.h"
#include "platform/rpc/rpcsettings.h"
#include "platform/rpc/rpcsocket.h"
#include "platform/rpc/rpctls.h"
#include "platform/rpc/tqrpcstatus.h"

namespace tqrpc {

// Call threads started by Listen, whatever smaller number it is given.
inline constexpr unsigned kMinCallThreads = 20;

class RpcServer {
 public:
  RpcServer();
  explicit RpcServer(const Settings& settings);
  ~RpcServer();  // stops listening and waits for calls in flight
  RpcServer(const RpcServer&) = delete;
  RpcServer& operator=(const RpcServer&) = delete;

  // A dynamic endpoint (a new socket name, or a free TCP port).
  RPC_STATUS UseProtseq(std::string_view protseq, unsigned maxCalls);
  // A named endpoint: a socket name ("\pipe\name" for ncacn_np) or a TCP port.
  RPC_STATUS UseProtseqEp(std::string_view protseq, unsigned maxCalls, std::string_view endpoint);
  RPC_STATUS RegisterIf(const RpcInterface& iface);
  RPC_STATUS UnregisterIf(const RpcInterfaceId& id);
  // "protseq:address[endpoint]" of every endpoint in use.
  RPC_STATUS InqBindings(std::vector<std::string>& bindings) const;
  // Loads the network credentials (credentialDir empty: the installation's).
  RPC_STATUS RegisterAuthInfo(std::string_view principal, unsigned authnSvc, const std::string& credentialDir = "");
  RPC_STATUS Listen(unsigned minThreads, unsigned maxCalls, bool dontWait);
  // Stops taking calls; calls already accepted still run and reply.
  RPC_STATUS StopListening();
  // Waits until listening has stopped and every call has replied. Not to be
  // called from a server routine.
  RPC_STATUS WaitListen();

  // Who may call locally (from the settings unless changed here).
  void SetLocalCallers(bool allowRoot, const std::string& adminGroup);

  // Reads one request frame from ch and answers it on ch as a call of the
  // given, already authenticated caller: what a connection does once its
  // caller was checked. The frame fuzzer drives the server through it.
  void ServeFrame(Channel& ch, const CallContext& caller);

 private:
  struct Endpoint {
    Protseq protseq;
    std::string endpoint;
    std::string path;  // socket file of a local endpoint
    int fd = -1;
  };
  struct Pending {
    int fd;
    Protseq protseq;
  };

  RPC_STATUS AddEndpoint(Protseq p, std::string endpoint, unsigned maxCalls);
  void AcceptLoop();
  void WorkerLoop();
  void Serve(int fd, Protseq p);
  bool LocalCallerAllowed(uid_t uid, gid_t gid, std::string& why) const;
  RPC_STATUS Dispatch(const struct Request& req, const CallContext& caller, Writer& out);
  void CloseEndpoints();

  Settings settings_;
  mutable std::mutex mutex_;  // endpoints, queue, state, local policy
  std::condition_variable queueCv_;
  std::vector<Endpoint> endpoints_;
  std::deque<Pending> queue_;
  unsigned maxCalls_ = RPC_C_LISTEN_MAX_CALLS_DEFAULT;
  bool listening_ = false;
  bool stopping_ = false;
  bool acceptDone_ = false;
  int wake_[2] = {-1, -1};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  std::mutex waitMutex_;  // one waiter joins the threads

  mutable std::shared_mutex ifMutex_;
  std::vector<RpcInterface> interfaces_;

  TlsContext tls_;  // guarded by mutex_ while set up; read-only while listening
  std::string tlsError_;
};

// The process's own server, used by the functions below.
RpcServer& ProcessRpcServer();

}  // namespace tqrpc

// The process-wide calls of the run time, over ProcessRpcServer().
RPC_STATUS RpcServerUseProtseq(std::string_view protseq, unsigned maxCalls, void* securityDescriptor = nullptr);
RPC_STATUS RpcServerUseProtseqEp(std::string_view protseq, unsigned maxCalls, std::string_view endpoint,
                                 void* securityDescriptor = nullptr);
RPC_STATUS RpcServerRegisterIf(const tqrpc::RpcInterface& iface);
RPC_STATUS RpcServerUnregisterIf(const tqrpc::RpcInterfaceId& id);
RPC_STATUS RpcServerInqBindings(std::vector<std::string>* bindings);
RPC_STATUS RpcServerRegisterAuthInfo(std::string_view principal, unsigned authnSvc);
RPC_STATUS RpcServerListen(unsigned minCallThreads, unsigned maxCalls, bool dontWait);
RPC_STATUS RpcMgmtStopServerListening();
RPC_STATUS RpcMgmtWaitServerListen();

// Records each binding's endpoint with this computer's endpoint mapper under
// the interface; RpcEpUnregister removes them again.
RPC_STATUS RpcEpRegister(const tqrpc::RpcInterfaceId& id, const std::vector<std::string>& bindings);
RPC_STATUS RpcEpUnregister(const tqrpc::RpcInterfaceId& id, const std::vector<std::string>& bindings);

namespace tqrpc {
// Serves the endpoint mapper on server over TCP at the endpoint_mapper_port
// setting (or port, when not 0); the host then calls Listen.
RPC_STATUS ServeEndpointMapper(RpcServer& server, int port = 0);
}  // namespace tqrpc
