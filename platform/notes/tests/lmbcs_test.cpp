// LMBCS translation: random Unicode text of every plane round-trips, the
// code page 850 table agrees with iconv, malformed UTF-8 survives exactly,
// and short outputs are cut at character boundaries.
#include <gtest/gtest.h>
#include <iconv.h>

#include <random>

#include "platform/notes/cp850table.h"
#include "platform/notes/lmbcs.h"
#include "platform/notes/notesapi.h"

namespace {

using namespace tqnotes;

std::string Utf8(char32_t cp) {
  std::string s;
  if (cp < 0x80) s.push_back(char(cp));
  else if (cp < 0x800) { s.push_back(char(0xC0 | (cp >> 6))); s.push_back(char(0x80 | (cp & 0x3F))); }
  else if (cp < 0x10000) {
    s.push_back(char(0xE0 | (cp >> 12))); s.push_back(char(0x80 | ((cp >> 6) & 0x3F))); s.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    s.push_back(char(0xF0 | (cp >> 18))); s.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    s.push_back(char(0x80 | ((cp >> 6) & 0x3F))); s.push_back(char(0x80 | (cp & 0x3F)));
  }
  return s;
}

TEST(Lmbcs, RandomTextOfAllPlanesRoundTripsThroughOSTranslate) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<uint32_t> plane(0, 16), within(0, 0xFFFF);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int i = 0; i < 40; ++i) {
      char32_t cp = (plane(rng) << 16) | within(rng);
      if (cp >= 0xD800 && cp <= 0xDFFF) continue;
      if (cp > 0x10FFFF) continue;
      text += Utf8(cp);
    }
    char lmbcs[4096], back[4096];
    WORD n = OSTranslate(OS_TRANSLATE_NATIVE_TO_LMBCS, text.data(), WORD(text.size()), lmbcs, sizeof lmbcs);
    WORD m = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, lmbcs, n, back, sizeof back);
    ASSERT_EQ(std::string(back, m), text) << "round " << round;
  }
}

TEST(Lmbcs, CodePage850TableAgreesWithIconv) {
  iconv_t cd = iconv_open("UTF-32LE", "CP850");
  ASSERT_NE(cd, iconv_t(-1));
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in = char(b);
    char32_t out = 0;
    char* ip = &in;
    char* op = reinterpret_cast<char*>(&out);
    size_t il = 1, ol = 4;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), size_t(-1));
    EXPECT_EQ(uint32_t(out), kCp850High[b - 0x80]) << std::hex << b;
    // And each such character travels as its single byte.
    EXPECT_EQ(Utf8ToLmbcs(Utf8(out)), std::string(1, char(b)));
  }
  iconv_close(cd);
}

TEST(Lmbcs, GroupsAndEdgeCases) {
  struct Case { std::string utf8, lmbcs; } cases[] = {
      {"a\tb\r\n", "a\tb\r\n"},
      {std::string("x\0y", 3), std::string("x\0y", 3)},
      {"\x14", std::string("\x14\x00\x14", 3)},           // U+0014 itself is a group
      {"\xE2\x82\xAC", std::string("\x14\x20\xAC", 3)},   // euro sign, not in CP850
      {"\xF0\x9F\x98\x80", std::string("\x14\xD8\x3D\x14\xDE\x00", 6)},  // surrogate pair
      {"\xFF", std::string("\x14\xDC\xFF", 3)},           // malformed byte
      {"\xC3\xA9", "\x82"},                               // é in CP850
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToLmbcs(c.utf8), c.lmbcs);
    EXPECT_EQ(LmbcsToUtf8(c.lmbcs), c.utf8);
  }
  // Malformed UTF-8 of every kind comes back byte for byte.
  std::string junk = "\xC0\x80 \xED\xA0\x80 \xF5\x80 \x80 \xE2\x82";
  EXPECT_EQ(LmbcsToUtf8(Utf8ToLmbcs(junk)), junk);
  // A truncated group or a lone high surrogate decodes to U+FFFD.
  EXPECT_EQ(LmbcsToUtf8(std::string("a\x14\x20", 3)), "a\xEF\xBF\xBD");
  EXPECT_EQ(LmbcsToUtf8(std::string("\x14\xD8\x00z", 4)), "\xEF\xBF\xBDz");
}

TEST(Lmbcs, ShortOutputIsCutAtACharacterBoundaryAndInPlaceWorks) {
  std::string text = "ab\xE2\x82\xAC";  // a b euro: 1 + 1 + 3 LMBCS bytes
  char out[16];
  EXPECT_EQ(OSTranslate(0, text.data(), WORD(text.size()), out, 4), 2);
  EXPECT_EQ(OSTranslate(0, text.data(), WORD(text.size()), out, 5), 5);
  EXPECT_EQ(OSTranslate(7, text.data(), WORD(text.size()), out, 5), 0);
  char buf[32] = "h\xC3\xA9llo";
  WORD n = OSTranslate(0, buf, 6, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n), "h\x82llo");
  n = OSTranslate(1, buf, n, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n), "h\xC3\xA9llo");
}

}  // namespace
