// SELECT DISTINCT: each result row given once, in the order rows first came,
// with bounded memory. While the rows seen fit the bound they are kept in a
// set and a new row is passed on at once. Past the bound every later row goes
// into the temporary file of a sort (sort_spill.h), sorted on a
// hash of the row and its arrival number; reading it back keeps the first of
// each run of equal rows that was not given already, and those go, in their
// arrival order, through a second sort. Both ways give the same rows in the
// same order.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "notesodbc/engine/eval_value.h"
#include "notesodbc/engine/temp_sort.h"

namespace tqnsql {

class DistinctRows {
 public:
  // memoryBytes: the bytes of rows kept in memory before the rows move into
  // a temporary table; 0 puts every row into one.
  DistinctRows(IsamContext& isam, ScratchDatabase& scratch, size_t memoryBytes);
  ~DistinctRows();
  DistinctRows(const DistinctRows&) = delete;
  DistinctRows& operator=(const DistinctRows&) = delete;

  // A row (the cells that make it what it is) and what the caller keeps with
  // it: true when the row is new and is to be passed on now; false when it
  // was seen before, or when past the bound it waits for Next.
  bool Add(const std::string& row, const std::string& extra);
  // Whether rows wait for Next.
  bool spilled() const { return byHash_ != nullptr; }
  // After the last Add: the rows that waited, each once and none given by
  // Add, in the order they first came. False at the end.
  bool Next(std::string* row, std::string* extra);

 private:
  void Spill();
  void Finish();

  IsamContext& isam_;
  ScratchDatabase& scratch_;
  size_t memoryBytes_, heldBytes_ = 0;
  std::unordered_set<std::string> seen_;
  double arrival_ = 0;
  std::unique_ptr<RowSorter> byHash_, byArrival_;
  bool finished_ = false;
};

// Sort-key values to bytes and back (a row waiting with its ORDER BY keys).
std::string EncodeValues(const std::vector<EvalValue>& values);
bool DecodeValues(const std::string& bytes, std::vector<EvalValue>* values);

}  // namespace tqnsql
