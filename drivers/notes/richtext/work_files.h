// Files of one conversion: a private work directory (made uniquely with
// mkdtemp, prefix "NSR") that holds the conversion's temporary files and is
// removed with them; safe base names of attachments; and the registry of the
// directories this converter extracted attachments into, the only places
// from which RTF file-table entries may be attached again.
#pragma once
#include <string>

namespace nsfrtf {

class WorkDir {
 public:
  WorkDir() = default;
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  // Creates the directory on first use in the system temporary directory.
  bool Ensure();
  // A path inside the directory for a name that is unique within this conversion.
  std::string NewPath(const std::string& stem);
  const std::string& Path() const { return dir_; }

 private:
  std::string dir_;
  unsigned next_ = 0;
};

// The system temporary directory (TMPDIR, else /tmp).
std::string SystemTempDir();
// The file-name part of an attachment name: after the last '/' or '\\', with
// "." and ".." and control characters refused (empty result).
std::string SafeBaseName(const std::string& name);

// The directory a conversion extracted attachments into (canonical path).
void RegisterExtractionDir(const std::string& dir);
// True when path names a regular file directly inside a registered directory.
bool IsExtractedFile(const std::string& path);

// Reads a whole file (at most maxBytes); false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* out, size_t maxBytes);
bool WriteNewFile(const std::string& path, const std::string& data);

}  // namespace nsfrtf
