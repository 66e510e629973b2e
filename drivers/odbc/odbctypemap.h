// The type mapping of CREATE TABLE: the fall-back chain from a column's SQL
// type to one the target data source offers, and the type text written.
#pragma once
#include <optional>
#include <string>

// One step of the fall-back chain for a type without a row in the data
// source's type list. previous is the type tried before the last fall-back
// (0: none); numericFallback is 2, 3 or 0 (none).
struct TQTypeFallback {
  bool error = false;
  short next = 0;
  short previous = 0;
};
TQTypeFallback NextFallbackType(short current, short previous, short numericFallback);

// The ODBC 3 date and time codes read as their ODBC 2 codes.
short Odbc2Type(short type);

struct TQTypeText {
  std::string text;        // what goes into CREATE TABLE
  bool sized = false;      // a size (and scale) was written
  long size = 0;
  long scale = 0;
};

// The creation text of the type row found for a field. typeName is the row's
// whole TYPE_NAME, createParams its CREATE_PARAMS (nullopt when null), chosen
// the type of the row, requested the field's type (ODBC 2 code), maxSize and
// maxScale the row's COLUMN_SIZE and MAXIMUM_SCALE.
TQTypeText FormatTypeText(const std::string& typeName, const std::optional<std::string>& createParams, short chosen,
                          short requested, long precision, long scale, long maxSize, long maxScale);
