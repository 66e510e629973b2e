// The libpq connection of COPY writes: connecting, fixed queries with text
// parameters, and one array's COPY in a transaction of its own.
#include "drivers/odbc/pgcopyconnection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <libpq-fe.h>

namespace {

// Pieces of COPY data handed to libpq at a time.
constexpr std::size_t kCopyPiece = 256 * 1024;

// A result freed at the end of its scope.
struct Result {
  PGresult* r;
  explicit Result(PGresult* r) : r(r) {}
  ~Result() {
    if (r) PQclear(r);
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ExecStatusType status() const { return r ? PQresultStatus(r) : PGRES_FATAL_ERROR; }
};

}  // namespace

std::unique_ptr<TQPgCopyConnection> TQPgCopyConnection::Open(const TQPgConnectValues& values) {
  std::vector<const char*> keywords, texts;
  for (const auto& [k, v] : values) {
    keywords.push_back(k.c_str());
    texts.push_back(v.c_str());
  }
  // A server that does not answer does not hold the pass up for long.
  keywords.push_back("connect_timeout");
  texts.push_back("10");
  keywords.push_back(nullptr);
  texts.push_back(nullptr);
  PGconn* conn = PQconnectdbParams(keywords.data(), texts.data(), 0);
  if (!conn) return nullptr;
  if (PQstatus(conn) != CONNECTION_OK) {
    PQfinish(conn);
    return nullptr;
  }
  return std::unique_ptr<TQPgCopyConnection>(new TQPgCopyConnection(conn));
}

TQPgCopyConnection::~TQPgCopyConnection() { PQfinish(m_conn); }

bool TQPgCopyConnection::Connected() const { return PQstatus(m_conn) == CONNECTION_OK; }

std::optional<std::vector<std::string>> TQPgCopyConnection::QueryRow(const std::string& sql,
                                                                      const std::vector<std::string>& params,
                                                                      bool* nullFound) {
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  Result res(PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                          nullptr, 0));
  if (res.status() != PGRES_TUPLES_OK || PQntuples(res.r) < 1) return std::nullopt;
  std::vector<std::string> row;
  if (nullFound) *nullFound = false;
  for (int c = 0; c < PQnfields(res.r); ++c) {
    if (PQgetisnull(res.r, 0, c) && nullFound) *nullFound = true;
    row.emplace_back(PQgetvalue(res.r, 0, c), static_cast<std::size_t>(PQgetlength(res.r, 0, c)));
  }
  return row;
}

bool TQPgCopyConnection::Set(const std::string& name, const std::string& value) {
  return QueryRow("SELECT set_config($1, $2, false)", {name, value}).has_value();
}

bool TQPgCopyConnection::SetClientEncoding(const std::string& encoding) {
  return PQsetClientEncoding(m_conn, encoding.c_str()) == 0;
}

bool TQPgCopyConnection::Run(const char* statement) {
  Result res(PQexec(m_conn, statement));
  return res.status() == PGRES_COMMAND_OK;
}

TQPgCopyConnection::Outcome TQPgCopyConnection::Copy(const std::string& statement, const std::string& data,
                                                     unsigned rows, std::string& xid) {
  xid.clear();
  // Nothing commits before COMMIT: a failure up to there leaves no row.
  if (!Run("BEGIN")) return Outcome::Refused;
  auto rollback = [&] {
    if (Connected()) Run("ROLLBACK");
    return Outcome::Refused;
  };
  {
    Result id(PQexec(m_conn, "SELECT txid_current()::text"));
    if (id.status() != PGRES_TUPLES_OK || PQntuples(id.r) != 1) return rollback();
    xid = PQgetvalue(id.r, 0, 0);
  }
  {
    Result start(PQexec(m_conn, statement.c_str()));
    if (start.status() != PGRES_COPY_IN) return rollback();
  }
  bool sent = true;
  for (std::size_t at = 0; sent && at < data.size(); at += kCopyPiece) {
    const std::size_t n = std::min(kCopyPiece, data.size() - at);
    sent = PQputCopyData(m_conn, data.data() + at, static_cast<int>(n)) == 1;
  }
  // A COPY ended with an error text is refused by the server as a whole.
  if (PQputCopyEnd(m_conn, sent ? nullptr : "the data could not be sent") != 1) return rollback();
  bool clean = false;
  while (PGresult* r = PQgetResult(m_conn)) {
    Result res(r);
    // Exactly the rows sent: a trigger that skips a row makes the count
    // smaller, and the rows are then written one by one.
    if (res.status() == PGRES_COMMAND_OK) clean = std::strtoul(PQcmdTuples(r), nullptr, 10) == rows;
    else clean = false;
  }
  if (!clean) return rollback();
  Result commit(PQexec(m_conn, "COMMIT"));
  if (commit.status() == PGRES_COMMAND_OK) {
    // A transaction that failed answers COMMIT with ROLLBACK.
    return std::strcmp(PQcmdStatus(commit.r), "COMMIT") == 0 ? Outcome::Written : Outcome::Refused;
  }
  // An error the server answered (a deferred check) rolled it back; no
  // answer at all leaves it to the transaction's status.
  return Connected() && commit.r ? Outcome::Refused : Outcome::Unknown;
}
