// The grid core's construction, counts and sizes, cell reads and writes with
// heading redirection, joined blocks, geometry, cell types, data sources and
// find and replace. Moves, scrolls and layout are in sheetgridmove.cpp.
#include "grid/sheetgridcore.h"

#include <algorithm>
#include <climits>
#include <cstring>

// Fills the two template records: defaultCell is copied into new columns, and headingCell lies
// under the headings in GetDisplayCell. It then sets up source 0 and cell type 0, the fallbacks of
// the lookups below.
CSheetGridCore::CSheetGridCore(const SheetSysColors& colors) {
  CSheetCell& d = m_state.defaultCell;
  d.SetText("");
  d.SetKind(SheetKindText);
  d.SetAlignment(SheetAlignLeft);
  d.SetTextColor(colors.windowText);
  d.SetBackColor(colors.window);
  d.SetHighlightTextColor(colors.highlightText);
  d.SetHighlightBackColor(colors.highlight);
  d.SetBorder(SheetBorderThinRight | SheetBorderThinBottom);
  d.SetReadOnly(0);
  CSheetCell& h = m_state.headingCell;
  h.SetText("");
  h.SetBorder(SheetBorderRaised);
  h.SetTextColor(0);
  h.SetBackColor(colors.btnFace);
  h.SetAlignment(SheetAlignHCenter | SheetAlignVCenter);

  m_memSource = std::make_unique<CSheetMemDataSource>();
  // The memory source sorts by asking this grid's CompareCells, so it needs the grid before any
  // sort.
  m_memSource->SetGrid(this);
  m_sources[0] = m_memSource.get();
  // A plain type fills slot 0 at once, so m_types is not empty and FindCellType can answer
  // m_types[0] even before SetBaseCellType is called.
  m_ownedTypes.push_back(std::make_unique<CSheetCellType>());
  m_types.push_back(m_ownedTypes.back().get());
  m_types[0]->Attach(&m_state, this);
}

CSheetGridCore::~CSheetGridCore() = default;

// Replaces the fallback type in slot 0. The earlier one stays in m_ownedTypes, so pointers to it
// taken before remain valid until the grid goes.
void CSheetGridCore::SetBaseCellType(std::unique_ptr<CSheetCellType> type) {
  if (!type) return;
  type->Attach(&m_state, this);
  m_types[0] = type.get();
  m_ownedTypes.push_back(std::move(type));
}

void CSheetGridCore::RegisterOwnedCellType(std::unique_ptr<CSheetCellType> type) {
  if (!type) return;
  // m_types holds plain pointers for lookup and m_ownedTypes holds the ownership. The pointer is
  // registered first because the move below empties type.
  RegisterCellType(type.get());
  m_ownedTypes.push_back(std::move(type));
}

// ---- counts and sizes ----

int CSheetGridCore::SetColCountEx(int n, int redraw) {
  if (n < 0) return 1;
  SheetGridState& s = m_state;
  const int old = s.colCount;
  s.colCount = n;
  // Queues the added columns: growing from 3 to 5 queues columns 3 and 4 over all rows.
  if (redraw && n > old && s.rowCount > 0) ViewQueueRange(old, 0, n - 1, s.rowCount - 1);
  // Existing columns keep their width and cells, and new ones start from the defaults. Shrinking
  // discards the tail, so columns added again later do not get their old settings back. This comes
  // before AfterMove so that the lists match colCount by then.
  s.colWidths.resize(n, s.defaultColWidth);
  s.colDefaultCells.resize(n, s.defaultCell);
  s.colHeadingCells.resize(n, s.cornerCell);
  if (n > 0) {
    // A current column past the new end moves to the last one: column 7 becomes 4 when n is 5.
    const int clamped = std::clamp(s.curCol, 0, n - 1);
    if (clamped != s.curCol) {
      s.curCol = clamped;
      AfterMove();
    }
  } else {
    s.curCol = s.prevCurCol = s.leftCol = s.prevLeftCol = 0;
  }
  UpdateMaxLeftCol();
  if (redraw) UpdateChildren();
  return 0;
}

int CSheetGridCore::SetColWidth(int col, int width) {
  if (col < 0 || col >= m_state.colCount || width < 0) return 1;
  m_state.colWidths[col] = width;
  UpdateMaxLeftCol();
  RedrawAll();
  return 0;
}

int CSheetGridCore::GetColWidth(int col) const {
  // Refuses with -1 instead of the 1 used by the setters, because 1 is a possible width.
  if (col < 0 || col >= m_state.colCount) return -1;
  return m_state.colWidths[col];
}

int CSheetGridCore::SetSideHeadingWidth(int width) {
  if (width < 0) return 1;
  m_state.sideHeadingWidth = width;
  // The heading takes its room from the cell view, so the whole layout is computed again from the
  // client size last given.
  UpdateLayout(m_clientWidth, m_clientHeight);
  return 0;
}

int CSheetGridCore::SetTopHeadingHeight(int height) {
  if (height < 0) return 1;
  m_state.topHeadingHeight = height;
  UpdateLayout(m_clientWidth, m_clientHeight);
  return 0;
}

int CSheetGridCore::SetSelectionMode(int rows) {
  m_state.rowMode = rows ? 1 : 0;
  if (m_state.multiSelect) m_selection.SetMode(rows ? 2 : 1);
  return 0;
}

int CSheetGridCore::SetRowCountEx(SheetRow n, int redraw) {
  if (n < 0) return 1;
  SheetGridState& s = m_state;
  const SheetRow old = s.rowCount;
  s.rowCount = n;
  if (!s.uniformRows) {
    // From 64000 rows on, the list of heights is dropped and all rows share defaultRowHeight.
    // Lowering the count here does not switch back, so individual heights set before are lost.
    if (n > 63999) {
      s.rowHeights.clear();
      s.rowHeights.shrink_to_fit();
      s.uniformRows = 1;
    } else {
      std::vector<int> heights(static_cast<size_t>(n), s.defaultRowHeight);
      // Copies the heights that exist on both sides of the change: going from 6 rows to 10 keeps 6
      // and gives the other 4 the default; going from 10 to 6 keeps the first 6.
      const SheetRow keep = std::min<SheetRow>({old, n, static_cast<SheetRow>(s.rowHeights.size())});
      std::copy(s.rowHeights.begin(), s.rowHeights.begin() + keep, heights.begin());
      s.rowHeights.swap(heights);
    }
  }
  if (n > 0) {
    if (s.topRow > n - 1) s.topRow = n - 1;
    if (s.curRow >= n) {
      s.curRow = n - 1;
      AfterMove();
    } else if (s.curRow < 0) {
      s.curRow = 0;
      AfterMove();
    }
  } else {
    // An empty grid resets its positions to 0, not -1, and does so without AfterMove.
    s.curRow = s.prevCurRow = s.topRow = s.prevTopRow = 0;
  }
  UpdateMaxTopRow();
  if (redraw) RedrawAll();
  return 0;
}

int CSheetGridCore::RowHeight(SheetRow row) const {
  const SheetGridState& s = m_state;
  // A row outside the list gets the default height, so geometry code may ask for any row without a
  // range test.
  if (s.uniformRows || row < 0 || row >= static_cast<SheetRow>(s.rowHeights.size())) return s.defaultRowHeight;
  return s.rowHeights[row];
}

int CSheetGridCore::SetRowHeight(SheetRow row, int height) {
  SheetGridState& s = m_state;
  if (row < 0 || row >= s.rowCount || height < 0) return 1;
  // With uniform rows there is no list to write to, so setting one row's height changes that of
  // all rows.
  if (s.uniformRows)
    s.defaultRowHeight = height;
  else
    s.rowHeights[row] = height;
  UpdateMaxTopRow();
  RedrawAll();
  return 0;
}

int CSheetGridCore::AppendRow() {
  // One more row would overflow the 32-bit count. The answer 2 is the grid's own refusal; other
  // answers come from the source.
  if (m_state.rowCount == INT32_MAX) return 2;
  CSheetDataSource* src = CurrentSource();
  if (!src) return 2;
  const int r = src->AppendRow();
  // The count grows only after the source agrees with 0. The memory source agrees without storing
  // anything, as unwritten rows need no storage.
  if (r == 0) SetRowCountEx(m_state.rowCount + 1, 1);
  RedrawAll();
  return r;
}

int CSheetGridCore::DeleteRow(SheetRow row) {
  SheetGridState& s = m_state;
  if (s.rowCount <= 0 || row < 0 || row >= s.rowCount) return 2;
  CSheetDataSource* src = CurrentSource();
  if (!src) return 2;
  const int r = src->DeleteRow(row);
  if (r == 0) {
    // Taken out before the count changes, so later heights move up with their rows. With heights
    // 10, 20, 30, deleting row 1 leaves 10, 30; SetRowCountEx alone would cut the end and leave
    // 10, 20.
    if (!s.uniformRows && row < static_cast<SheetRow>(s.rowHeights.size())) s.rowHeights.erase(s.rowHeights.begin() + row);
    SetRowCountEx(s.rowCount - 1, 0);
    if (row < s.curRow) MoveRow(SheetMoveBack);
    s.prevTopRow = s.topRow;
    RedrawAll();
  }
  return r;
}

// ---- cells ----

CSheetDataSource* CSheetGridCore::CurrentSource() const { return m_sources[m_currentSource]; }

// Finds the source and column that stand behind a grid column, as the heading cells direct. Row
// headings (col below 0) are not redirected. The answer may be null, which callers test for.
CSheetDataSource* CSheetGridCore::RedirectedSource(int col, int* useCol) const {
  *useCol = col;
  CSheetDataSource* src = CurrentSource();
  if (!m_state.headingRedirect || col < 0 || col >= m_state.colCount) return src;
  const int rc = m_state.colHeadingCells[col].GetRedirectCol();
  if (rc >= 0) *useCol = rc;
  // The source is taken from the heading of the column redirected to, not of the one asked for: if
  // column 2 points to column 5, the heading of 5 names the source. A target beyond colCount keeps
  // the current source.
  if (*useCol < m_state.colCount) {
    const int rs = m_state.colHeadingCells[*useCol].GetRedirectSource();
    if (rs >= 0 && rs < kMaxSources) src = m_sources[rs];
  }
  return src;
}

// Reads the record as stored, without the defaults that GetDisplayCell adds. The record is emptied
// first, so after a range failure the caller holds no leftovers.
int CSheetGridCore::GetCell(int col, SheetRow row, CSheetCell* out) {
  if (!out) return 1;
  out->Reset();
  if (col >= m_state.colCount || row >= m_state.rowCount) return 1;
  // A negative row addresses the headings, kept in the grid's state and not in a source; with a
  // negative column too it is the corner. A negative column in an ordinary row goes to the source
  // unchanged.
  if (row < 0) {
    if (col < 0)
      out->CopyFrom(&m_state.cornerCell);
    else
      out->CopyFrom(&m_state.colHeadingCells[col]);
    return 0;
  }
  int useCol = col;
  CSheetDataSource* src = RedirectedSource(col, &useCol);
  return src ? src->GetCell(useCol, row, out) : 1;
}

int CSheetGridCore::SetCell(int col, SheetRow row, CSheetCell* in) {
  if (!in) return 1;
  if (col >= m_state.colCount || row >= m_state.rowCount) return 1;
  // The hook gets the record before it is copied anywhere, headings included.
  OnSetCell(col, row, in);
  if (row < 0) {
    if (col < 0)
      m_state.cornerCell.CopyFrom(in);
    else
      m_state.colHeadingCells[col].CopyFrom(in);
    return 0;
  }
  int useCol = col;
  CSheetDataSource* src = RedirectedSource(col, &useCol);
  return src ? src->SetCell(useCol, row, in) : 1;
}

// Reads, changes and writes back the record so that its other settings survive. A failed read is
// no obstacle: GetCell has emptied the scratch record. FollowJoin uses the same m_scratch, so its
// contents must not be relied on across these calls.
int CSheetGridCore::SetCellText(int col, SheetRow row, const char* text) {
  GetCell(col, row, &m_scratch);
  m_scratch.SetText(text);
  // The store's own answer: an out-of-range cell or a refusing source is
  // reported, not hidden behind success.
  return SetCell(col, row, &m_scratch);
}

int CSheetGridCore::SetCellAlignment(int col, SheetRow row, short flags) {
  GetCell(col, row, &m_scratch);
  m_scratch.SetAlignment(flags);
  SetCell(col, row, &m_scratch);
  return 0;
}

// Builds the record to show in layers: a template first, then what the heading or source holds,
// then OnGetCell with the last word. The source's answer is not tested, so a cell without storage
// shows the template and the result is still 0.
int CSheetGridCore::GetDisplayCell(int col, SheetRow row, CSheetCell* out) {
  if (!out) return 1;
  const SheetGridState& s = m_state;
  if (col >= s.colCount || row >= s.rowCount) return 1;
  if (row < 0) {
    out->CopyFrom(&s.headingCell);
    out->MergeFrom(col < 0 ? &s.cornerCell : &s.colHeadingCells[col]);
  } else if (col < 0) {
    out->CopyFrom(&s.headingCell);
    if (CSheetDataSource* src = CurrentSource()) src->GetCell(col, row, out);
  } else {
    const CSheetCell& def = s.colDefaultCells[col];
    out->CopyFrom(&def);
    CSheetDataSource* src = CurrentSource();
    // Redirection here comes from the column's default cell, while GetCell and SetCell follow the
    // column's heading cell.
    const int rs = def.GetRedirectSource();
    if (rs >= 0 && rs < kMaxSources) src = m_sources[rs];
    const int useCol = def.GetRedirectCol() >= 0 ? def.GetRedirectCol() : col;
    if (src) src->GetCell(useCol, row, out);
  }
  OnGetCell(col, row, out);
  return 0;
}

// Answers 0 when the current cell may be edited and leaves its display record in cell. The
// selection is cleared once the cell proves writable, even if its type then refuses.
int CSheetGridCore::CanStartEdit(CSheetCell* cell) {
  if (GetDisplayCell(m_state.curCol, m_state.curRow, cell) != 0) return 1;
  if (cell->readOnly == 1) return 1;
  ClearSelection();
  if (!FindCellType(cell->cellType)->CanEdit()) return 1;
  return 0;
}

int CSheetGridCore::StartEdit() { return ViewStartEdit(0); }

int CSheetGridCore::RedrawAll() {
  ViewRedrawAll();
  UpdateChildren();
  return 0;
}

int CSheetGridCore::RedrawCell(int col, SheetRow row) {
  ViewRepaintCell(col, row);
  return 0;
}

int CSheetGridCore::SetRedraw(int on) {
  // Only the value 1 switches drawing on; any other value, 2 for instance, switches it off.
  if (on == 1) {
    m_state.redrawOn = 1;
    RedrawAll();
  } else {
    m_state.redrawOn = 0;
  }
  return 0;
}

int CSheetGridCore::ClearSelection() {
  // The ranges must be queued before Clear, which forgets them. Columns left of leftCol are
  // scrolled out of view and are left out.
  m_selection.RedrawRanges([this](int c1, SheetRow r1, int c2, SheetRow r2) { ViewQueueRange(c1, r1, c2, r2); },
                           m_state.leftCol, m_state.colCount - 1);
  m_selection.Clear();
  return 0;
}

int CSheetGridCore::SortBy(const int* cols, int count) {
  CSheetDataSource* src = CurrentSource();
  return src ? src->SortBy(cols, count) : -1;
}

int CSheetGridCore::DefaultCompareCells(CSheetCell* a, CSheetCell* b) {
  if (!a || !b) return 1;
  // Byte order of UTF-8 is the order of the characters' code points.
  const int r = std::strcmp(a->text.c_str(), b->text.c_str());
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// ---- cell types and data sources ----

int CSheetGridCore::RegisterCellType(CSheetCellType* type) {
  if (!type) return 1;
  // The search for a free slot starts at 1 because slot 0 belongs to the base type. The pointer is
  // stored without ownership; RegisterOwnedCellType adds that.
  auto empty = std::find(m_types.begin() + 1, m_types.end(), nullptr);
  if (empty != m_types.end())
    *empty = type;
  else
    m_types.push_back(type);
  type->Attach(&m_state, this);
  type->GetTypeId();
  return 0;
}

CSheetCellType* CSheetGridCore::FindCellType(int id) {
  if (id <= 0 || m_types.size() <= 1) return m_types[0];
  // The first match in slot order wins, so a type whose id is already taken by an earlier slot is
  // not found.
  for (size_t i = 1; i < m_types.size(); ++i)
    if (m_types[i] && m_types[i]->GetTypeId() == id) return m_types[i];
  return m_types[0];
}

int CSheetGridCore::SetDataSource(int index, CSheetDataSource* source) {
  if (index <= 0 || index >= kMaxSources) return 1;  // entry 0 is the grid's own
  // The source is not owned: the caller must keep it alive while it is entered here. Null empties
  // the entry, and if that was the current source the grid returns to its own.
  m_sources[index] = source;
  if (!source && m_currentSource == index) m_currentSource = 0;
  return 0;
}

CSheetDataSource* CSheetGridCore::GetDataSource(int index) const {
  return (index >= 0 && index < kMaxSources) ? m_sources[index] : nullptr;
}

int CSheetGridCore::SetCurrentSource(int index) {
  // An empty entry cannot become current. Together with the fallback in SetDataSource, this keeps
  // CurrentSource from answering null.
  if (index < 0 || index >= kMaxSources || !m_sources[index]) return 1;
  m_currentSource = index;
  return 0;
}

// ---- geometry ----

int CSheetGridCore::RowTop(SheetRow row) const {
  const SheetGridState& s = m_state;
  // The product is formed in 64 bits, since 2,000,000,000 rows of height 20 exceed an int.
  // Clamping to half the int range leaves room for callers to add a height.
  if (s.uniformRows) return static_cast<int>(std::clamp<long long>(static_cast<long long>(row - s.topRow) * s.defaultRowHeight, INT_MIN / 2, INT_MAX / 2));
  long long y = 0;
  if (row >= s.topRow)
    for (SheetRow r = s.topRow; r < row; ++r) y += RowHeight(r);
  else
    for (SheetRow r = row; r < s.topRow; ++r) y -= RowHeight(r);
  return static_cast<int>(std::clamp<long long>(y, INT_MIN / 2, INT_MAX / 2));
}

int CSheetGridCore::ColLeft(int col) const {
  const SheetGridState& s = m_state;
  long long x = 0;
  if (col >= s.leftCol)
    for (int c = s.leftCol; c < col; ++c) x += ColWidth(c);
  else
    for (int c = col; c < s.leftCol; ++c) x -= ColWidth(c);
  return static_cast<int>(std::clamp<long long>(x, INT_MIN / 2, INT_MAX / 2));
}

// Gives the rectangle in view coordinates, where the first visible cell starts at 0, 0. For a cell
// in a joined block it covers the whole block.
int CSheetGridCore::GetCellRect(int col, SheetRow row, SheetRect* rect) {
  const SheetGridState& s = m_state;
  if (!rect || col < 0 || col >= s.colCount || row < 0 || row >= s.rowCount) return 1;
  int c0 = col, c1 = col;
  SheetRow r0 = row, r1 = row;
  if (GetJoinExtent(&c0, &r0, &c1, &r1) != 0) {
    c0 = c1 = col;
    r0 = r1 = row;
  } else {
    // Join positions are stored in the cells and may lie outside the present counts. The end is
    // clamped no lower than the start, so it cannot come before it.
    c0 = std::clamp(c0, 0, s.colCount - 1);
    r0 = std::clamp<SheetRow>(r0, 0, s.rowCount - 1);
    c1 = std::clamp(c1, c0, s.colCount - 1);
    r1 = std::clamp<SheetRow>(r1, r0, s.rowCount - 1);
  }
  rect->left = ColLeft(c0);
  rect->right = ColLeft(c1) + ColWidth(c1);
  rect->top = RowTop(r0);
  rect->bottom = RowTop(r1) + RowHeight(r1);
  return 0;
}

int CSheetGridCore::CellFromPoint(int x, int y, int* col, SheetRow* row, SheetRect* rect) {
  const SheetGridState& s = m_state;
  int c = -1;
  SheetRow r = -1;
  auto fail = [&]() {
    if (col) *col = -1;
    if (row) *row = -1;
    return 1;
  };
  if (x < 0 || x > s.viewWidth || y < 0 || y > s.viewHeight || s.rowCount <= 0 || s.colCount <= 0) return fail();
  // Widths are taken off until the rest turns negative: with widths 50 and 30, x 60 leaves 10,
  // then -20, so the second column is hit. A column of width 0 cannot be hit.
  int rem = x;
  for (int k = s.leftCol; k < s.colCount; ++k) {
    rem -= ColWidth(k);
    if (rem < 0) {
      c = k;
      break;
    }
  }
  if (c < 0) return fail();
  if (s.uniformRows) {
    if (s.defaultRowHeight > 0) {
      // Uniform rows need no walk: topRow 100, height 20 and y 45 give row 102. The sum is 64-bit
      // as it may pass the last row.
      const long long k = s.topRow + static_cast<long long>(y / s.defaultRowHeight);
      if (k < s.rowCount) r = static_cast<SheetRow>(k);
    }
  } else {
    int remY = y;
    for (SheetRow k = s.topRow; k < s.rowCount; ++k) {
      remY -= RowHeight(k);
      if (remY < 0) {
        r = k;
        break;
      }
    }
  }
  if (r < 0) return fail();
  // A point inside a joined block answers the block's origin, and rect then covers the block.
  FollowJoin(&c, &r);
  if (col) *col = c;
  if (row) *row = r;
  if (rect) GetCellRect(c, r, rect);
  return 0;
}

// Moves a position to the origin of its joined block and answers 1 if the cell is not joined. On
// success m_scratch holds the origin's record, which GetJoinExtent reads next.
int CSheetGridCore::FollowJoin(int* col, SheetRow* row) {
  if (GetDisplayCell(*col, *row, &m_scratch) != 0 || !m_scratch.joined) return 1;
  // The join position has two meanings: in the origin it is the block's last cell, elsewhere it is
  // the origin. In a block from column 1, row 2 to column 3, row 4, the origin stores 3, 4 and the
  // others store 1, 2.
  if (m_scratch.joinOrigin) return 0;
  *col = m_scratch.joinCol;
  *row = m_scratch.joinRow;
  GetDisplayCell(*col, *row, &m_scratch);
  return 0;
}

int CSheetGridCore::GetJoinExtent(int* col, SheetRow* row, int* lastCol, SheetRow* lastRow) {
  if (col[0] < 0 || *row < 0) return 1;
  if (FollowJoin(col, row) != 0) return 1;
  // The scratch cell now holds the origin; its join position is the block's end.
  if (!m_scratch.joined || !m_scratch.joinOrigin) {
    *lastCol = *col;
    *lastRow = *row;
    return 0;
  }
  *lastCol = std::max(*col, m_scratch.joinCol);
  *lastRow = std::max(*row, static_cast<SheetRow>(m_scratch.joinRow));
  return 0;
}

int CSheetGridCore::InsetByBorder(SheetRect* rect, int border) const {
  if (!rect || border <= 0) return 0;
  // Each side has a bit for widths 1, 2 and 3, four bits apart, and the widest one set wins. A
  // border of 0x24 takes 2 from the top and 1 from the right.
  auto width = [border](int thin) {
    if (border & (thin << 8)) return 3;
    if (border & (thin << 4)) return 2;
    if (border & thin) return 1;
    return 0;
  };
  rect->left += width(0x1);
  rect->top += width(0x2);
  rect->right -= width(0x4);
  rect->bottom -= width(0x8);
  if (border & (SheetBorderSunken | SheetBorderRaised)) {
    rect->left += m_state.frame3DWidth;
    rect->top += m_state.frame3DWidth;
    rect->right -= m_state.frame3DWidth;
    rect->bottom -= m_state.frame3DWidth;
  }
  return 0;
}

// ---- find and replace ----

void CSheetGridCore::Message(const std::string& text, const std::string& caption) {
  if (m_messageHook)
    m_messageHook(text, caption);
  else
    ShowGridMessage(text, caption);
}

int CSheetGridCore::OnFindReplace(const SheetFindRequest* req) {
  if (!req) return 0;
  if (req->flags & SheetFindDialogTerm) {
    // The closing dialog ends the search and is the one request answered with 1.
    m_findFromStart = false;
    m_findActive = false;
    return 1;
  }
  CSheetDataSource* src = CurrentSource();
  const int col = m_state.curCol;
  SheetRow found = -1;
  // The flag is used up by this request, so the next one continues with FindNextText from where
  // the source stands.
  const bool fromStart = m_findFromStart;
  m_findFromStart = false;
  // The search covers the current column. A missing source counts as not found.
  const int r = !src ? 1 : fromStart ? src->FindText(col, &req->findText, &found) : src->FindNextText(col, &req->findText, &found);
  if (r != 0) {
    Message("Item not found", "Not Found");
    return 0;
  }
  GotoRow(found);
  if (req->flags & SheetFindReplace) {
    SetCellText(col, found, req->replaceText.c_str());
  } else if (req->flags & SheetFindReplaceAll) {
    // A source whose search wraps around would find forever: replace at most
    // once per row of the grid.
    SheetRow budget = std::max<SheetRow>(m_state.rowCount, 1);
    SheetRow last = found;
    SetCellText(col, found, req->replaceText.c_str());
    // The first replacement is already done, so with 3 rows the budget allows two more.
    while (--budget > 0 && src->FindNextText(col, &req->findText, &found) == 0) {
      last = found;
      SetCellText(col, found, req->replaceText.c_str());
    }
    // The search that ended the loop may have changed found, so the last row replaced is restored
    // for the final move.
    found = last;
  }
  GotoCell(m_state.curCol, found);
  return 0;
}
