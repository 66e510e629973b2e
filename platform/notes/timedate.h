// Time values inside the core: their parts (date, time of day, instant) in
// the layer's zone, construction from a local wall clock, and the order and
// equality rules that formulas, views and key lookups share.
#pragma once
#include <cstdint>

#include "platform/notes/notesapi.h"

namespace tqnotes::core {

constexpr DWORD kNoTime = 0xFFFFFFFF;
constexpr DWORD kNoDate = 0xFFFFFF;
constexpr int64_t kDay = 8640000;  // hundredths

struct TimeParts {
  bool hasDate = false, hasTime = false;
  int64_t jdn = 0;        // local date (layer zone for date-and-time values)
  int64_t ofDay = 0;      // local time of day, hundredths
  int64_t instant = 0;    // UTC hundredths since JD 0 (date-and-time only)
};

inline bool HasDate(const TIMEDATE& t) { return (t.Innards[1] & 0xFFFFFF) != kNoDate; }
inline bool HasTime(const TIMEDATE& t) { return t.Innards[0] != kNoTime; }
TimeParts PartsOf(const TIMEDATE& t);
int64_t JdnFromCivil(int y, int m, int d);
void CivilFromJdn(int64_t jdn, int* y, int* m, int* d);
// A date-and-time value from a UTC instant, with the layer zone's bits.
TIMEDATE FromInstant(int64_t instant);
// A date-and-time value from the layer zone's wall clock.
TIMEDATE FromLocal(int64_t jdn, int64_t ofDay);
TIMEDATE DateOnly(int64_t jdn);
TIMEDATE TimeOnly(int64_t ofDay);
// -1, 0, 1 in sort order; time-only first, then by local day with a
// date-only value first within its day.
int SortCompare(const TIMEDATE& a, const TIMEDATE& b);
// Comparison by the parts both values have: 0 equal, <0, >0; *comparable
// false when one has only a date and the other only a time.
int PartCompare(const TIMEDATE& a, const TIMEDATE& b, bool* comparable);

}  // namespace tqnotes::core
