// The command-line tool over a running manager: a service's whole life, and
// the exit status and code of refusals.
#include <poll.h>

#include "platform/service/tests/scm_fixture.h"

namespace {

using scmtest::Scm;

// Runs the built tqsvc as a child process against the fixture's manager and checks what a user
// would see. Tool starts one command and gathers its two output streams and exit status into a
// Result; the test feeds it a table of steps, then looks at the service through the client calls
// as well. The steps build on each other's state, so their order matters.
struct Result {
  int status = -1;
  std::string out, err;
};

// Runs tqsvc with the arguments (no shell) and collects what it printed.
Result Tool(std::vector<std::string> args) {
  args.insert(args.begin(), scmtest::BuildPath("bin/tqsvc"));
  // The pointers reach into the strings of args, so args must not change from here on; posix_spawn
  // needs the list to end in null.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2], err[2];
  // Close-on-exec keeps the pipe ends themselves out of the child; the copies adddup2 makes as 1
  // and 2 stay open there.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  ::close(err[1]);
  Result r;
  if (rc != 0) return r;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  // Both pipes are read as data comes: draining one first could leave the child blocked on the
  // other once that one is full.
  while (open > 0 && ::poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (!fds[i].revents) continue;
      char buf[4096];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        // poll skips a negative descriptor, so a finished stream is not looked at again; the loop
        // ends when both are done.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace

TEST_F(Scm, ToolRunsAServiceThroughItsLife) {
  struct Step {
    std::vector<std::string> args;
    int status;
    std::string output;  // a part of standard output (or of standard error on failure)
  };
  std::string program = "\"" + scmtest::TestService() + "\"";
  const Step steps[] = {
      {{"create", "Alpha", program, "--display", "Alpha Service", "--start", "demand"}, 0, "Alpha created"},
      {{"create", "Alpha", program}, 1, "error 1073"},
      {{"config", "Alpha"}, 0, "display Alpha Service\nprogram " + program + "\nstart demand\naccount LocalSystem\n"},
      {{"query", "Alpha"}, 0, "Alpha STOPPED"},
      {{"stop", "Alpha"}, 1, "error 1062"},
      {{"start", "Alpha", "x"}, 0, "Alpha "},
      {{"start", "Alpha"}, 1, "error 1056"},
      {{"pause", "Alpha"}, 0, "Alpha PAUSED"},
      {{"continue", "Alpha"}, 0, "Alpha RUNNING"},
      {{"interrogate", "Alpha"}, 0, "Alpha RUNNING"},
      {{"change", "Alpha", "--start", "auto", "--depend", "Beta"}, 0, "Alpha changed"},
      {{"config", "Alpha"}, 0, "start auto\naccount LocalSystem\ndepends Beta\n"},
      {{"change", "Alpha", "--start", "sometimes"}, 2, "usage"},
      {{"query", "Nope"}, 1, "error 1060"},
      {{"--machine", "far-away-box", "query", "Alpha"}, 1, "error 1722"},
  };
  for (const Step& s : steps) {
    Result r = Tool(s.args);
    std::string what = s.args[0] + " " + s.args[1];
    EXPECT_EQ(r.status, s.status) << what << "\n" << r.out << r.err;
    EXPECT_NE((s.status == 0 ? r.out : r.err).find(s.output), std::string::npos) << what << "\n" << r.out << r.err;
  }
  SC_HANDLE m = Manager();
  SC_HANDLE a = OpenService(m, "Alpha", SERVICE_ALL_ACCESS);
  ASSERT_EQ(WaitState(a, SERVICE_RUNNING), SERVICE_RUNNING);
  EXPECT_EQ(Tool({"stop", "Alpha"}).status, 0);
  ASSERT_EQ(WaitState(a, SERVICE_STOPPED), SERVICE_STOPPED);
  // Closed before the delete, since a service marked for deletion goes only when its last handle
  // closes; the open below must find nothing.
  CloseServiceHandle(a);
  Result del = Tool({"delete", "Alpha"});
  EXPECT_EQ(del.status, 0) << del.err;
  EXPECT_EQ(OpenService(m, "Alpha", SERVICE_QUERY_STATUS), nullptr);
  CloseServiceHandle(m);
}
