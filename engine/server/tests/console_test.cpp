// The engine programs in a console, as an administrator runs them: a start
// that fails ends with exit code 1 and its reason on standard error,
// tqengine -debug runs until Ctrl+C and then ends with 0, and arguments the
// programs do not take are refused with their usage (exit code 2).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/server/tests/engine_fixture.h"
#include "platform/registry/registry.h"
#include "testsupport/tq_test_env.h"

extern char** environ;

namespace enginetest {
namespace {

using Clock = std::chrono::steady_clock;

std::string Program(const std::string& name) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/" + name;
}

// One engine program with its standard output and error in a file.
class Console {
 public:
  Console(const std::string& program, std::vector<std::string> args) : m_output(tqtest::HomePath(program + ".out")) {
    std::filesystem::remove(m_output);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::string path = Program(program);
    std::vector<char*> argv{path.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Console() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  // The exit code once the program ended within the wait; -1 when it runs on.
  int Wait(std::chrono::milliseconds wait) {
    for (auto end = Clock::now() + wait;;) {
      int status = 0;
      if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (Clock::now() >= end) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void Signal(int sig) { ::kill(m_pid, sig); }
  std::string Output() const { return tqtest::ReadFile(m_output); }

 private:
  pid_t m_pid = -1;
  std::string m_output;
};

class EngineConsoleTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    tqreg::WriteNumber(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "Engine Stop Delay", 100);
    std::filesystem::remove_all(tqtest::HomePath("rpc"));
  }
  void MakeCredentials() {
    auto made = tqtest::RunTool("tqrpc-credentials", "");
    ASSERT_EQ(made.status, 0) << made.out;
  }
};

TEST_F(EngineConsoleTest, AStartThatFailsEndsWithItsReason) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* reason;
  } noCredentials[] = {
      {"tqengine95", {}, "Error initializing RPC protocol"},
      {"tqengine", {"-debug"}, "Error Initializing RPC Server"},
  };
  for (const Case& c : noCredentials) {
    SCOPED_TRACE(c.program);
    Console run(c.program, c.args);
    EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 1) << run.Output();
    EXPECT_NE(run.Output().find(c.reason), std::string::npos) << run.Output();
  }
  // With credentials, a catalog that cannot be opened fails the initialisation.
  MakeCredentials();
  tqreg::WriteString(HKEY_LOCAL_MACHINE, tqreg::kServerKey, "System Catalog Data Source", "NoSuchSource");
  for (const Case& c : {Case{"tqengine95", {}, ""}, Case{"tqengine", {"-debug"}, ""}}) {
    SCOPED_TRACE(c.program);
    Console run(c.program, c.args);
    EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 1) << run.Output();
    EXPECT_NE(run.Output().find("TQEngine Initialization failed: TQEngine Error"), std::string::npos) << run.Output();
  }
}

TEST_F(EngineConsoleTest, DebugRunsUntilCtrlC) {
  MakeCredentials();
  Console run("tqengine", {"-debug"});
  // The program blocks the stop signals before it says it is debugging; a
  // Ctrl+C sent earlier (a slow start on a loaded machine) would kill it.
  for (auto end = Clock::now() + std::chrono::seconds(60);
       run.Output().find("Debugging Veltrane Engine.\n") == std::string::npos && Clock::now() < end;)
    ASSERT_EQ(run.Wait(std::chrono::milliseconds(50)), -1) << "it ended by itself:\n" << run.Output();
  EXPECT_EQ(run.Wait(std::chrono::milliseconds(1500)), -1) << "it ended by itself:\n" << run.Output();
  run.Signal(SIGINT);
  EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 0) << run.Output();
  std::string out = run.Output();
  EXPECT_NE(out.find("Debugging Veltrane Engine.\n"), std::string::npos) << out;
  // The test's home has no such group: the warning names the setting to make.
  EXPECT_NE(out.find("set the group as admin_group=GROUP in " + tqtest::HomePath("rpc") + "/rpc.conf"),
            std::string::npos) << out;
  EXPECT_NE(out.find("Stopping Veltrane Engine.\n"), std::string::npos) << out;
}

TEST_F(EngineConsoleTest, ArgumentsTheProgramsDoNotTakeAreRefused) {
  for (auto [program, args] : {std::pair{"tqengine", "-bogus"}, std::pair{"tqengine", "-debug extra"},
                               std::pair{"tqengine", "install"}, std::pair{"tqengine95", "-debug"}}) {
    SCOPED_TRACE(std::string(program) + " " + args);
    tqtest::ToolResult r = tqtest::RunTool(program, args);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("usage: "), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace enginetest
