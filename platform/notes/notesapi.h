// The Notes layer's C-style status core: runtime, memory, text, times and
// numbers, names and access, databases, notes and items, rich-text records,
// attachments, id tables, formulas, searches and view collections. Every
// text it takes and returns is LMBCS (lmbcs.h translates); every function
// returns a STATUS unless it says otherwise.
#pragma once
#include "platform/notes/notesdefs.h"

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

// ---- texts, environment, international settings, clock
WORD OSLoadString(DHANDLE module, STATUS s, char* buf, WORD len);
WORD OSTranslate(WORD mode, const char* in, WORD inLen, char* out, WORD outLen);
enum : WORD { OS_TRANSLATE_NATIVE_TO_LMBCS = 0, OS_TRANSLATE_LMBCS_TO_NATIVE = 1 };
BOOL OSGetEnvironmentString(const char* name, char* buf, WORD len);
STATUS OSSetEnvironmentVariable(const char* name, const char* value);
void OSCurrentTIMEDATE(TIMEDATE* t);

struct INTLFORMAT { BYTE bytes[139]; };
enum : WORD {
  CURRENCY_SUFFIX = 1, CURRENCY_SPACE = 2, NUMBER_LEADING_ZERO = 4, CLOCK_24_HOUR = 8, DAYLIGHT_SAVINGS = 0x10,
  DATE_MDY = 0x20, DATE_DMY = 0x40, DATE_YMD = 0x80, DATE_4DIGIT_YEAR = 0x100,
};
enum : size_t { INTL_FLAGS = 0, INTL_ZONE = 4, INTL_AM = 8, INTL_PM = 13, INTL_THOUSAND = 23, INTL_DECIMAL = 28,
                INTL_DATESEP = 33, INTL_TIMESEP = 38 };
void OSGetIntlSettings(void* intl, WORD size);

// ---- times and numbers
struct TFMT { BYTE Date, Time, Zone, Structure; };
struct NFMT { BYTE Digits, Format, Attributes, Unused; };
enum : WORD { TIMEDATE_MINIMUM = 0, TIMEDATE_MAXIMUM = 1, TIMEDATE_WILDCARD = 2 };
void TimeConstant(WORD which, TIMEDATE* t);
STATUS ConvertTIMEDATEToText(const void* intl, const TFMT* fmt, const TIMEDATE* t, char* buf, WORD max, WORD* len);
STATUS ConvertTextToTIMEDATE(const void* intl, const TFMT* fmt, char** text, WORD len, TIMEDATE* t);
STATUS TimeDateAdjust(TIMEDATE* t, int sec, int min, int hour, int day, int month, int year);
LONG TimeDateDifference(const TIMEDATE* a, const TIMEDATE* b);
double TimeDateDifferenceFloat(const TIMEDATE* a, const TIMEDATE* b);
int TimeDateCompare(const TIMEDATE* a, const TIMEDATE* b);
BOOL TimeDateEqual(const TIMEDATE* a, const TIMEDATE* b);
STATUS ConvertFLOATToText(const void* intl, const NFMT* fmt, const NUMBER* n, char* buf, WORD max, WORD* len);
STATUS ConvertTextToFLOAT(const void* intl, const NFMT* fmt, char** text, WORD len, NUMBER* n);

// ---- names, access control
STATUS SECKFMGetUserName(char* buf);
STATUS DNAbbreviate(DWORD flags, const char* tmpl, const char* name, char* out, WORD outLen, WORD* retLen);
STATUS DNCanonicalize(DWORD flags, const char* tmpl, const char* name, char* out, WORD outLen, WORD* retLen);
STATUS NSGetServerList(const char* port, DHANDLE* list);
STATUS NSFBuildNamesList(const char* user, DHANDLE* namesList);
STATUS NSFDbReadACL(DBHANDLE db, DHANDLE* acl);
STATUS ACLAddEntry(DHANDLE acl, const char* name, WORD level, const void* privileges, WORD flags);
STATUS ACLDeleteEntry(DHANDLE acl, const char* name);
STATUS NSFDbStoreACL(DBHANDLE db, DHANDLE acl, DWORD reserved, WORD method);
STATUS ACLLookupAccess(DHANDLE acl, const void* namesList, WORD* level, WORD* privileges, WORD* flags,
                       DHANDLE* privNames);
// Entry n (from 0) of an ACL copy; ERR_NOT_FOUND past the end.
STATUS ACLGetEntry(DHANDLE acl, WORD n, char* name, WORD nameLen, WORD* level, WORD* flags);

// The paths of the address books (local: NAMES; a server: its names.nsf), NUL-separated.
STATUS NAMEGetAddressBooks(const char* server, WORD options, WORD* count, char* buf, WORD len);
// Every value of item over the documents matching name: for ($ServerAccess) the Group documents
// whose Members hold the name, else the documents whose first sorted column equals it (case
// ignored). A text list without type word; no match is an empty list.
STATUS NAMELookupValues(const char* server, const char* view, const char* name, const char* item, DHANDLE* list);

// ---- databases
STATUS OSPathNetConstruct(const char* port, const char* server, const char* file, char* out);
STATUS OSPathNetParse(const char* path, char* port, char* server, char* file);
STATUS NSFDbOpen(const char* path, DBHANDLE* db);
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

// ---- notes
STATUS NSFNoteCreate(DBHANDLE db, NOTEHANDLE* note);
STATUS NSFNoteOpen(DBHANDLE db, NOTEID id, WORD flags, NOTEHANDLE* note);
STATUS NSFNoteClose(NOTEHANDLE note);
STATUS NSFNoteUpdate(NOTEHANDLE note, WORD flags);
STATUS NSFNoteDelete(DBHANDLE db, NOTEID id, WORD flags);
void NSFNoteGetInfo(NOTEHANDLE note, WORD member, void* value);
void NSFNoteSetInfo(NOTEHANDLE note, WORD member, const void* value);
BOOL NSFNoteIsSignedOrSealed(NOTEHANDLE note, BOOL* isSigned, BOOL* isSealed);
STATUS NSFNoteDecrypt(NOTEHANDLE note, WORD flags, void* key);

// ---- items
STATUS NSFItemInfo(NOTEHANDLE note, const char* name, WORD nameLen, BLOCKID* item, WORD* type, BLOCKID* value,
                   DWORD* valueLen);
STATUS NSFItemInfoNext(NOTEHANDLE note, BLOCKID prev, const char* name, WORD nameLen, BLOCKID* item, WORD* type,
                       BLOCKID* value, DWORD* valueLen);
// Item n (from 0) in note order, with its name and flags; ERR_ITEM_NOT_FOUND past the end.
STATUS NSFItemByIndex(NOTEHANDLE note, WORD n, char* name, WORD nameLen, WORD* flags, BLOCKID* item, WORD* type,
                      BLOCKID* value, DWORD* valueLen);
STATUS NSFItemAppend(NOTEHANDLE note, WORD flags, const char* name, WORD nameLen, WORD type, const void* value,
                     DWORD len);
STATUS NSFItemSetText(NOTEHANDLE note, const char* name, const char* text, WORD len);
STATUS NSFItemSetNumber(NOTEHANDLE note, const char* name, const NUMBER* n);
STATUS NSFItemSetTime(NOTEHANDLE note, const char* name, const TIMEDATE* t);
STATUS NSFItemAppendTextList(NOTEHANDLE note, const char* name, const char* text, WORD len, BOOL allowDup);
STATUS NSFItemDelete(NOTEHANDLE note, const char* name, WORD len);
BOOL NSFItemIsPresent(NOTEHANDLE note, const char* name, WORD len);
WORD NSFItemGetText(NOTEHANDLE note, const char* name, char* buf, WORD len);
WORD NSFItemConvertToText(NOTEHANDLE note, const char* name, char* buf, WORD len, char sep);
BOOL NSFLocateSummaryValue(const void* summary, const char* name, BLOCKID* value, WORD* len, WORD* type);
BOOL NSFLocateSummaryValuePtr(const void* summary, const char* name, const BYTE** value, WORD* len, WORD* type);
STATUS ConvertItemToText(BLOCKID value, DWORD len, const char* lineSep, WORD charsPerLine, DHANDLE* text,
                         DWORD* textLen, BOOL stripTabs);

// ---- text lists in memory blocks
STATUS ListAllocate(WORD count, WORD quota, BOOL prefixType, DHANDLE* list, void** locked, WORD* size);
STATUS ListAddEntry(DHANDLE list, BOOL prefixType, WORD* size, WORD index, const char* text, WORD len);
WORD ListGetNumEntries(const void* list, BOOL prefixType);
STATUS ListGetText(const void* list, BOOL prefixType, WORD index, char** text, WORD* len);
WORD ListGetSize(const void* list, BOOL prefixType);

// ---- rich-text records
using ACTIONPROC = STATUS (*)(const BYTE* record, WORD signature, DWORD length, void* ctx);
STATUS EnumCompositeBuffer(BLOCKID value, DWORD len, ACTIONPROC action, void* ctx);
STATUS EnumCompositeRecords(const BYTE* records, DWORD len, ACTIONPROC action, void* ctx);

// ---- attachments and mail items
STATUS NSFNoteAttachFile(NOTEHANDLE note, const char* item, WORD itemLen, const char* path, const char* name,
                         WORD encoding);
STATUS NSFNoteExtractFile(NOTEHANDLE note, BLOCKID item, const char* path, void* key);
STATUS NSFNoteDetachFile(NOTEHANDLE note, BLOCKID item);
BOOL MailGetMessageAttachmentInfo(NOTEHANDLE note, WORD n, BLOCKID* item, char* name, DWORD* size, WORD* attributes,
                                  WORD* host, TIMEDATE* created, TIMEDATE* modified);

// Mail items by code: lists joined by a bare ','; a missing item gives empty text or FALSE.
enum : WORD {
  MAIL_SENDTO_ITEM_NUM = 0, MAIL_COPYTO_ITEM_NUM = 1, MAIL_FROM_ITEM_NUM = 2, MAIL_SUBJECT_ITEM_NUM = 3,
  MAIL_BODY_ITEM_NUM = 4, MAIL_POSTEDDATE_ITEM_NUM = 5, MAIL_BLINDCOPYTO_ITEM_NUM = 6,
  MAIL_DELIVERYPRIORITY_ITEM_NUM = 14, MAIL_DELIVEREDDATE_ITEM_NUM = 16,
};
void MailGetMessageItem(NOTEHANDLE note, WORD code, char* buf, WORD len, WORD* outLen);
BOOL MailGetMessageItemTimeDate(NOTEHANDLE note, WORD code, TIMEDATE* t);
STATUS MailExtractMessageAttachment(NOTEHANDLE note, BLOCKID item, const char* path);
// Rich-text records of every item of the name into a new CD file, and the walk over such a file.
STATUS NSFItemCDToFile(NOTEHANDLE note, const char* item, const char* path);
STATUS EnumCompositeFile(const char* path, ACTIONPROC action, void* ctx);

// ---- formulas
STATUS NSFFormulaCompile(const char* name, WORD nameLen, const char* text, WORD textLen, FORMULAHANDLE* formula,
                         WORD* len, STATUS* err, WORD* line, WORD* col, WORD* offset, WORD* errLen);
STATUS NSFFormulaDecompile(const void* formula, BOOL selection, DHANDLE* text, WORD* len);
STATUS NSFFormulaGetSize(FORMULAHANDLE formula, WORD* len);
STATUS NSFFormulaMerge(FORMULAHANDLE column, FORMULAHANDLE selection);
STATUS NSFFormulaSummaryItem(FORMULAHANDLE selection, const char* name, WORD len);
STATUS NSFComputeStart(WORD flags, const void* formula, HCOMPUTE* compute);
STATUS NSFComputeStop(HCOMPUTE compute);
STATUS NSFComputeEvaluate(HCOMPUTE compute, NOTEHANDLE note, DHANDLE* result, WORD* len, BOOL* matches,
                          BOOL* shouldDelete, BOOL* modified);

// ---- compute with form
// phase: 1 default, 2 translation, 3 validation, 4 conversion; answer 0 next field, 1 stop.
using CWF_ERROR_PROC = WORD (*)(const BYTE* fieldRecord, WORD phase, STATUS status, const char* text, WORD len,
                                void* ctx);
enum : DWORD { CWF_CONTINUE_ON_ERROR = 1 };
STATUS NSFNoteComputeWithForm(NOTEHANDLE note, NOTEHANDLE form, DWORD flags, CWF_ERROR_PROC proc, void* ctx);

// ---- searches
struct SEARCH_MATCH { NOTEID ID; ORIGINATORID OriginatorID; WORD NoteClass; BYTE SERetFlags; BYTE Reserved; };
using SEARCHPROC = STATUS (*)(void* ctx, const SEARCH_MATCH* match, const void* summary);
STATUS NSFSearch(DBHANDLE db, FORMULAHANDLE formula, const char* viewTitle, WORD flags, WORD classMask,
                 const TIMEDATE* since, SEARCHPROC proc, void* ctx, TIMEDATE* until);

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
