// String bindings, binding handles, endpoint resolution and the client call.
#include "platform/rpc/rpcbinding.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/rpc/rpcepmap.h"
#include "platform/rpc/rpcframe.h"
#include "platform/rpc/rpclog.h"
#include "platform/rpc/rpcsettings.h"
#include "platform/rpc/rpcsocket.h"
#include "platform/rpc/rpctls.h"

// Turns binding strings into heap-allocated handles and carries client calls, each on a new
// connection. RpcBindingFromStringBinding makes a handle, RpcBindingSetAuthInfo may give it
// credentials, and RpcBindingFree ends it. RpcCall uses the handle's own endpoint or has
// ResolveEndpoint find one, then CallEndpoint connects, sends the request and reads the reply; a
// TCP look-up itself goes through CallEndpoint. Threads sharing a handle meet at its mutex, while
// protocol, address, endpoint and settings stay unchanged once the handle is handed out.
struct RpcBindingData {
  tqrpc::Protseq protseq = tqrpc::Protseq::Lrpc;
  std::string networkAddr;
  std::string endpoint;  // empty: partial binding, resolved per interface
  tqrpc::Settings settings;
  std::mutex mutex;  // guards what follows
  std::map<std::string, std::string> resolved;  // interface uuid -> endpoint
  bool authRequested = false;
  RpcAuthIdentity identity;
  tqrpc::TlsContext tls;
};

namespace {

bool HasAny(std::string_view s, std::string_view chars) { return s.find_first_of(chars) != std::string_view::npos; }

}  // namespace

// Writes *stringBinding only after the parts have passed, so a failure leaves the caller's string
// as it was. The address may hold colons because the parser splits at the first one: "::1"
// survives the round trip.
RPC_STATUS RpcStringBindingCompose(std::string_view objUuid, std::string_view protseq, std::string_view networkAddr,
                                   std::string_view endpoint, std::string_view options, std::string* stringBinding) {
  if (!stringBinding) return RPC_S_INVALID_ARG;
  // The separators of the syntax cannot appear inside its parts.
  if (HasAny(objUuid, "@:[],") || protseq.empty() || HasAny(protseq, "@:[],") || HasAny(networkAddr, "@[],") ||
      HasAny(endpoint, "[],") || HasAny(options, "[]"))
    return RPC_S_INVALID_STRING_BINDING;
  std::string out;
  if (!objUuid.empty()) {
    if (!tqrpc::RpcUuid::Parse(objUuid)) return RPC_S_INVALID_STRING_UUID;
    out.append(objUuid).append("@");
  }
  out.append(protseq).append(":").append(networkAddr);
  // Options need the brackets even without an endpoint: "ncacn_ip_tcp", "host" and options "a=b"
  // give "ncacn_ip_tcp:host[,a=b]", whose leading comma tells the parser that the endpoint is
  // empty.
  if (!endpoint.empty() || !options.empty()) {
    out.append("[").append(endpoint);
    if (!options.empty()) out.append(",").append(options);
    out.append("]");
  }
  *stringBinding = std::move(out);
  return RPC_S_OK;
}

RPC_STATUS RpcStringBindingParse(std::string_view s, std::string* objUuid, std::string* protseq,
                                 std::string* networkAddr, std::string* endpoint, std::string* options) {
  std::string uuid, ps, addr, ep, opts;
  size_t colon = s.find(':');
  if (colon == std::string_view::npos) return RPC_S_INVALID_STRING_BINDING;
  size_t at = s.substr(0, colon).find('@');
  if (at != std::string_view::npos) {
    uuid = s.substr(0, at);
    if (!tqrpc::RpcUuid::Parse(uuid)) return RPC_S_INVALID_STRING_UUID;
    ps = s.substr(at + 1, colon - at - 1);
  } else {
    ps = s.substr(0, colon);
  }
  if (ps.empty()) return RPC_S_INVALID_STRING_BINDING;
  std::string_view rest = s.substr(colon + 1);
  size_t open = rest.find('[');
  addr = rest.substr(0, open);
  if (HasAny(addr, "]@,")) return RPC_S_INVALID_STRING_BINDING;
  if (open != std::string_view::npos) {
    // The closing bracket must come last, which also keeps the length below from underflowing:
    // "host[1234,x]" has 12 characters with '[' at 4, so the inside is 12 - 4 - 2 = 6 characters,
    // "1234,x".
    if (rest.back() != ']' || rest.find('[', open + 1) != std::string_view::npos) return RPC_S_INVALID_STRING_BINDING;
    std::string_view inside = rest.substr(open + 1, rest.size() - open - 2);
    if (HasAny(inside, "]")) return RPC_S_INVALID_STRING_BINDING;
    size_t comma = inside.find(',');
    ep = inside.substr(0, comma);
    if (comma != std::string_view::npos) opts = inside.substr(comma + 1);
  }
  if (objUuid) *objUuid = uuid;
  if (protseq) *protseq = ps;
  if (networkAddr) *networkAddr = addr;
  if (endpoint) *endpoint = ep;
  if (options) *options = opts;
  return RPC_S_OK;
}

RPC_STATUS RpcStringFree(std::string* s) {
  if (s) s->clear();
  return RPC_S_OK;
}

// The object UUID and options go through the parser's checks but are not kept in the handle. After
// the argument check, a failure leaves *binding null.
RPC_STATUS RpcBindingFromStringBinding(std::string_view stringBinding, RPC_BINDING_HANDLE* binding) {
  if (!binding) return RPC_S_INVALID_ARG;
  *binding = nullptr;
  std::string protseq, addr, endpoint;
  if (RPC_STATUS st = RpcStringBindingParse(stringBinding, nullptr, &protseq, &addr, &endpoint, nullptr);
      st != RPC_S_OK)
    return st;
  auto data = std::make_unique<RpcBindingData>();
  if (!tqrpc::ProtseqFromName(protseq, data->protseq)) return RPC_S_PROTSEQ_NOT_SUPPORTED;
  // "\\host" names a computer the way named-pipe addresses do.
  if (addr.rfind("\\\\", 0) == 0) addr = addr.substr(2);
  data->networkAddr = addr;
  data->endpoint = endpoint;
  data->settings = tqrpc::LoadSettings();
  *binding = data.release();
  return RPC_S_OK;
}

RPC_STATUS RpcBindingSetAuthInfo(RPC_BINDING_HANDLE binding, std::string_view, unsigned, unsigned authnSvc,
                                 const RpcAuthIdentity* identity, unsigned) {
  if (!binding) return RPC_S_INVALID_BINDING;
  if (authnSvc != RPC_C_AUTHN_WINNT && authnSvc != RPC_C_AUTHN_DEFAULT) return RPC_S_UNKNOWN_AUTHN_SERVICE;
  std::lock_guard lock(binding->mutex);
  binding->authRequested = true;
  // The identity is copied; null gives an empty credentialDir, for which ClientTls takes
  // CredentialDir().
  binding->identity = identity ? *identity : RpcAuthIdentity{};
  // Drops the context built from the former credentials, so that ClientTls makes a new one at the
  // next TCP call; otherwise the handle would go on using the old identity.
  binding->tls.reset();
  return RPC_S_OK;
}

RPC_STATUS RpcBindingFree(RPC_BINDING_HANDLE* binding) {
  if (!binding || !*binding) return RPC_S_INVALID_BINDING;
  delete *binding;
  *binding = nullptr;
  return RPC_S_OK;
}

namespace tqrpc {
namespace {

RPC_STATUS MapFailure(const Channel& ch) { return ch.AuthFailed() ? RPC_S_ACCESS_DENIED : RPC_S_CALL_FAILED; }

// Builds the context on the first TCP call and keeps it for later ones. A failure leaves it empty,
// so the next call tries again.
RPC_STATUS ClientTls(RpcBindingData& b, SSL_CTX*& ctx) {
  std::lock_guard lock(b.mutex);
  if (!b.tls) {
    std::string dir = b.identity.credentialDir.empty() ? CredentialDir() : b.identity.credentialDir;
    std::string err;
    b.tls = MakeClientContext(CredentialFiles::In(dir), b.authRequested, err);
    if (!b.tls) {
      RpcLog("client cannot make its TLS context: " + err);
      return RPC_S_INVALID_AUTH_IDENTITY;
    }
  }
  ctx = b.tls.get();
  return RPC_S_OK;
}

RPC_STATUS CallEndpoint(RpcBindingData& b, const std::string& endpoint, const RpcInterfaceId& id, TQULong opnum,
                        const Bytes& request, Bytes& reply, int timeoutSeconds = 0) {
  std::unique_ptr<Channel> ch;
  if (b.protseq == Protseq::Tcp) {
    int port = 0;
    try {
      size_t used = 0;
      port = std::stoi(endpoint, &used);
      // stoi stops at the first character it cannot use, so used must cover the whole text: "80x"
      // gives 80 with used 2 of 3 and is refused, as "70000" is for its range.
      if (used != endpoint.size() || port < 1 || port > 65535) return RPC_S_INVALID_ENDPOINT_FORMAT;
    } catch (const std::exception&) {
      return RPC_S_INVALID_ENDPOINT_FORMAT;
    }
    SSL_CTX* ctx = nullptr;
    if (RPC_STATUS st = ClientTls(b, ctx); st != RPC_S_OK) return st;
    int fd = ConnectTcp(b.networkAddr.empty() ? "127.0.0.1" : b.networkAddr, port);
    if (fd < 0) return RPC_S_SERVER_UNAVAILABLE;
    // Only the mapper look-up passes a timeout; RpcCall leaves it 0. It is set before TlsChannel
    // takes the descriptor, so reads during its set-up are bounded too.
    if (timeoutSeconds > 0) SetReadTimeout(fd, timeoutSeconds);
    auto tls = std::make_unique<TlsChannel>(ctx, fd, false);
    if (!tls->Ready()) return MapFailure(*tls);
    ch = std::move(tls);
  } else {
    // Local protocol sequences reach only this computer.
    if (!IsLocalComputer(b.networkAddr)) return RPC_S_SERVER_UNAVAILABLE;
    std::string path = LocalEndpointPath(b.protseq, endpoint);
    if (path.empty()) return RPC_S_INVALID_ENDPOINT_FORMAT;
    int fd = ConnectUnix(path);
    if (fd < 0) return RPC_S_SERVER_UNAVAILABLE;
    ch = std::make_unique<SocketChannel>(fd);
  }
  if (!WriteRequest(*ch, id, opnum, request)) return MapFailure(*ch);
  RPC_STATUS status = RPC_S_OK;
  switch (ReadReply(*ch, b.settings.maxMessageBytes, status, reply)) {
    case FrameResult::Ok: break;
    case FrameResult::Closed: return MapFailure(*ch);
    default: return RPC_S_PROTOCOL_ERROR;
  }
  // A failure status from the server is returned as it came, without a payload.
  if (status != RPC_S_OK) reply.clear();
  return status;
}

// The endpoint of a partial binding: from this computer's registry for the
// local protocol sequences; for TCP from the mapper service of the named
// computer, or from the registry when that computer is this one and no
// mapper service answers as one of this installation. The mapper is
// authenticated like an engine (its certificate verified against the
// installation's authority), so whoever else listens on its port learns
// nothing and changes nothing: the look-up goes to the registry.
RPC_STATUS ResolveEndpoint(RpcBindingData& b, const RpcInterfaceId& id, std::string& endpoint) {
  // Must stay the same text as the key RpcCall erases, UUID, "/" and major version, or an outdated
  // endpoint would stay cached.
  std::string key = id.uuid.ToString() + "/" + std::to_string(id.major);
  {
    // The lock ends with this block because the look-up below may reach ClientTls, which takes the
    // same non-recursive mutex; holding it across that call would deadlock.
    std::lock_guard lock(b.mutex);
    if (auto it = b.resolved.find(key); it != b.resolved.end()) {
      endpoint = it->second;
      return RPC_S_OK;
    }
  }
  RPC_STATUS st;
  if (b.protseq != Protseq::Tcp) {
    st = LookupEndpoint(id, b.protseq, endpoint);
  } else {
    Writer w;
    // The order must match what the mapper's Map operation reads. Versions travel as signed shorts
    // and are cast back there: 40000 goes out as -25536 and becomes 40000 again.
    w.PutString(id.uuid.ToString()).PutShort(static_cast<std::int16_t>(id.major))
        .PutShort(static_cast<std::int16_t>(id.minor)).PutString(ProtseqName(b.protseq));
    Bytes reply;
    st = CallEndpoint(b, std::to_string(b.settings.endpointMapperPort), EndpointMapperId(), 0, w.Data(), reply,
                      b.settings.handshakeSeconds);
    if (st == RPC_S_OK) {
      try {
        Reader r(reply);
        // The mapper's own verdict replaces the transport status. A mapper that answers "not
        // registered" is therefore final, and the local registry is not tried after it.
        st = r.GetLong();
        endpoint = r.GetString(64);
        r.End();
      } catch (const RpcMarshalError&) {
        st = RPC_X_BAD_STUB_DATA;
      }
    } else if (IsLocalComputer(b.networkAddr)) {
      // Nothing listening on the mapper port falls back silently; other failures are logged first.
      if (st != RPC_S_SERVER_UNAVAILABLE)
        RpcLog("the endpoint mapper on this computer did not answer as one of this installation (status " +
               std::to_string(st) + "); the local endpoint registry answers instead");
      st = LookupEndpoint(id, b.protseq, endpoint);
    }
  }
  // Only successes are cached, so a server that registers later is found by the next call.
  if (st == RPC_S_OK) {
    std::lock_guard lock(b.mutex);
    b.resolved[key] = endpoint;
  }
  return st;
}

}  // namespace

RPC_STATUS RpcCall(RPC_BINDING_HANDLE binding, const RpcInterfaceId& id, TQULong opnum, const Bytes& request,
                   Bytes& reply) {
  if (!binding) return RPC_S_INVALID_BINDING;
  // Comes before the first write: writing to a socket whose peer has gone raises SIGPIPE, whose
  // default action ends the process.
  IgnoreBrokenPipes();
  reply.clear();
  std::string endpoint = binding->endpoint;
  if (endpoint.empty()) {
    if (RPC_STATUS st = ResolveEndpoint(*binding, id, endpoint); st != RPC_S_OK) return st;
  }
  RPC_STATUS st = CallEndpoint(*binding, endpoint, id, opnum, request, reply);
  // This call still returns the failure and is not repeated here. Bindings with a fixed endpoint
  // have nothing cached to drop.
  if (st == RPC_S_SERVER_UNAVAILABLE && binding->endpoint.empty()) {
    // The server behind a resolved endpoint may have been replaced: the next
    // call asks the mapper again.
    std::lock_guard lock(binding->mutex);
    binding->resolved.erase(id.uuid.ToString() + "/" + std::to_string(id.major));
  }
  return st;
}

}  // namespace tqrpc
