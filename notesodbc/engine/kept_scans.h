// The scans a prepared SELECT keeps from one execution to the next. Opening
// a scan costs a formula search over the documents or a view's snapshot; the
// next execution takes a kept scan over when it would open the same relation,
// view and selection and no note of the database changed since the scans were
// kept. Any change drops them all, so every execution reads the documents as
// they then are.
#pragma once
#include <cstddef>
#include <map>
#include <string>

#include "notesodbc/driver/notes/notes_access.h"

namespace tqnsql {

class KeptScans {
 public:
  KeptScans() = default;
  KeptScans(const KeptScans&) = delete;
  KeptScans& operator=(const KeptScans&) = delete;

  // At the start of an execution: drops the kept scans when the database
  // changed since they were kept, and notes where its changes stand (from
  // the second execution on; the first keeps nothing).
  void BeginExecution(IsamContext& isam);
  // The scan of plan that was kept opened on the same relation, view and
  // selection, rewound by the next fetch of its first note; it leaves the
  // store. False when there is none.
  bool Take(size_t plan, const std::string& relation, const std::string& view, const std::string& formula,
            ScanState* scan, int* openResult);
  // Keeps the scan of plan (closing one kept before it). Nothing is kept
  // when the execution could not note where the changes stood.
  void Keep(IsamContext& isam, size_t plan, const std::string& relation, const std::string& view,
            const std::string& formula, ScanState&& scan, int openResult);
  void CloseAll(IsamContext& isam);
  size_t size() const { return scans_.size(); }

 private:
  struct Kept {
    std::string relation, view, formula;
    ScanState scan;
    int openResult = 0;
  };
  std::map<size_t, Kept> scans_;
  ChangeMark mark_;  // no change after it is reflected in the kept scans
  ChangeMark begun_;  // where the changes stood when this execution began
  unsigned executions_ = 0;
};

}  // namespace tqnsql
