// The Notes servers the workstation knows and the databases below a data directory.
#include "migration/app/notesdirectory.h"

#include <QComboBox>
#include <algorithm>
#include <cstring>

#include "platform/notes/notesapi.h"

using namespace tqnotes;

namespace migtools {

// "Local" is put in first, so a failed server query still returns one usable entry. NotesDatabases
// turns that name back into an empty server name.
std::vector<std::string> NotesServers() {
  std::vector<std::string> out{"Local"};
  DHANDLE list = 0;
  if (NSGetServerList(nullptr, &list) != NOERROR || !list) return out;
  DWORD size = 0;
  OSMemGetSize(list, &size);
  const char* p = static_cast<const char*>(OSLockObject(list));
  if (p && size >= 2) {
    // The block holds a 16-bit count, then one 16-bit length per name, then the names end to end
    // without terminators. With two names of lengths 3 and 5, the texts start at offsets 6 and 9
    // and end at 14.
    WORD n = WORD(std::uint8_t(p[0]) | std::uint8_t(p[1]) << 8);
    size_t text = 2 + size_t(n) * 2;
    // text starts just past the length table, so text <= size also proves that the table lies
    // within the block. A name that would run past the end stops the loop, and the names read so
    // far are kept.
    for (WORD i = 0; i < n && text <= size; ++i) {
      WORD len = WORD(std::uint8_t(p[2 + 2 * i]) | std::uint8_t(p[3 + 2 * i]) << 8);
      if (text + len > size) break;
      out.push_back(LmbcsToUtf8(std::string_view(p + text, len)));
      text += len;
    }
  }
  if (p) OSUnlockObject(list);
  OSMemFree(list);
  return out;
}

// An empty result can mean that the directory could not be opened as well as that it holds no
// databases.
std::vector<std::string> NotesDatabases(const std::string& server) {
  std::vector<std::string> out;
  char path[1024] = {0};
  std::string s = server == "Local" ? "" : server;
  if (OSPathNetConstruct(nullptr, Utf8ToLmbcs(s).c_str(), "", path) != NOERROR) return out;
  DBHANDLE dir = 0;
  if (NSFDbOpen(path, &dir) != NOERROR) return out;
  NSFSearch(
      dir, 0, nullptr, SEARCH_FILETYPE | SEARCH_SUMMARY, FILE_DBANY | FILE_RECURSE, nullptr,
      [](void* ctx, const SEARCH_MATCH*, const void* summary) -> STATUS {
        const BYTE* value = nullptr;
        WORD len = 0, type = 0;
        // Entries without a text "$Path" are skipped; returning NOERROR regardless keeps the
        // search going.
        if (summary && NSFLocateSummaryValuePtr(summary, "$Path", &value, &len, &type) && type == TYPE_TEXT)
          static_cast<std::vector<std::string>*>(ctx)->push_back(
              LmbcsToUtf8(std::string_view(reinterpret_cast<const char*>(value), len)));
        return NOERROR;
      },
      &out, nullptr);
  NSFDbClose(dir);
  // Sorted by byte value, so capitals come before small letters.
  std::sort(out.begin(), out.end());
  return out;
}

void ListNotesServers(QComboBox* box) {
  box->clear();
  for (const auto& s : NotesServers()) box->addItem(QString::fromStdString(s));
}

// Clearing first makes a repeated call replace the entries; if the lookup fails, the box ends up
// empty.
void ListNotesDatabases(const std::string& server, QComboBox* box) {
  box->clear();
  for (const auto& d : NotesDatabases(server)) box->addItem(QString::fromStdString(d));
}

}  // namespace migtools
