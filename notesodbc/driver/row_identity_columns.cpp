// SQLSpecialColumns: the columns that identify a row (the note id) and the
// column that changes whenever a row is updated (the modification time), both
// internal fields that every relation has.
#include <algorithm>
#include <cstring>

#include "notesodbc/driver/driver.h"

namespace tqnsql {

namespace {

ResultColumn Col(const char* name, int16_t type) {
  ResultColumn c;
  c.name = name;
  c.tableName = "SPECIAL COL";
  c.sqlType = type;
  if (type == SQL_VARCHAR) c.typeName = "VARCHAR", c.length = c.precision = c.displaySize = 32;
  else if (type == SQL_SMALLINT) c.typeName = "SMALLINT", c.length = 2, c.precision = 5, c.displaySize = 6;
  else c.typeName = "INTEGER", c.length = 4, c.precision = 10, c.displaySize = 11;
  c.nullable = false;
  // DATA_TYPE holds the negative ODBC types too (LONG VARCHAR is -1): as an
  // unsigned column a client reads it through an unsigned C type and fails.
  c.isUnsigned = type != SQL_VARCHAR && std::strcmp(name, "DATA_TYPE") != 0;
  return c;
}

// The row of one internal field; false for a type no row can describe.
bool SpecialRow(const SysIntField& f, std::vector<Cell>* row) {
  const char* typeName = nullptr;
  int32_t precision = f.len, length = f.len;
  switch (f.type) {
    case SQL_CHAR:
    case SQL_VARCHAR: typeName = "VARCHAR"; break;
    case SQL_LONGVARCHAR: typeName = "LONG VARCHAR"; break;
    case SQL_FLOAT: typeName = "FLOAT", precision = 15; break;
    case SQL_DOUBLE: typeName = "DOUBLE PRECISION", precision = 15; break;
    case SQL_TIMESTAMP: typeName = "TIMESTAMP", precision = 19, length = 16; break;
    default: return false;
  }
  *row = {Cell::Int(SQL_SCOPE_CURROW), Cell::Text(f.name), Cell::Int(f.type), Cell::Text(typeName),
          Cell::Int(precision), Cell::Int(length), Cell::Null()};
  return true;
}

SQLRETURN Fail(StmtRecord* s, unsigned id) {
  PostTo(s->errors, 1, id);
  return SQL_ERROR;
}

}  // namespace

}  // namespace tqnsql

using namespace tqnsql;

extern "C" {

SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT hstmt, SQLUSMALLINT colType, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                    SQLSMALLINT, SQLCHAR* table, SQLSMALLINT tableLen, SQLUSMALLINT scope,
                                    SQLUSMALLINT nullable) {
  return Entry(nullptr, [&]() -> SQLRETURN {
    if (!ValidStmt(hstmt)) return SQL_INVALID_HANDLE;
    auto* s = static_cast<StmtRecord*>(hstmt);
    s->errors.Reset();
    if (colType != SQL_BEST_ROWID && colType != SQL_ROWVER) return Fail(s, 61649);
    if (scope > 2) return Fail(s, 61650);
    if (nullable > 1) return Fail(s, 61651);
    if (tableLen < 0 && tableLen != SQL_NTS) return Fail(s, 61642);
    if (s->cursorOpen) return Fail(s, 61608);
    DbcRecord* dbc = s->dbc;
    dbc->currentStmt = s;
    ResultFree(s);
    s->columns = {Col("SCOPE", SQL_SMALLINT),     Col("COLUMN NAME", SQL_VARCHAR), Col("DATA TYPE", SQL_SMALLINT),
                  Col("TYPE NAME", SQL_VARCHAR),  Col("PRECISION", SQL_INTEGER),   Col("LENGTH", SQL_INTEGER),
                  Col("SCALE", SQL_SMALLINT)};
    s->bindings.resize(std::max(s->bindings.size(), s->columns.size()));
    s->catalogResult = true;
    s->cursorOpen = true;
    s->currentRow = -1;
    if (!table || tableLen == 0) return SQL_SUCCESS;
    size_t len = tableLen == SQL_NTS ? strnlen(reinterpret_cast<const char*>(table), 65) : size_t(tableLen);
    if (len == 0 || len > 64) return SQL_SUCCESS;
    std::string name(reinterpret_cast<const char*>(table), len);
    const Catalog& cat = dbc->catalog;
    int rel = -1;
    for (size_t i = 0; i < cat.relations.size() && rel < 0; ++i)
      if (cat.relations[i].live() && cat.relations[i].name == name) rel = int(i);
    if (rel < 0) return SQL_SUCCESS;
    // The best row id is the note id; the version column is the modification
    // time, which Notes sets on every update of a document.
    const char* wanted = colType == SQL_BEST_ROWID ? "NoteID" : "$Modified";
    for (const SysIntField& f : cat.intFields) {
      if (f.name != wanted) continue;
      std::vector<Cell> row;
      if (!SpecialRow(f, &row)) {
        ResultFree(s);
        return Fail(s, 61636);
      }
      s->rows.push_back(std::move(row));
      break;
    }
    return SQL_SUCCESS;
  });
}

}  // extern "C"
