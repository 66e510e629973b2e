// Reading the columns of a scan's current note through the Notes access
// layer's document functions (execute_notes.h).
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "notesodbc/driver/notes/documents.h"

#include "notesodbc/engine/execute_notes.h"

#include "notesodbc/driver/notes/notes_access.h"

namespace tqnsql {

int ReadScanRow(IsamContext& ctx, const ScanState& scan, RowRead how, const std::string& relation, uint32_t id,
                const std::vector<FieldInfo*>& columns) {
  RowSource source;
  source.descending = scan.descending;
  source.responseLevel = scan.responseLevel;
  FieldList fields(columns.begin(), columns.end());
  switch (how) {
    case RowRead::Search:
      return IsamGetRowValues(ctx, source, relation, id, fields);
    case RowRead::IndexView:
      return IsamGetNoteValues(ctx, source, relation, id, fields);
    case RowRead::Universal:
      return IsamGetNoteValues(ctx, source, std::string(), id, fields);
    case RowRead::OwnView: {
      source.levelled = scan.levelled;
      const ViewEntry* entry = IsamCurrentEntry(scan);
      if (entry && !entry->summary.empty()) source.summary = entry->summary.data();
      return IsamGetRowValues(ctx, source, relation, id, fields);
    }
  }
  return -1;
}

}  // namespace tqnsql
