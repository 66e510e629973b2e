// notes.ini and the process overrides: the data and server directories, the
// known servers, the user's name, international settings; names in their
// canonical, abbreviated and common forms.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/host/host.h"
#include "platform/notes/internal.h"
#include "platform/notes/lmbcs.h"

namespace tqnotes {
namespace core {
namespace {

namespace fs = std::filesystem;

// The cast matters: toupper is undefined for negative values, which bytes of 0x80 and up would be
// where char is signed.
std::string Upper(std::string s) {
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

struct Settings {
  // Guards both maps below. It is not recursive, so code holding it must not call Setting or
  // ReloadSettings.
  std::mutex m;
  std::map<std::string, std::string> values;     // upper-case keys
  std::map<std::string, std::string> overrides;  // the process's own values, ahead of notes.ini
};
// The object is created on first use and never freed, so settings can still be read while static
// objects are being destroyed.
Settings& S() {
  static Settings* s = new Settings;
  return *s;
}

std::string IniPath() { return NotesHome() + "/notes.ini"; }

// A missing or unreadable file gives an empty map, which leaves each setting at its fallback. When
// a key is repeated, the last line wins.
std::map<std::string, std::string> ReadIni() {
  std::map<std::string, std::string> values;
  std::ifstream in(IniPath());
  std::string line;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#' || Upper(t) == "[NOTES]") continue;
    // Only the first '=' splits the line, so "A=b=c" gives key "A" and value "b=c".
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    values[Upper(Trim(t.substr(0, eq)))] = Trim(t.substr(eq + 1));
  }
  return values;
}

}  // namespace

std::string NotesHome() { return tqhost::StateHome() + "/notes"; }

// The file is read before the lock is taken, so readers of settings do not wait for disk access.
// The overrides stay as they are.
void ReloadSettings() {
  auto values = ReadIni();
  std::lock_guard lock(S().m);
  S().values = std::move(values);
}

// An override hides the notes.ini value even when it is empty: the caller then gets its own
// fallback. An empty value in notes.ini counts as unset too.
std::string Setting(const std::string& key, const std::string& fallback) {
  std::lock_guard lock(S().m);
  auto over = S().overrides.find(Upper(key));
  if (over != S().overrides.end()) return over->second.empty() ? fallback : over->second;
  auto it = S().values.find(Upper(key));
  return it == S().values.end() || it->second.empty() ? fallback : it->second;
}

// Trailing slashes are dropped so that callers can append "/name", but a lone "/" is kept.
std::string DataDirectory() {
  std::string d = Setting("Directory", NotesHome() + "/data");
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

// Only the common name counts: "CN=Mail1/O=Acme" looks up "ServerDirectory_Mail1" and otherwise
// gives servers/Mail1 under the notes home.
std::string ServerDirectory(const std::string& canonical) {
  std::string cn = CommonName(canonical);
  return Setting("ServerDirectory_" + cn, NotesHome() + "/servers/" + cn);
}

// Configured servers come first, in their listed order, then those known only by a directory. That
// order matters because ResolveServer returns the first match.
std::vector<std::string> KnownServers() {
  std::vector<std::string> out;
  std::string list = Setting("Servers");
  std::stringstream ss(list);
  std::string part;
  while (std::getline(ss, part, ',')) {
    part = Trim(part);
    if (!part.empty()) out.push_back(Canonicalize(part));
  }
  std::vector<std::string> dirs;
  std::error_code ec;
  // With the error code passed in, a missing servers directory gives an empty loop instead of an
  // exception.
  for (const auto& e : fs::directory_iterator(NotesHome() + "/servers", ec))
    if (e.is_directory(ec)) dirs.push_back(e.path().filename().string());
  // Directory iteration order is unspecified; sorting makes the result repeatable.
  std::sort(dirs.begin(), dirs.end());
  for (const auto& d : dirs) {
    // A directory "mail1" adds nothing when "Mail1/Acme" is configured, since the common names
    // match regardless of case.
    bool listed = std::any_of(out.begin(), out.end(), [&](const std::string& s) {
      return FoldCase(CommonName(s)) == FoldCase(d);
    });
    if (!listed) out.push_back("CN=" + d);
  }
  return out;
}

// An empty name is known and resolves to "", the same string a miss returns, so callers must check
// known and not the result.
std::string ResolveServer(const std::string& name, bool* known) {
  *known = false;
  std::string want = Trim(name);
  if (want.empty()) {
    *known = true;
    return "";
  }
  bool flat = want.find('/') == std::string::npos && want.find('=') == std::string::npos;
  for (const auto& s : KnownServers()) {
    // A server known only by its directory has a bare common name: its CN decides.
    bool bare = s.find('/') == std::string::npos;
    // "mail1" finds "CN=Mail1/O=Acme" by common name alone, and "Mail1/Acme" finds a bare
    // "CN=Mail1". When both sides have several parts the whole names must agree, so "Mail1/Acme"
    // does not find "CN=Mail1/O=Other".
    if ((flat || bare) ? FoldCase(CommonName(s)) == FoldCase(CommonName(want)) : NamesEqual(s, want)) {
      *known = true;
      return s;
    }
  }
  return "";
}

// ---- names

std::string FoldCase(std::string_view utf8) {
  // Pure ASCII text skips the conversion to UTF-16 and back that ICU folding needs.
  bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string s(utf8);
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), int32_t(utf8.size()))).foldCase().toUTF8String(out);
  return out;
}

std::vector<std::string> Components(const std::string& name) {
  std::vector<std::string> parts;
  std::stringstream ss(name);
  std::string p;
  while (std::getline(ss, p, '/')) parts.push_back(Trim(p));
  return parts;
}

// A flat name such as "Jane" comes back without a label, so NamesEqual does not match it with
// "CN=Jane".
std::string Canonicalize(const std::string& name) {
  std::string n = Trim(name);
  if (n.find('/') == std::string::npos && n.find('=') == std::string::npos) return n;
  auto parts = Components(n);
  std::string out;
  // A name with any '=' is taken as already labelled: its parts are trimmed and rejoined, and no
  // labels are added.
  if (n.find('=') != std::string::npos) {
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
    return out;
  }
  size_t count = parts.size();
  // A two-letter last part is a country only from three parts up: "Jane/US" becomes
  // "CN=Jane/O=US". The name in the example has count 4 and org 2, giving
  // "CN=Jane/OU=Sales/O=Acme/C=US".
  bool country = count >= 3 && parts.back().size() == 2;  // Jane/Sales/Acme/US
  size_t org = country ? count - 2 : count - 1;
  for (size_t i = 0; i < count; ++i) {
    const char* label = i == 0 ? "CN=" : i == org ? "O=" : (country && i == count - 1) ? "C=" : "OU=";
    out += (i ? "/" : "") + std::string(label) + parts[i];
  }
  return out;
}

std::string Abbreviate(const std::string& name) {
  std::string n = Trim(name);
  if (n.find('=') == std::string::npos) return n;
  std::string out;
  for (const auto& part : Components(n)) {
    size_t eq = part.find('=');
    out += (out.empty() ? "" : "/") + Trim(eq == std::string::npos ? part : part.substr(eq + 1));
  }
  return out;
}

// Labels are removed first, so "CN=Jane/O=Acme" and "Jane/Acme" both give "Jane".
std::string CommonName(const std::string& name) {
  std::string a = Abbreviate(name);
  size_t slash = a.find('/');
  return slash == std::string::npos ? a : a.substr(0, slash);
}

bool NamesEqual(const std::string& a, const std::string& b) {
  return FoldCase(Canonicalize(a)) == FoldCase(Canonicalize(b));
}

}  // namespace core

using namespace core;

namespace {
// len includes the terminating zero, and the write to buf[n] relies on LmbcsCut returning no more
// than the limit it is given. A shortened copy still returns true, so callers that must not lose
// text check the size first.
bool CopyOut(const std::string& lmbcs, char* buf, WORD len) {
  if (!buf || len == 0) return false;
  size_t n = LmbcsCut(lmbcs, len - 1u);
  std::memcpy(buf, lmbcs.data(), n);
  buf[n] = 0;
  return true;
}
}  // namespace

BOOL OSGetEnvironmentString(const char* name, char* buf, WORD len) {
  if (!name) return FALSE;
  std::string key = LmbcsToUtf8(name);
  std::string v;
  // The data directory has a default and loses its trailing slashes, so it goes through
  // DataDirectory and not the plain setting.
  if (FoldCase(key) == "directory") v = DataDirectory();
  else v = Setting(key);
  if (v.empty()) {
    if (buf && len) buf[0] = 0;
    return FALSE;
  }
  // The result is ignored: a set value returns TRUE even when it was cut to fit or there is no
  // buffer.
  CopyOut(Utf8ToLmbcs(v), buf, len);
  return TRUE;
}

// A null value is stored as "key=", which Setting treats as unset. Other lines, comments included,
// keep their text and order.
STATUS OSSetEnvironmentVariable(const char* name, const char* value) {
  if (!name || !*name) return ERR_INVALID_ARG;
  std::string key = LmbcsToUtf8(name), val = value ? LmbcsToUtf8(value) : "";
  // A line break would start a second entry in the file, and '=' in the key would move the point
  // where ReadIni splits the line.
  if (key.find_first_of("=\r\n") != std::string::npos || val.find_first_of("\r\n") != std::string::npos)
    return ERR_INVALID_ARG;
  std::error_code ec;
  fs::create_directories(NotesHome(), ec);
  // The lock is on a separate file because the rename below replaces notes.ini; a lock on the old
  // file would not hold back a writer that opens the new one.
  std::string lockPath = IniPath() + ".lock";
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lockFd < 0) return ERR_DB_IO;
  ::flock(lockFd, LOCK_EX);
  std::vector<std::string> lines;
  bool replaced = false;
  {
    std::ifstream in(IniPath());
    std::string line;
    while (std::getline(in, line)) {
      size_t eq = line.find('=');
      if (eq != std::string::npos && Upper(Trim(line.substr(0, eq))) == Upper(key)) {
        // The first occurrence is replaced in place and later ones are dropped; a leftover
        // duplicate would win in ReadIni and bring the old value back.
        if (!replaced) lines.push_back(key + "=" + val);
        replaced = true;
      } else {
        lines.push_back(line);
      }
    }
  }
  if (!replaced) lines.push_back(key + "=" + val);
  // The new text goes to a file in the same directory and is then renamed over notes.ini, so
  // ReadIni, which takes no file lock, sees either the old file or the new one.
  std::string tmp = IniPath() + ".tmp";
  STATUS s = NOERROR;
  {
    std::ofstream out(tmp, std::ios::trunc);
    for (const auto& l : lines) out << l << "\n";
    // Flushing here brings out write errors such as a full disk before the rename, so the old file
    // survives them.
    if (!out.flush()) s = ERR_DB_IO;
  }
  if (!s && std::rename(tmp.c_str(), IniPath().c_str()) != 0) s = ERR_DB_IO;
  ::flock(lockFd, LOCK_UN);
  ::close(lockFd);
  if (!s) ReloadSettings();
  return s;
}

// There is no length argument: buf must have room for 256 bytes, and a longer name is cut.
STATUS SECKFMGetUserName(char* buf) {
  if (!buf) return ERR_INVALID_ARG;
  std::string user = Setting("UserName");
  if (user.empty()) {
    const char* login = getlogin();
    const char* env = std::getenv("USER");
    // USER comes before the login name, and "user" is the last resort. The "CN=" prefix makes
    // Canonicalize keep the name as labelled.
    user = "CN=" + std::string(env && *env ? env : (login ? login : "user"));
  }
  CopyOut(Utf8ToLmbcs(Canonicalize(user)), buf, 256);
  return NOERROR;
}

STATUS DNAbbreviate(DWORD, const char*, const char* name, char* out, WORD outLen, WORD* retLen) {
  if (!name || !out) return ERR_INVALID_ARG;
  std::string r = Utf8ToLmbcs(Abbreviate(LmbcsToUtf8(name)));
  // The terminating zero needs room too: a 10-byte result takes an outLen of 11. On ERR_BUFFER
  // neither out nor retLen is written. Passing this check also means the length fits the WORD
  // stored in retLen, which leaves out the zero.
  if (r.size() + 1 > outLen) return ERR_BUFFER;
  CopyOut(r, out, outLen);
  if (retLen) *retLen = WORD(r.size());
  return NOERROR;
}

STATUS DNCanonicalize(DWORD, const char*, const char* name, char* out, WORD outLen, WORD* retLen) {
  if (!name || !out) return ERR_INVALID_ARG;
  std::string r = Utf8ToLmbcs(Canonicalize(LmbcsToUtf8(name)));
  if (r.size() + 1 > outLen) return ERR_BUFFER;
  CopyOut(r, out, outLen);
  if (retLen) *retLen = WORD(r.size());
  return NOERROR;
}

// The block holds the count, then one length per server, then the texts joined without
// terminators. For "CN=A" and "CN=Bob" that is 2, 4, 6 and "CN=ACN=Bob".
STATUS NSGetServerList(const char*, DHANDLE* list) {
  if (STATUS s = Enter("NSGetServerList")) return s;
  if (!list) return ERR_INVALID_ARG;
  auto servers = KnownServers();
  std::string out;
  PutW(out, WORD(servers.size()));
  std::string texts;
  for (const auto& s : servers) {
    // Lengths are taken after conversion, because readers step through the texts by their LMBCS
    // bytes.
    std::string l = Utf8ToLmbcs(s);
    PutW(out, WORD(l.size()));
    texts += l;
  }
  out += texts;
  *list = NewBlock(std::vector<char>(out.begin(), out.end()));
  return NOERROR;
}

STATUS NSFBuildNamesList(const char* user, DHANDLE* namesList) {
  if (STATUS s = Enter("NSFBuildNamesList")) return s;
  if (!user || !namesList) return ERR_INVALID_ARG;
  std::string u = LmbcsToUtf8(user);
  // "Jane/Acme" gives "CN=Jane/O=Acme", "Jane/Acme" and "Jane". Repeats are kept, so a flat name
  // appears three times and the count stays 3.
  std::vector<std::string> names = {Canonicalize(u), Abbreviate(u), CommonName(u)};
  std::string out;
  PutW(out, WORD(names.size()));
  out.append(12, '\0');
  for (const auto& n : names) {
    out += Utf8ToLmbcs(n);
    out.push_back('\0');
  }
  *namesList = NewBlock(std::vector<char>(out.begin(), out.end()));
  return NOERROR;
}

// The record is built at its full 139 bytes and then copied up to size, so a caller with a smaller
// buffer gets only the first part.
void OSGetIntlSettings(void* intl, WORD size) {
  if (!intl) return;
  BYTE rec[139] = {};
  std::string order = Upper(Setting("DateOrder", "MDY"));
  WORD flags = DATE_4DIGIT_YEAR | NUMBER_LEADING_ZERO;
  // An unrecognised DateOrder falls back to month, day, year.
  flags |= order == "DMY" ? DATE_DMY : order == "YMD" ? DATE_YMD : DATE_MDY;
  if (Setting("Clock", "12") == "24") flags |= CLOCK_24_HOUR;
  ZoneInfo z = LayerZone();
  if (z.observesDst && DstObserved()) flags |= DAYLIGHT_SAVINGS;
  SetW(rec + INTL_FLAGS, flags);
  rec[2] = 2;
  rec[3] = 139;
  // The offset may be negative; the casts keep its 16-bit two's complement form, so -60 is stored
  // as 0xFFC4.
  SetW(rec + INTL_ZONE, WORD(SWORD(z.standardMinutes)));
  // Copies at most cap - 1 bytes into the zeroed record, so each text stays terminated: a cap of 5
  // holds 4 bytes.
  auto put = [&](size_t off, size_t cap, const std::string& v) {
    std::string l = Utf8ToLmbcs(v);
    std::memcpy(rec + off, l.data(), std::min(l.size(), cap - 1));
  };
  put(INTL_AM, 5, Setting("AMString", "AM"));
  put(INTL_PM, 5, Setting("PMString", "PM"));
  put(18, 5, "$");
  put(INTL_THOUSAND, 5, Setting("ThousandSeparator", ","));
  put(INTL_DECIMAL, 5, Setting("DecimalSeparator", "."));
  put(INTL_DATESEP, 5, Setting("DateSeparator", "/"));
  put(INTL_TIMESEP, 5, Setting("TimeSeparator", ":"));
  put(43, 32, "Yesterday");
  put(75, 32, "Today");
  // The last field ends exactly at the record's end: 107 + 32 = 139.
  put(107, 32, "Tomorrow");
  std::memcpy(intl, rec, std::min<size_t>(size, 139));
}

namespace test {

// Replaces the whole set of overrides, so an empty map returns to notes.ini. Keys are upper-cased
// because Setting looks them up that way.
void SetIntl(const std::map<std::string, std::string>& settings) {
  std::lock_guard lock(S().m);
  S().overrides.clear();
  for (const auto& [k, v] : settings) S().overrides[Upper(k)] = v;
}

}  // namespace test
}  // namespace tqnotes
