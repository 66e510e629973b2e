// Queued documents of a document pass's insert arrays.
#include "kernel/tqkinsertarray.h"

#include "catalog/tqsysincrcol.h"
#include "foundation/dilcore/tqaccessdef.h"

bool TQKInsertArray::Begin(CTQAccessDef* insert, unsigned capacity, std::vector<CTQSysIncrCol*> columns) {
  if (!insert || capacity < 2 || insert->BeginRowArray(capacity) != TQ_SUCCESS) return false;
  m_insert = insert;
  m_capacity = capacity;
  m_columns = std::move(columns);
  Clear();
  return true;
}

void TQKInsertArray::End() {
  if (m_insert) m_insert->EndRowArray();
  m_insert = nullptr;
  Clear();
}

void TQKInsertArray::Queued(long number, const std::map<CTQSysIncrCol*, std::string>& before) {
  m_numbers.push_back(number);
  for (CTQSysIncrCol* c : m_columns) {
    auto raised = before.find(c);
    m_before.push_back(raised != before.end() ? raised->second : c->LastColVal);
  }
}

void TQKInsertArray::RestoreWatermarksOf(unsigned row) const {
  for (std::size_t k = 0; k < m_columns.size(); ++k) m_columns[k]->LastColVal = m_before[row * m_columns.size() + k];
}

void TQKInsertArray::Clear() {
  m_numbers.clear();
  m_before.clear();
  if (m_insert) m_insert->ClearRowArray();
}
