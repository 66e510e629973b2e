// Lookups of a job's definitions in the catalog's in-memory collections.
// Each walks its collection in iteration order, compares names exactly (case
// included) and takes the first match; "found" answers 0 and "not found"
// 100 unless stated otherwise. The job name is the ActivityName of fields,
// actions and thread columns and the ReplicaName of incremental columns.
#pragma once
#include <string>

#include "catalog/tqsyscats.h"
#include "catalog/tqsysincrcol.h"
#include "kernel/errors/tqkoperation.h"

namespace tqk {

// The ActionEvent bit that fires on an operation (0 for an unknown code).
short ActionEventBit(short operation);

// 1 when an enabled action of the job fires on the operation, else 0.
TQLong ActionExists(CTQSysCats* cats, const std::string& job, short operation);
// 1 when a field of the relation names an enabled transformation for the
// direction (1: InMapping, 0: OutMapping), else 0.
TQLong TransformationExists(CTQSysCats* cats, const std::string& relation, short direction);

// Sides of a column mapping: 1 the source column (FieldName), 2 the target
// column (TargetFieldName).
inline constexpr short TQK_SIDE_SOURCE = 1;
inline constexpr short TQK_SIDE_TARGET = 2;

struct TQKFieldDefinition {
  short length = 0;
  short type = 0;
  short precision = 0;
  short scale = 0;
  TQLong nativeType = 0;
  short keyPosition = 0;
  short flag = 0;
  TQLong multiValue = 0;  // 1 or 0; stored values above 1 read as 0
};
TQLong FindFieldDefinition(CTQSysCats* cats, const std::string& job, const std::string& relation,
                           const std::string& name, short side, TQKFieldDefinition& out);
TQLong FieldDefined(CTQSysCats* cats, const std::string& job, const std::string& relation, const std::string& name,
                    short side);
TQLong MapSourceField(CTQSysCats* cats, const std::string& job, const std::string& relation,
                      const std::string& sourceName, std::string& targetName);
TQLong MapTargetField(CTQSysCats* cats, const std::string& job, const std::string& relation,
                      const std::string& targetName, std::string& sourceName);

// All outputs are 0 when the column is not an incremental column of the job.
TQLong FindIncrementalColumn(CTQSysCats* cats, const std::string& job, const std::string& column, short side,
                             short& dataType, short& length, short& length2, short& position);

// SrcRelation and ReplicaTableName of the job, then its dependants are read
// again (-1 when that fails).
TQLong FindJobDefinition(CTQSysCats* cats, const std::string& job, std::string& sourceRelation,
                         std::string& targetTable);

struct TQKThreadColumn {
  std::string fieldName;    // side 1 FieldName, side 2 TargetFieldName
  std::string otherName;    // the other of the two
  std::string parentTable;  // the parent job's ReplicaTableName (side 1) or SrcRelation (side 2)
  short length = 0;
  short type = 0;
  short precision = 0;
  short scale = 0;
  TQLong nativeType = 0;
};
// The n-th (from 1) parent column of the job and relation on the side.
TQLong FindThreadColumn(CTQSysCats* cats, const std::string& job, const std::string& relation, int n, short side,
                        TQKThreadColumn& out);
// Always 100: the outputs carry the answer.
TQLong FindThreadLink(CTQSysCats* cats, const std::string& job, const std::string& fieldName, std::string& parent,
                      std::string& sourceName, std::string& targetName, short direction);

}  // namespace tqk

// Walks the incremental columns of one job and writes back the one it
// stands on.
class CTQKIncrColCursor : public CTQSysIncrCol {
 public:
  CTQKIncrColCursor(CTQSysCats* cats, const std::string& name);

  void Begin(const std::string& job);
  // The next column of the job, or null at the end.
  CTQSysIncrCol* Next();
  // Writes the current column's LastColVal to the catalog; -1 without one.
  TQLong SaveCurrent();

 private:
  CTQSysCats* m_cats;
  std::string m_job;
  POSITION m_position = nullptr;
  bool m_started = false;
  CTQSysIncrCol* m_current = nullptr;
};
