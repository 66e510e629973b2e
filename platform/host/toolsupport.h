// What every command-line tool of the system shares: its exit codes, the
// check of the state home before a command touches it, and the progress
// line of long work.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tqtool {

// One rule for every tool: 0 done, 1 failed, 2 wrong usage.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// The state home ($TQ_HOME or the default) without creating it.
std::string StateHomePath();

// Either way the home must be writable: its stores (SQLite files in WAL
// mode) write their journal and lock files beside them even to be read.
enum class HomeUse {
  Read,   // the home must exist; nothing is created (read and list commands)
  Write,  // the home is created when missing
};

// Empty when the command may go on; otherwise the reason, naming the
// directory: "the state directory X does not exist", "the state directory X
// cannot be written (...)".
std::string StateHomeProblem(HomeUse use);

// Whether path lies in a directory this process cannot write (the reason a
// store of the state home fails to open or write); the text then says so.
std::string UnwritableDirectoryProblem(const std::string& path);

// A progress line on standard error while it is a terminal: "<what> N of M
// (R/s, about T left)" rewritten in place at most a few times a second, and
// ended by Finish. Not on a terminal (piped, in a script) it prints nothing.
class Progress {
 public:
  // total 0: the count is not known beforehand (no time left is shown).
  Progress(std::string what, std::uint64_t total = 0);
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress();

  void Step(std::uint64_t n = 1);
  void Finish();
  bool Shown() const { return m_enabled; }

  // The line for a count after an elapsed time, as it is shown.
  static std::string Line(const std::string& what, std::uint64_t done, std::uint64_t total, double seconds);

 private:
  void Draw(bool force);

  std::string m_what;
  std::uint64_t m_total;
  std::uint64_t m_done = 0;
  bool m_enabled;
  bool m_drawn = false;
  std::chrono::steady_clock::time_point m_start, m_last;
};

}  // namespace tqtool
