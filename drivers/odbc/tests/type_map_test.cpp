// The fall-back chain of CREATE TABLE types and the type texts written.
#include <gtest/gtest.h>

#include <vector>

#include "drivers/odbc/odbctypemap.h"

namespace {

// Follows the chain from a type for a data source that offers only `offered`.
std::vector<short> Chain(short type, const std::vector<short>& offered, short numeric, bool& failed) {
  std::vector<short> tried{type};
  short c = type, p = 0;
  failed = false;
  // Twenty steps are far more than the longest chain in the table, which tries four types, so a
  // chain that runs in a circle ends as a failed test and not as a hang.
  for (int i = 0; i < 20; ++i) {
    // The offered list is searched before the next type is asked for, so a type that is offered
    // itself ends the chain at once, and the last entry of tried is the type settled on.
    if (std::find(offered.begin(), offered.end(), c) != offered.end()) return tried;
    TQTypeFallback next = NextFallbackType(c, p, numeric);
    if (next.error) {
      failed = true;
      return tried;
    }
    c = next.next;
    // The second value must be carried along because the same type can lead on differently: 6 goes
    // on to 8 when reached from 4, but ends the chain when reached from 8.
    p = next.previous;
    tried.push_back(c);
  }
  ADD_FAILURE() << "chain does not end";
  return tried;
}

TEST(TypeMap, FallbackChains) {
  struct Case {
    short type;
    std::vector<short> offered;
    short numeric;
    std::vector<short> tried;
    bool fails;
  } cases[] = {
      {4, {}, 2, {4, 6, 8, 2}, true},   // numeric fall-back not offered either
      {4, {2}, 2, {4, 6, 8, 2}, false},
      {4, {8}, 0, {4, 6, 8}, false},
      {8, {}, 0, {8, 6}, true},
      {9, {12}, 0, {9, 11, 1, 12}, false},
      {9, {}, 0, {9, 11, 1, 12}, true},
      {-7, {6}, 0, {-7, 6}, false},
      {-3, {1}, 0, {-3, 12, 1}, false},
      {-2, {12}, 0, {-2, 1, 12}, false},
      {-1, {12}, 0, {-1, 12}, false},
      {10, {11}, 0, {10, 11}, false},
      {-5, {}, 0, {-5}, true},
      {-4, {}, 0, {-4}, true},
      {0, {}, 0, {0}, true},
      {99, {}, 0, {99}, true},
  };
  for (const Case& c : cases) {
    bool failed = false;
    EXPECT_EQ(Chain(c.type, c.offered, c.numeric, failed), c.tried) << c.type;
    EXPECT_EQ(failed, c.fails) << c.type;
  }
  // The codes 93 and 91 become 11 and 9, the numbers that the chains above start from, while 12
  // comes back unchanged.
  EXPECT_EQ(Odbc2Type(93), 11);
  EXPECT_EQ(Odbc2Type(91), 9);
  EXPECT_EQ(Odbc2Type(12), 12);
}

TEST(TypeMap, TypeTexts) {
  struct Case {
    const char* name;
    std::optional<std::string> params;
    short chosen, requested;
    // The maxima cap what is written: a varchar of precision 300 with maxSize 255 becomes
    // varchar(255), and a numeric scale of 10 drops to 4 where maxScale is 4.
    long precision, scale, maxSize, maxScale;
    const char* text;
    // True when a size was written into the text; int4, with no parameters, keeps its bare name
    // and gives false.
    bool sized;
  } cases[] = {
      {"varchar", "max. length", 12, 12, 40, 0, 255, 0, "varchar(40)", true},
      {"varchar", "max. length", 12, 12, 300, 0, 255, 0, "varchar(255)", true},
      {"char", "length", 1, 11, 19, 0, 254, 0, "char( 29 )", true},
      {"varchar", "length", 12, -3, 100, 0, 255, 0, "varchar(200)", true},
      {"numeric", "precision, scale", 2, 2, 15, 0, 28, 20, "numeric(28,10)", true},
      {"numeric", "precision, scale", 2, 2, 15, 0, 28, 4, "numeric(28,4)", true},
      {"numeric", "precision, scale", 2, 4, 7, 0, 28, 20, "numeric(7,5)", true},
      {"decimal", "precision, scale", 3, 3, 9, 2, 28, 20, "decimal(9,2)", true},
      {"int4", std::nullopt, 4, 4, 10, 0, 10, 0, "int4", false},
      {"varchar", std::nullopt, 12, 12, 10, 0, 255, 0, "varchar", false},
      {"char() for bit data", "length", 1, 1, 8, 0, 254, 0, "char(8) for bit data", true},
      {"timestamp", "x", -3, -3, 8, 0, 8, 0, "timestamp", false},
  };
  for (const Case& c : cases) {
    TQTypeText t = FormatTypeText(c.name, c.params, c.chosen, c.requested, c.precision, c.scale, c.maxSize, c.maxScale);
    EXPECT_EQ(t.text, c.text) << c.name;
    EXPECT_EQ(t.sized, c.sized) << c.name;
  }
}

}  // namespace
