// Value moves between items and bound buffers.
#include "drivers/notes/nsfvalues.h"

#include <cstring>

namespace nsfdil {

// Carries values between Notes items and bound buffers in both directions. PutIntoBuffer writes a
// value together with its indicator; CallerText, CallerNumber and CallerTimestamp read the
// caller's buffer and ask CallerEmpty first, so NULL arrives as empty text, 0 or a zeroed
// timestamp. ReadTimestamp starts from a default and overwrites just the parts the Notes value
// has.
TQTimestamp ReadTimestamp(tqnotes::LNDatetime value) {
  TQTimestamp ts{1980, 1, 1, 0, 0, 0, 0};
  const bool hasDate = value.HasDate(), hasTime = value.HasTime();
  if (hasDate && hasTime) {
    // The zone's own rules at the value's date decide daylight saving, on
    // every path that reads a time.
    tqnotes::LNInternational intl;
    // Only a value with both parts is shifted: a date or a time alone names no moment that could
    // be moved to another zone.
    value.AdjustTimeZone(intl.GetTimeZone(), intl.GetDSTObserved());
  }
  if (hasDate) {
    int m = 0, d = 0, y = 0;
    value.GetDate(&m, &d, &y);
    ts.year = std::int16_t(y);
    ts.month = std::uint16_t(m);
    ts.day = std::uint16_t(d);
  }
  if (hasTime) {
    int h = 0, mi = 0, s = 0, hh = 0;
    value.GetTime(&h, &mi, &s, &hh);
    ts.hour = std::uint16_t(h);
    ts.minute = std::uint16_t(mi);
    ts.second = std::uint16_t(s);
    // Notes counts hundredths, the ODBC fraction billionths of a second: 25 becomes 250000000.
    ts.fraction = std::uint32_t(hh) * 10000000u;
  }
  return ts;
}

std::string FoldLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped; a lone CR stays in the text.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string ExpandLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    // Expects folded text: a CR LF already in the input would come out as CR CR LF.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

namespace {
TQLen NaturalSize(short cType) {
  switch (cType) {
    case 4: return 4;
    case 5: return 2;
    case 6: case 8: return 8;
    case 7: return 4;
    case 9: case 10: case 91: case 92: return 6;
    case 11: case 93: return 16;
    case -7: case -6: return 1;
    // 0 means no fixed size; PutIntoBuffer then reports the buffer's size.
    default: return 0;
  }
}
}  // namespace

void SetIndicator(const tagTQFieldInfo& info, TQLen value) {
  if (info.indicator) *info.indicator = value;
}

void PutIntoBuffer(const tagTQFieldInfo& info, const void* src, short srcType, TQLen srcLength) {
  if (!info.value || info.bufferLength <= 0) return;
  const size_t size = size_t(info.bufferLength);
  if (TQIsBinaryType(info.cType)) {
    // Bytes travel as they are.
    size_t n = srcLength < 0 ? std::strlen(static_cast<const char*>(src)) : size_t(srcLength);
    // Sources that are neither text nor binary go on to the conversion below.
    if (srcType == 1 || TQIsBinaryType(srcType)) {
      std::memcpy(info.value, src, n < size ? n : size);
      // The indicator tells the bytes written, not the full length: 10 bytes into a buffer of 4
      // report 4.
      SetIndicator(info, TQLen(n < size ? n : size));
      return;
    }
  }
  ConvertFieldValue(src, srcType, srcLength, info.value, info.cType, size);
  if (TQIsTextType(info.cType))
    SetIndicator(info, TQLen(strnlen(static_cast<const char*>(info.value), size)));
  else
    SetIndicator(info, NaturalSize(info.cType) ? NaturalSize(info.cType) : TQLen(size));
}

bool CallerEmpty(const tagTQFieldInfo& info) {
  if (!info.value) return true;
  // Without an indicator the value counts as present, even if it is an empty string.
  if (!info.indicator) return false;
  return *info.indicator == TQ_NULL_DATA || *info.indicator == 0;
}

std::string CallerText(const tagTQFieldInfo& info) {
  if (CallerEmpty(info)) return "";
  TQLen length = info.indicator ? *info.indicator : TQ_NTS;
  if (info.cType == 1 || TQIsBinaryType(info.cType)) {
    const char* p = static_cast<const char*>(info.value);
    // A negative length means zero-terminated text; the search stops at the buffer's end when its
    // size is known.
    size_t n = length >= 0 ? size_t(length) : strnlen(p, info.bufferLength > 0 ? size_t(info.bufferLength) : SIZE_MAX);
    return std::string(p, n);
  }
  return ValueToText(info.value, info.cType, length);
}

bool CallerNumber(const tagTQFieldInfo& info, double& out) {
  out = 0;
  switch (info.cType) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case -5: case -6: case -7: break;
    // False speaks of the C type alone; a NULL of a fitting type returns true with 0.
    default: return false;
  }
  if (CallerEmpty(info)) return true;
  TQLen length = info.indicator ? *info.indicator : TQ_NTS;
  ConvertFieldValue(info.value, info.cType, length, &out, 8, sizeof out);
  return true;
}

bool CallerTimestamp(const tagTQFieldInfo& info, TQTimestamp& out) {
  std::memset(&out, 0, sizeof out);
  switch (info.cType) {
    case 1: case 9: case 10: case 11: case 91: case 92: case 93: break;
    default: return false;
  }
  if (CallerEmpty(info)) return true;
  TQLen length = info.indicator ? *info.indicator : TQ_NTS;
  // A failed conversion may leave parts behind, so the result is zeroed; the return value is still
  // true.
  if (ConvertFieldValue(info.value, info.cType, length, &out, 11, sizeof out) != 0) std::memset(&out, 0, sizeof out);
  return true;
}

}  // namespace nsfdil
