// Cell borders and the base type's text drawing.
#include "grid/sheetpaint.h"

#include <QFontMetrics>
#include <QImage>

#include "grid/sheetgrid.h"

namespace {

// Both helpers take an exclusive end and subtract 1, because drawLine paints both of its end
// points: HLine from 0 to 10 covers pixels 0 to 9. This matches SheetRect, whose right and bottom
// lie one past the last pixel.
void HLine(QPainter* p, int x1, int x2, int y) { p->drawLine(x1, y, x2 - 1, y); }
void VLine(QPainter* p, int x, int y1, int y2) { p->drawLine(x, y1, x, y2 - 1); }

}  // namespace

// The plain lines go on the outside and the 3D frame inside them, with `in` shrinking after each.
// Without a painter the grid's InsetByBorder does the shrinking, so a caller can ask for the inner
// rectangle without drawing. A border of 0 or the unset -1 gives the cell back unchanged.
void SheetDrawBorder(SheetPaintContext* dc, const SheetRect& cell, SheetRect* inner, int border, SheetHandle pen) {
  SheetRect in = cell;
  if (border > 0 && dc && dc->painter) {
    QPainter* p = dc->painter;
    const QPen keptPen = p->pen();
    p->setPen(QPen(pen && dc->grid ? dc->grid->PenColor(pen) : QColor(Qt::black), 1));
    // Each side has one bit per weight: the low four bits mean 1 pixel, the next four 2, the next
    // four 3, and the heaviest one set wins. A border of 0x21 gives a left line of 1 and a top
    // line of 2.
    auto weight = [border](int thin) {
      if (border & (thin << 8)) return 3;
      if (border & (thin << 4)) return 2;
      if (border & thin) return 1;
      return 0;
    };
    const int l = weight(0x1), t = weight(0x2), r = weight(0x4), b = weight(0x8);
    for (int i = 0; i < l; ++i) VLine(p, cell.left + i, cell.top, cell.bottom);
    for (int i = 0; i < t; ++i) HLine(p, cell.left, cell.right, cell.top + i);
    for (int i = 0; i < r; ++i) VLine(p, cell.right - 1 - i, cell.top, cell.bottom);
    for (int i = 0; i < b; ++i) HLine(p, cell.left, cell.right, cell.bottom - 1 - i);
    in.left += l;
    in.top += t;
    in.right -= r;
    in.bottom -= b;
    if (border & (SheetBorderSunken | SheetBorderRaised)) {
      const int w = dc->grid ? dc->grid->State().frame3DWidth : 1;
      const QColor shadow = dc->grid ? SheetQColor(dc->grid->Colors().btnShadow) : QColor(Qt::gray);
      const bool sunken = border & SheetBorderSunken;
      // Sunken puts the shadow at the top and left, raised at the bottom and right. When both bits
      // are set, sunken wins.
      const QColor lt = sunken ? shadow : QColor(Qt::white), rb = sunken ? QColor(Qt::white) : shadow;
      for (int i = 0; i < w; ++i) {
        const SheetRect f{in.left + i, in.top + i, in.right - i, in.bottom - i};
        if (f.Width() <= 0 || f.Height() <= 0) break;
        p->setPen(lt);
        // The top and left lines stop one pixel short, so the top-right and bottom-left corners
        // take the colour of the bottom and right lines.
        HLine(p, f.left, f.right - 1, f.top);
        VLine(p, f.left, f.top, f.bottom - 1);
        p->setPen(rb);
        HLine(p, f.left, f.right, f.bottom - 1);
        VLine(p, f.right - 1, f.top, f.bottom);
      }
      in.left += w;
      in.top += w;
      in.right -= w;
      in.bottom -= w;
    }
    p->setPen(keptPen);
  } else if (border > 0 && dc && dc->grid) {
    dc->grid->InsetByBorder(&in, border);
  }
  if (inner) *inner = in;
}

void SheetCellColors(SheetPaintContext* dc, const CSheetCell* cell, bool selected, bool current, QColor* text,
                     QColor* back) {
  // dc may be null, and then only `selected` decides; cell, text and back must not be. An unset
  // colour (-1) falls back to the default given beside it.
  const bool highlight = selected || (current && dc && dc->grid && (dc->grid->State().focusRectFlags & 2));
  if (highlight) {
    *text = SheetQColor(cell->highlightTextColor, Qt::white);
    *back = SheetQColor(cell->highlightBackColor, QColor(0, 120, 215));
  } else {
    *text = SheetQColor(cell->textColor, Qt::black);
    *back = SheetQColor(cell->backColor, Qt::white);
  }
}

namespace {

// Draws the cell's bitmap at the left of rect and answers the width it took.
int DrawBitmap(SheetPaintContext* dc, const SheetRect& rect, CSheetCell* cell, const QColor& back, int style) {
  QImage* image = dc->grid ? dc->grid->Bitmap(cell->bitmap) : nullptr;
  if (!image || image->isNull()) return 0;
  QPainter* p = dc->painter;
  const int w = image->width(), h = image->height(), H = rect.Height();
  int dw = w, dh = h;
  const bool scaled = h > H - 4;
  if (scaled) {
    // The scale is a whole percentage that leaves 2 pixels free above and below. With H = 24 and a
    // 60 x 40 image, factor is 20 * 100 / 40 = 50, so the image is drawn 30 x 20.
    const int factor = H - 4 > 0 ? (H - 4) * 100 / h : 0;
    dw = factor * w / 100;
    dh = std::max(0, H - 4);
  }
  dw = std::max(0, std::min(dw, rect.Width() - 4));
  if (!(style & 0x0010) && image->width() > 0 && image->height() > 0) {
    // The colour of the top-left pixel turns into the background (the image
    // itself changes, as a flood fill of the bitmap would change it).
    const QRgb key = image->pixel(0, 0);
    QImage& img = *image;
    // The loop below reads each scan line as QRgb values, which needs 32 bits per pixel in this
    // layout.
    if (img.format() != QImage::Format_ARGB32) img = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
      QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < img.width(); ++x)
        if (line[x] == key) line[x] = back.rgba();
    }
  }
  // The strip is 4 wider than the image, 2 pixels on each side. The same sum is returned, so the
  // text's own fill starts where this one ends.
  p->fillRect(QRect(rect.left, rect.top, dw + 4, H), back);
  if (scaled)
    p->drawImage(QRect(rect.left + 2, rect.top + 2, dw, dh), *image);
  else
    p->drawImage(QRect(rect.left + 2, rect.top + (H - dh) / 2, dw, dh), *image, QRect(0, 0, dw, dh));
  return dw + 4;
}

}  // namespace

void SheetDrawCellText(SheetPaintContext* dc, SheetRect rect, CSheetCell* cell, bool selected, bool current,
                       bool drawLabel) {
  if (!dc || !dc->painter || !cell) return;
  QPainter* p = dc->painter;
  // This is written back to the record. An unset -1 has every bit set and would switch on all the
  // style flags tested below.
  if (cell->cellTypeEx < 0) cell->cellTypeEx = 0;
  const int style = cell->cellTypeEx;
  const std::string& s = (drawLabel || (style & 0x0008)) ? cell->label : cell->text;
  const QString text = QString::fromStdString(s);
  // Painting runs once per visible cell: the painter's state is changed and
  // put back by hand, and clipping is set only for text that needs it.
  QFont kept;
  const bool ownFont = cell->font && dc->grid;
  if (ownFont) {
    kept = p->font();
    p->setFont(dc->grid->Font(cell->font));
  }
  QColor fore, back;
  SheetCellColors(dc, cell, selected, current, &fore, &back);
  // The bitmap narrows rect from the left, so this must come before r and the text position are
  // worked out.
  if (cell->bitmap) rect.left += DrawBitmap(dc, rect, cell, back, style);
  const QRect r = SheetQRect(rect);
  if (r.width() > 0 && r.height() > 0) {
    p->fillRect(r, back);
    if (!text.isEmpty()) {
      // The metrics are those of the painter's current font, so the cell's font has to be set by
      // now.
      const QFontMetrics fm = p->fontMetrics();
      const int tw = fm.horizontalAdvance(text), th = fm.height();
      // As with the style, an unset -1 would match every alignment bit; 0 means left and top.
      // Centring is tested first and wins over right or bottom. In a rect from 0 to 100, a text 40
      // wide starts at 30 when centred and at 57 when right-aligned.
      const int align = cell->alignment < 0 ? 0 : cell->alignment;
      int x = rect.left + 3;
      if (align & SheetAlignHCenter)
        x = rect.left + (rect.Width() - tw) / 2;
      else if (align & SheetAlignRight)
        x = rect.right - 3 - tw;
      int y = rect.top + 1;
      if (align & SheetAlignVCenter)
        y = rect.top + (rect.Height() - th) / 2;
      else if (align & SheetAlignBottom)
        y = rect.bottom - 1 - th;
      p->setPen(fore);
      if (style & 0x0002) {
        p->save();
        p->setClipRect(r, Qt::IntersectClip);
        // Wrapped text fills the whole rectangle from its top left; x, y and the cell's alignment
        // are not used here.
        p->drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        p->restore();
      } else if ((style & 0x0004) && rect.Width() < tw + 6) {
        const QString dots = QStringLiteral("...");
        const int d = fm.horizontalAdvance(dots);
        // e is where the text is cut off and the dots begin. With a rect from 0 to 100 and dots 9
        // wide, e is 88: the text shows in pixels 0 to 87 and the dots are drawn from 89.
        const int e = rect.right - d - 3;
        p->save();
        if (e > rect.left) {
          p->setClipRect(QRect(rect.left, rect.top, e - rect.left, rect.Height()), Qt::IntersectClip);
          p->drawText(rect.left + 3, y + fm.ascent(), text);
          // IntersectClip can only narrow the clip, so the text's clip must be dropped before the
          // one for the dots is set.
          p->restore();
          p->save();
        }
        // If there is no room for text before the dots, they start at the left edge instead. The
        // clip ends at rect.right in both cases, since e + d + 3 equals it.
        const int dotsLeft = e > rect.left ? e : rect.left + 1;
        p->setClipRect(QRect(dotsLeft, rect.top, e + d + 3 - dotsLeft, rect.Height()), Qt::IntersectClip);
        p->drawText(dotsLeft + 1, y + fm.ascent(), dots);
        p->restore();
      } else if (x >= rect.left && x + tw <= rect.right && y >= rect.top && y + th <= rect.bottom) {
        // drawText wants the baseline, while y is the top of the line, hence the added ascent.
        p->drawText(x, y + fm.ascent(), text);
      } else {
        p->save();
        p->setClipRect(r, Qt::IntersectClip);
        p->drawText(x, y + fm.ascent(), text);
        p->restore();
      }
    }
  }
  if (ownFont) p->setFont(kept);
}
