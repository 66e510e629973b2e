// The numbers and earlier watermarks of the documents an array holds, and
// the write of an array handed off.
#include "kernel/tqkqueueddocs.h"

#include <chrono>

#include "catalog/tqsysincrcol.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqaccessdef.h"

// Remembers watermarks per queued document and runs an array's write on its own thread. Add
// appends one value per column to a flat list that Restore indexes, so both need the same columns
// in the same order. Start copies the watermarks before launching the write; Finish returns its
// status, while Wait drops it.
void TQKQueuedDocuments::Add(long number, const std::map<CTQSysIncrCol*, std::string>& raised,
                             const std::vector<CTQSysIncrCol*>& columns) {
  numbers.push_back(number);
  for (CTQSysIncrCol* c : columns) {
    // A raised column already holds its new value, so the earlier one comes from the map.
    auto value = raised.find(c);
    before.push_back(value != raised.end() ? value->second : c->LastColVal);
  }
}

std::vector<std::string> WatermarksOf(const std::vector<CTQSysIncrCol*>& columns) {
  std::vector<std::string> values;
  values.reserve(columns.size());
  for (CTQSysIncrCol* c : columns) values.push_back(c->LastColVal);
  return values;
}

void SetWatermarks(const std::vector<CTQSysIncrCol*>& columns, const std::vector<std::string>& values) {
  for (std::size_t k = 0; k < columns.size() && k < values.size(); ++k) columns[k]->LastColVal = values[k];
}

void TQKQueuedDocuments::Restore(unsigned row, const std::vector<CTQSysIncrCol*>& columns) const {
  // With 3 columns, row 2 starts at index 6 and its second column is before[7].
  for (std::size_t k = 0; k < columns.size(); ++k) columns[k]->LastColVal = before[row * columns.size() + k];
}

void TQKHandedWrite::Start(CTQAccessDef* def, const std::vector<CTQSysIncrCol*>& columns) {
  m_watermarks = WatermarksOf(columns);
  m_writing = std::async(std::launch::async, [def] { return def->WriteHandedRows(); });
}

bool TQKHandedWrite::Done() const {
  // wait_for on an empty future is undefined, hence valid() first.
  return m_writing.valid() && m_writing.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

TQLong TQKHandedWrite::Finish() {
  if (!m_writing.valid()) return TQ_SUCCESS;
  // get() empties the future, so a second Finish returns TQ_SUCCESS.
  return m_writing.get();
}

void TQKHandedWrite::Wait() {
  if (m_writing.valid()) m_writing.wait();
  m_writing = {};
}
