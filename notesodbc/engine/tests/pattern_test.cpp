// MatchPattern: the search patterns of LIKE and of the catalog functions.
#include <gtest/gtest.h>

#include "notesodbc/engine/pattern.h"

namespace {

// Runs MatchPattern over one table of values and patterns, with wildcards, escapes, null pointers
// and the length bound checked in a single loop.
TEST(PatternTest, Cases) {
  struct Case {
    const char* value;
    const char* pattern;
    // With 3, abcdef matches the pattern abc because what follows the third character no longer
    // counts.
    size_t n;
    // Zero turns escaping off; a backslash makes the next % literal, and one that ends the pattern
    // demands nothing more.
    char escape;
    bool match;
  } cases[] = {
      {"aaab", "%aab", 65, 0, true},   {"abc", "a%", 65, 0, true},      {"abc", "_b_", 65, 0, true},
      {"abc", "ab", 65, 0, false},     {"a%b", "a\\%b", 65, '\\', true}, {"axb", "a\\%b", 65, '\\', false},
      {"abcdef", "abc", 3, 0, true},   {"abc", nullptr, 65, 0, true},    {nullptr, "%", 65, 0, false},
      {"", "%%", 65, 0, true},         {"", "_", 65, 0, false},          {"Orders", "Ord%", 65, '\\', true},
      {"Ord", "Ord%", 65, '\\', true}, {"Abc", "abc", 65, 0, false},     {"ab", "ab\\", 65, '\\', true},
      {"mississippi", "%sip%", 65, 0, true}, {"mississippi", "%s_p%i", 65, 0, true},
  };
  for (auto& c : cases)
    EXPECT_EQ(tqnsql::MatchPattern(c.value, c.pattern, c.n, c.escape), c.match)
        << (c.value ? c.value : "(null)") << " ~ " << (c.pattern ? c.pattern : "(null)");
}

}  // namespace
