// Host facts: state directory, computer name, time texts, last error.
#include "platform/host/host.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/host/wintypes.h"

namespace {

// Answers questions about the machine and the state home, and keeps the last error code. Paths
// build on one another: StatePath calls StateHome, which reads TQ_HOME afresh on each call and has
// EnsureDirectory make what is missing. The time texts share LocalTm and so follow the local time
// zone. ShareWithGroup opens an existing home to a group, and EnsureDirectory preserves the setgid
// bit that this leaves on folders. The last error is kept per thread, so one thread's failure does
// not overwrite another's.
thread_local DWORD t_lastError = 0;

// A variable that is set but empty counts as unset.
std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : std::string(fallback);
}

// Strips trailing slashes (but keeps "/").
std::string Normalise(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// stat follows links, so a link to a directory counts as one.
bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::tm LocalTm(std::time_t t) {
  std::tm tm {};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

namespace tqhost {

bool EnsureDirectory(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  if (IsDirectory(path)) return true;
  // Create each missing component from the top down.
  std::string::size_type pos = 0;
  while (true) {
    // Searching from pos + 1 skips a leading slash: "/a/b" yields "/a", then the whole path once
    // no slash is left.
    pos = path.find('/', pos + 1);
    std::string part = path.substr(0, pos);
    if (!part.empty() && !IsDirectory(part)) {
      if (::mkdir(part.c_str(), static_cast<mode_t>(mode)) == 0) {
        // Not narrowed by the umask; a shared state home's group bit is kept,
        // so what is made below it stays the administrators'.
        struct stat made {};
        // Read back after mkdir because a new folder can inherit the bit from its parent, and a
        // chmod to plain 0750 would clear it; with the bit the mode becomes 02750.
        bool groupBit = ::stat(part.c_str(), &made) == 0 && (made.st_mode & S_ISGID);
        ::chmod(part.c_str(), static_cast<mode_t>(mode) | (groupBit ? S_ISGID : 0));
      } else if (errno != EEXIST) {
        // EEXIST is tolerated since another process may have made the folder meanwhile; the final
        // check settles whether it really is a directory.
        return false;
      }
    }
    if (pos == std::string::npos) break;
  }
  return IsDirectory(path);
}

// The path is returned even if the directory could not be made, so a failure shows up when the
// caller uses it.
std::string StateHome() {
  std::string home = Normalise(EnvOr("TQ_HOME", "/var/lib/veltrane"));
  EnsureDirectory(home, 0750);
  return home;
}

std::string StatePath(const std::string& relative) {
  std::string home = StateHome();
  std::string_view rel(relative);
  while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
  if (rel.empty()) return home;
  std::string path = home + "/" + std::string(rel);
  auto slash = path.rfind('/');
  // Makes the parent folders only, not the last component: "logs/a.txt" creates logs. For a plain
  // "a.txt" the last slash ends the home itself, which StateHome has already handled.
  if (slash != std::string::npos && slash > home.size()) EnsureDirectory(path.substr(0, slash), 0750);
  return path;
}

// A name from TQ_COMPUTER_NAME keeps its dots, while the system's host name is cut at the first
// one.
std::string ComputerName() {
  std::string name = EnvOr("TQ_COMPUTER_NAME", "");
  if (name.empty()) {
    char buf[256] = {};
    // The last byte stays out of reach and zero, so a truncated name is still terminated.
    if (::gethostname(buf, sizeof buf - 1) == 0) name = buf;
    auto dot = name.find('.');
    if (dot != std::string::npos) name.erase(dot);
  }
  if (name.empty()) name = "localhost";
  if (name.size() > 127) name.resize(127);
  return name;
}

// Unlike ComputerName, keeps any domain part the system reports.
std::string HostName() {
  char buf[256] = {};
  std::string name;
  if (::gethostname(buf, sizeof buf - 1) == 0) name = buf;
  if (name.empty()) name = ComputerName();
  if (name.size() > 128) name.resize(128);
  return name;
}

bool IsNtHost() { return true; }

std::string FormatTime(const char* format, std::time_t t) {
  std::tm tm = LocalTm(t);
  char buf[256];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
#pragma GCC diagnostic pop
  // strftime gives 0 when the text does not fit and leaves buf undefined; using n then yields an
  // empty string.
  return std::string(buf, n);
}

std::string FormatTimeShort(std::time_t t) {
  std::tm tm = LocalTm(t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday,
                (tm.tm_year + 1900) % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string FormatTimeRefresh(std::time_t t) {
  std::tm tm = LocalTm(t);
  // Hour 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 01 PM.
  int hour12 = tm.tm_hour % 12;
  if (hour12 == 0) hour12 = 12;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d%s", tm.tm_mon + 1, tm.tm_mday,
                tm.tm_year + 1900, hour12, tm.tm_min, tm.tm_sec, tm.tm_hour < 12 ? "AM" : "PM");
  return buf;
}

std::time_t Now() { return std::time(nullptr); }

// Bytes from 0x80 up pass unchanged, so UTF-8 text survives, while 0x1b becomes \x1B. Backslashes
// are not doubled, so the result cannot be reliably turned back.
std::string EscapeControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c >= 0x20 && c != 0x7f) {
      out += static_cast<char>(c);
      continue;
    }
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", c);
        out += buf;
      }
    }
  }
  return out;
}

namespace {

std::optional<gid_t> FindGroup(const std::string& name) {
  if (name.empty()) return std::nullopt;
  // Up to nine digits are taken as a group id without a lookup; that length keeps stoul from
  // overflowing.
  if (name.size() <= 9 && name.find_first_not_of("0123456789") == std::string::npos)
    return static_cast<gid_t>(std::stoul(name));
  std::vector<char> buf(16384);
  struct group g {};
  struct group* found = nullptr;
  if (::getgrnam_r(name.c_str(), &g, buf.data(), buf.size(), &found) != 0 || !found) return std::nullopt;
  return found->gr_gid;
}

}  // namespace

bool ShareWithGroup(const std::string& group, std::string& error) {
  auto gid = FindGroup(group);
  if (!gid) {
    error = "the administrators group \"" + group + "\" does not exist";
    return false;
  }
  namespace fs = std::filesystem;
  std::string home = StateHome();
  bool ok = true;
  auto share = [&](const std::string& path, bool directory) {
    struct stat st {};
    // Links are skipped because chmod would follow them and alter the target.
    if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
    if (::lchown(path.c_str(), static_cast<uid_t>(-1), *gid) != 0) {
      ok = false;
      error = path + ": " + std::strerror(errno);
    }
    mode_t mode = st.st_mode & 07777;
    // A 0755 folder becomes 02750 and a 0700 one 02700, so the group gains no access it lacked.
    if (directory) mode = (mode & 0750) | S_ISGID;  // private folders (the keys') stay private
    else if (S_ISSOCK(st.st_mode)) mode = 0660;
    else mode &= 0660;
    ::chmod(path.c_str(), mode);
  };
  // The home itself is then set to 02750 outright, as the group must be able to enter it whatever
  // its mode was.
  share(home, true);
  ::chmod(home.c_str(), 02750);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(home, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    share(it->path().string(), it->is_directory(ec) && !it->is_symlink(ec));
  return ok;
}

void RestrictToGroup(const std::string& path) {
  struct stat st {};
  // 0117 covers execute for owner and group and everything for others. Mode 0644 has such a bit
  // and becomes 0640; 0660 has none and is left alone.
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 0117)) ::chmod(path.c_str(), st.st_mode & 0660);
}

}  // namespace tqhost
