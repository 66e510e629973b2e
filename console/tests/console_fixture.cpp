// The console tests' fixture.
#include "console/tests/console_fixture.h"

#include <QApplication>
#include <QMdiArea>

#include "console/serverlist.h"
#include "engine/client/tqclientrpc.h"
#include "platform/ui/command.h"

namespace consoletest {

// Sets up and takes down one console application per test around a ConsoleEngine and scripted UI
// services, and gives tests short ways to run commands and reach the active window. SetUp has the
// UI services and the engine in place before InitInstance, and TearDown removes them after the
// application is gone. The arguments here are static because QApplication keeps referring to them
// for its whole life.
void EnsureApplication() {
  static int argc = 1;
  static char name[] = "hostconsole_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

std::string ConsoleTest::Local() { return hostconsole::LocalHostName(); }

void ConsoleTest::SetUp() {
  EnsureApplication();
  auto scripted = std::make_unique<tqui::ScriptedUiServices>();
  // Taken before ownership moves to InstallUi; ui() must not be used once TearDown has installed
  // null.
  ui_ = scripted.get();
  tqui::InstallUi(std::move(scripted));
  engine_ = std::make_unique<ConsoleEngine>();
  if (startEngine_) {
    std::string error;
    ASSERT_TRUE(engine_->Start(error)) << error;
  }
  app_ = std::make_unique<hostconsole::CHostConsoleApp>();
  ASSERT_TRUE(app_->InitInstance({"/opt/veltrane/bin/hostconsole"}));
  frame().show();
}

void ConsoleTest::TearDown() {
  // gtest calls TearDown even when an assertion in SetUp failed, so app_ may be null here.
  if (app_ && app_->Frame()) {
    app_->Frame()->close();
    app_->ExitInstance();
    delete app_->Frame();
  }
  app_.reset();
  QApplication::processEvents();
  RpcClientTerm();
  RpcWaitForSubmissions(std::chrono::seconds(60));
  engine_.reset();
  tqui::InstallUi(nullptr);
}

void ConsoleTest::OnDialog(const std::string& name, std::function<void(QDialog&)> handler) {
  auto& slot = handlers_[name];
  if (!slot) {
    slot = std::make_shared<std::function<void(QDialog&)>>();
    // Registered once per dialog name. The lambda looks into the shared slot at each showing, so a
    // later OnDialog only swaps the slot's content.
    ui().OnDialog(name, [h = slot](QDialog& d) {
      if (*h) (*h)(d);
    });
  }
  *slot = std::move(handler);
}

bool ConsoleTest::Run(int id) { return tqui::ExecuteCommand(frame(), id); }

bool ConsoleTest::RunOnLocal(int id) {
  // The servers window comes forward first, so the command does not go to an activity window left
  // active.
  frame().MdiArea()->setActiveSubWindow(servers().GetParentFrame());
  if (!servers().SelectServer(Local())) return false;
  return Run(id);
}

hostconsole::CServerActivityDoc* ConsoleTest::ActiveDoc() {
  tqui::ChildFrame* f = frame().MDIGetActive();
  return f ? dynamic_cast<hostconsole::CServerActivityDoc*>(f->GetActiveDocument()) : nullptr;
}

hostconsole::CServerActivityView* ConsoleTest::ActiveView() {
  tqui::ChildFrame* f = frame().MDIGetActive();
  return f ? dynamic_cast<hostconsole::CServerActivityView*>(f->GetActiveView()) : nullptr;
}

}  // namespace consoletest
