// Insert arrays into PostgreSQL through COPY. The server spends less on a
// row that COPY brings than on one an INSERT does (COPY fills pages of rows
// at a time), and the ODBC driver offers no COPY: a libpq connection beside
// the ODBC one takes the arrays instead. It is used only where it can be
// shown to write what the driver's inserts would:
// - every entry of the data source (and its driver's section) maps to a
//   libpq parameter or touches only the driver (pgcopyconnect.cpp);
// - the ODBC connection sees the libpq connection's backend, named by a
//   random token, among its own server's sessions, under its own database
//   and user, and both resolve the table's name to the same relation, a
//   plain or partitioned table without rules (COPY ignores rules);
// - after the ODBC session's time zone, date style, encoding and search
//   path are set on it, both sessions have every setting alike;
// - each column's C type and column type is one whose COPY text means what
//   the driver's parameter means (CopiesAs), and each value of the array
//   has such a text (a NUL in a text, a time outside the calendar, a
//   fraction below the microsecond and a non-finite number have none), and
//   the process's character set passes text bytes to the server unchanged.
// Each array goes in one transaction of its own. Whatever fails (the
// connection, the COPY, a row) rolls it back and the array goes the
// driver's way, where each row gets its own error, count and key line. A
// COPY whose COMMIT got no answer is settled by the transaction's status,
// read on the ODBC connection, before anything is written again.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <random>
#include <thread>

#include "drivers/odbc/odbcaccessdef.h"
#include "drivers/odbc/odbcdatabase.h"
#include "drivers/odbc/odbcerror.h"
#include "drivers/odbc/odbcsqltext.h"
#include "drivers/odbc/odbctable.h"
#include "drivers/odbc/pgcopyconnection.h"
#include "foundation/dilcore/tqfield.h"

namespace {

// The settings of a session, as one digest; application_name differs by
// design (it carries the token).
constexpr const char* kSettingsDigest =
    "SELECT md5(string_agg(name || '=' || setting, ',' ORDER BY name)) FROM pg_settings "
    "WHERE name <> 'application_name'";

// The settings the ODBC session may have set for itself, copied before the
// digests are compared.
constexpr const char* kCopiedSettings[] = {"TimeZone", "DateStyle", "IntervalStyle", "search_path",
                                           "extra_float_digits"};

// The first row of a query on an ODBC connection, every parameter a text;
// nullopt on an error, when no row comes, or when a value is NULL.
std::optional<std::vector<std::string>> OdbcQueryRow(SQLHDBC hdbc, const std::string& sql,
                                                      const std::vector<std::string>& params) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (SQLAllocStmt(hdbc, &stmt) != SQL_SUCCESS) return std::nullopt;
  std::vector<SQLLEN> lengths(params.size());
  bool ok = true;
  for (std::size_t k = 0; ok && k < params.size(); ++k) {
    lengths[k] = static_cast<SQLLEN>(params[k].size());
    ok = OdbcOk(SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(k + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                 std::max<SQLULEN>(params[k].size(), 1), 0, const_cast<char*>(params[k].data()),
                                 lengths[k], &lengths[k]));
  }
  std::optional<std::vector<std::string>> row;
  if (ok && OdbcOk(SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS)) && OdbcOk(SQLFetch(stmt))) {
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    row.emplace();
    for (SQLSMALLINT c = 1; row && c <= columns; ++c) {
      char value[1024] = {0};
      SQLLEN ind = 0;
      if (SQLGetData(stmt, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, value, sizeof value, &ind) != SQL_SUCCESS ||
          ind == SQL_NULL_DATA)
        row.reset();
      else
        row->push_back(value);
    }
  }
  SQLFreeStmt(stmt, SQL_DROP);
  return row;
}

void AppendHex(std::string& out, const unsigned char* bytes, std::size_t n) {
  static const char* hex = "0123456789abcdef";
  for (std::size_t i = 0; i < n; ++i) {
    out += hex[bytes[i] >> 4];
    out += hex[bytes[i] & 0xF];
  }
}

// 128 random bits: no other session of the server carries them by chance
// (an application name keeps 63 bytes).
std::string RandomToken() {
  std::random_device device;
  unsigned char bits[16];
  for (unsigned char& b : bits) b = static_cast<unsigned char>(device());
  std::string token = "tq-copy-";
  AppendHex(token, bits, sizeof bits);
  return token;
}

template <class T>
T Read(const char* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

template <class T>
void AppendNumber(std::string& out, T v) {
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, v);
  out.append(text, end);
}

void AppendTwo(std::string& out, unsigned v) {
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

bool AppendDate(std::string& out, int year, unsigned month, unsigned day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return false;
  char text[16];
  std::snprintf(text, sizeof text, "%04d-", year);
  out += text;
  AppendTwo(out, month);
  out += '-';
  AppendTwo(out, day);
  return true;
}

bool AppendTime(std::string& out, unsigned hour, unsigned minute, unsigned second) {
  if (hour > 23 || minute > 59 || second > 59) return false;
  AppendTwo(out, hour);
  out += ':';
  AppendTwo(out, minute);
  out += ':';
  AppendTwo(out, second);
  return true;
}

// Whether a character is one COPY's text format escapes (or has no text for).
inline bool Special(char c) { return c == '\\' || c == '\t' || c == '\n' || c == '\r' || c == '\0'; }

// A text value in COPY's text format: the four characters that end a value
// or a row, and the backslash, escaped. A NUL has no text there. Most
// values have nothing to escape: blocks without a special character are
// found without a branch per character and copied whole.
bool AppendText(std::string& out, const char* data, std::size_t n) {
  constexpr std::size_t kBlock = 32;
  std::size_t plain = 0, i = 0;
  while (i < n) {
    if (n - i >= kBlock) {
      bool any = false;
      for (std::size_t k = 0; k < kBlock; ++k) any |= Special(data[i + k]);
      if (!any) {
        i += kBlock;
        continue;
      }
    }
    const std::size_t end = std::min(n, i + kBlock);
    for (; i < end; ++i) {
      const char c = data[i];
      if (!Special(c)) continue;
      if (c == '\0') return false;
      out.append(data + plain, i - plain);
      out += '\\';
      out += c == '\\' ? '\\' : c == '\t' ? 't' : c == '\n' ? 'n' : 'r';
      plain = i + 1;
    }
  }
  out.append(data + plain, n - plain);
  return true;
}

bool OneOf(const std::string& type, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (type == n) return true;
  return false;
}

}  // namespace

bool CTQAccessDefODBC::CopiesAs(SQLSMALLINT cType, const std::string& type) {
  switch (cType) {
    case SQL_C_CHAR:
      // Text is parsed by the column's own input either way.
      return OneOf(type, {"text", "varchar", "bpchar", "numeric", "int2", "int4", "int8", "float8"});
    case SQL_C_LONG:
    case SQL_C_SHORT: return OneOf(type, {"numeric", "int2", "int4", "int8", "float8"});
    case SQL_C_DOUBLE: return type == "float8";
    case SQL_C_FLOAT: return type == "float4";
    case SQL_C_DATE: return type == "date";
    case SQL_C_TIME: return type == "time";
    case SQL_C_TIMESTAMP: return OneOf(type, {"timestamp", "timestamptz"});
    case SQL_C_BINARY: return type == "bytea";
    default: return false;
  }
}

void CTQAccessDefODBC::CloseCopy() {
  m_copy.reset();
  m_copyStatement.clear();
}

void CTQAccessDefODBC::BeginCopy() {
  CloseCopy();
  CTQDatabaseODBC* db = GetODBCDatabase();
  if (!db || Capabilities().dbmsName.find("POSTGRES") == std::string::npos || m_copyTarget.empty()) return;
  // The insert must be the one built from the column list: one marker per
  // column, nothing else.
  const std::string& sql = GetSQL();
  const std::size_t values = sql.rfind(" VALUES (");
  if (values == std::string::npos || sql.compare(0, 12, "INSERT INTO ") != 0) return;
  std::string group = sql.substr(values + 9);
  if (group.find_first_not_of("?, )") != std::string::npos ||
      static_cast<std::size_t>(std::count(group.begin(), group.end(), '?')) != m_arrayParameters.size())
    return;
  for (std::size_t k = 0; k < m_arrayParameters.size(); ++k)
    if (m_arrayParameters[k].number != k + 1 || !CopiesAs(m_arrayParameters[k].cType,
                                                          ParameterColumnType(m_arrayParameters[k])))
      return;
  // The driver takes text values in the process's character set: the bytes
  // go to the server unchanged only in the C locale or a UTF-8 one.
  const std::string codeset = nl_langinfo(CODESET);
  if (codeset != "UTF-8" && codeset != "ANSI_X3.4-1968") return;
  std::optional<TQPgConnectValues> params = db->PgConnectValues();
  if (!params) return;
  const std::string token = RandomToken();
  params->emplace_back("application_name", token);
  std::unique_ptr<TQPgCopyConnection> copy = TQPgCopyConnection::Open(*params);
  std::fill(params->begin(), params->end(), std::pair<std::string, std::string>{});
  if (!copy) return;

  // The ODBC session's own settings, then every setting compared.
  SQLHDBC hdbc = db->Gethdbc();
  auto encoding = OdbcQueryRow(hdbc, "SELECT current_setting('client_encoding')", {});
  if (!encoding || !copy->SetClientEncoding((*encoding)[0])) return;
  for (const char* name : kCopiedSettings) {
    auto value = OdbcQueryRow(hdbc, "SELECT current_setting(?)", {name});
    if (!value || !copy->Set(name, (*value)[0])) return;
  }
  auto odbcDigest = OdbcQueryRow(hdbc, kSettingsDigest, {});
  auto copyDigest = copy->QueryRow(kSettingsDigest, {});
  if (!odbcDigest || !copyDigest || (*odbcDigest)[0] != (*copyDigest)[0]) return;

  // The same server, database, user and table.
  std::string table = TableReference(m_tableODBC->GetTableName(), QuoteChar());
  table = table.substr(1, table.size() - 2);
  bool nullFound = false;
  auto mine = copy->QueryRow(
      "SELECT pg_backend_pid()::text, current_user, c.oid::text, c.relkind::text, c.relhasrules::text "
      "FROM pg_class c WHERE c.oid = to_regclass($1)",
      {table}, &nullFound);
  if (!mine || nullFound || !((*mine)[3] == "r" || (*mine)[3] == "p") || (*mine)[4] != "false") return;
  auto seen = OdbcQueryRow(hdbc,
                           "SELECT count(*)::text, current_user, to_regclass(CAST(? AS text))::oid::text "
                           "FROM pg_stat_activity WHERE pid = CAST(? AS int4) AND application_name = ? "
                           "AND datname = current_database()",
                           {table, (*mine)[0], token});
  if (!seen || (*seen)[0] != "1" || (*seen)[1] != (*mine)[1] || (*seen)[2] != (*mine)[2]) return;
  // A lock the ODBC session holds would be waited for without end: a COPY
  // waits a while at most, and its array then goes as inserts.
  auto lockTimeout = copy->QueryRow("SELECT current_setting('lock_timeout')", {});
  if (!lockTimeout || ((*lockTimeout)[0] == "0" && !copy->Set("lock_timeout", "10s"))) return;
  m_copyStatement = "COPY " + m_copyTarget + " FROM STDIN";
  m_copy = std::move(copy);
}

bool CTQAccessDefODBC::AppendCopyRow(const RowQueue& q, unsigned row, std::string& out) const {
  const std::size_t params = m_arrayParameters.size();
  for (std::size_t k = 0; k < params; ++k) {
    if (k) out += '\t';
    const QueuedValue& v = q.values[row * params + k];
    if (v.length == SQL_NULL_DATA) {
      out += "\\N";
      continue;
    }
    if (v.length < 0) return false;
    const char* at = q.data.data() + v.offset;
    const auto n = static_cast<std::size_t>(v.length);
    switch (m_arrayParameters[k].cType) {
      case SQL_C_CHAR:
        if (!AppendText(out, at, n)) return false;
        break;
      case SQL_C_LONG: AppendNumber(out, Read<SQLINTEGER>(at)); break;
      case SQL_C_SHORT: AppendNumber(out, Read<SQLSMALLINT>(at)); break;
      case SQL_C_DOUBLE: {
        const double d = Read<SQLDOUBLE>(at);
        if (!std::isfinite(d)) return false;
        // Seventeen digits name every double exactly, as the driver sends it.
        char text[40];
        out.append(text, static_cast<std::size_t>(std::snprintf(text, sizeof text, "%.17g", d)));
        break;
      }
      case SQL_C_FLOAT: {
        const float f = Read<SQLREAL>(at);
        if (!std::isfinite(f)) return false;
        char text[40];
        out.append(text, static_cast<std::size_t>(std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f))));
        break;
      }
      case SQL_C_DATE: {
        const auto d = Read<DATE_STRUCT>(at);
        if (!AppendDate(out, d.year, d.month, d.day)) return false;
        break;
      }
      case SQL_C_TIME: {
        const auto t = Read<TIME_STRUCT>(at);
        if (!AppendTime(out, t.hour, t.minute, t.second)) return false;
        break;
      }
      case SQL_C_TIMESTAMP: {
        const auto t = Read<TIMESTAMP_STRUCT>(at);
        // The server keeps microseconds; a finer fraction is left to the
        // driver, whose rounding of it is its own.
        if (t.fraction >= 1000000000u || t.fraction % 1000 != 0) return false;
        if (!AppendDate(out, t.year, t.month, t.day)) return false;
        out += ' ';
        if (!AppendTime(out, t.hour, t.minute, t.second)) return false;
        if (t.fraction) {
          char text[16];
          std::snprintf(text, sizeof text, ".%06u", static_cast<unsigned>(t.fraction / 1000));
          out += text;
        }
        break;
      }
      case SQL_C_BINARY: {
        // bytea's hex form; its backslash is COPY's to escape.
        out += "\\\\x";
        AppendHex(out, reinterpret_cast<const unsigned char*>(at), n);
        break;
      }
      default: return false;
    }
  }
  out += '\n';
  return true;
}

CTQAccessDefODBC::CopyResult CTQAccessDefODBC::WriteByCopy(const RowQueue& q) {
  if (!m_copy || q.rows == 0) return CopyResult::NoText;
  m_copyData.clear();
  for (unsigned r = 0; r < q.rows; ++r)
    if (!AppendCopyRow(q, r, m_copyData)) return CopyResult::NoText;
  std::string xid;
  switch (m_copy->Copy(m_copyStatement, m_copyData, q.rows, xid)) {
    case TQPgCopyConnection::Outcome::Written: return CopyResult::Copied;
    case TQPgCopyConnection::Outcome::Refused:
      // A lost connection takes no more arrays.
      if (!m_copy->Connected()) CloseCopy();
      return CopyResult::Refused;
    case TQPgCopyConnection::Outcome::Unknown: break;
  }
  CloseCopy();
  // The transaction of a connection that is gone ends soon, committed or
  // not; until its status is known nothing else writes the rows.
  CTQDatabaseODBC* db = GetODBCDatabase();
  for (int wait = 0; db && wait < 600; ++wait) {
    auto status = OdbcQueryRow(db->Gethdbc(), "SELECT txid_status(CAST(? AS int8))", {xid});
    if (status && (*status)[0] == "committed") return CopyResult::Copied;
    if (status && (*status)[0] == "aborted") return CopyResult::Refused;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return CopyResult::Refused;
}
