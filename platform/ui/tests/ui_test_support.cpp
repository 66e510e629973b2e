// The QApplication of the test process, the screenshot helper and the fixture.
#include "platform/ui/tests/ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>

namespace tquitest {

// Gives the UI tests their common ground: one QApplication for the process, and scripted UI
// services that are installed before each test and removed after it, so message boxes and dialogs
// are answered without a user. SaveScreenshot stands apart and writes a file only when the
// environment asks for it.
void EnsureApplication() {
  // QApplication keeps references to argc and argv for its whole life, so they are static, as is
  // the pointer that makes later calls do nothing.
  static int argc = 1;
  static char name[] = "tqui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = qApp ? nullptr : new QApplication(argc, argv);
  (void)app;
}

std::string SaveScreenshot(QWidget& widget, const std::string& name) {
  const char* wanted = std::getenv("TQ_UI_SCREENSHOTS");
  if (!wanted || !*wanted) return {};
  const char* build = std::getenv("TQ_BUILD_DIR");
  // An unset or empty TQ_BUILD_DIR means the current directory: the name "about" then gives
  // ./screenshots/about.png.
  QString dir = QString::fromUtf8(build && *build ? build : ".") + "/screenshots";
  QDir().mkpath(dir);
  QString path = dir + "/" + QString::fromStdString(name) + ".png";
  // A failed save answers the same empty string as screenshots switched off.
  if (!widget.grab().save(path)) return {};
  return path.toStdString();
}

void UiTest::SetUp() {
  EnsureApplication();
  auto services = std::make_unique<tqui::ScriptedUiServices>();
  // The plain pointer is taken before the move, after which the process state owns the services.
  ui_ = services.get();
  tqui::InstallUi(std::move(services));
  tqui::SetAppTitle("Test Program");
  tqui::SetAppHelpFile("");
}

void UiTest::TearDown() {
  // The scripted services come back as an unused result and are destroyed at once, so ui() must
  // not be called after this.
  tqui::InstallUi(nullptr);
  ui_ = nullptr;
}

}  // namespace tquitest
