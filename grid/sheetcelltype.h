// CSheetCellType: how a cell is drawn and how it reacts to the mouse and the
// keyboard. The base type (identifier 0) draws plain text and may be edited;
// the grid's own six types derive from it in the widget layer, where drawing
// happens. Input results: -1 not handled, -2 handled (from a left button-down
// it also captures the mouse for the type), 0 nothing to do.
#pragma once

#include "grid/sheetcell.h"
#include "grid/sheettypes.h"

struct SheetGridState;
class CSheetGridCore;
// The painter of the widget layer; the core only passes it through.
struct SheetPaintContext;

enum SheetCellTypeId {
  SheetTypeText = 0,
  SheetTypeCheckBox = 1,
  SheetTypeDropList = 2,
  SheetTypeFitText = 4,
  SheetTypeProgress = 5,
  SheetTypeSpin = 6,
  SheetTypeArrow = 8
};

class CSheetCellType {
 public:
  explicit CSheetCellType(int typeId = SheetTypeText, bool canEdit = true) : m_typeId(typeId), m_canEdit(canEdit) {}
  virtual ~CSheetCellType() = default;

  virtual int GetTypeId() { return m_typeId; }
  virtual int AdjustEditRect(SheetRect* editRect) { return 1; }
  virtual int OnSysColorChange() { return 1; }
  virtual int OnLButton(int col, SheetRow row, bool down, SheetRect* cell, SheetPoint* point) { return -1; }
  virtual int OnRButton(int col, SheetRow row, bool down, SheetRect* cell, SheetPoint* point) { return -1; }
  virtual int OnDoubleClick(int col, SheetRow row, SheetRect* cell, SheetPoint* point) { return -1; }
  virtual int OnKeyDown(SheetKeyRecord* key) { return -1; }
  virtual int OnChar(SheetKeyRecord* key) { return -1; }
  virtual int OnMouseMove(SheetPoint* point, bool buttonHeld) { return -1; }
  virtual int Draw(SheetPaintContext* dc, SheetRect* rect, CSheetCell* cell, bool selected, bool current) { return 0; }
  virtual int OnEnterCell(int col, SheetRow row, CSheetCell* cell) {
    m_current = true;
    m_curCol = col;
    m_curRow = row;
    return 0;
  }
  virtual int OnLeaveCell(int col, SheetRow row, CSheetCell* cell) {
    m_current = false;
    return 0;
  }

  // Registration hands the type the grid's state block and the grid.
  void Attach(SheetGridState* state, CSheetGridCore* grid) {
    m_state = state;
    m_grid = grid;
  }
  bool CanEdit() const { return m_canEdit; }
  bool DrawsLabel() const { return m_drawLabel; }
  bool IsCurrent() const { return m_current; }

 protected:
  int m_typeId;
  bool m_canEdit;
  bool m_drawLabel = false;
  bool m_current = false;
  int m_curCol = 0;
  SheetRow m_curRow = 0;
  SheetGridState* m_state = nullptr;
  CSheetGridCore* m_grid = nullptr;
};
