// The diagnostic dump: its texts for a small statement and catalog, the mode
// of its files, masked parameters, and that nothing is written unless the
// data source asks for it.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/tests/driver_env.h"
#include "notesodbc/engine/diagnostic_dump.h"
#include "notesodbc/engine/execute_definitions.h"
#include "notesodbc/engine/parser.h"
#include "testsupport/tq_test_env.h"

namespace {

using namespace tqnsql;

// Checks the dump at two levels. The first tests build trees, catalogs and records in memory and
// compare the returned texts, then files are written directly and their contents and permission
// bits read back. The DumpSettingTest cases go through ODBC connections: each runs one CREATE
// TABLE on its own data source, and the sources differ only in their DiagnosticDump setting, which
// decides whether and where debug.out appears.
bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}
// A file that cannot be examined gives 0, which fails a comparison with 0600 or 0700 just as a
// wrong mode does.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0;
}

TEST(DiagnosticDumpTest, TreeOfASmallStatement) {
  ParseTree tree;
  ParseOutcome out = ParseStatement(tree, "CREATE TABLE t (a CHAR(10) DEFAULT 'x')", {});
  ASSERT_TRUE(out.ok());
  std::string dump = DumpTree(tree, out.root);
  std::vector<std::string> lines;
  // Splits at CR LF, stepping over both characters with next + 2. A last line without its line end
  // fails the test instead of being dropped.
  for (size_t at = 0, next; at < dump.size(); at = next + 2) {
    next = dump.find("\r\n", at);
    ASSERT_NE(next, std::string::npos);
    lines.push_back(dump.substr(at, next - at));
  }
  ASSERT_GE(lines.size(), 9u);
  // Only the start of a line is compared, because the rest is not pinned here. The leading dots
  // give the depth in the tree: FIELD DEFS has one, FIELD DEF two, CHAR three and its length 10
  // four.
  EXPECT_EQ(lines[0].substr(0, 24), "CREATE TABLE  nKids = 2 ");
  EXPECT_EQ(lines[1].substr(0, 10), ".<ID>:   t");
  EXPECT_EQ(lines[2].substr(0, 24), ".FIELD DEFS    nKids = 1");
  EXPECT_EQ(lines[3].substr(0, 25), "..FIELD DEF     nKids = 4");
  EXPECT_EQ(lines[4].substr(0, 11), "...<ID>:   ");
  EXPECT_EQ(lines[5].substr(0, 25), "...CHAR      <DataType = ");
  EXPECT_EQ(lines[6].substr(0, 15), "....<INT>:   10");
  EXPECT_EQ(lines[7].substr(0, 24), "...DEFAULT VALUE nKids =");
  EXPECT_EQ(lines[8].substr(0, 11), "....<CHAR>:");
  EXPECT_NE(lines[8].find("x <"), std::string::npos);
}

TEST(DiagnosticDumpTest, CatalogTablesAndFields) {
  Catalog cat;
  SysRelation r;
  r.name = "Orders";
  r.noFields = 2;
  cat.relations.push_back(r);
  // The record is reused, so the second table keeps noFields = 2 from the first.
  r.name = "Old";
  r.dropFlag = '*';
  r.relType = 'V';
  cat.relations.push_back(r);
  // The adjacent literals join into one text: the second blank of the Orders row stands in the
  // column where the Old row has its '*'. The first table sets no relType and is shown as F.
  EXPECT_EQ(DumpSysRelation(cat),
            "\r\nSysRelation Catalog \r\n DropFlag  RelationName        NoFields RelType\r\n"
            " " " " "         Orders                2       F\r\n"
            " *         Old                   2       V\r\n");
  SysKey k;
  k.indexName = "ix";
  k.fieldName = "a";
  k.keyPos = 1;
  k.sortOrder = 'D';
  cat.keys.push_back(k);
  EXPECT_NE(DumpSysKey(cat).find(" " " " "         ix               a                   1         D\r\n"),
            std::string::npos);
  FieldInfo f;
  f.fieldName = "a";
  f.tableName = "Orders";
  f.dataType = 1;
  f.length = 10;
  f.validation = "a != \"y\"";
  f.sortOrder = ' ';
  std::string fields = DumpFields({f}, false);
  // Position 0 requires the heading to open the text; the checks after it accept their lines
  // anywhere.
  EXPECT_EQ(fields.find("\r\n\r\n     Field Info. List: \r\n\r\n     Field Name:         a"), 0u);
  EXPECT_NE(fields.find("     Field Type:           1\r\n     Field Length:        10\r\n"), std::string::npos);
  EXPECT_NE(fields.find("     Input Validation:   a != \"y\""), std::string::npos);
}

TEST(DiagnosticDumpTest, ResultRowsUnderTheirColumnNames) {
  StmtRecord s;
  ResultColumn name, count;
  name.name = "NAME";
  name.sqlType = SQL_VARCHAR;
  count.name = "N";
  count.sqlType = SQL_INTEGER;
  count.displaySize = 4;
  s.columns = {name, count};
  s.rows = {{Cell::Text("ab"), Cell::Int(7)}, {Cell::Null(), Cell::Null()}};
  // NAME sets no display size and fills 20 characters, N fills its 4. The heading puts three
  // blanks before a column, while a row has them after it, so "ab" is followed by 18 + 3 = 21
  // blanks and 7 by 3 + 3 = 6. NULL cells leave the same widths blank.
  std::string want = "\r\n     Query Result: \r\n" + ("   NAME" + std::string(16, ' ')) + "   N   ";
  want += "\r\n   " + ("ab" + std::string(21, ' ')) + "7      ";
  want += "\r\n   " + std::string(23, ' ') + std::string(7, ' ');
  EXPECT_EQ(DumpResult(s), want);
}

TEST(DiagnosticDumpTest, ParameterValuesAreMasked) {
  std::string p = DumpParams({{1, SQL_VARCHAR}, {2, SQL_INTEGER}});
  // The parameter's number and SQL type stay readable (SQL_VARCHAR is 12, SQL_INTEGER is 4); only
  // the value is replaced.
  EXPECT_EQ(p, "ParamNo: 1 RgbValue: ******** (SQL type 12)\r\nParamNo: 2 RgbValue: ******** (SQL type 4)\r\n");
}

TEST(DiagnosticDumpTest, PlansComeFromThePlannersHook) {
  StmtRecord s;
  EXPECT_NE(DumpPlans(s).find("(no plans)"), std::string::npos);
  SetPlanDumper([](const StmtRecord&) { return std::string("PLAN TEXT"); });
  EXPECT_EQ(DumpPlans(s), "PLAN TEXT");
  // The hook is not tied to a statement, so it is taken out again before other tests run.
  SetPlanDumper(nullptr);
}

// The files are private to their owner even when an older file was not.
TEST(DiagnosticDumpTest, FilesAreCreatedPrivate) {
  std::string dir = tqtest::HomePath("private/dump");
  ASSERT_TRUE(DumpOpen(dir));
  DumpWrite(DumpTitle("T"));
  // Closed before the file is read back, so that the whole text has been written.
  DumpClose();
  EXPECT_EQ(ModeOf(dir + "/debug.out"), 0600u);
  EXPECT_EQ(ModeOf(dir), 0700u);
  EXPECT_EQ(tqtest::ReadFile(dir + "/debug.out"), "\r\n\r\n\fT\r\n\r\n");
  { std::ofstream(dir + "/debug1.out") << "old\r\n"; }
  // Set explicitly because the mode of a newly created file depends on the umask. The 0600 found
  // below then shows that logging narrowed an existing file.
  chmod((dir + "/debug1.out").c_str(), 0644);
  std::string second = "b";
  // Two texts are joined by a tab on one line. The old line has to survive, as the log appends.
  EXPECT_EQ(DebugLog2(dir, "a", &second), 0);
  EXPECT_EQ(DebugLog(dir, "c"), 0);
  EXPECT_EQ(ModeOf(dir + "/debug1.out"), 0600u);
  EXPECT_EQ(tqtest::ReadFile(dir + "/debug1.out"), "old\r\na\tb\r\nc\r\n");
  // Without a directory the call reports -1.
  EXPECT_EQ(DebugLog("", "c"), -1);
}

class DumpSettingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    drivertest::AddNotesDsn("defs_plain", {{"Database", "dump.nsf"}});
    drivertest::AddNotesDsn("defs_dump", {{"Database", "dump.nsf"}, {"DiagnosticDump", "1"}});
    drivertest::AddNotesDsn("defs_dump_dir",
                            {{"Database", "dump.nsf"}, {"DiagnosticDump", tqtest::HomePath("named/place")}});
    drivertest::EnsureSetUp();
    tqnotes::DBHANDLE db = tqnotes::fx::Database("dump.nsf", "Dump");
    ASSERT_NE(db, 0u);
    // Only the database file is needed; the connections open it through their data source.
    tqnotes::NSFDbClose(db);
  }
  // Runs one definition statement on a connection of the data source.
  void Run(const char* dsn, const std::string& sql) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    // An ASSERT leaves only Run, not the test that called it, so the tests check for their files
    // themselves.
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(dbc, (SQLCHAR*)dsn, SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
    ParseTree tree;
    ParseOutcome parsed = ParseStatement(tree, sql, {});
    ASSERT_TRUE(parsed.ok());
    // Calls the engine directly with the parsed tree; the ODBC statement handle is the StmtRecord
    // that ties it to the connection and its settings.
    EXPECT_TRUE(ExecuteDefinition(static_cast<StmtRecord*>(stmt), tree, parsed.root, sql).ok());
    // ODBC wants this order: statement, connection, environment, with the disconnect before its
    // handle is freed.
    SQLFreeStmt(stmt, SQL_DROP);
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
  }
};

TEST_F(DumpSettingTest, NothingIsWrittenWithoutTheSetting) {
  Run("defs_plain", "CREATE TABLE Quiet (a INTEGER)");
  // Holds only while no test has dumped under home yet. The next test creates this directory, and
  // gtest runs the tests of a suite in source order by default.
  EXPECT_FALSE(Exists(tqtest::HomePath("notesodbc-dump")));
  EXPECT_FALSE(Exists("debug.out"));
  EXPECT_FALSE(Exists("debug1.out"));
}

TEST_F(DumpSettingTest, TheSettingDumpsTheStatementUnderHome) {
  Run("defs_dump", "CREATE TABLE Loud (a CHAR(4) CHECK (a <> 'q'))");
  std::string path = tqtest::HomePath("notesodbc-dump/debug.out");
  ASSERT_TRUE(Exists(path));
  EXPECT_EQ(ModeOf(path), 0600u);
  std::string text = tqtest::ReadFile(path);
  EXPECT_NE(text.find("\fDefinition statement\r\n"), std::string::npos);
  EXPECT_NE(text.find("CREATE TABLE  nKids = 2"), std::string::npos);
  EXPECT_NE(text.find("     Field Name:         a"), std::string::npos);
  // The CHECK condition appears as its Notes formula, so <> 'q' is dumped as != "q".
  EXPECT_NE(text.find("     Input Validation:   (a != \"q\")"), std::string::npos);
  EXPECT_NE(text.find(" " " " "         Loud                  1       F\r\n"), std::string::npos);
  // A relative path, so this looks in the working directory: the dump must go under home only.
  EXPECT_FALSE(Exists("debug.out"));
}

TEST_F(DumpSettingTest, TheSettingMayNameTheDirectory) {
  Run("defs_dump_dir", "CREATE TABLE Placed (a INTEGER)");
  std::string path = tqtest::HomePath("named/place/debug.out");
  ASSERT_TRUE(Exists(path));
  EXPECT_EQ(ModeOf(path), 0600u);
  // Finding the table's name shows that this statement's dump went to the named directory.
  EXPECT_NE(tqtest::ReadFile(path).find("Placed"), std::string::npos);
}

}  // namespace
