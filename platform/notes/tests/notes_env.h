// Shared set-up of the layer's tests: the runtime initialised per test, the
// zone pinned to UTC, and small helpers to read results back as text.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/notes/fixtures.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/notesapi.h"
#include "platform/notes/testing.h"

namespace notestest {

using namespace tqnotes;

class NotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::SetTimeZone("UTC", false);
    ASSERT_EQ(NotesInit(), NOERROR);
  }
  void TearDown() override {
    test::ClearFailures();
    test::UnpinClock();
    test::SetIntl({});
    NotesTerm();
  }
};

inline TIMEDATE Local(int y, int m, int d, int hh = -1, int mi = 0, int ss = 0) {
  char text[64];
  if (hh < 0) std::snprintf(text, sizeof text, "%02d/%02d/%04d", m, d, y);
  else std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", m, d, y, hh, mi, ss);
  TIMEDATE t{};
  char* p = text;
  TFMT fmt{0, 0, 0, 2};
  BYTE intl[139];
  OSGetIntlSettings(intl, sizeof intl);
  intl[0] |= CLOCK_24_HOUR;
  EXPECT_EQ(ConvertTextToTIMEDATE(intl, &fmt, &p, WORD(std::strlen(text)), &t), NOERROR) << text;
  return t;
}

inline std::string TimeText(const TIMEDATE& t) {
  char buf[80];
  WORD len = 0;
  BYTE intl[139];
  OSGetIntlSettings(intl, sizeof intl);
  intl[0] |= CLOCK_24_HOUR;
  if (ConvertTIMEDATEToText(intl, nullptr, &t, buf, sizeof buf, &len)) return "<bad time>";
  return std::string(buf, len);
}

}  // namespace notestest
