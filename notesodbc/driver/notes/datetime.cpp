// Dates, times and numbers through Notes (datetime.h).
// The Notes headers come first: the ODBC headers define BOOL as a macro.
#include "notesodbc/driver/notes/datetime.h"
#include "notesodbc/driver/notes/text_list.h"

#include "platform/notes/lmbcs.h"
#include "platform/notes/notesapi.h"
#include "platform/notes/timedate.h"

#include <cstring>

#include "notesodbc/driver/driver.h"
#include "notesodbc/engine/values.h"

namespace tqnsql {

using namespace tqnotes;

namespace {

constexpr int16_t kDate = SQL_DATE, kTime = SQL_TIME, kTimestamp = SQL_TIMESTAMP;

enum class Order { YearFirst, MonthFirst, DayFirst };

struct Settings {
  INTLFORMAT intl{};
  Order order = Order::DayFirst;
  std::string dateSep, timeSep;
};

// The settings a SettingsSnapshot of this thread holds, or null.
thread_local const Settings* t_snapshot = nullptr;

Settings ReadCurrentSettings();

// The current settings, read anew each time (or those of the snapshot that
// is alive), with the 24-hour clock asked for in the copy handed to the
// conversions.
Settings ReadSettings() {
  if (t_snapshot) return *t_snapshot;
  return ReadCurrentSettings();
}

// The same without copying a snapshot's settings (a conversion per value of
// a batch): those read afresh go into *store.
const Settings& CurrentSettings(Settings* store) {
  if (t_snapshot) return *t_snapshot;
  *store = ReadCurrentSettings();
  return *store;
}

Settings ReadCurrentSettings() {
  Settings s;
  OSGetIntlSettings(&s.intl, sizeof s.intl);
  BYTE flags = s.intl.bytes[INTL_FLAGS];
  s.order = (flags & 0x80) ? Order::YearFirst : (flags & 0x20) ? Order::MonthFirst : Order::DayFirst;
  s.intl.bytes[INTL_FLAGS] |= 0x08;
  auto text = [&](size_t at) {
    const char* p = reinterpret_cast<const char*>(s.intl.bytes + at);
    return LmbcsToUtf8(std::string_view(p, strnlen(p, 5)));
  };
  s.dateSep = text(INTL_DATESEP);
  s.timeSep = text(INTL_TIMESEP);
  return s;
}

TFMT FormatFor(int16_t sqlType) {
  BYTE structure = sqlType == kDate ? 0 : sqlType == kTime ? 1 : 2;
  return TFMT{0, 0, 0, structure};
}

std::string LocalFrom(const Settings& st, const std::string& s, int16_t sqlType) {
  auto datePart = [&]() {
    std::string y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
    switch (st.order) {
      case Order::YearFirst: return s.substr(0, 10);
      case Order::MonthFirst: return m + st.dateSep + d + st.dateSep + y;
      case Order::DayFirst: return d + st.dateSep + m + st.dateSep + y;
    }
    return std::string();
  };
  auto timePart = [&]() {
    bool dated = s.find('-') != std::string::npos;
    size_t at = dated ? 11 : 0;
    std::string t = (dated ? " " : "") + s.substr(at, 2) + st.timeSep + s.substr(at + 3, 2) + st.timeSep +
                    s.substr(at + 6, 2);
    return t;
  };
  if (sqlType == kDate) return s.size() >= 10 ? datePart() : std::string();
  if (sqlType == kTimestamp) {
    std::string out;
    if (s.find('-') != std::string::npos && s.size() >= 10) out = datePart();
    if (s.find(':') != std::string::npos && s.size() >= (s.find('-') != std::string::npos ? 19u : 8u))
      out += timePart();
    return out;
  }
  if (sqlType == kTime) {
    std::string t = s.size() >= (s.find('-') != std::string::npos ? 19u : 8u) ? timePart() : std::string();
    return t;
  }
  return {};
}

// Whether the SQL text has a form the column type reads.
bool SqlFormFits(const std::string& s, int16_t sqlType) {
  const char* c = s.c_str();
  bool date = s.size() == 10 && IsDateConstant(c), time = IsTimeConstant(c), stamp = IsTimestampConstant(c);
  if (sqlType == kDate) return date || stamp;
  if (sqlType == kTime) return time || stamp;
  if (sqlType == kTimestamp) return date || time || stamp;
  return false;
}

// Two digits as a year under the Notes pivot.
std::string FullYear(const std::string& yy) {
  if (yy.size() != 2 || yy[0] < '0' || yy[0] > '9') return yy;
  return (yy < "50" ? "20" : "19") + yy;
}

}  // namespace

struct SettingsSnapshot::Held {
  Settings settings;
  const Settings* outer = nullptr;
};

SettingsSnapshot::SettingsSnapshot() : held_(new Held) {
  held_->settings = ReadSettings();
  held_->outer = t_snapshot;
  t_snapshot = &held_->settings;
}

SettingsSnapshot::~SettingsSnapshot() {
  t_snapshot = held_->outer;
  delete held_;
}

std::string SqlToLocalText(const std::string& sql, int16_t sqlType) {
  return LocalFrom(ReadSettings(), sql, sqlType);
}

int SqlTextToTime(const std::string& sql, int16_t sqlType, TIMEDATE* out, STATUS* status) {
  if (status) *status = ERR_TD_TEXT;
  if (!SqlFormFits(sql, sqlType)) return -1;
  Settings st = ReadSettings();
  std::string local = Utf8ToLmbcs(LocalFrom(st, sql, sqlType));
  if (local.size() > 80) local.resize(LmbcsCut(local, 80));
  TFMT fmt = FormatFor(sqlType);
  char* p = local.data();
  TIMEDATE t{};
  STATUS s = ConvertTextToTIMEDATE(&st.intl, &fmt, &p, WORD(local.size()), &t);
  // Everything must have been read: a part left over is a text Notes did not
  // take as a whole.
  if (s == NOERROR && p != local.data() + local.size()) s = ERR_TD_TEXT;
  if (status) *status = s;
  if (s != NOERROR) return -1;
  *out = t;
  return 0;
}

namespace {

// A date without a time, for a column that takes it as a date: its SQL text
// straight from the calendar. Formatting it under the settings and reading
// the text back by position gives the same text whenever the separator is one
// byte that is no digit and the year has four digits; false for any other
// case, which takes the general path. Every date of a scan passes here.
bool DateOnlySqlText(const Settings& st, const TIMEDATE& t, int16_t sqlType, std::string* out) {
  if (sqlType != kDate && sqlType != kTimestamp && !IsCharType(sqlType)) return false;
  if (!core::HasDate(t) || core::HasTime(t)) return false;
  if (st.dateSep.size() != 1 || (st.dateSep[0] >= '0' && st.dateSep[0] <= '9')) return false;
  // The separator the Notes text is written with, before any translation.
  const char* raw = reinterpret_cast<const char*>(st.intl.bytes + INTL_DATESEP);
  if (strnlen(raw, 5) != 1 || raw[0] != st.dateSep[0]) return false;
  int y = 0, m = 0, d = 0;
  core::CivilFromJdn(t.Innards[1] & 0xFFFFFF, &y, &m, &d);
  if (y < 1000 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  char b[10] = {char('0' + y / 1000), char('0' + y / 100 % 10), char('0' + y / 10 % 10), char('0' + y % 10), '-',
                char('0' + m / 10), char('0' + m % 10), '-', char('0' + d / 10), char('0' + d % 10)};
  out->assign(b, sizeof b);
  return true;
}

}  // namespace

int TimeToSqlText(const TIMEDATE& t, int16_t sqlType, std::string* out, STATUS* status) {
  Settings read;
  const Settings& st = CurrentSettings(&read);
  if (DateOnlySqlText(st, t, sqlType, out)) {
    if (status) *status = NOERROR;
    return 0;
  }
  TFMT fmt = FormatFor(IsCharType(sqlType) ? kTimestamp : sqlType);
  char buf[81] = {0};
  WORD len = 0;
  STATUS s = ConvertTIMEDATEToText(&st.intl, &fmt, &t, buf, 80, &len);
  if (status) *status = s;
  if (s != NOERROR) return -1;
  std::string local = LmbcsToUtf8(std::string_view(buf, strnlen(buf, len)));
  if (local.empty() || ((sqlType == kDate || sqlType == kTime) && local.size() < 8)) {
    if (status) *status = ERR_TD_FORMAT;
    return -1;
  }
  if (LocalToSqlText(local, sqlType, out) != 0) {
    if (status) *status = ERR_TD_TEXT;
    return -1;
  }
  return 0;
}

int LocalToSqlText(const std::string& t, int16_t sqlType, std::string* out) {
  Settings read;
  const Settings& st = CurrentSettings(&read);
  bool hasDateSep = !st.dateSep.empty() && t.find(st.dateSep) != std::string::npos;
  bool hasTimeSep = !st.timeSep.empty() && t.find(st.timeSep) != std::string::npos;
  int16_t kind = sqlType;
  if (IsCharType(sqlType))
    kind = (hasDateSep && hasTimeSep && t.size() >= 17) ? kTimestamp : hasDateSep ? kDate : kTime;
  else if (sqlType == kTimestamp && t.size() < 17)
    kind = hasDateSep ? kDate : kTime;
  if (kind != kDate && kind != kTime && kind != kTimestamp) return -1;
  size_t L = t.size();
  auto at = [&](size_t from, size_t n) { return from + n <= L ? t.substr(from, n) : std::string(); };
  auto datePart = [&](bool shortYear) {
    switch (st.order) {
      case Order::YearFirst:
        return shortYear ? FullYear(at(0, 2)) + "-" + at(3, 2) + "-" + at(6, 2)
                         : at(0, 4) + "-" + at(5, 2) + "-" + at(8, 2);
      case Order::MonthFirst:
        return shortYear ? FullYear(at(6, 2)) + "-" + at(0, 2) + "-" + at(3, 2)
                         : at(6, 4) + "-" + at(0, 2) + "-" + at(3, 2);
      case Order::DayFirst:
        return shortYear ? FullYear(at(6, 2)) + "-" + at(3, 2) + "-" + at(0, 2)
                         : at(6, 4) + "-" + at(3, 2) + "-" + at(0, 2);
    }
    return std::string();
  };
  std::string r;
  if (kind == kDate) {
    r = datePart(L == 8);
    if (!(r.size() == 10 && IsDateConstant(r.c_str()))) return -1;
  } else if (kind == kTimestamp) {
    bool shortYear = L == 17;
    r = datePart(shortYear);
    r += shortYear ? at(8, 3) + ":" + at(12, 2) + ":" + at(15, 2) : at(10, 3) + ":" + at(14, 2) + ":" + at(17, 2);
    if (!IsTimestampConstant(r.c_str())) return -1;
  } else {
    r = at(0, 2) + ":" + at(3, 2) + ":" + at(6, 2);
    if (!IsTimeConstant(r.c_str())) return -1;
  }
  *out = r;
  return 0;
}

int IsamAdjustDate(IsamContext& ctx, const std::string& text, int16_t sqlType, const DateInterval& iv,
                   std::string* out) {
  TIMEDATE t{};
  STATUS s = 0;
  if (SqlTextToTime(text, sqlType, &t, &s) != 0) {
    IsamNotesError(ctx, s);
    return -1;
  }
  if ((s = TimeDateAdjust(&t, iv.seconds, iv.minutes, iv.hours, iv.days, iv.months, iv.years)) != NOERROR) {
    IsamNotesError(ctx, s);
    return -1;
  }
  if (TimeToSqlText(t, sqlType, out, &s) != 0) {
    IsamNotesError(ctx, s ? s : STATUS(ERR_TD_FORMAT));
    return -1;
  }
  return 0;
}

int IsamDateDiff(IsamContext& ctx, const std::string& first, const std::string& second, int16_t sqlType,
                 int32_t* out) {
  TIMEDATE a{}, b{};
  STATUS s = 0;
  if (SqlTextToTime(first, sqlType, &a, &s) != 0 || SqlTextToTime(second, sqlType, &b, &s) != 0) {
    IsamNotesError(ctx, s);
    return -1;
  }
  int32_t seconds = TimeDateDifference(&a, &b);
  if (sqlType == kDate) {
    // Dates count from local midnight, so a span over a daylight-saving change
    // is a whole number of days give or take an hour: rounded to the nearest
    // day, never truncated to one day less.
    int64_t s = seconds;
    *out = int32_t((s + (s < 0 ? -43200 : 43200)) / 86400);
  } else {
    *out = seconds;
  }
  return 0;
}

namespace {

// Reads the first value of a result block (type word, then a list).
int ReadResult(const BYTE* p, size_t size, bool test, size_t maxText, size_t joinLimit, FormulaValue* out) {
  if (size < 2) return -1;
  WORD type = StoredWord(p);
  const BYTE* v = p + 2;
  size_t n = size - 2;
  *out = FormulaValue{};
  if (type == TYPE_NUMBER_RANGE) {
    if (n < 4 || StoredWord(v) == 0 || n < 4 + 8) return test ? -1 : 0;
    std::memcpy(&out->number, v + 4, 8);
    out->type = TYPE_NUMBER;
    if (test) return out->number == 1.0 ? 0 : -1;
    return 0;
  }
  if (type == TYPE_TIME_RANGE) {
    if (n < 4 || StoredWord(v) == 0 || n < 4 + 8) return test ? -1 : 0;
    std::memcpy(&out->time, v + 4, 8);
    out->type = TYPE_TIME;
    return test ? -1 : 0;
  }
  if (type == TYPE_TEXT_LIST) {
    out->type = TYPE_TEXT;
    if (n < 2) return test ? -1 : 0;
    WORD count = StoredWord(v);
    size_t text = 2 + size_t(count) * 2;
    if (text > n) return -1;
    std::string joined;
    for (WORD i = 0; i < count; ++i) {
      size_t len = StoredWord(v + 2 + size_t(i) * 2);
      if (text + len > n) return -1;  // a list shorter than its lengths say
      std::string_view entry(reinterpret_cast<const char*>(v + text), len);
      text += len;
      if (i > 0) {
        if (joined.size() + 1 >= joinLimit || joined.size() + 1 > maxText) break;
        joined += ';';
      }
      size_t room = maxText - joined.size();
      if (entry.size() > room) {
        joined.append(entry.substr(0, LmbcsCut(entry, room)));
        break;
      }
      joined.append(entry);
    }
    out->text = std::move(joined);
    return test ? -1 : 0;
  }
  return test ? -1 : 0;
}

}  // namespace

int IsamEvalCompiled(NOTEHANDLE note, const void* compiled, bool test, size_t maxText, size_t joinLimit,
                     FormulaValue* out, STATUS* status) {
  if (status) *status = NOERROR;
  HCOMPUTE hc = 0;
  STATUS s = NSFComputeStart(0, compiled, &hc);
  if (s != NOERROR) {
    if (status) *status = s;
    return -1;
  }
  DHANDLE result = 0;
  WORD len = 0;
  s = NSFComputeEvaluate(hc, note, &result, &len, nullptr, nullptr, nullptr);
  int r = -1;
  if (s == NOERROR && result) {
    DWORD size = 0;
    OSMemGetSize(result, &size);
    const BYTE* p = static_cast<const BYTE*>(OSLockObject(result));
    if (p) {
      r = ReadResult(p, std::min<size_t>(size, len ? len : size), test, maxText, joinLimit, out);
      OSUnlockObject(result);
    }
  }
  if (result) OSMemFree(result);
  NSFComputeStop(hc);
  if (status && s != NOERROR) *status = s;
  return r;
}

int IsamEvalFormula(NOTEHANDLE note, const std::string& formula, bool test, size_t maxText, size_t joinLimit,
                    FormulaValue* out, STATUS* status) {
  std::string text = Utf8ToLmbcs(formula);
  if (text.size() > 65000) {
    if (status) *status = ERR_FORMULA_TOO_LONG;
    return -1;
  }
  FORMULAHANDLE h = 0;
  WORD len = 0, line = 0, col = 0, offset = 0, errLen = 0;
  STATUS err = 0;
  STATUS s = NSFFormulaCompile(nullptr, 0, text.data(), WORD(text.size()), &h, &len, &err, &line, &col, &offset,
                               &errLen);
  if (s != NOERROR) {
    if (status) *status = s;
    return -1;
  }
  const void* compiled = OSLockObject(h);
  int r = compiled ? IsamEvalCompiled(note, compiled, test, maxText, joinLimit, out, status) : -1;
  if (compiled) OSUnlockObject(h);
  OSMemFree(h);
  return r;
}

std::string DoubleBackslashes(const std::string& text, size_t limit) {
  std::string out;
  for (char c : text) {
    if (out.size() >= limit) break;
    if (c == '\\') {
      if (limit - out.size() < 3) break;
      out += "\\\\";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tqnsql
