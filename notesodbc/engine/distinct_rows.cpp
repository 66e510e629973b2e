// SELECT DISTINCT with bounded memory (distinct_rows.h).
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "notesodbc/driver/notes/notes_access.h"

#include "notesodbc/engine/distinct_rows.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <functional>

#include "notesodbc/engine/engine_error.h"

namespace tqnsql {

namespace {

constexpr unsigned kMsgCodeGen = 61586;
// What one held row costs beyond its bytes (its node in the set).
constexpr size_t kRowOverhead = 64;
// Rows given before the bound was passed sort before every later arrival of
// the same row.
constexpr double kGiven = 0;

// A hash that a double holds exactly, so the view sorts it as it is.
double RowHash(const std::string& row) {
  return double(uint64_t(std::hash<std::string>{}(row)) & ((uint64_t(1) << 52) - 1));
}

void PutRaw(std::string& out, const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }

bool GetRaw(const std::string& in, size_t* at, void* p, size_t n) {
  if (in.size() - *at < n) return false;
  std::memcpy(p, in.data() + *at, n);
  *at += n;
  return true;
}

// A waiting row: hash, arrival, the row's length and bytes, then the extra.
std::string Record(double hash, double arrival, const std::string& row, const std::string& extra) {
  std::string out;
  out.reserve(20 + row.size() + extra.size());
  PutRaw(out, &hash, 8);
  PutRaw(out, &arrival, 8);
  uint32_t n = uint32_t(row.size());
  PutRaw(out, &n, 4);
  out += row;
  out += extra;
  return out;
}

bool ReadRecord(const std::string& in, double* hash, double* arrival, std::string* row, std::string* extra) {
  size_t at = 0;
  uint32_t n = 0;
  if (!GetRaw(in, &at, hash, 8) || !GetRaw(in, &at, arrival, 8) || !GetRaw(in, &at, &n, 4) || in.size() - at < n)
    return false;
  row->assign(in, at, n);
  extra->assign(in, at + n, std::string::npos);
  return true;
}

}  // namespace

DistinctRows::DistinctRows(IsamContext& isam, ScratchDatabase& scratch, size_t memoryBytes)
    : isam_(isam), scratch_(scratch), memoryBytes_(memoryBytes) {}

DistinctRows::~DistinctRows() = default;

bool DistinctRows::Add(const std::string& row, const std::string& extra) {
  if (!spilled()) {
    if (seen_.count(row)) return false;
    size_t cost = kRowOverhead + row.size();
    if (heldBytes_ + cost <= memoryBytes_) {
      seen_.insert(row);
      heldBytes_ += cost;
      return true;
    }
    Spill();
  }
  arrival_ += 1;
  byHash_->Add({EvalValue::Number(RowHash(row)), EvalValue::Number(arrival_)},
               Record(RowHash(row), arrival_, row, extra));
  return false;
}

// The rows given so far go into the table first, marked as given.
void DistinctRows::Spill() {
  byHash_ = std::make_unique<RowSorter>(isam_, scratch_, std::vector<bool>{false, false}, 0,
                                        std::max(memoryBytes_, RowSorter::kMinRunBytes));
  for (auto it = seen_.begin(); it != seen_.end(); it = seen_.erase(it))
    byHash_->Add({EvalValue::Number(RowHash(*it)), EvalValue::Number(kGiven)}, Record(RowHash(*it), kGiven, *it, ""));
  heldBytes_ = 0;
}

void DistinctRows::Finish() {
  finished_ = true;
  if (!byHash_) return;
  byHash_->Finish();
  byArrival_ = std::make_unique<RowSorter>(isam_, scratch_, std::vector<bool>{false}, memoryBytes_);
  // Equal rows have equal hashes, so they lie in one run; a run holds more
  // than one distinct row only when hashes collide, so the set stays small.
  std::unordered_set<std::string> run;
  double runHash = -1, hash = 0, arrival = 0;
  std::string record, row, extra;
  while (byHash_->Next(&record)) {
    if (!ReadRecord(record, &hash, &arrival, &row, &extra)) RaisePhaseFailure(kMsgCodeGen);
    if (hash != runHash) {
      run.clear();
      runHash = hash;
    }
    if (!run.insert(row).second || arrival == kGiven) continue;
    byArrival_->Add({EvalValue::Number(arrival)}, Record(hash, arrival, row, extra));
  }
  byHash_.reset();
  byArrival_->Finish();
}

bool DistinctRows::Next(std::string* row, std::string* extra) {
  if (!finished_) Finish();
  if (!byArrival_) return false;
  std::string record;
  if (!byArrival_->Next(&record)) {
    byArrival_.reset();
    return false;
  }
  double hash = 0, arrival = 0;
  if (!ReadRecord(record, &hash, &arrival, row, extra)) RaisePhaseFailure(kMsgCodeGen);
  return true;
}

std::string EncodeValues(const std::vector<EvalValue>& values) {
  std::string out;
  for (const EvalValue& v : values) {
    PutRaw(out, &v.type, sizeof v.type);
    char null = v.null ? 1 : 0;
    PutRaw(out, &null, 1);
    PutRaw(out, &v.number, 8);
    uint32_t n = uint32_t(v.text.size());
    PutRaw(out, &n, 4);
    out += v.text;
  }
  return out;
}

bool DecodeValues(const std::string& bytes, std::vector<EvalValue>* values) {
  values->clear();
  size_t at = 0;
  while (at < bytes.size()) {
    EvalValue v;
    char null = 0;
    uint32_t n = 0;
    if (!GetRaw(bytes, &at, &v.type, sizeof v.type) || !GetRaw(bytes, &at, &null, 1) ||
        !GetRaw(bytes, &at, &v.number, 8) || !GetRaw(bytes, &at, &n, 4) || bytes.size() - at < n)
      return false;
    v.null = null != 0;
    v.text.assign(bytes, at, n);
    at += n;
    values->push_back(std::move(v));
  }
  return true;
}

}  // namespace tqnsql
