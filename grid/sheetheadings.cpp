// Painting, clicks and border dragging of the headings and the corner; the
// scroll bars' range, position and scrolling; the sheet-tab strip.
#include "grid/sheetheadings.h"

#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include "grid/sheetcellview.h"
#include "grid/sheetgrid.h"
#include "grid/sheetpaint.h"

// ---- shared ----

CSheetHeadingBase::CSheetHeadingBase(CSheetGrid* grid, int controlId)
    : QWidget(grid), m_grid(grid), m_state(&grid->State()) {
  // The control id doubles as the Qt object name, so a heading can be looked up by its number.
  setObjectName(QString::number(controlId));
  // Moves must arrive with no button down, because hovering is what finds a border and sets
  // m_armed before the press that starts a drag.
  setMouseTracking(true);
  // Qt does not erase the background for a widget with this attribute, so the paint handlers have
  // to cover the area themselves, including the part beyond the last row or column.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// Shared by the three heading widgets, which pass row -1 for the column headings, column -1 for
// the row headings and -1 for both in the corner. m_cell is scratch storage that the next call
// fills again, so nothing may rely on it between calls. A non-zero answer from GetDisplayCell
// leaves the rectangle unpainted.
void CSheetHeadingBase::PaintHeadingCell(QPainter* p, const SheetRect& r, int col, SheetRow row) {
  if (m_grid->GetDisplayCell(col, row, &m_cell) != 0) return;
  SheetPaintContext dc{p, m_grid};
  SheetRect inner;
  // The border is drawn first because it yields the inner rectangle that the cell type then draws
  // into.
  SheetDrawBorder(&dc, r, &inner, m_cell.border, m_cell.borderPen);
  // A cell font of 0 means the grid's own font.
  p->setFont(m_cell.font ? m_grid->Font(m_cell.font) : m_grid->GridFont());
  m_grid->FindCellType(m_cell.cellType)->Draw(&dc, &inner, &m_cell, false, false);
}

// ---- column headings ----

CSheetColHeading::CSheetColHeading(CSheetGrid* grid) : CSheetHeadingBase(grid, CSheetGrid::IdColHeading) {}

// Only a horizontal scroll passes this test. A changed column width does not, which is why the
// drag code repaints the heading itself.
void CSheetColHeading::UpdateHeading() {
  if (m_state->redrawOn && m_state->leftCol != m_state->prevLeftCol) update();
}

// Takes the widths off x, starting at the first scrolled column, until it turns negative. With
// leftCol 2, widths 50, 0 and 40 and x 60, the remainders are 10, 10 and -30, so the answer is 4.
// A column of width 0 can't be hit by an x of 0 or more.
int CSheetColHeading::ColumnAt(int x) const {
  for (int c = m_state->leftCol; c < m_state->colCount; ++c) {
    x -= m_state->colWidths[c];
    if (x < 0) return c;
  }
  return -1;
}

void CSheetColHeading::paintEvent(QPaintEvent*) {
  QPainter p(this);
  SheetPaintContext dc{&p, m_grid};
  m_grid->OnPaintPart(&dc, SheetPartColHeadings);
  const QColor back = SheetQColor(m_state->headingCell.backColor, QColor(240, 240, 240));
  int x = 0;
  // The bottom pixel row is kept free for the black line drawn at the end.
  const int h = height() - 1;
  for (int c = m_state->leftCol; c < m_state->colCount && x < width(); ++c) {
    const int w = m_state->colWidths[c];
    if (w <= 0) continue;
    PaintHeadingCell(&p, SheetRect{x, 0, x + w, h}, c, -1);
    x += w;
  }
  // The columns may end before the widget does; the rest gets the heading colour, as Qt leaves old
  // pixels there otherwise.
  if (x < width()) p.fillRect(QRect(x, 0, width() - x, h), back);
  p.setPen(Qt::black);
  p.drawLine(0, height() - 1, width() - 1, height() - 1);
}

// Has two modes. During a drag it turns the pointer position into a width; otherwise it looks for
// a border near the pointer and arms or disarms the next press.
void CSheetColHeading::mouseMoveEvent(QMouseEvent* e) {
  SheetGridState& s = *m_state;
  const int x = e->position().toPoint().x();
  if (m_resizing) {
    // The width follows the distance from the drag's starting point, so it doesn't jump to the
    // pointer. A column 80 wide grabbed at x 100 and pulled to x 130 becomes 110; pulling far left
    // stops at 0, which hides it.
    int w = std::max(0, x + m_startWidth - m_startX);
    m_grid->OnColResizing(m_col, &w);
    // The hook received a pointer and may have changed the width, so the lower limit is applied
    // again.
    w = std::max(0, w);
    // The column count is tested before the write because m_col was stored on an earlier event.
    if (m_col < s.colCount && w != s.colWidths[m_col]) {
      s.colWidths[m_col] = w;
      repaint();
      // Mode 2 shows the new width in the cells while dragging; in other modes the cell view waits
      // for the RedrawAll on release.
      if (s.resizeMode == 2) m_grid->CellView()->repaint();
    }
    return;
  }
  int border = 0, found = -1;
  for (int c = s.leftCol; c < s.colCount; ++c) {
    border += s.colWidths[c];
    // A border is caught from 2 pixels on either side. With widths 50 and 60 the second border
    // lies at 110, so x 108 to 112 finds it.
    if (std::abs(x - border) < 3) {
      found = c;
      // Hidden columns right of the border: the last of them is dragged.
      while (found + 1 < s.colCount && s.colWidths[found + 1] < 3) ++found;
      break;
    }
    // Borders only move right from here, so none further on can be near x.
    if (border > x + 3) break;
  }
  // The hook is asked last, and only for a border that is under the pointer while resizing is
  // enabled.
  if (found >= 0 && s.resizeMode > 0 && m_grid->OnCanResizeCol(found)) {
    m_armed = true;
    m_col = found;
    // The starting width and x are recorded on hovering, not on the press, so the drag measures
    // from the last move before the button went down.
    m_startWidth = s.colWidths[found];
    m_startX = x;
    setCursor(Qt::SizeHorCursor);
  } else if (m_armed) {
    m_armed = false;
    setCursor(Qt::ArrowCursor);
  }
}

// An armed left press begins a drag and is not reported as a heading click. Past the last column,
// the hooks receive -1.
void CSheetColHeading::mousePressEvent(QMouseEvent* e) {
  const int col = ColumnAt(e->position().toPoint().x());
  if (e->button() == Qt::LeftButton) {
    if (m_armed) {
      m_resizing = true;
      // The cell view takes the focus, so keys keep going to the cells and not to the heading.
      m_grid->CellView()->setFocus(Qt::MouseFocusReason);
      return;
    }
    m_grid->OnColHeadingLButton(col, true);
  } else if (e->button() == Qt::RightButton) {
    m_grid->OnColHeadingRButton(col, true);
    // The menu opens only if popup menus are on and the hook answers exactly 1. The row is -1
    // because the click is on a heading.
    if (m_state->popupMenuOn && m_grid->OnPopupMenu(col, -1, SheetPartColHeadings) == 1)
      m_grid->ShowPopupMenu(mapToGlobal(e->position().toPoint()), col, -1, SheetPartColHeadings);
  }
}

void CSheetColHeading::mouseReleaseEvent(QMouseEvent* e) {
  SheetGridState& s = *m_state;
  const int col = ColumnAt(e->position().toPoint().x());
  if (e->button() == Qt::LeftButton) {
    // The release that ends a drag returns early, so OnColHeadingLButton gets no release for a
    // press it was never told about.
    if (m_resizing) {
      m_resizing = false;
      // How far the grid can scroll depends on the column widths, so the limit is worked out again
      // before the redraw.
      m_grid->UpdateMaxLeftCol();
      m_grid->RedrawAll();
      if (m_col < s.colCount) {
        int w = s.colWidths[m_col];
        m_grid->OnColResized(m_col, &w);
        s.colWidths[m_col] = std::max(0, w);
      }
      return;
    }
    m_grid->OnColHeadingLButton(col, false);
  } else if (e->button() == Qt::RightButton) {
    m_grid->OnColHeadingRButton(col, false);
  }
}

void CSheetColHeading::mouseDoubleClickEvent(QMouseEvent* e) {
  // A double click on an armed border is ignored, so it isn't mistaken for one on the column
  // itself.
  if (e->button() == Qt::LeftButton && !m_armed) m_grid->OnColHeadingDoubleClick(ColumnAt(e->position().toPoint().x()));
}

// ---- row headings ----

CSheetRowHeading::CSheetRowHeading(CSheetGrid* grid) : CSheetHeadingBase(grid, CSheetGrid::IdRowHeading) {}

// The current row matters here as well as the top row, so moving the cursor repaints this strip
// even without scrolling.
void CSheetRowHeading::UpdateHeading() {
  const SheetGridState& s = *m_state;
  if (s.redrawOn && (s.topRow != s.prevTopRow || s.curRow != s.prevCurRow)) update();
}

// With uniform rows the answer is a division and needs no walk: topRow 10, height 20 and y 45 give
// 10 + 2 = 12. Otherwise the heights are taken off y one by one, as ColumnAt does with widths. No
// rows, or a y below the last one, gives -1.
SheetRow CSheetRowHeading::RowAt(int y) const {
  const SheetGridState& s = *m_state;
  if (s.rowCount <= 0) return -1;
  if (s.uniformRows) {
    // Guards the division below.
    if (s.defaultRowHeight <= 0) return -1;
    // The sum is made in long long, so it can be compared with rowCount before it is narrowed to
    // SheetRow.
    const long long r = s.topRow + static_cast<long long>(y / s.defaultRowHeight);
    return r < s.rowCount ? static_cast<SheetRow>(r) : -1;
  }
  for (SheetRow r = s.topRow; r < s.rowCount; ++r) {
    y -= m_grid->RowHeight(r);
    if (y < 0) return r;
  }
  return -1;
}

void CSheetRowHeading::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  const SheetGridState& s = *m_state;
  SheetPaintContext dc{&p, m_grid};
  m_grid->OnPaintPart(&dc, SheetPartRowHeadings);
  const QColor back = SheetQColor(s.headingCell.backColor, QColor(240, 240, 240));
  const int right = width() - 1;
  int y = 0;
  SheetRow r = s.topRow;
  // Rows above the dirty area can be skipped only when they are equally high. A dirty top of 45
  // with height 20 skips 2 rows and starts at y 40, the top of the row that contains it.
  if (s.uniformRows && s.defaultRowHeight > 0) {
    const int skip = std::max(0, e->rect().top()) / s.defaultRowHeight;
    r += skip;
    y = skip * s.defaultRowHeight;
  }
  for (; r < s.rowCount && y < height(); ++r) {
    const int h = m_grid->RowHeight(r);
    if (h <= 0) continue;
    int x = right;
    // Frozen side columns are painted inside the heading, from the right edge leftwards, so the
    // last of them touches the cells. The heading cell proper then gets whatever width remains on
    // the left.
    for (int c = std::min(s.sideFrozenCols, s.colCount) - 1; c >= 0; --c) {
      const int w = s.colWidths[c];
      PaintHeadingCell(&p, SheetRect{x - w, y, x, y + h}, c, r);
      x -= w;
    }
    if (x > 0) PaintHeadingCell(&p, SheetRect{0, y, x, y + h}, -1, r);
    y += h;
  }
  // Covers the space under the last row; the right pixel column is left to the black line.
  if (y < height()) p.fillRect(QRect(0, y, right, height() - y), back);
  p.setPen(Qt::black);
  p.drawLine(right, 0, right, height() - 1);
}

// Follows the same two modes as the column heading, but a drag with uniform rows changes the one
// shared height instead of a single row's.
void CSheetRowHeading::mouseMoveEvent(QMouseEvent* e) {
  SheetGridState& s = *m_state;
  const int y = e->position().toPoint().y();
  if (m_resizing) {
    int h;
    if (s.uniformRows) {
      // The dragged border has to stay under the pointer while the rows above it grow too, so y is
      // shared out over the rows from topRow to m_row. With topRow 10, m_row 12 and y 90, three
      // rows get 30 each.
      const SheetRow rows = std::max<SheetRow>(1, m_row - s.topRow + 1);
      h = std::max(4, static_cast<int>(y / rows));
    } else {
      h = std::max(0, y + m_startHeight - m_startY);
    }
    m_grid->OnRowResizing(m_row, &h);
    if (s.uniformRows) {
      // The minimum of 4 is applied again after the hook. It keeps the shared height usable as a
      // divisor in RowAt and stops the whole grid from collapsing.
      h = std::max(4, h);
      if (h != s.defaultRowHeight) {
        s.defaultRowHeight = h;
        repaint();
        if (s.resizeMode == 2) m_grid->CellView()->repaint();
      }
    } else if (m_row < static_cast<SheetRow>(s.rowHeights.size()) && std::max(0, h) != s.rowHeights[m_row]) {
      // Individual rows, unlike uniform ones, may shrink to 0 and so be hidden.
      s.rowHeights[m_row] = std::max(0, h);
      repaint();
      if (s.resizeMode == 2) m_grid->CellView()->repaint();
    }
    return;
  }
  int bottom = 0;
  SheetRow found = -1;
  // The walk ends at the bottom of the widget, so a long sheet costs no more than its visible
  // rows.
  for (SheetRow r = s.topRow; r < s.rowCount && bottom <= height(); ++r) {
    bottom += m_grid->RowHeight(r);
    if (std::abs(y - bottom) < 3) {
      found = r;
      // Collapsed rows just below the border are passed over so that the last one is dragged and
      // can be opened again. Uniform rows share one height, so this can't arise there.
      if (!s.uniformRows)
        while (found + 1 < s.rowCount && m_grid->RowHeight(found + 1) < 3) ++found;
      break;
    }
    if (bottom > y) break;
  }
  if (found >= 0 && s.resizeMode > 0 && m_grid->OnCanResizeRow(found)) {
    m_armed = true;
    m_row = found;
    m_startHeight = m_grid->RowHeight(found);
    m_startY = y;
    setCursor(Qt::SizeVerCursor);
  } else if (m_armed) {
    m_armed = false;
    setCursor(Qt::ArrowCursor);
  }
}

void CSheetRowHeading::mousePressEvent(QMouseEvent* e) {
  const SheetRow row = RowAt(e->position().toPoint().y());
  if (e->button() == Qt::LeftButton) {
    if (m_armed) {
      m_resizing = true;
      m_grid->CellView()->setFocus(Qt::MouseFocusReason);
      return;
    }
    m_grid->OnRowHeadingLButton(row, true);
  } else if (e->button() == Qt::RightButton) {
    m_grid->OnRowHeadingRButton(row, true);
    if (m_state->popupMenuOn && m_grid->OnPopupMenu(-1, row, SheetPartRowHeadings) == 1)
      m_grid->ShowPopupMenu(mapToGlobal(e->position().toPoint()), -1, row, SheetPartRowHeadings);
  }
}

void CSheetRowHeading::mouseReleaseEvent(QMouseEvent* e) {
  SheetGridState& s = *m_state;
  const SheetRow row = RowAt(e->position().toPoint().y());
  if (e->button() == Qt::LeftButton) {
    // As with columns, ending a drag suppresses the click report for this release.
    if (m_resizing) {
      m_resizing = false;
      m_grid->UpdateMaxTopRow();
      m_grid->RedrawAll();
      int h = m_grid->RowHeight(m_row);
      m_grid->OnRowResized(m_row, &h);
      // The height left by the hook goes where the drag wrote it: to the shared default with its
      // minimum of 4, or to the row's own entry, which may be 0.
      if (s.uniformRows)
        s.defaultRowHeight = std::max(4, h);
      else if (m_row < static_cast<SheetRow>(s.rowHeights.size()))
        s.rowHeights[m_row] = std::max(0, h);
      return;
    }
    m_grid->OnRowHeadingLButton(row, false);
  } else if (e->button() == Qt::RightButton) {
    m_grid->OnRowHeadingRButton(row, false);
  }
}

void CSheetRowHeading::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && !m_armed) m_grid->OnRowHeadingDoubleClick(RowAt(e->position().toPoint().y()));
}

// ---- corner ----

CSheetCornerButton::CSheetCornerButton(CSheetGrid* grid) : CSheetHeadingBase(grid, CSheetGrid::IdCorner) {}

// Lays out its cells like one row of the row headings, so the frozen columns' captions line up
// with the cells below them. The last pixel row and column are left for the two black lines.
void CSheetCornerButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const SheetGridState& s = *m_state;
  SheetPaintContext dc{&p, m_grid};
  m_grid->OnPaintPart(&dc, SheetPartCorner);
  const int right = width() - 1, bottom = height() - 1;
  int x = right;
  for (int c = std::min(s.sideFrozenCols, s.colCount) - 1; c >= 0; --c) {
    const int w = s.colWidths[c];
    PaintHeadingCell(&p, SheetRect{x - w, 0, x, bottom}, c, -1);
    x -= w;
  }
  if (x > 0) PaintHeadingCell(&p, SheetRect{0, 0, x, bottom}, -1, -1);
  p.setPen(Qt::black);
  p.drawLine(0, bottom, right, bottom);
  p.drawLine(right, 0, right, bottom);
}

// While dragging, the pointer position is itself the new size, since the corner's right and bottom
// edges bound the side and top headings. Otherwise the distance to those edges decides which sizes
// the next press will drag.
void CSheetCornerButton::mouseMoveEvent(QMouseEvent* e) {
  SheetGridState& s = *m_state;
  const QPoint pt = e->position().toPoint();
  if (m_resizing) {
    // Redrawing is held off so that changing height and width together leads to one refresh; the
    // matching call below must run on this path.
    m_grid->SetRedraw(0);
    int y = std::max(0, pt.y()), x = std::max(0, pt.x());
    if (m_resizeHeight && y != s.topHeadingHeight) {
      // The hook may alter the size before it is applied.
      m_grid->OnTopHeadingResizing(&y);
      m_grid->SetTopHeadingHeight(y);
    }
    if (m_resizeWidth && x != s.sideHeadingWidth) {
      m_grid->OnSideHeadingResizing(&x);
      m_grid->SetSideHeadingWidth(x);
    }
    m_grid->SetRedraw(1);
    return;
  }
  if (s.resizeMode <= 0) return;
  const int toBottom = height() - pt.y(), toRight = width() - pt.x();
  bool rh = false, rw = false;
  // The diagonal zone is 8 pixels deep and needs both hooks to agree; a single edge is 5 deep. In
  // a corner 40 wide and 24 high, the point (35, 18) is 5 from the right and 6 from the bottom, so
  // it drags both. If the top heading refuses, only the width is left.
  if (toBottom <= 8 && toRight <= 8 && m_grid->OnCanResizeTopHeading() && m_grid->OnCanResizeSideHeading()) {
    rh = rw = true;
  } else if (toBottom <= 5 && m_grid->OnCanResizeTopHeading()) {
    rh = true;
  } else if (toRight <= 5 && m_grid->OnCanResizeSideHeading()) {
    rw = true;
  }
  // The press handler doesn't choose a direction; the drag uses the flags stored by this last
  // hover.
  m_resizeHeight = rh;
  m_resizeWidth = rw;
  if (rh || rw) {
    m_armed = true;
    setCursor(rh && rw ? Qt::SizeFDiagCursor : rw ? Qt::SizeHorCursor : Qt::SizeVerCursor);
  } else if (m_armed) {
    m_armed = false;
    setCursor(Qt::ArrowCursor);
  }
}

void CSheetCornerButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    if (m_armed) {
      m_resizing = true;
      m_grid->CellView()->setFocus(Qt::MouseFocusReason);
    } else {
      m_grid->OnCornerLButton(true);
    }
  } else if (e->button() == Qt::RightButton) {
    m_grid->OnCornerRButton(true);
    if (m_state->popupMenuOn && m_grid->OnPopupMenu(-1, -1, SheetPartCorner) == 1)
      m_grid->ShowPopupMenu(mapToGlobal(e->position().toPoint()), -1, -1, SheetPartCorner);
  }
}

void CSheetCornerButton::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    if (m_resizing) {
      m_resizing = false;
      // The heading sizes decide where the other child widgets go, so they are brought up to date
      // when the drag ends.
      m_grid->UpdateChildren();
    } else {
      m_grid->OnCornerLButton(false);
    }
  } else if (e->button() == Qt::RightButton) {
    m_grid->OnCornerRButton(false);
  }
}

void CSheetCornerButton::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) m_grid->OnCornerDoubleClick();
}

// ---- scroll bars ----

CSheetVScrollBar::CSheetVScrollBar(CSheetGrid* grid) : QScrollBar(Qt::Vertical, grid), m_grid(grid), m_state(&grid->State()) {
  setObjectName(QString::number(CSheetGrid::IdVScroll));
  setFocusPolicy(Qt::NoFocus);
  // This signal reports actions on the bar, while a plain setValue does not raise it, so the grid
  // can move the thumb without being scrolled in return.
  connect(this, &QAbstractSlider::actionTriggered, this, &CSheetVScrollBar::OnAction);
  connect(this, &QAbstractSlider::sliderReleased, this, &CSheetVScrollBar::OnReleased);
}

// Copies the grid's scroll state to the bar. While m_setting is on, OnAction returns at once, so
// changes made here can't scroll the grid again.
void CSheetVScrollBar::UpdateBar() {
  const SheetGridState& s = *m_state;
  m_setting = true;
  if (m_model.Update(s.maxTopRow, s.vTrackMode, s.viewHeight, s.defaultRowHeight)) {
    // Qt's maximum is the last position the thumb can reach, whereas the model's range includes
    // the final page. A range of 0 to 100 with a page of 11 therefore gives a Qt maximum of 90.
    setRange(m_model.RangeMin(), std::max(m_model.RangeMin(), m_model.RangeMax() - std::max(0, m_model.Page() - 1)));
    setPageStep(std::max(1, m_model.Page()));
  }
  // The thumb is left alone while the user holds it.
  if (!isSliderDown()) setValue(m_model.PositionOf(s.topRow, s.vTrackMode));
  m_setting = false;
}

// Qt has already moved the slider position when this runs, but not yet the value. Steps and pages
// are handed to the grid, and the position is then overwritten with where the grid really went.
void CSheetVScrollBar::OnAction(int action) {
  if (m_setting) return;
  QWidget* view = m_grid->CellView();
  // Focus goes to the cells unless an edit is open, which taking the focus would disturb.
  if (!view->hasFocus() && !m_grid->CellView()->Editing()) view->setFocus(Qt::OtherFocusReason);
  switch (action) {
    case SliderSingleStepSub: m_grid->ScrollRows(SheetMoveBack); break;
    case SliderSingleStepAdd: m_grid->ScrollRows(SheetMoveForward); break;
    case SliderPageStepSub: m_grid->ScrollRows(SheetMovePageBack); break;
    case SliderPageStepAdd: m_grid->ScrollRows(SheetMovePageForward); break;
    case SliderToMinimum: m_grid->ScrollRows(SheetMoveFirst); break;
    case SliderToMaximum: m_grid->ScrollRows(SheetMoveLast); break;
    case SliderMove: {
      const int pos = sliderPosition();
      if (m_state->vScrollTips) {
        CSheetHintWnd* hint = m_grid->Hint();
        hint->SetAlign(0x22);
        const QPoint cursorInGrid = m_grid->mapFromGlobal(QCursor::pos());
        m_grid->OnVScrollTip(m_model.RowOf(pos), m_model.Percent(pos), hint);
        // The tip sits one pixel left of the bar and follows the cursor's height, both in grid
        // coordinates.
        hint->ShowAt(geometry().left() - 1, cursorInGrid.y(), 80);
        hint->ShowIfHidden();
      }
      // In mode 1 the grid follows the thumb; in other modes it stays put until OnReleased.
      if (m_state->vTrackMode == 1) m_grid->SetTopRow(m_model.RowOf(pos));
      return;
    }
    default: return;
  }
  m_setting = true;
  // Only the step actions get here. A drag has returned above, so the thumb isn't pulled away from
  // the pointer.
  setSliderPosition(m_model.PositionOf(m_state->topRow, m_state->vTrackMode));
  m_setting = false;
}

// Applies the final thumb position in each tracking mode, then sets the bar to the row the grid
// settled on, which may differ from the one asked for.
void CSheetVScrollBar::OnReleased() {
  m_grid->Hint()->Hide();
  m_grid->SetTopRow(m_model.RowOf(sliderPosition()));
  m_setting = true;
  setValue(m_model.PositionOf(m_state->topRow, m_state->vTrackMode));
  m_setting = false;
}

CSheetHScrollBar::CSheetHScrollBar(CSheetGrid* grid) : QScrollBar(Qt::Horizontal, grid), m_grid(grid), m_state(&grid->State()) {
  setObjectName(QString::number(CSheetGrid::IdHScroll));
  setFocusPolicy(Qt::NoFocus);
  connect(this, &QAbstractSlider::actionTriggered, this, &CSheetHScrollBar::OnAction);
  connect(this, &QAbstractSlider::sliderReleased, this, &CSheetHScrollBar::OnReleased);
}

// Positions are column numbers, so no model is needed for the mapping. The range and page step are
// renewed only when maxLeftCol changes; m_lastMax starts at -1, so a first maximum of 0 still
// counts as a change.
void CSheetHScrollBar::UpdateBar() {
  const SheetGridState& s = *m_state;
  m_setting = true;
  if (s.maxLeftCol != m_lastMax) {
    m_lastMax = s.maxLeftCol;
    setRange(0, s.maxLeftCol);
    setPageStep(std::max(1, SheetHScrollPage(s.viewWidth, s.defaultColWidth)));
  }
  if (!isSliderDown()) setValue(s.leftCol);
  m_setting = false;
}

// Works like the vertical bar's handler: the grid scrolls, then the position is read back from
// leftCol.
void CSheetHScrollBar::OnAction(int action) {
  if (m_setting) return;
  QWidget* view = m_grid->CellView();
  if (!view->hasFocus() && !m_grid->CellView()->Editing()) view->setFocus(Qt::OtherFocusReason);
  switch (action) {
    case SliderSingleStepSub: m_grid->ScrollCols(SheetMoveBack); break;
    case SliderSingleStepAdd: m_grid->ScrollCols(SheetMoveForward); break;
    case SliderPageStepSub: m_grid->ScrollCols(SheetMovePageBack); break;
    case SliderPageStepAdd: m_grid->ScrollCols(SheetMovePageForward); break;
    case SliderToMinimum: m_grid->ScrollCols(SheetMoveFirst); break;
    case SliderToMaximum: m_grid->ScrollCols(SheetMoveLast); break;
    case SliderMove: {
      const int pos = sliderPosition();
      if (m_state->hScrollTips) {
        CSheetHintWnd* hint = m_grid->Hint();
        hint->SetAlign(0x14);
        const QPoint cursorInGrid = m_grid->mapFromGlobal(QCursor::pos());
        m_grid->OnHScrollTip(pos, SheetHScrollPercent(pos, m_state->maxLeftCol), hint);
        hint->ShowAt(cursorInGrid.x(), geometry().top() - 1, 80);
        hint->ShowIfHidden();
      }
      // Without live tracking the drag shows only the tip, and OnReleased does the scrolling.
      if (m_state->hTrackLive) m_grid->SetLeftCol(pos);
      return;
    }
    default: return;
  }
  m_setting = true;
  setSliderPosition(m_state->leftCol);
  m_setting = false;
}

void CSheetHScrollBar::OnReleased() {
  m_grid->Hint()->Hide();
  m_grid->SetLeftCol(sliderPosition());
  m_setting = true;
  setValue(m_state->leftCol);
  m_setting = false;
}

// ---- sheet tabs ----

CSheetTabBar::CSheetTabBar(CSheetGrid* grid) : QWidget(grid), m_grid(grid), m_state(&grid->State()) {
  setObjectName(QString::number(CSheetGrid::IdTabs));
  setMouseTracking(true);
  m_arrowsWidth = 2 * 16;
  m_arrows = new QScrollBar(Qt::Horizontal, this);
  m_arrows->setObjectName(QString::number(CSheetGrid::IdTabScroll));
  m_arrows->setFocusPolicy(Qt::NoFocus);
  // Only the arrows' step actions count: each moves the tabs by 5 pixels within 0 and m_maxOffset.
  // The bar's own value is not used.
  connect(m_arrows, &QAbstractSlider::actionTriggered, this, [this](int action) {
    if (action == QAbstractSlider::SliderSingleStepSub && m_scrollOffset > 0)
      m_scrollOffset = std::max(0, m_scrollOffset - 5);
    else if (action == QAbstractSlider::SliderSingleStepAdd && m_scrollOffset < m_maxOffset)
      m_scrollOffset = std::min(m_maxOffset, m_scrollOffset + 5);
    update();
  });
  m_font = QFont(QStringLiteral("Arial"));
  m_font.setPixelSize(14);
  m_font.setWeight(QFont::Medium);
}

// Names, data and widths are parallel lists, so they must grow together. A measured width adds 14
// pixels for the slanted sides: a name 46 wide gives a tab of 60.
int CSheetTabBar::AddTab(const QString& name, int data, int width) {
  if (TabCount() >= kMaxTabs) return -1;
  if (width <= 0) width = QFontMetrics(m_font).horizontalAdvance(name) + 14;
  m_names.push_back(name);
  m_data.push_back(data);
  m_widths.push_back(width);
  UpdateRange();
  update();
  return TabCount() - 1;
}

// The width is kept in the grid's state and takes effect through Relayout; the strip does not
// resize itself.
void CSheetTabBar::SetTabBarWidth(int width) {
  m_state->tabBarWidth = std::max(0, width);
  m_grid->Relayout();
}

// Must run after a change of the tabs or of the strip's width. Tabs totalling 200 beside 32 pixels
// of arrows in a strip 180 wide exceed it by 57, counting the margin of 5. That allows an offset
// of up to 67 and gives the arrows a range of 0 to 21.
void CSheetTabBar::UpdateRange() {
  int total = 0;
  for (int w : m_widths) total += w;
  const int excess = total + m_arrowsWidth - width() + 5;
  if (excess > 0) {
    m_maxOffset = excess + 10;
    m_arrows->setRange(0, excess / 5 + 10);
  } else {
    m_maxOffset = 0;
    m_arrows->setRange(0, 0);
  }
}

void CSheetTabBar::resizeEvent(QResizeEvent*) {
  m_arrows->setGeometry(0, 0, m_arrowsWidth, height());
  UpdateRange();
}

void CSheetTabBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(m_font);
  const QColor face = SheetQColor(m_grid->Colors().btnFace);
  p.fillRect(rect(), face);
  const int top = 0, bottom = height() - 1;
  const QFontMetrics fm(m_font);
  auto drawTab = [&](int i, int x, bool selected) {
    const int w = m_widths[i];
    QPolygon poly;
    // The tab hangs from the top edge and narrows downwards. At x 32 with width 60 it spans 32 to
    // 101 at the top and 39 to 94 at the bottom. The next tab starts at 92, so neighbours overlap.
    poly << QPoint(x, top) << QPoint(x + 7, bottom - 1) << QPoint(x + w + 2, bottom - 1) << QPoint(x + w + 9, top);
    p.setPen(Qt::black);
    p.setBrush(selected ? QColor(Qt::white) : face);
    p.drawPolygon(poly);
    p.drawText(x + 10, top + 1 + fm.ascent(), m_names[i]);
    // The white line removes the top border, so the selected tab looks joined to the sheet above.
    if (selected) {
      p.setPen(Qt::white);
      p.drawLine(x + 1, top, x + w + 9, top);
    }
  };
  // Keeps scrolled tabs off the arrows on the left and the 4 splitter lines on the right.
  p.setClipRect(QRect(m_arrowsWidth, 0, width() - m_arrowsWidth - 4, height()));
  int x = m_arrowsWidth - m_scrollOffset, selectedX = -1;
  for (int i = 0; i < TabCount(); ++i) {
    drawTab(i, x, false);
    if (i == m_selected) selectedX = x;
    x += m_widths[i];
  }
  // The selected tab is drawn a second time, after the others, so its slanted sides lie over its
  // neighbours.
  if (selectedX >= 0 && m_selected < TabCount()) drawTab(m_selected, selectedX, true);
  p.setClipping(false);
  const int r = width();
  p.setPen(QColor(100, 100, 100));
  p.drawLine(r - 1, 0, r - 1, bottom);
  p.setPen(face);
  p.drawLine(r - 2, 0, r - 2, bottom);
  p.setPen(Qt::white);
  p.drawLine(r - 3, 0, r - 3, bottom);
  p.setPen(Qt::black);
  p.drawLine(r - 4, 0, r - 4, bottom);
}

// The splitter at the right edge is tested before the tabs, since a tab may reach under it. Where
// two tabs overlap, the earlier one wins.
void CSheetTabBar::mousePressEvent(QMouseEvent* e) {
  const int px = e->position().toPoint().x();
  if (e->button() != Qt::LeftButton) return;
  if (px > width() - 4) {
    m_draggingSplitter = true;
    return;
  }
  int x = m_arrowsWidth - m_scrollOffset;
  for (int i = 0; i < TabCount(); ++i) {
    const int w = m_widths[i];
    if (px >= x && px <= x + w + 2) {
      m_selected = i;
      // A tab partly hidden on the left is scrolled into view with a margin of 5. With 32 pixels
      // of arrows and the tab at x 20, the offset drops by 17, but not below 0.
      if (x < m_arrowsWidth + 5) m_scrollOffset = std::max(0, m_scrollOffset - (m_arrowsWidth + 5 - x));
      // The same for the right side: a tab at 250 of width 60 in a strip 300 wide moves by 25, up
      // to m_maxOffset.
      if (x + w + 15 > width()) m_scrollOffset = std::min(m_maxOffset, m_scrollOffset + (x + w + 15 - width()));
      update();
      // Called last, so the hook already sees the new selection and offset. It receives the tab's
      // data value, not its index, and is called even if the tab was selected before.
      m_grid->OnSheetTabSelected(m_data[i]);
      return;
    }
    x += w;
  }
}

void CSheetTabBar::mouseMoveEvent(QMouseEvent* e) {
  const int px = e->position().toPoint().x();
  if (m_draggingSplitter) {
    // The pointer's x is converted to grid coordinates and becomes the new strip width;
    // SetTabBarWidth stops it at 0.
    SetTabBarWidth(mapTo(m_grid, QPoint(px, 0)).x());
    return;
  }
  m_overSplitter = px > width() - 4;
  setCursor(m_overSplitter ? Qt::SizeHorCursor : Qt::ArrowCursor);
}

void CSheetTabBar::mouseReleaseEvent(QMouseEvent*) { m_draggingSplitter = false; }
