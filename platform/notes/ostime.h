// Times and numbers: the clock, time constants, time arithmetic and comparison,
// and the conversions between times or numbers and text.
#pragma once
#include "platform/notes/notesdefs.h"

namespace tqnotes {

// ---- times and numbers
void OSCurrentTIMEDATE(TIMEDATE* t);
struct TFMT { BYTE Date, Time, Zone, Structure; };
struct NFMT { BYTE Digits, Format, Attributes, Unused; };
enum : WORD { TIMEDATE_MINIMUM = 0, TIMEDATE_MAXIMUM = 1, TIMEDATE_WILDCARD = 2 };
void TimeConstant(WORD which, TIMEDATE* t);
STATUS ConvertTIMEDATEToText(const void* intl, const TFMT* fmt, const TIMEDATE* t, char* buf, WORD max, WORD* len);
STATUS ConvertTextToTIMEDATE(const void* intl, const TFMT* fmt, char** text, WORD len, TIMEDATE* t);
STATUS TimeDateAdjust(TIMEDATE* t, int sec, int min, int hour, int day, int month, int year);
LONG TimeDateDifference(const TIMEDATE* a, const TIMEDATE* b);
double TimeDateDifferenceFloat(const TIMEDATE* a, const TIMEDATE* b);
int TimeDateCompare(const TIMEDATE* a, const TIMEDATE* b);
BOOL TimeDateEqual(const TIMEDATE* a, const TIMEDATE* b);
STATUS ConvertFLOATToText(const void* intl, const NFMT* fmt, const NUMBER* n, char* buf, WORD max, WORD* len);
STATUS ConvertTextToFLOAT(const void* intl, const NFMT* fmt, char** text, WORD len, NUMBER* n);

}  // namespace tqnotes
