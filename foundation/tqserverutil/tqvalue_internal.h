// Readers shared by the conversion and comparison files.
#pragma once
#include <string_view>

#include "foundation/tqserverutil/tqvalue.h"

namespace tqvalue {
bool IsDateType(short t);
bool IsTimeType(short t);
bool IsTimestampType(short t);
// The text of a text buffer: up to length bytes (or the zero byte), or up to the zero byte.
std::string_view TextOf(const void* value, TQLen length);
bool ToDouble(const void* v, short type, TQLen length, double& out);
bool ToInt64(const void* v, short type, TQLen length, std::int64_t& out);
bool ToTimestamp(const void* v, short type, TQLen length, TQTimestamp& out, int* parseResult);
}  // namespace tqvalue
