// Reading the columns of a scan's current note through the Notes access
// layer's document functions (execute_notes.h).
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "notesodbc/driver/notes/documents.h"

#include "notesodbc/engine/execute_notes.h"

#include "notesodbc/driver/notes/notes_access.h"

#include <cctype>

namespace tqnsql {

int ReadScanRow(IsamContext& ctx, const ScanState& scan, RowRead how, const std::string& relation, uint32_t id,
                const std::vector<FieldInfo*>& columns, bool searchSummaries) {
  RowSource source;
  source.descending = scan.descending;
  source.responseLevel = scan.responseLevel;
  FieldList fields(columns.begin(), columns.end());
  switch (how) {
    case RowRead::Search:
      // The kept summary is looked up only when the caller vouches for it: Advance passes
      // summariesCurrent, which CheckSearchSummaries turns off once the change mark moves.
      if (searchSummaries) source.searchSummary = IsamSearchSummary(scan, id);
      return IsamGetRowValues(ctx, source, relation, id, fields);
    case RowRead::IndexView:
      return IsamGetNoteValues(ctx, source, relation, id, fields);
    case RowRead::Universal:
      // The universal relation has no form to hold the note to, so the relation name goes in
      // empty.
      return IsamGetNoteValues(ctx, source, std::string(), id, fields);
    case RowRead::OwnView: {
      source.levelled = scan.levelled;
      const ViewEntry* entry = IsamCurrentEntry(scan);
      // The pointer borrows the entry's own buffer, so it is good only while the scan stays on
      // this entry.
      if (entry && !entry->summary.empty()) source.summary = entry->summary.data();
      return IsamGetRowValues(ctx, source, relation, id, fields);
    }
  }
  // Reached only if how holds a value outside the enumeration, since each case above returns.
  return -1;
}

NotesAhead::NotesAhead() : notes_(std::make_unique<OpenedNotes>()) {}
// Defined here, where OpenedNotes is a complete type; the header only declares it, and unique_ptr
// could not delete it there.
NotesAhead::~NotesAhead() = default;

int NotesAhead::Open(IsamContext& ctx, const std::vector<uint32_t>& ids) {
  return IsamOpenNotesTogether(ctx, ids, notes_.get());
}

void NotesAhead::Clear() { notes_->Clear(); }

bool NotesAhead::empty() const { return notes_->notes.empty(); }

bool NotesAhead::Read(IsamContext& ctx, const std::string& relation, uint32_t id,
                      const std::vector<FieldInfo*>& columns, int* rc) {
  uint32_t note = notes_->Take(id);
  // Zero means no opened note for this id; *rc stays untouched and Advance falls back to
  // ReadScanRow.
  if (!note) return false;
  RowSource source;
  FieldList fields(columns.begin(), columns.end());
  *rc = IsamGetOpenedNoteValues(ctx, source, relation, id, note, fields);
  return true;
}

bool ViewSelectsWholeForm(IsamContext& ctx, const std::string& view, const std::string& form) {
  RowSource source;
  std::string formula;
  if (!IsamViewFormula(ctx, source, view, &formula)) {
    // An unreadable formula counts as a partial view, not a failure. The error is wiped so that it
    // cannot surface with a later call, and OpenLevel then searches the form instead.
    ctx.errorText.clear();
    ctx.errorPresent = ctx.errorFlagged = false;
    ctx.errorCode = 0;
    return false;
  }
  return SelectionIsWholeForm(formula, form);
}

}  // namespace tqnsql
