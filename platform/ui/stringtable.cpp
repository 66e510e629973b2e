// String tables and the text formatter.
#include "platform/ui/stringtable.h"

#include "platform/ui/uiids.h"

namespace tqui {

// Keeps texts by id and serves commands and messages from one process-wide table. Adding an id
// again replaces its text, which is how a program overrides a default that AppStrings put in on
// first use. LoadString reads that table; the prompt and tip functions cut its result at the line
// break, and FormatString passes it on to FormatText.
void StringTable::Add(int id, std::string text) { texts_[id] = std::move(text); }

void StringTable::Add(std::initializer_list<std::pair<int, const char*>> entries) {
  for (const auto& [id, text] : entries) texts_[id] = text;
}

// Hands out a copy, and tells a missing id (nullopt) from an empty text; LoadString drops that
// difference.
std::optional<std::string> StringTable::Find(int id) const {
  auto it = texts_.find(id);
  if (it == texts_.end()) return std::nullopt;
  return it->second;
}

StringTable& AppStrings() {
  // The lambda fills the table once, at the first call; later calls return the same object, so
  // texts added to it persist.
  static StringTable table = [] {
    StringTable t;
    // The framework's own texts that the programs do not replace.
    t.Add({{AFX_IDS_IDLEMESSAGE, "Ready"},
           {ID_APP_EXIT, "Quit the application; prompts to save documents\nExit"},
           {ID_APP_ABOUT, "Display program information, version number and copyright\nAbout"},
           {ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToggle ToolBar"},
           {ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle StatusBar"},
           {ID_EDIT_CUT, "Cut the selection and put it on the Clipboard\nCut"},
           {ID_EDIT_COPY, "Copy the selection and put it on the Clipboard\nCopy"},
           {ID_EDIT_PASTE, "Insert Clipboard contents\nPaste"},
           {ID_HELP_FINDER, "List Help topics\nHelp Topics"},
           {ID_HELP_USING, "Display instructions about how to use help\nHelp"},
           {ID_WINDOW_CASCADE, "Arrange windows so they overlap\nCascade Windows"},
           {ID_WINDOW_TILE_HORZ, "Arrange windows as non-overlapping tiles\nTile Windows"},
           {ID_WINDOW_ARRANGE, "Arrange icons at the bottom of the window\nArrange Icons"},
           {ID_FILE_NEW, "Create a new document\nNew"},
           {ID_FILE_OPEN, "Open an existing document\nOpen"},
           {ID_FILE_PRINT, "Print the active document\nPrint"}});
    return t;
  }();
  return table;
}

std::string LoadString(int id) { return AppStrings().Find(id).value_or(std::string()); }

std::string CommandPrompt(int id) {
  std::string text = LoadString(id);
  // Without a line break find gives npos and substr keeps the whole text: "Ready" stays "Ready".
  return text.substr(0, text.find('\n'));
}

std::string CommandTip(int id) {
  std::string text = LoadString(id);
  std::size_t nl = text.find('\n');
  return nl == std::string::npos ? std::string() : text.substr(nl + 1);
}

std::string FormatText(const std::string& format, const std::vector<std::string>& values) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // A "%" at the very end has nothing after it to inspect and is copied as it is.
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    // Takes no value and skips the second "%", so "100%%d" becomes "100%d" and its "d" is not read
    // as a marker.
    if (format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    std::size_t len = 0;
    if (format.compare(i + 1, 2, "ld") == 0) {
      len = 3;
    } else if (char c = format[i + 1]; c == 's' || c == 'd' || c == 'u' || c == 'i') {
      len = 2;
    }
    // Only the "%" is copied here; the following characters come in the next rounds. "%s and %s"
    // with the single value "a" gives "a and %s".
    if (len == 0 || next >= values.size()) {
      out += format[i];
      continue;
    }
    // The value goes straight to the output and is never scanned, so a "%d" inside it stays text.
    out += values[next++];
    // The loop adds the last step: for "%ld" at position 4, i becomes 6 and then 7, just past the
    // marker.
    i += len - 1;
  }
  return out;
}

std::string FormatString(int id, const std::vector<std::string>& values) { return FormatText(LoadString(id), values); }

}  // namespace tqui
