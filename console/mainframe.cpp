// The application object, templates, menus and the main frame's commands.
#include "console/mainframe.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMdiArea>
#include <QMenu>
#include <QToolBar>
#include <algorithm>

#include "console/activity.h"
#include "console/consoleicons.h"
#include "console/consoleids.h"
#include "console/dialogs.h"
#include "console/servers.h"
#include "console/servicecontrol.h"
#include "engine/client/tqclientrpc.h"
#include "platform/ui/splashwindow.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"

namespace hostconsole {

namespace {

// Builds the console's application: templates with their menus, the main frame with its commands,
// and the start and end of the program. InitInstance registers a template per window type, makes
// the frame and opens the servers window. Commands then go through OpenActivityWindow, which takes
// the server from the selection in the servers view, checks that it answers and reuses a fitting
// window or opens a new one. The running application is reached through this pointer, which its
// constructor sets and its destructor clears, so users of it must allow for null.
CHostConsoleApp* g_app = nullptr;

using tqui::MenuItem;
using tqui::MenuResource;

// The web addresses of the Help menu's links.
constexpr const char* kHomePage = "https://veltrane.example.org/";
constexpr const char* kFtpSite = "https://veltrane.example.org/downloads/";
constexpr const char* kMailPage1 = "https://veltrane.example.org/messaging/";
constexpr const char* kMailPage2 = "https://veltrane.example.org/messaging/migration/";
constexpr const char* kSupport = "https://veltrane.example.org/support/";

MenuItem Item(const char* text, int id) { return MenuItem{text, id, {}}; }
MenuItem Sep() { return MenuItem::Separator(); }

// Shared by the frame menu and the child menus, so a change here shows in every window.
MenuItem HelpMenu() {
  return MenuItem::Popup("&Help", {Item("&Contents and Index...", tqui::ID_HELP_FINDER),
                                   Item("&Using Help...", tqui::ID_HELP_USING), Sep(),
                                   MenuItem::Popup("Tormex &Web Links", {Item("&Home Page", ID_WEB_HOME),
                                                                        Item("&FTP Site", ID_WEB_FTP),
                                                                        Item("&Technical Support", ID_WEB_SUPPORT)}),
                                   Sep(), Item("&About Host Console...", tqui::ID_APP_ABOUT)});
}

// The menus of the servers and activity windows (129 to 133).
MenuResource ChildMenu(int id) {
  // Built step by step because some entries depend on the window; the order of the push_back calls
  // is the order on screen.
  std::vector<MenuItem> server = {Item("&Register...", ID_REGISTER), Item("&Un-Register", ID_UNREGISTER), Sep(),
                                  MenuItem::Popup("&Service", {Item("&Start", ID_SERVICE_START),
                                                               Item("S&top", ID_SERVICE_STOP),
                                                               Item("&Pause", ID_SERVICE_PAUSE),
                                                               Item("Resu&me", ID_SERVICE_RESUME)})};
  if (id != IDR_CURRENT_ACTIVITY) {
    server.push_back(Sep());
    server.push_back(Item("&Ping Database Connection...", ID_PING_CONNECTION));
  }
  server.push_back(Sep());
  server.push_back(Item("Properties...", ID_SERVER_PROPERTIES));
  if (id == IDR_ACTIVITY_DETAILS) {
    server.push_back(Sep());
    server.push_back(Item("&Print...\tCtrl+P", tqui::ID_FILE_PRINT));
  }
  server.push_back(Sep());
  server.push_back(Item("E&xit", tqui::ID_APP_EXIT));
  // Details can be opened from the three list windows only. Number 131 gets ID_ACTIVITY_DETAILS,
  // while 129 and 133 get the id that stays disabled.
  const int details = id == IDR_SERVERS || id == IDR_ACTIVITY_DETAILS ? ID_ACTIVITY_DETAILS_OFF : ID_ACTIVITY_DETAILS;
  // The Delete item reads the same everywhere, but on running tasks it sends the kill command.
  const int del = id == IDR_CURRENT_ACTIVITY ? ID_TASK_KILL : ID_TASK_DELETE;
  return MenuResource{
      id,
      {MenuItem::Popup("&Server", server),
       MenuItem::Popup("&View", {Item("&Toolbar", tqui::ID_VIEW_TOOLBAR), Item("&Status Bar", tqui::ID_VIEW_STATUS_BAR),
                                 Sep(), Item("Ser&vers", ID_VIEW_SERVERS), Sep(),
                                 MenuItem::Popup("Server &Activity",
                                                 {Item("&Current Server Activity...", ID_CURRENT_ACTIVITY),
                                                  Item("Activity &History...", ID_ACTIVITY_HISTORY),
                                                  Item("&Pending Jobs...", ID_PENDING_JOBS)}),
                                 Item("Activity &Details", details), Sep(), Item("&Refresh\tF5", ID_REFRESH)}),
       MenuItem::Popup("&Task", {Item("&Delete", del), Item("&Submit Task...", ID_SUBMIT_TASK)}),
       MenuItem::Popup("&Window", {Item("&Cascade", tqui::ID_WINDOW_CASCADE), Item("&Tile", tqui::ID_WINDOW_TILE_HORZ),
                                   Item("&Arrange Icons", tqui::ID_WINDOW_ARRANGE)}),
       HelpMenu()}};
}

// The main frame's default menu, set in InitInstance. It differs from the child menus in its items
// and in some command ids.
MenuResource FrameMenu() {
  return MenuResource{
      IDR_MAINFRAME,
      {MenuItem::Popup("&Server",
                       {Item("&Register", ID_REGISTER_NOHANDLER), Item("&Un-Register", ID_UNREGISTER), Sep(),
                        MenuItem::Popup("&Service", {Item("Start", ID_SERVICE_START), Item("Stop", ID_SERVICE_STOP),
                                                     Item("Pause", ID_SERVICE_PAUSE), Item("Suspend", ID_SERVICE_SUSPEND),
                                                     Item("Resume", ID_SERVICE_RESUME)}),
                        Sep(), Item("Current Server Activity ...", ID_CURRENT_ACTIVITY),
                        Item("Activity History ...", ID_ACTIVITY_HISTORY),
                        Item("Current Job Queue ...", ID_CURRENT_JOB_QUEUE), Sep(),
                        Item("Properties ...", ID_SERVER_PROPERTIES), Sep(), Item("E&xit", tqui::ID_APP_EXIT)}),
       MenuItem::Popup("&View", {Item("&Toolbar", tqui::ID_VIEW_TOOLBAR), Item("&Status Bar", tqui::ID_VIEW_STATUS_BAR),
                                 Sep(), Item("Servers", ID_VIEW_SERVERS), Item("Server Activity", ID_SERVER_ACTIVITY),
                                 Item("Activity Details", ID_ACTIVITY_DETAILS)}),
       HelpMenu()}};
}

// Makes the frame for one kind of activity window. Each kind stores its placement under a value of
// its own, so moving one does not move the others. Both details kinds fall through to the last
// icon.
tqui::ChildFrame* MakeActivityFrame(int kind) {
  auto* frame = new CServerActivityFrame;
  frame->SetPlacementValue(kConsoleKey, PlacementValueOf(kind));
  frame->setWindowIcon(ToolbarIcon(kind == kCurrentActivity ? ID_CURRENT_ACTIVITY
                                   : kind == kPendingJobs    ? ID_PENDING_JOBS
                                   : kind == kActivityHistory ? ID_ACTIVITY_HISTORY
                                                              : ID_SERVER_PROPERTIES));
  return frame;
}

}  // namespace

// Null before the application object is built and after it is destroyed.
CHostConsoleApp* ConsoleApp() { return g_app; }

// ---- main frame ----

CMainFrame::CMainFrame(tqui::Application& app) : MdiMainFrame(app) {
  setObjectName("mainframe");
  SetPlacementValue(kConsoleKey, "MainWindowPlacement");
  OnCommand(ID_VIEW_SERVERS, [this] {
    if (CServersView* view = ServersView(); view && view->GetParentFrame())
      MdiArea()->setActiveSubWindow(view->GetParentFrame());
  });
  // Enabled only while an activity window is active; from the servers window itself there is
  // nothing to switch to.
  OnUpdateCommand(ID_VIEW_SERVERS, [this](tqui::CmdUI& ui) {
    tqui::ChildFrame* active = MDIGetActive();
    ui.Enable(active && dynamic_cast<CServerActivityDoc*>(active->GetActiveDocument()) != nullptr);
  });
  OnCommand(ID_CURRENT_ACTIVITY, [this] { OpenActivityWindow(IDR_CURRENT_ACTIVITY, kCurrentActivity); });
  OnCommand(ID_SERVER_ACTIVITY, [this] { OpenActivityWindow(IDR_CURRENT_ACTIVITY, kCurrentActivity); });
  OnCommand(ID_PENDING_JOBS, [this] { OpenActivityWindow(IDR_PENDING_JOBS, kPendingJobs); });
  OnCommand(ID_ACTIVITY_HISTORY, [this] { OpenActivityWindow(IDR_ACTIVITY_HISTORY, kActivityHistory); });
  OnCommand(ID_ACTIVITY_DETAILS, [this] { ActivityDetails(); });
  // Needs an active activity view with a selected row; a negative row means that none is selected.
  // ActivityDetails repeats the test before it acts.
  OnUpdateCommand(ID_ACTIVITY_DETAILS, [this](tqui::CmdUI& ui) {
    tqui::ChildFrame* active = MDIGetActive();
    auto* view = active ? dynamic_cast<CServerActivityView*>(active->GetActiveView()) : nullptr;
    ui.Enable(view && view->SelectedRow() >= 0);
  });
  OnUpdateCommand(ID_ACTIVITY_DETAILS_OFF, [](tqui::CmdUI& ui) { ui.Enable(false); });
  OnCommand(tqui::ID_HELP_FINDER, [this] { tqui::Ui().Help(this, "", tqui::HELP_FINDER, 0); });
  OnCommand(tqui::ID_HELP_USING, [this] { tqui::Ui().Help(this, "", tqui::HELP_HELPONHELP, 0); });
  const std::pair<int, const char*> links[] = {{ID_WEB_HOME, kHomePage},   {ID_WEB_FTP, kFtpSite},
                                               {ID_WEB_MAIL_1, kMailPage1}, {ID_WEB_MAIL_2, kMailPage2},
                                               {ID_WEB_SUPPORT, kSupport}};
  // Each handler keeps its own copy of the address, since it runs long after this loop has ended.
  for (const auto& [id, url] : links) OnCommand(id, [this, u = std::string(url)] { tqui::Ui().OpenUrl(this, u); });
}

// Searches the documents of the servers template for a servers view. It gives null when the
// application, the template or the view does not exist, so every caller has to test the result.
CServersView* CMainFrame::ServersView() const {
  tqui::DocTemplate* t = g_app ? g_app->Template(IDR_SERVERS) : nullptr;
  if (!t) return nullptr;
  CServersView* found = nullptr;
  for (tqui::Document* d : t->Documents())
    for (tqui::View* v : d->Views())
      if (auto* sv = dynamic_cast<CServersView*>(v)) found = sv;
  return found;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // Set before the base class handles the event, so that code running while the windows close
  // already sees it.
  closing_ = true;
  MdiMainFrame::closeEvent(event);
}

// Opens or reuses the window of one kind for the selected server. It returns null when no server
// is selected, when the server does not answer or reports an error, or when no document could be
// made.
CServerActivityDoc* CMainFrame::OpenActivityWindow(int templateId, int kind) {
  CServersView* servers = ServersView();
  tqui::DocTemplate* t = g_app ? g_app->Template(templateId) : nullptr;
  if (!servers || !t) return nullptr;
  const std::string itemText = servers->SelectedText();
  // The root of the tree is not a server, so it is refused like an empty selection, without a
  // message.
  if (itemText.empty() || itemText == kRootText) return nullptr;
  const std::string server = MachineOfItemText(itemText);
  // Only the answer -1007 lets the method go on. Other results, 0 included, show the connect
  // message and stop.
  if (RpcTQServerPing(server.c_str()) != -1007) {
    tqui::ShowMessage(IDS_NO_CONNECT);
    return nullptr;
  }
  char text[kRpcReplyBufferSize] = {};
  RpcGetLastRpcError(server.c_str(), text, sizeof text);
  // A server that answered the ping may still report an error text; that text is shown and no
  // window opens.
  if (text[0]) {
    tqui::ShowMessage(text);
    return nullptr;
  }
  // Task and start time come from the active activity window, if there is one. This is how
  // ActivityDetails hands over the chosen row: it writes the row into the active document before
  // it calls this method.
  std::string task, start;
  if (tqui::ChildFrame* active = MDIGetActive())
    if (auto* doc = dynamic_cast<CServerActivityDoc*>(active->GetActiveDocument())) {
      task = doc->taskName;
      start = doc->startTime;
    }
  // Captures by reference, which is fine because it is used only within this method. Both paths
  // below call it before they load data.
  auto fill = [&](CServerActivityDoc* doc) {
    doc->itemText = itemText;
    doc->taskName = task;
    doc->startTime = start;
    doc->kind = kind;
    doc->serverName = server;
  };
  for (tqui::Document* d : t->Documents()) {
    auto* doc = dynamic_cast<CServerActivityDoc*>(d);
    // The start time is not compared. If the details of "Backup" from 10:00 are open and those
    // from 11:00 are asked for, the same window is used again, and fill gives it the new time
    // before the refresh.
    if (!doc || doc->Views().empty() || doc->itemText != itemText || doc->taskName != task) continue;
    fill(doc);
    auto* view = static_cast<CServerActivityView*>(doc->Views().front());
    if (tqui::ChildFrame* frame = view->GetParentFrame()) MdiArea()->setActiveSubWindow(frame);
    view->Refresh();
    return doc;
  }
  tqui::Document* opened = t->OpenNewDocument(*this);
  auto* made = dynamic_cast<CServerActivityDoc*>(opened);
  if (!made) return nullptr;
  fill(made);
  // The data is loaded once the document knows its server and kind, and before OnInitialUpdate
  // below lets the view start from it.
  made->RefreshActivity();
  if (!made->Views().empty()) {
    auto* view = static_cast<CServerActivityView*>(made->Views().front());
    // Template 133 serves both details kinds: the frame keeps the placement of its kind.
    if (tqui::ChildFrame* frame = view->GetParentFrame()) frame->SetPlacementValue(kConsoleKey, PlacementValueOf(kind));
    view->OnInitialUpdate();
  }
  return made;
}

// Opens the details of the selected row. The active document carries the row's task and start time
// to OpenActivityWindow, which reads them from there.
void CMainFrame::ActivityDetails() {
  tqui::ChildFrame* active = MDIGetActive();
  auto* view = active ? dynamic_cast<CServerActivityView*>(active->GetActiveView()) : nullptr;
  if (!view || !view->GetDocument()) return;
  const int row = view->SelectedRow();
  if (row < 0) return;
  CServerActivityDoc* doc = view->GetDocument();
  // Column 1 of the list holds the task name and column 0 the start time; a new column order has
  // to be followed here.
  doc->taskName = doc->Cell(row, 1);
  doc->startTime = doc->Cell(row, 0);
  // Rows of a current activity window lead to the current details; pending and history rows both
  // lead to the history details.
  OpenActivityWindow(IDR_ACTIVITY_DETAILS, doc->kind == kCurrentActivity ? kCurrentDetails : kHistoryDetails);
}

// ---- application ----

CHostConsoleApp::CHostConsoleApp() : Application("Host Console") { g_app = this; }

CHostConsoleApp::~CHostConsoleApp() {
  // Clears the pointer only if it still refers to this object, so a later application object would
  // keep its own.
  if (g_app == this) g_app = nullptr;
}

// Finds a template by its number; null when none was added under it.
tqui::DocTemplate* CHostConsoleApp::Template(int resourceId) const {
  for (const auto& t : Templates())
    if (t->ResourceId() == resourceId) return t.get();
  return nullptr;
}

// Puts the help file beside the program. "C:\Apps\HostConsole.exe" gives "C:\APPS\TQSERVER.HLP",
// with the folder in capitals because the search runs on the upper-case copy. A path without
// "hostconsole.exe" gives the bare file name.
std::string CHostConsoleApp::HelpFileFor(const std::string& programPath) {
  std::string upper = programPath;
  // The character is taken as unsigned because toupper is undefined for negative values, which
  // letters outside ASCII can have.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  std::size_t at = upper.find("HOSTCONSOLE.EXE");
  if (at == std::string::npos) return "TQSERVER.HLP";
  return upper.substr(0, at) + "TQSERVER.HLP";
}

bool CHostConsoleApp::InitInstance(const std::vector<std::string>& args) {
  // Comes first, so that the menus, toolbar and messages made later find their texts.
  LoadConsoleStrings();
  bool splash = true;
  // Starts at 1 because the first argument is the program's own path. Case does not matter:
  // "-NoLogo" works like "-nologo". Arguments not listed here are ignored.
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string a = args[i];
    std::transform(a.begin(), a.end(), a.begin(), [](unsigned char c) { return std::tolower(c); });
    if (a == "-nologo" || a == "/nologo" || a == "-embedding" || a == "/embedding" || a == "-automation" ||
        a == "/automation")
      splash = false;
  }
  // Only records the choice; main asks for the splash after the frame is shown.
  tqui::CSplashWindow::EnableSplash(splash);
  // A path into the built-in Qt resources, which main has to initialise before this method runs.
  tqui::CSplashWindow::SetPicture(":/hostconsole/splash.png");

  // The parts of the string are divided by line feeds and told apart by position, so an empty part
  // must keep its line feed.
  AddDocTemplate(std::make_unique<tqui::DocTemplate>(
      IDR_SERVERS, "\nServers\nServers\n\n\nHostConsole.Document\nServers Document", ChildMenu(IDR_SERVERS),
      [] { return new CServersDoc; }, [] { return new CServersFrame; }, [] { return new CServersView; }));
  const std::pair<int, const char*> kinds[] = {
      {IDR_CURRENT_ACTIVITY, "\nCurrent Server Activity\n\n\n\n\nHostConsole.Document\nCurrent Server Activity Document"},
      {IDR_PENDING_JOBS, "\nPending Server Activity\n\n\n\n\nHostConsole.Document\nPending Server Activity Document"},
      {IDR_ACTIVITY_HISTORY, "\nServer Activity History\n\n\n\n\nHostConsole.Document\nServer Activity History Document"},
      {IDR_ACTIVITY_DETAILS, "\nServer Log \n\n\n\n\nServerLog.Document\nServer Log Document"}};
  for (const auto& [id, docString] : kinds) {
    // The details template starts with the history kind. For current details OpenActivityWindow
    // sets the other placement value once the window exists.
    const int kind = id == IDR_CURRENT_ACTIVITY ? kCurrentActivity
                     : id == IDR_PENDING_JOBS   ? kPendingJobs
                     : id == IDR_ACTIVITY_HISTORY ? kActivityHistory
                                                  : kHistoryDetails;
    // The frame factory holds the kind by value, since it runs when a window is opened, long after
    // this loop.
    AddDocTemplate(std::make_unique<tqui::DocTemplate>(
        id, docString, ChildMenu(id), [] { return new CServerActivityDoc; },
        [kind] { return MakeActivityFrame(kind); }, [] { return new CServerActivityView; }));
  }
  // The frame does not exist yet at this point. The handler reads frame_ through this when the
  // command runs, and by then it is set.
  OnCommand(tqui::ID_APP_ABOUT, [this] {
    CAboutDlg about(frame_);
    about.DoModal();
  });

  // Made after the templates, since the servers window opened further down needs both its template
  // and the frame.
  frame_ = new CMainFrame(*this);
  frame_->setWindowIcon(ServerImageIcon(4));
  SetMainFrame(frame_);
  frame_->SetDefaultMenu(FrameMenu());
  // The zeros divide the buttons into groups; the other numbers are command ids.
  frame_->SetToolBar({ID_REGISTER, 0, ID_CURRENT_ACTIVITY, ID_ACTIVITY_HISTORY, ID_PENDING_JOBS, ID_REFRESH, 0,
                      ID_SUBMIT_TASK, ID_SERVER_PROPERTIES, 0, tqui::ID_APP_ABOUT});
  if (QToolBar* bar = frame_->ToolBar()) {
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Each action carries its command id as data. A separator yields 0, for which ToolbarIcon
    // returns a null icon, so it is left alone.
    for (QAction* a : bar->actions())
      if (QIcon icon = ToolbarIcon(a->data().toInt()); !icon.isNull()) a->setIcon(icon);
  }
  frame_->SetIndicators({"CAP", "NUM", "SCRL"});
  // The menu texts show "F5" and "Ctrl+P" only as labels; the keys themselves are bound here, and
  // the two must agree.
  frame_->AddAccelerator(QKeySequence(Qt::Key_F5), ID_REFRESH);
  frame_->AddAccelerator(QKeySequence(Qt::CTRL | Qt::Key_P), tqui::ID_FILE_PRINT);
  // The size for a first start; it is set before RestorePlacement so that a stored placement can
  // replace it.
  frame_->resize(900, 600);

  // The default new document: the servers window.
  if (!OnFileNew()) return false;
  // Its flags were set anew once it was in the area: make it the current window again.
  if (CServersView* servers = frame_->ServersView(); servers && servers->GetParentFrame())
    frame_->MdiArea()->setActiveSubWindow(servers->GetParentFrame());
  helpFile_ = HelpFileFor(args.empty() ? std::string() : args.front());
  tqui::SetAppHelpFile(helpFile_);
  frame_->RestorePlacement();
  return true;
}

// Has the servers documents drop their servers after the event loop has ended. It does nothing if
// the template or its documents are already gone.
void CHostConsoleApp::ExitInstance() {
  if (tqui::DocTemplate* t = Template(IDR_SERVERS))
    for (tqui::Document* d : t->Documents())
      if (auto* doc = dynamic_cast<CServersDoc*>(d)) doc->ClearServers();
}

}  // namespace hostconsole
