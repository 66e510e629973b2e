// The open sessions of the process: each holds the profile as it was read at
// logon, so a session keeps working while the profile file is edited.
#pragma once
#include <optional>

#include "platform/mapi/mapi.h"
#include "platform/mapi/profiles.h"

namespace tqmapi::impl {

// The profile of an open session, or nothing for 0 or a closed session.
std::optional<Profile> SessionProfile(Session session);

}  // namespace tqmapi::impl
