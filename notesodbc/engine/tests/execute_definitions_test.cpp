// Definition statements executed against a Notes database of the layer: the
// forms and views they write, read back through design reading, the catalog
// they leave, and every refusal.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "notesodbc/driver/notes/notes_access.h"
#include "notesodbc/driver/tests/driver_env.h"
#include "notesodbc/engine/execute_definitions.h"
#include "notesodbc/engine/parser.h"

namespace {

using namespace tqnotes;
using tqnsql::Catalog;
using tqnsql::SysField;

// Reads a little-endian 16-bit value, so the bytes 8A FF give 0xFF8A. The casts to uint8_t keep a
// byte above 0x7F from being sign-extended into the result. The caller must make sure that two
// bytes are left.
uint16_t Word(const std::string& b, size_t at) { return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); }

// The default-value and validation formulas of the field records of a body, by field name.
struct FieldFormulas {
  std::string name, defaultValue, validation;
};
// Scans the body two bytes at a time for the field signature 0xFF8A and requires 36 bytes from
// each position, because the fixed part of a field record is that long. Records of other kinds are
// passed over word by word.
std::vector<FieldFormulas> BodyFields(const std::string& body) {
  std::vector<FieldFormulas> out;
  for (size_t at = 0; at + 36 <= body.size(); at += 2) {
    if (Word(body, at) != 0xFF8A) continue;
    // Four lengths from the fixed part locate the variable data behind it, which is stored in the
    // order default value, tr, validation, name. The tr part is not returned, but its length is
    // needed to find what follows it. A zero length leaves the formula empty.
    uint16_t def = Word(body, at + 22), tr = Word(body, at + 24), val = Word(body, at + 28), nm = Word(body, at + 30);
    size_t data = at + 36;
    FieldFormulas f;
    if (def) f.defaultValue = fx::Decompile(body.substr(data, def));
    if (val) f.validation = fx::Decompile(body.substr(data + def + tr, val));
    f.name = body.substr(data + def + tr + val, nm);
    out.push_back(f);
    // Records start at even offsets; the loop's step then lands on the next one.
    at += ((Word(body, at + 2) + 1u) & ~1u) - 2;
  }
  return out;
}

// The database is prepared once for the suite and not emptied between tests, so forms, views and
// documents left by one test are there for the next. New tests need names of their own.
class ExecuteDefinitionsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    drivertest::AddNotesDsn("defs", {{"Database", "defs.nsf"}});
    drivertest::EnsureSetUp();
    DBHANDLE db = fx::Database("defs.nsf", "Defs");
    ASSERT_NE(db, 0u);
    // Only the existence of the database matters here; each test reaches it through its own
    // connection.
    NSFDbClose(db);
  }
  void SetUp() override {
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    Connect();
  }
  void TearDown() override {
    // ODBC wants this order: the statement is dropped, then the connection closed and freed, and
    // the environment freed last. The statement may be null when connecting failed.
    if (stmt) SQLFreeStmt(stmt, SQL_DROP);
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
  }
  void Connect() {
    ASSERT_EQ(SQLConnect(dbc, (SQLCHAR*)"defs", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
  }
  // A fresh connection reads the design as any client meets it.
  void Reconnect() {
    SQLFreeStmt(stmt, SQL_DROP);
    // Cleared before connecting again, so that a failed Connect does not leave TearDown a
    // statement that is already freed.
    stmt = nullptr;
    SQLDisconnect(dbc);
    Connect();
  }
  tqnsql::DbcRecord* Dbc() { return static_cast<tqnsql::DbcRecord*>(dbc); }
  tqnsql::StmtRecord* Stmt() { return static_cast<tqnsql::StmtRecord*>(stmt); }
  Catalog& Cat() { return Dbc()->catalog; }

  // "ok", "info" (succeeded with a warning), or "E<id>" with ":<argument>" when there is one.
  std::string Exec(const std::string& sql,
                   const tqnsql::DefinitionFormulas& formulas = tqnsql::BuiltinDefinitionFormulas()) {
    // The engine is called directly and not through SQLExecDirect. That lets a test pass its own
    // formulas and see the argument of a message, for example "E61630:b".
    tqnsql::ParseTree tree;
    tqnsql::ParseOutcome parsed = tqnsql::ParseStatement(tree, sql, {});
    if (!parsed.ok()) return "parse E" + std::to_string(parsed.messageId);
    // Cleared for each statement, so that the tests can count the records left by this one alone.
    // A text that does not parse returns earlier and leaves the old records in place.
    Stmt()->errors.Reset();
    tqnsql::DefinitionOutcome out = tqnsql::ExecuteDefinition(Stmt(), tree, parsed.root, sql, formulas);
    if (out.ok()) return out.withInfo ? "info" : "ok";
    return "E" + std::to_string(out.messageId) + (out.argument.empty() ? "" : ":" + out.argument);
  }
  // Gives 0 when there is no such note. The class is part of the search because a form and a view
  // may have the same name.
  NOTEID Design(const char* name, WORD cls) {
    NOTEID id = 0;
    return NIFFindDesignNote(Dbc()->notesDb, name, cls, &id) == NOERROR ? id : 0;
  }
  // The relation is looked up first, so an unknown name fails the test instead of passing as a
  // table without columns. The position r is not needed afterwards. Dead catalog entries are
  // skipped, and sorting by pos makes the result independent of the order in which the catalog
  // holds its fields.
  std::vector<SysField> Columns(const std::string& rel) {
    int r = -1;
    EXPECT_EQ(tqnsql::CatFindRelation(Dbc(), rel, &r), 1) << rel;
    std::vector<SysField> out;
    for (auto& f : Cat().fields)
      if (f.live() && f.relName == rel) out.push_back(f);
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.pos < b.pos; });
    return out;
  }
  std::string Selection(const char* view) {
    auto f = fx::ItemValues(Dbc()->notesDb, Design(view, NOTE_CLASS_VIEW), "$Formula");
    // The marker tells a view that is missing or has no $Formula item from one whose formula is
    // empty.
    return f.empty() ? "<none>" : fx::Decompile(f[0]);
  }
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
};

TEST_F(ExecuteDefinitionsTest, CreateTableWritesAFormWithDefaultsAndChecks) {
  ASSERT_EQ(Exec("CREATE TABLE Orders (a CHAR(10) DEFAULT 'x' CHECK (a <> 'y'), n DECIMAL(8,2), d DATE, "
                 "m LONG VARCHAR)"), "ok");
  NOTEID form = Design("Orders", NOTE_CLASS_FORM);
  ASSERT_NE(form, 0u);
  auto bodies = fx::ItemValues(Dbc()->notesDb, form, "$Body");
  ASSERT_EQ(bodies.size(), 1u);
  auto fields = BodyFields(bodies[0]);
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0].name, "a");
  EXPECT_NE(fields[0].defaultValue.find("x"), std::string::npos) << fields[0].defaultValue;
  // The condition is translated into the formula language: <> becomes != and 'y' becomes "y". The
  // @Failure checked next is what makes Notes reject a document that breaks it.
  EXPECT_NE(fields[0].validation.find("a != \"y\""), std::string::npos) << fields[0].validation;
  EXPECT_NE(fields[0].validation.find("@Failure"), std::string::npos) << fields[0].validation;
  EXPECT_EQ(fields[1].defaultValue, "");

  // The catalog of this connection has the defined types; a fresh reading of
  // the design gives the same columns with the types their Notes fields hold.
  auto cols = Columns("Orders");
  ASSERT_EQ(cols.size(), 4u);
  EXPECT_EQ(cols[0].type, SQL_CHAR);
  EXPECT_EQ(cols[0].defaultVal, "\"x\"");
  EXPECT_EQ(cols[0].validation, "(a != \"y\")");
  EXPECT_EQ(cols[1].type, SQL_DECIMAL);
  EXPECT_EQ(cols[1].scale, 2);
  EXPECT_EQ(cols[2].type, SQL_DATE);
  Reconnect();
  cols = Columns("Orders");
  ASSERT_EQ(cols.size(), 4u);
  std::vector<std::string> read;
  for (auto& c : cols) read.push_back(c.fieldName);
  EXPECT_EQ(read, (std::vector<std::string>{"a", "n", "d", "m"}));
  // Notes fields hold text or numbers and not the exact SQL type, so after the fresh reading CHAR
  // has become VARCHAR and DECIMAL has become FLOAT.
  EXPECT_EQ(cols[0].type, SQL_VARCHAR);
  EXPECT_EQ(cols[1].type, SQL_FLOAT);
  // SQLColumns lists the new table's columns in order.
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"Orders", SQL_NTS, nullptr, 0), SQL_SUCCESS);
  std::vector<std::string> names;
  while (SQLFetch(stmt) == SQL_SUCCESS) {
    char name[64] = {0};
    SQLLEN ind = 0;
    // Column 4 of the SQLColumns result is the column name.
    SQLGetData(stmt, 4, SQL_C_CHAR, name, sizeof name, &ind);
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "n", "d", "m"}));
}

TEST_F(ExecuteDefinitionsTest, AlterTableAddsFieldsBehindTheOldOnes) {
  ASSERT_EQ(Exec("CREATE TABLE Grow (a INTEGER)"), "ok");
  Reconnect();  // the form's columns then come from its design
  ASSERT_EQ(Exec("ALTER TABLE Grow ADD (b CHAR(5), c TIMESTAMP)"), "ok");
  auto bodies = fx::ItemValues(Dbc()->notesDb, Design("Grow", NOTE_CLASS_FORM), "$Body");
  // ALTER TABLE adds a second $Body item with the new fields and leaves the first one as it was.
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(BodyFields(bodies[0]).size(), 1u);
  ASSERT_EQ(BodyFields(bodies[1]).size(), 2u);
  EXPECT_EQ(BodyFields(bodies[1])[0].name, "b");
  // The first pass sees the catalog as ALTER TABLE left it, the second sees it as read from the
  // design; both must agree. Positions continue after the existing column, so b and c get 2 and 3.
  for (int pass = 0; pass < 2; ++pass) {
    auto cols = Columns("Grow");
    ASSERT_EQ(cols.size(), 3u) << pass;
    EXPECT_EQ(cols[1].fieldName, "b");
    EXPECT_EQ(cols[1].pos, 2);
    EXPECT_EQ(cols[2].type, SQL_TIMESTAMP);
    EXPECT_EQ(cols[2].pos, 3);
    Reconnect();
  }
  EXPECT_EQ(Exec("ALTER TABLE Grow ADD b INTEGER"), "E61630:b");
  EXPECT_EQ(Exec("ALTER TABLE Nowhere ADD b INTEGER"), "E61627:Nowhere");
}

// A form renamed behind the catalog cannot take the new fields: the catalog
// must not list columns the form does not have.
TEST_F(ExecuteDefinitionsTest, FailedAlterTableLeavesNoPhantomColumns) {
  ASSERT_EQ(Exec("CREATE TABLE Gone (a INTEGER)"), "ok");
  NOTEHANDLE note = 0;
  ASSERT_EQ(NSFNoteOpen(Dbc()->notesDb, Design("Gone", NOTE_CLASS_FORM), 0, &note), NOERROR);
  // The title is changed directly in the note, so the catalog of this connection still lists Gone
  // while the form can no longer be found under that name.
  ASSERT_EQ(NSFItemSetText(note, "$TITLE", "Elsewhere", 9), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  std::string r = Exec("ALTER TABLE Gone ADD (z INTEGER, y DATE)");
  // Only the message id is compared, because the rest is an argument whose text the test does not
  // fix.
  EXPECT_EQ(r.substr(0, 7), "E61669:");
  EXPECT_LT(Cat().FindField("Gone", "z"), 0);
  EXPECT_LT(Cat().FindField("Gone", "y"), 0);
  int rel = Cat().FindRelation("Gone");
  ASSERT_GE(rel, 0);
  // The column count has to be restored along with the field entries, or it would disagree with
  // them.
  EXPECT_EQ(Cat().relations[size_t(rel)].noFields, 1);
  ASSERT_EQ(Stmt()->errors.records.size(), 1u);
  EXPECT_EQ(Stmt()->errors.records[0].messageId, 61669);
}

// Fields taken out of the form since the catalog read it are not kept.
TEST_F(ExecuteDefinitionsTest, AlterTableDropsColumnsTheFormNoLongerHas) {
  ASSERT_EQ(Exec("CREATE TABLE Shrink (a INTEGER, b INTEGER)"), "ok");
  Reconnect();
  ASSERT_EQ(Columns("Shrink").size(), 2u);
  // Another client rewrites the form with the field b alone.
  NOTEHANDLE note = 0;
  ASSERT_EQ(NSFNoteOpen(Dbc()->notesDb, Design("Shrink", NOTE_CLASS_FORM), 0, &note), NOERROR);
  // A form can hold several $Body items, so deletion repeats until the call reports that none is
  // left.
  while (NSFItemDelete(note, "$Body", 5) == NOERROR) {
  }
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  // This context adds the field straight to the form without telling the catalog, which goes on
  // listing both a and b until the next ALTER TABLE.
  tqnsql::IsamContext ctx;
  ctx.connection = Dbc();
  ctx.database = Dbc()->notesDb;
  tqnsql::FieldInfo b;
  b.fieldName = "b";
  b.dataType = SQL_INTEGER;
  ASSERT_EQ(tqnsql::IsamAddColumns(ctx, "Shrink", {b}), 0);

  ASSERT_EQ(Exec("ALTER TABLE Shrink ADD c DATE"), "ok");
  auto cols = Columns("Shrink");
  // ALTER TABLE takes the columns from the form as it is now: a is gone, b moves from position 2
  // to 1, and the new c follows at 2.
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(cols[0].fieldName, "b");
  EXPECT_EQ(cols[0].pos, 1);
  EXPECT_EQ(cols[1].fieldName, "c");
  EXPECT_EQ(cols[1].pos, 2);
  EXPECT_LT(Cat().FindField("Shrink", "a"), 0);
  EXPECT_EQ(Cat().relations[size_t(Cat().FindRelation("Shrink"))].noFields, 2);

  // A form deleted behind the catalog cannot be read again.
  ASSERT_EQ(NSFNoteDelete(Dbc()->notesDb, Design("Shrink", NOTE_CLASS_FORM), 0), NOERROR);
  EXPECT_EQ(Exec("ALTER TABLE Shrink ADD d DATE").substr(0, 7), "E61669:");
  EXPECT_LT(Cat().FindField("Shrink", "d"), 0);
}

TEST_F(ExecuteDefinitionsTest, FailedFormWriteTakesBackTheCatalogEntries) {
  tqnsql::DefinitionFormulas bad = tqnsql::BuiltinDefinitionFormulas();
  // Only the translation of conditions is replaced, so the statement needs a CHECK for the bad
  // formula to reach Notes. The failure then comes while the form is written, after the catalog
  // entries were made.
  bad.condition = [](const tqnsql::ParseTree&, tqnsql::NodeId) {
    tqnsql::FormulaText f;
    f.text = "@If(";  // Notes cannot compile it
    return f;
  };
  EXPECT_EQ(Exec("CREATE TABLE Broken (a INTEGER CHECK (a > 1))", bad).substr(0, 7), "E61669:");
  EXPECT_LT(Cat().FindRelation("Broken"), 0);
  EXPECT_LT(Cat().FindField("Broken", "a"), 0);
  EXPECT_EQ(Design("Broken", NOTE_CLASS_FORM), 0u);
  // The name is free again.
  EXPECT_EQ(Exec("CREATE TABLE Broken (a INTEGER)"), "ok");
}

TEST_F(ExecuteDefinitionsTest, CreateIndexWritesASortedViewOfItsForm) {
  ASSERT_EQ(Exec("CREATE TABLE People (name CHAR(20), age INTEGER)"), "ok");
  ASSERT_EQ(Exec("CREATE UNIQUE INDEX ByAge ON People (age DESC, name)"), "ok");
  // An index is a Notes view, and its selection formula limits it to documents of the table's
  // form.
  EXPECT_EQ(Selection("ByAge"), "SELECT Form = \"People\"");
  int ix = Cat().FindIndex("ByAge");
  ASSERT_GE(ix, 0);
  EXPECT_EQ(Cat().indexes[size_t(ix)].idxType, 'U');
  EXPECT_EQ(Cat().indexes[size_t(ix)].noKeys, 2);
  // Read back from the design: the view indexes its form by the same keys.
  Reconnect();
  // Called for its lookup of the relation after the reconnect; the returned columns are not used,
  // and the index and keys are then read from the catalog.
  Columns("ByAge");
  bool ofForm = false;
  for (auto& i : Cat().indexes) ofForm |= i.live() && i.name == "ByAge" && i.relationName == "People";
  EXPECT_TRUE(ofForm);
  std::vector<std::pair<std::string, char>> keys;
  for (auto& k : Cat().keys)
    if (k.live() && k.indexName == "ByAge") keys.push_back({k.fieldName, k.sortOrder});
  // The keys keep the order of the statement, not that of the table's columns. A key without a
  // direction sorts ascending, so name gets 'A'.
  EXPECT_EQ(keys, (std::vector<std::pair<std::string, char>>{{"age", 'D'}, {"name", 'A'}}));

  EXPECT_EQ(Exec("CREATE INDEX ByAge ON People (name)"), "E61628:ByAge");
  EXPECT_EQ(Exec("CREATE INDEX ByX ON Nobody (name)"), "E61627:Nobody");
  EXPECT_EQ(Exec("CREATE INDEX ByX ON People (nothing)"), "E61631:nothing");
}

TEST_F(ExecuteDefinitionsTest, IndexOnTheUniversalRelationSelectsEveryDocument) {
  ASSERT_EQ(Exec("CREATE INDEX Everything ON Defs (Subject)"), "ok");
  // Defs stands for all documents of the database and has no form of its own, so there is no Form
  // condition to write.
  EXPECT_EQ(Selection("Everything"), "SELECT @ALL");
}

TEST_F(ExecuteDefinitionsTest, CreateViewStoresItsTextColumnsAndCondition) {
  ASSERT_EQ(Exec("CREATE TABLE Stock (item CHAR(12), qty INTEGER)"), "ok");
  const std::string sql = "CREATE VIEW Low (what, howmany) AS SELECT item, qty FROM Stock WHERE qty < 5";
  ASSERT_EQ(Exec(sql), "ok");
  std::string sel = Selection("Low");
  EXPECT_EQ(sel.find("SELECT Form = \"Stock\""), 0u) << sel;
  EXPECT_NE(sel.find("qty < 5"), std::string::npos) << sel;
  int v = Cat().FindView("Low");
  ASSERT_GE(v, 0);
  // The catalog keeps the statement's text unchanged, while the design holds its translation into
  // a formula.
  EXPECT_EQ(Cat().views[size_t(v)].sqlSource, sql);
  auto cols = Columns("Low");
  ASSERT_EQ(cols.size(), 2u);
  // The view's own column name and the item it reads are kept apart: what is the name clients see,
  // item is the field in the documents.
  EXPECT_EQ(cols[0].fieldName, "what");
  EXPECT_EQ(cols[0].itemName, "item");
  EXPECT_EQ(cols[0].type, SQL_CHAR);
  EXPECT_EQ(cols[1].type, SQL_INTEGER);
  // A fresh reading of the design finds the view and its columns.
  Reconnect();
  auto read = Columns("Low");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].fieldName, "what");

  // SQLTables lists the table as a form and the view as a view.
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"%", SQL_NTS, nullptr, 0), SQL_SUCCESS);
  std::vector<std::string> listed;
  while (SQLFetch(stmt) == SQL_SUCCESS) {
    char name[80] = {0}, type[40] = {0};
    SQLLEN ind = 0;
    SQLGetData(stmt, 3, SQL_C_CHAR, name, sizeof name, &ind);
    SQLGetData(stmt, 4, SQL_C_CHAR, type, sizeof type, &ind);
    // The shared database also holds tables of other tests, so the list is narrowed to the two
    // names of this one.
    if (std::string(name) == "Low" || std::string(name) == "Stock") listed.push_back(std::string(name) + " " + type);
  }
  SQLFreeStmt(stmt, SQL_CLOSE);
  // SQLTables orders by type before name, so the form Stock comes ahead of the view Low.
  EXPECT_EQ(listed, (std::vector<std::string>{"Stock FORM", "Low VIEW"}));

  ASSERT_EQ(Exec("CREATE VIEW AllStock AS SELECT * FROM Stock"), "ok");
  EXPECT_EQ(Columns("AllStock").size(), 2u);
  // The blank at the end is part of the formula written for a view without a WHERE clause; the
  // formula of an index does not have it.
  EXPECT_EQ(Selection("AllStock"), "SELECT Form = \"Stock\" ");
}

// The documents a view selects, read through the view itself.
TEST_F(ExecuteDefinitionsTest, ViewsSelectTheDocumentsTheirConditionNames) {
  DBHANDLE db = Dbc()->notesDb;
  // The document with qty 1 meets both view conditions, and the one with qty 9 fails both. The
  // third has another form, so ShelfLow leaves it out, but AnyLow selects it because Defs covers
  // all forms. AnyLow reads the whole shared database, so a document with qty below 5 left behind
  // by another test would break the comparison.
  NOTEID low = fx::Document(db, {{"Form", std::string("Shelf")}, {"qty", 1.0}});
  fx::Document(db, {{"Form", std::string("Shelf")}, {"qty", 9.0}});
  NOTEID other = fx::Document(db, {{"Form", std::string("Elsewhere")}, {"qty", 2.0}});
  ASSERT_EQ(Exec("CREATE TABLE Shelf (qty INTEGER)"), "ok");
  ASSERT_EQ(Exec("CREATE VIEW ShelfLow AS SELECT qty FROM Shelf WHERE qty < 5 AND NOT qty = 3"), "ok");
  ASSERT_EQ(Exec("CREATE VIEW AnyLow (q) AS SELECT qty FROM Defs WHERE qty < 5"), "ok");
  // The first note comes from IsamFetchNote and the following ones from IsamNextViewNote, until a
  // call returns something other than 0. The ids are sorted because the order of the view is not
  // what is tested. EXPECT is used since ASSERT cannot leave a function that returns a value.
  auto ids = [&](const char* view) {
    tqnsql::IsamContext ctx;
    ctx.connection = Dbc();
    ctx.database = db;
    tqnsql::ScanState scan;
    std::vector<uint32_t> out;
    EXPECT_EQ(tqnsql::IsamOpenScan(ctx, view, view, "", scan), 0) << ctx.errorText;
    uint32_t id = 0;
    for (int r = tqnsql::IsamFetchNote(ctx, view, view, scan, {}, &id, false); r == 0;
         r = tqnsql::IsamNextViewNote(ctx, view, scan, &id))
      out.push_back(id);
    tqnsql::IsamCloseScan(ctx, scan);
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(ids("ShelfLow"), std::vector<uint32_t>{low});
  std::vector<uint32_t> both{low, other};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(ids("AnyLow"), both);
}

TEST_F(ExecuteDefinitionsTest, ViewWhoseConditionHasNoFormulaChangesNothing) {
  ASSERT_EQ(Exec("CREATE TABLE Cond (a INTEGER)"), "ok");
  // The value of a parameter marker is not known when the view is created, so the condition cannot
  // become a selection formula. The statement must be refused before anything is written to the
  // catalog or the design.
  EXPECT_EQ(Exec("CREATE VIEW Param AS SELECT a FROM Cond WHERE a = ?"), "E61667");
  EXPECT_LT(Cat().FindView("Param"), 0);
  EXPECT_LT(Cat().FindRelation("Param"), 0);
  EXPECT_EQ(Design("Param", NOTE_CLASS_VIEW), 0u);
  ASSERT_EQ(Stmt()->errors.records.size(), 1u);
}

TEST_F(ExecuteDefinitionsTest, DropRemovesDesignAndCatalogEntries) {
  ASSERT_EQ(Exec("CREATE TABLE Temp (a INTEGER)"), "ok");
  ASSERT_EQ(Exec("CREATE INDEX TempIx ON Temp (a)"), "ok");
  ASSERT_EQ(Exec("CREATE VIEW TempV AS SELECT a FROM Temp"), "ok");

  EXPECT_EQ(Exec("DROP VIEW TempV"), "ok");
  EXPECT_EQ(Design("TempV", NOTE_CLASS_VIEW), 0u);
  // A view has two catalog entries, one as a view and one as a relation, and dropping it has to
  // remove both.
  EXPECT_LT(Cat().FindView("TempV"), 0);
  EXPECT_LT(Cat().FindRelation("TempV"), 0);

  EXPECT_EQ(Exec("DROP INDEX TempIx"), "ok");
  EXPECT_EQ(Design("TempIx", NOTE_CLASS_VIEW), 0u);
  EXPECT_LT(Cat().FindIndex("TempIx"), 0);

  // Dropping a table deletes only its form.
  ASSERT_EQ(Exec("CREATE INDEX Stays ON Temp (a)"), "ok");
  // A document of the table's form, made to prove that DROP TABLE does not touch the data: it must
  // still open afterwards.
  NOTEID doc = fx::Document(Dbc()->notesDb, {{"Form", std::string("Temp")}, {"a", 1.0}});
  ASSERT_NE(doc, 0u);
  EXPECT_EQ(Exec("DROP TABLE Temp"), "ok");
  EXPECT_EQ(Design("Temp", NOTE_CLASS_FORM), 0u);
  EXPECT_NE(Design("Stays", NOTE_CLASS_VIEW), 0u);
  NOTEHANDLE note = 0;
  EXPECT_EQ(NSFNoteOpen(Dbc()->notesDb, doc, 0, &note), NOERROR);
  if (note) NSFNoteClose(note);
  EXPECT_LT(Cat().FindRelation("Temp"), 0);
  EXPECT_LT(Cat().FindField("Temp", "a"), 0);
}

TEST_F(ExecuteDefinitionsTest, DropOfAViewNotesNoLongerHasWarnsAndForgetsIt) {
  ASSERT_EQ(Exec("CREATE TABLE Base (a INTEGER)"), "ok");
  ASSERT_EQ(Exec("CREATE VIEW Vanished AS SELECT a FROM Base"), "ok");
  // The note is deleted directly, so the catalog still lists a view that Notes can no longer find.
  ASSERT_EQ(NSFNoteDelete(Dbc()->notesDb, Design("Vanished", NOTE_CLASS_VIEW), 0), NOERROR);
  // The missing note is only a warning, because the result the statement asks for, that the view
  // is gone, is reached anyway. The catalog entries are removed all the same.
  EXPECT_EQ(Exec("DROP VIEW Vanished"), "info");
  ASSERT_EQ(Stmt()->errors.records.size(), 1u);
  EXPECT_EQ(Stmt()->errors.records[0].messageId, 61669);
  EXPECT_EQ(Stmt()->errors.records[0].native, 0);
  EXPECT_LT(Cat().FindView("Vanished"), 0);
  EXPECT_LT(Cat().FindRelation("Vanished"), 0);
}

// A form and a view may share a name: dropping the index leaves the table.
TEST_F(ExecuteDefinitionsTest, DropIndexKeepsATableOfTheSameName) {
  ASSERT_EQ(Exec("CREATE TABLE Twin (a INTEGER)"), "ok");
  EXPECT_EQ(Exec("CREATE INDEX Twin ON Twin (a)"), "E61507:Twin");
  // The order matters: an index may not take the name of an existing table, as the refusal above
  // shows, but a table may take the name of an existing index.
  ASSERT_EQ(Exec("CREATE INDEX Shared ON Twin (a)"), "ok");
  ASSERT_EQ(Exec("CREATE TABLE Shared (b INTEGER)"), "ok");
  EXPECT_EQ(Exec("DROP INDEX Shared"), "ok");
  EXPECT_EQ(Design("Shared", NOTE_CLASS_VIEW), 0u);
  EXPECT_NE(Design("Shared", NOTE_CLASS_FORM), 0u);
  EXPECT_GE(Cat().FindRelation("Shared"), 0);
  EXPECT_GE(Cat().FindField("Shared", "b"), 0);
}

TEST_F(ExecuteDefinitionsTest, Refusals) {
  ASSERT_EQ(Exec("CREATE TABLE Here (a INTEGER)"), "ok");
  ASSERT_EQ(Exec("CREATE VIEW HereV AS SELECT a FROM Here"), "ok");
  // The note id is kept to show later that the refused CREATE TABLE Here did not replace the
  // existing form.
  NOTEID before = Design("Here", NOTE_CLASS_FORM);
  // Names are compared without regard to case, so B after b is a duplicate, but the message
  // repeats the spelling of the statement. A repeated or computed column without a name list
  // raises 61528, while a repeated name inside the list raises 61630. Tables and views are not
  // interchangeable: DROP TABLE on a view reports an unknown table.
  struct Case {
    const char* sql;
    const char* want;
  } cases[] = {
      {"CREATE TABLE Here (b INTEGER)", "E61507:Here"},
      {"CREATE TABLE Twice (b INTEGER, B CHAR(2))", "E61630:B"},
      {"CREATE VIEW HereV AS SELECT a FROM Here", "E61507:HereV"},
      {"CREATE VIEW Here AS SELECT a FROM Here", "E61507:Here"},
      {"CREATE VIEW V2 AS SELECT a FROM Nowhere", "E61627:Nowhere"},
      {"CREATE VIEW V2 AS SELECT zz FROM Here", "E61631:zz"},
      {"CREATE VIEW V2 (x, y) AS SELECT a FROM Here", "E61527"},
      {"CREATE VIEW V2 AS SELECT a + 1 FROM Here", "E61528"},
      {"CREATE VIEW V2 AS SELECT a, a FROM Here", "E61528:a"},
      {"CREATE VIEW V2 (x, X) AS SELECT a, a FROM Here", "E61630:X"},
      {"CREATE VIEW V2 AS SELECT a FROM Here, Here h", "E61562"},
      {"CREATE VIEW V2 (n) AS SELECT COUNT(*) FROM Here", "E61562"},
      {"CREATE VIEW V2 AS SELECT a FROM Here GROUP BY a", "E61562"},
      {"CREATE VIEW V2 AS SELECT a FROM Here WHERE a IN (SELECT a FROM Here)", "E61562"},
      {"CREATE VIEW V2 AS SELECT a FROM HereV", "E61563:HereV"},
      {"CREATE INDEX I2 ON HereV (a)", "E61563:HereV"},
      {"ALTER TABLE HereV ADD b INTEGER", "E61563:HereV"},
      {"ALTER TABLE Defs ADD b INTEGER", "E61627:Defs"},
      {"DROP TABLE Nowhere", "E61627:Nowhere"},
      {"DROP TABLE HereV", "E61627:HereV"},
      {"DROP VIEW Nowhere", "E61514:Nowhere"},
      {"DROP VIEW Here", "E61514:Here"},
      {"DROP INDEX Nowhere", "E61629:Nowhere"},
      {"CREATE SYNONYM s FOR Here", "ok"},
      {"DROP SYNONYM s", "ok"},
      {"SELECT a FROM Here", "E61482"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Exec(c.sql), c.want) << c.sql;
    // Each refusal must leave exactly one error record, neither none nor a second one from a
    // deeper layer.
    if (std::string(c.want) != "ok") {
      EXPECT_EQ(Stmt()->errors.records.size(), 1u) << c.sql;
    }
  }
  EXPECT_EQ(Design("Here", NOTE_CLASS_FORM), before);
  EXPECT_EQ(Columns("Here").size(), 1u);
}

}  // namespace

// A text column's DEFAULT is its text, whatever it holds: never a field
// reference, a function or a formula of its own.
TEST_F(ExecuteDefinitionsTest, TextDefaultsReadBackAsTheirTextsAfterAnInsert) {
  // The default 'k' is also the name of a column that the insert sets to 'zz', so a default taken
  // as a field reference would read back as 'zz'. The quote and backslash cases show whether the
  // text is escaped correctly inside the formula.
  ASSERT_EQ(Exec("CREATE TABLE Dflt (k VARCHAR(10), a VARCHAR(20) DEFAULT 'k', b VARCHAR(20) DEFAULT '@UserName', "
                 "c VARCHAR(20) DEFAULT '\"quoted\"', d VARCHAR(20) DEFAULT 'd\"e', e VARCHAR(20) DEFAULT 'back\\slash', "
                 "f VARCHAR(20) DEFAULT 5, n INTEGER DEFAULT 7)"),
            "ok");
  // The first pass takes the defaults from the catalog as CREATE TABLE left it, the second from
  // the form after a reconnect. The DELETE at the end of a pass makes sure that the next one
  // fetches its own row.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"INSERT INTO Dflt (k) VALUES ('zz')", SQL_NTS), SQL_SUCCESS) << pass;
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"SELECT a, b, c, d, e, f, n FROM Dflt", SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    std::vector<std::string> got;
    for (SQLUSMALLINT col = 1; col <= 7; ++col) {
      char v[64] = {0};
      SQLLEN ind = 0;
      SQLGetData(stmt, col, SQL_C_CHAR, v, sizeof v, &ind);
      // A null is shown by a marker, so that a default that was not applied cannot be mistaken for
      // an empty text.
      got.push_back(ind == SQL_NULL_DATA ? "<null>" : v);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"k", "@UserName", "\"quoted\"", "d\"e", "back\\slash", "5", "7"})) << pass;
    // The cursor has to be closed before the same statement handle can run the DELETE.
    SQLFreeStmt(stmt, SQL_CLOSE);
    ASSERT_EQ(SQLExecDirect(stmt, (SQLCHAR*)"DELETE FROM Dflt", SQL_NTS), SQL_SUCCESS);
    Reconnect();  // then from the form's design
  }
}
