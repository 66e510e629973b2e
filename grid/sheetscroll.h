// The arithmetic of the grid's speed-ups and scroll bars, kept apart so that
// it can be checked without windows: the arrow-key speed-up, the drag-scroll
// step outside the cells, the vertical bar's scaling of long tables onto a
// 0..1000 range and the thumb-tip percentages.
#pragma once

#include "grid/sheettypes.h"

// Cells moved by the n-th key-down of a held arrow key. With threshold t >= 1
// the step is (n / t)^3 + 1 and *pauseFirst tells whether to pause keyPause
// milliseconds before a slow step; with t = 0 the step is 1.
int SheetKeyStep(int n, int threshold, int keyPause, bool* pauseFirst);

// One axis of drag scrolling: the pointer coordinate relative to the cells
// (pos < 0 before them, pos > extent past them), the unit (half the default
// column width, or the default row height), the speed-up mode and whether the
// axis is rows (mode 2 and 3 differ only there).
struct SheetDragStep {
  bool active = false;  // the pointer is outside the cells on this axis
  bool jump = false;    // go to `target`; otherwise one step in `direction` and pause
  int direction = 0;    // -1 back, +1 forward
  SheetRow target = 0;
};
SheetDragStep SheetDragScrollStep(int pos, int extent, int unit, int mode, bool rows, SheetRow current);

// The vertical bar's range over maxTopRow: while maxTopRow <= 1000 positions
// are top rows; above it the range is 0..1000 and positions scale both ways.
class SheetVScrollModel {
 public:
  // True when the range must be set again (maxTopRow or the mode changed).
  bool Update(SheetRow maxTopRow, int trackMode, int viewHeight, int defaultRowHeight);
  int RangeMin() const { return m_min; }
  int RangeMax() const { return m_max; }
  int Page() const { return m_page; }
  // The thumb position of a top row, and the top row of a thumb position.
  int PositionOf(SheetRow topRow, int trackMode) const;
  SheetRow RowOf(int position) const;
  // Percentage shown in the thumb tip; 0 when there is nothing to scroll.
  int Percent(int position) const;
  double Scale() const { return m_scale; }
  double BackScale() const { return m_backScale; }

 private:
  SheetRow m_lastMax = -2;
  int m_lastMode = -2;
  int m_min = 0, m_max = 0, m_page = 0;
  double m_scale = 1.0, m_backScale = 1.0;
};

// Percentage of the horizontal thumb; 0 when maxLeftCol is 0.
int SheetHScrollPercent(int position, int maxLeftCol);
// The page of the horizontal bar: default-width columns in the view.
int SheetHScrollPage(int viewWidth, int defaultColWidth);
