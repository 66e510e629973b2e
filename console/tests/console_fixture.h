// The console tests' fixture: one QApplication per process, scripted UI
// services per test, the test engine started, and the console application
// with its main frame and servers window.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

#include "console/activity.h"
#include "console/mainframe.h"
#include "console/servers.h"
#include "console/tests/console_engine.h"
#include "platform/ui/scripteduiservices.h"

namespace consoletest {

void EnsureApplication();

class ConsoleTest : public testing::Test {
 public:
  static std::string Local();

 protected:
  void SetUp() override;
  void TearDown() override;

  tqui::ScriptedUiServices& ui() { return *ui_; }
  hostconsole::CMainFrame& frame() { return *app_->Frame(); }
  hostconsole::CServersView& servers() { return *frame().ServersView(); }
  // Runs a command along the main frame's chain; false when it was disabled.
  bool Run(int id);
  // Selects this computer's server in the tree and runs the command.
  bool RunOnLocal(int id);
  // The active activity window's document and view (null when none).
  hostconsole::CServerActivityDoc* ActiveDoc();
  hostconsole::CServerActivityView* ActiveView();

  std::unique_ptr<ConsoleEngine> engine_;
  std::unique_ptr<hostconsole::CHostConsoleApp> app_;
  bool startEngine_ = true;
  // The handler of a dialog's next showings (replacing the one before).
  void OnDialog(const std::string& name, std::function<void(QDialog&)> handler);

 private:
  std::map<std::string, std::shared_ptr<std::function<void(QDialog&)>>> handlers_;

 protected:

 private:
  tqui::ScriptedUiServices* ui_ = nullptr;
};

}  // namespace consoletest
