// Sorting of the rows that GROUP BY and ORDER BY need in an order no access
// plan delivers. Rows are kept in memory up to a bound; past it they go, as
// sorted runs, into a temporary file of the statement (sort_spill.h), so
// memory stays bounded whatever the number of rows. A table with a name of
// its own (the copy of a view relation) is a form of the statement's scratch
// database instead, one note per row with its sort keys as items, read back
// through a temporary index view sorted on those keys. Every way gives the
// same order: NULL first, then numbers, then texts byte by byte, each key
// ascending or descending, equal keys in the order the rows came.
#pragma once
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "notesodbc/driver/notes/notes_access.h"
#include "notesodbc/engine/eval_value.h"
#include "notesodbc/engine/sort_spill.h"

namespace tqnsql {

struct IsamContext;

// The order of two sort-key values: NULL before every value, numbers before
// texts, numbers by value (-0 = 0), texts byte by byte. -1, 0 or 1.
int CompareSortKeys(const EvalValue& a, const EvalValue& b);

// The statement's scratch Notes database, made on first use and deleted
// (file and all) by Drop.
class ScratchDatabase {
 public:
  explicit ScratchDatabase(IsamContext& isam) : isam_(isam) {}
  ~ScratchDatabase() { Drop(); }
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;
  // The open database; raises "Notes API driver error" when it cannot be made.
  NotesDb Get();
  bool made() const { return db_ != 0; }
  const std::string& path() const { return path_; }
  void Drop();

 private:
  IsamContext& isam_;
  NotesDb db_ = 0;
  std::string path_;
};

// Points the context at the scratch database (documents and views) until
// it goes out of scope, and puts the connection's database back.
class UseScratch {
 public:
  UseScratch(IsamContext& isam, NotesDb scratch);
  ~UseScratch();
  UseScratch(const UseScratch&) = delete;
  UseScratch& operator=(const UseScratch&) = delete;

 private:
  IsamContext& isam_;
  NotesDb database_, viewDatabase_;
  ScanState* scan_;
};

class RowSorter {
 public:
  // descending: one flag per sort key. memoryBytes: the bytes of keys and
  // rows kept in memory before the rows move into the temporary file; 0
  // puts every row there. runBytes: the bytes of rows sorted in memory at a
  // time once they go to the file (0: memoryBytes, at least kMinRunBytes).
  static constexpr size_t kMinRunBytes = size_t(1) << 20;
  RowSorter(IsamContext& isam, ScratchDatabase& scratch, std::vector<bool> descending, size_t memoryBytes,
            size_t runBytes = 0);
  ~RowSorter() { Drop(); }
  RowSorter(const RowSorter&) = delete;
  RowSorter& operator=(const RowSorter&) = delete;

  // A table with a name of its own instead of a made one: its form, the
  // view that sorts it and further columns of the form (each row gives them
  // as extra items to Add). Such a table stays, to be read again from its
  // first row (Rewind), until the sorter is dropped. Before the first Add.
  void NameTable(std::string table, std::string view, std::vector<FieldInfo> columns);
  void Add(std::vector<EvalValue> keys, std::string row, std::vector<TempRowKey> extra = {});
  // Reads a table with a name of its own again from its first row.
  void Rewind();
  // No more rows: sorts them, or opens the temporary table through its view.
  void Finish();
  // The next row in order; false at the end, where the temporary table and
  // its view are deleted.
  bool Next(std::string* row);
  // Deletes the temporary table and its view, if made, and forgets the rows.
  void Drop();
  bool spilled() const { return !table_.empty() || spill_ != nullptr; }
  const std::string& table() const { return table_; }

 private:
  struct Held {
    std::vector<EvalValue> keys;
    std::string row;
    std::vector<TempRowKey> extra;
  };
  void Spill();
  void Write(const std::vector<EvalValue>& keys, const std::string& row, const std::vector<TempRowKey>& extra);
  void OpenScan();
  [[noreturn]] void Failure();

  IsamContext& isam_;
  ScratchDatabase& scratch_;
  std::vector<bool> descending_;
  size_t memoryBytes_, runBytes_, heldBytes_ = 0;
  std::unique_ptr<SortSpill> spill_;  // the rows past the bound (unnamed tables)
  std::deque<Held> held_;
  bool finished_ = false;
  std::string table_, view_;
  // NameTable's names and columns; named: the table stays until dropped.
  std::string namedTable_, namedView_;
  std::vector<FieldInfo> namedColumns_;
  bool named_ = false;
  std::vector<TempRowKey> keyItems_;
  TempRowBatch pending_;  // rows written but not yet saved
  // Rows read from the table but not yet given, and how many are read at once.
  static constexpr size_t kReadAhead = 256;
  std::deque<std::string> ahead_;
  ScanState scan_;
  bool scanOpen_ = false, ended_ = false;
};

}  // namespace tqnsql
