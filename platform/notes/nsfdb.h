// Databases: paths, opening and creating, info, replica ids, copies, modified-note
// tables, space and activity figures, and the id tables they hand out.
#pragma once
#include "platform/notes/notesdefs.h"

namespace tqnotes {

// ---- databases
STATUS OSPathNetConstruct(const char* port, const char* server, const char* file, char* out);
STATUS OSPathNetParse(const char* path, char* port, char* server, char* file);
STATUS NSFDbOpen(const char* path, DBHANDLE* db);
// The layer's own open option: the file is only read (tools that show a
// database). Nothing is written to it and uses and reads are not counted; a
// note save through the handle gives ERR_NOACCESS, other changes fail.
constexpr WORD DBOPEN_READ_ONLY = 0x0400;
STATUS NSFDbOpenExtended(const char* path, WORD options, DHANDLE names, TIMEDATE* modified, DBHANDLE* db,
                         TIMEDATE* dataModified, TIMEDATE* nonDataModified);
STATUS NSFDbClose(DBHANDLE db);
STATUS NSFDbModeGet(DBHANDLE db, WORD* mode);
STATUS NSFDbCreate(const char* path, WORD dbClass, BOOL force);
STATUS NSFDbDelete(const char* path);
STATUS NSFDbInfoGet(DBHANDLE db, char* info);
STATUS NSFDbInfoSet(DBHANDLE db, const char* info);
void NSFDbInfoParse(const char* info, WORD what, char* out, WORD len);
void NSFDbInfoModify(char* info, WORD what, const char* value);
STATUS NSFDbGetBuildVersion(DBHANDLE db, WORD* version);
STATUS NSFDbReplicaInfoGet(DBHANDLE db, TIMEDATE* replicaId);
// The time of the database's last change (data and design alike): equal times mean no change since.
STATUS NSFDbModifiedTime(DBHANDLE db, TIMEDATE* dataModified, TIMEDATE* nonDataModified);
STATUS NSFDbLocateByReplicaID(DBHANDLE dir, const TIMEDATE* replicaId, char* path, WORD len);
STATUS NSFDbCopy(DBHANDLE src, DBHANDLE dst, TIMEDATE since, WORD classMask);
STATUS NSFDbGenerateOID(DBHANDLE db, ORIGINATORID* oid);
STATUS NSFDbGetNoteInfoByUNID(DBHANDLE db, const UNID* unid, NOTEID* id, ORIGINATORID* oid, TIMEDATE* modified,
                              WORD* noteClass);
STATUS NSFDbGetModifiedNoteTable(DBHANDLE db, WORD classMask, TIMEDATE since, TIMEDATE* until, DHANDLE* table);
STATUS NSFDbSpaceUsage(DBHANDLE db, DWORD* allocated, DWORD* freeBytes);
struct DBACTIVITY {
  TIMEDATE First, Last;
  DWORD Uses, Reads, Writes, PrevDayUses, PrevDayReads, PrevDayWrites, PrevWeekUses, PrevWeekReads, PrevWeekWrites,
      PrevMonthUses, PrevMonthReads, PrevMonthWrites;
};
STATUS NSFDbGetUserActivity(DBHANDLE db, DWORD flags, DBACTIVITY* activity, DHANDLE* users, WORD* count);
// The $Path of an open database (relative, '/' separated), as LMBCS.
STATUS NSFDbPathGet(DBHANDLE db, char* path, WORD len);

// ---- id tables
STATUS IDCreateTable(DWORD alignment, DHANDLE* table);
STATUS IDInsert(DHANDLE table, NOTEID id, BOOL* inserted);
STATUS IDDelete(DHANDLE table, NOTEID id, BOOL* deleted);
DWORD IDEntries(DHANDLE table);
BOOL IDScan(DHANDLE table, BOOL first, NOTEID* id);
STATUS IDDestroyTable(DHANDLE table);

}  // namespace tqnotes
