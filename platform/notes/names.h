// Names and access: the user's name, distinguished names, server lists, names
// lists, database ACLs and the address books.
#pragma once
#include "platform/notes/notesdefs.h"

namespace tqnotes {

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

}  // namespace tqnotes
