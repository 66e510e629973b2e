// Date-times between the caller's date, time and timestamp structures, the
// driver's text form "YYYY-MM-DD HH:MM:SS.mmm" and property file times
// (100 ns units since 1601, UTC), with the local-time conversions.
#pragma once
#include <cstdint>
#include <string>
#include "platform/mapi/extended/mapix.h"

namespace tqexchange {

// Layouts of the caller's structures (6, 6 and 16 bytes).
struct SqlDate {
  std::int16_t year;
  std::uint16_t month, day;
};
struct SqlTime {
  std::uint16_t hour, minute, second;
};
struct SqlTimestamp {
  std::int16_t year;
  std::uint16_t month, day, hour, minute, second;
  std::uint32_t fraction;  // nanoseconds
};

struct SystemTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
};

// Kinds of the conversions below.
constexpr int kKindDate = 1010, kKindTime = 1011, kKindTimestamp = 1012;

// A property time that stands for no time (1 January 4501).
constexpr std::uint64_t kNullTime = 0x0CB34557A3DD4000ULL;

// false for a date or time outside the calendar (month 13, 31 April, ...).
bool SystemTimeToFileTime(const SystemTime& st, tqmapix::FILETIME* ft);
bool FileTimeToSystemTime(tqmapix::FILETIME ft, SystemTime* st);
// Between UTC and the local time zone (TZ); false when out of range.
bool FileTimeToLocal(tqmapix::FILETIME utc, tqmapix::FILETIME* local);
bool LocalToFileTime(tqmapix::FILETIME local, tqmapix::FILETIME* utc);

int SqlStructToSystemTime(const void* value, int kind, SystemTime* st);
int SqlDateTimeToFileTime(const void* value, int kind, const long* indicator, tqmapix::FILETIME* ft);
int SystemTimeToSqlStruct(const SystemTime& st, int kind, void* value);
int FileTimeToSqlStruct(tqmapix::FILETIME ft, int kind, void* value);
// YYYY-MM-DD with an optional HH:MM:SS and .mmm at fixed positions; -1 for
// a text under 10 characters or a date that is no calendar date.
int ParseDateTimeText(const std::string& text, SystemTime* st);
int DateTimeTextToFileTime(const std::string& text, tqmapix::FILETIME* ft);
std::string SystemTimeToText(const SystemTime& st, int kind);
std::string FileTimeToDateTimeText(tqmapix::FILETIME ft, int kind);

}  // namespace tqexchange
