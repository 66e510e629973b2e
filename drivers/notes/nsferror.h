// Error texts of the Notes data driver: the driver's string table, the names
// of field kinds and C types used in messages, and the one routine that
// composes a message from a class-library status, a string id and an extra
// text and stores it with its codes in the session's error record.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/ctqutils/tqtypes.h"

class CTQDILObject;

namespace nsfdil {

// Ids of the driver's string table.
enum StringId : int {
  kNoString = 0,
  kRtfMemory = 1,
  kFormDesign = 2,
  kViewDesign = 3,
  kBadFieldName = 4,
  kWriteToView = 5,
  kFieldNotInForm = 6,
};

// The text of a string id ("" for an unknown id).
const char* DriverString(int id);

// "Number", "Time", ... for a Notes field kind; "Unknown" for any other.
const char* KindName(long kind);
// "Character", "Numeric", ... for a caller's C type, as messages name it.
const char* CTypeName(short cType);

// Composes and records a message of the object tagged `tag` ("Database",
// "Table", "AccessDef", "RecordSet"): with a status, "[Lotus Notes, <tag>][Lotus
// Notes] " and the status's message (native code the status); with a string
// id, "[Lotus Notes, <tag>] " and the string (after ";" when text precedes;
// native code -9999 when there is no status); then the extra text (after ";"
// when text precedes). The DIL code becomes -9999. Returns the text.
std::string RecordNotesError(CTQDILObject* where, const char* tag, std::uint32_t status, int stringId,
                             const std::string& extra);

// A status of the C-style core: "[Lotus Notes, <tag>][Lotus Notes] " and the
// status's message, then ". " and the extra text when there is one; the
// native code becomes status & 0x3FFF, the DIL code is left alone.
std::string RecordCoreError(CTQDILObject* where, const char* tag, std::uint16_t status, const std::string& extra);

// printf into a std::string of any length.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace nsfdil
