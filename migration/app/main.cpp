// tqexmigtools: the migration tools program. Starts the Notes run time and
// logs on to the default profile, then shows the main window whose Tools
// menu runs the mailbox conversion wizards.
#include <QApplication>

#include "drivers/exchange/folderpicker/folderpicker.h"
#include "migration/app/mainframe.h"
#include "migration/app/migapp.h"
#include "platform/ui/splashwindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("TQExMigTools");
  migtools::InitMigToolsResources();
  migtools::LoadMigToolsStrings();
  InstallFolderChooser();
  tqui::CSplashWindow::SetPicture(":/tqexmigtools/splash.png");
  bool splash = true;
  for (int i = 1; i < argc; ++i)
    if (QString(argv[i]).compare("/nologo", Qt::CaseInsensitive) == 0 || QString(argv[i]) == "--no-splash")
      splash = false;
  tqui::CSplashWindow::EnableSplash(splash);
  migtools::CMainFrame frame;
  frame.OnCreate();
  frame.show();
  int rc = 1;
  if (migtools::App().InitInstance()) rc = app.exec();
  migtools::App().ExitInstance();
  return rc;
}
