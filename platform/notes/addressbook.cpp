// The address book: the books of the local client or a server, and lookups
// of item values for a name through a book's view or through the groups
// that list the name ($ServerAccess).
#include <cstring>
#include <sstream>

#include "platform/notes/formula.h"
#include "platform/notes/internal.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/store.h"
#include "platform/notes/view.h"

namespace tqnotes {
namespace {

using namespace core;

// Answers which address books there are and what values a name has in the first of them. This
// function gives names.nsf alone for a named server, and otherwise the NAMES setting split at
// semicolons, trimmed of spaces and without blank parts. NAMELookupValues opens the first book and
// gathers candidate notes, by query for $ServerAccess or else through the view. It then matches
// each note's key item with NameMatches and collects the wanted item through Texts. Strings cross
// the API as LMBCS and are compared as UTF-8.
std::vector<std::string> Books(const std::string& server) {
  std::vector<std::string> out;
  if (!server.empty()) return {"names.nsf"};
  std::stringstream ss(Setting("NAMES", "names.nsf"));
  std::string part;
  while (std::getline(ss, part, ';')) {
    size_t a = part.find_first_not_of(' '), b = part.find_last_not_of(' ');
    if (a != std::string::npos) out.push_back(part.substr(a, b - a + 1));
  }
  return out;
}

// A name matches an entry when their canonical forms agree ignoring case, or a bare CN matches its hierarchical form.
bool NameMatches(const std::string& entry, const std::string& name) {
  if (NamesEqual(entry, name)) return true;
  bool flatName = name.find('/') == std::string::npos, flatEntry = entry.find('/') == std::string::npos;
  // One flat side is enough: "Ann Lee" matches "CN=Ann Lee/O=Org". Two hierarchical names with the
  // same common name but different organizations do not match here.
  return (flatName || flatEntry) && FoldCase(CommonName(entry)) == FoldCase(CommonName(name));
}

// Gives the item's values as UTF-8 text. A missing item yields an empty list, and numbers are
// converted one by one, leaving out those that fail to convert.
std::vector<std::string> Texts(const Note& n, const std::string& item) {
  int i = FindItem(n, Utf8ToLmbcs(item));
  if (i < 0) return {};
  bool valid;
  Value v = ItemValue(n.items[i].type, n.items[i].value, &valid);
  if (v.kind == Value::Text) return v.texts;
  std::vector<std::string> out;
  char buf[1024];
  WORD len;
  for (double d : v.nums)
    if (!ConvertFLOATToText(nullptr, nullptr, &d, buf, sizeof buf, &len)) out.emplace_back(buf, len);
  return out;
}

}  // namespace

STATUS NAMEGetAddressBooks(const char* server, WORD, WORD* count, char* buf, WORD len) {
  if (STATUS s = Enter("NAMEGetAddressBooks")) return s;
  if (!buf) return ERR_INVALID_ARG;
  auto books = Books(server ? LmbcsToUtf8(server) : "");
  std::string out;
  for (const auto& b : books) {
    out += Utf8ToLmbcs(b);
    out.push_back('\0');
  }
  // Each name takes its length plus a NUL, and one more NUL ends the list: names.nsf alone needs 9
  // + 1 + 1 = 11 bytes.
  if (out.size() + 1 > len) return ERR_BUFFER;
  std::memcpy(buf, out.data(), out.size());
  buf[out.size()] = 0;
  if (count) *count = WORD(books.size());
  return NOERROR;
}

STATUS NAMELookupValues(const char* server, const char* view, const char* name, const char* item, DHANDLE* list) {
  if (STATUS s = Enter("NAMELookupValues")) return s;
  if (!view || !name || !item || !list) return ERR_INVALID_ARG;
  std::string srv = server ? LmbcsToUtf8(server) : "", want = LmbcsToUtf8(name), itemName = LmbcsToUtf8(item);
  auto books = Books(srv);
  if (books.empty()) return ERR_NOT_FOUND;
  std::string path = Utf8ToLmbcs(srv.empty() ? books.front() : srv + "!!" + books.front());
  DBHANDLE db;
  if (NSFDbOpen(path.c_str(), &db)) return ERR_NOT_FOUND;
  std::vector<std::string> values;
  STATUS result = NOERROR;
  auto dbp = FindDb(db);
  std::vector<NOTEID> candidates;
  std::string keyItem;
  bool serverAccess = FoldCase(LmbcsToUtf8(view)) == "($serveraccess)";
  if (serverAccess) {
    keyItem = "Members";
    std::lock_guard lock(dbp->m);
    sqlite3_stmt* st = Stmt(*dbp, "SELECT note_id FROM notes WHERE (flags & 4) = 0 AND class = 1 ORDER BY note_id");
    while (st && sqlite3_step(st) == SQLITE_ROW) candidates.push_back(NOTEID(sqlite3_column_int64(st, 0)));
    if (st) sqlite3_reset(st);
  } else {
    NOTEID viewId;
    Note viewNote;
    if (NIFFindView(db, view, &viewId)) result = ERR_NOT_FOUND;
    if (!result) {
      std::lock_guard lock(dbp->m);
      result = LoadNote(*dbp, viewId, viewNote);
    }
    ViewFormat format;
    std::vector<CollationKey> keys;
    if (!result) {
      if (int i = FindItem(viewNote, "$ViewFormat"); i >= 0) result = ParseViewFormat(viewNote.items[i].value, &format);
      if (int i = FindItem(viewNote, "$Collation"); !result && i >= 0) result = ParseCollation(viewNote.items[i].value, &keys);
    }
    // The item to compare with the name comes from the view's collation if a key there fits,
    // otherwise from the first fitting column; the first hit wins in both.
    for (const auto& k : keys)
      if (k.type == 0 || k.type == 7) { keyItem = LmbcsToUtf8(k.name); break; }
    if (!result && keyItem.empty()) {
      for (const auto& c : format.columns)
        if (c.flags & 1) { keyItem = LmbcsToUtf8(c.itemName); break; }
    }
    if (!result) {
      HCOLLECTION h;
      result = NIFOpenCollection(db, db, viewId, 0, 0, &h, nullptr, nullptr, nullptr, nullptr);
      if (!result) {
        COLLECTIONPOSITION pos{};
        DHANDLE buf;
        WORD len;
        DWORD skipped, returned;
        if (NIFReadEntries(h, &pos, NAVIGATE_NEXT, 1, NAVIGATE_NEXT, 0xFFFFFFFF, READ_MASK_NOTEID, &buf, &len, &skipped,
                           &returned, nullptr) == NOERROR && returned) {
          const char* p = static_cast<const char*>(OSLockObject(buf));
          for (DWORD i = 0; i < returned; ++i) {
            NOTEID id;
            // The entries are bare 4-byte note IDs in a row, since only READ_MASK_NOTEID was asked
            // for. Category rows stand for no note and are skipped.
            std::memcpy(&id, p + i * 4, 4);
            if (!(id & NOTEID_CATEGORY)) candidates.push_back(id);
          }
          OSMemFree(buf);
        }
        NIFCloseCollection(h);
      }
    }
  }
  if (!result) {
    // Taken afresh, because both branches above release the lock when their block ends.
    std::lock_guard lock(dbp->m);
    for (NOTEID id : candidates) {
      Note n;
      // A nonzero status skips just this note, so one that cannot be loaded does not fail the
      // whole lookup.
      if (LoadNote(*dbp, id, n)) continue;
      if (serverAccess) {
        bool isGroup = false;
        for (const auto& f : Texts(n, "Form")) isGroup = isGroup || FoldCase(f) == "group";
        if (!isGroup) continue;
      }
      bool match = false;
      for (const auto& e : Texts(n, keyItem)) match = match || NameMatches(e, want);
      if (!match) continue;
      for (const auto& v : Texts(n, itemName)) values.push_back(Utf8ToLmbcs(v));
    }
  }
  // Every path after the successful open comes through here, so the database is closed before any
  // error is returned.
  NSFDbClose(db);
  if (result) return result;
  // The block holds the count, then all lengths, then the texts without terminators: "ab" and
  // "cde" give 2, 2, 3 and "abcde". When nothing matches, the caller still gets NOERROR and a list
  // with count 0.
  std::string out;
  PutW(out, WORD(values.size()));
  for (const auto& v : values) PutW(out, WORD(v.size()));
  for (const auto& v : values) out += v;
  *list = NewBlock(std::vector<char>(out.begin(), out.end()));
  return NOERROR;
}

}  // namespace tqnotes
