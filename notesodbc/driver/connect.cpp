// Environments and connections: allocation, the three ways of connecting (by
// data-source name, by connection string, by browsing), disconnecting and
// freeing. The connect prompt is shown by the setup library over the
// caller's window; without a window, or where no dialog can be shown, a
// call that needs one answers as a cancelled prompt does.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/notes/notes_access.h"

namespace tqnsql {

namespace {

// Creates and frees environment and connection records and takes a connection from unconnected to
// connected and back. SQLConnect, SQLDriverConnect and SQLBrowseConnect each put a data source,
// server and database on the connection record, then hand over to DbcConnect, which fills gaps
// from the data source's settings, opens the database and reads its design. Disconnect undoes this
// in reverse. The connected flag and the environment's openConnections count change together, and
// the free calls refuse to run while they show an open connection. A connection must therefore be
// disconnected before it is freed, and freed before its environment unless it is still in the
// environment's list.
constexpr size_t kDataSourceMax = 32, kServerMax = 64, kDatabaseMax = 144;

// Called both at allocation and at each connect, because Disconnect takes the record off the list.
// The listed flag keeps it from entering twice, which would make SQLFreeEnv delete it twice.
void ListAppend(EnvRecord* env, DbcRecord* dbc) {
  if (!dbc->listed) env->connections.push_back(dbc);
  dbc->listed = true;
  env->current = dbc;
}

// Also clears the environment's current pointer when it names this connection, so it cannot point
// at a record that SQLFreeConnect is about to delete.
void DbcUnlink(DbcRecord* dbc) {
  auto& l = dbc->env->connections;
  l.erase(std::remove(l.begin(), l.end(), dbc), l.end());
  dbc->listed = false;
  if (dbc->env->current == dbc) dbc->env->current = nullptr;
}

// Keeps the low 16 bits, so the range checks in ReadDsnLimits see a wrapped value: -1 becomes
// 65535 and is then cut to the maximum, while 65536 becomes 0 and falls back to the default.
uint16_t Low16(long v) { return uint16_t(uint32_t(v) & 0xFFFF); }

// Values above a limit's maximum are lowered to it, and values below its minimum are replaced by
// the default, not by the minimum. For maxSubquery a setting of 500 gives 100, and 0 gives 10.
// Most key names come from the string table.
void ReadDsnLimits(DbcRecord* dbc, const std::string& dsn) {
  DsnLimits& l = dbc->limits;
  l.maxSubquery = Low16(GetIntSetting(dsn, LoadResString(61681), 10));
  if (l.maxSubquery > 100) l.maxSubquery = 100;
  if (l.maxSubquery == 0) l.maxSubquery = 10;
  l.maxStmtLen = Low16(GetIntSetting(dsn, LoadResString(61682), 1024));
  if (l.maxStmtLen > 32767) l.maxStmtLen = 32767;
  if (l.maxStmtLen <= 1) l.maxStmtLen = 1024;
  l.maxRels = Low16(GetIntSetting(dsn, LoadResString(61683), 30));
  if (l.maxRels > 100) l.maxRels = 100;
  if (l.maxRels == 0) l.maxRels = 30;
  l.maxVarcharLen = Low16(GetIntSetting(dsn, LoadResString(61684), 254));
  if (l.maxVarcharLen > 15360) l.maxVarcharLen = 15360;
  if (l.maxVarcharLen < 2) l.maxVarcharLen = 254;
  l.maxLongVarcharLen = Low16(GetIntSetting(dsn, LoadResString(61686), 512));
  if (l.maxLongVarcharLen > 30720) l.maxLongVarcharLen = 30720;
  if (l.maxLongVarcharLen < 2) l.maxLongVarcharLen = 512;
  l.keepTempIdx = GetIntSetting(dsn, LoadResString(61685), 0) != 0 ? 1 : 0;
  long sortKb = GetIntSetting(dsn, "SortMemoryKB", kDefaultSortMemoryKb);
  // Handled without Low16, since the default of 65536 would wrap to 0. Zero is a valid setting
  // here and is kept; only negative values return to the default, and the ceiling is 1048576 KB,
  // which is 1 GB.
  l.sortMemoryKb = sortKb < 0 ? kDefaultSortMemoryKb : sortKb > 1048576 ? 1048576 : uint32_t(sortKb);
}

// The connect routine the three connect entries share.
SQLRETURN DbcConnect(DbcRecord* dbc, std::string& dsn) {
  EnvRecord* env = dbc->env;
  ListAppend(env, dbc);
  dbc->title.clear();
  dbc->currentStmt = nullptr;
  // A section without a Driver entry is taken as an unknown data source, and the default name from
  // the string table is used. The record is updated too, so the connection string returned to the
  // caller names the source really used.
  if (GetSetting(dsn, "Driver", "", kDataSourceMax).empty()) {
    dsn = LoadResString(61680);
    dbc->dataSource = dsn;
  }
  // Only empty fields are filled, so a server or database given by the caller wins over the stored
  // setting.
  if (dbc->server.empty()) dbc->server = GetSetting(dsn, "Server", "", kServerMax);
  if (dbc->database.empty()) dbc->database = GetSetting(dsn, "Database", "", kDatabaseMax);
  if (dbc->database.empty()) {
    PostTo(dbc->errors, 1, 61598);
    return SQL_ERROR;
  }
  dbc->errors.Reset();
  ReadDsnLimits(dbc, dsn);
  IsamContext ctx;
  ctx.connection = dbc;
  NotesDb db = 0;
  if (IsamOpenDatabase(ctx, dbc->server, dbc->database, &db) != 0) {
    // The text from the failed open is passed on when there is some and it does not begin with a
    // blank; otherwise the general message is posted.
    if (!ctx.errorText.empty() && ctx.errorText[0] != ' ') PostTo(dbc->errors, 1, 61632, ctx.errorText);
    else PostTo(dbc->errors, 1, 61598);
    return SQL_ERROR;
  }
  dbc->notesDb = db;
  dbc->title = IsamDatabaseTitle(db);
  // Everything after the open that can fail closes the database again, so a
  // failed connect leaves nothing open behind it.
  if (IsamLoadDesign(dbc, -1, 0) != 0) {
    IsamCloseDatabase(db);
    dbc->notesDb = 0;
    dbc->catalog.Clear();
    PostTo(dbc->errors, 1, 61598);
    return SQL_ERROR;
  }
  env->current = dbc;
  // Counted only once nothing can fail any more, because Disconnect lowers the count only for a
  // connected record.
  env->openConnections++;
  dbc->connected = true;
  return SQL_SUCCESS;
}

// Appends a piece to an output string by the rule both connect entries share;
// 1 when the piece was cut (01004 posted).
int AppendOut(SQLCHAR* buf, SQLSMALLINT size, int& len, const std::string& piece, DbcRecord* dbc) {
  if (!buf || size <= 0) {
    len = 0;
    return 0;
  }
  char* out = reinterpret_cast<char*>(buf);
  if (len + int(piece.size()) <= size - 1) {
    std::memcpy(out + len, piece.data(), piece.size());
    len += int(piece.size());
    out[len] = 0;
    return 0;
  }
  int room = size - 1 - len;
  if (room > 0) std::memcpy(out + len, piece.data(), size_t(room));
  len = size - 1;
  out[len] = 0;
  PostTo(dbc->errors, 0, 61593);
  return 1;
}

// Tests the characters that end just before position end, so nothing is said about what precedes
// them: MyDSN= also counts as DSN. The casts are needed because tolower is undefined for negative
// char values.
bool EndsWithNoCase(const std::string& s, size_t end, const char* name) {
  size_t n = std::strlen(name);
  if (end < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[end - n + i])) != std::tolower(static_cast<unsigned char>(name[i])))
      return false;
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

struct ParsedString {
  std::string dsn, database, server;
  bool warning = false;
};

// The connection-string rules: a key is known by the characters just before
// its '='; values longer than their field are cut with a warning; user and
// password are read past and never kept.
ParsedString ParseConnectString(const std::string& in) {
  ParsedString p;
  std::string* target = nullptr;
  size_t cap = 0, count = 0;
  size_t i = 0;
  while (i < in.size() && IsBlank(in[i])) ++i;
  for (; i < in.size(); ++i) {
    char c = in[i];
    if (c == ';') {
      target = nullptr;
      while (i + 1 < in.size() && IsBlank(in[i + 1])) ++i;
    } else if (c == '=') {
      // Every '=' starts a new key, even inside a value: for DSN=a=b the dsn is a, the text before
      // the second '=' matches no key, and b is dropped with a warning.
      target = nullptr;
      count = 0;
      if (EndsWithNoCase(in, i, "DSN")) target = &p.dsn, cap = kDataSourceMax;
      else if (EndsWithNoCase(in, i, "Database")) target = &p.database, cap = kDatabaseMax;
      else if (EndsWithNoCase(in, i, "Server")) target = &p.server, cap = kServerMax;
      else if (EndsWithNoCase(in, i, "UID") || EndsWithNoCase(in, i, "PWD")) target = nullptr;
      else p.warning = true;
      // A key that appears twice keeps only its last value.
      if (target) target->clear();
      while (i + 1 < in.size() && IsBlank(in[i + 1])) ++i;
    } else if (target) {
      // The first cap characters are kept; count goes on rising, so the rest of the value is
      // dropped until the next ';' or '='.
      if (++count > cap) p.warning = true;
      else target->push_back(c);
    }
  }
  return p;
}

// The value of KEY= in a browse string (exact case), to the next ';'.
bool FindBrowseValue(const std::string& in, const char* key, std::string* value) {
  size_t at = in.find(key);
  if (at == std::string::npos) return false;
  at += std::strlen(key);
  size_t end = in.find(';', at);
  *value = in.substr(at, end == std::string::npos ? std::string::npos : end - at);
  return true;
}

SQLRETURN Disconnect(DbcRecord* dbc) {
  if (!dbc->connected) return SQL_SUCCESS;
  dbc->errors.Reset();
  bool warning = false;
  // The loop walks a copy, so dropping a statement may change the connection's own list without
  // disturbing the iteration.
  std::vector<StmtRecord*> stmts = dbc->statements;
  for (StmtRecord* s : stmts) FreeStmtInternal(s, SQL_DROP);
  // Temporary index views kept by this connection go with it, each once,
  // whether or not a statement is still allocated.
  DropKeptTempViews(dbc);
  // A failed close is only a warning. The record is still reset below, so the caller can connect
  // again or free it.
  if (IsamCloseDatabase(dbc->notesDb) != 0) {
    PostTo(dbc->errors, 1, 61600);
    warning = true;
  }
  if (dbc->listed) DbcUnlink(dbc);
  dbc->env->openConnections--;
  dbc->notesDb = 0;
  dbc->connected = false;
  dbc->currentStmt = nullptr;
  // SQLBrowseConnect takes a filled field as already answered, so these must be empty for the next
  // browse to ask again.
  dbc->dataSource.clear();
  dbc->server.clear();
  dbc->database.clear();
  dbc->title.clear();
  dbc->catalog.Clear();
  return warning ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

}  // namespace

}  // namespace tqnsql

using namespace tqnsql;

extern "C" {

SQLRETURN SQL_API SQLAllocEnv(SQLHENV* phenv) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!phenv) return SQL_ERROR;
    *phenv = nullptr;
    auto env = std::make_unique<EnvRecord>();
    if (!NotesStart()) return SQL_ERROR;
    env->notesStarted = true;
    RegisterEnv(env.get());
    *phenv = env.release();
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLFreeEnv(SQLHENV henv) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidEnv(henv)) return SQL_INVALID_HANDLE;
    auto* env = static_cast<EnvRecord*>(henv);
    // The count covers open connections only; allocated but unconnected ones do not hold the
    // environment back.
    if (env->openConnections != 0) {
      env->errors.Reset();
      PostTo(env->errors, 1, 61639);
      return SQL_ERROR;
    }
    // Connections allocated and never connected go with their environment.
    for (DbcRecord* d : env->connections) {
      // The records are deleted without DbcUnlink, which would erase from the very list this loop
      // is walking.
      UnregisterDbc(d);
      delete d;
    }
    UnregisterEnv(env);
    // Read before the delete, because the record is gone by the time the Notes runtime is ended.
    bool started = env->notesStarted;
    delete env;
    if (started) NotesEnd();
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLAllocConnect(SQLHENV henv, SQLHDBC* phdbc) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidEnv(henv)) return SQL_INVALID_HANDLE;
    auto* env = static_cast<EnvRecord*>(henv);
    if (!phdbc) {
      PostTo(env->errors, 1, 61638);
      return SQL_ERROR;
    }
    *phdbc = nullptr;
    auto dbc = std::make_unique<DbcRecord>();
    dbc->env = env;
    // Listed and registered while the unique_ptr still owns the record; ownership passes to the
    // caller's handle only at the end.
    ListAppend(env, dbc.get());
    RegisterDbc(dbc.get());
    *phdbc = dbc.release();
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLFreeConnect(SQLHDBC hdbc) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidDbc(hdbc)) return SQL_INVALID_HANDLE;
    auto* dbc = static_cast<DbcRecord*>(hdbc);
    if (dbc->connected) {
      dbc->errors.Reset();
      PostTo(dbc->errors, 1, 61639);
      return SQL_ERROR;
    }
    // A connection that was disconnected has already left the list, so the flag decides whether
    // there is anything to unlink.
    if (dbc->listed) DbcUnlink(dbc);
    UnregisterDbc(dbc);
    delete dbc;
    return SQL_SUCCESS;
  });
}

// The user and password arguments are accepted but never read. Only the length of the data-source
// name is checked.
SQLRETURN SQL_API SQLConnect(SQLHDBC hdbc, SQLCHAR* dsn, SQLSMALLINT dsnLen, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                             SQLSMALLINT) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidDbc(hdbc)) return SQL_INVALID_HANDLE;
    auto* dbc = static_cast<DbcRecord*>(hdbc);
    dbc->errors.Reset();
    if (dsnLen < 0 && dsnLen != SQL_NTS) {
      PostTo(dbc->errors, 1, 61642);
      return SQL_ERROR;
    }
    if (dbc->connected) {
      PostTo(dbc->errors, 1, 61599);
      return SQL_ERROR;
    }
    // Emptied so that DbcConnect takes both from the data source and not from an earlier attempt
    // on this handle.
    dbc->server.clear();
    dbc->database.clear();
    dbc->dataSource = ArgString(dsn, dsnLen, kDataSourceMax);
    std::string name = dbc->dataSource;
    return DbcConnect(dbc, name);
  });
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND window, SQLCHAR* in, SQLSMALLINT inLen, SQLCHAR* out,
                                   SQLSMALLINT outMax, SQLSMALLINT* outLen, SQLUSMALLINT completion) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidDbc(hdbc)) return SQL_INVALID_HANDLE;
    auto* dbc = static_cast<DbcRecord*>(hdbc);
    dbc->errors.Reset();
    // The completion value is unsigned and the four valid ones run from 0 to
    // SQL_DRIVER_COMPLETE_REQUIRED (3), so one comparison covers the range.
    if (completion > SQL_DRIVER_COMPLETE_REQUIRED) {
      PostTo(dbc->errors, 1, 61657);
      return SQL_ERROR;
    }
    if ((inLen < 0 && inLen != SQL_NTS) || (!in && completion == SQL_DRIVER_NOPROMPT) || outMax < 0) {
      PostTo(dbc->errors, 1, 61642);
      return SQL_ERROR;
    }
    if (dbc->connected) {
      PostTo(dbc->errors, 1, 61599);
      return SQL_ERROR;
    }
    ParsedString p = ParseConnectString(ArgString(in, inLen));
    // Filled in before the prompt is decided on, so a COMPLETE request prompts only when neither
    // the string nor the data source names a database.
    if (p.database.empty()) p.database = GetSetting(p.dsn, "Database", "", kDatabaseMax);
    if (p.server.empty()) p.server = GetSetting(p.dsn, "Server", "", kServerMax);
    // A cancelled prompt, or one that cannot be shown, posts nothing.
    if (completion == SQL_DRIVER_PROMPT ||
        ((completion == SQL_DRIVER_COMPLETE || completion == SQL_DRIVER_COMPLETE_REQUIRED) && p.database.empty())) {
      // Both a cancelled prompt (0) and one that cannot be shown (-1) end here, before anything is
      // stored on the connection.
      if (ShowConnectPrompt(window, dbc, &p.server, &p.database) != 1) {
        if (outLen) *outLen = 0;
        return SQL_NO_DATA_FOUND;
      }
      if (p.database.empty()) p.database = GetSetting(p.dsn, "Database", "", kDatabaseMax);
      if (p.server.empty()) p.server = GetSetting(p.dsn, "Server", "", kServerMax);
    }
    dbc->dataSource = p.dsn;
    dbc->database = p.database;
    dbc->server = p.server;
    std::string name = p.dsn;
    SQLRETURN rc = DbcConnect(dbc, name);
    if (rc == SQL_ERROR) return rc;
    bool warned = false;
    int len = 0;
    if (out && outMax > 0) {
      out[0] = 0;
      // Built from the connection record and not from the parsed string, so it shows the values
      // DbcConnect filled in or replaced.
      for (const std::string& piece : {std::string("DSN="), dbc->dataSource, std::string(";DATABASE="),
                                       dbc->database, std::string(";SERVER="), dbc->server})
        if (AppendOut(out, outMax, len, piece, dbc)) {
          warned = true;
          // Stops at the first cut; going on would post the truncation warning again for each
          // later piece.
          break;
        }
    } else if (out && outMax == 0) {
      PostTo(dbc->errors, 0, 61593);
      warned = true;
    }
    if (outLen) *outLen = SQLSMALLINT(len);
    // Known since parsing but posted only now, because DbcConnect clears the error list on its way
    // and would drop it.
    if (p.warning) {
      PostTo(dbc->errors, 0, 61595);
      warned = true;
    }
    return warned ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLBrowseConnect(SQLHDBC hdbc, SQLCHAR* in, SQLSMALLINT inLen, SQLCHAR* out, SQLSMALLINT outMax,
                                   SQLSMALLINT* outLen) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidDbc(hdbc)) return SQL_INVALID_HANDLE;
    auto* dbc = static_cast<DbcRecord*>(hdbc);
    dbc->errors.Reset();
    if ((inLen < 0 && inLen != SQL_NTS) || outMax < 0) {
      PostTo(dbc->errors, 1, 61642);
      return SQL_ERROR;
    }
    if (dbc->connected) {
      PostTo(dbc->errors, 1, 61599);
      return SQL_ERROR;
    }
    // Emptied early, so a call that fails later leaves an empty string in the buffer.
    if (out && outMax > 0) out[0] = 0;
    std::string text = ArgString(in, inLen);
    std::string value;
    int len = 0;
    auto finish = [&](SQLRETURN rc) {
      if (outLen) *outLen = SQLSMALLINT(len);
      return rc;
    };
    if (dbc->dataSource.empty()) {
      if (!FindBrowseValue(text, "DSN=", &value)) dbc->dataSource = LoadResString(61680);
      else if (value.size() > kDataSourceMax) {
        PostTo(dbc->errors, 1, 61642);
        return SQL_ERROR;
      } else dbc->dataSource = value;
    }
    IsamContext ctx;
    ctx.connection = dbc;
    if (dbc->server.empty()) {
      if (!FindBrowseValue(text, "SERVER=", &value)) {
        std::string list;
        // A failed listing still lets the caller go on: the answer is then SERVER:SERVER={local},
        // while a list holding A gives SERVER:SERVER={A,local}.
        if (IsamListServers(ctx, &list) != 0) list.clear();
        for (const std::string& piece : {std::string("SERVER:SERVER={"), list,
                                         std::string(list.empty() ? "" : ","), std::string("local}")})
          if (AppendOut(out, outMax, len, piece, dbc)) break;
        // A list too long for the buffer is cut with a posted warning, but the result stays
        // SQL_NEED_DATA, since the caller must still answer.
        return finish(SQL_NEED_DATA);
      }
      if (value.size() > kServerMax) {
        PostTo(dbc->errors, 1, 61642);
        return SQL_ERROR;
      }
      dbc->server = value;
    }
    if (dbc->database.empty()) {
      if (!FindBrowseValue(text, "DATABASE=", &value)) {
        std::string list;
        // When no databases can be listed a question mark takes the place of the braces, so the
        // caller is asked for a free entry.
        if (IsamListDatabases(ctx, dbc->server, &list) != 0) list.clear();
        for (const std::string& piece : {std::string("DATABASE:DATABASE="),
                                         list.empty() ? std::string("?") : "{" + list + "}"})
          if (AppendOut(out, outMax, len, piece, dbc)) break;
        return finish(SQL_NEED_DATA);
      }
      if (value.size() >= kDatabaseMax) {
        PostTo(dbc->errors, 1, 61642);
        return SQL_ERROR;
      }
      dbc->database = value;
    }
    std::string name = dbc->dataSource;
    SQLRETURN rc = DbcConnect(dbc, name);
    if (rc == SQL_ERROR) return rc;
    bool cut = false;
    // A cut here only turns the result into SQL_SUCCESS_WITH_INFO; the connection is already open
    // and stays so.
    for (const std::string& piece : {std::string("DSN="), dbc->dataSource, std::string(";SERVER="), dbc->server,
                                     std::string(";DATABASE="), dbc->database})
      if (AppendOut(out, outMax, len, piece, dbc)) {
        cut = true;
        break;
      }
    return finish(cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
  });
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC hdbc) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidDbc(hdbc)) return SQL_INVALID_HANDLE;
    return Disconnect(static_cast<DbcRecord*>(hdbc));
  });
}

}  // extern "C"
