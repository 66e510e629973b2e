// The kernel's catalog lookups over in-memory collections, and the cursor
// over a job's incremental columns.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "catalog/tqsysaction.h"
#include "catalog/tqsysfield.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsysmapping.h"
#include "catalog/tqsysreplica.h"
#include "catalog/tqsysthreadcol.h"
#include "kernel/connections/tqklookups.h"

namespace {

// Fills catalog collections in memory and checks what the kernel's lookups find in them, without a
// database. The tests add rows through Add, or through helpers built on it, and then pass the
// catalog to the tqk functions. Lookups for a single row return 0 when it is found and 100 when it
// is not, while the two Exists functions answer 1 or 0. SetUp makes fresh collections for each
// test, so no rows carry over.
class Lookups : public ::testing::Test {
 protected:
  void SetUp() override {
    // A test that needs another catalog collection has to add its member to this list before it
    // can add rows.
    for (CTQCollection** c : {&cats.m_actions, &cats.m_fields, &cats.m_mappings, &cats.m_incrCols,
                              &cats.m_threadCols, &cats.m_replications})
      *c = new CTQCollection(10);
  }
  // The key is read from the object at this moment, so the fields that form it must be set before
  // the call. Changes made later through the returned reference do not refile the row.
  template <class T>
  T& Add(CTQCollection* c, T* object) {
    c->AddObject(object->GetKey().c_str(), object);
    return *object;
  }
  CTQSysAction& Action(const std::string& name, const std::string& job, short events, TQLong enabled = 1) {
    auto* a = new CTQSysAction;
    a->ActionName = name;
    a->ActivityName = job;
    a->ActionEvent = events;
    a->Enabled = enabled;
    return Add(cats.m_actions, a);
  }
  CTQSysField& Field(const std::string& relation, const std::string& name, const std::string& target) {
    auto* f = new CTQSysField;
    f->ActivityName = "Job1";
    f->RelationName = relation;
    f->FieldName = name;
    f->TargetFieldName = target;
    return Add(cats.m_fields, f);
  }
  CTQSysCats cats;
};

// Off belongs to the right job but is disabled, and Other is enabled but belongs to Job2, so only
// Both may decide the answers for Job1. It carries insert and update, hence 0 for delete.
TEST_F(Lookups, ActionExistsByJobEnabledAndEvent) {
  Action("Off", "Job1", 7, 0);
  Action("Other", "Job2", 7);
  Action("Both", "Job1", TQ_EVENT_INSERT | TQ_EVENT_UPDATE);
  struct Case {
    short operation;
    TQLong expected;
  } cases[] = {{tqk::TQ_OP_INSERT, 1}, {tqk::TQ_OP_UPDATE, 1}, {tqk::TQ_OP_DELETE, 0}, {3, 0}};
  for (const auto& c : cases) EXPECT_EQ(tqk::ActionExists(&cats, "Job1", c.operation), c.expected) << c.operation;
  EXPECT_EQ(tqk::ActionExists(&cats, "Job3", tqk::TQ_OP_INSERT), 0);
}

// R1 has only an outgoing mapping, so it answers 1 for direction 0 and 0 for direction 1. R2 names
// a disabled mapping, R3 one that is not in the catalog, and R4 has no field at all; each of them
// gives 0.
TEST_F(Lookups, TransformationExistsByDirectionAndEnabled) {
  auto* on = new CTQSysMapping;
  // Enabled is left at its default here, and the R1 case relies on that default counting as
  // enabled.
  on->MappingName = "On";
  Add(cats.m_mappings, on);
  auto* off = new CTQSysMapping;
  off->MappingName = "Off";
  off->Enabled = 0;
  Add(cats.m_mappings, off);
  Field("R1", "a", "a").OutMapping = "On";
  Field("R2", "b", "b").InMapping = "Off";
  Field("R3", "c", "c").InMapping = "Missing";
  struct Case {
    const char* relation;
    short direction;
    TQLong expected;
  } cases[] = {{"R1", 1, 0}, {"R1", 0, 1}, {"R2", 1, 0}, {"R3", 1, 0}, {"R4", 0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(tqk::TransformationExists(&cats, c.relation, c.direction), c.expected) << c.relation << c.direction;
}

// A single row is asked from both sides: it answers to src on the source side and to dst on the
// target side, and the two Map functions translate one name into the other.
TEST_F(Lookups, FieldDefinitionsAndMappingsBySide) {
  auto& f = Field("Rel", "src", "dst");
  f.FieldLen = 40;
  f.FieldType = 12;
  f.KeyPos = 1;
  f.MultiValue = 2;
  tqk::TQKFieldDefinition d;
  ASSERT_EQ(tqk::FindFieldDefinition(&cats, "Job1", "Rel", "dst", tqk::TQK_SIDE_TARGET, d), 0);
  EXPECT_EQ(d.length, 40);
  EXPECT_EQ(d.type, 12);
  EXPECT_EQ(d.keyPosition, 1);
  // The row holds 2, yet a definition looked up by the target side is expected to report 0.
  EXPECT_EQ(d.multiValue, 0);
  EXPECT_EQ(tqk::FieldDefined(&cats, "Job1", "Rel", "src", tqk::TQK_SIDE_SOURCE), 0);
  // dst is only the target name, so it is a miss on the source side. The next check misses because
  // relation names are compared with their case.
  EXPECT_EQ(tqk::FieldDefined(&cats, "Job1", "Rel", "dst", tqk::TQK_SIDE_SOURCE), 100);
  EXPECT_EQ(tqk::FieldDefined(&cats, "Job1", "rel", "src", tqk::TQK_SIDE_SOURCE), 100);
  std::string name;
  ASSERT_EQ(tqk::MapSourceField(&cats, "Job1", "Rel", "src", name), 0);
  EXPECT_EQ(name, "dst");
  ASSERT_EQ(tqk::MapTargetField(&cats, "Job1", "Rel", "dst", name), 0);
  EXPECT_EQ(name, "src");
}

// Stamp exists under two jobs, and Job1 has a second column on side 2, so a lookup must match job,
// column and side together.
TEST_F(Lookups, IncrementalColumnsAndTheirCursor) {
  for (auto [job, column, side] : {std::tuple{"Job1", "Stamp", 1}, std::tuple{"Job2", "Stamp", 1},
                                   std::tuple{"Job1", "Changed", 2}}) {
    auto* c = new CTQSysIncrCol;
    c->ReplicaName = job;
    c->IncrColName = column;
    c->IncrColType = static_cast<short>(side);
    c->DataType = 11;
    c->FieldLength = 23;
    c->ColPos = 3;
    Add(cats.m_incrCols, c);
  }
  // The values start at -1 so that the checks below can only pass if the lookup wrote them.
  short type = -1, length = -1, length2 = -1, position = -1;
  ASSERT_EQ(tqk::FindIncrementalColumn(&cats, "Job1", "Changed", 2, type, length, length2, position), 0);
  EXPECT_EQ(type, 11);
  EXPECT_EQ(length2, 23);
  EXPECT_EQ(position, 3);
  EXPECT_EQ(tqk::FindIncrementalColumn(&cats, "Job1", "Changed", 1, type, length, length2, position), 100);
  // The miss must also wipe the 11, 23 and 3 left by the successful lookup; the sum is 0 once all
  // four are reset.
  EXPECT_EQ(type + length + length2 + position, 0);

  CTQKIncrColCursor cursor(&cats, "");
  cursor.Begin("Job1");
  // A set, because the test does not depend on the order of the rows. Since Job2 also has a Stamp,
  // a stray row from it would show in the ReplicaName check and not in this set.
  std::set<std::string> seen;
  while (CTQSysIncrCol* c = cursor.Next()) {
    EXPECT_EQ(c->ReplicaName, "Job1");
    // Next returns the row and also copies its values into the cursor's own members.
    EXPECT_EQ(cursor.IncrColType, c->IncrColType);
    seen.insert(c->IncrColName);
  }
  EXPECT_EQ(seen, (std::set<std::string>{"Stamp", "Changed"}));
  EXPECT_EQ(cursor.SaveCurrent(), -1);  // nothing current at the end
}

// The number passed to FindThreadColumn counts within one side only. p1 and p3 are the source
// side's 1 and 2, so 3 is a miss there, while p2 is number 1 on the target side.
TEST_F(Lookups, ThreadColumnsAndTheirParentJob) {
  auto* parent = new CTQSysReplica;
  parent->ReplicaName = "Parents";
  parent->SrcRelation = "ParentSrc";
  parent->ReplicaTableName = "ParentDst";
  Add(cats.m_replications, parent);
  struct Row {
    const char* field;
    const char* target;
    TQLong kind;
  } rows[] = {{"p1", "t1", TQ_THREAD_SOURCE_PARENT}, {"p2", "t2", TQ_THREAD_TARGET_PARENT},
              {"p3", "t3", TQ_THREAD_SOURCE_PARENT}};
  for (const Row& r : rows) {
    auto* t = new CTQSysThreadCol;
    t->ActivityName = "Job1";
    t->RelationName = "Job1";
    t->FieldName = r.field;
    t->TargetFieldName = r.target;
    t->FieldClass = r.kind;
    t->ParentReplica = "Parents";
    Add(cats.m_threadCols, t);
  }
  // Collected as a set, so p1 and p3 may come back in either order.
  std::set<std::string> sourceSide;
  for (int n = 1; n <= 2; ++n) {
    tqk::TQKThreadColumn c;
    ASSERT_EQ(tqk::FindThreadColumn(&cats, "Job1", "Job1", n, tqk::TQK_SIDE_SOURCE, c), 0);
    EXPECT_EQ(c.parentTable, "ParentDst");
    sourceSide.insert(c.fieldName + ">" + c.otherName);
  }
  EXPECT_EQ(sourceSide, (std::set<std::string>{"p1>t1", "p3>t3"}));
  tqk::TQKThreadColumn c;
  EXPECT_EQ(tqk::FindThreadColumn(&cats, "Job1", "Job1", 3, tqk::TQK_SIDE_SOURCE, c), 100);
  ASSERT_EQ(tqk::FindThreadColumn(&cats, "Job1", "Job1", 1, tqk::TQK_SIDE_TARGET, c), 0);
  // The target side swaps the roles: fieldName is the row's TargetFieldName, otherName its
  // FieldName, and the parent table is SrcRelation where the source side gave ReplicaTableName.
  EXPECT_EQ(c.fieldName + ">" + c.otherName + ":" + c.parentTable, "t2>p2:ParentSrc");

  std::string parentJob, source, target;
  // The call reports 100 and still fills target and parentJob, so the return code alone does not
  // say which outputs are set.
  EXPECT_EQ(tqk::FindThreadLink(&cats, "Job1", "p1", parentJob, source, target, 1), 100);
  EXPECT_EQ(target, "t1");
  EXPECT_EQ(parentJob, "Parents");
}

}  // namespace
