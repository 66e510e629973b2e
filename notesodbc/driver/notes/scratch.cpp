// The scratch database of a statement (temporary tables and views that may
// not go into the connected database), and the temporary index views that a
// connection keeps past their statements until it disconnects.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/notesapi.h"

#include <algorithm>
#include <cstring>

#include "notesodbc/driver/notes/notes_access.h"
#include "platform/notes/note_batch.h"

namespace tqnsql {

using namespace tqnotes;

namespace {

constexpr WORD kScratchClass = 0xFF01;
// What a scratch database takes from the connected one: the database
// information, icon, design collection, access control list and help index.
constexpr WORD kDesignClasses = 0x00F2;

std::string ToLmbcs(const std::string& native, size_t max) {
  std::string out(std::min<size_t>(native.size() * 3 + 4, 65535), '\0');
  WORD n = OSTranslate(OS_TRANSLATE_NATIVE_TO_LMBCS, native.data(), WORD(std::min<size_t>(native.size(), 65000)),
                       out.data(), WORD(out.size() - 1));
  out.resize(std::min<size_t>(strnlen(out.data(), n), max));
  return out;
}

size_t PathLimit(const IsamContext& ctx) { return ctx.connection ? ctx.connection->limits.maxVarcharLen : 254; }

}  // namespace

int IsamCreateScratchDb(IsamContext& ctx, const std::string& path, const std::string& title, NotesDb* out) {
  std::string file = ToLmbcs(path, PathLimit(ctx));
  if (STATUS s = NSFDbCreate(file.c_str(), kScratchClass, TRUE)) {
    IsamNotesError(ctx, s);
    return -1;
  }
  // From here on a failing step removes the file again, so no half-made
  // scratch database is left behind; the first failure is the one reported.
  DBHANDLE db = 0;
  auto fail = [&](STATUS s) {
    if (db) NSFDbClose(db);
    NSFDbDelete(file.c_str());
    IsamNotesError(ctx, s);
    return -1;
  };
  if (STATUS s = NSFDbOpen(file.c_str(), &db)) {
    db = 0;
    return fail(s);
  }
  // Nobody else opens it and nothing in it outlives the statement.
  if (STATUS s = NSFDbKeepPrivate(db)) return fail(s);
  char info[128] = {0};
  if (STATUS s = NSFDbInfoGet(db, info)) return fail(s);
  NSFDbInfoModify(info, INFOPARSE_TITLE, ToLmbcs(title, 96).c_str());
  if (STATUS s = NSFDbInfoSet(db, info)) return fail(s);
  TIMEDATE since{{0xFFFFFFFF, 0xFFFFFFFF}};
  if (STATUS s = NSFDbCopy(ctx.database, db, since, kDesignClasses)) return fail(s);
  *out = db;
  return 0;
}

int IsamDeleteScratchDb(IsamContext& ctx, const std::string& path) {
  std::string file = ToLmbcs(path, PathLimit(ctx));
  STATUS s = NSFDbDelete(file.c_str());
  ctx.database = 0;
  if (s != NOERROR) {
    IsamNotesError(ctx, s);
    return -1;
  }
  return 0;
}

void KeepTempView(DbcRecord* dbc, const std::string& view) {
  auto& kept = dbc->keptTempViews;
  if (std::find(kept.begin(), kept.end(), view) == kept.end()) kept.push_back(view);
}

void DropKeptTempViews(DbcRecord* dbc) {
  for (const std::string& view : dbc->keptTempViews) {
    IsamContext ctx;
    ctx.connection = dbc;
    ctx.database = dbc->notesDb;
    // A view someone has deleted meanwhile is gone already: nothing to report.
    IsamDeleteView(ctx, view);
  }
  dbc->keptTempViews.clear();
}

}  // namespace tqnsql
