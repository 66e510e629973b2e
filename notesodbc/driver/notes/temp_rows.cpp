// Rows of the executor's temporary tables in the scratch database: each row
// is one note of the table's form with its sort keys as summary items (a
// number, a text, or no item for NULL, so a view orders them) and the row's
// own bytes in one further item that only the executor reads back. Rows are
// saved in batches, one write transaction each.
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "platform/notes/notesapi.h"

#include <cstring>

#include "notesodbc/driver/notes/notes_access.h"
#include "platform/notes/note_batch.h"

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

TempRowBatch::~TempRowBatch() { Discard(); }

void TempRowBatch::Discard() {
  for (uint32_t h : notes) NSFNoteClose(h);
  notes.clear();
  bytes = 0;
}

int IsamWriteTempRow(IsamContext& ctx, const std::string& form, const std::vector<TempRowKey>& keys,
                     const std::string& payload, TempRowBatch& batch) {
  if (!ctx.database) {
    IsamDriverError(ctx, 61671);
    batch.Discard();
    return -1;
  }
  auto fail = [&](STATUS s) {
    batch.Discard();
    return Fail(ctx, s);
  };
  NoteGuard note;
  if (STATUS s = NSFNoteCreate(ctx.database, &note.h)) return fail(s);
  if (STATUS s = NSFItemAppend(note.h, ITEM_SUMMARY, "Form", 4, TYPE_TEXT, form.data(), DWORD(form.size())))
    return fail(s);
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
    if (s) return fail(s);
  }
  if (STATUS s = NSFItemAppend(note.h, 0, kTempRowPayload, WORD(std::strlen(kTempRowPayload)), kPayloadType,
                               payload.data(), DWORD(payload.size())))
    return fail(s);
  batch.notes.push_back(note.h);
  note.h = 0;
  batch.bytes += payload.size() + 64;
  for (const TempRowKey& k : keys) batch.bytes += k.name.size() + k.value.text.size() + 16;
  if (batch.notes.size() >= TempRowBatch::kTempRowBatch || batch.bytes >= TempRowBatch::kTempRowBatchBytes)
    return IsamFlushTempRows(ctx, batch);
  return 0;
}

int IsamFlushTempRows(IsamContext& ctx, TempRowBatch& batch) {
  if (batch.notes.empty()) return 0;
  STATUS s = NSFNoteUpdateBatch(batch.notes.data(), DWORD(batch.notes.size()));
  batch.Discard();
  if (s) return Fail(ctx, s);
  return 0;
}

namespace {

// The row bytes of an open note.
int PayloadOf(IsamContext& ctx, NOTEHANDLE h, std::string* payload) {
  BLOCKID value{};
  WORD type = 0;
  DWORD length = 0;
  if (STATUS s = NSFItemInfo(h, kTempRowPayload, WORD(std::strlen(kTempRowPayload)), nullptr, &type, &value, &length))
    return Fail(ctx, s);
  // The value block starts with the item's type word.
  const char* bytes = static_cast<const char*>(OSLockBlock(value));
  if (type != kPayloadType || length < 2 || !bytes) {
    if (bytes) OSUnlockBlock(value);
    IsamNotesError(ctx, ERR_INVALID_ARG);
    ctx.errorFlagged = true;
    return -1;
  }
  payload->assign(bytes + 2, length - 2);
  OSUnlockBlock(value);
  return 0;
}

}  // namespace

int IsamReadTempRow(IsamContext& ctx, uint32_t id, std::string* payload) {
  if (!ctx.database) {
    IsamDriverError(ctx, 61671);
    return -1;
  }
  NoteGuard note;
  if (STATUS s = NSFNoteOpen(ctx.database, id, 0, &note.h)) return Fail(ctx, s);
  return PayloadOf(ctx, note.h, payload);
}

int IsamReadTempRows(IsamContext& ctx, const std::vector<uint32_t>& ids, std::vector<std::string>* payloads) {
  payloads->clear();
  if (!ctx.database) {
    IsamDriverError(ctx, 61671);
    return -1;
  }
  std::vector<NOTEHANDLE> notes(ids.size(), 0);
  if (STATUS s = NSFNoteOpenBatch(ctx.database, ids.data(), DWORD(ids.size()), notes.data())) return Fail(ctx, s);
  int rc = 0;
  payloads->resize(ids.size());
  for (size_t i = 0; i < notes.size(); ++i) {
    if (rc == 0) rc = PayloadOf(ctx, notes[i], &(*payloads)[i]);
    NSFNoteClose(notes[i]);
  }
  if (rc != 0) payloads->clear();
  return rc;
}

}  // namespace tqnsql
