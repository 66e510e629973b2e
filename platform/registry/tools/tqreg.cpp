// tqreg: reads and writes the registry of a state home, in the manner of
// Windows' reg.exe, and moves whole trees in and out as REGEDIT4 text.
//
//   tqreg query  KEY [/v NAME | /ve] [/s]
//   tqreg get    KEY [/v NAME | /ve] [/clear]
//   tqreg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/s SEP] [/protect] [/f]
//                (/protect: the password comes from standard input, never /d)
//   tqreg delete KEY [/v NAME | /ve | /va] [/f]
//   tqreg export KEY [FILE]
//   tqreg import FILE|-
//
// KEY is a root (HKLM, HKCU, HKCR, HKU or the long names) followed by a
// backslash and a path. Options may begin with "/" or "-", in any case.
// --home DIR (first) uses DIR as TQ_HOME. Exit status 0 on success, 1 on
// failure, 2 on wrong usage. query, get and export never create a state home.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/toolsupport.h"
#include "platform/protect/protect.h"
#include "platform/registry/regedit.h"
#include "platform/registry/registry.h"

namespace {

// Used both for --help and after errors about an unknown command, so it has to stay in step with
// the checks in main and ParseOptions.
const char kUsage[] =
    "usage: tqreg [--home DIR] COMMAND ...\n"
    "  query  KEY [/v NAME | /ve] [/s]      list the values (and subkeys; /s: the whole tree)\n"
    "  get    KEY [/v NAME | /ve] [/clear]  print one value's data alone (/clear: unprotect)\n"
    "  add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/s SEP] [/protect] [/f]\n"
    "                                       create the key, and write a value when one is named\n"
    "                                       TYPE: REG_SZ (default), REG_EXPAND_SZ, REG_DWORD,\n"
    "                                       REG_BINARY (hex digits), REG_MULTI_SZ (SEP-separated,\n"
    "                                       \\0 by default), REG_NONE; /protect stores REG_SZ protected,\n"
    "                                       reading it from standard input (asked without echo)\n"
    "  delete KEY [/v NAME | /ve | /va] [/f] delete a value, all values (/va) or the whole key\n"
    "  export KEY [FILE]                    write the tree as REGEDIT4 text (standard output)\n"
    "  import FILE|-                        read REGEDIT4 text ([-KEY] and \"name\"=- delete);\n"
    "                                       all of it is applied, or nothing when a line is bad\n"
    "KEY: HKLM\\path, HKCU\\path, HKCR\\path, HKU\\path (or HKEY_LOCAL_MACHINE\\path, ...)\n";

// For a correct command that could not be carried out. It returns the exit status so that callers
// can report and leave in one statement; Usage is its counterpart for a badly formed command line.
int Fail(const std::string& text) {
  std::fprintf(stderr, "ERROR: %s\n", text.c_str());
  return tqtool::kExitFailed;
}

int Usage(const std::string& text) {
  std::fprintf(stderr, "ERROR: %s\n", text.c_str());
  return tqtool::kExitUsage;
}

// A registry that cannot be opened reads as empty: a failure is first
// blamed on a state directory this process cannot write, when it is one.
int FailOrUnwritable(const std::string& text) {
  std::string why = tqtool::UnwritableDirectoryProblem(tqreg::StorePath());
  return Fail(why.empty() ? text : why);
}

std::string Lower(std::string s) {
  // The cast matters: tolower is undefined for negative values, which a plain char holds for bytes
  // above 127 where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Accepts /name, -name and --name. Only the argument is lowered, so name must be passed in lower
// case or it can never match.
bool IsOption(const std::string& a, const char* name) {
  if (a.size() < 2 || (a[0] != '/' && a[0] != '-')) return false;
  std::string rest = a.substr(a[1] == '-' ? 2 : 1);
  return Lower(rest) == name;
}

// A parsed KEY argument: root and path go to the registry calls, full goes into output and
// messages.
struct KeyName {
  HKEY root = nullptr;
  std::string path;
  std::string full;  // as printed: long root name + path
};

// Splits at the first backslash. "HKLM\Software\T\" gives the root HKLM and the path Software\T,
// as trailing backslashes are dropped. A root name alone is valid and leaves the path empty.
// Returns false when the root is unknown.
bool ParseKey(const std::string& text, KeyName& k) {
  auto slash = text.find('\\');
  std::string root = text.substr(0, slash);
  k.root = tqreg::RootFromName(root);
  if (!k.root) return false;
  k.path = slash == std::string::npos ? "" : text.substr(slash + 1);
  while (!k.path.empty() && k.path.back() == '\\') k.path.pop_back();
  k.full = std::string(tqreg::RootName(k.root)) + (k.path.empty() ? "" : "\\" + k.path);
  return true;
}

std::string Hex(const std::vector<unsigned char>& data, const char* sep) {
  std::string s;
  char b[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(b, sizeof b, "%02X", data[i]);
    // The separator goes between bytes only, never before the first one.
    if (i) s += sep;
    s += b;
  }
  return s;
}

// Reads the bytes as little-endian, the order in which BuildData writes them: 14 00 00 00 gives
// 20. Data shorter than four bytes counts as if filled up with zeros.
DWORD Dword(const std::vector<unsigned char>& d) {
  DWORD v = 0;
  for (std::size_t i = 0; i < 4 && i < d.size(); ++i) v |= static_cast<DWORD>(d[i]) << (8 * i);
  return v;
}

bool IsString(DWORD t) { return t == REG_SZ || t == REG_EXPAND_SZ; }

std::string ShowData(DWORD type, const std::vector<unsigned char>& data) {
  std::string text(data.begin(), data.end());
  // Cuts at the first zero byte, so the stored terminator is not shown. Without one, find returns
  // npos and the whole text is kept.
  if (IsString(type)) return text.substr(0, text.find('\0'));
  // A number whose data is not exactly four bytes falls through to the hex dump at the end, so odd
  // data is still displayed as it is.
  if (type == REG_DWORD && data.size() == 4) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", Dword(data));
    return b;
  }
  if (type == REG_MULTI_SZ) {
    std::string out;
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
      std::size_t end = text.find('\0', start);
      if (end == std::string::npos) end = text.size();
      // An empty string marks the end of the list. For the bytes a 0 b 0 0 the loop takes "a" and
      // "b", then finds a zero right at position 4 and stops, giving a\0b, the form that add
      // accepts by default.
      if (end == start) break;
      if (!first) out += "\\0";
      out += text.substr(start, end - start);
      first = false;
      start = end + 1;
    }
    return out;
  }
  return Hex(data, "");
}

// What follows the key on the command line. Which fields count depends on the command; options a
// command does not use are accepted and ignored.
struct Options {
  std::string value;
  bool haveValue = false;  // /v or /ve given
  bool allValues = false;  // /va
  bool recursive = false;
  bool clear = false;
  bool protect = false;
  std::string type = "REG_SZ";
  std::string data;
  bool haveData = false;
  // Two characters, a backslash and the digit 0, not a zero byte.
  std::string separator = "\\0";
  // Arguments that are not options; export takes its file name from the first one.
  std::vector<std::string> rest;
};

// Reads args from index from onwards. /s has two meanings, so the caller decides: with
// sIsSeparator set, as for add, it takes a value, otherwise it turns on recursion. Returns false
// with error set when a value is missing or a dash option is unknown.
bool ParseOptions(const std::vector<std::string>& args, std::size_t from, bool sIsSeparator, Options& o,
                  std::string& error) {
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = "option " + a + " needs a value";
        return false;
      }
      // Moves the loop's own index on, so the value is not read as an option in its turn. It is
      // taken whatever it looks like, which lets /d -5 pass a negative number.
      out = args[++i];
      return true;
    };
    if (IsOption(a, "v")) {
      if (!next(o.value)) return false;
      o.haveValue = true;
    } else if (IsOption(a, "ve")) {
      // /ve is /v with the empty name, which stands for the default value.
      o.value.clear();
      o.haveValue = true;
    } else if (IsOption(a, "va")) {
      o.allValues = true;
    } else if (IsOption(a, "t")) {
      if (!next(o.type)) return false;
    } else if (IsOption(a, "d")) {
      if (!next(o.data)) return false;
      o.haveData = true;
    } else if (IsOption(a, "s")) {
      if (sIsSeparator) {
        if (!next(o.separator)) return false;
      } else {
        o.recursive = true;
      }
    } else if (IsOption(a, "clear")) {
      o.clear = true;
    } else if (IsOption(a, "protect")) {
      o.protect = true;
    } else if (IsOption(a, "f")) {
      // no questions are asked anyway
    } else if (a.size() > 1 && a[0] == '-' ) {
      error = "unknown option " + a;
      return false;
    } else {
      // Unknown words starting with a slash end up here instead of being refused, because an
      // absolute file path for export starts with one too.
      o.rest.push_back(a);
    }
  }
  return true;
}

// Prints one key's values (and, recursively, its subkeys).
void Query(HKEY root, const std::string& path, const std::string& full, const Options& o, bool& any) {
  std::printf("%s\n", full.c_str());
  for (const auto& name : tqreg::ValueNames(root, path)) {
    // Without /v each value is listed; with it, names are compared in lower case on both sides.
    if (o.haveValue && Lower(name) != Lower(o.value)) continue;
    DWORD type = 0;
    std::vector<unsigned char> data;
    if (!tqreg::ReadValue(root, path, name, type, data)) continue;
    // Shared by the whole recursion, so with /s a match in any subkey counts and main can tell
    // afterwards whether the named value was found at all.
    any = true;
    std::printf("    %s    %s    %s\n", name.empty() ? "(Default)" : name.c_str(), tqreg::TypeName(type).c_str(),
                ShowData(type, data).c_str());
  }
  std::printf("\n");
  for (const auto& sub : tqreg::SubKeys(root, path)) {
    std::string subPath = path.empty() ? sub : path + "\\" + sub;
    if (o.recursive) {
      Query(root, subPath, full + "\\" + sub, o, any);
    } else if (!o.haveValue) {
      // Without /s the direct subkeys are only named. When a single value was asked for they are
      // left out, as they are not part of the answer.
      std::printf("%s\\%s\n", full.c_str(), sub.c_str());
    }
  }
}

bool ParseHexBytes(const std::string& text, std::vector<unsigned char>& out) {
  std::string digits;
  for (char c : text) {
    // Commas, blanks, line ends and backslashes are skipped, so both 0aff10 and 0a,ff,10 are
    // accepted.
    if (c == ',' || c == ' ' || c == '\t' || c == '\\' || c == '\r' || c == '\n') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    digits += c;
  }
  // Each byte needs two digits, so an odd count is refused. out is changed only after this check
  // and keeps its content on failure. Empty text passes and gives no bytes.
  if (digits.size() % 2) return false;
  out.clear();
  for (std::size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return true;
}

bool ParseDword(const std::string& text, DWORD& out) {
  // Must be caught here: strtoll would turn empty text into 0 with no error and nothing left over.
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 0);
  // Refuses overflow, trailing characters and values outside 32 bits. Both signed and unsigned
  // spellings fit: -1 is stored as 0xFFFFFFFF, while 4294967296 is one too many.
  if (errno || *end || v > 0xFFFFFFFFLL || v < -0x80000000LL) return false;
  out = static_cast<DWORD>(v);
  return true;
}

// Builds a value's data from the add command's text.
bool BuildData(DWORD type, const Options& o, std::vector<unsigned char>& data, std::string& error) {
  const std::string& d = o.data;
  if (IsString(type)) {
    std::string text = d;
    if (o.protect) {
      try {
        text = tqprotect::Protect(d);
      } catch (const std::exception& e) {
        error = e.what();
        return false;
      }
    }
    data.assign(text.begin(), text.end());
    // The terminating zero is part of the stored data, also for an empty string, which becomes a
    // single zero byte.
    data.push_back(0);
    return true;
  }
  if (o.protect) {
    error = "/protect needs REG_SZ or REG_EXPAND_SZ";
    return false;
  }
  if (type == REG_DWORD) {
    DWORD v = 0;
    // Without /d a number defaults to 0.
    if (!ParseDword(o.haveData ? d : "0", v)) {
      error = "not a 32-bit number: " + d;
      return false;
    }
    // Lowest byte first, the order Dword reads back: 30 is stored as 1e 00 00 00.
    data = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 24)};
    return true;
  }
  if (type == REG_MULTI_SZ) {
    data.clear();
    std::size_t start = 0;
    while (o.haveData && !d.empty()) {
      // An empty separator cannot split anything. Searching for it would match at once without
      // moving on and loop forever, so the whole text becomes one item.
      std::size_t end = o.separator.empty() ? std::string::npos : d.find(o.separator, start);
      std::string item = d.substr(start, end == std::string::npos ? std::string::npos : end - start);
      data.insert(data.end(), item.begin(), item.end());
      data.push_back(0);
      if (end == std::string::npos) break;
      start = end + o.separator.size();
    }
    // One more zero closes the list: x,y,z split at commas is stored as x 0 y 0 z 0 0. With no
    // data only this zero is written.
    data.push_back(0);
    return true;
  }
  // Other small type numbers are written from hex digits as well. Without /d the text is empty,
  // which gives a value with no bytes.
  if (type == REG_BINARY || type == REG_NONE || type <= 0xFFFF) {
    if (!ParseHexBytes(d, data)) {
      error = "not hexadecimal bytes: " + d;
      return false;
    }
    return true;
  }
  error = "unsupported type";
  return false;
}

// Gathers the whole text before handing it over in a single call, so a bad line near the end can
// still keep the earlier ones from being applied.
int Import(std::istream& in) {
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  if (in.bad()) return Fail("the text could not be read");
  if (!tqreg::ImportRegedit(text.str(), error)) {
    std::string why = tqtool::UnwritableDirectoryProblem(tqreg::StorePath());
    // Both reasons are given here, since the parser's message carries the line number and would be
    // lost if the directory problem replaced it.
    return Fail(why.empty() ? error : why + ": " + error);
  }
  return tqtool::kExitDone;
}

// The password of add /protect: from standard input, its first line, so it
// never shows in the process list; on a terminal, asked for without echo.
bool ReadSecret(std::string& out, std::string& error) {
  bool tty = ::isatty(STDIN_FILENO);
  termios saved{};
  if (tty) {
    // The prompt goes to standard error, which keeps it out of redirected output. When input is
    // piped, no prompt is shown.
    std::fputs("Password: ", stderr);
    std::fflush(stderr);
    if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
      termios quiet = saved;
      // Only echo is switched off. Line editing stays on, so the user can still correct a typing
      // mistake before pressing Enter.
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
  }
  bool got = static_cast<bool>(std::getline(std::cin, out));
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The user's Enter was not echoed, so the cursor has to be moved to a new line here.
    std::fputs("\n", stderr);
  }
  // getline removes the newline but leaves the carriage return of a CRLF line, which would
  // otherwise become part of the password.
  if (!out.empty() && out.back() == '\r') out.pop_back();
  if (!got) error = "/protect reads the password from standard input, and none came";
  // False only when the input ended before a single character. An empty line counts as an empty
  // password, and a last line without a newline is accepted.
  return got;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && (args[0] == "--home" || args[0] == "-home")) {
    // Has to happen before the first call that looks up the state home, and that is why --home is
    // accepted only in front of the command.
    setenv("TQ_HOME", args[1].c_str(), 1);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "/?") {
    // Help that was asked for is normal output and succeeds. A bare call, or --home DIR with
    // nothing after it, is wrong usage and goes to standard error.
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? tqtool::kExitUsage : tqtool::kExitDone;
  }
  std::string cmd = Lower(args[0]);
  const bool reads = cmd == "query" || cmd == "get" || cmd == "export";
  if (!reads && cmd != "add" && cmd != "delete" && cmd != "import")
    return Usage("unknown command " + args[0] + "\n" + kUsage);
  // Handled before the key is parsed, because its argument is a file name and not a key.
  if (cmd == "import") {
    if (args.size() != 2) return Usage("import needs one file (or -)");
    if (args[1] != "-") {
      std::error_code ec;
      // Some systems let a directory be opened like a file and fail only on reading, so it is
      // named here. The error_code keeps is_directory from throwing; a path that cannot be
      // examined is left to the open below.
      if (std::filesystem::is_directory(args[1], ec)) return Fail(args[1] + " is a directory, not a file");
    }
    std::ifstream in;
    if (args[1] != "-") {
      in.open(args[1]);
      if (!in) return Fail("cannot read " + args[1]);
    }
    // Asked only after the file has been opened, so a wrong file name is reported before the state
    // home is considered.
    if (std::string why = tqtool::StateHomeProblem(tqtool::HomeUse::Write); !why.empty()) return Fail(why);
    return Import(args[1] == "-" ? std::cin : in);
  }
  if (args.size() < 2) return Usage(cmd + " needs a key");
  KeyName key;
  if (!ParseKey(args[1], key)) return Usage("not a key (it must begin with HKLM, HKCU, HKCR or HKU): " + args[1]);
  Options o;
  std::string error;
  if (!ParseOptions(args, 2, cmd == "add", o, error)) return Usage(error);
  // Comes after all usage checks, so a mistyped command never gets as far as the state home. The
  // reading commands ask for Read, the others for Write.
  if (std::string why = tqtool::StateHomeProblem(reads ? tqtool::HomeUse::Read : tqtool::HomeUse::Write);
      !why.empty())
    return Fail(why);

  if (cmd == "query") {
    if (!tqreg::KeyExists(key.root, key.path)) return FailOrUnwritable("the key does not exist: " + key.full);
    bool any = false;
    Query(key.root, key.path, key.full, o, any);
    // The heading has been printed by now; the exit status is what tells a script that no value
    // matched.
    if (o.haveValue && !any) return Fail("the value does not exist: " + (o.value.empty() ? "(Default)" : o.value));
    return 0;
  }
  if (cmd == "get") {
    DWORD type = 0;
    std::vector<unsigned char> data;
    LONG err = 0;
    if (!tqreg::ReadValue(key.root, key.path, o.value, type, data, &err))
      return FailOrUnwritable("cannot read " + key.full + " " + (o.value.empty() ? "(Default)" : o.value) + " (error " +
                  std::to_string(err) + ")");
    std::string shown = ShowData(type, data);
    // Replaces ShowData's hexadecimal form with decimal, which scripts can use directly: 20
    // instead of 0x14.
    if (type == REG_DWORD && data.size() == 4) shown = std::to_string(Dword(data));
    if (o.clear && IsString(type)) {
      std::string clear;
      // Unprotect is given the text without its terminating zero, which ShowData has already cut
      // off.
      if (!tqprotect::Unprotect(shown, clear, error)) return Fail(error);
      shown = clear;
    }
    std::printf("%s\n", shown.c_str());
    return 0;
  }
  if (cmd == "add") {
    LONG err = 0;
    // With neither a name nor data only the key is created. Data without a name goes on and writes
    // the default value, as o.value is then empty.
    if (!o.haveValue && !o.haveData) {
      if (!tqreg::CreateKey(key.root, key.path, &err))
        return FailOrUnwritable("cannot create " + key.full + " (error " + std::to_string(err) + ")");
      return 0;
    }
    DWORD type = tqreg::TypeFromName(o.type);
    // All bits set is TypeFromName's answer for a name it does not know.
    if (type == 0xFFFFFFFFu) return Fail("unknown type " + o.type);
    if (o.protect) {
      if (o.haveData) return Fail("/protect reads the password from standard input, not from /d");
      if (!IsString(type)) return Fail("/protect needs REG_SZ or REG_EXPAND_SZ");
      // Both refusals come first, so the user is not asked for a password that could not be used.
      // From here on it is treated like text given with /d.
      if (!ReadSecret(o.data, error)) return Fail(error);
      o.haveData = true;
    }
    std::vector<unsigned char> data;
    if (!BuildData(type, o, data, error)) return Fail(error);
    if (!tqreg::WriteValue(key.root, key.path, o.value, type, data, &err))
      return FailOrUnwritable("cannot write " + key.full + " (error " + std::to_string(err) + ")");
    return 0;
  }
  if (cmd == "delete") {
    LONG err = 0;
    if (o.allValues) {
      // Removes the values only and leaves the key and its subkeys. The first failure ends the
      // loop, and values deleted before it stay deleted.
      for (const auto& name : tqreg::ValueNames(key.root, key.path))
        if (!tqreg::DeleteValue(key.root, key.path, name, &err)) return Fail("cannot delete " + name);
      return 0;
    }
    if (o.haveValue) {
      if (!tqreg::DeleteValue(key.root, key.path, o.value, &err))
        return Fail(err == ERROR_FILE_NOT_FOUND ? "the value does not exist" : "cannot delete the value (error " +
                                                                                 std::to_string(err) + ")");
      return 0;
    }
    // With no value option the key goes with everything below it, without a question; /f changes
    // nothing.
    if (!tqreg::DeleteKey(key.root, key.path, &err))
      return Fail(err == ERROR_FILE_NOT_FOUND ? "the key does not exist: " + key.full
                                              : "cannot delete " + key.full + " (error " + std::to_string(err) + ")");
    return 0;
  }
  if (cmd == "export") {
    if (!tqreg::KeyExists(key.root, key.path)) return FailOrUnwritable("the key does not exist: " + key.full);
    std::string text = tqreg::ExportRegedit(key.root, key.path);
    if (o.rest.empty()) {
      // Written by length and without an added newline, so redirected output holds exactly the
      // exported text.
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    std::ofstream f(o.rest[0], std::ios::trunc);
    f << text;
    if (!f) return Fail("cannot write " + o.rest[0]);
    return 0;
  }
  return Usage("unknown command " + args[0] + "\n" + kUsage);
}
