// The cell record's reset, copy and merge rules and its number formatting.
#include "grid/sheetcell.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// Keeps one grid cell's content, formatting, join position and an owned data block, and combines
// such records. Unset fields hold a mark: -1 for most codes and colours, 0 for handles and the
// block tag, empty for strings. Copying takes the marks over as well, while merging takes only
// what the source has set. The constructor gives first values to the fields Reset leaves alone,
// then lets Reset do the rest.
CSheetCell::CSheetCell() : value(0), limitLow(0), limitHigh(0), joinOrigin(0), joinCol(0), joinRow(0) { Reset(); }

CSheetCell::~CSheetCell() = default;

// Runs the default constructor first, because CopyFrom skips the value and join fields when the
// source has none, and they would otherwise be uninitialised.
CSheetCell::CSheetCell(const CSheetCell& other) : CSheetCell() { CopyFrom(&other); }

CSheetCell& CSheetCell::operator=(const CSheetCell& other) {
  if (this != &other) CopyFrom(&other);
  return *this;
}

// Leaves value, the two limits and the join position as they were; kind, limitKind and joined tell
// whether those count.
void CSheetCell::Reset() {
  kind = -1;
  text.clear();
  editMask.clear();
  label.clear();
  // Has a working default instead of an unset mark, so merging takes decimals only together with a
  // kind.
  decimals = 2;
  limitKind = -1;
  textColor = backColor = highlightTextColor = highlightBackColor = -1;
  alignment = -1;
  border = -1;
  borderPen = font = bitmap = 0;
  readOnly = -1;
  cellType = -1;
  cellTypeEx = -1;
  joined = 0;
  redirectCol = -1;
  redirectSource = -1;
  blobData.reset();
  blobTag = 0;
  blobSize = 0;
}

// Makes a separate copy, so no two cells share a block. The old block is released first, so the
// source must not be this cell; CopyFrom and MergeFrom return early in that case.
void CSheetCell::CopyBlobFrom(const CSheetCell& source) {
  blobData.reset();
  blobTag = 0;
  blobSize = 0;
  if (!source.blobData || source.blobSize <= 0) return;
  std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[source.blobSize]);
  if (!copy) return;  // allocation failure: no block, the copy still succeeds
  std::memcpy(copy.get(), source.blobData.get(), source.blobSize);
  // Tag and size are set only once the bytes are in place, so after a failed allocation all three
  // fields say "no block".
  blobData = std::move(copy);
  blobTag = source.blobTag;
  blobSize = source.blobSize;
}

void CSheetCell::CopyTo(CSheetCell* destination) const {
  if (destination) destination->CopyFrom(this);
}

void CSheetCell::CopyFrom(const CSheetCell* s) {
  if (!s || s == this) return;
  kind = s->kind;
  // An unset source still clears kind but leaves the number behind: copying one over a cell
  // holding 5 gives kind -1 with value 5.
  if (s->kind >= 0) {
    value = s->value;
    decimals = s->decimals;
  }
  text = s->text;
  editMask = s->editMask;
  label = s->label;
  limitLow = s->limitLow;
  limitHigh = s->limitHigh;
  limitKind = s->limitKind;
  textColor = s->textColor;
  backColor = s->backColor;
  highlightTextColor = s->highlightTextColor;
  highlightBackColor = s->highlightBackColor;
  alignment = s->alignment;
  border = s->border;
  borderPen = s->borderPen;
  font = s->font;
  bitmap = s->bitmap;
  readOnly = s->readOnly;
  cellType = s->cellType;
  cellTypeEx = s->cellTypeEx;
  joined = s->joined;
  if (s->joined) {
    joinOrigin = s->joinOrigin;
    joinCol = s->joinCol;
    joinRow = s->joinRow;
  }
  redirectCol = s->redirectCol;
  redirectSource = s->redirectSource;
  CopyBlobFrom(*s);
}

// Lays the source's set fields over this cell. A source can therefore replace a setting but not
// clear it: backColor 0 overrides, -1 keeps what is here, and an empty text leaves the old text.
void CSheetCell::MergeFrom(const CSheetCell* s) {
  if (!s || s == this) return;
  if (!s->text.empty()) text = s->text;
  if (!s->editMask.empty()) editMask = s->editMask;
  if (!s->label.empty()) label = s->label;
  // Kind, value and decimals travel together, so a number is not paired with another cell's kind.
  if (s->kind >= 0) {
    kind = s->kind;
    value = s->value;
    decimals = s->decimals;
  }
  if (s->limitKind >= 0) {
    limitKind = s->limitKind;
    limitLow = s->limitLow;
    limitHigh = s->limitHigh;
  }
  if (s->textColor >= 0) textColor = s->textColor;
  if (s->backColor >= 0) backColor = s->backColor;
  if (s->highlightTextColor >= 0) highlightTextColor = s->highlightTextColor;
  if (s->highlightBackColor >= 0) highlightBackColor = s->highlightBackColor;
  if (s->alignment >= 0) alignment = s->alignment;
  if (s->border >= 0) border = s->border;
  if (s->readOnly >= 0) readOnly = s->readOnly;
  if (s->cellType >= 0) cellType = s->cellType;
  if (s->cellTypeEx >= 0) cellTypeEx = s->cellTypeEx;
  if (s->redirectCol >= 0) redirectCol = s->redirectCol;
  if (s->redirectSource >= 0) redirectSource = s->redirectSource;
  // Handles use 0 as their unset mark, so the >= 0 test used above would let an unset one
  // overwrite a set one.
  if (s->borderPen) borderPen = s->borderPen;
  if (s->font) font = s->font;
  if (s->bitmap) bitmap = s->bitmap;
  // An unjoined source leaves an existing join in place; CopyFrom would end it.
  if (s->joined == 1) {
    joined = 1;
    joinOrigin = s->joinOrigin;
    joinCol = s->joinCol;
    joinRow = s->joinRow;
  }
  // A tagged source replaces the block, and since the old one is dropped first, a failed
  // allocation leaves none.
  if (s->blobTag != 0) CopyBlobFrom(*s);
}

// Changes the text alone; kind and value keep what an earlier SetNumber stored.
int CSheetCell::SetText(const char* t) {
  text = t ? t : "";
  return 0;
}

int CSheetCell::SetText(const std::string& t) {
  text = t;
  return 0;
}

void CSheetCell::GetText(std::string* out) const {
  if (out) *out = text;
}

// Stores the number twice, as rounded text and in full: with 2 decimals, 3.14159 gives the text
// "3.14" and the value 3.14159. Set decimals beforehand, as a later change does not reprint the
// text.
int CSheetCell::SetNumber(double v) {
  const int digits = std::clamp<int>(decimals, 0, kMaxDecimals);
  // The printed form of a large value can be hundreds of characters long:
  // measure first, then print into a string of that size.
  const int needed = std::snprintf(nullptr, 0, "%1.*f", digits, v);
  if (needed < 0) {
    text.clear();
  } else {
    // snprintf's count excludes the terminator, hence the extra byte: "3.14" needs 5.
    std::vector<char> printed(static_cast<size_t>(needed) + 1);
    const int written = std::snprintf(printed.data(), printed.size(), "%1.*f", digits, v);
    text.assign(printed.data(), static_cast<size_t>(std::clamp(written, 0, needed)));
  }
  value = v;
  kind = SheetKindNumber;
  return 0;
}

// Parses the text, not the value field, so it returns the rounded number (3.14 in the SetNumber
// example) and follows later SetText calls. Text that does not start with a number gives 0.
double CSheetCell::GetNumber() const { return std::atof(text.c_str()); }

int CSheetCell::SetKind(short k) {
  kind = k;
  return 0;
}
int CSheetCell::SetTextColor(int c) {
  textColor = c;
  return 0;
}
int CSheetCell::SetBackColor(int c) {
  backColor = c;
  return 0;
}
int CSheetCell::SetHighlightTextColor(int c) {
  highlightTextColor = c;
  return 0;
}
int CSheetCell::SetHighlightBackColor(int c) {
  highlightBackColor = c;
  return 0;
}
int CSheetCell::SetAlignment(short a) {
  alignment = a;
  return 0;
}
int CSheetCell::SetBorder(short b) {
  border = b;
  return 0;
}
int CSheetCell::SetBorderPen(SheetHandle p) {
  borderPen = p;
  return 0;
}
int CSheetCell::SetFont(SheetHandle f) {
  font = f;
  return 0;
}
int CSheetCell::SetBitmap(SheetHandle b) {
  bitmap = b;
  return 0;
}
int CSheetCell::SetReadOnly(short r) {
  readOnly = r;
  return 0;
}
int CSheetCell::SetCellType(int t) {
  cellType = t;
  return 0;
}
int CSheetCell::SetCellTypeEx(int t) {
  cellTypeEx = t;
  return 0;
}
int CSheetCell::SetEditMask(const char* m) {
  editMask = m ? m : "";
  return 0;
}
int CSheetCell::SetLabel(const char* l) {
  label = l ? l : "";
  return 0;
}
// Marks the cell as joined whether or not it is the origin. Reset, or a copy from an unjoined
// cell, takes the mark away.
int CSheetCell::SetJoin(bool origin, int col, long row) {
  joined = 1;
  joinOrigin = origin ? 1 : 0;
  joinCol = col;
  joinRow = static_cast<int>(row);
  return 0;
}

// Copies the bytes, so the caller keeps its buffer. The old block is freed first, so data must not
// point into it. Tag 0 means "no block" and, like null data or a size of 0 or less, just clears.
// The result is 0 even if allocation fails; blobTag shows whether a block was stored.
int CSheetCell::SetBlob(int tag, const void* data, int size) {
  blobData.reset();
  blobTag = 0;
  blobSize = 0;
  if (!data || size <= 0 || tag == 0) return 0;
  std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[size]);
  if (!copy) return 0;
  std::memcpy(copy.get(), data, size);
  blobData = std::move(copy);
  blobTag = tag;
  blobSize = size;
  return 0;
}

void CSheetCell::FreeBlob() {
  if (blobTag != 0) {
    blobData.reset();
    blobTag = 0;
  }
}
