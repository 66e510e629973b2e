// The migration tools' main window: an empty view under the Tools, View
// and Help menus, a toolbar and a status bar with the lock indicators. The
// four Tools commands each run a wizard.
#pragma once
#include <QMainWindow>

#include "platform/ui/command.h"

class QLabel;

namespace migtools {

class CMainFrame : public QMainWindow, public tqui::CommandTarget {
  Q_OBJECT
 public:
  CMainFrame();
  // The frame's creation: menus, toolbar, status bar, then the splash.
  bool OnCreate();

 private:
  void About();
};

}  // namespace migtools
