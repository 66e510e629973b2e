// REGEDIT4 text of registry trees: export, and an import that applies whole
// or not at all.
//
// Export writes each key as "[ROOT\path]", then its values: "@" or the
// quoted name, "=" and the data: a quoted text for a REG_SZ that is one
// line of text ending with its zero, "dword:%08x" for a REG_DWORD, "hex:"
// bytes for REG_BINARY and "hex(type):" bytes for everything else (so a
// string holding a line end or a zero leaves as hex(1) and comes back as it
// was). In quoted names and texts, '\' and '"' are escaped with '\', and a
// name's line ends are written "\r" and "\n".
//
// Import reads such text ("[-KEY]" and "name"=- delete). Every line is
// checked before anything is written; the changes are then made in one
// registry transaction.
#pragma once
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace tqreg {

// The REGEDIT4 text of the tree at root\path, "REGEDIT4" line first.
std::string ExportRegedit(HKEY root, const std::string& path);

// Applies the text; false with error ("line N: why") and nothing changed
// when a line is malformed or a change cannot be made.
bool ImportRegedit(std::string_view text, std::string& error);

}  // namespace tqreg
