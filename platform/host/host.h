// Host facts and helpers every layer needs: where the system's state lives,
// the computer's name, the host kind and the system's two time texts.
#pragma once
#include <ctime>
#include <string>

namespace tqhost {

// The state directory: $TQ_HOME when set and not empty, otherwise
// /var/lib/veltrane. Created on demand (with its parents) with mode 0750;
// a directory that already exists keeps its mode. The path is returned even
// when it cannot be created, so the caller's own open reports the failure.
std::string StateHome();

// StateHome() + "/" + relative. The parent directories of the result below
// the state home are created on demand (mode 0750); the file itself is not.
// A relative text that is empty gives StateHome().
std::string StatePath(const std::string& relative);

// Creates path and its missing parents with the given mode; true when it
// exists as a directory afterwards.
bool EnsureDirectory(const std::string& path, unsigned mode = 0750);

// Gives the state home to the administrators' group (a name or a number):
// the home and every folder below it become the group's (mode 2750 at most:
// what is made in them later is the group's too), files keep at most 0660 of
// their mode (private keys stay 0600), sockets 0660; nothing stays open to
// every user. False, with the reason, when the group does not exist or an
// entry cannot be changed (the others are changed still).
bool ShareWithGroup(const std::string& group, std::string& error);

// Takes every user's and the execute bits off a file this system made
// (stores made under another umask).
void RestrictToGroup(const std::string& path);

// This computer's name as GetComputerName gives it to the system's code
// (claims of catalog jobs, event records): $TQ_COMPUTER_NAME when set and not
// empty (lets tests play several engines on one machine), otherwise the host
// name up to its first dot; at most 127 characters; never empty ("localhost"
// when the system has no name).
std::string ComputerName();

// The host name as gethostname gives it (the Winsock host name the server
// console registers), at most 128 characters; the computer name when the
// system has none.
std::string HostName();

// The engine's host is always of the Windows NT kind here: its events go to
// the event log, not to TQEvent.Log (see platform/eventlog).
bool IsNtHost();

// t in local time as "%m/%d/%y %H:%M:%S" ("06/30/98 14:05:09"): task start
// and end times, schedule times and log lines.
std::string FormatTimeShort(std::time_t t);

// t in local time as "%m/%d/%Y %I:%M:%S%p" ("06/30/1998 02:05:09PM"): the
// kernel's last refresh date. AM/PM are always these two English texts.
std::string FormatTimeRefresh(std::time_t t);

// t in local time through a strftime format (C locale texts).
std::string FormatTime(const char* format, std::time_t t);

// text with every control character shown escaped ("\r", "\n", "\t",
// otherwise "\xNN"), so a value written into a line-based log or display
// cannot begin a line of its own.
std::string EscapeControls(const std::string& text);

// The system's text of a Win32 code ("The specified service already
// exists." for 1073), or "" for a code it has none for.
std::string SystemErrorText(unsigned long code);
// The text and the code as the system's tools show them: "%s (0x%x)"
// ("The specified service already exists. (0x431)"), or "" without a text.
std::string ErrorTextWithCode(unsigned long code);

// The current time (time(nullptr)).
std::time_t Now();

}  // namespace tqhost
