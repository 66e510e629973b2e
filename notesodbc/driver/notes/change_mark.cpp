// Points in a database's change sequence, so a caller that keeps what it read
// (a scan kept between executions of a statement) can tell whether any note,
// document or design, changed since.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/notesapi.h"

#include "notesodbc/driver/notes/notes_access.h"

namespace tqnsql {

using namespace tqnotes;

namespace {

// Changes after since: 1 some, 0 none, -1 failure; *until the point reached.
int ChangesAfter(IsamContext& ctx, const TIMEDATE& since, ChangeMark* until) {
  if (!ctx.database) {
    IsamDriverError(ctx, 61671);
    return -1;
  }
  TIMEDATE reached{};
  DHANDLE table = 0;
  if (STATUS s = NSFDbGetModifiedNoteTable(ctx.database, NOTE_CLASS_ALL, since, &reached, &table)) {
    IsamNotesError(ctx, s);
    return -1;
  }
  DWORD n = IDEntries(table);
  IDDestroyTable(table);
  until->innards[0] = reached.Innards[0];
  until->innards[1] = reached.Innards[1];
  until->set = true;
  return n > 0 ? 1 : 0;
}

}  // namespace

int IsamChangeMark(IsamContext& ctx, ChangeMark* mark) {
  // A point later than any change: nothing after it, and the call answers
  // where the sequence stands.
  TIMEDATE future{{0, 0x00FFFFFE}};
  return ChangesAfter(ctx, future, mark) < 0 ? -1 : 0;
}

int IsamChangedSince(IsamContext& ctx, const ChangeMark& mark, ChangeMark* now) {
  if (!mark.set) return IsamChangeMark(ctx, now) < 0 ? -1 : 1;
  TIMEDATE since{{mark.innards[0], mark.innards[1]}};
  return ChangesAfter(ctx, since, now);
}

}  // namespace tqnsql
