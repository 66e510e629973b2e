// The statement's scratch database: created titled and filled, or, when a
// step fails, not left behind at all; and the temporary index views that a
// connection keeps, deleted when it disconnects.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"
#include "platform/notes/testing.h"

#include <gtest/gtest.h>

#include "notesodbc/driver/notes/notes_access.h"
#include "notesodbc/driver/tests/driver_env.h"

namespace {

using namespace tqnotes;
using tqnsql::FieldInfo;

// A database counts as present only if it opens, so every open error reads as absent. The probe's
// own handle is closed again before the answer is given.
bool Exists(const std::string& path) {
  DBHANDLE db = 0;
  if (NSFDbOpen(path.c_str(), &db) != NOERROR) return false;
  NSFDbClose(db);
  return true;
}

// Each test gets its own environment and connection, but keep.nsf is made once for the suite, so
// design notes a test leaves there are seen by the tests that run after it.
class ScratchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    drivertest::EnsureSetUp();
    DBHANDLE db = fx::Database("keep.nsf", "Keep Test");
    ASSERT_NE(db, 0u);
    fx::Form(db, "Orders", {});
    fx::Document(db, {{"Form", std::string("Orders")}, {"Amount", 1.0}});
    NSFDbClose(db);
  }
  void SetUp() override {
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(dbc, (SQLCHAR*)"keep", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  }
  void TearDown() override {
    // A failed ASSERT leaves the test body early, perhaps with an injected failure still armed; it
    // is cleared first so that it cannot hit the disconnect or a later test.
    test::ClearFailures();
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
  }
  tqnsql::DbcRecord* Dbc() { return static_cast<tqnsql::DbcRecord*>(dbc); }
  // Returned by value, so each caller starts with a new context. The database handle is the
  // connection's own and is only borrowed here.
  tqnsql::IsamContext Ctx() {
    tqnsql::IsamContext c;
    c.connection = Dbc();
    c.database = Dbc()->notesDb;
    return c;
  }
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
};

TEST_F(ScratchTest, ScratchDatabaseIsCreatedTitledAndDeleted) {
  auto ctx = Ctx();
  tqnsql::NotesDb scratch = 0;
  ASSERT_EQ(tqnsql::IsamCreateScratchDb(ctx, "$SQL1.nsf", "Scratch", &scratch), 0) << ctx.errorText;
  ASSERT_NE(scratch, 0u);
  EXPECT_EQ(tqnsql::IsamDatabaseTitle(scratch), "Scratch");
  EXPECT_EQ(ctx.database, Dbc()->notesDb);  // the connection's database stays the context's
  NSFDbClose(scratch);
  // The handle is already closed; its non-zero value is put here so that the 0 expected after the
  // delete shows that the delete cleared it.
  ctx.database = scratch;
  EXPECT_EQ(tqnsql::IsamDeleteScratchDb(ctx, "$SQL1.nsf"), 0);
  EXPECT_EQ(ctx.database, 0u);
  EXPECT_FALSE(Exists("$SQL1.nsf"));
  // The file is gone by now, so a second delete has to report an error.
  EXPECT_EQ(tqnsql::IsamDeleteScratchDb(ctx, "$SQL1.nsf"), -1);
  EXPECT_TRUE(ctx.errorPresent);
}

TEST_F(ScratchTest, FailingStepLeavesNoScratchDatabase) {
  for (const char* step : {"NSFDbCreate", "NSFDbOpen", "NSFDbInfoSet", "NSFDbCopy"}) {
    SCOPED_TRACE(step);
    auto ctx = Ctx();
    test::ClearFailures();
    test::FailCall(step, 1);
    tqnsql::NotesDb scratch = 0;
    EXPECT_EQ(tqnsql::IsamCreateScratchDb(ctx, "$SQL2.nsf", "Scratch", &scratch), -1);
    EXPECT_EQ(scratch, 0u);
    EXPECT_TRUE(ctx.errorPresent);
    // The injected code shows that the step named in the trace caused the failure, and not some
    // other error.
    EXPECT_EQ(ctx.errorCode, ERR_INJECTED);
    // Exists itself calls NSFDbOpen, one of the failing steps. With the failure still armed it
    // could report the file as absent and hide one left behind.
    test::ClearFailures();
    EXPECT_FALSE(Exists("$SQL2.nsf"));
  }
}

TEST_F(ScratchTest, KeptTemporaryViewsAreDeletedAtDisconnectWithoutAnyStatement) {
  auto ctx = Ctx();
  FieldInfo key;
  key.fieldName = "Amount";
  key.dataType = SQL_FLOAT;
  key.sortOrder = 'A';
  key.keyPos = 1;
  // All three views are made the same way, but only two are registered below; "Lasting" shows that
  // the disconnect deletes by the kept list.
  for (const char* view : {"Ia", "Ib", "Lasting"}) ASSERT_EQ(tqnsql::IsamCreateIndexView(ctx, view, "Orders", "", {key}), 0);
  tqnsql::KeepTempView(Dbc(), "Ia");
  tqnsql::KeepTempView(Dbc(), "Ib");
  tqnsql::KeepTempView(Dbc(), "Ia");  // listed once
  EXPECT_EQ(Dbc()->keptTempViews.size(), 2u);
  ASSERT_EQ(SQLDisconnect(dbc), SQL_SUCCESS);
  DBHANDLE db = 0;
  ASSERT_EQ(NSFDbOpen("keep.nsf", &db), NOERROR);
  NOTEID id = 0;
  EXPECT_NE(NIFFindDesignNote(db, "Ia", NOTE_CLASS_VIEW, &id), NOERROR);
  EXPECT_NE(NIFFindDesignNote(db, "Ib", NOTE_CLASS_VIEW, &id), NOERROR);
  EXPECT_EQ(NIFFindDesignNote(db, "Lasting", NOTE_CLASS_VIEW, &id), NOERROR);
  NSFDbClose(db);
  // The same connection handle is used again: the list must start empty, and TearDown gets an open
  // connection to close.
  ASSERT_EQ(SQLConnect(dbc, (SQLCHAR*)"keep", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  EXPECT_TRUE(Dbc()->keptTempViews.empty());
}

}  // namespace
