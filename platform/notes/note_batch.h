// Saving many new documents of one database in one write transaction. A
// caller that writes rows nobody reads until it has written them all (the
// scratch database a statement sorts through) pays one commit for the lot
// instead of one per document. Kept apart from NSFNoteUpdate, which stays the
// way to save one note, new or changed.
#pragma once
#include "platform/notes/notesdefs.h"

namespace tqnotes {

// Saves count notes made by NSFNoteCreate on one database handle, none saved
// before, all document class: all of them or none. On success each note has
// its id, as after NSFNoteUpdate; on failure none changes and the status of
// the first failing step is returned. Injected failures answer to
// "NSFNoteUpdateBatch".
STATUS NSFNoteUpdateBatch(const NOTEHANDLE* notes, DWORD count);

}  // namespace tqnotes
