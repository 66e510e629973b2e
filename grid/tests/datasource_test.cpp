// The memory data source (against a simple model under random operations, find,
// sort) and the selection's modes.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <vector>

#include "grid/sheetdatasource.h"
#include "grid/sheetgridcore.h"
#include "grid/sheetselection.h"

namespace {

CSheetCell Text(const std::string& t) {
  CSheetCell c;
  c.SetText(t);
  return c;
}

// The placeholder text reveals whether GetCell touched the record. "-" means not stored and record
// left alone, while "?" means the call reported no cell but changed the text, so every test that
// expects "-" checks both.
std::string Read(CSheetMemDataSource& s, int col, SheetRow row, int* result = nullptr) {
  CSheetCell c;
  c.SetText("<untouched>");
  const int r = s.GetCell(col, row, &c);
  if (result) *result = r;
  return r == 0 ? c.text : (c.text == "<untouched>" ? "-" : "?");
}

}  // namespace

TEST(MemDataSource, UnwrittenCellsReadAsNotStoredAndLeaveTheRecord) {
  CSheetMemDataSource s;
  int r = 0;
  EXPECT_EQ(Read(s, 0, 0, &r), "-");
  EXPECT_EQ(r, 1);
  CSheetCell c = Text("x");
  // Writing column 3 of row 2 creates rows 0 to 2 and four slots in row 2. The slots before it
  // exist but still read as not stored.
  EXPECT_EQ(s.SetCell(3, 2, &c), 0);
  EXPECT_EQ(s.StoredRows(), 3);
  EXPECT_EQ(s.StoredCells(2), 4);
  for (int col = 0; col < 3; ++col) {
    EXPECT_EQ(Read(s, col, 2, &r), "-");
    EXPECT_EQ(r, 1);
  }
  EXPECT_EQ(Read(s, 3, 2), "x");
}

TEST(MemDataSource, GetCellMergesOverTheCallersRecord) {
  CSheetMemDataSource s;
  CSheetCell stored;
  // The stored cell has only a colour, so the text and alignment must come through from the
  // caller's record.
  stored.SetTextColor(SheetRGB(9, 9, 9));
  s.SetCell(0, 0, &stored);
  CSheetCell shown;
  shown.SetText("default");
  shown.SetAlignment(SheetAlignRight);
  EXPECT_EQ(s.GetCell(0, 0, &shown), 0);
  EXPECT_EQ(shown.text, "default");
  EXPECT_EQ(shown.alignment, SheetAlignRight);
  EXPECT_EQ(shown.textColor, SheetRGB(9, 9, 9));
}

TEST(MemDataSource, DeleteColEmptiesALastCellAndShiftsInnerOnes) {
  CSheetMemDataSource s;
  for (int col = 0; col < 3; ++col) {
    CSheetCell c = Text("r0c" + std::to_string(col));
    s.SetCell(col, 0, &c);
  }
  CSheetCell c = Text("r1c1");
  s.SetCell(1, 1, &c);
  // Column 1 is an inner cell in row 0 and the last cell in row 1. The first is removed and its
  // neighbour moves left; the second is only emptied, so both rows end with two slots.
  EXPECT_EQ(s.DeleteCol(1), 0);
  EXPECT_EQ(Read(s, 0, 0), "r0c0");
  EXPECT_EQ(Read(s, 1, 0), "r0c2");
  EXPECT_EQ(s.StoredCells(0), 2);
  EXPECT_EQ(s.StoredCells(1), 2);  // the last cell was emptied, its slot kept
  EXPECT_EQ(Read(s, 1, 1), "-");
  // Column operations and sorting answer 1 on a source without rows, whereas deleting a row past
  // the end answers 0.
  CSheetMemDataSource empty;
  EXPECT_EQ(empty.DeleteCol(0), 1);
  EXPECT_EQ(empty.InsertCol(0), 1);
  EXPECT_EQ(empty.SortByCol(0), 1);
  EXPECT_EQ(s.DeleteRow(50), 0);  // past the last stored row: nothing changes
  EXPECT_EQ(s.StoredRows(), 2);
}

TEST(MemDataSource, FindCountsRowsWithoutCellsAndIgnoresCase) {
  CSheetMemDataSource s;
  // The ü and Ü make sure that case is folded for letters outside ASCII as well.
  CSheetCell a = Text("Zürich"), b = Text("other"), d = Text("ZÜRICH");
  s.SetCell(0, 1, &b);
  s.SetCell(2, 3, &a);  // rows 0..2 have no cell at column 2
  s.SetCell(2, 5, &d);
  SheetRow row = -1;
  const std::string what = "zürich";
  EXPECT_EQ(s.FindText(2, &what, &row), 0);
  EXPECT_EQ(row, 3);
  // row is both input and output: the search starts after the row it holds, here 3, and writes the
  // next hit back.
  EXPECT_EQ(s.FindNextText(2, &what, &row), 0);
  EXPECT_EQ(row, 5);
  EXPECT_EQ(s.FindNextText(2, &what, &row), 1);  // after the last row
  const std::string missing = "nowhere";
  EXPECT_EQ(s.FindText(2, &missing, &row), 1);
}

TEST(MemDataSource, SortIsStableAndPutsRowsWithoutTheKeyFirst) {
  CSheetMemDataSource s;
  // The two "b" keys test stability, and the null key makes a row with no cell in the sort column.
  const char* keys[] = {"b", "a", "b", nullptr, "c"};
  for (int r = 0; r < 5; ++r) {
    CSheetCell tag = Text("row" + std::to_string(r));
    if (keys[r]) {
      CSheetCell k = Text(keys[r]);
      s.SetCell(0, r, &k);
      s.SetCell(1, r, &tag);
    } else {
      s.SetCell(0, r, nullptr);  // an empty row node, then shorten it
      s.DeleteCell(0, r);
    }
  }
  // Row 3 holds no cell at column 0 at all.
  ASSERT_EQ(s.StoredCells(3), 0);
  EXPECT_EQ(s.SortByCol(0), 0);
  std::vector<std::string> order;
  for (int r = 0; r < 5; ++r) order.push_back(Read(s, 0, r) + "/" + Read(s, 1, r));
  // row0 stays ahead of row2 because their keys are equal, and the row without a key comes before
  // "a".
  EXPECT_EQ(order, (std::vector<std::string>{"-/-", "a/row1", "b/row0", "b/row2", "c/row4"}));
}

TEST(MemDataSource, SortByTwoKeysUsesTheGridsComparison) {
  // The comparison is reversed so that the result shows whether the source asks its grid; plain
  // ascending order would mean the override was bypassed.
  struct Reverse : CSheetGridCore {
    int CompareCells(CSheetCell* a, CSheetCell* b) override { return -DefaultCompareCells(a, b); }
  } grid;
  CSheetMemDataSource& s = *grid.MemSource();
  const char* rows[][2] = {{"x", "1"}, {"y", "1"}, {"x", "2"}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 2; ++c) {
      CSheetCell cell = Text(rows[r][c]);
      s.SetCell(c, r, &cell);
    }
  // The first key listed weighs most: column 1 decides, and column 0 only breaks ties. Under the
  // reversed order "2" comes before "1", and among the two "1" rows "y" comes before "x".
  const int keys[] = {1, 0};
  EXPECT_EQ(s.SortBy(keys, 2), 0);
  EXPECT_EQ(Read(s, 1, 0) + Read(s, 0, 0), "2x");
  EXPECT_EQ(Read(s, 1, 1) + Read(s, 0, 1), "1y");
  EXPECT_EQ(Read(s, 1, 2) + Read(s, 0, 2), "1x");
  EXPECT_EQ(CSheetGridCore::DefaultCompareCells(nullptr, nullptr), 1);
}

// Random operation sequences against a map of (row -> cells), the plain
// meaning of each operation.
TEST(MemDataSource, AgreesWithASimpleModelUnderRandomOperations) {
  using Model = std::vector<std::vector<std::optional<std::string>>>;
  // The fixed seed repeats the same operations on every run, so a failure can be reproduced from
  // the round and step in its message.
  std::mt19937 rng(20261217);
  for (int round = 0; round < 40; ++round) {
    CSheetMemDataSource s;
    // The outer index is the row and the inner one the column. An empty optional, a short row and
    // a missing row all mean that the cell is not stored.
    Model m;
    for (int step = 0; step < 300; ++step) {
      const int op = rng() % 6;
      const int col = rng() % 6;
      const SheetRow row = rng() % 12;
      switch (op) {
        // Two of the six operations write, so a third of the steps on average put cells back while
        // others remove or shift them.
        case 0:
        case 1: {
          const std::string t = "v" + std::to_string(rng() % 50);
          CSheetCell c = Text(t);
          s.SetCell(col, row, &c);
          // The model grows only as far as the written cell, as the source does, so later
          // operations meet rows of different lengths.
          if (static_cast<SheetRow>(m.size()) <= row) m.resize(row + 1);
          if (static_cast<int>(m[row].size()) <= col) m[row].resize(col + 1);
          m[row][col] = t;
          break;
        }
        case 2:
          s.InsertRow(row);
          // Inserting or deleting at or past the end of the stored rows changes nothing, and the
          // size test keeps the iterator valid.
          if (row < static_cast<SheetRow>(m.size())) m.insert(m.begin() + row, std::vector<std::optional<std::string>>());
          break;
        case 3:
          s.DeleteRow(row);
          if (row < static_cast<SheetRow>(m.size())) m.erase(m.begin() + row);
          break;
        case 4:
          s.DeleteCol(col);
          for (auto& r : m)
            if (col < static_cast<int>(r.size())) {
              // A row's last cell is emptied rather than erased, the same rule that the DeleteCol
              // test above checks.
              if (col == static_cast<int>(r.size()) - 1)
                r[col].reset();
              else
                r.erase(r.begin() + col);
            }
          break;
        case 5:
          s.InsertCol(col);
          // Rows too short to reach the column are left alone; in the others the cells from col
          // onwards move right.
          for (auto& r : m)
            if (col < static_cast<int>(r.size())) r.insert(r.begin() + col, std::nullopt);
          break;
      }
      // The whole window is compared after each step, so the message names the operation that
      // caused the difference. It reaches past the rows and columns used above, to catch cells
      // that were shifted out or appear where none were written.
      for (SheetRow r = 0; r < 14; ++r)
        for (int c = 0; c < 8; ++c) {
          std::string want = "-";
          if (r < static_cast<SheetRow>(m.size()) && c < static_cast<int>(m[r].size()) && m[r][c]) want = *m[r][c];
          ASSERT_EQ(Read(s, c, r), want) << "round " << round << " step " << step << " op " << op;
        }
    }
  }
}

TEST(SheetSelection, ModesStartExtendAndToggle) {
  CSheetSelection sel;
  sel.StartRange(1, 1);  // mode 0 selects nothing
  EXPECT_FALSE(sel.HasRange());
  EXPECT_EQ(sel.IsSelected(1, 1), 0);

  sel.SetMode(1);
  EXPECT_EQ(sel.ExtendTo(2, 2), 1);  // no range yet
  sel.StartRange(3, 5);
  // The range is dragged up and left of its start, so it covers columns 1 to 3 and rows 2 to 5.
  sel.ExtendTo(1, 2);
  EXPECT_EQ(sel.IsSelected(2, 4), 1);
  EXPECT_EQ(sel.IsSelected(0, 4), 0);
  int c = 0;
  SheetRow r = 0;
  EXPECT_EQ(sel.GetAnchor(&c, &r), 0);
  // The anchor remains the starting cell (3, 5), not the top-left corner of the range.
  EXPECT_EQ(c, 3);
  EXPECT_EQ(r, 5);
  sel.ToggleAt(2, 3);  // selected: a new range takes it out
  EXPECT_EQ(sel.IsSelected(2, 3), 0);
  sel.ToggleAt(2, 3);  // the same single cell: its flag flips back
  EXPECT_EQ(sel.IsSelected(2, 3), 1);
  // This cell lies outside the range, so the first toggle selects it with a range of its own and
  // the second flips that range off.
  sel.ToggleAt(8, 8);
  EXPECT_EQ(sel.IsSelected(8, 8), 1);
  sel.ToggleAt(8, 8);
  EXPECT_EQ(sel.IsSelected(8, 8), 0);

  sel.SetMode(2);  // whole rows
  // Changing the mode has dropped the earlier ranges.
  EXPECT_FALSE(sel.HasRange());
  sel.StartRange(5, 2);
  // Row mode replaces the column on both storing and asking, so any column of row 2 answers 1,
  // even one that was never given.
  for (int col : {0, 5, 40}) EXPECT_EQ(sel.IsSelected(col, 2), 1) << col;
  EXPECT_EQ(sel.IsSelected(5, 3), 0);
  std::vector<std::array<int, 4>> redrawn;
  sel.RedrawRanges([&](int c1, SheetRow r1, int c2, SheetRow r2) { redrawn.push_back({c1, r1, c2, r2}); }, 3, 9);
  // The columns come from the two arguments, 3 and 9, and not from the stored range, whose column
  // is 1.
  EXPECT_EQ(redrawn, (std::vector<std::array<int, 4>>{{3, 2, 9, 2}}));
}
