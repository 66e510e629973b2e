// Identifier quoting, table references and date-time literals of the
// statements the driver writes.
#include <gtest/gtest.h>

#include "drivers/odbc/odbcsqltext.h"

namespace {

TEST(SqlText, IdentifiersAndTableReferences) {
  EXPECT_EQ(QuoteIdentifier("EMP", "\""), "\"EMP\"");
  // The quote mark in use is doubled inside the name, so a"b becomes "a""b" and cannot end the
  // identifier early.
  EXPECT_EQ(QuoteIdentifier("a\"b", "\""), "\"a\"\"b\"");
  EXPECT_EQ(QuoteIdentifier("a`b", "`"), "`a``b`");
  EXPECT_EQ(QuoteIdentifier("EMP", ""), "EMP");
  // An operator makes the name an expression, left bare because quotes would turn it into a column
  // name. A space alone does not.
  EXPECT_EQ(ColumnReference("Price*2", "\""), "Price*2");
  EXPECT_EQ(ColumnReference("Order No", "\""), "\"Order No\"");
  for (const char* name : {"a+b", "a-b", "a/b", "f(x)", "{x}", "a\\b", "a^b", "it's"}) {
    EXPECT_TRUE(IsExpressionName(name)) << name;
  }
  EXPECT_FALSE(IsExpressionName("ORDER_NO"));
  // Each dotted part is quoted on its own, and the blanks at both ends belong to the result.
  EXPECT_EQ(TableReference("SCOTT.EMP", "\""), " \"SCOTT\".\"EMP\" ");
  EXPECT_EQ(TableReference("EMP", "\""), " \"EMP\" ");
  EXPECT_EQ(TableReference("a.b.c", ""), " a.b.c ");
  EXPECT_EQ(TableReference("x\"y", "\""), " \"x\"\"y\" ");
}

// Blanks inside the braces are normalised, but the whole text must be one valid escape: 1998 has
// no 29 February, and anything after the closing brace refuses it.
TEST(SqlText, DateTimeLiteralsOnlyInEscapeForm) {
  struct Case {
    const char* text;
    const char* canonical;  // nullptr: refused
  } cases[] = {
      {"{d '1998-01-02'}", "{d '1998-01-02'}"},
      {"{ d  '1998-01-02' }", "{d '1998-01-02'}"},
      {"{t '10:30:00'}", "{t '10:30:00'}"},
      {"{ts '1998-01-02 10:00:00'}", "{ts '1998-01-02 10:00:00'}"},
      {"{ts '1998-01-02 10:00:00.25'}", "{ts '1998-01-02 10:00:00.25'}"},
      {"{d '1998-02-29'}", nullptr},
      {"{d '1998-1-02'}", nullptr},
      {"{t '25:00:00'}", nullptr},
      {"{ts '1998-01-02 10:00:00.1234567890'}", nullptr},
      {"1998-01-02", nullptr},
      {"{d '1998-01-02'}; DROP TABLE x", nullptr},
      {"{d '1998-01-02' OR 1=1}", nullptr},
      {"{x '1998-01-02'}", nullptr},
  };
  for (const Case& c : cases) {
    auto out = CanonicalDateTimeEscape(c.text);
    if (c.canonical) {
      // Leaves the test here, so an empty optional is not dereferenced below.
      ASSERT_TRUE(out.has_value()) << c.text;
      EXPECT_EQ(*out, c.canonical);
    } else {
      EXPECT_FALSE(out.has_value()) << c.text;
    }
  }
}

}  // namespace
