// The service build under the service control manager: install, start,
// stop and remove; and the control handler's refusal to stop while a task
// runs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "engine/server/tests/engine_fixture.h"
#include "testsupport/tq_test_env.h"
#include "engine/server/tqengineevents.h"
#include "engine/server/tqenginehost.h"
#include "engine/server/tqengineservice.h"
#include "engine/server/tqscheduler.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"

extern char** environ;

namespace enginetest {
namespace {

using namespace tqengine;

using tqtest::BuildPath;
using tqtest::RunProgram;

// Adds a running service control manager to the engine fixture. The settings are written before
// the manager starts, and the manager is stopped before the base fixture is torn down.
class EngineServiceTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The group of the test process is made the administrators' group. When the group id has no
    // entry, the setting is left as it is.
    if (struct group* g = ::getgrgid(::getgid()))
      tqreg::WriteString(HKEY_LOCAL_MACHINE, tqsvc::kSettingsKey, "AdministratorsGroup", g->gr_name);
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "Engine Stop Delay", 0);
    m_scm = tqtest::StartReadyProgram("bin/tqscm");
    ASSERT_GT(m_scm, 0) << "tqscm did not come up";
  }
  void TearDown() override {
    // The check matters beyond tidiness: SetUp can fail before a process exists, and kill with -1
    // would signal every process this user may signal. The wait then collects the child.
    if (m_scm > 0) {
      ::kill(m_scm, SIGTERM);
      ::waitpid(m_scm, nullptr, 0);
    }
    EngineTest::TearDown();
  }
  pid_t m_scm = -1;
};

// Returns the last state seen, not whether the wait succeeded, so that a comparison after a
// time-out prints the state in which the service got stuck.
DWORD WaitState(SC_HANDLE s, DWORD wanted) {
  SERVICE_STATUS st{};
  WaitFor([&] { return QueryServiceStatus(s, &st) && st.dwCurrentState == wanted; });
  return st.dwCurrentState;
}

TEST_F(EngineServiceTest, InstallStartStopRemove) {
  const std::string engine = BuildPath("bin/tqengine");
  ASSERT_EQ(RunProgram({engine, "/INSTALL"}), 0);
  tqtest::ToolResult again = tqtest::RunTool("tqengine", "-install");  // once only, told in the system's words
  EXPECT_EQ(again.status, 1) << "the rule of every tool, not the system's code modulo 256";
  EXPECT_NE(again.out.find("CreateService failed - The specified service already exists. (0x431)\n"), std::string::npos)
      << again.out;
  SC_HANDLE m = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(m, nullptr) << GetLastError();
  SC_HANDLE s = OpenService(m, kServiceName, SERVICE_ALL_ACCESS);
  ASSERT_NE(s, nullptr) << GetLastError();
  std::vector<char> buf(4096);
  DWORD need = 0;
  // The strings of the configuration lie in the same buffer, behind the structure, so the buffer
  // must outlive every use of the pointers.
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buf.data());
  ASSERT_TRUE(QueryServiceConfigA(s, config, static_cast<DWORD>(buf.size()), &need)) << GetLastError();
  EXPECT_EQ(std::string(config->lpDisplayName), kServiceDisplayName);
  EXPECT_EQ(config->dwStartType, SERVICE_DEMAND_START);
  EXPECT_NE(std::string(config->lpBinaryPathName).find("tqengine"), std::string::npos);

  ASSERT_TRUE(StartService(s, 0, nullptr)) << GetLastError();
  // StartService returns before the service is up, so the state has to be polled.
  EXPECT_EQ(WaitState(s, SERVICE_RUNNING), SERVICE_RUNNING);
  SERVICE_STATUS st{};
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st)) << GetLastError();
  EXPECT_EQ(WaitState(s, SERVICE_STOPPED), SERVICE_STOPPED);
  // The handle is closed before the removal, because a service marked for deletion stays until its
  // last open handle is gone.
  CloseServiceHandle(s);

  ASSERT_EQ(RunProgram({engine, "-remove"}), 0);
  tqtest::ToolResult gone = tqtest::RunTool("tqengine", "-remove");
  EXPECT_EQ(gone.status, 1);
  EXPECT_NE(gone.out.find("OpenService failed - The specified service does not exist as an installed service. (0x424)\n"),
            std::string::npos)
      << gone.out;
  EXPECT_EQ(OpenService(m, kServiceName, SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  CloseServiceHandle(m);
}

// Calls the control handler directly, without a control manager, so that the refusal can be seen
// in the host's own status. The same control is sent twice, and only the running task makes the
// difference.
TEST_F(EngineTest, StopControlIsRefusedWhileATaskRuns) {
  SaveJob(Job("busy"));
  m_jobs.Set("busy", Outcome::Block);
  CEngineHost host(true, Options());
  ASSERT_EQ(host.Manager()->Initialize(0), 0);
  host.Manager()->SubmitTask(CTask("busy", TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL));
  ASSERT_TRUE(m_jobs.WaitStarted("busy", 1));
  HandleServiceControl(host, SERVICE_CONTROL_STOP);
  EXPECT_EQ(CurrentServiceState(), SERVICE_RUNNING);
  EXPECT_EQ(host.Manager()->GetStatusCode(), static_cast<TQLong>(kStopRefusedCode));
  EXPECT_EQ(host.Manager()->GetStatusMessage(), kRefusedStopText);
  EXPECT_FALSE(host.Manager()->StopSignalled());
  HandleServiceControl(host, SERVICE_CONTROL_CONTINUE);  // continue acts only when paused
  // The continue control does not bring back a scheduler that is stopped instead of paused. The
  // wait allows for one that is still on its way to that state.
  EXPECT_TRUE(WaitFor([&] { return host.Manager()->GetScheduler()->GetSchedulerStatus() == kSchedulerStopped; }));
  m_jobs.Release("busy");
  // The second stop control may be sent only once the run has ended, or it would be refused like
  // the first.
  ASSERT_TRUE(WaitFor([&] { return !host.Manager()->IsAnyTaskRunning(); }));
  HandleServiceControl(host, SERVICE_CONTROL_STOP);
  EXPECT_TRUE(host.Manager()->StopSignalled());
}

}  // namespace
}  // namespace enginetest
