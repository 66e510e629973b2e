// Design reading: forms, shared fields, views and the universal relation of a
// small database become the connection's catalog, with the column kinds of
// every Notes field kind.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/tests/driver_env.h"
#include "testsupport/tq_test_env.h"

namespace {

using namespace tqnotes;

// Writes the low byte first, so 0xFF8A goes out as 8A FF. The bytes are split by hand, which keeps
// the record layout independent of the host's byte order.
void PutW(std::string& s, WORD w) {
  s.push_back(char(w & 0xFF));
  s.push_back(char(w >> 8));
}

// A field record as the form writers store it, with a time structure.
std::string FieldRecord(const std::string& name, WORD type, WORD flags, BYTE structure = 0) {
  std::string r;
  PutW(r, 0xFF8A);
  // The length word covers the whole fixed part, 36 bytes, plus the name, but not the padding byte
  // added at the end. For "Subject" it is 36 + 7 = 43. Adding or removing a fixed field below
  // means changing the 36 as well.
  PutW(r, WORD(36 + name.size()));
  PutW(r, flags);
  PutW(r, type);
  // Four words have been written, so these nine bytes fill offsets 8 to 16 and the structure byte
  // lands at offset 17. The order of the appends is the layout; nothing else records the offsets.
  r.append(9, '\0');  // list delimiter, number format, time format up to its structure byte
  r.push_back(char(structure));
  r.append(4, '\0');  // font
  for (int i = 0; i < 4; ++i) PutW(r, 0);  // formula lengths and tab order
  PutW(r, WORD(name.size()));
  PutW(r, 0);
  PutW(r, 0);
  r += name;
  // Records are joined end to end in one item, so each one is padded to an even size and the next
  // starts on an even offset. "Subject" takes 44 bytes although its length word says 43.
  if (r.size() & 1) r.push_back('\0');
  return r;
}

// Stores a field-class note whose title is the field name and whose $Body holds a single field
// record. The checks are EXPECT because the fatal ASSERT macros only work in functions that return
// void.
NOTEID SharedField(DBHANDLE db, const std::string& name, WORD type, WORD flags) {
  NOTEHANDLE note = 0;
  EXPECT_EQ(NSFNoteCreate(db, &note), NOERROR);
  WORD cls = NOTE_CLASS_FIELD;
  NSFNoteSetInfo(note, _NOTE_CLASS, &cls);
  EXPECT_EQ(NSFItemSetText(note, "$TITLE", name.c_str(), WORD(name.size())), NOERROR);
  std::string body = FieldRecord(name, type, flags);
  EXPECT_EQ(NSFItemAppend(note, 0, "$Body", 5, TYPE_COMPOSITE, body.data(), DWORD(body.size())), NOERROR);
  EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NOTEID id = 0;
  NSFNoteGetInfo(note, _NOTE_ID, &id);
  NSFNoteClose(note);
  return id;
}

// Lets a test choose the raw field records of a form: the fixture makes a form without fields,
// which is then reopened to have its $Body replaced.
NOTEID FormWithBody(DBHANDLE db, const std::string& name, const std::string& body) {
  NOTEID id = fx::Form(db, name, {});
  NOTEHANDLE note = 0;
  EXPECT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
  // The old item goes first because NSFItemAppend adds an item beside others of the same name and
  // does not overwrite them. With both present, the form would have two $Body items.
  NSFItemDelete(note, "$Body", 5);
  EXPECT_EQ(NSFItemAppend(note, 0, "$Body", 5, TYPE_COMPOSITE, body.data(), DWORD(body.size())), NOERROR);
  EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  return id;
}

// Sets just the name and the type, 0x0500, the same type word that the raw records here use for
// text fields; the other members keep their defaults.
fx::FormField Text(const std::string& name) {
  fx::FormField f;
  f.name = name;
  f.type = 0x0500;
  return f;
}

// The database is written once per test suite, while each test gets its own environment and
// connection. The catalog belongs to the connection, so fields loaded by one test are not there
// for the next. A derived fixture is a suite of its own and runs the database setup again.
class DesignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    drivertest::EnsureSetUp();
    // The title given here is also the name of the universal relation, so the tests look up
    // "Design Test" as a table.
    DBHANDLE db = fx::Database("design.nsf", "Design Test");
    ASSERT_NE(db, 0u);
    // The form's own Region record carries 0x0800 and no kind of its own. It must come out with
    // the kind of this note, 6, the same as the Names field that has 0x0004 directly.
    SharedField(db, "Region", 0x0500, 0x0004);  // a names field
    // One record for each case of the column table in the form test, in the same order. Amounts,
    // Stamp and Authors have type words ending in 01 and come out multi-valued, whereas Body
    // (0x0001) does not. Missing refers to a shared field that does not exist, and Last follows it
    // to show that the dropped field leaves no gap in the positions.
    std::string body = FieldRecord("Subject", 0x0500, 0x0002) + FieldRecord("Amount", 0x0300, 0x0002) +
                       FieldRecord("Amounts", 0x0301, 0x0002) + FieldRecord("Due", 0x0400, 0x0002, 0) +
                       FieldRecord("At", 0x0400, 0x0002, 1) + FieldRecord("Stamp", 0x0401, 0x0002, 2) +
                       FieldRecord("Body", 0x0001, 0x0002) + FieldRecord("Readers", 0x0500, 0x0010) +
                       FieldRecord("Authors", 0x0501, 0x0011) + FieldRecord("Names", 0x0500, 0x0004) +
                       FieldRecord("Section", 0x0500, 0x0020) + FieldRecord("Region", 0x0500, 0x0800) +
                       FieldRecord("Missing", 0x0500, 0x0800) + FieldRecord("Last", 0x0000, 0x0002);
    FormWithBody(db, "Orders", body);
    // The alias becomes the table name, so this form is the table "Ord" and "Orders2" is merely a
    // synonym for it.
    fx::Form(db, "Orders2", {Text("Subject")}, "Ord");
    // Two forms share a name but not a field, so the field found under "Dup" tells which of the
    // two was used.
    fx::Form(db, "Dup", {Text("First")});
    fx::Form(db, "Dup", {Text("Second")});
    // Named like the form on purpose: it must not add a second table called Orders.
    fx::View(db, "Orders", "SELECT Form = \"Orders\"", {{"Subject", "Subject", "", 0}}, {});
    // Four columns, of which two should be reported: Uid is computed by a formula, and the last
    // one has the hidden flag, 8. The formula column also decides that this view is not listed as
    // an index of Orders.
    fx::View(db, "By Subject", "SELECT Form = \"Orders\"",
             {{"Subject", "Subject", "", 0}, {"Uid", "Id", "@DocumentUniqueID", 0}, {"Amount", "Amount", "", 0},
              {"Hidden", "H", "", 8}},
             {{"Subject", false, 0}});
    // Three documents of Orders and one of another form give different row counts for the form, 3,
    // and for the universal relation, 4.
    for (double amount : {10.0, 20.0, 30.0}) fx::Document(db, {{"Form", std::string("Orders")}, {"Amount", amount}});
    fx::Document(db, {{"Form", std::string("Other")}});
    // The true in the sort key gives sort order 'D'; the false in By Subject gives 'A'.
    fx::View(db, "By Amount", "SELECT Form = \"Orders\" & Amount > 5", {{"Amount", "Amount", "", 0}},
             {{"Amount", true, 0}});
    NSFDbClose(db);
  }
  void SetUp() override {
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    // The message is evaluated only on failure, and the list of errors is tested for being empty
    // before its first entry is read.
    ASSERT_EQ(SQLConnect(dbc, (SQLCHAR*)"design", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS)
        << (drivertest::Errors(nullptr, dbc, nullptr).empty() ? "" : drivertest::Errors(nullptr, dbc, nullptr)[0].text);
  }
  // The order is fixed by ODBC: disconnect, then free the connection, then the environment.
  // Disconnecting also frees the statements of the connection, which is why the fixture derived
  // from this one has no teardown for its statement.
  void TearDown() override {
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
  }
  // The cast holds only because the handle is the driver's own record. A handle handed out by a
  // driver manager would not point to a DbcRecord.
  tqnsql::DbcRecord* Dbc() { return static_cast<tqnsql::DbcRecord*>(dbc); }
  tqnsql::Catalog& Cat() { return Dbc()->catalog; }
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
};

TEST_F(DesignTest, ConnectRegistersFormsViewsAndTheUniversalRelation) {
  auto& cat = Cat();
  struct Case {
    const char* name;
    char type;
  } cases[] = {{"Orders", 'F'}, {"Ord", 'F'}, {"Dup", 'F'}, {"By Subject", 'V'}, {"Design Test", 'U'}};
  for (auto& c : cases) {
    // The lookups return an index into the matching catalog vector, or a negative number when the
    // name is unknown, so the index is checked before it is used.
    int r = cat.FindRelation(c.name);
    ASSERT_GE(r, 0) << c.name;
    EXPECT_EQ(cat.relations[size_t(r)].relType, c.type) << c.name;
    // Connecting registers the names alone. Columns are read later, when a table's design is asked
    // for, and this flag tells the two states apart.
    EXPECT_FALSE(cat.relations[size_t(r)].fieldsLoaded) << c.name;
  }
  EXPECT_LT(cat.FindRelation("Orders2"), 0);  // the last title entry names the table
  int syn = cat.FindSynonym("Orders2");
  ASSERT_GE(syn, 0);
  EXPECT_EQ(cat.synonyms[size_t(syn)].relName, "Ord");
  // The view named like a form is no table: the form keeps the name.
  int live = 0;
  // Entries that are not live may remain in the vector, so the count takes the live ones and not
  // every entry with the name.
  for (auto& r : cat.relations) live += r.live() && tqnsql::SameName(r.name, "Orders");
  EXPECT_EQ(live, 1);
  ASSERT_EQ(cat.intFields.size(), 7u);
  EXPECT_EQ(cat.intFields[0].name, "NoteID");
  EXPECT_EQ(cat.intFields[3].len, 254);
  // The two halves are combined with OR, so a time with one zero half still counts as set.
  EXPECT_NE(Dbc()->lastDesignTime[0] | Dbc()->lastDesignTime[1], 0u);
}

TEST_F(DesignTest, FormColumnsCarryTheKindOfEveryNotesField) {
  auto& cat = Cat();
  int r = cat.FindRelation("Orders");
  // Loads the columns of this one relation; before this call it has a name and a type but no
  // fields.
  ASSERT_EQ(tqnsql::IsamLoadDesign(Dbc(), r, 3), 0);
  struct Case {
    const char* name;
    int16_t type;
    uint16_t len, kind;
    bool multi, update;
  } cases[] = {
      {"Subject", SQL_VARCHAR, 254, 8, false, true},   {"Amount", SQL_FLOAT, 8, 1, false, true},
      {"Amounts", SQL_FLOAT, 8, 1, true, true},        {"Due", SQL_DATE, 10, 2, false, true},
      {"At", SQL_TIME, 8, 2, false, true},             {"Stamp", SQL_TIMESTAMP, 19, 2, true, true},
      {"Body", SQL_LONGVARCHAR, 512, 3, false, false}, {"Readers", SQL_VARCHAR, 254, 5, false, true},
      {"Authors", SQL_VARCHAR, 254, 4, true, true},    {"Names", SQL_VARCHAR, 254, 6, false, true},
      {"Section", SQL_VARCHAR, 254, 9, false, true},   {"Region", SQL_VARCHAR, 254, 6, false, true},
      {"Last", SQL_VARCHAR, 254, 8, false, true},
  };
  const auto& rel = cat.relations[size_t(r)];
  EXPECT_TRUE(rel.fieldsLoaded);
  // The form has 14 field records and 13 columns, because Missing is left out. The check is fatal
  // since a wrong count would make the position checks below misleading.
  ASSERT_EQ(rel.noFields, std::size(cases));
  uint16_t pos = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    int f = cat.FindField("Orders", c.name);
    ASSERT_GE(f, 0);
    const auto& e = cat.fields[size_t(f)];
    // Positions start at 1 and follow the order of the records. Last is the 14th record but has
    // position 13.
    EXPECT_EQ(e.pos, ++pos);  // dense: the unresolved reference takes no position
    EXPECT_EQ(e.type, c.type);
    EXPECT_EQ(e.len, c.len);
    EXPECT_EQ(e.notesKind, c.kind);
    EXPECT_EQ(e.multiValue, c.multi);
    EXPECT_EQ(e.update, c.update);
  }
  EXPECT_LT(cat.FindField("Orders", "Missing"), 0);
}

TEST_F(DesignTest, FirstFormOfANameWins) {
  auto& cat = Cat();
  // With -1 in place of a relation index the call loads more than one table: the checks below find
  // fields of both Dup and Ord.
  ASSERT_EQ(tqnsql::IsamLoadDesign(Dbc(), -1, 4), 0);
  EXPECT_GE(cat.FindField("Dup", "First"), 0);
  // The fields of the second form must not be merged into the first one's table either.
  EXPECT_LT(cat.FindField("Dup", "Second"), 0);
  EXPECT_GE(cat.FindField("Ord", "Subject"), 0);
}

}  // namespace

namespace {

class CatalogTest : public DesignTest {
 protected:
  void SetUp() override {
    DesignTest::SetUp();
    ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
  }
  // Every remaining row, each cell read as text, NULL as "NULL", joined by '|'.
  std::vector<std::string> Rows() {
    // Reading to the end matters as much as the text returned: a new catalog call on a statement
    // with an unread result fails with 24000, and the tests make their next call without closing
    // the cursor.
    std::vector<std::string> out;
    SQLSMALLINT n = 0;
    EXPECT_EQ(SQLNumResultCols(stmt, &n), SQL_SUCCESS);
    while (SQLFetch(stmt) == SQL_SUCCESS) {
      std::string row;
      for (SQLUSMALLINT c = 1; c <= n; ++c) {
        // Large enough for the longest text column, 254 characters and the terminator. A cut value
        // would return SQL_SUCCESS_WITH_INFO and fail the check.
        char buf[300];
        SQLLEN ind = 0;
        EXPECT_EQ(SQLGetData(stmt, c, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS);
        // The indicator decides before the buffer is looked at, since the buffer is not
        // initialised and a NULL need not write to it.
        row += (c > 1 ? "|" : "") + (ind == SQL_NULL_DATA ? std::string("NULL") : std::string(buf));
      }
      out.push_back(row);
    }
    return out;
  }
  // Joins the SQLSTATEs in the order they are reported, so one comparison checks which errors
  // there are, how many and in what order; two records give "01004 S1000".
  std::string States() {
    std::string out;
    for (auto& d : drivertest::Errors(nullptr, nullptr, stmt)) out += (out.empty() ? "" : " ") + d.state;
    return out;
  }
  SQLHSTMT stmt = nullptr;
};

TEST_F(CatalogTest, ColumnsOfAFormAreTheDriversContract) {
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"Orders", SQL_NTS, nullptr, 0), SQL_SUCCESS);
  // Cells 7 and 8 are precision and length. For dates and times the first counts characters and
  // the second is the size of the C structure: a date is 10 and 6, a timestamp 19 and 16. The last
  // two cells are the driver's own, the Notes kind and the multi-value flag. The rows come in
  // field order, not by name.
  const char* golden[] = {
      "NULL|NULL|Orders|Subject|12|Text|254|254|NULL|NULL|0|NULL|8|0",
      "NULL|NULL|Orders|Amount|6|Number|15|8|0|10|0|NULL|1|0",
      "NULL|NULL|Orders|Amounts|6|Number|15|8|0|10|0|NULL|1|1",
      "NULL|NULL|Orders|Due|9|Time|10|6|NULL|NULL|0|NULL|2|0",
      "NULL|NULL|Orders|At|10|Time|8|6|NULL|NULL|0|NULL|2|0",
      "NULL|NULL|Orders|Stamp|11|Time|19|16|NULL|NULL|0|NULL|2|1",
      "NULL|NULL|Orders|Body|-1|Rich Text|512|512|NULL|NULL|0|NULL|3|0",
      "NULL|NULL|Orders|Readers|12|Reader Names|254|254|NULL|NULL|0|NULL|5|0",
      "NULL|NULL|Orders|Authors|12|Author Names|254|254|NULL|NULL|0|NULL|4|1",
      "NULL|NULL|Orders|Names|12|Names|254|254|NULL|NULL|0|NULL|6|0",
      "NULL|NULL|Orders|Section|12|Section|254|254|NULL|NULL|0|NULL|9|0",
      "NULL|NULL|Orders|Region|12|Names|254|254|NULL|NULL|0|NULL|6|0",
      "NULL|NULL|Orders|Last|12|Text|254|254|NULL|NULL|0|NULL|8|0",
  };
  EXPECT_EQ(Rows(), std::vector<std::string>(std::begin(golden), std::end(golden)));

  // The columns the Notes data driver binds, by their ODBC 2 names and types.
  SQLCHAR name[40];
  SQLSMALLINT len = 0, type = 0, scale = 0, nullable = 0;
  SQLULEN precision = 0;
  const char* names[] = {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE",
                         "TYPE_NAME",       "PRECISION",   "LENGTH",     "SCALE",       "RADIX",
                         "NULLABLE",        "REMARKS",     "NOTES_FIELD_TYPE", "MULTIVALUE_FLAG"};
  const SQLSMALLINT types[] = {SQL_VARCHAR, SQL_VARCHAR,  SQL_VARCHAR,  SQL_VARCHAR, SQL_SMALLINT,
                               SQL_VARCHAR, SQL_INTEGER,  SQL_INTEGER,  SQL_SMALLINT, SQL_SMALLINT,
                               SQL_SMALLINT, SQL_VARCHAR, SQL_INTEGER,  SQL_INTEGER};
  for (SQLUSMALLINT c = 1; c <= 14; ++c) {
    // Runs after Rows has read the result to its end, so the column descriptions have to outlive
    // the data.
    ASSERT_EQ(SQLDescribeCol(stmt, c, name, sizeof name, &len, &type, &precision, &scale, &nullable), SQL_SUCCESS);
    EXPECT_STREQ((char*)name, names[c - 1]);
    EXPECT_EQ(type, types[c - 1]) << names[c - 1];
  }
  char table[40];
  EXPECT_EQ(SQLColAttributes(stmt, 5, SQL_COLUMN_TABLE_NAME, table, sizeof table, &len, nullptr), SQL_SUCCESS);
  EXPECT_STREQ(table, "SYSTEM_FIELD");
}

// A client that reads integer columns by their signedness reads every
// catalog row, negative DATA_TYPE values (a rich-text field, LONG VARCHAR in
// the type list) included.
TEST_F(CatalogTest, PyodbcReadsNegativeDataTypes) {
  // The filter on negative types is the test itself. If DATA_TYPE were read as unsigned 16 bits,
  // the -1 of Body would arrive as 65535 and the printed list would be empty.
  const char* script =
      "import pyodbc\n"
      "c = pyodbc.connect('DSN=design', autocommit=True)\n"
      "cur = c.cursor()\n"
      "print('columns', [(r.column_name, r.data_type) for r in cur.columns(table='Orders') if r.data_type < 0])\n"
      "print('types', min(r.data_type for r in cur.getTypeInfo()))\n";
  drivertest::ShellRun p = drivertest::Python("catalog_pyodbc.py", script);
  EXPECT_EQ(p.status, 0) << p.out;
  EXPECT_NE(p.out.find("columns [('Body', -1)]"), std::string::npos) << p.out;
  EXPECT_NE(p.out.find("types -1"), std::string::npos) << p.out;
}

TEST_F(CatalogTest, ColumnsOfAViewTakeTheirFormsFieldTypes) {
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"By Subject", SQL_NTS, nullptr, 0), SQL_SUCCESS);
  // The @DocumentUniqueID column and the hidden one are no columns of the view.
  EXPECT_EQ(Rows(), std::vector<std::string>({"NULL|NULL|By Subject|Subject|12|Text|254|254|NULL|NULL|0|Subject|8|0",
                                              "NULL|NULL|By Subject|Amount|6|Number|15|8|0|10|0|Amount|1|0"}));
  // The SQLColumns call above loaded the view's design into the catalog; the checks from here on
  // look at what it left there besides the columns.
  auto& cat = Cat();
  int ix = cat.FindIndex("By Subject");
  ASSERT_GE(ix, 0);
  EXPECT_EQ(cat.indexes[size_t(ix)].idxType, 'V');
  EXPECT_EQ(cat.indexes[size_t(ix)].relationName, "By Subject");
  // A column computed by a formula keeps the view from serving as its form's index.
  EXPECT_EQ(cat.indexes.size(), 1u);
  // Loading is by demand: By Amount is sorted too, but it has not been asked for on this
  // connection, so its key is absent.
  ASSERT_EQ(cat.keys.size(), 1u);
  EXPECT_EQ(cat.keys[0].fieldName, "Subject");
  EXPECT_EQ(cat.keys[0].sortOrder, 'A');
  int v = cat.FindView("By Subject");
  ASSERT_GE(v, 0);
  // The view keeps a link to the form named in its selection formula, and that form is where its
  // column types come from.
  EXPECT_EQ(cat.views[size_t(v)].relName, "Orders");
  EXPECT_EQ(cat.views[size_t(v)].baseKind, 'F');
}

TEST_F(CatalogTest, SortedViewOfPlainFieldsIsAnIndexOfItsForm) {
  // Nothing after the closing quote of the form's name is looked at.
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"By Amount", SQL_NTS, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(Rows(), std::vector<std::string>({"NULL|NULL|By Amount|Amount|6|Number|15|8|0|10|0|Amount|1|0"}));
  auto& cat = Cat();
  // The same view is entered twice, first as an index of itself and then as an index of the form
  // it selects. The two entries come with a single key.
  ASSERT_EQ(cat.indexes.size(), 2u);
  EXPECT_EQ(cat.indexes[0].idxType, 'V');
  EXPECT_EQ(cat.indexes[1].idxType, 'D');
  EXPECT_EQ(cat.indexes[1].relationName, "Orders");
  ASSERT_EQ(cat.keys.size(), 1u);
  // This 'D' is the descending sort order and has nothing to do with the 'D' of idxType above.
  EXPECT_EQ(cat.keys[0].sortOrder, 'D');
}

TEST_F(CatalogTest, StatisticsCountRowsAndListFormIndexes) {
  auto stats = [&](const char* table, SQLUSMALLINT unique) {
    EXPECT_EQ(SQLStatistics(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)table, SQL_NTS, unique, SQL_QUICK), SQL_SUCCESS);
    return Rows();
  };
  // The first row describes the table: type 0, with 3 rows and 1 page in the last two cells. The
  // second is the index, marked non-unique. No SQLColumns call came before, so SQLStatistics has
  // to load the view designs itself. By Subject is missing because of its formula column.
  EXPECT_EQ(stats("Orders", SQL_INDEX_ALL),
            std::vector<std::string>({"NULL|NULL|Orders|NULL|NULL|NULL|0|NULL|NULL|NULL|3|1",
                                      "NULL|NULL|Orders|1|NULL|By Amount|3|1|Amount|D|NULL|NULL"}));
  // The view index is not unique, so asking for unique indexes leaves only the table row.
  EXPECT_EQ(stats("Orders", SQL_INDEX_UNIQUE),
            std::vector<std::string>({"NULL|NULL|Orders|NULL|NULL|NULL|0|NULL|NULL|NULL|3|1"}));
  EXPECT_EQ(stats("Design Test", SQL_INDEX_ALL),
            std::vector<std::string>({"NULL|NULL|Design Test|NULL|NULL|NULL|0|NULL|NULL|NULL|4|1"}));
  // A name that is no table, quotes included, counts nothing and fails nothing.
  EXPECT_TRUE(stats("Or\"ders", SQL_INDEX_ALL).empty());
  EXPECT_TRUE(stats("", SQL_INDEX_ALL).empty());
  // One bad argument in each case, with its own state: a qualifier, a uniqueness option out of
  // range, an accuracy option out of range, and no table name.
  struct Case {
    SQLCHAR* qual;
    SQLCHAR* table;
    SQLUSMALLINT unique, accuracy;
    const char* state;
  } cases[] = {{(SQLCHAR*)"q", (SQLCHAR*)"Orders", 0, 0, "S1C00"},
               {nullptr, (SQLCHAR*)"Orders", 5, 0, "S1100"},
               {nullptr, (SQLCHAR*)"Orders", 0, 7, "S1101"},
               {nullptr, nullptr, 0, 0, "S1090"}};
  for (auto& c : cases) {
    EXPECT_EQ(SQLStatistics(stmt, c.qual, SQL_NTS, nullptr, 0, c.table, SQL_NTS, c.unique, c.accuracy), SQL_ERROR);
    EXPECT_EQ(States(), c.state);
  }
}

TEST_F(CatalogTest, ColumnsByPatternUniversalAndUnknownNames) {
  // An unknown name is not an error: the call succeeds with an empty result.
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"Nope", SQL_NTS, nullptr, 0), SQL_SUCCESS);
  EXPECT_TRUE(Rows().empty());
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"Ord%", SQL_NTS, (SQLCHAR*)"Subject", SQL_NTS),
            SQL_SUCCESS);
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  // Compares the row up to its data type. The prefix is 10 characters of NULL cells, then "Ord|",
  // "Subject|" and "12", 24 in all; "Orders" is three longer, hence 27 below.
  EXPECT_EQ(rows[0].substr(0, 24), "NULL|NULL|Ord|Subject|12");
  EXPECT_EQ(rows[1].substr(0, 27), "NULL|NULL|Orders|Subject|12");
  // The universal relation: every field name of the database once, under the title.
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"Design Test", SQL_NTS, nullptr, 0), SQL_SUCCESS);
  rows = Rows();
  int subjects = 0;
  for (auto& r : rows) {
    // A search backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(r.rfind("NULL|NULL|Design Test|", 0), 0u) << r;
    subjects += r.find("|Subject|") != std::string::npos;
  }
  EXPECT_EQ(subjects, 1);
  // The 13 columns of Orders and First from Dup make 14. It is a lower bound, so further field
  // names in the database do not break the test.
  EXPECT_GE(rows.size(), 14u);
}

TEST_F(CatalogTest, TablesFiltersAndOrder) {
  struct Case {
    const char* pattern;
    const char* types;
    std::vector<std::string> names;
  } cases[] = {
      {nullptr,
       nullptr,
       {"Dup|FORM", "Ord|FORM", "Orders|FORM", "Design Test|UNIVERSAL", "By Amount|VIEW", "By Subject|VIEW"}},
      {nullptr, "'TABLE'", {"Dup|FORM", "Ord|FORM", "Orders|FORM"}},
      {nullptr, "TABLE", {}},
      {nullptr, "'view', 'UNIVERSAL'", {"Design Test|UNIVERSAL", "By Amount|VIEW", "By Subject|VIEW"}},
      {"Ord%", nullptr, {"Ord|FORM", "Orders|FORM"}},
      {"O_d", "'FORM'", {"Ord|FORM"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern ? c.pattern : "-") + " " + (c.types ? c.types : "-"));
    ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)c.pattern, SQL_NTS, (SQLCHAR*)c.types, SQL_NTS),
              SQL_SUCCESS);
    std::vector<std::string> got;
    // Cuts the 10 characters of "NULL|NULL|" in front and the 5 of "|NULL" behind.
    // "NULL|NULL|Ord|FORM|NULL" has 23, which leaves 8: "Ord|FORM".
    for (auto& r : Rows()) got.push_back(r.substr(10, r.size() - 15));  // TABLE_NAME|TABLE_TYPE
    EXPECT_EQ(got, c.names);
  }
}

// One statement is taken through its states in sequence, so the order of the calls is part of the
// test. Each failed call must leave the open result and the read position as they were, or the
// later reads would not succeed.
TEST_F(CatalogTest, ResultErrorsAndPiecewiseReads) {
  SQLLEN ind = 0;
  char buf[8];
  EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
  EXPECT_EQ(States(), "S1010");
  // A negative length is accepted only when it is SQL_NTS, which is -3.
  EXPECT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"x", -4, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(States(), "S1090");
  ASSERT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"Orders", SQL_NTS, nullptr, 0), SQL_SUCCESS);
  // The cursor counts as open as soon as the first call succeeds, even before a row is fetched.
  EXPECT_EQ(SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(States(), "24000");
  EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_ERROR);
  EXPECT_EQ(States(), "24000");
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  // SQLTables returns five columns, so the sixth does not exist.
  EXPECT_EQ(SQLGetData(stmt, 6, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_ERROR);
  EXPECT_EQ(States(), "S1002");
  // SQL_C_BINARY is a real C type that the driver does not convert to, while 77 in the next call
  // is no type at all; the two get different states.
  EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_BINARY, buf, sizeof buf, &ind), SQL_ERROR);
  EXPECT_EQ(States(), "S1C00");
  EXPECT_EQ(SQLGetData(stmt, 3, 77, buf, sizeof buf, &ind), SQL_ERROR);
  EXPECT_EQ(States(), "S1003");
  // A buffer of 4 holds three characters and the terminator. The indicator gives the length that
  // was left before this read, 6 for "Orders", and the next read continues with the remaining 3.
  EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_CHAR, buf, 4, &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(buf, "Ord");
  EXPECT_EQ(ind, 6);
  EXPECT_EQ(States(), "01004 S1000");  // the cut, then the column it happened in
  EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_SUCCESS);
  EXPECT_STREQ(buf, "ers");
  EXPECT_EQ(ind, 3);
  EXPECT_EQ(SQLGetData(stmt, 3, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_NO_DATA_FOUND);
  // Columns are read in ascending order.
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_CHAR, buf, sizeof buf, &ind), SQL_ERROR);
  EXPECT_EQ(States(), "S1002");
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND);
  EXPECT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);

  // Bound columns, with a number read as SQL_C_LONG.
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"Orders", SQL_NTS, (SQLCHAR*)"Amounts", SQL_NTS),
            SQL_SUCCESS);
  // Starting at zero makes a fetch that fills nothing fail the checks below. The variables must
  // stay in scope until the last fetch, because the driver writes to the bound addresses.
  SQLINTEGER kind = 0, multi = 0;
  SQLSMALLINT dataType = 0;
  SQLLEN i1 = 0, i2 = 0, i3 = 0;
  ASSERT_EQ(SQLBindCol(stmt, 5, SQL_C_SHORT, &dataType, 0, &i1), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 13, SQL_C_LONG, &kind, 0, &i2), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 14, SQL_C_LONG, &multi, 0, &i3), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(dataType, SQL_FLOAT);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(multi, 1);
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA_FOUND);
}

}  // namespace

namespace {

// A form made with the Notes tool reports its numbers and times as such
// (the tool wrote field kinds the catalog took for rich text and text).
class DesignToolTest : public drivertest::ConnectedTest {};

TEST_F(DesignToolTest, FormsOfTheNotesToolHaveTypedColumns) {
  drivertest::EnsureSetUp();
  DBHANDLE db = fx::Database("tooled.nsf", "Tooled");
  ASSERT_NE(db, 0u);
  // The tool opens the database by its file name next, so the test gives up its own handle first.
  NSFDbClose(db);
  auto r = tqtest::RunTool("tqnsf", "add-form tooled.nsf Order Customer:text Amount:number Due:time Day:date "
                                   "Owner:authors Notes:richtext");
  ASSERT_EQ(r.status, 0) << r.out;
  drivertest::AddNotesDsn("tooled", {{"Database", "tooled.nsf"}});
  Connect("tooled");
  ASSERT_EQ(SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"Order", SQL_NTS, nullptr, 0), SQL_SUCCESS);
  std::vector<std::string> got;
  while (SQLFetch(stmt) == SQL_SUCCESS) {
    char name[64] = {0};
    SQLLEN ind = 0;
    SQLINTEGER type = 0, kind = 0;
    // The columns are taken as 4, 5, 13 because the driver refuses to go back to a lower column
    // within a row.
    SQLGetData(stmt, 4, SQL_C_CHAR, name, sizeof name, &ind);
    SQLGetData(stmt, 5, SQL_C_LONG, &type, 0, &ind);
    SQLGetData(stmt, 13, SQL_C_LONG, &kind, 0, &ind);
    got.push_back(std::string(name) + " " + std::to_string(type) + " " + std::to_string(kind));
  }
  // A time field holds times of day: a timestamp; a date field a date.
  EXPECT_EQ(got, (std::vector<std::string>{"Customer 12 8", "Amount 6 1", "Due 11 2", "Day 9 2", "Owner 12 4",
                                           "Notes -1 3"}));
}

// Design changes made while a connection is open are seen by its next
// catalog call: new, changed and deleted forms.
TEST(DesignRefreshTest, CatalogCallsSeeDesignChangedAfterConnect) {
  drivertest::EnsureSetUp();
  DBHANDLE db = fx::Database("refresh.nsf", "Refresh");
  ASSERT_NE(db, 0u);
  // A will be changed, C deleted and B added later, one form for each kind of design change.
  NOTEID a = FormWithBody(db, "A", FieldRecord("X", 0x0500, 0x0002));
  NOTEID c = fx::Form(db, "C", {Text("Z")});
  SQLHENV env;
  SQLHDBC dbc;
  SQLHSTMT stmt;
  ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
  ASSERT_EQ(SQLConnect(dbc, (SQLCHAR*)"refresh", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocStmt(dbc, &stmt), SQL_SUCCESS);
  // Runs SQLTables or SQLColumns and collects the table or column names. It reads to the end, so
  // the same statement can be used for the next call without being closed.
  auto names = [&](bool tables, const char* table) {
    std::vector<std::string> out;
    SQLRETURN rc = tables ? SQLTables(stmt, nullptr, 0, nullptr, 0, nullptr, 0, (SQLCHAR*)"'FORM'", SQL_NTS)
                          : SQLColumns(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)table, SQL_NTS, nullptr, 0);
    EXPECT_EQ(rc, SQL_SUCCESS);
    char buf[100];
    SQLLEN ind;
    while (SQLFetch(stmt) == SQL_SUCCESS) {
      SQLGetData(stmt, tables ? 3 : 4, SQL_C_CHAR, buf, sizeof buf, &ind);
      out.push_back(buf);
    }
    return out;
  };
  // More than a check of the starting state: it makes the connection load the columns of A, so the
  // later call has to replace columns it already holds.
  EXPECT_EQ(names(false, "A"), std::vector<std::string>({"X"}));

  fx::Form(db, "B", {Text("Y")});
  NOTEHANDLE note = 0;
  ASSERT_EQ(NSFNoteOpen(db, a, 0, &note), NOERROR);
  std::string body = FieldRecord("X", 0x0500, 0x0002) + FieldRecord("W", 0x0300, 0x0002);
  // Deleted before the append for the same reason as in FormWithBody: appending would leave the
  // old field list in the note beside the new one.
  NSFItemDelete(note, "$Body", 5);
  ASSERT_EQ(NSFItemAppend(note, 0, "$Body", 5, TYPE_COMPOSITE, body.data(), DWORD(body.size())), NOERROR);
  ASSERT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  ASSERT_EQ(NSFNoteDelete(db, c, 0), NOERROR);

  // No reconnect comes between the changes and this call, so the new list can come only from the
  // driver noticing them by itself.
  EXPECT_EQ(names(true, nullptr), std::vector<std::string>({"A", "B"}));
  EXPECT_EQ(names(false, "A"), std::vector<std::string>({"X", "W"}));
  // A deleted form behaves like a name that never existed: success and no rows.
  EXPECT_TRUE(names(false, "C").empty());
  NSFDbClose(db);
  SQLDisconnect(dbc);
  SQLFreeConnect(dbc);
  SQLFreeEnv(env);
}

}  // namespace
