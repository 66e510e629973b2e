// Exclusive temporary files and directories of the conversion.
#include "migration/mailboxporter/tempfiles.h"

#include <stdlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

namespace mboxporter {

std::string CreateTempFile() {
  // mkostemp writes the chosen name over the X's, so the template must be writable. The path is
  // relative and holds only while the working directory stays the same.
  std::vector<char> name{'.', '/', 'm', 'b', 'o', 'x', 'X', 'X', 'X', 'X', 'X', 'X', '\0'};
  int fd = ::mkostemp(name.data(), O_CLOEXEC);  // O_CREAT | O_EXCL, mode 0600
  if (fd < 0) return {};
  ::close(fd);
  return name.data();
}

std::string FreshTempName() {
  std::string name = CreateTempFile();
  if (!name.empty()) ::unlink(name.c_str());
  return name;
}

std::string CreateTempDirectory() {
  std::vector<char> name{'.', '/', 'm', 'b', 'o', 'x', 'X', 'X', 'X', 'X', 'X', 'X', '\0'};
  if (!::mkdtemp(name.data())) return {};
  return name.data();
}

// unlink does not remove a directory, so one falls through to remove_all. The error_code overload
// reports failures without throwing, and they are ignored.
void RemoveTemp(const std::string& path) {
  if (path.empty()) return;
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace mboxporter
