// Rows sorted past the memory bound of a sort: a temporary file of the data
// directory ("$SQL_….srt", private to the statement and removed when the
// sort is dropped) holding sorted runs, merged back in order as the rows are
// read. A row is stored once, with its sort keys in a form that compares as
// bytes, so no change bookkeeping, view or per-row note is involved. The
// order is that of CompareSortKeys, each key ascending or descending, equal
// keys in the order the rows came (runs hold rows in arrival order and a tie
// between runs goes to the earlier run).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "notesodbc/engine/eval_value.h"

namespace tqnsql {

// The keys of a row as bytes whose memcmp order is the sort order: NULL
// first, then numbers by value (-0 = 0), then texts byte by byte; the bytes
// of a descending key are inverted. Each key delimits itself, so the
// encodings of several keys compare key by key.
void AppendSortKey(std::string& out, const EvalValue& value, bool descending);

class SortSpill {
 public:
  // Rows are kept in memory up to runBytes (at least one row) and then
  // written as one sorted run; the file is made in directory when the first
  // run is written, and Finish writes the rows still held as the last run,
  // so every row goes through the file. Reading merges at most kFanIn runs
  // at once; more are first merged into longer runs.
  static constexpr size_t kFanIn = 32;
  SortSpill(std::string directory, std::vector<bool> descending, size_t runBytes);
  ~SortSpill() { Drop(); }
  SortSpill(const SortSpill&) = delete;
  SortSpill& operator=(const SortSpill&) = delete;

  // Raises 61669 with the file's error when a run cannot be written.
  void Add(const std::vector<EvalValue>& keys, const std::string& row);
  // No more rows: the last run is written and the merge begins.
  void Finish();
  // The next row in order; false after the last.
  bool Next(std::string* row);
  // Closes and removes the file; the rows are forgotten.
  void Drop();
  const std::string& path() const { return path_; }
  size_t runs() const { return runs_.size(); }

 private:
  struct Held {
    std::string key, row;
  };
  struct Run {
    uint64_t begin = 0, end = 0;
  };
  // A run read back a chunk at a time, standing on its current record.
  struct Reader {
    Run run;
    uint64_t at = 0;          // file offset of the next unread byte
    std::string buffer;       // bytes read, from `used` on not yet taken
    size_t used = 0;
    std::string key, row;     // the current record
    size_t index = 0;         // the run's number: ties go to the earlier run
  };
  void WriteRun();
  void Append(const std::string& key, const std::string& row);
  void FlushWrites();
  void Open();
  bool Load(Reader& r);
  bool Before(const Reader& a, const Reader& b) const;
  void StartMerge(size_t first, size_t count);
  [[noreturn]] void Failure(const char* what);

  std::string directory_, path_;
  std::vector<bool> descending_;
  size_t runBytes_, heldBytes_ = 0, chunk_;
  std::vector<Held> held_;
  std::vector<Run> runs_;
  int fd_ = -1;
  uint64_t written_ = 0;   // bytes of the file, including those still in out_
  std::string out_;        // bytes written but not yet given to the file
  bool finished_ = false;
  std::vector<Reader> readers_;
  std::vector<size_t> heap_;  // readers standing on a record, earliest first
};

}  // namespace tqnsql
