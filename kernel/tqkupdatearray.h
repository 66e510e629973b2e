// The update arrays of a document pass: which documents' updates wait in
// the lookup definition's queue, the watermarks each was read above (so a
// row that fails when its array is written puts the watermarks back before
// itself, as a document updated alone would) and the keys they were looked
// up by. A later document with one of those keys must find the target as
// the earlier update left it, so the queue is written before it is looked up.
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
  // when it cannot.
  bool Begin(CTQAccessDef* lookup, unsigned capacity, std::vector<CTQSysIncrCol*> columns);
  void End();
  bool Active() const { return m_lookup != nullptr; }
  unsigned Capacity() const { return m_capacity; }
  unsigned Size() const { return m_queued.Size(); }

  // A document's update was queued: its number, the values its reading
  // raised (column to the value before), and the key now in the lookup
  // definition's search fields.
  void Queued(long number, const std::map<CTQSysIncrCol*, std::string>& before);
  long Number(unsigned row) const { return m_queued.numbers[row]; }
  // The watermarks as they stood before the queued row was read.
  void RestoreWatermarksOf(unsigned row) const;
  // Whether the key now in the search fields is that of a queued update.
  bool Pending() const;
  // The key now in the search fields, and putting one back into them (a
  // queued row's, for its key line; or the one kept before).
  std::string KeptKey() const;
  void PutKey(const std::string& kept) const;
  const std::string& KeptKeyOf(unsigned row) const { return m_kept[row]; }
  // Forgets the queued rows.
  void Clear();

 private:
  // The key's values as bytes (a NULL apart from every value), for comparing.
  std::string KeyValue() const;

  CTQAccessDef* m_lookup = nullptr;
  unsigned m_capacity = 0;
  std::vector<CTQSysIncrCol*> m_columns;
  TQKQueuedDocuments m_queued;
  std::vector<std::string> m_kept;    // per row, its search fields' buffers (KeptKey)
  std::set<std::string> m_pending;    // the rows' key values (KeyValue)
};
