// The splash window the three windows programs show while they start: a
// picture in a frameless window centred on the screen, owned by the main
// frame, gone after 750 ms or at the first key or mouse-button press
// anywhere in the program, whichever comes first. At most one per process.
//
// Each program names its own picture (a Qt resource path) before the main
// frame is created, turns the switch on after parsing its command line, and
// calls ShowSplash at the end of the main frame's creation. While the
// window is shown an application-wide event filter passes every event to
// HideOnUserInput first and drops the ones it answers true for.
#pragma once
#include <QPixmap>
#include <QString>
#include <QWidget>

class QTimer;

namespace tqui {

class CSplashWindow : public QWidget {
  Q_OBJECT
 public:
  // The process-wide switch ShowSplash reads (off at start).
  static void EnableSplash(bool enable);
  static bool SplashEnabled();
  // The picture shown (":/rizorozo/splash.png", for one).
  static void SetPicture(const QString& resourcePath);
  // Shows the splash over the parent frame when the switch is on and none is
  // shown; nothing when the picture cannot be loaded.
  static void ShowSplash(QWidget* parentFrame);
  // When a splash is shown and the event is a key press or a press of the
  // left, right or middle mouse button (client or frame area): hides it and
  // answers true (the event goes no further); otherwise false.
  static bool HideOnUserInput(const QEvent* event);
  // The splash being shown, null when none.
  static CSplashWindow* Current();
  // How long the splash stays at most.
  static constexpr int kShowMilliseconds = 750;

  ~CSplashWindow() override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CSplashWindow(QWidget* parentFrame, QPixmap picture);
  void HideSplash();

  QPixmap picture_;
  QTimer* timer_ = nullptr;
};

}  // namespace tqui
