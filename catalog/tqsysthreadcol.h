// CTQSysThreadCol: one discussion-thread column of a job (a reference key or
// a parent lookup through another job), a row of "SysThreadCols".
#pragma once
#include <string>

#include "catalog/tqsysfield.h"

inline constexpr TQLong TQ_THREAD_NEW = 1;
inline constexpr TQLong TQ_THREAD_SOURCE_KEY = 4;
inline constexpr TQLong TQ_THREAD_TARGET_KEY = 5;
inline constexpr TQLong TQ_THREAD_SOURCE_PARENT = 6;
inline constexpr TQLong TQ_THREAD_TARGET_PARENT = 7;

class CTQSysThreadCol : public CTQSysField {
 public:
  CTQSysThreadCol() = default;
  // Takes the field's stored values; class 1, no parent job.
  explicit CTQSysThreadCol(const CTQSysField* field);
  CTQSysThreadCol(const CTQSysThreadCol&) = default;
  // Copies the stored members; InMapping, OutMapping, UpdateFlag and
  // MultiValue of the destination stay.
  const CTQSysThreadCol& operator=(const CTQSysThreadCol&);

  TQLong Insert(CTQSysCats* cats) override;
  TQLong Update(CTQSysCats* cats) override;
  // Deletes the job's rows of this column pair and class, whatever their
  // relation and parent job, and drops them from memory.
  TQLong Delete(CTQSysCats* cats) override;
  TQLong DeleteAll(CTQSysCats* cats);
  TQLong DeleteObject(CTQSysCats* cats);

  void DescribeColumns(CTQSysColumns& out) override;
  std::string GetKey() const override;
  // The key of the per-job copies handed to the design program.
  std::string GetJobKey() const;

  TQLong FieldClass = TQ_THREAD_NEW;
  std::string ParentReplica;
};
