// CTQSysIncrCol: one incremental column of a job (a column of its source or
// target table by which changed records are selected, with the last value
// seen), a row of "SysIncrCols".
#pragma once
#include <string>

#include "catalog/tqsyscatobject.h"

inline constexpr short TQ_INCRCOL_SOURCE = 1;
inline constexpr short TQ_INCRCOL_TARGET = 2;

class CTQSysIncrCol : public CTQSysCatObject {
 public:
  CTQSysIncrCol() = default;
  CTQSysIncrCol(const CTQSysIncrCol&) = default;
  const CTQSysIncrCol& operator=(const CTQSysIncrCol&);

  // Writes the row; the collection learns of it at the next ReadIncrCols.
  TQLong Insert(CTQSysCats* cats) override;
  // Writes LastColVal alone (and the change time): the kernel's save of the
  // value it decided to keep.
  TQLong Update(CTQSysCats* cats) override;
  TQLong Delete(CTQSysCats* cats) override;
  TQLong DeleteAll(CTQSysCats* cats);
  TQLong DeleteObject(CTQSysCats* cats);

  void DescribeColumns(CTQSysColumns& out) override;
  std::string GetKey() const override { return MakeKey(ReplicaName, IncrColName, IncrColType); }
  static std::string MakeKey(const std::string& job, const std::string& column, short side);

  std::string ReplicaName;
  std::string IncrColName;
  short IncrColType = 0;
  short ColPos = 0;
  short FieldLength = 0;
  short DataType = 0;
  std::string LastColVal;
};
