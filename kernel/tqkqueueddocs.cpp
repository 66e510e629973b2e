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

void TQKQueuedDocuments::Restore(unsigned row, const std::vector<CTQSysIncrCol*>& columns) const {
  for (std::size_t k = 0; k < columns.size(); ++k) columns[k]->LastColVal = before[row * columns.size() + k];
}
