// Starting a service's program: its command line taken apart without a
// shell, and the child started with its end of the control socket.
#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/service/service.h"

namespace tqscm {

// ImagePath as a program and its arguments: %NAME% is replaced by the
// environment variable of that name (left as written when it is not set),
// then blanks and tabs separate words, double quotes group them (the quotes
// are dropped) and \" is a quote inside a word; every other backslash is
// kept. ERROR_PATH_NOT_FOUND for an empty line, an unbalanced quote or a
// program that is not an absolute path.
LONG ParseImagePath(const std::string& text, std::vector<std::string>& argv);

struct Child {
  pid_t pid = -1;
  int pidfd = -1;    // readable once the child has ended
  int control = -1;  // the manager's end of the control socket
};

// Starts argv[0] with argv, in the state home, standard input from /dev/null,
// output to the manager's, signals at their defaults, in a process group of
// its own, and the other end of the control socket as the descriptor named
// by TQ_SERVICE_CONTROL_FD. ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED or
// ERROR_SERVICE_NO_THREAD when it cannot be started.
LONG SpawnService(const std::vector<std::string>& argv, const std::string& serviceName, Child& out);

}  // namespace tqscm
