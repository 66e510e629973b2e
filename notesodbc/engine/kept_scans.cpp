// Scans kept between executions of a prepared SELECT (kept_scans.h).
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "notesodbc/driver/notes/notes_access.h"

#include "notesodbc/engine/kept_scans.h"

namespace tqnsql {

namespace {

void ClearError(IsamContext& isam) {
  isam.errorText.clear();
  isam.errorPresent = isam.errorFlagged = false;
  isam.errorCode = 0;
}

void CloseScan(IsamContext& isam, ScanState& scan) {
  ScanState* current = isam.currentScan;
  isam.currentScan = &scan;
  if (IsamCloseScan(isam, scan) != 0) ClearError(isam);
  isam.currentScan = current == &scan ? nullptr : current;
}

}  // namespace

void KeptScans::BeginExecution(IsamContext& isam) {
  begun_ = ChangeMark();
  // A statement run once (SQLExecDirect) keeps nothing and pays nothing for
  // it: scans are kept from the second execution of a prepared statement.
  if (++executions_ < 2) return;
  int changed = IsamChangedSince(isam, mark_, &begun_);
  if (changed < 0) {
    // Not known: nothing kept is trusted, and nothing is kept this time.
    ClearError(isam);
    begun_ = ChangeMark();
    CloseAll(isam);
    return;
  }
  if (changed > 0) CloseAll(isam);
}

bool KeptScans::Take(size_t plan, const std::string& relation, const std::string& view, const std::string& formula,
                     ScanState* scan, int* openResult) {
  auto it = scans_.find(plan);
  if (it == scans_.end() || it->second.relation != relation || it->second.view != view ||
      it->second.formula != formula)
    return false;
  *scan = std::move(it->second.scan);
  *openResult = it->second.openResult;
  scans_.erase(it);
  return true;
}

void KeptScans::Keep(IsamContext& isam, size_t plan, const std::string& relation, const std::string& view,
                     const std::string& formula, ScanState&& scan, int openResult) {
  if (!begun_.set) {
    if (openResult == 0) CloseScan(isam, scan);
    return;
  }
  auto it = scans_.find(plan);
  if (it != scans_.end()) {
    if (it->second.openResult == 0) CloseScan(isam, it->second.scan);
    scans_.erase(it);
  }
  Kept& k = scans_[plan];
  k.relation = relation;
  k.view = view;
  k.formula = formula;
  k.scan = std::move(scan);
  k.openResult = openResult;
  mark_ = begun_;
}

void KeptScans::CloseAll(IsamContext& isam) {
  for (auto& [plan, k] : scans_)
    if (k.openResult == 0) CloseScan(isam, k.scan);
  scans_.clear();
  mark_ = ChangeMark();
}

}  // namespace tqnsql
