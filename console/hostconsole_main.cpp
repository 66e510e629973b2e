// hostconsole: the server console program.
#include <QApplication>

#include "console/mainframe.h"
#include "drivers/exchange/folderpicker/folderpicker.h"
#include "platform/ui/splashwindow.h"

// Starts the console: answers a help switch with the usage text, or else builds the application
// object, shows the main frame and runs the event loop. The QApplication comes first because Qt
// widgets need it.
int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  Q_INIT_RESOURCE(hostconsole);
  InstallFolderChooser();
  hostconsole::CHostConsoleApp app;
  std::vector<std::string> args(argv, argv + argc);
  for (const std::string& a : args)
    if (a == "--help" || a == "-?" || a == "/?") {
      std::printf("usage: hostconsole [-nologo]\n"
                  "The server console: registers engine servers, shows their current, pending and finished tasks,\n"
                  "edits their configuration, controls their service and submits tasks. -nologo shows no splash.\n");
      return 0;
    }
  if (!app.InitInstance(args)) return 1;
  app.Frame()->show();
  tqui::CSplashWindow::ShowSplash(app.Frame());
  int rc = qapp.exec();
  // Runs after the event loop has ended, while the application object still exists.
  app.ExitInstance();
  return rc;
}
