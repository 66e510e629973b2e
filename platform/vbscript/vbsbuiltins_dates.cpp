// Built-in date and time functions over Date values.
#include <cmath>
#include <ctime>

#include "platform/vbscript/vbsbuiltins.h"
#include "platform/vbscript/vbscoerce.h"
#include "platform/vbscript/vbsdate.h"
#include "platform/vbscript/vbserrors.h"
#include "platform/vbscript/vbstext.h"

namespace tqvbs {
namespace {

using Args = std::vector<Variant>;

// Every computed date that must stay in range goes through here. The test is written as a negated
// "inside the range", so a NaN, which fails every comparison, is refused as well.
Variant CheckedDate(double d) {
  if (!(d >= kMinDate && d <= kMaxDate)) ThrowRuntime(kErrInvalidCall);
  return Variant::Date(d);
}

// A Date value on a straight time line: the day number plus the time of day.
double Linear(double v) {
  // The time of day counts forward from the start of its day even before day zero. The stored
  // value -1.25 is day -1 at 06:00, so it becomes -1 + 0.25 = -0.75 here, and sums and differences
  // come out right across day zero.
  double day, tod;
  SplitDayTime(v, day, tod);
  return day + tod;
}

double FromLinear(double l) {
  // Floor, not truncation, keeps the time of day in the range 0 up to 1: -0.75 gives day -1 and
  // 0.25, which undoes Linear.
  double day = std::floor(l);
  return CombineDateTime(day, l - day);
}

// The first day of the week as a number from 1 to 7. A missing argument and 0 both give 1;
// anything outside 0 to 7 raises an invalid call.
int FirstDayArg(const Args& a, std::size_t i) {
  if (!HasArg(a, i)) return 1;
  std::int32_t f = ToLong(a[i]);
  if (f < 0 || f > 7) ThrowRuntime(kErrInvalidCall);
  return f == 0 ? 1 : f;
}

// Interval codes are compared in lower case, so "YYYY" and "yyyy" name the same interval.
std::string IntervalArg(const Variant& v) { return LowerAscii(ToString(v)); }

Variant Now(Interpreter&, Args&) { return Variant::Date(NowAsDate()); }
// The whole part of the value is the day; dropping the fraction drops the time.
Variant DateFn(Interpreter&, Args&) { return Variant::Date(std::trunc(NowAsDate())); }
Variant Time(Interpreter&, Args&) {
  double day, tod;
  SplitDayTime(NowAsDate(), day, tod);
  return Variant::Date(tod);
}
// Seconds since local midnight. Whole seconds and fraction come from one clock reading, so they
// belong together. The result is a Single, which near the end of the day can only step by 1/128 of
// a second.
Variant Timer(Interpreter&, Args&) {
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  std::time_t t = ts.tv_sec;
  std::tm tm{};
  localtime_r(&t, &tm);
  double secs = tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + ts.tv_nsec / 1e9;
  return Variant::Single(static_cast<float>(secs));
}

// One body for Year, Month, Day, Hour, Minute and Second. The table at the end of the file
// instantiates it with Field 0 to 5 in that order. Null comes back as Null.
template <int Field>
Variant Part(Interpreter&, Args& a) {
  Variant v = ValueOf(a[0]);
  if (v.IsNull()) return v;
  DateParts p = SplitDate(ToDate(v), false);
  int r = Field == 0 ? p.year : Field == 1 ? p.month : Field == 2 ? p.day : Field == 3 ? p.hour : Field == 4 ? p.minute : p.second;
  return Variant::Integer(static_cast<std::int16_t>(r));
}

// Renumbers a weekday so that firstDay becomes 1. Adding 7 keeps the left side of % from going
// negative: weekday 1 with firstDay 2 gives (1 - 2 + 7) % 7 + 1 = 7.
int WeekdayFrom(double date, int firstDay) { return (WeekdayOf(date) - firstDay + 7) % 7 + 1; }

Variant Weekday(Interpreter&, Args& a) {
  Variant v = ValueOf(a[0]);
  if (v.IsNull()) return v;
  return Variant::Integer(static_cast<std::int16_t>(WeekdayFrom(ToDate(v), FirstDayArg(a, 1))));
}

// Moves a date by whole calendar months, backwards for a negative count. The day is kept unless
// the target month is too short for it.
double AddMonths(double date, std::int64_t months) {
  DateParts p = SplitDate(date, true);
  // Months are counted from 0 here, so that division and remainder by 12 give the year step and
  // the month.
  std::int64_t m0 = p.month - 1 + months;
  // Division in C++ rounds toward zero, so negative counts need their own formula to round down.
  // One month back from January gives m0 = -1, hence -((11 + 1) / 12) = -1 year, and the next line
  // yields month 12.
  std::int64_t y = p.year + (m0 >= 0 ? m0 / 12 : -((11 - m0) / 12));
  int m = static_cast<int>(((m0 % 12) + 12) % 12) + 1;
  // This must come before y is narrowed to int and before the date is joined again.
  if (y < 100 || y > 9999) ThrowRuntime(kErrInvalidCall);
  static const int kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  int maxDay = kLen[m - 1] + (m == 2 && leap ? 1 : 0);
  p.year = static_cast<int>(y);
  p.month = m;
  // 31 January 2024 plus one month becomes 29 February, not a day in March.
  if (p.day > maxDay) p.day = maxDay;
  return JoinDate(p);
}

// Month-based intervals go through AddMonths, since their length varies; the rest are a fixed
// number of units per day, added on the linear scale. A Null date gives Null even when the
// interval is unknown.
Variant DateAdd(Interpreter&, Args& a) {
  std::string iv = IntervalArg(a[0]);
  if (ValueOf(a[2]).IsNull()) return Variant::Null();
  double n = ToDouble(a[1]);
  double date = ToDate(a[2]);
  // Only whole units are added: 1.9 counts as 1 and -1.9 as -1.
  double whole = std::trunc(n);
  std::int64_t k = static_cast<std::int64_t>(whole);
  if (iv == "yyyy") return CheckedDate(AddMonths(date, k * 12));
  if (iv == "q") return CheckedDate(AddMonths(date, k * 3));
  if (iv == "m") return CheckedDate(AddMonths(date, k));
  // Units in one day, so dividing by it turns the count into days: 36 hours are 36 / 24 = 1.5
  // days, and one "ww" is 1 / (1/7) = 7 days.
  double perDay;
  if (iv == "y" || iv == "d" || iv == "w") perDay = 1;
  else if (iv == "ww") perDay = 1.0 / 7;
  else if (iv == "h") perDay = 24;
  else if (iv == "n") perDay = 1440;
  else if (iv == "s") perDay = 86400;
  else ThrowRuntime(kErrInvalidCall, "DateAdd");
  return CheckedDate(FromLinear(Linear(date) + whole / perDay));
}

// The day number is rebuilt from the calendar fields, so it agrees with the DateParts that
// DateDiff and DatePart take from the same value.
std::int64_t DayNo(double v) {
  DateParts p = SplitDate(v, false);
  return DaysFromCivil(p.year, p.month, p.day);
}

// Number of the week a day falls in, where weeks start at day numbers that leave the same
// remainder by 7 as firstDay. It rounds down on both sides of zero: with firstDay 1, days 1 to 7
// give 0, day 8 gives 1 and day 0 gives -1. Only differences between two results are meaningful.
std::int64_t WeekIndex(std::int64_t day, int firstDay) {
  std::int64_t x = day - firstDay;
  return x >= 0 ? x / 7 : -((6 - x) / 7);
}

// Mostly counts boundaries crossed, not elapsed time: 31 December to 1 January is one "yyyy", and
// 23:59 to 00:01 is one "h". "w" instead counts full spans of seven days, while "ww" counts week
// starts. The result is negative when the second date is the earlier one.
Variant DateDiff(Interpreter&, Args& a) {
  std::string iv = IntervalArg(a[0]);
  if (ValueOf(a[1]).IsNull() || ValueOf(a[2]).IsNull()) return Variant::Null();
  double d1 = ToDate(a[1]), d2 = ToDate(a[2]);
  int firstDay = FirstDayArg(a, 3);
  DateParts p1 = SplitDate(d1, false), p2 = SplitDate(d2, false);
  // Hours, minutes and seconds need the linear values, as the stored form does not run evenly
  // before day zero. The small 1e-9 below lifts a time that binary rounding left just under a full
  // hour or minute.
  double l1 = Linear(d1), l2 = Linear(d2);
  double r;
  if (iv == "yyyy") r = p2.year - p1.year;
  else if (iv == "q") r = (p2.year * 4 + (p2.month - 1) / 3) - (p1.year * 4 + (p1.month - 1) / 3);
  else if (iv == "m") r = (p2.year * 12.0 + p2.month) - (p1.year * 12.0 + p1.month);
  else if (iv == "y" || iv == "d") r = static_cast<double>(DayNo(d2) - DayNo(d1));
  else if (iv == "w") r = static_cast<double>((DayNo(d2) - DayNo(d1)) / 7);
  else if (iv == "ww") r = static_cast<double>(WeekIndex(DayNo(d2), firstDay) - WeekIndex(DayNo(d1), firstDay));
  else if (iv == "h") r = std::floor(l2 * 24 + 1e-9) - std::floor(l1 * 24 + 1e-9);
  else if (iv == "n") r = std::floor(l2 * 1440 + 1e-9) - std::floor(l1 * 1440 + 1e-9);
  else if (iv == "s") r = std::round(l2 * 86400) - std::round(l1 * 86400);
  else ThrowRuntime(kErrInvalidCall, "DateDiff");
  // Checked while r is still a double, because converting an out-of-range double to a 32-bit
  // integer is undefined.
  if (std::fabs(r) > 2147483647.0) ThrowRuntime(kErrOverflow);
  return Variant::Long(static_cast<std::int32_t>(r));
}

Variant DatePart(Interpreter&, Args& a) {
  std::string iv = IntervalArg(a[0]);
  if (ValueOf(a[1]).IsNull()) return Variant::Null();
  double d = ToDate(a[1]);
  int firstDay = FirstDayArg(a, 2);
  DateParts p = SplitDate(d, false);
  // 1 January is day 1, hence the added one.
  std::int64_t dayOfYear = DayNo(d) - DaysFromCivil(p.year, 1, 1) + 1;
  std::int32_t r;
  if (iv == "yyyy") r = p.year;
  else if (iv == "q") r = (p.month - 1) / 3 + 1;
  else if (iv == "m") r = p.month;
  else if (iv == "y") r = static_cast<std::int32_t>(dayOfYear);
  else if (iv == "d") r = p.day;
  else if (iv == "w") r = WeekdayFrom(d, firstDay);
  else if (iv == "ww") {
    // Week 1 is the week that holds 1 January, however short it is; each later firstDay starts the
    // next week.
    std::int64_t jan1 = DaysFromCivil(p.year, 1, 1);
    r = static_cast<std::int32_t>(WeekIndex(DayNo(d), firstDay) - WeekIndex(jan1, firstDay) + 1);
  } else if (iv == "h") r = p.hour;
  else if (iv == "n") r = p.minute;
  else if (iv == "s") r = p.second;
  else ThrowRuntime(kErrInvalidCall, "DatePart");
  // The largest value here is a four-digit year, which fits 16 bits.
  return Variant::Integer(static_cast<std::int16_t>(r));
}

Variant DateSerialFn(Interpreter&, Args& a) {
  if (ValueOf(a[0]).IsNull() || ValueOf(a[1]).IsNull() || ValueOf(a[2]).IsNull()) return Variant::Null();
  std::int64_t y = ToLong(a[0]);
  // Years of one or two digits are placed in a century: 29 becomes 2029 and 30 becomes 1930. Other
  // years, negative ones included, pass on unchanged.
  if (y >= 0 && y < 30) y += 2000;
  else if (y >= 30 && y < 100) y += 1900;
  double out;
  if (!SerialDate(y, ToLong(a[1]), ToLong(a[2]), out)) ThrowRuntime(kErrInvalidCall, "DateSerial");
  return Variant::Date(out);
}

// The time is attached to day 0, and the range check catches a total that runs too far.
Variant TimeSerialFn(Interpreter&, Args& a) {
  if (ValueOf(a[0]).IsNull() || ValueOf(a[1]).IsNull() || ValueOf(a[2]).IsNull()) return Variant::Null();
  double t = SerialTime(ToLong(a[0]), ToLong(a[1]), ToLong(a[2]));
  return CheckedDate(CombineDateTime(0, t));
}

Variant DateValueFn(Interpreter&, Args& a) {
  Variant v = ValueOf(a[0]);
  if (v.IsNull()) return v;
  // Unlike DateFn this splits the value, so that the day is right for dates before day zero too.
  double day, tod;
  SplitDayTime(ToDate(v), day, tod);
  return Variant::Date(day);
}

Variant TimeValueFn(Interpreter&, Args& a) {
  Variant v = ValueOf(a[0]);
  if (v.IsNull()) return v;
  double day, tod;
  SplitDayTime(ToDate(v), day, tod);
  return Variant::Date(tod);
}

Variant FormatDateTimeFn(Interpreter&, Args& a) {
  Variant v = ValueOf(a[0]);
  if (v.IsNull()) return v;
  std::int32_t f = HasArg(a, 1) ? ToLong(a[1]) : 0;
  if (f < 0 || f > 4) ThrowRuntime(kErrInvalidCall, "FormatDateTime");
  return Variant::String(FormatDate(ToDate(v), f));
}

// The second argument asks for the short form. It is converted only if present, because && stops
// at a false HasArg.
Variant MonthNameFn(Interpreter&, Args& a) {
  std::int32_t m = ToLong(a[0]);
  if (m < 1 || m > 12) ThrowRuntime(kErrInvalidCall, "MonthName");
  return Variant::String(MonthNameOf(m, HasArg(a, 1) && ToBool(a[1])));
}

Variant WeekdayNameFn(Interpreter&, Args& a) {
  std::int32_t w = ToLong(a[0]);
  if (w < 1 || w > 7) ThrowRuntime(kErrInvalidCall, "WeekdayName");
  int first = FirstDayArg(a, 2);
  // Turns a position in the caller's week into a fixed weekday number, the reverse of WeekdayFrom.
  // With first = 2, position 1 gives (0 + 1) % 7 + 1 = 2 and position 7 gives 1.
  int absolute = (w - 1 + first - 1) % 7 + 1;
  return Variant::String(WeekdayNameOf(absolute, HasArg(a, 1) && ToBool(a[1])));
}

Variant CDateFn(Interpreter&, Args& a) {
  // A conversion has no Null result, so Null raises an error here, where DateValue and the other
  // date functions return it.
  if (ValueOf(a[0]).IsNull()) ThrowRuntime(kErrInvalidNull);
  return Variant::Date(ToDate(a[0]));
}

// True for a Date, or for a string that ParseDateText accepts; the parsed value is dropped.
// Numbers give False, although ToDate is applied to them elsewhere.
Variant IsDateFn(Interpreter&, Args& a) {
  Variant v = ValueOf(a[0]);
  double d;
  if (v.Type() == VarType::Date) return Variant::Boolean(true);
  if (v.IsString()) return Variant::Boolean(ParseDateText(v.Str(), d));
  return Variant::Boolean(false);
}

}  // namespace

// Names must be lower case, as lookups use the lower-case name. The functions read their required
// arguments without a size test, so a minimum below must not be smaller than what its function
// reads.
void AddDateBuiltins(std::vector<Builtin>& t) {
  t.insert(t.end(), {
                        {"now", 0, 0, Now},
                        {"date", 0, 0, DateFn},
                        {"time", 0, 0, Time},
                        {"timer", 0, 0, Timer},
                        {"year", 1, 1, Part<0>},
                        {"month", 1, 1, Part<1>},
                        {"day", 1, 1, Part<2>},
                        {"hour", 1, 1, Part<3>},
                        {"minute", 1, 1, Part<4>},
                        {"second", 1, 1, Part<5>},
                        {"weekday", 1, 2, Weekday},
                        {"dateadd", 3, 3, DateAdd},
                        {"datediff", 3, 5, DateDiff},
                        {"datepart", 2, 4, DatePart},
                        {"dateserial", 3, 3, DateSerialFn},
                        {"timeserial", 3, 3, TimeSerialFn},
                        {"datevalue", 1, 1, DateValueFn},
                        {"timevalue", 1, 1, TimeValueFn},
                        {"formatdatetime", 1, 2, FormatDateTimeFn},
                        {"monthname", 1, 2, MonthNameFn},
                        {"weekdayname", 1, 3, WeekdayNameFn},
                        {"cdate", 1, 1, CDateFn},
                        {"isdate", 1, 1, IsDateFn},
                    });
}

}  // namespace tqvbs
