// The profile-file reader and writer.
#include "platform/ui/profile.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace tqui {
namespace {

// The early return covers a string of blanks only, where there is no first character to cut from.
std::string Trim(const std::string& s) {
  std::size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Folds A to Z by hand, so the result does not depend on the locale; all other bytes must match
// exactly.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A file that cannot be opened gives no lines, just like an empty one: reads then use their
// fallback and Change starts a new file. Carriage returns are dropped here, so a rewritten file
// ends its lines with a bare line feed.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// "[name]" gives name; anything else is not a header.
bool SectionHeader(const std::string& line, std::string& name) {
  std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  std::size_t close = t.find(']');
  if (close == std::string::npos) return false;
  // The first "]" ends the name and anything after it is ignored: "[ Main ] x" gives "Main".
  name = Trim(t.substr(1, close - 1));
  return true;
}

// Splits at the first "=", so "path=a=b" gives key "path" and value "a=b". An empty value is
// accepted, an empty key is not.
bool KeyLine(const std::string& line, std::string& key, std::string& value) {
  std::string t = Trim(line);
  if (t.empty() || t[0] == ';') return false;
  std::size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return !key.empty();
}

}  // namespace

ProfileFile ProfileFile::ForProgram(const std::string& name) {
  const char* home = std::getenv("TQ_HOME");
  // An empty TQ_HOME counts as unset.
  std::string dir = home && *home ? home : "/var/lib/veltrane";
  return ProfileFile(dir + "/" + name + ".ini");
}

std::string ProfileFile::GetString(const std::string& section, const std::string& key,
                                   const std::string& fallback) const {
  bool inSection = false;
  for (const std::string& line : ReadLines(path_)) {
    std::string name, k, v;
    if (SectionHeader(line, name)) {
      // Set again at every header, so a section that appears twice is searched in both places and
      // the first matching key wins. Keys above the first header never match.
      inSection = SameName(name, section);
      continue;
    }
    if (!inSection || !KeyLine(line, k, v) || !SameName(k, key)) continue;
    // Trimming came earlier, so blanks inside the quotes survive. The size test keeps a lone quote
    // character from counting as a pair.
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
      v = v.substr(1, v.size() - 2);
    return v;
  }
  return fallback;
}

int ProfileFile::GetInt(const std::string& section, const std::string& key, int fallback) const {
  // The empty fallback lets a missing key, an empty value and text without a leading number all
  // end in the caller's fallback. "12abc" gives 12, "-" gives the fallback.
  std::string v = GetString(section, key, "");
  std::size_t i = 0;
  bool negative = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
  if (i >= v.size() || v[i] < '0' || v[i] > '9') return fallback;
  long long n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    n = n * 10 + (v[i] - '0');
    // The cap is one above the largest int so that -2147483648 can still be reached; a positive
    // number is cut to 2147483647 after the sign is applied.
    if (n > 2147483648LL) n = 2147483648LL;  // saturates instead of wrapping
  }
  if (negative) n = -n;
  if (n > 2147483647LL) n = 2147483647LL;
  return static_cast<int>(n);
}

bool ProfileFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  return Change(section, &key, &value);
}

bool ProfileFile::WriteInt(const std::string& section, const std::string& key, int value) {
  std::string text = std::to_string(value);
  return Change(section, &key, &text);
}

bool ProfileFile::DeleteKey(const std::string& section, const std::string& key) {
  return Change(section, &key, nullptr);
}

bool ProfileFile::DeleteSection(const std::string& section) { return Change(section, nullptr, nullptr); }

// Copies the file line by line into a new list, changing only what the two pointers select, then
// replaces the file. Deleting something that is not there still rewrites the file and returns
// true.
bool ProfileFile::Change(const std::string& section, const std::string* key, const std::string* value) {
  // Line breaks in a name or value would make lines of their own.
  auto clean = [](const std::string* s) { return !s || s->find_first_of("\r\n") == std::string::npos; };
  // A "]" in a section name would end the header early: "a]b" would read back as "a", and the
  // section would not be found again.
  if (!clean(key) || !clean(value) || section.find_first_of("\r\n]") != std::string::npos) return false;
  std::vector<std::string> lines = ReadLines(path_);
  std::vector<std::string> out;
  bool inSection = false, sectionSeen = false, done = false;
  std::size_t sectionEnd = 0;  // where a new key of the section goes
  for (const std::string& line : lines) {
    std::string name, k, v;
    if (SectionHeader(line, name)) {
      inSection = SameName(name, section);
      if (inSection) sectionSeen = true;
      if (inSection && !key) continue;  // the section is deleted
      out.push_back(line);
      // Moves past the header and each later non-blank line, so a new key lands before the blank
      // lines that close a section. With "[A]", "x=1", "", "[B]" it stops at 2, and the key goes
      // in ahead of the blank line. If the section repeats, the last one takes the key.
      if (inSection) sectionEnd = out.size();
      continue;
    }
    if (inSection) {
      if (!key) continue;
      if (KeyLine(line, k, v) && SameName(k, *key)) {
        // The first match is replaced in place under the spelling the file already has; further
        // duplicates in the section are dropped. Without a value every match goes.
        if (value && !done) out.push_back(k + "=" + *value);
        done = true;
        continue;
      }
      out.push_back(line);
      if (!Trim(line).empty()) sectionEnd = out.size();
      continue;
    }
    out.push_back(line);
  }
  // Reached with done unset when the key was not found; a deletion adds nothing.
  if (key && value && !done) {
    if (sectionSeen) {
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(sectionEnd), *key + "=" + *value);
    } else {
      out.push_back("[" + section + "]");
      out.push_back(*key + "=" + *value);
    }
  }
  // The temporary file sits beside the target because a rename cannot cross file systems. The
  // process id keeps two programs from writing the same one.
  std::string tmp = path_ + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    for (const std::string& line : out) file << line << "\n";
    // Flushing first brings a write error, such as a full disk, into the stream state while it can
    // still be tested. The block then closes the file before the rename.
    file.flush();
    if (!file) {
      std::remove(tmp.c_str());
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path_.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace tqui
