// tqreg: reads and writes the registry of a state home, in the manner of
// Windows' reg.exe, and moves whole trees in and out as REGEDIT4 text.
//
//   tqreg query  KEY [/v NAME | /ve] [/s]
//   tqreg get    KEY [/v NAME | /ve] [/clear]
//   tqreg add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/s SEP] [/protect] [/f]
//   tqreg delete KEY [/v NAME | /ve | /va] [/f]
//   tqreg export KEY [FILE]
//   tqreg import FILE|-
//
// KEY is a root (HKLM, HKCU, HKCR, HKU or the long names) followed by a
// backslash and a path. Options may begin with "/" or "-", in any case.
// --home DIR (first) uses DIR as TQ_HOME. Exit status 0 on success, 1 on failure.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/protect/protect.h"
#include "platform/registry/registry.h"

namespace {

const char kUsage[] =
    "usage: tqreg [--home DIR] COMMAND ...\n"
    "  query  KEY [/v NAME | /ve] [/s]      list the values (and subkeys; /s: the whole tree)\n"
    "  get    KEY [/v NAME | /ve] [/clear]  print one value's data alone (/clear: unprotect)\n"
    "  add    KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/s SEP] [/protect] [/f]\n"
    "                                       create the key, and write a value when one is named\n"
    "                                       TYPE: REG_SZ (default), REG_EXPAND_SZ, REG_DWORD,\n"
    "                                       REG_BINARY (hex digits), REG_MULTI_SZ (SEP-separated,\n"
    "                                       \\0 by default), REG_NONE; /protect stores REG_SZ protected\n"
    "  delete KEY [/v NAME | /ve | /va] [/f] delete a value, all values (/va) or the whole key\n"
    "  export KEY [FILE]                    write the tree as REGEDIT4 text (standard output)\n"
    "  import FILE|-                        read REGEDIT4 text ([-KEY] and \"name\"=- delete)\n"
    "KEY: HKLM\\path, HKCU\\path, HKCR\\path, HKU\\path (or HKEY_LOCAL_MACHINE\\path, ...)\n";

int Fail(const std::string& text) {
  std::fprintf(stderr, "ERROR: %s\n", text.c_str());
  return 1;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsOption(const std::string& a, const char* name) {
  if (a.size() < 2 || (a[0] != '/' && a[0] != '-')) return false;
  std::string rest = a.substr(a[1] == '-' ? 2 : 1);
  return Lower(rest) == name;
}

struct KeyName {
  HKEY root = nullptr;
  std::string path;
  std::string full;  // as printed: long root name + path
};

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
    if (i) s += sep;
    s += b;
  }
  return s;
}

DWORD Dword(const std::vector<unsigned char>& d) {
  DWORD v = 0;
  for (std::size_t i = 0; i < 4 && i < d.size(); ++i) v |= static_cast<DWORD>(d[i]) << (8 * i);
  return v;
}

bool IsString(DWORD t) { return t == REG_SZ || t == REG_EXPAND_SZ; }

std::string ShowData(DWORD type, const std::vector<unsigned char>& data) {
  std::string text(data.begin(), data.end());
  if (IsString(type)) return text.substr(0, text.find('\0'));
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
  std::string separator = "\\0";
  std::vector<std::string> rest;
};

bool ParseOptions(const std::vector<std::string>& args, std::size_t from, bool sIsSeparator, Options& o,
                  std::string& error) {
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = "option " + a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    if (IsOption(a, "v")) {
      if (!next(o.value)) return false;
      o.haveValue = true;
    } else if (IsOption(a, "ve")) {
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
      o.rest.push_back(a);
    }
  }
  return true;
}

// Prints one key's values (and, recursively, its subkeys).
void Query(HKEY root, const std::string& path, const std::string& full, const Options& o, bool& any) {
  std::printf("%s\n", full.c_str());
  for (const auto& name : tqreg::ValueNames(root, path)) {
    if (o.haveValue && Lower(name) != Lower(o.value)) continue;
    DWORD type = 0;
    std::vector<unsigned char> data;
    if (!tqreg::ReadValue(root, path, name, type, data)) continue;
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
      std::printf("%s\\%s\n", full.c_str(), sub.c_str());
    }
  }
}

bool ParseHexBytes(const std::string& text, std::vector<unsigned char>& out) {
  std::string digits;
  for (char c : text) {
    if (c == ',' || c == ' ' || c == '\t' || c == '\\' || c == '\r' || c == '\n') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    digits += c;
  }
  if (digits.size() % 2) return false;
  out.clear();
  for (std::size_t i = 0; i < digits.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return true;
}

bool ParseDword(const std::string& text, DWORD& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(text.c_str(), &end, 0);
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
    data.push_back(0);
    return true;
  }
  if (o.protect) {
    error = "/protect needs REG_SZ or REG_EXPAND_SZ";
    return false;
  }
  if (type == REG_DWORD) {
    DWORD v = 0;
    if (!ParseDword(o.haveData ? d : "0", v)) {
      error = "not a 32-bit number: " + d;
      return false;
    }
    data = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
            static_cast<unsigned char>(v >> 24)};
    return true;
  }
  if (type == REG_MULTI_SZ) {
    data.clear();
    std::size_t start = 0;
    while (o.haveData && !d.empty()) {
      std::size_t end = o.separator.empty() ? std::string::npos : d.find(o.separator, start);
      std::string item = d.substr(start, end == std::string::npos ? std::string::npos : end - start);
      data.insert(data.end(), item.begin(), item.end());
      data.push_back(0);
      if (end == std::string::npos) break;
      start = end + o.separator.size();
    }
    data.push_back(0);
    return true;
  }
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

// REGEDIT4 text.
std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string HexLine(const std::string& prefix, const std::vector<unsigned char>& data) {
  // Lines of at most about 80 characters, continued with a backslash.
  std::string out = prefix;
  std::size_t col = out.size();
  char b[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(b, sizeof b, "%02x", data[i]);
    out += b;
    col += 2;
    if (i + 1 < data.size()) {
      out += ',';
      ++col;
      if (col > 76) {
        out += "\\\n  ";
        col = 2;
      }
    }
  }
  return out;
}

void Export(HKEY root, const std::string& path, const std::string& full, std::ostream& out) {
  out << "[" << full << "]\n";
  for (const auto& name : tqreg::ValueNames(root, path)) {
    DWORD type = 0;
    std::vector<unsigned char> data;
    if (!tqreg::ReadValue(root, path, name, type, data)) continue;
    std::string lhs = name.empty() ? "@" : Quote(name);
    std::string text(data.begin(), data.end());
    if (type == REG_SZ && !text.empty() && text.back() == '\0' && text.find('\0') == text.size() - 1) {
      out << lhs << "=" << Quote(text.substr(0, text.size() - 1)) << "\n";
    } else if (type == REG_DWORD && data.size() == 4) {
      char b[16];
      std::snprintf(b, sizeof b, "%08x", Dword(data));
      out << lhs << "=dword:" << b << "\n";
    } else if (type == REG_BINARY) {
      out << HexLine(lhs + "=hex:", data) << "\n";
    } else {
      char b[32];
      std::snprintf(b, sizeof b, "=hex(%x):", type);
      out << HexLine(lhs + b, data) << "\n";
    }
  }
  out << "\n";
  for (const auto& sub : tqreg::SubKeys(root, path))
    Export(root, path.empty() ? sub : path + "\\" + sub, full + "\\" + sub, out);
}

bool Unquote(const std::string& s, std::size_t& pos, std::string& out) {
  if (pos >= s.size() || s[pos] != '"') return false;
  out.clear();
  for (++pos; pos < s.size(); ++pos) {
    char c = s[pos];
    if (c == '\\' && pos + 1 < s.size()) {
      out += s[++pos];
    } else if (c == '"') {
      ++pos;
      return true;
    } else {
      out += c;
    }
  }
  return false;
}

int Import(std::istream& in) {
  std::string line;
  std::vector<std::string> lines;
  // Join continued lines.
  std::string pending;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!pending.empty()) {
      std::size_t s = line.find_first_not_of(" \t");
      line = pending + (s == std::string::npos ? "" : line.substr(s));
      pending.clear();
    }
    if (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos) {
      line.pop_back();
      pending = line;
      continue;
    }
    lines.push_back(line);
  }
  if (!pending.empty()) lines.push_back(pending);

  KeyName current;
  bool haveKey = false;
  int lineNo = 0;
  int errors = 0;
  for (const auto& raw : lines) {
    ++lineNo;
    std::string l = raw;
    std::size_t s = l.find_first_not_of(" \t");
    if (s == std::string::npos) continue;
    l = l.substr(s);
    if (l[0] == ';' || l == "REGEDIT4" || l.rfind("Windows Registry Editor", 0) == 0) continue;
    auto bad = [&](const std::string& why) {
      std::fprintf(stderr, "ERROR: line %d: %s\n", lineNo, why.c_str());
      ++errors;
    };
    if (l[0] == '[') {
      auto close = l.rfind(']');
      if (close == std::string::npos) {
        bad("no closing ]");
        haveKey = false;
        continue;
      }
      std::string name = l.substr(1, close - 1);
      bool del = !name.empty() && name[0] == '-';
      if (del) name = name.substr(1);
      KeyName k;
      if (!ParseKey(name, k)) {
        bad("unknown root in " + name);
        haveKey = false;
        continue;
      }
      if (del) {
        LONG err = 0;
        if (!tqreg::DeleteKey(k.root, k.path, &err) && err != ERROR_FILE_NOT_FOUND)
          bad("cannot delete " + name + " (error " + std::to_string(err) + ")");
        haveKey = false;
        continue;
      }
      LONG err = 0;
      if (!tqreg::CreateKey(k.root, k.path, &err)) {
        bad("cannot create " + name + " (error " + std::to_string(err) + ")");
        haveKey = false;
        continue;
      }
      current = k;
      haveKey = true;
      continue;
    }
    if (!haveKey) {
      bad("a value outside a key");
      continue;
    }
    std::string name;
    std::size_t pos = 0;
    if (l[0] == '@') {
      pos = 1;
    } else if (!Unquote(l, pos, name)) {
      bad("a value name must be quoted");
      continue;
    }
    while (pos < l.size() && (l[pos] == ' ' || l[pos] == '\t')) ++pos;
    if (pos >= l.size() || l[pos] != '=') {
      bad("no = after the value name");
      continue;
    }
    std::string rhs = l.substr(pos + 1);
    std::size_t r = rhs.find_first_not_of(" \t");
    rhs = r == std::string::npos ? "" : rhs.substr(r);
    LONG err = 0;
    bool ok = true;
    if (rhs == "-") {
      ok = tqreg::DeleteValue(current.root, current.path, name, &err) || err == ERROR_FILE_NOT_FOUND;
    } else if (!rhs.empty() && rhs[0] == '"') {
      std::string text;
      std::size_t p = 0;
      if (!Unquote(rhs, p, text)) {
        bad("unterminated string");
        continue;
      }
      ok = tqreg::WriteString(current.root, current.path, name, text, &err);
    } else if (Lower(rhs).rfind("dword:", 0) == 0) {
      DWORD v = 0;
      std::string digits = rhs.substr(6);
      if (digits.empty() || digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        bad("bad dword " + digits);
        continue;
      }
      v = static_cast<DWORD>(std::stoul(digits, nullptr, 16));
      ok = tqreg::WriteNumber(current.root, current.path, name, v, &err);
    } else if (Lower(rhs).rfind("hex", 0) == 0) {
      DWORD type = REG_BINARY;
      std::size_t colon = rhs.find(':');
      if (colon == std::string::npos) {
        bad("bad hex value");
        continue;
      }
      std::string head = rhs.substr(0, colon);
      if (head.size() > 3) {
        if (head.size() < 6 || head[3] != '(' || head.back() != ')') {
          bad("bad hex type " + head);
          continue;
        }
        type = static_cast<DWORD>(std::stoul(head.substr(4, head.size() - 5), nullptr, 16));
      }
      std::vector<unsigned char> data;
      if (!ParseHexBytes(rhs.substr(colon + 1), data)) {
        bad("bad hex bytes");
        continue;
      }
      ok = tqreg::WriteValue(current.root, current.path, name, type, data, &err);
    } else {
      bad("unknown value form " + rhs);
      continue;
    }
    if (!ok) bad("cannot write " + name + " (error " + std::to_string(err) + ")");
  }
  return errors ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && (args[0] == "--home" || args[0] == "-home")) {
    setenv("TQ_HOME", args[1].c_str(), 1);
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "/?") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 1 : 0;
  }
  std::string cmd = Lower(args[0]);
  if (cmd == "import") {
    if (args.size() != 2) return Fail("import needs one file (or -)");
    if (args[1] == "-") return Import(std::cin);
    std::ifstream in(args[1]);
    if (!in) return Fail("cannot read " + args[1]);
    return Import(in);
  }
  if (args.size() < 2) return Fail(cmd + " needs a key");
  KeyName key;
  if (!ParseKey(args[1], key)) return Fail("not a key (it must begin with HKLM, HKCU, HKCR or HKU): " + args[1]);
  Options o;
  std::string error;
  if (!ParseOptions(args, 2, cmd == "add", o, error)) return Fail(error);

  if (cmd == "query") {
    if (!tqreg::KeyExists(key.root, key.path)) return Fail("the key does not exist: " + key.full);
    bool any = false;
    Query(key.root, key.path, key.full, o, any);
    if (o.haveValue && !any) return Fail("the value does not exist: " + (o.value.empty() ? "(Default)" : o.value));
    return 0;
  }
  if (cmd == "get") {
    DWORD type = 0;
    std::vector<unsigned char> data;
    LONG err = 0;
    if (!tqreg::ReadValue(key.root, key.path, o.value, type, data, &err))
      return Fail("cannot read " + key.full + " " + (o.value.empty() ? "(Default)" : o.value) + " (error " +
                  std::to_string(err) + ")");
    std::string shown = ShowData(type, data);
    if (type == REG_DWORD && data.size() == 4) shown = std::to_string(Dword(data));
    if (o.clear && IsString(type)) {
      std::string clear;
      if (!tqprotect::Unprotect(shown, clear, error)) return Fail(error);
      shown = clear;
    }
    std::printf("%s\n", shown.c_str());
    return 0;
  }
  if (cmd == "add") {
    LONG err = 0;
    if (!o.haveValue && !o.haveData) {
      if (!tqreg::CreateKey(key.root, key.path, &err))
        return Fail("cannot create " + key.full + " (error " + std::to_string(err) + ")");
      return 0;
    }
    DWORD type = tqreg::TypeFromName(o.type);
    if (type == 0xFFFFFFFFu) return Fail("unknown type " + o.type);
    std::vector<unsigned char> data;
    if (!BuildData(type, o, data, error)) return Fail(error);
    if (!tqreg::WriteValue(key.root, key.path, o.value, type, data, &err))
      return Fail("cannot write " + key.full + " (error " + std::to_string(err) + ")");
    return 0;
  }
  if (cmd == "delete") {
    LONG err = 0;
    if (o.allValues) {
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
    if (!tqreg::DeleteKey(key.root, key.path, &err))
      return Fail(err == ERROR_FILE_NOT_FOUND ? "the key does not exist: " + key.full
                                              : "cannot delete " + key.full + " (error " + std::to_string(err) + ")");
    return 0;
  }
  if (cmd == "export") {
    if (!tqreg::KeyExists(key.root, key.path)) return Fail("the key does not exist: " + key.full);
    std::ostringstream out;
    out << "REGEDIT4\n\n";
    Export(key.root, key.path, key.full, out);
    if (o.rest.empty()) {
      std::fputs(out.str().c_str(), stdout);
      return 0;
    }
    std::ofstream f(o.rest[0], std::ios::trunc);
    f << out.str();
    if (!f) return Fail("cannot write " + o.rest[0]);
    return 0;
  }
  return Fail("unknown command " + args[0] + "\n" + kUsage);
}
