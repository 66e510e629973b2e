// The design program's string table: its messages by id and the status-bar
// prompts and tool tips of its commands.
#pragma once

namespace riz {
// Fills the running program's string table (once; later calls do nothing).
void RegisterStrings();
}  // namespace riz
