// hostconsole-screenshots: pictures of the console's windows against a
// sample engine on this computer: the servers window, each activity window
// with rows, the property sheet's pages and the submit dialog.
//   hostconsole-screenshots OUTPUT-FOLDER
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QMdiArea>
#include <QTimer>
#include <cstdio>
#include <thread>

#include "console/activity.h"
#include "console/consoleids.h"
#include "console/dialogs.h"
#include "console/mainframe.h"
#include "console/serverprops.h"
#include "console/servers.h"
#include "console/tests/console_engine.h"
#include "drivers/exchange/folderpicker/folderpicker.h"
#include "engine/client/tqclientrpc.h"
#include "platform/ui/command.h"
#include "platform/ui/scripteduiservices.h"
#include "testsupport/tq_test_env.h"

using namespace hostconsole;

namespace {

// Builds a disposable scene and photographs it: a sample engine is started and loaded with jobs,
// the console application runs against it in-process, and each window or dialog is brought up by
// the same command ids the menus use. Main drives everything in sequence, and Save writes each
// picture into the folder held in g_out. Modal dialogs block the command that opens them, so their
// pictures are taken by handlers registered with the scripted UI services beforehand. The job
// states set up first decide which rows the activity windows can show.
std::string g_out;

// Runs several rounds because handling one batch of events, such as a resize, can queue more, such
// as layout and repaint. A single round could leave a half-drawn window for the grab.
void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

void Save(QWidget& w, const std::string& name) {
  Settle();
  // The toolbar's enabling follows by a timer in the program; brought up to date here.
  if (auto* frame = qobject_cast<tqui::MdiMainFrame*>(&w)) frame->UpdateCommandUI();
  const std::string path = g_out + "/" + name + ".png";
  // A picture that can't be written is reported on stderr and the run goes on with the next one.
  if (!w.grab().save(QString::fromStdString(path))) std::fprintf(stderr, "could not write %s\n", path.c_str());
  else std::printf("%s\n", path.c_str());
}

// A non-loopback address of this computer: it resolves and no engine
// listens there, so its server shows the stopped icon.
std::string OtherAddress() {
  ifaddrs* list = nullptr;
  // The literal address is the fallback both when the interface list can't be read and when it
  // holds nothing but loopback IPv4 addresses.
  if (getifaddrs(&list) != 0) return "192.0.2.250";
  std::string found = "192.0.2.250";
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, so this test must come before the
    // family is read. IPv6 entries are skipped because the cast below assumes an IPv4 address.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    if (std::string(text).rfind("127.", 0) != 0) {
      found = text;
      break;
    }
  }
  freeifaddrs(list);
  return found;
}

// Goes to the engine on this computer under LocalHostName, the same name that is later selected in
// the servers tree.
void Submit(const std::string& job) {
  RpcSubmitTask(LocalHostName().c_str(), CTQClientTask(job, TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: hostconsole-screenshots OUTPUT-FOLDER\n");
    return 2;
  }
  g_out = QDir(argv[1]).absolutePath().toStdString();
  QDir().mkpath(QString::fromStdString(g_out));
  tqtest::InitEnvironment();
  QApplication qapp(argc, argv);
  // Registers the compiled-in Qt resources by hand, which Qt needs when they are linked in from a
  // static library.
  Q_INIT_RESOURCE(hostconsole);
  InstallFolderChooser();
  auto scripted = std::make_unique<tqui::ScriptedUiServices>();
  // The raw pointer is kept because ownership moves to InstallUi on the next line, while handlers
  // still have to be added later. It must not be used after InstallUi(nullptr) at the end.
  tqui::ScriptedUiServices* ui = scripted.get();
  tqui::InstallUi(std::move(scripted));

  int status = 0;
  {
    // The inner scope makes the engine, the application and the About box go away before the UI
    // services are removed and the test environment is cleaned up.
    consoletest::ConsoleEngine engine;
    std::string error;
    if (!engine.Start(error)) {
      std::fprintf(stderr, "hostconsole-screenshots: %s\n", error.c_str());
      tqtest::CleanupEnvironment();
      return 1;
    }
    // These jobs block once started, so they still count as running when the activity windows are
    // pictured. The two jobs added below succeed instead and supply finished rows for the history.
    for (const char* job : {"Nightly Orders Replication", "Customer Import", "Mail Archive Export", "Price Update"})
      engine.AddJob(job, consoletest::ConsoleEngine::Outcome::Block, 4);
    engine.AddJob("Weekly Cleanup", consoletest::ConsoleEngine::Outcome::Succeed, 6);
    engine.AddJob("Inventory Sync", consoletest::ConsoleEngine::Outcome::Succeed, 3);
    Submit("Weekly Cleanup");
    Submit("Inventory Sync");
    engine.WaitStarted("Inventory Sync", 1);
    // WaitStarted reports only that the job has begun. The pause gives the short jobs time to
    // finish before the blocking ones are submitted.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    Submit("Nightly Orders Replication");
    Submit("Customer Import");
    // Both jobs must be running before they are submitted a second time, so that the second
    // submissions have something to wait behind and fill the pending jobs window.
    engine.WaitStarted("Nightly Orders Replication", 1);
    engine.WaitStarted("Customer Import", 1);
    Submit("Nightly Orders Replication");  // waits behind the running one
    Submit("Customer Import");

    CHostConsoleApp app;
    if (!app.InitInstance({argv[0]})) return 1;
    CMainFrame& frame = *app.Frame();
    frame.resize(1000, 640);
    frame.show();
    // A second registered server whose engine does not answer.
    {
      bool missing = false;
      RegisterServer(OtherAddress(), missing);
    }
    // RegisterServer changes only the registry, so the document is reloaded first and the tree
    // then refilled from it. The selection is made last, on the new tree items.
    frame.ServersView()->GetDocument()->LoadServers();
    frame.ServersView()->FillServerTree();
    frame.ServersView()->SelectServer(LocalHostName());
    if (auto* f = frame.ServersView()->GetParentFrame()) {
      f->resize(520, 300);
      frame.MdiArea()->setActiveSubWindow(f);
    }
    Save(frame, "servers-window");

    // Activity commands act on the server selected in the servers window, so that window is
    // reactivated and the selection renewed before each command. The result is null when no child
    // window is active or its view is of another class.
    auto open = [&](int id, const char* name) {
      frame.MdiArea()->setActiveSubWindow(frame.ServersView()->GetParentFrame());
      frame.ServersView()->SelectServer(LocalHostName());
      tqui::ExecuteCommand(frame, id);
      if (tqui::ChildFrame* f = frame.MDIGetActive()) {
        f->showMaximized();
        Save(frame, name);
        return dynamic_cast<CServerActivityView*>(f->GetActiveView());
      }
      return static_cast<CServerActivityView*>(nullptr);
    };
    CServerActivityView* current = open(ID_CURRENT_ACTIVITY, "current-activity");
    if (current) {
      current->SelectRow(0);
      tqui::ExecuteCommand(frame, ID_ACTIVITY_DETAILS);
      if (tqui::ChildFrame* f = frame.MDIGetActive()) {
        f->showMaximized();
        Save(frame, "current-activity-details");
        // The details window is closed so that the next pictures start without it.
        f->close();
        Settle();
      }
    }
    open(ID_PENDING_JOBS, "pending-jobs");
    CServerActivityView* history = open(ID_ACTIVITY_HISTORY, "activity-history");
    if (history) {
      history->SelectRow(0);
      tqui::ExecuteCommand(frame, ID_ACTIVITY_DETAILS);
      if (tqui::ChildFrame* f = frame.MDIGetActive()) {
        f->showMaximized();
        Save(frame, "activity-history-details");
      }
    }

    // The property sheet's pages and the submit dialog, through the scripted services.
    ui->OnDialog("Server Properties", [&](QDialog& d) {
      auto& sheet = static_cast<CServerPropSheet&>(d);
      const char* names[] = {"properties-general", "properties-system-catalog", "properties-log"};
      for (int i = 0; i < 3; ++i) {
        sheet.ClickTab(i);
        Save(sheet, names[i]);
      }
      // The same page laid out for an Exchange store.
      sheet.ClickTab(1);
      // Changing the index fires the combo box's signal, which makes the page rearrange its fields
      // through LayOut before the picture is taken.
      sheet.Catalog()->TypeList()->setCurrentIndex(sheet.Catalog()->TypeList()->findText("Exchange"));
      Save(sheet, "properties-system-catalog-exchange");
      sheet.Catalog()->TypeList()->setCurrentIndex(sheet.Catalog()->TypeList()->findText("Lotus Notes"));
      Save(sheet, "properties-system-catalog-notes");
      sheet.OnCommand(tqui::IDCANCEL);
    });
    frame.MdiArea()->setActiveSubWindow(frame.ServersView()->GetParentFrame());
    frame.ServersView()->SelectServer(LocalHostName());
    tqui::ExecuteCommand(frame, ID_SERVER_PROPERTIES);

    ui->OnDialog("135", [&](QDialog& d) {
      Save(d, "submit-task");
      static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDCANCEL);
    });
    tqui::ExecuteCommand(frame, ID_SUBMIT_TASK);
    // The connections are added before the ping dialog opens, so they exist by the time it is
    // filled.
    engine.AddConnection("Orders Database", engine.LogDsn());
    engine.AddConnection("Sales Notes Database", "SalesNotes");
    ui->OnDialog("146", [&](QDialog& d) {
      Save(d, "ping-connection");
      static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDCANCEL);
    });
    tqui::ExecuteCommand(frame, ID_PING_CONNECTION);
    ui->OnDialog("130", [&](QDialog& d) {
      Save(d, "register-server");
      static_cast<tqui::Dialog&>(d).OnCommand(tqui::IDCANCEL);
    });
    tqui::ExecuteCommand(frame, ID_REGISTER);
    CAboutDlg about;
    about.show();
    Save(about, "about");

    frame.close();
    app.ExitInstance();
    delete app.Frame();
    RpcClientTerm();
    // Outstanding submissions get up to 30 seconds to end while the engine is still up; stopping
    // it earlier would pull it away from under them.
    RpcWaitForSubmissions(std::chrono::seconds(30));
    engine.Stop();
  }
  tqui::InstallUi(nullptr);
  tqtest::CleanupEnvironment();
  return status;
}
