// Design writing: forms and views written for tables, indexes and SQL views
// are laid out byte for byte as stored design, and read back by design
// reading as the same tables, columns and keys.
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

// Builds expected records in little-endian order. Each method appends to b and returns the same
// object, so a chain of calls reads in the order of the stored bytes.
struct Le {
  std::string b;
  Le& B(uint8_t v) { return b.push_back(char(v)), *this; }
  Le& W(uint16_t v) { return B(uint8_t(v)).B(uint8_t(v >> 8)); }
  // The low word goes first and W puts its low byte first, so D(0x0A000001) appends 01 00 00 0A.
  Le& D(uint32_t v) { return W(uint16_t(v)).W(uint16_t(v >> 16)); }
  Le& S(const std::string& s) { return b += s, *this; }
  Le& Z(size_t n) { return b.append(n, '\0'), *this; }
};

// Order and key position matter to the index view tests; a table column can leave them at 'A' and
// 0.
FieldInfo Col(const std::string& name, int16_t type, char order = 'A', uint16_t keyPos = 0) {
  FieldInfo f;
  f.fieldName = name;
  f.dataType = type;
  f.sortOrder = order;
  f.keyPos = keyPos;
  return f;
}

class DesignWriteTest : public ::testing::Test {
 protected:
  // The database is created once for the whole suite and its handle closed again, since each test
  // opens it through its own connection. Forms and views therefore outlive the test that wrote
  // them, and a new test needs names of its own.
  static void SetUpTestSuite() {
    drivertest::EnsureSetUp();
    DBHANDLE db = fx::Database("write.nsf", "Write Test");
    ASSERT_NE(db, 0u);
    NSFDbClose(db);
  }
  void SetUp() override {
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    Connect();
  }
  // Injected failures are cleared first, so that one left armed by a test cannot hit the Notes
  // calls made while disconnecting. The handles then go in the order ODBC demands: disconnect,
  // free the connection, free the environment.
  void TearDown() override {
    test::ClearFailures();
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
  }
  void Connect() { ASSERT_EQ(SQLConnect(dbc, (SQLCHAR*)"write", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS); }
  // A fresh connection reads the design as a client would meet it.
  void Reconnect() {
    // The connection handle is kept, but the database is opened anew. A context taken from Ctx()
    // earlier still holds the old database handle, so take a new one before writing again.
    SQLDisconnect(dbc);
    Connect();
  }
  // The cast holds because the tests call the driver's own entry points: the handle is the
  // driver's record itself, not one wrapped by a driver manager.
  tqnsql::DbcRecord* Dbc() { return static_cast<tqnsql::DbcRecord*>(dbc); }
  tqnsql::Catalog& Cat() { return Dbc()->catalog; }
  // Copies the connection's current database handle into a new context, whose error fields start
  // out unset. Tests keep one context across calls, so its error flags can carry over from one
  // call to the next.
  tqnsql::IsamContext Ctx() {
    tqnsql::IsamContext c;
    c.connection = Dbc();
    c.database = Dbc()->notesDb;
    return c;
  }
  // Any lookup error gives 0, so a test can compare with 0 both to require a note and to show that
  // none was left behind.
  NOTEID Design(const char* name, WORD cls) {
    NOTEID id = 0;
    return NIFFindDesignNote(Dbc()->notesDb, name, cls, &id) == NOERROR ? id : 0;
  }
  // The relation's columns as read back from the design, in position order.
  std::vector<tqnsql::SysField> Columns(const std::string& rel) {
    int r = -1;
    // A missing relation fails the test here but does not stop it; the caller gets an empty list,
    // and its own ASSERT on the size then ends the test before any element is used.
    EXPECT_EQ(tqnsql::CatFindRelation(Dbc(), rel, &r), 1) << rel;
    std::vector<tqnsql::SysField> out;
    if (r < 0) return out;
    for (auto& f : Cat().fields)
      if (f.live() && f.relName == rel) out.push_back(f);
    // The catalog's field list holds the columns of other relations too and is not taken to be in
    // order, so the position decides.
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.pos < b.pos; });
    return out;
  }
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
};

TEST_F(DesignWriteTest, SmallTableIsStoredByteForByte) {
  auto ctx = Ctx();
  FieldInfo a = Col("a", SQL_VARCHAR);
  a.title = "Alpha";
  FieldInfo n = Col("n", SQL_DECIMAL);
  // The scale shows up again below as the first of the four number format bytes in the record of
  // column n.
  n.scale = 2;
  ASSERT_EQ(tqnsql::IsamCreateTable(ctx, "Golden", {a, n}, true), 0) << ctx.errorText;
  NOTEID id = Design("Golden", NOTE_CLASS_FORM);
  ASSERT_NE(id, 0u);
  auto info = fx::ItemValues(Dbc()->notesDb, id, "$Info");
  ASSERT_EQ(info.size(), 1u);
  // The second byte is the length of the whole record: 0x18 is 24, made up of 2 header bytes, one
  // word and 20 zero bytes.
  EXPECT_EQ(info[0], Le().B(0x86).B(0x18).W(1).Z(20).b);

  // Every paragraph has three records: a start, a style definition and a reference to a style. The
  // definition's length of 70 is its 4 header bytes, 10 words and 46 zero bytes. The reference
  // carries the number after the defined one, so paragraph(body, 1) writes 1 and then 2.
  auto paragraph = [](Le& r, uint16_t style) {
    r.B(0x81).B(0x02);
    r.W(0xFF82).W(70).W(style).W(3).W(0).W(0).W(0).W(1440).W(0).W(1440).W(0).W(720).Z(46);
    r.B(0x83).B(0x04).W(uint16_t(style + 1));
  };
  Le body;
  paragraph(body, 1);
  // A length of 8 is the header alone, 2 + 2 + 4 bytes: a text record without text.
  body.W(0xFF85).W(8).D(0x0A000001);
  paragraph(body, 3);
  // The label is made from the field name, not from the title "Alpha". Its 5 characters and the 8
  // header bytes give 13; the pad byte is not counted in the length but keeps the next record on
  // an even offset.
  body.W(0xFF85).W(13).D(0x0A000001).S("a:\t\t\t").Z(1);  // odd length: one pad byte
  // The fixed part of a field record takes 36 bytes; the name "a" adds 1 and the title "Alpha"
  // adds 5. The same two lengths stand in the words 1 and 5 near the end, and the total of 42 is
  // even, so no pad byte follows.
  body.W(0xFF8A).W(36 + 1 + 5).W(2).W(0x0500).W(0x3000).D(0).D(0).D(0x0A000001).W(0).W(0).W(0).W(0).W(1).W(5).W(0);
  body.S("a").S("Alpha");
  // The first field used styles 1 and 3, the second uses 2 and 4.
  paragraph(body, 2);  // style ids follow the field index
  body.W(0xFF85).W(8).D(0x0A000001);
  paragraph(body, 4);
  body.W(0xFF85).W(13).D(0x0A000001).S("n:\t\t\t").Z(1);
  // Column n has no title, so its name is written twice and the length is 36 + 1 + 1. The first
  // byte of the number format is the scale of 2.
  body.W(0xFF8A).W(36 + 2).W(2).W(0x0300).W(0x3000).B(2).B(0).B(0).B(0).D(0).D(0x0A000001);
  body.W(0).W(0).W(0).W(0).W(1).W(1).W(0).S("n").S("n");
  auto bodies = fx::ItemValues(Dbc()->notesDb, id, "$Body");
  // The two columns fit in one item, so the whole expected body can be compared in a single step.
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], body.b);
}

// The same two columns are checked in two orders: the view format keeps the order in which they
// were given, the collation follows their key positions.
TEST_F(DesignWriteTest, IndexViewIsStoredByteForByteWithKeysInPositionOrder) {
  auto ctx = Ctx();
  // Key positions 2 and 1: the descending column comes first in the collation.
  ASSERT_EQ(tqnsql::IsamCreateIndexView(ctx, "IGolden", "Golden", "",
                                        {Col("a", SQL_VARCHAR, 'A', 2), Col("n", SQL_DATE, 'D', 1)}),
            0)
      << ctx.errorText;
  NOTEID id = Design("IGolden", NOTE_CLASS_VIEW);
  ASSERT_NE(id, 0u);
  WORD type = 0;
  auto format = fx::ItemValues(Dbc()->notesDb, id, "$ViewFormat", &type);
  ASSERT_EQ(format.size(), 1u);
  EXPECT_EQ(type, TYPE_VIEW_FORMAT);
  const std::string& f = format[0];
  // The smallest possible size is a header of 10 bytes, two column records of 32 and a trailer of
  // 38. Checking it first keeps the substr calls below within the string.
  ASSERT_GE(f.size(), 10u + 64 + 38);
  // The word after the first two bytes is the number of columns.
  EXPECT_EQ(f.substr(0, 10), Le().B(1).B(0).W(2).W(0).W(10).W(0).b);
  // Column records in column order; the formula lengths are those of the
  // compiled formulas in the names area, which decompile to the item names.
  size_t names = 10 + 64;
  // The flag 0x0001 marks a sorted column and 0x0004 a descending one, so n has 0x0005.
  struct Want {
    const char* item;
    uint16_t flags, viewType;
  } want[] = {{"a", 0x0001, 2}, {"n", 0x0005, 1}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(want[i].item);
    const std::string rec = f.substr(10 + i * 32, 32);
    uint16_t fl = uint16_t(uint8_t(rec[8]) | uint8_t(rec[9]) << 8);
    Le r;
    r.W(0x4356).W(want[i].flags).W(1).W(1).W(fl).W(0).W(20).D(0x0A000001).W(0).D(0);
    r.D(0).W(want[i].viewType).W(0x2000);
    EXPECT_EQ(rec, r.b);
    // An entry is the item name, the title and the compiled formula, without separators. Name and
    // title are both the same single letter here, giving "aa" and "nn".
    EXPECT_EQ(f.substr(names, 2), std::string(2, want[i].item[0]));
    EXPECT_EQ(fx::Decompile(f.substr(names + 2, fl)), want[i].item);
    names += 2 + fl;
  }
  // Only the trailer of 38 bytes may follow the last entry, which also shows that the formula
  // lengths add up.
  EXPECT_EQ(names + 38, f.size());
  Le trailer;
  trailer.W(38).W(1).W(0).D(0x0A000101).D(0x0A000001).D(0x0A000001).W(0).Z(18);
  EXPECT_EQ(f.substr(f.size() - 38), trailer.b);

  auto coll = fx::ItemValues(Dbc()->notesDb, id, "$Collation", &type);
  ASSERT_EQ(coll.size(), 1u);
  EXPECT_EQ(type, TYPE_COLLATION);
  Le c;
  // The total of 22 is a header of 6 bytes, two key descriptors of 7 and 2 bytes of names. In a
  // descriptor the last two words are the offset and length of its name: n lies at 0 and a at 1,
  // so the names are stored as "na", in key order.
  c.W(6 + 14 + 2).W(2).B(0).B(0x44);
  c.B(1).B(0x66).B(0).W(0).W(1);  // n, descending
  c.B(0).B(0x66).B(0).W(1).W(1);  // a, ascending
  c.S("na");
  EXPECT_EQ(coll[0], c.b);
  auto formula = fx::ItemValues(Dbc()->notesDb, id, "$Formula", &type);
  ASSERT_EQ(formula.size(), 1u);
  EXPECT_EQ(type, TYPE_FORMULA);
  EXPECT_EQ(fx::Decompile(formula[0]), "SELECT Form = \"Golden\"");
}

TEST_F(DesignWriteTest, CreatedTableReadsBackWithItsColumnsDefaultsAndChecks) {
  auto ctx = Ctx();
  FieldInfo name = Col("Name", SQL_VARCHAR);
  name.defaultValue = "\"x\"";  // DEFAULT 'x' as the WHERE translation renders it
  name.validation = "Name != \"y\"";
  FieldInfo amount = Col("Amount", SQL_DECIMAL);
  amount.defaultValue = "0";
  FieldInfo due = Col("Due", SQL_DATE);
  // Square brackets make a date literal in the Notes formula language.
  due.defaultValue = "[12/31/1999]";
  std::vector<FieldInfo> fields = {name, amount, due, Col("At", SQL_TIME), Col("Stamp", SQL_TIMESTAMP),
                                   Col("Count", SQL_INTEGER), Col("Notes", SQL_LONGVARCHAR)};
  ASSERT_EQ(tqnsql::IsamCreateTable(ctx, "People", fields, false), 0) << ctx.errorText;
  Reconnect();
  auto cols = Columns("People");
  struct Want {
    // Some types come back wider than they were asked for: decimal and integer both read as
    // SQL_FLOAT, and SQL_LONGVARCHAR as SQL_VARCHAR.
    const char* name;
    int16_t type;
  } want[] = {{"Name", SQL_VARCHAR}, {"Amount", SQL_FLOAT},   {"Due", SQL_DATE},     {"At", SQL_TIME},
              {"Stamp", SQL_TIMESTAMP}, {"Count", SQL_FLOAT}, {"Notes", SQL_VARCHAR}};
  ASSERT_EQ(cols.size(), std::size(want));
  for (size_t i = 0; i < cols.size(); ++i) {
    EXPECT_EQ(cols[i].fieldName, want[i].name);
    EXPECT_EQ(cols[i].type, want[i].type) << want[i].name;
  }
  // The default is stored as given, not quoted a second time.
  auto body = fx::ItemValues(Dbc()->notesDb, Design("People", NOTE_CLASS_FORM), "$Body");
  ASSERT_EQ(body.size(), 1u);
  // The body is searched for the compiled bytes of the formula, so the check does not depend on
  // where in the body the field record lies.
  std::string dv = fx::Compile("\"x\"");
  EXPECT_NE(body[0].find(dv), std::string::npos);
  // The column's check is not stored bare but wrapped, so that a false result gives a failure
  // message.
  EXPECT_NE(body[0].find(fx::Compile("@V2If(  Name != \"y\" ; @Success; @Failure(\"Input Validation Failed\") )")),
            std::string::npos);
}

// A form's field that refers to a shared field is written as a reference: it
// reads back as a column of the form with the shared definition's kind, and
// the form's own columns keep their positions around it.
TEST_F(DesignWriteTest, FormUsingASharedFieldReadsBackWithTheSharedDefinition) {
  fx::FormField region;
  region.name = "Region";
  region.type = 0x0500;
  region.flags = 0x0006;  // editable names
  // The shared field is stored before the reconnect, so the connection that writes the form is
  // opened on a database that already has it.
  ASSERT_NE(fx::SharedField(Dbc()->notesDb, region), 0u);
  Reconnect();
  auto ctx = Ctx();
  FieldInfo shared = Col("Region", SQL_VARCHAR);
  shared.sharedField = true;
  ASSERT_EQ(tqnsql::IsamCreateTable(ctx, "Regional", {Col("Name", SQL_VARCHAR), shared, Col("Count", SQL_INTEGER)},
                                    false), 0) << ctx.errorText;
  // The name begins with that of the shared field, yet the column must stay one of the form's own.
  FieldInfo added = Col("Region2", SQL_VARCHAR);
  ASSERT_EQ(tqnsql::IsamAddColumns(ctx, "Regional", {added}), 0) << ctx.errorText;
  Reconnect();
  auto cols = Columns("Regional");
  ASSERT_EQ(cols.size(), 4u);
  EXPECT_EQ(cols[0].fieldName, "Name");
  EXPECT_FALSE(cols[0].isSharedRef);
  EXPECT_EQ(cols[1].fieldName, "Region");
  EXPECT_TRUE(cols[1].isSharedRef);
  EXPECT_EQ(cols[1].notesKind, 6) << "the kind comes from the shared definition";
  // The reference takes a position like any other column, leaving Count at 3 and the added column
  // last.
  EXPECT_EQ(cols[1].pos, 2);
  EXPECT_EQ(cols[2].fieldName, "Count");
  EXPECT_EQ(cols[2].pos, 3);
  EXPECT_EQ(cols[3].fieldName, "Region2");
  EXPECT_FALSE(cols[3].isSharedRef);
}

TEST_F(DesignWriteTest, FormulaThatDoesNotCompileFailsTheWholeFormAndStoresNothing) {
  auto ctx = Ctx();
  FieldInfo bad = Col("Bad", SQL_VARCHAR);
  // The open parenthesis makes the formula impossible to compile. The column before it is fine, so
  // the test shows that nothing is stored of a form that fails halfway.
  bad.validation = "Bad = (";
  EXPECT_EQ(tqnsql::IsamCreateTable(ctx, "Broken", {Col("Good", SQL_VARCHAR), bad}, false), -1);
  EXPECT_TRUE(ctx.errorPresent);
  EXPECT_TRUE(ctx.errorFlagged);
  EXPECT_EQ(Design("Broken", NOTE_CLASS_FORM), 0u);
}

TEST_F(DesignWriteTest, FormTooLargeForOneBodyItemKeepsEveryColumn) {
  auto ctx = Ctx();
  std::vector<FieldInfo> fields;
  // Each field carries a validation of some 1900 bytes: 40 of them outgrow
  // one body item.
  std::string check = "F = \"" + std::string(1900, 'v') + "\"";
  for (int i = 0; i < 40; ++i) {
    FieldInfo f = Col("F" + std::to_string(i), SQL_VARCHAR);
    f.validation = check;
    fields.push_back(f);
  }
  ASSERT_EQ(tqnsql::IsamCreateTable(ctx, "Wide", fields, false), 0) << ctx.errorText;
  // How many items there are and where they are split is left open; the checks below need only
  // that all columns come back in order across the splits.
  EXPECT_GT(fx::ItemValues(Dbc()->notesDb, Design("Wide", NOTE_CLASS_FORM), "$Body").size(), 1u);
  Reconnect();
  auto cols = Columns("Wide");
  ASSERT_EQ(cols.size(), 40u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(cols[size_t(i)].fieldName, "F" + std::to_string(i));
}

TEST_F(DesignWriteTest, AddedColumnsFollowTheOldOnesInASecondBody) {
  auto ctx = Ctx();
  ASSERT_EQ(tqnsql::IsamCreateTable(ctx, "Grow", {Col("A", SQL_VARCHAR), Col("B", SQL_INTEGER)}, false), 0);
  NOTEID id = Design("Grow", NOTE_CLASS_FORM);
  // Taken before the columns are added, to prove that adding leaves the first body unchanged to
  // the byte.
  std::string before = fx::ItemValues(Dbc()->notesDb, id, "$Body")[0];
  ASSERT_EQ(tqnsql::IsamAddColumns(ctx, "Grow", {Col("C", SQL_DATE)}), 0) << ctx.errorText;
  auto bodies = fx::ItemValues(Dbc()->notesDb, id, "$Body");
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], before);
  Reconnect();
  auto cols = Columns("Grow");
  ASSERT_EQ(cols.size(), 3u);
  EXPECT_EQ(cols[0].fieldName, "A");
  EXPECT_EQ(cols[1].fieldName, "B");
  EXPECT_EQ(cols[2].fieldName, "C");
  EXPECT_EQ(cols[2].type, SQL_DATE);

  // The context has had no failure up to here, so the flag checked next comes from this call.
  EXPECT_EQ(tqnsql::IsamAddColumns(ctx, "No Such Form", {Col("X", SQL_VARCHAR)}), -1);
  EXPECT_TRUE(ctx.errorFlagged);
}

TEST_F(DesignWriteTest, SqlViewOfManyColumnsAndAnIndexReadBackAsAViewAndAnIndex) {
  auto ctx = Ctx();
  ASSERT_EQ(tqnsql::IsamCreateTable(ctx, "Base", {Col("K", SQL_VARCHAR), Col("V", SQL_INTEGER)}, false), 0);
  std::vector<FieldInfo> cols;
  for (int i = 0; i < 33; ++i) {
    FieldInfo c = Col("C" + std::to_string(i), SQL_VARCHAR);
    // The first column is the plain item; the others are formulas that differ in their number, so
    // a mix-up of columns would show.
    c.itemName = i == 0 ? "K" : "K + \"" + std::to_string(i) + "\"";
    cols.push_back(c);
  }
  ASSERT_EQ(tqnsql::IsamCreateSqlView(ctx, "$SQL_7", "Base", "V > 1", cols, 0), 0) << ctx.errorText;
  ASSERT_EQ(tqnsql::IsamCreateIndexView(ctx, "IBase", "Base", "", {Col("K", SQL_VARCHAR, 'A', 1)}), 0);
  auto formula = fx::ItemValues(Dbc()->notesDb, Design("$SQL_7", NOTE_CLASS_VIEW), "$Formula");
  ASSERT_EQ(formula.size(), 1u);
  // The form test and the view's own condition are joined by &. Both spaces before it are part of
  // the expected text.
  EXPECT_EQ(fx::Decompile(formula[0]), "SELECT Form = \"Base\"  & V > 1");
  Reconnect();
  auto view = Columns("$SQL_7");
  ASSERT_EQ(view.size(), 33u);
  // Index 32 is the last of the 33 columns. Its name and its formula must both have survived the
  // round trip.
  EXPECT_EQ(view[32].fieldName, "C32");
  EXPECT_EQ(view[32].itemName, "K + \"32\"");
  ASSERT_EQ(tqnsql::IsamLoadDesign(Dbc(), -1, 2), 0);
  // Stays -1 if no live entry matches name and type, which the ASSERT below catches before the
  // index is used.
  int ix = -1;
  for (size_t i = 0; i < Cat().indexes.size(); ++i)
    if (Cat().indexes[i].live() && Cat().indexes[i].name == "IBase" && Cat().indexes[i].idxType == 'D') ix = int(i);
  ASSERT_GE(ix, 0);
  EXPECT_EQ(Cat().indexes[size_t(ix)].relationName, "Base");
}

TEST_F(DesignWriteTest, FormNamesAreEscapedInViewSelections) {
  auto ctx = Ctx();
  // The name itself is Odd\"Name, 9 characters. In a formula string the backslash and the quote
  // each need a backslash in front, which gives Odd\\\"Name.
  const std::string form = "Odd\\\"Name";  // a backslash and a quote
  ASSERT_EQ(tqnsql::IsamCreateTable(ctx, form, {Col("K", SQL_VARCHAR)}, false), 0);
  fx::Document(Dbc()->notesDb, {{"Form", form}, {"K", std::string("one")}});
  // A document of another form whose name is the part before the special characters; the scan
  // below must not return it.
  fx::Document(Dbc()->notesDb, {{"Form", std::string("Odd")}, {"K", std::string("two")}});
  for (bool sqlView : {false, true}) {
    SCOPED_TRACE(sqlView);
    std::string name = sqlView ? "OddSql" : "IOdd";
    int rc = sqlView ? tqnsql::IsamCreateSqlView(ctx, name, form, "", {Col("K", SQL_VARCHAR)}, 0)
                     : tqnsql::IsamCreateIndexView(ctx, name, form, "", {Col("K", SQL_VARCHAR, 'A', 1)});
    ASSERT_EQ(rc, 0) << ctx.errorText;
    auto formula = fx::ItemValues(Dbc()->notesDb, Design(name.c_str(), NOTE_CLASS_VIEW), "$Formula");
    ASSERT_EQ(formula.size(), 1u);
    // The 27 characters end with the closing quote of the form name; what follows it is not
    // compared.
    EXPECT_EQ(fx::Decompile(formula[0]).substr(0, 27), "SELECT Form = \"Odd\\\\\\\"Name\"");
    tqnsql::ScanState scan;
    ASSERT_EQ(tqnsql::IsamOpenScan(ctx, form, name, "", scan), 0);
    uint32_t id = 0;
    // The first fetch places the scan on the one matching document; asking for the next must then
    // give 100, the ODBC code for no more data.
    EXPECT_EQ(tqnsql::IsamFetchNote(ctx, form, name, scan, {}, &id, false), 0);
    EXPECT_EQ(tqnsql::IsamNextViewNote(ctx, form, scan, &id), 100);  // only the document of that form
    tqnsql::IsamCloseScan(ctx, scan);
  }
}

TEST_F(DesignWriteTest, ViewWithoutColumnsGetsACreationColumnAndItsIndexAtOnce) {
  auto ctx = Ctx();
  fx::Document(Dbc()->notesDb, {{"Form", std::string("Loose")}});
  ASSERT_EQ(tqnsql::IsamCreateIndexView(ctx, "$SQL_9", "", "", {}), 0) << ctx.errorText;
  auto format = fx::ItemValues(Dbc()->notesDb, Design("$SQL_9", NOTE_CLASS_VIEW), "$ViewFormat");
  ASSERT_EQ(format.size(), 1u);
  // The low byte of the column count: one column, although none was given.
  EXPECT_EQ(format[0][2], 1);
  // Behind the header of 10 bytes and the single record of 32 come the item name and the title,
  // both "@Created".
  EXPECT_EQ(format[0].substr(10 + 32, 16), "@Created@Created");
  auto formula = fx::ItemValues(Dbc()->notesDb, Design("$SQL_9", NOTE_CLASS_VIEW), "$Formula");
  // With neither a form nor a condition the view selects all documents.
  EXPECT_EQ(fx::Decompile(formula[0]), "SELECT @ALL");
}

TEST_F(DesignWriteTest, DeletingFormsAndViews) {
  auto ctx = Ctx();
  ASSERT_EQ(tqnsql::IsamCreateTable(ctx, "Gone", {Col("A", SQL_VARCHAR)}, false), 0);
  ASSERT_EQ(tqnsql::IsamCreateIndexView(ctx, "IGone", "Gone", "", {Col("A", SQL_VARCHAR, 'A', 1)}), 0);
  // These calls succeed without setting error flags that matter below; the same context is used
  // again for the failing deletes.
  EXPECT_EQ(tqnsql::IsamDeleteView(ctx, "IGone"), 0);
  EXPECT_EQ(Design("IGone", NOTE_CLASS_VIEW), 0u);
  EXPECT_EQ(tqnsql::IsamDeleteForm(ctx, "Gone"), 0);
  EXPECT_EQ(Design("Gone", NOTE_CLASS_FORM), 0u);
  // A view that is not there: the failure is recorded but does not end the statement.
  EXPECT_EQ(tqnsql::IsamDeleteView(ctx, "IGone"), -1);
  EXPECT_TRUE(ctx.errorPresent);
  // This has to be checked before the failing IsamDeleteForm, which sets the flag in the same
  // context.
  EXPECT_FALSE(ctx.errorFlagged);
  EXPECT_EQ(tqnsql::IsamDeleteForm(ctx, "Gone"), -1);
  EXPECT_TRUE(ctx.errorFlagged);
}

TEST_F(DesignWriteTest, FormWhoseBodyCannotBeReadIsNoTable) {
  auto ctx = Ctx();
  ASSERT_EQ(tqnsql::IsamCreateTable(ctx, "Half", {Col("A", SQL_VARCHAR)}, false), 0);
  // A second body whose one record claims more bytes than the item holds.
  NOTEHANDLE note = 0;
  ASSERT_EQ(NSFNoteOpen(Dbc()->notesDb, Design("Half", NOTE_CLASS_FORM), 0, &note), NOERROR);
  // The record gives its length as 0x7FFF, or 32,767 bytes, while the item holds 8: two header
  // words and 4 zero bytes.
  std::string bad = Le().W(0xFF8A).W(0x7FFF).Z(4).b;
  ASSERT_EQ(NSFItemAppend(note, 0, "$Body", 5, TYPE_COMPOSITE, bad.data(), DWORD(bad.size())), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  // The damage is done directly in the note, so the design has to be read again for the driver to
  // meet it.
  Reconnect();
  int r = -1;
  // The result is -1, an error, and not simply a relation that was not found.
  EXPECT_EQ(tqnsql::CatFindRelation(Dbc(), "Half", &r), -1);
  EXPECT_LT(Cat().FindField("Half", "A"), 0);  // the first body's column is not handed out alone
}

TEST_F(DesignWriteTest, EveryOperationNeedsADatabase) {
  tqnsql::IsamContext ctx;
  // The connection is set and the database is not, so the missing database is the one thing the
  // operations can object to.
  ctx.connection = Dbc();
  std::vector<std::function<int()>> ops = {
      [&] { return tqnsql::IsamCreateTable(ctx, "X", {Col("A", SQL_VARCHAR)}, false); },
      [&] { return tqnsql::IsamAddColumns(ctx, "X", {Col("A", SQL_VARCHAR)}); },
      [&] { return tqnsql::IsamDeleteForm(ctx, "X"); },
      [&] { return tqnsql::IsamCreateIndexView(ctx, "X", "", "", {}); },
      [&] { return tqnsql::IsamCreateSqlView(ctx, "X", "", "", {}, 0); },
      [&] { return tqnsql::IsamDeleteView(ctx, "X"); },
  };
  for (auto& op : ops) {
    // Cleared before each call, so that every operation must set the code itself and cannot pass
    // on that of the one before.
    ctx.errorCode = 0;
    EXPECT_EQ(op(), -1);
    EXPECT_EQ(ctx.errorCode, 61671);
    EXPECT_EQ(ctx.errorText, "ISAM Internal Error: Null Database Handle");
  }
}

TEST_F(DesignWriteTest, FailedNoteUpdateLeavesNoDesignBehind) {
  auto ctx = Ctx();
  // The first update fails, after the view note has been built but before it is saved.
  test::FailCall("NSFNoteUpdate", 1);
  EXPECT_EQ(tqnsql::IsamCreateIndexView(ctx, "IFail", "", "", {Col("A", SQL_VARCHAR, 'A', 1)}), -1);
  // The status of the failing Notes call is handed on as the error code, not replaced by a general
  // one.
  EXPECT_EQ(ctx.errorCode, ERR_INJECTED);
  EXPECT_TRUE(ctx.errorFlagged);
  EXPECT_EQ(Design("IFail", NOTE_CLASS_VIEW), 0u);
}

}  // namespace
