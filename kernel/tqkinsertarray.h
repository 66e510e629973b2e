// The insert arrays of a document pass: which documents wait in the insert
// definition's queue and the watermarks each of them was read above, so a
// row that fails when the array is written puts the watermarks back before
// itself, as a document written alone would.
#pragma once
#include <map>
#include <string>
#include <vector>

class CTQAccessDef;
class CTQSysIncrCol;

class TQKInsertArray {
 public:
  static constexpr unsigned kDefaultCapacity = 1000;

  // Starts queueing on the insert definition; false when it cannot.
  bool Begin(CTQAccessDef* insert, unsigned capacity, std::vector<CTQSysIncrCol*> columns);
  void End();
  bool Active() const { return m_insert != nullptr; }
  unsigned Capacity() const { return m_capacity; }
  unsigned Size() const { return static_cast<unsigned>(m_numbers.size()); }

  // A document was queued: its number and the values its reading raised
  // (column to the value before).
  void Queued(long number, const std::map<CTQSysIncrCol*, std::string>& before);
  long Number(unsigned row) const { return m_numbers[row]; }
  // The watermarks as they stood before the queued row was read.
  void RestoreWatermarksOf(unsigned row) const;
  void Clear();

 private:
  CTQAccessDef* m_insert = nullptr;
  unsigned m_capacity = 0;
  std::vector<CTQSysIncrCol*> m_columns;
  std::vector<long> m_numbers;
  std::vector<std::string> m_before;  // Size() rows of m_columns.size() values
};
