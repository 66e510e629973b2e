// Dates, times and numbers through Notes: SQL date/time texts (yyyy-mm-dd,
// hh:mm:ss, yyyy-mm-dd hh:mm:ss) to Notes time values and back under the
// user's international settings, date arithmetic with the Notes time
// functions, the first value of a Notes formula evaluated on a note, and the
// doubling of backslashes for names inside formula string literals.
// Include the Notes headers before the ODBC ones: they define BOOL as a macro.
#pragma once
#include "platform/notes/notesdefs.h"

#include <cstdint>
#include <string>

namespace tqnsql {

struct IsamContext;

// While one lives, the conversions of this thread use the international
// settings read when it was made instead of reading them for every value:
// one batch of rows reads them once, and the next batch sees a change.
class SettingsSnapshot {
 public:
  SettingsSnapshot();
  ~SettingsSnapshot();
  SettingsSnapshot(const SettingsSnapshot&) = delete;
  SettingsSnapshot& operator=(const SettingsSnapshot&) = delete;

 private:
  struct Held;
  Held* held_;
};

// Counts added by IsamAdjustDate, in this order.
struct DateInterval {
  int32_t seconds = 0, minutes = 0, hours = 0, days = 0, months = 0, years = 0;
};

// The SQL text in the order and with the separators of the current settings
// ("" for a type that is no date/time type). The SQL text is read by position;
// callers check its form first (SqlTextToTime does).
std::string SqlToLocalText(const std::string& sql, int16_t sqlType);
// The Notes time value of an SQL text of the type: DATE takes a date (or the
// date of a timestamp), TIME a time (or the time of a timestamp), TIMESTAMP
// any of the three. -1 when the text is not of such a form or Notes cannot
// read it (the Notes status in *status when given).
int SqlTextToTime(const std::string& sql, int16_t sqlType, tqnotes::TIMEDATE* out,
                  tqnotes::STATUS* status = nullptr);
// The SQL text of a time value for a column of the type (a character type
// gives whatever parts the value has). -1 when Notes cannot format the parts
// the type asks for.
int TimeToSqlText(const tqnotes::TIMEDATE& t, int16_t sqlType, std::string* out,
                  tqnotes::STATUS* status = nullptr);
// A local date/time text (platform character set) read by the positions of the
// current settings' order into an SQL text. A two-digit year is read with the
// Notes pivot (00-49 as 20yy, 50-99 as 19yy). -1 when the text is no valid
// date, time or timestamp of the kind the type calls for.
int LocalToSqlText(const std::string& local, int16_t sqlType, std::string* out);

// text plus the interval, as a text of the same type. -1, with the reason
// recorded in the context, when the text cannot be read, the adjustment fails
// (out of range) or the result cannot be written: never a result.
int IsamAdjustDate(IsamContext& ctx, const std::string& text, int16_t sqlType, const DateInterval& interval,
                   std::string* out);
// first - second: whole days (truncated toward zero) for DATE, else seconds.
// -1, with the reason recorded, when either text cannot be read.
int IsamDateDiff(IsamContext& ctx, const std::string& first, const std::string& second, int16_t sqlType,
                 int32_t* out);

// The first value of a formula's result: 0x300 a number, 0x400 a time, 0x500
// a text (the entries of a text list joined by ";", still in the Notes
// character set).
struct FormulaValue {
  uint16_t type = 0;
  double number = 0;
  tqnotes::TIMEDATE time{};
  std::string text;
};

// Compiles the formula (platform text) and evaluates it on the open note.
// A text result holds at most maxText bytes (cut at a character boundary) and
// joins no further entry once the text so far plus one reaches joinLimit.
// Test mode: 0 only when the result is the number 1; otherwise -1 with a text
// result (such as a validation message) left in *out. -1 also when the formula
// does not compile or cannot be evaluated (the status in *status).
int IsamEvalFormula(tqnotes::NOTEHANDLE note, const std::string& formula, bool test, size_t maxText,
                    size_t joinLimit, FormulaValue* out, tqnotes::STATUS* status = nullptr);
// The same for a formula already compiled (its stored bytes).
int IsamEvalCompiled(tqnotes::NOTEHANDLE note, const void* compiled, bool test, size_t maxText, size_t joinLimit,
                     FormulaValue* out, tqnotes::STATUS* status = nullptr);

// Each backslash doubled, at most limit characters; a backslash is never
// split from its double (copying stops before one when fewer than 3 places of
// the limit remain).
std::string DoubleBackslashes(const std::string& text, size_t limit);

// The current user's name in its abbreviated form (as USER gives it); -1 with
// the Notes error recorded when it cannot be had.
int IsamGetUserName(IsamContext& ctx, std::string* out);
// "Lotus Notes Version n" by the database's build number; "" when unknown.
std::string IsamDbmsVersion(tqnotes::DBHANDLE db);

}  // namespace tqnsql
