// The insert arrays of a document pass: which documents wait in the insert
// definition's queue and the watermarks each of them was read above, so a
// row that fails when the array is written puts the watermarks back before
// itself, as a document written alone would. One array can be written on a
// thread of its own (the handed array) while the pass reads and queues the
// next one; it comes back to the pass, which counts it or writes its rows
// alone, before the next is handed off.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "foundation/ctqutils/tqtypes.h"
#include "kernel/tqkqueueddocs.h"

class CTQAccessDef;
class CTQSysIncrCol;

class TQKInsertArray {
 public:
  static constexpr unsigned kDefaultCapacity = 1000;

  // Starts queueing on the insert definition; false when it cannot.
  // background: arrays may be written while the next is queued.
  bool Begin(CTQAccessDef* insert, unsigned capacity, std::vector<CTQSysIncrCol*> columns, bool background = false);
  // Waits for an array still being written, then stops queueing.
  void End();
  bool Active() const { return m_insert != nullptr; }
  bool Background() const { return m_background; }
  unsigned Capacity() const { return m_capacity; }
  // Rows queued (handed false) or of the handed array (handed true).
  unsigned Size(bool handed = false) const { return Rows(handed).Size(); }

  // A document was queued: its number and the values its reading raised
  // (column to the value before).
  void Queued(long number, const std::map<CTQSysIncrCol*, std::string>& before);
  long Number(unsigned row, bool handed = false) const { return Rows(handed).numbers[row]; }
  // The watermarks as they stood before the queued row was read.
  void RestoreWatermarksOf(unsigned row, bool handed = false) const;
  // Forgets the queued rows, or the handed array's.
  void Clear(bool handed = false);

  // The queued rows become the handed array and are written on a thread
  // of their own; the watermarks as they stand now (past the array's last
  // document) are kept with it. False when no array can be handed off.
  bool StartWrite();
  bool Writing() const { return m_write.Writing(); }
  // Whether the handed array's write has finished (without waiting).
  bool WriteDone() const { return m_write.Done(); }
  // Waits for the handed array's write; its status (TQ_SUCCESS: every row
  // is committed and the definition has forgotten them).
  TQLong FinishWrite() { return m_write.Finish(); }
  // Runs save with the watermarks set to those kept with the handed array,
  // then puts the present ones back.
  template <class Save>
  void WithHandedWatermarks(Save save) const {
    m_write.WithWatermarks(m_columns, save);
  }

 private:
  const TQKQueuedDocuments& Rows(bool handed) const { return handed ? m_handed : m_queued; }

  CTQAccessDef* m_insert = nullptr;
  unsigned m_capacity = 0;
  bool m_background = false;
  std::vector<CTQSysIncrCol*> m_columns;
  TQKQueuedDocuments m_queued;
  TQKQueuedDocuments m_handed;
  TQKHandedWrite m_write;  // last: waited for before the rest goes
};
