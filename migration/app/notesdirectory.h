// The Notes server and database lists of the migration tools' Notes pages:
// "Local" and the servers the workstation knows; the databases of a
// server's data directory (for "Local" the workstation's).
#pragma once
#include <string>
#include <vector>

class QComboBox;

namespace migtools {

std::vector<std::string> NotesServers();
std::vector<std::string> NotesDatabases(const std::string& server);
// Fill a combo box (cleared first) with those lists.
void ListNotesServers(QComboBox* box);
void ListNotesDatabases(const std::string& server, QComboBox* box);

}  // namespace migtools
