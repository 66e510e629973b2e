// The engine served over the RPC run time, called through the interface's
// client stubs: submission over each protocol sequence, the task lists, a
// running task's messages, kill and remove, the engine's status operations,
// the configuration in the registry, an unauthenticated caller and the stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/rpc/tqenginestub.h"
#include "engine/server/tests/engine_fixture.h"
#include "engine/server/tqengineevents.h"
#include "engine/server/tqenginehost.h"
#include "platform/eventlog/eventlog.h"
#include "platform/host/host.h"
#include "platform/registry/registry.h"
#include "platform/rpc/rpcsettings.h"
#include "platform/rpc/rpcsocket.h"
#include "platform/rpc/rpctls.h"
#include "testsupport/tq_test_env.h"

namespace enginetest {
namespace {

using namespace tqengine;

// Runs the host inside the test process, so a test can call through a stub and check the effect
// directly in the manager, the registry or the stub jobs.
class EngineRpcTest : public EngineTest {
 protected:
  // Runs once before the first test of the suite. The configuration and the credentials must be in
  // place before any host is built.
  static void SetUpTestSuite() {
    std::string err;
    int port = 0;
    // Port 0 lets the system pick a free port, returned in port. The probing socket is closed so
    // that the endpoint mapper can listen there.
    int fd = tqrpc::ListenTcp("127.0.0.1", 0, port, err);
    ::close(fd);
    std::ofstream conf(tqrpc::RpcDir() + "/rpc.conf", std::ios::trunc);
    // The administrators' group is this process's own group, and the callers are in this same
    // process.
    conf << "tcp_address=127.0.0.1\nendpoint_mapper_port=" << port << "\nadmin_group=" << ::getgid() << "\n";
    conf.close();
    ASSERT_TRUE(tqrpc::CreateInstallationCredentials(tqrpc::CredentialDir(), "testhost", false, err)) << err;
  }

  void SetUp() override {
    // The base set-up comes first because the engine reads its stores from the Server key. Then
    // the engine starts, then the RPC server, and the wait makes sure that a test's first call
    // meets a running engine.
    EngineTest::SetUp();
    m_host = std::make_unique<CEngineHost>(true, Options());
    ASSERT_EQ(m_host->StartEngine(), 0);
    ASSERT_EQ(m_host->StartRpcServer(), RPC_S_OK);
    ASSERT_TRUE(WaitFor([&] { return m_host->Manager()->GetEngineState() == kEngineRunning; }));
  }

  void TearDown() override {
    for (auto& h : m_handles) RpcBindingFree(&h);
    // This host's engine is not in m_engines, so the base class would not stop it. It must end
    // here, while m_jobs, which its runner points to, still exists.
    m_host.reset();
    EngineTest::TearDown();
  }

  // A binding to the engine's endpoint of that protocol sequence.
  EngineStub Bind(const std::string& protseq, bool authenticate = true) {
    // The endpoint is taken from what the host really listens on, so a dynamic port needs no
    // setting in the test.
    for (const std::string& full : m_host->Bindings()) {
      std::string p, addr, endpoint;
      RpcStringBindingParse(full, nullptr, &p, &addr, &endpoint, nullptr);
      if (p != protseq) continue;
      std::string s;
      // For TCP the address in the host's binding is replaced by the loopback address; the other
      // sequences get an empty address.
      RpcStringBindingCompose("", p, p == "ncacn_ip_tcp" ? "127.0.0.1" : "", endpoint, "", &s);
      RPC_BINDING_HANDLE h = nullptr;
      EXPECT_EQ(RpcBindingFromStringBinding(s, &h), RPC_S_OK) << s;
      // Leaving this out is how a test plays an unauthenticated caller.
      if (authenticate)
        EXPECT_EQ(RpcBindingSetAuthInfo(h, "", RPC_C_AUTHN_LEVEL_PKT_PRIVACY, RPC_C_AUTHN_WINNT, nullptr, 0),
                  RPC_S_OK);
      // The stub merely borrows the handle. The fixture owns it and frees it in TearDown, so a
      // stub must not be used after that.
      m_handles.push_back(h);
      return EngineStub(h);
    }
    // The failure does not stop the test, which goes on with a stub over a null handle.
    ADD_FAILURE() << "no endpoint for " << protseq;
    return EngineStub(nullptr);
  }

  // The name is all that submit and kill are given in these tests; the other fields keep their
  // defaults.
  static TQTaskRecord Record(const std::string& name) {
    TQTaskRecord r;
    r.name = name;
    return r;
  }

  std::unique_ptr<CEngineHost> m_host;
  std::vector<RPC_BINDING_HANDLE> m_handles;
};

TEST_F(EngineRpcTest, SubmitOverEachProtocolSequence) {
  for (const char* protseq : {"ncalrpc", "ncacn_ip_tcp", "ncacn_np"}) {
    SCOPED_TRACE(protseq);
    // Each sequence gets a job of its own. WaitStarted counts all runs of a name, so with a shared
    // name the first run would satisfy the later waits too.
    std::string job = std::string("job over ") + protseq;
    SaveJob(Job(job));
    EngineStub engine = Bind(protseq);
    TQLong answer = kDataSourceFailed, result = 1;
    ASSERT_EQ(engine.EngPing(answer, result), RPC_S_OK);
    EXPECT_EQ(answer, kEngineAnswered);
    ASSERT_EQ(engine.EngSubmitTask(Record(job), result), RPC_S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(m_jobs.WaitStarted(job, 1));
  }
}

TEST_F(EngineRpcTest, ListsDetailsKillAndRemove) {
  for (const char* name : {"long", "quick"}) SaveJob(Job(name));
  // Blocking keeps the job running for as long as the test looks at it; its 5 messages are already
  // logged by then.
  m_jobs.Set("long", Outcome::Block, 5);
  EngineStub engine = Bind("ncalrpc");
  TQLong result = 1;
  ASSERT_EQ(engine.EngSubmitTask(Record("long"), result), RPC_S_OK);
  ASSERT_TRUE(m_jobs.WaitStarted("long", 1));
  // The second submission of a running name has to wait its turn. With quick finished, there is
  // now one task in each list: running, pending and finished.
  ASSERT_EQ(engine.EngSubmitTask(Record("long"), result), RPC_S_OK);
  ASSERT_EQ(engine.EngSubmitTask(Record("quick"), result), RPC_S_OK);
  ASSERT_TRUE(WaitStatus(*m_host->Manager(), "quick", TQ_TASK_FINISHED));

  std::vector<TQTaskRecord> current, pending, history;
  ASSERT_EQ(engine.EngQueryCurrentActivity(current, result), RPC_S_OK);
  ASSERT_EQ(engine.EngQueryPendingJobs(pending, result), RPC_S_OK);
  ASSERT_EQ(engine.EngQueryActivityHistory(history, result), RPC_S_OK);
  // These sizes are asserted, not just expected, because the first elements are used below.
  ASSERT_EQ(current.size(), 1u);
  ASSERT_EQ(pending.size(), 1u);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(current[0].name, "long");
  EXPECT_EQ(current[0].status, TQ_TASK_RUNNING);
  EXPECT_EQ(history[0].name, "quick");
  EXPECT_FALSE(history[0].endTime.empty());
  TQLong count = 0;
  ASSERT_EQ(engine.EngQueryTaskCount(count, result), RPC_S_OK);
  // One running, one pending and one finished task: the count covers all three lists.
  EXPECT_EQ(count, 3);

  TQTaskStatus status = TQ_TASK_NONE;
  std::vector<TQStringItem> messages;
  // The 3 is the number of messages to skip: of 5, messages 4 and 5 come back, so index 1 holds
  // "message 5".
  ASSERT_EQ(engine.EngQueryTaskDetails("long", current[0].startTime, 3, status, messages, result), RPC_S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(status, TQ_TASK_RUNNING);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[1].text.find("message 5"), std::string::npos);
  // The same variables are passed again with the running task's values in them, so the checks also
  // show that the reply replaced them.
  ASSERT_EQ(engine.EngQueryTaskDetails("quick", history[0].startTime, 0, status, messages, result), RPC_S_OK);
  EXPECT_EQ(status, TQ_TASK_NONE);  // finished cleanly: nothing to show
  EXPECT_TRUE(messages.empty());
  // An unknown task is an answer of the engine, not a failure of the call: the status is RPC_S_OK
  // and the result carries the error.
  ASSERT_EQ(engine.EngQueryTaskDetails("nobody", "", 0, status, messages, result), RPC_S_OK);
  EXPECT_EQ(result, kTaskNotFound);

  TQTaskStatus keyed = TQ_TASK_NONE;
  // A task key is the start time followed directly by the name.
  ASSERT_EQ(engine.EngQueryTaskStatus(current[0].startTime + "long", keyed, result), RPC_S_OK);
  EXPECT_EQ(keyed, TQ_TASK_RUNNING);
  // Set to a value of its own first, to show that a key that is not found leaves the status as it
  // was sent. The bare name is no key.
  keyed = TQ_TASK_QUEUED;
  ASSERT_EQ(engine.EngQueryTaskStatus("long", keyed, result), RPC_S_OK);
  EXPECT_EQ(result, kTaskNotFound);
  EXPECT_EQ(keyed, TQ_TASK_QUEUED);

  ASSERT_EQ(engine.EngRemoveTask("quick", history[0].startTime, result), RPC_S_OK);
  EXPECT_EQ(result, 0);
  // The two runs of long were submitted close together and may carry the same start time. The key
  // can then match the running one, which is not removed.
  ASSERT_EQ(engine.EngRemoveTask("long", pending[0].startTime, result), RPC_S_OK);
  EXPECT_TRUE(result == 0 || result == kTaskRunning) << result;  // one key may name both
  // The capital letter is deliberate: the engine finds the task without regard to case. The kill
  // reaches the stub's canceller, which makes the run return -1, hence the finish with an error.
  ASSERT_EQ(engine.EngKillTask(Record("Long"), result), RPC_S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(WaitStatus(*m_host->Manager(), "long", TQ_TASK_FINISHED_WITH_ERROR));
  EXPECT_EQ(m_jobs.Cancelled("long"), 1);
}

TEST_F(EngineRpcTest, StatusOperations) {
  EngineStub engine = Bind("ncalrpc");
  TQLong result = 0, kind = kNoAnswer;
  std::string text = "sent";
  ASSERT_EQ(engine.EngGetLastError(text, result), RPC_S_OK);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(text, "");
  ASSERT_EQ(engine.EngIsService(kind, result), RPC_S_OK);
  // SetUp builds the host with true, the service build.
  EXPECT_EQ(kind, kServiceBuild);
  // The operation and the host's own test (which decides where events go)
  // give one answer, whatever the environment says.
  ::setenv("OS", "Linux", 1);
  ASSERT_EQ(engine.EngGetServerOS(kind, result), RPC_S_OK);
  ::unsetenv("OS");
  EXPECT_EQ(kind, tqhost::IsNtHost() ? kServerOsNt : kServerOsOther);
  EXPECT_EQ(result, kind);
  // The call itself completes; the failure is in the result and its reason in the text.
  ASSERT_EQ(engine.EngPingConnection("No such connection", text, result), RPC_S_OK);
  EXPECT_EQ(result, kDataSourceFailed);
  EXPECT_NE(text.find("not in the system catalog"), std::string::npos) << text;
  // The job is saved while the engine is already running, so the list must come from the catalog
  // as it is now.
  SaveJob(Job("listed"));
  std::vector<TQStringItem> jobs;
  ASSERT_EQ(engine.EngQueryAvailableTasks(jobs, result), RPC_S_OK);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].text, "listed");
}

TEST_F(EngineRpcTest, ConfigurationRoundTripWithProtectedPasswords) {
  EngineStub engine = Bind("ncalrpc");
  TQServerConfigRecord config;
  // Names the stores the fixture already uses, so the written configuration still points at
  // working data sources.
  config.catalogDataSource = m_catalogDsn;
  config.catalogConnectionType = 1;
  config.catalogOdbcType = 1;
  config.catalogPassword = "catalog secret";
  config.logDataSource = m_logDsn;
  config.logConnectionType = 1;
  config.logOdbcType = 1;
  config.logPassword = "log secret";
  config.schedulerPollInterval = 7;
  config.maximumThreads = 12;
  TQLong result = 1;
  ASSERT_EQ(engine.EngSetServerConfig(config, result), RPC_S_OK);
  EXPECT_EQ(result, 0);
  std::vector<TQServerConfigRecord> back;
  ASSERT_EQ(engine.EngQueryServerConfig(back, result), RPC_S_OK);
  ASSERT_EQ(back.size(), 1u);
  // The caller gets both passwords back in clear, while the registry value read next must not
  // contain the catalog password as text.
  EXPECT_EQ(back[0], config);
  std::string stored;
  ASSERT_TRUE(tqreg::ReadString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "System Catalog Password", stored));
  EXPECT_EQ(stored.find("catalog secret"), std::string::npos);
  // A text the engine could not read back whole is refused, and nothing of
  // the record is written; one just short of that comes back as it went.
  TQServerConfigRecord longer = config;
  // 700 characters still fit, and the 736 tried below no longer do.
  longer.logPassword = std::string(700, 'p');
  ASSERT_EQ(engine.EngSetServerConfig(longer, result), RPC_S_OK);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(engine.EngQueryServerConfig(back, result), RPC_S_OK);
  EXPECT_EQ(back.at(0), longer);
  // Each password is too long in one of the two records, so both fields are checked.
  for (const TQServerConfigRecord& tooLong : [&] {
         TQServerConfigRecord a = config, b = config;
         a.catalogPassword = std::string(736, 'p');
         b.logPassword = std::string(1023, 'p');  // the longest text the interface carries
         // A marker for a partial write: had anything of a refused record been stored, the thread
         // count would read back as 99 instead of 12.
         a.maximumThreads = b.maximumThreads = 99;
         return std::vector<TQServerConfigRecord>{a, b};
       }()) {
    ASSERT_EQ(engine.EngSetServerConfig(tooLong, result), RPC_S_OK);
    EXPECT_EQ(result, ERROR_INVALID_DATA);
    ASSERT_EQ(engine.EngQueryServerConfig(back, result), RPC_S_OK);
    // Compared with longer, the last record that was accepted, not with config.
    EXPECT_EQ(back.at(0), longer);
  }
  ASSERT_EQ(engine.EngSetServerConfig(config, result), RPC_S_OK);
  // Without the key nothing is written, and the caller is told.
  tqreg::DeleteKey(HKEY_LOCAL_MACHINE, tqreg::kServerKey);
  ASSERT_EQ(engine.EngSetServerConfig(config, result), RPC_S_OK);
  EXPECT_NE(result, 0);
  EXPECT_FALSE(tqreg::KeyExists(HKEY_LOCAL_MACHINE, tqreg::kServerKey));
  ASSERT_EQ(engine.EngQueryServerConfig(back, result), RPC_S_OK);
  // The query still gives one record without the key, with every field at its default.
  EXPECT_EQ(back.at(0), TQServerConfigRecord{});
}

TEST_F(EngineRpcTest, UnauthenticatedNetworkCallerIsRefused) {
  // Taken before the first call, so that events of earlier tests are not counted.
  long long before = LastEventRecord();
  EngineStub engine = Bind("ncacn_ip_tcp", false);
  TQLong answer = kDataSourceFailed, result = 0;
  for (int i = 0; i < 5; ++i) EXPECT_NE(engine.EngPing(answer, result), RPC_S_OK);
  // A call that did not complete leaves its out-parameters alone.
  EXPECT_EQ(answer, kDataSourceFailed);
  // The refusals are engine events, but a run of them within a minute is one.
  ASSERT_TRUE(WaitFor([&] { return CountEngineEvents(kEvCallerRefused, before) >= 1; }));
  // Five refusals give one event. The wait above covers an event written after the caller got its
  // answer.
  EXPECT_EQ(CountEngineEvents(kEvCallerRefused, before), 1);
}

// A protocol sequence that cannot be used (here a TCP address that is not on
// this computer) leaves the engine serving the others, and is reported.
TEST_F(EngineTest, ServesTheUsableProtocolSequencesWhenOneFails) {
  // Built on EngineTest because the bad address must be in the file before the host is
  // constructed. The file may come from the other suite or not exist yet, so its text is kept to
  // be put back.
  std::string conf = tqrpc::RpcDir() + "/rpc.conf";
  std::string saved = std::filesystem::exists(conf) ? tqtest::ReadFile(conf) : "";
  {
    std::ofstream out(conf, std::ios::trunc);
    // Appended after the saved text, which may already hold a tcp_address line; the test depends
    // on this later one taking effect.
    out << saved << "tcp_address=192.0.2.1\n";  // an address reserved for documentation
  }
  long long before = LastEventRecord();
  // The file is restored right after construction, before the server starts, so the test relies on
  // the host having read its settings by now. A failed assertion below then leaves no bad address
  // for other tests.
  auto host = std::make_unique<CEngineHost>(false, Options());  // the console build reports every step
  { std::ofstream(conf, std::ios::trunc) << saved; }
  ASSERT_EQ(host->StartEngine(), 0);
  // One sequence that fails does not make the start fail.
  ASSERT_EQ(host->StartRpcServer(), RPC_S_OK);
  std::string protseqs;
  // Keeps the part of each binding before its first colon, the protocol sequence. The comparison
  // also fixes their order.
  for (const std::string& b : host->Bindings()) protseqs += b.substr(0, b.find(':')) + " ";
  EXPECT_EQ(protseqs, "ncalrpc ncacn_np ");
  std::string texts;
  tqevent::EventFilter filter;
  filter.source = "VeltraneEngine";
  filter.afterRecord = before;
  for (const auto& e : tqevent::ReadEvents(filter))
    if (e.strings.size() == 2) texts += e.strings[1] + "|";
  // Each text is closed with a bar, so a match that ends in one shows that nothing follows the
  // name. The failure line goes on with a reason in brackets instead.
  EXPECT_NE(texts.find("Protocol Initialization Success : ncalrpc|"), std::string::npos) << texts;
  EXPECT_NE(texts.find("Protocol Initialization Success : ncacn_np|"), std::string::npos) << texts;
  EXPECT_NE(texts.find("Protocol Initialization failed : ncacn_ip_tcp ("), std::string::npos) << texts;
  EXPECT_NE(texts.find("Veltrane Engine Started\n|"), std::string::npos) << texts;
  host.reset();
}

TEST_F(EngineRpcTest, StopServerRepliesThenEndsListening) {
  EngineStub engine = Bind("ncalrpc");
  TQLong result = 1;
  ASSERT_EQ(engine.EngStopServer(result), RPC_S_OK);
  EXPECT_EQ(result, 0);
  // The reply has already arrived, so the stop did not cut off its own call. This returns when the
  // server has ended listening, which makes the failing ping below certain and not a matter of
  // timing.
  m_host->WaitRpcServer();
  EXPECT_TRUE(m_host->Manager()->StopSignalled());
  TQLong answer = kDataSourceFailed;
  EXPECT_NE(engine.EngPing(answer, result), RPC_S_OK);
}

}  // namespace
}  // namespace enginetest
