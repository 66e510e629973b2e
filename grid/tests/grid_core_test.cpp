// The grid core without widgets: row counts, moves and scrolls, the after-move
// notifications, joined blocks, vetoes, heading redirection, geometry, cell
// writes and find and replace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid/sheetgridcore.h"

namespace {

// A grid that records its notifications and can refuse moves and scrolls.
class RecordingGrid : public CSheetGridCore {
 public:
  // Calls land here in order, vetoes asked and notifications alike. Tests clear it before the step
  // they check, so front() is the first thing that step caused.
  std::vector<std::string> log;
  bool allowMove = true, allowScroll = true;
  // Rows added from inside OnRowsPastEnd. At 0 the count stays as it is and a move past the end is
  // clamped to the last row.
  SheetRow appendOnPastEnd = 0;

  // The entry is written before the answer, so a refused move still leaves a "can-move" line. It
  // names the target alone, column first.
  int OnCanMoveCurrent(int oc, SheetRow orow, int nc, SheetRow nr) override {
    log.push_back("can-move " + std::to_string(nc) + "," + std::to_string(nr));
    return allowMove;
  }
  int OnCanScroll(int, SheetRow, int nl, SheetRow nt) override { return allowScroll; }
  // For row 15 in a grid of 10 rows this logs "past-end 10+6": the present count, then how many
  // rows are short. SetRowCount runs here while the move is still under way, so the grid has to
  // read the count again afterwards.
  void OnRowsPastEnd(SheetRow count, SheetRow wanted, SheetRow offered) override {
    log.push_back("past-end " + std::to_string(count) + "+" + std::to_string(wanted));
    if (appendOnPastEnd) SetRowCount(count + appendOnPastEnd);
  }
  void OnRowBeforeStart(SheetRow count, SheetRow row) override { log.push_back("before-start " + std::to_string(row)); }
  void OnCurrentColChanged(int o, int n) override { log.push_back("col " + std::to_string(o) + ">" + std::to_string(n)); }
  void OnCurrentRowChanged(SheetRow o, SheetRow n) override { log.push_back("row " + std::to_string(o) + ">" + std::to_string(n)); }
  // Logged without coordinates, because the row and col entries before it already carry them.
  void OnCurrentCellChanged(int, int, SheetRow, SheetRow) override { log.push_back("cell"); }
  void OnLeftColChanged(int o, int n) override { log.push_back("left " + std::to_string(o) + ">" + std::to_string(n)); }
  void OnTopRowChanged(SheetRow o, SheetRow n) override { log.push_back("top " + std::to_string(o) + ">" + std::to_string(n)); }
  void OnSetCell(int c, SheetRow r, CSheetCell*) override { log.push_back("set " + std::to_string(c) + "," + std::to_string(r)); }
  // Drops the entries that start with "can-move" or "set", so an empty result means that nothing
  // was notified even when a veto was asked. A new log entry beginning with either word would
  // vanish here too.
  std::vector<std::string> Moves() const {
    std::vector<std::string> out;
    for (const auto& e : log)
      if (e.rfind("can-move", 0) != 0 && e.rfind("set", 0) != 0) out.push_back(e);
    return out;
  }
};

// 10 columns of 100 pixels and rows of 20 pixels in a 300 x 100 view (the
// client area less the 50-pixel row headings and the 20-pixel column headings).
void Shape(CSheetGridCore& g, int cols, SheetRow rows, int viewW = 300, int viewH = 100) {
  // With both scroll bars at zero size the view is exactly the client area less the headings,
  // which the expected pixels and page sizes depend on.
  g.State().vScrollWidth = 0;
  g.State().hScrollHeight = 0;
  // The heading sizes are added back on, so the default view holds 3 whole columns (300 / 100) and
  // 5 whole rows (100 / 20).
  g.UpdateLayout(viewW + 50, viewH + 20);
  g.SetColCount(cols);
  g.SetRowCount(rows);
}

}  // namespace

TEST(GridCore, TemplatesAndDefaults) {
  CSheetGridCore g;
  const SheetGridState& s = g.State();
  EXPECT_EQ(s.defaultColWidth, 100);
  EXPECT_EQ(s.defaultRowHeight, 20);
  EXPECT_EQ(s.resizeMode, 2);
  EXPECT_EQ(s.keyPause, 50);
  EXPECT_EQ(s.defaultCell.border, 12);
  EXPECT_EQ(s.defaultCell.alignment, 1);
  EXPECT_EQ(s.defaultCell.readOnly, 0);
  // This differs from the 12 of an ordinary cell, so the display-cell test can tell by the border
  // which template was used.
  EXPECT_EQ(s.headingCell.border, 0x2000);
  EXPECT_EQ(s.headingCell.alignment, 36);
  EXPECT_EQ(s.headingCell.textColor, 0);
  EXPECT_EQ(g.FindCellType(0), g.FindCellType(99));  // unknown ids give the base type
}

// The steps share one grid and their order matters. 64000 rows drop the per-row heights, and going
// back to 10 or 63999 does not restore them, although a fresh grid with 63999 rows keeps one
// height per row.
TEST(GridCore, RowCountSwitchesToUniformHeightsForGood) {
  struct Step {
    SheetRow count;
    bool uniform;
    size_t heights;
  } steps[] = {{63999, false, 63999}, {64000, true, 0}, {10, true, 0}, {63999, true, 0}};
  CSheetGridCore g;
  for (const Step& st : steps) {
    EXPECT_EQ(g.SetRowCount(st.count), 0);
    EXPECT_EQ(g.State().uniformRows != 0, st.uniform) << st.count;
    EXPECT_EQ(g.State().rowHeights.size(), st.heights) << st.count;
  }
  // A negative count is refused with 1 and leaves the 63999 rows of the last step.
  EXPECT_EQ(g.SetRowCount(-1), 1);
  EXPECT_EQ(g.GetRowCount(), 63999);
}

TEST(GridCore, PerRowHeightsSurviveAShrinkAndNewRowsGetTheDefault) {
  CSheetGridCore g;
  Shape(g, 2, 5);
  g.SetRowHeight(1, 33);
  g.SetRowCount(3);
  // Row 4 went away at 3 rows and is new again at 6, so it starts at the default 20, while row 1
  // was never cut off and keeps its 33.
  g.SetRowCount(6);
  EXPECT_EQ(g.RowHeight(1), 33);
  EXPECT_EQ(g.RowHeight(4), 20);
}

TEST(GridCore, ShrinkingTheRowsMovesTheCurrentRowAndReportsIt) {
  RecordingGrid g;
  Shape(g, 3, 50);
  g.GotoRow(30);
  // GotoRow has logged its own move, which would otherwise be the front entry below.
  g.log.clear();
  g.SetRowCount(20);
  EXPECT_EQ(g.GetCurrentRow(), 19);
  EXPECT_EQ(g.Moves().front(), "row 30>19");
  g.SetRowCount(0);
  // With no rows left the current row is 0, not -1, so a current row of 0 does not prove that a
  // row exists.
  EXPECT_EQ(g.GetCurrentRow(), 0);
  EXPECT_EQ(g.State().topRow, 0);
}

TEST(GridCore, AfterMoveNotifiesInOrder) {
  RecordingGrid g;
  Shape(g, 10, 100);
  EXPECT_EQ(g.GotoCell(5, 40), 0);
  // Row, column and cell are reported before the scrolls they cause. The scroll is the least that
  // shows the cell: row 40 as the last of 5 gives top 36, column 5 as the last of 3 gives left 3.
  EXPECT_EQ(g.Moves(), (std::vector<std::string>{"row 0>40", "col 0>5", "cell", "top 0>36", "left 0>3"}));
  g.log.clear();
  EXPECT_EQ(g.GotoCell(5, 40), 0);  // already there: no move, no notification
  EXPECT_TRUE(g.log.empty());
}

TEST(GridCore, VetoedMovesAndScrollsChangeNothing) {
  RecordingGrid g;
  Shape(g, 10, 100);
  g.allowMove = false;
  // The answer 2 means vetoed, as opposed to 1 for a move that has nowhere to go.
  EXPECT_EQ(g.GotoRow(5), 2);
  EXPECT_EQ(g.GotoCol(5), 2);
  EXPECT_EQ(g.MoveRow(SheetMoveForward), 2);
  EXPECT_EQ(g.GetCurrentRow(), 0);
  EXPECT_EQ(g.GetCurrentCol(), 0);
  g.allowScroll = false;
  // Row 10 is well below the highest top row of 95, so the 2 can come from the veto alone and not
  // from the range check.
  EXPECT_EQ(g.SetTopRow(10), 2);
  EXPECT_EQ(g.ScrollCols(SheetMoveForward), 2);
  EXPECT_EQ(g.State().topRow, 0);
  EXPECT_EQ(g.State().leftCol, 0);
  EXPECT_TRUE(g.Moves().empty());
}

TEST(GridCore, RowsPastTheEndAndBeforeTheStart) {
  RecordingGrid g;
  Shape(g, 2, 10);
  EXPECT_EQ(g.GotoRow(15), 0);  // not supplied: clamped to the last row
  EXPECT_EQ(g.GetCurrentRow(), 9);
  // Row 15 needs 16 rows and 10 exist, hence 6 wanted. The owner is told before the clamp.
  EXPECT_EQ(g.log.front(), "past-end 10+6");
  g.log.clear();
  // The count becomes 20 during the call, so row 15 exists by the time the grid settles on a
  // target.
  g.appendOnPastEnd = 10;
  EXPECT_EQ(g.GotoRow(15), 0);  // the owner appends rows: the move reaches the row
  EXPECT_EQ(g.GetCurrentRow(), 15);
  g.appendOnPastEnd = 0;
  g.log.clear();
  // A negative row is reported with the value asked for, then clamped to 0, and the call still
  // answers 0.
  EXPECT_EQ(g.GotoRow(-3), 0);
  EXPECT_EQ(g.GetCurrentRow(), 0);
  EXPECT_EQ(g.log.front(), "before-start -3");
}

TEST(GridCore, MovesAndScrollsByKind) {
  // The last four fields give the whole expected position, so a move or scroll is also checked for
  // what it must leave alone. Scrolls do not take the current cell along, while moves scroll just
  // enough: a page forward reaches column 3 and left column 1.
  struct Case {
    const char* what;
    int (*op)(CSheetGridCore&);
    // The answers are not uniform: a step back at row 0 gives 0 but a page back at column 0 gives
    // 1, and an unknown kind gives 3 for a move but 0 for a scroll.
    int result;
    int curCol;
    SheetRow curRow;
    int leftCol;
    SheetRow topRow;
  } cases[] = {
      {"col page forward", [](CSheetGridCore& g) { return g.MoveCol(SheetMovePageForward); }, 0, 3, 0, 1, 0},
      {"col last", [](CSheetGridCore& g) { return g.MoveCol(SheetMoveLast); }, 0, 9, 0, 7, 0},
      {"row page forward", [](CSheetGridCore& g) { return g.MoveRow(SheetMovePageForward); }, 0, 0, 5, 0, 1},
      {"row last", [](CSheetGridCore& g) { return g.MoveRow(SheetMoveLast); }, 0, 0, 99, 0, 95},
      {"row back at 0", [](CSheetGridCore& g) { return g.MoveRow(SheetMoveBack); }, 0, 0, 0, 0, 0},
      {"unknown kind", [](CSheetGridCore& g) { return g.MoveRow(7); }, 3, 0, 0, 0, 0},
      {"col page back at 0", [](CSheetGridCore& g) { return g.MoveCol(SheetMovePageBack); }, 1, 0, 0, 0, 0},
      {"scroll rows page", [](CSheetGridCore& g) { return g.ScrollRows(SheetMovePageForward); }, 0, 0, 0, 0, 5},
      {"scroll rows last", [](CSheetGridCore& g) { return g.ScrollRows(SheetMoveLast); }, 0, 0, 0, 0, 95},
      {"scroll rows first at 0", [](CSheetGridCore& g) { return g.ScrollRows(SheetMoveFirst); }, 1, 0, 0, 0, 0},
      {"scroll cols back at 0", [](CSheetGridCore& g) { return g.ScrollCols(SheetMoveBack); }, 1, 0, 0, 0, 0},
      {"scroll cols page", [](CSheetGridCore& g) { return g.ScrollCols(SheetMovePageForward); }, 0, 0, 0, 3, 0},
      {"scroll cols last", [](CSheetGridCore& g) { return g.ScrollCols(SheetMoveLast); }, 0, 0, 0, 7, 0},
      {"top row past max", [](CSheetGridCore& g) { return g.SetTopRow(96); }, 1, 0, 0, 0, 0},
      {"left col past max", [](CSheetGridCore& g) { return g.SetLeftCol(8); }, 1, 0, 0, 0, 0},
      {"scroll unknown kind", [](CSheetGridCore& g) { return g.ScrollCols(9); }, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A fresh grid for each case, so that all start at cell 0,0 with no scroll offset.
    CSheetGridCore g;
    Shape(g, 10, 100);
    // The table relies on these limits: 100 rows less 5 visible, and 10 columns less 3 visible. If
    // they are off, the cases below mean nothing, so the test stops here.
    ASSERT_EQ(g.State().maxTopRow, 95);
    ASSERT_EQ(g.State().maxLeftCol, 7);
    EXPECT_EQ(c.op(g), c.result) << c.what;
    EXPECT_EQ(g.GetCurrentCol(), c.curCol) << c.what;
    EXPECT_EQ(g.GetCurrentRow(), c.curRow) << c.what;
    EXPECT_EQ(g.State().leftCol, c.leftCol) << c.what;
    EXPECT_EQ(g.State().topRow, c.topRow) << c.what;
  }
}

TEST(GridCore, PageMovesOverUnevenHeightsAndTheLastColumn) {
  CSheetGridCore g;
  Shape(g, 10, 20);
  g.SetRowHeight(1, 150);  // taller than the view
  g.SetTopRow(1);
  EXPECT_EQ(g.ScrollRows(SheetMovePageBack), 0);
  EXPECT_EQ(g.State().topRow, 0);  // still one row up
  g.GotoCol(9);
  // Column 9 is the last one, so the page has nowhere to go and the call answers 1.
  EXPECT_EQ(g.MoveCol(SheetMovePageForward), 1);
}

TEST(GridCore, UniformRowsScrollAndHitTestWithoutPerRowHeights) {
  CSheetGridCore g;
  // Above the limit of 63999 there is no height per row, so row positions must come from the one
  // default height.
  Shape(g, 3, 100000);
  EXPECT_EQ(g.State().maxTopRow, 100000 - 5);
  EXPECT_EQ(g.GotoRow(77777), 0);
  // Row 77777 becomes the last of 5 visible rows: 77777 - 4.
  EXPECT_EQ(g.State().topRow, 77773);
  int col = 0;
  SheetRow row = 0;
  EXPECT_EQ(g.CellFromPoint(150, 65, &col, &row), 0);
  EXPECT_EQ(col, 1);
  // y 65 lies in the fourth visible row (65 / 20 = 3), and 77773 + 3 = 77776.
  EXPECT_EQ(row, 77776);
}

TEST(GridCore, CellRectAndCellFromPoint) {
  CSheetGridCore g;
  Shape(g, 10, 100);
  g.SetColWidth(1, 40);
  g.SetTopRow(10);
  SheetRect r;
  EXPECT_EQ(g.GetCellRect(2, 12, &r), 0);
  // Left is 100 + 40 for the two columns before it. Row 12 is two rows below top row 10, so its
  // top is 40.
  EXPECT_EQ(r, (SheetRect{140, 40, 240, 60}));
  EXPECT_EQ(g.GetCellRect(0, 8, &r), 0);  // above the top row: negative top
  EXPECT_EQ(r.top, -40);
  EXPECT_EQ(g.GetCellRect(10, 0, &r), 1);
  EXPECT_EQ(g.GetCellRect(0, 100, &r), 1);

  // The hits sit on the edges: pixel 99 still belongs to column 0 and 100 starts column 1, which
  // ends at 139 because it is 40 wide. Rows count from top row 10, so y 99 is row 14.
  struct Hit {
    int x, y, result, col;
    SheetRow row;
  } hits[] = {{0, 0, 0, 0, 10}, {99, 19, 0, 0, 10}, {100, 20, 0, 1, 11}, {139, 99, 0, 1, 14},
              {-1, 5, 1, -1, -1}, {5, 101, 1, -1, -1}, {301, 5, 1, -1, -1}};
  for (const Hit& h : hits) {
    // Starting at 7 shows that a miss writes -1 to both outputs and does not leave them untouched.
    int col = 7;
    SheetRow row = 7;
    EXPECT_EQ(g.CellFromPoint(h.x, h.y, &col, &row), h.result) << h.x << "," << h.y;
    EXPECT_EQ(col, h.col) << h.x << "," << h.y;
    EXPECT_EQ(row, h.row) << h.x << "," << h.y;
  }
  // Columns without rows: the point is inside the view, yet there is no cell to hit.
  CSheetGridCore empty;
  Shape(empty, 3, 0);
  int col = 0;
  SheetRow row = 0;
  EXPECT_EQ(empty.CellFromPoint(10, 10, &col, &row), 1);
}

TEST(GridCore, JoinedBlocksRedirectMovesAndGeometry) {
  RecordingGrid g;
  Shape(g, 6, 20);
  // Block (1,2)..(2,4): origin at (1,2) carries the last column and row.
  for (int c = 1; c <= 2; ++c)
    for (SheetRow r = 2; r <= 4; ++r) {
      CSheetCell cell;
      const bool origin = c == 1 && r == 2;
      // The same two numbers mean different things: in the origin they name the last cell of the
      // block, in the other cells they point back to the origin. Every cell of the block must be
      // stored, or a lookup from it would not find the rest.
      cell.SetJoin(origin, origin ? 2 : 1, origin ? 4 : 2);
      g.SetCell(c, r, &cell);
    }
  int col = 2;
  SheetRow row = 3;
  EXPECT_EQ(g.FollowJoin(&col, &row), 0);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(row, 2);
  int lc = 0;
  SheetRow lr = 0;
  col = 2, row = 4;
  EXPECT_EQ(g.GetJoinExtent(&col, &row, &lc, &lr), 0);
  EXPECT_EQ(lc, 2);
  EXPECT_EQ(lr, 4);
  col = 0, row = 0;
  // A cell outside the block answers 1.
  EXPECT_EQ(g.FollowJoin(&col, &row), 1);

  SheetRect r;
  EXPECT_EQ(g.GetCellRect(2, 3, &r), 0);
  // Asking for an inner cell gives the whole block: columns 1 and 2 span 100 to 300, rows 2 to 4
  // span 40 to 100.
  EXPECT_EQ(r, (SheetRect{100, 40, 300, 100}));
  SheetRow hitRow = 0;
  // The point is over cell (2,3), but a hit answers the origin, so that clicks act on the one cell
  // that holds the block's content.
  EXPECT_EQ(g.CellFromPoint(250, 70, &col, &hitRow, &r), 0);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(hitRow, 2);

  // Still in row 0, outside the block, so that the next move enters it from above.
  g.GotoCol(1);
  EXPECT_EQ(g.GotoRow(3), 0);  // into the block: its origin
  EXPECT_EQ(g.GetCurrentRow(), 2);
  EXPECT_EQ(g.GotoRow(4), 0);  // inside the current block: the row after it
  EXPECT_EQ(g.GetCurrentRow(), 5);
  g.GotoRow(2);
  EXPECT_EQ(g.GotoCol(2), 0);  // right inside the block: past its last column
  EXPECT_EQ(g.GetCurrentCol(), 3);

  RecordingGrid bottom;
  Shape(bottom, 2, 3);
  // The block covers rows 1 and 2 of a grid with 3 rows, so no row follows it.
  CSheetCell o, m;
  o.SetJoin(true, 0, 2);
  m.SetJoin(false, 0, 1);
  bottom.SetCell(0, 1, &o);
  bottom.SetCell(0, 2, &m);
  bottom.GotoRow(1);
  EXPECT_EQ(bottom.GotoRow(2), 1);  // the block ends at the last row
}

TEST(GridCore, HeadingRedirectionReadsBackWhatWasStored) {
  CSheetGridCore g;
  Shape(g, 3, 5);
  CSheetMemDataSource other;
  ASSERT_EQ(g.SetDataSource(2, &other), 0);
  CSheetCell heading;
  // The heading is read first and written back changed, so what it already holds is kept.
  g.GetCell(1, -1, &heading);
  heading.SetText("redirected");
  // From here on cells of column 1 are read from and written to column 0.
  heading.redirectCol = 0;
  g.SetCell(1, -1, &heading);
  CSheetCell h2;
  g.GetCell(2, -1, &h2);
  // Column 2 keeps its column number but goes to source 2 instead of the current source.
  h2.redirectSource = 2;
  g.SetCell(2, -1, &h2);

  EXPECT_EQ(g.SetCellText(1, 3, "to col 0"), 0);
  EXPECT_EQ(g.SetCellText(2, 4, "to source 2"), 0);
  CSheetCell c;
  EXPECT_EQ(g.GetCell(0, 3, &c), 0);
  EXPECT_EQ(c.text, "to col 0");
  EXPECT_EQ(g.GetCell(1, 3, &c), 0);
  EXPECT_EQ(c.text, "to col 0");
  // The default memory source must have no cell there. Otherwise the text would have been written
  // twice or to the wrong place.
  EXPECT_EQ(g.MemSource()->GetCell(2, 4, &c), 1);
  EXPECT_EQ(other.GetCell(2, 4, &c), 0);
  EXPECT_EQ(g.GetCell(2, 4, &c), 0);
  EXPECT_EQ(c.text, "to source 2");

  // With redirection off, (1,3) is looked up as itself. Nothing was ever stored there, since the
  // write went to column 0, so the answer is 1.
  g.State().headingRedirect = 0;
  EXPECT_EQ(g.GetCell(1, 3, &c), 1);
}

TEST(GridCore, DisplayCellLaysStoredCellsOverColumnDefaultsAndTemplates) {
  CSheetGridCore g;
  Shape(g, 2, 2);
  // Text colour alone is set for the column, so the border of 12 checked below has to come from
  // the layer under it.
  g.State().colDefaultCells[1].SetTextColor(SheetRGB(0, 0, 200));
  CSheetCell stored;
  stored.SetText("v");
  g.SetCell(1, 1, &stored);
  CSheetCell shown;
  EXPECT_EQ(g.GetDisplayCell(1, 1, &shown), 0);
  EXPECT_EQ(shown.text, "v");
  EXPECT_EQ(shown.textColor, SheetRGB(0, 0, 200));
  EXPECT_EQ(shown.border, 12);
  EXPECT_EQ(g.GetDisplayCell(0, -1, &shown), 0);  // a heading: the heading template
  EXPECT_EQ(shown.border, 0x2000);
  EXPECT_EQ(g.GetDisplayCell(2, 0, &shown), 1);
}

TEST(GridCore, SetCellTextAnswersWhatTheStoreAnswered) {
  struct Refusing : CSheetDataSource {
    int SetCell(int, SheetRow, CSheetCell*) override { return -1; }
  } refusing;
  CSheetGridCore g;
  Shape(g, 2, 2);
  EXPECT_EQ(g.SetCellText(0, 0, "a"), 0);
  EXPECT_EQ(g.SetCellText(5, 0, "a"), 1);  // out of range
  EXPECT_EQ(g.SetCellText(0, 9, "a"), 1);
  g.SetDataSource(1, &refusing);
  g.SetCurrentSource(1);
  EXPECT_EQ(g.SetCellText(0, 0, "a"), -1);  // the source refused
  // This answers 0 although the refusing source is current, so heading text does not go through
  // that source's SetCell.
  EXPECT_EQ(g.SetCellText(1, -1, "heading"), 0);
}

TEST(GridCore, AppendAndDeleteRowsFollowTheSource) {
  RecordingGrid g;
  Shape(g, 2, 0);
  EXPECT_EQ(g.DeleteRow(0), 2);  // no rows: the source is not asked
  EXPECT_EQ(g.AppendRow(), 0);
  EXPECT_EQ(g.GetRowCount(), 1);
  g.SetRowCount(10);
  // Each row carries its own number, which shows afterwards which row moved where.
  for (SheetRow r = 0; r < 10; ++r) g.SetCellText(0, r, std::to_string(r).c_str());
  g.SetRowHeight(6, 44);
  g.GotoRow(5);
  // Everything below row 2 moves up by one: the current row from 5 to 4, the height 44 from row 6
  // to row 5, and the text "3" into row 2.
  EXPECT_EQ(g.DeleteRow(2), 0);
  EXPECT_EQ(g.GetRowCount(), 9);
  EXPECT_EQ(g.GetCurrentRow(), 4);
  EXPECT_EQ(g.RowHeight(5), 44);
  CSheetCell c;
  g.GetCell(0, 2, &c);
  EXPECT_EQ(c.text, "3");
  // Overrides nothing, so AppendRow passes on the base class's refusal of -1 and the row count
  // stays.
  struct NoAppend : CSheetDataSource {
  } none;
  g.SetDataSource(1, &none);
  g.SetCurrentSource(1);
  EXPECT_EQ(g.AppendRow(), -1);
  EXPECT_EQ(g.GetRowCount(), 9);
}

TEST(GridCore, ColumnCountGivesNewColumnsTheTemplatesAndClampsTheCurrentColumn) {
  CSheetGridCore g;
  // Set before the columns exist, because a new column takes its heading from the corner cell when
  // it is added.
  g.State().cornerCell.SetText("corner");
  Shape(g, 4, 3);
  g.GotoCol(3);
  g.SetColCount(2);
  // Column 3 is gone, so the current column falls back to the last one left.
  EXPECT_EQ(g.GetCurrentCol(), 1);
  g.SetColCount(3);
  EXPECT_EQ(g.GetColWidth(2), 100);
  CSheetCell h;
  g.GetCell(2, -1, &h);
  EXPECT_EQ(h.text, "corner");
  EXPECT_EQ(g.SetColWidth(3, 10), 1);
  EXPECT_EQ(g.SetColWidth(0, -1), 1);
  EXPECT_EQ(g.SetColCount(-1), 1);
}

namespace {

// A grid that records the messages it would show.
struct FindGrid : CSheetGridCore {
  std::vector<std::string> shown;
  FindGrid() {
    // The hook holds this, so a FindGrid must not be copied or moved. It is given the text first
    // and the caption second, and stores them the other way round.
    SetMessageHook([this](const std::string& t, const std::string& c) { shown.push_back(c + ": " + t); });
  }
};

}  // namespace

TEST(GridCore, FindReportsNotFoundThroughTheHookAndStays) {
  FindGrid g;
  Shape(g, 2, 10);
  g.SetCellText(0, 7, "needle");
  g.GotoRow(3);
  SheetFindRequest req;
  req.findText = "nothing";
  // Set again before each new search in these tests, so that the search starts at the top and not
  // at the current row.
  g.SetFindFromStart(true);
  EXPECT_EQ(g.OnFindReplace(&req), 0);
  EXPECT_EQ(g.shown, (std::vector<std::string>{"Not Found: Item not found"}));
  EXPECT_EQ(g.GetCurrentRow(), 3);

  // The stored text is in lower case, so without flags the search ignores case.
  req.findText = "NEEDLE";
  g.SetFindFromStart(true);
  EXPECT_EQ(g.OnFindReplace(&req), 0);
  EXPECT_EQ(g.GetCurrentRow(), 7);
  EXPECT_EQ(g.OnFindReplace(nullptr), 0);
  // Closing the find dialog is answered with 1, while searches, found or not, and a null request
  // answer 0.
  req.flags = SheetFindDialogTerm;
  EXPECT_EQ(g.OnFindReplace(&req), 1);
}

TEST(GridCore, ReplaceAllEndsEvenWhenTheSourceWrapsAround) {
  // A source whose next search starts over at the top, so it always finds.
  struct Wrapping : CSheetMemDataSource {
    // The base search answers 0 when it finds something. Otherwise the search begins again at the
    // top, so with a match left in the column it never reports the end.
    int FindNextText(int col, const std::string* text, SheetRow* row) override {
      if (CSheetMemDataSource::FindNextText(col, text, row) == 0) return 0;
      return FindText(col, text, row);
    }
  } wrapping;
  FindGrid g;
  Shape(g, 1, 6);
  g.SetDataSource(1, &wrapping);
  g.SetCurrentSource(1);
  for (SheetRow r : {1, 4}) g.SetCellText(0, r, "x");
  SheetFindRequest req;
  req.flags = SheetFindReplaceAll;
  req.findText = "x";
  req.replaceText = "X";  // still matches: the search never runs dry
  g.SetFindFromStart(true);
  // A loop that waited for "not found" would never return here, because "X" still matches "x".
  EXPECT_EQ(g.OnFindReplace(&req), 0);
  CSheetCell c;
  for (SheetRow r : {1, 4}) {
    g.GetCell(0, r, &c);
    EXPECT_EQ(c.text, "X");
  }

  FindGrid plain;
  Shape(plain, 1, 6);
  // First, middle and last row, so that a search which skips either end is noticed.
  for (SheetRow r : {0, 2, 5}) plain.SetCellText(0, r, "a");
  req.replaceText = "b";
  req.findText = "a";
  plain.SetFindFromStart(true);
  EXPECT_EQ(plain.OnFindReplace(&req), 0);
  for (SheetRow r : {0, 2, 5}) {
    plain.GetCell(0, r, &c);
    EXPECT_EQ(c.text, "b") << r;
  }
  // Replace all leaves the current cell on the last match, and running out of matches shows no
  // message.
  EXPECT_EQ(plain.GetCurrentRow(), 5);
  EXPECT_TRUE(plain.shown.empty());
}

TEST(GridCore, SelectionFollowsMovesWhenMultiSelectIsOn) {
  CSheetGridCore g;
  g.State().multiSelect = 1;
  Shape(g, 5, 10);
  g.SetSelectionMode(0);
  g.State().moveSource = SheetSourceKey;
  g.GotoCell(1, 1);
  // With Shift the block grows from the cell where the selection began, (1,1), to (3,4), which
  // takes in (2,3).
  g.SetMoveModifiers(SheetModShift);
  g.GotoCell(3, 4);
  EXPECT_EQ(g.Selection().IsSelected(2, 3), 1);
  // A move without Shift drops the old block and selects the new cell alone.
  g.SetMoveModifiers(0);
  g.GotoCell(0, 0);
  EXPECT_EQ(g.Selection().IsSelected(2, 3), 0);
  EXPECT_EQ(g.Selection().IsSelected(0, 0), 1);
  g.SetSelectionMode(1);
  g.GotoCell(4, 6);
  // In mode 1 the whole row is selected, so column 0 counts although the move went to column 4.
  EXPECT_EQ(g.Selection().IsSelected(0, 6), 1);
}

TEST(GridCore, StartEditChecksReadOnlyAndTheCellType) {
  CSheetGridCore g;
  Shape(g, 2, 2);
  CSheetCell cell;
  EXPECT_EQ(g.CanStartEdit(&cell), 0);
  CSheetCell ro;
  ro.SetReadOnly(1);
  g.SetCell(0, 0, &ro);
  EXPECT_EQ(g.CanStartEdit(&cell), 1);
  // The false marks the type as not editable. It takes effect through the cell's type id once the
  // type is registered.
  CSheetCellType noEdit(SheetTypeProgress, false);
  g.RegisterCellType(&noEdit);
  CSheetCell progress;
  progress.SetCellType(SheetTypeProgress);
  g.SetCell(1, 0, &progress);
  // CanStartEdit judges the current cell, so the move has to come first.
  g.GotoCol(1);
  EXPECT_EQ(g.CanStartEdit(&cell), 1);
  EXPECT_EQ(g.StartEdit(), 1);  // no widgets: no editor
}
