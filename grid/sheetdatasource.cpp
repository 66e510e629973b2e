// The memory data source: rows of cell slots, find by text and a stable sort
// by key columns through the grid's CompareCells.
#include "grid/sheetdatasource.h"

#include <algorithm>
#include <clocale>
#include <cwctype>
#include <locale.h>

#include "grid/sheetgridcore.h"

// Cells are held as rows of owning slots, and rows may differ in length: a slot that is empty or
// past the end of its row means that no cell is stored there. SetCell creates missing rows and
// slots on demand, while reading and searching treat them as absent. Both searches go through
// FindFrom and share m_foundRow, the last hit, so FindNextText needs an earlier successful search.
// Sorting moves whole rows and never copies a cell.
CSheetMemDataSource::~CSheetMemDataSource() = default;

int CSheetMemDataSource::StoredCells(SheetRow row) const {
  if (row < 0 || row >= StoredRows()) return -1;
  return static_cast<int>(m_rows[row].size());
}

int CSheetMemDataSource::InsertRow(SheetRow row) {
  if (row < 0 || row >= StoredRows()) return 0;  // no node there: nothing inserted
  m_rows.insert(m_rows.begin() + row, Row());
  return 0;
}

int CSheetMemDataSource::InsertCol(int col) {
  if (m_rows.empty()) return 1;
  if (col < 0) return 0;
  // Rows that end at or before col stay as they are, since a missing slot already reads as empty:
  // column 5 needs nothing in a row of 3 slots.
  for (Row& r : m_rows)
    if (col < static_cast<int>(r.size())) r.insert(r.begin() + col, nullptr);
  return 0;
}

int CSheetMemDataSource::DeleteRow(SheetRow row) {
  if (row < 0 || row >= StoredRows()) return 0;
  m_rows.erase(m_rows.begin() + row);
  return 0;
}

int CSheetMemDataSource::DeleteCol(int col) {
  if (m_rows.empty()) return 1;
  if (col < 0) return 0;
  for (Row& r : m_rows) {
    const int n = static_cast<int>(r.size());
    if (col >= n) continue;
    if (col == n - 1)
      r[col].reset();  // the last slot keeps its place, empty
    else
      r.erase(r.begin() + col);
  }
  return 0;
}

// Closes the gap in this row only: deleting column 1 of A, B, C leaves A, C, and the other rows
// keep their columns.
int CSheetMemDataSource::DeleteCell(int col, SheetRow row) {
  if (row < 0 || row >= StoredRows() || col < 0) return 1;
  Row& r = m_rows[row];
  if (col >= static_cast<int>(r.size())) return 1;
  r.erase(r.begin() + col);
  return 0;
}

int CSheetMemDataSource::RemoveAll() {
  m_rows.clear();
  m_foundRow = -1;
  return -1;
}

// A null cell makes this a plain test: 0 if a cell is stored there, 1 if not.
int CSheetMemDataSource::GetCell(int col, SheetRow row, CSheetCell* cell) {
  if (row < 0 || row >= StoredRows() || col < 0) return 1;
  Row& r = m_rows[row];
  if (col >= static_cast<int>(r.size()) || !r[col]) return 1;
  if (cell) cell->MergeFrom(r[col].get());
  return 0;
}

int CSheetMemDataSource::SetCell(int col, SheetRow row, CSheetCell* cell) {
  // Missing rows are appended empty: storing column 2 of row 4 in an empty source creates five
  // rows, the last with three slots.
  if (row < 0 || col < 0) return 1;
  while (StoredRows() <= row) m_rows.emplace_back();
  Row& r = m_rows[row];
  if (static_cast<int>(r.size()) <= col) {
    // Rows are filled a cell at a time: grow by more than one slot.
    if (r.capacity() <= static_cast<size_t>(col)) r.reserve(std::max<size_t>({static_cast<size_t>(col) + 1, 2 * r.capacity(), 8}));
    r.resize(static_cast<size_t>(col) + 1);
  }
  // The slot gets its own copy. A null cell stores a default cell rather than an empty slot, so
  // GetCell finds it afterwards.
  if (!r[col])
    r[col] = cell ? std::make_unique<CSheetCell>(*cell) : std::make_unique<CSheetCell>();
  else if (cell)
    r[col]->CopyFrom(cell);
  else
    r[col]->Reset();
  return 0;
}

namespace {

// Decodes one UTF-8 sequence; a malformed byte stands for itself.
char32_t NextCodePoint(const std::string& s, size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte tells how many bytes follow. A stray continuation byte, or a sequence cut off by
  // the end of the string, is returned as the single byte.
  const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (extra == 0 || i + static_cast<size_t>(extra) >= s.size()) {
    ++i;
    return c;
  }
  // For the bytes C3 A9, extra is 1, the mask 0x1F leaves 3, and 3 * 64 + 0x29 gives E9.
  char32_t cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) {
      ++i;
      return c;
    }
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += static_cast<size_t>(extra) + 1;
  return cp;
}

// Created once and independent of the program's own locale. It is null if the system lacks it, and
// Fold then leaves characters beyond ASCII unchanged.
locale_t Utf8Locale() {
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return loc;
}

char32_t Fold(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  locale_t loc = Utf8Locale();
  return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
}

}  // namespace

// Compares one code point with one code point, so a letter never matches a pair of letters. Both
// texts must end together; a mere prefix is not equal.
bool SheetTextEqualsNoCase(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size())
    if (Fold(NextCodePoint(a, i)) != Fold(NextCodePoint(b, j))) return false;
  return i == a.size() && j == b.size();
}

// Rows without a stored cell in the column are skipped, so an empty text matches only a stored
// cell whose text is empty. Without a hit, m_foundRow and the caller's row keep their values.
int CSheetMemDataSource::FindFrom(SheetRow first, int col, const std::string& text, SheetRow* row) {
  for (SheetRow r = first; r < StoredRows(); ++r) {
    const Row& cells = m_rows[r];
    if (col < 0 || col >= static_cast<int>(cells.size()) || !cells[col]) continue;
    if (SheetTextEqualsNoCase(cells[col]->text, text)) {
      m_foundRow = r;
      if (row) *row = r;
      return 0;
    }
  }
  return 1;
}

int CSheetMemDataSource::FindText(int col, const std::string* text, SheetRow* row) {
  return FindFrom(0, col, text ? *text : std::string(), row);
}

int CSheetMemDataSource::FindNextText(int col, const std::string* text, SheetRow* row) {
  if (m_foundRow < 0 || m_foundRow >= StoredRows()) return 1;
  return FindFrom(m_foundRow + 1, col, text ? *text : std::string(), row);
}

int CSheetMemDataSource::Compare(const Row& q, const Row& r, const int* cols, int count) const {
  for (int k = 0; k < count; ++k) {
    const int c = cols[k];
    const bool qHas = c >= 0 && c < static_cast<int>(q.size());
    const bool rHas = c >= 0 && c < static_cast<int>(r.size());
    // A row too short for the column sorts before one that has the slot. A slot that exists can
    // still be empty, so the comparison may receive null pointers.
    if (!qHas) return rHas ? -1 : 1;
    if (!rHas) return 1;
    CSheetCell* a = q[c].get();
    CSheetCell* b = r[c].get();
    const int result = m_grid ? m_grid->CompareCells(a, b) : CSheetGridCore::DefaultCompareCells(a, b);
    if (result != 0) return result;
  }
  return 0;
}

int CSheetMemDataSource::SortBy(const int* cols, int count) {
  if (m_rows.empty()) return 1;
  if (!cols || count <= 0) return 0;
  // A stable merge sort: a row goes before an earlier one only when it
  // compares smaller, as in placing each row before the first larger one of
  // the rows sorted so far. It stays O(n log n) and safe whatever order the
  // owner's CompareCells answers.
  std::vector<Row> buffer(m_rows.size());
  const size_t n = m_rows.size();
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      // Both ends are clipped to n: with 5 rows and width 2, the last run starts at 4 with mid and
      // hi both 5, and its row is just moved across.
      const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) {
        if (Compare(m_rows[j], m_rows[i], cols, count) < 0)
          buffer[k++] = std::move(m_rows[j++]);
        else
          buffer[k++] = std::move(m_rows[i++]);
      }
      while (i < mid) buffer[k++] = std::move(m_rows[i++]);
      while (j < hi) buffer[k++] = std::move(m_rows[j++]);
    }
    // Each pass has filled the whole buffer, so the swap makes it the input of the next pass and
    // leaves the result in m_rows.
    m_rows.swap(buffer);
  }
  return 0;
}

int CSheetMemDataSource::SortByCol(int col) { return SortBy(&col, 1); }
