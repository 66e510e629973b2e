// CSheetGrid: the grid as a Qt widget. It derives from the core and carries its
// eight child widgets, each named by its control id: the cell view (1), the
// column headings (2), the row headings (3), the corner button (4), the
// vertical (5) and horizontal (6) scroll bars, the hint window (7) and the
// sheet tabs (8). The in-place editor (237) and the drop list (123) are made
// by the cell view and the drop-list type. It registers the seven cell types,
// keeps the fonts, pens and bitmaps whose handles cells carry, and turns the
// core's hooks into repaints.
//
// The one modal message of the grid ("Item not found") goes through the
// core's message hook; without a hook it is shown in a message box.
#pragma once

#include <QImage>
#include <QWidget>
#include <vector>

#include "grid/sheetgridcore.h"

class CSheetCellView;
class CSheetColHeading;
class CSheetRowHeading;
class CSheetCornerButton;
class CSheetVScrollBar;
class CSheetHScrollBar;
class CSheetHintWnd;
class CSheetTabBar;
class QMenu;

class CSheetGrid : public QWidget, public CSheetGridCore {
  Q_OBJECT
 public:
  enum ControlId {
    IdCellView = 1,
    IdColHeading = 2,
    IdRowHeading = 3,
    IdCorner = 4,
    IdVScroll = 5,
    IdHScroll = 6,
    IdHint = 7,
    IdTabs = 8,
    IdEditor = 237,
    IdDropList = 123,
    IdTabScroll = 100
  };

  explicit CSheetGrid(QWidget* parent = nullptr);
  ~CSheetGrid() override;

  // Takes over the dialog's placeholder widget whose object name is the
  // control id: the grid takes its place, geometry and name, the dialog's
  // font, a border and a tab stop. Answers 0, also when no such widget exists
  // (then nothing happens).
  int AttachToDlgItem(QWidget* dialog, unsigned controlId);

  // The objects behind the handles of cell records.
  SheetHandle AddFont(const QFont& font);
  SheetHandle AddPen(const QColor& color);
  SheetHandle AddBitmap(const QImage& image);
  QFont Font(SheetHandle handle) const;
  QColor PenColor(SheetHandle handle) const;
  QImage* Bitmap(SheetHandle handle);
  QFont GridFont() const { return Font(State().font); }

  // The child widgets.
  QWidget* Child(int controlId) const;
  CSheetCellView* CellView() const { return m_view; }
  CSheetTabBar* TabBar() const { return m_tabs; }
  CSheetHintWnd* Hint() const { return m_hint; }
  CSheetVScrollBar* VScrollBar() const { return m_vbar; }
  CSheetHScrollBar* HScrollBar() const { return m_hbar; }
  const SheetSysColors& Colors() const { return m_colors; }

  // A find/replace dialog of the owner reports here (the owner keeps the
  // dialog; the grid answers it).
  int FindReplace(const SheetFindRequest& request) { return OnFindReplace(&request); }

  // The grid's popup menu: created empty, filled by the owner; commands of id
  // 1000 and more reach OnPopupCommand with the cell and part it opened for.
  QMenu* PopupMenu() const { return m_popup; }
  void ShowPopupMenu(const QPoint& globalPos, int col, SheetRow row, int part);
  // Brings the current cell fully into view (after a click's button-up).
  void EnsureVisibleNow() {
    EnsureRowVisible();
    EnsureColVisible();
  }

  // WM_SYSCOLORCHANGE's counterpart: every registered cell type is told.
  void SysColorChanged();

 protected:
  void ViewUpdateChildren() override;
  void ViewRedrawAll() override;
  void ViewQueueRange(int c1, SheetRow r1, int c2, SheetRow r2) override;
  void ViewRepaintCell(int col, SheetRow row) override;
  void ViewPlaceChildren(const SheetLayout& layout) override;
  int ViewStartEdit(int typedChar) override;
  void ShowGridMessage(const std::string& text, const std::string& caption) override;

  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void changeEvent(QEvent* e) override;

 public:
  // Lays the children out again over the widget's client area.
  void Relayout();

 private:

  SheetSysColors m_colors;
  CSheetCellView* m_view = nullptr;
  CSheetColHeading* m_top = nullptr;
  CSheetRowHeading* m_side = nullptr;
  CSheetCornerButton* m_corner = nullptr;
  CSheetVScrollBar* m_vbar = nullptr;
  CSheetHScrollBar* m_hbar = nullptr;
  CSheetHintWnd* m_hint = nullptr;
  CSheetTabBar* m_tabs = nullptr;
  QMenu* m_popup = nullptr;
  int m_popupCol = -1;
  SheetRow m_popupRow = -1;
  int m_popupPart = 0;
  int m_frame = 0;  // border width once attached to a dialog
  std::vector<QFont> m_fonts;
  std::vector<QColor> m_pens;
  std::vector<QImage> m_bitmaps;
};
