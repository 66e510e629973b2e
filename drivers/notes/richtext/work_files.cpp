// Work directory, safe attachment names, the extraction-directory registry
// and small whole-file helpers.
#include "drivers/notes/richtext/work_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>

namespace nsfrtf {

// An empty dir_ means Ensure made nothing. The clean-up is one level deep: unlink does not remove
// directories and rmdir needs an empty one, so no subdirectories may be made here.
WorkDir::~WorkDir() {
  if (dir_.empty()) return;
  if (DIR* d = ::opendir(dir_.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") ::unlink((dir_ + "/" + n).c_str());
    }
    ::closedir(d);
  }
  ::rmdir(dir_.c_str());
}

bool WorkDir::Ensure() {
  if (!dir_.empty()) return true;
  // mkdtemp replaces the X's in place. dir_ is set only on success, so a failed call can be
  // repeated.
  std::string templ = SystemTempDir() + "/NSRXXXXXX";
  if (!::mkdtemp(templ.data())) return false;
  dir_ = templ;
  return true;
}

// Ensure must have succeeded first, since the path is built on dir_. The counter is shared by all
// stems: "a" then "b" give a0 and b1.
std::string WorkDir::NewPath(const std::string& stem) {
  return dir_ + "/" + stem + std::to_string(next_++);
}

std::string SystemTempDir() {
  const char* t = std::getenv("TMPDIR");
  if (t && *t && ::access(t, W_OK | X_OK) == 0) return t;
  return "/tmp";
}

std::string SafeBaseName(const std::string& name) {
  size_t cut = name.find_last_of("/\\");
  std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
  // A drive prefix ("C:name") is not part of the name either.
  if (base.size() > 2 && base[1] == ':') base = base.substr(2);
  if (base.empty() || base == "." || base == "..") return {};
  // The bytes are taken as unsigned so that those from 128 up, as in non-ASCII names, pass instead
  // of counting as negative.
  for (unsigned char c : base)
    if (c < 32 || c == 127) return {};
  return base;
}

namespace {
std::mutex g_dirsMutex;
// The set is built on first use; callers hold g_dirsMutex while they use it.
std::set<std::string>& Dirs() {
  static std::set<std::string> dirs;
  return dirs;
}
std::string Canonical(const std::string& p) {
  char buf[PATH_MAX];
  return ::realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}
}  // namespace

void RegisterExtractionDir(const std::string& dir) {
  // The directory must already exist, because realpath fails otherwise and nothing is registered.
  std::string c = Canonical(dir);
  if (c.empty()) return;
  std::lock_guard<std::mutex> lock(g_dirsMutex);
  Dirs().insert(c);
}

bool IsExtractedFile(const std::string& path) {
  size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return false;
  std::string base = path.substr(cut + 1);
  if (SafeBaseName(base) != base) return false;
  // Resolving the parent makes "dir/../x" count as a file of dir's parent. lstat does not follow a
  // link in the last place, so a symbolic link is refused.
  std::string dir = Canonical(cut == 0 ? "/" : path.substr(0, cut));
  struct stat st;
  if (dir.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::lock_guard<std::mutex> lock(g_dirsMutex);
  return Dirs().count(dir) != 0;
}

bool ReadWholeFile(const std::string& path, std::string* out, size_t maxBytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  out->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) { ::close(fd); return false; }
    if (n == 0) break;
    // The limit is checked before appending. On failure out may still hold the part read so far.
    if (out->size() + size_t(n) > maxBytes) { ::close(fd); return false; }
    out->append(buf, size_t(n));
  }
  ::close(fd);
  return true;
}

bool WriteNewFile(const std::string& path, const std::string& data) {
  // O_EXCL makes an existing file an error instead of overwriting it; after a failed write or
  // close the partial file is removed.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) { ::close(fd); ::unlink(path.c_str()); return false; }
    done += size_t(n);
  }
  if (::close(fd) != 0) { ::unlink(path.c_str()); return false; }
  return true;
}

}  // namespace nsfrtf
