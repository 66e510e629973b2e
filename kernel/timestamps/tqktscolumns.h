// The columns of a timestamp table as the bound document fields give them,
// and the lengths the module binds in place of the fields' own indicators.
#pragma once
#include <string>
#include <vector>

#include "foundation/dilcore/tqfieldinfo.h"

// Side whose timestamps an object serves: 1 and 3 the destination columns
// ("TS_DST_n"), every other value the source columns ("TS_SRC_n").
using REPLICATE_DIRECTION = TQLong;
inline constexpr REPLICATE_DIRECTION TQK_REPLICATE_SOURCE_TO_TARGET = 1;
inline constexpr REPLICATE_DIRECTION TQK_REPLICATE_TARGET_TO_SOURCE = 2;
inline constexpr REPLICATE_DIRECTION TQK_REPLICATE_BOTH = 3;

using TQKFieldPtrArray = std::vector<tagTQFieldInfo*>;

std::string TQKTimestampColumnName(REPLICATE_DIRECTION direction, TQLong position);
std::string TQKKeyColumnName(TQLong position);

// The type word of a column (with its leading blank) by the field's SQL type.
const char* TQKColumnTypeWord(short sqlType);

struct TQKTSColumn {
  std::string name;
  std::string definition;  // name, blank, type word
  tagTQFieldInfo* field = nullptr;
};

// The fields that give one column each, in field order: the first field of
// each incremental-column position (its timestamp column) and the first
// field of each key position (its key column). A field that is both gives
// both columns, timestamp first.
struct TQKTSLayout {
  std::vector<TQKTSColumn> timestamps;
  std::vector<TQKTSColumn> keys;
  std::vector<TQKTSColumn> all;  // both kinds in field order
};
TQKTSLayout TQKBuildLayout(const TQKFieldPtrArray& fields, REPLICATE_DIRECTION direction);

// True when the field's value is NULL.
bool TQKIsNullValue(const tagTQFieldInfo& field);

// The length to hand to the data source for the field's current value,
// computed from the field and never written back: TQ_NULL_DATA for NULL; for
// text the positive length given (at most the buffer), else the length up to
// the first zero within the buffer; for bytes the positive length or 0; 0
// for fixed-size values.
TQLen TQKValueLength(const tagTQFieldInfo& field);

bool TQKIsDateTimeType(short type);
bool TQKIsCharType(short type);
