// Queued documents of a document pass's insert arrays, and the array
// written in the background while the next is queued.
#include "kernel/tqkinsertarray.h"

#include "catalog/tqsysincrcol.h"
#include "foundation/ctqutils/tqresult.h"
#include "foundation/dilcore/tqaccessdef.h"

bool TQKInsertArray::Begin(CTQAccessDef* insert, unsigned capacity, std::vector<CTQSysIncrCol*> columns,
                           bool background) {
  // Capacity 0 or 1 is refused before the definition is touched, and on any refusal the members
  // keep their earlier values.
  if (!insert || capacity < 2 || insert->BeginRowArray(capacity) != TQ_SUCCESS) return false;
  m_insert = insert;
  m_capacity = capacity;
  m_background = background;
  m_columns = std::move(columns);
  // Needs m_insert set above; without it Clear would empty only the lists here and not the
  // definition's rows.
  Clear(false);
  Clear(true);
  return true;
}

void TQKInsertArray::End() {
  // Must come first, since the background write works on the definition whose array mode ends
  // next.
  m_write.Wait();
  if (m_insert) m_insert->EndRowArray();
  m_insert = nullptr;
  m_queued = {};
  m_handed = {};
}

void TQKInsertArray::Queued(long number, const std::map<CTQSysIncrCol*, std::string>& before) {
  m_queued.Add(number, before, m_columns);
}

void TQKInsertArray::RestoreWatermarksOf(unsigned row, bool handed) const {
  Rows(handed).Restore(row, m_columns);
}

void TQKInsertArray::Clear(bool handed) {
  (handed ? m_handed : m_queued).Clear();
  if (!m_insert) return;
  if (handed) {
    m_insert->ClearHandedRows();
  } else {
    m_insert->ClearRowArray();
  }
}

bool TQKInsertArray::StartWrite() {
  // A finished write still blocks the next hand-off until Clear(true) empties m_handed.
  if (!m_insert || !m_background || m_write.Writing() || !m_handed.numbers.empty() || m_queued.numbers.empty())
    return false;
  if (m_insert->HandOffRowArray() != TQ_SUCCESS) return false;
  // Swapped only after the hand-off succeeds, so a refusal leaves the queue intact; with 1000
  // queued, Size(true) becomes 1000 and Size() 0.
  std::swap(m_queued, m_handed);
  m_queued.Clear();
  m_write.Start(m_insert, m_columns);
  return true;
}

