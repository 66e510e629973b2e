// Jobs with their dependants: combined save, reload, copy, delete and history
// clearing; the engine's claim and the kernel's write-back beside the design
// program's saves; failed writes that must lose nothing.
#include <string>

#include "catalog/tests/catalog_fixture.h"
#include "catalog/tqsysentity.h"
#include "catalog/tqsysfield.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsysrelation.h"
#include "catalog/tqsysreplica.h"
#include "catalog/tqsysthreadcol.h"

namespace {

// The tests write jobs through one catalog session and judge the result through others opened
// afterwards, whose empty collections can only be filled from the store. MakeJob builds the job
// itself and JobParts its definitions; Insert and Update turn these into the relation, field,
// incremental and thread column rows. A session has to call ReadReplications before a job can be
// found in it, and ReadDependencies before the job's rows can be. Count then picks one job's
// entries out of a collection that may hold several jobs.
template <class T>
int Count(CTQCollection* c, const std::string& job) {
  return static_cast<int>(tqsysentity::Select<T>(c, [&](const T& e) {
                            // Decided at compile time, because the branch not taken is not
                            // instantiated: a type needs only the name member that its own branch
                            // uses.
                            if constexpr (std::is_same_v<T, CTQSysIncrCol>)
                              return e.ReplicaName == job;
                            else
                              return e.ActivityName == job;
                          }).size());
}

// The definitions the design program hands over with a job.
struct JobParts {
  // Insert and Update receive these by address, so the object has to live until the call returns.
  CTQCollection fields{10}, incrCols{10}, threadCols{10};

  // Job and relation names are left unset; the save supplies them. One definition becomes two
  // stored rows, one under the job's own relation and one under the source table's.
  void Field(const std::string& source, const std::string& target, short keyPos = 0) {
    auto* f = new CTQSysField;
    f->FieldName = source;
    f->TargetFieldName = target;
    f->KeyPos = keyPos;
    fields.AddObject(f->GetKey().c_str(), f);
  }
  // Position 0 leaves the numbering to the save, which counts separately for source and target;
  // another number is kept.
  void Incr(const std::string& column, short side, short pos = 0) {
    auto* c = new CTQSysIncrCol;
    c->IncrColName = column;
    c->IncrColType = side;
    c->ColPos = pos;
    incrCols.AddObject(c->GetKey().c_str(), c);
  }
  // Unlike the other two kinds, these are entered under GetJobKey, not GetKey. A reference key
  // needs no parent, hence the empty defaults.
  void Thread(const std::string& source, const std::string& target, TQLong fieldClass, const std::string& parent = "",
              const std::string& relation = "") {
    auto* t = new CTQSysThreadCol;
    t->FieldName = source;
    t->TargetFieldName = target;
    t->FieldClass = fieldClass;
    t->ParentReplica = parent;
    t->RelationName = relation;
    threadCols.AddObject(t->GetJobKey().c_str(), t);
  }
};

// The source is the connection table and the target the mapping table, so the columns named in the
// tests, such as LinkName and MappingName, exist in them.
CTQSysReplica MakeJob(const std::string& name) {
  CTQSysReplica job;
  job.ReplicaName = name;
  job.SrcRelation = kSysLinkTable;  // the catalog's own tables serve as the job's tables
  job.SrcLinkName = "Src";
  job.ReplicaTableName = kSysMappingTable;
  job.ReplicaLinkName = "Tgt";
  job.ReplicaType = 3;
  job.IncrReplication = 1;
  job.RespHier = 4;
  // Compared in full after reading and after copying, so a text cut at some buffer size would be
  // noticed.
  job.SearchCondition = std::string(5000, 'w');
  job.ScheduleType = 2;
  job.ExecTime = "06/30/98 14:05:09";
  job.MaxRetries = 3;
  return job;
}

// A failed lookup is recorded and gives null. With the real definition, the save can complete a
// field's type from the table's column.
CTQTable* Table(CTQSysCats& cats, const char* name) {
  CTQTable* t = nullptr;
  EXPECT_EQ(tqsysstore::GetTable(&cats, name, t), 0);
  return t;
}

}  // namespace

// A type of its own gives these tests their own suite, instantiated apart from the tests on
// CatalogTest.
class CatalogJobTest : public CatalogTest {};

TEST_P(CatalogJobTest, JobWithDependantsIsSavedReadCopiedAndDeleted) {
  auto design = OpenCatalog(TQ_SYSCAT_PROGRAM_DESIGN);
  ASSERT_TRUE(design);
  CTQSysReplica job = MakeJob("Job");
  JobParts parts;
  parts.Field("LinkName", "MappingName", 1);
  parts.Field("TQComments", "TQComments");
  parts.Incr("LinkName", TQ_INCRCOL_SOURCE);
  parts.Incr("ODBCType", TQ_INCRCOL_SOURCE);
  parts.Incr("MappingName", TQ_INCRCOL_TARGET);
  parts.Incr("Enabled", TQ_INCRCOL_TARGET, 7);
  parts.Thread("LinkName", "MappingName", TQ_THREAD_SOURCE_KEY);
  parts.Thread("ServerName", "TQComments", TQ_THREAD_SOURCE_PARENT, "Parent", "ParentTable");
  // Differs from the row before it by its class and source column; it is the one the save has to
  // leave out.
  parts.Thread("DatabaseName", "TQComments", 2, "Parent", "ParentTable");
  ASSERT_EQ(job.Insert(design.get(), Table(*design, kSysLinkTable), Table(*design, kSysMappingTable), &parts.fields,
                       &parts.incrCols, &parts.threadCols),
            0)
      << design->GetNativeErrorText();

  auto reader = OpenCatalog();
  ASSERT_TRUE(reader);
  ASSERT_EQ(reader->ReadReplications(), 0) << reader->GetNativeErrorText();
  auto* read = reader->m_replications->Find<CTQSysReplica>("Job");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->SearchCondition, job.SearchCondition);
  EXPECT_EQ(read->RespHier, 4);
  EXPECT_EQ(read->SysCatType, 2);
  EXPECT_EQ(read->ExecTime, job.ExecTime);
  // Reading the jobs does not bring in their dependants; they are loaded for one job on request.
  ASSERT_EQ(read->ReadDependencies(reader.get()), 0) << reader->GetNativeErrorText();
  EXPECT_EQ(Count<CTQSysRelation>(reader->m_relations, "Job"), 2);
  // Two field definitions under two relations make 2 * 2 = 4 rows. Incremental columns belong to
  // the job, not to a relation, so their 4 are simply two per side.
  EXPECT_EQ(Count<CTQSysField>(reader->m_fields, "Job"), 4);
  EXPECT_EQ(Count<CTQSysIncrCol>(reader->m_incrCols, "Job"), 4);
  // Reference key under both relations, the parent lookup under the job's
  // relation and its own; a parent row of another class is not written.
  EXPECT_EQ(Count<CTQSysThreadCol>(reader->m_threadCols, "Job"), 4);
  // A relation is keyed by job and relation name. The job's own relation repeats the job's name
  // and carries the target link; the other is named after the source table.
  auto* own = reader->m_relations->Find<CTQSysRelation>(CTQSysRelation::MakeKey("Job", "Job").c_str());
  auto* src = reader->m_relations->Find<CTQSysRelation>(CTQSysRelation::MakeKey("Job", kSysLinkTable).c_str());
  ASSERT_TRUE(own && src);
  EXPECT_EQ(own->IncludeType, "R");
  EXPECT_EQ(own->LinkName, "Tgt");
  EXPECT_EQ(src->IncludeType, "I");
  EXPECT_EQ(src->FieldCount, 2);
  EXPECT_EQ(own->ExternalTableName, kSysLinkTable);
  auto* key = reader->m_fields->Find<CTQSysField>(CTQSysField::MakeKey("Job", "Job", "LinkName", "MappingName").c_str());
  ASSERT_TRUE(key);
  EXPECT_EQ(key->KeyPos, 1);
  EXPECT_NE(key->FieldType, 0);  // completed from the target table's column
  // Positions are numbered per side; a given one stays.
  auto pos = [&](const char* column, short side) {
    auto* c = reader->m_incrCols->Find<CTQSysIncrCol>(CTQSysIncrCol::MakeKey("Job", column, side).c_str());
    return c ? c->ColPos : -1;
  };
  // Which source column comes first is left open: 1 and 2 or 2 and 1 both add up to 3, and the
  // next check rules out equal positions.
  EXPECT_EQ(pos("LinkName", 1) + pos("ODBCType", 1), 3);
  EXPECT_NE(pos("LinkName", 1), pos("ODBCType", 1));
  EXPECT_EQ(pos("MappingName", 2), 1);
  EXPECT_EQ(pos("Enabled", 2), 7);
  // Hands out one relation's view of the fields: 2 entries, not the 4 stored rows.
  CTQCollection mine(10);
  read->GetSysFieldCollection(reader.get(), &mine);
  EXPECT_EQ(mine.GetCount(), 2);

  // Copy under a new name.
  ASSERT_EQ(read->CreateNewCopy(reader.get(), "JobCopy"), 0) << reader->GetNativeErrorText();
  // The name is taken by now, so the same call has to fail.
  EXPECT_NE(read->CreateNewCopy(reader.get(), "JobCopy"), 0);
  auto other = OpenCatalog();
  ASSERT_EQ(other->ReadReplications(), 0);
  auto* copy = other->m_replications->Find<CTQSysReplica>("JobCopy");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->SearchCondition, job.SearchCondition);
  ASSERT_EQ(copy->ReadDependencies(other.get()), 0);
  EXPECT_EQ(Count<CTQSysRelation>(other->m_relations, "JobCopy"), 2);
  // The relation named after the job has to take the new name in both parts of its key. With the
  // old relation name, the copy would have no relation of its own.
  EXPECT_TRUE(other->m_relations->Find<CTQSysRelation>(CTQSysRelation::MakeKey("JobCopy", "JobCopy").c_str()));
  EXPECT_EQ(Count<CTQSysField>(other->m_fields, "JobCopy"), 4);
  EXPECT_EQ(Count<CTQSysIncrCol>(other->m_incrCols, "JobCopy"), 4);
  EXPECT_EQ(Count<CTQSysThreadCol>(other->m_threadCols, "JobCopy"), 4);

  // Deleting a job whose dependants this session never read removes them all.
  auto deleter = OpenCatalog();
  // Only the jobs are read, so the delete cannot rely on finding the dependants in memory.
  ASSERT_EQ(deleter->ReadReplications(), 0);
  ASSERT_EQ(deleter->DeleteSysCatObject(TQ_SYSCAT_REPLICATION, "Job"), 0) << deleter->GetNativeErrorText();
  EXPECT_FALSE(deleter->m_replications->Find<CTQSysReplica>("Job"));
  auto after = OpenCatalog();
  ASSERT_EQ(after->ReadReplications(), 0);
  EXPECT_FALSE(after->m_replications->Find<CTQSysReplica>("Job"));
  // This object is not stored; it only supplies the names to search by. Rows left behind without
  // their job would be found this way.
  CTQSysReplica gone = MakeJob("Job");
  ASSERT_EQ(gone.ReadDependencies(after.get()), 0);
  EXPECT_EQ(Count<CTQSysRelation>(after->m_relations, "Job"), 0);
  EXPECT_EQ(Count<CTQSysIncrCol>(after->m_incrCols, "Job"), 0);
  EXPECT_EQ(Count<CTQSysThreadCol>(after->m_threadCols, "Job"), 0);
  ASSERT_EQ(after->m_replications->Find<CTQSysReplica>("JobCopy")->ReadDependencies(after.get()), 0);
  // The copy's rows must survive the deletion of the job they were copied from.
  EXPECT_EQ(Count<CTQSysField>(after->m_fields, "JobCopy"), 4);
}

TEST_P(CatalogJobTest, EachProgramWritesOnlyItsOwnColumns) {
  auto design = OpenCatalog(TQ_SYSCAT_PROGRAM_DESIGN);
  auto engine = OpenCatalog();
  ASSERT_TRUE(design && engine);
  CTQSysReplica job = MakeJob("Claimed");
  JobParts parts;
  parts.Field("LinkName", "MappingName", 1);
  parts.Incr("LinkName", TQ_INCRCOL_SOURCE);
  // Table definitions and thread columns may be null; the save then works from the remaining
  // parts.
  ASSERT_EQ(job.Insert(design.get(), nullptr, nullptr, &parts.fields, &parts.incrCols, nullptr), 0)
      << design->GetNativeErrorText();
  auto* designJob = design->m_replications->Find<CTQSysReplica>("Claimed");
  ASSERT_TRUE(designJob);

  // The engine claims the job; a second engine cannot.
  ASSERT_EQ(engine->ReadReplications(), 0);
  auto* engineJob = engine->m_replications->Find<CTQSysReplica>("Claimed");
  // The return code says whether the call worked, while held says who has the job. The second
  // engine's call below also returns 0, although its claim is lost.
  bool held = false;
  ASSERT_EQ(engineJob->Claim(engine.get(), "ENGINE1", held), 0) << engine->GetNativeErrorText();
  EXPECT_TRUE(held);
  auto engine2 = OpenCatalog();
  ASSERT_EQ(engine2->ReadReplications(), 0);
  ASSERT_EQ(engine2->m_replications->Find<CTQSysReplica>("Claimed")->Claim(engine2.get(), "ENGINE2", held), 0);
  // The variable was still true from the first claim, so the second call must have set it to
  // false.
  EXPECT_FALSE(held);

  // The design program saves the job from its older copy of the row.
  designJob->TQComments = "edited";
  // The design session has not read since the claim, so its copy still shows the job as free.
  // Writing back the whole row would take the job away from the engine.
  JobParts again;
  again.Field("LinkName", "MappingName", 1);
  again.Field("ServerName", "TQComments");
  again.Incr("LinkName", TQ_INCRCOL_SOURCE);
  ASSERT_EQ(designJob->Update(design.get(), nullptr, nullptr, &again.fields, &again.incrCols, nullptr), 0)
      << design->GetNativeErrorText();
  auto check = OpenCatalog();
  ASSERT_EQ(check->ReadReplications(), 0);
  auto* stored = check->m_replications->Find<CTQSysReplica>("Claimed");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->JobPickedUp, 1);
  EXPECT_EQ(stored->TQServerName, "ENGINE1");
  EXPECT_EQ(stored->TQComments, "edited");
  ASSERT_EQ(stored->ReadDependencies(check.get()), 0);
  // The save replaced one field by two, stored under two relations each: 4 rows where there were
  // 2.
  EXPECT_EQ(Count<CTQSysField>(check->m_fields, "Claimed"), 4);

  // The kernel's write-back: its two columns, nothing of the definition and
  // no incremental value it has not decided to save.
  auto kernel = OpenCatalog();
  ASSERT_EQ(kernel->ReadReplications(), 0);
  auto* run = kernel->m_replications->Find<CTQSysReplica>("Claimed");
  ASSERT_EQ(run->ReadDependencies(kernel.get()), 0);
  auto* incr = kernel->m_incrCols->Find<CTQSysIncrCol>(CTQSysIncrCol::MakeKey("Claimed", "LinkName", 1).c_str());
  ASSERT_TRUE(incr);
  // Changed in memory only, like the comment on the next line; both must be absent from the store
  // after UpdateRunMarks.
  incr->LastColVal = "not saved";
  run->TQComments = "kernel memory";
  run->CompletionStatus = 1;
  run->LastRefreshDate = "06/30/1998 02:05:09PM";
  ASSERT_EQ(run->UpdateRunMarks(kernel.get()), 0) << kernel->GetNativeErrorText();
  // The engine's run state and release.
  engineJob->RetriesSoFar = 2;
  engineJob->CurrentExecState = 1;
  ASSERT_EQ(engineJob->UpdateRunState(engine.get()), 0);
  // Releasing clears JobPickedUp but leaves the server's name, so the row still tells which engine
  // had the job last.
  ASSERT_EQ(engineJob->ReleaseClaim(engine.get(), "ENGINE1"), 0);

  auto finalView = OpenCatalog();
  ASSERT_EQ(finalView->ReadReplications(), 0);
  auto* last = finalView->m_replications->Find<CTQSysReplica>("Claimed");
  // Shows that the edit outlived three writers whose memory held another comment: run marks, run
  // state and release.
  EXPECT_EQ(last->TQComments, "edited");
  EXPECT_EQ(last->CompletionStatus, 1);
  EXPECT_EQ(last->LastRefreshDate, "06/30/1998 02:05:09PM");
  EXPECT_EQ(last->RetriesSoFar, 2);
  EXPECT_EQ(last->CurrentExecState, 1);
  EXPECT_EQ(last->JobPickedUp, 0);
  EXPECT_EQ(last->TQServerName, "ENGINE1");
  ASSERT_EQ(last->ReadDependencies(finalView.get()), 0);
  EXPECT_EQ(finalView->m_incrCols->Find<CTQSysIncrCol>(CTQSysIncrCol::MakeKey("Claimed", "LinkName", 1).c_str())->LastColVal,
            "");

  // The kernel saves a value on purpose; clearing the history empties it.
  incr->LastColVal = "42";
  // Updating the column object itself is what stores the value; the run marks had left it out.
  ASSERT_EQ(incr->Update(kernel.get()), 0);
  // This session already holds the empty value, so it reads the dependants again to see the new
  // one.
  ASSERT_EQ(last->ReadDependencies(finalView.get()), 0);
  EXPECT_EQ(finalView->m_incrCols->Find<CTQSysIncrCol>(CTQSysIncrCol::MakeKey("Claimed", "LinkName", 1).c_str())->LastColVal,
            "42");
  ASSERT_EQ(last->ClearReplicationHistory(finalView.get()), 0) << finalView->GetNativeErrorText();
  // The history was cleared in another session; the kernel session learns of it by reading again,
  // first the job's date and then, through its dependants, the column's value.
  ASSERT_EQ(kernel->ReadReplications(), 0);
  EXPECT_EQ(kernel->m_replications->Find<CTQSysReplica>("Claimed")->LastRefreshDate, "");
  ASSERT_EQ(run->ReadDependencies(kernel.get()), 0);
  EXPECT_EQ(
      kernel->m_incrCols->Find<CTQSysIncrCol>(CTQSysIncrCol::MakeKey("Claimed", "LinkName", 1).c_str())->LastColVal, "");
}

TEST_P(CatalogJobTest, UpdateSavesTheJobAndItsDependantsButNotTheEnginesColumns) {
  auto design = OpenCatalog(TQ_SYSCAT_PROGRAM_DESIGN);
  auto engine = OpenCatalog();
  ASSERT_TRUE(design && engine);
  CTQSysReplica job = MakeJob("Saved");
  JobParts parts;
  parts.Field("LinkName", "MappingName", 1);
  parts.Incr("LinkName", TQ_INCRCOL_SOURCE);
  ASSERT_EQ(job.Insert(design.get(), nullptr, nullptr, &parts.fields, &parts.incrCols, nullptr), 0)
      << design->GetNativeErrorText();
  bool held = false;
  ASSERT_EQ(engine->ReadReplications(), 0);
  ASSERT_EQ(engine->m_replications->Find<CTQSysReplica>("Saved")->Claim(engine.get(), "ENGINE1", held), 0);
  ASSERT_TRUE(held);

  auto* saved = design->m_replications->Find<CTQSysReplica>("Saved");
  ASSERT_TRUE(saved);
  // Fills the session's collections, where the incremental column is changed next.
  ASSERT_EQ(saved->ReadDependencies(design.get()), 0);
  saved->TQComments = "saved";
  saved->MaxErrors = 7;
  saved->CompletionStatus = 1;
  saved->JobPickedUp = 0;  // the engine's: never written by a save
  auto* incr = design->m_incrCols->Find<CTQSysIncrCol>(CTQSysIncrCol::MakeKey("Saved", "LinkName", 1).c_str());
  ASSERT_TRUE(incr);
  incr->LastColVal = "17";
  // This form takes no part collections: the dependants come from the session's own collections,
  // and the changed last value is saved along with the job.
  ASSERT_EQ(saved->Update(design.get()), 0) << design->GetNativeErrorText();

  auto check = OpenCatalog();
  ASSERT_EQ(check->ReadReplications(), 0);
  auto* stored = check->m_replications->Find<CTQSysReplica>("Saved");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->TQComments, "saved");
  EXPECT_EQ(stored->MaxErrors, 7);
  EXPECT_EQ(stored->CompletionStatus, 1);
  // The design session's copy says 0, yet the engine's claim stands.
  EXPECT_EQ(stored->JobPickedUp, 1);
  EXPECT_EQ(stored->TQServerName, "ENGINE1");
  ASSERT_EQ(stored->ReadDependencies(check.get()), 0);
  EXPECT_EQ(check->m_incrCols->Find<CTQSysIncrCol>(CTQSysIncrCol::MakeKey("Saved", "LinkName", 1).c_str())->LastColVal,
            "17")
      << "the incremental columns with their last values";
}

TEST_P(CatalogJobTest, FailedWritesLoseNothing) {
  auto design = OpenCatalog(TQ_SYSCAT_PROGRAM_DESIGN);
  ASSERT_TRUE(design);
  CTQSysReplica job = MakeJob("Kept");
  JobParts parts;
  parts.Field("LinkName", "MappingName", 1);
  parts.Field("ServerName", "TQComments");
  parts.Incr("LinkName", TQ_INCRCOL_SOURCE);
  ASSERT_EQ(job.Insert(design.get(), nullptr, nullptr, &parts.fields, &parts.incrCols, nullptr), 0);
  // The three blocks go in after the job has been saved, and each serves one step: the incremental
  // columns the rewrite, the job table the copy, the fields the new job.
  BlockInserts(*design, kSysIncrColTable, "IncrColName", "Blocked");
  BlockInserts(*design, kSysReplicationTable, "ReplicaName", "Blocked");
  BlockInserts(*design, kSysFieldTable, "FieldName", "Blocked");

  // A rewrite whose re-insert fails leaves the stored job as it was.
  auto* saved = design->m_replications->Find<CTQSysReplica>("Kept");
  JobParts changed;
  changed.Field("LinkName", "MappingName", 1);
  // This insert fails partway through the save, when older rows may already have been replaced, so
  // the save has to take all its work back.
  changed.Incr("Blocked", TQ_INCRCOL_SOURCE);
  EXPECT_NE(saved->Update(design.get(), nullptr, nullptr, &changed.fields, &changed.incrCols, nullptr), 0);
  EXPECT_FALSE(design->GetNativeErrorText().empty());
  auto check = OpenCatalog();
  ASSERT_EQ(check->ReadReplications(), 0);
  auto* stored = check->m_replications->Find<CTQSysReplica>("Kept");
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->ReadDependencies(check.get()), 0);
  // The saved job has two fields under two relations, so 4 rows. A half-finished rewrite would
  // leave fewer, since the changed parts hold one field.
  EXPECT_EQ(Count<CTQSysField>(check->m_fields, "Kept"), 4);
  EXPECT_EQ(Count<CTQSysRelation>(check->m_relations, "Kept"), 2);
  EXPECT_TRUE(check->m_incrCols->Find<CTQSysIncrCol>(CTQSysIncrCol::MakeKey("Kept", "LinkName", 1).c_str()));
  // The failed save must leave the session's memory unchanged too, or its next save would start
  // from a state that is not stored.
  EXPECT_EQ(Count<CTQSysField>(design->m_fields, "Kept"), 4);

  // A copy whose job row cannot be written writes nothing under its name.
  EXPECT_NE(saved->CreateNewCopy(design.get(), "Blocked"), 0);
  EXPECT_FALSE(design->m_replications->Find<CTQSysReplica>("Blocked"));
  // Serves only to search by name for relations and fields that a failed copy could have left
  // without a job.
  CTQSysReplica ghost = MakeJob("Blocked");
  ASSERT_EQ(ghost.ReadDependencies(check.get()), 0);
  EXPECT_EQ(Count<CTQSysRelation>(check->m_relations, "Blocked"), 0);
  EXPECT_EQ(Count<CTQSysField>(check->m_fields, "Blocked"), 0);

  // A new job whose dependant cannot be written is not stored at all, and
  // memory holds none of it.
  CTQSysReplica fresh = MakeJob("Fresh");
  JobParts bad;
  // The job's own name is not blocked, so its row can be written before the field fails; the row
  // then has to disappear again.
  bad.Field("Blocked", "MappingName");
  EXPECT_NE(fresh.Insert(design.get(), nullptr, nullptr, &bad.fields, nullptr, nullptr), 0);
  EXPECT_FALSE(design->m_replications->Find<CTQSysReplica>("Fresh"));
  EXPECT_EQ(Count<CTQSysRelation>(design->m_relations, "Fresh"), 0);
  auto last = OpenCatalog();
  ASSERT_EQ(last->ReadReplications(), 0);
  EXPECT_FALSE(last->m_replications->Find<CTQSysReplica>("Fresh"));
  // The absence of the job row alone would not show leftover relations, so they are looked for by
  // the job's name.
  ASSERT_EQ(fresh.ReadDependencies(last.get()), 0);
  EXPECT_EQ(Count<CTQSysRelation>(last->m_relations, "Fresh"), 0);
}

TEST_P(CatalogJobTest, DependantsAreRewrittenAndDeletedOneByOne) {
  auto design = OpenCatalog(TQ_SYSCAT_PROGRAM_DESIGN);
  ASSERT_TRUE(design);
  CTQSysRelation relation;
  // No job is saved here, so the names a save would fill in are set by hand. The relation bears
  // the job's name, as a job's own relation does.
  relation.ActivityName = relation.RelationName = "J";
  relation.FieldCount = 1;
  CTQSysField field;
  field.ActivityName = field.RelationName = "J";
  field.FieldName = "A";
  field.TargetFieldName = "B";
  CTQSysThreadCol thread;
  thread.ActivityName = thread.RelationName = "J";
  thread.FieldName = "A";
  thread.TargetFieldName = "B";
  thread.FieldClass = TQ_THREAD_TARGET_PARENT;
  CTQSysIncrCol incr;
  incr.ReplicaName = "J";
  incr.IncrColName = "A";
  incr.IncrColType = TQ_INCRCOL_TARGET;
  ASSERT_EQ(relation.Insert(design.get()), 0) << design->GetNativeErrorText();
  ASSERT_EQ(field.Insert(design.get()), 0);
  ASSERT_EQ(thread.Insert(design.get()), 0);
  ASSERT_EQ(incr.Insert(design.get()), 0);
  EXPECT_FALSE(design->m_incrCols->Find<CTQSysIncrCol>(incr.GetKey().c_str()));  // learnt on the next read

  relation.LinkName = "L2";
  field.InMapping = "Upper";
  thread.FieldLen = 12;
  incr.LastColVal = "7";
  incr.ColPos = 9;  // not the kernel's to write
  ASSERT_EQ(relation.Update(design.get()), 0);
  ASSERT_EQ(field.Update(design.get()), 0);
  ASSERT_EQ(thread.Update(design.get()), 0);
  ASSERT_EQ(incr.Update(design.get()), 0);

  auto reader = OpenCatalog();
  CTQSysReplica job;
  // No job J is stored. Its name and source relation are enough to find the four rows.
  job.ReplicaName = job.SrcRelation = "J";
  ASSERT_EQ(job.ReadDependencies(reader.get()), 0) << reader->GetNativeErrorText();
  EXPECT_EQ(reader->m_relations->Find<CTQSysRelation>(relation.GetKey().c_str())->LinkName, "L2");
  EXPECT_EQ(reader->m_fields->Find<CTQSysField>(field.GetKey().c_str())->InMapping, "Upper");
  EXPECT_EQ(reader->m_threadCols->Find<CTQSysThreadCol>(thread.GetKey().c_str())->FieldLen, 12);
  EXPECT_EQ(reader->m_threadCols->Find<CTQSysThreadCol>(thread.GetKey().c_str())->FieldClass, TQ_THREAD_TARGET_PARENT);
  auto* readIncr = reader->m_incrCols->Find<CTQSysIncrCol>(incr.GetKey().c_str());
  ASSERT_TRUE(readIncr);
  EXPECT_EQ(readIncr->LastColVal, "7");
  // The 9 set before the update was not written; the column keeps the position it was inserted
  // with.
  EXPECT_EQ(readIncr->ColPos, 0);

  // Deleting the relation takes its fields along; each of the others goes alone.
  ASSERT_EQ(reader->m_relations->Find<CTQSysRelation>(relation.GetKey().c_str())->Delete(reader.get()), 0);
  // The field has not been deleted itself; it left the session's memory together with its
  // relation.
  EXPECT_FALSE(reader->m_fields->Find<CTQSysField>(field.GetKey().c_str()));
  ASSERT_EQ(reader->m_threadCols->Find<CTQSysThreadCol>(thread.GetKey().c_str())->Delete(reader.get()), 0);
  ASSERT_EQ(readIncr->Delete(reader.get()), 0);
  auto after = OpenCatalog();
  ASSERT_EQ(job.ReadDependencies(after.get()), 0);
  EXPECT_EQ(after->m_relations->GetCount() + after->m_fields->GetCount() + after->m_threadCols->GetCount() +
                after->m_incrCols->GetCount(),
            0);
  // Asks for the fields by job and relation name, so a field that had outlived its relation would
  // still turn up here.
  ASSERT_EQ(after->ReadFields("J", "J"), 0);
  EXPECT_EQ(after->m_fields->GetCount(), 0);
}

// Runs the job tests once on SQLite and once on PostgreSQL, where they are skipped if no test
// cluster runs.
INSTANTIATE_TEST_SUITE_P(Backends, CatalogJobTest, CATALOG_BACKENDS);
