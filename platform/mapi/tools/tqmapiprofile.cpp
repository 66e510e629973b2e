// tqmapiprofile: creates, changes, lists and deletes the mail profiles under
// TQ_HOME and the entries of their address books. A password is read from
// standard input (never from the command line, where other users could see
// it) and stored protected; no output ever shows it.
#include <termios.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/host/toolsupport.h"
#include "platform/mapi/profiles.h"

namespace {

// Turns one command line into a single read or a single change of the stored mail profiles. main
// checks the state home and the arguments, and a changing command then hands a callback to
// tqmapi::UpdateProfiles. That callback finds its profile in the list, edits it in place, and
// returns false with a reason to refuse. For create and set, ParseOptions first fills an Options,
// and Apply copies into the profile only what was given. The exit status is 0 on success, 1
// through Fail and 2 through Usage.
constexpr const char* kUsage = R"(Usage: tqmapiprofile COMMAND [ARGUMENTS]

Sets up the mail profiles kept under $TQ_HOME/mapi/profiles.

Commands:
  list                          list the profiles (the default one marked *)
  show PROFILE                  show one profile and its address book
  create PROFILE [OPTIONS]      create a profile
  set PROFILE [OPTIONS]         change a profile
  delete PROFILE                delete a profile
  add-entry PROFILE NAME ADDRESS
                                add or replace an address book entry
  remove-entry PROFILE NAME     remove an address book entry (by name or address)
  add-store PROFILE NAME KIND FILE [--default]
                                add a message store: KIND private, public or
                                personal; FILE below $TQ_HOME/mapi/stores
  remove-store PROFILE NAME     remove a message store from the profile (its
                                file is kept)
  set-default-store PROFILE NAME
                                make that store the profile's default one
  set-identity PROFILE NAME ADDRESS [ADDRTYPE [HOME-MTA]] [--mailbox-admin]
                                set the identity mail user (ADDRTYPE default
                                EX); --mailbox-admin lets the profile open other
                                users' mailboxes

Options of create and set:
  --default                     make this the default profile
  --password-stdin              read the password from the first line of standard input
  --no-password                 remove the password
  --sender-name NAME            display name of the sender
  --sender-address ADDRESS      address of the sender (From)
  --outbox DIR                  directory that receives every sent message
                                (default $TQ_HOME/mapi/outbox)
  --command PATH                also hand each message to this sendmail-compatible
                                program (absolute path); arguments -t -i unless
                                --command-arg is given
  --command-arg ARG             one argument of the command (repeatable)
  --command-timeout SECONDS     stop the command after this long (default 120)
  --no-command                  write to the outbox only

  --help                        show this text
)";

// What ParseOptions collected for create or set. An unset optional means the option was not given,
// so Apply keeps the stored value; that is how set changes one field and leaves the rest.
struct Options {
  bool makeDefault = false;
  bool readPassword = false;
  bool clearPassword = false;
  std::optional<std::string> senderName;
  std::optional<std::string> senderAddress;
  std::optional<std::string> outbox;
  std::optional<std::string> command;
  // Kept in the order given, because Apply appends them in that order to the argument vector of
  // the command.
  std::vector<std::string> commandArgs;
  std::optional<int> commandTimeout;
  bool noCommand = false;
};

// Returns the exit status 2 so that a caller can report and leave in one statement; Fail does the
// same with 1 for errors that are not about usage.
int Usage(const std::string& why) {
  std::cerr << "tqmapiprofile: " << why << "\n(see tqmapiprofile --help)\n";
  return 2;
}

// Reads the options from index from on; main passes 2 because the command and the profile name
// come first. On false, error holds the reason and o may be partly filled, so it must not be
// applied. When a single-value option is repeated the last one wins, while --command-arg
// accumulates.
bool ParseOptions(const std::vector<std::string>& args, std::size_t from, Options& o, std::string& error) {
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the value and advances the loop's own index, so it is not parsed
    // again as an option. The value may start with a dash, which --command-arg -t depends on.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--default") {
      o.makeDefault = true;
    } else if (a == "--password-stdin") {
      o.readPassword = true;
    } else if (a == "--no-password") {
      o.clearPassword = true;
    } else if (a == "--sender-name") {
      if (!value(v)) return false;
      // The comma operator sets error first and then yields false as the return value; the checks
      // below use the same form.
      if (!tqmapi::ValidDisplayName(v)) return error = "invalid sender name", false;
      o.senderName = v;
    } else if (a == "--sender-address") {
      if (!value(v)) return false;
      if (!tqmapi::ValidAddress(v)) return error = "invalid sender address: " + v, false;
      o.senderAddress = v;
    } else if (a == "--outbox") {
      if (!value(v)) return false;
      // The path is stored and used by later deliveries, where a relative one would depend on the
      // working directory of the delivering process.
      if (v.empty() || v[0] != '/') return error = "the outbox must be an absolute path", false;
      o.outbox = v;
    } else if (a == "--command") {
      if (!value(v)) return false;
      // RunCommand demands an absolute path too; checking here keeps a profile from being stored
      // whose every delivery would fail.
      if (v.empty() || v[0] != '/') return error = "the command must be an absolute path", false;
      o.command = v;
    } else if (a == "--command-arg") {
      if (!value(v)) return false;
      o.commandArgs.push_back(v);
    } else if (a == "--command-timeout") {
      if (!value(v)) return false;
      try {
        std::size_t used = 0;
        int s = std::stoi(v, &used);
        // stoi stops at the first character that is not a digit: "30s" gives 30 with used 2
        // against a size of 3, so it is refused. Zero and negative values would put the deadline
        // in the past. The throw joins stoi's own exceptions, for no digits or overflow, in the
        // handler below.
        if (used != v.size() || s <= 0) throw std::invalid_argument(v);
        o.commandTimeout = s;
      } catch (...) {
        return error = "invalid --command-timeout: " + v, false;
      }
    } else if (a == "--no-command") {
      o.noCommand = true;
    } else {
      error = "unknown option " + a;
      return false;
    }
  }
  // These checks wait until all arguments are read, so the order of the options does not matter:
  // --command-arg may come before --command.
  if (o.readPassword && o.clearPassword) return error = "--password-stdin and --no-password exclude each other", false;
  if (o.command && o.noCommand) return error = "--command and --no-command exclude each other", false;
  // As a result, set cannot change the arguments alone; --command has to be repeated with them.
  if (!o.commandArgs.empty() && !o.command) return error = "--command-arg needs --command", false;
  return true;
}

// One line from standard input; with a terminal the typing is not echoed.
std::string ReadPassword() {
  // Input from a pipe or file gets no prompt and no terminal calls. The prompt goes to standard
  // error, which leaves standard output free of it.
  bool tty = ::isatty(STDIN_FILENO);
  termios saved{};
  if (tty) {
    std::cerr << "Password: " << std::flush;
    ::tcgetattr(STDIN_FILENO, &saved);
    // Only the echo flag changes in this copy; saved keeps the settings that are put back after
    // the line is read.
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  std::getline(std::cin, line);
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::cerr << "\n";
  }
  // getline removes the line feed only, so a line ending in CR LF would otherwise leave a carriage
  // return as the last character of the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Copies the given options into p. p must be an element of all, not a copy, because the default
// flag is assigned by comparing addresses. The only refusal comes from SetPassword.
bool Apply(tqmapi::Profile& p, std::vector<tqmapi::Profile>& all, const Options& o, const std::string& password,
           std::string& error) {
  // One pass sets the flag on p and clears it on every other profile, so a single default remains.
  if (o.makeDefault)
    for (tqmapi::Profile& other : all) other.isDefault = &other == &p;
  if (o.readPassword && !tqmapi::SetPassword(p, password, error)) return false;
  if (o.clearPassword) p.storedPassword.clear();
  if (o.senderName) p.senderName = *o.senderName;
  if (o.senderAddress) p.senderAddress = *o.senderAddress;
  if (o.outbox) p.outbox = *o.outbox;
  // ParseOptions has ruled out --command together with --no-command. An empty vector is what makes
  // DeliverMessage skip the hand-over.
  if (o.noCommand) p.command.clear();
  if (o.command) {
    // assign drops the old program and its old arguments together. Element 0 is the program path;
    // with no --command-arg the result has three elements: the path, -t and -i.
    p.command.assign(1, *o.command);
    if (o.commandArgs.empty()) {
      p.command.push_back("-t");
      p.command.push_back("-i");
    } else {
      p.command.insert(p.command.end(), o.commandArgs.begin(), o.commandArgs.end());
    }
  }
  // Stored even when the profile has no command; it takes effect once one is set.
  if (o.commandTimeout) p.commandTimeoutSeconds = *o.commandTimeout;
  return true;
}

void Show(const tqmapi::Profile& p) {
  std::cout << "profile: " << p.name << (p.isDefault ? " (default)" : "") << "\n";
  std::cout << "password: " << (p.storedPassword.empty() ? "none" : "set") << "\n";
  std::cout << "sender: " << p.senderName << (p.senderAddress.empty() ? "" : " <" + p.senderAddress + ">") << "\n";
  // Asks OutboxOf, as DeliverMessage does, so the directory shown is the one that delivery uses.
  std::cout << "outbox: " << tqmapi::OutboxOf(p) << "\n";
  std::cout << "command:";
  if (p.command.empty()) std::cout << " none";
  for (const std::string& a : p.command) std::cout << " " << a;
  std::cout << "\n";
  if (!p.command.empty()) std::cout << "command timeout: " << p.commandTimeoutSeconds << " s\n";
  for (const tqmapi::AddressEntry& e : p.addressBook) std::cout << "entry: " << e.name << " <" << e.address << ">\n";
  for (const tqmapi::StoreEntry& e : p.stores)
    std::cout << "store: " << e.displayName << " (" << e.kind << ", " << e.file << (e.isDefault ? ", default" : "")
              << ")\n";
  if (!p.identityAddress.empty())
    std::cout << "identity: " << p.identityName << " <" << p.identityAddrType << ":" << p.identityAddress << ">\n";
  if (!p.identityHomeMta.empty()) std::cout << "identity home MTA: " << p.identityHomeMta << "\n";
  if (p.mailboxAdmin) std::cout << "mailbox admin: yes\n";
}

// Accepts 1 to 1024 bytes without control characters. The cast matters where char is signed: a
// UTF-8 byte such as 0xC3 would be negative there and wrongly count as below 0x20.
bool PlainText(const std::string& s) {
  return !s.empty() && s.size() <= 1024 &&
         std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

int Fail(const std::string& error) {
  std::cerr << "tqmapiprofile: " << error << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command given");
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::cout << kUsage;
    return 0;
  }
  const std::string& command = args[0];
  std::string error;
  // Reading and listing never make a state home; the other commands set one up.
  const bool reads = command == "list" || command == "show";
  // Runs ahead of the argument checks of the single commands, so a problem with the home is
  // reported before a wrong argument count.
  if (std::string why = tqtool::StateHomeProblem(reads ? tqtool::HomeUse::Read : tqtool::HomeUse::Write);
      !why.empty())
    return Fail(why);

  if (command == "list" || command == "show") {
    std::vector<tqmapi::Profile> profiles;
    if (!tqmapi::LoadProfiles(profiles, error)) return Fail(error);
    if (command == "list") {
      if (args.size() != 1) return Usage("list takes no arguments");
      for (const tqmapi::Profile& p : profiles) std::cout << (p.isDefault ? "* " : "  ") << p.name << "\n";
      return 0;
    }
    if (args.size() != 2) return Usage("show needs a profile name");
    // The pointer leads into profiles, which must stay alive and unchanged while p is used.
    const tqmapi::Profile* p = tqmapi::FindProfile(profiles, args[1]);
    if (!p) return Fail("no profile named \"" + args[1] + "\"");
    Show(*p);
    return 0;
  }

  if (command == "create" || command == "set") {
    if (args.size() < 2) return Usage(command + " needs a profile name");
    Options o;
    if (!ParseOptions(args, 2, o, error)) return Usage(error);
    std::string name = args[1];
    if (!tqmapi::ValidProfileName(name)) return Fail("invalid profile name");
    // Read before UpdateProfiles is called, so that waiting for someone to type does not happen in
    // the middle of an update.
    std::string password = o.readPassword ? ReadPassword() : "";
    // An empty line and the end of input both arrive as an empty string. Refusing it keeps a
    // failed read from looking like a request to remove the password.
    if (o.readPassword && password.empty()) return Fail("no password read (use --no-password to remove one)");
    bool ok = tqmapi::UpdateProfiles(
        [&](std::vector<tqmapi::Profile>& all, std::string& err) {
          tqmapi::Profile* p = tqmapi::FindProfile(all, name);
          if (command == "create") {
            if (p) return err = "profile \"" + name + "\" exists already", false;
            // push_back may move the elements, so p is taken from back() afterwards. With
            // --default, Apply then clears the flag on the older profiles.
            all.push_back(tqmapi::Profile{});
            all.back().name = name;
            // The first profile is the default one until another is chosen.
            all.back().isDefault = all.size() == 1;
            p = &all.back();
          } else if (!p) {
            return err = "no profile named \"" + name + "\"", false;
          }
          return Apply(*p, all, o, password, err);
        },
        error);
    std::fill(password.begin(), password.end(), '\0');
    return ok ? 0 : Fail(error);
  }

  if (command == "delete") {
    if (args.size() != 2) return Usage("delete needs a profile name");
    bool ok = tqmapi::UpdateProfiles(
        [&](std::vector<tqmapi::Profile>& all, std::string& err) {
          tqmapi::Profile* p = tqmapi::FindProfile(all, args[1]);
          if (!p) return err = "no profile named \"" + args[1] + "\"", false;
          // The distance from the start of the array turns the pointer into an index: for the
          // third profile p - all.data() is 2.
          all.erase(all.begin() + (p - all.data()));
          return true;
        },
        error);
    return ok ? 0 : Fail(error);
  }

  if (command == "add-entry" || command == "remove-entry") {
    bool add = command == "add-entry";
    // The counts include the command word itself.
    if (args.size() != (add ? 4u : 3u))
      return Usage(add ? "add-entry needs PROFILE NAME ADDRESS" : "remove-entry needs PROFILE NAME");
    if (add && !tqmapi::ValidDisplayName(args[2])) return Fail("invalid entry name");
    if (add && !tqmapi::ValidAddress(args[3])) return Fail("invalid address: " + args[3]);
    bool ok = tqmapi::UpdateProfiles(
        [&](std::vector<tqmapi::Profile>& all, std::string& err) {
          tqmapi::Profile* p = tqmapi::FindProfile(all, args[1]);
          if (!p) return err = "no profile named \"" + args[1] + "\"", false;
          // Names compare without regard to case. add-entry matches by name only, so two names may
          // share an address; remove-entry also matches the address and can therefore drop several
          // entries at once.
          auto same = [&](const tqmapi::AddressEntry& e) {
            return strcasecmp(e.name.c_str(), args[2].c_str()) == 0 ||
                   (!add && strcasecmp(e.address.c_str(), args[2].c_str()) == 0);
          };
          // For add-entry this makes the later push_back a replacement: adding "ann" where "Ann"
          // is stored leaves one entry, "ann", at the end of the book.
          auto removed = std::erase_if(p->addressBook, same);
          if (add) {
            p->addressBook.push_back({args[2], args[3]});
          } else if (removed == 0) {
            return err = "no entry \"" + args[2] + "\" in profile \"" + p->name + "\"", false;
          }
          return true;
        },
        error);
    return ok ? 0 : Fail(error);
  }

  if (command == "add-store" || command == "remove-store" || command == "set-default-store") {
    std::vector<std::string> a(args.begin() + 1, args.end());
    // Removes the flag wherever it stands, so the positions counted below hold with or without it:
    // a[0] is the profile and a[1] the store name.
    bool makeDefault = std::erase(a, std::string("--default")) > 0;
    std::size_t want = command == "add-store" ? 4 : 2;
    if (a.size() != want || (makeDefault && command != "add-store"))
      return Usage(command == "add-store" ? "add-store needs PROFILE NAME KIND FILE [--default]"
                                          : command + " needs PROFILE NAME");
    if (!PlainText(a[1])) return Fail("invalid store name");
    if (command == "add-store") {
      if (a[2] != "private" && a[2] != "public" && a[2] != "personal")
        return Fail("the store kind is private, public or personal");
      // The file stays inside the store directory.
      if (!PlainText(a[3]) || a[3].find('/') != std::string::npos || a[3] == "." || a[3] == "..")
        return Fail("the store file is a plain file name");
    }
    bool ok = tqmapi::UpdateProfiles(
        [&](std::vector<tqmapi::Profile>& all, std::string& err) {
          tqmapi::Profile* p = tqmapi::FindProfile(all, a[0]);
          if (!p) return err = "no profile named \"" + a[0] + "\"", false;
          auto same = [&](const tqmapi::StoreEntry& e) { return strcasecmp(e.displayName.c_str(), a[1].c_str()) == 0; };
          auto it = std::find_if(p->stores.begin(), p->stores.end(), same);
          if (command == "add-store") {
            // Refusing a name that differs only in case keeps store names unique, which the
            // default flag and remove-store rely on to hit a single store.
            if (it != p->stores.end()) return err = "store \"" + a[1] + "\" exists already", false;
            p->stores.push_back({a[1], a[2], a[3], false});
            it = p->stores.end() - 1;
            // The first store is the default one until another is chosen.
            if (!makeDefault && p->stores.size() > 1) return true;
          } else if (it == p->stores.end()) {
            return err = "no store \"" + a[1] + "\" in profile \"" + p->name + "\"", false;
          } else if (command == "remove-store") {
            p->stores.erase(it);
            return true;
          }
          // Reached by set-default-store, and by add-store for a first store or with --default.
          // With stores A (default) and B, the name "b" clears A and sets B.
          for (tqmapi::StoreEntry& e : p->stores) e.isDefault = same(e);
          return true;
        },
        error);
    return ok ? 0 : Fail(error);
  }

  if (command == "set-identity") {
    std::vector<std::string> a(args.begin() + 1, args.end());
    bool admin = std::erase(a, std::string("--mailbox-admin")) > 0;
    if (a.size() < 3 || a.size() > 5) return Usage("set-identity needs PROFILE NAME ADDRESS [ADDRTYPE [HOME-MTA]]");
    // Starts at 1 because a[0] is the profile name, which the lookup judges. An optional value
    // given as an empty string is refused, so it has to be left out instead.
    for (std::size_t k = 1; k < a.size(); ++k)
      if (!PlainText(a[k])) return Fail("identity values are plain text");
    bool ok = tqmapi::UpdateProfiles(
        [&](std::vector<tqmapi::Profile>& all, std::string& err) {
          tqmapi::Profile* p = tqmapi::FindProfile(all, a[0]);
          if (!p) return err = "no profile named \"" + a[0] + "\"", false;
          p->identityName = a[1];
          p->identityAddress = a[2];
          // The identity is replaced as a whole: a value left out returns to its default rather
          // than keeping what was stored. The same goes for the admin flag, which turns off when
          // --mailbox-admin is not repeated.
          p->identityAddrType = a.size() > 3 ? a[3] : "EX";
          p->identityHomeMta = a.size() > 4 ? a[4] : "";
          p->mailboxAdmin = admin;
          return true;
        },
        error);
    return ok ? 0 : Fail(error);
  }

  return Usage("unknown command " + command);
}
