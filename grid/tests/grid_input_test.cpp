// Input arithmetic of the grid: the arrow-key speed-up, drag scrolling outside
// the cells, the vertical bar's scaling and the editor's input mask.
#include <gtest/gtest.h>

#include "grid/sheetgridcore.h"
#include "grid/sheetinputmask.h"
#include "grid/sheetscroll.h"

TEST(KeySpeedUp, StepsGrowWithTheCubeOfTheRepeatOverTheThreshold) {
  const int threshold2[] = {1, 2, 2, 9, 9, 28, 28};
  for (int n = 1; n <= 7; ++n) {
    bool pause = true;
    EXPECT_EQ(SheetKeyStep(n, 2, 0, &pause), threshold2[n - 1]) << n;
    EXPECT_FALSE(pause);
  }
  bool pause = false;
  EXPECT_EQ(SheetKeyStep(2, 3, 50, &pause), 1);
  EXPECT_TRUE(pause);  // the slow second step waits first
  EXPECT_EQ(SheetKeyStep(1, 3, 50, &pause), 1);
  EXPECT_FALSE(pause);
  EXPECT_EQ(SheetKeyStep(500, 0, 50, &pause), 1);  // off by default
}

TEST(KeySpeedUp, HeldArrowMovesTheCurrentRowByTheSteps) {
  CSheetGridCore g;
  g.UpdateLayout(400, 200);
  g.SetColCount(3);
  g.SetRowCount(1000);
  g.State().keyThreshold = 2;
  SheetRow expected = 0;
  for (int n = 1; n <= 7; ++n) {
    g.MoveByKey(SheetKeyDown, false, n);
    expected += SheetKeyStep(n, 2, 0, nullptr);
    EXPECT_EQ(g.GetCurrentRow(), expected) << n;
  }
  g.MoveByKey(SheetKeyHome, true, 1);
  EXPECT_EQ(g.GetCurrentRow(), 0);
  g.MoveByKey(SheetKeyEnd, false, 1);
  EXPECT_EQ(g.GetCurrentCol(), 2);
}

TEST(DragScroll, StepsAndJumpsOutsideTheCells) {
  struct Case {
    int pos, extent, unit, mode;
    bool rows;
    SheetRow current;
    bool active, jump;
    int direction;
    SheetRow target;
  } cases[] = {
      {50, 100, 20, 0, true, 10, false, false, 0, 0},     // inside
      {130, 100, 20, 0, true, 10, true, false, 1, 0},     // below, default mode: one step
      {-45, 100, 20, 1, true, 10, true, true, -1, 8},     // d = -2, linear
      {-45, 100, 20, 2, true, 10, true, true, -1, 6},     // square
      {-45, 100, 20, 3, true, 10, true, true, -1, 2},     // cube
      {160, 100, 20, 3, true, 10, true, true, 1, 37},     // d = 3
      {-45, 100, 20, 3, false, 10, true, true, -1, 6},    // columns: cube acts as square
      {-5, 100, 20, 1, true, 10, true, false, -1, 0},     // d = 0: one step
      {-5, 100, 0, 1, true, 10, true, true, -1, 5},       // unit 0 counts as 1: no division by zero
  };
  for (const Case& c : cases) {
    const SheetDragStep s = SheetDragScrollStep(c.pos, c.extent, c.unit, c.mode, c.rows, c.current);
    EXPECT_EQ(s.active, c.active) << c.pos << " mode " << c.mode;
    EXPECT_EQ(s.jump, c.jump) << c.pos << " mode " << c.mode;
    if (c.active) {
      EXPECT_EQ(s.direction, c.direction) << c.pos;
    }
    if (c.jump) {
      EXPECT_EQ(s.target, c.target) << c.pos << " mode " << c.mode;
    }
  }
}

TEST(DragScroll, TinyDefaultSizesNeverDivideByZero) {
  CSheetGridCore g;
  g.UpdateLayout(400, 200);
  g.SetColCount(20);
  g.SetRowCount(50);
  g.State().defaultColWidth = 1;  // half of it is 0
  g.State().defaultRowHeight = 0;
  g.State().dragScrollMode = 1;
  g.DragScrollRound(-3, -4);
  EXPECT_EQ(g.GetCurrentCol(), 0);
  EXPECT_EQ(g.DragScrollRound(g.State().viewWidth + 4, g.State().viewHeight + 2), false);
  EXPECT_EQ(g.GetCurrentCol(), 4);
  EXPECT_EQ(g.GetCurrentRow(), 2);
  g.State().dragScrollMode = 0;
  EXPECT_TRUE(g.DragScrollRound(10, g.State().viewHeight + 50));  // one row, then the pause
  EXPECT_EQ(g.GetCurrentRow(), 3);
}

TEST(VScrollModel, ScalesLongTablesOntoAThousandPositions) {
  SheetVScrollModel m;
  EXPECT_TRUE(m.Update(5000, 0, 200, 20));
  EXPECT_FALSE(m.Update(5000, 0, 200, 20));  // unchanged limits: range kept
  EXPECT_EQ(m.RangeMax(), 1000);
  EXPECT_EQ(m.RowOf(500), 2500);
  EXPECT_EQ(m.PositionOf(1000, 0), 200);
  EXPECT_EQ(m.Percent(500), 50);

  EXPECT_TRUE(m.Update(300, 0, 200, 20));
  EXPECT_EQ(m.Page(), 10);
  EXPECT_EQ(m.RangeMax(), 309);
  EXPECT_EQ(m.RowOf(123), 123);

  EXPECT_TRUE(m.Update(5000, 2, 200, 20));  // three-position bar
  EXPECT_EQ(m.RangeMax(), 2);
  EXPECT_EQ(m.PositionOf(4000, 2), 1);
  EXPECT_EQ(m.RowOf(2), 2);

  EXPECT_TRUE(m.Update(0, 0, 200, 0));  // nothing to scroll, no row height
  EXPECT_EQ(m.Percent(0), 0);
  EXPECT_EQ(m.Page(), 200);
  EXPECT_EQ(SheetHScrollPercent(3, 0), 0);
  EXPECT_EQ(SheetHScrollPercent(3, 6), 50);
  EXPECT_EQ(SheetHScrollPage(300, 0), 300);
}

namespace {

std::string TypeAll(const SheetInputMask& mask, const std::string& typed) {
  std::u32string text;
  int caret = 0;
  for (char32_t c : SheetToU32(typed)) {
    std::u32string t = text;
    int k = caret;
    if (mask.Type(t, k, caret, caret, c)) {
      text = mask.Reformat(t);
      caret = k;
    }
  }
  return SheetToUtf8(text);
}

}  // namespace

TEST(InputMask, TypingThroughMasks) {
  struct Case {
    const char* mask;
    const char* typed;
    const char* text;
  } cases[] = {
      {"##-##", "1234", "12-34"},
      {"##-##", "12345", "12-34"},      // past the last position: refused
      {"00", "1x2", "12"},             // a letter at a digit position is swallowed
      {"#", "k", "k"},
      {"#", "q", ""},
      {"LL", "a1Ö", "aÖ"},
      {"??", " b", " b"},
      {"AA", "-z", "z"},
      {"aa", "9 ", "9 "},
      {"&C", "!~", "!~"},
      {"\\0-0", "5", "0-5"},           // an escaped mask character is a literal
      {"(999)", "12", "(12"},
  };
  for (const Case& c : cases) {
    SheetInputMask m;
    m.SetMask(c.mask);
    EXPECT_EQ(TypeAll(m, c.typed), c.text) << c.mask << " <- " << c.typed;
  }
}

TEST(InputMask, InstallingAndReformatting) {
  SheetInputMask m;
  m.SetMask("");
  EXPECT_FALSE(m.On());
  m.SetMask("#\\#-L");
  EXPECT_TRUE(m.On());
  EXPECT_EQ(m.Positions(), 4);
  EXPECT_EQ(m.KindAt(0), U'#');
  EXPECT_EQ(m.KindAt(1), 8u);
  EXPECT_EQ(m.LiteralAt(1), U'#');
  EXPECT_EQ(m.LiteralAt(0), 8u);
  SheetInputMask date;
  date.SetMask("00/00");
  EXPECT_EQ(SheetToUtf8(date.Reformat(U"1x2345")), "12/34");
  EXPECT_EQ(SheetToUtf8(date.Reformat(U"12")), "12");
  EXPECT_EQ(SheetToUtf8(date.Reformat(U"")), "");
  EXPECT_EQ(SheetToUtf8(date.Reformat(U"12/34")), "12/34");
  // Control characters pass untouched, for the edit control to handle.
  std::u32string text = U"12";
  int caret = 2;
  EXPECT_TRUE(date.Type(text, caret, 2, 2, U'\b'));
  EXPECT_EQ(text, U"12");
}
