// Moves of the current cell, scrolling by kind, the after-move sequence of
// notifications, keeping the current cell in view, rows past the end, the
// scroll limits and the layout of the children.
#include <algorithm>

#include "grid/sheetgridcore.h"
#include "grid/sheetscroll.h"

// ---- rows that are not there ----

int CSheetGridCore::CheckRow(SheetRow r) {
  // Answers 0 when the caller may go to the row and 1 when not. The current row also gives 1, so
  // callers must treat "already there" separately from "does not exist".
  SheetGridState& s = m_state;
  if (r == s.curRow) return 1;
  if (r >= s.rowCount) {
    SheetRow offered = 0;
    // The source and then the owner are told how many rows are missing: with 100 rows and r = 102,
    // wanted is 3. Either may raise the row count during its call, which is why the last line
    // tests r against rowCount again.
    const SheetRow wanted = r - s.rowCount + 1;
    if (CSheetDataSource* src = CurrentSource()) src->RowsPastEnd(s.rowCount, wanted, &offered);
    OnRowsPastEnd(s.rowCount, wanted, offered);
    return r >= s.rowCount ? 1 : 0;
  }
  if (r < 0) {
    OnRowBeforeStart(s.rowCount, r);
    return 1;
  }
  return 0;
}

// The same contract as CheckRow, but the limit is maxTopRow, so a scroll can ask for more rows
// while the last existing one is already in view. The present top row answers 1.
int CSheetGridCore::CheckTopRow(SheetRow r) {
  SheetGridState& s = m_state;
  if (r == s.topRow) return 1;
  if (r > s.maxTopRow) {
    SheetRow offered = 0;
    if (CSheetDataSource* src = CurrentSource()) src->RowsPastEnd(s.rowCount, r - s.rowCount + 1, &offered);
    OnRowsPastEnd(s.rowCount, r - s.maxTopRow, offered);
    return r > s.maxTopRow ? 1 : 0;
  }
  if (r < 0) {
    OnRowBeforeStart(s.rowCount, r);
    return 1;
  }
  return 0;
}

// ---- moving the current cell ----

int CSheetGridCore::GotoRow(SheetRow r) {
  SheetGridState& s = m_state;
  // A failed check is not final here: the row is clamped, so -1 becomes 0 and a row past the end
  // becomes the last one. If that is where the cell already stands, the call ends with 0 and no
  // notification.
  if (CheckRow(r) != 0) {
    if (s.rowCount <= 0) return 1;
    r = std::clamp<SheetRow>(r, 0, s.rowCount - 1);
  }
  if (r == s.curRow) return 0;
  int c = s.curCol;
  if (FollowJoin(&c, &r) == 0 && r == s.curRow) {
    // The target lies in the current joined block: go past its end.
    int oc = c, lastCol = c;
    SheetRow orow = r, lastRow = r;
    GetJoinExtent(&oc, &orow, &lastCol, &lastRow);
    // With a block over rows 3 to 5 and the current cell at row 3, a step to row 4 is led back to
    // row 3. Without this jump the cell could never leave downwards; it goes to row 6 instead,
    // which needs its own check and may lie in another block.
    r = lastRow + 1;
    if (CheckRow(r) != 0) return 1;
    c = s.curCol;
    FollowJoin(&c, &r);
  }
  // The veto is asked before the state changes, so a refusal leaves nothing to undo. AfterMove
  // finds the change by comparing the current with the previous values, so both coordinates must
  // be stored first.
  if (!OnCanMoveCurrent(s.curCol, s.curRow, c, r)) return 2;
  s.curCol = c;
  s.curRow = r;
  AfterMove();
  return 0;
}

// Clamps instead of failing, so a step left from column 0 returns 0 without a move. Columns cannot
// be supplied on demand as rows can, hence no counterpart to CheckRow.
int CSheetGridCore::GotoCol(int col) {
  SheetGridState& s = m_state;
  if (s.colCount <= 0) return 1;
  col = std::clamp(col, 0, s.colCount - 1);
  if (col == s.curCol) return 0;
  int c = col;
  SheetRow r = s.curRow;
  // The test c < col limits the jump to moves to the right into the current block. The row is then
  // taken from the current cell again, because FollowJoin may have changed it.
  if (FollowJoin(&c, &r) == 0 && c == s.curCol && c < col) {
    int oc = c, lastCol = c;
    SheetRow orow = r, lastRow = r;
    GetJoinExtent(&oc, &orow, &lastCol, &lastRow);
    c = lastCol + 1;
    if (c < 0 || c >= s.colCount) return 1;
    r = s.curRow;
    FollowJoin(&c, &r);
  }
  if (!OnCanMoveCurrent(s.curCol, s.curRow, c, r)) return 2;
  s.curCol = c;
  s.curRow = r;
  AfterMove();
  return 0;
}

int CSheetGridCore::GotoCell(int c, SheetRow r) {
  SheetGridState& s = m_state;
  if (c < 0 || c >= s.colCount) return 1;
  // Unlike GotoRow and GotoCol, nothing is clamped: a bad target gives 1. The current row must
  // bypass CheckRow, whose answer of 1 for it would block every move within the same row.
  if (r != s.curRow && CheckRow(r) != 0) return 1;
  if (c == s.curCol && r == s.curRow) return 0;
  FollowJoin(&c, &r);
  if (!OnCanMoveCurrent(s.curCol, s.curRow, c, r)) return 2;
  s.curCol = c;
  s.curRow = r;
  AfterMove();
  return 0;
}

// ---- scrolling ----

int CSheetGridCore::SetTopRow(SheetRow row) {
  SheetGridState& s = m_state;
  // This test has to come before CheckTopRow, which would report the present top row as a failure.
  if (row == s.topRow) return 0;
  if (CheckTopRow(row) != 0) return 1;
  if (!OnCanScroll(s.leftCol, s.topRow, s.leftCol, row)) return 2;
  s.topRow = row;
  AfterMove();
  return 0;
}

int CSheetGridCore::SetLeftCol(int col) {
  SheetGridState& s = m_state;
  if (col < 0 || col > s.maxLeftCol) return 1;
  if (col == s.leftCol) return 0;
  if (!OnCanScroll(s.leftCol, s.topRow, col, s.topRow)) return 2;
  s.leftCol = col;
  AfterMove();
  return 0;
}

int CSheetGridCore::ScrollRows(int kind) {
  SheetGridState& s = m_state;
  SheetRow n = s.topRow;
  switch (kind) {
    case SheetMoveBack: n = s.topRow - 1; break;
    case SheetMoveForward: n = s.topRow + 1; break;
    case SheetMovePageBack: {
      if (s.rowCount <= 0) return 1;
      // Walks up from the top row until a view's worth of heights is used. With a view of 100,
      // rows of 20 and top row 10, rows 10 to 6 use it up and n ends at 5, so rows 5 to 9 show
      // next.
      int rem = s.viewHeight;
      while (n > 0) {
        rem -= RowHeight(n);
        if (rem < 0) break;
        --n;
      }
      // A top row taller than the view stops the walk at once; this still moves by one row, so
      // paging cannot get stuck.
      if (n == s.topRow && n > 0) --n;
      break;
    }
    case SheetMovePageForward: {
      if (s.rowCount <= 0) return 1;
      int rem = s.viewHeight;
      while (n < s.maxTopRow) {
        rem -= RowHeight(n);
        if (rem < 0) break;
        ++n;
      }
      // Guarantees progress past a row taller than the view, but not beyond maxTopRow.
      if (n == s.topRow && n < s.maxTopRow) ++n;
      break;
    }
    case SheetMoveFirst: n = 0; break;
    case SheetMoveLast: n = s.maxTopRow; break;
    // An unknown kind does not scroll, but still lets AfterMove report and store differences that
    // are pending.
    default: AfterMove(); return 0;
  }
  if (CheckTopRow(n) != 0) return 1;
  if (!OnCanScroll(s.leftCol, s.topRow, s.leftCol, n)) return 2;
  s.topRow = n;
  AfterMove();
  return 0;
}

// Each case tests its limit first and returns 1 when there is nothing to scroll, since no check
// such as CheckTopRow follows. Both page kinds move by at least one column, even if that column is
// wider than the view.
int CSheetGridCore::ScrollCols(int kind) {
  SheetGridState& s = m_state;
  int n = s.leftCol;
  switch (kind) {
    case SheetMoveBack:
      if (s.leftCol <= 0) return 1;
      n = s.leftCol - 1;
      break;
    case SheetMoveForward:
      if (s.leftCol >= s.maxLeftCol) return 1;
      n = s.leftCol + 1;
      break;
    case SheetMovePageBack: {
      if (s.leftCol <= 0) return 1;
      int rem = s.viewWidth;
      while (n > 0 && rem - ColWidth(n - 1) >= 0) {
        rem -= ColWidth(n - 1);
        --n;
      }
      if (n == s.leftCol) --n;
      break;
    }
    case SheetMovePageForward: {
      if (s.leftCol >= s.maxLeftCol) return 1;
      int rem = s.viewWidth;
      while (n < s.maxLeftCol && rem - ColWidth(n) >= 0) {
        rem -= ColWidth(n);
        ++n;
      }
      if (n == s.leftCol) ++n;
      break;
    }
    case SheetMoveFirst:
      if (s.leftCol <= 0) return 1;
      n = 0;
      break;
    case SheetMoveLast:
      if (s.leftCol >= s.maxLeftCol) return 1;
      n = s.maxLeftCol;
      break;
    default: AfterMove(); return 0;
  }
  if (!OnCanScroll(s.leftCol, s.topRow, n, s.topRow)) return 2;
  s.leftCol = n;
  AfterMove();
  return 0;
}

// Turns a kind into a target row and leaves range checks, joined blocks and the veto to GotoRow. A
// step back from row 0 passes -1, which notifies the owner and is then clamped.
int CSheetGridCore::MoveRow(int kind) {
  SheetGridState& s = m_state;
  switch (kind) {
    case SheetMoveBack: return GotoRow(s.curRow - 1);
    case SheetMoveForward: return GotoRow(s.curRow + 1);
    case SheetMovePageBack: {
      SheetRow n = s.curRow;
      if (n >= 1) {
        int rem = s.viewHeight;
        while (n > 0) {
          rem -= RowHeight(n);
          if (rem < 0) break;
          --n;
        }
      }
      return GotoRow(n);
    }
    case SheetMovePageForward: {
      SheetRow n = s.curRow;
      int rem = s.viewHeight;
      // Rows of height 0 take no room: bound the walk by the rows there are
      // and the pixels of the view.
      const long long bound = static_cast<long long>(s.rowCount) + s.viewHeight + 1;
      // The walk may pass the last row on purpose, so that GotoRow asks for more rows. From row 98
      // of 100, with a view of 100 and heights of 20, n becomes 103 and four rows are requested;
      // if none come, the move ends on row 99.
      while (rem > 0 && n < bound) {
        rem -= RowHeight(n);
        if (rem < 0) break;
        ++n;
      }
      return GotoRow(n);
    }
    case SheetMoveFirst: return GotoRow(0);
    case SheetMoveLast: return GotoRow(s.rowCount - 1);
    default: return 3;
  }
}

// Works like MoveRow, but the page kinds stop at the first and last column and return 1 when
// already there.
int CSheetGridCore::MoveCol(int kind) {
  SheetGridState& s = m_state;
  switch (kind) {
    case SheetMoveBack: return GotoCol(s.curCol - 1);
    case SheetMoveForward: return GotoCol(s.curCol + 1);
    case SheetMovePageBack: {
      if (s.curCol <= 0) return 1;
      int n = s.curCol, rem = s.viewWidth;
      while (n > 0) {
        rem -= ColWidth(n);
        if (rem < 0) break;
        --n;
      }
      return GotoCol(n);
    }
    case SheetMovePageForward: {
      if (s.curCol >= s.colCount - 1) return 1;
      int n = s.curCol, rem = s.viewWidth;
      while (n < s.colCount - 1) {
        rem -= ColWidth(n);
        if (rem < 0) break;
        ++n;
      }
      return GotoCol(n);
    }
    case SheetMoveFirst: return GotoCol(0);
    case SheetMoveLast: return GotoCol(s.colCount - 1);
    default: return 3;
  }
}

// ---- after a move ----

namespace {

// The first index from which the cells up to last fit into extent pixels,
// walking back from last (0 when all of them fit).
template <typename SizeOf>
SheetRow FirstOfWhatFits(SheetRow last, int extent, SizeOf sizeOf) {
  // With extent 100, sizes of 20 and last = 10, cells 10 to 6 fit and the result is 6. If even the
  // last cell is too large the result is last + 1, so callers must cap it.
  int rem = extent;
  for (SheetRow k = last; k >= 0; --k) {
    rem -= sizeOf(k);
    if (rem < 0) return k + 1;
  }
  return 0;
}

}  // namespace

// Changes topRow only as far as needed and leaves it alone when the row is already in view. It
// notifies nobody itself; AfterMove compares topRow afterwards.
void CSheetGridCore::EnsureRowVisible() {
  SheetGridState& s = m_state;
  if (s.rowCount <= 0) return;
  if (s.topRow > s.curRow) {
    if (s.curRow != s.prevCurRow) s.topRow = std::max<SheetRow>(s.curRow, 0);
  } else if (s.topRow < s.curRow) {
    // A look-ahead of 1 keeps just the current row in view, 3 also the two rows after it.
    const SheetRow start = s.curRow + m_lookAhead - 1;
    SheetRow n = 0;
    if (s.uniformRows && s.defaultRowHeight > 0) {
      // One height for all rows: the rows that fit are known without a walk.
      n = std::max<SheetRow>(0, start - s.viewHeight / s.defaultRowHeight + 1);
    } else {
      n = FirstOfWhatFits(start, s.viewHeight, [&](SheetRow k) { return RowHeight(k); });
    }
    // The look-ahead rows, or a row taller than the view, could push the start past the current
    // row; the cap keeps that row at the top at worst.
    n = std::min(n, s.curRow);
    if (n > s.topRow) s.topRow = n;
  }
}

void CSheetGridCore::EnsureColVisible() {
  SheetGridState& s = m_state;
  if (s.colCount <= 0) return;
  if (s.leftCol > s.curCol) {
    if (s.curCol != s.prevCurCol) s.leftCol = s.curCol;
  } else if (s.leftCol < s.curCol) {
    const int start = s.curCol + m_lookAhead - 1;
    int n = static_cast<int>(FirstOfWhatFits(start, s.viewWidth, [&](SheetRow k) { return ColWidth(static_cast<int>(k)); }));
    n = std::min(n, s.curCol);
    if (n > s.leftCol) s.leftCol = n;
  }
}

// Runs only with multiSelect on. The move source decides: keys and mouse buttons extend with
// Shift, a mouse button toggles with Ctrl, a drag extends, and a right click inside the selection
// keeps it. Other moves leave just the current cell selected.
void CSheetGridCore::UpdateSelectionAfterMove() {
  SheetGridState& s = m_state;
  const bool shift = m_moveModifiers & SheetModShift, ctrl = m_moveModifiers & SheetModCtrl;
  auto alone = [&]() {
    ClearSelection();
    m_selection.StartRange(s.curCol, s.curRow);
  };
  switch (s.moveSource) {
    case SheetSourceKey:
      if (shift)
        m_selection.ExtendTo(s.curCol, s.curRow);
      else
        alone();
      break;
    case SheetSourceMouseButton:
      if (shift)
        m_selection.ExtendTo(s.curCol, s.curRow);
      else if (ctrl)
        m_selection.ToggleAt(s.curCol, s.curRow);
      else
        alone();
      break;
    case SheetSourceMouseDrag: m_selection.ExtendTo(s.curCol, s.curRow); break;
    case SheetSourceRightButton:
      if (!m_selection.IsSelected(s.curCol, s.curRow)) alone();
      break;
    default: alone(); break;
  }
}

// Every move and scroll ends here. The steps depend on order: bringing the cell into view can
// change topRow and leftCol, so these are compared only afterwards, and the previous values are
// overwritten last because all comparisons and notifications use them.
void CSheetGridCore::AfterMove() {
  SheetGridState& s = m_state;
  const bool rowChanged = s.curRow != s.prevCurRow, colChanged = s.curCol != s.prevCurCol;
  if (rowChanged) {
    EnsureRowVisible();
    OnCurrentRowChanged(s.prevCurRow, s.curRow);
  }
  if (colChanged) {
    EnsureColVisible();
    OnCurrentColChanged(s.prevCurCol, s.curCol);
  }
  if (rowChanged || colChanged) OnCurrentCellChanged(s.prevCurCol, s.curCol, s.prevCurRow, s.curRow);
  if (s.topRow != s.prevTopRow) OnTopRowChanged(s.prevTopRow, s.topRow);
  if (s.leftCol != s.prevLeftCol) OnLeftColChanged(s.prevLeftCol, s.leftCol);
  if (rowChanged || colChanged) {
    if (s.multiSelect) UpdateSelectionAfterMove();
    // currentCellCopy still holds the cell being left, so its type gets the leave call before the
    // copy is reset and filled with the new cell.
    FindCellType(s.currentCellCopy.cellType)->OnLeaveCell(s.prevCurCol, s.prevCurRow, &s.currentCellCopy);
    s.currentCellCopy.Reset();
    GetDisplayCell(s.curCol, s.curRow, &s.currentCellCopy);
    FindCellType(s.currentCellCopy.cellType)->OnEnterCell(s.curCol, s.curRow, &s.currentCellCopy);
  }
  UpdateChildren();
  s.prevCurRow = s.curRow;
  s.prevCurCol = s.curCol;
  s.prevTopRow = s.topRow;
  s.prevLeftCol = s.leftCol;
}

void CSheetGridCore::UpdateChildren() { ViewUpdateChildren(); }

// ---- scroll limits and layout ----

void CSheetGridCore::UpdateMaxLeftCol() {
  SheetGridState& s = m_state;
  // Finds the first column from which all the rest fit. With a view of 250 and five columns of
  // 100, columns 4 and 3 fit and the result is 3. A last column wider than the view becomes the
  // limit itself, and 0 means everything fits.
  int max = 0, rem = s.viewWidth;
  for (int c = s.colCount - 1; c >= 0; --c) {
    rem -= ColWidth(c);
    if (rem < 0) {
      max = (c == s.colCount - 1) ? c : c + 1;
      break;
    }
  }
  s.maxLeftCol = max;
  if (s.leftCol > max) s.leftCol = max;
  const int needed = max >= 1 ? 1 : 0;
  // A scroll bar that appears or goes changes the view size, so the layout must run again. During
  // a layout only the flag is set, which prevents endless recursion.
  if (needed != s.hScrollShown) {
    s.hScrollShown = needed;
    if (!m_inLayout) UpdateLayout(m_clientWidth, m_clientHeight);
  }
}

void CSheetGridCore::UpdateMaxTopRow() {
  SheetGridState& s = m_state;
  SheetRow max = 0;
  if (s.uniformRows) {
    // Gives the walk's result by division: 100 rows of 20 in a view of 110 give fit = 5 and a
    // limit of 95. A height of 0 counts all rows as fitting and avoids a division by zero.
    const SheetRow fit = s.defaultRowHeight > 0 ? s.viewHeight / s.defaultRowHeight : s.rowCount;
    if (s.rowCount > fit) max = fit == 0 ? s.rowCount - 1 : s.rowCount - fit;
  } else {
    int rem = s.viewHeight;
    for (SheetRow r = s.rowCount - 1; r >= 0; --r) {
      rem -= RowHeight(r);
      if (rem < 0) {
        max = (r == s.rowCount - 1) ? r : r + 1;
        break;
      }
    }
  }
  s.maxTopRow = max;
  if (s.topRow > max) s.topRow = max;
  const int needed = max >= 1 ? 1 : 0;
  if (needed != s.vScrollShown) {
    s.vScrollShown = needed;
    if (!m_inLayout) UpdateLayout(m_clientWidth, m_clientHeight);
  }
}

void CSheetGridCore::UpdateLayout(int w, int h) {
  SheetGridState& s = m_state;
  m_clientWidth = w;
  m_clientHeight = h;
  m_inLayout = true;
  const int T = s.topHeadingHeight, L = s.sideHeadingWidth, B = s.tabBarWidth;
  // The limits are first computed as if both scroll bars were shown. That settles in one pass
  // which bars are needed; the view size is then computed again with the room of hidden bars given
  // back.
  s.viewWidth = std::max(0, w - L - s.vScrollWidth);
  s.viewHeight = std::max(0, h - T - s.hScrollHeight);
  UpdateMaxLeftCol();
  UpdateMaxTopRow();
  const int V = s.vScrollShown ? s.vScrollWidth : 0;
  // The bottom strip also stays without a horizontal scroll bar when there are tabs, since they
  // share it.
  const int S = (s.hScrollShown || B > 0) ? s.hScrollHeight : 0;
  s.viewWidth = std::max(0, w - L - V);
  s.viewHeight = std::max(0, h - T - S);
  // Takes a size but stores right and bottom edges; negative sizes become 0, so a tiny client area
  // gives empty boxes. For example, x = 50 and a width of 234 give a right edge of 284.
  auto box = [](int x, int y, int bw, int bh) { return SheetRect{x, y, x + std::max(0, bw), y + std::max(0, bh)}; };
  m_layout.cellView = box(L, T, w - V - L, h - S - T);
  m_layout.colHeadings = box(L, 0, w - V - L, T);
  m_layout.rowHeadings = box(0, T, L, h - S - T);
  m_layout.vScroll = box(w - V, 0, V, h - S);
  m_layout.hScroll = box(B, h - S, w - V - B, S);
  m_layout.tabs = box(0, h - S, B, S);
  m_layout.corner = box(0, 0, L, T);
  ViewPlaceChildren(m_layout);
  // A top row or left column pulled back by the new limits counts as already known, so the next
  // AfterMove does not report it as a scroll.
  s.prevLeftCol = s.leftCol;
  s.prevTopRow = s.topRow;
  m_inLayout = false;
  UpdateChildren();
}

// ---- keys and drag scrolling ----

bool CSheetGridCore::MoveByKey(int code, bool ctrl, int n, SheetKeyRecord* key) {
  SheetGridState& s = m_state;
  bool paused = false;
  // Repeated key-downs can yield a step above 1, which goes straight to GotoCol or GotoRow and is
  // clamped at the edges. Paging, Home and End ignore the step.
  const int step = SheetKeyStep(n, s.keyThreshold, s.keyPause, &paused);
  s.moveSource = SheetSourceKey;
  switch (code) {
    case SheetKeyLeft: step == 1 ? MoveCol(SheetMoveBack) : GotoCol(s.curCol - step); break;
    case SheetKeyRight: step == 1 ? MoveCol(SheetMoveForward) : GotoCol(s.curCol + step); break;
    case SheetKeyUp: step == 1 ? MoveRow(SheetMoveBack) : GotoRow(s.curRow - step); break;
    case SheetKeyDown: step == 1 ? MoveRow(SheetMoveForward) : GotoRow(s.curRow + step); break;
    case SheetKeyPageUp: MoveRow(SheetMovePageBack); break;
    case SheetKeyPageDown: MoveRow(SheetMovePageForward); break;
    case SheetKeyHome: ctrl ? MoveRow(SheetMoveFirst) : MoveCol(SheetMoveFirst); break;
    case SheetKeyEnd: ctrl ? MoveRow(SheetMoveLast) : MoveCol(SheetMoveLast); break;
    default: break;
  }
  // The source must be Key while the move runs, because AfterMove reads it for the selection; it
  // is put back so that later calls count as program moves.
  s.moveSource = SheetSourceProgram;
  return paused;
}

// Handles columns, then rows, so one round can move diagonally. It leaves moveSource alone: the
// caller must have set it to the mouse drag if the selection is to follow.
bool CSheetGridCore::DragScrollRound(int x, int y) {
  SheetGridState& s = m_state;
  bool pause = false;
  const SheetDragStep cx = SheetDragScrollStep(x, s.viewWidth, s.defaultColWidth / 2, s.dragScrollMode, false, s.curCol);
  if (cx.active) {
    if (cx.jump) {
      GotoCol(cx.target);
    } else {
      MoveCol(cx.direction < 0 ? SheetMoveBack : SheetMoveForward);
      // Only single steps ask for the pause; a jump goes directly to its target.
      pause = true;
    }
  }
  // curRow is read after the column move, which may have changed it by entering a joined block.
  const SheetDragStep cy = SheetDragScrollStep(y, s.viewHeight, s.defaultRowHeight, s.dragScrollMode, true, s.curRow);
  if (cy.active) {
    if (cy.jump) {
      GotoRow(cy.target);
    } else {
      MoveRow(cy.direction < 0 ? SheetMoveBack : SheetMoveForward);
      pause = true;
    }
  }
  return pause;
}
