// Fixed cuts never split a UTF-8 sequence.
#include <gtest/gtest.h>

#include "foundation/ctqutils/tqutf8.h"

TEST(Utf8, CutsOnCharacterBoundaries) {
  struct Case {
    const char* text;
    std::size_t max;
    const char* expected;
  } cases[] = {
      {"abc", 10, "abc"},
      {"abc", 2, "ab"},
      {"a\xC3\xA9", 2, "a"},            // é would be split
      {"a\xC3\xA9", 3, "a\xC3\xA9"},
      {"\xE2\x82\xAC\xE2\x82\xAC", 4, "\xE2\x82\xAC"},  // € is 3 bytes
      {"\xF0\x9F\x98\x80x", 3, ""},
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tqutf8::Truncate(c.text, c.max), c.expected) << c.text;
  char buf[4];
  // The text has four bytes and the terminator needs a fifth. In a buffer of four, é is dropped
  // whole and 2 bytes are reported.
  EXPECT_EQ(tqutf8::CopyToBuffer("ab\xC3\xA9", buf, sizeof buf), 2u);
  EXPECT_STREQ(buf, "ab");
}
