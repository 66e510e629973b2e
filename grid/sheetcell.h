// CSheetCell: the value-and-look record of one grid cell. Every attribute has
// an unset value, so a record is either a whole cell or a partial overlay; the
// grid builds the cell it shows by merging a stored cell over the column's
// default cell over the template. The record owns its strings and its data
// block, never the pen, font or bitmap whose handles it carries.
#pragma once

#include <memory>
#include <string>

#include "grid/sheettypes.h"

// Alignment bits.
enum SheetAlign : short {
  SheetAlignLeft = 0x0001,
  SheetAlignRight = 0x0002,
  SheetAlignHCenter = 0x0004,
  SheetAlignBottom = 0x0010,
  SheetAlignVCenter = 0x0020
};

// Border bits: thin, medium and thick lines per edge, and the two 3D frames.
enum SheetBorder : int {
  SheetBorderThinLeft = 0x0001,
  SheetBorderThinTop = 0x0002,
  SheetBorderThinRight = 0x0004,
  SheetBorderThinBottom = 0x0008,
  SheetBorderMediumLeft = 0x0010,
  SheetBorderThickLeft = 0x0100,
  SheetBorderSunken = 0x1000,
  SheetBorderRaised = 0x2000
};

enum SheetCellKind { SheetKindText = 0, SheetKindNumber = 2 };

class CSheetCell {
 public:
  CSheetCell();
  ~CSheetCell();
  CSheetCell(const CSheetCell& other);
  CSheetCell& operator=(const CSheetCell& other);

  // Every field to its unset value; frees the data block.
  void Reset();
  // Copy rule: every field, except value/decimals only while the source's kind
  // is set and the join position only while the source is joined; the data
  // block is copied deeply.
  void CopyTo(CSheetCell* destination) const;
  void CopyFrom(const CSheetCell* source);
  // Merge rule: only the set fields of the source are laid over this record.
  void MergeFrom(const CSheetCell* source);

  int SetText(const char* text);
  int SetText(const std::string& text);
  void GetText(std::string* out) const;
  const std::string& Text() const { return text; }
  // Prints the value with `decimals` digits after the point (clamped to
  // 0..kMaxDecimals) into a string that grows to fit, and marks the cell
  // numeric.
  int SetNumber(double v);
  // The text read as a decimal number; text that is no number gives 0.
  double GetNumber() const;
  int SetKind(short k);
  int GetRedirectCol() const { return redirectCol; }
  int GetRedirectSource() const { return redirectSource; }
  int SetTextColor(int c);
  int SetBackColor(int c);
  int SetHighlightTextColor(int c);
  int SetHighlightBackColor(int c);
  int SetAlignment(short a);
  int SetBorder(short b);
  int SetBorderPen(SheetHandle pen);
  int SetFont(SheetHandle f);
  int SetBitmap(SheetHandle b);
  int SetReadOnly(short r);
  int SetCellType(int t);
  int SetCellTypeEx(int t);
  int SetEditMask(const char* mask);
  int SetLabel(const char* l);
  // Joins this record to a block: origin records carry the block's last
  // column and row, member records the origin's position.
  int SetJoin(bool origin, int col, long row);
  // A data block of the caller's; the record keeps a copy.
  int SetBlob(int tag, const void* data, int size);
  void FreeBlob();
  const unsigned char* BlobData() const { return blobData.get(); }

  static constexpr int kMaxDecimals = 100;

  int kind;
  std::string text;
  std::string editMask;
  std::string label;
  double value;
  short decimals;
  double limitLow;
  double limitHigh;
  short limitKind;
  SheetColor textColor;
  SheetColor backColor;
  SheetColor highlightTextColor;
  SheetColor highlightBackColor;
  short alignment;
  short border;
  SheetHandle borderPen;
  SheetHandle font;
  SheetHandle bitmap;
  short readOnly;
  int cellType;
  int cellTypeEx;
  int blobTag;
  int blobSize;
  int joined;
  int joinOrigin;
  int joinCol;
  int joinRow;
  short redirectCol;
  short redirectSource;

 private:
  void CopyBlobFrom(const CSheetCell& source);
  std::unique_ptr<unsigned char[]> blobData;
};
