// The console's service commands against a private service manager (tqscm)
// with the engine (tqengine) installed as its service: start, pause, resume
// and stop from the servers window with their icons and messages; the
// service-control object's texts for a running service, another computer
// and a start that never ends its pending state.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QMenu>
#include <QTreeWidget>
#include <filesystem>

#include "console/consoleids.h"
#include "console/servicecontrol.h"
#include "console/tests/console_fixture.h"
#include "engine/client/tqclientrpc.h"
#include "platform/registry/registry.h"
#include "platform/service/service.h"
#include "testsupport/tq_test_env.h"

extern char** environ;

namespace consoletest {
namespace {

using namespace hostconsole;

using tqtest::BuildPath;
using tqtest::RunProgram;

class ConsoleServiceTest : public ConsoleTest {
 protected:
  void SetUp() override {
    EnsureApplication();
    std::string error;
    ASSERT_TRUE(PrepareRpc(error)) << error;
    if (struct group* g = ::getgrgid(::getgid()))
      tqreg::WriteString(HKEY_LOCAL_MACHINE, tqsvc::kSettingsKey, "AdministratorsGroup", g->gr_name);
    scm_ = tqtest::StartReadyProgram("bin/tqscm");
    ASSERT_GT(scm_, 0) << "tqscm did not come up";
    startEngine_ = false;  // the service manager starts the engine
    ConsoleTest::SetUp();
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "Engine Stop Delay", 0);
  }
  void TearDown() override {
    ConsoleTest::TearDown();
    CEngineServiceControl control;
    control.ControlEngineService(kOpStop, "");
    if (scm_ > 0) {
      ::kill(scm_, SIGTERM);
      ::waitpid(scm_, nullptr, 0);
    }
  }
  pid_t scm_ = -1;
};

TEST_F(ConsoleServiceTest, StartPauseResumeAndStopTheEngineService) {
  ASSERT_EQ(RunProgram({BuildPath("bin/tqengine"), "-install"}), 0);
  CEngineServiceControl control;
  EXPECT_EQ(control.QueryEngineServiceStatus(""), kStateStopped);
  EXPECT_EQ(servers().ImageOf(Local()), kImageStopped);

  ASSERT_TRUE(RunOnLocal(ID_SERVICE_START));
  EXPECT_EQ(ui().Messages(), (std::vector<std::string>{"Veltrane Service is running\n"}));
  EXPECT_EQ(servers().ImageOf(Local()), kImageRunning);
  EXPECT_EQ(RpcTQServerPing(Local().c_str()), -1007);
  EXPECT_EQ(RpcIsService(Local().c_str()), -1018);

  // The Service menu of a running service offers Stop and Pause.
  QMenu* service = nullptr;
  for (QAction* a : frame().MenuBarPopup(0)->actions())
    if (a->menu() && a->text() == "&Service") service = a->menu();
  ASSERT_NE(service, nullptr);
  emit frame().MenuBarPopup(0)->aboutToShow();
  emit service->aboutToShow();
  std::map<int, bool> enabled;
  for (QAction* a : service->actions()) enabled[a->data().toInt()] = a->isEnabled();
  EXPECT_EQ(enabled, (std::map<int, bool>{{ID_SERVICE_START, false}, {ID_SERVICE_STOP, true},
                                          {ID_SERVICE_PAUSE, true}, {ID_SERVICE_RESUME, false}}));

  // Started again: the manager's refusal in the console's words.
  EXPECT_EQ(control.ControlEngineService(kOpStart, Local()), 1056);
  EXPECT_EQ(control.Error().GetNativeErrorText(),
            "Start Service failed, Error = 1056; Service is already running. Windows NT Event Viewer program (System "
            "and Application views) can provide further details on the cause of this problem.\n");

  ui().ClearCalls();
  ASSERT_TRUE(RunOnLocal(ID_SERVICE_PAUSE));
  EXPECT_EQ(ui().Messages(), (std::vector<std::string>{"Veltrane Service is paused\n"}));
  EXPECT_EQ(servers().ImageOf(Local()), kImagePaused);
  EXPECT_EQ(control.QueryEngineServiceStatus(Local()), kStatePaused);

  ui().ClearCalls();
  ASSERT_TRUE(RunOnLocal(ID_SERVICE_RESUME));
  EXPECT_EQ(ui().Messages(), (std::vector<std::string>{"Veltrane Service is running\n"}));
  EXPECT_EQ(servers().ImageOf(Local()), kImageRunning);
  EXPECT_EQ(control.QueryEngineServiceStatus(Local()), kStateRunning);

  ui().ClearCalls();
  ASSERT_TRUE(RunOnLocal(ID_SERVICE_STOP));
  ASSERT_EQ(ui().Messages().size(), 1u);
  EXPECT_NE(ui().Messages()[0].find("Veltrane Service is"), std::string::npos) << ui().Messages()[0];
  EXPECT_EQ(servers().ImageOf(Local()), kImageStopped);
  EXPECT_TRUE(ConsoleEngine::WaitFor([&] { return control.QueryEngineServiceStatus(Local()) == kStateStopped; }));
  ASSERT_EQ(RunProgram({BuildPath("bin/tqengine"), "-remove"}), 0);

  // Without the service: the "locate" text and 101.
  EXPECT_EQ(control.ControlEngineService(kOpQuery, ""), 101);
  EXPECT_NE(control.Error().GetNativeErrorText().find("Unable to locate Server Service."), std::string::npos);
  EXPECT_EQ(control.ControlEngineService(9, ""), -1);
}

TEST_F(ConsoleServiceTest, AnotherComputerAndAStartThatStaysPending) {
  // Another computer's manager is reached by no transport here.
  CEngineServiceControl remote;
  EXPECT_EQ(remote.ControlEngineService(kOpStart, "far-away-box"), 1722);
  EXPECT_EQ(remote.Error().GetNativeErrorText(),
            "Open Service Control Manager failed, Error = 1722; The RPC server is unavailable on target machine. "
            "Windows NT Event Viewer program (System and Application views) can provide further details on the cause "
            "of this problem.\n");
  EXPECT_EQ(remote.QueryEngineServiceStatus("far-away-box"), -1);
  EXPECT_EQ(CEngineServiceControl::ErrorTextOf(4242), "No message");
  EXPECT_EQ(CEngineServiceControl::ErrorTextOf(0), "");

  // A service that never leaves its start-pending state: the wait ends at
  // its bound with the last state shown.
  SC_HANDLE m = OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  ASSERT_NE(m, nullptr) << GetLastError();
  const std::string program = std::filesystem::absolute(BuildPath("bin/hostconsole_pending_service")).string();
  SC_HANDLE s = CreateService(m, kEngineServiceName, "Veltrane Engine", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                              SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, program.c_str(), nullptr, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(s, nullptr) << GetLastError();
  CEngineServiceControl control;
  control.SetStartWait(std::chrono::milliseconds(1500), std::chrono::milliseconds(100));
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(control.ControlEngineService(kOpStart, ""), ERROR_SERVICE_REQUEST_TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(30));
  EXPECT_EQ(control.StatusText(), "Veltrane Service is being started.\n");
  EXPECT_NE(control.Error().GetNativeErrorText().find("Service did not respond to the start request"), std::string::npos);
  // A pending service takes no control; the manager's own stop ends it.
  DeleteService(s);
  CloseServiceHandle(s);
  CloseServiceHandle(m);
}

}  // namespace
}  // namespace consoletest
