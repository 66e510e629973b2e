// Driver information and options: SQLGetInfo, SQLGetTypeInfo, connection and
// statement options, SQLTransact (a commit does nothing; a rollback cannot be
// done) and SQLNumParams. Every answer is one the driver keeps to: options
// that would change what a statement does are refused unless they keep the
// default.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "notesodbc/driver/driver.h"

namespace tqnsql {

// The Notes side of the information answers (isam.cpp).
std::string IsamDbmsVersion(NotesDb db);
// Read from the Notes environment setting "Directory"; empty when that setting can't be read.
std::string IsamDataDirectory();

namespace {

// U16 and U32 go out as binary numbers of 2 and 4 bytes, Text as a copied string. Refuse marks an
// id that is listed but answered with an error.
enum class Kind { U16, U32, Text, Refuse };
// Only one of number and text counts, chosen by kind; the other stays 0 or null. The text is kept
// as a bare pointer, so it must outlive the table, as string literals do.
struct Info {
  Kind kind;
  uint32_t number;
  const char* text;
};

// Built once, on the first call, and read-only afterwards. Ids whose answer depends on the
// connection are not here: SQLGetInfo handles them in its switch before it looks in this table.
// Listing an id twice would let the later entry overwrite the earlier one.
const std::map<SQLUSMALLINT, Info>& InfoTable() {
  static const std::map<SQLUSMALLINT, Info> t = [] {
    std::map<SQLUSMALLINT, Info> m;
    auto u16 = [&](std::initializer_list<int> ids, uint32_t v) {
      for (int id : ids) m[SQLUSMALLINT(id)] = {Kind::U16, v, nullptr};
    };
    auto u32 = [&](std::initializer_list<int> ids, uint32_t v) {
      for (int id : ids) m[SQLUSMALLINT(id)] = {Kind::U32, v, nullptr};
    };
    auto text = [&](std::initializer_list<int> ids, const char* v) {
      for (int id : ids) m[SQLUSMALLINT(id)] = {Kind::Text, 0, v};
    };
    u16({0, 1, 15, 22, 24, 32, 33, 34, 46, 75, 97, 98, 99, 100, 101, 107}, 0);
    u16({9, 12, 85, 88}, 1);
    u16({23, 74}, 2);
    u16({28, 93}, 3);
    u16({30, 31}, 32);
    u16({35}, 64);
    u32({26, 48, 49, 50, 51, 52, 72, 82, 91, 102}, 0);
    for (int id = 53; id <= 71; ++id) u32({id}, 0);
    u32({8, 44, 78, 86}, 1);
    // SQLGetData reads any column, in any order, bound or not.
    u32({81}, SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND);
    u32({84}, 2);
    u32({43}, 8);
    u32({95}, 15);
    u32({104}, 65535);
    // No interval can be added to a time in an expression: an empty bitmask.
    u32({109}, 0);
    text({6}, "MARBOLEN.DLL");
    text({7}, "01.00.1803 Marbolen");
    text({77}, "02.00");
    text({17}, "Lotus_Notes");
    text({45}, "FORM");
    // The engine has neither UNION nor column aliases.
    text({90, 103}, "Y");
    text({87, 96}, "N");
    text({11, 19, 20, 21, 27, 36, 37, 38, 73}, "N");
    text({39, 40, 41, 42}, "");
    text({14}, "\\");
    text({29}, "\"");
    // A listed refusal gives the same message, 61658, as an id that is absent from the table.
    for (int id : {3, 4, 5, 10, 76, 79, 80, 83, 89, 92, 94, 108}) m[SQLUSMALLINT(id)] = {Kind::Refuse, 0, nullptr};
    return m;
  }();
  return t;
}

// Tests the file itself, so the answer can change between calls. A database on a named server is
// reported writable without any test; an empty server name or "local" in any case means a local
// file.
bool IsReadOnlyDatabase(const DbcRecord* dbc) {
  if (!dbc->server.empty() && strcasecmp(dbc->server.c_str(), "local") != 0) return false;
  std::string path = dbc->database;
  size_t slash = path.find_last_of('/');
  // The dot is sought only from the last slash on, so a dot in a directory name doesn't count as
  // an extension: "my.dir/sales" becomes "my.dir/sales.nsf", while "my.dir/sales.ntf" stays as it
  // is.
  if (path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos) path += ".nsf";
  if (path.empty() || path[0] != '/') path = IsamDataDirectory() + "/" + path;
  // access also fails for a file that doesn't exist, so a missing database counts as read-only.
  return access(path.c_str(), W_OK) != 0;
}

// max is the buffer's size in bytes with the terminator included, while *len receives the number
// of bytes stored without it. len may be null. With a max of 0 or less buf is not touched and the
// call still succeeds.
SQLRETURN CopyInfoString(DbcRecord* dbc, const std::string& v, SQLPOINTER buf, SQLSMALLINT max, SQLSMALLINT* len) {
  if (max <= 0) {
    if (len) *len = 0;
    return SQL_SUCCESS;
  }
  char* out = static_cast<char*>(buf);
  if (v.size() + 1 <= size_t(max)) {
    std::memcpy(out, v.c_str(), v.size() + 1);
    if (len) *len = SQLSMALLINT(v.size());
    return SQL_SUCCESS;
  }
  // Keeps max - 1 bytes and terminates them: "Lotus_Notes" with a max of 5 gives "Lotu" and a
  // length of 4. The caller learns of the cut from message 61593 and SQL_SUCCESS_WITH_INFO.
  std::memcpy(out, v.data(), size_t(max - 1));
  out[max - 1] = 0;
  if (len) *len = SQLSMALLINT(max - 1);
  PostTo(dbc->errors, 0, 61593);
  return SQL_SUCCESS_WITH_INFO;
}

// One row of the SQLGetTypeInfo result. quoted supplies both the literal prefix and the suffix,
// and a null params becomes an SQL NULL.
struct TypeRow {
  const char* name;
  int16_t type;
  int precision;  // -1 MaxVarcharLen, -2 MaxLongVarcharLen
  bool quoted;
  const char* params;
  int caseSensitive, searchable, unsignedAttr;  // unsignedAttr -1: NULL
  const char* local;
};

// Rows are returned in this order. The second value is the ODBC type code that SQLGetTypeInfo
// compares with the requested type, so it must agree with the name beside it.
const TypeRow kTypes[] = {
    {"CHAR", 1, -1, true, "max length", 1, 3, -1, "Text"},
    {"VARCHAR", 12, -1, true, "max length", 1, 3, -1, "Text"},
    {"LONG VARCHAR", -1, -2, true, nullptr, 1, 3, -1, "Rich Text"},
    {"DATE", 9, 10, true, nullptr, 0, 2, -1, "Time"},
    {"SMALLINT", 5, 5, false, nullptr, 0, 2, 0, "Number"},
    {"INTEGER", 4, 10, false, nullptr, 0, 2, 0, "Number"},
    {"DECIMAL", 3, 15, false, "precision,scale", 0, 2, 0, "Number"},
    {"NUMERIC", 2, 15, false, "precision,scale", 0, 2, 0, "Number"},
    {"REAL", 7, 7, false, nullptr, 0, 2, 0, "Number"},
    {"FLOAT", 6, 15, false, nullptr, 0, 2, 0, "Number"},
    {"DOUBLE PRECISION", 8, 15, false, nullptr, 0, 2, 0, "Number"},
    {"TIME", 10, 8, true, nullptr, 0, 2, -1, "Time"},
    {"TIMESTAMP", 11, 19, true, nullptr, 0, 2, -1, "Time"},
};

// Describes one column of the SQLGetTypeInfo result. Only three types are told apart: whatever is
// neither SQL_VARCHAR nor SQL_SMALLINT is described as INTEGER.
ResultColumn Col(const char* name, int16_t type, bool nullable) {
  ResultColumn c;
  c.name = name;
  c.tableName = "DATATYPE_INFO";
  c.sqlType = type;
  // The commas keep all the assignments under one condition. The display sizes of the numbers
  // leave room for a sign: 5 digits make 6, 10 digits make 11.
  if (type == SQL_VARCHAR) c.typeName = "VARCHAR", c.length = c.precision = c.displaySize = 32;
  else if (type == SQL_SMALLINT) c.typeName = "SMALLINT", c.length = 2, c.precision = 5, c.displaySize = 6;
  else c.typeName = "INTEGER", c.length = 4, c.precision = 10, c.displaySize = 11;
  c.nullable = nullable;
  // DATA_TYPE holds the negative ODBC types too (LONG VARCHAR is -1): as an
  // unsigned column a client reads it through an unsigned C type and fails.
  c.isUnsigned = type != SQL_VARCHAR && std::strcmp(name, "DATA_TYPE") != 0;
  return c;
}

// Posts the message and returns SQL_ERROR, so that a refusal can be a single return statement.
SQLRETURN Fail(ErrorList& list, unsigned id) {
  PostTo(list, 1, id);
  return SQL_ERROR;
}

// Statement options and the value that keeps a statement's behaviour as built.
const std::map<SQLUSMALLINT, SQLULEN>& StmtDefaults() {
  // SQLSetStmtOption accepts an option listed here only with this value, and SQLGetStmtOption
  // reports the same value. That is why neither has to store it in the statement.
  static const std::map<SQLUSMALLINT, SQLULEN> d = {
      {SQL_QUERY_TIMEOUT, 0}, {SQL_MAX_ROWS, 0},    {SQL_NOSCAN, SQL_NOSCAN_OFF},     {SQL_MAX_LENGTH, 0},
      {SQL_ASYNC_ENABLE, 0},  {SQL_BIND_TYPE, 0},   {SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY},
      {SQL_CONCURRENCY, SQL_CONCUR_LOCK},           {SQL_KEYSET_SIZE, 0}, {SQL_ROWSET_SIZE, 1},
      {SQL_SIMULATE_CURSOR, 0}, {SQL_RETRIEVE_DATA, SQL_RD_ON}, {SQL_USE_BOOKMARKS, SQL_UB_OFF}};
  return d;
}

}  // namespace

}  // namespace tqnsql

using namespace tqnsql;

extern "C" {

SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT type, SQLPOINTER buf, SQLSMALLINT max, SQLSMALLINT* len) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    // The handle is checked before the record is touched; with an invalid one there is no error
    // list to post to.
    if (!ValidDbc(hdbc)) return SQL_INVALID_HANDLE;
    auto* dbc = static_cast<DbcRecord*>(hdbc);
    dbc->errors.Reset();
    if (max < 0 || !buf) return Fail(dbc->errors, 61642);
    if (len) *len = 0;
    // Leaves an empty string behind if the id is refused further down. With a max of 0 the buffer
    // is left alone.
    if (max > 0) static_cast<char*>(buf)[0] = 0;
    auto putU16 = [&](uint32_t v) {
      // A max of 0 doesn't stop a numeric answer: the number is written all the same, unlike a
      // string.
      if (max >= 2 || max == 0) *static_cast<SQLUSMALLINT*>(buf) = SQLUSMALLINT(v);
      if (len) *len = 2;
      return SQL_SUCCESS;
    };
    auto putU32 = [&](uint32_t v) {
      *static_cast<SQLUINTEGER*>(buf) = v;
      if (len) *len = 4;
      return SQL_SUCCESS;
    };
    // These answers depend on the connection's limits, names or database, or on the Notes user, so
    // they are worked out on each call. The fixed ones follow from InfoTable.
    switch (type) {
      case SQL_MAX_TABLES_IN_SELECT: return putU16(dbc->limits.maxRels);
      case SQL_MAX_STATEMENT_LEN: return putU32(dbc->limits.maxStmtLen);
      case SQL_DATA_SOURCE_NAME: return CopyInfoString(dbc, dbc->dataSource, buf, max, len);
      case SQL_SERVER_NAME: return CopyInfoString(dbc, dbc->server, buf, max, len);
      case SQL_DATABASE_NAME: return CopyInfoString(dbc, dbc->database, buf, max, len);
      case SQL_DBMS_VER:
        // The version comes from the open database's build number, so before a connection the
        // answer is an empty string.
        return CopyInfoString(dbc, dbc->connected ? IsamDbmsVersion(dbc->notesDb) : "", buf, max, len);
      case SQL_DATA_SOURCE_READ_ONLY: return CopyInfoString(dbc, IsReadOnlyDatabase(dbc) ? "Y" : "N", buf, max, len);
      case SQL_USER_NAME: return CopyInfoString(dbc, IsamGetUserName(), buf, max, len);
      default: break;
    }
    auto it = InfoTable().find(type);
    if (it == InfoTable().end() || it->second.kind == Kind::Refuse) return Fail(dbc->errors, 61658);
    switch (it->second.kind) {
      case Kind::U16: return putU16(it->second.number);
      case Kind::U32: return putU32(it->second.number);
      // Only Text can arrive here, since Refuse has already returned; the text pointer is
      // therefore not null.
      default: return CopyInfoString(dbc, it->second.text, buf, max, len);
    }
  });
}

// Fills the statement with a ready-made result set, one row for each matching entry of kTypes, and
// leaves its cursor open before the first row.
SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT hstmt, SQLSMALLINT sqlType) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidStmt(hstmt)) return SQL_INVALID_HANDLE;
    auto* s = static_cast<StmtRecord*>(hstmt);
    s->errors.Reset();
    // A code in these ranges that has no entry in kTypes, such as -7, is not an error: it gives an
    // open result with no rows.
    bool known = sqlType == SQL_ALL_TYPES || (sqlType >= -7 && sqlType <= -1) || (sqlType >= 1 && sqlType <= 12);
    if (!known) return Fail(s->errors, 61636);
    // Must come before ResultFree, so that a refused call leaves the open result as it was.
    if (s->cursorOpen) return Fail(s->errors, 61608);
    ResultFree(s);
    // The order of these thirteen columns must match the order of the cells pushed for each row
    // below.
    s->columns = {Col("TYPE_NAME", SQL_VARCHAR, false),      Col("DATA_TYPE", SQL_SMALLINT, false),
                  Col("PRECISION", SQL_INTEGER, false),      Col("LITERAL_PREFIX", SQL_VARCHAR, true),
                  Col("LITERAL_SUFFIX", SQL_VARCHAR, true),  Col("CREATE_PARAMS", SQL_VARCHAR, true),
                  Col("NULLABLE", SQL_SMALLINT, false),      Col("CASE_SENSITIVE", SQL_SMALLINT, false),
                  Col("SEARCHABLE", SQL_SMALLINT, false),    Col("UNSIGNED_ATTRIBUTE", SQL_SMALLINT, true),
                  Col("MONEY", SQL_SMALLINT, false),         Col("AUTO_INCREMENT", SQL_SMALLINT, true),
                  Col("LOCAL_TYPE_NAME", SQL_VARCHAR, true)};
    const DsnLimits& l = s->dbc->limits;
    for (const TypeRow& t : kTypes) {
      if (sqlType != SQL_ALL_TYPES && t.type != sqlType) continue;
      // The negative marks are replaced by this connection's limits: CHAR and VARCHAR (-1) report
      // maxVarcharLen, LONG VARCHAR (-2) reports maxLongVarcharLen, and DATE keeps its own 10.
      int precision = t.precision == -1 ? l.maxVarcharLen : t.precision == -2 ? l.maxLongVarcharLen : t.precision;
      s->rows.push_back({Cell::Text(t.name), Cell::Int(t.type), Cell::Int(precision),
                         t.quoted ? Cell::Text("'") : Cell::Null(), t.quoted ? Cell::Text("'") : Cell::Null(),
                         t.params ? Cell::Text(t.params) : Cell::Null(), Cell::Int(1), Cell::Int(t.caseSensitive),
                         Cell::Int(t.searchable), t.unsignedAttr < 0 ? Cell::Null() : Cell::Int(t.unsignedAttr),
                         Cell::Int(0), Cell::Null(), Cell::Text(t.local)});
    }
    s->catalogResult = true;
    s->cursorOpen = true;
    // -1 stands before the first row, row 0. With cursorOpen set, another SQLGetTypeInfo on this
    // statement fails with 61608 until the cursor is closed.
    s->currentRow = -1;
    return SQL_SUCCESS;
  });
}

// Stores nothing. Success means that the connection already behaves as asked; 61658 refuses a
// known option or value, 61638 a value that is not valid for the option, and 61644 an unknown
// option.
SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC hdbc, SQLUSMALLINT option, SQLULEN value) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidDbc(hdbc)) return SQL_INVALID_HANDLE;
    auto* dbc = static_cast<DbcRecord*>(hdbc);
    dbc->errors.Reset();
    switch (option) {
      case SQL_ACCESS_MODE:
        if (value != SQL_MODE_READ_ONLY && value != SQL_MODE_READ_WRITE) return Fail(dbc->errors, 61638);
        // The mode can't be switched, only confirmed: asking for read-only on a writable database
        // is refused, and so is read-write on a read-only one.
        if ((value == SQL_MODE_READ_ONLY) != IsReadOnlyDatabase(dbc)) return Fail(dbc->errors, 61658);
        return SQL_SUCCESS;
      case SQL_AUTOCOMMIT:
        if (value == 1) return SQL_SUCCESS;
        return Fail(dbc->errors, value == 0 ? 61658 : 61638);
      case SQL_TXN_ISOLATION:
        // Every level is refused; only the message differs. The single bits 1 to 16 are real
        // levels and give 61658, while a value such as 3 gives 61638.
        return Fail(dbc->errors, value == 1 || value == 2 || value == 4 || value == 8 || value == 16 ? 61658 : 61638);
      case SQL_MAX_ROWS:
        // Refused unless it keeps every row: the engine has no row limit.
        return value == 0 ? SQL_SUCCESS : Fail(dbc->errors, 61658);
      case SQL_QUERY_TIMEOUT:
      case SQL_NOSCAN:
      case SQL_MAX_LENGTH:
      case SQL_ASYNC_ENABLE:
      case SQL_BIND_TYPE:
      case SQL_LOGIN_TIMEOUT:
      case SQL_TRANSLATE_DLL:
      case SQL_TRANSLATE_OPTION: return Fail(dbc->errors, 61658);
      default: return Fail(dbc->errors, 61644);
    }
  });
}

SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC hdbc, SQLUSMALLINT option, SQLPOINTER value) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidDbc(hdbc)) return SQL_INVALID_HANDLE;
    auto* dbc = static_cast<DbcRecord*>(hdbc);
    dbc->errors.Reset();
    // With nowhere to put the answer the call succeeds, and even an unknown option is not
    // reported.
    if (!value) return SQL_SUCCESS;
    auto put = [&](SQLUINTEGER v) {
      *static_cast<SQLUINTEGER*>(value) = v;
      return SQL_SUCCESS;
    };
    switch (option) {
      case SQL_CONCURRENCY: return put(2);
      // 1 is SQL_MODE_READ_ONLY and 0 is SQL_MODE_READ_WRITE, the same test that
      // SQLSetConnectOption compares with.
      case SQL_ACCESS_MODE: return put(IsReadOnlyDatabase(dbc) ? 1 : 0);
      case SQL_AUTOCOMMIT: return put(1);
      case SQL_TRANSLATE_OPTION:
      case SQL_TXN_ISOLATION: return put(0);
      // The answer is an empty string, so one byte is written instead of a 32-bit number.
      case SQL_TRANSLATE_DLL: static_cast<char*>(value)[0] = 0; return SQL_SUCCESS;
      case SQL_LOGIN_TIMEOUT:
      case SQL_CURRENT_QUALIFIER: return Fail(dbc->errors, 61658);
      default: return Fail(dbc->errors, 61644);
    }
  });
}

SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT option, SQLULEN value) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidStmt(hstmt)) return SQL_INVALID_HANDLE;
    auto* s = static_cast<StmtRecord*>(hstmt);
    s->errors.Reset();
    switch (option) {
      case 1001:
      case 1002: {
        // Options 1001 and 1002 share options[0] as bits 1 and 2. Only the value 1 sets a bit and
        // any other clears it, leaving its neighbour alone: with both set (3), giving 1001 the
        // value 0 leaves 2.
        uint32_t bit = option == 1001 ? 1 : 2;
        s->options[0] = value == 1 ? (s->options[0] | bit) : (s->options[0] & ~bit);
        return SQL_SUCCESS;
      }
      case 1003: s->options[1] = uint32_t(value); return SQL_SUCCESS;
      // Only the low 16 bits are kept, so 65537 is stored as 1.
      case 1004: s->options[2] = uint16_t(value); return SQL_SUCCESS;
      default: break;
    }
    // A standard option is taken only with the value that changes nothing.
    auto it = StmtDefaults().find(option);
    // Nothing is stored on success. An unlisted option and a listed one with another value both
    // end in 61658.
    if (it != StmtDefaults().end() && it->second == value) return SQL_SUCCESS;
    return Fail(s->errors, 61658);
  });
}

SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT option, SQLPOINTER value) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidStmt(hstmt)) return SQL_INVALID_HANDLE;
    auto* s = static_cast<StmtRecord*>(hstmt);
    s->errors.Reset();
    if (!value) return SQL_SUCCESS;
    SQLUINTEGER v = 0;
    switch (option) {
      // Reads back the bits and words that SQLSetStmtOption stores, giving 0 or 1 for the two
      // flags.
      case 1001: v = s->options[0] & 1 ? 1 : 0; break;
      case 1002: v = s->options[0] & 2 ? 1 : 0; break;
      case 1003: v = s->options[1]; break;
      case 1004: v = s->options[2]; break;
      default: {
        auto it = StmtDefaults().find(option);
        if (it == StmtDefaults().end()) return Fail(s->errors, 61658);
        v = SQLUINTEGER(it->second);
      }
    }
    *static_cast<SQLUINTEGER*>(value) = v;
    return SQL_SUCCESS;
  });
}

SQLRETURN SQL_API SQLTransact(SQLHENV henv, SQLHDBC hdbc, SQLUSMALLINT type) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    ErrorList* list = nullptr;
    // A valid connection handle takes precedence, and the environment is used only without one.
    // The handle decides just where messages go, as no work is done on either.
    if (ValidDbc(hdbc)) list = &static_cast<DbcRecord*>(hdbc)->errors;
    else if (ValidEnv(henv)) list = &static_cast<EnvRecord*>(henv)->errors;
    if (!list) return SQL_INVALID_HANDLE;
    list->Reset();
    if (type == SQL_COMMIT) return SQL_SUCCESS;
    // Rollback is a known request that can't be met, hence 61658; any other type is invalid and
    // gives 61640.
    return Fail(*list, type == SQL_ROLLBACK ? 61658 : 61640);
  });
}

// The parameter markers of the prepared statement (0 when none is prepared).
SQLRETURN SQL_API SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT* count) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidStmt(hstmt)) return SQL_INVALID_HANDLE;
    auto* s = static_cast<StmtRecord*>(hstmt);
    s->errors.Reset();
    // A null count is allowed and simply gets no answer.
    if (count) *count = SQLSMALLINT(s->paramMarkers);
    return SQL_SUCCESS;
  });
}

}  // extern "C"
