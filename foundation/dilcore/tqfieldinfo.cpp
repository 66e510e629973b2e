// Column descriptions: alias derivation and copying.
#include "foundation/dilcore/tqfieldinfo.h"

#include <cstring>

// Derives a column's alias from its name and copies column descriptions, filling in a missing
// alias on the way. An alias already present is kept, so a caller that wants a fresh one clears it
// first, as the CTQField constructor does.
std::string MakeFieldAlias(const std::string& name) {
  static const char kReplaced[] = "+-*/(){}\\^'$ ,.;#";
  std::string alias = name;
  bool replaced = false;
  // Every listed character is ASCII, and no byte of a UTF-8 multi-byte
  // sequence is ASCII, so a byte scan is multibyte-safe.
  for (char& c : alias) {
    // strchr also finds the terminating zero of the list, so a zero byte in the name has to be
    // excluded first.
    if (c != '\0' && std::strchr(kReplaced, c)) {
      c = '_';
      replaced = true;
    }
  }
  // "Unit Price" becomes "Unit_Price_alias", while a column really named "Unit_Price" keeps its
  // name.
  if (replaced) alias += "_alias";
  return alias;
}

void CopyFieldInfo(tagTQFieldInfo& dest, tagTQFieldInfo& src) {
  // This comes before the self-copy test, so copying a record onto itself still fills its alias.
  if (src.alias.empty()) src.alias = MakeFieldAlias(src.name);
  if (&dest == &src) return;
  dest.alias = src.alias;
  dest.tempFile = src.tempFile;
  dest.name = src.name;
  dest.sqlType = src.sqlType;
  dest.inOut = src.inOut;
  dest.keyPosition = src.keyPosition;
  dest.sortPosition = src.sortPosition;
  dest.sortDirection = src.sortDirection;
  dest.length = src.length;
  dest.precision = src.precision;
  dest.scale = src.scale;
  dest.nativeType = src.nativeType;
  dest.value = src.value;
  dest.cType = src.cType;
  dest.nativeTypeName = src.nativeTypeName;
  dest.bufferLength = src.bufferLength;
  dest.indicator = src.indicator;
  dest.incrPosition = src.incrPosition;
  dest.separator = src.separator;
  dest.ownsValue = src.ownsValue;
  dest.writable = src.writable;
  dest.ownsIndicator = src.ownsIndicator;
  dest.multiValue = src.multiValue;
  dest.update = src.update;
}
