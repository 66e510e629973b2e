// tqevents: shows, adds and clears the events of a state home's event log,
// and shows the Windows 95 variant's TQEvent.Log.
//
//   tqevents [list] [--source S] [--type T] [--after N] [--newest N] [--strings]
//   tqevents report --source S [--type T] [--id N] [--category N] [TEXT...]
//   tqevents count  [--source S] [--type T]
//   tqevents clear
//   tqevents file
//
// --home DIR (first) uses DIR as TQ_HOME. T is error, warning, information
// (or a number); N may be decimal or 0x hexadecimal.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/eventlog/eventlog.h"
#include "platform/host/toolsupport.h"

namespace {

// Turns one command line into one operation on the event log. main first takes off --home, then
// the command word, checks the state home, and runs one option loop shared by every command. The
// loop fills an EventFilter that list and count pass to ReadEvents, and the type, id, category and
// texts that report writes. TQ_HOME has to be set before the state home check and before any
// tqevent call, since both depend on where the home is. A malformed command line ends with
// kExitUsage, a failed operation with kExitFailed.
const char kUsage[] =
    "usage: tqevents [--home DIR] [COMMAND] [OPTIONS]\n"
    "  list (default)  [--source S] [--type T] [--after N] [--newest N]\n"
    "                  one line per event, oldest first: record, time, type, source, id, category, strings\n"
    "  count           [--source S] [--type T]   the number of events\n"
    "  report          --source S [--type T] [--id N] [--category N] [TEXT...]   add one event\n"
    "  clear           remove every event\n"
    "  file            print TQEvent.Log (the Windows 95 variant's event file)\n"
    "T: error, warning, information, audit-success, audit-failure or a number; N: decimal or 0x hex\n";

int Fail(const std::string& text) {
  std::fprintf(stderr, "tqevents: %s\n", text.c_str());
  return tqtool::kExitFailed;
}

int Usage(const std::string& text) {
  std::fprintf(stderr, "tqevents: %s\n", text.c_str());
  return tqtool::kExitUsage;
}

// Base 0 lets the prefix choose the radix: 12 is twelve, 0x10 is sixteen. errno is cleared first
// because strtoll sets it only on failure, so an old value would reject a good number. Text left
// over, as in "12x", and values too large for long long are refused; out may have been overwritten
// even then.
bool ParseNumber(const std::string& text, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoll(text.c_str(), &end, 0);
  return !errno && !*end;
}

// Names match in any letter case; other text must be a number that fits a WORD. out keeps its old
// value when the result is false.
bool ParseType(const std::string& text, WORD& out) {
  std::string t;
  // tolower is undefined for negative values, which a plain char above 0x7f can be, hence the
  // cast.
  for (char c : text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (t == "error") out = EVENTLOG_ERROR_TYPE;
  else if (t == "warning") out = EVENTLOG_WARNING_TYPE;
  else if (t == "information" || t == "info") out = EVENTLOG_INFORMATION_TYPE;
  else if (t == "audit-success") out = EVENTLOG_AUDIT_SUCCESS;
  else if (t == "audit-failure") out = EVENTLOG_AUDIT_FAILURE;
  else {
    long long v = 0;
    // The range is checked before the cast, as 65537 would otherwise wrap to 1.
    if (!ParseNumber(t, v) || v < 0 || v > 0xFFFF) return false;
    out = static_cast<WORD>(v);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--home") {
    setenv("TQ_HOME", args[1].c_str(), 1);
    args.erase(args.begin(), args.begin() + 2);
  }
  std::string cmd = "list";
  // A first argument starting with "--" is an option, so "tqevents --type error" still runs list.
  if (!args.empty() && args[0].rfind("--", 0) != 0) {
    cmd = args[0];
    args.erase(args.begin());
  }
  // Help is answered before the state home is checked, so it works even when that home is
  // unusable.
  if (cmd == "help" || (!args.empty() && (args[0] == "--help" || args[0] == "-h"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  const bool known = cmd == "list" || cmd == "count" || cmd == "report" || cmd == "clear" || cmd == "file";
  if (!known) return Usage("unknown command " + cmd + "\n" + kUsage);
  // Reading and listing never make a state home.
  const bool reads = cmd == "list" || cmd == "count" || cmd == "file";
  if (std::string why = tqtool::StateHomeProblem(reads ? tqtool::HomeUse::Read : tqtool::HomeUse::Write);
      !why.empty())
    return Fail(why);

  tqevent::EventFilter filter;
  WORD type = EVENTLOG_INFORMATION_TYPE;
  // Keeps the default type out of the filter: without --type, report writes an information event
  // while list and count apply no type filter.
  bool typeGiven = false;
  // Held wider than the DWORD and WORD they end up in, so that too large a value can be seen and
  // refused rather than cut.
  long long id = 0, category = 0;
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the following argument and moves i past it, so the loop does not read it again as an
    // option. The argument is taken whatever it looks like, even if it starts with "--".
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    long long n = 0;
    if (a == "--source") {
      if (!value(v)) return Usage("--source needs a name");
      filter.source = v;
    } else if (a == "--type") {
      if (!value(v) || !ParseType(v, type)) return Usage("--type needs error, warning, information or a number");
      typeGiven = true;
    } else if (a == "--after") {
      if (!value(v) || !ParseNumber(v, n)) return Usage("--after needs a record number");
      filter.afterRecord = n;
    } else if (a == "--newest") {
      if (!value(v) || !ParseNumber(v, n) || n < 0) return Usage("--newest needs a count");
      filter.newest = static_cast<std::size_t>(n);
    } else if (a == "--id") {
      if (!value(v) || !ParseNumber(v, id) || id < 0 || id > 0xFFFFFFFFLL) return Usage("--id needs a 32-bit number");
    } else if (a == "--category") {
      if (!value(v) || !ParseNumber(v, category) || category < 0 || category > 0xFFFF)
        return Usage("--category needs a 16-bit number");
    } else if (a.rfind("--", 0) == 0) {
      return Usage("unknown option " + a + "\n" + kUsage);
    } else {
      texts.push_back(a);
    }
  }
  if (typeGiven) filter.type = type;

  if (cmd == "list") {
    if (!texts.empty()) return Usage("list takes no texts");
    for (const auto& e : tqevent::ReadEvents(filter))
      std::printf("%lld %s\n", static_cast<long long>(e.recordNumber), tqevent::FormatEvent(e).c_str());
    return 0;
  }
  if (cmd == "count") {
    std::printf("%zu\n", tqevent::ReadEvents(filter).size());
    return 0;
  }
  if (cmd == "report") {
    // Tests the name rather than whether the option was present, so --source "" is refused too.
    if (filter.source.empty()) return Usage("report needs --source");
    if (!tqevent::Report(filter.source, type, static_cast<WORD>(category), static_cast<DWORD>(id), texts))
      return Fail("the event could not be written to " + tqevent::StorePath());
    return 0;
  }
  if (cmd == "clear") {
    if (!tqevent::ClearEvents()) return Fail("the event log could not be cleared");
    return 0;
  }
  if (cmd == "file") {
    // Binary mode passes the file's bytes and line ends on unchanged.
    std::ifstream in(tqevent::EventFilePath(), std::ios::binary);
    if (!in) return 0;  // no file: no events
    std::cout << in.rdbuf();
    return 0;
  }
  return Usage("unknown command " + cmd + "\n" + kUsage);
}
