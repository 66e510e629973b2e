// CMappingGrid: the grid of the design program's dialogs (the column
// lists and the mapping list of Define Column Mapping, the transformation
// table). It answers every notification the way the grid itself does, so
// a dialog's grid behaves as a plain grid, and is the one place where the
// program's grids would change that behaviour.
#pragma once
#include <string>

#include "grid/sheetgrid.h"

namespace riz {

// Gives the dialogs a grid class of their own that overrides the notifications of CSheetGrid and
// adds a reader for cell text. The grid code calls the overrides through virtual dispatch as the
// user moves, resizes, edits or clicks; a dialog normally calls only CellText and what it
// inherits. The class holds no data, so all state stays in the base grid. The override keyword
// ties each signature to the base: if one changes there, compilation stops instead of the method
// silently no longer being called.
class CMappingGrid : public CSheetGrid {
  Q_OBJECT
 public:
  // A non-null parent widget owns the grid in the usual Qt way and deletes it; with null the
  // creator keeps that duty.
  explicit CMappingGrid(QWidget* parent = nullptr) : CSheetGrid(parent) {}

  // The text of a cell; empty outside the grid.
  std::string CellText(int col, SheetRow row);

  void OnGridAttached() override;
  // The int results here and below are the base grid's own codes; an override that stops
  // forwarding must still return a value the grid understands.
  int OnCanMoveCurrent(int oldCol, SheetRow oldRow, int newCol, SheetRow newRow) override;
  int OnCanScroll(int oldLeftCol, SheetRow oldTopRow, int newLeftCol, SheetRow newTopRow) override;
  void OnRowsPastEnd(SheetRow rowCount, SheetRow rowsWanted, SheetRow rowsOffered) override;
  void OnRowBeforeStart(SheetRow rowCount, SheetRow row) override;
  int OnCanResizeCol(int col) override;
  // Sizes come by pointer, so an override can alter the value as well as read it.
  void OnColResizing(int col, int* width) override;
  void OnColResized(int col, int* width) override;
  int OnCanResizeRow(SheetRow row) override;
  void OnRowResizing(SheetRow row, int* height) override;
  void OnRowResized(SheetRow row, int* height) override;
  int OnCanResizeTopHeading() override;
  int OnCanResizeSideHeading() override;
  int OnTopHeadingResizing(int* height) override;
  int OnSideHeadingResizing(int* width) override;
  void OnCurrentColChanged(int oldCol, int newCol) override;
  void OnCurrentRowChanged(SheetRow oldRow, SheetRow newRow) override;
  void OnCurrentCellChanged(int oldCol, int newCol, SheetRow oldRow, SheetRow newRow) override;
  void OnLeftColChanged(int oldLeftCol, int newLeftCol) override;
  void OnTopRowChanged(SheetRow oldTopRow, SheetRow newTopRow) override;
  // Rows have the type SheetRow while columns are plain int; keep that distinction in new
  // overrides, or the signature may not match the base.
  void OnCellLButton(int col, SheetRow row, bool down, SheetRect* cell, SheetPoint* point, int typeResult) override;
  void OnCellRButton(int col, SheetRow row, bool down, SheetRect* cell, SheetPoint* point, int typeResult) override;
  void OnCellDoubleClick(int col, SheetRow row, SheetRect* cell, SheetPoint* point, int typeResult) override;
  void OnColHeadingLButton(int col, bool down) override;
  void OnColHeadingRButton(int col, bool down) override;
  void OnColHeadingDoubleClick(int col) override;
  void OnRowHeadingLButton(SheetRow row, bool down) override;
  void OnRowHeadingRButton(SheetRow row, bool down) override;
  void OnRowHeadingDoubleClick(SheetRow row) override;
  void OnCornerLButton(bool down) override;
  void OnCornerRButton(bool down) override;
  void OnCornerDoubleClick() override;
  int OnCellKeyDown(SheetKeyRecord* key, int typeResult) override;
  int OnCellChar(SheetKeyRecord* key, int typeResult) override;
  void OnGetCell(int col, SheetRow row, CSheetCell* cell) override;
  void OnSetCell(int col, SheetRow row, CSheetCell* cell) override;
  void OnCellTypeEvent(int typeId, int col, SheetRow row, int event, void* data) override;
  int OnEditStart(int col, SheetRow row, CSheetInPlaceEdit* editor) override;
  int OnEditChar(int col, SheetRow row, CSheetInPlaceEdit* editor, SheetKeyRecord* key) override;
  int OnEditEnd(int col, SheetRow row, CSheetInPlaceEdit* editor) override;
  // The proposed destination is passed in and out through newCol and newRow.
  int OnEditMove(int col, SheetRow row, int* newCol, SheetRow* newRow) override;
  void OnPopupCommand(int col, SheetRow row, int part, int commandId) override;
  int OnPopupMenu(int col, SheetRow row, int part) override;
  int OnVScrollTip(SheetRow row, int percent, CSheetHintWnd* hint) override;
  int OnHScrollTip(int col, int percent, CSheetHintWnd* hint) override;
  void OnPaintPart(SheetPaintContext* dc, int part) override;
  // Compares two cell records without their positions, so a comparison cannot depend on row or
  // column.
  int CompareCells(CSheetCell* a, CSheetCell* b) override;
  int OnEditCreate(int col, SheetRow row, SheetRect* area, CSheetCell* cell, unsigned* style, int reserved) override;
  void OnSheetTabSelected(int tabData) override;
};

}  // namespace riz
