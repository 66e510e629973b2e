// Sample state for the screenshot companion and the window tests: a Notes
// address book with users and their mail files, a few mail notes in each,
// and the message-store side (a default profile with the user's identity and
// home server, the global address list, the users' mailboxes).
#pragma once
#include <string>
#include <vector>

namespace migtools {

struct SampleUser {
  std::string fullName;  // canonical
  std::string mailFile;
  std::string displayName;  // in the global address list
  std::string mailboxDn;
};

inline constexpr const char* kSampleServerDn =
    "/o=Acme/ou=Site/cn=Configuration/cn=Servers/cn=SRV1/CN=Microsoft Private MDB";

std::vector<SampleUser> SampleUsers();
// Writes the sample state into the current TQ_HOME (Notes must be running);
// false with a text when a part cannot be written.
bool WriteSampleState(int notesPerUser, std::string* error);

}  // namespace migtools
