// The numbers and earlier watermarks of the documents an array holds.
#include "kernel/tqkqueueddocs.h"

#include "catalog/tqsysincrcol.h"

void TQKQueuedDocuments::Add(long number, const std::map<CTQSysIncrCol*, std::string>& raised,
                             const std::vector<CTQSysIncrCol*>& columns) {
  numbers.push_back(number);
  for (CTQSysIncrCol* c : columns) {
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
  for (std::size_t k = 0; k < columns.size(); ++k) columns[k]->LastColVal = before[row * columns.size() + k];
}
