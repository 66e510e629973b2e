// Updates of several rows in one statement. PostgreSQL's driver sends a
// parameter array as one text of as many statements, which the server then
// parses and plans one by one: most of an update's cost. Instead the
// queued updates go as one prepared statement joined to a list of rows of
// values, every value still a bound parameter:
//   UPDATE t AS tq_t SET "a" = tq_v.tq_c1, ...
//   FROM (VALUES (CAST(? AS int4), ..., 1), (..., 2), ...) AS tq_v(tq_c1, ..., tq_n)
//   WHERE tq_t."key" = tq_v.tq_cK RETURNING tq_v.tq_n
// Each value is cast to its column's own type, so that the assignment and
// the key's comparison mean what they mean in the update of one row. The
// numbers returned tell which rows each update found: the statement is
// clean only when each of its rows updated exactly one row. Otherwise (and
// on any error or warning) the array is rolled back and its rows written
// alone, as when its parameter arrays fail. The statements have a power of
// two rows, from 16 up, and rows of no value (whose key finds no row) fill
// the rest: the arrays of one pass, whatever their sizes, then share a
// statement or two that the server plans once.
#include <algorithm>
#include <bit>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/odbc/odbcaccessdef.h"
#include "drivers/odbc/odbcerror.h"
#include "drivers/odbc/odbcsqltext.h"
#include "drivers/odbc/odbctable.h"
#include "foundation/dilcore/tqfield.h"

namespace {

// Rows of one statement at most, as for inserts of several rows: the
// parsing and the round trips become a small part of the updates.
constexpr unsigned kMaxRowsPerUpdate = 512;
// PostgreSQL takes up to 65,535 parameters; its driver half as many.
constexpr unsigned kMarkerLimit = 32767;
// Rows of the smallest statement.
constexpr unsigned kMinRowsPerUpdate = 16;

// Column types, as PostgreSQL's driver names them, whose name alone (no
// length, precision or schema) casts a value to the column's own kind:
// assigning the cast value to the column then applies the column's own
// length, precision or padding as the update of one row does. "char" (one
// byte) is not among them: the cast would cut the value.
bool CastsByName(std::string_view type) {
  static constexpr std::string_view kTypes[] = {
      "int2",  "int4",        "int8",    "numeric", "float4", "float8", "bool", "varchar", "bpchar",
      "text",  "date",        "time",    "timetz",  "timestamp", "timestamptz", "bytea", "uuid", "interval"};
  return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

}  // namespace

unsigned CTQAccessDefODBC::MultiRowUpdateLimit() {
  if (Capabilities().dbmsName.find("POSTGRES") == std::string::npos || m_arrayParameters.empty()) return 0;
  const std::size_t keys = KeyFields(TQ_INOUT_OUT).size();
  const std::size_t params = m_arrayParameters.size();
  if (keys == 0 || keys >= params) return 0;
  for (std::size_t k = 0; k < params; ++k)
    if (m_arrayParameters[k].number != k + 1 || !CastsByName(ParameterColumnType(m_arrayParameters[k]))) return 0;
  const unsigned rows = std::bit_floor(std::min<unsigned>(kMaxRowsPerUpdate, static_cast<unsigned>(kMarkerLimit / params)));
  return rows >= 2 ? rows : 0;
}

std::string CTQAccessDefODBC::ParameterColumnType(const ArrayParameter& p) {
  CTQField* f = GetFieldFromFields(p.fieldIndex);
  CTQField* column = nullptr;
  if (!f || m_tableODBC->GetField(f->GetName().c_str(), column) != TQ_SUCCESS || !column) return "";
  return column->Info().nativeTypeName;
}

unsigned CTQAccessDefODBC::MultiRowUpdateSize(unsigned rows) const {
  return std::min(m_multiRowLimit, std::bit_ceil(std::max(rows, kMinRowsPerUpdate)));
}

std::vector<std::pair<unsigned, unsigned>> CTQAccessDefODBC::MultiRowUpdateChunks(unsigned rows) const {
  std::vector<std::pair<unsigned, unsigned>> chunks;
  for (unsigned first = 0; m_multiRowLimit >= 2 && first < rows;) {
    const unsigned count = std::min(rows - first, m_multiRowLimit);
    chunks.emplace_back(count, MultiRowUpdateSize(count));
    first += count;
  }
  return chunks;
}

std::string CTQAccessDefODBC::MultiRowUpdateText(unsigned rows) {
  const std::string q = QuoteChar();
  const std::size_t params = m_arrayParameters.size();
  const std::size_t keys = KeyFields(TQ_INOUT_OUT).size();
  const std::size_t assigned = params - keys;
  std::vector<std::string> names, casts;
  // Every parameter's field and column were found by MultiRowUpdateLimit.
  for (const ArrayParameter& p : m_arrayParameters) {
    names.push_back(ColumnReference(GetFieldFromFields(p.fieldIndex)->GetName(), q));
    casts.push_back("CAST(? AS " + ParameterColumnType(p) + ")");
  }
  auto valueColumn = [](std::size_t k) { return "tq_v.tq_c" + std::to_string(k + 1); };
  std::string text = "UPDATE " + TableReference(m_tableODBC->GetTableName(), q) + " AS tq_t SET ";
  for (std::size_t k = 0; k < assigned; ++k) text += (k ? "," : "") + names[k] + " = " + valueColumn(k);
  text += " FROM (VALUES ";
  for (unsigned r = 0; r < rows; ++r) {
    text += r ? ",(" : "(";
    for (std::size_t k = 0; k < params; ++k) text += casts[k] + ",";
    text += std::to_string(r + 1) + ")";
  }
  text += ") AS tq_v(";
  for (std::size_t k = 0; k < params; ++k) text += "tq_c" + std::to_string(k + 1) + ",";
  text += "tq_n) WHERE ";
  for (std::size_t k = assigned; k < params; ++k)
    text += (k > assigned ? " AND tq_t." : "tq_t.") + names[k] + " = " + valueColumn(k);
  return text + " RETURNING tq_v.tq_n";
}

bool CTQAccessDefODBC::WriteMultiRowUpdate(SQLHSTMT stmt, const RowQueue& q, unsigned first, unsigned rows,
                                           unsigned size, ArrayColumns& columns) {
  if (!BindMultiRow(stmt, q, first, rows, columns)) return false;
  const std::size_t params = m_arrayParameters.size();
  for (unsigned r = rows; r < size; ++r) {
    for (std::size_t k = 0; k < params; ++k) {
      const ArrayParameter& p = m_arrayParameters[k];
      const auto number = static_cast<SQLUSMALLINT>(r * params + p.number);
      if (!OdbcOk(SQLBindParameter(stmt, number, SQL_PARAM_INPUT, p.cType, p.sqlType, ArrayColumnSize(k, columns),
                                   p.digits, columns.buffers[k].data(), 0, &m_noValue)))
        return false;
    }
  }
  bool clean = SQLExecute(stmt) == SQL_SUCCESS;
  // Each row's number once: a number missing is a key that found no row,
  // a number twice a key that stands for several rows.
  std::vector<char> found(rows, 0);
  unsigned updated = 0;
  SQLINTEGER number = 0;
  SQLLEN indicator = 0;
  clean = clean && OdbcOk(SQLBindCol(stmt, 1, SQL_C_SLONG, &number, 0, &indicator));
  SQLRETURN fetched = SQL_NO_DATA;
  while (clean && (fetched = SQLFetch(stmt)) == SQL_SUCCESS) {
    clean = indicator != SQL_NULL_DATA && number >= 1 && static_cast<unsigned>(number) <= rows &&
            !found[static_cast<unsigned>(number) - 1];
    if (clean) found[static_cast<unsigned>(number) - 1] = 1;
    ++updated;
  }
  clean = clean && fetched == SQL_NO_DATA && updated == rows;
  SQLFreeStmt(stmt, SQL_CLOSE);
  SQLFreeStmt(stmt, SQL_UNBIND);
  return clean;
}
