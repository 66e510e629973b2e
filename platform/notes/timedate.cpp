// Time values: the clock (pinnable), the layer's zone through ICU's rules,
// text in both directions under the international settings, arithmetic and
// comparison.
#include "platform/notes/timedate.h"

#include <unicode/basictz.h>
#include <unicode/timezone.h>
#include <unicode/tztrans.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>

#include "platform/notes/internal.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/testing.h"

namespace tqnotes {
namespace core {
namespace {

// Holds an instant as a single count of hundredths of a second, the Julian day number times kDay
// plus the time of day in UTC, and converts it to and from the two-word TIMEDATE, civil dates and
// text. Text read in goes through the parsers to FromLocal and then FromInstant, while values read
// out go through PartsOf, which gives local day and time as well as the instant. Clock, zone and
// cached offsets sit in one shared struct behind a mutex that is not recursive. Helpers in the
// first unnamed namespace expect that mutex held, whereas ZoneOffsetAt, LayerZone, DstObserved and
// whatever calls them take it themselves.
constexpr int64_t kUnixEpochJdn = 2440588;

struct Clock {
  std::mutex m;
  bool pinned = false;
  TIMEDATE now{};
  std::string zoneOverride;
  bool dstOverride = true;
  // While this is set, zoneOverride and dstOverride replace the TimeZone and DSTObserved settings;
  // SetTimeZone with an empty name clears it.
  bool overridden = false;
  std::string zoneId;
  std::unique_ptr<icu::TimeZone> zone;
  // The system zone's name as last read from /etc/localtime, and when.
  std::string systemName;
  std::chrono::steady_clock::time_point systemRead{};
  bool systemKnown = false;
  // Offsets of the current zone between two of its transitions, most recent
  // first: every note read or written asks for the offset at some instant,
  // and nearly all of them fall in a few periods.
  struct Period { double start, end; int32_t raw, dst; };
  // Belongs to the zone now in zone, so it has to be emptied whenever that object is replaced.
  std::vector<Period> periods;
};

// How long a name read from /etc/localtime is trusted before it is read again.
constexpr auto kSystemZoneRecheck = std::chrono::seconds(1);
constexpr size_t kPeriodsKept = 8;
Clock& C() {
  // Allocated once and never deleted, so the state can still be used while static objects are
  // being destroyed at exit.
  static Clock* c = new Clock;
  return *c;
}

std::string ReadSystemZoneName() {
  char buf[512];
  // readlink adds no terminator; asking for one byte less than the buffer leaves room for the zero
  // written below.
  ssize_t n = readlink("/etc/localtime", buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = 0;
    std::string p = buf;
    size_t at = p.find("zoneinfo/");
    // Skips the nine characters of "zoneinfo/", so /usr/share/zoneinfo/Europe/Paris gives
    // Europe/Paris. A target without that part, or a localtime that is no link, falls through to
    // /etc/timezone and at last to UTC.
    if (at != std::string::npos) return p.substr(at + 9);
  }
  std::ifstream in("/etc/timezone");
  std::string name;
  if (std::getline(in, name) && !name.empty()) return name;
  return "UTC";
}

// TZ wins and is read each time (a process may change it); the zone file
// is read again once its last reading is a second old. Caller holds C().m.
std::string SystemZoneName() {
  // An empty TZ counts as unset, and a leading colon is dropped, so ":Europe/Paris" names
  // Europe/Paris.
  if (const char* tz = std::getenv("TZ"); tz && *tz) return *tz == ':' ? tz + 1 : tz;
  auto& c = C();
  auto now = std::chrono::steady_clock::now();
  // Uses the steady clock, so a change of the system time neither prolongs nor cuts short the life
  // of the name.
  if (!c.systemKnown || now - c.systemRead >= kSystemZoneRecheck) {
    c.systemName = ReadSystemZoneName();
    c.systemRead = now;
    c.systemKnown = true;
  }
  return c.systemName;
}

// The layer's zone, looked up again when its name changes; caller holds C().m.
icu::TimeZone& Zone() {
  auto& c = C();
  std::string id = c.overridden ? c.zoneOverride : Setting("TimeZone", SystemZoneName());
  if (!c.zone || id != c.zoneId) {
    // ICU hands over ownership of the new zone, and an id it does not know yields its unknown zone
    // at offset 0. The reset destroys the old zone, so a reference returned earlier by Zone() may
    // be used only while the lock is still held.
    c.zone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    c.zoneId = id;
    c.periods.clear();
  }
  return *c.zone;
}

// The zone's raw and daylight offsets at a UTC instant, from the kept period
// holding it or from the zone's rules (keeping the period between the
// transitions around it). Caller holds C().m.
void OffsetsAt(double utcMillis, int32_t* raw, int32_t* dstOff) {
  auto& c = C();
  // Must come before the search: a changed zone name clears the periods here, and otherwise
  // offsets of the old zone could be found.
  icu::TimeZone& zone = Zone();
  for (size_t i = 0; i < c.periods.size(); ++i) {
    const auto& p = c.periods[i];
    // Periods are half open: the instant of a transition belongs to the period it starts.
    if (utcMillis >= p.start && utcMillis < p.end) {
      *raw = p.raw;
      *dstOff = p.dst;
      // Moves the hit to the front and shifts those before it back by one, which keeps the list in
      // order of last use.
      if (i) std::rotate(c.periods.begin(), c.periods.begin() + long(i), c.periods.begin() + long(i) + 1);
      return;
    }
  }
  UErrorCode err = U_ZERO_ERROR;
  *raw = *dstOff = 0;
  zone.getOffset(utcMillis, false, *raw, *dstOff, err);
  auto* basic = dynamic_cast<icu::BasicTimeZone*>(&zone);
  // Without the transition interface there are no bounds to keep, so the offsets just found are
  // returned but not cached.
  if (!basic || U_FAILURE(err)) return;
  icu::TimeZoneTransition before, after;
  double start = -std::numeric_limits<double>::infinity(), end = std::numeric_limits<double>::infinity();
  // The previous transition is sought inclusively and the next one exclusively, to match the
  // half-open test above. A side without a transition stays infinite, so a zone with fixed offsets
  // needs one period for all instants.
  if (basic->getPreviousTransition(utcMillis, true, before)) start = before.getTime();
  if (basic->getNextTransition(utcMillis, false, after)) end = after.getTime();
  if (!(utcMillis >= start && utcMillis < end)) return;
  c.periods.insert(c.periods.begin(), Clock::Period{start, end, *raw, *dstOff});
  // Drops the period that has gone unused longest.
  if (c.periods.size() > kPeriodsKept) c.periods.pop_back();
}

// Reads the override or the setting afresh on each call, so cached periods keep the zone's own
// daylight offset and callers apply this switch afterwards. Caller holds C().m.
bool DstOn() {
  auto& c = C();
  return c.overridden ? c.dstOverride : Setting("DSTObserved", "1") != "0";
}

// Hundredths since the Unix epoch times ten are the milliseconds ICU works in.
double MillisOfInstant(int64_t instant) { return double(instant - kUnixEpochJdn * kDay) * 10.0; }

// Packs the zone into the top byte of the date word: hours in bits 24 to 27, quarter hours in 28
// and 29, bit 30 for east of UTC, bit 31 for daylight time. An offset of +330 minutes gives 5
// hours and 2 quarters, so 0x65000000 without daylight time.
DWORD ZoneBits(int standardMinutes, bool dst) {
  DWORD bits = 0;
  int a = std::abs(standardMinutes);
  bits |= DWORD(a / 60 & 0xF) << 24;
  bits |= DWORD((a % 60) / 15 & 3) << 28;
  if (standardMinutes > 0) bits |= 1u << 30;
  if (dst) bits |= 1u << 31;
  return bits;
}

// Rounds down where C++ division rounds towards zero: -1 over a day gives -1, not 0, so the time
// of day left over is not negative.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::string TimeBytes(const TIMEDATE& t) {
  std::string s;
  PutD(s, t.Innards[0]);
  PutD(s, t.Innards[1]);
  return s;
}

// Needs eight readable bytes, in the order TimeBytes writes them.
TIMEDATE TimeFromBytes(const void* p) {
  TIMEDATE t;
  t.Innards[0] = GetD(p);
  t.Innards[1] = GetD(static_cast<const BYTE*>(p) + 4);
  return t;
}

// Copying the bytes avoids any demand on the alignment of p; the value is in the machine's own
// byte order, as PutDouble wrote it.
double GetDouble(const void* p) {
  double d;
  std::memcpy(&d, p, 8);
  return d;
}

void PutDouble(std::string& s, double d) {
  char b[8];
  std::memcpy(b, &d, 8);
  s.append(b, 8);
}

// Returns minutes east of UTC. New York in July has raw -300 and daylight 60, so the result is
// -240, or -300 when daylight time is switched off. The caller must not hold C().m, and dst may be
// null.
int ZoneOffsetAt(double utcMillis, bool* dst) {
  std::lock_guard lock(C().m);
  int32_t raw = 0, dstOff = 0;
  OffsetsAt(utcMillis, &raw, &dstOff);
  bool useDst = DstOn() && dstOff != 0;
  if (dst) *dst = useDst;
  return raw / 60000 + (useDst ? dstOff / 60000 : 0);
}

ZoneInfo LayerZone() {
  std::lock_guard lock(C().m);
  auto& z = Zone();
  return ZoneInfo{z.getRawOffset() / 60000, bool(z.useDaylightTime())};
}

bool DstObserved() {
  std::lock_guard lock(C().m);
  return DstOn();
}

// Counts the year from March, so the leap day falls at its end and the month lengths follow one
// formula. For 1 January 1970, a is 1, yy 6769 and mm 10, and the sum is 2440588, the epoch
// constant. The rule is Gregorian for all years.
int64_t JdnFromCivil(int y, int m, int d) {
  int64_t a = (14 - m) / 12, yy = y + 4800 - a, mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// Inverse of JdnFromCivil; ParseDate depends on the pair to find days that do not exist.
void CivilFromJdn(int64_t jdn, int* y, int* m, int* d) {
  int64_t a = jdn + 32044, b = (4 * a + 3) / 146097, c = a - 146097 * b / 4;
  int64_t dd = (4 * c + 3) / 1461, e = c - 1461 * dd / 4, mm = (5 * e + 2) / 153;
  *d = int(e - (153 * mm + 2) / 5 + 1);
  *m = int(mm + 3 - 12 * (mm / 10));
  *y = int(100 * b + dd - 4800 + mm / 10);
}

// Stores the UTC day and time unchanged; the zone bits only record the layer's standard offset and
// whether daylight time applied at that instant.
TIMEDATE FromInstant(int64_t instant) {
  bool dst = false;
  ZoneOffsetAt(MillisOfInstant(instant), &dst);
  TIMEDATE t;
  int64_t jdn = FloorDiv(instant, kDay);
  t.Innards[0] = DWORD(instant - jdn * kDay);
  t.Innards[1] = DWORD(jdn & 0xFFFFFF) | ZoneBits(LayerZone().standardMinutes, dst);
  return t;
}

// Takes local wall-clock time and yields the stored UTC form.
TIMEDATE FromLocal(int64_t jdn, int64_t ofDay) {
  double localMillis = MillisOfInstant(jdn * kDay + ofDay);
  int32_t raw = 0, dstOff = 0;
  {
    // The lock ends with this block because FromInstant below takes it again.
    std::lock_guard lock(C().m);
    UErrorCode err = U_ZERO_ERROR;
    auto* basic = dynamic_cast<icu::BasicTimeZone*>(&Zone());
    // Where the clock change repeats or skips a local time, the offset before the change is used.
    // In New York, 01:30 on the autumn night is the first, daylight one, and the skipped 02:30 in
    // spring becomes 03:30 daylight time.
    if (basic) basic->getOffsetFromLocal(localMillis, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER, raw, dstOff, err);
    else Zone().getOffset(localMillis, true, raw, dstOff, err);
    if (!DstOn()) dstOff = 0;
  }
  // Offsets are in milliseconds east of UTC, hence the division by ten and the subtraction.
  int64_t instant = jdn * kDay + ofDay - int64_t(raw + dstOff) / 10;
  return FromInstant(instant);
}

// Carries no zone bits, and readers take the day as it stands, so it does not move when the
// layer's zone changes.
TIMEDATE DateOnly(int64_t jdn) { return TIMEDATE{{kNoTime, DWORD(jdn & 0xFFFFFF)}}; }
TIMEDATE TimeOnly(int64_t ofDay) { return TIMEDATE{{DWORD(ofDay), kNoDate}}; }

// For a full value, instant is UTC while jdn and ofDay are local to the layer's zone; a value with
// one part has that part copied without any shift.
TimeParts PartsOf(const TIMEDATE& t) {
  TimeParts p;
  p.hasDate = HasDate(t);
  p.hasTime = HasTime(t);
  if (p.hasDate && p.hasTime) {
    p.instant = int64_t(t.Innards[1] & 0xFFFFFF) * kDay + t.Innards[0];
    int off = ZoneOffsetAt(MillisOfInstant(p.instant), nullptr);
    // One minute is 6000 hundredths.
    int64_t local = p.instant + int64_t(off) * 6000;
    p.jdn = FloorDiv(local, kDay);
    p.ofDay = local - p.jdn * kDay;
  } else if (p.hasDate) {
    p.jdn = t.Innards[1] & 0xFFFFFF;
  } else if (p.hasTime) {
    p.ofDay = t.Innards[0];
  }
  return p;
}

// Gives every pair an order: values without a date come first, by time of day, then dated ones by
// local day. Within a day a bare date precedes dates with a time, and those go by instant.
int SortCompare(const TIMEDATE& a, const TIMEDATE& b) {
  TimeParts x = PartsOf(a), y = PartsOf(b);
  auto cmp = [](int64_t u, int64_t v) { return u < v ? -1 : u > v ? 1 : 0; };
  if (!x.hasDate || !y.hasDate) {
    if (x.hasDate != y.hasDate) return x.hasDate ? 1 : -1;
    return cmp(x.hasTime ? x.ofDay : -1, y.hasTime ? y.ofDay : -1);
  }
  if (int c = cmp(x.jdn, y.jdn)) return c;
  if (x.hasTime != y.hasTime) return x.hasTime ? 1 : -1;
  return x.hasTime ? cmp(x.instant, y.instant) : 0;
}

// Compares only what both values have, so a bare date equals any time on that local day. With no
// part in common it returns 1 and clears comparable, so the result is no basis for sorting;
// SortCompare serves that.
int PartCompare(const TIMEDATE& a, const TIMEDATE& b, bool* comparable) {
  TimeParts x = PartsOf(a), y = PartsOf(b);
  auto cmp = [](int64_t u, int64_t v) { return u < v ? -1 : u > v ? 1 : 0; };
  *comparable = true;
  if (x.hasDate && x.hasTime && y.hasDate && y.hasTime) return cmp(x.instant, y.instant);
  if (x.hasDate && y.hasDate) return cmp(x.jdn, y.jdn);
  if (x.hasTime && y.hasTime) return cmp(x.ofDay, y.ofDay);
  *comparable = false;
  return 1;
}

TIMEDATE Now() {
  {
    std::lock_guard lock(C().m);
    // A pinned value is returned as stored, without being rebuilt for the present zone.
    if (C().pinned) return C().now;
  }
  auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch()).count();
  return FromInstant(kUnixEpochJdn * kDay + since / 10);
}

}  // namespace core

using namespace core;

void OSCurrentTIMEDATE(TIMEDATE* t) {
  if (t) *t = Now();
}

// The smallest is midnight on 1 January of year 1, the largest the last hundredth of 31 December
// 9999. Any other selector gives a value with all time and day bits set.
void TimeConstant(WORD which, TIMEDATE* t) {
  if (!t) return;
  if (which == TIMEDATE_MINIMUM) *t = TIMEDATE{{0, DWORD(JdnFromCivil(1, 1, 1))}};
  else if (which == TIMEDATE_MAXIMUM) *t = TIMEDATE{{8639999, DWORD(JdnFromCivil(9999, 12, 31))}};
  else *t = TIMEDATE{{0xFFFFFFFF, 0x00FFFFFF}};
}

namespace {

struct IntlView {
  WORD flags;
  std::string dateSep, timeSep, am, pm, decimal;
};

IntlView ReadIntl(const void* intl) {
  BYTE rec[139];
  // A caller's record must be at least 139 bytes long; null means the current settings.
  if (intl) std::memcpy(rec, intl, 139);
  else OSGetIntlSettings(rec, 139);
  auto text = [&](size_t off) {
    const char* p = reinterpret_cast<const char*>(rec + off);
    // The length is capped at five, so a text field that fills its space without a terminator is
    // not read past.
    return std::string(p, strnlen(p, 5));
  };
  return IntlView{GetW(rec), text(INTL_DATESEP), text(INTL_TIMESEP), text(INTL_AM), text(INTL_PM),
                  text(INTL_DECIMAL)};
}

int DateOrder(WORD flags) {  // 0 MDY, 1 DMY, 2 YMD
  // Year first wins if both order flags are set.
  if (flags & DATE_YMD) return 2;
  if (flags & DATE_MDY) return 0;
  return 1;
}

std::string DateText(const IntlView& iv, int64_t jdn) {
  int y, m, d;
  CivilFromJdn(jdn, &y, &m, &d);
  char b[64];
  const char* s = iv.dateSep.c_str();
  switch (DateOrder(iv.flags)) {
    case 0: std::snprintf(b, sizeof b, "%02d%s%02d%s%04d", m, s, d, s, y); break;
    case 1: std::snprintf(b, sizeof b, "%02d%s%02d%s%04d", d, s, m, s, y); break;
    default: std::snprintf(b, sizeof b, "%04d%s%02d%s%02d", y, s, m, s, d); break;
  }
  return b;
}

// For ofDay 4710000 there are 47100 seconds, so 13:05:00 on a 24-hour clock and 01:05:00 with the
// pm text otherwise. Hours 0 and 12 both show as 12, and hundredths are dropped.
std::string TimeText(const IntlView& iv, int64_t ofDay, bool seconds) {
  int64_t secs = ofDay / 100;
  int h = int(secs / 3600), mi = int(secs / 60 % 60), se = int(secs % 60);
  bool h24 = iv.flags & CLOCK_24_HOUR;
  int hh = h24 ? h : (h % 12 == 0 ? 12 : h % 12);
  char b[64];
  const char* s = iv.timeSep.c_str();
  if (seconds) std::snprintf(b, sizeof b, "%02d%s%02d%s%02d", hh, s, mi, s, se);
  else std::snprintf(b, sizeof b, "%02d%s%02d", hh, s, mi);
  std::string out = b;
  if (!h24) out += " " + (h < 12 ? iv.am : iv.pm);
  return out;
}

void SkipBlanks(const char*& p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
}

// Reads at most maxDigits and leaves further digits in place: "123" with a limit of 2 gives 12. On
// failure p may already have moved, so callers put it back.
bool ReadInt(const char*& p, const char* end, int minDigits, int maxDigits, int* value, int* digits) {
  int n = 0, v = 0;
  while (p < end && n < maxDigits && *p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    ++p;
    ++n;
  }
  if (n < minDigits) return false;
  *value = v;
  if (digits) *digits = n;
  return true;
}

bool ReadSep(const char*& p, const char* end, const std::string& own, const char* others) {
  // The configured separator may be several characters long and is tried before the single common
  // ones.
  if (!own.empty() && size_t(end - p) >= own.size() && std::memcmp(p, own.data(), own.size()) == 0) {
    p += own.size();
    return true;
  }
  // strchr also finds the terminator of its list, so the test of *p keeps a zero byte from passing
  // as a separator.
  if (p < end && std::strchr(others, *p) && *p) {
    ++p;
    return true;
  }
  return false;
}

bool StartsWithNoCase(const char* p, const char* end, const std::string& word) {
  // An empty word must not match, or a blank am text in the settings would turn every time into a
  // morning one.
  if (word.empty() || size_t(end - p) < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(p[i])) != std::tolower(static_cast<unsigned char>(word[i])))
      return false;
  return true;
}

// Date part; 0 ok, ERR_TD_TEXT when not a date here, ERR_TD_RANGE when out of range.
STATUS ParseDate(const IntlView& iv, const char*& p, const char* end, int64_t* jdn) {
  const char* start = p;
  int a, b, c, da, db, dc;
  if (!ReadInt(p, end, 1, 4, &a, &da) || !ReadSep(p, end, iv.dateSep, "/.-") || !ReadInt(p, end, 1, 4, &b, &db) ||
      !ReadSep(p, end, iv.dateSep, "/.-") || !ReadInt(p, end, 1, 4, &c, &dc)) {
    p = start;
    return ERR_TD_TEXT;
  }
  int y, m, d, dy;
  switch (DateOrder(iv.flags)) {
    case 0: m = a; d = b; y = c; dy = dc; break;
    case 1: d = a; m = b; y = c; dy = dc; break;
    default: y = a; m = b; d = c; dy = da; break;
  }
  if (dy != 2 && dy != 4) { p = start; return ERR_TD_TEXT; }
  // Two-digit years cover 1950 to 2049: 49 becomes 2049 and 50 becomes 1950.
  if (dy == 2) y += y < 50 ? 2000 : 1900;
  if (m < 1 || m > 12 || d < 1 || y < 1 || y > 9999) return ERR_TD_RANGE;
  int64_t j = JdnFromCivil(y, m, d);
  int yy, mm, dd;
  CivilFromJdn(j, &yy, &mm, &dd);
  // A day past the month's end comes back as another date: 31 April turns into 1 May, so the month
  // differs and the date is refused.
  if (mm != m || dd != d) return ERR_TD_RANGE;
  *jdn = j;
  return NOERROR;
}

STATUS ParseTime(const IntlView& iv, const char*& p, const char* end, int64_t* ofDay) {
  const char* start = p;
  int h, mi, s = 0, hh = 0, dh = 0;
  if (!ReadInt(p, end, 1, 2, &h, nullptr) || !ReadSep(p, end, iv.timeSep, ":") || !ReadInt(p, end, 2, 2, &mi, nullptr)) {
    p = start;
    return ERR_TD_TEXT;
  }
  const char* mark = p;
  if (ReadSep(p, end, iv.timeSep, ":")) {
    // Seconds that do not parse are left unread along with their separator: "10:30:x" gives 10:30
    // and stops at ":x".
    if (!ReadInt(p, end, 2, 2, &s, nullptr)) { p = mark; }
    else if (p < end && *p == '.' ) {
      const char* dot = p++;
      if (!ReadInt(p, end, 1, 2, &hh, &dh)) p = dot;
      else if (dh == 1) hh *= 10;
    }
  }
  const char* beforeAmPm = p;
  SkipBlanks(p, end);
  int ampm = 0;
  for (auto& [word, kind] : {std::pair{iv.am, 1}, std::pair{iv.pm, 2}, std::pair{std::string("AM"), 1},
                             std::pair{std::string("PM"), 2}}) {
    if (StartsWithNoCase(p, end, word)) {
      p += word.size();
      ampm = kind;
      break;
    }
  }
  // Gives back the blanks skipped in search of a marker when none follows.
  if (!ampm) p = beforeAmPm;
  if (ampm) {
    if (h < 1 || h > 12) return ERR_TD_RANGE;
    // 12 AM becomes 0 and 12 PM stays 12.
    h = h % 12 + (ampm == 2 ? 12 : 0);
  }
  if (h > 23 || mi > 59 || s > 59) return ERR_TD_RANGE;
  *ofDay = ((int64_t(h) * 60 + mi) * 60 + s) * 100 + hh;
  return NOERROR;
}

}  // namespace

STATUS ConvertTIMEDATEToText(const void* intl, const TFMT* fmt, const TIMEDATE* t, char* buf, WORD max, WORD* len) {
  if (!t || !buf) return ERR_INVALID_ARG;
  // Without a format both parts are written, with seconds and no zone. Structure 0 asks for the
  // date, 1 for the time and 2 for whichever of them the value has.
  TFMT f = fmt ? *fmt : TFMT{0, 0, 0, 2};
  if (f.Date != 0 || f.Time > 1 || (f.Zone != 0 && f.Zone != 2) || f.Structure > 2) return ERR_TD_FORMAT;
  IntlView iv = ReadIntl(intl);
  TimeParts p = PartsOf(*t);
  if (!p.hasDate && !p.hasTime) return ERR_TD_FORMAT;
  std::string out;
  bool wantDate = f.Structure != 1, wantTime = f.Structure != 0;
  if (f.Structure == 0 && !p.hasDate) return ERR_TD_FORMAT;
  if (f.Structure == 1 && !p.hasTime) return ERR_TD_FORMAT;
  if (wantDate && p.hasDate) out = DateText(iv, p.jdn);
  if (wantTime && p.hasTime) {
    if (!out.empty()) out += " ";
    out += TimeText(iv, p.ofDay, f.Time == 0);
  }
  if (f.Zone == 2 && p.hasDate && p.hasTime && wantTime) {
    int off = ZoneOffsetAt(double(p.instant - 2440588 * kDay) * 10.0, nullptr);
    if (off == 0) {
      out += " UTC";
    } else {
      char z[32];
      // The sign is written apart from the hours, so -30 minutes shows as UTC-00:30 and does not
      // lose its minus.
      std::snprintf(z, sizeof z, " UTC%c%02d:%02d", off < 0 ? '-' : '+', std::abs(off) / 60, std::abs(off) % 60);
      out += z;
    }
  }
  out = Utf8ToLmbcs(out);
  // Measured after the conversion to LMBCS, whose length can differ, and with room for the
  // terminator. On ERR_BUFFER nothing has been written; len leaves the terminator out.
  if (out.size() + 1 > max) return ERR_BUFFER;
  std::memcpy(buf, out.data(), out.size());
  buf[out.size()] = 0;
  if (len) *len = WORD(out.size());
  return NOERROR;
}

STATUS ConvertTextToTIMEDATE(const void* intl, const TFMT* fmt, char** text, WORD len, TIMEDATE* t) {
  if (!text || !*text || !t) return ERR_INVALID_ARG;
  TFMT f = fmt ? *fmt : TFMT{0, 0, 0, 2};
  if (f.Structure > 2) return ERR_TD_FORMAT;
  IntlView iv = ReadIntl(intl);
  const char* p = *text;
  const char* end = p + len;
  SkipBlanks(p, end);
  int64_t jdn = 0, ofDay = 0;
  bool gotDate = false, gotTime = false;
  if (f.Structure != 1) {
    STATUS s = ParseDate(iv, p, end, &jdn);
    // A date that reads as one but is out of range ends the call, while text that is no date lets
    // the time parser try from the same place.
    if (s == ERR_TD_RANGE) return s;
    gotDate = s == NOERROR;
    if (gotDate) SkipBlanks(p, end);
  }
  if (f.Structure != 0) {
    STATUS s = ParseTime(iv, p, end, &ofDay);
    if (s == ERR_TD_RANGE) return s;
    gotTime = s == NOERROR;
  }
  if (!gotDate && !gotTime) return ERR_TD_TEXT;
  SkipBlanks(p, end);
  if (gotDate && gotTime) *t = FromLocal(jdn, ofDay);
  else if (gotDate) *t = DateOnly(jdn);
  else *t = TimeOnly(ofDay);
  *text = const_cast<char*>(p);
  return NOERROR;
}

// Applies months and years first, then days, then hours, minutes and seconds. Nothing is stored in
// t unless the whole adjustment succeeds. A bare time ignores the calendar steps and a bare date
// the clock steps.
STATUS TimeDateAdjust(TIMEDATE* t, int sec, int min, int hour, int day, int month, int year) {
  if (!t) return ERR_INVALID_ARG;
  TimeParts p = PartsOf(*t);
  if (!p.hasDate && !p.hasTime) return ERR_INVALID_ARG;
  int64_t jdn = p.jdn;
  if (p.hasDate && (day || month || year)) {
    int y, m, d;
    CivilFromJdn(jdn, &y, &m, &d);
    // Counts months from zero so that carries into the year come out of the division: November
    // 2023 plus 3 gives month 2 of 2024.
    int64_t months = int64_t(y) * 12 + (m - 1) + month + int64_t(year) * 12;
    int64_t ny = months / 12, nm = months % 12 + 1;
    if (ny < 1 || ny > 9999) return ERR_TD_RANGE;
    int last = int(JdnFromCivil(int(nm == 12 ? ny + 1 : ny), int(nm == 12 ? 1 : nm + 1), 1) -
                   JdnFromCivil(int(ny), int(nm), 1));
    // The day is cut to the new month's length before days are added: 31 January 2023 plus one
    // month and one day is 28 February, then 1 March.
    jdn = JdnFromCivil(int(ny), int(nm), std::min(d, last)) + day;
  }
  int64_t delta = (int64_t(hour) * 3600 + int64_t(min) * 60 + sec) * 100;
  TIMEDATE r;
  if (p.hasDate && p.hasTime) {
    // Calendar steps keep the local time of day, whereas delta is added to the instant as elapsed
    // time. Over a clock change, one day and 24 hours can therefore give different local times.
    r = FromLocal(jdn, p.ofDay);
    int64_t instant = int64_t(r.Innards[1] & 0xFFFFFF) * kDay + r.Innards[0] + delta;
    r = FromInstant(instant);
  } else if (p.hasDate) {
    r = DateOnly(jdn);
  } else {
    // Wraps around midnight, 23:00 plus two hours being 01:00; the second modulo is needed because
    // % keeps a negative sign.
    int64_t v = ((p.ofDay + delta) % kDay + kDay) % kDay;
    r = TimeOnly(v);
  }
  if (HasDate(r)) {
    int y, m, d;
    CivilFromJdn(r.Innards[1] & 0xFFFFFF, &y, &m, &d);
    if (y < 1 || y > 9999) return ERR_TD_RANGE;
  }
  *t = r;
  return NOERROR;
}

// Seconds from b to a. A bare date counts from its local midnight, and the result is 0 for a null
// argument or when only one value has a date.
double TimeDateDifferenceFloat(const TIMEDATE* a, const TIMEDATE* b) {
  if (!a || !b) return 0;
  auto abs = [](const TimeParts& p) -> double {
    if (p.hasDate && p.hasTime) return double(p.instant) / 100.0;
    if (p.hasDate) return double(FromLocal(p.jdn, 0).Innards[1] & 0xFFFFFF) * 86400.0 +
                          double(FromLocal(p.jdn, 0).Innards[0]) / 100.0;
    return double(p.ofDay) / 100.0;
  };
  TimeParts x = PartsOf(*a), y = PartsOf(*b);
  if (x.hasDate != y.hasDate) return 0;
  return abs(x) - abs(y);
}

LONG TimeDateDifference(const TIMEDATE* a, const TIMEDATE* b) {
  double d = std::trunc(TimeDateDifferenceFloat(a, b));
  // Limits the value before the cast, since converting a double outside the integer's range is
  // undefined.
  if (d > 2147483647.0) return 2147483647;
  if (d < -2147483648.0) return -2147483647 - 1;
  return LONG(d);
}

int TimeDateCompare(const TIMEDATE* a, const TIMEDATE* b) { return SortCompare(*a, *b); }

// Looser than a zero from TimeDateCompare: a bare date equals a full value on the same local day
// here, but sorts before it there.
BOOL TimeDateEqual(const TIMEDATE* a, const TIMEDATE* b) {
  bool comparable;
  return PartCompare(*a, *b, &comparable) == 0 && comparable;
}

STATUS ConvertFLOATToText(const void* intl, const NFMT* fmt, const NUMBER* n, char* buf, WORD max, WORD* len) {
  if (!n || !buf) return ERR_INVALID_ARG;
  if (!std::isfinite(*n)) return ERR_NUMBER_TEXT;
  char b[512];
  double v = *n == 0 ? 0.0 : *n;  // -0 reads as 0
  if (!fmt || fmt->Format == 0) {
    std::snprintf(b, sizeof b, "%.15g", v);
    // Fifteen digits keep 0.1 as "0.1"; if they do not read back to the same double, as with 0.1 +
    // 0.2, seventeen are written.
    if (std::strtod(b, nullptr) != v) std::snprintf(b, sizeof b, "%.17g", v);
  } else if (fmt->Format == 2) {
    std::snprintf(b, sizeof b, "%.*e", int(fmt->Digits), v);
  } else {
    std::snprintf(b, sizeof b, "%.*f", int(fmt->Digits), v * ((fmt->Attributes & 4) ? 100.0 : 1.0));
  }
  std::string out = b;
  // Null keeps the plain point here, unlike the time functions, where it loads the current
  // settings.
  if (intl) {
    IntlView iv = ReadIntl(intl);
    size_t dot = out.find('.');
    if (dot != std::string::npos && !iv.decimal.empty()) out.replace(dot, 1, iv.decimal);
  }
  if (fmt && (fmt->Attributes & 4)) out += "%";
  if (out.size() + 1 > max) return ERR_BUFFER;
  std::memcpy(buf, out.data(), out.size() + 1);
  if (len) *len = WORD(out.size());
  return NOERROR;
}

// Copies the number into a terminated string with a plain point, since the input is bounded by len
// and may use another decimal text. On failure neither *text nor *n changes.
STATUS ConvertTextToFLOAT(const void* intl, const NFMT*, char** text, WORD len, NUMBER* n) {
  if (!text || !*text || !n) return ERR_INVALID_ARG;
  std::string decimal = ".";
  if (intl) decimal = ReadIntl(intl).decimal;
  if (decimal.empty()) decimal = ".";
  const char* p = *text;
  const char* end = p + len;
  SkipBlanks(p, end);
  std::string norm;
  if (p < end && (*p == '+' || *p == '-')) norm.push_back(*p++);
  bool digits = false, point = false;
  while (p < end) {
    if (*p >= '0' && *p <= '9') { norm.push_back(*p++); digits = true; }
    else if (!point && size_t(end - p) >= decimal.size() && std::memcmp(p, decimal.data(), decimal.size()) == 0) {
      norm.push_back('.');
      p += decimal.size();
      point = true;
    } else break;
  }
  if (!digits) return ERR_NUMBER_TEXT;
  if (p < end && (*p == 'e' || *p == 'E')) {
    const char* mark = p;
    std::string e = "e";
    ++p;
    if (p < end && (*p == '+' || *p == '-')) e.push_back(*p++);
    bool ed = false;
    while (p < end && *p >= '0' && *p <= '9') { e.push_back(*p++); ed = true; }
    // An exponent counts only with digits after it: "5em" gives 5 and leaves "em" unread.
    if (ed) norm += e;
    else p = mark;
  }
  double v = std::strtod(norm.c_str(), nullptr);
  // Refuses values too large for a double, such as 1e999, which strtod returns as infinity.
  if (!std::isfinite(v)) return ERR_NUMBER_TEXT;
  SkipBlanks(p, end);
  *n = v;
  *text = const_cast<char*>(p);
  return NOERROR;
}

namespace test {

void PinClock(TIMEDATE now) {
  std::lock_guard lock(C().m);
  C().pinned = true;
  C().now = now;
}

// Does nothing unless the clock is pinned. The lock is taken twice, with a gap between, because
// FromInstant needs it for the zone.
void AdvanceClock(long hundredths) {
  TIMEDATE now;
  {
    std::lock_guard lock(C().m);
    if (!C().pinned) return;
    now = C().now;
  }
  int64_t instant = int64_t(now.Innards[1] & 0xFFFFFF) * kDay + now.Innards[0] + hundredths;
  TIMEDATE next = FromInstant(instant);
  std::lock_guard lock(C().m);
  C().now = next;
}

void UnpinClock() {
  std::lock_guard lock(C().m);
  C().pinned = false;
}

// An empty name returns to the configured zone. The zone object is not replaced here; the next
// call of Zone() notices the new name.
void SetTimeZone(const std::string& iana, bool dst) {
  std::lock_guard lock(C().m);
  C().overridden = !iana.empty();
  C().zoneOverride = iana;
  C().dstOverride = dst;
}

}  // namespace test
}  // namespace tqnotes
