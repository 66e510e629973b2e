// Drawing of the tree images, toolbar buttons and splash picture.
#include "console/consoleicons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "console/consoleids.h"
#include "platform/ui/uiids.h"

namespace hostconsole {

namespace {

// A transparent 16-pixel picture, tinted blue when its item is selected.
QPixmap Blank(bool selected) {
  QPixmap pm(16, 16);
  // A new pixmap has undefined content, so it is cleared before anything is drawn on it.
  pm.fill(Qt::transparent);
  // The tint goes on first and lies behind the picture the caller draws. The painter is confined
  // to this block, so it has ended before the caller starts its own on the pixmap.
  if (selected) {
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 90, 200, 60));
    p.drawRoundedRect(0, 0, 16, 16, 3, 3);
  }
  return pm;
}

// A server box: a grey tower with a status lamp.
QPixmap ServerBox(const QColor& lamp, bool selected, bool paused) {
  QPixmap pm = Blank(selected);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(60, 60, 60));
  p.setBrush(QColor(205, 205, 210));
  // The half-pixel offsets put a one-pixel outline squarely on a pixel column: at x 3.5 it covers
  // 3 to 4. Whole numbers would smear it over two when antialiased.
  p.drawRect(QRectF(3.5, 1.5, 8, 13));
  p.setPen(QColor(120, 120, 120));
  p.drawLine(QPointF(5, 4.5), QPointF(10, 4.5));
  p.drawLine(QPointF(5, 6.5), QPointF(10, 6.5));
  p.setPen(QColor(40, 40, 40));
  p.setBrush(lamp);
  // Drawn after the tower so that the lamp covers its lower right corner.
  p.drawEllipse(QRectF(9, 9, 6, 6));
  if (paused) {
    p.setPen(QPen(Qt::black, 1));
    // The pause bars at x 11 and 13 stand evenly around the lamp's centre at 12.
    p.drawLine(QPointF(11, 10.5), QPointF(11, 13.5));
    p.drawLine(QPointF(13, 10.5), QPointF(13, 13.5));
  }
  return pm;
}

QPixmap RootPicture(bool selected) {
  QPixmap pm = Blank(selected);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(30, 60, 110));
  p.setBrush(QColor(110, 160, 220));
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  p.setPen(QColor(255, 255, 255, 200));
  p.drawLine(QPointF(2, 8), QPointF(14, 8));
  // A narrow ellipse of the globe's full height, centred on the same x of 8, reads as a meridian.
  p.drawEllipse(QRectF(5, 1.5, 6, 13));
  return pm;
}

QPixmap Glyph(int id) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 40, 40), 1));
  switch (id) {
    case ID_REGISTER:
      // ServerBox finishes its own pixmap with its own painter; the result is then stamped into
      // this one, and the plus sign goes over it.
      p.drawPixmap(0, 0, ServerBox(QColor(60, 180, 60), false, false));
      p.setPen(QPen(QColor(0, 120, 0), 2));
      p.drawLine(QPointF(2, 4), QPointF(2, 12));
      p.drawLine(QPointF(-2 + 2, 8), QPointF(6, 8));
      break;
    case ID_CURRENT_ACTIVITY:  // a gear-like wheel in motion
      p.setBrush(QColor(70, 150, 70));
      p.drawEllipse(QRectF(2, 2, 12, 12));
      p.setBrush(Qt::white);
      p.drawPolygon(QPolygonF({QPointF(6, 4.5), QPointF(12, 8), QPointF(6, 11.5)}));
      break;
    case ID_ACTIVITY_HISTORY:  // a clock
      p.setBrush(QColor(250, 240, 200));
      p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
      p.drawLine(QPointF(8, 8), QPointF(8, 4));
      p.drawLine(QPointF(8, 8), QPointF(11, 10));
      break;
    case ID_PENDING_JOBS:  // a queue of three sheets
      // Drawn from back to front: the grey sheet at offset 4 first, the white one at offset 0
      // last, so the white one lies on top. The rearmost ends at 14.5, inside the 16 pixels.
      for (int i = 2; i >= 0; --i) {
        p.setBrush(i == 0 ? QColor(255, 255, 255) : QColor(225, 225, 225));
        p.drawRect(QRectF(2.5 + i * 2, 1.5 + i * 2, 8, 9));
      }
      break;
    case ID_REFRESH: {  // a circular arrow
      p.setPen(QPen(QColor(0, 110, 180), 2));
      // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock: this one
      // runs from 30 to 310 degrees and leaves a gap on the right. The arrowhead below sits at its
      // 30 degree end.
      p.drawArc(QRectF(3, 3, 10, 10), 30 * 16, 280 * 16);
      p.setBrush(QColor(0, 110, 180));
      // Without this the wide pen would outline the arrowhead and make it thicker.
      p.setPen(Qt::NoPen);
      p.drawPolygon(QPolygonF({QPointF(11, 1), QPointF(15, 6), QPointF(9.5, 6.5)}));
      break;
    }
    case ID_SUBMIT_TASK:  // a sheet with an arrow into it
      p.setBrush(Qt::white);
      p.drawRect(QRectF(5.5, 2.5, 9, 11));
      p.setPen(QPen(QColor(200, 90, 0), 2));
      // The shaft and both strokes of the head meet at (9, 8), inside the sheet whose left edge is
      // at 5.5.
      p.drawLine(QPointF(1, 8), QPointF(9, 8));
      p.drawLine(QPointF(6, 5), QPointF(9, 8));
      p.drawLine(QPointF(6, 11), QPointF(9, 8));
      break;
    case ID_SERVER_PROPERTIES:  // a sheet with lines and a check
      p.setBrush(Qt::white);
      p.drawRect(QRectF(2.5, 1.5, 11, 13));
      p.drawLine(QPointF(5, 5), QPointF(11, 5));
      p.drawLine(QPointF(5, 8), QPointF(11, 8));
      p.drawLine(QPointF(5, 11), QPointF(9, 11));
      break;
    case tqui::ID_APP_ABOUT:  // a question mark in a bubble
      p.setBrush(QColor(255, 250, 200));
      p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
      p.setFont(QFont("Sans Serif", 8, QFont::Bold));
      p.drawText(QRectF(1.5, 1.5, 13, 13), Qt::AlignCenter, "?");
      break;
    // A null pixmap marks an id without a drawing; ToolbarIcon turns it into an empty icon.
    default: return QPixmap();
  }
  return pm;
}

}  // namespace

// Image numbers come in pairs, the odd one being the selected form. For example 5 is 5 / 2 = 2
// with remainder 1, the green lamp, selected; 6 is the paused server, not selected. From 8 on the
// lamp is red.
QIcon ServerImageIcon(int image) {
  const bool selected = image % 2 == 1;
  switch (image / 2) {
    case 0: return QIcon(RootPicture(selected));
    case 1: return QIcon(ServerBox(QColor(160, 160, 160), selected, false));
    case 2: return QIcon(ServerBox(QColor(40, 200, 60), selected, false));
    case 3: return QIcon(ServerBox(QColor(240, 200, 40), selected, true));
    default: return QIcon(ServerBox(QColor(220, 40, 40), selected, false));
  }
}

QIcon ToolbarIcon(int id) {
  QPixmap pm = Glyph(id);
  return pm.isNull() ? QIcon() : QIcon(pm);
}

QPixmap DrawSplashPicture() {
  // Needs no clearing, as the gradient below covers the whole picture.
  QPixmap pm(420, 240);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 240);
  sky.setColorAt(0, QColor(20, 50, 100));
  sky.setColorAt(1, QColor(60, 120, 180));
  p.fillRect(pm.rect(), sky);
  // Three engine towers linked by lines.
  for (int i = 0; i < 3; ++i) {
    // The towers start at x 60, 170 and 280, which leaves 50 pixels between neighbours.
    QRectF tower(60 + i * 110, 60, 60, 100);
    p.setPen(QPen(QColor(230, 230, 240), 2));
    p.setBrush(QColor(200, 205, 215));
    p.drawRect(tower);
    p.setBrush(i == 1 ? QColor(240, 200, 40) : QColor(40, 200, 60));
    // Each lamp is 12 wide and starts 18 before the edge, so it keeps 6 pixels from the tower's
    // right and bottom sides.
    p.drawEllipse(QRectF(tower.right() - 18, tower.bottom() - 18, 12, 12));
    // The link spans exactly that gap, for instance from 120 to 170; the last tower has no
    // neighbour to link to.
    if (i < 2) p.drawLine(QPointF(tower.right(), 110), QPointF(tower.right() + 50, 110));
  }
  p.setPen(Qt::white);
  QFont title("Sans Serif");
  title.setPixelSize(30);
  title.setBold(true);
  p.setFont(title);
  p.drawText(QRectF(0, 168, 420, 40), Qt::AlignCenter, "Host Console");
  QFont sub("Sans Serif");
  sub.setPixelSize(14);
  p.setFont(sub);
  p.drawText(QRectF(0, 205, 420, 24), Qt::AlignCenter, "Veltrane engine servers at a glance");
  p.setPen(QPen(Qt::white, 2));
  p.setBrush(Qt::NoBrush);
  // Drawn last, over the finished picture, and pulled in so that the full width of the two-pixel
  // line stays inside the edges.
  p.drawRect(pm.rect().adjusted(1, 1, -2, -2));
  return pm;
}

}  // namespace hostconsole
