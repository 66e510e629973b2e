// Connect-string templates per kind of ODBC data source.
#include "drivers/odbc/odbcconnect.h"

#include <vector>

const char* FixedDataSourceName(TQODBCType kind) {
  switch (kind) {
    case TQ_ODBC_NOTES: return "TQ Lotus Notes";
    case TQ_ODBC_SQLSERVER: return "TQ SQL Server";
    case TQ_ODBC_SQLSERVER6: return "TQ SQL Server6";
    case TQ_ODBC_ORACLE6: return "TQ Oracle6";
    case TQ_ODBC_ORACLE7: return "TQ Oracle7";
    case TQ_ODBC_SYBASE: return "TQ Sybase System 10/11";
    case TQ_ODBC_ACCESS: return "TQ Access";
    case TQ_ODBC_DBASE: return "TQ dBase";
    case TQ_ODBC_INFORMIX:
    case TQ_ODBC_INFORMIX_ALT: return "TQ Informix";
    case TQ_ODBC_ORACLE8: return "TQ Oracle8";
    case TQ_ODBC_INFORMIX9: return "TQ Informix9";
    default: return "";
  }
}

std::string QuoteConnectValue(const std::string& value) {
  bool needsBraces = value.find_first_of(";{}=") != std::string::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!needsBraces) return value;
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  out += '}';
  return out;
}

namespace {

struct Attribute {
  const char* key;
  const std::string* value;
};

// "KEY=value;" pieces; the last attribute of a template carries no ";" when
// the template has none (the templates are kept exactly).
std::string Join(const std::vector<Attribute>& attributes, bool trailingSemicolon) {
  std::string out;
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    out += attributes[i].key;
    out += '=';
    out += QuoteConnectValue(*attributes[i].value);
    if (i + 1 < attributes.size() || trailingSemicolon) out += ';';
  }
  return out;
}

}  // namespace

std::optional<std::string> BuildConnectString(TQODBCType kind, const TQConnectValues& v) {
  const std::string dsn = FixedDataSourceName(kind);
  std::string out;
  switch (kind) {
    case TQ_ODBC_NOTES:
      out = Join({{"DSN", &dsn}, {"SERVER", &v.server}, {"DATABASE", &v.database}}, true);
      break;
    case TQ_ODBC_SQLSERVER:
    case TQ_ODBC_SQLSERVER6:
    case TQ_ODBC_SYBASE:
      out = Join({{"DSN", &dsn}, {"SERVERNAME", &v.server}, {"DATABASE", &v.database},
                  {"logonid", &v.userId}, {"password", &v.password}},
                 false);
      break;
    case TQ_ODBC_ORACLE6:
    case TQ_ODBC_ORACLE7:
    case TQ_ODBC_ORACLE8:
      out = Join({{"DSN", &dsn}, {"SERVERNAME", &v.server}, {"UID", &v.userId}, {"PWD", &v.password}}, false);
      break;
    case TQ_ODBC_ACCESS:
      out = Join({{"DSN", &dsn}, {"DBQ", &v.database}}, true);
      break;
    case TQ_ODBC_DBASE:
      out = Join({{"DSN", &dsn}, {"Database", &v.database}}, true);
      break;
    case TQ_ODBC_INFORMIX:
    case TQ_ODBC_INFORMIX_ALT:
    case TQ_ODBC_INFORMIX9:
      out = Join({{"DSN", &dsn}, {"HOST", &v.server}, {"DB", &v.database}, {"UID", &v.userId},
                  {"PWD", &v.password}},
                 false);
      break;
    default:
      break;
  }
  if (out.size() > kMaxConnectStringLength) return std::nullopt;
  return out;
}

std::mutex& OdbcConnectLock() {
  static std::mutex lock;
  return lock;
}
