// The host's text of a script error.
#include "kernel/script/tqscriptsite.h"

#include <cstdio>

// Joins the parts of an engine's error report into one text, which the site's OnScriptError stores
// as the native error text.
std::string FormatScriptError(const tqvbs::ScriptErrorReport& report) {
  tqvbs::ExceptionInfo info;
  report.GetExceptionInfo(info);
  std::uint32_t context = 0, line = 0;
  std::int32_t character = 0;
  report.GetSourcePosition(context, line, character);
  std::string lineText;
  if (report.GetSourceLineText(lineText) != tqvbs::Status::Ok) lineText.clear();

  // The marker puts a 'v' above the character, counted from 1.
  long position = static_cast<long>(character) + 1;
  std::string marker;
  // Character 4 gives position 5 and the marker "----v". A position below 1 or above 254 leaves
  // the marker line empty.
  if (position >= 1 && position <= 254) marker = std::string(static_cast<std::size_t>(position - 1), '-') + "v";

  std::string head = "Source:'" + info.source + "'\n";
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "Line:%lu  Char:%ld\nError:%u  '", static_cast<unsigned long>(line) + 1,
                position, static_cast<unsigned>(info.code));
  return head + numbers + info.description + "'\n" + marker + "\n" + lineText;
}
