// String tables: the programs' texts by resource id, kept exactly as the
// resources give them (misspellings included), with the status-bar prompt
// and tool tip of a command ("prompt\ntip"), and a formatter that fills
// "%s" and "%d" markers from a list of values without ever treating data as
// a format.
#pragma once
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tqui {

class StringTable {
 public:
  void Add(int id, std::string text);
  void Add(std::initializer_list<std::pair<int, const char*>> entries);
  std::optional<std::string> Find(int id) const;
  bool Contains(int id) const { return texts_.count(id) != 0; }
  std::size_t Size() const { return texts_.size(); }

 private:
  std::map<int, std::string> texts_;
};

// The running program's string table.
StringTable& AppStrings();
// A text of the program's table; empty when it has none.
std::string LoadString(int id);
// The status-bar prompt of a command (before the line break) and its tool
// tip (after it; empty when there is none).
std::string CommandPrompt(int id);
std::string CommandTip(int id);
// Replaces each "%s", "%d", "%ld", "%u" or "%i" of the text, in order, by
// the next value, and "%%" by "%". A marker beyond the values stays as it
// is.
std::string FormatText(const std::string& format, const std::vector<std::string>& values);
std::string FormatString(int id, const std::vector<std::string>& values);

}  // namespace tqui
