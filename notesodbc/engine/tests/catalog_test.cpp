// The catalog's entries for created and altered tables, and relations whose
// columns are read on first use: a failed reading never yields a column list.
#include "notesodbc/engine/catalog.h"

#include <gtest/gtest.h>

namespace {

using namespace tqnsql;
using T = ColumnDataType;

// A length or scale of 0 stands for one the declaration does not give. In the first test Integer
// is passed that way and its entry is expected to get the length 20.
ColumnDef Def(const char* name, T type, uint16_t length = 0, uint16_t scale = 0) {
  ColumnDef d;
  d.name = name;
  d.dataType = type;
  d.length = length;
  d.scale = scale;
  return d;
}

// Each case pairs a definition with the type, length and scale its entry must have. Char, Varchar,
// Decimal and Numeric keep the declared length; the other types get one from their type, so Date
// gives 10 and Time gives 8.
TEST(CatalogTest, CreatedTableColumnsTakeTheirTypeLengthAndScale) {
  Catalog cat;
  struct Case {
    ColumnDef def;
    int16_t type;
    uint16_t len, scale;
  } cases[] = {
      {Def("c", T::Char, 10), 1, 10, 0},       {Def("v", T::Varchar, 20), 12, 20, 0},
      {Def("d", T::Decimal, 10, 2), 3, 10, 2}, {Def("n", T::Numeric, 8), 2, 8, 0},
      {Def("i", T::Integer), 4, 20, 0},        {Def("s", T::Smallint), 5, 20, 0},
      {Def("f", T::Float), 6, 20, 0},          {Def("r", T::Real), 6, 20, 0},
      {Def("o", T::Double), 8, 20, 0},         {Def("dt", T::Date), 9, 10, 0},
      {Def("tm", T::Time), 10, 8, 0},          {Def("ts", T::Timestamp), 11, 19, 0},
      // A long text gets the long-text type and the connection's limit, so a
      // value has room in a row.
      {Def("l", T::LongVarchar), -1, 512, 0},
  };
  std::vector<ColumnDef> defs;
  for (auto& c : cases) defs.push_back(c.def);
  // Set on the first definition only, after the copying, so these texts reach the catalog through
  // defs and not through cases. The quotes belong to the text and must come back unchanged.
  defs[0].defaultVal = "\"x\"";
  defs[0].validation = "c != \"y\"";
  // The limit 512 is the length the LongVarchar case expects.
  cat.AddCreatedTable("T", defs, 512);
  int r = cat.FindRelation("T");
  ASSERT_GE(r, 0);
  EXPECT_EQ(cat.relations[size_t(r)].relType, 'F');
  EXPECT_TRUE(cat.relations[size_t(r)].fieldsLoaded);
  EXPECT_EQ(cat.relations[size_t(r)].noFields, std::size(cases));
  // Positions count from 1 in the order of the definitions: the increment comes before the
  // comparison, so "c" is expected at 1 and "v" at 2.
  uint16_t pos = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.def.name);
    int f = cat.FindField("T", c.def.name);
    ASSERT_GE(f, 0);
    const SysField& e = cat.fields[size_t(f)];
    EXPECT_EQ(e.pos, ++pos);
    EXPECT_EQ(e.type, c.type);
    EXPECT_EQ(e.len, c.len);
    EXPECT_EQ(e.scale, c.scale);
    EXPECT_TRUE(e.update);
    EXPECT_EQ(e.label, c.def.name);
  }
  EXPECT_EQ(cat.fields[size_t(cat.FindField("T", "c"))].defaultVal, "\"x\"");
  EXPECT_EQ(cat.fields[size_t(cat.FindField("T", "c"))].validation, "c != \"y\"");
}

// Positions go on from the columns already there: after a and b, c gets 3 and d gets 4, and
// noFields grows from 2 to 4. The long text takes the limit of this call, 300, not the 512 the
// table was created with.
TEST(CatalogTest, AlteredColumnsFollowTheOldOnes) {
  Catalog cat;
  cat.AddCreatedTable("T", {Def("a", T::Integer), Def("b", T::Date)}, 512);
  ASSERT_TRUE(cat.AddAlteredColumns("T", {Def("c", T::LongVarchar), Def("d", T::Varchar, 5)}, 300));
  EXPECT_EQ(cat.relations[size_t(cat.FindRelation("T"))].noFields, 4);
  EXPECT_EQ(cat.fields[size_t(cat.FindField("T", "c"))].pos, 3);
  EXPECT_EQ(cat.fields[size_t(cat.FindField("T", "c"))].len, 300);
  EXPECT_EQ(cat.fields[size_t(cat.FindField("T", "d"))].pos, 4);
  EXPECT_FALSE(cat.AddAlteredColumns("Nowhere", {Def("x", T::Integer)}, 512));
}

TEST(CatalogTest, RelationWhoseColumnsCannotBeReadIsNotHandedOut) {
  Catalog cat;
  SysRelation form;
  form.name = "Orders";
  cat.relations.push_back(form);
  int calls = 0;
  // A reading that enters one column and then fails.
  auto failing = [&](int r) {
    ++calls;
    SysField f;
    f.fieldName = "Subject";
    f.relName = cat.relations[size_t(r)].name;
    // The column is in the catalog before the failure is returned, so the lookup itself has to
    // take it out again.
    cat.fields.push_back(f);
    return -1;
  };
  int index = -1;
  EXPECT_EQ(cat.FindRelationWithColumns("Orders", failing, &index), -1);
  EXPECT_EQ(index, 0);
  EXPECT_LT(cat.FindField("Orders", "Subject"), 0);  // no partial column list
  EXPECT_FALSE(cat.relations[0].fieldsLoaded);

  // This reader enters the same column but sets fieldsLoaded and returns 0.
  auto reading = [&](int r) {
    ++calls;
    SysField f;
    f.fieldName = "Subject";
    f.relName = cat.relations[size_t(r)].name;
    cat.fields.push_back(f);
    cat.relations[size_t(r)].fieldsLoaded = true;
    return 0;
  };
  EXPECT_EQ(cat.FindRelationWithColumns("Orders", reading, &index), 1);  // the next use tries again
  EXPECT_GE(cat.FindField("Orders", "Subject"), 0);
  // Passing the failing reader is the proof: had it run, the result would be -1 and calls would be
  // 3.
  EXPECT_EQ(cat.FindRelationWithColumns("Orders", failing, &index), 1);  // read already: not again
  EXPECT_EQ(calls, 2);
  // An unknown name gives 0, which keeps it apart from -1, a relation that exists but could not be
  // read.
  EXPECT_EQ(cat.FindRelationWithColumns("Nowhere", reading, &index), 0);
}

}  // namespace
