// Design reading: forms, shared fields, views and the universal relation of a
// small database become the connection's catalog, with the column kinds of
// every Notes field kind.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/fixtures.h"
#include "platform/notes/notesapi.h"

#include <gtest/gtest.h>

#include "notesodbc/driver/driver.h"
#include "notesodbc/driver/tests/driver_env.h"

namespace {

using namespace tqnotes;

void PutW(std::string& s, WORD w) {
  s.push_back(char(w & 0xFF));
  s.push_back(char(w >> 8));
}

// A field record as the form writers store it, with a time structure.
std::string FieldRecord(const std::string& name, WORD type, WORD flags, BYTE structure = 0) {
  std::string r;
  PutW(r, 0xFF8A);
  PutW(r, WORD(36 + name.size()));
  PutW(r, flags);
  PutW(r, type);
  r.append(9, '\0');  // list delimiter, number format, time format up to its structure byte
  r.push_back(char(structure));
  r.append(4, '\0');  // font
  for (int i = 0; i < 4; ++i) PutW(r, 0);  // formula lengths and tab order
  PutW(r, WORD(name.size()));
  PutW(r, 0);
  PutW(r, 0);
  r += name;
  if (r.size() & 1) r.push_back('\0');
  return r;
}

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

NOTEID FormWithBody(DBHANDLE db, const std::string& name, const std::string& body) {
  NOTEID id = fx::Form(db, name, {});
  NOTEHANDLE note = 0;
  EXPECT_EQ(NSFNoteOpen(db, id, 0, &note), NOERROR);
  NSFItemDelete(note, "$Body", 5);
  EXPECT_EQ(NSFItemAppend(note, 0, "$Body", 5, TYPE_COMPOSITE, body.data(), DWORD(body.size())), NOERROR);
  EXPECT_EQ(NSFNoteUpdate(note, 0), NOERROR);
  NSFNoteClose(note);
  return id;
}

fx::FormField Text(const std::string& name) {
  fx::FormField f;
  f.name = name;
  f.type = 0x0500;
  return f;
}

class DesignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    drivertest::EnsureSetUp();
    DBHANDLE db = fx::Database("design.nsf", "Design Test");
    ASSERT_NE(db, 0u);
    SharedField(db, "Region", 0x0500, 0x0004);  // a names field
    std::string body = FieldRecord("Subject", 0x0500, 0x0002) + FieldRecord("Amount", 0x0300, 0x0002) +
                       FieldRecord("Amounts", 0x0301, 0x0002) + FieldRecord("Due", 0x0400, 0x0002, 0) +
                       FieldRecord("At", 0x0400, 0x0002, 1) + FieldRecord("Stamp", 0x0401, 0x0002, 2) +
                       FieldRecord("Body", 0x0001, 0x0002) + FieldRecord("Readers", 0x0500, 0x0010) +
                       FieldRecord("Authors", 0x0501, 0x0011) + FieldRecord("Names", 0x0500, 0x0004) +
                       FieldRecord("Section", 0x0500, 0x0020) + FieldRecord("Region", 0x0500, 0x0800) +
                       FieldRecord("Missing", 0x0500, 0x0800) + FieldRecord("Last", 0x0000, 0x0002);
    FormWithBody(db, "Orders", body);
    fx::Form(db, "Orders2", {Text("Subject")}, "Ord");
    fx::Form(db, "Dup", {Text("First")});
    fx::Form(db, "Dup", {Text("Second")});
    fx::View(db, "Orders", "SELECT Form = \"Orders\"", {{"Subject", "Subject", "", 0}}, {});
    fx::View(db, "By Subject", "SELECT Form = \"Orders\"", {{"Subject", "Subject", "", 0}}, {{"Subject", false, 0}});
    NSFDbClose(db);
  }
  void SetUp() override {
    ASSERT_EQ(SQLAllocEnv(&env), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocConnect(env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLConnect(dbc, (SQLCHAR*)"design", SQL_NTS, nullptr, 0, nullptr, 0), SQL_SUCCESS)
        << (drivertest::Errors(nullptr, dbc, nullptr).empty() ? "" : drivertest::Errors(nullptr, dbc, nullptr)[0].text);
  }
  void TearDown() override {
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
  }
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
    int r = cat.FindRelation(c.name);
    ASSERT_GE(r, 0) << c.name;
    EXPECT_EQ(cat.relations[size_t(r)].relType, c.type) << c.name;
    EXPECT_FALSE(cat.relations[size_t(r)].fieldsLoaded) << c.name;
  }
  EXPECT_LT(cat.FindRelation("Orders2"), 0);  // the last title entry names the table
  int syn = cat.FindSynonym("Orders2");
  ASSERT_GE(syn, 0);
  EXPECT_EQ(cat.synonyms[size_t(syn)].relName, "Ord");
  // The view named like a form is no table: the form keeps the name.
  int live = 0;
  for (auto& r : cat.relations) live += r.live() && tqnsql::SameName(r.name, "Orders");
  EXPECT_EQ(live, 1);
  ASSERT_EQ(cat.intFields.size(), 7u);
  EXPECT_EQ(cat.intFields[0].name, "NoteID");
  EXPECT_EQ(cat.intFields[3].len, 254);
  EXPECT_NE(Dbc()->lastDesignTime[0] | Dbc()->lastDesignTime[1], 0u);
}

TEST_F(DesignTest, FormColumnsCarryTheKindOfEveryNotesField) {
  auto& cat = Cat();
  int r = cat.FindRelation("Orders");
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
  ASSERT_EQ(rel.noFields, std::size(cases));
  uint16_t pos = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    int f = cat.FindField("Orders", c.name);
    ASSERT_GE(f, 0);
    const auto& e = cat.fields[size_t(f)];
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
  ASSERT_EQ(tqnsql::IsamLoadDesign(Dbc(), -1, 4), 0);
  EXPECT_GE(cat.FindField("Dup", "First"), 0);
  EXPECT_LT(cat.FindField("Dup", "Second"), 0);
  EXPECT_GE(cat.FindField("Ord", "Subject"), 0);
}

}  // namespace
