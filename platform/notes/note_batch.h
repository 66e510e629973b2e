// Saving many new documents of one database in one write transaction, and
// opening many notes in one read transaction. A caller that writes rows
// nobody reads until it has written them all, then reads them all back (the
// scratch database a statement sorts through), pays one commit for the lot
// instead of one per document, and one read lock for many notes. Kept apart
// from NSFNoteUpdate and NSFNoteOpen, which stay the way to save or open one.
#pragma once
#include "platform/notes/notesdefs.h"

namespace tqnotes {

// Saves count notes made by NSFNoteCreate on one database handle, none saved
// before, all document class: all of them or none. On success each note has
// its id, as after NSFNoteUpdate; on failure none changes and the status of
// the first failing step is returned. Injected failures answer to
// "NSFNoteUpdateBatch".
STATUS NSFNoteUpdateBatch(const NOTEHANDLE* notes, DWORD count);

// Saves count open documents of one database, new ones and saved ones,
// in one write transaction, each as NSFNoteUpdate would (the same access
// rules): all of them or none. Injected failures answer to
// "NSFNoteUpdateMany".
STATUS NSFNoteUpdateMany(const NOTEHANDLE* notes, DWORD count);

// Deletes count notes of one database in one write transaction, each as
// NSFNoteDelete would: all of them or none, the status of the first note
// that could not be deleted returned. Injected failures answer to
// "NSFNoteDeleteBatch".
STATUS NSFNoteDeleteBatch(DBHANDLE db, const NOTEID* ids, DWORD count);

// Opens count notes of the database as NSFNoteOpen would, each seeing the
// database at one moment: out[i] is the handle of ids[i]. All or none: on
// failure nothing is left open and the status of the first note that could
// not be opened is returned. Injected failures answer to "NSFNoteOpenBatch".
STATUS NSFNoteOpenBatch(DBHANDLE db, const NOTEID* ids, DWORD count, NOTEHANDLE* out);

// Lets the notes the handle opens one after another (NSFNoteOpen,
// NSFNoteOpenBatch) share one read transaction until NSFDbReadsApart: a run
// of them pays one read lock of the file instead of one or two each, and
// sees the database at one moment. Anything else the handle does with its
// file (a search, a view read from the file, a save, a count written) ends
// the shared transaction first and runs as it would alone; the next note
// opened begins another. Other handles see no difference, and their changes
// are seen again from the next transaction on: callers end the sharing
// where changes must become visible (a driver at the end of each fetch
// call). A note's read is counted in the activity when its transaction
// ends. Memory databases (their handles share one cache) do not share
// reads. Injected failures answer to "NSFDbReadsTogether".
STATUS NSFDbReadsTogether(DBHANDLE db);
// Ends the sharing (and the shared transaction, if one is open).
STATUS NSFDbReadsApart(DBHANDLE db);

}  // namespace tqnotes

namespace tqnotes {

// For a database that only this handle uses and that nobody needs after a
// crash (a statement's scratch database): commits write its pages once,
// without a log that survives the process and without waiting for the disk.
// Rolling back still works. The handle keeps the file locked until it
// closes. ERR_DB_IO when another handle has it open.
STATUS NSFDbKeepPrivate(DBHANDLE db);

}  // namespace tqnotes

namespace tqnotes {

// Builds the number keys of an item name now (a new form's number fields,
// before documents hold them): every later save keeps them current, so the
// first number-range search after a load has nothing to catch up. The keys
// only narrow searches; ERR_DB_IO when the file cannot be written.
STATUS NSFDbKeepNumberKeys(DBHANDLE db, const char* itemName);
// The same for the equality keys (item = constant) of an item name.
STATUS NSFDbKeepItemKeys(DBHANDLE db, const char* itemName);

}  // namespace tqnotes
