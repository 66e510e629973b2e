// Incremental columns of a job.
#include "catalog/tqsysincrcol.h"

#include "catalog/tqsysentity.h"
#include "catalog/tqsyskey.h"

namespace {
// IncrColType belongs to the key, so one column name can stand for both the source and the target
// side of a job.
constexpr std::initializer_list<const char*> kIncrColKey = {"ReplicaName", "IncrColName", "IncrColType"};
}

const CTQSysIncrCol& CTQSysIncrCol::operator=(const CTQSysIncrCol& other) {
  if (this == &other) return *this;
  ReplicaName = other.ReplicaName;
  IncrColName = other.IncrColName;
  IncrColType = other.IncrColType;
  ColPos = other.ColPos;
  FieldLength = other.FieldLength;
  DataType = other.DataType;
  LastColVal = other.LastColVal;
  return *this;
}

// Job "J" and column "ID" give "1:J2:ID1:1" for the source side and "1:J2:ID1:2" for the target
// side. The cast keeps the number free of a sign: -1 becomes 65535.
std::string CTQSysIncrCol::MakeKey(const std::string& job, const std::string& column, short side) {
  return TQSysJoinKey({job, column, std::to_string(static_cast<unsigned short>(side))});
}

// Insert writes all of these columns, while Update picks only some of them by name.
void CTQSysIncrCol::DescribeColumns(CTQSysColumns& out) {
  out = {SysText("IncrColName", IncrColName), SysText("ReplicaName", ReplicaName),
         SysShort("IncrColType", IncrColType), SysText("LastColVal", LastColVal),
         SysShort("ColPos", ColPos),           SysShort("DataType", DataType),
         SysShort("FieldLength", FieldLength)};
}

// The null collection means that no copy is filed.
TQLong CTQSysIncrCol::Insert(CTQSysCats* cats) {
  return tqsysentity::Insert(cats, *this, kSysIncrColTable, nullptr);
}

TQLong CTQSysIncrCol::Update(CTQSysCats* cats) {
  if (!cats || !cats->IsOpen()) return -1;
  CTQSysColumns columns;
  DescribeColumns(columns);
  // Changes to ColPos, DataType or FieldLength are not stored by this call; the three key columns
  // only locate the row.
  return tqsysstore::Update(cats, kSysIncrColTable, tqsysstore::Pick(columns, {"LastColVal"}),
                            tqsysstore::Pick(columns, kIncrColKey))
      .rc;
}

// Takes the row out of the store first; the object leaves m_incrCols only if that succeeded.
TQLong CTQSysIncrCol::Delete(CTQSysCats* cats) {
  return tqsysentity::Delete(cats, *this, kSysIncrColTable, kIncrColKey, cats ? cats->m_incrCols : nullptr);
}

TQLong CTQSysIncrCol::DeleteAll(CTQSysCats* cats) {
  return tqsysentity::DeleteAll(cats, kSysIncrColTable, cats ? cats->m_incrCols : nullptr);
}

// Leaves the store alone and returns 0 even when there is no collection or no such key.
TQLong CTQSysIncrCol::DeleteObject(CTQSysCats* cats) {
  if (cats && cats->m_incrCols) cats->m_incrCols->RemoveObject(GetKey().c_str());
  return 0;
}
