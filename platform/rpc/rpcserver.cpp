// Server endpoints, the accept loop, call threads, caller authentication and dispatch.
#include "platform/rpc/rpcserver.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/rpc/rpcbinding.h"
#include "platform/rpc/rpcepmap.h"
#include "platform/rpc/rpcframe.h"
#include "platform/rpc/rpclog.h"

namespace tqrpc {
namespace {

// Runs an RPC server: one accept thread polls the listening sockets and queues connections, and a
// pool of call threads takes them off, checks the caller, reads one request, dispatches it to a
// registered handler and writes one reply. Endpoints, queue, state flags and local policy are
// shared under mutex_, while the interface table has its own reader-writer lock so that dispatch
// does not contend with accepting. Endpoints must exist before Listen, and a pipe wakes the accept
// thread when an endpoint is added or a stop is requested. Stopping runs in order: the acceptor
// takes in pending connections, closes the endpoints and sets acceptDone_, then the call threads
// empty the queue and end. The free functions at the end forward to one process-wide server.
std::string OwnHostName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return "localhost";
  return host;
}

// A group given by name or by number.
std::optional<gid_t> GroupId(const std::string& name) {
  if (name.empty()) return std::nullopt;
  // At most nine digits keeps the value within a 32-bit gid and stoul from throwing. Such a name
  // is taken as a number without a lookup, so "1000" means gid 1000 even if a group bears that
  // name; ten digits or more are looked up as a name.
  if (name.size() <= 9 && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return static_cast<gid_t>(std::stoul(name));
  std::vector<char> buf(16384);
  struct group g {};
  struct group* found = nullptr;
  if (getgrnam_r(name.c_str(), &g, buf.data(), buf.size(), &found) != 0 || !found) return std::nullopt;
  return found->gr_gid;
}

// Tests the cheapest evidence first: the gid the caller presented, then the account's primary
// group, then its full group list. A uid without an account can pass only by the first test.
bool UserInGroup(uid_t uid, gid_t primary, gid_t wanted) {
  if (primary == wanted) return true;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return false;
  if (found->pw_gid == wanted) return true;
  int n = 64;
  std::vector<gid_t> groups(n);
  // A negative result means the list did not fit and n now holds the size needed, hence one retry
  // with a larger buffer. On success n is the number of groups found, so the list is trimmed to it
  // before the search; otherwise unused zero entries would match gid 0.
  if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &n) < 0) {
    groups.resize(n);
    if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &n) < 0) return false;
  }
  groups.resize(n);
  return std::find(groups.begin(), groups.end(), wanted) != groups.end();
}

// Reads what a refused peer still sends, within a bound, so closing the
// socket delivers our refusal instead of resetting the connection.
void Drain(int fd) {
  ::shutdown(fd, SHUT_WR);
  SetReadTimeout(fd, 2);
  char buf[4096];
  // Sixteen reads of 4096 bytes cap the drain at 64 KiB, and each waits only for the timeout set
  // above, so a refused peer cannot hold a call thread indefinitely.
  for (int i = 0; i < 16; ++i) {
    ssize_t got = ::recv(fd, buf, sizeof buf, 0);
    if (got <= 0) break;
  }
}

}  // namespace

RpcServer::RpcServer() : RpcServer(LoadSettings()) {}
RpcServer::RpcServer(const Settings& settings) : settings_(settings) {}

// The order matters: the threads must be joined before the members they use go away. The last call
// covers a server that never listened, whose endpoints no accept thread has closed; after a normal
// stop it finds the list empty.
RpcServer::~RpcServer() {
  StopListening();
  WaitListen();
  CloseEndpoints();
}

// Takes effect with the next local caller checked, even while listening, because
// LocalCallerAllowed copies the policy afresh for each one.
void RpcServer::SetLocalCallers(bool allowRoot, const std::string& adminGroup) {
  std::lock_guard lock(mutex_);
  settings_.allowRoot = allowRoot;
  settings_.adminGroup = adminGroup;
}

RPC_STATUS RpcServer::UseProtseq(std::string_view protseq, unsigned maxCalls) {
  Protseq p;
  if (!ProtseqFromName(std::string(protseq), p)) return RPC_S_PROTSEQ_NOT_SUPPORTED;
  {
    std::lock_guard lock(mutex_);
    // Any endpoint of the sequence counts, including one made by UseProtseqEp, and the call then
    // succeeds without adding another.
    for (const Endpoint& e : endpoints_)
      if (e.protseq == p) return RPC_S_OK;  // one dynamic endpoint per protocol sequence
  }
  return AddEndpoint(p, "", maxCalls);
}

RPC_STATUS RpcServer::UseProtseqEp(std::string_view protseq, unsigned maxCalls, std::string_view endpoint) {
  Protseq p;
  if (!ProtseqFromName(std::string(protseq), p)) return RPC_S_PROTSEQ_NOT_SUPPORTED;
  // AddEndpoint takes an empty name as a request for a dynamic endpoint, so it must not get
  // through from here.
  if (endpoint.empty()) return RPC_S_INVALID_ENDPOINT_FORMAT;
  return AddEndpoint(p, std::string(endpoint), maxCalls);
}

// Creates the listening socket before taking mutex_, and publishes the endpoint only once it is
// complete. An empty endpoint asks for a free TCP port or a new local name.
RPC_STATUS RpcServer::AddEndpoint(Protseq p, std::string endpoint, unsigned) {
  IgnoreBrokenPipes();
  Endpoint e{p, endpoint, "", -1};
  std::string err;
  if (p == Protseq::Tcp) {
    int port = 0;
    if (!endpoint.empty()) {
      try {
        size_t used = 0;
        port = std::stoi(endpoint, &used);
        // used catches trailing text: "135x" parses as 135 but uses 3 of 4 characters. An explicit
        // 0 is refused because port 0 stands for "any free port" below.
        if (used != endpoint.size() || port < 1 || port > 65535) return RPC_S_INVALID_ENDPOINT_FORMAT;
      } catch (const std::exception&) {
        return RPC_S_INVALID_ENDPOINT_FORMAT;
      }
    }
    int bound = 0;
    e.fd = ListenTcp(settings_.tcpAddress, port, bound, err);
    // Records the port actually bound, so InqBindings can report a dynamic endpoint by its real
    // number.
    e.endpoint = std::to_string(bound);
  } else {
    if (e.endpoint.empty()) e.endpoint = NewLocalEndpoint(p);
    e.path = LocalEndpointPath(p, e.endpoint);
    if (e.path.empty()) return RPC_S_INVALID_ENDPOINT_FORMAT;
    e.fd = ListenUnix(e.path, err);
  }
  if (e.fd < 0) {
    RpcLog(std::string("cannot create an endpoint for ") + ProtseqName(p) + ": " + err);
    return RPC_S_CANT_CREATE_ENDPOINT;
  }
  ::fcntl(e.fd, F_SETFL, ::fcntl(e.fd, F_GETFL) | O_NONBLOCK);
  std::lock_guard lock(mutex_);
  endpoints_.push_back(e);
  // The accept loop polls a snapshot of the endpoints; without this byte it would not notice the
  // new one until something else woke it.
  if (listening_ && wake_[1] >= 0) (void)!::write(wake_[1], "e", 1);
  return RPC_S_OK;
}

RPC_STATUS RpcServer::RegisterIf(const RpcInterface& iface) {
  std::unique_lock lock(ifMutex_);
  // The minor version is left out of the comparison: with 1.0 registered, 1.3 of the same uuid is
  // refused, while 2.0 can stand beside it.
  for (const RpcInterface& i : interfaces_)
    if (i.id.uuid == iface.id.uuid && i.id.major == iface.id.major) return RPC_S_ALREADY_REGISTERED;
  interfaces_.push_back(iface);
  return RPC_S_OK;
}

// Matches by uuid and major version, as RegisterIf does. A call already dispatched runs on, since
// Dispatch works on its own copy of the handler.
RPC_STATUS RpcServer::UnregisterIf(const RpcInterfaceId& id) {
  std::unique_lock lock(ifMutex_);
  auto it = std::find_if(interfaces_.begin(), interfaces_.end(), [&](const RpcInterface& i) {
    return i.id.uuid == id.uuid && i.id.major == id.major;
  });
  if (it == interfaces_.end()) return RPC_S_UNKNOWN_IF;
  interfaces_.erase(it);
  return RPC_S_OK;
}

RPC_STATUS RpcServer::InqBindings(std::vector<std::string>& bindings) const {
  bindings.clear();
  std::string host = OwnHostName();
  std::lock_guard lock(mutex_);
  for (const Endpoint& e : endpoints_) {
    std::string addr = host;
    if (e.protseq == Protseq::Tcp && settings_.tcpAddress != "0.0.0.0") addr = settings_.tcpAddress;
    std::string s;
    RpcStringBindingCompose("", ProtseqName(e.protseq), addr, e.endpoint, "", &s);
    bindings.push_back(s);
  }
  return bindings.empty() ? RPC_S_NO_BINDINGS : RPC_S_OK;
}

RPC_STATUS RpcServer::RegisterAuthInfo(std::string_view, unsigned authnSvc, const std::string& credentialDir) {
  if (authnSvc != RPC_C_AUTHN_WINNT && authnSvc != RPC_C_AUTHN_DEFAULT) return RPC_S_UNKNOWN_AUTHN_SERVICE;
  std::string dir = credentialDir.empty() ? CredentialDir() : credentialDir;
  std::string err;
  TlsContext ctx = MakeServerContext(CredentialFiles::In(dir), err);
  std::lock_guard lock(mutex_);
  // Call threads read tls_ without a lock, so it must not be replaced while they run. The context
  // is built before the lock is taken, which keeps file reading out of it.
  if (listening_) return RPC_S_ALREADY_LISTENING;
  bool usesTcp = std::any_of(endpoints_.begin(), endpoints_.end(), [](const Endpoint& e) { return e.protseq == Protseq::Tcp; });
  if (!ctx) {
    tlsError_ = err;
    RpcLog("network callers cannot be authenticated: " + err);
    // Missing credentials are an error only if a TCP endpoint already exists; a purely local
    // server goes on without them. A context loaded earlier stays in place.
    return usesTcp ? RPC_S_INVALID_AUTH_IDENTITY : RPC_S_OK;
  }
  tls_ = std::move(ctx);
  tlsError_.clear();
  return RPC_S_OK;
}

RPC_STATUS RpcServer::Listen(unsigned minThreads, unsigned maxCalls, bool dontWait) {
  {
    std::lock_guard lock(mutex_);
    if (listening_) return RPC_S_ALREADY_LISTENING;
    if (endpoints_.empty()) return RPC_S_NO_PROTSEQS;
    bool usesTcp = std::any_of(endpoints_.begin(), endpoints_.end(), [](const Endpoint& e) { return e.protseq == Protseq::Tcp; });
    // Falls back to the installation's credentials when RegisterAuthInfo loaded none. Failure does
    // not stop Listen: local callers are still served, and Serve turns each TCP caller away with
    // tlsError_ as the reason.
    if (usesTcp && !tls_) {
      std::string err;
      tls_ = MakeServerContext(CredentialFiles::In(CredentialDir()), err);
      if (!tls_) {
        tlsError_ = err;
        RpcLog("network callers will be refused: " + err);
      }
    }
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return RPC_S_OUT_OF_RESOURCES;
    // Bounds the connections waiting in queue_, not the calls running. Zero is raised to 1, as
    // otherwise every connection would be refused.
    maxCalls_ = std::max(1u, maxCalls);
    stopping_ = false;
    acceptDone_ = false;
    listening_ = true;
    // A request for 4 threads starts 20, one for 32 starts 32. The new threads block on mutex_
    // until this block ends, so they see the state fully set.
    unsigned threads = std::max(minThreads, kMinCallThreads);
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { WorkerLoop(); });
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  return dontWait ? RPC_S_OK : WaitListen();
}

RPC_STATUS RpcServer::StopListening() {
  std::lock_guard lock(mutex_);
  // Repeating a stop in progress succeeds; only a server that is not listening reports an error.
  if (!listening_ || stopping_) return listening_ ? RPC_S_OK : RPC_S_NOT_LISTENING;
  stopping_ = true;
  (void)!::write(wake_[1], "s", 1);
  queueCv_.notify_all();
  return RPC_S_OK;
}

RPC_STATUS RpcServer::WaitListen() {
  // A second waiter blocks here until the first has joined the threads, then finds listening_
  // false and returns RPC_S_NOT_LISTENING.
  std::lock_guard wait(waitMutex_);
  {
    std::lock_guard lock(mutex_);
    if (!listening_) return RPC_S_NOT_LISTENING;
  }
  // Joined without mutex_, which the accept and call threads need in order to finish.
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  std::lock_guard lock(mutex_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  wake_[0] = wake_[1] = -1;
  // Cleared only after all threads have ended, so Listen cannot start a second set beside the
  // first. The accept loop emptied endpoints_, so listening again needs new endpoints.
  listening_ = false;
  stopping_ = false;
  return RPC_S_OK;
}

void RpcServer::CloseEndpoints() {
  std::lock_guard lock(mutex_);
  for (Endpoint& e : endpoints_) {
    if (e.fd >= 0) ::close(e.fd);
    // Removes the socket file, which closing the descriptor leaves behind. TCP endpoints have no
    // path.
    if (!e.path.empty()) ::unlink(e.path.c_str());
  }
  endpoints_.clear();
}

void RpcServer::AcceptLoop() {
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Protseq> kinds;
    bool stop;
    {
      std::lock_guard lock(mutex_);
      stop = stopping_;
      // The wake pipe takes slot 0, so fds[i] belongs to kinds[i - 1] throughout this pass.
      fds.push_back({wake_[0], POLLIN, 0});
      for (const Endpoint& e : endpoints_) {
        fds.push_back({e.fd, POLLIN, 0});
        kinds.push_back(e.protseq);
      }
    }
    if (stop) break;
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    if (fds[0].revents) {
      char buf[64];
      // Empties the pipe so the next poll does not return at once. The loop ends because the pipe
      // is non-blocking.
      while (::read(wake_[0], buf, sizeof buf) > 0) {
      }
    }
    // When stopping, the connections already made are still taken in: their
    // callers are in flight.
    {
      std::lock_guard lock(mutex_);
      stop = stopping_;
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if (!fds[i].revents && !stop) continue;
      // Accepts until none is waiting, which relies on AddEndpoint having made the listening
      // sockets non-blocking; a blocking one would hang the loop here, above all when stopping,
      // where sockets without an event are tried too.
      for (;;) {
        int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) break;
        std::lock_guard lock(mutex_);
        if (queue_.size() >= maxCalls_) {
          ::close(fd);
          RpcLog("call refused: too many calls waiting");
          continue;
        }
        queue_.push_back({fd, kinds[i - 1]});
        queueCv_.notify_one();
      }
    }
    if (stop) break;
  }
  // Must run without mutex_ held, since CloseEndpoints takes it. acceptDone_ follows once nothing
  // more can be queued.
  CloseEndpoints();
  std::lock_guard lock(mutex_);
  acceptDone_ = true;
  queueCv_.notify_all();
}

void RpcServer::WorkerLoop() {
  for (;;) {
    Pending p;
    {
      std::unique_lock lock(mutex_);
      // Stopping ends a worker only once the acceptor has handed over the
      // last connection it took in, so every caller in flight is served.
      queueCv_.wait(lock, [&] { return !queue_.empty() || acceptDone_; });
      // An empty queue here means acceptDone_ was set. While connections remain they are served
      // first, even after a stop.
      if (queue_.empty()) return;
      p = queue_.front();
      queue_.pop_front();
    }
    Serve(p.fd, p.protseq);
  }
}

// Copies the policy so that the account lookups, which may be slow, run without mutex_. why is
// written only on refusal.
bool RpcServer::LocalCallerAllowed(uid_t uid, gid_t gid, std::string& why) const {
  bool allowRoot;
  std::string group;
  {
    std::lock_guard lock(mutex_);
    allowRoot = settings_.allowRoot;
    group = settings_.adminGroup;
  }
  // Comes before the group lookup, so root gets in even when the administrators group does not
  // exist.
  if (allowRoot && uid == 0) return true;
  auto wanted = GroupId(group);
  if (!wanted) {
    why = "the administrators group \"" + group + "\" does not exist";
    return false;
  }
  if (UserInGroup(uid, gid, *wanted)) return true;
  why = std::string(allowRoot ? "not root and " : "") + "not in the administrators group \"" + group + "\"";
  return false;
}

// Handles one connection from caller check to reply; a connection carries a single call. The
// request is read only after the caller has been accepted, except to deliver a local refusal.
void RpcServer::Serve(int fd, Protseq p) {
  SetReadTimeout(fd, settings_.readTimeoutSeconds);
  CallContext caller;
  caller.protseq = ProtseqName(p);
  std::unique_ptr<Channel> ch;
  if (p == Protseq::Tcp) {
    caller.peerAddress = PeerAddress(fd);
    if (!tls_) {
      RpcLog("refused network caller " + caller.peerAddress + ": no server credentials (" + tlsError_ + ")");
      Drain(fd);
      ::close(fd);
      return;
    }
    auto tls = std::make_unique<TlsChannel>(tls_.get(), fd, true);
    if (!tls->Ready()) {
      RpcLog("refused network caller " + caller.peerAddress + " on ncacn_ip_tcp: " + tls->Error());
      Drain(fd);
      return;  // the channel closes the socket
    }
    caller.peerSubject = tls->PeerSubject();
    ch = std::move(tls);
  } else {
    auto sock = std::make_unique<SocketChannel>(fd);
    std::string why = "peer credentials unavailable";
    bool known = PeerCredentials(fd, caller.uid, caller.gid, caller.pid);
    if (!known || !LocalCallerAllowed(caller.uid, caller.gid, why)) {
      RpcLog("refused local caller uid " + std::to_string(caller.uid) + " gid " + std::to_string(caller.gid) +
             " pid " + std::to_string(caller.pid) + " on " + caller.protseq + ": " + why);
      Request ignored;
      // The request is read although its content and result are ignored, so that a caller which
      // sends before it reads can finish and then receive the denial.
      ReadRequest(*sock, settings_.maxMessageBytes, ignored);
      WriteReply(*sock, RPC_S_ACCESS_DENIED, {});
      return;
    }
    ch = std::move(sock);
  }
  Request req;
  FrameResult fr = ReadRequest(*ch, settings_.maxMessageBytes, req);
  if (fr != FrameResult::Ok) {
    // Closed also covers a body that broke off midway; no reply is tried then. Every other failure
    // is answered with a protocol error.
    if (fr != FrameResult::Closed) {
      RpcLog(std::string("refused a ") + (fr == FrameResult::TooLarge ? "oversized" : "malformed") +
             " request on " + caller.protseq);
      WriteReply(*ch, RPC_S_PROTOCOL_ERROR, {});
    }
    return;
  }
  Writer out;
  RPC_STATUS st = Dispatch(req, caller, out);
  // The 4 bytes are the status that precedes the payload in the reply body. With a limit of 1000,
  // 996 bytes of output pass and 997 turn into an error with no payload.
  if (st == RPC_S_OK && out.Data().size() + 4 > settings_.maxMessageBytes) {
    RpcLog("reply too large for operation " + std::to_string(req.opnum));
    st = RPC_S_OUT_OF_RESOURCES;
  }
  WriteReply(*ch, st, st == RPC_S_OK ? out.Data() : Bytes{});
}

// Returns the status for the reply and lets no exception out, as one escaping a call thread would
// end the process. out may hold partial output after a failure; callers send it only on RPC_S_OK.
RPC_STATUS RpcServer::Dispatch(const Request& req, const CallContext& caller, Writer& out) {
  RpcHandler handler;
  {
    std::shared_lock lock(ifMutex_);
    auto it = std::find_if(interfaces_.begin(), interfaces_.end(), [&](const RpcInterface& i) {
      // A server's minor version must be at least the one requested: a registered 1.3 serves
      // requests for 1.0 to 1.3, but not 1.4 or 2.0.
      return i.id.uuid == req.id.uuid && i.id.major == req.id.major && i.id.minor >= req.id.minor;
    });
    if (it == interfaces_.end()) return RPC_S_UNKNOWN_IF;
    if (req.opnum >= it->operations.size()) return RPC_S_PROCNUM_OUT_OF_RANGE;
    // Copied so the handler runs after ifMutex_ is released: a long call does not block
    // registration, and unregistering cannot destroy a handler in use.
    handler = it->operations[req.opnum].handler;
  }
  try {
    Reader in(req.payload);
    handler(in, out, caller);
    return RPC_S_OK;
  } catch (const RpcMarshalError& e) {
    RpcLog(std::string("bad request data for operation ") + std::to_string(req.opnum) + ": " + e.what());
    return RPC_X_BAD_STUB_DATA;
  } catch (const std::exception& e) {
    RpcLog(std::string("operation ") + std::to_string(req.opnum) + " failed: " + e.what());
    return RPC_S_CALL_FAILED;
  } catch (...) {
    RpcLog("operation " + std::to_string(req.opnum) + " failed");
    return RPC_S_CALL_FAILED;
  }
}

// Follows the same read, dispatch and reply path as Serve, without the caller check, the read
// timeout or the log lines for refused frames and oversized replies.
void RpcServer::ServeFrame(Channel& ch, const CallContext& caller) {
  Request req;
  FrameResult fr = ReadRequest(ch, settings_.maxMessageBytes, req);
  if (fr != FrameResult::Ok) {
    if (fr != FrameResult::Closed) WriteReply(ch, RPC_S_PROTOCOL_ERROR, {});
    return;
  }
  Writer out;
  RPC_STATUS st = Dispatch(req, caller, out);
  if (st == RPC_S_OK && out.Data().size() + 4 > settings_.maxMessageBytes) st = RPC_S_OUT_OF_RESOURCES;
  WriteReply(ch, st, st == RPC_S_OK ? out.Data() : Bytes{});
}

RpcServer& ProcessRpcServer() {
  // Never destroyed: call threads may still run while the process exits.
  static RpcServer* server = new RpcServer();
  return *server;
}

RPC_STATUS ServeEndpointMapper(RpcServer& server, int port) {
  Settings s = LoadSettings();
  // A port of 0 selects the configured one. The interface is registered only once the endpoint
  // exists.
  int p = port != 0 ? port : s.endpointMapperPort;
  if (RPC_STATUS st = server.UseProtseqEp("ncacn_ip_tcp", RPC_C_PROTSEQ_MAX_REQS_DEFAULT, std::to_string(p));
      st != RPC_S_OK)
    return st;
  return server.RegisterIf(EndpointMapperInterface());
}

}  // namespace tqrpc

RPC_STATUS RpcServerUseProtseq(std::string_view protseq, unsigned maxCalls, void*) {
  return tqrpc::ProcessRpcServer().UseProtseq(protseq, maxCalls);
}
RPC_STATUS RpcServerUseProtseqEp(std::string_view protseq, unsigned maxCalls, std::string_view endpoint, void*) {
  return tqrpc::ProcessRpcServer().UseProtseqEp(protseq, maxCalls, endpoint);
}
RPC_STATUS RpcServerRegisterIf(const tqrpc::RpcInterface& iface) { return tqrpc::ProcessRpcServer().RegisterIf(iface); }
RPC_STATUS RpcServerUnregisterIf(const tqrpc::RpcInterfaceId& id) { return tqrpc::ProcessRpcServer().UnregisterIf(id); }
RPC_STATUS RpcServerInqBindings(std::vector<std::string>* bindings) {
  if (!bindings) return RPC_S_INVALID_ARG;
  return tqrpc::ProcessRpcServer().InqBindings(*bindings);
}
RPC_STATUS RpcServerRegisterAuthInfo(std::string_view principal, unsigned authnSvc) {
  return tqrpc::ProcessRpcServer().RegisterAuthInfo(principal, authnSvc);
}
RPC_STATUS RpcServerListen(unsigned minCallThreads, unsigned maxCalls, bool dontWait) {
  return tqrpc::ProcessRpcServer().Listen(minCallThreads, maxCalls, dontWait);
}
RPC_STATUS RpcMgmtStopServerListening() { return tqrpc::ProcessRpcServer().StopListening(); }
RPC_STATUS RpcMgmtWaitServerListen() { return tqrpc::ProcessRpcServer().WaitListen(); }

namespace {

// Tries every binding even after a failure and returns the first error: if the second of three
// fails, the third is still processed and the second's status comes back. Nothing already done is
// undone.
RPC_STATUS ForEachBinding(const std::vector<std::string>& bindings,
                          RPC_STATUS (*fn)(const tqrpc::RpcInterfaceId&, tqrpc::Protseq, const std::string&),
                          const tqrpc::RpcInterfaceId& id) {
  if (bindings.empty()) return RPC_S_NO_BINDINGS;
  RPC_STATUS result = RPC_S_OK;
  for (const std::string& b : bindings) {
    std::string protseq, endpoint;
    tqrpc::Protseq p;
    RPC_STATUS st = RpcStringBindingParse(b, nullptr, &protseq, nullptr, &endpoint, nullptr);
    // p is set only if the name is known, so fn runs only when both steps succeeded.
    if (st == RPC_S_OK && !tqrpc::ProtseqFromName(protseq, p)) st = RPC_S_PROTSEQ_NOT_SUPPORTED;
    if (st == RPC_S_OK) st = fn(id, p, endpoint);
    if (result == RPC_S_OK) result = st;
  }
  return result;
}

}  // namespace

RPC_STATUS RpcEpRegister(const tqrpc::RpcInterfaceId& id, const std::vector<std::string>& bindings) {
  return ForEachBinding(bindings, tqrpc::RegisterEndpoint, id);
}
RPC_STATUS RpcEpUnregister(const tqrpc::RpcInterfaceId& id, const std::vector<std::string>& bindings) {
  return ForEachBinding(bindings, tqrpc::UnregisterEndpoint, id);
}
