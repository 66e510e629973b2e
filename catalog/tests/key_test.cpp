// Collection keys of the catalog entities: column tuples that run together
// to the same text stay apart.
#include <gtest/gtest.h>

#include "catalog/tqsysfield.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsyskey.h"
#include "catalog/tqsysrelation.h"
#include "catalog/tqsysthreadcol.h"

// Checks that collection keys keep the borders between their parts, using tuples whose plain
// concatenation is equal: "A" + "BC" and "AB" + "C" both read "ABC". The later tests change one
// key part at a time on two thread columns, then follow which members survive construction from a
// field and assignment. No catalog is opened.
TEST(CatalogKeys, TuplesThatRunTogetherStayApart) {
  struct Case {
    std::string a, b;
  } pairs[][2] = {
      {{"A", "BC"}, {"AB", "C"}},
      {{"", "X"}, {"X", ""}},
      {{"1:", "A"}, {"1", ":A"}},
      {{"J\x1f", "R"}, {"J", "\x1fR"}},
  };
  for (auto& p : pairs) {
    EXPECT_NE(CTQSysRelation::MakeKey(p[0].a, p[0].b), CTQSysRelation::MakeKey(p[1].a, p[1].b)) << p[0].a;
    EXPECT_NE(CTQSysField::MakeKey(p[0].a, p[0].b, "F", "T"), CTQSysField::MakeKey(p[1].a, p[1].b, "F", "T"));
    EXPECT_NE(CTQSysIncrCol::MakeKey(p[0].a, p[0].b, 1), CTQSysIncrCol::MakeKey(p[1].a, p[1].b, 1));
  }
  // A column name ending in a digit does not meet the side number.
  EXPECT_NE(CTQSysIncrCol::MakeKey("J", "Col1", 2), CTQSysIncrCol::MakeKey("J", "Col", 12));
  // The same tuple, empty part included, has to give the same key; a key that changed on every
  // call would pass all the inequalities above.
  EXPECT_EQ(TQSysJoinKey({"ab", ""}), TQSysJoinKey({"ab", ""}));
}

TEST(CatalogKeys, ThreadColumnsDifferByClassAndJob) {
  CTQSysThreadCol a, b;
  a.ActivityName = b.ActivityName = "Job";
  a.RelationName = b.RelationName = "Job";
  a.FieldName = b.FieldName = "F";
  a.TargetFieldName = b.TargetFieldName = "T";
  a.FieldClass = 6;
  b.FieldClass = 7;
  EXPECT_NE(a.GetKey(), b.GetKey());
  EXPECT_NE(a.GetJobKey(), b.GetJobKey());
  // With FieldClass equal again, ActivityName is the one difference: it changes GetKey but not
  // GetJobKey.
  b.FieldClass = 6;
  b.ActivityName = "Job2";
  EXPECT_NE(a.GetKey(), b.GetKey());
  EXPECT_EQ(a.GetJobKey(), b.GetJobKey());
}

TEST(CatalogKeys, ThreadColumnFromFieldAndAssignment) {
  CTQSysField f;
  f.ActivityName = "Job";
  f.FieldName = "F";
  f.InMapping = "In";
  f.MultiValue = 1;
  f.UpdateFlag = 1;
  CTQSysThreadCol t(&f);
  EXPECT_EQ(t.FieldClass, TQ_THREAD_NEW);
  EXPECT_TRUE(t.ParentReplica.empty());
  EXPECT_EQ(t.InMapping, "In");
  EXPECT_EQ(t.MultiValue, 0);
  CTQSysThreadCol u;
  // Differs from the "In" held by t, so it shows that assignment leaves the target's InMapping
  // alone while FieldName is taken over.
  u.InMapping = "Keep";
  u = t;
  EXPECT_EQ(u.InMapping, "Keep");
  EXPECT_EQ(u.FieldName, "F");
}
