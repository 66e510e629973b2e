// The Notes side of a connection: starting and ending the Notes runtime,
// opening and closing the connected database, the server and database lists
// of the connect prompts, and failure texts kept in the working context.
#include <cstring>

// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/lmbcs.h"
#include "platform/notes/notesapi.h"
#include "notesodbc/driver/driver.h"

namespace tqnsql {

using namespace tqnotes;

// The Notes runtime counts its starts, so each environment holds one of its
// own and freeing one environment never ends the runtime under another.
namespace {
std::string Native(const char* lmbcs) {
  char out[512] = {0};
  WORD n = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, lmbcs, WORD(strnlen(lmbcs, 256)), out, sizeof out - 1);
  return std::string(out, strnlen(out, n));
}
}  // namespace

bool NotesStart() { return tqnotes::NotesInit() == NOERROR; }
void NotesEnd() { tqnotes::NotesTerm(); }

void IsamNotesError(IsamContext& ctx, STATUS status) {
  status &= 0x3FFF;
  char buf[512] = {0};
  WORD n = OSLoadString(0, status, buf, sizeof buf - 1);
  char native[512] = {0};
  WORD m = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, buf, n, native, sizeof native - 1);
  ctx.errorCode = status;
  ctx.errorText.assign(native, strnlen(native, m));
  if (ctx.errorText.size() > 511) ctx.errorText.resize(511);
  ctx.errorPresent = true;
}

void IsamDriverError(IsamContext& ctx, unsigned messageId) {
  ctx.errorCode = uint16_t(messageId);
  ctx.errorText = LoadResString(messageId).substr(0, 511);
  ctx.errorPresent = true;
}

int IsamOpenDatabase(IsamContext& ctx, const std::string& server, const std::string& path, DBHANDLE* out) {
  std::string full = path;
  if (!server.empty() && server != "local") {
    char buf[256] = {0};
    if (STATUS s = OSPathNetConstruct(nullptr, server.c_str(), path.c_str(), buf)) {
      IsamNotesError(ctx, s);
      return -1;
    }
    full = buf;
  }
  DBHANDLE db = 0;
  if (STATUS s = NSFDbOpen(full.c_str(), &db)) {
    IsamNotesError(ctx, s);
    return -1;
  }
  WORD mode = 0;
  if (STATUS s = NSFDbModeGet(db, &mode)) {
    NSFDbClose(db);
    IsamNotesError(ctx, s);
    return -1;
  }
  if (mode != DB_LOADED) {
    NSFDbClose(db);
    ctx.errorText = LoadResString(61670);
    return -1;
  }
  ctx.database = db;
  *out = db;
  return 0;
}

int IsamCloseDatabase(DBHANDLE db) { return NSFDbClose(db) == NOERROR ? 0 : -1; }

std::string IsamDatabaseTitle(DBHANDLE db) {
  char info[256] = {0};
  if (NSFDbInfoGet(db, info) != NOERROR) return {};
  char title[256] = {0};
  NSFDbInfoParse(info, INFOPARSE_TITLE, title, sizeof title - 1);
  char native[512] = {0};
  WORD n = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, title, WORD(strnlen(title, sizeof title)), native,
                       sizeof native - 1);
  std::string t(native, strnlen(native, n));
  if (t.size() > 31) t.resize(31);
  return t;
}

int IsamListServers(IsamContext&, std::string* list) {
  DHANDLE h = 0;
  if (NSGetServerList(nullptr, &h) != NOERROR || !h) return -1;
  const BYTE* p = static_cast<const BYTE*>(OSLockObject(h));
  DWORD size = 0;
  OSMemGetSize(h, &size);
  std::string out;
  if (p && size >= 2) {
    WORD count = WORD(p[0] | p[1] << 8);
    size_t lens = 2, text = 2 + size_t(count) * 2;
    for (WORD i = 0; i < count && lens + 2 <= size; ++i, lens += 2) {
      WORD n = WORD(p[lens] | p[lens + 1] << 8);
      if (text + n > size) break;  // a list shorter than its counts says: keep what is whole
      std::string name(reinterpret_cast<const char*>(p + text), n);
      text += n;
      char abbrev[257] = {0};
      WORD len = 0;
      if (DNAbbreviate(0, nullptr, name.c_str(), abbrev, 256, &len) == NOERROR) name = abbrev;
      if (!out.empty()) out += ",";
      out += name;
    }
  }
  OSUnlockObject(h);
  OSMemFree(h);
  *list = out;
  return 0;
}

namespace {
STATUS CollectPath(void* ctx, const SEARCH_MATCH*, const void* summary) {
  auto* out = static_cast<std::string*>(ctx);
  const BYTE* value = nullptr;
  WORD len = 0, type = 0;
  if (!NSFLocateSummaryValuePtr(summary, "$Path", &value, &len, &type)) return 1;
  if (!out->empty()) *out += ",";
  out->append(reinterpret_cast<const char*>(value), len);
  return 0;
}
}  // namespace

int IsamListDatabases(IsamContext&, const std::string& server, std::string* list) {
  std::string dir;
  if (!server.empty() && server != "local") {
    char abbrev[33] = {0};
    WORD len = 0;
    if (DNAbbreviate(0, nullptr, server.c_str(), abbrev, 32, &len) != NOERROR) return -1;
    dir = std::string(abbrev) + "!!";
  }
  DBHANDLE h = 0;
  if (NSFDbOpen(dir.c_str(), &h) != NOERROR) return -1;
  std::string out;
  STATUS s = NSFSearch(h, 0, nullptr, SEARCH_FILETYPE | SEARCH_SUMMARY, FILE_DBANY | FILE_RECURSE | FILE_NOUPDIRS,
                       nullptr, CollectPath, &out, nullptr);
  STATUS c = NSFDbClose(h);
  if (s != NOERROR) return -1;
  *list = out;
  return c == NOERROR ? 0 : -1;
}

}  // namespace tqnsql

namespace tqnsql {

// The major Notes version by the database's build number: builds 1 to 81 are
// version 1, 82 to 93 version 2, later ones 3; "" when the build is unknown.
std::string IsamDbmsVersion(NotesDb db) {
  WORD build = 0;
  if (NSFDbGetBuildVersion(db, &build) != NOERROR || build == 0) return {};
  int major = build <= 81 ? 1 : build <= 93 ? 2 : 3;
  return "Lotus Notes Version " + std::to_string(major);
}

std::string IsamGetUserName() {
  char name[257] = {0};
  if (SECKFMGetUserName(name) != NOERROR) return {};
  char abbrev[257] = {0};
  WORD len = 0;
  if (DNAbbreviate(0, nullptr, name, abbrev, 256, &len) == NOERROR) return Native(abbrev);
  return Native(name);
}

int IsamGetUserName(IsamContext& ctx, std::string* out) {
  if (!out) return -1;
  char name[257] = {0};
  if (STATUS s = SECKFMGetUserName(name)) {
    IsamNotesError(ctx, s);
    return -1;
  }
  char abbrev[257] = {0};
  WORD len = 0;
  if (STATUS s = DNAbbreviate(0, nullptr, name, abbrev, 256, &len)) {
    IsamNotesError(ctx, s);
    return -1;
  }
  *out = Native(abbrev);
  return 0;
}

std::string IsamDataDirectory() {
  char dir[256] = {0};
  if (!OSGetEnvironmentString("Directory", dir, 255)) return {};
  return dir;
}

}  // namespace tqnsql
