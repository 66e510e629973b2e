// Relations of a job.
#include "catalog/tqsysrelation.h"

#include "catalog/tqsysentity.h"
#include "catalog/tqsysfield.h"
#include "catalog/tqsyskey.h"

// Stores the relations of a job together with the removal of their fields. Both store deletes
// clear field rows first and relation rows second, and stop at the first non-zero code, so a
// failure in between does not leave fields whose relation is gone. ActivityName and RelationName
// form the key: two columns in the store, one string joined by MakeKey in memory. DeleteObject
// changes memory alone.
const CTQSysRelation& CTQSysRelation::operator=(const CTQSysRelation& other) {
  if (this == &other) return *this;
  ActivityName = other.ActivityName;
  RelationName = other.RelationName;
  LinkName = other.LinkName;
  ExternalTableName = other.ExternalTableName;
  FieldCount = other.FieldCount;
  IncludeType = other.IncludeType;
  return *this;
}

std::string CTQSysRelation::MakeKey(const std::string& activity, const std::string& relation) {
  return TQSysJoinKey({activity, relation});
}

void CTQSysRelation::DescribeColumns(CTQSysColumns& out) {
  out = {SysText("ActivityName", ActivityName), SysText("RelationName", RelationName),
         SysText("LinkName", LinkName),         SysText("ExternalTableName", ExternalTableName),
         SysText("IncludeType", IncludeType),   SysShort("FieldCount", FieldCount)};
}

TQLong CTQSysRelation::Insert(CTQSysCats* cats) {
  return tqsysentity::Insert(cats, *this, kSysRelationTable, cats ? cats->m_relations : nullptr);
}

TQLong CTQSysRelation::Update(CTQSysCats* cats) {
  return tqsysentity::Update(cats, *this, kSysRelationTable, {"ActivityName", "RelationName"});
}

TQLong CTQSysRelation::Delete(CTQSysCats* cats) {
  if (!cats || !cats->IsOpen()) return -1;
  // The fields go by the pair in the store, also those never read into memory.
  CTQSysField probe;
  // The probe exists just to build the conditions of the delete. With both names set it matches
  // this relation's fields and spares those of the job's other relation.
  probe.ActivityName = ActivityName;
  probe.RelationName = RelationName;
  CTQSysColumns fieldColumns;
  probe.DescribeColumns(fieldColumns);
  TQLong rc = tqsysstore::Delete(cats, kSysFieldTable, tqsysstore::Pick(fieldColumns, {"ActivityName", "RelationName"})).rc;
  if (rc != 0) return rc;
  std::string activity = ActivityName, relation = RelationName;
  // Runs after the store has dropped the rows, so a failed delete leaves the fields in memory as
  // well.
  tqsysentity::RemoveWhere<CTQSysField>(cats->m_fields, [&](const CTQSysField& f) {
    return f.ActivityName == activity && f.RelationName == relation;
  });
  return tqsysentity::Delete(cats, *this, kSysRelationTable, {"ActivityName", "RelationName"}, cats->m_relations);
}

TQLong CTQSysRelation::DeleteAll(CTQSysCats* cats) {
  if (!cats || !cats->IsOpen()) return -1;
  TQLong rc = tqsysentity::DeleteAll(cats, kSysFieldTable, cats->m_fields);
  if (rc != 0) return rc;
  return tqsysentity::DeleteAll(cats, kSysRelationTable, cats->m_relations);
}

TQLong CTQSysRelation::DeleteObject(CTQSysCats* cats) {
  // With no cats or no collection there is nothing to remove, and the result is still 0.
  if (cats && cats->m_relations) cats->m_relations->RemoveObject(GetKey().c_str());
  return 0;
}
