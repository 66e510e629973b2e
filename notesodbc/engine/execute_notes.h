// The executor's calls into the Notes access layer that need the layer's
// document records: reading the columns of the note a scan stands on. Kept
// apart because the layer's row description and the evaluator's row source
// share a name.
#pragma once
#include <cstdint>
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

// True when the view's selection is every document of the form and nothing
// else (SELECT Form = "form"), so reading the form through it loses no row.
bool ViewSelectsWholeForm(IsamContext& ctx, const std::string& view, const std::string& form);

}  // namespace tqnsql
