// Design lookup and view collections: finding design notes and views, opening a
// view's collection, reading its entries and finding them by key or name.
#pragma once
#include "platform/notes/notesdefs.h"

namespace tqnotes {

// ---- design lookup and view collections
STATUS NIFFindDesignNote(DBHANDLE db, const char* name, WORD noteClass, NOTEID* id);
STATUS NIFFindView(DBHANDLE db, const char* name, NOTEID* id);
struct COLLECTIONPOSITION { WORD Level; BYTE MinLevel, MaxLevel; DWORD Tumbler[32]; };
STATUS NIFOpenCollection(DBHANDLE viewDb, DBHANDLE dataDb, NOTEID view, WORD flags, DHANDLE unread,
                         HCOLLECTION* coll, NOTEHANDLE* viewNote, UNID* viewUnid, DHANDLE* collapsed,
                         DHANDLE* selected);
STATUS NIFReadEntries(HCOLLECTION coll, COLLECTIONPOSITION* pos, WORD skipNav, DWORD skipCount, WORD returnNav,
                      DWORD returnCount, DWORD readMask, DHANDLE* buffer, WORD* bufLen, DWORD* skipped,
                      DWORD* returned, WORD* signal);
STATUS NIFFindByKey(HCOLLECTION coll, const void* keys, WORD flags, COLLECTIONPOSITION* pos, DWORD* matches);
STATUS NIFFindByName(HCOLLECTION coll, const char* name, WORD flags, COLLECTIONPOSITION* pos, DWORD* matches);
STATUS NIFGetCollectionEntryCount(HCOLLECTION coll, DWORD* count);
STATUS NIFCloseCollection(HCOLLECTION coll);

}  // namespace tqnotes
