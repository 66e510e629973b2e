// The executor's calls into the Notes access layer that need the layer's
// document records: reading the columns of the note a scan stands on. Kept
// apart because the layer's row description and the evaluator's row source
// share a name.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "notesodbc/engine/field_info.h"

namespace tqnsql {

struct IsamContext;
struct ScanState;

// How a relation's notes reach the executor.
enum class RowRead {
  Search,      // a formula search over the relation's form: every id is of the form
  IndexView,   // a Notes view serving a form as index: the note's form is checked
  OwnView,     // a view read through itself: columns from the entry's summary
  Universal,   // every document, whatever its form
};

// Fills the columns of note id from the scan's current entry or the note;
// with searchSummaries, a formula search's documents come from the summaries
// the search kept (the caller knows that nothing changed since the search).
// 0 read; 100 the note is no row of the relation (skipped); -1 failure
// recorded in the context.
int ReadScanRow(IsamContext& ctx, const ScanState& scan, RowRead how, const std::string& relation, uint32_t id,
                const std::vector<FieldInfo*>& columns, bool searchSummaries = false);

struct OpenedNotes;  // notesodbc/driver/notes/documents.h

// Notes of rows read by id, opened together ahead of the rows: one read of
// the database for many rows instead of one each.
class NotesAhead {
 public:
  NotesAhead();
  ~NotesAhead();
  NotesAhead(const NotesAhead&) = delete;
  NotesAhead& operator=(const NotesAhead&) = delete;
  // Opens the notes of ids, forgetting any still held: 0, or -1 with the
  // error in the context and nothing held (the rows are then read alone).
  int Open(IsamContext& ctx, const std::vector<uint32_t>& ids);
  void Clear();
  bool empty() const;
  // Fills the columns of note id of the relation from the note opened for
  // it, as ReadScanRow does through an index view; false (nothing done)
  // when it was not opened here, else true with ReadScanRow's result in *rc.
  bool Read(IsamContext& ctx, const std::string& relation, uint32_t id, const std::vector<FieldInfo*>& columns,
            int* rc);

 private:
  std::unique_ptr<OpenedNotes> notes_;
};

// True when the view's selection is every document of the form and nothing
// else (SELECT Form = "form"), so reading the form through it loses no row.
bool ViewSelectsWholeForm(IsamContext& ctx, const std::string& view, const std::string& form);

}  // namespace tqnsql
