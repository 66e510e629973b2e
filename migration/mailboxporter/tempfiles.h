// Temporary files of the conversion: bodies and attachments in the current
// directory with the prefix "mbox", each created exclusively (no file of
// that name existed; nobody else can have it open) and removed by its owner.
#pragma once
#include <string>

namespace mboxporter {

// Creates a new empty file "./mboxXXXXXX" (mode 0600) and answers its path;
// empty when none could be created (errno tells why).
std::string CreateTempFile();
// A name "./mboxXXXXXX" no file has at this moment, for a writer that
// creates its file exclusively (O_EXCL) itself; empty on failure.
std::string FreshTempName();
// Creates a new private directory "./mboxXXXXXX"; empty on failure.
std::string CreateTempDirectory();
// Removes a file, or a directory with what it holds; nothing for "".
void RemoveTemp(const std::string& path);

}  // namespace mboxporter
