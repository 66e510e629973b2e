// CTQSysField: one column mapping of a job within one of its relations, a
// row of "SysField". CTQSysThreadCol derives from it.
#pragma once
#include <string>

#include "catalog/tqsyscatobject.h"

class CTQSysField : public CTQSysCatObject {
 public:
  CTQSysField() = default;
  CTQSysField(const CTQSysField&) = default;
  const CTQSysField& operator=(const CTQSysField&);

  TQLong Insert(CTQSysCats* cats) override;
  TQLong Update(CTQSysCats* cats) override;
  TQLong Delete(CTQSysCats* cats) override;
  TQLong DeleteAll(CTQSysCats* cats);
  // Drops the object filed under this object's key; the store is not touched.
  TQLong DeleteObject(CTQSysCats* cats);

  void DescribeColumns(CTQSysColumns& out) override;
  std::string GetKey() const override { return MakeKey(ActivityName, RelationName, FieldName, TargetFieldName); }
  static std::string MakeKey(const std::string& activity, const std::string& relation, const std::string& field,
                             const std::string& target);

  std::string ActivityName;
  std::string FieldName;
  std::string RelationName;
  std::string TargetFieldName;
  std::string InMapping;
  std::string OutMapping;
  short FieldPos = 0;
  short FieldType = 0;
  TQLong NativeDataType = 0;
  short FieldLen = 0;
  short FieldScale = 0;
  short FieldPrecision = 0;
  short KeyPos = 0;
  TQLong UpdateFlag = 0;
  TQLong MultiValue = 0;
};
