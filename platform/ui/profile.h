// A program's own profile file of settings: an INI file of "[Section]"
// headers and "key=value" lines, read and written as the Windows profile
// functions do for the uses the programs make of them. Section and key
// names ignore ASCII case and keep the case they were first written with;
// values are trimmed of blanks and of one pair of surrounding quotes; a
// number is an optional sign and leading digits. A write rewrites the whole
// file through a temporary file and a rename, so a crash never leaves half
// a file. Comment lines (";") and unknown lines are kept as they are.
#pragma once
#include <string>

namespace tqui {

class ProfileFile {
 public:
  explicit ProfileFile(std::string path) : path_(std::move(path)) {}

  // The profile file of a program under TQ_HOME: "<TQ_HOME>/<name>.ini".
  static ProfileFile ForProgram(const std::string& name);

  const std::string& Path() const { return path_; }
  std::string GetString(const std::string& section, const std::string& key, const std::string& fallback) const;
  int GetInt(const std::string& section, const std::string& key, int fallback) const;
  // False when the file could not be written (nothing changed then).
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  bool WriteInt(const std::string& section, const std::string& key, int value);
  bool DeleteKey(const std::string& section, const std::string& key);
  bool DeleteSection(const std::string& section);

 private:
  // value == nullptr deletes the key; key == nullptr the whole section.
  bool Change(const std::string& section, const std::string* key, const std::string* value);

  std::string path_;
};

}  // namespace tqui
