// CSheetSelection: the list of selected cell ranges in the order they were
// made. Mode 0 selects nothing, 1 cell ranges, 2 whole rows (every column given
// is replaced by 1, so a range spans its rows).
#pragma once

#include <functional>
#include <vector>

#include "grid/sheettypes.h"

struct SheetRange {
  int anchorCol = 0;
  SheetRow anchorRow = 0;
  int endCol = 0;
  SheetRow endRow = 0;
  int firstCol = 0, lastCol = 0;
  SheetRow firstRow = 0, lastRow = 0;
  bool adds = true;
};

class CSheetSelection {
 public:
  void SetMode(int mode);
  int Mode() const { return m_mode; }
  void Clear();
  void StartRange(int col, SheetRow row);
  int ExtendTo(int col, SheetRow row);
  void ToggleAt(int col, SheetRow row);
  int IsSelected(int col, SheetRow row) const;
  int GetAnchor(int* col, SheetRow* row) const;
  bool HasRange() const { return !m_ranges.empty(); }
  // Bounds over every range; false when there is none.
  bool GetBounds(int* c1, SheetRow* r1, int* c2, SheetRow* r2) const;
  // Hands each range to the painter: whole rows from firstVisibleCol to
  // lastCol in row mode, else the range's bounds.
  void RedrawRanges(const std::function<void(int, SheetRow, int, SheetRow)>& repaint, int firstVisibleCol,
                    int lastCol) const;
  const std::vector<SheetRange>& Ranges() const { return m_ranges; }

 private:
  int ColFor(int col) const { return m_mode == 2 ? 1 : col; }
  std::vector<SheetRange> m_ranges;
  int m_anchorCol = 0;
  SheetRow m_anchorRow = 0;
  int m_mode = 0;
};
