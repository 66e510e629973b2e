// Mail profiles kept under TQ_HOME/mapi/profiles: name, protected password,
// default flag, sender, address book and transport (outbox directory and an
// optional sendmail-compatible command given as an argument vector).
//
// The file is line based text: "[name]" opens a profile, "key=value" lines
// fill it; values escape backslash, CR, LF and tab as \\ \r \n \t. It is
// rewritten whole through a temporary file and a rename, under a lock file,
// so a reader never sees half a file and two writers do not lose changes.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tqmapi {

struct AddressEntry {
  std::string name;
  std::string address;
};

// A message store of the profile (extended layer): file relative to
// TQ_HOME/mapi/stores; kind "private", "public" or "personal".
struct StoreEntry {
  std::string displayName;
  std::string kind;
  std::string file;
  bool isDefault = false;
};

// A line of a profile section no code of this version knows: kept verbatim
// and written back after the known key it followed (empty: at the start).
struct OtherLine {
  std::string after;
  std::string line;
};

struct Profile {
  std::string name;
  std::string storedPassword;  // protected form; empty: the profile has no password
  bool isDefault = false;
  std::string senderName;
  std::string senderAddress;
  std::string outbox;                // empty: TQ_HOME/mapi/outbox
  std::vector<std::string> command;  // program and arguments; empty: outbox only
  int commandTimeoutSeconds = 120;
  std::vector<AddressEntry> addressBook;
  // Extended layer: stores, the identity mail user and the right to open
  // other users' mailboxes.
  std::vector<StoreEntry> stores;
  std::string identityName;
  std::string identityAddress;
  std::string identityAddrType;
  std::string identityHomeMta;
  bool mailboxAdmin = false;
  std::vector<OtherLine> otherLines;
};

// Path of the profile file.
std::string ProfilesPath();
// The outbox a profile writes to.
std::string OutboxOf(const Profile& profile);

// Reads every profile; a missing file is an empty list. false with a text
// naming the line on a damaged file.
bool LoadProfiles(std::vector<Profile>& profiles, std::string& error);

// Locks the file, reads it, lets change edit the list and writes it back when
// change returns true. The lock keeps concurrent tools from losing changes.
bool UpdateProfiles(const std::function<bool(std::vector<Profile>&, std::string&)>& change,
                    std::string& error);

// The profile of that name (case-insensitive), or null.
const Profile* FindProfile(const std::vector<Profile>& profiles, std::string_view name);
Profile* FindProfile(std::vector<Profile>& profiles, std::string_view name);

// Stores a password in protected form (empty clears it).
bool SetPassword(Profile& profile, std::string_view clear, std::string& error);
// Whether clear is the profile's password; a profile without one takes any.
bool CheckPassword(const Profile& profile, std::string_view clear);

// Checks shared by the tool and the loader: a name or address that could
// break a header or the file is refused.
bool ValidProfileName(std::string_view name);
bool ValidDisplayName(std::string_view name);
bool ValidAddress(std::string_view address);

}  // namespace tqmapi
