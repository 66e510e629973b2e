// The update arrays of a document pass: which documents' updates wait in
// the lookup definition's queue, the watermarks each was read above (so a
// row that fails when its array is written puts the watermarks back before
// itself, as a document updated alone would) and the keys they were looked
// up by. A later document with one of those keys must find the target as
// the earlier update left it, so the queue is written before it is looked up.
// One array can be written on a connection and thread of their own (the
// handed array) while the pass looks up and queues the next; it comes back
// to the pass, which counts it or writes its rows alone, before the next is
// handed off.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/ctqutils/tqtypes.h"
#include "kernel/tqkqueueddocs.h"

class CTQAccessDef;
class CTQSysIncrCol;

class TQKUpdateArray {
 public:
  // Starts queueing the cursor updates of the lookup definition; false
  // when it cannot. background: arrays may be written while the next
  // documents are looked up.
  bool Begin(CTQAccessDef* lookup, unsigned capacity, std::vector<CTQSysIncrCol*> columns, bool background = false);
  // Waits for an array still being written, then stops queueing.
  void End();
  bool Active() const { return m_lookup != nullptr; }
  bool Background() const { return m_background; }
  unsigned Capacity() const { return m_capacity; }
  // Rows queued (handed false) or of the handed array (handed true).
  unsigned Size(bool handed = false) const { return Rows(handed).docs.Size(); }

  // A document's update was queued: its number, the values its reading
  // raised (column to the value before), and the key now in the lookup
  // definition's search fields.
  void Queued(long number, const std::map<CTQSysIncrCol*, std::string>& before);
  long Number(unsigned row, bool handed = false) const { return Rows(handed).docs.numbers[row]; }
  // The watermarks as they stood before the queued row was read.
  void RestoreWatermarksOf(unsigned row, bool handed = false) const;
  // Whether the key now in the search fields is that of a queued update or
  // of one of the handed array.
  bool Pending() const;
  bool PendingHanded() const;
  // The key now in the search fields, and putting one back into them (a
  // queued row's, for its key line; or the one kept before).
  std::string KeptKey() const;
  void PutKey(const std::string& kept) const;
  const std::string& KeptKeyOf(unsigned row, bool handed = false) const { return Rows(handed).kept[row]; }
  // Forgets the queued rows, or the handed array's.
  void Clear(bool handed = false);

  // The queued rows become the handed array and are written on a thread
  // of their own; the watermarks as they stand now (past the array's last
  // document) are kept with it. False when no array can be handed off.
  bool StartWrite();
  bool Writing() const { return m_write.Writing(); }
  // Waits for the handed array's write; its status (TQ_SUCCESS: every row
  // is committed).
  TQLong FinishWrite() { return m_write.Finish(); }
  // Runs save with the watermarks set to those kept with the handed array,
  // then puts the present ones back.
  template <class Save>
  void WithHandedWatermarks(Save save) const {
    m_write.WithWatermarks(m_columns, save);
  }

 private:
  struct QueuedRows {
    TQKQueuedDocuments docs;
    std::vector<std::string> kept;    // per row, its search fields' buffers (KeptKey)
    std::set<std::string> pending;    // the rows' key values (KeyValue)
    void Clear() {
      docs.Clear();
      kept.clear();
      pending.clear();
    }
  };
  const QueuedRows& Rows(bool handed) const { return handed ? m_handed : m_queued; }
  // The key's values as bytes (a NULL apart from every value), for comparing.
  std::string KeyValue() const;

  CTQAccessDef* m_lookup = nullptr;
  unsigned m_capacity = 0;
  bool m_background = false;
  std::vector<CTQSysIncrCol*> m_columns;
  QueuedRows m_queued;
  QueuedRows m_handed;
  TQKHandedWrite m_write;  // last: waited for before the rest goes
};
