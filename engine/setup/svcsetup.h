// Installation of the engine's service for setup programs: create, remove
// or extend the service "VeltraneEngine" ("Veltrane Engine") through the
// service control manager.
//
//   action   "Remove", "Install", "Both" (remove, then install) or
//            "AddDependency", in any letter case; any other action does
//            nothing and answers 0.
//   folderOrService  Install and Both: the absolute folder of the engine
//            program tqengine; AddDependency: the service to depend on.
//   account, password  Install and Both: the account the service runs as
//            and its password; "NULL" (any case) means LocalSystem and no
//            password.
//   errorBuffer, bufferLength  where the text of a failure goes (at most
//            bufferLength - 1 bytes and a zero; the low 16 bits of the length
//            count; nothing with no buffer or a length of 0).
//
// Answers 0 or the Win32 code of the failing call (ERROR_INVALID_PARAMETER
// for a folder that is not absolute or holds a double quote or a percent
// sign, which the service's command line would read as syntax). AddDependency
// also sets "StartupParameters" to "/W50" under the service's key. Exported
// by its plain name so setup programs can look it up.
#pragma once
#include "platform/host/wintypes.h"

extern "C" LONG InstallTQService(const char* action, const char* folderOrService, const char* account,
                                 const char* password, char* errorBuffer, unsigned bufferLength);

namespace tqsetup {

inline constexpr const char* kServiceName = "VeltraneEngine";
inline constexpr const char* kDisplayName = "Veltrane Engine";
inline constexpr const char* kProgramName = "tqengine";

// The text InstallTQService gives for a code.
const char* ErrorText(LONG code);

}  // namespace tqsetup
