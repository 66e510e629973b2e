// Moving values between Notes items and the caller's bound buffers: time
// values read in the local zone with daylight saving by the value's own
// date, line ends, and conversions into and out of a field's buffer.
#pragma once
#include <string>

#include "foundation/dilcore/tqfieldinfo.h"
#include "foundation/tqserverutil/tqvalue.h"
#include "platform/notes/lnnotes.h"

namespace nsfdil {

// A date-time as an ODBC timestamp: local wall clock, 1980-01-01 for a
// value without a date, midnight for a value without a time.
TQTimestamp ReadTimestamp(tqnotes::LNDatetime value);

// Every CR LF pair becomes one LF, and back.
std::string FoldLineEnds(const std::string& text);
std::string ExpandLineEnds(const std::string& text);

// Converts a value into the field's buffer and sets its indicator (for text
// destinations the length of the text, for others the size of the type).
void PutIntoBuffer(const tagTQFieldInfo& info, const void* src, short srcType, TQLen srcLength);
void SetIndicator(const tagTQFieldInfo& info, TQLen value);

// The caller's value as text, whole ("" for NULL), and as a number or a
// timestamp; false when the C type does not convert to that kind.
std::string CallerText(const tagTQFieldInfo& info);
bool CallerNumber(const tagTQFieldInfo& info, double& out);
bool CallerTimestamp(const tagTQFieldInfo& info, TQTimestamp& out);
// NULL or zero length.
bool CallerEmpty(const tagTQFieldInfo& info);

}  // namespace nsfdil
