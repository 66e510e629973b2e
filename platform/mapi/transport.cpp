// Outbox files and the hand-over to a sendmail-compatible command.
#include "platform/mapi/transport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>

// Delivers a message by storing it as a file and, if the profile has a command, feeding it to that
// program. DeliverMessage writes the text under a temporary name, calls RunCommand, and gives the
// file its final name only after the command has succeeded. RunCommand spawns the program with
// this environment, serves its input and error pipes in one poll loop and then waits for its exit,
// all against one deadline.
extern char** environ;

namespace tqmapi {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Reads errno, so it has to run before any cleanup call such as close or unlink can change it.
std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool WriteFile(const std::string& path, const std::string& text, std::string& error) {
  // O_EXCL makes an existing file an error instead of overwriting it, and the mode gives access to
  // the owner only.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = Errno("cannot create " + path);
    return false;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = Errno("cannot write " + path);
      ::close(fd);
      ::unlink(path.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // fsync brings late write errors to light here, while the delivery can still be reported as
  // failed.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    error = Errno("cannot write " + path);
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

// The fixed-width UTC stamp makes names sort by second. The process id separates processes, and
// the counter separates calls within one; a clash that still happens fails on O_EXCL in WriteFile.
std::string UniqueFileName() {
  static std::atomic<unsigned> sequence{0};
  std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &t);
  std::random_device rd;
  return std::string(stamp) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++sequence) + "-" +
         std::to_string(rd() % 1000000) + ".eml";
}

// Drops a carriage return only directly before a line feed: "a\r\nb\rc" becomes "a\nb\rc".
std::string UnixLines(const std::string& crlf) {
  std::string out;
  out.reserve(crlf.size());
  for (std::size_t i = 0; i < crlf.size(); ++i) {
    if (crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n') continue;
    out += crlf[i];
  }
  return out;
}

// Keeps a write to a command that has exited from killing the process: the
// write fails with EPIPE instead, and the pending signal is taken back.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, &m_old);
  }
  ~SigpipeBlock() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    timespec zero{0, 0};
    // Takes a pending SIGPIPE without waiting. This must come before the old mask returns, or the
    // signal would be delivered the moment it is unblocked.
    while (sigtimedwait(&set, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
  }

 private:
  sigset_t m_old;
};

}  // namespace

bool RunCommand(const std::vector<std::string>& argv, const std::string& input, int timeoutSeconds,
                std::string& error) {
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
    error = "the mail command must be given by its absolute path";
    return false;
  }
  int in[2];
  int err[2];
  // Close-on-exec keeps the raw pipe ends out of the child; the copies made on descriptors 0 and 2
  // stay open there. A child that held in[1] itself would never see the end of its input.
  if (::pipe2(in, O_CLOEXEC) != 0) {
    error = Errno("cannot create a pipe");
    return false;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    error = Errno("cannot create a pipe");
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number instead of setting errno, hence strerror(rc) below.
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(err[1]);
  if (rc != 0) {
    error = "cannot start " + argv[0] + ": " + std::strerror(rc);
    ::close(in[1]);
    ::close(err[0]);
    return false;
  }

  auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  std::string stderrText;
  bool timedOut = false;
  bool writeFailed = false;
  {
    SigpipeBlock guard;
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    // The write end is nonblocking, so a message larger than the pipe's room cannot stall this
    // loop while the child is itself stuck writing to a full error pipe.
    std::size_t written = 0;
    int writeFd = in[1];
    int readFd = err[0];
    // With nothing to write, closing at once gives the child its end of input.
    if (input.empty()) {
      ::close(writeFd);
      writeFd = -1;
    }
    while (writeFd >= 0 || readFd >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        timedOut = true;
        break;
      }
      pollfd fds[2];
      int count = 0;
      if (writeFd >= 0) fds[count++] = {writeFd, POLLOUT, 0};
      if (readFd >= 0) fds[count++] = {readFd, POLLIN, 0};
      // Each wait lasts at most 1000 ms, which also keeps the value within int; the time left is
      // worked out anew in every round.
      int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(left, 1000)));
      if (ready < 0 && errno != EINTR) break;
      if (ready <= 0) continue;
      for (int i = 0; i < count; ++i) {
        if (fds[i].fd == writeFd && (fds[i].revents & (POLLOUT | POLLERR | POLLHUP))) {
          ssize_t n = ::write(writeFd, input.data() + written, input.size() - written);
          if (n > 0) written += static_cast<std::size_t>(n);
          // Closing after the last byte is what tells the child that the message is complete. Any
          // error except a full pipe or an interruption ends the writing early.
          if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
            writeFailed = written < input.size();
            ::close(writeFd);
            writeFd = -1;
          }
        } else if (fds[i].fd == readFd && (fds[i].revents & (POLLIN | POLLERR | POLLHUP))) {
          char buffer[512];
          ssize_t n = ::read(readFd, buffer, sizeof buffer);
          if (n > 0) {
            // The limit is tested before appending, so at most 2047 + 512 = 2559 bytes are kept.
            // Reading goes on beyond that so the child does not block on a full pipe.
            if (stderrText.size() < 2048) stderrText.append(buffer, static_cast<std::size_t>(n));
          } else if (n == 0 || errno != EINTR) {
            ::close(readFd);
            readFd = -1;
          }
        }
      }
    }
    if (writeFd >= 0) ::close(writeFd);
    if (readFd >= 0) ::close(readFd);
  }

  int status = 0;
  // A child may close its pipes and keep running, so the exit is polled every 10 ms to keep the
  // deadline in force.
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      error = Errno("cannot wait for " + argv[0]);
      return false;
    }
    if (timedOut || Clock::now() >= deadline) {
      timedOut = true;
      ::kill(pid, SIGKILL);
      // After SIGKILL a blocking wait is enough, and it reaps the child so that no zombie remains.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  auto firstLine = [&] {
    std::string line = stderrText.substr(0, stderrText.find('\n'));
    return line.empty() ? std::string() : ": " + line;
  };
  // Tested first, because a child killed at the deadline would otherwise be reported as ended by a
  // signal.
  if (timedOut) {
    error = argv[0] + " did not finish within " + std::to_string(timeoutSeconds) + " s";
    return false;
  }
  if (WIFSIGNALED(status)) {
    error = argv[0] + " ended by signal " + std::to_string(WTERMSIG(status)) + firstLine();
    return false;
  }
  if (WEXITSTATUS(status) != 0) {
    error = argv[0] + " exited with status " + std::to_string(WEXITSTATUS(status)) + firstLine();
    return false;
  }
  if (writeFailed) {
    error = argv[0] + " did not read the whole message";
    return false;
  }
  return true;
}

bool DeliverMessage(const Profile& profile, const OutgoingMail& mail, std::string& storedPath,
                    std::string& error) {
  std::string outbox = OutboxOf(profile);
  std::error_code ec;
  fs::create_directories(outbox, ec);
  if (ec) {
    error = "cannot create the outbox " + outbox + ": " + ec.message();
    return false;
  }
  std::string name = UniqueFileName();
  // Lies in the same directory as the final name, so the rename stays within one file system and
  // shows the message there complete or not at all.
  std::string temp = outbox + "/.tmp-" + name;
  std::string text = FormatMessage(mail, "\r\n");
  if (!WriteFile(temp, text, error)) return false;
  // The command gets line feeds only, while the stored file keeps CR LF.
  if (!profile.command.empty() &&
      !RunCommand(profile.command, UnixLines(text), profile.commandTimeoutSeconds, error)) {
    ::unlink(temp.c_str());
    return false;
  }
  storedPath = outbox + "/" + name;
  if (::rename(temp.c_str(), storedPath.c_str()) != 0) {
    error = Errno("cannot move the message into " + outbox);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace tqmapi
