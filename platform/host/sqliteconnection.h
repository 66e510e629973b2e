// SqliteConnection: one SQLite file of the state home, opened on first use in
// WAL mode with a busy timeout so that several processes share it, its schema
// laid out once, prepared statements kept for reuse. Callers serialise use
// and close it around fork(): a connection must never cross one.
#pragma once
#include <functional>
#include <map>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace tqhost {

class SqliteConnection {
 public:
  // layOut makes the schema; it runs inside Ready() until it has succeeded once.
  using LayOut = std::function<bool(SqliteConnection&)>;

  SqliteConnection(std::string path, LayOut layOut);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Opens the connection when it is closed; false when the file cannot be
  // opened or laid out (the connection is closed again then).
  bool Ready();
  void Close();
  // Runs one statement text on a ready connection.
  bool Exec(const char* sql) { return Ready() && Raw(sql); }
  // Runs one statement text on the open connection.
  bool Raw(const char* sql);
  // A prepared statement, reset and cleared, kept for reuse; null on failure.
  sqlite3_stmt* Stmt(const char* sql);
  // Ends every statement that was stepped, so that no read transaction stays
  // open between calls (it would pin an old snapshot of the file).
  void ResetAll();

  sqlite3* db() { return m_db; }
  const std::string& path() const { return m_path; }

  static constexpr int kBusyTimeoutMs = 15000;

 private:
  std::string m_path;
  LayOut m_layOut;
  sqlite3* m_db = nullptr;
  bool m_laidOut = false;
  std::map<std::string, sqlite3_stmt*> m_statements;
};

}  // namespace tqhost
