// CSheetGrid: construction of the children and cell types, attaching to a
// dialog placeholder, the handle tables, and the core's repaint hooks.
#include "grid/sheetgrid.h"

#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>
#include <QStyle>

#include "grid/sheetcelltypes.h"
#include "grid/sheetcellview.h"
#include "grid/sheetheadings.h"
#include "grid/sheetpaint.h"

namespace {

// Reads the application palette into the grid's colour set. A palette needs a QApplication, so
// without one a default-constructed SheetSysColors is answered.
SheetSysColors PaletteColors() {
  SheetSysColors c;
  if (!qApp) return c;
  const QPalette pal = QApplication::palette();
  c.window = SheetFromQColor(pal.color(QPalette::Base));
  c.windowText = SheetFromQColor(pal.color(QPalette::Text));
  c.highlight = SheetFromQColor(pal.color(QPalette::Highlight));
  c.highlightText = SheetFromQColor(pal.color(QPalette::HighlightedText));
  c.btnFace = SheetFromQColor(pal.color(QPalette::Button));
  c.btnShadow = SheetFromQColor(pal.color(QPalette::Dark));
  return c;
}

}  // namespace

// PaletteColors runs twice because base classes are built before members: the core needs the
// colours for its default cells while m_colors does not exist yet.
CSheetGrid::CSheetGrid(QWidget* parent) : QWidget(parent), CSheetGridCore(PaletteColors()), m_colors(PaletteColors()) {
  SheetGridState& s = State();
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  s.vScrollWidth = bar;
  s.hScrollHeight = bar;
  // This first font gets handle 1 and is also what Font falls back to for an unknown handle.
  s.font = AddFont(parent ? parent->font() : font());

  // The text type takes slot 0 of the core's type table, the one FindCellType answers for an id it
  // does not know. The types below are added behind it.
  SetBaseCellType(std::make_unique<CSheetTextType>());
  RegisterOwnedCellType(std::make_unique<CSheetCheckBoxType>());
  RegisterOwnedCellType(std::make_unique<CSheetDropListType>());
  RegisterOwnedCellType(std::make_unique<CSheetArrowType>());
  RegisterOwnedCellType(std::make_unique<CSheetFitTextType>());
  RegisterOwnedCellType(std::make_unique<CSheetProgressType>());
  RegisterOwnedCellType(std::make_unique<CSheetSpinType>());

  m_view = new CSheetCellView(this);
  m_top = new CSheetColHeading(this);
  m_side = new CSheetRowHeading(this);
  m_corner = new CSheetCornerButton(this);
  m_vbar = new CSheetVScrollBar(this);
  m_hbar = new CSheetHScrollBar(this);
  m_hint = new CSheetHintWnd(this);
  m_tabs = new CSheetTabBar(this);
  m_popup = new QMenu(this);
  connect(m_popup, &QMenu::triggered, this, [this](QAction* a) {
    const int id = a->data().toInt();
    // An action without data gives id 0 and is ignored like any other id below 1000. The cell and
    // part are those ShowPopupMenu stored.
    if (id >= 1000) OnPopupCommand(m_popupCol, m_popupRow, m_popupPart, id);
  });
  setFocusProxy(m_view);
  setFocusPolicy(Qt::StrongFocus);
  // Qt then skips erasing the background, so paintEvent has to fill the whole widget.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Must follow the creation of the children: ViewPlaceChildren tests m_view alone and then uses
  // the others unchecked.
  Relayout();
}

CSheetGrid::~CSheetGrid() {
  // The children call back into the grid (focus changes while they go): let
  // them go while the grid is whole.
  setFocusProxy(nullptr);
  // Left to QWidget, the children would be deleted after this class's members and the core base
  // are already gone. The pointers are copied first because m_view is cleared next.
  QWidget* children[] = {m_view, m_top, m_side, m_corner, m_vbar, m_hbar, m_hint, m_tabs};
  // The view hooks return at once when m_view is null, so a callback during the deletions cannot
  // reach a child that is already deleted.
  m_view = nullptr;
  for (QWidget* w : children) delete w;
  delete m_popup;
}

int CSheetGrid::AttachToDlgItem(QWidget* dialog, unsigned controlId) {
  if (!dialog) return 0;
  QWidget* placeholder = dialog->findChild<QWidget*>(QString::number(controlId));
  // After a successful attach the grid itself carries the control id as its name, so a second call
  // finds the grid and does nothing.
  if (!placeholder || placeholder == this) return 0;
  QWidget* holder = placeholder->parentWidget();
  setParent(holder);
  setObjectName(placeholder->objectName());
  setGeometry(placeholder->geometry());
  // replaceWidget hands the old layout item to the caller, who must delete it; null is harmless.
  if (holder && holder->layout()) delete holder->layout()->replaceWidget(placeholder, this);
  // The grid takes the placeholder's place in the dialog's tab order.
  placeholder->setFocusPolicy(Qt::TabFocus);
  QWidget::setTabOrder(placeholder, this);
  // The placeholder lives on until the event loop runs, so its name is cleared to let a lookup of
  // the control id find the grid.
  placeholder->setObjectName(QString());
  placeholder->hide();
  placeholder->deleteLater();
  setFont(dialog->font());
  State().font = AddFont(dialog->font());
  m_frame = 1;  // the border of an attached grid
  setFocusPolicy(Qt::StrongFocus);
  // setParent hides a widget, so the grid must be shown again.
  show();
  Relayout();
  OnGridAttached();
  return 0;
}

// Handles are positions counted from 1: the first font is 1, the second 2, and 0 names no entry.
// Pens and bitmaps work alike. Entries are not removed, so handles held by cells stay valid.
SheetHandle CSheetGrid::AddFont(const QFont& f) {
  m_fonts.push_back(f);
  return static_cast<SheetHandle>(m_fonts.size());
}

SheetHandle CSheetGrid::AddPen(const QColor& c) {
  m_pens.push_back(c);
  return static_cast<SheetHandle>(m_pens.size());
}

SheetHandle CSheetGrid::AddBitmap(const QImage& image) {
  m_bitmaps.push_back(image);
  return static_cast<SheetHandle>(m_bitmaps.size());
}

QFont CSheetGrid::Font(SheetHandle h) const {
  if (h == 0 || h > m_fonts.size()) return m_fonts.empty() ? font() : m_fonts.front();
  return m_fonts[h - 1];
}

QColor CSheetGrid::PenColor(SheetHandle h) const {
  if (h == 0 || h > m_pens.size()) return Qt::black;
  return m_pens[h - 1];
}

// The pointer goes into the vector, so a later AddBitmap may move the images and invalidate it.
QImage* CSheetGrid::Bitmap(SheetHandle h) {
  if (h == 0 || h > m_bitmaps.size()) return nullptr;
  return &m_bitmaps[h - 1];
}

QWidget* CSheetGrid::Child(int id) const {
  switch (id) {
    case IdCellView: return m_view;
    case IdColHeading: return m_top;
    case IdRowHeading: return m_side;
    case IdCorner: return m_corner;
    case IdVScroll: return m_vbar;
    case IdHScroll: return m_hbar;
    case IdHint: return m_hint;
    case IdTabs: return m_tabs;
    default: return findChild<QWidget*>(QString::number(id));
  }
}

void CSheetGrid::ShowPopupMenu(const QPoint& globalPos, int col, SheetRow row, int part) {
  m_popupCol = col;
  m_popupRow = row;
  m_popupPart = part;
  // popup returns before a command is chosen, so the cell and part must be stored beforehand for
  // the triggered handler.
  m_popup->popup(globalPos);
}

void CSheetGrid::SysColorChanged() {
  // FindCellType answers the base type for an id it cannot find, so the result needs no null test.
  for (int id : {0, 1, 2, 4, 5, 6, 8}) FindCellType(id)->OnSysColorChange();
}

void CSheetGrid::Relayout() {
  if (!m_view) return;
  // The frame takes its width on both sides: 200 pixels with a frame of 1 leave 198.
  UpdateLayout(std::max(0, width() - 2 * m_frame), std::max(0, height() - 2 * m_frame));
}

void CSheetGrid::ViewPlaceChildren(const SheetLayout& l) {
  if (!m_view) return;
  auto place = [this](QWidget* w, const SheetRect& r) {
    // The layout counts from inside the frame, so the frame width is added to reach widget
    // coordinates. A part with an empty rectangle is hidden.
    w->setGeometry(r.left + m_frame, r.top + m_frame, r.Width(), r.Height());
    w->setVisible(r.Width() > 0 && r.Height() > 0);
  };
  place(m_view, l.cellView);
  place(m_top, l.colHeadings);
  place(m_side, l.rowHeadings);
  place(m_vbar, l.vScroll);
  place(m_hbar, l.hScroll);
  place(m_tabs, l.tabs);
  place(m_corner, l.corner);
  // The layout can give the horizontal bar room while hScrollShown is 0; the bar then keeps its
  // place but takes no input.
  if (m_hbar->isVisible() && !State().hScrollShown) m_hbar->setEnabled(false);
  else m_hbar->setEnabled(true);
}

void CSheetGrid::ViewUpdateChildren() {
  if (!m_view) return;
  m_view->UpdateAfterMove();
  m_top->UpdateHeading();
  m_side->UpdateHeading();
  m_vbar->UpdateBar();
  m_hbar->UpdateBar();
}

void CSheetGrid::ViewRedrawAll() {
  // Repaints asked for while redrawOn is 0 are dropped, not remembered; SetRedraw(1) makes up for
  // them with a full redraw.
  if (!m_view || !State().redrawOn) return;
  m_view->update();
  m_top->update();
  m_side->update();
  m_corner->update();
  m_vbar->update();
  m_hbar->update();
}

void CSheetGrid::ViewQueueRange(int c1, SheetRow r1, int c2, SheetRow r2) {
  if (m_view) m_view->RepaintRange(c1, r1, c2, r2);
}

void CSheetGrid::ViewRepaintCell(int col, SheetRow row) {
  if (m_view) m_view->RepaintCell(col, row);
}

int CSheetGrid::ViewStartEdit(int typedChar) { return m_view ? m_view->StartEdit(typedChar) : 1; }

void CSheetGrid::ShowGridMessage(const std::string& text, const std::string& caption) {
  QMessageBox::information(this, QString::fromStdString(caption), QString::fromStdString(text), QMessageBox::Ok);
}

void CSheetGrid::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Relayout();
}

void CSheetGrid::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), SheetQColor(m_colors.btnFace));
  if (m_frame) {
    p.setPen(SheetQColor(m_colors.btnShadow));
    // drawRect's outline reaches one pixel beyond the given width and height, so both are reduced
    // by one to keep the right and bottom edges inside.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

void CSheetGrid::focusInEvent(QFocusEvent* e) {
  QWidget::focusInEvent(e);
  if (!m_view) return;
  m_view->setFocus(e->reason());
  AfterMove();
}

void CSheetGrid::changeEvent(QEvent* e) {
  if (e->type() == QEvent::PaletteChange) SysColorChanged();
  QWidget::changeEvent(e);
}
