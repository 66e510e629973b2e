// Calls end to end over Unix sockets and loopback TCP: each protocol
// sequence, the endpoint mapper, concurrency, stop while a call runs,
// malformed frames and refused callers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "platform/rpc/rpcframe.h"
#include "platform/rpc/rpcsettings.h"
#include "platform/rpc/rpctls.h"
#include "platform/rpc/tqrpc.h"
#include "testsupport/tq_test_env.h"
#include "testsupport/hostile_peers.h"

namespace {

using tqrpc::Bytes;
using tqrpc::CallContext;
using tqrpc::Reader;
using tqrpc::RpcInterfaceId;
using tqrpc::Writer;

// A bound on waits that only a broken run time would reach.
constexpr auto kNeverInPractice = std::chrono::seconds(60);

int FreeTcpPort() {
  int port = 0;
  std::string err;
  int fd = tqrpc::ListenTcp("127.0.0.1", 0, port, err);
  ::close(fd);
  return port;
}

// Operations of the test interface: 0 echoes a text and doubles a number;
// 1 waits at the gate; 2 counts its runs.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  int needed = 0;   // waiters released once this many arrived
  bool open = false;
  void Arrive() {
    std::unique_lock lock(m);
    ++arrived;
    cv.notify_all();
    cv.wait_for(lock, kNeverInPractice, [&] { return open || (needed > 0 && arrived >= needed); });
  }
  bool WaitArrived(int n) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, kNeverInPractice, [&] { return arrived >= n; });
  }
  void Open() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
};

class RpcCallTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    mapperPort_ = FreeTcpPort();
    std::ofstream conf(tqrpc::RpcDir() + "/rpc.conf", std::ios::trunc);
    conf << "tcp_address=127.0.0.1\nendpoint_mapper_port=" << mapperPort_ << "\nadmin_group=" << ::getgid()
         << "\n";
    conf.close();
    std::string err;
    ASSERT_TRUE(tqrpc::CreateInstallationCredentials(tqrpc::CredentialDir(), "testhost", false, err)) << err;
  }

  void SetUp() override {
    tqrpc::SetRpcLogSink([this](const std::string& line) {
      std::lock_guard lock(logMutex_);
      log_ += line + "\n";
    });
  }
  void TearDown() override { tqrpc::SetRpcLogSink(nullptr); }

  std::string Log() {
    std::lock_guard lock(logMutex_);
    return log_;
  }

  static RpcInterfaceId Id() { return {*tqrpc::RpcUuid::Parse("0b5e7f3a-1c2d-4e5f-8a9b-0c1d2e3f4a5b"), 1, 0}; }

  tqrpc::RpcInterface Interface() {
    return {Id(),
            {tqrpc::Operation<std::string, TQLong>(
                 "Echo", [](const std::string& s, TQLong n, Writer& out, const CallContext&) { out.PutString(s).PutLong(n * 2); }),
             tqrpc::Operation<>("Wait", [this](Writer& out, const CallContext&) {
               gate_.Arrive();
               out.PutLong(7);
             }),
             tqrpc::Operation<>("Count", [this](Writer& out, const CallContext&) { out.PutLong(++runs_); })}};
  }

  static RPC_STATUS Echo(RPC_BINDING_HANDLE h, const std::string& s, TQLong n, std::string* back = nullptr) {
    std::string text;
    TQLong doubled = 0;
    RPC_STATUS st = tqrpc::Call(h, Id(), 0, [&](Writer& w) { tqrpc::PutAll(w, s, n); },
                                [&](Reader& r) { tqrpc::GetAll(r, text, doubled); });
    if (st == RPC_S_OK && (text != s || doubled != n * 2)) return RPC_X_BAD_STUB_DATA;
    if (back) *back = text;
    return st;
  }

  static RPC_STATUS CallOp(RPC_BINDING_HANDLE h, TQULong op, TQLong* result = nullptr) {
    TQLong v = 0;
    RPC_STATUS st = tqrpc::Call(h, Id(), op, [](Writer&) {}, [&](Reader& r) { v = r.GetLong(); });
    if (result) *result = v;
    return st;
  }

  static RPC_BINDING_HANDLE Bind(const std::string& protseq, const std::string& addr, const std::string& endpoint,
                                 bool auth = true, const RpcAuthIdentity* identity = nullptr) {
    std::string s;
    EXPECT_EQ(RpcStringBindingCompose("", protseq, addr, endpoint, "", &s), RPC_S_OK);
    RPC_BINDING_HANDLE h = nullptr;
    EXPECT_EQ(RpcBindingFromStringBinding(s, &h), RPC_S_OK) << s;
    if (auth) {
      EXPECT_EQ(RpcBindingSetAuthInfo(h, "", RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_AUTHN_WINNT, identity, 0), RPC_S_OK);
    }
    return h;
  }

  // A server listening on one protocol sequence; its endpoint in *endpoint.
  std::unique_ptr<tqrpc::RpcServer> Serve(const std::string& protseq, std::string* endpoint,
                                          const tqrpc::Settings& settings = tqrpc::LoadSettings()) {
    auto server = std::make_unique<tqrpc::RpcServer>(settings);
    EXPECT_EQ(server->UseProtseq(protseq, 20), RPC_S_OK);
    EXPECT_EQ(server->RegisterIf(Interface()), RPC_S_OK);
    EXPECT_EQ(server->RegisterAuthInfo("", RPC_C_AUTHN_WINNT), RPC_S_OK);
    std::vector<std::string> bindings;
    EXPECT_EQ(server->InqBindings(bindings), RPC_S_OK);
    EXPECT_EQ(RpcStringBindingParse(bindings.at(0), nullptr, nullptr, nullptr, endpoint, nullptr), RPC_S_OK);
    EXPECT_EQ(server->Listen(1, RPC_C_LISTEN_MAX_CALLS_DEFAULT, true), RPC_S_OK);
    return server;
  }

  static inline int mapperPort_ = 0;
  Gate gate_;
  std::atomic<int> runs_{0};
  std::mutex logMutex_;
  std::string log_;
};

// The process-wide calls, as an engine makes them: every protocol sequence,
// reached by a full binding and by one that names only the computer.
TEST_F(RpcCallTest, CallsOverEachProtocolSequenceAndFindsEndpointsThroughTheMapper) {
  for (const char* p : {"ncalrpc", "ncacn_ip_tcp", "ncacn_np"}) ASSERT_EQ(RpcServerUseProtseq(p, 20), RPC_S_OK) << p;
  ASSERT_EQ(RpcServerRegisterIf(Interface()), RPC_S_OK);
  std::vector<std::string> bindings;
  ASSERT_EQ(RpcServerInqBindings(&bindings), RPC_S_OK);
  ASSERT_EQ(bindings.size(), 3u);
  ASSERT_EQ(RpcEpRegister(Id(), bindings), RPC_S_OK);
  ASSERT_EQ(RpcServerRegisterAuthInfo("", RPC_C_AUTHN_WINNT), RPC_S_OK);
  ASSERT_EQ(RpcServerListen(20, RPC_C_LISTEN_MAX_CALLS_DEFAULT, true), RPC_S_OK);
  EXPECT_EQ(RpcServerListen(20, RPC_C_LISTEN_MAX_CALLS_DEFAULT, true), RPC_S_ALREADY_LISTENING);

  // The network mapper service: another process in real life, a second server here.
  tqrpc::RpcServer mapper;
  ASSERT_EQ(tqrpc::ServeEndpointMapper(mapper), RPC_S_OK);
  ASSERT_EQ(mapper.Listen(1, 10, true), RPC_S_OK);

  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  for (const std::string& full : bindings) {
    std::string protseq, addr, endpoint;
    ASSERT_EQ(RpcStringBindingParse(full, nullptr, &protseq, &addr, &endpoint, nullptr), RPC_S_OK);
    for (const std::string& ep : {endpoint, std::string()}) {
      std::string target = protseq == "ncacn_ip_tcp" ? "127.0.0.1" : host;
      SCOPED_TRACE(protseq + " endpoint \"" + ep + "\"");
      RPC_BINDING_HANDLE h = Bind(protseq, target, ep);
      std::string back;
      EXPECT_EQ(Echo(h, "Orders \xc3\xa4", 21, &back), RPC_S_OK);
      EXPECT_EQ(back, "Orders \xc3\xa4");
      EXPECT_EQ(CallOp(h, 42), RPC_S_PROCNUM_OUT_OF_RANGE);
      EXPECT_EQ(RpcBindingFree(&h), RPC_S_OK);
      EXPECT_EQ(h, nullptr);
    }
  }
  // Local protocol sequences reach only this computer.
  RPC_BINDING_HANDLE remote = Bind("ncalrpc", "other-computer", "");
  EXPECT_EQ(Echo(remote, "x", 1), RPC_S_SERVER_UNAVAILABLE);
  RpcBindingFree(&remote);

  // Without the mapper service a TCP client on this computer still finds the
  // endpoint in the local registry.
  mapper.StopListening();
  mapper.WaitListen();
  RPC_BINDING_HANDLE local = Bind("ncacn_ip_tcp", "127.0.0.1", "");
  EXPECT_EQ(Echo(local, "y", 2), RPC_S_OK);
  RpcBindingFree(&local);

  ASSERT_EQ(RpcEpUnregister(Id(), bindings), RPC_S_OK);
  ASSERT_EQ(RpcMgmtStopServerListening(), RPC_S_OK);
  ASSERT_EQ(RpcMgmtWaitServerListen(), RPC_S_OK);
  EXPECT_EQ(RpcMgmtWaitServerListen(), RPC_S_NOT_LISTENING);
  RPC_BINDING_HANDLE gone = Bind("ncalrpc", host, "");
  EXPECT_EQ(Echo(gone, "z", 3), EPT_S_NOT_REGISTERED);
  RpcBindingFree(&gone);
}

TEST_F(RpcCallTest, RunsTwentyCallsAtOnce) {
  for (const char* p : {"ncalrpc", "ncacn_ip_tcp"}) {
    SCOPED_TRACE(p);
    {
      std::lock_guard lock(gate_.m);
      gate_.arrived = 0;
      gate_.open = false;
      gate_.needed = static_cast<int>(tqrpc::kMinCallThreads);
    }
    std::string endpoint;
    auto server = Serve(p, &endpoint);  // asks for one call thread only
    RPC_BINDING_HANDLE h = Bind(p, "127.0.0.1", endpoint);
    std::vector<std::future<RPC_STATUS>> calls;
    for (unsigned i = 0; i < tqrpc::kMinCallThreads; ++i)
      calls.push_back(std::async(std::launch::async, [&] { return CallOp(h, 1); }));
    // Every call waits until all of them are inside the server at once.
    EXPECT_TRUE(gate_.WaitArrived(static_cast<int>(tqrpc::kMinCallThreads)));
    for (auto& c : calls) EXPECT_EQ(c.get(), RPC_S_OK);
    RpcBindingFree(&h);
  }
}

TEST_F(RpcCallTest, StopListeningLetsACallInFlightReply) {
  std::string endpoint;
  auto server = Serve("ncalrpc", &endpoint);
  RPC_BINDING_HANDLE h = Bind("ncalrpc", "", endpoint);
  TQLong result = 0;
  auto inFlight = std::async(std::launch::async, [&] { return CallOp(h, 1, &result); });
  ASSERT_TRUE(gate_.WaitArrived(1));

  ASSERT_EQ(server->StopListening(), RPC_S_OK);
  auto waiter = std::async(std::launch::async, [&] { return server->WaitListen(); });
  // New calls find no endpoint while the one in flight still runs.
  for (int i = 0; i < 200 && Echo(h, "late", 1) != RPC_S_SERVER_UNAVAILABLE; ++i) std::this_thread::yield();
  EXPECT_EQ(Echo(h, "late", 1), RPC_S_SERVER_UNAVAILABLE);

  gate_.Open();
  EXPECT_EQ(inFlight.get(), RPC_S_OK);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(waiter.get(), RPC_S_OK);
  RpcBindingFree(&h);
}

// Raw frames written straight to the socket, as a faulty or hostile peer would.
TEST_F(RpcCallTest, RefusesMalformedAndOversizedFramesWithoutHarm) {
  std::string endpoint;
  auto server = Serve("ncalrpc", &endpoint);
  std::string path = tqrpc::LocalEndpointPath(tqrpc::Protseq::Lrpc, endpoint);

  auto le32 = [](TQULong v) { return Bytes{Bytes::value_type(v), Bytes::value_type(v >> 8), Bytes::value_type(v >> 16), Bytes::value_type(v >> 24)}; };
  auto request = [&](const RpcInterfaceId& id, TQULong op, const Bytes& payload) {
    Bytes body(id.uuid.bytes.begin(), id.uuid.bytes.end());
    Writer w;
    w.PutShort(static_cast<std::int16_t>(id.major)).PutShort(static_cast<std::int16_t>(id.minor)).PutULong(op);
    body.insert(body.end(), w.Data().begin(), w.Data().end());
    body.insert(body.end(), payload.begin(), payload.end());
    Bytes frame = {'T', 'Q', 'R', 'Q'};
    Bytes len = le32(static_cast<TQULong>(body.size()));
    frame.insert(frame.end(), len.begin(), len.end());
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
  };
  RpcInterfaceId unknown = Id();
  unknown.uuid.bytes[0] ^= 0xff;
  RpcInterfaceId newer = Id();
  newer.minor = 1;
  Bytes badText = le32(1000);  // a text said to be 1000 bytes long, with none following
  Bytes oversized = {'T', 'Q', 'R', 'Q'};
  for (auto b : le32(0xfffffff0u)) oversized.push_back(b);
  Bytes shortBody = {'T', 'Q', 'R', 'Q'};
  for (auto b : le32(3)) shortBody.push_back(b);
  shortBody.insert(shortBody.end(), {1, 2, 3});

  struct Case {
    const char* what;
    Bytes frame;
    RPC_STATUS expected;
  };
  const Case cases[] = {
      {"wrong mark", {'H', 'T', 'T', 'P', ' ', '/', ' ', ' '}, RPC_S_PROTOCOL_ERROR},
      {"length near 4 GiB", oversized, RPC_S_PROTOCOL_ERROR},
      {"body shorter than its header", shortBody, RPC_S_PROTOCOL_ERROR},
      {"text length beyond the payload", request(Id(), 0, badText), RPC_X_BAD_STUB_DATA},
      {"arguments missing", request(Id(), 0, {}), RPC_X_BAD_STUB_DATA},
      {"unknown interface", request(unknown, 0, {}), RPC_S_UNKNOWN_IF},
      {"newer minor version", request(newer, 0, {}), RPC_S_UNKNOWN_IF},
      {"operation out of range", request(Id(), 3, {}), RPC_S_PROCNUM_OUT_OF_RANGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tqrpc::SocketChannel ch(tqrpc::ConnectUnix(path));
    ASSERT_TRUE(ch.Write(c.frame.data(), c.frame.size()));
    RPC_STATUS st = RPC_S_OK;
    Bytes payload;
    ASSERT_EQ(tqrpc::ReadReply(ch, 1 << 20, st, payload), tqrpc::FrameResult::Ok);
    EXPECT_EQ(st, c.expected);
    EXPECT_TRUE(payload.empty());
  }
  {
    // A peer that promises more than it sends and hangs up.
    tqrpc::SocketChannel ch(tqrpc::ConnectUnix(path));
    Bytes cut = request(Id(), 0, {});
    cut[4] = 100;
    ASSERT_TRUE(ch.Write(cut.data(), cut.size()));
  }
  EXPECT_NE(Log().find("oversized request"), std::string::npos);
  RPC_BINDING_HANDLE h = Bind("ncalrpc", "", endpoint);
  EXPECT_EQ(Echo(h, "still serving", 5), RPC_S_OK);
  RpcBindingFree(&h);
}

TEST_F(RpcCallTest, RefusesALocalCallerOutsideTheAdministrators) {
  for (const char* p : {"ncalrpc", "ncacn_np"}) {
    SCOPED_TRACE(p);
    runs_ = 0;
    std::string endpoint;
    auto server = Serve(p, &endpoint);
    RPC_BINDING_HANDLE h = Bind(p, "", endpoint);

    server->SetLocalCallers(false, "no-such-group-of-admins");
    EXPECT_EQ(CallOp(h, 2), RPC_S_ACCESS_DENIED);
    server->SetLocalCallers(false, std::to_string(::getgid() + 1));
    EXPECT_EQ(CallOp(h, 2), RPC_S_ACCESS_DENIED);
    EXPECT_EQ(runs_, 0);  // no server routine ran
    EXPECT_NE(Log().find("refused local caller uid " + std::to_string(::getuid())), std::string::npos);

    server->SetLocalCallers(false, std::to_string(::getgid()));  // the caller's own group
    TQLong count = 0;
    EXPECT_EQ(CallOp(h, 2, &count), RPC_S_OK);
    EXPECT_EQ(count, 1);
    RpcBindingFree(&h);
  }
}

TEST_F(RpcCallTest, RefusesANetworkCallerWithoutAValidCertificate) {
  // A second installation, whose client certificate our server must not accept.
  std::string foreign = tqtest::HomePath("foreign-tls");
  std::string err;
  ASSERT_TRUE(tqrpc::CreateInstallationCredentials(foreign, "elsewhere", false, err)) << err;
  auto ours = tqrpc::CredentialFiles::In(tqrpc::CredentialDir());
  auto theirs = tqrpc::CredentialFiles::In(foreign);
  namespace fs = std::filesystem;
  auto identityDir = [&](const std::string& name, const std::string& cert, const std::string& key) {
    std::string dir = tqtest::HomePath(name);
    fs::create_directories(dir);
    auto files = tqrpc::CredentialFiles::In(dir);
    fs::copy_file(ours.authority, files.authority, fs::copy_options::overwrite_existing);
    fs::copy_file(cert, files.clientCert, fs::copy_options::overwrite_existing);
    fs::copy_file(key, files.clientKey, fs::copy_options::overwrite_existing);
    return RpcAuthIdentity{dir};
  };
  RpcAuthIdentity foreignClient = identityDir("id-foreign", theirs.clientCert, theirs.clientKey);
  RpcAuthIdentity serverCertAsClient = identityDir("id-server", ours.serverCert, ours.serverKey);
  RpcAuthIdentity distrustsUs{foreign};

  std::string endpoint;
  auto server = Serve("ncacn_ip_tcp", &endpoint);
  struct Case {
    const char* what;
    bool auth;
    const RpcAuthIdentity* identity;
  };
  const Case cases[] = {
      {"no client certificate", false, nullptr},
      {"certificate of another installation", true, &foreignClient},
      {"server certificate presented by a client", true, &serverCertAsClient},
      {"client that cannot verify our server", true, &distrustsUs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RPC_BINDING_HANDLE h = Bind("ncacn_ip_tcp", "127.0.0.1", endpoint, c.auth, c.identity);
    EXPECT_EQ(CallOp(h, 2), RPC_S_ACCESS_DENIED);
    RpcBindingFree(&h);
  }
  EXPECT_EQ(runs_, 0);
  EXPECT_NE(Log().find("refused network caller 127.0.0.1"), std::string::npos);

  RPC_BINDING_HANDLE good = Bind("ncacn_ip_tcp", "127.0.0.1", endpoint);
  TQLong count = 0;
  EXPECT_EQ(CallOp(good, 2, &count), RPC_S_OK);
  EXPECT_EQ(count, 1);
  RpcBindingFree(&good);
}

TEST_F(RpcCallTest, KeepsPrivateKeysToTheirOwner) {
  auto files = tqrpc::CredentialFiles::In(tqrpc::CredentialDir());
  for (const std::string& key : {files.authorityKey, files.serverKey, files.clientKey}) {
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0) << key;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << key;
  }
}

// Many peers that connect and trickle one byte at a time, before any TLS
// handshake or as refused local callers, hold no call thread: authorised
// calls over both protocol sequences keep being answered while they trickle.
TEST_F(RpcCallTest, AnswersAuthorisedCallsWhileManyPeersTrickleBytes) {
  std::string tcpEndpoint, localEndpoint;
  auto tcp = Serve("ncacn_ip_tcp", &tcpEndpoint);
  auto local = Serve("ncalrpc", &localEndpoint);
  local->SetLocalCallers(false, "no-such-group-of-admins");  // our own connections are refused callers here
  std::string localPath = tqrpc::LocalEndpointPath(tqrpc::Protseq::Lrpc, localEndpoint);

  tqtest::Tricklers tricklers;
  for (int i = 0; i < 30; ++i) {
    tricklers.Add(tqrpc::ConnectTcp("127.0.0.1", std::stoi(tcpEndpoint)));
    tricklers.Add(tqrpc::ConnectUnix(localPath));
  }
  tricklers.Start(std::chrono::milliseconds(100), std::chrono::seconds(4));

  RPC_BINDING_HANDLE h = Bind("ncacn_ip_tcp", "127.0.0.1", tcpEndpoint);
  for (int i = 0; i < 10; ++i) {
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Echo(h, "ping", i), RPC_S_OK);
    // A call thread held by a trickler would keep this call waiting for the
    // read timeout (30 s).
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  }
  RpcBindingFree(&h);
  EXPECT_GE(tricklers.Stop(), 25u);  // the TCP ones were still connected and trickling
  EXPECT_EQ(runs_, 0);
}

// A caller not yet authenticated has one deadline for its handshake, which
// bytes arriving now and then do not push back; each peer and all of them
// together may keep only so many connections waiting, the oldest going first.
TEST_F(RpcCallTest, DropsTricklersAtTheirDeadlineAndOverThePeerBound) {
  tqrpc::Settings settings = tqrpc::LoadSettings();
  settings.handshakeSeconds = 1;
  settings.pendingPerPeer = 4;
  std::string endpoint;
  auto server = Serve("ncacn_ip_tcp", &endpoint, settings);
  int port = std::stoi(endpoint);

  tqtest::Tricklers slow;
  slow.Add(tqrpc::ConnectTcp("127.0.0.1", port));
  slow.Start(std::chrono::milliseconds(100), std::chrono::seconds(8));
  // Closed about a second after it connected, though it never stopped sending.
  EXPECT_TRUE(slow.WaitAllClosed(std::chrono::seconds(6)));
  slow.Stop();

  // Four idle connections fill the peer's share; a fifth (a real caller)
  // pushes the oldest out and is served.
  std::vector<int> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(tqrpc::ConnectTcp("127.0.0.1", port));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // all four at the gate
  RPC_BINDING_HANDLE h = Bind("ncacn_ip_tcp", "127.0.0.1", endpoint);
  EXPECT_EQ(Echo(h, "through", 1), RPC_S_OK);
  RpcBindingFree(&h);
  EXPECT_TRUE(tqtest::WaitClosed(idle.front(), std::chrono::seconds(5)));
  for (int fd : idle) ::close(fd);
  EXPECT_NE(Log().find("too many connections of one peer waiting"), std::string::npos);
  EXPECT_NE(Log().find("no complete request within 1 s"), std::string::npos);
}

// A frame announcing 16 MiB costs the server what arrives, not what is
// announced: neither a refused caller nor an authenticated one that sends a
// few bytes makes it allocate the announced length.
TEST_F(RpcCallTest, AllocatesOnlyWhatAFrameReallyCarries) {
  std::string endpoint;
  auto refusing = Serve("ncalrpc", &endpoint);
  refusing->SetLocalCallers(false, "no-such-group-of-admins");
  std::string refusingPath = tqrpc::LocalEndpointPath(tqrpc::Protseq::Lrpc, endpoint);
  std::string openEndpoint;
  auto serving = Serve("ncalrpc", &openEndpoint);
  std::string servingPath = tqrpc::LocalEndpointPath(tqrpc::Protseq::Lrpc, openEndpoint);

  const Bytes announce = {'T', 'Q', 'R', 'Q', 0x00, 0x00, 0x00, 0x01, 1, 2, 3, 4, 5, 6, 7, 8};  // 16 MiB said
  std::size_t before = tqtest::ResidentBytes();
  std::vector<std::unique_ptr<tqrpc::SocketChannel>> refused, held;
  for (int i = 0; i < 20; ++i) {
    refused.push_back(std::make_unique<tqrpc::SocketChannel>(tqrpc::ConnectUnix(refusingPath)));
    ASSERT_TRUE(refused.back()->Write(announce.data(), announce.size()));
    held.push_back(std::make_unique<tqrpc::SocketChannel>(tqrpc::ConnectUnix(servingPath)));
    ASSERT_TRUE(held.back()->Write(announce.data(), announce.size()));
  }
  for (auto& ch : refused) {
    RPC_STATUS st = RPC_S_OK;
    Bytes payload;
    ASSERT_EQ(tqrpc::ReadReply(*ch, 1 << 20, st, payload), tqrpc::FrameResult::Ok);
    EXPECT_EQ(st, RPC_S_ACCESS_DENIED);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the call threads read what came
  std::size_t grown = tqtest::ResidentBytes() - std::min(before, tqtest::ResidentBytes());
  EXPECT_LT(grown, 64u << 20) << "40 announced frames of 16 MiB each";
  held.clear();  // the call threads see the callers hang up
}

// The bytes of a request frame in memory go through the same decoding and
// dispatch as a call on a socket.
TEST_F(RpcCallTest, HandlesAFrameFromBytes) {
  tqrpc::RpcServer server;
  ASSERT_EQ(server.RegisterIf(Interface()), RPC_S_OK);
  Writer args;
  tqrpc::PutAll(args, std::string("mem"), TQLong{4});
  const RpcInterfaceId id = Id();
  Bytes head(id.uuid.bytes.begin(), id.uuid.bytes.end());
  Writer w;
  w.PutShort(1).PutShort(0).PutULong(0);
  head.insert(head.end(), w.Data().begin(), w.Data().end());
  head.insert(head.end(), args.Data().begin(), args.Data().end());
  Writer len;
  len.PutULong(static_cast<TQULong>(head.size()));
  Bytes frame = {'T', 'Q', 'R', 'Q'};
  frame.insert(frame.end(), len.Data().begin(), len.Data().end());
  frame.insert(frame.end(), head.begin(), head.end());

  CallContext caller;
  caller.protseq = "ncalrpc";
  Bytes reply;
  EXPECT_EQ(server.HandleFrame(frame.data(), frame.size(), caller, reply), RPC_S_OK);
  tqrpc::MemoryChannel back(reply.data(), reply.size());
  RPC_STATUS st = RPC_S_CALL_FAILED;
  Bytes payload;
  ASSERT_EQ(tqrpc::ReadReply(back, 1 << 20, st, payload), tqrpc::FrameResult::Ok);
  Reader r(payload);
  EXPECT_EQ(r.GetString(), "mem");
  EXPECT_EQ(r.GetLong(), 8);
  EXPECT_EQ(server.HandleFrame(frame.data(), 7, caller, reply), RPC_S_CALL_FAILED);  // cut inside the header
  EXPECT_EQ(server.HandleFrame(frame.data(), frame.size() - 1, caller, reply), RPC_S_CALL_FAILED);
}

// Whoever else listens on the endpoint mapper's port (any local user can,
// when no mapper runs) cannot answer as one of this installation: TCP
// look-ups on this computer then go to the local endpoint registry, whether
// the impostor hangs up, talks nonsense or says nothing at all.
TEST_F(RpcCallTest, FindsTcpEndpointsPastAnImpostorOnTheMapperPort) {
  std::string endpoint;
  tqrpc::Settings settings = tqrpc::LoadSettings();
  auto server = Serve("ncacn_ip_tcp", &endpoint, settings);
  std::vector<std::string> bindings;
  ASSERT_EQ(server->InqBindings(bindings), RPC_S_OK);
  ASSERT_EQ(RpcEpRegister(Id(), bindings), RPC_S_OK);

  // The impostor's answers: close at once, send junk, or keep silent (the
  // client waits for it as long as for a handshake).
  std::string conf = tqrpc::RpcDir() + "/rpc.conf";
  std::string saved = tqtest::ReadFile(conf);
  std::ofstream(conf, std::ios::app) << "handshake_seconds=1\n";
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    std::string err;
    int bound = 0;
    int fake = tqrpc::ListenTcp("127.0.0.1", mapperPort_, bound, err);
    ASSERT_GE(fake, 0) << err;
    std::thread impostor([fake, mode] {
      int c = ::accept(fake, nullptr, nullptr);
      if (c < 0) return;
      if (mode == 1) (void)!::write(c, "HTTP/1.0 200 OK\r\n\r\n", 19);
      if (mode == 2) tqtest::WaitClosed(c, std::chrono::seconds(30));  // until the client gives up
      ::close(c);
    });
    RPC_BINDING_HANDLE h = Bind("ncacn_ip_tcp", "127.0.0.1", "");
    EXPECT_EQ(Echo(h, "found", 3), RPC_S_OK);
    RpcBindingFree(&h);
    ::shutdown(fake, SHUT_RDWR);
    ::close(fake);
    impostor.join();
  }
  std::ofstream(conf, std::ios::trunc) << saved;
  EXPECT_NE(Log().find("did not answer as one of this installation"), std::string::npos);
  ASSERT_EQ(RpcEpUnregister(Id(), bindings), RPC_S_OK);
}

// Listening on every address needs the administrator's word.
TEST(RpcSettings, ListensOnLoopbackByDefault) { EXPECT_EQ(tqrpc::Settings{}.tcpAddress, "127.0.0.1"); }

}  // namespace
