// Reading and writing the profile file, and the checks on what goes into it.
#include "platform/mapi/profiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "platform/host/host.h"
#include "platform/protect/protect.h"

namespace tqmapi {
namespace {

namespace fs = std::filesystem;

// Compares byte by byte with tolower, so which letters match beyond ASCII depends on the C locale,
// and multi-byte characters are not folded as a whole.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

// Tab counts as a control character here, unlike in HeaderText, which lets it through.
bool HasControl(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

// Keeps any value on one line and free of raw tabs, so a raw tab can part the fields of "entry"
// and "store" lines. The closing bracket is escaped only in section names.
std::string Escape(std::string_view s, bool section) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case ']':
        if (section) {
          out += "\\]";
          break;
        }
        [[fallthrough]];
      default: out += c;
    }
  }
  return out;
}

// Reverses Escape, and accepts an escaped bracket in plain values too. Returns false on an unknown
// escape or a backslash at the end; out then holds only the part read so far.
bool Unescape(std::string_view s, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i == s.size()) return false;
    switch (s[i]) {
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case ']': out += ']'; break;
      default: return false;
    }
  }
  return true;
}

// Writes the known keys in a fixed order and leaves out empty settings, which Parse then leaves at
// their defaults. Comments and blank lines of the old file do not survive, because Parse skips
// them.
std::string Serialize(const std::vector<Profile>& profiles) {
  std::ostringstream out;
  out << "# Mail profiles; edit with tqmapiprofile. Passwords are stored protected.\n";
  for (const Profile& p : profiles) {
    out << "\n[" << Escape(p.name, true) << "]\n";
    // Lines of unknown keys follow the known key they followed when read.
    auto others = [&](const std::string& after) {
      for (const OtherLine& o : p.otherLines)
        if (o.after == after) out << o.line << "\n";
    };
    // Unknown lines that stood before any known key go directly under the section name.
    others("");
    std::set<std::string> written;
    auto key = [&](const std::string& k, const std::string& v) {
      out << k << "=" << v << "\n";
      // A key such as "entry" can be written many times; the set makes the unknown lines tied to
      // it appear once, after its first line.
      if (written.insert(k).second) others(k);
    };
    // Written even when it is "0", so there is always a known key after the section name.
    key("default", p.isDefault ? "1" : "0");
    if (!p.storedPassword.empty()) key("password", Escape(p.storedPassword, false));
    if (!p.senderName.empty()) key("sender-name", Escape(p.senderName, false));
    if (!p.senderAddress.empty()) key("sender-address", Escape(p.senderAddress, false));
    if (!p.outbox.empty()) key("outbox", Escape(p.outbox, false));
    for (std::size_t i = 0; i < p.command.size(); ++i)
      key(i == 0 ? "command" : "command-arg", Escape(p.command[i], false));
    key("command-timeout", std::to_string(p.commandTimeoutSeconds));
    // The tab between the fields is written raw, while tabs inside a field are escaped, so the two
    // cannot be confused.
    for (const AddressEntry& e : p.addressBook) key("entry", Escape(e.name, false) + "\t" + Escape(e.address, false));
    for (const StoreEntry& s : p.stores)
      key("store", Escape(s.displayName, false) + "\t" + Escape(s.kind, false) + "\t" + Escape(s.file, false) + "\t" +
                       (s.isDefault ? "1" : "0"));
    if (!p.identityName.empty()) key("identity-name", Escape(p.identityName, false));
    if (!p.identityAddress.empty()) key("identity-address", Escape(p.identityAddress, false));
    if (!p.identityAddrType.empty()) key("identity-addrtype", Escape(p.identityAddrType, false));
    if (!p.identityHomeMta.empty()) key("identity-home-mta", Escape(p.identityHomeMta, false));
    if (p.mailboxAdmin) key("mailbox-admin", "1");
    // Lines after a key this profile no longer writes go at its end.
    for (const OtherLine& o : p.otherLines)
      if (!o.after.empty() && !written.count(o.after)) out << o.line << "\n";
  }
  return out.str();
}

// Stops at the first bad line with the path and line number in error; profiles then still holds
// what was read before it, so callers must not use the list after false.
bool Parse(std::istream& in, std::vector<Profile>& profiles, std::string& error) {
  profiles.clear();
  std::string line;
  std::string lastKey;
  int number = 0;
  auto fail = [&](const std::string& why) {
    error = ProfilesPath() + ":" + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    // Accepts files with CR LF line ends. No data is lost, because a CR that belongs to a value is
    // stored as an escape.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // The closing bracket is the last unescaped one.
      if (line.size() < 2 || line.back() != ']') return fail("profile line without ']'");
      Profile p;
      // Cuts off both brackets before unescaping: "[Work]" has 6 characters, and the 4 from
      // position 1 are the name.
      if (!Unescape(std::string_view(line).substr(1, line.size() - 2), p.name) ||
          !ValidProfileName(p.name))
        return fail("invalid profile name");
      // FindProfile ignores case, so "Work" and "WORK" clash here just as they would in a later
      // lookup.
      if (FindProfile(profiles, p.name)) return fail("profile listed twice");
      profiles.push_back(std::move(p));
      // Without this reset, unknown lines at the top of the new section would be tied to the last
      // key of the profile before it.
      lastKey.clear();
      continue;
    }
    // Only the first '=' splits the line, so a value may contain more of them.
    auto eq = line.find('=');
    if (eq == std::string::npos) return fail("line without '='");
    if (profiles.empty()) return fail("setting before the first profile");
    // Stays valid for this line, as the list grows only when a section line is read.
    Profile& p = profiles.back();
    std::string key = line.substr(0, eq);
    // Still escaped. The "store" and "entry" branches must split at raw tabs first and unescape
    // the parts afterwards, or an escaped tab would look like a separator.
    std::string_view raw = std::string_view(line).substr(eq + 1);
    std::string value;
    if (key == "store") {
      StoreEntry e;
      std::vector<std::string> parts;
      std::size_t from = 0;
      // Cuts at each raw tab; the piece after the last tab ends the loop. A line without a tab
      // gives one part and fails the count below.
      while (true) {
        auto tab = raw.find('\t', from);
        std::string part;
        if (!Unescape(raw.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from), part))
          return fail("invalid store line");
        parts.push_back(std::move(part));
        if (tab == std::string_view::npos) break;
        from = tab + 1;
      }
      // Needs exactly four parts: display name, kind, file and default flag. The file must be a
      // single name without a slash and not "." or "..", so it cannot lead out of the directory of
      // the stores.
      if (parts.size() != 4 || parts[0].empty() || HasControl(parts[0]) ||
          (parts[1] != "private" && parts[1] != "public" && parts[1] != "personal") || parts[2].empty() ||
          parts[2].find('/') != std::string::npos || parts[2] == "." || parts[2] == ".." ||
          (parts[3] != "0" && parts[3] != "1"))
        return fail("invalid store line");
      e.displayName = parts[0];
      e.kind = parts[1];
      e.file = parts[2];
      e.isDefault = parts[3] == "1";
      p.stores.push_back(std::move(e));
      lastKey = key;
      continue;
    }
    if (key == "entry") {
      // Splits at the first tab only. A second raw tab would end up in the address, where
      // ValidAddress refuses it.
      auto tab = raw.find('\t');
      AddressEntry e;
      if (tab == std::string_view::npos || !Unescape(raw.substr(0, tab), e.name) ||
          !Unescape(raw.substr(tab + 1), e.address))
        return fail("invalid address book entry");
      if (!ValidDisplayName(e.name) || !ValidAddress(e.address))
        return fail("invalid address book entry");
      p.addressBook.push_back(std::move(e));
      lastKey = key;
      continue;
    }
    if (!Unescape(raw, value)) return fail("invalid escape in value");
    if (key == "default") {
      // Any value other than "1" means false and is not an error.
      p.isDefault = value == "1";
    } else if (key == "password") {
      // Taken over without a check; a value that cannot be unprotected shows up later, when
      // CheckPassword returns false.
      p.storedPassword = value;
    } else if (key == "sender-name") {
      if (!ValidDisplayName(value)) return fail("invalid sender name");
      p.senderName = value;
    } else if (key == "sender-address") {
      if (!ValidAddress(value)) return fail("invalid sender address");
      p.senderAddress = value;
    } else if (key == "outbox") {
      p.outbox = value;
    } else if (key == "command") {
      // Starts the argument vector afresh, so a second "command" line also drops the arguments
      // gathered so far.
      p.command.assign(1, value);
    } else if (key == "command-arg") {
      // The program must be element 0, so an argument cannot come first.
      if (p.command.empty()) return fail("command-arg before command");
      p.command.push_back(value);
    } else if (key == "command-timeout") {
      // std::stoi throws both on text that is no number and on one out of range; both become an
      // ordinary parse error.
      try {
        p.commandTimeoutSeconds = std::stoi(value);
      } catch (...) {
        return fail("invalid command-timeout");
      }
      if (p.commandTimeoutSeconds <= 0) return fail("invalid command-timeout");
    } else if (key == "identity-name") {
      // The identity values are only kept free of control characters. Unlike the sender address,
      // the identity address need not pass ValidAddress.
      if (HasControl(value)) return fail("invalid identity name");
      p.identityName = value;
    } else if (key == "identity-address") {
      if (HasControl(value)) return fail("invalid identity address");
      p.identityAddress = value;
    } else if (key == "identity-addrtype") {
      if (HasControl(value)) return fail("invalid identity address type");
      p.identityAddrType = value;
    } else if (key == "identity-home-mta") {
      if (HasControl(value)) return fail("invalid identity home MTA");
      p.identityHomeMta = value;
    } else if (key == "mailbox-admin") {
      p.mailboxAdmin = value == "1";
    } else {
      // A key of another version: kept as it stands, in its place.
      p.otherLines.push_back(OtherLine{lastKey, line});
      // Skips the update of lastKey, so several unknown lines in a row share the same known key
      // and keep their order.
      continue;
    }
    lastKey = key;
  }
  return true;
}

// The old file stays in place until the rename, so a failure before that leaves it unchanged.
bool WriteAtomically(const std::string& path, const std::string& text, std::string& error) {
  // The temporary file lies in the same directory because a rename replaces a file in one step
  // only within one file system. The process id keeps the names of different processes apart.
  std::string temp = path + ".tmp." + std::to_string(::getpid());
  // Mode 0600 matters for the result too, since this file becomes the profile file. O_TRUNC clears
  // leftovers of an earlier process with the same id.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot write " + temp + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    // A write may take only part of the data, so the loop goes on from what was accepted; an
    // interrupted call is simply repeated.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "cannot write " + temp + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the profile name
  // pointing to an incomplete file. Errors of close count as well, as a delayed write error may
  // appear only there.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    error = "cannot write " + temp + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    error = "cannot replace " + path + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string ProfilesPath() { return tqhost::StatePath("mapi/profiles"); }

std::string OutboxOf(const Profile& profile) {
  return profile.outbox.empty() ? tqhost::StatePath("mapi/outbox") : profile.outbox;
}

bool LoadProfiles(std::vector<Profile>& profiles, std::string& error) {
  profiles.clear();
  std::ifstream in(ProfilesPath());
  if (!in) {
    // A file that does not exist is the normal first start and gives an empty list; one that
    // exists but cannot be opened is an error.
    if (!fs::exists(ProfilesPath())) return true;
    error = "cannot read " + ProfilesPath();
    return false;
  }
  return Parse(in, profiles, error);
}

// The change callback must not call UpdateProfiles itself: the inner call would open the lock file
// anew and wait forever for the lock the outer one holds.
bool UpdateProfiles(const std::function<bool(std::vector<Profile>&, std::string&)>& change,
                    std::string& error) {
  std::string path = ProfilesPath();
  std::error_code ec;
  // The error code is not looked at, because a missing directory makes the open of the lock file
  // fail, and that is reported.
  fs::create_directories(fs::path(path).parent_path(), ec);
  // The lock needs a file of its own. The rename puts a new file in place of the profile file, so
  // a lock on the old one would not stop a writer that opens the new one.
  std::string lockPath = path + ".lock";
  int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) {
    error = "cannot open " + lockPath + ": " + std::strerror(errno);
    return false;
  }
  // Waits until the lock is free; a signal only restarts the wait.
  while (::flock(lock, LOCK_EX) != 0) {
    if (errno != EINTR) {
      error = "cannot lock " + lockPath + ": " + std::strerror(errno);
      ::close(lock);
      return false;
    }
  }
  std::vector<Profile> profiles;
  // The order counts: the file is read only after the lock is held, and each step runs only if the
  // one before succeeded. A damaged file or a refused change is therefore never written back.
  bool ok = LoadProfiles(profiles, error) && change(profiles, error) &&
            WriteAtomically(path, Serialize(profiles), error);
  ::close(lock);
  return ok;
}

// Returns a pointer into the list, which becomes invalid when the list grows or is reordered.
const Profile* FindProfile(const std::vector<Profile>& profiles, std::string_view name) {
  for (const Profile& p : profiles)
    if (EqualNoCase(p.name, name)) return &p;
  return nullptr;
}

Profile* FindProfile(std::vector<Profile>& profiles, std::string_view name) {
  // Casting const away is allowed here because the caller passed a list that can be changed.
  return const_cast<Profile*>(FindProfile(static_cast<const std::vector<Profile>&>(profiles), name));
}

// When Protect throws, the assignment does not happen and the profile keeps its former password.
bool SetPassword(Profile& profile, std::string_view clear, std::string& error) {
  if (clear.empty()) {
    profile.storedPassword.clear();
    return true;
  }
  try {
    profile.storedPassword = tqprotect::Protect(clear);
  } catch (const std::exception& e) {
    error = std::string("the password could not be protected: ") + e.what();
    return false;
  }
  return true;
}

bool CheckPassword(const Profile& profile, std::string_view clear) {
  if (profile.storedPassword.empty()) return true;
  std::string stored;
  std::string error;
  // A stored value that cannot be unprotected matches no password, and the reason is not passed
  // on.
  if (!tqprotect::Unprotect(profile.storedPassword, stored, error)) return false;
  // Compared without an early exit so the time taken does not tell the prefix.
  unsigned char diff = stored.size() == clear.size() ? 0 : 1;
  for (std::size_t i = 0; i < stored.size(); ++i)
    diff |= static_cast<unsigned char>(stored[i] ^ (i < clear.size() ? clear[i] : 0));
  std::fill(stored.begin(), stored.end(), '\0');
  return diff == 0;
}

// The limit counts bytes, not characters. A name of blanks alone is refused, while blanks around
// other text are allowed.
bool ValidProfileName(std::string_view name) {
  return !name.empty() && name.size() <= 256 && !HasControl(name) &&
         name.find_first_not_of(' ') != std::string_view::npos;
}

// Unlike a profile name, this may consist of blanks alone; FormatAddress then writes just the
// address.
bool ValidDisplayName(std::string_view name) {
  return !name.empty() && name.size() <= 256 && !HasControl(name);
}

bool ValidAddress(std::string_view address) {
  if (address.empty() || address.size() > 254) return false;
  auto at = address.find('@');
  // Requires exactly one '@' with text on both sides: "a@b" passes, while "@b", "a@" and "a@b@c"
  // fail.
  if (at == 0 || at == std::string_view::npos || at + 1 == address.size() ||
      address.find('@', at + 1) != std::string_view::npos)
    return false;
  // Plain bare address of printable ASCII without the characters that would
  // start a comment, a group, a quoted part or another address in a header.
  static constexpr std::string_view kSpecials = "()<>,;:\\\"[] ";
  for (char c : address) {
    unsigned char u = static_cast<unsigned char>(c);
    // Non-ASCII bytes are refused as well, because FormatAddress writes the address into the
    // header without encoding it.
    if (u <= 0x20 || u >= 0x7f || kSpecials.find(c) != std::string_view::npos) return false;
  }
  return address.front() != '.' && address.back() != '.';
}

}  // namespace tqmapi
