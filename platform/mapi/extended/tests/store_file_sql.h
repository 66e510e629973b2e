// SQL run straight on the test store's file, through a connection of its own,
// for the tests that look at or damage what the layer stored.
#pragma once
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "platform/host/host.h"

namespace mapixtests {

inline std::string StoreFilePath() { return tqhost::StatePath("mapi/stores/jane.db"); }

inline void StoreFileSql(const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(StoreFilePath().c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// The first column of the first row as text; empty when there is none.
inline std::string StoreFileScalar(const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open(StoreFilePath().c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return out;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW &&
      sqlite3_column_text(st, 0))
    out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

}  // namespace mapixtests
