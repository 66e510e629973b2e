// Starting a service's program as a child of the manager.
#include "platform/service/scm_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host/host.h"

// Turns a service's ImagePath into a running child process in two steps. ParseImagePath expands
// variables and splits the line into words, and SpawnService takes such a list, whose first word
// must exist, and starts it with one end of a socket pair. Failures come back as service error
// codes, and the Child is filled in only on success.
extern char** environ;

namespace tqscm {

namespace {

// The descriptor number the child finds its control socket at.
constexpr int kChildControlFd = 3;

// A value put in is not scanned again. When no variable matches, only the opening % is copied, so
// the closing one can still open a name: with NOPE unset and HOME=/root, "%NOPE%HOME%" gives
// "%NOPE/root". An empty name, as in "%%", stays as written.
std::string ExpandVariables(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t close = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
    if (close != std::string::npos && close > i + 1) {
      std::string name = text.substr(i + 1, close - i - 1);
      if (const char* v = std::getenv(name.c_str())) {
        out += v;
        i = close + 1;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

// Takes errno from access as well as the code posix_spawn returns.
LONG SpawnError(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    default:
      return ERROR_SERVICE_NO_THREAD;
  }
}

}  // namespace

LONG ParseImagePath(const std::string& text, std::vector<std::string>& argv) {
  // Expansion comes before splitting, so blanks and quotes inside a variable's value count as if
  // typed in the line.
  std::string line = ExpandVariables(text);
  argv.clear();
  std::string word;
  // inWord is kept apart from word so that "" still yields an empty argument: /bin/x "" gives two
  // words.
  bool inWord = false, quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
      word.push_back('"');
      inWord = true;
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) argv.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (quoted) return ERROR_PATH_NOT_FOUND;
  if (inWord) argv.push_back(word);
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return ERROR_PATH_NOT_FOUND;
  return ERROR_SUCCESS;
}

LONG SpawnService(const std::vector<std::string>& argv, const std::string& serviceName, Child& out) {
  // Two checks, so that a missing program and one without execute permission get different codes.
  if (::access(argv[0].c_str(), F_OK) != 0) return SpawnError(errno);
  if (::access(argv[0].c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return ERROR_SERVICE_NO_THREAD;
  // dup2 onto the same number would leave close-on-exec set: move it first.
  if (pair[1] == kChildControlFd) {
    int moved = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    ::close(pair[1]);
    pair[1] = moved;
  }
  std::vector<std::string> env;
  std::string fdVar = std::string(tqsvc::kControlFdVariable) + "=";
  std::string nameVar = std::string(tqsvc::kServiceNameVariable) + "=";
  // Inherited copies of the two variables are left out, so the child finds only the values added
  // below.
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, fdVar.c_str(), fdVar.size()) != 0 && std::strncmp(*e, nameVar.c_str(), nameVar.size()) != 0)
      env.emplace_back(*e);
  env.push_back(fdVar + std::to_string(kChildControlFd));
  env.push_back(nameVar + serviceName);
  std::vector<char*> envp, args;
  // These pointers lead into the strings of env, so env must not change from here until the spawn.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy(argv);
  for (auto& a : argCopy) args.push_back(a.data());
  args.push_back(nullptr);

  std::string home = tqhost::StateHome();
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // The duplicate loses close-on-exec and survives into the program, while both original ends
  // close there.
  posix_spawn_file_actions_adddup2(&fa, pair[1], kChildControlFd);
  posix_spawn_file_actions_addchdir_np(&fa, home.c_str());
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGQUIT}) sigaddset(&defaults, s);
  // Blocked and ignored signals would otherwise carry over into the new program.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  // The error is the return value, not errno.
  int rc = posix_spawn(&pid, args[0], &fa, &attr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(pair[1]);
  if (rc != 0) {
    ::close(pair[0]);
    return SpawnError(rc);
  }
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    // Without a way to learn of its end the child cannot be managed.
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(pair[0]);
    return ERROR_SERVICE_NO_THREAD;
  }
  // The caller now owns both descriptors and has to reap the child.
  out.pid = pid;
  out.pidfd = pidfd;
  out.control = pair[0];
  return ERROR_SUCCESS;
}

}  // namespace tqscm
