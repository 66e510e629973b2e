// Table names, quoting, column layout and the lengths bound for a field.
#include <gtest/gtest.h>

#include "foundation/tqserverutil/tqvalue.h"
#include "kernel/timestamps/tqktscolumns.h"
#include "kernel/timestamps/tqktsname.h"

namespace {

// Each case runs through the same checks, and an empty expected text selects the branch for hashed
// names. A plain name keeps the legacy table name, so "Two Words" gives TQTwo_Words. At 61
// characters the prefix TQ brings the name to 63, the longest that is kept whole.
TEST(TimestampTableName, KeepsPlainNamesAndMakesEveryOtherOneSafeAndUnique) {
  const std::string seventy(70, 'j');
  struct Case {
    std::string job;
    std::string expected;  // "" when the name is hashed
  } cases[] = {
      {"Two Words", "TQTwo_Words"},
      {"a_b9", "TQa_b9"},
      {std::string(61, 'x'), "TQ" + std::string(61, 'x')},
      {seventy, ""},
      {"x\"; DROP TABLE victim; --", ""},
      {"J\xC3\xB6" "b", ""},
      {"a-b", ""},
  };
  for (const Case& c : cases) {
    std::string name = TQKTimestampTableName(c.job);
    SCOPED_TRACE(c.job);
    EXPECT_TRUE(TQKIsPlainIdentifier(name));
    EXPECT_LE(name.size(), kTQKTableNameMax);
    EXPECT_EQ(name.rfind("TQ", 0), 0u);
    if (!c.expected.empty()) {
      EXPECT_EQ(name, c.expected);
      EXPECT_EQ(name, TQKLegacyTimestampTableName(c.job));
    } else {
      // A hashed name must differ from the legacy one, or the job would fall back on a table that
      // other jobs can share.
      EXPECT_NE(name, TQKLegacyTimestampTableName(c.job));
    }
  }
  // The two UTF-8 bytes of the umlaut give a single underscore. The literal is split because the b
  // would otherwise be read as another hex digit.
  EXPECT_EQ(TQKTimestampTableName("J\xC3\xB6" "b").substr(0, 6), "TQJ_b_");
  EXPECT_EQ(TQKTimestampTableName(seventy).size(), 63u);
  EXPECT_EQ(TQKTimestampTableName(seventy), TQKTimestampTableName(seventy));  // stable
}

// The last pair sets a hashed name against a plain one: a_b keeps TQa_b, so a-b must not be turned
// into that.
TEST(TimestampTableName, NamesThatOnceSharedATableNoLongerDo) {
  const std::string prefix(61, 'p');
  std::pair<std::string, std::string> pairs[] = {
      {prefix + "first job", prefix + "second job"},
      {"a-b", "a.b"},
      {"a-b", "a_b"},
  };
  for (const auto& [a, b] : pairs) {
    SCOPED_TRACE(a + " / " + b);
    EXPECT_NE(TQKTimestampTableName(a), TQKTimestampTableName(b));
  }
  EXPECT_EQ(TQKLegacyTimestampTableName(pairs[0].first), TQKLegacyTimestampTableName(pairs[0].second));
  // The legacy rule cuts after 61 characters, which drops the part where the two jobs differ.
  EXPECT_EQ(TQKLegacyTimestampTableName(pairs[0].first), "TQ" + prefix);
  EXPECT_EQ(TQKLegacyTimestampTableName("x y").size(), 5u);
}

// The closing character is doubled inside the name, and for an opening bracket that is the right
// bracket. An empty or blank quote character leaves the name bare; ODBC reports a blank when
// quoting is not supported.
TEST(TimestampTableName, QuotesWithTheDataSourcesCharacter) {
  EXPECT_EQ(TQKQuoteIdentifier("TQa\"b", "\""), "\"TQa\"\"b\"");
  EXPECT_EQ(TQKQuoteIdentifier("TQa`b", "`"), "`TQa``b`");
  EXPECT_EQ(TQKQuoteIdentifier("TQa]b", "["), "[TQa]]b]");
  EXPECT_EQ(TQKQuoteIdentifier("TQab", ""), "TQab");
  EXPECT_EQ(TQKQuoteIdentifier("TQab", " "), "TQab");
}

TEST(TimestampColumns, TypeWordsBySqlType) {
  std::pair<short, const char*> cases[] = {
      {1, " VARCHAR(254)"}, {12, " VARCHAR(254)"}, {-1, " VARCHAR(254)"}, {9, " DATETIME"},  {10, " DATETIME"},
      {11, " DATETIME"},    {91, " DATETIME"},     {92, " DATETIME"},     {93, " DATETIME"}, {-2, " VARBINARY(254)"},
      {-3, " VARBINARY(254)"}, {-4, " VARBINARY(254)"}, {-7, " BIT"},     {5, " SHORT"},     {4, " LONG"},
      {-6, " BYTE"},        {2, " CURRENCY"},      {3, " DOUBLE"},        {8, " DOUBLE"},    {-5, " DOUBLE"},
  };
  for (auto [type, word] : cases) EXPECT_STREQ(TQKColumnTypeWord(type), word) << type;
}

tagTQFieldInfo Field(TQLong key, TQLong incr, short sqlType) {
  tagTQFieldInfo f;
  f.keyPosition = key;
  f.incrPosition = incr;
  f.sqlType = sqlType;
  return f;
}

// A field that is both incremental and key gives two columns, the timestamp first. The last field
// repeats incremental position 1 and key position 1, so it adds no column and the first field at
// each position keeps its type.
TEST(TimestampColumns, LayoutFollowsFieldOrderAndDirection) {
  tagTQFieldInfo ts = Field(0, 1, 11), key1 = Field(1, 0, 1), key2 = Field(2, 0, 4), both = Field(3, 2, 11),
                 again = Field(1, 1, 12);
  TQKFieldPtrArray fields{&ts, &key1, &key2, &both, &again};
  struct Case {
    REPLICATE_DIRECTION direction;
    const char* side;
  } cases[] = {{1, "TS_DST_"}, {3, "TS_DST_"}, {2, "TS_SRC_"}, {0, "TS_SRC_"}};
  for (const Case& c : cases) {
    TQKTSLayout layout = TQKBuildLayout(fields, c.direction);
    std::string s = c.side;
    std::vector<std::string> defs;
    for (const auto& col : layout.all) defs.push_back(col.definition);
    EXPECT_EQ(defs, (std::vector<std::string>{s + "1  DATETIME", "KEY_1  VARCHAR(254)", "KEY_2  LONG",
                                              s + "2  DATETIME", "KEY_3  DATETIME"}));
    ASSERT_EQ(layout.timestamps.size(), 2u);
    // The layout points at the caller's own fields, so these must outlive it.
    EXPECT_EQ(layout.timestamps[1].field, &both);
    ASSERT_EQ(layout.keys.size(), 3u);
    EXPECT_EQ(layout.keys[0].field, &key1);
  }
}

// Text with an indicator of TQ_NTS or 0 is measured, so "abc" gives 3, while a positive length is
// taken as given up to the buffer size: 20 becomes 8. A timestamp needs no length and gives 0,
// unless its indicator or a missing value makes it NULL.
TEST(TimestampColumns, BoundLengthComesFromTheFieldWithoutChangingIt) {
  char text[8] = "abc";
  TQTimestamp stamp{};
  struct Case {
    short cType;
    void* value;
    TQLen indicator;
    TQLong bufferLength;
    TQLen expected;
  } cases[] = {
      {TQ_TYPE_CHAR, text, TQ_NULL_DATA, 8, TQ_NULL_DATA},
      {TQ_TYPE_CHAR, text, TQ_NTS, 8, 3},
      {TQ_TYPE_CHAR, text, 0, 8, 3},
      {TQ_TYPE_CHAR, text, 2, 8, 2},
      {TQ_TYPE_CHAR, text, 20, 8, 8},
      {TQ_TYPE_CHAR, text, TQ_NTS, 2, 2},
      {TQ_TYPE_BINARY, text, 5, 8, 5},
      {TQ_TYPE_BINARY, text, TQ_NULL_DATA, 8, TQ_NULL_DATA},
      {TQ_TYPE_TIMESTAMP, &stamp, TQ_NTS, 16, 0},
      {TQ_TYPE_TIMESTAMP, &stamp, TQ_NULL_DATA, 16, TQ_NULL_DATA},
      {TQ_TYPE_TIMESTAMP, nullptr, 0, 16, TQ_NULL_DATA},
  };
  for (const Case& c : cases) {
    tagTQFieldInfo f;
    f.cType = c.cType;
    f.value = c.value;
    // The indicator points at a local copy, so a write through it would show up in the last check
    // of the loop.
    TQLen cell = c.indicator;
    f.indicator = &cell;
    f.bufferLength = c.bufferLength;
    EXPECT_EQ(TQKValueLength(f), c.expected) << c.cType << " " << c.indicator;
    EXPECT_EQ(cell, c.indicator);
  }
}

}  // namespace
