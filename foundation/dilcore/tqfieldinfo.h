// tagTQFieldInfo: the description of one column and of the caller's buffer
// that carries its value; CopyFieldInfo with its alias rule.
#pragma once
#include <string>

#include "foundation/ctqutils/tqtypes.h"
#include "foundation/dilcore/tqdiltypes.h"

struct tagTQFieldInfo {
  std::string spare1;          // never copied nor read by the layer
  std::string spare2;
  std::string name;            // column name in the source
  std::string alias;           // name safe in SQL and script text, derived from name
  std::string tempFile;        // spool file of a long value; deleted with the field
  std::string nativeTypeName;  // the source's own type name
  TQLong keyPosition = 0;      // 1-based position among the key columns, 0 if none
  TQLong auxValue = 0;         // not copied
  TQLong incrPosition = 0;     // nonzero for an incremental column
  TQLong sortPosition = 0;     // 1-based ORDER BY position, 0 if unsorted
  TQLong length = 0;           // length or display size
  TQLong precision = 0;
  TQLong scale = 0;
  TQLong nativeType = 0;       // the source's own type code
  short cType = 0;             // ODBC C type of the value in the buffer
  short sqlType = 0;           // ODBC SQL type of the column
  TQInOut inOut = TQ_INOUT_SEARCH;
  TQLong sortDirection = 0;    // 1 ascending, 2 descending
  TQLong bufferLength = 0;     // bytes of the value buffer
  TQLen* indicator = nullptr;  // length of the value; TQ_NULL_DATA means NULL
  void* value = nullptr;       // the value buffer
  char separator = 0;          // list separator of multi-valued text
  TQLong ownsValue = 0;        // buffer allocated for this description
  TQLong writable = 0;         // the column may be written to the source
  TQLong ownsIndicator = 0;    // indicator cell allocated for this description
  TQLong multiValue = 0;       // the column holds a list of values
  TQLong update = 0;           // an update writes this column
};

// The alias of a column name: each of the characters +-*/(){}\^'$ ,.;# becomes
// '_', and "_alias" is appended when anything was replaced.
std::string MakeFieldAlias(const std::string& name);

// Copies src into dest; derives src's alias first when it is empty. The spare
// texts and the auxiliary value are not copied.
void CopyFieldInfo(tagTQFieldInfo& dest, tagTQFieldInfo& src);
