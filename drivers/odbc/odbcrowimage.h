// Row images of the ODBC driver: the values of one fetched row of a select,
// taken out of the fields' buffers (long values read whole) and put back
// later, so that rows read ahead of the current one, or found for several
// look-ups at once, are handed out as if just fetched.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "drivers/odbc/odbcapi.h"
#include "foundation/ctqutils/tqtypes.h"

class CTQAccessDefODBC;

struct TQOdbcLongValue {
  bool null = false;
  std::string value;
};

struct TQOdbcRowImage {
  // Per field of the definition: the bytes of its bound buffer and its
  // indicator (empty and 0 for fields not bound), and the whole long value
  // of each long column of the result.
  std::vector<std::string> bound;
  std::vector<TQLen> indicators;
  std::vector<std::optional<TQOdbcLongValue>> longs;
  std::size_t Bytes() const;
};

// The select-list fields of def bound to buffers, and those read in pieces.
bool IsBoundResultField(const CTQAccessDefODBC& def, int index);
bool IsLongResultField(const CTQAccessDefODBC& def, int index);

// The bound values now in the fields' buffers into image (long values are
// the caller's), and back.
void TakeBoundValues(const CTQAccessDefODBC& def, TQOdbcRowImage& image);
void PutBoundValues(const CTQAccessDefODBC& def, const TQOdbcRowImage& image);

// Reads a long column of the current row of stmt whole into value, asking
// first for about sizeHint bytes (a driver may fill the whole room it is
// given, so a piece asks for about what the value needs). SQL_SUCCESS, or
// the failing return code.
SQLRETURN ReadWholeValue(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT cType, std::size_t sizeHint,
                         TQOdbcLongValue& value);
