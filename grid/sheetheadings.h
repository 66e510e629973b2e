// The column headings (control id 2), the row headings (3), the corner button
// (4), the two scroll bars (5, 6) and the sheet tabs (8) of the grid. The
// headings paint heading cells through their cell types, report clicks and let
// column widths, row heights and the heading sizes be dragged; the scroll
// bars mirror and drive the grid's scroll position; the tab strip shows named
// tabs and a splitter that sizes it against the horizontal bar.
#pragma once

#include <QScrollBar>
#include <QString>
#include <QWidget>
#include <vector>

#include "grid/sheetcell.h"
#include "grid/sheetscroll.h"
#include "grid/sheettypes.h"

class CSheetGrid;
struct SheetGridState;

// What the two heading strips share: painting one heading cell and the
// popup-menu hand-over.
class CSheetHeadingBase : public QWidget {
  Q_OBJECT
 public:
  CSheetHeadingBase(CSheetGrid* grid, int controlId);
  bool Armed() const { return m_armed; }
  bool Resizing() const { return m_resizing; }

 protected:
  void PaintHeadingCell(QPainter* p, const SheetRect& r, int col, SheetRow row);
  CSheetGrid* m_grid;
  SheetGridState* m_state;
  CSheetCell m_cell;
  bool m_resizing = false;
  bool m_armed = false;
};

class CSheetColHeading : public CSheetHeadingBase {
  Q_OBJECT
 public:
  explicit CSheetColHeading(CSheetGrid* grid);
  void UpdateHeading();
  // The column under a heading x, -1 past the last column.
  int ColumnAt(int x) const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  int m_col = 0, m_startWidth = 0, m_startX = 0;
};

class CSheetRowHeading : public CSheetHeadingBase {
  Q_OBJECT
 public:
  explicit CSheetRowHeading(CSheetGrid* grid);
  void UpdateHeading();
  SheetRow RowAt(int y) const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  SheetRow m_row = 0;
  int m_startHeight = 0, m_startY = 0;
};

class CSheetCornerButton : public CSheetHeadingBase {
  Q_OBJECT
 public:
  explicit CSheetCornerButton(CSheetGrid* grid);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  bool m_resizeHeight = false, m_resizeWidth = false;
};

class CSheetVScrollBar : public QScrollBar {
  Q_OBJECT
 public:
  explicit CSheetVScrollBar(CSheetGrid* grid);
  void UpdateBar();
  const SheetVScrollModel& Model() const { return m_model; }

 private:
  void OnAction(int action);
  void OnReleased();
  CSheetGrid* m_grid;
  SheetGridState* m_state;
  SheetVScrollModel m_model;
  bool m_setting = false;
};

class CSheetHScrollBar : public QScrollBar {
  Q_OBJECT
 public:
  explicit CSheetHScrollBar(CSheetGrid* grid);
  void UpdateBar();

 private:
  void OnAction(int action);
  void OnReleased();
  CSheetGrid* m_grid;
  SheetGridState* m_state;
  int m_lastMax = -1;
  bool m_setting = false;
};

class CSheetTabBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxTabs = 32;
  explicit CSheetTabBar(CSheetGrid* grid);
  // Adds a tab (at most 32) with the value handed to OnSheetTabSelected; the
  // width 0 measures the name. Answers the tab's index, -1 when full.
  int AddTab(const QString& name, int data, int width = 0);
  int TabCount() const { return static_cast<int>(m_names.size()); }
  int SelectedTab() const { return m_selected; }
  int ScrollOffset() const { return m_scrollOffset; }
  void SetTabBarWidth(int width);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void UpdateRange();
  CSheetGrid* m_grid;
  SheetGridState* m_state;
  std::vector<QString> m_names;
  std::vector<int> m_data;
  std::vector<int> m_widths;
  int m_scrollOffset = 0, m_maxOffset = 0, m_selected = 0, m_arrowsWidth;
  QScrollBar* m_arrows;
  QFont m_font;
  bool m_overSplitter = false, m_draggingSplitter = false;
};
