// Notes and their items: opening, saving and deleting notes, reading and writing
// items and text lists, walking rich-text records, file attachments and
// compute with form.
#pragma once
#include "platform/notes/notesdefs.h"

namespace tqnotes {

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

// ---- file attachments
STATUS NSFNoteAttachFile(NOTEHANDLE note, const char* item, WORD itemLen, const char* path, const char* name,
                         WORD encoding);
STATUS NSFNoteExtractFile(NOTEHANDLE note, BLOCKID item, const char* path, void* key);
STATUS NSFNoteDetachFile(NOTEHANDLE note, BLOCKID item);
// Rich-text records of every item of the name into a new CD file, and the walk over such a file.
STATUS NSFItemCDToFile(NOTEHANDLE note, const char* item, const char* path);
STATUS EnumCompositeFile(const char* path, ACTIONPROC action, void* ctx);

// ---- compute with form
// phase: 1 default, 2 translation, 3 validation, 4 conversion; answer 0 next field, 1 stop.
using CWF_ERROR_PROC = WORD (*)(const BYTE* fieldRecord, WORD phase, STATUS status, const char* text, WORD len,
                                void* ctx);
enum : DWORD { CWF_CONTINUE_ON_ERROR = 1 };
STATUS NSFNoteComputeWithForm(NOTEHANDLE note, NOTEHANDLE form, DWORD flags, CWF_ERROR_PROC proc, void* ctx);

}  // namespace tqnotes
