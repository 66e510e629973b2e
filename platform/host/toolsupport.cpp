// Exit codes, state-home checks and the progress line of the tools.
#include "platform/host/toolsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/host/host.h"

namespace tqtool {
namespace {

// Checks a tool's directories before or after a failed store access and draws a throttled progress
// line. The checks return an empty text for success and a sentence with the reason otherwise.
// Progress counts in Step and lets Draw decide whether enough time has passed; Finish draws the
// last count and ends the line, and the destructor calls it for a tool that did not.
std::string ParentOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Rounds to whole seconds before picking the unit, so 59.6 prints "1m00s", and 3725 prints "1h02m"
// with the seconds cut off.
std::string Duration(double seconds) {
  long s = std::lround(seconds);
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ldh%02ldm", s / 3600, (s / 60) % 60);
  else if (s >= 60)
    std::snprintf(buf, sizeof buf, "%ldm%02lds", s / 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%lds", s);
  return buf;
}

}  // namespace

std::string StateHomePath() {
  const char* env = std::getenv("TQ_HOME");
  std::string home = env && *env ? env : "/var/lib/veltrane";
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home;
}

std::string StateHomeProblem(HomeUse use) {
  std::string home = StateHomePath();
  struct stat st {};
  if (::stat(home.c_str(), &st) != 0) {
    if (use == HomeUse::Read)
      return "the state directory " + home + " does not exist (set TQ_HOME or --home to the system's state directory)";
    if (!tqhost::EnsureDirectory(home, 0750))
      return "the state directory " + home + " cannot be created (" + std::strerror(errno) + ")";
    return {};
  }
  if (!S_ISDIR(st.st_mode)) return "the state directory " + home + " is not a directory";
  // Making files in a directory needs write and search permission together, so W_OK alone would
  // not do.
  if (::access(home.c_str(), W_OK | X_OK) != 0)
    return "the state directory " + home + " cannot be written (" + std::strerror(errno) + ")";
  return {};
}

std::string UnwritableDirectoryProblem(const std::string& path) {
  std::string dir = ParentOf(path);
  if (::access(dir.c_str(), W_OK | X_OK) == 0) return {};
  return "the directory " + dir + " cannot be written (" + std::strerror(errno) + ")";
}

Progress::Progress(std::string what, std::uint64_t total)
    : m_what(std::move(what)),
      m_total(total),
      m_enabled(::isatty(STDERR_FILENO) == 1),
      m_start(std::chrono::steady_clock::now()),
      m_last(m_start) {}

Progress::~Progress() { Finish(); }

void Progress::Step(std::uint64_t n) {
  m_done += n;
  if (m_enabled) Draw(false);
}

void Progress::Finish() {
  if (!m_enabled) return;
  // Draw is throttled, so the last line shown may lag behind m_done; the forced draw brings it up
  // to date. Work that showed no line ends without one.
  if (m_drawn) {
    Draw(true);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  // Makes a second call, such as the destructor's after an explicit Finish, do nothing.
  m_enabled = false;
}

std::string Progress::Line(const std::string& what, std::uint64_t done, std::uint64_t total, double seconds) {
  std::string line = what + " " + std::to_string(done);
  if (total > 0) line += " of " + std::to_string(total);
  if (seconds > 0) {
    double rate = static_cast<double>(done) / seconds;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f/s", rate);
    line += std::string(" (") + buf;
    // total - done is unsigned and would wrap if more was done than announced. For 250 of 1000 in
    // 10 seconds the rate is 25, and 750 / 25 leaves 30 seconds.
    if (total > 0 && rate > 0 && done <= total)
      line += ", about " + Duration(static_cast<double>(total - done) / rate) + " left";
    line += ")";
  }
  return line;
}

void Progress::Draw(bool force) {
  auto now = std::chrono::steady_clock::now();
  // The first line only once the work has lasted a moment: short work shows none.
  if (!force && (now - m_last < std::chrono::milliseconds(250) || now - m_start < std::chrono::seconds(1))) return;
  if (force && !m_drawn) return;
  m_last = now;
  double seconds = std::chrono::duration<double>(now - m_start).count();
  // The carriage return rewrites the line in place, and the escape sequence clears what a longer
  // earlier line left behind.
  std::fprintf(stderr, "\r%s\033[K", Line(m_what, m_done, m_total, seconds).c_str());
  std::fflush(stderr);
  m_drawn = true;
}

}  // namespace tqtool
