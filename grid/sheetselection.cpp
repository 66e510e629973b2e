// Selection ranges: start, extend, toggle and the membership test.
#include "grid/sheetselection.h"

#include <algorithm>

// The ranges must go, because row mode stores column 1 in place of the real column and the other
// modes could not read that.
void CSheetSelection::SetMode(int mode) {
  Clear();
  m_mode = mode;
}

void CSheetSelection::Clear() { m_ranges.clear(); }

void CSheetSelection::StartRange(int col, SheetRow row) {
  if (m_mode == 0) return;
  col = ColFor(col);
  SheetRange r;
  r.anchorCol = r.endCol = r.firstCol = r.lastCol = col;
  r.anchorRow = r.endRow = r.firstRow = r.lastRow = row;
  r.adds = true;
  m_ranges.push_back(r);
  m_anchorCol = col;
  m_anchorRow = row;
}

// Only the newest range moves. Its bounds are rebuilt from the fixed anchor, so a drag may cross
// it: anchor (3, 5) extended to (1, 2) covers columns 1 to 3 and rows 2 to 5.
int CSheetSelection::ExtendTo(int col, SheetRow row) {
  if (m_mode == 0) return 0;
  if (m_ranges.empty()) return 1;
  col = ColFor(col);
  SheetRange& r = m_ranges.back();
  r.endCol = col;
  r.endRow = row;
  r.firstCol = std::min(r.anchorCol, col);
  r.lastCol = std::max(r.anchorCol, col);
  r.firstRow = std::min(r.anchorRow, row);
  r.lastRow = std::max(r.anchorRow, row);
  // Extending a range that was toggled off makes it select again.
  r.adds = true;
  return 0;
}

// Only a range of exactly this one cell is flipped in place. Any other case puts a new one-cell
// range on top, which overrides the ranges below it.
void CSheetSelection::ToggleAt(int col, SheetRow row) {
  if (m_mode == 0) return;
  col = ColFor(col);
  for (SheetRange& r : m_ranges)
    if (r.firstCol == col && r.lastCol == col && r.firstRow == row && r.lastRow == row) {
      r.adds = !r.adds;
      return;
    }
  // This must be asked before StartRange, whose new range would itself answer 1.
  const bool wasSelected = IsSelected(col, row) != 0;
  StartRange(col, row);
  m_ranges.back().adds = !wasSelected;
}

int CSheetSelection::IsSelected(int col, SheetRow row) const {
  if (m_mode == 0) return 0;
  col = ColFor(col);
  // The newest range that holds the cell decides, so the search runs backwards and stops at the
  // first match.
  for (auto it = m_ranges.rbegin(); it != m_ranges.rend(); ++it)
    if (col >= it->firstCol && col <= it->lastCol && row >= it->firstRow && row <= it->lastRow) return it->adds ? 1 : 0;
  return 0;
}

int CSheetSelection::GetAnchor(int* col, SheetRow* row) const {
  if (m_ranges.empty()) return 1;
  if (col) *col = m_anchorCol;
  if (row) *row = m_anchorRow;
  return 0;
}

bool CSheetSelection::GetBounds(int* c1, SheetRow* r1, int* c2, SheetRow* r2) const {
  if (m_ranges.empty()) return false;
  // Ranges that take cells out count towards the bounds too.
  int fc = m_ranges[0].firstCol, lc = m_ranges[0].lastCol;
  SheetRow fr = m_ranges[0].firstRow, lr = m_ranges[0].lastRow;
  for (const SheetRange& r : m_ranges) {
    fc = std::min(fc, r.firstCol);
    lc = std::max(lc, r.lastCol);
    fr = std::min(fr, r.firstRow);
    lr = std::max(lr, r.lastRow);
  }
  *c1 = fc;
  *r1 = fr;
  *c2 = lc;
  *r2 = lr;
  return true;
}

void CSheetSelection::RedrawRanges(const std::function<void(int, SheetRow, int, SheetRow)>& repaint, int firstVisibleCol,
                                   int lastCol) const {
  for (const SheetRange& r : m_ranges) {
    if (m_mode == 2)
      repaint(firstVisibleCol, r.firstRow, lastCol, r.lastRow);
    else
      repaint(r.firstCol, r.firstRow, r.lastCol, r.lastRow);
  }
}
