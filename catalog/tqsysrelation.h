// CTQSysRelation: one of the two tables of a job (the job's own relation and
// its source relation), a row of "SysRelation".
#pragma once
#include <string>

#include "catalog/tqsyscatobject.h"

class CTQSysRelation : public CTQSysCatObject {
 public:
  CTQSysRelation() = default;
  CTQSysRelation(const CTQSysRelation&) = default;
  const CTQSysRelation& operator=(const CTQSysRelation&);

  // Files a copy in memory only once the row is written.
  TQLong Insert(CTQSysCats* cats) override;
  TQLong Update(CTQSysCats* cats) override;
  // Deletes the relation's fields from the store and memory, then its row.
  TQLong Delete(CTQSysCats* cats) override;
  TQLong DeleteAll(CTQSysCats* cats);
  TQLong DeleteObject(CTQSysCats* cats);

  void DescribeColumns(CTQSysColumns& out) override;
  std::string GetKey() const override { return MakeKey(ActivityName, RelationName); }
  static std::string MakeKey(const std::string& activity, const std::string& relation);

  std::string ActivityName;
  std::string RelationName;
  std::string LinkName;
  std::string ExternalTableName;
  short FieldCount = 0;
  std::string IncludeType;
};
