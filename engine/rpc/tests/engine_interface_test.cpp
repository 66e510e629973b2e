// The engine interface end to end against a stand-in engine: every
// operation over ncalrpc and TLS-protected TCP, the bounds of texts and lists
// on both sides, and callers the run time must refuse.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "engine/rpc/tests/fake_engine.h"
#include "engine/rpc/tqenginestub.h"
#include "platform/rpc/rpcsocket.h"
#include "platform/rpc/rpctls.h"
#include "platform/rpc/tqrpc.h"

namespace {

using tqengine::EngineStub;

// Listening on port 0 makes the system pick an unused port. The socket is closed again because
// only the number is wanted, for rpc.conf.
int FreeTcpPort() {
  int port = 0;
  std::string err;
  int fd = tqrpc::ListenTcp("127.0.0.1", 0, port, err);
  ::close(fd);
  return port;
}

// Configuration and credentials are made once for the suite, while each test gets a new engine,
// server and log. Client, server and engine share this process, so a test can set the engine's
// answers directly and read afterwards what arrived.
class EngineInterfaceTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::ofstream conf(tqrpc::RpcDir() + "/rpc.conf", std::ios::trunc);
    // The admin group is the test process's own group, which lets its local calls through. The
    // refusal test later switches the server to another group number.
    conf << "tcp_address=127.0.0.1\nendpoint_mapper_port=" << FreeTcpPort() << "\nadmin_group=" << ::getgid()
         << "\n";
    // Closing here flushes the text to disk. Left to the destructor, it could stay in the stream's
    // buffer while the credential step below runs.
    conf.close();
    std::string err;
    ASSERT_TRUE(tqrpc::CreateInstallationCredentials(tqrpc::CredentialDir(), "testhost", false, err)) << err;
  }

  void SetUp() override {
    // The sink is set before the server exists, so that lines from registration and listening are
    // caught too. It takes the mutex because lines may come from server threads while the test
    // reads the log.
    tqrpc::SetRpcLogSink([this](const std::string& line) {
      std::lock_guard lock(logMutex_);
      log_ += line + "\n";
    });
    server_ = std::make_unique<tqrpc::RpcServer>();
    // bindings_ is filled here and must be kept unchanged, since TearDown hands the same list to
    // UnregisterServer.
    ASSERT_EQ(tqengine::RegisterServer(*server_, engine_, 20, &bindings_), RPC_S_OK);
    ASSERT_EQ(bindings_.size(), 3u);
    // The final true makes Listen return at once. The test body runs on this same thread, and
    // TearDown does the waiting through WaitListen.
    ASSERT_EQ(server_->Listen(20, RPC_C_LISTEN_MAX_CALLS_DEFAULT, true), RPC_S_OK);
  }
  void TearDown() override {
    // The order matters: client handles go first, then the server stops and its listening ends,
    // and only then are the routines unregistered. The log sink goes last because it holds a
    // pointer to this fixture, which is destroyed right after.
    for (RPC_BINDING_HANDLE& h : handles_) RpcBindingFree(&h);
    server_->StopListening();
    server_->WaitListen();
    EXPECT_EQ(tqengine::UnregisterServer(*server_, bindings_), RPC_S_OK);
    tqrpc::SetRpcLogSink(nullptr);
  }

  // A binding that names only the computer; the endpoint is looked up.
  RPC_BINDING_HANDLE Bind(const std::string& protseq, bool auth = true) {
    std::string s;
    // These are EXPECT and not ASSERT because a fatal assertion returns without a value, which a
    // function returning a handle cannot do.
    EXPECT_EQ(RpcStringBindingCompose(tqengine::kInterfaceUuid, protseq,
                                      protseq == "ncacn_ip_tcp" ? "127.0.0.1" : "", "", "", &s),
              RPC_S_OK);
    RPC_BINDING_HANDLE h = nullptr;
    EXPECT_EQ(RpcBindingFromStringBinding(s, &h), RPC_S_OK);
    // With auth false the binding carries no credentials at all, which is how the refusal test
    // gets a TCP caller the server must turn away.
    if (auth) {
      EXPECT_EQ(RpcBindingSetAuthInfo(h, "", RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_AUTHN_WINNT, nullptr, 0), 0);
    }
    // The fixture owns the handle and frees it in TearDown. A test or stub that uses it must not
    // free it as well.
    handles_.push_back(h);
    return h;
  }

  std::string Log() {
    // A copy is returned, so the caller can search it after the lock is released even if more
    // lines are being added.
    std::lock_guard lock(logMutex_);
    return log_;
  }

  // Declared before server_ and therefore destroyed after it, so the engine outlives the server
  // that calls it.
  FakeEngine engine_;
  std::unique_ptr<tqrpc::RpcServer> server_;
  std::vector<std::string> bindings_;
  std::vector<RPC_BINDING_HANDLE> handles_;
  std::mutex logMutex_;
  std::string log_;
};

TQTaskRecord Task(const std::string& name, TQTaskStatus status, const std::string& start = "06/30/98 14:05:09",
                  const std::string& end = "") {
  // The priority is fixed at 3, the value the EngReconfigureTask case expects to find on the
  // engine.
  return {name, start, end, TQ_TASK_TYPE_JOB, static_cast<TQTaskPriority>(3), status};
}

// The texts all differ from one another, so two fields exchanged on the way would break the
// equality check. Several numbers are equal, such as the two catalog types, and an exchange of
// those would not show.
TQServerConfigRecord SampleConfig() {
  TQServerConfigRecord c;
  c.catalogSession = "cat session";
  c.catalogRoot = "/srv/root";
  // The two bytes at the end are one UTF-8 character, which shows that text outside ASCII crosses
  // unchanged.
  c.catalogPath = "/srv/cat \xc3\xa4";
  c.catalogDataSource = "CatalogDSN";
  c.catalogConnectionType = 1;
  c.catalogOdbcType = 1;
  c.catalogLogin = "cat";
  c.catalogPassword = "s3cret";
  c.logSession = "log session";
  c.logRoot = "/srv/logroot";
  c.logPath = "/srv/log";
  c.logDataSource = "LogDSN";
  c.logConnectionType = 4;
  c.logOdbcType = 3;
  c.logLogin = "log";
  c.logPassword = "other";
  c.maximumThreads = 8;
  c.schedulerPollInterval = 20;
  c.generatePerformanceCounters = 1;
  c.errorCode = 0;
  return c;
}

// Each operation in interface order: what the client sends, what the
// stand-in got and what came back.
TEST_F(EngineInterfaceTest, EveryOperationRoundTripsOverLocalAndTcp) {
  // The cases below refer to these tasks by index: 0 and 1 are pending, 2 is current, 3 and 4 are
  // history. A task added or moved here changes those expectations and the count of 5.
  engine_.tasks = {Task("Queued A", TQ_TASK_QUEUED), Task("Queued B", TQ_TASK_QUEUED),
                   Task("Running", TQ_TASK_RUNNING), Task("Done", TQ_TASK_FINISHED, "07/01/98 10:00:00", "07/01/98 10:01:00"),
                   Task("Failed", TQ_TASK_FINISHED_WITH_ERROR, "07/01/98 11:00:00", "07/01/98 11:00:05")};
  engine_.messages = {{"\r\n06/30/98 14:05:10 one"}, {"\r\n06/30/98 14:05:11 two"}, {"\r\n06/30/98 14:05:12 three"}};
  engine_.names = {{"Sales sync"}, {"Orders \xc3\xa4"}};
  engine_.config = SampleConfig();

  // The engine is not reset between the two protocols, so its call count and the values it last
  // saw carry over into the second pass.
  for (const char* protseq : {"ncalrpc", "ncacn_ip_tcp"}) {
    SCOPED_TRACE(protseq);
    EngineStub stub(Bind(protseq));
    // No routine answers 12345, so a stub that left rc untouched would fail the first case. The
    // cases share rc and run in table order.
    TQLong rc = 12345;
    using Check = std::function<void()>;
    const std::pair<const char*, Check> cases[] = {
        {"EngPingConnection",
         [&] {
           std::string text = "as sent";
           // Two results come back: the return value tells whether the call itself worked, and rc
           // carries the routine's own answer. An engine's refusal such as -1008 would still
           // arrive with RPC_S_OK.
           ASSERT_EQ(stub.EngPingConnection("Orders", text, rc), RPC_S_OK);
           EXPECT_EQ(rc, -1007);
           EXPECT_EQ(text, "Ping on selected datasource was succesful");
           EXPECT_EQ(engine_.seen().linkName, "Orders");
           EXPECT_EQ(engine_.seen().textIn, "as sent");
         }},
        {"EngSubmitTask",
         [&] {
           ASSERT_EQ(stub.EngSubmitTask(Task("Sales sync", TQ_TASK_QUEUED, "", ""), rc), RPC_S_OK);
           EXPECT_EQ(rc, 0);
           EXPECT_EQ(engine_.seen().task, Task("Sales sync", TQ_TASK_QUEUED, "", ""));
         }},
        {"EngKillTask",
         [&] {
           ASSERT_EQ(stub.EngKillTask(Task("Kill me", TQ_TASK_RUNNING, "", ""), rc), RPC_S_OK);
           EXPECT_EQ(rc, 0);
           EXPECT_EQ(engine_.seen().task.name, "Kill me");
           EXPECT_EQ(engine_.seen().task.status, TQ_TASK_RUNNING);
         }},
        {"EngRemoveTask",
         [&] {
           ASSERT_EQ(stub.EngRemoveTask("Sales sync", "06/30/98 14:05:09", rc), RPC_S_OK);
           EXPECT_EQ(rc, -1004);
           EXPECT_EQ(engine_.seen().taskName, "Sales sync");
           EXPECT_EQ(engine_.seen().startTime, "06/30/98 14:05:09");
         }},
        {"EngReconfigureTask",
         [&] {
           ASSERT_EQ(stub.EngReconfigureTask(Task("Again", TQ_TASK_QUEUED), rc), RPC_S_OK);
           EXPECT_EQ(rc, -1005);
           EXPECT_EQ(engine_.seen().task.priority, 3);
         }},
        {"EngQueryTaskStatus",
         [&] {
           // The status travels both ways. It starts as finished, so reading running afterwards
           // proves the reply set it. The second call uses a key the engine does not know, and the
           // status must come back as it went out.
           TQTaskStatus status = TQ_TASK_FINISHED;
           // The key is the start time directly followed by the task name, with no separator.
           ASSERT_EQ(stub.EngQueryTaskStatus("06/30/98 14:05:09Sales sync", status, rc), RPC_S_OK);
           EXPECT_EQ(rc, 0);
           EXPECT_EQ(status, TQ_TASK_RUNNING);
           status = TQ_TASK_FINISHED;
           ASSERT_EQ(stub.EngQueryTaskStatus("Sales sync", status, rc), RPC_S_OK);
           EXPECT_EQ(rc, -1001);
           EXPECT_EQ(status, TQ_TASK_FINISHED);  // kept as sent
           EXPECT_EQ(engine_.seen().statusIn, TQ_TASK_FINISHED);
         }},
        {"EngQueryTaskCount",
         [&] {
           // 77 cannot be confused with the 5 tasks set above, so the value sent and the value
           // returned are told apart.
           TQLong count = 77;
           ASSERT_EQ(stub.EngQueryTaskCount(count, rc), RPC_S_OK);
           EXPECT_EQ(engine_.seen().longIn, 77);
           EXPECT_EQ(count, 5);
         }},
        {"EngQueryCurrentActivity",
         [&] {
           std::vector<TQTaskRecord> got;
           ASSERT_EQ(stub.EngQueryCurrentActivity(got, rc), RPC_S_OK);
           EXPECT_EQ(got, std::vector<TQTaskRecord>{engine_.tasks[2]});
         }},
        {"EngQueryActivityHistory",
         [&] {
           std::vector<TQTaskRecord> got;
           ASSERT_EQ(stub.EngQueryActivityHistory(got, rc), RPC_S_OK);
           // A task that ended with an error belongs to the history as much as one that finished
           // normally.
           EXPECT_EQ(got, (std::vector<TQTaskRecord>{engine_.tasks[3], engine_.tasks[4]}));
         }},
        {"EngQueryPendingJobs",
         [&] {
           std::vector<TQTaskRecord> got;
           ASSERT_EQ(stub.EngQueryPendingJobs(got, rc), RPC_S_OK);
           EXPECT_EQ(got, (std::vector<TQTaskRecord>{engine_.tasks[0], engine_.tasks[1]}));
         }},
        {"EngQueryTaskDetails",
         [&] {
           TQTaskStatus status = TQ_TASK_NONE;
           std::vector<TQStringItem> got;
           // The message index counts from 0, so asking from 1 skips "one" and returns "two" and
           // "three".
           ASSERT_EQ(stub.EngQueryTaskDetails("Running", "06/30/98 14:05:09", 1, status, got, rc), RPC_S_OK);
           EXPECT_EQ(rc, 0);
           EXPECT_EQ(status, TQ_TASK_RUNNING);
           EXPECT_EQ(got, (std::vector<TQStringItem>{engine_.messages[1], engine_.messages[2]}));
           EXPECT_EQ(engine_.seen().firstMessage, 1);
         }},
        {"EngQueryServerConfig",
         [&] {
           std::vector<TQServerConfigRecord> got;
           ASSERT_EQ(stub.EngQueryServerConfig(got, rc), RPC_S_OK);
           EXPECT_EQ(got, std::vector<TQServerConfigRecord>{SampleConfig()});
         }},
        {"EngSetServerConfig",
         [&] {
           TQServerConfigRecord c = SampleConfig();
           c.logPassword = "changed";
           ASSERT_EQ(stub.EngSetServerConfig(c, rc), RPC_S_OK);
           EXPECT_EQ(rc, 0);
           EXPECT_EQ(engine_.seen().config, c);
         }},
        {"EngPing",
         [&] {
           TQLong answer = -1008;
           ASSERT_EQ(stub.EngPing(answer, rc), RPC_S_OK);
           EXPECT_EQ(engine_.seen().longIn, -1008);
           EXPECT_EQ(answer, -1007);
           EXPECT_EQ(rc, 0);
         }},
        {"EngGetLastError",
         [&] {
           std::string text;
           ASSERT_EQ(stub.EngGetLastError(text, rc), RPC_S_OK);
           EXPECT_EQ(rc, -1015);
           EXPECT_EQ(text, engine_.replyText);
         }},
        {"EngGetServerOS",
         [&] {
           // The answer comes back twice, in the argument and as the result. Starting from another
           // value shows that the argument was really written.
           TQLong kind = -1014;
           ASSERT_EQ(stub.EngGetServerOS(kind, rc), RPC_S_OK);
           EXPECT_EQ(engine_.seen().longIn, -1014);
           EXPECT_EQ(kind, -1012);
           EXPECT_EQ(rc, -1012);
         }},
        {"EngIsService",
         [&] {
           TQLong kind = -1014;
           ASSERT_EQ(stub.EngIsService(kind, rc), RPC_S_OK);
           EXPECT_EQ(kind, -1018);
           EXPECT_EQ(rc, -1018);
         }},
        {"EngStopServer",
         [&] {
           rc = 1;
           ASSERT_EQ(stub.EngStopServer(rc), RPC_S_OK);
           EXPECT_EQ(rc, 0);
         }},
        {"EngQueryAvailableTasks",
         [&] {
           std::vector<TQStringItem> got;
           ASSERT_EQ(stub.EngQueryAvailableTasks(got, rc), RPC_S_OK);
           EXPECT_EQ(got, engine_.names);
         }},
        {"EngQueryConnections",
         [&] {
           std::vector<TQStringItem> got;
           ASSERT_EQ(stub.EngQueryConnections(got, rc), RPC_S_OK);
           EXPECT_EQ(got, engine_.names);
         }},
    };
    // An operation added to the interface without a case here fails the test before any case runs.
    ASSERT_EQ(std::size(cases), static_cast<std::size_t>(tqengine::kOperationCount));
    for (const auto& [name, check] : cases) {
      SCOPED_TRACE(name);
      // The count is compared with its value just before the case because it grows over the whole
      // test. Greater-than is used since the task status case makes two calls. Without it, values
      // left from an earlier call could pass for new ones.
      int before = engine_.calls();
      // A failed ASSERT inside a case leaves only that lambda, so the following cases still run.
      check();
      EXPECT_GT(engine_.calls(), before);  // the routine ran on the engine
    }
  }
}

// Long replies stay within what the client holds; a task list within 100.
TEST_F(EngineInterfaceTest, RepliesStayWithinTheirBounds) {
  // 1022 ASCII bytes and then a two-byte character: the cut may not split it.
  engine_.replyText = std::string(1022, 'x') + "\xc3\xa4" + std::string(500, 'y');
  // 150 tasks exceed the list bound, so the reply must drop the last 50 and keep "Task 0" to "Task
  // 99".
  for (int i = 0; i < 150; ++i) engine_.tasks.push_back(Task("Task " + std::to_string(i), TQ_TASK_QUEUED));
  EngineStub stub(Bind("ncalrpc"));
  TQLong rc = 0;
  std::string text;
  ASSERT_EQ(stub.EngGetLastError(text, rc), RPC_S_OK);
  // A text of 1024 bytes is too long, so 1023 may stay. The character starts after byte 1022, and
  // cutting at 1023 would keep only its first half, so the whole character goes and 1022 bytes
  // remain.
  EXPECT_EQ(text, std::string(1022, 'x'));
  // The text is also sent with the next call. It is emptied so that the length checked afterwards
  // can only come from the new reply.
  text.clear();
  ASSERT_EQ(stub.EngPingConnection("Orders", text, rc), RPC_S_OK);
  EXPECT_EQ(text.size(), 1022u);
  std::vector<TQTaskRecord> pending;
  ASSERT_EQ(stub.EngQueryPendingJobs(pending, rc), RPC_S_OK);
  // This one is fatal because front() and back() on an empty vector are undefined.
  ASSERT_EQ(pending.size(), tqengine::kTaskListMax);
  EXPECT_EQ(pending.front().name, "Task 0");
  EXPECT_EQ(pending.back().name, "Task 99");

  // A routine that answers what no client could take fails the call
  // instead of sending it.
  engine_.config.catalogPath = std::string(1024, 'p');
  std::vector<TQServerConfigRecord> records;
  // Unlike a reply text, which is shortened, an overlong configuration field fails the call, and
  // the caller's list stays empty.
  EXPECT_EQ(stub.EngQueryServerConfig(records, rc), RPC_X_BAD_STUB_DATA);
  EXPECT_TRUE(records.empty());
}

// Overlong texts are refused whole, by the stub before sending and by the
// server when a peer sends them anyway; no routine runs on them.
TEST_F(EngineInterfaceTest, RefusesOverlongInputOnBothSides) {
  RPC_BINDING_HANDLE h = Bind("ncalrpc");
  EngineStub stub(h);
  TQLong rc = 0;
  std::string longText(1024, 't');
  TQServerConfigRecord longConfig = SampleConfig();
  longConfig.logPassword = std::string(1024, 'p');
  TQTaskStatus status = TQ_TASK_QUEUED;
  // The sizes sit just past the bounds. The key's 387 is 255 + 131 + 1: one byte more than a name
  // just under the refused 256 and a time just under the refused 132.
  const std::pair<const char*, std::function<RPC_STATUS()>> cases[] = {
      {"task name of 256", [&] { return stub.EngSubmitTask(Task(std::string(256, 'n'), TQ_TASK_QUEUED, "", ""), rc); }},
      {"start time of 132", [&] { return stub.EngRemoveTask("Sales", std::string(132, '1'), rc); }},
      {"task key beyond name and time", [&] { return stub.EngQueryTaskStatus(std::string(387, 'k'), status, rc); }},
      {"link name of 256", [&] { return stub.EngPingConnection(std::string(256, 'l'), longText, rc); }},
      {"in/out text of 1024", [&] { return stub.EngGetLastError(longText, rc); }},
      {"configuration text of 1024", [&] { return stub.EngSetServerConfig(longConfig, rc); }},
  };
  for (const auto& [what, call] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(call(), RPC_X_BAD_STUB_DATA);
  }
  // The engine is new for each test, so zero means that none of the calls above reached a routine.
  EXPECT_EQ(engine_.calls(), 0);

  // The same requests written without the stub's checks.
  auto raw = [&](tqengine::Opnum op, std::function<void(tqrpc::Writer&)> put) {
    // This uses the same binding but writes the request by hand, so a refusal here comes from the
    // server's own checks. The reply reader is empty because no reply data is expected.
    return tqrpc::Call(h, tqengine::InterfaceId(), op, put, [](tqrpc::Reader&) {});
  };
  EXPECT_EQ(raw(tqengine::kOpRemoveTask, [](tqrpc::Writer& w) { w.PutString(std::string(256, 'n')).PutString(""); }),
            RPC_X_BAD_STUB_DATA);
  // Only the third text is too long; name and start are within bounds, so the server has to check
  // every text and not just the first.
  EXPECT_EQ(raw(tqengine::kOpSubmitTask,
                [](tqrpc::Writer& w) { w.PutString("x").PutString("").PutString(std::string(132, '1')).PutLong(1).PutLong(1).PutLong(1); }),
            RPC_X_BAD_STUB_DATA);
  // The ping request holds one number. The second is left over after reading, and surplus data is
  // refused like overlong data.
  EXPECT_EQ(raw(tqengine::kOpPing, [](tqrpc::Writer& w) { w.PutLong(-1008).PutLong(0); }), RPC_X_BAD_STUB_DATA);
  // Operation numbers start at 0, so the count itself is the first number without a routine.
  EXPECT_EQ(raw(tqengine::kOperationCount, [](tqrpc::Writer&) {}), RPC_S_PROCNUM_OUT_OF_RANGE);
  EXPECT_EQ(engine_.calls(), 0);
  // Operation 3 is EngRemoveTask, the fourth in interface order, which ties the log line to the
  // first raw request.
  EXPECT_NE(Log().find("bad request data for operation 3"), std::string::npos);
}

TEST_F(EngineInterfaceTest, RefusesUnauthenticatedCallersBeforeAnyRoutineRuns) {
  TQLong answer = -1008, rc = 0;
  // Over TCP without the installation's client credentials.
  EXPECT_EQ(EngineStub(Bind("ncacn_ip_tcp", false)).EngPing(answer, rc), RPC_S_ACCESS_DENIED);
  // Locally, from a user outside the administrators.
  server_->SetLocalCallers(false, std::to_string(::getgid() + 1));
  // The group number set above is one more than the process's own, so the same kind of local call
  // that other tests make is now refused.
  EXPECT_EQ(EngineStub(Bind("ncalrpc")).EngPing(answer, rc), RPC_S_ACCESS_DENIED);
  // The value sent is still there, so a refused call did not touch the caller's argument.
  EXPECT_EQ(answer, -1008);
  EXPECT_EQ(engine_.calls(), 0);
  // The two messages differ, which shows that each caller was refused by the check meant for its
  // kind of transport.
  EXPECT_NE(Log().find("refused network caller"), std::string::npos);
  EXPECT_NE(Log().find("refused local caller"), std::string::npos);
}

}  // namespace
