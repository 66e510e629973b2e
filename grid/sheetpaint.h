// Painting helpers of the widget layer: the paint context the core passes
// through to cell types, the colour conversion, the cell border and the text
// drawing of the base cell type that every type uses for its text.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRect>

#include "grid/sheetcell.h"
#include "grid/sheettypes.h"

class CSheetGrid;

struct SheetPaintContext {
  QPainter* painter = nullptr;
  CSheetGrid* grid = nullptr;
};

inline QColor SheetQColor(SheetColor c, QColor fallback = Qt::black) {
  return c < 0 ? fallback : QColor(SheetRed(c), SheetGreen(c), SheetBlue(c));
}
inline SheetColor SheetFromQColor(const QColor& c) { return SheetRGB(c.red(), c.green(), c.blue()); }

inline QRect SheetQRect(const SheetRect& r) { return QRect(r.left, r.top, r.Width(), r.Height()); }
inline SheetRect SheetFromQRect(const QRect& r) { return SheetRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// Draws the frame the border bits ask for and gives the rectangle inside it.
void SheetDrawBorder(SheetPaintContext* dc, const SheetRect& cell, SheetRect* inner, int border, SheetHandle pen);

// The base type's drawing of a cell's text (or label) into rect, with the
// colours, bitmap, alignment, word wrap and ellipsis of the cell.
void SheetDrawCellText(SheetPaintContext* dc, SheetRect rect, CSheetCell* cell, bool selected, bool current,
                       bool drawLabel);

// The colours a cell is drawn with: the highlight pair when selected, or when
// current while bit 2 of focusRectFlags is set.
void SheetCellColors(SheetPaintContext* dc, const CSheetCell* cell, bool selected, bool current, QColor* text,
                     QColor* back);
