// Painting of the data cells, repainting after moves, keyboard and mouse of
// the cell view, and the in-place editor with its input mask.
#include "grid/sheetcellview.h"

#include <QDialog>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>

#include "grid/sheetgrid.h"
#include "grid/sheetpaint.h"
#include "grid/sheetscroll.h"

// Qt events become calls on the grid, which owns the current cell and the scroll origin and
// reports back through its On... hooks; drawing and input inside a cell go to the cell type found
// for it. The view and the editor work on the same SheetGridState, so a hook that moves the cursor
// changes what the next line here sees. After a move, UpdateAfterMove compares the current with
// the previous values and shifts the image, and the queued paint events run through PaintRect and
// PaintCell. StartEdit puts the editor on the current cell; its leaving keys call Commit first and
// EditMove second, which starts the next edit.
int SheetKeyCode(int k) {
  switch (k) {
    case Qt::Key_Left: return SheetKeyLeft;
    case Qt::Key_Right: return SheetKeyRight;
    case Qt::Key_Up: return SheetKeyUp;
    case Qt::Key_Down: return SheetKeyDown;
    case Qt::Key_PageUp: return SheetKeyPageUp;
    case Qt::Key_PageDown: return SheetKeyPageDown;
    case Qt::Key_Home: return SheetKeyHome;
    case Qt::Key_End: return SheetKeyEnd;
    case Qt::Key_Return:
    case Qt::Key_Enter: return SheetKeyReturn;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return SheetKeyTab;
    case Qt::Key_Escape: return SheetKeyEscape;
    case Qt::Key_Space: return SheetKeySpace;
    case Qt::Key_Backspace: return SheetKeyBack;
    default:
      if ((k >= Qt::Key_0 && k <= Qt::Key_9) || (k >= Qt::Key_A && k <= Qt::Key_Z)) return k;
      if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return 112 + (k - Qt::Key_F1);
      return 0;
  }
}

namespace {

int Modifiers(Qt::KeyboardModifiers m) {
  return ((m & Qt::ShiftModifier) ? SheetModShift : 0) | ((m & Qt::ControlModifier) ? SheetModCtrl : 0);
}

// Windows style bits handed to OnEditCreate.
constexpr unsigned kWsChild = 0x40000000u;
constexpr unsigned kEsAutoHScroll = 0x0080u;

}  // namespace

// ---- hint window ----

CSheetHintWnd::CSheetHintWnd(QWidget* parent) : QWidget(parent) {
  // The window carries its control id as its object name, in decimal digits.
  setObjectName(QString::number(CSheetGrid::IdHint));
  // Clicks and moves over the hint go to the widget below it, so a hint under the pointer does not
  // interrupt the mouse handling there.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
}

// Only sizes, places and raises the window; a hidden hint stays hidden until ShowIfHidden is
// called.
void CSheetHintWnd::ShowAt(int x, int y, int minWidth) {
  const QFontMetrics fm(font());
  const int w = std::max(minWidth, fm.horizontalAdvance(m_text) + 4);
  const int h = fm.height() + 4;
  int left = x, top = y;
  // Centring is tested before right alignment and so wins if both bits are set. With x = 100 and w
  // = 40, flag 4 gives left 80, flag 2 gives 60 and neither gives 100.
  if (m_align & 4)
    left = x - w / 2;
  else if (m_align & 2)
    left = x - w;
  if (m_align & 0x20)
    top = y - h / 2;
  else if (m_align & 0x10)
    top = y - h;
  // QRect::right() is left + width - 1, hence the + 1. The far edges are pulled in first and the
  // near ones last, so a hint larger than its parent shows its beginning and is cut at the end.
  if (QWidget* p = parentWidget()) {
    const QRect area = p->rect();
    if (left + w > area.right() + 1) left = area.right() + 1 - w;
    if (top + h > area.bottom() + 1) top = area.bottom() + 1 - h;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
  }
  setGeometry(left, top, w, h);
  raise();
  update();
}

void CSheetHintWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(255, 255, 0));
  p.setPen(Qt::black);
  // drawRect with a one pixel pen covers one pixel more than the given width and height, so the
  // frame is pulled in to stay inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setClipRect(rect().adjusted(1, 1, -1, -1));
  p.drawText(3, 2 + QFontMetrics(font()).ascent(), m_text);
}

// ---- in-place editor ----

CSheetInPlaceEdit::CSheetInPlaceEdit(CSheetGrid* grid, QWidget* parent) : QLineEdit(parent), m_grid(grid) {
  setObjectName(QString::number(CSheetGrid::IdEditor));
  setFrame(false);
  setTextMargins(2, 1, 0, 0);
  hide();
  // textEdited is not emitted for setText, so edits by the user are reformatted here while the
  // setText inside Reformat does not come back.
  connect(this, &QLineEdit::textEdited, this, [this](const QString&) { Reformat(); });
}

void CSheetInPlaceEdit::SetMask(const std::string& mask) {
  m_mask.SetMask(mask);
  if (m_mask.On()) {
    // An active mask replaces the length limit StartEdit took from the cell; without a mask that
    // limit stays. A mask with 8 positions allows 8 characters.
    setMaxLength(std::max(1, m_mask.Positions()));
    Reformat();
  }
}

// Brings the text back into the shape of the mask after an edit. An empty text is left empty, and
// m_reformatting makes a nested call return at once.
void CSheetInPlaceEdit::Reformat() {
  if (!m_mask.On() || m_reformatting || text().isEmpty()) return;
  m_reformatting = true;
  const int caret = cursorPosition();
  const std::u32string now = text().toStdU32String();
  const std::u32string shaped = m_mask.Reformat(now);
  // setText moves the cursor to the end and clears the undo history, so it runs only on a real
  // difference. The caret is put back, clipped to the new length: caret 7 in a text shaped to 5
  // characters lands on 5.
  if (shaped != now) {
    setText(QString::fromStdU32String(shaped));
    setCursorPosition(std::min<int>(caret, static_cast<int>(shaped.size())));
  }
  m_reformatting = false;
}

// The mask works on the copy t, and the line edit is touched only after OnEditChar has agreed. A
// refusal by either leaves the visible text and the selection as they were.
bool CSheetInPlaceEdit::TypeChar(char32_t c, int flags) {
  std::u32string t = text().toStdU32String();
  int start = cursorPosition(), end = start;
  if (hasSelectedText()) {
    start = selectionStart();
    end = start + static_cast<int>(selectedText().toStdU32String().size());
  }
  int caret = start;
  if (m_mask.On() && !m_mask.Type(t, caret, start, end, c)) return false;
  SheetKeyRecord key{static_cast<int>(c), 1, flags};
  SheetGridState& s = m_grid->State();
  if (!m_grid->OnEditChar(s.curCol, s.curRow, this, &key)) return false;
  // A key that the hook turned into a tab or a return is swallowed even though the hook accepted
  // it.
  if (key.code == '\t' || key.code == '\r') return false;
  if (m_mask.On()) {
    m_reformatting = true;
    setText(QString::fromStdU32String(t));
    setCursorPosition(caret);
    // Cleared before the call below, because Reformat does nothing while the flag is set.
    m_reformatting = false;
    Reformat();
  } else {
    // The code is read back from the record, so without a mask OnEditChar can replace the
    // character by changing key.code. insert also replaces a selection.
    insert(QString::fromStdU32String(std::u32string(1, static_cast<char32_t>(key.code))));
  }
  return true;
}

// Returns 1 with nothing pending, so callers can go on. The flag drops before OnEditEnd runs: a
// commit reached again from inside the hook, for example through a focus loss, then does not call
// it a second time.
int CSheetInPlaceEdit::Commit() {
  if (!m_pendingCommit) return 1;
  m_pendingCommit = false;
  // The text goes to the current cell, not to editCol and editRow, so the leaving keys commit
  // before they move.
  SheetGridState& s = m_grid->State();
  if (!m_grid->OnEditEnd(s.curCol, s.curRow, this)) {
    // Not stored: the text is still pending, so that a later commit (Tab,
    // Return, losing the focus) stores it instead of dropping it.
    m_pendingCommit = true;
    return 0;
  }
  // The cell is read first and only its text replaced, so the other attributes that GetCell
  // delivers are written back with it.
  CSheetCell cell;
  m_grid->GetCell(s.curCol, s.curRow, &cell);
  cell.SetText(text().toStdString());
  m_grid->SetCell(s.curCol, s.curRow, &cell);
  m_grid->RedrawCell(s.curCol, s.curRow);
  return 1;
}

// Discards the text, so whoever wants it stored calls Commit before. A call on a hidden editor
// does nothing, which lets StartEdit call it unconditionally.
void CSheetInPlaceEdit::Close() {
  if (isHidden()) return;
  // Moving the focus below triggers focusOutEvent; with this flag it returns early instead of
  // entering Close a second time.
  m_closing = true;
  m_pendingCommit = false;
  const bool hadFocus = hasFocus();
  // The focus is handed to the view before hiding, since Qt would otherwise pass the focus of a
  // hidden widget along the focus chain.
  if (hadFocus) m_grid->CellView()->setFocus(Qt::OtherFocusReason);
  hide();
  m_editorFocus = false;
  m_closing = false;
}

void CSheetInPlaceEdit::EditMove(int dc, int dr) {
  SheetGridState& s = m_grid->State();
  // With 4 columns, a step right from column 3 of row 2 gives column 0 of row 3, and a step left
  // from column 0 gives column 3 of the row above. The row is then clamped, so stepping right from
  // the last cell lands on column 0 of the same last row.
  auto wrap = [&s](int& col, SheetRow& row) {
    if (col >= s.colCount) {
      col = 0;
      ++row;
    } else if (col < 0) {
      col = s.colCount - 1;
      --row;
    }
    row = std::clamp<SheetRow>(row, 0, std::max<SheetRow>(0, s.rowCount - 1));
  };
  int newCol = s.editCol + dc;
  SheetRow newRow = s.editRow + dr;
  wrap(newCol, newRow);
  if (!m_grid->OnEditMove(s.curCol, s.curRow, &newCol, &newRow)) {
    Close();
    return;
  }
  // OnEditMove gets pointers to the target and may have changed it, so the result is brought into
  // range again.
  wrap(newCol, newRow);
  m_grid->GotoCell(newCol, newRow);
  m_grid->CellView()->StartEdit(0);
}

bool CSheetInPlaceEdit::event(QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // QWidget::event uses Tab and Backtab to move the focus before keyPressEvent gets them, so
    // they are passed on by hand.
    if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
      keyPressEvent(k);
      return true;
    }
  }
  // Accepting the override keeps a shortcut of the window from taking these keys; Qt then delivers
  // them as ordinary key presses.
  if (e->type() == QEvent::ShortcutOverride) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Escape || k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      e->accept();
      return true;
    }
  }
  return QLineEdit::event(e);
}

void CSheetInPlaceEdit::keyPressEvent(QKeyEvent* e) {
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  switch (e->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      e->accept();
      // A refused commit ends the key here: the editor stays on its cell with the text still
      // pending. The other leaving keys do the same, while Escape closes without asking.
      if (Commit() == 0) return;
      EditMove((shift || e->key() == Qt::Key_Backtab) ? -1 : 1, 0);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      e->accept();
      if (Commit() == 0) return;
      EditMove(1, 0);
      return;
    case Qt::Key_Up:
      e->accept();
      if (Commit() == 0) return;
      EditMove(0, -1);
      return;
    case Qt::Key_Down:
      e->accept();
      if (Commit() == 0) return;
      EditMove(0, 1);
      return;
    case Qt::Key_Escape:
      e->accept();
      Close();
      return;
    default: break;
  }
  const QString t = e->text();
  if (!t.isEmpty() && t[0].isPrint() && !(e->modifiers() & Qt::ControlModifier)) {
    // Each code point passes the mask and OnEditChar on its own. The event counts as handled even
    // if all were swallowed, so QLineEdit does not insert them after all.
    for (char32_t c : t.toStdU32String()) TypeChar(c, Modifiers(e->modifiers()));
    e->accept();
    return;
  }
  // Backspace, Delete, the horizontal arrows and Ctrl combinations are left to QLineEdit and may
  // disturb the masked text, so it is shaped again afterwards.
  QLineEdit::keyPressEvent(e);
  Reformat();
}

// Gaining the focus marks the text as pending before anything is typed, so leaving an unchanged
// editor still runs OnEditEnd and stores.
void CSheetInPlaceEdit::focusInEvent(QFocusEvent* e) {
  m_editorFocus = true;
  m_pendingCommit = true;
  QLineEdit::focusInEvent(e);
}

void CSheetInPlaceEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  // A popup such as the editor's own context menu borrows the focus only for a while, so the
  // editor stays open and its text stays pending.
  if (m_closing || isHidden() || e->reason() == Qt::PopupFocusReason) return;
  // With editorGuard set the commit is skipped, and Close then drops the text.
  if (!m_grid->editorGuard && m_editorFocus) {
    m_editorFocus = false;
    if (Commit() == 0) return;  // refused: the editor stays open
  }
  Close();
}

// ---- the cell view ----

CSheetCellView::CSheetCellView(CSheetGrid* grid) : QWidget(grid), m_grid(grid), m_state(&grid->State()) {
  setObjectName(QString::number(CSheetGrid::IdCellView));
  setFocusPolicy(Qt::StrongFocus);
  // Qt does not erase the background of an opaque widget, so PaintRect has to fill the whole area,
  // including the space beside the last column and below the last row.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, Qt sends moves only while a button is down, and the cell types would get no
  // hover calls from mouseMoveEvent.
  setMouseTracking(true);
  m_editor = new CSheetInPlaceEdit(grid, this);
  // Single shot because DragRound starts the timer again itself, with a delay that can differ from
  // round to round.
  m_dragTimer.setSingleShot(true);
  connect(&m_dragTimer, &QTimer::timeout, this, &CSheetCellView::DragRound);
}

bool CSheetCellView::Editing() const { return m_editor->isVisible(); }

int CSheetCellView::SetDoubleBuffer(int mode) {
  m_doubleBuffer = mode == 1 ? 1 : 0;
  return 0;
}

// Loads the current cell into the shared m_cell as a side effect, so whatever m_cell held before
// the call is gone.
CSheetCellType* CSheetCellView::CurrentType() {
  m_grid->GetDisplayCell(m_state->curCol, m_state->curRow, &m_cell);
  return m_grid->FindCellType(m_cell.cellType);
}

// Gives the visible pixels of a cell range from its two corner cells. The range is first cut to
// the scroll origin and the cell counts, so a range that is wholly scrolled off to the top or left
// gives an empty rectangle.
QRect CSheetCellView::CellArea(int c1, SheetRow r1, int c2, SheetRow r2) {
  SheetGridState& s = *m_state;
  if (s.colCount <= 0 || s.rowCount <= 0) return QRect();
  c1 = std::max(c1, s.leftCol);
  r1 = std::max(r1, s.topRow);
  c2 = std::min(c2, s.colCount - 1);
  r2 = std::min(r2, s.rowCount - 1);
  if (c1 > c2 || r1 > r2) return QRect();
  SheetRect a, b;
  if (m_grid->GetCellRect(c1, r1, &a) != 0 || m_grid->GetCellRect(c2, r2, &b) != 0) return QRect();
  // SheetRect ends one past its last pixel while QRect stores the last pixel itself, hence the - 1
  // below: a cell from 10 to 60 becomes 10 to 59, still 50 wide.
  const int bottom = std::min(b.bottom, height()), right = std::min(b.right, width());
  if (a.top > height() || a.left > width()) return QRect();
  return QRect(QPoint(std::min(a.left, b.left), std::min(a.top, b.top)), QPoint(std::max(right, a.right) - 1, std::max(bottom, a.bottom) - 1))
      .intersected(rect());
}

void CSheetCellView::RepaintRange(int c1, SheetRow r1, int c2, SheetRow r2) {
  if (!m_state->redrawOn) return;
  const QRect r = CellArea(c1, r1, c2, r2);
  if (!r.isEmpty()) update(r);
}

void CSheetCellView::UpdateAfterMove() {
  SheetGridState& s = *m_state;
  if (!s.redrawOn) return;
  if (s.topRow < 0 || s.leftCol < 0) {
    update();
    return;
  }
  // Losing the focus makes the editor close itself, unless its text is refused, before the image
  // under it is shifted.
  if (m_editor->isVisible() && m_editor->hasFocus()) setFocus(Qt::OtherFocusReason);
  long long dy = 0, dx = 0;
  if (s.topRow != s.prevTopRow) {
    const SheetRow a = std::min(s.topRow, s.prevTopRow), b = std::max(s.topRow, s.prevTopRow);
    // With individual heights the sum stops once it exceeds the view, because the exact distance
    // no longer matters then; a jump over very many rows is not walked to its end.
    long long total = 0;
    if (s.uniformRows)
      total = static_cast<long long>(b - a) * s.defaultRowHeight;
    else
      for (SheetRow r = a; r < b && total <= height(); ++r) total += m_grid->RowHeight(r);
    // The image moves against the scroll direction: going from top row 10 to 13 with rows 20 high
    // gives dy = -60.
    dy = s.topRow > s.prevTopRow ? -total : total;
  }
  if (s.leftCol != s.prevLeftCol) {
    const int a = std::min(s.leftCol, s.prevLeftCol), b = std::max(s.leftCol, s.prevLeftCol);
    long long total = 0;
    for (int c = a; c < b && total <= width(); ++c) total += m_grid->GetColWidth(c);
    dx = s.leftCol > s.prevLeftCol ? -total : total;
  }
  // Beyond one view size nothing of the old image is left to reuse. Multiple selection in row mode
  // also takes the full repaint.
  if (std::llabs(dy) > height() || std::llabs(dx) > width() || (s.multiSelect && s.rowMode)) {
    update();
    return;
  }
  // scroll shifts the pixels and queues a paint for the uncovered strips, so only cells whose look
  // changed remain to be repainted.
  if (dx || dy) scroll(static_cast<int>(dx), static_cast<int>(dy));
  const bool moved = s.curRow != s.prevCurRow || s.curCol != s.prevCurCol;
  // In row mode the highlight covers the row, so both the old and the new row are repainted in
  // full. If the old one has scrolled out above, CellArea yields nothing for it.
  if (s.rowMode) {
    RepaintRange(s.leftCol, s.prevCurRow, s.colCount - 1, s.prevCurRow);
    RepaintRange(s.leftCol, s.curRow, s.colCount - 1, s.curRow);
  } else {
    if (moved) RepaintCell(s.prevCurCol, s.prevCurRow);
    RepaintCell(s.curCol, s.curRow);
  }
  // With multiple selection a move may change the selected state of cells away from the cursor.
  if (moved && s.multiSelect) update();
}

void CSheetCellView::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  PaintRect(&p, e->rect());
}

void CSheetCellView::PaintAll(QPainter* painter) { PaintRect(painter, rect()); }

// Expects m_cell to hold the display cell for col and row already. The focus rectangle is only
// reported through focus, so that the caller can draw it on top of the finished row.
void CSheetCellView::PaintCell(QPainter* p, const SheetRect& rect, int col, SheetRow row, QRect* focus) {
  SheetGridState& s = *m_state;
  const bool current = col == s.curCol && row == s.curRow;
  bool selected = false;
  // The current cell is passed to Draw as current and not as selected. If both modes are on, the
  // answer of the selection replaces that of row mode.
  if (s.rowMode) selected = row == s.curRow && !current;
  if (s.multiSelect) selected = !current && m_grid->Selection().IsSelected(col, row);
  SheetPaintContext dc{p, m_grid};
  SheetRect inner;
  SheetDrawBorder(&dc, rect, &inner, m_cell.border, m_cell.borderPen);
  // The font is set only when it differs from the last cell's; 0 stands for the grid font. This
  // counts on Draw leaving the painter's font as it found it.
  if (m_cell.font != m_paintFont) {
    p->setFont(m_cell.font ? m_grid->Font(m_cell.font) : m_grid->GridFont());
    m_paintFont = m_cell.font;
  }
  SheetRect drawRect = inner;
  m_grid->FindCellType(m_cell.cellType)->Draw(&dc, &drawRect, &m_cell, selected, current);
  if (current && (s.focusRectFlags & 1) && (m_hasFocus || m_grid->FindActive())) {
    *focus = SheetQRect(inner);
    if (s.rowMode) *focus = QRect(0, inner.top, width(), inner.Height());
  }
}

void CSheetCellView::PaintRect(QPainter* p, const QRect& area) {
  SheetGridState& s = *m_state;
  const QColor background = SheetQColor(s.defaultCell.backColor, Qt::white);
  if (s.rowCount <= 0 || s.colCount <= 0) {
    p->fillRect(area, background);
    return;
  }
  SheetPaintContext dc{p, m_grid};
  m_grid->OnPaintPart(&dc, SheetPartCells);
  s.currentCellCopy.Reset();
  m_grid->GetDisplayCell(s.curCol, s.curRow, &s.currentCellCopy);
  p->setFont(m_grid->GridFont());
  m_paintFont = 0;
  p->setClipRect(area);

  // The first row and column that reach into the area.
  SheetRow row = s.topRow;
  int y = 0;
  // Equal heights allow a division instead of a walk: with rows 20 high and the area starting at
  // 95, skip is 4, so painting starts four rows below the top row at y = 80.
  if (s.uniformRows && s.defaultRowHeight > 0) {
    const int skip = std::max(0, area.top()) / s.defaultRowHeight;
    row = s.topRow + skip;
    y = skip * s.defaultRowHeight;
  } else {
    while (row < s.rowCount && y + m_grid->RowHeight(row) <= area.top()) y += m_grid->RowHeight(row++);
  }
  int firstCol = s.leftCol, x0 = 0;
  while (firstCol < s.colCount && x0 + m_grid->GetColWidth(firstCol) <= area.left()) x0 += m_grid->GetColWidth(firstCol++);

  std::vector<std::pair<int, SheetRow>> painted;  // joined blocks painted in this pass
  while (y <= area.bottom()) {
    if (row >= s.rowCount) {
      // Offer the owner to supply rows as they come into view.
      if (m_grid->CheckRow(s.rowCount) != 0 || row >= s.rowCount) break;
    }
    const int h = m_grid->RowHeight(row);
    if (h > 0) {
      QRect focus;
      int x = x0;
      int col = firstCol;
      for (; col < s.colCount && x <= area.right(); ++col) {
        const int w = m_grid->GetColWidth(col);
        // A column without width takes no space and is not painted; rows of height 0 are passed
        // over in the same way.
        if (w <= 0) continue;
        m_grid->GetDisplayCell(col, row, &m_cell);
        SheetRect r{x, y, x + w, y + h};
        if (m_cell.joined) {
          int oc = col;
          SheetRow orow = row;
          // The position becomes that of the cell that owns the block, whose contents and full
          // rectangle are then loaded. A block of 3 by 2 cells in view is met six times but
          // painted once; x still advances by the single column.
          m_grid->FollowJoin(&oc, &orow);
          if (std::find(painted.begin(), painted.end(), std::make_pair(oc, orow)) == painted.end()) {
            painted.emplace_back(oc, orow);
            m_grid->GetDisplayCell(oc, orow, &m_cell);
            m_grid->GetCellRect(oc, orow, &r);
            PaintCell(p, r, oc, orow, &focus);
          }
        } else {
          PaintCell(p, r, col, row, &focus);
        }
        x += w;
      }
      // Drawn after the row so that cells further right do not cover it, and unclipped because it
      // may reach beyond the area. Two nested dotted outlines make it two pixels thick.
      if (!focus.isNull()) {
        p->save();
        p->setClipping(false);
        p->setPen(QPen(Qt::black, 1, Qt::DotLine));
        p->setBrush(Qt::NoBrush);
        p->drawRect(focus.adjusted(0, 0, -1, -1));
        p->drawRect(focus.adjusted(1, 1, -2, -2));
        p->restore();
        p->setClipRect(area);
      }
      if (x <= area.right()) p->fillRect(QRect(x, y, area.right() - x + 1, h), background);
    }
    y += h;
    ++row;
  }
  if (y <= area.bottom()) p->fillRect(QRect(area.left(), y, area.width(), area.bottom() - y + 1), background);
}

// Returns 0 with the editor open on the current cell and 1 if editing is refused.
int CSheetCellView::StartEdit(int typedChar) {
  SheetGridState& s = *m_state;
  CSheetCell cell;
  if (m_grid->CanStartEdit(&cell) != 0) return 1;
  m_editor->Close();
  SheetRect area;
  if (m_grid->GetCellRect(s.curCol, s.curRow, &area) != 0) return 1;
  // The area is narrowed in steps: the border first, then the cell type, and last OnEditCreate,
  // which gets it by pointer.
  m_grid->InsetByBorder(&area, cell.border);
  m_grid->FindCellType(cell.cellType)->AdjustEditRect(&area);
  unsigned style = kWsChild | kEsAutoHScroll;
  m_grid->OnEditCreate(s.curCol, s.curRow, &area, &cell, &style, 0);
  m_editor->setGeometry(SheetQRect(area));
  m_editor->setFont(cell.font ? m_grid->Font(cell.font) : m_grid->GridFont());
  // The limit has to be set before the text, since QLineEdit cuts the text to it. Without a usable
  // cell limit it is reset to 32767, so that one from an earlier cell does not linger.
  m_editor->setMaxLength(cell.limitKind == 1 && cell.limitHigh >= 0 ? static_cast<int>(cell.limitHigh) : 32767);
  m_editor->setText(QString::fromStdString(cell.text));
  // Comes after setText because SetMask reshapes the text that is already there.
  m_editor->SetMask(cell.editMask);
  if (!m_grid->OnEditStart(s.curCol, s.curRow, m_editor)) {
    m_editor->hide();
    return 1;
  }
  // EditMove starts from this position when a key leaves the editor.
  s.editRow = s.curRow;
  s.editCol = s.curCol;
  m_editor->show();
  m_editor->setFocus(Qt::OtherFocusReason);
  m_editor->selectAll();
  // Set here as well because focusInEvent comes only when the focus really arrives, which may be
  // later if the window is inactive.
  m_editor->SetPendingCommit(true);
  // The whole text is selected at this point, so the typed character replaces it: typing A over
  // 123 leaves A.
  if (typedChar > 0) m_editor->TypeChar(static_cast<char32_t>(typedChar));
  return 0;
}

void CSheetCellView::keyPressEvent(QKeyEvent* e) {
  SheetGridState& s = *m_state;
  const int code = SheetKeyCode(e->key());
  if ((code == SheetKeyReturn || code == SheetKeyTab) && qobject_cast<QDialog*>(window())) {
    e->ignore();  // the dialog's focus chain and default button
    return;
  }
  // Counts presses until a real release: 1 for the first, rising while the key is held.
  // keyReleaseEvent ignores the releases Qt generates for auto-repeat, which would reset the count
  // each time.
  const int n = ++m_keyRepeat;
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  m_grid->SetMoveModifiers(Modifiers(e->modifiers()));
  if (code) {
    SheetKeyRecord key{code, 1, Modifiers(e->modifiers())};
    // One record passes through the cell type, OnCellKeyDown and MoveByKey, so a handler that
    // changes key.code changes the move that follows.
    const int r = CurrentType()->OnKeyDown(&key);
    m_grid->OnCellKeyDown(&key, r);
    bool pause = false;
    SheetKeyStep(n, s.keyThreshold, s.keyPause, &pause);
    if (pause) QThread::msleep(static_cast<unsigned long>(s.keyPause));
    m_grid->MoveByKey(key.code, ctrl, n, &key);
  }
  // Runs after the key part, so the A key first gives code 65 and then, without Shift, character
  // 97. The type is looked up again because MoveByKey may have changed the current cell.
  const QString t = e->text();
  if (!t.isEmpty() && !ctrl && t[0].isPrint()) {
    SheetKeyRecord ch{static_cast<int>(t.toStdU32String()[0]), 1, Modifiers(e->modifiers())};
    const int r = CurrentType()->OnChar(&ch);
    m_grid->OnCellChar(&ch, r);
  }
  // Cleared so that a later move by the program does not inherit Shift or Ctrl from this key.
  m_grid->SetMoveModifiers(0);
  e->accept();
}

void CSheetCellView::keyReleaseEvent(QKeyEvent* e) {
  if (!e->isAutoRepeat()) m_keyRepeat = 0;
  QWidget::keyReleaseEvent(e);
}

void CSheetCellView::focusInEvent(QFocusEvent* e) {
  m_hasFocus = true;
  m_keyRepeat = 0;
  // The focus rectangle depends on m_hasFocus, so the current cell is repainted when the focus
  // comes or goes.
  RepaintCell(m_state->curCol, m_state->curRow);
  QWidget::focusInEvent(e);
}

void CSheetCellView::focusOutEvent(QFocusEvent* e) {
  m_hasFocus = false;
  RepaintCell(m_state->curCol, m_state->curRow);
  QWidget::focusOutEvent(e);
}

void CSheetCellView::mousePressEvent(QMouseEvent* e) {
  SheetGridState& s = *m_state;
  // Taking the focus first lets an open editor store its text while its cell is still the current
  // one; GotoCell below would change that.
  setFocus(Qt::MouseFocusReason);
  SheetPoint pt{e->position().toPoint().x(), e->position().toPoint().y()};
  int col = -1;
  SheetRow row = -1;
  SheetRect cellRect;
  const bool onCell = m_grid->CellFromPoint(pt.x, pt.y, &col, &row, &cellRect) == 0;
  m_grid->SetMoveModifiers(Modifiers(e->modifiers()));
  if (e->button() == Qt::LeftButton) {
    m_lastPressResult = 0;
    m_pressUnreleased = true;
    m_grid->noCapture = false;
    s.moveSource = SheetSourceMouseButton;
    if (!onCell) {
      m_grid->OnCellLButton(-1, -1, true, &cellRect, &pt, 0);
    } else {
      m_grid->SetLookAhead(0);
      m_grid->GotoCell(col, row);
      m_grid->SetLookAhead(1);
      int typeResult = 0;
      // GotoCell may leave the cursor elsewhere; the cell type gets the press only if the clicked
      // cell really became current. OnCellLButton is told either way.
      if (col == s.curCol && row == s.curRow) {
        CSheetCellType* type = CurrentType();
        typeResult = type->OnLButton(col, row, true, &cellRect, &pt);
        // With -2 the type claims the mouse: moves with the button down go to it until the
        // release, wherever the pointer is.
        if (typeResult == -2) m_captureType = type;
      }
      m_lastPressResult = typeResult;
      m_pressUnreleased = true;
      m_grid->OnCellLButton(col, row, true, &cellRect, &pt, typeResult);
    }
  } else if (e->button() == Qt::RightButton) {
    s.moveSource = SheetSourceRightButton;
    int typeResult = 0;
    if (!onCell) {
      // The position is set to -1 so that the popup hook below sees a click outside the cells.
      col = -1;
      row = -1;
      m_grid->OnCellRButton(-1, -1, true, &cellRect, &pt, 0);
    } else {
      m_grid->GotoCell(col, row);
      if (col == s.curCol && row == s.curRow) typeResult = CurrentType()->OnRButton(col, row, true, &cellRect, &pt);
      m_grid->OnCellRButton(col, row, true, &cellRect, &pt, typeResult);
    }
    if (s.popupMenuOn && m_grid->OnPopupMenu(col, row, SheetPartCells) == 1) {
      m_popupCol = col;
      m_popupRow = row;
      m_grid->ShowPopupMenu(mapToGlobal(e->position().toPoint()), col, row, SheetPartCells);
    }
  }
  s.moveSource = SheetSourceProgram;
  m_grid->SetMoveModifiers(0);
}

void CSheetCellView::mouseReleaseEvent(QMouseEvent* e) {
  SheetGridState& s = *m_state;
  m_pressUnreleased = false;
  m_dragTimer.stop();
  SheetPoint pt{e->position().toPoint().x(), e->position().toPoint().y()};
  int col = -1;
  SheetRow row = -1;
  SheetRect cellRect;
  const bool onCell = m_grid->CellFromPoint(pt.x, pt.y, &col, &row, &cellRect) == 0;
  if (e->button() == Qt::LeftButton) {
    if (!onCell) {
      m_captureType = nullptr;
      m_grid->OnCellLButton(-1, -1, false, &cellRect, &pt, 0);
      return;
    }
    m_grid->SetLookAhead(0);
    m_grid->GotoCell(col, row);
    m_grid->SetLookAhead(1);
    const SheetRow top = s.topRow;
    const int left = s.leftCol;
    m_grid->EnsureVisibleNow();
    // AfterMove is needed only if the scroll origin really changed. The cell rectangle is fetched
    // again below because the scroll shifts it.
    if (top != s.topRow || left != s.leftCol) m_grid->AfterMove();
    int typeResult = 0;
    if (col == s.curCol && row == s.curRow) {
      m_grid->GetCellRect(col, row, &cellRect);
      typeResult = CurrentType()->OnLButton(col, row, false, &cellRect, &pt);
    }
    m_captureType = nullptr;
    m_grid->OnCellLButton(col, row, false, &cellRect, &pt, typeResult);
  } else if (e->button() == Qt::RightButton) {
    s.moveSource = SheetSourceMouseButton;
    int typeResult = 0;
    if (!onCell) {
      m_grid->OnCellRButton(-1, -1, false, &cellRect, &pt, 0);
    } else {
      m_grid->GotoCell(col, row);
      if (col == s.curCol && row == s.curRow) typeResult = CurrentType()->OnRButton(col, row, false, &cellRect, &pt);
      m_grid->OnCellRButton(col, row, false, &cellRect, &pt, typeResult);
    }
    s.moveSource = SheetSourceProgram;
  }
}

void CSheetCellView::mouseDoubleClickEvent(QMouseEvent* e) {
  SheetGridState& s = *m_state;
  if (e->button() != Qt::LeftButton) return;
  SheetPoint pt{e->position().toPoint().x(), e->position().toPoint().y()};
  int col = -1;
  SheetRow row = -1;
  SheetRect cellRect;
  if (m_grid->CellFromPoint(pt.x, pt.y, &col, &row, &cellRect) != 0) {
    m_grid->OnCellDoubleClick(-1, -1, &cellRect, &pt, 0);
    return;
  }
  // The window system delivers the second press of a double click as a press
  // too, and the type has acted on it already (a type's double click is its
  // press): the owner then gets the answer the type gave to that press. A
  // double click that comes without that press goes to the type itself.
  int typeResult = 0;
  if (col == s.curCol && row == s.curRow)
    typeResult = m_pressUnreleased ? m_lastPressResult : CurrentType()->OnDoubleClick(col, row, &cellRect, &pt);
  m_grid->OnCellDoubleClick(col, row, &cellRect, &pt, typeResult);
}

void CSheetCellView::mouseMoveEvent(QMouseEvent* e) {
  SheetGridState& s = *m_state;
  if (s.rowCount <= 0 || s.colCount <= 0) return;
  SheetPoint pt{e->position().toPoint().x(), e->position().toPoint().y()};
  int col = -1;
  SheetRow row = -1;
  const bool onCell = m_grid->CellFromPoint(pt.x, pt.y, &col, &row) == 0;
  s.moveSource = SheetSourceMouseDrag;
  if (!(e->buttons() & Qt::LeftButton)) {
    if (onCell) {
      m_grid->GetDisplayCell(col, row, &m_cell);
      m_grid->FindCellType(m_cell.cellType)->OnMouseMove(&pt, false);
    }
  } else if (m_captureType) {
    m_captureType->OnMouseMove(&pt, true);
  } else if (onCell) {
    m_dragTimer.stop();
    m_grid->SetLookAhead(0);
    m_grid->GotoCell(col, row);
    m_grid->SetLookAhead(1);
  } else {
    m_dragPos = QPoint(pt.x, pt.y);
    // The running timer reads the latest m_dragPos by itself. Starting a round only when it is
    // idle keeps mouse movement from speeding up the scrolling.
    if (!m_dragTimer.isActive()) DragRound();
  }
  s.moveSource = SheetSourceProgram;
}

// Scrolls one round and schedules the next, until a release or a move back onto a cell stops the
// timer. A delay of 0 runs as soon as the event loop is free.
void CSheetCellView::DragRound() {
  SheetGridState& s = *m_state;
  s.moveSource = SheetSourceMouseDrag;
  const bool pause = m_grid->DragScrollRound(m_dragPos.x(), m_dragPos.y());
  s.moveSource = SheetSourceProgram;
  m_dragTimer.start(pause ? std::max(0, s.dragScrollPause) : 0);
}

// Accepted so that it does not travel on to the parent; the menu is opened by mousePressEvent.
void CSheetCellView::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }
