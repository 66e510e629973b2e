// Thread columns of a job.
#include "catalog/tqsysthreadcol.h"

#include "catalog/tqsysentity.h"
#include "catalog/tqsyskey.h"

namespace {
// Takes the low 16 bits of the class as decimal text, so 0x10004 and 4 both give "4" and file
// under the same key. Delete masks its comparison the same way; change both together.
std::string ClassPart(TQLong fieldClass) { return std::to_string(fieldClass & 0xFFFF); }
}  // namespace

CTQSysThreadCol::CTQSysThreadCol(const CTQSysField* field) {
  // A null field leaves the defaults: TQ_THREAD_NEW and empty texts.
  if (!field) return;
  ActivityName = field->ActivityName;
  FieldName = field->FieldName;
  RelationName = field->RelationName;
  TargetFieldName = field->TargetFieldName;
  InMapping = field->InMapping;
  OutMapping = field->OutMapping;
  FieldPos = field->FieldPos;
  FieldType = field->FieldType;
  NativeDataType = field->NativeDataType;
  FieldLen = field->FieldLen;
  FieldScale = field->FieldScale;
  FieldPrecision = field->FieldPrecision;
  KeyPos = field->KeyPos;
  UpdateFlag = field->UpdateFlag;
}

const CTQSysThreadCol& CTQSysThreadCol::operator=(const CTQSysThreadCol& other) {
  if (this == &other) return *this;
  // The members copied are those DescribeColumns lists. A column added there needs a line here
  // too, or assignment drops its value.
  ActivityName = other.ActivityName;
  RelationName = other.RelationName;
  FieldName = other.FieldName;
  TargetFieldName = other.TargetFieldName;
  FieldPos = other.FieldPos;
  FieldType = other.FieldType;
  NativeDataType = other.NativeDataType;
  FieldLen = other.FieldLen;
  FieldScale = other.FieldScale;
  FieldPrecision = other.FieldPrecision;
  KeyPos = other.KeyPos;
  FieldClass = other.FieldClass;
  ParentReplica = other.ParentReplica;
  return *this;
}

// The class is part of the key, so one column pair can be held both as a source key (4) and as a
// source parent (6).
std::string CTQSysThreadCol::GetKey() const {
  return TQSysJoinKey({ActivityName, RelationName, FieldName, TargetFieldName, ClassPart(FieldClass)});
}

// Leaves out activity and relation, so within a job the same pair and class under two relations
// share one key.
std::string CTQSysThreadCol::GetJobKey() const {
  return TQSysJoinKey({FieldName, TargetFieldName, ClassPart(FieldClass)});
}

void CTQSysThreadCol::DescribeColumns(CTQSysColumns& out) {
  out = {SysText("ActivityName", ActivityName),
         SysText("FieldName", FieldName),
         SysText("RelationName", RelationName),
         SysText("ParentReplica", ParentReplica),
         SysText("TargetFieldName", TargetFieldName),
         SysIntInShort("FieldClass", FieldClass),
         SysShort("FieldPos", FieldPos),
         SysShort("FieldType", FieldType),
         SysInt("NativeDataType", NativeDataType),
         SysShort("FieldLen", FieldLen),
         SysShort("FieldScale", FieldScale),
         SysShort("FieldPrecision", FieldPrecision),
         SysShort("KeyPos", KeyPos)};
}

TQLong CTQSysThreadCol::Insert(CTQSysCats* cats) {
  // A null session is passed on with a null collection instead of being dereferenced here.
  return tqsysentity::Insert(cats, *this, kSysThreadColTable, cats ? cats->m_threadCols : nullptr);
}

TQLong CTQSysThreadCol::Update(CTQSysCats* cats) {
  return tqsysentity::Update(cats, *this, kSysThreadColTable,
                             {"ActivityName", "RelationName", "ParentReplica", "FieldName", "TargetFieldName",
                              "FieldClass"});
}

TQLong CTQSysThreadCol::Delete(CTQSysCats* cats) {
  if (!cats || !cats->IsOpen()) return -1;
  CTQSysColumns columns;
  DescribeColumns(columns);
  TQLong rc = tqsysstore::Delete(cats, kSysThreadColTable,
                                 tqsysstore::Pick(columns, {"ActivityName", "FieldName", "TargetFieldName", "FieldClass"}))
                  .rc;
  // The store goes first: when it fails, the objects in memory stay as they were.
  if (rc != 0) return rc;
  // The store lost every row of this pair and class; memory follows it.
  std::string activity = ActivityName, field = FieldName, target = TargetFieldName;
  // Held in a local, like the names above, because this object may itself be in the collection and
  // be removed while the comparison still runs.
  TQLong fieldClass = FieldClass & 0xFFFF;
  tqsysentity::RemoveWhere<CTQSysThreadCol>(cats->m_threadCols, [&](const CTQSysThreadCol& t) {
    return t.ActivityName == activity && t.FieldName == field && t.TargetFieldName == target &&
           (t.FieldClass & 0xFFFF) == fieldClass;
  });
  return 0;
}

TQLong CTQSysThreadCol::DeleteAll(CTQSysCats* cats) {
  return tqsysentity::DeleteAll(cats, kSysThreadColTable, cats ? cats->m_threadCols : nullptr);
}

TQLong CTQSysThreadCol::DeleteObject(CTQSysCats* cats) {
  // Touches memory alone, by the full key including the relation; the stored row stays, and the
  // result is 0 whether or not an object was found.
  if (cats && cats->m_threadCols) cats->m_threadCols->RemoveObject(GetKey().c_str());
  return 0;
}
