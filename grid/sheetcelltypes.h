// The seven cell types of the grid: plain text (0, the base), check box (1),
// drop list (2) with its list window CSheetDropListBox (control id 123), fit
// text (4), progress bar (5), spin buttons (6) and arrow (8). Each draws with
// QPainter through the paint context and reacts to the input the cell view
// hands it; events reach the owner through OnCellTypeEvent (spin 16 and 17,
// drop list 100 before the list opens and 101 when a choice was made).
#pragma once

#include <QListWidget>
#include <string>
#include <vector>

#include "grid/sheetcelltype.h"

class CSheetGrid;

enum SheetTypeEvent { SheetEventSpinUp = 16, SheetEventSpinDown = 17, SheetEventListOpening = 100, SheetEventListChosen = 101 };

class CSheetTextType : public CSheetCellType {
 public:
  CSheetTextType() : CSheetCellType(SheetTypeText, true) {}
  int Draw(SheetPaintContext* dc, SheetRect* rect, CSheetCell* cell, bool selected, bool current) override;

 protected:
  CSheetGrid* Grid() const;
};

class CSheetCheckBoxType : public CSheetTextType {
 public:
  CSheetCheckBoxType();
  int Draw(SheetPaintContext* dc, SheetRect* rect, CSheetCell* cell, bool selected, bool current) override;
  int OnLButton(int col, SheetRow row, bool down, SheetRect* cell, SheetPoint* point) override;
  int OnDoubleClick(int col, SheetRow row, SheetRect* cell, SheetPoint* point) override;
  int OnKeyDown(SheetKeyRecord* key) override;

 private:
  void Toggle(int col, SheetRow row);
  static int BoxSide(const SheetRect& r) { return std::min(12, r.Height() - 6); }
};

class CSheetDropListType;

class CSheetDropListBox : public QListWidget {
  Q_OBJECT
 public:
  CSheetDropListBox(CSheetGrid* grid, QWidget* parent);
  bool IsOpen() const { return m_open; }
  bool ChoiceMade() const { return m_choiceMade; }
  void OpenAt(int col, SheetRow row);
  void Choose();
  void CloseList();

 protected:
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  CSheetGrid* m_grid;
  bool m_open = false;
  bool m_choiceMade = false;
  int m_col = -1;
  SheetRow m_row = -1;
};

class CSheetDropListType : public CSheetTextType {
 public:
  CSheetDropListType();
  ~CSheetDropListType() override;
  int AdjustEditRect(SheetRect* r) override;
  int Draw(SheetPaintContext* dc, SheetRect* rect, CSheetCell* cell, bool selected, bool current) override;
  int OnLButton(int col, SheetRow row, bool down, SheetRect* cell, SheetPoint* point) override;
  int OnDoubleClick(int col, SheetRow row, SheetRect* cell, SheetPoint* point) override;
  int OnKeyDown(SheetKeyRecord* key) override;
  int OnMouseMove(SheetPoint* point, bool held) override;
  int OnLeaveCell(int col, SheetRow row, CSheetCell* cell) override;
  // Opens the list of the current cell (nothing when it is open already).
  void OpenList();
  CSheetDropListBox* ListBox();
  static std::vector<std::string> Choices(const std::string& label);

 private:
  int m_buttonWidth = 16;
  bool m_pressed = false;
  SheetRect m_button;
  int m_openCol = -1;
  SheetRow m_openRow = -1;
  CSheetDropListBox* m_list = nullptr;
};

class CSheetFitTextType : public CSheetTextType {
 public:
  CSheetFitTextType() { m_typeId = SheetTypeFitText; }
  int Draw(SheetPaintContext* dc, SheetRect* rect, CSheetCell* cell, bool selected, bool current) override;
  // The pixel height of a font of the painter's face that makes text fill
  // width (and at most height); 0 for an empty text, which draws as the base.
  static int FitHeight(const QFont& base, const QString& text, int width, int height);
};

class CSheetProgressType : public CSheetTextType {
 public:
  CSheetProgressType() {
    m_typeId = SheetTypeProgress;
    m_canEdit = false;
  }
  int Draw(SheetPaintContext* dc, SheetRect* rect, CSheetCell* cell, bool selected, bool current) override;
  static int Percent(const CSheetCell& cell);
};

class CSheetSpinType : public CSheetTextType {
 public:
  CSheetSpinType() { m_typeId = SheetTypeSpin; }
  int AdjustEditRect(SheetRect* r) override;
  int Draw(SheetPaintContext* dc, SheetRect* rect, CSheetCell* cell, bool selected, bool current) override;
  int OnLButton(int col, SheetRow row, bool down, SheetRect* cell, SheetPoint* point) override;
  int OnDoubleClick(int col, SheetRow row, SheetRect* cell, SheetPoint* point) override;
  int OnMouseMove(SheetPoint* point, bool held) override;
  int PressedPart() const { return m_part; }

 private:
  int m_buttonWidth = 16;
  bool m_upPressed = false, m_downPressed = false;
  int m_part = 0;
  SheetRect m_half;
  int m_col = -1;
  SheetRow m_row = -1;
};

class CSheetArrowType : public CSheetTextType {
 public:
  CSheetArrowType() {
    m_typeId = SheetTypeArrow;
    m_canEdit = false;
  }
  int Draw(SheetPaintContext* dc, SheetRect* rect, CSheetCell* cell, bool selected, bool current) override;
  // The arrows a style draws: 1 or 2 triangles, direction +1 right, -1 left;
  // 0 triangles for no arrow.
  static void Shape(int style, int* count, int* direction);
};
