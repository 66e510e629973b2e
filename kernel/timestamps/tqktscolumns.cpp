// Column layout of the timestamp tables.
#include "kernel/timestamps/tqktscolumns.h"

#include <cstring>
#include <set>

#include "foundation/tqserverutil/tqvalue.h"

// Turns bound document fields into the columns of a timestamp table and works out how long each
// current value is. TQKBuildLayout walks the fields once, takes names from the two name functions
// and types from TQKColumnTypeWord, and keeps a pointer to each chosen field. The direction
// changes only the timestamp column names, so both sides share the key column names. The value
// functions read the field and leave it untouched.
std::string TQKTimestampColumnName(REPLICATE_DIRECTION direction, TQLong position) {
  const char* side = (direction == TQK_REPLICATE_SOURCE_TO_TARGET || direction == TQK_REPLICATE_BOTH) ? "TS_DST_"
                                                                                                        : "TS_SRC_";
  return side + std::to_string(position);
}

std::string TQKKeyColumnName(TQLong position) { return "KEY_" + std::to_string(position); }

const char* TQKColumnTypeWord(short sqlType) {
  switch (sqlType) {
    case TQ_TYPE_CHAR: case TQ_TYPE_VARCHAR: case TQ_TYPE_LONGVARCHAR: return " VARCHAR(254)";
    case TQ_TYPE_DATE: case TQ_TYPE_TIME: case TQ_TYPE_TIMESTAMP:
    case TQ_TYPE_TYPE_DATE: case TQ_TYPE_TYPE_TIME: case TQ_TYPE_TYPE_TIMESTAMP: return " DATETIME";
    case TQ_TYPE_BINARY: case TQ_TYPE_VARBINARY: case TQ_TYPE_LONGVARBINARY: return " VARBINARY(254)";
    case TQ_TYPE_BIT: return " BIT";
    case TQ_TYPE_SMALLINT: return " SHORT";
    case TQ_TYPE_INTEGER: return " LONG";
    case TQ_TYPE_TINYINT: return " BYTE";
    case TQ_TYPE_NUMERIC: return " CURRENCY";
    default: return " DOUBLE";
  }
}

// The layout holds the field pointers themselves, so the fields must outlive it. With direction 2,
// a field at incremental position 1 and key position 2 gives TS_SRC_1, then KEY_2.
TQKTSLayout TQKBuildLayout(const TQKFieldPtrArray& fields, REPLICATE_DIRECTION direction) {
  TQKTSLayout layout;
  std::set<TQLong> seenIncr, seenKey;
  for (tagTQFieldInfo* f : fields) {
    if (!f) continue;
    // Position 0 means no column; a repeated position fails the insert, so a column name never
    // occurs twice.
    if (f->incrPosition > 0 && seenIncr.insert(f->incrPosition).second) {
      std::string name = TQKTimestampColumnName(direction, f->incrPosition);
      TQKTSColumn c{name, name + " " + TQKColumnTypeWord(f->sqlType), f};
      layout.timestamps.push_back(c);
      layout.all.push_back(c);
    }
    if (f->keyPosition > 0 && seenKey.insert(f->keyPosition).second) {
      std::string name = TQKKeyColumnName(f->keyPosition);
      TQKTSColumn c{name, name + " " + TQKColumnTypeWord(f->sqlType), f};
      layout.keys.push_back(c);
      layout.all.push_back(c);
    }
  }
  return layout;
}

bool TQKIsDateTimeType(short type) {
  switch (type) {
    case TQ_TYPE_DATE: case TQ_TYPE_TIME: case TQ_TYPE_TIMESTAMP:
    case TQ_TYPE_TYPE_DATE: case TQ_TYPE_TYPE_TIME: case TQ_TYPE_TYPE_TIMESTAMP: return true;
    default: return false;
  }
}

bool TQKIsCharType(short type) {
  return type == TQ_TYPE_CHAR || type == TQ_TYPE_VARCHAR || type == TQ_TYPE_LONGVARCHAR;
}

bool TQKIsNullValue(const tagTQFieldInfo& field) {
  return !field.value || (field.indicator && *field.indicator == TQ_NULL_DATA);
}

TQLen TQKValueLength(const tagTQFieldInfo& field) {
  if (TQKIsNullValue(field)) return TQ_NULL_DATA;
  TQLen given = field.indicator ? *field.indicator : 0;
  TQLen capacity = field.bufferLength > 0 ? field.bufferLength : 0;
  if (field.cType == TQ_TYPE_CHAR) {
    if (given > 0) return capacity > 0 && given > capacity ? capacity : given;
    // Without a positive length the text is scanned: "abc" in a 10-byte buffer gives 3, and a full
    // buffer without a zero gives 10.
    const char* text = static_cast<const char*>(field.value);
    return static_cast<TQLen>(capacity > 0 ? strnlen(text, static_cast<std::size_t>(capacity)) : std::strlen(text));
  }
  if (TQIsBinaryType(field.cType)) {
    // Bytes may contain zeros, so no scan can find their end.
    if (given <= 0) return 0;
    return capacity > 0 && given > capacity ? capacity : given;
  }
  return 0;
}
