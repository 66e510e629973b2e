// The texts of job messages that name documents and data sources: the key
// line of the current document and the kind name of a connection.
#pragma once
#include <string>

#include "foundation/dilcore/tqdiltypes.h"

class CTQAccessDef;

// Kinds of key line, by what happened to the document.
inline constexpr int TQK_KEY_DELETED = 1;
inline constexpr int TQK_KEY_UPDATED = 2;
inline constexpr int TQK_KEY_INSERTED = 4;
inline constexpr int TQK_KEY_ERROR = 8;
inline constexpr int TQK_KEY_WARNING = 16;
inline constexpr int TQK_KEY_RETRIEVED_ERROR = 32;

// The message that opens a key line of this kind; 0 for an unknown kind.
unsigned TQKKeyLineMessage(int kind);

// "[Kernel]" followed by one "[name] = [value]" piece per key field, in key
// position order: the first with the kind's message, the others with
// ", [%s] = [%s]". The key fields are the search fields when one of them has
// a key position, otherwise the column fields. A NULL value shows as "Null",
// others as text of at most 63 bytes. "" when no field has a key position
// or the kind is unknown.
std::string TQKBuildKeyLine(const CTQAccessDef& def, int kind);

// How messages name a data source of this connection type; an ODBC source
// is named by its DBMS name (also when that is empty).
std::string TQKKindName(TQConnectionType type, const std::string& dbmsName);
