// Searches: the notes of a database a formula selects, or the databases of a
// directory, handed to a callback in ascending note id order.
#pragma once
#include "platform/notes/notesdefs.h"

namespace tqnotes {

// ---- searches
struct SEARCH_MATCH { NOTEID ID; ORIGINATORID OriginatorID; WORD NoteClass; BYTE SERetFlags; BYTE Reserved; };
using SEARCHPROC = STATUS (*)(void* ctx, const SEARCH_MATCH* match, const void* summary);
STATUS NSFSearch(DBHANDLE db, FORMULAHANDLE formula, const char* viewTitle, WORD flags, WORD classMask,
                 const TIMEDATE* since, SEARCHPROC proc, void* ctx, TIMEDATE* until);
// NSFSearch that stops reading once maxMatches notes matched (0: no limit):
// the first ones in note id order, so asking whether a formula selects any
// note costs the notes read up to the first match, not the database.
STATUS NSFSearchLimited(DBHANDLE db, FORMULAHANDLE formula, const char* viewTitle, WORD flags, WORD classMask,
                        const TIMEDATE* since, DWORD maxMatches, SEARCHPROC proc, void* ctx, TIMEDATE* until);
// This layer's own: the database keeps equality keys of the item (an LMBCS
// name) for every note from now on, built at once for the notes that hold
// it, so a search comparing it with a constant reads only the notes the keys
// name. Searches build them the first time they compare the item anyway; a
// caller that will look documents up by the item asks while there are few.
STATUS NSFDbKeyItem(DBHANDLE db, const char* itemName);
// From a compiled formula's top-level @Modified comparisons: the time at or
// before which no note's modification can make it true, so that a search or
// a view walk with it need read only the notes modified after *after (the
// since of NSFSearch). *bounded is FALSE when the formula gives no such time.
STATUS NSFFormulaModifiedBound(FORMULAHANDLE formula, TIMEDATE* after, BOOL* bounded);

}  // namespace tqnotes
