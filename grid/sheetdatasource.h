// Data sources of the grid. CSheetDataSource is the interface: every operation
// answers -1 (not supported) unless a source overrides it. CSheetMemDataSource
// is the source every grid owns: rows of cells in memory, where rows and cells
// never written have no storage and read as "not stored".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "grid/sheetcell.h"

class CSheetGridCore;

class CSheetDataSource {
 public:
  virtual ~CSheetDataSource() = default;
  virtual int AppendRow() { return -1; }
  virtual int InsertRow(SheetRow row) { return -1; }
  virtual int AppendCol() { return -1; }
  virtual int InsertCol(int col) { return -1; }
  virtual int DeleteRow(SheetRow row) { return -1; }
  virtual int DeleteCol(int col) { return -1; }
  virtual int DeleteCell(int col, SheetRow row) { return -1; }
  virtual int RemoveAll() { return -1; }
  virtual int GetCell(int col, SheetRow row, CSheetCell* cell) { return -1; }
  virtual int SetCell(int col, SheetRow row, CSheetCell* cell) { return -1; }
  virtual int FindText(int col, const std::string* text, SheetRow* row) { return -1; }
  virtual int FindNextText(int col, const std::string* text, SheetRow* row) { return -1; }
  virtual int SortBy(const int* cols, int count) { return -1; }
  virtual int SortByCol(int col) { return -1; }
  // Offers rows past the end while the grid asks for them; the base leaves
  // *offered as it is.
  virtual int RowsPastEnd(SheetRow firstRow, SheetRow count, SheetRow* offered) { return -1; }
};

class CSheetMemDataSource : public CSheetDataSource {
 public:
  CSheetMemDataSource() = default;
  ~CSheetMemDataSource() override;

  // The grid whose CompareCells orders the rows when sorting.
  void SetGrid(CSheetGridCore* grid) { m_grid = grid; }

  int AppendRow() override { return 0; }
  int InsertRow(SheetRow row) override;
  int AppendCol() override { return 0; }
  int InsertCol(int col) override;
  int DeleteRow(SheetRow row) override;
  int DeleteCol(int col) override;
  int DeleteCell(int col, SheetRow row) override;
  // Frees every row and cell; answers -1 as the interface's refusal code
  // (the grid never reads it).
  int RemoveAll() override;
  int GetCell(int col, SheetRow row, CSheetCell* cell) override;
  int SetCell(int col, SheetRow row, CSheetCell* cell) override;
  int FindText(int col, const std::string* text, SheetRow* row) override;
  int FindNextText(int col, const std::string* text, SheetRow* row) override;
  int SortBy(const int* cols, int count) override;
  int SortByCol(int col) override;

  // Stored rows (rows written so far, including empty rows between them).
  SheetRow StoredRows() const { return static_cast<SheetRow>(m_rows.size()); }
  // Stored cells of one row, -1 when the row has no storage.
  int StoredCells(SheetRow row) const;

 private:
  // A row is its list of cell slots; a slot may hold no record.
  using Row = std::vector<std::unique_ptr<CSheetCell>>;
  // A cell slot that exists but holds nothing is kept apart from a missing
  // slot by the row's length, as the list of nodes would.
  int FindFrom(SheetRow first, int col, const std::string& text, SheetRow* row);
  int Compare(const Row& q, const Row& r, const int* cols, int count) const;

  std::vector<Row> m_rows;
  CSheetGridCore* m_grid = nullptr;
  SheetRow m_foundRow = -1;
};

// Text comparison of find: equal without regard to case, UTF-8 aware.
bool SheetTextEqualsNoCase(const std::string& a, const std::string& b);
