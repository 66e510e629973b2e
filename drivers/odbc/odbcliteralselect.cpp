// Selects on SQLite read as they are fetched. SQLite's driver steps through
// a result row by row only for a statement without parameters; one with
// parameters is read whole when it runs, which for the selection of an
// incremental pass is every row past its watermark, however many. Such a
// select runs with its parameters' values written into its text instead,
// each written as SQLite itself writes the value bound as a literal (its
// quote function, on the same binding), so the statement means exactly
// what it means with the values bound and no value can change what it does.
// A select whose values cannot be written so, or whose rows are written
// through it while it is read, runs with them bound.
#include <cstring>

#include "drivers/odbc/odbcaccessdef.h"
#include "drivers/odbc/odbcdatabase.h"
#include "drivers/odbc/odbcerror.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqfield.h"

namespace {

// The offsets of the parameter markers of a statement: the question marks
// outside literals, quoted names and comments.
std::vector<std::size_t> MarkerOffsets(const std::string& sql) {
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    // To the closing character; one written twice (but a bracket) stands for itself.
    auto skipTo = [&](char close) {
      for (++i; i < sql.size(); ++i) {
        if (sql[i] != close) continue;
        if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
          ++i;
          continue;
        }
        return;
      }
    };
    if (c == '\'' || c == '"' || c == '`') {
      skipTo(c);
    } else if (c == '[') {
      skipTo(']');
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      i = sql.find('\n', i);
      if (i == std::string::npos) break;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      i = sql.find("*/", i + 2);
      if (i == std::string::npos) break;
      ++i;
    } else if (c == '?') {
      at.push_back(i);
    }
  }
  return at;
}

}  // namespace

bool CTQAccessDefODBC::StreamsWithLiterals() const {
  // A select whose rows are updated or deleted through it while it is read
  // keeps its whole result from before those writes.
  return m_access == TQ_ACCESS_SELECT && GetRowLimit() == 0 && GetSearchFieldSize() > 0 && !m_hUpdate && !m_hDelete &&
         Capabilities().dbmsName.find("SQLITE") != std::string::npos;
}

std::optional<std::string> CTQAccessDefODBC::TextWithLiterals() {
  const std::string& sql = GetSQL();
  const std::vector<std::size_t> markers = MarkerOffsets(sql);
  const auto count = static_cast<std::size_t>(GetSearchFieldSize());
  if (markers.size() != count) return std::nullopt;
  // A text or binary value holding a zero byte is bound: SQLite's literal
  // of it would end there.
  for (std::size_t k = 0; k < count; ++k) {
    const CTQField* f = GetFieldFromSearchFields(static_cast<int>(k));
    if (!f) return std::nullopt;
    const tagTQFieldInfo& info = f->Info();
    if ((info.cType != SQL_C_CHAR && info.cType != SQL_C_BINARY) || !info.value || !info.indicator ||
        *info.indicator < 0)
      continue;
    if (std::memchr(info.value, 0, static_cast<std::size_t>(*info.indicator))) return std::nullopt;
  }
  CTQDatabaseODBC* db = GetODBCDatabase();
  if (!db) return std::nullopt;
  if (!m_hQuote) {
    std::string probe = "SELECT ";
    for (std::size_t k = 0; k < count; ++k) probe += k ? ",quote(?)" : "quote(?)";
    if (SQLAllocStmt(db->Gethdbc(), &m_hQuote) != SQL_SUCCESS) {
      m_hQuote = SQL_NULL_HSTMT;
      return std::nullopt;
    }
    if (!OdbcOk(SQLPrepare(m_hQuote, (SQLCHAR*)probe.c_str(), SQL_NTS))) {
      SQLFreeStmt(m_hQuote, SQL_DROP);
      m_hQuote = SQL_NULL_HSTMT;
      return std::nullopt;
    }
  }
  // The values as they are now in the search fields, bound as the select binds them.
  std::vector<std::string> literals;
  bool read = BindSearchParameters(m_hQuote, 1) == TQ_SUCCESS && OdbcOk(SQLExecute(m_hQuote)) &&
              OdbcOk(SQLFetch(m_hQuote));
  for (std::size_t k = 0; read && k < count; ++k) {
    // A literal always has text, and no zero byte.
    TQOdbcLongValue literal;
    read = ReadWholeValue(m_hQuote, static_cast<SQLUSMALLINT>(k + 1), SQL_C_CHAR, 0, literal) == SQL_SUCCESS &&
           !literal.null && !literal.value.empty() && literal.value.find('\0') == std::string::npos;
    literals.push_back(std::move(literal.value));
  }
  SQLFreeStmt(m_hQuote, SQL_CLOSE);
  if (!read) return std::nullopt;
  std::string out;
  std::size_t from = 0;
  for (std::size_t k = 0; k < count; ++k) {
    out.append(sql, from, markers[k] - from);
    out += literals[k];
    from = markers[k] + 1;
  }
  out.append(sql, from, std::string::npos);
  return out;
}

SQLRETURN CTQAccessDefODBC::ExecuteSelect() {
  std::optional<std::string> text = StreamsWithLiterals() ? TextWithLiterals() : std::nullopt;
  if (text) {
    // The columns stay bound to the statement through its new text.
    if (OdbcOk(SQLPrepare(m_hstmt, (SQLCHAR*)text->c_str(), SQL_NTS))) {
      m_literalText = true;
      return SQLExecute(m_hstmt);
    }
  }
  if (m_literalText) {
    // Back to the statement with its parameters.
    m_literalText = false;
    if (!OdbcOk(SQLPrepare(m_hstmt, (SQLCHAR*)GetSQL().c_str(), SQL_NTS)) ||
        BindSearchParameters(m_hstmt, 1) != TQ_SUCCESS)
      return SQL_ERROR;
  }
  return ReadingWhole([&] { return SQLExecute(m_hstmt); });
}
