// A libpq connection beside a PostgreSQL data source's ODBC connection,
// through which insert arrays go as COPY ... FROM STDIN (the ODBC driver
// offers no COPY). It only runs the few fixed statements the access
// definition gives it, with every outside value a parameter, and one COPY
// per array inside a transaction of its own.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drivers/odbc/pgcopyconnect.h"

struct pg_conn;

class TQPgCopyConnection {
 public:
  // Connects; null when the server cannot be reached or refuses the login.
  static std::unique_ptr<TQPgCopyConnection> Open(const TQPgConnectValues& values);
  ~TQPgCopyConnection();
  TQPgCopyConnection(const TQPgCopyConnection&) = delete;
  TQPgCopyConnection& operator=(const TQPgCopyConnection&) = delete;

  // The first row of a query, every value as text ("" for NULL, which
  // nullFound then tells); nullopt on an error or when no row comes.
  std::optional<std::vector<std::string>> QueryRow(const std::string& sql, const std::vector<std::string>& params,
                                                   bool* nullFound = nullptr);
  // Sets a session setting as the ODBC session has it.
  bool Set(const std::string& name, const std::string& value);
  bool SetClientEncoding(const std::string& encoding);

  enum class Outcome {
    Written,  // committed, exactly `rows` rows
    Refused,  // nothing committed (rolled back, or never sent)
    Unknown,  // COMMIT was sent and no answer came: see the transaction's id
  };
  // Runs `statement` (a COPY ... FROM STDIN) with the data in a transaction
  // of its own; xid receives the transaction's id.
  Outcome Copy(const std::string& statement, const std::string& data, unsigned rows, std::string& xid);
  // False once the connection is lost.
  bool Connected() const;

 private:
  explicit TQPgCopyConnection(pg_conn* conn) : m_conn(conn) {}
  bool Run(const char* statement);
  pg_conn* m_conn;
};
