// Shared SQLite connection of the state-home stores.
#include "platform/host/sqliteconnection.h"

#include <sqlite3.h>

#include "platform/host/host.h"

namespace tqhost {

SqliteConnection::SqliteConnection(std::string path, LayOut layOut)
    : m_path(std::move(path)), m_layOut(std::move(layOut)) {}

SqliteConnection::~SqliteConnection() { Close(); }

bool SqliteConnection::Ready() {
  if (m_db) return true;
  if (sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    Close();
    return false;
  }
  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  // A store is for the installation's administrators, never for every user
  // (its journal files take the store's mode).
  RestrictToGroup(m_path);
  if (!Raw("PRAGMA journal_mode=WAL") || !Raw("PRAGMA synchronous=NORMAL") ||
      (!m_laidOut && m_layOut && !m_layOut(*this))) {
    Close();
    return false;
  }
  m_laidOut = true;
  return true;
}

void SqliteConnection::Close() {
  // Statements go first, because sqlite3_close refuses with SQLITE_BUSY while one remains.
  for (auto& [sql, st] : m_statements) sqlite3_finalize(st);
  m_statements.clear();
  if (m_db) sqlite3_close(m_db);
  m_db = nullptr;
}

bool SqliteConnection::Raw(const char* sql) {
  return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

sqlite3_stmt* SqliteConnection::Stmt(const char* sql) {
  if (!Ready()) return nullptr;
  auto it = m_statements.find(sql);
  if (it != m_statements.end()) {
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    return it->second;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) return nullptr;
  m_statements.emplace(sql, st);
  return st;
}

void SqliteConnection::ResetAll() {
  for (auto& [sql, st] : m_statements) sqlite3_reset(st);
}

}  // namespace tqhost
