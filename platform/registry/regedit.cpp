// REGEDIT4 export, and the import's checking of every line before one
// transaction applies them.
#include "platform/registry/regedit.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace tqreg {
namespace {

// Turns a registry tree into REGEDIT4 text and such text back into registry changes. ExportKey
// walks the keys recursively and picks a form for a value by its type and bytes. ImportRegedit
// works in three passes: it joins continued hex lines, parses the lines into a list of Change
// records, and applies the list in order within one Transaction. The helpers come in pairs that
// must stay in step: what Quote and HexLine write, Unquote and ParseHexBytes must read back. Lower
// changes ASCII letters only and serves to match the dword and hex prefixes.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

struct KeyName {
  HKEY root = nullptr;
  std::string path;
};

// Splits at the first backslash: "HKLM\Soft\" gives the root and the path "Soft". A bare root
// gives an empty path, and trailing backslashes are dropped. False means an unknown root; the path
// itself is not checked here.
bool ParseKey(const std::string& text, KeyName& k) {
  auto slash = text.find('\\');
  k.root = RootFromName(text.substr(0, slash));
  if (!k.root) return false;
  k.path = slash == std::string::npos ? "" : text.substr(slash + 1);
  while (!k.path.empty() && k.path.back() == '\\') k.path.pop_back();
  return true;
}

std::string Quote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
  }
  return out + "\"";
}

bool Unquote(const std::string& s, std::size_t& pos, std::string& out) {
  if (pos >= s.size() || s[pos] != '"') return false;
  out.clear();
  for (++pos; pos < s.size(); ++pos) {
    char c = s[pos];
    if (c == '\\' && pos + 1 < s.size()) {
      char e = s[++pos];
      out += e == 'r' ? '\r' : e == 'n' ? '\n' : e;
    } else if (c == '"') {
      ++pos;
      return true;
    } else {
      out += c;
    }
  }
  return false;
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
      // A line may stand at column 76, take one more byte with its comma to 79 and the backslash
      // to 80. The value name counts too, so after a long one the line may break behind the first
      // byte.
      if (col > 76) {
        out += "\\\n  ";
        col = 2;
      }
    }
  }
  return out;
}

// One line of text: no control character but tab, and one zero at its end.
bool PlainText(const std::vector<unsigned char>& data) {
  if (data.empty() || data.back() != 0) return false;
  // An inner zero is below 0x20 and so refuses the text; bytes from 0x80 up pass, which lets UTF-8
  // leave as quoted text.
  for (std::size_t i = 0; i + 1 < data.size(); ++i)
    if ((data[i] < 0x20 && data[i] != '\t') || data[i] == 0x7f) return false;
  return true;
}

void ExportKey(HKEY root, const std::string& path, const std::string& full, std::ostream& out) {
  out << "[" << full << "]\n";
  for (const auto& name : ValueNames(root, path)) {
    DWORD type = 0;
    std::vector<unsigned char> data;
    if (!ReadValue(root, path, name, type, data)) continue;
    std::string lhs = name.empty() ? "@" : Quote(name);
    // The form follows the bytes as well as the type: a REG_SZ with a line end, or a REG_DWORD
    // that is not 4 bytes long, falls through to hex(type), which keeps the exact bytes.
    if (type == REG_SZ && PlainText(data)) {
      out << lhs << "=" << Quote(std::string(data.begin(), data.end() - 1)) << "\n";
    } else if (type == REG_DWORD && data.size() == 4) {
      char b[16];
      std::snprintf(b, sizeof b, "%08x",
                    static_cast<unsigned>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<DWORD>(data[3]) << 24));
      out << lhs << "=dword:" << b << "\n";
    } else if (type == REG_BINARY) {
      out << HexLine(lhs + "=hex:", data) << "\n";
    } else {
      char b[32];
      std::snprintf(b, sizeof b, "=hex(%x):", static_cast<unsigned>(type));
      out << HexLine(lhs + b, data) << "\n";
    }
  }
  out << "\n";
  for (const auto& sub : SubKeys(root, path))
    ExportKey(root, path.empty() ? sub : path + "\\" + sub, full + "\\" + sub, out);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Comma-separated hexadecimal bytes (blanks and the continuation marks of
// joined lines allowed between them).
bool ParseHexBytes(const std::string& text, std::vector<unsigned char>& out) {
  out.clear();
  // high holds the first digit of a byte, or -1 between bytes. A separator or the end while it is
  // set means a lone digit, as in "1,2". "0a,ff" gives two bytes; empty text gives none and is
  // valid.
  int high = -1;
  for (char c : text) {
    if (c == ',' || c == ' ' || c == '\t' || c == '\\') {
      if (high >= 0) return false;  // a byte of one digit
      continue;
    }
    int d = HexDigit(c);
    if (d < 0) return false;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<unsigned char>(high << 4 | d));
      high = -1;
    }
  }
  return high < 0;
}

// A number of 1 to 8 hexadecimal digits.
bool ParseHex32(const std::string& text, DWORD& out) {
  if (text.empty() || text.size() > 8) return false;
  out = 0;
  for (char c : text) {
    int d = HexDigit(c);
    if (d < 0) return false;
    out = out << 4 | static_cast<DWORD>(d);
  }
  return true;
}

// One parsed instruction, applied later. line is where its text began, for messages; name, type
// and data are filled only as far as kind needs them.
struct Change {
  enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue } kind;
  int line;
  KeyName key;
  std::string name;
  DWORD type = 0;
  std::vector<unsigned char> data;
};

}  // namespace

// root must be one of the four predefined roots: RootName gives null for other handles, and a
// string cannot be built from null.
std::string ExportRegedit(HKEY root, const std::string& path) {
  std::ostringstream out;
  out << "REGEDIT4\n\n";
  ExportKey(root, path, std::string(RootName(root)) + (path.empty() ? "" : "\\" + path), out);
  return out.str();
}

bool ImportRegedit(std::string_view text, std::string& error) {
  // Lines, with the continued lines of hex values joined.
  std::vector<std::pair<int, std::string>> lines;
  std::string pending;
  int pendingLine = 0;
  int lineNo = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    std::string line(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    at = end == std::string_view::npos ? text.size() : end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!pending.empty()) {
      std::size_t s = line.find_first_not_of(" \t");
      line = pending + (s == std::string::npos ? "" : line.substr(s));
      pending.clear();
    } else {
      pendingLine = lineNo;
    }
    // Joining is limited to lines that hold "=hex"; a comment that ends in a backslash stays one
    // line. pending then holds at least "=hex", so its being non-empty can serve as the mark of a
    // continuation.
    if (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos) {
      line.pop_back();
      pending = line;
      continue;
    }
    lines.emplace_back(pendingLine, line);
  }
  if (!pending.empty()) lines.emplace_back(pendingLine, pending);

  std::vector<Change> changes;
  bool haveKey = false;
  KeyName current;
  auto bad = [&](int line, const std::string& why) {
    error = "line " + std::to_string(line) + ": " + why;
    return false;
  };
  for (const auto& [n, raw] : lines) {
    std::size_t s = raw.find_first_not_of(" \t");
    if (s == std::string::npos) continue;
    std::string l = raw.substr(s);
    if (l[0] == ';' || l == "REGEDIT4" || l.rfind("Windows Registry Editor", 0) == 0) continue;
    if (l[0] == '[') {
      auto close = l.rfind(']');
      if (close == std::string::npos) return bad(n, "no closing ]");
      std::string name = l.substr(1, close - 1);
      bool del = !name.empty() && name[0] == '-';
      if (del) name = name.substr(1);
      KeyName k;
      if (!ParseKey(name, k)) return bad(n, "unknown root in " + name);
      changes.push_back({del ? Change::DeleteKey : Change::CreateKey, n, k, "", 0, {}});
      // After a delete line there is no current key, so a value that follows is refused and does
      // not bring the deleted key back.
      haveKey = !del;
      current = k;
      continue;
    }
    if (!haveKey) return bad(n, "a value outside a key");
    Change c{Change::SetValue, n, current, "", 0, {}};
    std::size_t pos = 0;
    if (l[0] == '@') {
      pos = 1;
    } else if (!Unquote(l, pos, c.name)) {
      return bad(n, "a value name must be quoted");
    }
    while (pos < l.size() && (l[pos] == ' ' || l[pos] == '\t')) ++pos;
    if (pos >= l.size() || l[pos] != '=') return bad(n, "no = after the value name");
    std::string rhs = l.substr(pos + 1);
    std::size_t r = rhs.find_first_not_of(" \t");
    rhs = r == std::string::npos ? "" : rhs.substr(r);
    if (rhs == "-") {
      c.kind = Change::DeleteValue;
    } else if (!rhs.empty() && rhs[0] == '"') {
      std::string value;
      std::size_t p = 0;
      if (!Unquote(rhs, p, value)) return bad(n, "unterminated string");
      if (rhs.find_first_not_of(" \t", p) != std::string::npos) return bad(n, "text after the closing quote");
      c.type = REG_SZ;
      c.data.assign(value.begin(), value.end());
      c.data.push_back(0);
    } else if (Lower(rhs).rfind("dword:", 0) == 0) {
      DWORD v = 0;
      if (!ParseHex32(rhs.substr(6), v)) return bad(n, "bad dword " + rhs.substr(6));
      c.type = REG_DWORD;
      c.data = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v >> 16),
                static_cast<unsigned char>(v >> 24)};
    } else if (Lower(rhs).rfind("hex", 0) == 0) {
      std::size_t colon = rhs.find(':');
      if (colon == std::string::npos) return bad(n, "bad hex value");
      std::string head = rhs.substr(0, colon);
      c.type = REG_BINARY;
      if (head.size() > 3) {
        // For "hex(2)" the head has 6 characters and substr(4, 1) is the "2". "hex()" has 5 and is
        // refused.
        if (head.size() < 6 || head[3] != '(' || head.back() != ')' || !ParseHex32(head.substr(4, head.size() - 5), c.type))
          return bad(n, "bad hex type " + head);
      }
      if (!ParseHexBytes(rhs.substr(colon + 1), c.data)) return bad(n, "bad hex bytes");
    } else {
      return bad(n, "unknown value form " + rhs);
    }
    changes.push_back(std::move(c));
  }

  // Opened only once all lines have parsed, so a malformed text touches nothing. The calls below
  // run on this thread and join it; an early return destroys txn, which rolls everything back.
  Transaction txn;
  if (!txn.Active()) {
    error = "the registry cannot be opened for the import";
    return false;
  }
  for (const Change& c : changes) {
    LONG err = 0;
    bool ok = true;
    switch (c.kind) {
      case Change::CreateKey: ok = CreateKey(c.key.root, c.key.path, &err); break;
      // Deleting what is already gone counts as done, so importing the same text twice works.
      case Change::DeleteKey: ok = DeleteKey(c.key.root, c.key.path, &err) || err == ERROR_FILE_NOT_FOUND; break;
      case Change::DeleteValue:
        ok = DeleteValue(c.key.root, c.key.path, c.name, &err) || err == ERROR_FILE_NOT_FOUND;
        break;
      case Change::SetValue: ok = WriteValue(c.key.root, c.key.path, c.name, c.type, c.data, &err); break;
    }
    if (!ok) return bad(c.line, "cannot apply (error " + std::to_string(err) + "); nothing was imported");
  }
  if (!txn.Commit()) {
    error = "the import could not be committed; nothing was imported";
    return false;
  }
  return true;
}

}  // namespace tqreg
