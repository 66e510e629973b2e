// The cell view (control id 1) with its in-place editor (237) and the hint
// window (7). The view paints the data cells through their cell types, turns
// keys and mouse into moves and notifications, scrolls its image after a move
// and repaints only what changed; the editor edits the current cell under an
// input mask and stores its text when it closes.
#pragma once

#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include "grid/sheetcell.h"
#include "grid/sheetinputmask.h"
#include "grid/sheettypes.h"

class CSheetGrid;
class CSheetCellType;
struct SheetGridState;

class CSheetInPlaceEdit : public QLineEdit {
  Q_OBJECT
 public:
  CSheetInPlaceEdit(CSheetGrid* grid, QWidget* parent);
  // Installs the cell's mask (an empty text turns it off) and reformats.
  void SetMask(const std::string& mask);
  bool MaskOn() const { return m_mask.On(); }
  // Stores the text into the current cell: 1 stored or nothing pending, 0
  // refused by OnEditEnd (the cell keeps its value).
  int Commit();
  bool PendingCommit() const { return m_pendingCommit; }
  void SetPendingCommit(bool on) { m_pendingCommit = on; }
  // Closes the editor window without storing.
  void Close();
  // One typed character through the mask and OnEditChar; false when it was
  // swallowed.
  bool TypeChar(char32_t c, int flags = 0);

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;

 private:
  void Reformat();
  void EditMove(int dc, int dr);
  CSheetGrid* m_grid;
  SheetInputMask m_mask;
  bool m_reformatting = false;
  bool m_editorFocus = false;
  bool m_pendingCommit = false;
  bool m_closing = false;
};

class CSheetHintWnd : public QWidget {
  Q_OBJECT
 public:
  explicit CSheetHintWnd(QWidget* parent);
  void SetText(const QString& text) { m_text = text; }
  QString Text() const { return m_text; }
  // 4 centre on x, 2 right edge at x, else left edge; 0x20 centre on y, 0x10
  // bottom edge at y, else top edge.
  void SetAlign(int flags) { m_align = flags; }
  void ShowAt(int x, int y, int minWidth);
  void Hide() { hide(); }
  void ShowIfHidden() {
    if (isHidden()) show();
  }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QString m_text;
  int m_align = 1;
};

class CSheetCellView : public QWidget {
  Q_OBJECT
 public:
  explicit CSheetCellView(CSheetGrid* grid);
  // Repaints what a move or scroll changed: moves the image by the rows and
  // columns scrolled and repaints the strips that came in and the cells whose
  // look changed.
  void UpdateAfterMove();
  void RepaintRange(int c1, SheetRow r1, int c2, SheetRow r2);
  void RepaintCell(int col, SheetRow row) { RepaintRange(col, row, col, row); }
  int StartEdit(int typedChar);
  CSheetInPlaceEdit* Editor() const { return m_editor; }
  bool Editing() const;
  bool HasFocus() const { return m_hasFocus; }
  // Qt paints widgets through a back buffer already; the mode is kept for
  // owners that ask for it.
  int SetDoubleBuffer(int mode);
  // Paints every cell of the view (what a paint event of the whole view does).
  void PaintAll(QPainter* painter);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;

 private:
  void PaintRect(QPainter* painter, const QRect& area);
  void PaintCell(QPainter* painter, const SheetRect& rect, int col, SheetRow row, QRect* focus);
  QRect CellArea(int c1, SheetRow r1, int c2, SheetRow r2);
  void DragRound();
  CSheetCellType* CurrentType();

  CSheetGrid* m_grid;
  SheetGridState* m_state;
  CSheetInPlaceEdit* m_editor;
  CSheetCellType* m_captureType = nullptr;
  bool m_hasFocus = false;
  int m_popupCol = -1;
  SheetRow m_popupRow = -1;
  int m_doubleBuffer = 0;
  int m_keyRepeat = 0;
  QTimer m_dragTimer;
  QPoint m_dragPos;
  int m_lastPressResult = 0;
  bool m_pressUnreleased = false;
  SheetHandle m_paintFont = 0;  // the cell font the painter holds in this pass
  CSheetCell m_cell;
};

// Maps a Qt key to the grid's key code (0 when the grid has none for it).
int SheetKeyCode(int qtKey);
