// The job with its dependants: combined insert and update, reload, delete,
// copy, history clearing and the per-job copies for the design program.
#include "catalog/tqsysentity.h"
#include "catalog/tqsysfield.h"
#include "catalog/tqsysincrcol.h"
#include "catalog/tqsysrelation.h"
#include "catalog/tqsysreplica.h"
#include "catalog/tqsysthreadcol.h"
#include "catalog/tqsystransaction.h"
#include "foundation/dilcore/tqfield.h"
#include "foundation/dilcore/tqfieldinfo.h"
#include "foundation/dilcore/tqtable.h"

namespace {

// Keeps a job and its relations, fields, incremental columns and thread columns consistent in the
// store and in memory. The multi-step writes open a transaction, stop or note the first failure,
// and commit at the end. After a rollback, memory is brought back in line by forgetting what was
// added or reading again what was dropped, where tx.Active() shows that a transaction covered the
// work. Dependants are tied to the job by name: ReplicaName for incremental columns, ActivityName
// for the others.
template <class T>
std::vector<T*> Members(CTQCollection* collection) {
  return tqsysentity::Select<T>(collection, [](const T&) { return true; });
}

// Drops the job's dependants from memory; the store is not touched.
void ForgetDependants(CTQSysCats* cats, const std::string& job) {
  tqsysentity::RemoveWhere<CTQSysIncrCol>(cats->m_incrCols, [&](const CTQSysIncrCol& c) { return c.ReplicaName == job; });
  tqsysentity::RemoveWhere<CTQSysThreadCol>(cats->m_threadCols,
                                            [&](const CTQSysThreadCol& c) { return c.ActivityName == job; });
  tqsysentity::RemoveWhere<CTQSysRelation>(cats->m_relations,
                                           [&](const CTQSysRelation& r) { return r.ActivityName == job; });
  tqsysentity::RemoveWhere<CTQSysField>(cats->m_fields, [&](const CTQSysField& f) { return f.ActivityName == job; });
}

// Takes the first failure of a sequence of steps.
struct FirstFailure {
  TQLong rc = 0;
  bool Take(TQLong r) {
    // Later failures do not replace the first code, which is closest to the cause. With results 0,
    // 5, 7 the code stays 5, and Take returns true, false, false.
    if (rc == 0 && r != 0) rc = r;
    return rc == 0;
  }
};

}  // namespace

// Returns 0 when info was filled. Otherwise info is not written, so a caller sharing one buffer
// must not use it after a failure: it may still describe an earlier column.
TQLong CTQSysReplica::GetFieldInfo(CTQTable* table, const std::string& column, tagTQFieldInfo* info) {
  if (!table || !info) return -1;
  CTQField* field = nullptr;
  if (table->GetField(column.c_str(), field) != 0 || !field) return -1;
  field->GetFieldInfo(*info);
  return 0;
}

TQLong CTQSysReplica::ReadDependencies(CTQSysCats* cats) {
  if (!cats || !cats->IsOpen()) return -1;
  // Memory is emptied first, so rows deleted by another session do not linger and rows read again
  // do not meet their old copies. Unsaved changes to dependants in memory are lost.
  ForgetDependants(cats, ReplicaName);
  FirstFailure result;
  result.Take(cats->ReadRelations(ReplicaName, ReplicaName));
  // When the source relation carries the job's own name, the read above has already covered it.
  if (SrcRelation != ReplicaName) result.Take(cats->ReadRelations(ReplicaName, SrcRelation));
  result.Take(cats->ReadIncrCols(ReplicaName));
  result.Take(cats->ReadThreadCols(ReplicaName));
  return result.rc;
}

// Every dependant row of the job goes by the job's name, also those this
// session never read.
TQLong CTQSysReplica::DeleteDependants(CTQSysCats* cats) {
  std::string job = ReplicaName;
  FirstFailure result;
  CTQSysIncrCol incr;
  CTQSysThreadCol thread;
  CTQSysField field;
  CTQSysRelation relation;
  // These objects serve as conditions only. Each carries the job's name, and the deletes pick that
  // single column from it.
  incr.ReplicaName = thread.ActivityName = field.ActivityName = relation.ActivityName = job;
  CTQSysColumns c;
  incr.DescribeColumns(c);
  result.Take(tqsysstore::Delete(cats, kSysIncrColTable, tqsysstore::Pick(c, {"ReplicaName"})).rc);
  // Each step runs only while the earlier ones worked, with relations last because the fields
  // refer to them.
  if (result.rc == 0) {
    thread.DescribeColumns(c);
    result.Take(tqsysstore::Delete(cats, kSysThreadColTable, tqsysstore::Pick(c, {"ActivityName"})).rc);
  }
  if (result.rc == 0) {
    field.DescribeColumns(c);
    result.Take(tqsysstore::Delete(cats, kSysFieldTable, tqsysstore::Pick(c, {"ActivityName"})).rc);
  }
  if (result.rc == 0) {
    relation.DescribeColumns(c);
    result.Take(tqsysstore::Delete(cats, kSysRelationTable, tqsysstore::Pick(c, {"ActivityName"})).rc);
  }
  // Memory is cleared only after all four deletes have worked. A later failure in the caller
  // therefore needs ReadDependencies to bring the objects back.
  if (result.rc == 0) ForgetDependants(cats, job);
  return result.rc;
}

TQLong CTQSysReplica::ProcessDependencies(CTQSysCats* cats, TQSysCatDependOperation operation) {
  // The delete goes by name in the store, while the update below writes the objects this session
  // holds in memory and does not see rows it never read.
  if (operation == TQ_DEPEND_DELETE) return DeleteDependants(cats);
  FirstFailure result;
  // The loops go on after a failure and report the first code. The caller then rolls back, so the
  // writes that did work are undone with it where the store has transactions.
  for (auto* c : tqsysentity::Select<CTQSysIncrCol>(cats->m_incrCols,
                                                     [&](const CTQSysIncrCol& i) { return i.ReplicaName == ReplicaName; }))
    result.Take(c->Update(cats));
  for (auto* t : tqsysentity::Select<CTQSysThreadCol>(
           cats->m_threadCols, [&](const CTQSysThreadCol& i) { return i.ActivityName == ReplicaName; }))
    result.Take(t->Update(cats));
  for (auto* r : tqsysentity::Select<CTQSysRelation>(
           cats->m_relations, [&](const CTQSysRelation& i) { return i.ActivityName == ReplicaName; }))
    result.Take(r->Update(cats));
  return result.rc;
}

TQLong CTQSysReplica::Delete(CTQSysCats* cats) {
  if (!cats || !cats->IsOpen()) return -1;
  // RemoveObject below may destroy this object and its ReplicaName with it, so the key it is given
  // has to live outside the object.
  std::string job = ReplicaName;
  CTQSysTransaction tx(cats);
  TQLong rc = DeleteDependants(cats);
  if (rc == 0) rc = DeleteRow(cats);
  if (rc == 0) rc = tx.Commit();
  if (rc != 0) {
    tx.Rollback();
    // DeleteDependants may already have emptied memory when the row delete or the commit fails.
    // The rollback has restored the rows, so they are read again.
    if (tx.Active()) ReadDependencies(cats);
    return rc;
  }
  // This object may be the collection's own: it is gone after this line.
  if (cats->m_replications) cats->m_replications->RemoveObject(job.c_str());
  return 0;
}

TQLong CTQSysReplica::InsertDependants(CTQSysCats* cats, CTQTable* source, CTQTable* target, CTQCollection* fields,
                                       CTQCollection* incrCols, CTQCollection* threadCols) {
  const std::string job = ReplicaName;
  // The objects belong to the caller and are changed as they are written: names, types and
  // positions set below remain on them afterwards.
  std::vector<CTQSysField*> mappings = Members<CTQSysField>(fields);
  auto fieldCount = static_cast<short>(mappings.size());
  // One buffer shared by the lambdas and loops below. Its content counts only directly after a
  // GetFieldInfo that returned 0.
  tagTQFieldInfo info;

  // ExternalTableName is SrcRelation for both rows. FieldCount is the number of mappings, which
  // holds for each relation because every mapping is written once under each.
  auto relation = [&](const std::string& name, const std::string& link, const char* include) {
    CTQSysRelation r;
    r.ActivityName = job;
    r.RelationName = name;
    r.LinkName = link;
    r.ExternalTableName = SrcRelation;
    r.IncludeType = include;
    r.FieldCount = fieldCount;
    return r.Insert(cats);
  };
  auto complete = [&](CTQSysField& f, bool native) {
    f.FieldType = info.sqlType;
    f.FieldLen = static_cast<short>(info.length);
    f.FieldScale = static_cast<short>(info.scale);
    f.FieldPrecision = static_cast<short>(info.precision);
    // The native type is skipped when a target-side field had to be described from the source
    // table, whose native type need not exist on the target.
    if (native) f.NativeDataType = info.nativeType;
    f.UpdateFlag = info.writable;
    f.MultiValue = info.multiValue;
  };

  FirstFailure result;
  // The relation row comes before its fields, and the first failed write ends the method. The
  // caller owns the transaction and undoes what was written so far.
  if (!result.Take(relation(job, ReplicaLinkName, "R"))) return result.rc;
  for (CTQSysField* f : mappings) {
    f->ActivityName = job;
    f->RelationName = job;
    // The target table describes the field if it knows it, else the source table does. If neither
    // does, the field keeps the type values it came with.
    if (GetFieldInfo(target, f->TargetFieldName, &info) == 0)
      complete(*f, true);
    else if (GetFieldInfo(source, f->FieldName, &info) == 0)
      complete(*f, false);
    // The qualified call bypasses virtual dispatch, so a class derived from CTQSysField cannot
    // replace this insert.
    if (!result.Take(f->CTQSysField::Insert(cats))) return result.rc;
  }
  // With equal names this row would have the same key as the first relation, so it is left out.
  if (SrcRelation != job && !result.Take(relation(SrcRelation, SrcLinkName, "I"))) return result.rc;
  // Second row for each mapping, now under the source relation. Three mappings thus give six field
  // rows, and the objects end up carrying SrcRelation as their RelationName.
  for (CTQSysField* f : mappings) {
    f->ActivityName = job;
    f->RelationName = SrcRelation;
    if (GetFieldInfo(source, f->FieldName, &info) == 0) complete(*f, true);
    if (!result.Take(f->CTQSysField::Insert(cats))) return result.rc;
  }

  // A job with IncrReplication 0 stores no incremental columns, even when the caller passes some.
  if (incrCols && IncrReplication != 0) {
    short sourcePos = 0, targetPos = 0;
    for (CTQSysIncrCol* c : Members<CTQSysIncrCol>(incrCols)) {
      c->ReplicaName = job;
      bool sourceSide = c->IncrColType == TQ_INCRCOL_SOURCE;
      short& counter = sourceSide ? sourcePos : targetPos;
      // A position set by the caller is kept; 0 asks for the next number on that side. Two
      // unnumbered source columns and one unnumbered target column get 1, 2 and 1.
      if (c->ColPos == 0) c->ColPos = ++counter;
      // An incremental column exists on one side only, so just that side's table is asked. If it
      // does not know the column, length and type stay as they were.
      if (GetFieldInfo(sourceSide ? source : target, c->IncrColName, &info) == 0) {
        c->FieldLength = static_cast<short>(info.length);
        c->DataType = info.sqlType;
      }
      if (!result.Take(c->Insert(cats))) return result.rc;
    }
  }

  // For other RespHier values threadCols is ignored, even when it is filled.
  if (threadCols && RespHier == 4) {
    std::vector<CTQSysThreadCol*> columns = Members<CTQSysThreadCol>(threadCols);
    // Copies the column's type data and tells whether the table knew the column, so that a caller
    // can try the other table. On false the thread column is unchanged.
    auto describe = [&](CTQSysThreadCol& t, CTQTable* table, const std::string& column) {
      if (GetFieldInfo(table, column, &info) == 0) {
        t.FieldType = info.sqlType;
        t.FieldLen = static_cast<short>(info.length);
        t.FieldScale = static_cast<short>(info.scale);
        t.FieldPrecision = static_cast<short>(info.precision);
        t.NativeDataType = info.nativeType;
        return true;
      }
      return false;
    };
    for (CTQSysThreadCol* t : columns) {  // reference keys on the job's own relation
      // Columns with a ParentReplica are handled by the third loop.
      if (!t->ParentReplica.empty()) continue;
      t->ActivityName = job;
      t->RelationName = job;
      // Same fallback as for the fields: the target table first, then the source table.
      if (!describe(*t, target, t->TargetFieldName)) describe(*t, source, t->FieldName);
      if (!result.Take(t->Insert(cats))) return result.rc;
    }
    for (CTQSysThreadCol* t : columns) {  // the same on the source relation
      if (!t->ParentReplica.empty()) continue;
      t->ActivityName = job;
      t->RelationName = SrcRelation;
      describe(*t, source, t->FieldName);
      if (!result.Take(t->Insert(cats))) return result.rc;
    }
    for (CTQSysThreadCol* t : columns) {  // parent lookups, under both relations
      if (t->ParentReplica.empty()) continue;
      // A parent lookup of another FieldClass is not written at all.
      if (t->FieldClass != TQ_THREAD_SOURCE_PARENT && t->FieldClass != TQ_THREAD_TARGET_PARENT) continue;
      // The name the column came with is needed again for the second insert, after the first one
      // has replaced it.
      std::string remembered = t->RelationName;
      t->ActivityName = job;
      if (t->FieldClass == TQ_THREAD_SOURCE_PARENT) {
        t->RelationName = job;
        describe(*t, target, t->TargetFieldName);
      } else {
        t->RelationName = SrcRelation;
        describe(*t, source, t->FieldName);
      }
      if (!result.Take(t->Insert(cats))) return result.rc;
      // The second row differs from the first in RelationName alone. It still carries the type
      // data found for the first, and the object leaves with its original name.
      t->RelationName = remembered;
      if (!result.Take(t->Insert(cats))) return result.rc;
    }
  }
  return 0;
}

TQLong CTQSysReplica::Insert(CTQSysCats* cats, CTQTable* source, CTQTable* target, CTQCollection* fields,
                             CTQCollection* incrCols, CTQCollection* threadCols) {
  if (!cats || !cats->IsOpen()) return -1;
  const std::string job = ReplicaName;
  // Looked up before the insert adds a copy. On failure it tells whether the entry in memory is
  // ours to remove or was there before.
  bool known = cats->m_replications && cats->m_replications->Find<CTQSysReplica>(job.c_str());
  CTQSysTransaction tx(cats);
  // Overload resolution picks the single-row Insert, which files the job in the jobs collection
  // before its dependants are written.
  TQLong rc = Insert(cats);
  if (rc != 0) return -1;
  rc = InsertDependants(cats, source, target, fields, incrCols, threadCols);
  if (rc == 0) rc = tx.Commit();
  if (rc != 0) {
    std::string text = cats->GetNativeErrorText();
    tx.Rollback();
    // Without a transaction the rows written so far may remain in the store, so memory keeps them
    // too.
    if (tx.Active()) {
      // Nothing of the job reached the store: memory forgets it too.
      ForgetDependants(cats, job);
      if (!known && cats->m_replications) cats->m_replications->RemoveObject(job.c_str());
    }
    cats->SetNativeErrorText(text);
  }
  return rc;
}

TQLong CTQSysReplica::Update(CTQSysCats* cats, CTQTable* source, CTQTable* target, CTQCollection* fields,
                             CTQCollection* incrCols, CTQCollection* threadCols) {
  if (!cats || !cats->IsOpen()) return -1;
  CTQSysTransaction tx(cats);
  // The row is rewritten in place, never deleted: the engine's claim and run
  // state in it stay as they are.
  TQLong rc = DeleteDependants(cats);
  // The dependants are already deleted here, so a failed definition write depends on the rollback
  // to bring them back.
  if (rc == 0) rc = WriteDefinition(cats);
  if (rc == 0) rc = InsertDependants(cats, source, target, fields, incrCols, threadCols);
  if (rc == 0) rc = tx.Commit();
  if (rc != 0) {
    // Taken before the rollback and the new read, both of which may set a text of their own.
    std::string text = cats->GetNativeErrorText();
    tx.Rollback();
    if (tx.Active()) ReadDependencies(cats);
    cats->SetNativeErrorText(text);
    return rc;
  }
  if (cats->m_replications) {
    CTQSysReplica* mine = cats->m_replications->Find<CTQSysReplica>(ReplicaName.c_str());
    // Adds a copy, so the collection does not take over the caller's object.
    if (!mine) {
      tqsysstore::AddCopy<CTQSysReplica>(cats->m_replications, *this);
    } else if (mine != this) {
      // Memory keeps the columns that others own as it knew them.
      CTQSysReplica merged = *this;
      // These seven values are the ones WriteDefinition leaves out when it updates an existing
      // row: the refresh date and the six engine columns. Taking them from the caller's object
      // would make memory differ from the store.
      merged.LastRefreshDate = mine->LastRefreshDate;
      merged.LastExecTime = mine->LastExecTime;
      merged.ScheduleOver = mine->ScheduleOver;
      merged.JobPickedUp = mine->JobPickedUp;
      merged.TQServerName = mine->TQServerName;
      merged.CurrentExecState = mine->CurrentExecState;
      merged.RetriesSoFar = mine->RetriesSoFar;
      *mine = merged;
    }
  }
  return 0;
}

TQLong CTQSysReplica::ClearReplicationHistory(CTQSysCats* cats) {
  if (!cats || !cats->IsOpen()) return -1;
  // Emptied before the columns are described, because the update writes the value the member holds
  // at that moment.
  LastRefreshDate.clear();
  CTQSysTransaction tx(cats);
  FirstFailure result;
  CTQSysColumns columns;
  DescribeColumns(columns);
  // The change time moves, so other sessions' incremental reads see the clearing.
  result.Take(tqsysstore::Update(cats, kSysReplicationTable, tqsysstore::Pick(columns, {"LastRefreshDate"}),
                                 tqsysstore::Pick(columns, {"ReplicaName"}))
                  .rc);
  if (IncrReplication != 0) {
    // The probe's LastColVal is empty and its condition is the job's name alone, so one update
    // clears the column in all the job's rows, also those not in memory.
    CTQSysIncrCol probe;
    probe.ReplicaName = ReplicaName;
    CTQSysColumns c;
    probe.DescribeColumns(c);
    result.Take(tqsysstore::Update(cats, kSysIncrColTable, tqsysstore::Pick(c, {"LastColVal"}),
                                   tqsysstore::Pick(c, {"ReplicaName"}))
                    .rc);
  }
  if (result.rc == 0) result.Take(tx.Commit());
  if (result.rc != 0) {
    tx.Rollback();
    return result.rc;
  }
  // The collection may hold another object for the same job, which is cleared once the commit has
  // worked.
  if (CTQSysReplica* mine = cats->m_replications ? cats->m_replications->Find<CTQSysReplica>(ReplicaName.c_str()) : nullptr)
    mine->LastRefreshDate.clear();
  if (IncrReplication != 0) {
    for (auto* c : tqsysentity::Select<CTQSysIncrCol>(cats->m_incrCols,
                                                       [&](const CTQSysIncrCol& i) { return i.ReplicaName == ReplicaName; }))
      c->LastColVal.clear();
  }
  return 0;
}

TQLong CTQSysReplica::CreateNewCopy(CTQSysCats* cats, const std::string& newName) {
  if (!cats || !cats->IsOpen()) return -1;
  const std::string oldName = ReplicaName;
  // Refuses an empty name, the job's own name and a name already held in memory, before any
  // transaction is opened.
  if (newName.empty() || newName == oldName ||
      (cats->m_replications && cats->m_replications->Find<CTQSysReplica>(newName.c_str()))) {
    cats->SetNativeErrorText("Another job with the name <" + newName + "> already exists");
    return -1;
  }
  CTQSysTransaction tx(cats);
  // Copies are made from memory, so it is refreshed from the store first; otherwise dependants
  // this session never read would be missing from the new job.
  TQLong rc = ReadDependencies(cats);
  CTQSysReplica copy;
  copy = *this;
  copy.ReplicaName = newName;
  // The copy starts without history, claim or run state of its own.
  copy.LastRefreshDate.clear();
  copy.CompletionStatus = 0;
  copy.LastExecTime.clear();
  copy.ScheduleOver = 0;
  copy.JobPickedUp = 0;
  copy.TQServerName.clear();
  copy.CurrentExecState = 0;
  copy.RetriesSoFar = 0;
  if (rc == 0) rc = copy.Insert(cats);
  // The job's own relation bears the job's name and has to follow it, while other names stay.
  // Copying job A with relations A and Orders to B gives B and Orders.
  auto renamed = [&](const std::string& relation) { return relation == oldName ? newName : relation; };
  if (rc == 0) {
    // Select returns a vector of pointers made before the loop starts, so the copies inserted into
    // the same collection are not visited.
    for (CTQSysRelation* r : tqsysentity::Select<CTQSysRelation>(
             cats->m_relations, [&](const CTQSysRelation& x) { return x.ActivityName == oldName; })) {
      CTQSysRelation c;
      c = *r;
      c.ActivityName = newName;
      c.RelationName = renamed(c.RelationName);
      // The code is kept on leaving the loop, so the later groups and the commit are skipped and
      // the rollback branch runs.
      if ((rc = c.Insert(cats)) != 0) break;
    }
  }
  if (rc == 0) {
    for (CTQSysField* f : tqsysentity::Select<CTQSysField>(cats->m_fields,
                                                            [&](const CTQSysField& x) { return x.ActivityName == oldName; })) {
      CTQSysField c;
      c = *f;
      c.ActivityName = newName;
      c.RelationName = renamed(c.RelationName);
      if ((rc = c.Insert(cats)) != 0) break;
    }
  }
  if (rc == 0) {
    for (CTQSysIncrCol* i : tqsysentity::Select<CTQSysIncrCol>(
             cats->m_incrCols, [&](const CTQSysIncrCol& x) { return x.ReplicaName == oldName; })) {
      CTQSysIncrCol c;
      c = *i;
      c.ReplicaName = newName;
      // The new job has not run yet, so it must not start from the last value its model reached.
      c.LastColVal.clear();
      if ((rc = c.Insert(cats)) != 0) break;
    }
  }
  if (rc == 0) {
    for (CTQSysThreadCol* t : tqsysentity::Select<CTQSysThreadCol>(
             cats->m_threadCols, [&](const CTQSysThreadCol& x) { return x.ActivityName == oldName; })) {
      CTQSysThreadCol c;
      c = *t;
      c.ActivityName = newName;
      c.RelationName = renamed(c.RelationName);
      if ((rc = c.Insert(cats)) != 0) break;
    }
  }
  if (rc == 0) rc = tx.Commit();
  if (rc != 0) {
    std::string text = cats->GetNativeErrorText();
    tx.Rollback();
    if (tx.Active()) {
      // Only what bears the new name is dropped; the dependants of the original stay in memory.
      ForgetDependants(cats, newName);
      if (cats->m_replications) cats->m_replications->RemoveObject(newName.c_str());
    }
    cats->SetNativeErrorText(text);
  }
  return rc;
}

TQLong CTQSysReplica::GetSysFieldCollection(CTQSysCats* cats, CTQCollection* out) {
  // Returns 0 with nothing added, so the code alone does not tell this from a job without fields.
  if (!cats || !out) return 0;
  for (CTQSysField* f : tqsysentity::Select<CTQSysField>(cats->m_fields, [&](const CTQSysField& x) {
         // InsertDependants stores each mapping under both relations. Asking for the job's own
         // relation returns each one once.
         return x.ActivityName == ReplicaName && x.RelationName == ReplicaName;
       }))
    tqsysstore::AddCopy<CTQSysField>(out, *f);
  return 0;
}

// No filter by relation is needed, since an incremental column is stored once per job. The caller
// gets copies, so edits do not reach the shared collection.
TQLong CTQSysReplica::GetSysIncrColCollection(CTQSysCats* cats, CTQCollection* out) {
  if (!cats || !out) return 0;
  for (CTQSysIncrCol* c : tqsysentity::Select<CTQSysIncrCol>(
           cats->m_incrCols, [&](const CTQSysIncrCol& x) { return x.ReplicaName == ReplicaName; }))
    tqsysstore::AddCopy<CTQSysIncrCol>(out, *c);
  return 0;
}

TQLong CTQSysReplica::GetSysThreadColCollection(CTQSysCats* cats, CTQCollection* out) {
  if (!cats || !out) return 0;
  // Unlike the fields, thread columns are taken from both relations.
  for (CTQSysThreadCol* t : tqsysentity::Select<CTQSysThreadCol>(
           cats->m_threadCols, [&](const CTQSysThreadCol& x) { return x.ActivityName == ReplicaName; })) {
    auto copy = std::make_unique<CTQSysThreadCol>();
    *copy = *t;
    // Set explicitly, so the copy has both mappings whatever the assignment above covers.
    copy->InMapping = t->InMapping;
    copy->OutMapping = t->OutMapping;
    // The collection takes ownership only when AddObject returns 0. Otherwise the pointer is not
    // released and the copy is freed here, while the loop goes on with the next column.
    if (out->AddObject(copy->GetJobKey().c_str(), copy.get()) == 0) copy.release();
  }
  return 0;
}
