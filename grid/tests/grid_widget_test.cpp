// The grid's widgets on the offscreen platform: attaching to a dialog, the
// in-place editor (commit, veto, Escape, mask, focus loss), Tab and Return in
// dialogs, the drop list, a heading border drag, the scroll bar's scaling and
// painting checked by the pixels of grab(). With TQ_GRID_SCREENSHOTS set, the
// tests also save PNGs of a sample grid and a sample sheet for a person to
// look at (in that directory, or under the build tree when it is "1").
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>
#include <memory>

#include "grid/sheetcelltypes.h"
#include "grid/sheetcellview.h"
#include "grid/sheetgrid.h"
#include "grid/sheetheadings.h"
#include "grid/sheetpaint.h"

namespace {

// Made once and never deleted, because Qt allows one application object per process. The arguments
// are static since QApplication keeps referring to them for as long as it lives.
QApplication* App() {
  static int argc = 1;
  static char name[] = "grid_widget_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// A grid owner that records what it is told and may refuse edits.
class OwnerGrid : public CSheetGrid {
 public:
  std::vector<std::string> events;
  bool allowEditEnd = true, allowEditStart = true;
  // Stays -1 until a column resize is reported, so a missing report cannot pass for a width.
  int resized = -1;
  int OnEditStart(int, SheetRow, CSheetInPlaceEdit*) override { return allowEditStart; }
  int OnEditEnd(int, SheetRow, CSheetInPlaceEdit*) override { return allowEditEnd; }
  // Logged as type and event number, "2:100" for example. Column and row are left out, so tests
  // cannot tell from these entries which cell was meant.
  void OnCellTypeEvent(int type, int col, SheetRow row, int event, void* data) override {
    events.push_back(std::to_string(type) + ":" + std::to_string(event));
  }
  void OnColResized(int col, int* width) override { resized = *width; }
  void OnCellDoubleClick(int col, SheetRow row, SheetRect*, SheetPoint*, int) override {
    events.push_back("dbl " + std::to_string(col) + "," + std::to_string(row));
  }
};

std::string Text(CSheetGridCore& g, int col, SheetRow row) {
  CSheetCell c;
  g.GetCell(col, row, &c);
  return c.text;
}

// A dialog with a line edit, the grid's placeholder (id 1001) and an OK
// button that is the default button.
struct Sheet {
  QDialog dialog;
  QLineEdit* before;
  QPushButton* ok;
  // Created without a parent. AttachToDlgItem makes the dialog its parent, and the dialog then
  // deletes it, so this pointer must not be deleted here.
  OwnerGrid* grid = new OwnerGrid;
  Sheet() {
    auto* layout = new QVBoxLayout(&dialog);
    before = new QLineEdit(&dialog);
    auto* placeholder = new QWidget(&dialog);
    // The object name is the control id as text, and AttachToDlgItem finds the placeholder by it.
    placeholder->setObjectName("1001");
    placeholder->setMinimumSize(420, 220);
    ok = new QPushButton("OK", &dialog);
    // A Return key that gets past the grid presses this button and accepts the dialog, which lets
    // the tests see who consumed the key.
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(before);
    layout->addWidget(placeholder);
    layout->addWidget(ok);
    // Needs the placeholder already in the layout, because the grid takes over its place and its
    // size.
    grid->AttachToDlgItem(&dialog, 1001);
    grid->SetColCount(4);
    grid->SetRowCount(30);
    const char* heads[] = {"Source", "Target", "Type", "Done"};
    for (int c = 0; c < 4; ++c) grid->SetCellText(c, -1, heads[c]);
    // Texts name their cell, such as "r2c1" for row 2, column 1. Column 3 has a heading but no
    // cells.
    for (SheetRow r = 0; r < 30; ++r)
      for (int c = 0; c < 3; ++c) grid->SetCellText(c, r, ("r" + std::to_string(r) + "c" + std::to_string(c)).c_str());
    dialog.resize(480, 320);
    dialog.show();
    dialog.activateWindow();
    grid->setFocus();
    // Lets the show, activation and focus requests take effect before a test sends keys.
    QApplication::processEvents();
  }
  CSheetCellView* View() { return grid->CellView(); }
  CSheetInPlaceEdit* Editor() { return grid->CellView()->Editor(); }
};

// An empty result tells the Screenshots test to skip. The value "1" selects a folder under
// TQ_BUILD_DIR, or under the working directory when that is not set; another value is taken as the
// path itself.
QString ScreenshotDir() {
  const char* env = std::getenv("TQ_GRID_SCREENSHOTS");
  if (!env || !*env) return QString();
  QString dir = QString::fromLocal8Bit(env);
  if (dir == "1") {
    const char* build = std::getenv("TQ_BUILD_DIR");
    dir = QString::fromLocal8Bit(build ? build : ".") + "/grid-screenshots";
  }
  QDir().mkpath(dir);
  return dir;
}

class GridWidget : public ::testing::Test {
 protected:
  // Widgets cannot be created before the application object exists, so it is made before the first
  // test.
  static void SetUpTestSuite() { App(); }
};

}  // namespace

TEST_F(GridWidget, AttachTakesThePlaceholderAndNamesTheChildrenByTheirIds) {
  Sheet s;
  // The lookup by id now has to give the grid, so the placeholder may no longer answer to that
  // name.
  EXPECT_EQ(s.dialog.findChild<QWidget*>("1001"), static_cast<QWidget*>(s.grid));
  EXPECT_EQ(s.grid->parentWidget(), &s.dialog);
  for (int id : {1, 2, 3, 4, 5, 6, 7, 8, 237}) EXPECT_NE(s.grid->findChild<QWidget*>(QString::number(id)), nullptr) << id;
  EXPECT_GT(s.grid->width(), 400);

  OwnerGrid loose;
  QDialog empty;
  // No child is named 4711. The call answers 0 and the grid stays without a parent.
  EXPECT_EQ(loose.AttachToDlgItem(&empty, 4711), 0);
  EXPECT_EQ(loose.parentWidget(), nullptr);  // nothing happened
}

TEST_F(GridWidget, EditorStoresOnReturnAndMovesOn) {
  Sheet s;
  s.grid->GotoCell(1, 2);
  ASSERT_EQ(s.grid->StartEdit(), 0);
  ASSERT_TRUE(s.View()->Editing());
  EXPECT_EQ(s.Editor()->text(), "r2c1");
  QTest::keyClicks(s.Editor(), "new");  // the text was selected: typing replaces it
  // Watches from before the key press, so that a Return passed on to the default button would be
  // counted.
  QSignalSpy accepted(&s.dialog, &QDialog::accepted);
  QTest::keyClick(s.Editor(), Qt::Key_Return);
  EXPECT_EQ(Text(*s.grid, 1, 2), "new");
  EXPECT_EQ(accepted.count(), 0);  // Return in the editor is the editor's
  // Return stores the text, moves one column on and opens the editor there, ready for the next
  // entry.
  EXPECT_EQ(s.grid->GetCurrentCol(), 2);
  EXPECT_TRUE(s.View()->Editing());
  EXPECT_EQ(s.Editor()->text(), "r2c2");

  QTest::keyClicks(s.Editor(), "zzz");
  QTest::keyClick(s.Editor(), Qt::Key_Escape);  // Escape keeps the cell
  EXPECT_FALSE(s.View()->Editing());
  EXPECT_EQ(Text(*s.grid, 2, 2), "r2c2");
  EXPECT_EQ(accepted.count(), 0);
}

TEST_F(GridWidget, TabWrapsAndDownStaysOnTheLastRow) {
  Sheet s;
  // Column 3 is the last of 4, so Tab has to go on to column 0 of the next row.
  s.grid->GotoCell(3, 4);
  s.grid->StartEdit();
  QTest::keyClick(s.Editor(), Qt::Key_Tab);
  EXPECT_EQ(s.grid->GetCurrentCol(), 0);
  EXPECT_EQ(s.grid->GetCurrentRow(), 5);
  EXPECT_TRUE(s.View()->Editing());
  // Ends the edit first, so that the jump to the last row starts with no editor open.
  s.Editor()->Close();
  s.grid->GotoCell(0, 29);
  s.grid->StartEdit();
  QTest::keyClicks(s.Editor(), "last");
  QTest::keyClick(s.Editor(), Qt::Key_Down);
  EXPECT_EQ(s.grid->GetCurrentRow(), 29);
  EXPECT_TRUE(s.View()->Editing());  // open again on the same row
  EXPECT_EQ(Text(*s.grid, 0, 29), "last");
}

TEST_F(GridWidget, RefusedCommitKeepsTheCellAndTheTextStaysPending) {
  Sheet s;
  s.grid->allowEditEnd = false;
  // No cell was chosen, so this edits (0,0), whose text is "r0c0".
  s.grid->StartEdit();
  QTest::keyClicks(s.Editor(), "first");
  QTest::keyClick(s.Editor(), Qt::Key_Tab);
  EXPECT_EQ(Text(*s.grid, 0, 0), "r0c0");
  EXPECT_EQ(s.grid->GetCurrentCol(), 0);  // refused: stays
  EXPECT_TRUE(s.View()->Editing());
  s.grid->allowEditEnd = true;
  // Nothing is typed between the two Tabs. The editor must still count its text as changed after
  // the refusal, or "first" would be lost.
  QTest::keyClick(s.Editor(), Qt::Key_Tab);  // the text typed before is stored now
  EXPECT_EQ(Text(*s.grid, 0, 0), "first");
  EXPECT_EQ(s.grid->GetCurrentCol(), 1);
}

TEST_F(GridWidget, LosingTheFocusStoresTheText) {
  Sheet s;
  s.grid->GotoCell(2, 1);
  s.grid->StartEdit();
  s.Editor()->setFocus();
  QTest::keyClicks(s.Editor(), "typed");
  s.before->setFocus(Qt::TabFocusReason);
  // Runs pending events before the check, so that anything queued by the focus change is done.
  QApplication::processEvents();
  EXPECT_FALSE(s.View()->Editing());
  // Losing the focus counts as a commit, unlike Escape, which discards the text.
  EXPECT_EQ(Text(*s.grid, 2, 1), "typed");
}

TEST_F(GridWidget, EditStartVetoAndReadOnlyCellsOpenNoEditor) {
  Sheet s;
  s.grid->allowEditStart = false;
  // The owner's refusal and a read-only cell both give 1, and neither leaves an editor open.
  EXPECT_EQ(s.grid->StartEdit(), 1);
  EXPECT_FALSE(s.View()->Editing());
  s.grid->allowEditStart = true;
  CSheetCell ro;
  // Reading the cell first keeps its text, so read-only is the one thing that changes.
  s.grid->GetCell(0, 0, &ro);
  ro.SetReadOnly(1);
  s.grid->SetCell(0, 0, &ro);
  EXPECT_EQ(s.grid->StartEdit(), 1);
  EXPECT_FALSE(s.View()->Editing());
}

TEST_F(GridWidget, EditorAppliesTheCellsMask) {
  Sheet s;
  CSheetCell c;
  c.SetEditMask("##-##");
  s.grid->SetCell(1, 0, &c);
  s.grid->GotoCol(1);
  s.grid->StartEdit();
  QTest::keyClicks(s.Editor(), "12x345");
  // The x fits no digit position and is swallowed, the dash is put in by the mask, and the 5 comes
  // after the last position.
  EXPECT_EQ(s.Editor()->text(), "12-34");
}

TEST_F(GridWidget, TabAndReturnBelongToTheDialogWhileNotEditing) {
  Sheet s;
  s.View()->setFocus();
  QSignalSpy accepted(&s.dialog, &QDialog::accepted);
  QTest::keyClick(s.View(), Qt::Key_Down);
  EXPECT_EQ(s.grid->GetCurrentRow(), 1);  // arrows move the current cell
  QTest::keyClick(s.View(), Qt::Key_Tab);
  EXPECT_TRUE(s.ok->hasFocus());  // the dialog's focus chain
  // Tab left the grid for the next widget in the dialog and did not move the current cell as it
  // does during an edit.
  EXPECT_EQ(s.grid->GetCurrentCol(), 0);
  s.View()->setFocus();
  QTest::keyClick(s.View(), Qt::Key_Return);
  EXPECT_EQ(accepted.count(), 1);  // the default button
}

TEST_F(GridWidget, AHeldArrowKeySpeedsUpAndAReleaseStartsOver) {
  OwnerGrid g;
  g.resize(400, 300);
  g.show();
  g.SetColCount(2);
  g.SetRowCount(500);
  g.State().keyThreshold = 2;
  g.CellView()->setFocus();
  for (int i = 0; i < 5; ++i) {
    // Press events are sent by hand, because keyClick would add a release after each one and start
    // the count over. From the second on they are marked as auto-repeat.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), i > 0);
    QApplication::sendEvent(g.CellView(), &press);
  }
  // With threshold 2 press n moves by the cube of n / 2 in whole numbers, plus one: 1, 2, 2, 9, 9,
  // together 23 rows.
  EXPECT_EQ(g.GetCurrentRow(), 1 + 2 + 2 + 9 + 9);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(g.CellView(), &release);
  QKeyEvent again(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(g.CellView(), &again);
  EXPECT_EQ(g.GetCurrentRow(), 24);  // one row: the count started over
}

TEST_F(GridWidget, DropListOffersTheLinesOfTheLabelAndStoresTheChoice) {
  Sheet s;
  CSheetCell c;
  c.SetCellType(SheetTypeDropList);
  // A choice counts when a line break ends it, so the last piece of text is not offered and the
  // list has 2 entries.
  c.SetLabel("one\ntwo\nnot offered");
  s.grid->SetCell(2, 3, &c);
  s.grid->GotoCell(2, 3);
  s.View()->setFocus();
  // Ctrl+Down opens the list. Down alone would move the current row.
  QTest::keyClick(s.View(), Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(s.grid->GetCurrentRow(), 3);  // the key opened the list, no move
  // The list box is a child of the cell view named "123". The same box is used again for the
  // second cell further down.
  auto* list = s.grid->CellView()->findChild<CSheetDropListBox*>("123");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->isVisible());
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->item(1)->text(), "two");
  list->setCurrentRow(1);
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_FALSE(list->isVisible());
  EXPECT_EQ(Text(*s.grid, 2, 3), "two");
  // Opening the list and taking a choice each give the owner one event, in that order.
  EXPECT_EQ(s.grid->events, (std::vector<std::string>{"2:100", "2:101"}));

  // On the last visible row the list moves up over the cell.
  const SheetRow last = s.grid->State().topRow + s.grid->State().viewHeight / 20 - 1;
  s.grid->SetCell(2, last, &c);
  s.grid->GotoCell(2, last);
  s.View()->setFocus();
  QTest::keyClick(s.View(), Qt::Key_Down, Qt::ControlModifier);
  ASSERT_TRUE(list->isVisible());
  SheetRect cell;
  s.grid->GetCellRect(2, last, &cell);
  EXPECT_LE(list->geometry().bottom(), s.View()->height() - 1);
  EXPECT_LT(list->geometry().top(), cell.bottom);
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_FALSE(list->isVisible());
}

TEST_F(GridWidget, CheckBoxAndSpinReactToTheMouse) {
  Sheet s;
  CSheetCell box;
  box.SetCellType(SheetTypeCheckBox);
  box.SetText("0.00");
  s.grid->SetCell(2, 1, &box);
  CSheetCell spin;
  spin.SetCellType(SheetTypeSpin);
  s.grid->SetCell(1, 1, &spin);
  SheetRect r;
  s.grid->GetCellRect(2, 1, &r);
  // Eight pixels in from the left edge and at half height, which lies on the check box and not on
  // its label area.
  const QPoint inBox(r.left + 3 + 5, (r.top + r.bottom) / 2);
  QTest::mouseClick(s.View(), Qt::LeftButton, {}, inBox);
  // The state is stored as text, and a click switches between "0.00" and "1.00".
  EXPECT_EQ(Text(*s.grid, 2, 1), "1.00");
  QTest::mouseClick(s.View(), Qt::LeftButton, {}, inBox);
  EXPECT_EQ(Text(*s.grid, 2, 1), "0.00");
  s.View()->setFocus();
  // The clicks made this cell current, so Space acts on the same box.
  QTest::keyClick(s.View(), Qt::Key_Space);
  EXPECT_EQ(Text(*s.grid, 2, 1), "1.00");

  QTest::mouseDClick(s.View(), Qt::LeftButton, {}, inBox);  // a double click is a press
  EXPECT_EQ(Text(*s.grid, 2, 1), "0.00");

  s.grid->GetCellRect(1, 1, &r);
  // Near the right edge and just below the top, on the upper of the two spin arrows.
  const QPoint upper(r.right - 4, r.top + 3);
  QTest::mouseClick(s.View(), Qt::LeftButton, {}, upper);  // makes the cell current
  // The click that made the cell current may have logged events of its own, which must not count
  // below.
  s.grid->events.clear();
  QTest::mousePress(s.View(), Qt::LeftButton, {}, upper);
  // A small movement with the button held must not fire the arrow a second time.
  QTest::mouseMove(s.View(), upper + QPoint(0, 1));
  QTest::mouseRelease(s.View(), Qt::LeftButton, {}, upper);
  EXPECT_EQ(s.grid->events, (std::vector<std::string>{"6:16"}));  // once per press
}

TEST_F(GridWidget, APartlyHiddenCellBecomesCurrentOnPressAndScrollsInOnRelease) {
  Sheet s;
  s.grid->SetRowHeight(0, 25);  // makes the last row in view a partial one
  const SheetGridState& st = s.grid->State();
  SheetRow partial = 0;
  int y = 0;
  while (y + s.grid->RowHeight(partial) <= st.viewHeight) y += s.grid->RowHeight(partial++);
  // Makes sure that part of the row is really visible, since the press below would otherwise miss
  // it.
  ASSERT_LT(y, st.viewHeight);
  // One pixel below the row's top edge, so the press lands in the visible strip.
  const QPoint at(20, y + 1);
  QTest::mousePress(s.View(), Qt::LeftButton, {}, at);
  EXPECT_EQ(s.grid->GetCurrentRow(), partial);
  EXPECT_EQ(st.topRow, 0);  // no scrolling while the button is down
  // The scroll waits for the release. Were it done on the press, the cells would shift under the
  // pointer and a still mouse would look like a drag.
  QTest::mouseRelease(s.View(), Qt::LeftButton, {}, at);
  EXPECT_GT(st.topRow, 0);
  SheetRect r;
  s.grid->GetCellRect(0, partial, &r);
  EXPECT_LE(r.bottom, st.viewHeight);  // now wholly in view
}

TEST_F(GridWidget, AJoinedBlockAboveTheTopRowIsPaintedWhole) {
  OwnerGrid g;
  g.resize(400, 200);
  g.show();
  g.SetColCount(3);
  g.SetRowCount(20);
  for (int c = 0; c < 2; ++c)
    for (SheetRow r = 0; r < 4; ++r) {
      CSheetCell cell;
      const bool origin = c == 0 && r == 0;
      // The origin names the block's last cell, (1,3), and the others point back to (0,0).
      cell.SetJoin(origin, origin ? 1 : 0, origin ? 3 : 0);
      // The origin alone is coloured, so red in any other cell proves that it was painted as part
      // of the block.
      if (origin) cell.SetBackColor(SheetRGB(255, 0, 0));
      g.SetCell(c, r, &cell);
    }
  // The origin is now out of view. The painting has to find it from the cells that are still
  // visible.
  g.SetTopRow(2);
  // Puts the current cell outside the block, so that its highlight cannot colour the pixels
  // sampled below.
  g.GotoCell(2, 10);
  const QImage img = g.CellView()->grab().toImage();
  EXPECT_EQ(img.pixelColor(50, 10), QColor(255, 0, 0));   // row 2 of the block
  EXPECT_EQ(img.pixelColor(150, 30), QColor(255, 0, 0));  // column 1, row 3
  // Rows 2 and 3 fill the first 40 pixels of the view, so the block's last pixel row is 39.
  EXPECT_EQ(img.pixelColor(50, 39), QColor(Qt::black));   // the block's own bottom line
  EXPECT_EQ(img.pixelColor(50, 50), SheetQColor(g.State().defaultCell.backColor));
}

TEST_F(GridWidget, PopupCommandsReachTheOwnerWithTheCellTheMenuOpenedFor) {
  struct PopupGrid : OwnerGrid {
    std::vector<std::string> seen;
    int OnPopupMenu(int col, SheetRow row, int part) override {
      seen.push_back("menu " + std::to_string(col) + "," + std::to_string(row) + " part " + std::to_string(part));
      return 1;
    }
    void OnPopupCommand(int col, SheetRow row, int part, int id) override {
      seen.push_back("command " + std::to_string(id) + " at " + std::to_string(col) + "," + std::to_string(row));
    }
  } g;
  g.resize(400, 200);
  g.show();
  g.SetColCount(3);
  g.SetRowCount(5);
  QAction* act = g.PopupMenu()->addAction("Insert");
  act->setData(1000);
  // An id of 999 is not passed on while 1000 is, so commands meant for the owner need ids from
  // 1000 up.
  QAction* low = g.PopupMenu()->addAction("Below the command range");
  low->setData(999);
  SheetRect r;
  g.GetCellRect(1, 2, &r);
  QTest::mouseClick(g.CellView(), Qt::RightButton, {}, QPoint(r.left + 4, r.top + 4));
  EXPECT_TRUE(g.seen.empty());  // popupMenuOn is off by default
  g.State().popupMenuOn = 1;
  QTest::mouseClick(g.CellView(), Qt::RightButton, {}, QPoint(r.left + 4, r.top + 4));
  // The action is triggered from code and carries no position, so the cell must have been
  // remembered when the menu opened.
  act->trigger();
  low->trigger();
  // Triggering from code does not close the menu, so it is hidden by hand.
  g.PopupMenu()->hide();
  EXPECT_EQ(g.seen, (std::vector<std::string>{"menu 1,2 part 1", "command 1000 at 1,2"}));
  EXPECT_EQ(g.GetCurrentCol(), 1);  // the right click moved the current cell there
}

TEST_F(GridWidget, DoubleClickReachesTheOwner) {
  Sheet s;
  SheetRect r;
  s.grid->GetCellRect(1, 2, &r);
  QTest::mouseDClick(s.View(), Qt::LeftButton, {}, QPoint(r.left + 5, r.top + 5));
  // Stops the test here when nothing was logged, because back() on an empty vector is undefined.
  ASSERT_FALSE(s.grid->events.empty());
  EXPECT_EQ(s.grid->events.back(), "dbl 1,2");
}

TEST_F(GridWidget, DraggingAHeadingBorderResizesTheColumn) {
  Sheet s;
  QWidget* heading = s.grid->Child(CSheetGrid::IdColHeading);
  auto* col = static_cast<CSheetColHeading*>(heading);
  // Pixel 99 is the last one of column 0. The border is armed by moving over it, so this move has
  // to come before the press.
  QTest::mouseMove(heading, QPoint(99, 8));
  ASSERT_TRUE(col->Armed());
  QTest::mousePress(heading, Qt::LeftButton, {}, QPoint(99, 8));
  QTest::mouseMove(heading, QPoint(59, 8));
  QTest::mouseRelease(heading, Qt::LeftButton, {}, QPoint(59, 8));
  // The width changes by the distance dragged: 100 + (59 - 99) = 60. The owner is told the same
  // value.
  EXPECT_EQ(s.grid->GetColWidth(0), 60);
  EXPECT_EQ(s.grid->resized, 60);

  // Dragged past its left edge the column disappears; its border stays the
  // one that is armed there, so it can be opened again.
  QTest::mouseMove(heading, QPoint(59, 8));
  QTest::mousePress(heading, Qt::LeftButton, {}, QPoint(59, 8));
  // Goes 79 pixels left on a column of 60. The width stops at 0 and does not turn negative.
  QTest::mouseMove(heading, QPoint(-20, 8));
  QTest::mouseRelease(heading, Qt::LeftButton, {}, QPoint(-20, 8));
  EXPECT_EQ(s.grid->GetColWidth(0), 0);
  // Columns 0 and 1 now meet at x 0. The border armed here must be that of the hidden column, or
  // the drag would change column 1.
  QTest::mouseMove(heading, QPoint(1, 8));
  QTest::mousePress(heading, Qt::LeftButton, {}, QPoint(1, 8));
  QTest::mouseMove(heading, QPoint(31, 8));
  QTest::mouseRelease(heading, Qt::LeftButton, {}, QPoint(31, 8));
  EXPECT_EQ(s.grid->GetColWidth(0), 30);
  EXPECT_EQ(s.grid->GetColWidth(1), 100);
}

TEST_F(GridWidget, UniformRowHeightsFollowADraggedBorderAndTheCornerSizesBothHeadings) {
  Sheet s;
  // More than 63999 rows, so there is no single row height that a drag could change.
  s.grid->SetRowCount(70000);  // one height for all rows
  ASSERT_TRUE(s.grid->State().uniformRows);
  QWidget* side = s.grid->Child(CSheetGrid::IdRowHeading);
  QTest::mouseMove(side, QPoint(20, 60));  // lower border of the third visible row
  ASSERT_TRUE(static_cast<CSheetRowHeading*>(side)->Armed());
  QTest::mousePress(side, Qt::LeftButton, {}, QPoint(20, 60));
  QTest::mouseMove(side, QPoint(20, 30));
  QTest::mouseRelease(side, Qt::LeftButton, {}, QPoint(20, 30));
  // The third visible row now ends at 30 instead of 60. That distance is shared by three rows, so
  // each becomes 10 high.
  EXPECT_EQ(s.grid->State().defaultRowHeight, 10);

  QWidget* corner = s.grid->Child(CSheetGrid::IdCorner);
  QTest::mouseMove(corner, QPoint(46, 16));
  ASSERT_TRUE(static_cast<CSheetCornerButton*>(corner)->Armed());
  QTest::mousePress(corner, Qt::LeftButton, {}, QPoint(46, 16));
  QTest::mouseMove(corner, QPoint(80, 36));
  QTest::mouseRelease(corner, Qt::LeftButton, {}, QPoint(80, 36));
  // The headings take the release point itself as their size. The small gap between the grab point
  // (46,16) and the old corner is not added.
  EXPECT_EQ(s.grid->GetSideHeadingWidth(), 80);
  EXPECT_EQ(s.grid->GetTopHeadingHeight(), 36);
  EXPECT_EQ(s.grid->Child(CSheetGrid::IdCellView)->geometry().topLeft(), QPoint(81, 37));  // inside the border
}

TEST_F(GridWidget, DraggingBelowTheCellsScrollsRowByRowUntilRelease) {
  Sheet s;
  s.View()->setFocus();
  QTest::mousePress(s.View(), Qt::LeftButton, {}, QPoint(20, 5));
  // The pointer is now 30 pixels below the view with the button still down, and no further mouse
  // moves follow.
  QTest::mouseMove(s.View(), QPoint(20, s.View()->height() + 30));
  // The scrolling goes on from the event loop while the mouse is still. How far it gets varies, so
  // the test asks for more than one row and not for an exact one.
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  QTest::mouseRelease(s.View(), Qt::LeftButton, {}, QPoint(20, s.View()->height() + 30));
  const SheetRow reached = s.grid->GetCurrentRow();
  EXPECT_GT(reached, 1);
  // Gives a round left over from the drag the chance to run, which would show as a further move.
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  EXPECT_EQ(s.grid->GetCurrentRow(), reached);  // the release ends it
  EXPECT_GE(s.grid->State().topRow, 1);
}

TEST_F(GridWidget, SheetTabsSelectAndScrollAPartlyHiddenTabIntoView) {
  OwnerGrid g;
  g.resize(300, 200);
  g.show();
  g.State().tabBarWidth = 150;
  // Writing the width into the state does not move any widget, so the layout has to be run again.
  g.Relayout();
  CSheetTabBar* tabs = g.TabBar();
  for (int i = 0; i < 4; ++i) tabs->AddTab(QString("Tab %1").arg(i), 10 + i, 50);
  ASSERT_EQ(tabs->width(), 150);
  // Tab 2 spans 32 + 100 .. 32 + 150: partly hidden at the right.
  QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(140, 5));
  // The index of the tab, not the id 12 it was added with.
  EXPECT_EQ(tabs->SelectedTab(), 2);
  // The offset is 47: the tab's right edge at 182 plus a gap of 15, less the bar's width of 150.
  EXPECT_EQ(tabs->ScrollOffset(), 32 + 150 + 15 - 150);
}

TEST_F(GridWidget, HintStaysInsideItsParent) {
  OwnerGrid g;
  g.resize(300, 200);
  g.show();
  CSheetHintWnd* hint = g.Hint();
  hint->SetText("Row 2500 (50%)");
  hint->SetAlign(0x22);  // right edge at x, centred on y
  // Aligned by its right edge at x 10, a hint of at least 80 pixels would start at -70 or further
  // left, so it has to be pushed back in.
  hint->ShowAt(10, 5, 80);
  EXPECT_GE(hint->geometry().left(), 0);
  EXPECT_GE(hint->geometry().top(), 0);
  EXPECT_GE(hint->width(), 80);
  hint->SetAlign(0x14);
  hint->ShowAt(295, 198, 80);
  // QRect counts its last pixel as right(), so 299 and 199 are the limits in a parent of 300 by
  // 200.
  EXPECT_LE(hint->geometry().right(), 299);
  EXPECT_LE(hint->geometry().bottom(), 199);
}

TEST_F(GridWidget, VerticalBarScalesLongTables) {
  OwnerGrid g;
  g.resize(300, 256);
  g.show();
  g.SetColCount(2);
  // The rows that fit the view are added on top, since the highest top row is the row count less
  // the visible rows.
  g.SetRowCount(5000 + g.State().viewHeight / 20);  // 5000 possible top rows
  ASSERT_EQ(g.State().maxTopRow, 5000);
  CSheetVScrollBar* bar = g.VScrollBar();
  EXPECT_EQ(bar->maximum(), 1000);
  g.SetTopRow(1000);
  // The bar has 1000 steps for 5000 rows, so top row 1000 stands at 1000 * 1000 / 5000 = 200.
  EXPECT_EQ(bar->value(), 200);
  // With the slider marked as down, the new position counts as a drag by the user. Position 500
  // then maps to row 2500.
  bar->setSliderDown(true);
  bar->setSliderPosition(500);
  bar->setSliderDown(false);
  EXPECT_EQ(g.State().topRow, 2500);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  // An arrow click moves by one row. One step of the bar itself would be 5 rows, so the row must
  // not be worked out from the bar's position.
  EXPECT_EQ(g.State().topRow, 2501);
}

TEST_F(GridWidget, PaintingShowsCellColoursTheCurrentCellAndEmptyGrids) {
  OwnerGrid g;
  g.resize(400, 200);
  g.show();
  g.SetColCount(3);
  QImage empty = g.CellView()->grab().toImage();
  const QColor window = SheetQColor(g.State().defaultCell.backColor);
  EXPECT_EQ(empty.pixelColor(50, 50), window);  // columns but no rows: background only
  EXPECT_EQ(empty.pixelColor(5, 5), window);

  g.SetRowCount(5);
  CSheetCell red;
  red.SetBackColor(SheetRGB(255, 0, 0));
  g.SetCell(1, 1, &red);
  CSheetCell progress;
  progress.SetCellType(SheetTypeProgress);
  // More than 100 percent, which has to be drawn as a full bar and not beyond the cell.
  progress.SetText("150");
  g.SetCell(2, 0, &progress);
  g.State().focusRectFlags = 3;  // the current cell in highlight colours
  // Row 2 lies clear of the red cell and the progress cell, so the highlight does not cover their
  // colours.
  g.GotoCell(0, 2);
  const QImage img = g.CellView()->grab().toImage();
  EXPECT_EQ(img.pixelColor(150, 30), QColor(255, 0, 0));
  // Lines are drawn on the last pixel of a cell: x 99 for column 0, y 39 for row 1.
  EXPECT_EQ(img.pixelColor(99, 30), QColor(Qt::black));  // the thin right grid line
  EXPECT_EQ(img.pixelColor(150, 39), QColor(Qt::black));  // and the bottom one
  EXPECT_EQ(img.pixelColor(90, 50), SheetQColor(g.State().defaultCell.highlightBackColor));
  EXPECT_EQ(img.pixelColor(295, 10), SheetQColor(g.State().defaultCell.highlightBackColor));  // full bar
  EXPECT_EQ(img.pixelColor(150, 70), window);
  // The three columns end at 300, so the image must be wider for the sample to the right of them
  // to mean anything.
  ASSERT_GT(img.width(), 310);
  EXPECT_EQ(img.pixelColor(img.width() - 3, 50), window);  // right of the last column
}

TEST_F(GridWidget, CellTypeArithmetic) {
  QFont base("Sans");
  const int h = CSheetFitTextType::FitHeight(base, "wide text", 40, 30);
  EXPECT_GE(h, 1);
  EXPECT_LE(h, 30);
  // A larger box must give a larger font, which shows that the result depends on the box and is
  // not a constant.
  EXPECT_LT(h, CSheetFitTextType::FitHeight(base, "wide text", 200, 300));
  EXPECT_EQ(CSheetFitTextType::FitHeight(base, "", 40, 30), 0);  // drawn as the base type
  // A box one pixel high still gives 2, so the result can be taller than the box at the very small
  // end.
  EXPECT_EQ(CSheetFitTextType::FitHeight(base, "tall", 400, 1), 2);

  struct P {
    const char* text;
    int percent;
  } cases[] = {{"150", 100}, {"-5", 0}, {"abc", 0}, {"42", 42}};
  for (const P& c : cases) {
    CSheetCell cell;
    cell.SetText(c.text);
    EXPECT_EQ(CSheetProgressType::Percent(cell), c.percent) << c.text;
  }
  int count = 0, dir = 0;
  CSheetArrowType::Shape(40, &count, &dir);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(dir, 1);
  CSheetArrowType::Shape(256, &count, &dir);
  // 256 gives no arrow at all, while 0 below still gives one.
  EXPECT_EQ(count, 0);
  CSheetArrowType::Shape(0, &count, &dir);
  EXPECT_EQ(count, 1);
  // "b" has no line break after it and is not offered.
  EXPECT_EQ(CSheetDropListType::Choices("a\nb"), (std::vector<std::string>{"a"}));

  // An empty fit-text cell paints like plain text.
  OwnerGrid g;
  g.resize(300, 100);
  g.show();
  g.SetColCount(2);
  g.SetRowCount(2);
  CSheetCell fit;
  fit.SetCellType(SheetTypeFitText);
  g.SetCell(0, 0, &fit);
  // Fit height is 0 for this cell, so the painting must not use it as a font size. The test asks
  // for an image and does not look at its pixels.
  EXPECT_FALSE(g.CellView()->grab().isNull());
}

TEST_F(GridWidget, FindShowsNotFoundThroughTheHookOnly) {
  Sheet s;
  std::vector<std::string> shown;
  s.grid->SetMessageHook([&](const std::string& t, const std::string& c) { shown.push_back(c + "|" + t); });
  s.grid->SetFindFromStart(true);
  SheetFindRequest req;
  req.findText = "absent";
  EXPECT_EQ(s.grid->FindReplace(req), 0);
  // Exactly one message, and it went to the hook. A real message box would block the test.
  EXPECT_EQ(shown, (std::vector<std::string>{"Not Found|Item not found"}));
}

TEST_F(GridWidget, Screenshots) {
  const QString dir = ScreenshotDir();
  if (dir.isEmpty()) GTEST_SKIP() << "TQ_GRID_SCREENSHOTS not set";
  Sheet s;
  CSheetCell cell;
  const int types[] = {SheetTypeCheckBox, SheetTypeDropList, SheetTypeProgress, SheetTypeSpin, SheetTypeArrow, SheetTypeFitText};
  const char* texts[] = {"1.00", "two", "65", "7", "", "Fit"};
  for (int i = 0; i < 6; ++i) {
    // One cell object serves all six types, so the label of one would otherwise show up in the
    // next.
    cell.Reset();
    cell.SetCellType(types[i]);
    cell.SetText(texts[i]);
    if (types[i] == SheetTypeCheckBox) cell.SetLabel("done");
    // The line break at the end is needed for "two" to be among the choices.
    if (types[i] == SheetTypeDropList) cell.SetLabel("one\ntwo\n");
    if (types[i] == SheetTypeArrow) cell.SetCellTypeEx(64);
    // Column 3 was left empty by Sheet, so the samples cover no other text.
    s.grid->SetCell(3, i, &cell);
  }
  CSheetCell tinted;
  tinted.SetBackColor(SheetRGB(255, 240, 200));
  tinted.SetAlignment(SheetAlignRight | SheetAlignVCenter);
  tinted.SetText("right");
  s.grid->SetCell(1, 3, &tinted);
  s.grid->GotoCell(2, 2);
  s.grid->TabBar()->AddTab("Columns", 1);
  s.grid->TabBar()->AddTab("Rows", 2);
  s.grid->State().tabBarWidth = 140;
  // Brings the new tab bar width into effect before the pictures are taken.
  s.grid->Relayout();
  QApplication::processEvents();
  EXPECT_TRUE(s.grid->grab().save(dir + "/grid.png"));
  EXPECT_TRUE(s.dialog.grab().save(dir + "/sheet.png"));
}
