// The client library and the client control against a stand-in engine:
// the binding order and its fallback, the functions over the current
// binding and those that bind for one call, bounded replies, refused input,
// refused callers and submissions from several threads at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <set>
#include <fstream>
#include <functional>
#include <thread>

#include "engine/client/tqclientbinding.h"
#include "engine/client/tqclientrpc.h"
#include "engine/client/tqxengineclient.h"
#include "engine/rpc/tests/fake_engine.h"
#include "platform/rpc/rpcsocket.h"
#include "platform/rpc/rpctls.h"
#include "platform/rpc/tqrpc.h"

namespace {

// A bound on waits that only a broken library would reach.
constexpr auto kNeverInPractice = std::chrono::seconds(60);

// The buffer starts zeroed and its last byte is never offered to gethostname, so the name ends in
// a zero even if it had to be cut.
std::string HostName() {
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  return host;
}

class ClientTest : public testing::Test {
 protected:
  // Runs once for all the tests: it writes the run time's configuration and creates the
  // credentials before a server or client of this suite starts.
  static void SetUpTestSuite() {
    // Listening on port 0 lets the system pick a free port; the socket is closed again at once and
    // only the number is kept, for the endpoint mapper entry in rpc.conf.
    int port = 0;
    std::string err;
    ::close(tqrpc::ListenTcp("127.0.0.1", 0, port, err));
    std::ofstream conf(tqrpc::RpcDir() + "/rpc.conf", std::ios::trunc);
    conf << "tcp_address=127.0.0.1\nendpoint_mapper_port=" << port << "\nadmin_group=" << ::getgid() << "\n";
    conf.close();
    ASSERT_TRUE(tqrpc::CreateInstallationCredentials(tqrpc::CredentialDir(), "testhost", false, err)) << err;
  }
  void SetUp() override {
    // The sink may be called from the threads of the server and of background submissions, hence
    // the lock. It captures this, so it has to be removed before the fixture goes away.
    tqrpc::SetRpcLogSink([this](const std::string& line) {
      std::lock_guard lock(logMutex_);
      log_ += line + "\n";
    });
  }
  // The order matters: submissions still under way need the engine and write to the log, so they
  // are waited for before the server stops, and the sink is taken away last.
  void TearDown() override {
    RpcClientTerm();
    EXPECT_TRUE(RpcWaitForSubmissions(kNeverInPractice));
    StopServing();
    tqrpc::SetRpcLogSink(nullptr);
  }
  // May be called in mid-test and again from TearDown; without a server it does nothing. The
  // bindings are withdrawn from the endpoint mapper only after the last call has ended, and the
  // server is destroyed after that.
  void StopServing() {
    if (!server_) return;
    server_->StopListening();
    server_->WaitListen();
    RpcEpUnregister(tqengine::InterfaceId(), bindings_);
    server_.reset();
  }

  // The stand-in engine served over the given protocol sequences only.
  void Serve(std::initializer_list<const char*> protseqs) {
    // The interface and the authentication are registered before Listen, so the first call already
    // finds them. The bindings can be asked for only once the protocol sequences are set up, and
    // the mapper then learns exactly those.
    server_ = std::make_unique<tqrpc::RpcServer>();
    for (const char* p : protseqs) ASSERT_EQ(server_->UseProtseq(p, 20), RPC_S_OK);
    ASSERT_EQ(server_->RegisterIf(tqengine::MakeInterface(engine_)), RPC_S_OK);
    ASSERT_EQ(server_->RegisterAuthInfo("", RPC_C_AUTHN_WINNT), RPC_S_OK);
    ASSERT_EQ(server_->InqBindings(bindings_), RPC_S_OK);
    ASSERT_EQ(RpcEpRegister(tqengine::InterfaceId(), bindings_), RPC_S_OK);
    // The last argument makes Listen return while the server goes on serving, since the test makes
    // its client calls from this same thread.
    ASSERT_EQ(server_->Listen(20, RPC_C_LISTEN_MAX_CALLS_DEFAULT, true), RPC_S_OK);
  }
  void ServeEverywhere() { Serve({"ncalrpc", "ncacn_ip_tcp", "ncacn_np"}); }

  // Returns a copy made under the lock, so a test can search it while other threads still add
  // lines.
  std::string Log() {
    std::lock_guard lock(logMutex_);
    return log_;
  }

  // Declared before server_ and so destroyed after it: the served interface works on this very
  // object, which is why tests can change its tasks and replies while the server runs.
  FakeEngine engine_;
  std::unique_ptr<tqrpc::RpcServer> server_;
  // Filled by Serve and kept because StopServing must unregister the same bindings.
  std::vector<std::string> bindings_;
  std::mutex logMutex_;
  std::string log_;
};

TEST_F(ClientTest, TriesLocalThenTcpThenNamedPipes) {
  using Order = std::vector<std::pair<std::string, std::string>>;
  auto order = [](const std::string& computer) {
    Order out;
    for (const auto& t : tqclient::BindingOrder(computer)) out.emplace_back(t.protseq, t.networkAddress);
    return out;
  };
  // For the local computer the TCP entry carries the numeric address, while the other two keep the
  // name as it was given.
  EXPECT_EQ(order("localhost"),
            (Order{{"ncalrpc", "localhost"}, {"ncacn_ip_tcp", "127.0.0.1"}, {"ncacn_np", "localhost"}}));
  EXPECT_EQ(order(HostName()).front().first, "ncalrpc");
  // Another computer: no local sequence, and a name that does not resolve is used as it is.
  EXPECT_EQ(order("no-such-engine.invalid"),
            (Order{{"ncacn_ip_tcp", "no-such-engine.invalid"}, {"ncacn_np", "no-such-engine.invalid"}}));

  // The first binding whose probe answers is kept.
  struct Case {
    std::initializer_list<const char*> served;
    const char* bound;
  };
  for (const Case& c : {Case{{"ncalrpc", "ncacn_ip_tcp", "ncacn_np"}, "ncalrpc"}, Case{{"ncacn_ip_tcp", "ncacn_np"}, "ncacn_ip_tcp"},
                        Case{{"ncacn_np"}, "ncacn_np"}}) {
    SCOPED_TRACE(c.bound);
    Serve(c.served);
    // The protocol sequence passed here does not decide the outcome: with all three served the
    // binding is still ncalrpc, the first in the order that answers.
    ASSERT_EQ(RpcClientInit(nullptr, "ncacn_ip_tcp", "localhost", nullptr, nullptr, nullptr), RPC_S_OK);
    EXPECT_EQ(tqclient::CurrentProtseq(), c.bound);
    std::vector<std::unique_ptr<CTQClientTask>> tasks;
    EXPECT_EQ(RpcQueryTaskList(1, 0, tasks), 0u);  // calls go over that binding
    EXPECT_EQ(RpcClientTerm(), RPC_S_OK);
    EXPECT_EQ(tqclient::CurrentProtseq(), "");
    StopServing();
  }

  // No engine: a binding is still made, and calls over it fail with the run time's status.
  EXPECT_EQ(RpcClientInit(nullptr, nullptr, "localhost", nullptr, nullptr, nullptr), RPC_S_OK);
  // When no probe answers, the last sequence in the order stays bound, so the failure shows only
  // in the calls that follow.
  EXPECT_EQ(tqclient::CurrentProtseq(), "ncacn_np");
  EXPECT_NE(RpcRemoveTask("Sales", "06/30/98 14:05:09"), 0);
  EXPECT_NE(RpcTQServerPing("localhost"), -1007);
  EXPECT_EQ(tqclient::CurrentProtseq(), "ncacn_np");  // the ping bound on its own
}

TEST_F(ClientTest, CallsOverTheCurrentBinding) {
  // One task in each state, so that a query for one kind of task must pick the right ones out of
  // the four.
  engine_.tasks = {{"Queued", "06/30/98 14:05:09", "", TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL, TQ_TASK_QUEUED},
                   {"Running", "06/30/98 14:05:10", "", TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL, TQ_TASK_RUNNING},
                   {"Done", "06/30/98 14:05:11", "06/30/98 14:06:00", TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL,
                    TQ_TASK_FINISHED},
                   {"Failed", "06/30/98 14:05:12", "06/30/98 14:07:00", TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL,
                    TQ_TASK_FINISHED_WITH_ERROR}};
  for (int i = 0; i < 5; ++i) engine_.messages.push_back({"\r\n06/30/98 14:05:1" + std::to_string(i) + " m"});
  engine_.config.catalogPath = "/srv/catalog";
  engine_.config.logPassword = "pw";
  engine_.config.schedulerPollInterval = 30;
  ServeEverywhere();

  std::vector<std::unique_ptr<CTQClientTask>> tasks;
  // The function returns an unsigned value, so the signed run time status has to be cast before
  // the two can be compared.
  EXPECT_EQ(RpcQueryTaskList(2, 0, tasks), static_cast<TQULong>(RPC_S_INVALID_BINDING));  // not bound yet
  ASSERT_EQ(RpcClientInit(nullptr, nullptr, HostName().c_str(), nullptr, nullptr, nullptr), RPC_S_OK);
  EXPECT_EQ(tqclient::CurrentProtseq(), "ncalrpc");

  // Task lists: the finished runs with their times, every status 1.
  ASSERT_EQ(RpcQueryTaskList(2, 0, tasks), 0u);
  // Kind 2 selects the finished runs, with or without error: Done and Failed out of the four.
  ASSERT_EQ(tasks.size(), 2u);
  EXPECT_EQ(tasks[0]->GetTaskName(), "Done");
  EXPECT_EQ(tasks[1]->GetEndTime(), "06/30/98 14:07:00");
  // The engine's records say finished and finished with error, yet the client's list reports
  // TQ_TASK_QUEUED for both; callers cannot read the outcome from this list.
  for (const auto& t : tasks) EXPECT_EQ(t->GetTaskStatus(), TQ_TASK_QUEUED);
  // Kind 4 is refused, and the two tasks of the earlier query are still in the list: a refused
  // query does not clear it.
  EXPECT_EQ(RpcQueryTaskList(4, 0, tasks), static_cast<TQULong>(RPC_S_INVALID_ARG));
  EXPECT_EQ(tasks.size(), 2u);

  // Details append the messages and leave status and count as they were.
  std::vector<std::string> messages{"kept"};
  TQTaskStatus status = TQ_TASK_FINISHED;
  TQLong count = 99;
  EXPECT_EQ(RpcQueryTaskDetails("Running", "06/30/98 14:05:10", 0, status, count, messages), 0);
  // The one message already there plus the engine's five make six, so index 5 holds the engine's
  // message 4.
  EXPECT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[5], engine_.messages[4].text);
  EXPECT_EQ(status, TQ_TASK_FINISHED);
  EXPECT_EQ(count, 99);

  EXPECT_EQ(RpcRemoveTask("Sales sync", "06/30/98 14:05:09"), -1004);
  EXPECT_EQ(engine_.seen().taskName, "Sales sync");
  CTQClientTask task("Again", TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL);
  // The counter is taken first because a result of 0 alone would not show that RpcReconfigureTask
  // never contacts the engine.
  int calls = engine_.calls();
  EXPECT_EQ(RpcReconfigureTask(task), 0);
  EXPECT_EQ(engine_.calls(), calls);  // nothing sent

  char text[kRpcReplyBufferSize] = "";
  EXPECT_EQ(RpcPingConnection("Orders", text), -1007);
  EXPECT_STREQ(text, "Ping on selected datasource was succesful");
  EXPECT_EQ(RpcPingConnection("Elsewhere", text), -1008);

  // The configuration read, changed and written back.
  CTQConfig config;
  ASSERT_EQ(config.QueryConfigInfo(), RPC_S_OK);
  std::string session, root, path, dataSource, login, password;
  TQConnectionType type = TQ_CONN_NONE;
  TQODBCType odbc = TQ_ODBC_NONE;
  config.GetLogInfo(session, root, path, dataSource, login, password, type, odbc);
  EXPECT_EQ(password, "pw");
  EXPECT_EQ(type, TQ_CONN_EXCHANGE);
  int threads = 0, poll = 0, counters = 0;
  config.GetMiscInfo(threads, poll, counters);
  EXPECT_EQ(poll, 30);
  // Only the catalog and the miscellaneous settings are changed, so the log password checked below
  // must have survived the way from the engine to the client and back.
  config.SetCatalogInfo("s", "r", "/srv/other", "CatalogDSN", "u", "p", TQ_CONN_ODBC, TQ_ODBC_DSN);
  config.SetMiscInfo(4, 60, 1);
  EXPECT_EQ(config.SetConfigInfo(), 0);
  // Comparing whole records also catches a field that is lost or altered on the way and that no
  // single check names.
  EXPECT_EQ(engine_.seen().config, config.ToRecord());
  EXPECT_EQ(engine_.seen().config.catalogPath, "/srv/other");
  EXPECT_EQ(engine_.seen().config.logPassword, "pw");

  EXPECT_EQ(RpcClientTerm(), RPC_S_OK);
  EXPECT_EQ(RpcRemoveTask("Sales sync", "06/30/98 14:05:09"), RPC_S_INVALID_BINDING);
  // A copy from before the failing query, to show that a query without a binding leaves the
  // configuration as it was and not half filled.
  CTQConfig untouched = config;
  EXPECT_EQ(config.QueryConfigInfo(), RPC_S_INVALID_BINDING);
  EXPECT_EQ(config.ToRecord(), untouched.ToRecord());
}

// The functions that name a computer, each with a binding of its own.
TEST_F(ClientTest, FunctionsThatBindForOneCall) {
  engine_.names = {{"Sales sync"}, {"Orders"}};
  engine_.replyText = "TQEngine Error : Init failed. Check Domain/User, Syscat database and Log";
  ServeEverywhere();
  const std::string host = HostName();
  const char* h = host.c_str();
  // A current binding is made first, so that the loop can check after each call that the
  // function's own temporary binding has not replaced it.
  ASSERT_EQ(RpcClientInit(nullptr, nullptr, "localhost", nullptr, nullptr, nullptr), RPC_S_OK);

  char text[kRpcReplyBufferSize] = "";
  std::vector<std::string> names;
  TQLong count = 0;
  const struct {
    const char* what;
    std::function<TQLong()> call;
    TQLong expected;
  } cases[] = {
      {"RpcTQServerPing", [&] { return RpcTQServerPing(h); }, -1007},
      {"RpcGetTQServerOS", [&] { return RpcGetTQServerOS(h); }, -1012},
      {"RpcIsService", [&] { return RpcIsService(h); }, -1018},
      {"RpcStopTQServer", [&] { return RpcStopTQServer(h); }, -1010},
      {"RpcKillTask", [&] { return RpcKillTask(h, CTQClientTask("Kill me", TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL)); }, 0},
      {"RpcGetLastRpcError", [&] { return RpcGetLastRpcError(h, text); }, -1015},
      {"RpcQueryAvailableTaskList", [&] { return RpcQueryAvailableTaskList(h, count, names); }, 0},
      {"RpcQueryConnectionsList", [&] { return RpcQueryConnectionsList(h, count, names); }, 0},
      {"RpcPingServerConnection", [&] { return RpcPingServerConnection(h, "Orders", text); }, -1007},
  };
  // The table's order counts: both list queries write to the same names and count, and their joint
  // result is checked after the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.expected);
    EXPECT_EQ(tqclient::CurrentProtseq(), "ncalrpc");  // the current binding stays
  }
  EXPECT_EQ(engine_.seen().task.name, "Kill me");
  // Each list query appends its two names, giving four, but sets the count anew, so count is 2 and
  // not 4.
  EXPECT_EQ(names, (std::vector<std::string>{"Sales sync", "Orders", "Sales sync", "Orders"}));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(RpcRemoveTask("x", ""), -1004);  // and still works

  // Nothing answers on another computer: the run time's status, never -1007.
  EXPECT_EQ(RpcTQServerPing("no-such-engine.invalid"), RPC_S_SERVER_UNAVAILABLE);
  // A caller the engine does not accept locally, on an engine that offers
  // no network sequence (holders of the installation's credentials would be
  // accepted over TCP).
  StopServing();
  Serve({"ncalrpc", "ncacn_np"});
  // Local callers are limited to a group number one above the test's own, so the test process
  // itself is the caller that gets refused.
  server_->SetLocalCallers(false, std::to_string(::getgid() + 1));
  EXPECT_EQ(RpcTQServerPing(h), RPC_S_ACCESS_DENIED);
  // Server and client share this process and its log sink, so the engine's side of the refusal can
  // be read here as well.
  EXPECT_NE(Log().find("refused local caller"), std::string::npos);
}

TEST_F(ClientTest, RepliesFitTheCallersBufferAndOverlongInputIsRefused) {
  // The character in the middle takes two bytes in UTF-8, so a cut by bytes alone could split it.
  engine_.replyText = "Ping \xc3\xa4 ok";
  ServeEverywhere();
  ASSERT_EQ(RpcClientInit(nullptr, nullptr, "localhost", nullptr, nullptr, nullptr), RPC_S_OK);
  char buffer[16];
  struct {
    std::size_t size;
    // Size 8 just holds the 7 bytes up to and including the two-byte character, plus the zero.
    // Size 7 leaves room for 6 bytes, which would split that character, so the text ends after 5.
    // Size 1 holds only the zero.
    const char* expected;
  } const sizes[] = {{16, "Ping \xc3\xa4 ok"}, {8, "Ping \xc3\xa4"}, {7, "Ping "}, {1, ""}};  // never half a character
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.size);
    // The filler makes a write past the stated size visible, because the real buffer is larger
    // than most of the sizes passed.
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(RpcPingConnection("Orders", buffer, s.size), -1007);
    EXPECT_STREQ(buffer, s.expected);
    // With size 16 the index would lie outside the array, so the check is left out for that case.
    if (s.size < sizeof buffer) {
      EXPECT_EQ(buffer[s.size], '#');  // nothing beyond the buffer
    }
  }
  // A null buffer of size 0 is accepted: the caller gets the result code without the text.
  EXPECT_EQ(RpcPingConnection("Orders", nullptr, 0), -1007);

  const std::string host = HostName();
  const std::string name256(256, 'n'), computer128(128, 'c');
  CTQConfig longConfig;
  longConfig.SetLogInfo("", "", std::string(1024, 'p'), "", "", "", TQ_CONN_ODBC, TQ_ODBC_DSN);
  TQTaskStatus status = TQ_TASK_QUEUED;
  TQLong count = 0;
  std::vector<std::string> messages;
  CTQXEngineClientCtrl control;
  std::string message = "as before";
  const struct {
    const char* what;
    std::function<TQLong()> call;
    TQLong expected;
  } cases[] = {
      {"submit of a 256-byte name",
       [&] { return RpcSubmitTask(host.c_str(), CTQClientTask(name256, TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL)); },
       RPC_S_INVALID_ARG},
      {"kill of a 256-byte name",
       [&] { return RpcKillTask(host.c_str(), CTQClientTask(name256, TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL)); },
       RPC_S_INVALID_ARG},
      {"128-byte computer name", [&] { return RpcTQServerPing(computer128.c_str()); }, RPC_S_INVALID_NET_ADDR},
      {"bind to a 128-byte computer name",
       [&] { return RpcClientInit(nullptr, nullptr, computer128.c_str(), nullptr, nullptr, nullptr); },
       RPC_S_INVALID_NET_ADDR},
      {"132-byte start time", [&] { return RpcRemoveTask("x", std::string(132, '1').c_str()); }, RPC_S_INVALID_ARG},
      {"details of a 256-byte name",
       [&] { return RpcQueryTaskDetails(name256.c_str(), "", 0, status, count, messages); }, RPC_S_INVALID_ARG},
      {"missing link name", [&] { return RpcPingConnection(nullptr, nullptr, 0); }, RPC_S_INVALID_ARG},
      {"1024-byte configuration text", [&] { return longConfig.SetConfigInfo(); }, RPC_S_INVALID_ARG},
      {"control: 132-byte job name", [&] { return control.TQSubmitTask(host, std::string(132, 'j')); },
       RPC_S_INVALID_ARG},
      {"control: 128-byte machine name", [&] { return control.TQPingServer(computer128); }, RPC_S_INVALID_NET_ADDR},
      {"control: name holding a zero byte",
       [&] { return control.TQPingConnection(host, std::string("Ord\0ers", 7), message); }, RPC_S_INVALID_ARG},
  };
  // Counted after the bind, whose probe may itself reach the engine, so that a difference later
  // can only come from the refused calls.
  int calls = engine_.calls();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.expected);
  }
  // A submission runs in the background, so one that had wrongly been started could reach the
  // engine after the loop; waiting first makes the comparison of the counters mean something.
  EXPECT_TRUE(RpcWaitForSubmissions(kNeverInPractice));
  EXPECT_EQ(engine_.calls(), calls);  // nothing reached the engine
  EXPECT_TRUE(engine_.seen().submitted.empty());
  EXPECT_EQ(message, "as before");
  EXPECT_EQ(tqclient::CurrentProtseq(), "ncalrpc");  // the refused bind replaced nothing

  // A reply the client could not take whole is refused, and the list stays as it was.
  engine_.tasks = {{std::string(256, 'n'), "", "", TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL, TQ_TASK_RUNNING}};
  std::vector<std::unique_ptr<CTQClientTask>> tasks;
  EXPECT_EQ(RpcQueryTaskList(1, 0, tasks), static_cast<TQULong>(RPC_X_BAD_STUB_DATA));
  EXPECT_TRUE(tasks.empty());
}

TEST_F(ClientTest, ControlMethodsAnswerAsTheLibrary) {
  ServeEverywhere();
  CTQXEngineClientCtrl control;
  const std::string host = HostName();
  EXPECT_EQ(control.TQPingServer(host), -1007);
  EXPECT_EQ(control.TQPingServer("no-such-engine.invalid"), RPC_S_SERVER_UNAVAILABLE);
  std::string message = "before";
  // A ping that fails leaves the caller's message alone; only the successful one below replaces
  // it.
  EXPECT_EQ(control.TQPingConnection(host, "Elsewhere", message), -1008);
  EXPECT_EQ(message, "before");
  EXPECT_EQ(control.TQPingConnection(host, "Orders", message), -1007);
  EXPECT_EQ(message, "Ping on selected datasource was succesful");
  // The result 0 means only that the submission was accepted for sending. That the computer cannot
  // be reached turns up later, in the log alone.
  EXPECT_EQ(control.TQSubmitTask("no-such-engine.invalid", "Lost"), 0);
  EXPECT_EQ(control.TQSubmitTask(host, "Sales sync"), 0);
  ASSERT_TRUE(RpcWaitForSubmissions(kNeverInPractice));
  // The wait above covers both submissions, so one entry here shows that the lost one did not end
  // up at this engine.
  ASSERT_EQ(engine_.seen().submitted.size(), 1u);
  EXPECT_EQ(engine_.seen().submitted[0],
            (TQTaskRecord{"Sales sync", "", "", TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL, TQ_TASK_QUEUED}));
  EXPECT_NE(Log().find("submission of task \"Lost\" to \"no-such-engine.invalid\" failed"), std::string::npos);
}

// Submissions from several threads while another thread binds, calls and
// unbinds the current binding over and over: every submission arrives, and
// no call ever runs over a freed binding.
TEST_F(ClientTest, ConcurrentSubmissionsAndRebinding) {
  ServeEverywhere();
  const std::string host = HostName();
  constexpr int kThreads = 6, kEach = 8;
  std::atomic<bool> stop{false};
  // Atomic because the worker threads all count here; the totals are checked in the main thread
  // after the threads are joined.
  std::atomic<int> rebinds{0}, badResults{0};
  std::thread rebinder([&] {
    while (!stop) {
      RpcClientInit(nullptr, nullptr, host.c_str(), nullptr, nullptr, nullptr);
      TQLong rc = RpcRemoveTask("x", "");
      // Two results are fine: the engine's own answer, or the status for having no binding.
      // Anything else would mean that the call ran over a binding in a bad state.
      if (rc != -1004 && rc != RPC_S_INVALID_BINDING) ++badResults;
      RpcClientTerm();
      ++rebinds;
    }
  });
  std::vector<std::thread> submitters;
  for (int t = 0; t < kThreads; ++t)
    submitters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        CTQClientTask task("Job " + std::to_string(t) + "." + std::to_string(i), TQ_TASK_TYPE_JOB,
                           TQ_TASK_PRIORITY_NORMAL);
        // The submission names its computer and binds for itself, so the rebinding must not
        // disturb it and only 0 is accepted.
        if (RpcSubmitTask(host.c_str(), task) != 0) ++badResults;
        std::vector<std::unique_ptr<CTQClientTask>> tasks;
        TQULong rc = RpcQueryTaskList(3, 0, tasks);
        // The query uses the current binding, which the other thread may just have taken away, so
        // a missing binding is an expected result here and not an error.
        if (rc != 0 && rc != static_cast<TQULong>(RPC_S_INVALID_BINDING)) ++badResults;
      }
    });
  // The rebinder keeps running until the background submissions are done as well; stopping it
  // earlier would leave part of them untested against rebinding.
  for (auto& s : submitters) s.join();
  ASSERT_TRUE(RpcWaitForSubmissions(kNeverInPractice));
  stop = true;
  rebinder.join();
  EXPECT_EQ(badResults, 0);
  EXPECT_GT(rebinds, 0);
  // A set, because a plain count would miss one job lost and another sent twice: 48 records would
  // then hold only 47 different names.
  std::set<std::string> names;
  for (const TQTaskRecord& r : engine_.seen().submitted) names.insert(r.name);
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kThreads * kEach));
  // The last job of the last thread, as both numbers count from 0.
  EXPECT_TRUE(names.count("Job 5.7"));
}

}  // namespace
