// Drawing and input of the grid's cell types and the drop list window.
#include "grid/sheetcelltypes.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <cstdlib>

#include "grid/sheetcellview.h"
#include "grid/sheetgrid.h"
#include "grid/sheetpaint.h"

namespace {

// Without a grid in the paint context a fixed light grey stands in for the button face, so the
// types can still be drawn.
QColor Face(SheetPaintContext* dc) { return dc->grid ? SheetQColor(dc->grid->Colors().btnFace) : QColor(240, 240, 240); }

// A solid triangle of rows 5, 3 and 1 pixels wide, centred on (cx, cy).
void SmallTriangle(QPainter* p, int cx, int cy, bool up) {
  // The widest row comes first. For cy = 10 an upward triangle puts its 5-pixel row on y = 11 and
  // its tip on y = 9; a downward one starts on 9 and ends on 11.
  for (int i = 0; i < 3; ++i) {
    const int half = 2 - i;
    const int y = up ? cy + 1 - i : cy - 1 + i;
    p->drawLine(cx - half, y, cx + half, y);
  }
}

// A button of the spin and drop-list types: a 3D frame filled with the face.
void Button(SheetPaintContext* dc, const SheetRect& r, bool pressed) {
  SheetRect inner;
  SheetDrawBorder(dc, r, &inner, pressed ? SheetBorderSunken : SheetBorderRaised, 0);
  dc->painter->fillRect(SheetQRect(inner), Face(dc));
}

}  // namespace

// Gives null before Attach has set m_grid, and also when the attached core is not a CSheetGrid, so
// callers have to test the result.
CSheetGrid* CSheetTextType::Grid() const { return dynamic_cast<CSheetGrid*>(m_grid); }

int CSheetTextType::Draw(SheetPaintContext* dc, SheetRect* rect, CSheetCell* cell, bool selected, bool current) {
  SheetDrawCellText(dc, *rect, cell, selected, current, m_drawLabel);
  return 0;
}

// ---- check box ----

CSheetCheckBoxType::CSheetCheckBoxType() {
  // The CSheetTextType constructor has already set the text identifier and allowed editing; both
  // are replaced here. State changes only through Toggle, not through an edit field.
  m_typeId = SheetTypeCheckBox;
  m_canEdit = false;
}

int CSheetCheckBoxType::Draw(SheetPaintContext* dc, SheetRect* rect, CSheetCell* cell, bool selected, bool current) {
  QPainter* p = dc->painter;
  // A negative style means unset. It has to become 0 before the bit tests below, because -1 has
  // every bit set and would match each of them. The change is written into the caller's record.
  if (cell->cellTypeEx < 0) cell->cellTypeEx = 0;
  const int style = cell->cellTypeEx;
  // The side is at most 12 and leaves 3 pixels above and below: a 20-pixel row gives 12, a
  // 10-pixel row gives 4. It turns negative in rows lower than 6 pixels, hence the max(0, s) in
  // the widths.
  const int s = BoxSide(*rect);
  const int bx = rect->left + 3, by = rect->top + (rect->Height() - s) / 2;
  QColor fore, back;
  SheetCellColors(dc, cell, selected, current, &fore, &back);
  p->fillRect(QRect(rect->left, rect->top, 3 + std::max(0, s) + 3, rect->Height()), back);
  // Below 6 pixels there is no room for a frame and a mark, so only the background strip is
  // painted.
  if (s >= 6) {
    const QRect box(bx, by, s, s);
    const QColor shadow = dc->grid ? SheetQColor(dc->grid->Colors().btnShadow) : QColor(Qt::gray);
    const QColor light(225, 225, 225), face = Face(dc);
    auto edge = [p](const QRect& r, const QColor& lt, const QColor& rb) {
      p->setPen(lt);
      p->drawLine(r.left(), r.top(), r.right(), r.top());
      p->drawLine(r.left(), r.top(), r.left(), r.bottom());
      p->setPen(rb);
      p->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
      p->drawLine(r.right(), r.top(), r.right(), r.bottom());
    };
    // The bit 0x0100 draws a sunken frame, dark at the top left, and wins when 0x0200, the raised
    // frame, is set as well. With neither bit the box is a flat black outline.
    if (style & 0x0100) {
      edge(box, shadow, light);
      edge(box.adjusted(1, 1, -1, -1), Qt::black, face);
    } else if (style & 0x0200) {
      edge(box, light, Qt::black);
      edge(box.adjusted(1, 1, -1, -1), face, shadow);
    } else {
      p->setPen(Qt::black);
      // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and height,
      // so the rectangle is shrunk by one to keep the outline inside the box.
      p->drawRect(box.adjusted(0, 0, -1, -1));
    }
    const QRect inside = box.adjusted(2, 2, -2, -2);
    p->fillRect(inside, dc->grid ? SheetQColor(dc->grid->Colors().window) : QColor(Qt::white));
    // A number cell carries its state in value; a cell given only a text
    // (as stored rows are) carries it in the text.
    const double v = cell->kind == SheetKindNumber ? cell->value : cell->GetNumber();
    // Only a value above 0 shows a mark; text that is no number reads as 0 and leaves the box
    // empty.
    if (v > 0) {
      p->setPen(QPen(Qt::black, s > 9 ? 2 : 1));
      const QRect m = inside.adjusted(1, 1, -1, -1);
      // The bit 0x1000 selects a tick made of two strokes; without it the mark is a cross.
      if (style & 0x1000) {
        p->drawLine(m.left(), m.center().y(), m.left() + m.width() / 3, m.bottom());
        p->drawLine(m.left() + m.width() / 3, m.bottom(), m.right(), m.top());
      } else {
        p->drawLine(m.topLeft(), m.bottomRight());
        p->drawLine(m.topRight(), m.bottomLeft());
      }
    }
  }
  SheetRect rest = *rect;
  // The text starts where the filled strip ends: 3 pixels of margin, the box, 3 more pixels. With
  // a 12-pixel box that is 18 pixels from the left edge.
  rest.left += std::max(0, s) + 6;
  if (rest.Width() > 0) SheetDrawCellText(dc, rest, cell, selected, current, true);
  return 0;
}

// Works on a copy of the cell: read it, flip it, store it, then redraw, so that the repaint finds
// the new state. The old state is read from the text, so a cell stored as text toggles too: 0 or
// no number becomes 1, anything else becomes 0.
void CSheetCheckBoxType::Toggle(int col, SheetRow row) {
  CSheetCell cell;
  m_grid->GetCell(col, row, &cell);
  cell.SetNumber(cell.GetNumber() == 0 ? 1 : 0);
  m_grid->SetCell(col, row, &cell);
  m_grid->RedrawCell(col, row);
}

int CSheetCheckBoxType::OnLButton(int col, SheetRow row, bool down, SheetRect* r, SheetPoint* pt) {
  if (!down || !r || !pt) return 0;
  // The box is computed just as in Draw; the two must change together, or clicks would miss the
  // visible box. Both far edges count as inside.
  const int s = BoxSide(*r);
  const int bx = r->left + 3, by = r->top + (r->Height() - s) / 2;
  if (pt->x < bx || pt->x > bx + s || pt->y < by || pt->y > by + s) return 0;
  Toggle(col, row);
  return -2;
}

int CSheetCheckBoxType::OnDoubleClick(int col, SheetRow row, SheetRect* r, SheetPoint* pt) {
  // Qt reports the second press of a quick pair as a double click, so it is handled as a press;
  // otherwise fast clicking would lose every second toggle.
  return OnLButton(col, row, true, r, pt);
}

int CSheetCheckBoxType::OnKeyDown(SheetKeyRecord* key) {
  if (!key || key->code != SheetKeySpace) return 0;
  // A key record carries no cell position, so the grid's current cell is the one toggled.
  Toggle(m_grid->GetCurrentCol(), m_grid->GetCurrentRow());
  return -2;
}

// ---- drop list ----

CSheetDropListBox::CSheetDropListBox(CSheetGrid* grid, QWidget* parent) : QListWidget(parent), m_grid(grid) {
  // The control identifier is kept as the object name. The explicit hide() below keeps the new
  // child from appearing together with its parent.
  setObjectName(QString::number(CSheetGrid::IdDropList));
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  hide();
}

void CSheetDropListBox::OpenAt(int col, SheetRow row) {
  // The position is stored for Choose, which writes to this cell even if the grid's current cell
  // has changed in the meantime.
  m_col = col;
  m_row = row;
  show();
  raise();
  setFocus(Qt::OtherFocusReason);
  // Set here as well as in focusInEvent, because setFocus delivers no focus event while the window
  // is inactive.
  m_open = true;
  m_choiceMade = false;
}

void CSheetDropListBox::CloseList() {
  m_open = false;
  // Hiding a focused list can bring focusOutEvent, which calls this method again; this test ends
  // the nested call.
  if (isHidden()) return;
  // Has to be read before hide(), which takes the focus away. The focus goes back to the cell view
  // only if the list held it, so a widget the user has just moved to keeps it.
  const bool hadFocus = hasFocus();
  hide();
  if (hadFocus) m_grid->CellView()->setFocus(Qt::OtherFocusReason);
  m_grid->CellView()->update();
}

void CSheetDropListBox::Choose() {
  QListWidgetItem* item = currentItem();
  if (!item) return;
  std::string text = item->text().toStdString();
  m_choiceMade = true;
  // The owner gets the address of the text before it is stored, so a replacement it writes there
  // is what ends up in the cell. The cell is fetched only afterwards, so changes the handler makes
  // to it are not overwritten by an older copy.
  m_grid->OnCellTypeEvent(SheetTypeDropList, m_col, m_row, SheetEventListChosen, &text);
  CSheetCell cell;
  m_grid->GetCell(m_col, m_row, &cell);
  cell.SetText(text);
  m_grid->SetCell(m_col, m_row, &cell);
  m_grid->RedrawCell(m_col, m_row);
  CloseList();
}

void CSheetDropListBox::focusInEvent(QFocusEvent* e) {
  QListWidget::focusInEvent(e);
  m_open = true;
  m_choiceMade = false;
}

void CSheetDropListBox::focusOutEvent(QFocusEvent* e) {
  QListWidget::focusOutEvent(e);
  // Focus lost to a popup, such as a context menu, leaves the list open; any other loss closes it
  // without storing a choice.
  if (e->reason() == Qt::PopupFocusReason) return;
  m_choiceMade = false;
  CloseList();
}

void CSheetDropListBox::mouseReleaseEvent(QMouseEvent* e) {
  QListWidget::mouseReleaseEvent(e);
  // The base class handles the release first and may run other code, so visibility is tested again
  // before the choice is stored.
  if (currentItem() && isVisible()) Choose();
}

void CSheetDropListBox::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    CloseList();
    return;
  }
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    // An item can be current without being selected. Return then closes the list and leaves the
    // cell as it was.
    if (!currentItem() || selectedItems().isEmpty())
      CloseList();
    else
      Choose();
    return;
  }
  QListWidget::keyPressEvent(e);
}

CSheetDropListType::CSheetDropListType() { m_typeId = SheetTypeDropList; }

CSheetDropListType::~CSheetDropListType() = default;  // the list widget belongs to the cell view

CSheetDropListBox* CSheetDropListType::ListBox() {
  // Created on first use, since the grid is unknown until Attach. The cell view becomes its parent
  // and deletes it; m_list only refers to it. The result is null while there is no grid.
  if (!m_list && Grid()) m_list = new CSheetDropListBox(Grid(), Grid()->CellView());
  return m_list;
}

int CSheetDropListType::AdjustEditRect(SheetRect* r) {
  // Keeps the edit field off the button and the one-pixel line beside it: a right edge of 100
  // becomes 83, the same limit Draw gives the text.
  if (r) r->right -= m_buttonWidth + 1;
  return 1;
}

int CSheetDropListType::Draw(SheetPaintContext* dc, SheetRect* rect, CSheetCell* cell, bool selected, bool current) {
  if (cell->cellTypeEx < 0) cell->cellTypeEx = 0;
  // With the bit 0x0010 the button shows only in the current cell; elsewhere the cell is drawn as
  // plain text over its full width.
  if ((cell->cellTypeEx & 0x0010) && !current) return CSheetTextType::Draw(dc, rect, cell, selected, current);
  QPainter* p = dc->painter;
  // In a column narrower than the button, the button shrinks to the cell instead of reaching into
  // the column on its left.
  const SheetRect button{std::max(rect->left, rect->right - m_buttonWidth), rect->top, rect->right, rect->bottom};
  Button(dc, button, m_pressed && current);
  p->setPen(Face(dc));
  p->drawLine(button.left - 1, rect->top, button.left - 1, rect->bottom - 1);
  p->setPen(Qt::black);
  SmallTriangle(p, (button.left + button.right) / 2, (button.top + button.bottom) / 2, false);
  SheetRect rest = *rect;
  rest.right = button.left - 1;
  if (rest.Width() > 0) SheetDrawCellText(dc, rest, cell, selected, current, m_drawLabel);
  return 0;
}

int CSheetDropListType::OnLButton(int col, SheetRow row, bool down, SheetRect* r, SheetPoint* pt) {
  if (!down) {
    // A release counts only while the button is drawn pressed. If OnMouseMove has seen the pointer
    // leave the button, the flag is already down and nothing is left to do.
    if (!m_pressed) return 0;
    m_pressed = false;
    m_grid->RedrawCell(col, row);
    return -2;
  }
  if (!r || !pt || pt->x <= r->right - m_buttonWidth) return 0;
  // The remembered cell makes presses alternate: the first opens the list, the next on the same
  // cell forgets the cell and closes the list if it is still visible. The memory outlives a list
  // that closed itself on losing focus, so that next press does not open it again.
  if (col != m_openCol || row != m_openRow) {
    m_button = SheetRect{r->right - m_buttonWidth, r->top, r->right, r->bottom};
    m_openCol = col;
    m_openRow = row;
    m_pressed = true;
    m_grid->RedrawCell(col, row);
    OpenList();
    return -2;
  }
  m_openCol = -1;
  m_openRow = -1;
  if (m_list && m_list->isVisible()) m_list->CloseList();
  return 0;
}

int CSheetDropListType::OnDoubleClick(int col, SheetRow row, SheetRect* r, SheetPoint* pt) {
  // Outside the button the double click is reported as not handled, whereas OnLButton would answer
  // 0 there.
  if (!r || !pt || pt->x <= r->right - m_buttonWidth) return -1;
  return OnLButton(col, row, true, r, pt);
}

int CSheetDropListType::OnKeyDown(SheetKeyRecord* key) {
  if (!key) return -1;
  if (key->code == SheetKeyReturn || (key->code == SheetKeyDown && (key->flags & SheetModCtrl))) {
    OpenList();
    // Clearing the code in the caller's record keeps the keystroke from being acted on a second
    // time by code that reads the record later.
    key->code = 0;
    return -2;
  }
  return -1;
}

int CSheetDropListType::OnMouseMove(SheetPoint* pt, bool held) {
  if (!held || !pt) return 0;
  // While the mouse button is held, the drawn button follows the pointer: up outside the rectangle
  // saved at the press, down again inside. The cell is redrawn only when that changes.
  const bool inside = pt->x >= m_button.left && pt->x < m_button.right && pt->y >= m_button.top && pt->y < m_button.bottom;
  if (inside != m_pressed) {
    m_pressed = inside;
    m_grid->RedrawCell(m_grid->GetCurrentCol(), m_grid->GetCurrentRow());
  }
  return -1;
}

int CSheetDropListType::OnLeaveCell(int col, SheetRow row, CSheetCell* cell) {
  // Forgetting the opened cell lets the first press after a return to it open the list again.
  m_openCol = -1;
  m_openRow = -1;
  CSheetCellType::OnLeaveCell(col, row, cell);
  return -1;
}

std::vector<std::string> CSheetDropListType::Choices(const std::string& label) {
  std::vector<std::string> out;
  size_t start = 0;
  // Each line feed ends one choice, and an empty line gives an empty choice. "Red" and "Blue" each
  // followed by a line feed give two choices; without the last line feed only "Red" is offered.
  for (size_t nl = label.find('\n'); nl != std::string::npos; nl = label.find('\n', start)) {
    out.push_back(label.substr(start, nl - start));
    start = nl + 1;
  }
  return out;  // text after the last line feed is no choice
}

void CSheetDropListType::OpenList() {
  CSheetGrid* grid = Grid();
  CSheetDropListBox* list = ListBox();
  // An open list is left alone, so a repeated key neither refills it nor sends the opening event
  // again.
  if (!grid || !list || list->IsOpen()) return;
  SheetGridState& s = grid->State();
  const int col = s.curCol;
  const SheetRow row = s.curRow;
  std::vector<std::string> choices = Choices(s.currentCellCopy.label);
  // Sent before the list is measured and filled, so the owner can add, remove or replace choices
  // in the vector and the size below follows.
  grid->OnCellTypeEvent(SheetTypeDropList, col, row, SheetEventListOpening, &choices);
  const QFont font = s.currentCellCopy.font ? grid->Font(s.currentCellCopy.font) : grid->GridFont();
  const int itemHeight = std::max(1, QFontMetrics(font).height());
  SheetRect cellRect;
  if (grid->GetCellRect(col, row, &cellRect) != 0) return;
  // At most 15 choices set the height, plus one spare row; longer lists scroll. With 16-pixel
  // items, 3 choices give 4 rows and 66 pixels, 40 choices give 16 rows and 258.
  const int rows = std::min<int>(static_cast<int>(choices.size()), 15) + 1;
  QRect r(cellRect.left + 10, cellRect.bottom, cellRect.Width(), rows * itemHeight + 2);
  QWidget* view = grid->CellView();
  // Moves the list up by the amount it overhangs the view. With top 280, height 66 and a view 300
  // high the overhang is 46, so the top becomes 234. The limit of 0 keeps the first items visible
  // when the list is taller than the view. The next line does the same sideways.
  if (r.bottom() >= view->height()) r.moveTop(std::max(0, r.top() - (r.bottom() + 1 - view->height())));
  if (r.right() >= view->width()) r.moveLeft(std::max(0, r.left() - (r.right() + 1 - view->width())));
  list->clear();
  list->setFont(font);
  for (const std::string& c : choices) list->addItem(QString::fromStdString(c));
  list->setGeometry(r);
  list->OpenAt(col, row);
}

// ---- fit text ----

int CSheetFitTextType::FitHeight(const QFont& base, const QString& text, int W, int H) {
  const int n = static_cast<int>(text.size());
  if (n == 0 || W <= 0) return 0;  // nothing to fit: the caller draws as the base type
  QFont f(base.family());
  f.setWeight(QFont::DemiBold);
  auto measure = [&](int h, int* width, int* height) {
    f.setPixelSize(std::max(1, h));
    const QFontMetrics fm(f);
    *width = fm.horizontalAdvance(text);
    if (height) *height = fm.height();
  };
  // The first guess is one and a half times the width available per character: W = 120 with 10
  // characters gives 12 + 6 = 18. When there are more characters than pixels the division gives 0,
  // and the guess is raised to 1.
  int h = std::max(1, W / n + (W / n) / 2);
  int tw = 0, th = 0;
  measure(h, &tw, &th);
  // Scales the guess by the measured proportions. If the text at 18 measures 80 wide and 20 high,
  // a width of 120 gives 20 / 80 * 120 = 30. This is only near the goal, since font height and
  // pixel size differ, so single steps finish the search.
  if (tw > 0) h = std::max(1, static_cast<int>(static_cast<double>(th) / tw * W));
  measure(h, &tw, nullptr);
  // Too wide: step down until the text fits, then one more as a margin. Too narrow: step up until
  // it reaches W, then one back. The limit of 500 ends the search for text that hardly grows.
  if (tw > W) {
    while (tw > W && h > 1) measure(--h, &tw, nullptr);
    h = std::max(1, h - 1);
  } else if (tw < W) {
    while (tw < W && h < 500) measure(++h, &tw, nullptr);
    h = std::max(1, h - 1);
  }
  // The width decides first; the cell height then caps the result, though never below 2 pixels.
  if (h > H) h = std::max(2, H);
  return h;
}

int CSheetFitTextType::Draw(SheetPaintContext* dc, SheetRect* rect, CSheetCell* cell, bool selected, bool current) {
  const QString text = QString::fromStdString(cell->text);
  const QFont base = dc->painter->font();
  const int h = FitHeight(base, text, rect->Width(), rect->Height());
  if (h <= 0) return CSheetTextType::Draw(dc, rect, cell, selected, current);
  QFont f(base.family());
  f.setWeight(QFont::DemiBold);
  f.setPixelSize(h);
  const SheetHandle kept = cell->font;
  // The cell's own font handle is cleared for the call so that it cannot compete with the fitted
  // font set on the painter. It is put back afterwards because the record belongs to the caller.
  cell->font = 0;
  dc->painter->save();
  dc->painter->setFont(f);
  SheetDrawCellText(dc, *rect, cell, selected, current, m_drawLabel);
  dc->painter->restore();
  cell->font = kept;
  return 0;
}

// ---- progress ----

int CSheetProgressType::Percent(const CSheetCell& cell) {
  // Reads leading digits only: "45%" gives 45, "12.9" gives 12, and text without a number gives 0.
  // Values outside the range are clamped, so "250" fills the bar and "-5" leaves it empty.
  const long v = std::strtol(cell.text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(v, 0, 100));
}

int CSheetProgressType::Draw(SheetPaintContext* dc, SheetRect* rect, CSheetCell* cell, bool, bool) {
  QPainter* p = dc->painter;
  const int pct = Percent(*cell);
  const QString caption = cell->cellTypeEx == 1 ? QString::fromStdString(cell->label) : QStringLiteral("% %1").arg(pct);
  QColor fore, back, hiFore, hiBack;
  // The normal colours serve the empty part and the selection colours the bar. Both are fetched
  // with fixed flags, so the cell looks the same whether or not it is selected.
  SheetCellColors(dc, cell, false, false, &fore, &back);
  SheetCellColors(dc, cell, true, false, &hiFore, &hiBack);
  const QRect r = SheetQRect(*rect);
  p->fillRect(r, back);
  const QFontMetrics fm(p->font());
  const int tw = fm.horizontalAdvance(caption), th = fm.height();
  // An unset alignment is negative and would match every alignment bit, so it counts as 0, which
  // places the caption at the top left.
  const int align = cell->alignment < 0 ? 0 : cell->alignment;
  int x = rect->left + 3, y = rect->top + 1;
  if (align & SheetAlignHCenter)
    x = rect->left + (rect->Width() - tw) / 2;
  else if (align & SheetAlignRight)
    x = rect->right - 3 - tw;
  if (align & SheetAlignVCenter)
    y = rect->top + (rect->Height() - th) / 2;
  else if (align & SheetAlignBottom)
    y = rect->bottom - 1 - th;
  // The division rounds down: left 10, width 200 and 45 percent put the bar's end at 100.
  const int barRight = rect->left + rect->Width() * pct / 100;
  const QRect bar(rect->left, rect->top + 1, barRight - rect->left, std::max(0, rect->Height() - 2));
  p->save();
  // The caption is drawn twice at the same place, clipped once to the bar and once to the rest, so
  // its colour changes exactly at the bar's end, even within a letter. The surrounding save and
  // restore keep the clip from affecting later cells.
  if (bar.width() > 0) {
    p->fillRect(bar, hiBack);
    p->setClipRect(bar);
    p->setPen(hiFore);
    p->drawText(x, y + fm.ascent(), caption);
  }
  if (pct < 100) {
    p->setClipRect(QRect(barRight, rect->top, rect->right - barRight, rect->Height()));
    p->setPen(fore);
    p->drawText(x, y + fm.ascent(), caption);
  }
  p->restore();
  return 0;
}

// ---- spin ----

int CSheetSpinType::AdjustEditRect(SheetRect* r) {
  if (r) r->right -= m_buttonWidth + 1;
  return 1;
}

int CSheetSpinType::Draw(SheetPaintContext* dc, SheetRect* rect, CSheetCell* cell, bool selected, bool current) {
  QPainter* p = dc->painter;
  const int left = std::max(rect->left, rect->right - m_buttonWidth);
  // For an odd height the lower half gets the extra pixel: 21 pixels split into 10 and 11.
  // OnLButton splits the cell the same way.
  const int mid = rect->top + rect->Height() / 2;
  const SheetRect up{left, rect->top, rect->right, mid}, down{left, mid, rect->right, rect->bottom};
  Button(dc, up, m_upPressed && current);
  Button(dc, down, m_downPressed && current);
  if (rect->Height() > 9) {
    p->setPen(Qt::black);
    SmallTriangle(p, (left + rect->right) / 2, (up.top + up.bottom) / 2, true);
    SmallTriangle(p, (left + rect->right) / 2, (down.top + down.bottom) / 2, false);
  }
  p->setPen(Face(dc));
  p->drawLine(left - 1, rect->top, left - 1, rect->bottom - 1);
  SheetRect rest = *rect;
  rest.right = left - 1;
  if (rest.Width() > 0) SheetDrawCellText(dc, rest, cell, selected, current, m_drawLabel);
  return 0;
}

int CSheetSpinType::OnLButton(int col, SheetRow row, bool down, SheetRect* r, SheetPoint* pt) {
  if (!down) {
    // m_part stays set from press to release even when the pointer has left the half and the
    // button is drawn up, so the release is still recognised.
    if (!m_part) return 0;
    m_upPressed = m_downPressed = false;
    m_part = 0;
    m_grid->RedrawCell(col, row);
    return -2;
  }
  if (!r || !pt || pt->x <= r->right - m_buttonWidth) return 0;
  m_col = col;
  m_row = row;
  const int mid = r->top + r->Height() / 2;
  int event;
  if (pt->y < mid) {
    m_upPressed = true;
    m_part = 1;
    // The pressed half is saved because OnMouseMove receives no cell rectangle.
    m_half = SheetRect{r->right - m_buttonWidth, r->top, r->right, mid};
    event = SheetEventSpinUp;
  } else {
    m_downPressed = true;
    m_part = 2;
    m_half = SheetRect{r->right - m_buttonWidth, mid, r->right, r->bottom};
    event = SheetEventSpinDown;
  }
  // The type changes no value itself; the owner does so in response to the event. The redraw comes
  // afterwards so that it can show the new value.
  m_grid->OnCellTypeEvent(SheetTypeSpin, col, row, event, nullptr);
  m_grid->RedrawCell(col, row);
  return -2;
}

int CSheetSpinType::OnDoubleClick(int col, SheetRow row, SheetRect* r, SheetPoint* pt) {
  // A double click counts as another press, so quick clicking sends one spin event per click.
  return OnLButton(col, row, true, r, pt);
}

int CSheetSpinType::OnMouseMove(SheetPoint* pt, bool held) {
  if (!held || !pt || !m_part) return 0;
  const bool inside = pt->x >= m_half.left && pt->x < m_half.right && pt->y >= m_half.top && pt->y < m_half.bottom;
  // Only the half where the press began can be drawn pressed; sliding onto the other half releases
  // the first without pressing the second.
  const bool up = inside && m_part == 1, down = inside && m_part == 2;
  if (up != m_upPressed || down != m_downPressed) {
    m_upPressed = up;
    m_downPressed = down;
    m_grid->RedrawCell(m_col, m_row);
  }
  return 0;
}

// ---- arrow ----

void CSheetArrowType::Shape(int style, int* count, int* direction) {
  // The order of the tests matters: 32 must be caught before the range up to 64. Styles up to 16,
  // including 0, give one arrow to the right, 32 one to the left, other values up to 64 two to the
  // right, 128 two to the left, and the rest none.
  if (style <= 16) {
    *count = 1;
    *direction = 1;
  } else if (style == 32) {
    *count = 1;
    *direction = -1;
  } else if (style <= 64) {
    *count = 2;
    *direction = 1;
  } else if (style == 128) {
    *count = 2;
    *direction = -1;
  } else {
    *count = 0;
    *direction = 0;
  }
}

int CSheetArrowType::Draw(SheetPaintContext* dc, SheetRect* rect, CSheetCell* cell, bool selected, bool current) {
  QPainter* p = dc->painter;
  if (cell->cellTypeEx < 0) cell->cellTypeEx = 0;
  QColor fore, back;
  SheetCellColors(dc, cell, selected || current, false, &fore, &back);
  if (!(selected || current)) SheetCellColors(dc, cell, false, false, &fore, &back);
  p->fillRect(SheetQRect(*rect), back);
  // The background is already filled at this point, so a column too narrow for an arrow still
  // shows its colour.
  if (rect->Width() < 4) return 0;
  int count = 0, dir = 0;
  Shape(cell->cellTypeEx, &count, &dir);
  p->save();
  // The arrow takes the cell's own text colour, with black passed as the fallback, and so does not
  // change with the selection.
  p->setPen(QPen(SheetQColor(cell->textColor, Qt::black), 1));
  p->setBrush(SheetQColor(cell->textColor, Qt::black));
  const int cx = (rect->left + rect->right) / 2, cy = (rect->top + rect->bottom) / 2;
  for (int i = 0; i < count; ++i) {
    // A pair sits 3 pixels either side of the centre. Each triangle is 2 pixels wide to both
    // sides, so they span cx - 5 to cx - 1 and cx + 1 to cx + 5 without touching.
    const int offset = count == 2 ? (i == 0 ? -3 : 3) : 0;
    const int x = cx + offset;
    QPolygon tri;
    if (dir > 0)
      tri << QPoint(x - 2, cy - 3) << QPoint(x + 2, cy) << QPoint(x - 2, cy + 3);
    else
      tri << QPoint(x + 2, cy - 3) << QPoint(x - 2, cy) << QPoint(x + 2, cy + 3);
    p->drawPolygon(tri);
  }
  p->restore();
  return 0;
}
