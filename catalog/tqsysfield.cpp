// Column mappings of a job.
#include "catalog/tqsysfield.h"

#include "catalog/tqsysentity.h"
#include "catalog/tqsyskey.h"

namespace {
// These columns find the row for Update and Delete. They match the parts of MakeKey, so the stored
// row and the object in the collection are identified by the same values.
constexpr std::initializer_list<const char*> kFieldKey = {"ActivityName", "RelationName", "FieldName",
                                                          "TargetFieldName"};
}

// A new member must be added here by hand, whereas the defaulted copy constructor picks it up by
// itself.
const CTQSysField& CTQSysField::operator=(const CTQSysField& other) {
  if (this == &other) return *this;
  ActivityName = other.ActivityName;
  FieldName = other.FieldName;
  RelationName = other.RelationName;
  TargetFieldName = other.TargetFieldName;
  InMapping = other.InMapping;
  OutMapping = other.OutMapping;
  FieldPos = other.FieldPos;
  FieldType = other.FieldType;
  NativeDataType = other.NativeDataType;
  FieldLen = other.FieldLen;
  FieldScale = other.FieldScale;
  FieldPrecision = other.FieldPrecision;
  KeyPos = other.KeyPos;
  UpdateFlag = other.UpdateFlag;
  MultiValue = other.MultiValue;
  return *this;
}

// The order of the parts is fixed, and an empty part still counts: "J", "R", "A" and an empty
// target give "1:J1:R1:A0:".
std::string CTQSysField::MakeKey(const std::string& activity, const std::string& relation, const std::string& field,
                                 const std::string& target) {
  return TQSysJoinKey({activity, relation, field, target});
}

// Insert and Update write exactly the columns listed here, and the key columns are picked from the
// same list by name, so the names in kFieldKey must appear in it.
void CTQSysField::DescribeColumns(CTQSysColumns& out) {
  out = {SysText("ActivityName", ActivityName),
         SysText("FieldName", FieldName),
         SysText("RelationName", RelationName),
         SysText("TargetFieldName", TargetFieldName),
         SysText("InMapping", InMapping),
         SysText("OutMapping", OutMapping),
         SysShort("FieldPos", FieldPos),
         SysShort("FieldType", FieldType),
         SysInt("NativeDataType", NativeDataType),
         SysInt("MultiValue", MultiValue),
         SysShort("FieldLen", FieldLen),
         SysShort("FieldScale", FieldScale),
         SysShort("FieldPrecision", FieldPrecision),
         SysShort("KeyPos", KeyPos),
         SysInt("UpdateFlag", UpdateFlag)};
}

// The test of cats is needed here because the argument is evaluated before the shared Insert makes
// its own null check. The caller keeps this object.
TQLong CTQSysField::Insert(CTQSysCats* cats) {
  return tqsysentity::Insert(cats, *this, kSysFieldTable, cats ? cats->m_fields : nullptr);
}

// The row is searched by the current key values, so after a key member has changed, the row under
// the old key is not the one addressed. The collection is not touched.
TQLong CTQSysField::Update(CTQSysCats* cats) {
  return tqsysentity::Update(cats, *this, kSysFieldTable, kFieldKey);
}

TQLong CTQSysField::Delete(CTQSysCats* cats) {
  return tqsysentity::Delete(cats, *this, kSysFieldTable, kFieldKey, cats ? cats->m_fields : nullptr);
}

// Covers the fields of every job, not just this object's.
TQLong CTQSysField::DeleteAll(CTQSysCats* cats) {
  return tqsysentity::DeleteAll(cats, kSysFieldTable, cats ? cats->m_fields : nullptr);
}

TQLong CTQSysField::DeleteObject(CTQSysCats* cats) {
  // The key is a temporary string that outlives the removal, and no member is used afterwards, so
  // this object may be the one removed.
  if (cats && cats->m_fields) cats->m_fields->RemoveObject(GetKey().c_str());
  return 0;
}
