// Draws the design program's pictures (tree icons, toolbar buttons, the
// application icon, the splash and the tip bulb) into rizorozo/res/. Run by
// hand when a picture changes; the PNGs it writes are kept in the tree:
//   g++ -std=c++20 -fPIC drawart.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/drawart && \
//     QT_QPA_PLATFORM=offscreen /tmp/drawart rizorozo/res
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// Paints a set of small pictures in code and writes them as PNG files below an output directory.
// main creates the directories, then its local helpers icon and button each make a transparent
// canvas, hand a painter to a drawing lambda and save the result under the given number. Folder
// and Document hold the shapes that several tree icons share, so those icons differ mainly in
// colour. The application icon, the splash and the tip bulb are drawn in blocks of their own. In
// each case the painter is ended before its image is saved.
QImage Canvas(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  return img;
}

void Folder(QPainter& p, QColor body, QColor mark) {
  p.setPen(QPen(body.darker(160), 1));
  // The tab is drawn first; the body, starting one row lower, then covers all of it but the top
  // row.
  p.setBrush(body.darker(115));
  p.drawRect(1, 3, 6, 2);
  p.setBrush(body);
  // Without antialiasing a one-pixel pen makes drawRect cover one pixel more each way: 15 by 11
  // here, columns 1 to 15 and rows 4 to 14. A wider body would lose its right edge on the 16-pixel
  // canvas.
  p.drawRect(1, 4, 14, 10);
  p.setPen(Qt::NoPen);
  p.setBrush(mark);
  p.drawEllipse(QPointF(8, 9.5), 3, 3);
}

void Document(QPainter& p, QColor fill, QColor lines) {
  p.setPen(QPen(QColor(60, 60, 60), 1));
  p.setBrush(fill);
  QPolygon page;
  // The step from (10, 1) to (13, 4) cuts off the top right corner like a folded page. drawPolygon
  // closes the outline back to the first point by itself.
  page << QPoint(3, 1) << QPoint(10, 1) << QPoint(13, 4) << QPoint(13, 14) << QPoint(3, 14);
  p.drawPolygon(page);
  p.setPen(QPen(lines, 1));
  // Four text lines, at y = 6, 8, 10 and 12, kept inside the page's sides at x = 3 and 13.
  for (int y = 6; y <= 12; y += 2) p.drawLine(5, y, 11, y);
}

void Save(const QImage& img, const QString& path) {
  // The format follows from the file suffix. qFatal ends the program at the first picture that
  // cannot be written, so a run that finishes has written the whole set.
  if (!img.save(path)) qFatal("cannot write %s", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QString out = argc > 1 ? argv[1] : "res";
  // QImage::save creates no directories, so both must exist before the first picture. mkpath also
  // makes missing parents and accepts a directory that is already there.
  QDir().mkpath(out + "/icons");
  QDir().mkpath(out + "/toolbar");
  auto icon = [&](int id, auto draw) {
    QImage img = Canvas(16, 16);
    QPainter p(&img);
    // Off by default, so that one-pixel lines on the small grid stay sharp; a lambda that draws
    // curves can turn it on again, as the first icon does.
    p.setRenderHint(QPainter::Antialiasing, false);
    draw(p);
    // The painter has to let go of the image before it is saved. icon(167, ...) ends up as
    // icons/167.png below the output directory.
    p.end();
    Save(img, QString("%1/icons/%2.png").arg(out).arg(id));
  };
  // Roots: a gear of jobs, a stack of components.
  icon(167, [](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 60, 120), 1.2));
    p.setBrush(QColor(70, 130, 210));
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    p.setBrush(Qt::white);
    QPolygonF play;
    play << QPointF(6, 4.5) << QPointF(12, 8) << QPointF(6, 11.5);
    p.drawPolygon(play);
  });
  icon(168, [](QPainter& p) {
    p.setPen(QPen(QColor(90, 50, 10), 1));
    p.setBrush(QColor(240, 170, 60));
    p.drawRect(1, 9, 6, 5);
    p.setBrush(QColor(120, 190, 90));
    p.drawRect(8, 9, 6, 5);
    p.setBrush(QColor(210, 90, 80));
    // The upper box ends on row 8, right above the two lower boxes that begin on row 9, so the
    // three look stacked.
    p.drawRect(4, 2, 7, 6);
  });
  // Objects: a page; selected: a highlighted page; disabled: greyed, crossed.
  icon(170, [](QPainter& p) { Document(p, Qt::white, QColor(70, 110, 180)); });
  icon(169, [](QPainter& p) { Document(p, QColor(255, 240, 150), QColor(40, 80, 160)); });
  icon(184, [](QPainter& p) {
    Document(p, QColor(215, 215, 215), QColor(150, 150, 150));
    // Drawn after the page, so the red stroke lies on top of it.
    p.setPen(QPen(QColor(200, 30, 30), 2));
    p.drawLine(4, 12, 12, 4);
  });
  icon(194, [](QPainter& p) {
    // Joins the yellow page of the selected icon with the grey lines and the red stroke of the
    // disabled one.
    Document(p, QColor(255, 240, 150), QColor(150, 150, 150));
    p.setPen(QPen(QColor(200, 30, 30), 2));
    p.drawLine(4, 12, 12, 4);
  });
  // Folders: one colour and one mark each.
  icon(177, [](QPainter& p) { Folder(p, QColor(250, 210, 90), QColor(40, 120, 220)); });   // replications
  icon(179, [](QPainter& p) { Folder(p, QColor(250, 210, 90), QColor(40, 170, 70)); });    // connections
  icon(178, [](QPainter& p) { Folder(p, QColor(250, 210, 90), QColor(160, 70, 200)); });   // transformations
  icon(180, [](QPainter& p) { Folder(p, QColor(250, 210, 90), QColor(220, 60, 50)); });    // actions
  icon(183, [](QPainter& p) { Folder(p, QColor(250, 210, 90), QColor(240, 140, 20)); });   // import/export

  // The application icon.
  {
    QImage img = Canvas(32, 32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 32, 32);
    g.setColorAt(0, QColor(60, 120, 200));
    g.setColorAt(1, QColor(20, 50, 110));
    p.setBrush(g);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(1, 1, 30, 30, 6, 6);
    p.setPen(QPen(Qt::white, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(10, 10), 4, 4);
    p.drawEllipse(QPointF(22, 22), 4, 4);
    // The line joins the rims of the two rings: along the diagonal a radius of 4 reaches about 2.8
    // each way, so the rims lie near (12.8, 12.8) and (19.2, 19.2).
    p.drawLine(QPointF(13, 13), QPointF(19, 19));
    p.setBrush(QColor(250, 200, 80));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(22, 10), 3, 3);
    p.drawEllipse(QPointF(10, 22), 3, 3);
    p.end();
    Save(img, out + "/icons/128.png");
  }

  // Toolbar buttons, 16 by 15.
  auto button = [&](int id, auto draw) {
    QImage img = Canvas(16, 15);
    QPainter p(&img);
    // Unlike the tree icons, the buttons start with antialiasing on, as many of them have slanted
    // or curved strokes.
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    p.end();
    Save(img, QString("%1/toolbar/%2.png").arg(out).arg(id));
  };
  button(57635, [](QPainter& p) {  // cut: scissors
    p.setPen(QPen(QColor(40, 40, 40), 1.3));
    p.drawLine(QPointF(5, 1), QPointF(10, 9));
    p.drawLine(QPointF(11, 1), QPointF(6, 9));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(4.5, 11.5), 2.5, 2.5);
    p.drawEllipse(QPointF(11.5, 11.5), 2.5, 2.5);
  });
  button(57634, [](QPainter& p) {  // copy: two pages
    p.setPen(QPen(QColor(50, 50, 50), 1));
    p.setBrush(Qt::white);
    p.drawRect(1, 1, 8, 10);
    p.setBrush(QColor(220, 235, 255));
    p.drawRect(6, 4, 8, 10);
  });
  button(57637, [](QPainter& p) {  // paste: clipboard
    p.setPen(QPen(QColor(90, 60, 20), 1));
    p.setBrush(QColor(200, 150, 80));
    p.drawRect(2, 2, 11, 12);
    p.setBrush(Qt::white);
    p.drawRect(4, 4, 7, 8);
    p.setBrush(QColor(120, 120, 120));
    p.drawRect(5, 0, 5, 3);
  });
  button(32782, [](QPainter& p) {  // connection: a plug
    p.setPen(QPen(QColor(30, 120, 50), 1.5));
    p.setBrush(QColor(90, 190, 110));
    p.drawRect(QRectF(5, 4, 6, 6));
    p.drawLine(QPointF(7, 1), QPointF(7, 4));
    p.drawLine(QPointF(9, 1), QPointF(9, 4));
    p.drawLine(QPointF(8, 10), QPointF(8, 14));
  });
  button(32784, [](QPainter& p) {  // data transformation: arrows in a cycle
    p.setPen(QPen(QColor(140, 50, 180), 1.6));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. This
    // arc runs from 30 to 180 degrees and the next from 210 to 360, leaving two gaps of 30
    // degrees; the arrowhead below sits at the right-hand one.
    p.drawArc(QRectF(2, 2, 12, 11), 30 * 16, 150 * 16);
    p.drawArc(QRectF(2, 2, 12, 11), 210 * 16, 150 * 16);
    p.setBrush(QColor(140, 50, 180));
    QPolygonF a;
    a << QPointF(13, 3) << QPointF(15, 8) << QPointF(10, 7);
    p.drawPolygon(a);
  });
  button(32783, [](QPainter& p) {  // action: lightning
    p.setPen(QPen(QColor(150, 40, 20), 1));
    p.setBrush(QColor(240, 90, 50));
    QPolygonF bolt;
    bolt << QPointF(9, 0) << QPointF(3, 8) << QPointF(7, 8) << QPointF(5, 15) << QPointF(13, 5) << QPointF(9, 5);
    p.drawPolygon(bolt);
  });
  button(102, [](QPainter& p) {  // replication: two drums and arrows
    p.setPen(QPen(QColor(20, 60, 140), 1));
    p.setBrush(QColor(100, 160, 230));
    // With antialiasing, a one-pixel pen centred on x = 0.5 fills column 0 exactly instead of
    // blurring over two columns. The second drum ends at 15.5, so it fills the last column in the
    // same way.
    p.drawRoundedRect(QRectF(0.5, 3, 5, 9), 2, 2);
    p.drawRoundedRect(QRectF(10.5, 3, 5, 9), 2, 2);
    p.setPen(QPen(QColor(20, 60, 140), 1.4));
    p.drawLine(QPointF(6, 6), QPointF(10, 6));
    p.drawLine(QPointF(6, 9), QPointF(10, 9));
  });
  button(32788, [](QPainter& p) {  // import/export: page with an arrow
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(Qt::white);
    p.drawRect(1, 1, 8, 12);
    p.setPen(QPen(QColor(230, 120, 20), 2));
    p.drawLine(QPointF(6, 8), QPointF(14, 8));
    p.drawLine(QPointF(11, 5), QPointF(14, 8));
    p.drawLine(QPointF(11, 11), QPointF(14, 8));
  });
  button(32795, [](QPainter& p) {  // submit job: green run arrow
    p.setPen(QPen(QColor(20, 110, 40), 1));
    p.setBrush(QColor(60, 180, 80));
    QPolygonF play;
    play << QPointF(3, 1) << QPointF(14, 7.5) << QPointF(3, 14);
    p.drawPolygon(play);
  });
  button(32794, [](QPainter& p) {  // clear history: clock with a cross
    p.setPen(QPen(QColor(60, 60, 60), 1.2));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(7, 7.5), 6, 6);
    p.drawLine(QPointF(7, 7.5), QPointF(7, 3.5));
    p.drawLine(QPointF(7, 7.5), QPointF(10, 7.5));
    p.setPen(QPen(QColor(210, 30, 30), 1.8));
    p.drawLine(QPointF(10, 10), QPointF(15, 15));
    p.drawLine(QPointF(15, 10), QPointF(10, 15));
  });
  button(57664, [](QPainter& p) {  // about: a question mark
    p.setPen(QPen(QColor(20, 60, 140), 1));
    p.setBrush(QColor(230, 240, 255));
    p.drawEllipse(QPointF(8, 7.5), 7, 7);
    QFont f("Sans");
    // A size in pixels, not points, keeps the glyph within the 15 rows whatever the screen
    // resolution.
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(0, 0, 16, 15), Qt::AlignCenter, "?");
  });

  // The splash.
  {
    // This image is not cleared first as Canvas does. Its memory starts undefined, so the gradient
    // must fill the whole rectangle before anything else is drawn.
    QImage img(420, 260, QImage::Format_ARGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 260);
    g.setColorAt(0, QColor(28, 62, 120));
    g.setColorAt(1, QColor(10, 24, 54));
    p.fillRect(img.rect(), g);
    p.setPen(QPen(QColor(255, 255, 255, 40), 14));
    // Rings with radii 40, 70, 100, 130 and 160 in white at 40/255, about 16 percent opacity. The
    // larger ones run past the edges and are clipped. No brush has been set yet, so the rings stay
    // open.
    for (int i = 0; i < 5; ++i) p.drawEllipse(QPointF(360, 60), 40 + i * 30, 40 + i * 30);
    p.setPen(QPen(QColor(250, 200, 80), 3));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(60, 80), 16, 16);
    p.drawEllipse(QPointF(120, 130), 16, 16);
    // Both ends lie 12 pixels across and 12 down from a ring's centre, about 17 away, so the line
    // starts just outside the radius of 16.
    p.drawLine(QPointF(72, 92), QPointF(108, 118));
    p.setPen(Qt::white);
    QFont title("Sans");
    title.setPixelSize(40);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(30, 150, 380, 50), Qt::AlignLeft | Qt::AlignVCenter, "Rizorozo");
    QFont sub("Sans");
    sub.setPixelSize(15);
    p.setFont(sub);
    p.setPen(QColor(200, 215, 240));
    p.drawText(QRect(32, 198, 380, 24), Qt::AlignLeft | Qt::AlignVCenter, "Veltrane replication designer");
    p.drawText(QRect(32, 222, 380, 24), Qt::AlignLeft | Qt::AlignVCenter, "Tormex Technology, Inc.");
    p.end();
    Save(img, out + "/splash.png");
  }
  // The tip bulb.
  {
    QImage img = Canvas(40, 40);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(150, 110, 0), 1.5));
    p.setBrush(QColor(255, 220, 60));
    p.drawEllipse(QPointF(20, 15), 11, 11);
    p.setBrush(QColor(140, 140, 140));
    // The bulb reaches down to 15 + 11 = 26, which is where the base begins.
    p.drawRect(QRectF(15, 26, 10, 8));
    p.end();
    Save(img, out + "/tip.png");
  }
  return 0;
}
