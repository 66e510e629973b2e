// The documents an array of a document pass holds, in the order they were
// queued: each one's number and the watermarks as they stood before it was
// read, so a row that fails when its array is written can put them back
// before itself, as a document written alone would.
#pragma once
#include <future>
#include <map>
#include <string>
#include <vector>

#include "foundation/ctqutils/tqtypes.h"

class CTQAccessDef;
class CTQSysIncrCol;

struct TQKQueuedDocuments {
  std::vector<long> numbers;
  std::vector<std::string> before;  // numbers.size() rows of one value per column

  unsigned Size() const { return static_cast<unsigned>(numbers.size()); }
  // A document was queued: its number and the values its reading raised
  // (column to the value before); the other columns' values as they stand.
  void Add(long number, const std::map<CTQSysIncrCol*, std::string>& raised,
           const std::vector<CTQSysIncrCol*>& columns);
  // Puts the columns' watermarks back to where they stood before the row's
  // document was read.
  void Restore(unsigned row, const std::vector<CTQSysIncrCol*>& columns) const;
  void Clear() {
    numbers.clear();
    before.clear();
  }
};

// The columns' watermarks as they stand, and putting such values back: an
// array written in the background keeps those past its last document for
// the checkpoint saved once it is committed.
std::vector<std::string> WatermarksOf(const std::vector<CTQSysIncrCol*>& columns);
void SetWatermarks(const std::vector<CTQSysIncrCol*>& columns, const std::vector<std::string>& values);
// Runs save with the columns' watermarks set to the values, then puts the
// present ones back.
template <class Save>
void WithWatermarks(const std::vector<CTQSysIncrCol*>& columns, const std::vector<std::string>& values, Save save) {
  std::vector<std::string> now = WatermarksOf(columns);
  SetWatermarks(columns, values);
  save();
  SetWatermarks(columns, now);
}

// The write of an array handed off, on a thread of its own: the
// definition's handed rows, and the watermarks as they stood past the
// array's last document, for the checkpoint saved once it is committed.
// The write may not outlive the definition it writes through, so the
// write is waited for before it goes.
class TQKHandedWrite {
 public:
  TQKHandedWrite() = default;
  TQKHandedWrite(const TQKHandedWrite&) = delete;
  TQKHandedWrite& operator=(const TQKHandedWrite&) = delete;
  ~TQKHandedWrite() { Wait(); }

  // Writes the definition's handed rows; keeps the columns' watermarks.
  void Start(CTQAccessDef* def, const std::vector<CTQSysIncrCol*>& columns);
  bool Writing() const { return m_writing.valid(); }
  // Whether the write has finished (without waiting).
  bool Done() const;
  // Waits for the write; its status.
  TQLong Finish();
  // Waits for a write still running and forgets it.
  void Wait();
  // Runs save with the watermarks kept at the start, then puts the present ones back.
  template <class Save>
  void WithWatermarks(const std::vector<CTQSysIncrCol*>& columns, Save save) const {
    ::WithWatermarks(columns, m_watermarks, save);
  }

 private:
  std::future<TQLong> m_writing;
  std::vector<std::string> m_watermarks;
};
