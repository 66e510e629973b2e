// The layer's VFS writes the log frames of a commit together: a commit made
// by a process that ends at once, even one whose frames SQLite wrote early
// and rewrote at the commit, is whole when the log is read frame by frame
// again (as the first opener after a restart does).
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/notes/note_batch.h"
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

// Two connections to one file through the layer's VFS.
sqlite3* OpenLayer(const std::string& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, tqnotes::core::LayerVfs())) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 5000);
  Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0;");
  return db;
}

void FreshFile(const std::string& file) {
  for (const char* end : {"", "-wal", "-shm"}) fs::remove(file + end);
  sqlite3* db = OpenLayer(file);
  ASSERT_TRUE(db);
  ASSERT_TRUE(Exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB); INSERT INTO t VALUES(0, 'first')"));
  sqlite3_close(db);
}

// About 3 MB through a page cache of eight pages, so SQLite hands the log
// many frames before the transaction ends; then it is rolled back.
const char* kBigWork =
    "PRAGMA cache_size=8; BEGIN;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
    " INSERT INTO t SELECT 1000 + i, randomblob(1000) FROM n;";

// What the other connection commits meanwhile: small commits, and with
// more a larger one that reaches past where the rolled-back frames were.
bool CommitSmall(sqlite3* db, int from, bool more = false) {
  for (int i = from; i < from + 20; ++i)
    if (!Exec(db, "INSERT INTO t VALUES(" + std::to_string(i) + ", zeroblob(200))")) return false;
  return !more || Exec(db,
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000)"
                       " INSERT INTO t SELECT -" + std::to_string(from) + " * 10000 - i, zeroblob(1000) FROM n");
}

void ExpectWhole(const std::string& file, const std::string& rows) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(Scalar(db, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(Scalar(db, "SELECT count(*) || ' ' || coalesce(sum(length(v)), 0) FROM t WHERE id < 1000"), rows);
  EXPECT_EQ(Scalar(db, "SELECT count(*) FROM t WHERE id >= 1000"), "0");
  sqlite3_close(db);
}

// A transaction rolled back after SQLite spilled frames leaves nothing
// behind that could reach the log once the write lock is free again: the
// other connection's commits at the same offsets stay as they were written.
TEST_F(LogWrites, ARolledBackTransactionLeavesNothingForLaterInOneProcess) {
  std::string file = tqtest::HomePath("rollback-one.db");
  FreshFile(file);
  sqlite3* a = OpenLayer(file);
  sqlite3* b = OpenLayer(file);
  ASSERT_TRUE(a && b);
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(Exec(a, kBigWork));
    ASSERT_TRUE(Exec(a, "ROLLBACK"));
    ASSERT_TRUE(CommitSmall(b, 1 + round * 20, true));
    // a's next read, and its close at the end, come after b's commits.
    EXPECT_EQ(Scalar(a, "SELECT count(*) FROM t"), std::to_string(1 + (round + 1) * 4020));
  }
  sqlite3_close(a);
  EXPECT_EQ(Scalar(b, "SELECT count(*) FROM t WHERE length(v) = 200"), "60");
  sqlite3_close(b);
  ExpectWhole(file, "12061 12012005");
}

// The same across processes, once with the rolling-back process going on to
// read and close, once with it killed inside its transaction.
TEST_F(LogWrites, ARolledBackOrKilledTransactionLeavesNothingForAnotherProcess) {
  for (bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "killed" : "rolled back");
    std::string file = tqtest::HomePath(kill ? "rollback-kill.db" : "rollback-two.db");
    FreshFile(file);
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t pid = fork();
    if (pid == 0) {
      sqlite3* a = OpenLayer(file);
      if (!a || !Exec(a, kBigWork)) _exit(2);
      if (!kill && !Exec(a, "ROLLBACK")) _exit(3);
      char c = 1;
      if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(4);
      if (Scalar(a, "SELECT count(*) FROM t") != "4021") _exit(5);
      sqlite3_close(a);
      _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    if (kill) {
      ::kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    sqlite3* b = OpenLayer(file);
    ASSERT_TRUE(b);
    ASSERT_TRUE(CommitSmall(b, 1, true));
    if (!kill) {
      ASSERT_EQ(write(go[1], &c, 1), 1);
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
    }
    EXPECT_EQ(Scalar(b, "PRAGMA integrity_check"), "ok");
    sqlite3_close(b);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    ExpectWhole(file, "4021 4004005");
  }
}

// A write the file refuses (here: past the process's file size limit, as a
// full disk would) fails the commit, and the file keeps what was committed
// before, in the cache and with early spills alike.
TEST_F(LogWrites, AFailedWriteFailsTheCommit) {
  for (bool spill : {false, true}) {
    SCOPED_TRACE(spill ? "spilled" : "in cache");
    std::string file = tqtest::HomePath("full.db");
    FreshFile(file);
    pid_t pid = fork();
    if (pid == 0) {
      sqlite3* a = OpenLayer(file);
      if (!a || !CommitSmall(a, 1)) _exit(2);
      signal(SIGXFSZ, SIG_IGN);
      struct stat st {};
      off_t largest = 0;
      for (const char* end : {"", "-wal"})
        if (::stat((file + end).c_str(), &st) == 0) largest = std::max(largest, st.st_size);
      struct rlimit lim {rlim_t(largest + 64 * 1024), rlim_t(largest + 64 * 1024)};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(3);
      if (!Exec(a, spill ? "PRAGMA cache_size=8" : "PRAGMA cache_size=-20000")) _exit(4);
      bool committed = Exec(a,
                            "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)"
                            " INSERT INTO t SELECT 1000 + i, randomblob(1000) FROM n; COMMIT;");
      if (committed) _exit(5);
      Exec(a, "ROLLBACK");
      if (Scalar(a, "SELECT count(*) FROM t") != "21") _exit(6);
      _exit(0);  // no close: the log stays as the failure left it
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
    ExpectWhole(file, "21 4005");
  }
}

// Through the layer: a note batch of some megabytes that fails at its last
// note (a UNID already in the batch) rolls back on one handle while another
// handle of the process saves as much; every note the other saved reads
// back whole and the file passes SQLite's integrity check.
TEST_F(LogWrites, AFailedNoteBatchLeavesTheSavesOfAnotherHandleWhole) {
  DBHANDLE a = fx::Database("batch.nsf");
  ASSERT_NE(a, 0u);
  DBHANDLE b;
  ASSERT_EQ(NSFDbOpen("batch.nsf", &b), NOERROR);
  constexpr int kNotes = 60;
  auto text = [](int i) { return std::string(60000, char('a' + i % 26)); };
  std::vector<NOTEID> saved;
  for (int round = 0; round < 2; ++round) {
    std::vector<NOTEHANDLE> batch(kNotes);
    for (int i = 0; i < kNotes; ++i) {
      ASSERT_EQ(NSFNoteCreate(a, &batch[i]), NOERROR);
      std::string t = text(i);
      ASSERT_EQ(NSFItemSetText(batch[i], "Body", t.data(), WORD(t.size())), NOERROR);
    }
    ORIGINATORID oid;
    NSFNoteGetInfo(batch[0], _NOTE_OID, &oid);
    NSFNoteSetInfo(batch[kNotes - 1], _NOTE_OID, &oid);
    EXPECT_NE(NSFNoteUpdateBatch(batch.data(), kNotes), NOERROR);
    for (NOTEHANDLE h : batch) NSFNoteClose(h);
    for (int i = 0; i < kNotes + 10; ++i) {
      NOTEID id = fx::Document(b, {{"Body", text(i + 1)}, {"N", double(i)}});
      ASSERT_NE(id, 0u);
      saved.push_back(id);
    }
    DHANDLE t;
    TIMEDATE until;
    ASSERT_EQ(NSFDbGetModifiedNoteTable(a, NOTE_CLASS_ALL, TIMEDATE{}, &until, &t), NOERROR);  // a reads again
    IDDestroyTable(t);
  }
  NSFDbClose(a);
  for (size_t k = 0; k < saved.size(); ++k) {
    NOTEHANDLE h;
    ASSERT_EQ(NSFNoteOpen(b, saved[k], 0, &h), NOERROR) << k;
    std::string body(60001, '\0');
    WORD len = NSFItemGetText(h, "Body", body.data(), WORD(body.size()));
    EXPECT_EQ(body.substr(0, len), text(int(k % (kNotes + 10)) + 1)) << k;
    NSFNoteClose(h);
  }
  NSFDbClose(b);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(tqtest::HomePath("notes/data/batch.nsf").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  EXPECT_EQ(Scalar(db, "PRAGMA integrity_check"), "ok");
  sqlite3_close(db);
}

}  // namespace
}  // namespace notestest
