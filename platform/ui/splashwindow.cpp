// The splash window: see splashwindow.h.
#include "platform/ui/splashwindow.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace tqui {
namespace {

// Shows a start-up picture and takes it down at the first key or main-button press or when its
// timer runs out. ShowSplash reads the switch and the picture path, so both must be set before it
// is called. The window registers itself in g_current, which the event filter, the timer's hide
// and the destructor share. Both ways of ending meet in HideSplash, which clears that pointer
// before it closes the window.
bool g_enabled = false;
QString g_picture;
CSplashWindow* g_current = nullptr;

// Passes every event of the program to the splash first while it is shown.
class SplashInputFilter : public QObject {
 public:
  using QObject::QObject;
  // Answering true stops Qt from delivering the event to its receiver; false lets it through
  // unchanged.
  bool eventFilter(QObject*, QEvent* event) override { return CSplashWindow::HideOnUserInput(event); }
};

// The cast holds only for mouse events, so callers must have checked the event type first.
bool IsPressOfMainButtons(const QEvent* event) {
  auto* mouse = static_cast<const QMouseEvent*>(event);
  Qt::MouseButton b = mouse->button();
  return b == Qt::LeftButton || b == Qt::RightButton || b == Qt::MiddleButton;
}

}  // namespace

void CSplashWindow::EnableSplash(bool enable) { g_enabled = enable; }
bool CSplashWindow::SplashEnabled() { return g_enabled; }
void CSplashWindow::SetPicture(const QString& resourcePath) { g_picture = resourcePath; }
CSplashWindow* CSplashWindow::Current() { return g_current; }

void CSplashWindow::ShowSplash(QWidget* parentFrame) {
  if (!g_enabled || g_current) return;
  QPixmap picture(g_picture);
  if (picture.isNull()) return;  // no picture: no splash, the program starts as usual
  // No owner is kept here: the window deletes itself on closing, or goes with its parent frame.
  new CSplashWindow(parentFrame, std::move(picture));
}

CSplashWindow::CSplashWindow(QWidget* parentFrame, QPixmap picture)
    : QWidget(parentFrame, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      picture_(std::move(picture)) {
  g_current = this;
  setAttribute(Qt::WA_DeleteOnClose);
  setCursor(Qt::ArrowCursor);
  // Sizes are in logical pixels: an 800 x 600 picture with a device ratio of 2 gives a 400 x 300
  // window.
  QSize size = picture_.deviceIndependentSize().toSize();
  resize(size);
  QScreen* screen = parentFrame ? parentFrame->screen() : QGuiApplication::primaryScreen();
  if (screen) move(screen->geometry().center() - QPoint(size.width() / 2, size.height() / 2));
  // The filter is a child of the splash, so it is destroyed, and thereby removed from the
  // application, together with it.
  qApp->installEventFilter(new SplashInputFilter(this));
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &CSplashWindow::HideSplash);
  timer_->start(kShowMilliseconds);
  show();
  repaint();  // drawn at once, before the program's start-up goes on
}

CSplashWindow::~CSplashWindow() {
  // Covers a splash destroyed without HideSplash, for example with its parent frame; otherwise
  // g_current would dangle.
  if (g_current == this) g_current = nullptr;
}

bool CSplashWindow::HideOnUserInput(const QEvent* event) {
  if (!g_current || !event) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
      break;
    case QEvent::MouseButtonPress:
    case QEvent::NonClientAreaMouseButtonPress:
      // Another button, such as a side button, neither hides the splash nor is swallowed.
      if (!IsPressOfMainButtons(event)) return false;
      break;
    default:
      return false;
  }
  g_current->HideSplash();
  return true;
}

void CSplashWindow::HideSplash() {
  if (g_current == this) g_current = nullptr;  // no second hide while the close runs
  // Read before the close, so that nothing of this object is used after it.
  QWidget* frame = parentWidget();
  close();  // deletes the window (WA_DeleteOnClose)
  if (frame) frame->update();
}

void CSplashWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, picture_);
}

}  // namespace tqui
