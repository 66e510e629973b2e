// The Notes layer's C-style status core: runtime, memory, text, times and
// numbers, names and access, databases, notes and items, rich-text records,
// attachments, id tables, formulas, searches and view collections. Every
// text it takes and returns is LMBCS (lmbcs.h translates); every function
// returns a STATUS unless it says otherwise.
#pragma once
#include "platform/notes/notesdefs.h"
// The areas, each in its own header.
#include "platform/notes/lmbcs.h"
#include "platform/notes/mail.h"
#include "platform/notes/names.h"
#include "platform/notes/nif.h"
#include "platform/notes/nsfdb.h"
#include "platform/notes/nsfformula.h"
#include "platform/notes/nsfnote.h"
#include "platform/notes/nsfsearch.h"
#include "platform/notes/ods.h"
#include "platform/notes/osintl.h"
#include "platform/notes/ostime.h"

namespace tqnotes {

// ---- runtime and threads
STATUS NotesInit();
STATUS NotesInitExtended(int argc, char** argv);
void NotesTerm();
STATUS NotesInitThread();
void NotesTermThread();

// ---- memory blocks
STATUS OSMemAlloc(WORD type, DWORD size, DHANDLE* h);
STATUS OSMemRealloc(DHANDLE h, DWORD size);
STATUS OSMemGetSize(DHANDLE h, DWORD* size);
STATUS OSMemFree(DHANDLE h);
void* OSLockObject(DHANDLE h);
BOOL OSUnlockObject(DHANDLE h);
void* OSLockBlock(BLOCKID b);
void OSUnlockBlock(BLOCKID b);

// ---- status texts, environment
WORD OSLoadString(DHANDLE module, STATUS s, char* buf, WORD len);
BOOL OSGetEnvironmentString(const char* name, char* buf, WORD len);
STATUS OSSetEnvironmentVariable(const char* name, const char* value);

}  // namespace tqnotes
