// Delivery of one formatted message: a file in the profile's outbox and, when
// the profile names a command, the message on that command's standard input.
// The command runs from its argument vector, never through a shell.
#pragma once
#include <string>
#include <vector>

#include "platform/mapi/message_format.h"
#include "platform/mapi/profiles.h"

namespace tqmapi {

// Writes the message to the outbox (its path in storedPath) and hands it to
// the profile's command. A message the command refuses is not left in the
// outbox, so the outbox holds only what was sent.
bool DeliverMessage(const Profile& profile, const OutgoingMail& mail, std::string& storedPath,
                    std::string& error);

// Runs argv (argv[0] an absolute path) with input on its standard input,
// stopping it after timeoutSeconds. true when it exits with status 0; else the
// reason, with the start of what it wrote to its standard error.
bool RunCommand(const std::vector<std::string>& argv, const std::string& input, int timeoutSeconds,
                std::string& error);

}  // namespace tqmapi
