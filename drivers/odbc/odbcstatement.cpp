// Statement texts of the ODBC access definition: insert, select, update,
// delete, stored-procedure call, the cursor statements of a select, the
// read-back of incremental columns, and the condition written from the
// parse tree.
#include <charconv>
#include <cstdio>
#include <optional>

#include "drivers/odbc/odbcaccessdef.h"
#include "drivers/odbc/odbcdatabase.h"
#include "drivers/odbc/odbcerror.h"
#include "drivers/odbc/odbcsqltext.h"
#include "drivers/odbc/odbctable.h"
#include "foundation/ctqparser/tqnode.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqfield.h"
#include "foundation/tqserverutil/tqvalue.h"

namespace {

// Data sources whose select takes a trailing LIMIT clause.
bool KnowsLimitClause(const tagDBPropertyDef& caps) {
  // The search is case-sensitive and finds the name anywhere in dbmsName, so a longer product name
  // that contains one of these also counts.
  for (const char* name : {"SQLITE", "POSTGRES", "MYSQL", "MARIADB"})
    if (caps.dbmsName.find(name) != std::string::npos) return true;
  return false;
}

constexpr const char* kWhere = " WHERE ";
constexpr const char* kAndJoin = " AND  ";  // " AND " followed by " "

// Writes one "column = ?" term per field in list order, so the values have to be bound in that
// same order. An empty list gives an empty text, which leaves it to the caller to drop the WHERE.
std::string JoinTerms(const std::vector<CTQField*>& fields, const std::string& quote) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out += kAndJoin;
    out += ColumnReference(fields[i]->GetName(), quote) + " = ?";
  }
  return out;
}

// Wants exactly count digits: with 4, "2024" builds 2, 20, 202, 2024. On failure the position may
// already have moved, which does no harm as the caller gives up on the whole literal.
bool TakeDigits(const std::string& s, std::size_t& at, int count, int& value) {
  value = 0;
  for (int i = 0; i < count; ++i, ++at) {
    if (at >= s.size() || s[at] < '0' || s[at] > '9') return false;
    value = value * 10 + (s[at] - '0');
  }
  return true;
}

// Moves the position only on a match.
bool TakeChar(const std::string& s, std::size_t& at, char c) {
  if (at >= s.size() || s[at] != c) return false;
  ++at;
  return true;
}

void SkipBlanks(const std::string& s, std::size_t& at) {
  while (at < s.size() && s[at] == ' ') ++at;
}

}  // namespace

// A date-time literal goes into SQL only in the escape form, rewritten from
// the digits read, so nothing but digits and separators reaches the text.
std::optional<std::string> CanonicalDateTimeEscape(const std::string& text) {
  // The text is read once from left to right with one position. For example " {ts '2024-03-01
  // 10:05:00.5' }" comes out as "{ts '2024-03-01 10:05:00.5'}": extra blanks are dropped and the
  // digits kept.
  std::size_t at = 0;
  SkipBlanks(text, at);
  if (!TakeChar(text, at, '{')) return std::nullopt;
  SkipBlanks(text, at);
  std::string kind;
  while (at < text.size() && (text[at] == 'd' || text[at] == 't' || text[at] == 's')) kind += text[at++];
  // The loop above takes a run of the letters d, t and s in whatever order, so runs such as "dt"
  // or "tss" are turned away here.
  if (kind != "d" && kind != "t" && kind != "ts") return std::nullopt;
  SkipBlanks(text, at);
  if (!TakeChar(text, at, '\'')) return std::nullopt;
  SkipBlanks(text, at);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  std::string fraction;
  if (kind != "t") {
    // The || chain reads from left to right, so IsValidDate runs only once year, month and day
    // have all been read.
    if (!TakeDigits(text, at, 4, y) || !TakeChar(text, at, '-') || !TakeDigits(text, at, 2, mo) ||
        !TakeChar(text, at, '-') || !TakeDigits(text, at, 2, d) || !IsValidDate(y, mo, d)) {
      return std::nullopt;
    }
  }
  if (kind == "ts") {
    // At least one blank must part date and time; SkipBlanks then takes any further ones.
    if (at >= text.size() || text[at] != ' ') return std::nullopt;
    SkipBlanks(text, at);
  }
  if (kind != "d") {
    // Seconds up to 61 pass, which leaves room for leap seconds.
    if (!TakeDigits(text, at, 2, h) || !TakeChar(text, at, ':') || !TakeDigits(text, at, 2, mi) ||
        !TakeChar(text, at, ':') || !TakeDigits(text, at, 2, sec) || h > 23 || mi > 59 || sec > 61) {
      return std::nullopt;
    }
  }
  if (kind == "ts" && at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') fraction += text[at++];
    // The fraction holds 1 to 9 digits and is kept as text, not as a number, so that .050 keeps
    // its leading zero and its length.
    if (fraction.empty() || fraction.size() > 9) return std::nullopt;
  }
  SkipBlanks(text, at);
  if (!TakeChar(text, at, '\'')) return std::nullopt;
  SkipBlanks(text, at);
  if (!TakeChar(text, at, '}')) return std::nullopt;
  SkipBlanks(text, at);
  // Anything left after the closing brace makes the whole text invalid, so no further SQL can ride
  // along behind a good literal.
  if (at != text.size()) return std::nullopt;

  // The longest form, a timestamp with nine fraction digits, takes 36 characters and the
  // terminator.
  char buffer[64];
  if (kind == "d") {
    std::snprintf(buffer, sizeof buffer, "{d '%04d-%02d-%02d'}", y, mo, d);
  } else if (kind == "t") {
    std::snprintf(buffer, sizeof buffer, "{t '%02d:%02d:%02d'}", h, mi, sec);
  } else {
    std::snprintf(buffer, sizeof buffer, "{ts '%04d-%02d-%02d %02d:%02d:%02d%s%s'}", y, mo, d, h, mi, sec,
                  fraction.empty() ? "" : ".", fraction.c_str());
  }
  return std::string(buffer);
}

// Appends the column names of one role to text and their field indexes to positions, in the same
// order; callers bind by positions, so names and values stay in step. Mode 2 takes only fields
// with an incremental position. Returns the count, or TQ_FAILURE for a name that is neither a
// column of the table nor an expression.
TQLong CTQAccessDefODBC::AppendFieldNames(std::string& text, TQInOut role, int mode, std::vector<int>& positions) {
  const std::string q = QuoteChar();
  std::vector<int> longOnes;
  std::string tableName = m_tableODBC ? m_tableODBC->GetTableName() : "";
  auto append = [&](int index) {
    // The comma depends on positions and not on text, so positions must come in empty.
    if (!positions.empty()) text += ",";
    text += ColumnReference(GetFieldFromFields(index)->GetName(), q);
    positions.push_back(index);
  };
  for (int i = 0; i < GetFieldSize(); ++i) {
    CTQField* f = GetFieldFromFields(i);
    if (!f || f->Info().inOut != role) continue;
    if (mode == 2 && f->Info().incrPosition == 0) continue;
    // An expression is read but never written into the data source.
    if (role == TQ_INOUT_IN && IsExpressionName(f->GetName())) continue;
    CTQField* column = nullptr;
    // An expression is no column of the table, so failing to find it is an error only for plain
    // names.
    if (!m_tableODBC || m_tableODBC->GetField(f->GetName().c_str(), column) != TQ_SUCCESS) {
      if (IsExpressionName(f->GetName())) {
        append(i);
        continue;
      }
      SetDriverError(FormatOdbcMessage(TQ_MSG_COLUMN_NOT_FOUND, {f->GetName(), tableName}));
      return TQ_FAILURE;
    }
    // For reading, the field's own type counts too: a long column whose field is not read in
    // pieces is bound and keeps its place. For writing, the column alone decides.
    if (role == TQ_INOUT_OUT ? ReadInPieces(f->Info(), column->Info()) : IsLongColumnInfo(column->Info())) {
      // With fields A, B and C where B is long, the list becomes A,C,B and positions 0, 2, 1.
      longOnes.push_back(i);
      continue;
    }
    append(i);
  }
  // Long columns come after every bound column, so that their pieces can be
  // read with SQLGetData.
  for (int i : longOnes) append(i);
  return static_cast<TQLong>(positions.size());
}

// Returns the key fields in the order of the definition, not of their key positions. Condition
// texts and parameter bindings both take their order from here, which keeps each marker with its
// value.
std::vector<CTQField*> CTQAccessDefODBC::KeyFields(TQInOut role) {
  std::vector<CTQField*> keys;
  bool seen[32] = {false};
  for (int i = 0; i < GetFieldSize(); ++i) {
    CTQField* f = GetFieldFromFields(i);
    if (!f || f->Info().inOut != role || f->Info().keyPosition <= 0) continue;
    int slot = (f->Info().keyPosition - 1) % 32;
    // When two fields carry the same key position, the first one in the definition is used and the
    // later one left out.
    if (seen[slot]) continue;
    seen[slot] = true;
    keys.push_back(f);
  }
  return keys;
}

// Mode 3 writes the key condition that finds a cursor's current row, and only there does keyRole
// matter. Other modes join the parsed predicate and the native one, or fall back to the search
// fields when neither is given. An empty text with TQ_SUCCESS means no condition, and the caller
// then writes no WHERE.
TQLong CTQAccessDefODBC::ConstructSearchPredicate(std::string& text, int mode, TQInOut keyRole) {
  const std::string q = QuoteChar();
  text.clear();
  if (mode == 3) {
    text = JoinTerms(KeyFields(keyRole), q);
    return TQ_SUCCESS;
  }
  if (!GetPredicate().empty()) {
    // A tree that is already there is used again, so the predicate is not parsed anew for each
    // statement text.
    if (!GetExpressionTree()) {
      TQLong rc = BuildPredicateTree();
      if (rc != 0) {
        SetDriverError("Syntax error in the search condition: " + GetPredicateError());
        return rc;
      }
      if (!GetExpressionTree()) return TQ_FAILURE;
    }
    // The walk appends to m_walked and counts up m_walkIndex, so both start afresh; otherwise a
    // second statement would repeat the condition of the first.
    m_walked.clear();
    m_walkIndex = -1;
    TQLong rc = WalkPredicateTree(GetExpressionTree(), m_walked);
    // On failure the partly written condition stays in m_walked, and text is still empty.
    if (rc != TQ_SUCCESS) return rc;
    text = m_walked;
  }
  if (!GetNativePredicate().empty()) {
    if (!text.empty()) text += std::string(" ") + kAndJoin;
    // The parentheses keep an OR inside the native predicate from mixing with the AND before it: p
    // AND (a OR b), not p AND a OR b.
    text += "(" + GetNativePredicate() + ") ";
  }
  // The search fields count only when neither predicate is given; they are never added to one.
  if (GetPredicate().empty() && GetNativePredicate().empty()) {
    std::vector<CTQField*> fields;
    for (int i = 0; i < GetSearchFieldSize(); ++i) fields.push_back(GetFieldFromSearchFields(i));
    text = JoinTerms(fields, q);
  }
  return TQ_SUCCESS;
}

// Writes the tree back as infix text by recursion. Each operator gets its own parentheses, so the
// shape of the tree decides the grouping and not the data source's precedence: a = 1 AND b = 2
// becomes (("a" = 1 ) AND ("b" = 2 ) ). Pieces end with a blank so that neighbours never run
// together.
TQLong CTQAccessDefODBC::WalkPredicateTree(const CTQNode* node, std::string& out) {
  if (!node) return TQ_SUCCESS;
  const std::string q = QuoteChar();
  switch (node->GetNodeType()) {
    case TQNODE_OPERATOR: {
      if (node->GetOperatorString().empty()) {
        SetDriverError("The search condition holds an operator the data source cannot be given (code " +
                       std::to_string(node->GetOperator()) + ")");
        return TQ_FAILURE;
      }
      out += "(";
      if (!node->GetRight()) {
        // A unary sign or NOT stands before its operand.
        out += node->GetOperatorString() + " ";
        TQLong rc = WalkPredicateTree(node->GetLeft(), out);
        out += ") ";
        return rc;
      }
      TQLong rc = WalkPredicateTree(node->GetLeft(), out);
      if (rc != TQ_SUCCESS) return rc;
      out += node->GetOperatorString() + " ";
      rc = WalkPredicateTree(node->GetRight(), out);
      out += ") ";
      return rc;
    }
    case TQNODE_COLUMN:
      // The index starts at -1, so the first column met gets 0.
      ++m_walkIndex;
      // A column node is quoted even when its name looks like an expression, unlike in select
      // lists, where ColumnReference leaves such names bare.
      out += QuoteIdentifier(node->GetText(), q) + " ";
      return TQ_SUCCESS;
    case TQNODE_PARAMETER:
      // Markers come out in the left-to-right order of the condition, which the bound values have
      // to follow.
      out += "? ";
      return TQ_SUCCESS;
    case TQNODE_STRING: {
      // The null literal is written as the bare keyword; in quotes it would be a four-letter
      // string.
      if (node->IsNullLiteral()) {
        out += "NULL ";
        return TQ_SUCCESS;
      }
      out += "'";
      // Quotes inside the text are doubled, so O'Brien is written as 'O''Brien' and cannot end the
      // literal early.
      for (char c : node->GetText()) {
        out += c;
        if (c == '\'') out += '\'';
      }
      out += "' ";
      return TQ_SUCCESS;
    }
    case TQNODE_NUMBER: {
      char buffer[64];
      // std::to_chars gives the shortest digits that read back as the same double and ignores the
      // locale, so the decimal separator is a point everywhere.
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, node->GetDouble());
      out += std::string(buffer, ec == std::errc() ? end : buffer) + " ";
      return TQ_SUCCESS;
    }
    case TQNODE_INTEGER:
      out += std::to_string(node->GetLong()) + " ";
      return TQ_SUCCESS;
    case TQNODE_DATETIME: {
      std::optional<std::string> escape = CanonicalDateTimeEscape(node->GetText());
      if (!escape) {
        SetDriverError("Invalid date or time literal in the search condition");
        return TQ_FAILURE;
      }
      out += *escape + " ";
      return TQ_SUCCESS;
    }
    default:
      SetDriverError("The search condition holds a scalar function that the data source cannot be given");
      return TQ_FAILURE;
  }
}

// Sort positions serve as slot numbers, so the fields come out sorted without a sort: positions 2,
// 0 and 1 on three fields give the third field and then the first. Returns an empty text when
// nothing is sorted.
std::string CTQAccessDefODBC::ConstructOrderBy() {
  const std::string q = QuoteChar();
  std::vector<CTQField*> slots(GetFieldSize(), nullptr);
  for (int i = 0; i < GetFieldSize(); ++i) {
    CTQField* f = GetFieldFromFields(i);
    if (!f || f->Info().inOut != TQ_INOUT_OUT) continue;
    TQLong p = f->Info().sortPosition;
    // Positions outside 1 to the number of fields are ignored. If two fields share a position, the
    // later one takes the slot.
    if (p >= 1 && p <= GetFieldSize()) slots[p - 1] = f;
  }
  std::string out;
  for (CTQField* f : slots) {
    // Gaps between the positions are allowed; an empty slot is passed over.
    if (!f) continue;
    if (!out.empty()) out += ", ";
    out += ColumnReference(f->GetName(), q);
    // Any direction other than 2 writes nothing, which in SQL means ascending.
    if (f->Info().sortDirection == 2) out += " DESC  ";
  }
  return out;
}

// Writes the INSERT with one marker per column and binds the values from parameter 1 in the order
// of positions. CheckForReturnValues then gets the select ready that reads incremental columns
// back.
TQLong CTQAccessDefODBC::ProcessInsert() {
  const std::string q = QuoteChar();
  std::string names;
  std::vector<int> positions;
  TQLong n = AppendFieldNames(names, TQ_INOUT_IN, 1, positions);
  if (n < 0) return TQ_FAILURE;
  m_arrayParameters.clear();
  std::string sql = "INSERT INTO " + TableReference(m_tableODBC->GetTableName(), q) + "(" + names + ") " +
                    " VALUES " + "(";
  // Three columns give ?,?,? so that the markers match the names one to one.
  for (TQLong i = 0; i < n; ++i) sql += i ? ",?" : "?";
  sql += ") ";
  SetSQL(sql);
  m_copyTarget = TableReference(m_tableODBC->GetTableName(), q) + "(" + names + ")";
  // The check comes after SetSQL, so the text without columns can still be read from the
  // definition after the failure.
  if (n == 0) {
    SetDriverError("No columns specified for insert statement");
    return TQ_FAILURE;
  }
  TQLong rc = BindListParameters(m_hstmt, positions, 1);
  if (rc != TQ_SUCCESS) return rc;
  return CheckForReturnValues();
}

// Builds the select in steps that depend on each other: condition, sort order and column list
// first, then the bindings, then ORDER BY and the row limit. The complete text must be set before
// CheckUpdateOrDelete, which may append to what GetSQL returns.
TQLong CTQAccessDefODBC::ProcessSelect() {
  const std::string q = QuoteChar();
  std::string where;
  TQLong rc = ConstructSearchPredicate(where, 1);
  if (rc != TQ_SUCCESS) return rc;
  std::string order = ConstructOrderBy();
  std::string list;
  std::vector<int> positions;
  if (AppendFieldNames(list, TQ_INOUT_OUT, 1, positions) < 0) return TQ_FAILURE;
  if (positions.empty()) {
    SetDriverError(OdbcMessageText(TQ_MSG_NO_SELECT_COLUMNS));
    return TQ_FAILURE;
  }
  std::string sql = "SELECT " + list + " FROM " + TableReference(m_tableODBC->GetTableName(), q);
  if (!where.empty()) sql += std::string(" ") + kWhere + " " + where;
  // Maps each field to its 1-based result column, with 0 for a field not selected. Positions 0, 2,
  // 1 give field 0 column 1, field 2 column 2 and field 1 column 3.
  m_resultColumns.assign(GetFieldSize(), 0);
  for (std::size_t n = 0; n < positions.size(); ++n) m_resultColumns[positions[n]] = static_cast<SQLUSMALLINT>(n + 1);
  SetSQL(sql);
  if ((rc = BindColumns(m_hstmt, 1, positions)) != TQ_SUCCESS) return rc;
  // The search values start at parameter 1 because the select list adds no markers of its own.
  if ((rc = BindSearchParameters(m_hstmt, 1)) != TQ_SUCCESS) return rc;
  if (!order.empty()) sql += std::string(" ") + " ORDER BY " + order;
  // A limit of zero or less means no limit.
  if (GetRowLimit() > 0) {
    // A LIMIT clause, where the data source knows one, keeps the data
    // source from producing (and a prefetching driver from reading) more
    // rows; elsewhere the statement attribute bounds what the driver hands
    // out. Not both: SQLite's driver keeps counting the rows of the bound
    // against the next run of the statement, which then gives none.
    if (KnowsLimitClause(Capabilities())) sql += " LIMIT " + std::to_string(GetRowLimit());
    else SQLSetStmtAttr(m_hstmt, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(GetRowLimit())), 0);
  }
  SetSQL(sql);
  return CheckUpdateOrDelete();
}

// A select with both input and output fields is treated as a cursor that can be updated. This adds
// what the select itself needs for that, then writes and binds the cursor update and delete on
// statement handles of their own, since the select's handle is busy while its rows are read.
TQLong CTQAccessDefODBC::CheckUpdateOrDelete() {
  bool hasIn = false, hasOut = false;
  for (int i = 0; i < GetFieldSize(); ++i) {
    CTQField* f = GetFieldFromFields(i);
    if (!f) continue;
    hasIn |= f->Info().inOut == TQ_INOUT_IN;
    hasOut |= f->Info().inOut == TQ_INOUT_OUT;
  }
  // With fields of one role only, the select stays as it is and gets no cursor statements.
  if (!hasIn || !hasOut) return TQ_SUCCESS;
  const tagDBPropertyDef& caps = Capabilities();
  if (caps.positionedStatements == 1) {
    std::string names;
    std::vector<int> positions;
    // FOR UPDATE OF names the input columns, those the cursor update will write.
    if (AppendFieldNames(names, TQ_INOUT_IN, 1, positions) < 0) return TQ_FAILURE;
    SetSQL(GetSQL() + " " + " FOR UPDATE OF" + " " + names);
  } else if (caps.positionedUpdateForSelect == 1) {
    // Cursor type and concurrency have to be set before the statement runs; ODBC does not let them
    // change on an open cursor.
    SQLSetStmtAttr(m_hstmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0);
    SQLSetStmtAttr(m_hstmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_KEYSET_DRIVEN, 0);
  }
  // Without a positioned update a cursor statement finds its row by the key
  // columns; a select without one gets no cursor statements at all, rather
  // than ones that would touch every row.
  if (caps.positionedUpdateForSelect != 1 && KeyFields(TQ_INOUT_OUT).empty()) {
    m_cursorRowCondition = false;
    m_cursorError = "No key column to find the current row of table " + m_tableODBC->GetTableName() +
                    " for a cursor update or delete";
    return TQ_SUCCESS;
  }
  m_cursorRowCondition = true;
  CTQDatabaseODBC* db = GetODBCDatabase();
  // A failed allocation is set to the null handle, so the one test below covers both handles.
  if (SQLAllocStmt(db->Gethdbc(), &m_hUpdate) != SQL_SUCCESS) m_hUpdate = SQL_NULL_HSTMT;
  if (SQLAllocStmt(db->Gethdbc(), &m_hDelete) != SQL_SUCCESS) m_hDelete = SQL_NULL_HSTMT;
  if (!m_hUpdate || !m_hDelete) {
    SetDriverError(OdbcMessageText(TQ_MSG_NO_STATEMENT_HANDLE));
    return TQ_FAILURE;
  }
  // The delete is built only after the update succeeded, so rc keeps the first failure.
  TQLong rc = ProcessUpdate(m_hUpdate, true, m_cursorUpdate);
  if (rc == TQ_SUCCESS) rc = ProcessDelete(m_hDelete, true, m_cursorDelete);
  return rc;
}

// Writes and binds an UPDATE into the given statement and text. The plain form uses the
// definition's search condition. The cursor form aims at the current row, by CURRENT OF where the
// data source supports it and by the key columns otherwise.
TQLong CTQAccessDefODBC::ProcessUpdate(SQLHSTMT stmt, bool cursorForm, std::string& text) {
  const std::string q = QuoteChar();
  text = "UPDATE " + TableReference(m_tableODBC->GetTableName(), q) + " SET ";
  std::string names;
  std::vector<int> positions;
  if (AppendFieldNames(names, TQ_INOUT_IN, 1, positions) < 0) return TQ_FAILURE;
  if (positions.empty()) {
    SetDriverError("No columns specified for update statement");
    return TQ_FAILURE;
  }
  // Each assignment comes from its field, so a name holding a comma stays one name.
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (i) text += ",";
    text += ColumnReference(GetFieldFromFields(positions[i])->GetName(), q) + " = ?";
  }
  std::string condition;
  // The cursor form asks for output keys, as those fields hold the values of the fetched row. A
  // positioned update ignores the condition built here.
  TQLong rc = ConstructSearchPredicate(condition, cursorForm ? 3 : 1, TQ_INOUT_OUT);
  if (rc != TQ_SUCCESS) return rc;
  bool positioned = cursorForm && Capabilities().positionedUpdateForSelect == 1;
  if (!cursorForm) {
    if (!condition.empty()) text += std::string(" ") + kWhere + " " + condition;
  } else if (positioned) {
    text += std::string(" ") + kWhere + " " + " CURRENT OF " + " " + m_cursorName;
  } else {
    text += std::string(" ") + kWhere + " " + condition;
  }
  const auto count = static_cast<SQLUSMALLINT>(positions.size());
  // The markers of SET stand first in the text, so they take parameters 1 to count and the
  // condition goes on at count + 1: with two assignments, the first key is parameter 3.
  if ((rc = BindListParameters(stmt, positions, 1)) != TQ_SUCCESS) return rc;
  if (!cursorForm) {
    rc = BindSearchParameters(stmt, count + 1);
  } else if (!positioned) {
    // The same call to KeyFields wrote the condition, so values and markers agree in order and
    // number.
    std::vector<CTQField*> keys = KeyFields(TQ_INOUT_OUT);
    rc = BindParameters(stmt, keys, std::vector<int>(keys.size(), -1), count + 1);
  }
  if (rc != TQ_SUCCESS) return rc;
  return CheckForReturnValues();
}

// Same choice of condition as in ProcessUpdate, but without assignments the condition's values
// start at parameter 1.
TQLong CTQAccessDefODBC::ProcessDelete(SQLHSTMT stmt, bool cursorForm, std::string& text) {
  const std::string q = QuoteChar();
  text = "DELETE FROM " + TableReference(m_tableODBC->GetTableName(), q);
  bool positioned = cursorForm && Capabilities().positionedUpdateForSelect == 1;
  if (!cursorForm) {
    std::string condition;
    TQLong rc = ConstructSearchPredicate(condition, 1);
    if (rc != TQ_SUCCESS) return rc;
    if (!condition.empty()) text += std::string(" ") + kWhere + " " + condition;
    return BindSearchParameters(stmt, 1);
  }
  if (positioned) {
    // CURRENT OF names the cursor and takes no values, so nothing is bound.
    text += std::string(" ") + kWhere + " " + " CURRENT OF " + m_cursorName;
    return TQ_SUCCESS;
  }
  std::vector<CTQField*> keys = KeyFields(TQ_INOUT_OUT);
  // Without a key the WHERE would be left empty, so the call fails before a condition is written.
  if (keys.empty()) {
    SetDriverError("No key column to find the current row of table " + m_tableODBC->GetTableName() +
                   " for a cursor update or delete");
    return TQ_FAILURE;
  }
  text += std::string(" ") + kWhere + " " + JoinTerms(keys, q);
  return BindParameters(stmt, keys, std::vector<int>(keys.size(), -1), 1);
}

// Builds the cursor delete on its own and prepares it at once, unlike CheckUpdateOrDelete, which
// only writes and binds it.
TQLong CTQAccessDefODBC::ConstructCursorDelete() {
  CTQDatabaseODBC* db = GetODBCDatabase();
  if (!db || SQLAllocStmt(db->Gethdbc(), &m_hDelete) != SQL_SUCCESS) {
    m_hDelete = SQL_NULL_HSTMT;
    return TQ_FAILURE;
  }
  TQLong rc = ProcessDelete(m_hDelete, true, m_cursorDelete);
  if (rc != TQ_SUCCESS) return rc;
  // Success with information also counts as a failure here, and its text is recorded with the
  // statement.
  if (SQLPrepare(m_hDelete, (SQLCHAR*)m_cursorDelete.c_str(), SQL_NTS) != SQL_SUCCESS) {
    SetError(m_hDelete, m_cursorDelete);
    return TQ_FAILURE;
  }
  return TQ_SUCCESS;
}

// Writes and binds, but does not run, the select that reads incremental output columns back after
// an insert or update. The row is found by its key columns, so a definition that wants such
// columns must have a key.
TQLong CTQAccessDefODBC::CheckForReturnValues() {
  const std::string q = QuoteChar();
  std::string list;
  std::vector<int> positions;
  if (AppendFieldNames(list, TQ_INOUT_OUT, 2, positions) < 0) return TQ_FAILURE;
  if (positions.empty()) return TQ_SUCCESS;
  // After an insert the key values are those just written, held by the input fields; otherwise the
  // output fields hold the key of the row.
  TQInOut keyRole = m_access == TQ_ACCESS_INSERT ? TQ_INOUT_IN : TQ_INOUT_OUT;
  std::vector<CTQField*> keys = KeyFields(keyRole);
  if (keys.empty()) {
    SetDriverError("No key column to read back the incremental columns of table " + m_tableODBC->GetTableName());
    return TQ_FAILURE;
  }
  CTQDatabaseODBC* db = GetODBCDatabase();
  // The definition may be processed more than once, so the handle of the earlier run is dropped
  // before a new one takes its place.
  if (m_hReturn) SQLFreeStmt(m_hReturn, SQL_DROP);
  if (SQLAllocStmt(db->Gethdbc(), &m_hReturn) != SQL_SUCCESS) {
    m_hReturn = SQL_NULL_HSTMT;
    SetDriverError(OdbcMessageText(TQ_MSG_NO_STATEMENT_HANDLE));
    return TQ_FAILURE;
  }
  m_returnSelect = "SELECT " + list + " FROM " + TableReference(m_tableODBC->GetTableName(), q) + " " + kWhere +
                   " " + JoinTerms(keys, q);
  TQLong rc = BindColumns(m_hReturn, 2, positions);
  if (rc != TQ_SUCCESS) return rc;
  return BindParameters(m_hReturn, keys, std::vector<int>(keys.size(), -1), 1);
}

// Checks that the procedure exists, then pairs the fields with its catalog parameters in order and
// binds them, building "{call name(?,?)}" on the way. One statement handle serves the catalog
// queries and the bindings, so each catalog cursor is closed before the next use.
TQLong CTQAccessDefODBC::ProcessSP() {
  const std::string name = m_tableODBC ? m_tableODBC->GetTableName() : "";
  SQLRETURN rc = SQLProcedures(m_hstmt, nullptr, 0, nullptr, 0, (SQLCHAR*)name.c_str(), SQL_NTS);
  if (OdbcOk(rc)) rc = SQLFetch(m_hstmt);
  if (rc == SQL_NO_DATA) {
    SQLFreeStmt(m_hstmt, SQL_CLOSE);
    SetDriverError("Stored Procedure not found");
    return TQ_FAILURE;
  }
  SQLFreeStmt(m_hstmt, SQL_CLOSE);

  std::string sql = "{call " + name + "(";
  // An error of the look-up, other than finding no row, skips the loop and ends in the shared
  // failure exit below.
  bool failed = !OdbcOk(rc);
  for (int i = 0; !failed && i < GetFieldSize(); ++i) {
    CTQField* f = GetFieldFromFields(i);
    // The parameter list is opened with the first field and read one row per field, so a
    // definition without fields never asks for it.
    if (i == 0) {
      rc = SQLProcedureColumns(m_hstmt, nullptr, 0, nullptr, 0, (SQLCHAR*)name.c_str(), SQL_NTS, nullptr, 0);
      if (!OdbcOk(rc)) {
        failed = true;
        break;
      }
    }
    SQLINTEGER ordinal = 0, columnSize = 0;
    SQLSMALLINT columnType = 0, dataType = 0, digits = 0;
    SQLLEN ind = 0;
    for (;;) {
      rc = SQLFetch(m_hstmt);
      if (!OdbcOk(rc)) break;
      ordinal = 0;
      SQLGetData(m_hstmt, 18, SQL_C_LONG, &ordinal, 0, &ind);
      // Rows with ordinal 0 do not stand for a marker in the call and are passed over.
      if (ordinal != 0) break;
    }
    // When the procedure has fewer parameters than there are fields, the rest of the fields get no
    // marker: three fields and two parameters give {call p(?,?)}.
    if (rc == SQL_NO_DATA) break;
    if (!OdbcOk(rc)) {
      failed = true;
      break;
    }
    SQLGetData(m_hstmt, 5, SQL_C_SHORT, &columnType, 0, &ind);
    SQLGetData(m_hstmt, 6, SQL_C_SHORT, &dataType, 0, &ind);
    SQLGetData(m_hstmt, 8, SQL_C_LONG, &columnSize, 0, &ind);
    SQLGetData(m_hstmt, 10, SQL_C_SHORT, &digits, 0, &ind);
    // The indicator was last set by the read of the digits, so this tests that column alone.
    if (ind == SQL_NULL_DATA) digits = 0;
    SQLSMALLINT io = columnType;
    // With an unknown direction the value is bound both ways, so it is sent and can also be
    // returned.
    if (io == SQL_PARAM_TYPE_UNKNOWN) io = SQL_PARAM_INPUT_OUTPUT;
    if (io == SQL_RESULT_COL || io == SQL_RETURN_VALUE) io = SQL_PARAM_OUTPUT;
    tagTQFieldInfo& info = f->Info();
    // The field's own buffer and indicator are bound, not copies, so they must stay in place until
    // the call has run.
    rc = SQLBindParameter(m_hstmt, static_cast<SQLUSMALLINT>(i + 1), io, info.cType, dataType, columnSize, digits,
                          info.value, info.bufferLength, info.indicator);
    if (rc != SQL_SUCCESS) {
      failed = true;
      break;
    }
    sql += i ? ",?" : "?";
  }
  sql += ")}";
  SetSQL(sql);
  if (failed) {
    // The diagnostics are read before the statement is closed, because the next ODBC call on the
    // handle clears them.
    SetError(m_hstmt, sql);
    SQLFreeStmt(m_hstmt, SQL_CLOSE);
    SetDriverError(FormatOdbcMessage(TQ_MSG_PROCEDURE_ERROR, {name}));
    return TQ_FAILURE;
  }
  // SQL_CLOSE ends only the catalog cursor; the parameter bindings stay for the call.
  SQLFreeStmt(m_hstmt, SQL_CLOSE);
  return TQ_SUCCESS;
}
