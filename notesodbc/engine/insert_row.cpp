// One row written to a Notes document (InsertRow, UpdateRow and DeleteRow,
// execute_insert.h): the document layer's answer becomes the statement's row
// count or its error.
#include "notesodbc/driver/notes/documents.h"
#include "notesodbc/driver/notes/notes_access.h"

#include "notesodbc/driver/driver.h"
#include "notesodbc/engine/execute_insert.h"

namespace tqnsql {

namespace {
constexpr unsigned kMsgNotesError = 61669;      // "Notes API driver error: %s"
constexpr unsigned kMsgNoNonNullItems = 61672;  // "Record has no non-NULL items"
constexpr const char* kNoNonNullItems = "Record has no non-NULL items";
void ClearWriteError(StmtRecord* s) {
  s->isam.errorText.clear();
  s->isam.errorPresent = s->isam.errorFlagged = false;
}

// A refused row (all NULL, failed validation, a form error) or a failed write
// changes nothing and is not counted: the statement fails with the reason.
int WriteFailed(StmtRecord* s, int r) {
  if (r == 1 && s->isam.errorText == kNoNonNullItems) PostTo(s->errors, 1, kMsgNoNonNullItems);
  else PostTo(s->errors, 1, kMsgNotesError, s->isam.errorText);
  return -1;
}

}  // namespace

int UpdateRow(StmtRecord* s, uint32_t noteId, std::vector<FieldInfo>& fields) {
  FieldList list;
  for (FieldInfo& f : fields) list.push_back(&f);
  ClearWriteError(s);
  int r = IsamUpdateNote(*s, s->isam, noteId, list);
  if (r != 0) return WriteFailed(s, r);
  ++s->rowsProduced;
  return 0;
}

int UpdateRow(StmtRecord* s, uint32_t noteId, std::vector<FieldInfo>& fields, PendingSaves& pending) {
  FieldList list;
  for (FieldInfo& f : fields) list.push_back(&f);
  ClearWriteError(s);
  size_t held = pending.notes.size();
  int r = IsamUpdateNote(*s, s->isam, noteId, list, &pending);
  if (r != 0) return WriteFailed(s, r);
  if (pending.notes.size() == held) ++s->rowsProduced;  // saved at once after all
  return 0;
}

int SaveUpdatedRows(StmtRecord* s, PendingSaves& pending) {
  size_t n = pending.notes.size();
  ClearWriteError(s);
  if (int r = IsamSaveNotes(s->isam, pending)) return WriteFailed(s, r);
  s->rowsProduced += n;
  return 0;
}

int DeleteRow(StmtRecord* s, uint32_t noteId) {
  ClearWriteError(s);
  int r = IsamDeleteNote(s->isam, noteId);
  if (r != 0) return WriteFailed(s, r);
  ++s->rowsProduced;
  return 0;
}

int DeleteRows(StmtRecord* s, const std::vector<uint32_t>& noteIds) {
  ClearWriteError(s);
  int r = IsamDeleteNotes(s->isam, noteIds);
  if (r != 0) return WriteFailed(s, r);
  s->rowsProduced += noteIds.size();
  return 0;
}

int InsertRow(StmtRecord* s, const std::string& table, std::vector<FieldInfo>& fields) {
  FieldList list;
  for (FieldInfo& f : fields) list.push_back(&f);
  s->lastInsertTable = table;
  ClearWriteError(s);
  tqnotes::NOTEID id = 0;
  int r = IsamInsertNote(*s, s->isam, table, list, &id);
  if (r == 0) {
    s->lastInsertNoteId = id;
    ++s->rowsProduced;
    return 0;
  }
  return WriteFailed(s, r);
}

}  // namespace tqnsql
