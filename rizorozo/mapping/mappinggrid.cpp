// The dialogs' grid: every notification answers as the grid's own default.
#include "rizorozo/mapping/mappinggrid.h"

namespace riz {

using Core = CSheetGridCore;

// Hands every grid notification on to CSheetGridCore with its arguments unchanged, and adds one
// helper that reads a cell's text. The calls name the core class explicitly, which switches off
// virtual dispatch: an unqualified call would enter the same override again without end. It also
// means that an override in a class between the core and this one would be passed over. Methods
// with an int result return the core's answer as it is, so a changed behaviour needs an edit in
// just the one method concerned.
std::string CMappingGrid::CellText(int col, SheetRow row) {
  CSheetCell cell;
  // Any nonzero result counts as failure and gives an empty string, whatever the cell record holds
  // by then. A cell whose text is empty reads the same, so callers cannot tell the two cases
  // apart.
  if (GetCell(col, row, &cell) != 0) return {};
  return cell.text;
}

void CMappingGrid::OnGridAttached() { Core::OnGridAttached(); }
// Arguments come as whole cells, old column and row and then new column and row. A move from
// column 1, row 5 to column 2, row 7 arrives as (1, 5, 2, 7).
int CMappingGrid::OnCanMoveCurrent(int oc, SheetRow orow, int nc, SheetRow nrow) {
  return Core::OnCanMoveCurrent(oc, orow, nc, nrow);
}
int CMappingGrid::OnCanScroll(int ol, SheetRow ot, int nl, SheetRow nt) { return Core::OnCanScroll(ol, ot, nl, nt); }
void CMappingGrid::OnRowsPastEnd(SheetRow n, SheetRow wanted, SheetRow offered) {
  Core::OnRowsPastEnd(n, wanted, offered);
}
void CMappingGrid::OnRowBeforeStart(SheetRow n, SheetRow row) { Core::OnRowBeforeStart(n, row); }
int CMappingGrid::OnCanResizeCol(int col) { return Core::OnCanResizeCol(col); }
// The pointer itself is passed on, not a copy of the width, so a value written through it reaches
// the grid code that raised the notification.
void CMappingGrid::OnColResizing(int col, int* width) { Core::OnColResizing(col, width); }
void CMappingGrid::OnColResized(int col, int* width) { Core::OnColResized(col, width); }
int CMappingGrid::OnCanResizeRow(SheetRow row) { return Core::OnCanResizeRow(row); }
void CMappingGrid::OnRowResizing(SheetRow row, int* height) { Core::OnRowResizing(row, height); }
void CMappingGrid::OnRowResized(SheetRow row, int* height) { Core::OnRowResized(row, height); }
int CMappingGrid::OnCanResizeTopHeading() { return Core::OnCanResizeTopHeading(); }
int CMappingGrid::OnCanResizeSideHeading() { return Core::OnCanResizeSideHeading(); }
int CMappingGrid::OnTopHeadingResizing(int* height) { return Core::OnTopHeadingResizing(height); }
int CMappingGrid::OnSideHeadingResizing(int* width) { return Core::OnSideHeadingResizing(width); }
void CMappingGrid::OnCurrentColChanged(int o, int n) { Core::OnCurrentColChanged(o, n); }
void CMappingGrid::OnCurrentRowChanged(SheetRow o, SheetRow n) { Core::OnCurrentRowChanged(o, n); }
// Here both columns come first and then both rows, unlike in OnCanMoveCurrent: the move from
// column 1, row 5 to column 2, row 7 arrives as (1, 2, 5, 7). Column and row are both numbers, so
// a mix-up may well compile.
void CMappingGrid::OnCurrentCellChanged(int oc, int nc, SheetRow orow, SheetRow nrow) {
  Core::OnCurrentCellChanged(oc, nc, orow, nrow);
}
void CMappingGrid::OnLeftColChanged(int o, int n) { Core::OnLeftColChanged(o, n); }
void CMappingGrid::OnTopRowChanged(SheetRow o, SheetRow n) { Core::OnTopRowChanged(o, n); }
void CMappingGrid::OnCellLButton(int col, SheetRow row, bool down, SheetRect* cell, SheetPoint* point, int r) {
  Core::OnCellLButton(col, row, down, cell, point, r);
}
void CMappingGrid::OnCellRButton(int col, SheetRow row, bool down, SheetRect* cell, SheetPoint* point, int r) {
  Core::OnCellRButton(col, row, down, cell, point, r);
}
void CMappingGrid::OnCellDoubleClick(int col, SheetRow row, SheetRect* cell, SheetPoint* point, int r) {
  Core::OnCellDoubleClick(col, row, cell, point, r);
}
void CMappingGrid::OnColHeadingLButton(int col, bool down) { Core::OnColHeadingLButton(col, down); }
void CMappingGrid::OnColHeadingRButton(int col, bool down) { Core::OnColHeadingRButton(col, down); }
void CMappingGrid::OnColHeadingDoubleClick(int col) { Core::OnColHeadingDoubleClick(col); }
void CMappingGrid::OnRowHeadingLButton(SheetRow row, bool down) { Core::OnRowHeadingLButton(row, down); }
void CMappingGrid::OnRowHeadingRButton(SheetRow row, bool down) { Core::OnRowHeadingRButton(row, down); }
void CMappingGrid::OnRowHeadingDoubleClick(SheetRow row) { Core::OnRowHeadingDoubleClick(row); }
void CMappingGrid::OnCornerLButton(bool down) { Core::OnCornerLButton(down); }
void CMappingGrid::OnCornerRButton(bool down) { Core::OnCornerRButton(down); }
void CMappingGrid::OnCornerDoubleClick() { Core::OnCornerDoubleClick(); }
int CMappingGrid::OnCellKeyDown(SheetKeyRecord* key, int r) { return Core::OnCellKeyDown(key, r); }
int CMappingGrid::OnCellChar(SheetKeyRecord* key, int r) { return Core::OnCellChar(key, r); }
void CMappingGrid::OnGetCell(int col, SheetRow row, CSheetCell* cell) { Core::OnGetCell(col, row, cell); }
void CMappingGrid::OnSetCell(int col, SheetRow row, CSheetCell* cell) { Core::OnSetCell(col, row, cell); }
void CMappingGrid::OnCellTypeEvent(int typeId, int col, SheetRow row, int event, void* data) {
  Core::OnCellTypeEvent(typeId, col, row, event, data);
}
int CMappingGrid::OnEditStart(int col, SheetRow row, CSheetInPlaceEdit* editor) {
  return Core::OnEditStart(col, row, editor);
}
int CMappingGrid::OnEditChar(int col, SheetRow row, CSheetInPlaceEdit* editor, SheetKeyRecord* key) {
  return Core::OnEditChar(col, row, editor, key);
}
int CMappingGrid::OnEditEnd(int col, SheetRow row, CSheetInPlaceEdit* editor) {
  return Core::OnEditEnd(col, row, editor);
}
// Both targets are pointers, so a different destination can be set through them on the way to the
// core.
int CMappingGrid::OnEditMove(int col, SheetRow row, int* newCol, SheetRow* newRow) {
  return Core::OnEditMove(col, row, newCol, newRow);
}
void CMappingGrid::OnPopupCommand(int col, SheetRow row, int part, int id) { Core::OnPopupCommand(col, row, part, id); }
int CMappingGrid::OnPopupMenu(int col, SheetRow row, int part) { return Core::OnPopupMenu(col, row, part); }
int CMappingGrid::OnVScrollTip(SheetRow row, int percent, CSheetHintWnd* hint) {
  return Core::OnVScrollTip(row, percent, hint);
}
int CMappingGrid::OnHScrollTip(int col, int percent, CSheetHintWnd* hint) {
  return Core::OnHScrollTip(col, percent, hint);
}
void CMappingGrid::OnPaintPart(SheetPaintContext* dc, int part) { Core::OnPaintPart(dc, part); }
// The core function has a different name here, so the pattern of the other methods does not hold;
// the argument order must stay a, b, since swapping them would turn the sort order round.
int CMappingGrid::CompareCells(CSheetCell* a, CSheetCell* b) { return Core::DefaultCompareCells(a, b); }
int CMappingGrid::OnEditCreate(int col, SheetRow row, SheetRect* area, CSheetCell* cell, unsigned* style,
                               int reserved) {
  return Core::OnEditCreate(col, row, area, cell, style, reserved);
}
void CMappingGrid::OnSheetTabSelected(int tabData) { Core::OnSheetTabSelected(tabData); }

}  // namespace riz
