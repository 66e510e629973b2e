// International settings: the record OSGetIntlSettings fills and its flags.
#pragma once
#include "platform/notes/notesdefs.h"

namespace tqnotes {

// Kept as raw bytes, so values are reached by offset and no struct padding can shift them.
struct INTLFORMAT { BYTE bytes[139]; };
// Each flag is a separate bit, so several can be set in one WORD.
enum : WORD {
  CURRENCY_SUFFIX = 1, CURRENCY_SPACE = 2, NUMBER_LEADING_ZERO = 4, CLOCK_24_HOUR = 8, DAYLIGHT_SAVINGS = 0x10,
  DATE_MDY = 0x20, DATE_DMY = 0x40, DATE_YMD = 0x80, DATE_4DIGIT_YEAR = 0x100,
};
enum : size_t { INTL_FLAGS = 0, INTL_ZONE = 4, INTL_AM = 8, INTL_PM = 13, INTL_THOUSAND = 23, INTL_DECIMAL = 28,
                INTL_DATESEP = 33, INTL_TIMESEP = 38 };
void OSGetIntlSettings(void* intl, WORD size);

}  // namespace tqnotes
