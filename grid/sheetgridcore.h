// CSheetGridCore: the grid without windows. It holds the state block, the
// column widths and row heights, the heading and default cells, the table of
// data sources and cell types and the selection, and carries out every move,
// scroll, layout, cell read and write, joined-block lookup and find of the
// grid. The owner derives from the grid and overrides the 51 notifications
// (virtual functions with do-nothing or allow-everything defaults). The
// widget layer (CSheetGrid) derives from it too and answers the View* hooks
// by repainting its child widgets; without widgets the hooks do nothing.
//
// Results are int codes, nothing is thrown: 0 done, 1 out of range or not
// possible, 2 refused by a notification or the data source, 3 unknown kind.
// Row -1 addresses the column headings, column -1 the row headings.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "grid/sheetcell.h"
#include "grid/sheetcelltype.h"
#include "grid/sheetdatasource.h"
#include "grid/sheetselection.h"
#include "grid/sheettypes.h"

class CSheetInPlaceEdit;
class CSheetHintWnd;

// System colours the templates take at construction; the widget layer fills
// them from the desktop palette.
struct SheetSysColors {
  SheetColor window = SheetRGB(255, 255, 255);
  SheetColor windowText = SheetRGB(0, 0, 0);
  SheetColor highlight = SheetRGB(0, 120, 215);
  SheetColor highlightText = SheetRGB(255, 255, 255);
  SheetColor btnFace = SheetRGB(240, 240, 240);
  SheetColor btnShadow = SheetRGB(160, 160, 160);
};

// The state block, shared by pointer with the child widgets and the cell types.
struct SheetGridState {
  int colCount = 0;
  int curCol = 0;
  int prevCurCol = 0;
  int leftCol = 0;
  int prevLeftCol = 0;
  int maxLeftCol = 0;
  std::vector<int> colWidths;
  int defaultColWidth = 100;
  SheetRow rowCount = 0;
  SheetRow curRow = 0;
  SheetRow prevCurRow = 0;
  SheetRow topRow = 0;
  SheetRow prevTopRow = 0;
  SheetRow maxTopRow = 0;
  std::vector<int> rowHeights;  // empty once uniformRows is set
  int defaultRowHeight = 20;
  int uniformRows = 0;
  int resizeMode = 2;
  CSheetCell defaultCell;
  std::vector<CSheetCell> colDefaultCells;
  CSheetCell headingCell;
  std::vector<CSheetCell> colHeadingCells;
  CSheetCell cornerCell;
  CSheetCell currentCellCopy;
  int topHeadingHeight = 20;
  int sideHeadingWidth = 50;
  int vScrollWidth = 16;
  int hScrollHeight = 16;
  int viewHeight = 0;
  int viewWidth = 0;
  int hScrollShown = 0;
  int vScrollShown = 0;
  int rowMode = 0;
  int multiSelect = 0;
  int focusRectFlags = 1;
  int moveSource = SheetSourceProgram;
  int frame3DWidth = 1;
  SheetHandle font = 0;
  int redrawOn = 1;
  int popupMenuOn = 0;
  int vScrollTips = 0;
  int hScrollTips = 0;
  int vTrackMode = 0;
  int hTrackLive = 0;
  int editRow = 0, editCol = 0;
  int headingRedirect = 1;
  int dragScrollMode = 0;
  int dragScrollPause = 0;
  int keyThreshold = 0;
  int keyPause = 50;
  int sideFrozenCols = 0;
  int tabBarWidth = 0;
};

// Where the layout puts the seven visible children (x, y, width, height).
struct SheetLayout {
  SheetRect cellView, colHeadings, rowHeadings, vScroll, hScroll, tabs, corner;
};

// The print setup a grid carries: four margins of 25 and a page list. No
// operation of the grid reads it; owners that print keep their settings here.
struct CSheetPrintSetup {
  int margins[4] = {25, 25, 25, 25};
  std::vector<int> pages;
};

// What a find/replace dialog reports to the grid.
enum SheetFindFlags { SheetFindNext = 0x8, SheetFindReplace = 0x10, SheetFindReplaceAll = 0x20, SheetFindDialogTerm = 0x40 };
struct SheetFindRequest {
  int flags = SheetFindNext;
  std::string findText;
  std::string replaceText;
};

class CSheetGridCore {
 public:
  static constexpr int kMaxSources = 5;

  explicit CSheetGridCore(const SheetSysColors& colors = SheetSysColors());
  virtual ~CSheetGridCore();
  CSheetGridCore(const CSheetGridCore&) = delete;
  CSheetGridCore& operator=(const CSheetGridCore&) = delete;

  SheetGridState& State() { return m_state; }
  const SheetGridState& State() const { return m_state; }

  // Counts, sizes and modes.
  int SetColCount(int n) { return SetColCountEx(n, 1); }
  int SetColCountEx(int n, int redraw);
  int GetColCount() const { return m_state.colCount; }
  int SetColWidth(int col, int width);
  int GetColWidth(int col) const;
  int SetSideHeadingWidth(int width);
  int GetSideHeadingWidth() const { return m_state.sideHeadingWidth; }
  int SetTopHeadingHeight(int height);
  int GetTopHeadingHeight() const { return m_state.topHeadingHeight; }
  int SetSelectionMode(int rows);
  int SetRowCount(SheetRow n) { return SetRowCountEx(n, 1); }
  int SetRowCountEx(SheetRow n, int redraw);
  SheetRow GetRowCount() const { return m_state.rowCount; }
  int RowHeight(SheetRow row) const;
  int SetRowHeight(SheetRow row, int height);
  int AppendRow();
  int DeleteRow(SheetRow row);

  // Cells.
  int GetCell(int col, SheetRow row, CSheetCell* out);
  int SetCell(int col, SheetRow row, CSheetCell* in);
  int SetCellText(int col, SheetRow row, const char* text);
  int SetCellAlignment(int col, SheetRow row, short flags);
  int GetDisplayCell(int col, SheetRow row, CSheetCell* out);

  // The current cell and the view.
  SheetRow GetCurrentRow() const { return m_state.curRow; }
  int GetCurrentCol() const { return m_state.curCol; }
  int GotoRow(SheetRow row);
  int GotoCol(int col);
  int GotoCell(int col, SheetRow row);
  int SetTopRow(SheetRow row);
  int SetLeftCol(int col);
  int ScrollRows(int kind);
  int ScrollCols(int kind);
  int MoveRow(int kind);
  int MoveCol(int kind);
  int SortBy(const int* cols, int count);
  int StartEdit();
  int RedrawAll();
  int RedrawCell(int col, SheetRow row);
  int SetRedraw(int on);
  int ClearSelection();
  CSheetSelection& Selection() { return m_selection; }
  CSheetPrintSetup& PrintSetup() { return m_printSetup; }

  // Cell types.
  int RegisterCellType(CSheetCellType* type);
  CSheetCellType* FindCellType(int id);

  // Geometry in cell-view coordinates.
  int CellFromPoint(int x, int y, int* col, SheetRow* row, SheetRect* rect = nullptr);
  int GetCellRect(int col, SheetRow row, SheetRect* rect);
  int FollowJoin(int* col, SheetRow* row);
  int GetJoinExtent(int* col, SheetRow* row, int* lastCol, SheetRow* lastRow);
  int InsetByBorder(SheetRect* rect, int border) const;

  // Data sources: entry 0 is the grid's own memory source.
  int SetDataSource(int index, CSheetDataSource* source);
  CSheetDataSource* GetDataSource(int index) const;
  int SetCurrentSource(int index);
  int GetCurrentSourceIndex() const { return m_currentSource; }
  CSheetMemDataSource* MemSource() { return m_memSource.get(); }

  // Layout of the children over a client area of that size.
  void UpdateLayout(int clientWidth, int clientHeight);
  void UpdateMaxLeftCol();
  void UpdateMaxTopRow();
  void UpdateChildren();
  const SheetLayout& Layout() const { return m_layout; }

  // Moves by key code as the cell view does for one key-down: n is the count
  // of key-downs since the key went down (the speed-up), ctrl the Ctrl key.
  // Answers whether the step paused first.
  bool MoveByKey(int code, bool ctrl, int n, SheetKeyRecord* key = nullptr);
  // One round of drag scrolling with the pointer at (x, y) in cell-view
  // coordinates; answers true when the round wants the drag pause.
  bool DragScrollRound(int x, int y);

  // Find and replace over the current column: the grid's answer to the find
  // dialog's report. A null request stands for no dialog (answers 0).
  int OnFindReplace(const SheetFindRequest* request);
  void SetFindFromStart(bool fromStart) { m_findFromStart = fromStart; }
  void SetFindActive(bool active) { m_findActive = active; }
  bool FindActive() const { return m_findActive; }

  // The only modal message the grid shows itself ("Item not found", caption
  // "Not Found"). With a hook set, the hook is told instead of the default
  // (which the widget layer turns into a message box); programs connect it to
  // their UI services, tests record what was shown.
  using MessageHook = std::function<void(const std::string& text, const std::string& caption)>;
  void SetMessageHook(MessageHook hook) { m_messageHook = std::move(hook); }

  // Modifier keys of the move in progress (Shift, Ctrl), read by the
  // selection step of AfterMove.
  void SetMoveModifiers(int modifiers) { m_moveModifiers = modifiers; }
  void SetLookAhead(int n) { m_lookAhead = n; }
  int CheckRow(SheetRow row);
  int CheckTopRow(SheetRow row);
  void AfterMove();

  // The owner's switches that no operation sets.
  bool noCapture = false;
  bool editorGuard = false;

  // Default answer of CompareCells, also used without a grid.
  static int DefaultCompareCells(CSheetCell* a, CSheetCell* b);

  // ---- Notifications, in the grid's order ----
  virtual void OnGridAttached() {}
  virtual int OnCanMoveCurrent(int oldCol, SheetRow oldRow, int newCol, SheetRow newRow) { return 1; }
  virtual int OnCanScroll(int oldLeftCol, SheetRow oldTopRow, int newLeftCol, SheetRow newTopRow) { return 1; }
  virtual void OnRowsPastEnd(SheetRow rowCount, SheetRow rowsWanted, SheetRow rowsOffered) {}
  virtual void OnRowBeforeStart(SheetRow rowCount, SheetRow row) {}
  virtual int OnCanResizeCol(int col) { return 1; }
  virtual void OnColResizing(int col, int* width) {}
  virtual void OnColResized(int col, int* width) {}
  virtual int OnCanResizeRow(SheetRow row) { return 1; }
  virtual void OnRowResizing(SheetRow row, int* height) {}
  virtual void OnRowResized(SheetRow row, int* height) {}
  virtual int OnCanResizeTopHeading() { return 1; }
  virtual int OnCanResizeSideHeading() { return 1; }
  virtual int OnTopHeadingResizing(int* height) { return 1; }
  virtual int OnSideHeadingResizing(int* width) { return 1; }
  virtual void OnCurrentColChanged(int oldCol, int newCol) {}
  virtual void OnCurrentRowChanged(SheetRow oldRow, SheetRow newRow) {}
  virtual void OnCurrentCellChanged(int oldCol, int newCol, SheetRow oldRow, SheetRow newRow) {}
  virtual void OnLeftColChanged(int oldLeftCol, int newLeftCol) {}
  virtual void OnTopRowChanged(SheetRow oldTopRow, SheetRow newTopRow) {}
  virtual void OnCellLButton(int col, SheetRow row, bool down, SheetRect* cell, SheetPoint* point, int typeResult) {}
  virtual void OnCellRButton(int col, SheetRow row, bool down, SheetRect* cell, SheetPoint* point, int typeResult) {}
  virtual void OnCellDoubleClick(int col, SheetRow row, SheetRect* cell, SheetPoint* point, int typeResult) {}
  virtual void OnColHeadingLButton(int col, bool down) {}
  virtual void OnColHeadingRButton(int col, bool down) {}
  virtual void OnColHeadingDoubleClick(int col) {}
  virtual void OnRowHeadingLButton(SheetRow row, bool down) {}
  virtual void OnRowHeadingRButton(SheetRow row, bool down) {}
  virtual void OnRowHeadingDoubleClick(SheetRow row) {}
  virtual void OnCornerLButton(bool down) {}
  virtual void OnCornerRButton(bool down) {}
  virtual void OnCornerDoubleClick() {}
  virtual int OnCellKeyDown(SheetKeyRecord* key, int typeResult) { return 0; }
  virtual int OnCellChar(SheetKeyRecord* key, int typeResult) { return 0; }
  virtual void OnGetCell(int col, SheetRow row, CSheetCell* cell) {}
  virtual void OnSetCell(int col, SheetRow row, CSheetCell* cell) {}
  virtual void OnCellTypeEvent(int typeId, int col, SheetRow row, int event, void* data) {}
  virtual int OnEditStart(int col, SheetRow row, CSheetInPlaceEdit* editor) { return 1; }
  virtual int OnEditChar(int col, SheetRow row, CSheetInPlaceEdit* editor, SheetKeyRecord* key) { return 1; }
  virtual int OnEditEnd(int col, SheetRow row, CSheetInPlaceEdit* editor) { return 1; }
  virtual int OnEditMove(int col, SheetRow row, int* newCol, SheetRow* newRow) { return 1; }
  virtual void OnPopupCommand(int col, SheetRow row, int part, int commandId) {}
  virtual int OnPopupMenu(int col, SheetRow row, int part) { return 1; }
  virtual int OnVScrollTip(SheetRow row, int percent, CSheetHintWnd* hint) { return 1; }
  virtual int OnHScrollTip(int col, int percent, CSheetHintWnd* hint) { return 1; }
  virtual void OnPaintPart(SheetPaintContext* dc, int part) {}
  virtual int CompareCells(CSheetCell* a, CSheetCell* b) { return DefaultCompareCells(a, b); }
  virtual int OnEditCreate(int col, SheetRow row, SheetRect* area, CSheetCell* cell, unsigned* style, int reserved) { return 0; }
  virtual void OnSheetTabSelected(int tabData) {}

  // The checks of StartEdit before an editor exists: reads the current cell
  // into *cell; 1 for a read-only cell or a type that cannot edit.
  int CanStartEdit(CSheetCell* cell);

 protected:
  // ---- Hooks of the widget layer ----
  virtual void ViewUpdateChildren() {}
  virtual void ViewRedrawAll() {}
  virtual void ViewQueueRange(int c1, SheetRow r1, int c2, SheetRow r2) {}
  virtual void ViewRepaintCell(int col, SheetRow row) {}
  virtual void ViewPlaceChildren(const SheetLayout& layout) {}
  virtual int ViewStartEdit(int typedChar) { return 1; }
  // Without a hook: what the widget layer shows; the core alone drops it.
  virtual void ShowGridMessage(const std::string& text, const std::string& caption) {}
  // Replaces the base cell type (entry 0) by the widget layer's drawing one.
  void SetBaseCellType(std::unique_ptr<CSheetCellType> type);
  // Registers a type that the grid owns.
  void RegisterOwnedCellType(std::unique_ptr<CSheetCellType> type);

  void EnsureRowVisible();
  void EnsureColVisible();
  void Message(const std::string& text, const std::string& caption);

  CSheetCell m_scratch;
  int m_lookAhead = 1;

 private:
  CSheetDataSource* CurrentSource() const;
  // The source and column that GetCell and SetCell use for (col, row >= 0).
  CSheetDataSource* RedirectedSource(int col, int* useCol) const;
  int ColWidth(int col) const { return (col >= 0 && col < m_state.colCount) ? m_state.colWidths[col] : m_state.defaultColWidth; }
  int RowTop(SheetRow row) const;  // relative to topRow
  int ColLeft(int col) const;      // relative to leftCol
  void UpdateSelectionAfterMove();

  SheetGridState m_state;
  std::array<CSheetDataSource*, kMaxSources> m_sources{};
  int m_currentSource = 0;
  std::unique_ptr<CSheetMemDataSource> m_memSource;
  std::vector<CSheetCellType*> m_types;
  std::vector<std::unique_ptr<CSheetCellType>> m_ownedTypes;
  CSheetSelection m_selection;
  CSheetPrintSetup m_printSetup;
  SheetLayout m_layout;
  int m_clientWidth = 0, m_clientHeight = 0;
  bool m_inLayout = false;
  bool m_findFromStart = true;
  bool m_findActive = false;
  int m_moveModifiers = 0;
  MessageHook m_messageHook;
};
