// A manager of the tests' own: each test runs tqscm in a state home of its
// own, talks to it through the client calls and stops it at the end.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/service/service.h"
#include "testsupport/tq_test_env.h"

extern char** environ;

namespace scmtest {

inline std::string BuildPath(const std::string& rel) {
  const char* dir = std::getenv("TQ_BUILD_DIR");
  return std::string(dir ? dir : ".") + "/" + rel;
}

inline std::string TestService() { return BuildPath("bin/tqsvc_testservice"); }

class Scm : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    home_ = tqtest::HomePath("m" + std::to_string(++counter));
    ::mkdir(home_.c_str(), 0700);
    ::setenv("TQ_HOME", home_.c_str(), 1);
    // Whoever runs the tests is an administrator of this installation.
    if (struct group* g = ::getgrgid(::getgid()))
      tqreg::WriteString(HKEY_LOCAL_MACHINE, tqsvc::kSettingsKey, "AdministratorsGroup", g->gr_name);
    StartManager();
  }

  void TearDown() override {
    StopManager();
    ::setenv("TQ_HOME", tqtest::Home().c_str(), 1);
  }

  void StartManager() {
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    constexpr int kReadyFd = 100;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], kReadyFd);
    std::string prog = BuildPath("bin/tqscm");
    std::string fd = std::to_string(kReadyFd);
    char* argv[] = {prog.data(), const_cast<char*>("--ready-fd"), fd.data(), nullptr};
    int rc = posix_spawn(&pid_, prog.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(p[1]);
    ASSERT_EQ(rc, 0);
    char byte = 0;
    ssize_t n = ::read(p[0], &byte, 1);
    ::close(p[0]);
    ASSERT_EQ(n, 1) << "tqscm did not come up";
  }

  void StopManager() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "tqscm status " << status;
    pid_ = -1;
  }

  SC_HANDLE Manager(DWORD access = SC_MANAGER_ALL_ACCESS) {
    SC_HANDLE m = OpenSCManager(nullptr, nullptr, access);
    EXPECT_NE(m, nullptr) << "OpenSCManager: " << GetLastError();
    return m;
  }

  SC_HANDLE Create(SC_HANDLE m, const char* name, const std::string& image, DWORD start = SERVICE_DEMAND_START,
                   const char* deps = nullptr, const char* display = nullptr) {
    return CreateService(m, name, display, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, start, SERVICE_ERROR_NORMAL,
                         image.c_str(), nullptr, nullptr, deps, nullptr, nullptr);
  }

  static SERVICE_STATUS Status(SC_HANDLE s) {
    SERVICE_STATUS st{};
    EXPECT_TRUE(QueryServiceStatus(s, &st)) << GetLastError();
    return st;
  }

  // Polls until the service reaches the state (or gives up after ~20 s) and
  // answers the state it last read.
  static DWORD WaitState(SC_HANDLE s, DWORD wanted) {
    DWORD state = 0;
    for (int i = 0; i < 4000; ++i) {
      state = Status(s).dwCurrentState;
      if (state == wanted) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return state;
  }

  // The lines the test service wrote for the service name.
  std::string ServiceLog(const std::string& name) {
    std::ifstream in(home_ + "/" + name + ".log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::string home_;
  pid_t pid_ = -1;
};

}  // namespace scmtest
