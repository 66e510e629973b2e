// Temporary objects of SELECT statements through the driver: GROUP BY and
// ORDER BY sorted through temporary tables give the rows sorted in memory,
// also for a user with Editor access on a server database, whose temporary
// views go to the statement's scratch database; nothing temporary is left in
// the connected database or the data directory once a statement is closed.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"
#include "platform/notes/testing.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/tests/driver_env.h"
#include "testsupport/tq_test_env.h"

namespace {

namespace fx = tqnotes::fx;
using namespace tqnotes;

fx::FormField Field(const std::string& name, WORD type) {
  fx::FormField f;
  f.name = name;
  f.type = type;
  return f;
}

// Orders and customers, with no view sorted on the customers' ids, so a join
// on them wants a temporary index view; an unsorted view of the larger
// orders, which GROUP BY and ORDER BY read from a sorted copy.
void Fill(DBHANDLE db) {
  fx::View(db, "BigOrders", "SELECT Form = \"Orders\" & Amount > 4",
           {{"Cust", "Cust", "", 0}, {"Amount", "Amount", "", 0}}, {});
  fx::Form(db, "Orders", {Field("Cust", 0x0500), Field("Amount", 0x0300)});
  fx::Form(db, "Customers", {Field("Id", 0x0500), Field("Name", 0x0500)});
  for (int i = 1; i <= 30; ++i) {
    std::vector<fx::Field> items = {{"Form", std::string("Orders")}, {"Amount", double(i)}};
    if (i % 7 != 0) items.push_back({"Cust", "c" + std::to_string(i % 4)});
    fx::Document(db, items);
  }
  for (int i = 0; i < 4; ++i)
    fx::Document(db, {{"Form", std::string("Customers")}, {"Id", "c" + std::to_string(i)},
                      {"Name", std::string(i % 2 ? "b" : "B") + std::to_string(i)}});
}

STATUS Count(void* n, const SEARCH_MATCH*, const void*) {
  ++*static_cast<int*>(n);
  return NOERROR;
}

// Design notes (forms and views) of a database.
int DesignNotes(const std::string& path) {
  DBHANDLE db = 0;
  if (NSFDbOpen(path.c_str(), &db) != NOERROR) return -1;
  int n = 0;
  NSFSearch(db, 0, nullptr, 0, NOTE_CLASS_VIEW | NOTE_CLASS_FORM, nullptr, Count, &n, nullptr);
  NSFDbClose(db);
  return n;
}

int ScratchFiles() {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(tqtest::HomePath("notes/data"), ec))
    if (e.path().filename().string().rfind("$SQL", 0) == 0) ++n;
  return n;
}

// Runs one statement on a data source; false with the text of the error.
bool RunStatement(const char* dsn, const std::string& sql, std::string* error) {
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  SQLAllocEnv(&env);
  SQLAllocConnect(env, &dbc);
  bool ok = SQLConnect(dbc, (SQLCHAR*)dsn, SQL_NTS, nullptr, 0, nullptr, 0) == SQL_SUCCESS &&
            SQLAllocStmt(dbc, &stmt) == SQL_SUCCESS && SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS) == SQL_SUCCESS;
  if (!ok) {
    auto errors = drivertest::Errors(nullptr, dbc, stmt);
    *error = errors.empty() ? "?" : errors[0].text;
  }
  if (stmt) SQLFreeStmt(stmt, SQL_DROP);
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  return ok;
}

class TempObjectsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    drivertest::EnsureSetUp();
    std::filesystem::create_directories(tqtest::HomePath("notes/servers/Hub"));
    DBHANDLE local = fx::Database("temp.nsf", "Temp");
    ASSERT_NE(local, 0u);
    Fill(local);
    NSFDbClose(local);
    DBHANDLE hub = fx::Database("Hub!!temp.nsf", "Temp");
    ASSERT_NE(hub, 0u);
    Fill(hub);
    char user[256] = {0};
    ASSERT_EQ(SECKFMGetUserName(user), NOERROR);
    ASSERT_EQ(fx::Acl(hub, {{user, ACL_LEVEL_EDITOR, 0}, {"-Default-", ACL_LEVEL_EDITOR, 0}}), NOERROR);
    NSFDbClose(hub);
    std::string error;
    ASSERT_TRUE(RunStatement("temp_memory", "CREATE VIEW SmallOrders (Who, Amount) AS SELECT Cust, Amount FROM Orders "
                    "WHERE Amount < 20", &error)) << error;
  }

  // The rows of a statement on a data source, cells joined by '|'; an error
  // as "E<state>". Closed midway, after its first row: the scratch files
  // there then go to midwayFiles, or must be some when it is not given.
  static std::vector<std::string> Rows(const char* dsn, const std::string& sql, bool closeMidway = false,
                                       int* midwayFiles = nullptr) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    std::vector<std::string> out;
    EXPECT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    EXPECT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    EXPECT_EQ(SQLConnect(dbc, (SQLCHAR*)dsn, SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS) << dsn;
    EXPECT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
    if (SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS) != SQL_SUCCESS) {
      auto errors = drivertest::Errors(nullptr, nullptr, stmt);
      out.push_back("E" + (errors.empty() ? std::string("?") : errors[0].state + " " + errors[0].text));
    } else {
      SQLSMALLINT columns = 0;
      SQLNumResultCols(stmt, &columns);
      while (SQLFetch(stmt) == SQL_SUCCESS) {
        std::string line;
        for (SQLSMALLINT i = 1; i <= columns; ++i) {
          char buf[256] = {0};
          SQLLEN len = 0;
          SQLGetData(stmt, SQLUSMALLINT(i), SQL_C_CHAR, buf, sizeof buf, &len);
          line += (i > 1 ? "|" : "") + (len == SQL_NULL_DATA ? std::string("NULL") : std::string(buf));
        }
        out.push_back(line);
        if (closeMidway) {
          if (midwayFiles) *midwayFiles = ScratchFiles();
          else EXPECT_GT(ScratchFiles(), 0);
          break;
        }
      }
    }
    SQLFreeStmt(stmt, SQL_DROP);
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
    return out;
  }
};

TEST_F(TempObjectsTest, EditorGetsTheRowsOfAManagerAndNothingIsLeft) {
  const char* statements[] = {
      "SELECT Cust, COUNT(*), SUM(Amount), AVG(Amount) FROM Orders GROUP BY Cust",
      "SELECT Cust, MAX(Amount) FROM Orders GROUP BY Cust HAVING COUNT(*) > 6 ORDER BY 2 DESC",
      "SELECT Amount, Cust FROM Orders WHERE Amount < 12 ORDER BY Cust DESC, Amount",
      "SELECT Name, Amount FROM Orders o, Customers c WHERE o.Cust = c.Id AND Amount > 24 ORDER BY Name, Amount",
      "SELECT c.Name, COUNT(*) FROM Orders o, Customers c WHERE o.Cust = c.Id GROUP BY c.Name",
      "SELECT DISTINCT Cust FROM Orders",
      "SELECT DISTINCT Cust FROM Orders WHERE Amount > 3 ORDER BY Cust DESC",
  };
  int editorDesign = DesignNotes("Hub!!temp.nsf"), managerDesign = DesignNotes("temp.nsf");
  for (const char* sql : statements) {
    std::vector<std::string> memory = Rows("temp_memory", sql);
    ASSERT_FALSE(memory.empty()) << sql;
    ASSERT_NE(memory[0][0], 'E') << sql << ": " << memory[0];
    EXPECT_EQ(Rows("temp_manager", sql), memory) << sql;
    EXPECT_EQ(Rows("temp_editor", sql), memory) << sql;
    EXPECT_EQ(DesignNotes("Hub!!temp.nsf"), editorDesign) << sql;
    EXPECT_EQ(DesignNotes("temp.nsf"), managerDesign) << sql;
    EXPECT_EQ(ScratchFiles(), 0) << sql;
  }
  // Groups in ascending order of their values, the NULL group first; texts
  // by their bytes, upper case first.
  EXPECT_EQ(Rows("temp_editor", statements[0]).front().substr(0, 5), "NULL|");
  EXPECT_EQ(Rows("temp_editor", statements[4]),
            (std::vector<std::string>{"B0|6", "B2|7", "b1|7", "b3|6"}));
}

// DISTINCT past its memory bound, with some rows given before the bound was
// reached and the rest held back in tables: the rows of the memory path, each
// once, in the order they first came.
TEST_F(TempObjectsTest, DistinctPastItsBoundGivesEachRowOnceInArrivalOrder) {
  const char* statements[] = {
      "SELECT DISTINCT o.Cust, c.Name FROM Orders o, Customers c",
      "SELECT DISTINCT c.Name, o.Cust FROM Orders o, Customers c ORDER BY 1 DESC",
  };
  for (const char* sql : statements) {
    std::vector<std::string> memory = Rows("temp_memory", sql);
    ASSERT_EQ(memory.size(), 20u) << sql << ": " << (memory.empty() ? "" : memory[0]);
    EXPECT_EQ(Rows("temp_small", sql), memory) << sql;
    EXPECT_EQ(Rows("temp_manager", sql), memory) << sql;
    EXPECT_EQ(ScratchFiles(), 0) << sql;
  }
  // Its few groups are all read from the sort before the first row is
  // given, so whether its file is still there midway does not matter.
  int midway = 0;
  auto rows = Rows("temp_manager", "SELECT DISTINCT Cust FROM Orders", true, &midway);
  EXPECT_EQ(rows.size(), 1u);
  EXPECT_EQ(ScratchFiles(), 0);
}

// GROUP BY and ORDER BY over a Notes view or an SQL view read the view from a
// copy in the scratch database, sorted there: the rows are those the view
// gives sorted in memory, NoteID included, and neither database keeps
// anything once the statement is closed, also after a close midway and a
// failure while the copy is written.
TEST_F(TempObjectsTest, ViewsReadFromACopyGiveTheirOwnRows) {
  const std::vector<std::string> statements = {
      "SELECT Cust, COUNT(*), SUM(Amount) FROM BigOrders GROUP BY Cust",
      "SELECT NoteID, Cust, Amount FROM BigOrders WHERE Amount < 20 ORDER BY Amount DESC",
      "SELECT Who, MAX(Amount) FROM SmallOrders GROUP BY Who",
      "SELECT Amount, Who FROM SmallOrders WHERE Who <> 'c1' ORDER BY Amount DESC",
  };
  int design = DesignNotes("temp.nsf"), editorDesign = DesignNotes("Hub!!temp.nsf");
  // The rows of each statement in the order that is asked for, read plainly.
  std::vector<std::vector<std::string>> plain = {
      Rows("temp_memory", "SELECT Cust, COUNT(*), SUM(Amount) FROM Orders WHERE Amount > 4 GROUP BY Cust"),
      Rows("temp_memory",
           "SELECT NoteID, Cust, Amount FROM Orders WHERE Amount > 4 AND Amount < 20 ORDER BY Amount DESC"),
      Rows("temp_memory", "SELECT Cust, MAX(Amount) FROM Orders WHERE Amount < 20 GROUP BY Cust"),
      Rows("temp_memory", "SELECT Amount, Cust FROM Orders WHERE Amount < 20 AND Cust <> 'c1' ORDER BY Amount DESC"),
  };
  for (size_t i = 0; i < statements.size(); ++i) {
    const std::string& sql = statements[i];
    ASSERT_FALSE(plain[i].empty()) << sql;
    ASSERT_NE(plain[i][0][0], 'E') << sql << ": " << plain[i][0];
    for (const char* dsn : {"temp_memory", "temp_manager", "temp_editor"}) {
      // The SQL view is in the local copy only.
      if (i >= 2 && std::string(dsn) == "temp_editor") continue;
      EXPECT_EQ(Rows(dsn, sql), plain[i]) << dsn << ": " << sql;
      EXPECT_EQ(DesignNotes("temp.nsf"), design) << sql;
      EXPECT_EQ(DesignNotes("Hub!!temp.nsf"), editorDesign) << sql;
      EXPECT_EQ(ScratchFiles(), 0) << sql;
    }
  }
  // Midway the copy is there, in a scratch database of its own.
  auto first = Rows("temp_memory", statements[1], true);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], plain[1][0]);
  EXPECT_EQ(ScratchFiles(), 0);
  tqnotes::test::FailCall("NSFNoteUpdateBatch", 1);
  auto failed = Rows("temp_memory", statements[0]);
  tqnotes::test::ClearFailures();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].substr(0, 6), "ES1000") << failed[0];
  EXPECT_EQ(DesignNotes("temp.nsf"), design);
  EXPECT_EQ(ScratchFiles(), 0);
  EXPECT_EQ(Rows("temp_memory", statements[0]), plain[0]);
}

// The universal relation (named after the database's title) grouped or
// ordered is read through a view made for it, in the scratch database for
// the Editor: every document, the same rows for each user, and no view left.
TEST_F(TempObjectsTest, UniversalRelationReadThroughAViewOfItsOwn) {
  int editorDesign = DesignNotes("Hub!!temp.nsf"), managerDesign = DesignNotes("temp.nsf");
  std::vector<std::string> byName = {"b3|c3", "b1|c1", "B2|c2", "B0|c0"};
  byName.insert(byName.end(), 30, "NULL|NULL");  // the orders, which have no name, last
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"SELECT Name, COUNT(*) FROM Temp GROUP BY Name", {"NULL|30", "B0|1", "B2|1", "b1|1", "b3|1"}},
      {"SELECT Name, Id FROM Temp ORDER BY Name DESC", byName},
      {"SELECT Cust, COUNT(*) FROM Temp GROUP BY Cust", {"NULL|8", "c0|6", "c1|7", "c2|7", "c3|6"}},
  };
  for (const auto& [sql, expected] : cases)
    for (const char* dsn : {"temp_memory", "temp_manager", "temp_editor"}) {
      EXPECT_EQ(Rows(dsn, sql), expected) << dsn << ": " << sql;
      EXPECT_EQ(DesignNotes("Hub!!temp.nsf"), editorDesign) << dsn << ": " << sql;
      EXPECT_EQ(DesignNotes("temp.nsf"), managerDesign) << dsn << ": " << sql;
      EXPECT_EQ(ScratchFiles(), 0) << dsn << ": " << sql;
    }
  auto first = Rows("temp_editor", cases[1].first, true);
  EXPECT_EQ(first, std::vector<std::string>{"b3|c3"});
  // With design access the view is made in the connected database while the
  // statement reads it.
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  SQLAllocEnv(&env);
  SQLAllocConnect(env, &dbc);
  ASSERT_EQ(SQLConnect(dbc, (SQLCHAR*)"temp_memory", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  SQLAllocStmt(dbc, &stmt);
  ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)cases[1].first.c_str(), SQL_NTS), SQL_SUCCESS);
  EXPECT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(DesignNotes("temp.nsf"), managerDesign + 1);
  SQLFreeStmt(stmt, SQL_DROP);
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
  EXPECT_EQ(DesignNotes("temp.nsf"), managerDesign);
}

TEST_F(TempObjectsTest, StatementClosedMidFetchLeavesNothing) {
  for (const char* dsn : {"temp_editor", "temp_manager"}) {
    auto rows = Rows(dsn, "SELECT Amount FROM Orders ORDER BY Amount DESC", true);
    ASSERT_EQ(rows, (std::vector<std::string>{"30"})) << dsn;
    EXPECT_EQ(ScratchFiles(), 0) << dsn;
  }
}

}  // namespace
