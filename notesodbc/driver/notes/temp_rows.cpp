// Rows of the executor's temporary tables in the scratch database: each row
// is one note of the table's form with its sort keys as summary items (a
// number, a text, or no item for NULL, so a view orders them) and the row's
// own bytes in one further item that only the executor reads back.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/notesapi.h"

#include <cstring>

#include "notesodbc/driver/notes/notes_access.h"

namespace tqnsql {

using namespace tqnotes;

namespace {

int Fail(IsamContext& ctx, STATUS s) {
  IsamNotesError(ctx, s);
  ctx.errorFlagged = true;
  return -1;
}

// Closes a note that was not stored, which discards it.
struct NoteGuard {
  NOTEHANDLE h = 0;
  ~NoteGuard() {
    if (h) NSFNoteClose(h);
  }
};

constexpr WORD kPayloadType = TYPE_COMPOSITE;

}  // namespace

int IsamWriteTempRow(IsamContext& ctx, const std::string& form, const std::vector<TempRowKey>& keys,
                     const std::string& payload) {
  if (!ctx.database) {
    IsamDriverError(ctx, 61671);
    return -1;
  }
  NoteGuard note;
  if (STATUS s = NSFNoteCreate(ctx.database, &note.h)) return Fail(ctx, s);
  if (STATUS s = NSFItemAppend(note.h, ITEM_SUMMARY, "Form", 4, TYPE_TEXT, form.data(), DWORD(form.size())))
    return Fail(ctx, s);
  for (const TempRowKey& k : keys) {
    if (k.value.null) continue;
    STATUS s;
    if (k.number) {
      NUMBER d = k.value.number == 0 ? 0.0 : k.value.number;
      s = NSFItemAppend(note.h, ITEM_SUMMARY, k.name.data(), WORD(k.name.size()), TYPE_NUMBER, &d, sizeof d);
    } else {
      s = NSFItemAppend(note.h, ITEM_SUMMARY, k.name.data(), WORD(k.name.size()), TYPE_TEXT, k.value.text.data(),
                        DWORD(k.value.text.size()));
    }
    if (s) return Fail(ctx, s);
  }
  if (STATUS s = NSFItemAppend(note.h, 0, kTempRowPayload, WORD(std::strlen(kTempRowPayload)), kPayloadType,
                               payload.data(), DWORD(payload.size())))
    return Fail(ctx, s);
  if (STATUS s = NSFNoteUpdate(note.h, 0)) return Fail(ctx, s);
  STATUS s = NSFNoteClose(note.h);
  note.h = 0;
  if (s) return Fail(ctx, s);
  return 0;
}

int IsamReadTempRow(IsamContext& ctx, uint32_t id, std::string* payload) {
  if (!ctx.database) {
    IsamDriverError(ctx, 61671);
    return -1;
  }
  NoteGuard note;
  if (STATUS s = NSFNoteOpen(ctx.database, id, 0, &note.h)) return Fail(ctx, s);
  BLOCKID value{};
  WORD type = 0;
  DWORD length = 0;
  if (STATUS s = NSFItemInfo(note.h, kTempRowPayload, WORD(std::strlen(kTempRowPayload)), nullptr, &type, &value,
                             &length))
    return Fail(ctx, s);
  // The value block starts with the item's type word.
  const char* bytes = static_cast<const char*>(OSLockBlock(value));
  if (type != kPayloadType || length < 2 || !bytes) {
    IsamNotesError(ctx, ERR_INVALID_ARG);
    ctx.errorFlagged = true;
    return -1;
  }
  payload->assign(bytes + 2, length - 2);
  OSUnlockBlock(value);
  return 0;
}

}  // namespace tqnsql
