// Running services through the manager: start, pause, continue,
// interrogate and stop of the test service program, the refusals of each,
// programs that fail, dependencies, automatic start and the manager's stop.
#include <fcntl.h>

#include <fstream>

#include "platform/service/tests/scm_fixture.h"

namespace {

using scmtest::Scm;
using scmtest::TestService;

// Runs real service processes under the manager and checks the states, exit codes and errors a
// client sees. The tests create a service, start it, poll with WaitState until the expected state
// arrives, send controls and read the status again. Polling is needed because a successful start
// or stop call may return before the service has settled. The log written by the test program is a
// second witness, showing which controls reached its handler. LastError gives the code as a signed
// LONG to match the ERROR_ constants and must be read before another client call can replace it.
LONG LastError() { return static_cast<LONG>(GetLastError()); }

}  // namespace

TEST_F(Scm, StartPauseContinueInterrogateStop) {
  SC_HANDLE m = Manager();
  // The quotes keep the program path in one piece if the build directory contains a space; the
  // option after them is passed to the program.
  SC_HANDLE s = Create(m, "Alpha", "\"" + TestService() + "\" --exit-code 0");
  ASSERT_NE(s, nullptr) << GetLastError();
  for (int round = 0; round < 2; ++round) {  // a stopped service starts again
    LPCSTR args[] = {"one", "two words"};
    ASSERT_TRUE(StartService(s, 2, args)) << GetLastError();
    ASSERT_EQ(WaitState(s, SERVICE_RUNNING), SERVICE_RUNNING);
    SERVICE_STATUS st = Status(s);
    EXPECT_EQ(st.dwControlsAccepted, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE);
    EXPECT_FALSE(StartService(s, 0, nullptr));
    EXPECT_EQ(LastError(), ERROR_SERVICE_ALREADY_RUNNING);

    // Each control answers with what the handler reported.
    struct Step {
      // A control to send and the state its answer must carry. Interrogate appears once while
      // paused and once while running, to show that it reports the state without changing it.
      DWORD control, state;
    };
    // 200 lies in the range 128 to 255 that is left to services for their own controls, so it is
    // delivered and the state stays running.
    for (Step step : {Step{SERVICE_CONTROL_PAUSE, SERVICE_PAUSED}, Step{SERVICE_CONTROL_INTERROGATE, SERVICE_PAUSED},
                      Step{SERVICE_CONTROL_CONTINUE, SERVICE_RUNNING}, Step{200, SERVICE_RUNNING},
                      Step{SERVICE_CONTROL_INTERROGATE, SERVICE_RUNNING}}) {
      ASSERT_TRUE(ControlService(s, step.control, &st)) << step.control << ": " << GetLastError();
      EXPECT_EQ(st.dwCurrentState, step.state) << step.control;
    }
    ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st)) << GetLastError();
    // The main function may report its stop before the handler returns.
    EXPECT_TRUE(st.dwCurrentState == SERVICE_STOP_PENDING || st.dwCurrentState == SERVICE_STOPPED)
        << st.dwCurrentState;
    // The next round starts the service again, which would be refused while the old run is still
    // ending.
    ASSERT_EQ(WaitState(s, SERVICE_STOPPED), SERVICE_STOPPED);
    st = Status(s);
    EXPECT_EQ(st.dwWin32ExitCode, 0u);
    EXPECT_EQ(st.dwControlsAccepted, 0u);
  }
  std::string log = ServiceLog("Alpha");
  // The main function gets the service's name, then the start arguments.
  EXPECT_NE(log.find("args Alpha one two words\n"), std::string::npos) << log;
  // The numbers are the controls in the order sent: 2 pause, 4 interrogate, 3 continue, 200, 4
  // again and 1 stop. The line "stopped" comes last, after the handler has seen the stop.
  EXPECT_NE(log.find("control 2\ncontrol 4\ncontrol 3\ncontrol 200\ncontrol 4\ncontrol 1\nstopped\n"),
            std::string::npos)
      << log;

  // Controls for a stopped service, and controls that are no controls.
  SERVICE_STATUS st{};
  for (DWORD control : {SERVICE_CONTROL_STOP, SERVICE_CONTROL_PAUSE, SERVICE_CONTROL_INTERROGATE}) {
    EXPECT_FALSE(ControlService(s, control, &st)) << control;
    EXPECT_EQ(LastError(), ERROR_SERVICE_NOT_ACTIVE) << control;
    // The refused call still fills in the status, so the caller learns the state that caused the
    // refusal.
    EXPECT_EQ(st.dwCurrentState, SERVICE_STOPPED);
  }
  // 127 and 256 sit just outside the services' own range of 128 to 255. Shutdown is a real
  // control, but a client may not send it. These are refused as bad parameters even though the
  // service is stopped, so the number is checked before the state.
  for (DWORD control : {SERVICE_CONTROL_SHUTDOWN, 6u, 127u, 256u}) {
    EXPECT_FALSE(ControlService(s, control, &st)) << control;
    EXPECT_EQ(LastError(), ERROR_INVALID_PARAMETER) << control;
  }
  CloseServiceHandle(s);
  CloseServiceHandle(m);
}

TEST_F(Scm, ServiceReportsItsOwnExitCode) {
  SC_HANDLE m = Manager();
  SC_HANDLE s = Create(m, "Alpha", TestService() + " --exit-code 42");
  ASSERT_TRUE(StartService(s, 0, nullptr)) << GetLastError();
  ASSERT_EQ(WaitState(s, SERVICE_RUNNING), SERVICE_RUNNING);
  SERVICE_STATUS st{};
  ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  ASSERT_EQ(WaitState(s, SERVICE_STOPPED), SERVICE_STOPPED);
  st = Status(s);
  // The general code only says that the service has a code of its own; the 42 is found in the
  // separate field checked next.
  EXPECT_EQ(st.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
  EXPECT_EQ(st.dwServiceSpecificExitCode, 42u);
  CloseServiceHandle(s);
  CloseServiceHandle(m);
}

TEST_F(Scm, ControlsTheServiceDoesNotAccept) {
  SC_HANDLE m = Manager();
  SC_HANDLE s = Create(m, "Alpha", TestService() + " --no-stop");
  ASSERT_TRUE(StartService(s, 0, nullptr)) << GetLastError();
  ASSERT_EQ(WaitState(s, SERVICE_RUNNING), SERVICE_RUNNING);
  SERVICE_STATUS st{};
  EXPECT_FALSE(ControlService(s, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(LastError(), ERROR_INVALID_SERVICE_CONTROL);
  EXPECT_EQ(st.dwCurrentState, SERVICE_RUNNING);
  // The refusal comes from the manager, which knows the accepted controls, so the handler must
  // never have seen the stop.
  EXPECT_EQ(ServiceLog("Alpha").find("control 1"), std::string::npos);
  CloseServiceHandle(s);
  CloseServiceHandle(m);
  // The manager's own stop still ends it (the fixture checks tqscm exits cleanly).
}

// Creation accepts each of these images; the fault shows only at the start, which must return its
// specific error and leave the service stopped.
TEST_F(Scm, ProgramsThatCannotRun) {
  std::string plain = home_ + "/not-executable";
  std::ofstream(plain) << "text\n";
  ::chmod(plain.c_str(), 0644);
  struct Case {
    const char* what;
    std::string image;
    DWORD start;
    LONG error;
  };
  // An absolute path with no file and a path that can't be resolved give different errors. The two
  // programs that end without connecting, one by option and /bin/true by nature, are both reported
  // as aborted.
  const Case cases[] = {
      {"missing program", "/no/such/program", SERVICE_DEMAND_START, ERROR_FILE_NOT_FOUND},
      {"relative path", "bin/program", SERVICE_DEMAND_START, ERROR_PATH_NOT_FOUND},
      {"unbalanced quote", "\"/bin/true", SERVICE_DEMAND_START, ERROR_PATH_NOT_FOUND},
      {"not executable", plain, SERVICE_DEMAND_START, ERROR_ACCESS_DENIED},
      {"ends before its dispatcher", TestService() + " --exit-at-once", SERVICE_DEMAND_START, ERROR_PROCESS_ABORTED},
      {"no service program", "/bin/true", SERVICE_DEMAND_START, ERROR_PROCESS_ABORTED},
      {"disabled", TestService(), SERVICE_DISABLED, ERROR_SERVICE_DISABLED},
  };
  SC_HANDLE m = Manager();
  int n = 0;
  for (const Case& c : cases) {
    // Gives every row a service of its own, Svc1 to Svc7, so no row meets the state left by
    // another.
    std::string name = "Svc" + std::to_string(++n);
    SC_HANDLE s = Create(m, name.c_str(), c.image, c.start);
    ASSERT_NE(s, nullptr) << c.what << ": " << GetLastError();
    EXPECT_FALSE(StartService(s, 0, nullptr)) << c.what;
    EXPECT_EQ(LastError(), c.error) << c.what;
    EXPECT_EQ(WaitState(s, SERVICE_STOPPED), SERVICE_STOPPED) << c.what;
    CloseServiceHandle(s);
  }
  // A program that ends while it runs leaves the service stopped, marked aborted.
  SC_HANDLE s = Create(m, "Crash", TestService() + " --crash-on-pause");
  ASSERT_TRUE(StartService(s, 0, nullptr)) << GetLastError();
  ASSERT_EQ(WaitState(s, SERVICE_RUNNING), SERVICE_RUNNING);
  SERVICE_STATUS st{};
  // The program dies while handling the pause, so the result of the call is not checked; the
  // stopped state and its exit code are what count.
  ControlService(s, SERVICE_CONTROL_PAUSE, &st);
  ASSERT_EQ(WaitState(s, SERVICE_STOPPED), SERVICE_STOPPED);
  EXPECT_EQ(Status(s).dwWin32ExitCode, static_cast<DWORD>(ERROR_PROCESS_ABORTED));
  CloseServiceHandle(s);
  CloseServiceHandle(m);
}

TEST_F(Scm, DependenciesStartFirstAndHoldTheirStop) {
  SC_HANDLE m = Manager();
  SC_HANDLE base = Create(m, "Base", TestService());
  SC_HANDLE top = Create(m, "Top", TestService(), SERVICE_DEMAND_START, "Base\0\0");
  SC_HANDLE orphan = Create(m, "Orphan", TestService(), SERVICE_DEMAND_START, "Missing\0\0");
  // Orphan names a service that does not exist, and creating it must still work. The missing name
  // matters only when Orphan is started.
  ASSERT_TRUE(base && top && orphan) << GetLastError();

  ASSERT_TRUE(StartService(top, 0, nullptr)) << GetLastError();
  // Read once without polling: Base must already be running when the start of Top returns.
  EXPECT_EQ(Status(base).dwCurrentState, SERVICE_RUNNING);
  ASSERT_EQ(WaitState(top, SERVICE_RUNNING), SERVICE_RUNNING);
  SERVICE_STATUS st{};
  EXPECT_FALSE(ControlService(base, SERVICE_CONTROL_STOP, &st));
  EXPECT_EQ(LastError(), ERROR_DEPENDENT_SERVICES_RUNNING);
  ASSERT_TRUE(ControlService(top, SERVICE_CONTROL_STOP, &st));
  // Top must be fully stopped before Base is asked again, or the request could meet the same
  // refusal as before.
  ASSERT_EQ(WaitState(top, SERVICE_STOPPED), SERVICE_STOPPED);
  ASSERT_TRUE(ControlService(base, SERVICE_CONTROL_STOP, &st)) << GetLastError();
  ASSERT_EQ(WaitState(base, SERVICE_STOPPED), SERVICE_STOPPED);

  EXPECT_FALSE(StartService(orphan, 0, nullptr));
  EXPECT_EQ(LastError(), ERROR_SERVICE_DEPENDENCY_DELETED);
  ASSERT_TRUE(ChangeServiceConfig(base, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(StartService(top, 0, nullptr));
  // The client asked for Top, so it is told that a dependency failed, not that Base is disabled.
  EXPECT_EQ(LastError(), ERROR_SERVICE_DEPENDENCY_FAIL);
  for (SC_HANDLE h : {base, top, orphan, m}) CloseServiceHandle(h);
}

TEST_F(Scm, AutomaticStartAndOrderlyManagerStop) {
  SC_HANDLE m = Manager();
  CloseServiceHandle(Create(m, "Auto", TestService(), SERVICE_AUTO_START));
  CloseServiceHandle(Create(m, "Manual", TestService()));
  CloseServiceHandle(m);
  // StopManager waits for the process to end, so the new manager finds the services only through
  // what was stored in the state home.
  StopManager();
  StartManager();
  m = Manager();
  SC_HANDLE a = OpenService(m, "Auto", SERVICE_QUERY_STATUS);
  SC_HANDLE b = OpenService(m, "Manual", SERVICE_QUERY_STATUS);
  // The manager signals that it is ready without promising that its automatic services are up,
  // hence the polling. Manual is read after that and must still be stopped.
  EXPECT_EQ(WaitState(a, SERVICE_RUNNING), SERVICE_RUNNING);
  EXPECT_EQ(Status(b).dwCurrentState, SERVICE_STOPPED);
  CloseServiceHandle(a);
  CloseServiceHandle(b);
  CloseServiceHandle(m);
  // The manager's stop goes through the service's handler.
  StopManager();
  // The log is a file in the state home and can be read with no manager running.
  EXPECT_NE(ServiceLog("Auto").find("control 1\nstopped\n"), std::string::npos) << ServiceLog("Auto");
  StartManager();
}

TEST_F(Scm, ProgramThatNeverConnectsIsEndedAtThePipeTimeout) {
  // The timeout is in milliseconds, so the manager gives up after 0.3 seconds while the program
  // would sleep for 600. The start can therefore end only by the timeout.
  ASSERT_TRUE(tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqsvc::kSettingsKey, "ServicesPipeTimeout", 300));
  SC_HANDLE m = Manager();
  SC_HANDLE s = Create(m, "Sleeper", "/bin/sleep 600");
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(StartService(s, 0, nullptr));
  EXPECT_EQ(LastError(), ERROR_SERVICE_REQUEST_TIMEOUT);
  ASSERT_EQ(WaitState(s, SERVICE_STOPPED), SERVICE_STOPPED);
  // The same code is kept as the service's exit code, so a later status query still tells why it
  // stopped.
  EXPECT_EQ(Status(s).dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_REQUEST_TIMEOUT));
  CloseServiceHandle(s);
  CloseServiceHandle(m);
}
