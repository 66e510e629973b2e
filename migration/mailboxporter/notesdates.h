// Notes times as file times: a date-and-time value by its UTC instant, and
// the date text of the workstation's settings ("11/20/1998 11:57:01 AM",
// month first, two- or four-digit year, 12- or 24-hour clock) read as local
// time.
#pragma once
#include <string>

#include "migration/mailboxporter/tqmessage.h"
#include "platform/notes/notesdefs.h"

namespace mboxporter {

// A value with a date and a time: its instant. A date-only value: local
// midnight of that day. False for a value without a date.
bool TimeDateToFileTime(const tqnotes::TIMEDATE& t, FileTime* out);

// Month "/" day "/" year, a blank, hh:mm:ss and an optional blank and "AM" or
// "PM" (any case). Years 0-49 are 2000-2049, 50-99 are 1950-1999, three or
// more digits as written. False (out untouched) for any other text or a time
// the system cannot convert.
bool NotesStrToFileTime(const std::string& text, FileTime* out);

// Seconds since 1970 UTC as a file time, and back.
FileTime UnixToFileTime(long long seconds);
long long FileTimeToUnix(FileTime t);

}  // namespace mboxporter
