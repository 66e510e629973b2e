// Statement handles: allocation, the four options of SQLFreeStmt, and the
// cursor name.
#include <algorithm>
#include <cstring>
#include <memory>

#include "notesodbc/driver/driver.h"

namespace tqnsql {

namespace {
// Creates and ends statement records, manages their cursor names, and hands out posted errors and
// the list of supported functions. SQLAllocStmt links a new record into its connection's list,
// makes it the current statement and registers its handle; FreeStmtInternal with SQL_DROP undoes
// these links before deleting the record. The other free options keep the handle valid and clear
// only part of its state. SQLError reads the error lists that the other entries fill and does not
// reset them.
constexpr size_t kCursorNameMax = 32;

// Ends the open result but does not itself touch the column descriptions or the bindings, unlike
// ResultFree, which clears both.
void StmtClose(StmtRecord* s) {
  s->errors.Reset();
  CloseSelect(s);
  s->rows.clear();
  s->catalogResult = false;
  s->currentRow = -1;
  s->cursorOpen = false;
  s->onRow = false;
  // Data at execution ends with the statement: the gathered pieces and the
  // converted texts go.
  ResetDataAtExecution(s);
  FreeParamTexts(s);
}

// Names are compared exactly, case included, and only within one connection. The statement itself
// is skipped, so it can be given its present name again.
bool CursorNameUnique(StmtRecord* s, const std::string& name) {
  for (StmtRecord* o : s->dbc->statements)
    if (o != s && !o->cursorName.empty() && o->cursorName == name) return false;
  return true;
}
}  // namespace

// The record must be live, since nothing is checked here; SQLFreeStmt validates the handle first.
// After SQL_DROP the pointer is dangling and must not be used.
SQLRETURN FreeStmtInternal(StmtRecord* s, SQLUSMALLINT option) {
  switch (option) {
    case SQL_CLOSE:
      StmtClose(s);
      return SQL_SUCCESS;
    case SQL_DROP: {
      DbcRecord* dbc = s->dbc;
      auto& l = dbc->statements;
      // Taken out of the list first, so the loop below visits only the statements that remain.
      l.erase(std::remove(l.begin(), l.end(), s), l.end());
      if (dbc->currentStmt == s) dbc->currentStmt = nullptr;
      // A positioned change prepared through this statement's cursor names it no longer.
      for (StmtRecord* o : l)
        if (o->cursorStatement == s) o->cursorStatement = nullptr;
      // From here on the handle is refused by ValidStmt. The record itself must last until the
      // select and the kept scans are released, as both calls still take it, so the delete comes
      // last.
      UnregisterStmt(s);
      CloseSelect(s);
      DropKeptScans(s);
      delete s;
      return SQL_SUCCESS;
    }
    case SQL_UNBIND:
      s->columnsBound = false;
      // The entries are emptied but the vector keeps its size; SQLFetch skips an entry whose
      // buffer is null.
      for (auto& b : s->bindings) b = ColumnBinding();
      return SQL_SUCCESS;
    case SQL_RESET_PARAMS:
      FreeParams(s);
      return SQL_SUCCESS;
    default:
      s->errors.Reset();
      PostTo(s->errors, 1, 61644);
      return SQL_ERROR;
  }
}

}  // namespace tqnsql

using namespace tqnsql;

extern "C" {

SQLRETURN SQL_API SQLAllocStmt(SQLHDBC hdbc, SQLHSTMT* phstmt) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    // Cleared before any check, so the caller finds a null handle after each of the failures
    // below.
    if (phstmt) *phstmt = nullptr;
    if (!ValidDbc(hdbc)) return SQL_INVALID_HANDLE;
    auto* dbc = static_cast<DbcRecord*>(hdbc);
    dbc->errors.Reset();
    if (!phstmt) {
      PostTo(dbc->errors, 1, 61638);
      return SQL_ERROR;
    }
    if (!dbc->connected) {
      PostTo(dbc->errors, 1, 61600);
      return SQL_ERROR;
    }
    // The unique_ptr owns the record until release() hands it to the caller as the handle; from
    // then on SQL_DROP is what deletes it.
    auto s = std::make_unique<StmtRecord>();
    s->dbc = dbc;
    s->isam.connection = dbc;
    s->isam.database = dbc->notesDb;
    dbc->statements.push_back(s.get());
    dbc->currentStmt = s.get();
    RegisterStmt(s.get());
    *phstmt = s.release();
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT hstmt, SQLUSMALLINT option) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidStmt(hstmt)) return SQL_INVALID_HANDLE;
    return FreeStmtInternal(static_cast<StmtRecord*>(hstmt), option);
  });
}

SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT hstmt, SQLCHAR* name, SQLSMALLINT len) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidStmt(hstmt)) return SQL_INVALID_HANDLE;
    auto* s = static_cast<StmtRecord*>(hstmt);
    s->errors.Reset();
    // Holds the message id of the first check that fails, 0 if none does. The old cursor name is
    // replaced only when it is still 0.
    unsigned id = 0;
    std::string text;
    if (!name) id = 61638;
    else if (s->cursorOpen) id = 61608;
    else if (len < 0 && len != SQL_NTS) id = 61642;
    else if (len == SQL_NTS && std::strlen(reinterpret_cast<char*>(name)) >= kCursorNameMax) id = 61611;
    else {
      // An empty name passes the uniqueness test, because unnamed statements are not compared, and
      // leaves this statement without a name.
      text = ArgString(name, len, kCursorNameMax);
      if (!CursorNameUnique(s, text)) id = 61613;
    }
    if (id) {
      PostTo(s->errors, 1, id);
      return SQL_ERROR;
    }
    s->cursorName = text;
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT hstmt, SQLCHAR* buf, SQLSMALLINT size, SQLSMALLINT* outLen) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidStmt(hstmt)) return SQL_INVALID_HANDLE;
    auto* s = static_cast<StmtRecord*>(hstmt);
    s->errors.Reset();
    if (size < 0) {
      PostTo(s->errors, 1, 61642);
      return SQL_ERROR;
    }
    // No name is made up for an unnamed statement; asking for it is an error.
    if (s->cursorName.empty()) {
      PostTo(s->errors, 1, 61641);
      return SQL_ERROR;
    }
    SQLSMALLINT n = SQLSMALLINT(s->cursorName.size());
    if (outLen) *outLen = n;
    // Strictly less, because the terminator needs a place too: a 5-character name fits in size 6
    // but not in size 5.
    if (n < size) {
      if (buf) std::memcpy(buf, s->cursorName.c_str(), size_t(n) + 1);
      return SQL_SUCCESS;
    }
    // On a cut the length given is that of the stored part, unlike SQLDescribeCol, which gives the
    // full one. "CURS1" with size 5 stores "CURS" and gives 4; size 0 stores nothing and gives 0.
    if (outLen) *outLen = SQLSMALLINT(size > 0 ? size - 1 : 0);
    if (buf && size > 0) {
      std::memcpy(buf, s->cursorName.data(), size_t(size - 1));
      buf[size - 1] = 0;
    }
    PostTo(s->errors, 0, 61593);
    return SQL_SUCCESS_WITH_INFO;
  });
}

// Hands out the errors of the latest call on the most specific valid handle,
// oldest first; the native code given back is the record's message id.
SQLRETURN SQL_API SQLError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR* state, SQLINTEGER* native,
                           SQLCHAR* msg, SQLSMALLINT msgMax, SQLSMALLINT* msgLen) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    // Just one list is read: with a valid statement handle the connection's errors are not looked
    // at, even when the statement has none.
    ErrorList* list = nullptr;
    if (ValidStmt(hstmt)) list = &static_cast<StmtRecord*>(hstmt)->errors;
    else if (ValidDbc(hdbc)) list = &static_cast<DbcRecord*>(hdbc)->errors;
    else if (ValidEnv(henv)) list = &static_cast<EnvRecord*>(henv)->errors;
    if (!list) return SQL_INVALID_HANDLE;
    if (list->returned >= list->records.size()) {
      if (state) std::memcpy(state, "00000", 6);
      if (msg && msgMax > 0) msg[0] = 0;
      if (msgLen) *msgLen = 0;
      if (native) *native = 0;
      return SQL_NO_DATA_FOUND;
    }
    // Advancing the counter consumes the record, also when its text is cut below, so a repeated
    // call with a larger buffer gets the next error and not this one again.
    const ErrorRecord& r = list->records[list->returned++];
    // PostTo makes each state exactly 5 characters long, so 6 bytes take in the terminator.
    if (state) std::memcpy(state, r.sqlState.c_str(), 6);
    if (native) *native = r.messageId;
    SQLSMALLINT n = SQLSMALLINT(r.text.size());
    // With msgMax 10, a text of 10 or more characters is cut to 9 and *msgLen is 9. With msgMax 0
    // nothing is copied and *msgLen is the full length. The return code alone tells of the cut; no
    // new error is posted.
    if (n >= msgMax) {
      if (msgLen) *msgLen = msgMax > 0 ? SQLSMALLINT(msgMax - 1) : n;
      if (msg && msgMax > 0) {
        std::memcpy(msg, r.text.data(), size_t(msgMax - 1));
        msg[msgMax - 1] = 0;
      }
      return SQL_SUCCESS_WITH_INFO;
    }
    if (msg) std::memcpy(msg, r.text.c_str(), size_t(n) + 1);
    if (msgLen) *msgLen = n;
    return SQL_SUCCESS;
  });
}

// The functions this build answers; the driver manager answers an
// application's SQLGetFunctions from this list.
SQLRETURN SQL_API SQLGetFunctions(SQLHDBC hdbc, SQLUSMALLINT function, SQLUSMALLINT* supported) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidDbc(hdbc)) return SQL_INVALID_HANDLE;
    auto* dbc = static_cast<DbcRecord*>(hdbc);
    dbc->errors.Reset();
    // An entry added to the driver must be listed here as well, or it is reported as unsupported.
    static const SQLUSMALLINT have[] = {SQL_API_SQLALLOCCONNECT,    SQL_API_SQLALLOCENV,     SQL_API_SQLALLOCSTMT,
                                        SQL_API_SQLCONNECT,         SQL_API_SQLDISCONNECT,   SQL_API_SQLERROR,
                                        SQL_API_SQLFREECONNECT,     SQL_API_SQLFREEENV,      SQL_API_SQLFREESTMT,
                                        SQL_API_SQLGETCURSORNAME,   SQL_API_SQLSETCURSORNAME, SQL_API_SQLDRIVERCONNECT,
                                        SQL_API_SQLBROWSECONNECT,   SQL_API_SQLGETFUNCTIONS, SQL_API_SQLTABLES,
                                        SQL_API_SQLCOLUMNS,         SQL_API_SQLNUMRESULTCOLS, SQL_API_SQLDESCRIBECOL,
                                        SQL_API_SQLCOLATTRIBUTES,   SQL_API_SQLBINDCOL,      SQL_API_SQLFETCH,
                                        SQL_API_SQLGETDATA,         SQL_API_SQLROWCOUNT,     SQL_API_SQLGETINFO,
                                        SQL_API_SQLGETTYPEINFO,     SQL_API_SQLSETCONNECTOPTION,
                                        SQL_API_SQLGETCONNECTOPTION, SQL_API_SQLSETSTMTOPTION,
                                        SQL_API_SQLGETSTMTOPTION,   SQL_API_SQLTRANSACT,     SQL_API_SQLNUMPARAMS,
                                        SQL_API_SQLSTATISTICS,      SQL_API_SQLPREPARE,      SQL_API_SQLEXECUTE,
                                        SQL_API_SQLBINDPARAMETER,   SQL_API_SQLEXECDIRECT,   SQL_API_SQLPARAMDATA,
                                        SQL_API_SQLPUTDATA,         SQL_API_SQLCANCEL,       SQL_API_SQLSPECIALCOLUMNS};
    if (!supported) {
      PostTo(dbc->errors, 1, 61638);
      return SQL_ERROR;
    }
    if (function == SQL_API_ALL_FUNCTIONS) {
      // For this request the caller must supply an array of 100 elements, as ODBC defines it; the
      // whole array is cleared and the function ids serve as indexes, with the test below keeping
      // them under 100.
      std::memset(supported, 0, sizeof(SQLUSMALLINT) * 100);
      for (SQLUSMALLINT f : have)
        if (f < 100) supported[f] = SQL_TRUE;
      return SQL_SUCCESS;
    }
    *supported = std::find(std::begin(have), std::end(have), function) != std::end(have) ? SQL_TRUE : SQL_FALSE;
    return SQL_SUCCESS;
  });
}

}  // extern "C"
