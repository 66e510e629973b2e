// Key speed-up, drag-scroll steps and the vertical bar's scaling.
#include "grid/sheetscroll.h"

#include <algorithm>

int SheetKeyStep(int n, int threshold, int keyPause, bool* pauseFirst) {
  if (pauseFirst) *pauseFirst = false;
  if (threshold < 1) return 1;
  // Whole division makes the speed rise in stages. With a threshold of 10, key-downs 1 to 9 move 1
  // cell, 10 to 19 move 2 and 20 to 29 move 9.
  const long long q = n / threshold;
  // The pause belongs to the slow stage only and skips the first key-down, so a single press moves
  // at once.
  if (pauseFirst) *pauseFirst = keyPause > 0 && q == 0 && n > 1;
  const long long step = q * q * q + 1;
  return static_cast<int>(std::min<long long>(step, 1 << 30));
}

namespace {

// A jump of d units (negative: up or left) by the mode's law: linear, cubic
// (rows in mode 3) or quadratic keeping d's sign.
void JumpBy(SheetDragStep& s, long long d, int mode, bool rows, SheetRow current) {
  // From row 50 with d = -3, mode 1 gives 47, the quadratic law 41 and the cubic law 23. The clamp
  // only keeps the result within 32 bits; the table's size is not known here.
  s.jump = true;
  long long t;
  if (mode == 1)
    t = current + d;
  else if (rows && mode == 3)
    t = current + d * d * d;
  else
    t = current + (d < 0 ? -d * d : d * d);
  s.target = static_cast<SheetRow>(std::clamp<long long>(t, INT32_MIN, INT32_MAX));
}

}  // namespace

SheetDragStep SheetDragScrollStep(int pos, int extent, int unit, int mode, bool rows, SheetRow current) {
  SheetDragStep s;
  // A default width or height below 2 would make the unit 0: never divide by it.
  unit = std::max(1, unit);
  long long d = 0;
  if (pos < 0) {
    s.active = true;
    s.direction = -1;
    // Division truncates towards zero, so a pointer less than one unit outside gives d = 0:
    // active, but a single step without a jump.
    d = pos / unit;
    if (d < 0 && mode > 0) JumpBy(s, d, mode, rows, current);
  } else if (pos > extent) {
    s.active = true;
    s.direction = 1;
    d = (pos - extent) / unit;
    if (d > 0 && mode > 0) JumpBy(s, d, mode, rows, current);
  }
  return s;
}

bool SheetVScrollModel::Update(SheetRow maxTopRow, int mode, int viewHeight, int defaultRowHeight) {
  if (maxTopRow == m_lastMax && mode == m_lastMode) return false;
  m_lastMax = maxTopRow;
  m_lastMode = mode;
  if (maxTopRow <= 1000) {
    m_scale = m_backScale = 1.0;
    if (mode == 2) {
      // Mode 2 has no real range: PositionOf answers 1, the middle of 0 to 2, which leaves room to
      // move either way.
      m_min = 0;
      m_max = 2;
      m_page = 0;
    } else {
      m_page = viewHeight / std::max(1, defaultRowHeight);
      m_min = 0;
      // Adding the page less 1 lets a thumb that stops at max - page + 1 reach maxTopRow: 50 rows
      // and a page of 10 give 59, and 59 - 10 + 1 = 50.
      m_max = maxTopRow + m_page - 1;
    }
  } else {
    m_scale = 1000.0 / maxTopRow;
    m_backScale = maxTopRow * 0.001;
    if (mode == 2) {
      m_min = 0;
      m_max = 2;
      m_page = 0;
      m_scale = m_backScale = 1.0;
    } else {
      m_min = 0;
      m_max = 1000;
      m_page = 1;
    }
  }
  return true;
}

int SheetVScrollModel::PositionOf(SheetRow topRow, int mode) const {
  if (mode == 2) return 1;
  // Truncation loses detail in long tables: with maxTopRow 5000, row 1234 becomes position 246,
  // which RowOf turns into 1230.
  return static_cast<int>(topRow * m_scale);
}

SheetRow SheetVScrollModel::RowOf(int position) const { return static_cast<SheetRow>(position * m_backScale); }

int SheetVScrollModel::Percent(int position) const {
  // The range is in thumb positions, like the argument, so it is about 1000 for a long table.
  const double range = m_lastMax * m_scale;
  if (range <= 0) return 0;
  return static_cast<int>(position / range * 100);
}

int SheetHScrollPercent(int position, int maxLeftCol) {
  if (maxLeftCol <= 0) return 0;
  return static_cast<int>(static_cast<double>(position) / maxLeftCol * 100);
}

int SheetHScrollPage(int viewWidth, int defaultColWidth) { return viewWidth / std::max(1, defaultColWidth); }
