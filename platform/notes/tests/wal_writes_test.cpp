// The layer's VFS writes the log frames of a commit together: a commit made
// by a process that ends at once, even one whose frames SQLite wrote early
// and rewrote at the commit, is whole when the log is read frame by frame
// again (as the first opener after a restart does).
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/notes/store.h"
#include "platform/notes/tests/notes_env.h"
#include "testsupport/tq_test_env.h"

namespace notestest {
namespace {

namespace fs = std::filesystem;

bool Exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string Scalar(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  std::string out = "error";
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    out = t ? reinterpret_cast<const char*>(t) : "";
  }
  sqlite3_finalize(st);
  return out;
}

class LogWrites : public NotesTest {};

TEST_F(LogWrites, CommitsOfAProcessThatEndsAtOnceSurviveARebuiltLog) {
  ASSERT_NE(tqnotes::core::LayerVfs(), nullptr);
  std::string file = tqtest::HomePath("log-writes.db");
  // Rows filled twice in one transaction through a tiny page cache: SQLite
  // writes spilled pages to the log early, writes some again in place and
  // rewrites the frame headers after the commit frame.
  const char* work =
      "BEGIN;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
      " INSERT INTO t SELECT i, randomblob(300) FROM n;"
      "UPDATE t SET v = zeroblob(300 + id % 7);"
      "COMMIT;";
  for (bool spill : {false, true}) {
    SCOPED_TRACE(spill ? "spilled" : "in cache");
    fs::remove(file);
    fs::remove(file + "-wal");
    fs::remove(file + "-shm");
    pid_t pid = fork();
    if (pid == 0) {
      sqlite3* db = nullptr;
      if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, tqnotes::core::LayerVfs()))
        _exit(2);
      if (!Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0;") ||
          !Exec(db, spill ? "PRAGMA cache_size=8" : "PRAGMA cache_size=-20000") ||
          !Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB)") || !Exec(db, work))
        _exit(3);
      _exit(0);  // no close: whatever the process still held is gone
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
    fs::remove(file + "-shm");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(Scalar(db, "SELECT count(*) || ' ' || sum(length(v)) FROM t"), "3000 908998");
    EXPECT_EQ(Scalar(db, "PRAGMA integrity_check"), "ok");
    sqlite3_close(db);
  }
}

}  // namespace
}  // namespace notestest
