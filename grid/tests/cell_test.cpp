// The cell record: reset values, merge and copy rules, the data block and the
// number formatting.
#include <gtest/gtest.h>

#include <cstring>

#include "grid/sheetcell.h"

// Unset is -1 for most fields, but 0 for the font handle and the join flag, and decimals start at
// a usable 2. Merging relies on these values to tell which fields were given.
TEST(SheetCell, ResetLeavesEveryAttributeUnset) {
  CSheetCell c;
  EXPECT_EQ(c.kind, -1);
  EXPECT_EQ(c.decimals, 2);
  EXPECT_EQ(c.limitKind, -1);
  EXPECT_EQ(c.textColor, -1);
  EXPECT_EQ(c.alignment, -1);
  EXPECT_EQ(c.border, -1);
  EXPECT_EQ(c.readOnly, -1);
  EXPECT_EQ(c.cellType, -1);
  EXPECT_EQ(c.redirectCol, -1);
  EXPECT_EQ(c.redirectSource, -1);
  EXPECT_EQ(c.joined, 0);
  EXPECT_EQ(c.font, 0u);
  EXPECT_TRUE(c.text.empty());
}

// Merging lays one record over another: a field changes only where the upper record has it set.
TEST(SheetCell, MergeTakesOnlySetFields) {
  CSheetCell base;
  base.SetText("keep");
  base.SetTextColor(SheetRGB(1, 2, 3));
  base.SetAlignment(SheetAlignRight);
  base.SetFont(7);

  CSheetCell fresh;
  CSheetCell merged = base;
  merged.MergeFrom(&fresh);  // a reset record changes nothing
  EXPECT_EQ(merged.text, "keep");
  EXPECT_EQ(merged.textColor, SheetRGB(1, 2, 3));
  EXPECT_EQ(merged.alignment, SheetAlignRight);
  EXPECT_EQ(merged.font, 7u);

  CSheetCell over;
  over.SetText("");   // an empty text never covers a non-empty one
  over.SetTextColor(0);  // black is a set colour
  over.SetCellType(2);
  over.SetJoin(true, 3, 4);
  merged.MergeFrom(&over);
  EXPECT_EQ(merged.text, "keep");
  EXPECT_EQ(merged.textColor, 0);
  EXPECT_EQ(merged.cellType, 2);
  EXPECT_EQ(merged.joined, 1);
  EXPECT_EQ(merged.joinCol, 3);
  EXPECT_EQ(merged.joinRow, 4);
  // `over` never set an alignment, so the one from `base` lasts through both merges.
  EXPECT_EQ(merged.alignment, SheetAlignRight);
}

TEST(SheetCell, MergeOfKindCarriesValueAndDecimals) {
  CSheetCell src;
  // The decimals must be in place before SetNumber, which formats the text there and then; that is
  // why the text ends up as "1.5000".
  src.decimals = 4;
  src.SetNumber(1.5);
  CSheetCell dst;
  dst.value = 9;
  dst.MergeFrom(&src);
  EXPECT_EQ(dst.kind, SheetKindNumber);
  EXPECT_EQ(dst.value, 1.5);
  EXPECT_EQ(dst.decimals, 4);
  EXPECT_EQ(dst.text, "1.5000");
}

// Unlike a merge, a copy also takes over an unset kind: the number 42 becomes kind -1. Value,
// decimals and join data still stay as they were.
TEST(SheetCell, CopyKeepsValueAndJoinOfTheDestinationWhenTheSourceLeavesThemUnset) {
  CSheetCell dst;
  dst.SetNumber(42);
  dst.decimals = 5;
  dst.SetJoin(false, 1, 1);
  CSheetCell src;  // kind -1, not joined
  src.SetText("x");
  // The value and the join column are filled in while kind and joined remain unset, so a copy that
  // carried them over by mistake would show up as 7 or 9.
  src.value = 7;
  src.joinCol = 9;
  dst.CopyFrom(&src);
  EXPECT_EQ(dst.kind, -1);
  EXPECT_EQ(dst.value, 42);
  EXPECT_EQ(dst.decimals, 5);
  EXPECT_EQ(dst.joined, 0);
  EXPECT_EQ(dst.joinCol, 1);
  EXPECT_EQ(dst.text, "x");
}

TEST(SheetCell, DataBlockIsCopiedDeeplyAndFreedByACopyWithoutOne) {
  CSheetCell a;
  const char bytes[] = "abc";
  // The size of 4 includes the terminating zero of "abc".
  a.SetBlob(5, bytes, 4);
  CSheetCell b;
  b.CopyFrom(&a);
  ASSERT_NE(b.BlobData(), nullptr);
  // Equal bytes at a different address show that the copy owns its own block.
  EXPECT_NE(b.BlobData(), a.BlobData());
  EXPECT_EQ(std::memcmp(b.BlobData(), bytes, 4), 0);
  EXPECT_EQ(b.blobTag, 5);

  CSheetCell none;
  // Copying from a record without a block drops the old one and resets its tag and size.
  b.CopyFrom(&none);
  EXPECT_EQ(b.BlobData(), nullptr);
  EXPECT_EQ(b.blobTag, 0);
  EXPECT_EQ(b.blobSize, 0);

  CSheetCell m;
  m.MergeFrom(&a);
  ASSERT_NE(m.BlobData(), nullptr);
  m.FreeBlob();
  EXPECT_EQ(m.BlobData(), nullptr);
  EXPECT_EQ(m.blobTag, 0);
}

TEST(SheetCell, SetNumberFormatsWithTheCellsDecimals) {
  // Both -0.5 and 1.25 are exact in binary, so they are true ties and round to the even digit:
  // "-0", which keeps its sign, and "1.2". Negative decimals count as 0, so 7 with -3 gives "7".
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {3.14159, 2, "3.14"}, {2, 2, "2.00"}, {-0.5, 0, "-0"}, {1.25, 1, "1.2"}, {7, -3, "7"},
  };
  for (const Case& c : cases) {
    CSheetCell cell;
    cell.decimals = static_cast<short>(c.decimals);
    cell.SetNumber(c.value);
    EXPECT_EQ(cell.text, c.text) << c.value << " with " << c.decimals;
    EXPECT_EQ(cell.kind, SheetKindNumber);
    EXPECT_EQ(cell.value, c.value);
  }
  CSheetCell pi;
  pi.SetNumber(3.14159);
  EXPECT_DOUBLE_EQ(pi.GetNumber(), 3.14);  // the text, not the value
}

TEST(SheetCell, SetNumberGrowsForLongFormsAndClampsDecimals) {
  CSheetCell huge;
  huge.SetNumber(1e300);  // 301 digits and the decimals: far past 100 characters
  // 1e300 has 301 digits before the point; the point and two decimals add 3.
  EXPECT_EQ(huge.text.size(), 301u + 3u);
  EXPECT_EQ(huge.text.substr(huge.text.size() - 3), ".00");

  CSheetCell many;
  many.decimals = 30000;
  many.SetNumber(1);
  // The request for 30000 decimals is cut to kMaxDecimals; the other 2 characters are "1" and the
  // point.
  EXPECT_EQ(many.text.size(), 2u + CSheetCell::kMaxDecimals);
}

// Leading spaces are skipped and reading stops at the first character that cannot belong to the
// number, so "  -3e2x" is -300. Text with no number at its start gives 0.
TEST(SheetCell, GetNumberReadsTheTextAsADecimal) {
  CSheetCell c;
  for (auto [text, number] : {std::pair{"12.5", 12.5}, {"abc", 0.0}, {"", 0.0}, {"  -3e2x", -300.0}}) {
    c.SetText(text);
    EXPECT_EQ(c.GetNumber(), number) << text;
  }
}
