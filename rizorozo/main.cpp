// rizorozo: the design program of the replication system.
#include <QApplication>
#include <QDir>
#include <QStringList>

#include "platform/ui/splashwindow.h"
#include "rizorozo/addressbook.h"
#include "rizorozo/app.h"
#include "rizorozo/mainframe.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QStringList args = QCoreApplication::arguments();
  args.removeFirst();
  // The mail layer's address dialog shows the program's address book.
  riz::InstallAddressBook();
  riz::CRizorozoApp app;
  if (!app.InitInstance(args.join(' ').toStdString(), QCoreApplication::applicationFilePath().toStdString())) {
    delete app.MainFrame();
    return 1;
  }
  int rc = qt.exec();
  app.ExitInstance();
  delete app.MainFrame();
  return rc;
}
