// Catalog lookups of the kernel over the in-memory collections.
#include "kernel/connections/tqklookups.h"

#include "catalog/tqsysaction.h"
#include "catalog/tqsysentity.h"
#include "catalog/tqsysfield.h"
#include "catalog/tqsysmapping.h"
#include "catalog/tqsysreplica.h"
#include "catalog/tqsysthreadcol.h"

namespace tqk {

namespace {

// Walks until the position runs out or GetNextObject answers nonzero, skipping objects that are
// not a T. The predicate runs once per T in order and not again after a match, which
// FindThreadColumn needs for its counting. The result still belongs to the collection.
template <class T, class Pred>
T* First(CTQCollection* collection, Pred pick) {
  if (!collection) return nullptr;
  POSITION pos = collection->GetStartObjectPosition();
  CTQObject* obj = nullptr;
  while (pos && collection->GetNextObject(pos, obj) == 0)
    if (T* e = dynamic_cast<T*>(obj); e && pick(*e)) return e;
  return nullptr;
}

// Any side other than TQK_SIDE_SOURCE compares the target name.
const CTQSysField* FindField(CTQSysCats* cats, const std::string& job, const std::string& relation,
                             const std::string& name, short side) {
  if (!cats) return nullptr;
  return First<CTQSysField>(cats->m_fields, [&](const CTQSysField& f) {
    return f.ActivityName == job && f.RelationName == relation &&
           (side == TQK_SIDE_SOURCE ? f.FieldName : f.TargetFieldName) == name;
  });
}

CTQSysReplica* FindJob(CTQSysCats* cats, const std::string& job) {
  return cats && cats->m_replications ? First<CTQSysReplica>(cats->m_replications,
                                                             [&](const CTQSysReplica& r) { return r.ReplicaName == job; })
                                      : nullptr;
}

}  // namespace

// The values are separate bits, so one action can cover several operations: an ActionEvent of 5
// fires on insert (1) and delete (4) but not on update (2).
short ActionEventBit(short operation) {
  switch (operation) {
    case TQ_OP_UPDATE: return 2;
    case TQ_OP_INSERT: return 1;
    case TQ_OP_DELETE: return 4;
    default: return 0;
  }
}

// An unknown operation has bit 0, which could match no action, so it answers 0 without a walk. For
// an update the bit is 2, and an ActionEvent of 3 matches because 3 & 2 is 2.
TQLong ActionExists(CTQSysCats* cats, const std::string& job, short operation) {
  short bit = ActionEventBit(operation);
  if (!cats || bit == 0) return 0;
  return First<CTQSysAction>(cats->m_actions,
                             [&](const CTQSysAction& a) {
                               return a.ActivityName == job && a.Enabled != 0 && (a.ActionEvent & bit) != 0;
                             })
             ? 1
             : 0;
}

// Takes no job name, so a field of any job counts when its relation matches. A field whose mapping
// is disabled or not found does not end the search; the walk goes on to the next field. A
// direction other than 1 reads OutMapping.
TQLong TransformationExists(CTQSysCats* cats, const std::string& relation, short direction) {
  if (!cats || !cats->m_fields || !cats->m_mappings) return 0;
  bool found = First<CTQSysField>(cats->m_fields, [&](const CTQSysField& f) {
                 if (f.RelationName != relation) return false;
                 const std::string& mapping = direction == 1 ? f.InMapping : f.OutMapping;
                 // Without this test an empty name could match a mapping that has no name.
                 if (mapping.empty()) return false;
                 return First<CTQSysMapping>(cats->m_mappings, [&](const CTQSysMapping& m) {
                          return m.MappingName == mapping && m.Enabled != 0;
                        }) != nullptr;
               }) != nullptr;
  return found ? 1 : 0;
}

// On 100 out is left untouched, so a caller that reuses it still sees the previous field.
TQLong FindFieldDefinition(CTQSysCats* cats, const std::string& job, const std::string& relation,
                           const std::string& name, short side, TQKFieldDefinition& out) {
  const CTQSysField* f = FindField(cats, job, relation, name, side);
  if (!f) return 100;
  out.length = f->FieldLen;
  out.type = f->FieldType;
  out.precision = f->FieldPrecision;
  out.scale = f->FieldScale;
  out.nativeType = f->NativeDataType;
  out.keyPosition = f->KeyPos;
  out.flag = 0;
  out.multiValue = f->MultiValue > 1 ? 0 : f->MultiValue;
  return 0;
}

TQLong FieldDefined(CTQSysCats* cats, const std::string& job, const std::string& relation, const std::string& name,
                    short side) {
  return FindField(cats, job, relation, name, side) ? 0 : 100;
}

// targetName changes only when the field is found. A found field with no target name gives 0 and
// an empty string, so 0 alone does not promise a usable name.
TQLong MapSourceField(CTQSysCats* cats, const std::string& job, const std::string& relation,
                      const std::string& sourceName, std::string& targetName) {
  const CTQSysField* f = FindField(cats, job, relation, sourceName, TQK_SIDE_SOURCE);
  if (!f) return 100;
  targetName = f->TargetFieldName;
  return 0;
}

// The reverse of MapSourceField: it searches by target name, and leaves sourceName alone on 100.
TQLong MapTargetField(CTQSysCats* cats, const std::string& job, const std::string& relation,
                      const std::string& targetName, std::string& sourceName) {
  const CTQSysField* f = FindField(cats, job, relation, targetName, TQK_SIDE_TARGET);
  if (!f) return 100;
  sourceName = f->FieldName;
  return 0;
}

TQLong FindIncrementalColumn(CTQSysCats* cats, const std::string& job, const std::string& column, short side,
                             short& dataType, short& length, short& length2, short& position) {
  // Cleared before the search, so that the early return for a missing column hands back zeros and
  // not the caller's old values.
  dataType = length = length2 = position = 0;
  const CTQSysIncrCol* c =
      cats ? First<CTQSysIncrCol>(cats->m_incrCols,
                                  [&](const CTQSysIncrCol& i) {
                                    // The side is compared with IncrColType, which keeps a source
                                    // and a target column of the same name apart.
                                    return i.ReplicaName == job && i.IncrColType == side && i.IncrColName == column;
                                  })
           : nullptr;
  if (!c) return 100;
  dataType = c->DataType;
  // Both lengths come from the one stored FieldLength.
  length = length2 = c->FieldLength;
  position = c->ColPos;
  return 0;
}

// The two names are set before the dependants are read, so they are filled even when the answer is
// -1. They stay unchanged on 100.
TQLong FindJobDefinition(CTQSysCats* cats, const std::string& job, std::string& sourceRelation,
                         std::string& targetTable) {
  CTQSysReplica* r = FindJob(cats, job);
  if (!r) return 100;
  sourceRelation = r->SrcRelation;
  targetTable = r->ReplicaTableName;
  return r->ReadDependencies(cats) == -1 ? -1 : 0;
}

// Counts matching columns in collection order, so n depends on that order and not on a stored
// position.
TQLong FindThreadColumn(CTQSysCats* cats, const std::string& job, const std::string& relation, int n, short side,
                        TQKThreadColumn& out) {
  if (!cats || n < 1) return 100;
  TQLong wanted = side == TQK_SIDE_SOURCE ? TQ_THREAD_SOURCE_PARENT : TQ_THREAD_TARGET_PARENT;
  int seen = 0;
  const CTQSysThreadCol* c = First<CTQSysThreadCol>(cats->m_threadCols, [&](const CTQSysThreadCol& t) {
    // The increment stands last so that && reaches it only for a column that passed the other
    // tests. With n = 2 the first match makes seen 1 and the walk goes on; the second makes it 2
    // and ends it. Placed earlier, it would count columns of other jobs or classes.
    return t.ActivityName == job && t.RelationName == relation && t.FieldClass == wanted && ++seen == n;
  });
  if (!c) return 100;
  bool source = side == TQK_SIDE_SOURCE;
  out.fieldName = source ? c->FieldName : c->TargetFieldName;
  out.otherName = source ? c->TargetFieldName : c->FieldName;
  // Cleared first, so a parent job that is not in the catalog leaves an empty name instead of the
  // text of an earlier call.
  out.parentTable.clear();
  if (const CTQSysReplica* parent = FindJob(cats, c->ParentReplica))
    out.parentTable = source ? parent->ReplicaTableName : parent->SrcRelation;
  out.length = c->FieldLen;
  out.type = c->FieldType;
  out.precision = c->FieldPrecision;
  out.scale = c->FieldScale;
  out.nativeType = c->NativeDataType;
  return 0;
}

// Goes through all thread columns whose RelationName equals the job name, without stopping at a
// match, so for each output the last fitting column wins. Nothing is cleared at the start: the
// caller must empty the strings to tell whether an answer was found.
TQLong FindThreadLink(CTQSysCats* cats, const std::string& job, const std::string& fieldName, std::string& parent,
                      std::string& sourceName, std::string& targetName, short direction) {
  if (!cats) return 100;
  for (CTQSysThreadCol* t : tqsysentity::Select<CTQSysThreadCol>(cats->m_threadCols, [&](const CTQSysThreadCol& c) {
         return c.ActivityName == job && c.RelationName == job;
       })) {
    // Only directions 1 and 3 can fill sourceName and targetName; the other directions set just
    // parent.
    if (direction == 1 || direction == 3) {
      // A parent column is matched by FieldName and yields the target name, while a key column is
      // matched by TargetFieldName and yields the source name.
      if (t->FieldClass == TQ_THREAD_SOURCE_PARENT && t->FieldName == fieldName) {
        targetName = t->TargetFieldName;
      } else if (t->FieldClass == TQ_THREAD_SOURCE_KEY && t->TargetFieldName == fieldName) {
        // A column of either source class whose name does not match passes this chain without
        // continue, so it can still set parent below.
        sourceName = t->FieldName;
      } else if (t->FieldClass != TQ_THREAD_SOURCE_PARENT && t->FieldClass != TQ_THREAD_SOURCE_KEY) {
        continue;
      }
    } else if (t->FieldClass != TQ_THREAD_TARGET_KEY && t->FieldClass != TQ_THREAD_TARGET_PARENT) {
      continue;
    }
    // An empty ParentReplica is passed over so that it does not wipe a parent found earlier.
    if (!t->ParentReplica.empty()) parent = t->ParentReplica;
  }
  return 100;
}

}  // namespace tqk

// The name goes into the cursor's own inherited ReplicaName; the walk filters by the job given to
// Begin instead.
CTQKIncrColCursor::CTQKIncrColCursor(CTQSysCats* cats, const std::string& name) : m_cats(cats) {
  ReplicaName = name;
}

// Must come before Next, which returns null until then. It can be called again to restart or to
// change jobs, and it drops the current column, so SaveCurrent answers -1 until Next finds one.
void CTQKIncrColCursor::Begin(const std::string& job) {
  m_job = job;
  m_current = nullptr;
  m_position = m_cats && m_cats->m_incrCols ? m_cats->m_incrCols->GetStartObjectPosition() : nullptr;
  m_started = true;
}

CTQSysIncrCol* CTQKIncrColCursor::Next() {
  // Dropped before the search, so that after the end SaveCurrent cannot write the last column
  // again.
  m_current = nullptr;
  if (!m_started || !m_cats || !m_cats->m_incrCols) return nullptr;
  CTQObject* obj = nullptr;
  while (m_position && m_cats->m_incrCols->GetNextObject(m_position, obj) == 0) {
    auto* c = dynamic_cast<CTQSysIncrCol*>(obj);
    if (c && c->ReplicaName == m_job) {
      m_current = c;
      // Only the type is copied into the cursor; other values are read from the returned column,
      // which the collection owns.
      IncrColType = c->IncrColType;
      return c;
    }
  }
  // Keeps further calls returning null until Begin sets a new start.
  m_position = nullptr;
  return nullptr;
}

// Updates the object in the collection, not the cursor itself, so make changes through the pointer
// Next returned.
TQLong CTQKIncrColCursor::SaveCurrent() { return m_current ? m_current->Update(m_cats) : -1; }
