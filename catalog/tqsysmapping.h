// CTQSysMapping: one data transformation (a script or a lookup table), a
// row of "SysMapping".
#pragma once
#include <string>

#include "catalog/tqsyscatobject.h"

// Holds one transformation as plain public members, with its store operations beside them. The two
// constants are values for MappingType, whose default of 0 is neither of them.
inline constexpr short TQ_MAPPING_SCRIPT = 1;
inline constexpr short TQ_MAPPING_TABLE = 2;

class CTQSysMapping : public CTQSysCatObject {
 public:
  CTQSysMapping() = default;
  CTQSysMapping(const CTQSysMapping&) = default;
  const CTQSysMapping& operator=(const CTQSysMapping&);

  TQLong Insert(CTQSysCats* cats) override;
  TQLong Update(CTQSysCats* cats) override;
  TQLong Delete(CTQSysCats* cats) override;
  TQLong DeleteAll(CTQSysCats* cats);

  // The descriptors refer to this object's own members, so they must not be used after it is gone.
  void DescribeColumns(CTQSysColumns& out) override;
  std::string GetKey() const override { return MappingName; }

  std::string MappingName;
  short MappingType = 0;
  std::string MappingScript;
  std::string MappingTableWhen;
  std::string MappingTableTo;
  std::string TQComments;
  TQLong Enabled = 1;
};
