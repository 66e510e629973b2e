// The servers document, its frame that stays open, and the tree view with
// its commands.
#include "console/servers.h"

#include <QCloseEvent>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <thread>

#include "console/consoleicons.h"
#include "console/consoleids.h"
#include "console/dialogs.h"
#include "console/mainframe.h"
#include "console/serverprops.h"
#include "console/servicecontrol.h"
#include "engine/client/tqclientrpc.h"
#include "platform/ui/command.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"

namespace hostconsole {

namespace {

// The engine calls used here answer with codes, and zero is not their common success value: both
// the server ping and RpcPingConnection count as good only when they return kAnswered, while
// RpcClientInit and RpcSubmitTask are tested against 0.
constexpr TQLong kAnswered = -1007;
constexpr TQLong kWindowsNT = -1011;
constexpr TQLong kRunsAsService = -1018;

// The buffer starts zeroed, so a call that writes nothing yields an empty string, which the
// callers take to mean there is no error to show.
std::string LastEngineError(const std::string& server) {
  char text[kRpcReplyBufferSize] = {};
  RpcGetLastRpcError(server.c_str(), text, sizeof text);
  return text;
}

}  // namespace

// ---- document ----

void CServersDoc::LoadServers() {
  // The namespace must be spelled out: inside this member the plain name LoadServers would find
  // the member itself and not the free function that fills the list.
  if (hostconsole::LoadServers(servers) == LoadResult::RegistryUnreadable) tqui::ShowMessage(IDS_REGISTRY_UNREADABLE);
}

// ---- frame ----

CServersFrame::CServersFrame() {
  // The window stays open for the program's lifetime: no close button.
  setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
  SetPlacementValue(kConsoleKey, "ServersWindowPlacement");
}

// A close request is dropped while the main frame exists and is not closing. Once the main frame
// reports Closing(), or when there is no app or frame, the event goes on to the base class, so
// shutdown is not held up by this window.
void CServersFrame::closeEvent(QCloseEvent* event) {
  CHostConsoleApp* app = ConsoleApp();
  if (app && app->Frame() && !app->Frame()->Closing()) {
    event->ignore();
    return;
  }
  ChildFrame::closeEvent(event);
}

// ---- view ----

CServersView::CServersView() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tree_ = new QTreeWidget(this);
  tree_->setObjectName("servertree");
  tree_->setHeaderHidden(true);
  tree_->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(tree_);
  connect(tree_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& p) { ContextMenuAt(p); });
  // Images come in pairs: the even number is the normal picture and the next odd one the selected
  // picture, so the low bit alone carries the selection. Moving from a running server to a stopped
  // one turns 5 into 4 on the old item and 8 into 9 on the new. The root has no parent and is left
  // out, so it keeps its single image.
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
    if (before && before->parent()) SetImage(before, before->data(0, Qt::UserRole).toInt() & ~1);
    if (now && now->parent()) SetImage(now, now->data(0, Qt::UserRole).toInt() | 1);
  });

  OnCommand(ID_REGISTER, [this] { Register(); });
  OnCommand(ID_UNREGISTER, [this] { Unregister(); });
  OnCommand(ID_SERVICE_START, [this] { Start(); });
  OnCommand(ID_SERVICE_STOP, [this] { Stop(); });
  OnCommand(ID_SERVICE_PAUSE, [this] { Pause(); });
  OnCommand(ID_SERVICE_SUSPEND, [this] { Pause(); });
  OnCommand(ID_SERVICE_RESUME, [this] { Resume(); });
  OnCommand(ID_SERVER_PROPERTIES, [this] { Properties(); });
  OnCommand(ID_SUBMIT_TASK, [this] { SubmitTask(); });
  OnCommand(ID_PING_CONNECTION, [this] { PingConnection(); });
  OnCommand(tqui::ID_FILE_NEW, [] {});
  for (int id : {ID_SUBMIT_TASK, ID_PING_CONNECTION, ID_SERVER_PROPERTIES, ID_CURRENT_ACTIVITY, ID_ACTIVITY_HISTORY,
                 ID_PENDING_JOBS, ID_UNREGISTER}) {
    OnUpdateCommand(id, [this](tqui::CmdUI& ui) { ui.Enable(ServerSelected()); });
  }
  // The service commands follow the service's state when the Service menu
  // opens (the context menu decides for itself).
  for (int id : {ID_SERVICE_START, ID_SERVICE_STOP, ID_SERVICE_PAUSE, ID_SERVICE_SUSPEND, ID_SERVICE_RESUME}) {
    // The order of the tests matters. Without a server nothing may be queried, and while the
    // context menu is up the set worked out by ContextMenuAt decides, so the service is not asked
    // a second time.
    OnUpdateCommand(id, [this, id](tqui::CmdUI& ui) {
      if (!ServerSelected()) return ui.Enable(false);
      if (inContextMenu_) return ui.Enable(contextDisabled_.count(id) == 0);
      ui.Enable(ServiceMenuDisabled().count(id) == 0);
    });
  }
}

// Returns the ids to grey out, so an empty set leaves every service command enabled. It is called
// once per menu item, which is why the state is cached.
std::set<int> CServersView::ServiceMenuDisabled() {
  // One look at the service serves every item of the menu being opened.
  const auto now = std::chrono::steady_clock::now();
  const std::string server = GetSelectedServer();
  // A cached state serves only the same server and only for half a second: the five items of one
  // opening menu share one query, and a menu opened a second later reads again. The service
  // commands clear stateServer_, which no longer equals a real server name and so forces a fresh
  // read.
  if (server != stateServer_ || now - stateRead_ > std::chrono::milliseconds(500)) {
    CEngineServiceControl control;
    state_ = control.QueryEngineServiceStatus(server);
    stateServer_ = server;
    stateRead_ = now;
  }
  switch (state_) {
    case kStateRunning: return {ID_SERVICE_START, ID_SERVICE_RESUME};
    case kStateStopped: return {ID_SERVICE_STOP, ID_SERVICE_PAUSE, ID_SERVICE_RESUME};
    case kStatePaused: return {ID_SERVICE_START, ID_SERVICE_PAUSE};
    // A state other than these three, such as one in transition or a failed query, disables
    // nothing and leaves the choice to the user.
    default: return {};
  }
}

void CServersView::OnInitialUpdate() {
  if (tqui::ChildFrame* frame = GetParentFrame()) {
    // Set again once the frame is in the area, which gives it the default hints.
    // Without the system-menu hint the title bar draws no close button.
    frame->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
    frame->setWindowIcon(ServerImageIcon(kImageRoot));
    if (QMenu* system = frame->systemMenu())
      for (QAction* a : system->actions())
        if (a->shortcut() == QKeySequence(QKeySequence::Close) || a->text().contains("Close")) a->setEnabled(false);
  }
  // The document's list must be loaded before the tree is filled, because FillServerTree reads
  // only that list.
  if (GetDocument()) GetDocument()->LoadServers();
  FillServerTree();
  // The children are already sorted here, so this picks the first server in text order. With no
  // servers registered nothing is selected and the server commands stay disabled.
  if (QTreeWidgetItem* root = tree_->topLevelItem(0); root && root->childCount() > 0)
    tree_->setCurrentItem(root->child(0));
  if (GetDocument()) GetDocument()->SetTitle("Servers");
}

// The number is stored beside the icon because an icon cannot be turned back into its number. The
// selection handler, ImageOf and the context menu all read it from this role, so images should be
// changed only through here.
void CServersView::SetImage(QTreeWidgetItem* item, int image) {
  item->setData(0, Qt::UserRole, image);
  item->setIcon(0, ServerImageIcon(image));
}

// Rebuilds the tree from the document's list. Clearing deletes the old items, so no item pointer
// taken before this call may be used after it.
void CServersView::FillServerTree() {
  tree_->clear();
  tree_->setRootIsDecorated(true);
  auto* root = new QTreeWidgetItem(tree_, QStringList(QString(kRootText)));
  QFont bold = root->font(0);
  bold.setBold(true);
  root->setFont(0, bold);
  SetImage(root, kImageRoot);
  CServersDoc* doc = GetDocument();
  if (doc) {
    for (const CServerEntry& entry : doc->servers) {
      auto* item = new QTreeWidgetItem(QStringList(QString::fromStdString(ServerItemText(entry))));
      // Each registered server is pinged in turn on the calling thread, so the fill lasts as long
      // as all the pings together. A ping tells only whether the engine answers, so a paused one
      // is shown as running or stopped after a refill.
      const bool answers = RpcTQServerPing(entry.machineName.c_str()) == kAnswered;
      SetImage(item, answers ? kImageRunning : kImageStopped);
      root->addChild(item);
    }
  }
  root->sortChildren(0, Qt::AscendingOrder);
  root->setExpanded(true);
}

QTreeWidgetItem* CServersView::SelectedItem() const { return tree_->currentItem(); }

std::string CServersView::SelectedText() const {
  QTreeWidgetItem* item = SelectedItem();
  return item ? item->text(0).toStdString() : std::string();
}

// The parent test rules out the root, even when it has no children and would otherwise look like a
// server.
bool CServersView::ServerSelected() const {
  QTreeWidgetItem* item = SelectedItem();
  return item && item->parent() && item->childCount() == 0;
}

// This also writes the document's serverName, but only on success: with no server selected the
// earlier name stays.
std::string CServersView::GetSelectedServer() {
  if (!ServerSelected()) return {};
  std::string name = MachineOfItemText(SelectedText());
  if (name.empty()) return {};
  if (GetDocument()) GetDocument()->serverName = name;
  return name;
}

bool CServersView::SelectServer(const std::string& machine) {
  QTreeWidgetItem* root = tree_->topLevelItem(0);
  for (int i = 0; root && i < root->childCount(); ++i)
    if (MachineOfItemText(root->child(i)->text(0).toStdString()) == machine) {
      // Changing the current item fires the tree's selection handler, which swaps the normal and
      // selected images.
      tree_->setCurrentItem(root->child(i));
      return true;
    }
  return false;
}

int CServersView::ImageOf(const std::string& machine) const {
  QTreeWidgetItem* root = tree_->topLevelItem(0);
  for (int i = 0; root && i < root->childCount(); ++i)
    if (MachineOfItemText(root->child(i)->text(0).toStdString()) == machine)
      return root->child(i)->data(0, Qt::UserRole).toInt() & ~1;
  return -1;
}

// The selection is remembered by text, since the refill deletes the items and sorting may move
// them. If the selected server is gone, the loop finds no match and selects nothing.
void CServersView::Reload() {
  const std::string selected = SelectedText();
  if (GetDocument()) GetDocument()->LoadServers();
  FillServerTree();
  QTreeWidgetItem* root = tree_->topLevelItem(0);
  for (int i = 0; root && i < root->childCount(); ++i)
    if (root->child(i)->text(0).toStdString() == selected) tree_->setCurrentItem(root->child(i));
  tree_->update();
}

void CServersView::ContextMenuAt(const QPoint& point) {
  QTreeWidgetItem* item = tree_->itemAt(point);
  // The clicked item is made current first, because GetSelectedServer and the menu's commands work
  // on the current item and not on the point. A click on empty space gives a null item, which
  // clears the current item and opens no menu.
  tree_->setCurrentItem(item);
  if (!item || !item->parent() || item->childCount() > 0) return;
  QMenu menu(this);
  auto* service = menu.addMenu("&Service");
  tqui::CommandTarget& root = *static_cast<tqui::CommandTarget*>(ConsoleApp()->Frame());
  service->addAction(tqui::MakeCommandAction(service, root, ID_SERVICE_START, "&Start"));
  service->addAction(tqui::MakeCommandAction(service, root, ID_SERVICE_STOP, "S&top"));
  service->addAction(tqui::MakeCommandAction(service, root, ID_SERVICE_PAUSE, "&Pause"));
  service->addAction(tqui::MakeCommandAction(service, root, ID_SERVICE_RESUME, "&Resume"));
  menu.addSeparator();
  menu.addAction(tqui::MakeCommandAction(&menu, root, ID_SUBMIT_TASK, "Submit &Task..."));
  menu.addAction(tqui::MakeCommandAction(&menu, root, ID_PING_CONNECTION, "&Ping Database Connection..."));
  menu.addSeparator();
  menu.addAction(tqui::MakeCommandAction(&menu, root, ID_SERVER_PROPERTIES, "Proper&ties..."));

  const std::string server = GetSelectedServer();
  contextDisabled_.clear();
  if (RpcTQServerPing(server.c_str()) == kAnswered) {
    // An answering engine may still be paused, so a paused image is kept and any other becomes the
    // selected running image (4 | 1 = 5).
    if ((item->data(0, Qt::UserRole).toInt() & ~1) != kImagePaused) SetImage(item, kImageRunning | 1);
    if (RpcGetTQServerOS(server.c_str()) == kWindowsNT && RpcIsService(server.c_str()) == kRunsAsService) {
      CEngineServiceControl control;
      switch (control.QueryEngineServiceStatus(server)) {
        case kStateRunning: contextDisabled_ = {ID_SERVICE_START, ID_SERVICE_RESUME}; break;
        case kStateStopped: contextDisabled_ = {ID_SERVICE_STOP, ID_SERVICE_PAUSE, ID_SERVICE_RESUME}; break;
        case kStatePaused: contextDisabled_ = {ID_SERVICE_START, ID_SERVICE_PAUSE}; break;
        default: break;
      }
    } else {
      // An engine that answers but is not a service has no service state to query. Stop stays
      // enabled, since Stop() can ask such an engine directly to end.
      contextDisabled_ = {ID_SERVICE_START, ID_SERVICE_PAUSE, ID_SERVICE_RESUME};
    }
  } else {
    if (std::string text = LastEngineError(server); !text.empty()) tqui::ShowMessage(text);
    SetImage(item, kImageStopped | 1);
    // With no answer, only Start is left enabled among the service commands.
    contextDisabled_ = {ID_SERVICE_STOP, ID_SERVICE_PAUSE, ID_SERVICE_RESUME};
  }
  // The flag and the set must both be in place before the menu is shown, because the update
  // handlers read them to enable its items, and both are reset afterwards so the Service menu goes
  // back to its own query.
  inContextMenu_ = true;
  tqui::TrackPopupMenu(root, menu, tree_->viewport()->mapToGlobal(point));
  inContextMenu_ = false;
  contextDisabled_.clear();
}

void CServersView::Register() {
  CRegisterServerDlg dialog(this);
  if (dialog.DoModal() != tqui::IDOK) return;
  CServersDoc* doc = GetDocument();
  if (!doc || dialog.serverName.empty() || dialog.machineName.empty()) return;
  doc->serverName = dialog.serverName;
  doc->machineName = dialog.machineName;
  // An unknown host ends the command before anything is registered, so the tree needs no reload.
  if (!ResolvesToHost(doc->machineName)) {
    tqui::ShowMessage(IDS_HOST_UNKNOWN);
    return;
  }
  bool missing = false;
  if (!RegisterServer(doc->machineName, missing)) tqui::ShowMessage(missing ? IDS_REGISTRY_UNREADABLE : IDS_REGISTER_FAILED);
  Reload();
}

void CServersView::Unregister() {
  if (tqui::ShowMessage(IDS_UNREGISTER_ASK, tqui::MB_YESNO | tqui::MB_ICONQUESTION, this) != tqui::IDYES) return;
  const std::string server = GetSelectedServer();
  if (server.empty()) return;
  bool missing = false;
  if (!UnregisterServer(server, missing)) tqui::ShowMessage(missing ? IDS_REGISTRY_UNREADABLE : IDS_UNREGISTER_FAILED);
  Reload();
}

void CServersView::Start() {
  // Drops the cached state, so the next Service menu asks the service again and does not show what
  // held before this command.
  stateServer_.clear();
  const std::string server = GetSelectedServer();
  QTreeWidgetItem* item = SelectedItem();
  if (server.empty() || !item) return;
  CEngineServiceControl control;
  long rc = 0;
  {
    // The inner scope ends the wait cursor before a message box can open.
    tqui::WaitCursor wait;
    rc = control.ControlEngineService(kOpStart, server);
  }
  if (rc != 0) {
    tqui::ShowMessage(control.Error().GetNativeErrorText());
    return;
  }
  // A start that was accepted does not mean the engine can answer yet, so it gets two seconds
  // before the ping that decides between the running and the stopped image. The wait blocks the
  // calling thread.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  if (RpcTQServerPing(server.c_str()) == kAnswered) {
    if (std::string text = LastEngineError(server); !text.empty()) tqui::ShowMessage(text);
    SetImage(item, kImageRunning | 1);
    tqui::ShowMessage(control.OutcomeText());
  } else {
    SetImage(item, kImageStopped | 1);
    tqui::ShowMessage(IDS_STARTUP_FAILED);
  }
}

void CServersView::Stop() {
  stateServer_.clear();
  const std::string server = GetSelectedServer();
  QTreeWidgetItem* item = SelectedItem();
  if (server.empty() || !item) return;
  tqui::WaitCursor wait;
  if (RpcGetTQServerOS(server.c_str()) == kWindowsNT && RpcIsService(server.c_str()) == kRunsAsService) {
    CEngineServiceControl control;
    control.ControlEngineService(kOpStop, server);
    SetImage(item, kImageStopped | 1);
    wait.Restore();
    tqui::ShowMessage(control.OutcomeText());
    return;
  }
  // An engine that runs as a console program stops itself on request; one
  // that does not answer at all cannot be reached that way either.
  const TQLong os = RpcGetTQServerOS(server.c_str());
  RpcStopTQServer(server.c_str());
  SetImage(item, kImageStopped | 1);
  wait.Restore();
  // The value was read before the stop request, since an engine that has ended could no longer be
  // asked.
  if (os == -1014) tqui::ShowMessage(IDS_STOP95_FAILED);
}

void CServersView::Pause() { PauseOrResume(kOpPause, kImagePaused); }

void CServersView::Resume() { PauseOrResume(kOpResume, kImageRunning); }

// Pause and Resume: the service command, the image it leaves, its outcome.
void CServersView::PauseOrResume(int operation, int image) {
  stateServer_.clear();
  const std::string server = GetSelectedServer();
  QTreeWidgetItem* item = SelectedItem();
  // Does nothing, and shows no message, unless the engine reports the system that has these
  // service commands.
  if (server.empty() || !item || RpcGetTQServerOS(server.c_str()) != kWindowsNT) return;
  CEngineServiceControl control;
  {
    tqui::WaitCursor wait;
    control.ControlEngineService(operation, server);
  }
  // Callers pass the even image; the low bit is added because the item is the selected one.
  SetImage(item, image | 1);
  tqui::ShowMessage(control.OutcomeText());
}

void CServersView::Properties() {
  const std::string server = GetSelectedServer();
  if (server.empty()) return;
  RunServerProperties(this, server);
}

void CServersView::SubmitTask() {
  CServersDoc* doc = GetDocument();
  const std::string text = SelectedText();
  if (!doc || text.empty() || text == kRootText) return;
  const std::string name = MachineOfItemText(text);
  if (!name.empty()) doc->serverName = name;
  if (doc->serverName.empty()) return;
  // A copy, because GetSelectedServer rewrites the document's serverName. The pings, the dialog
  // and the submission therefore all use the same server.
  const std::string server = doc->serverName;
  if (RpcTQServerPing(server.c_str()) != kAnswered) {
    tqui::ShowMessage(IDS_NO_CONNECT);
    return;
  }
  if (std::string error = LastEngineError(server); !error.empty()) {
    tqui::ShowMessage(error);
    return;
  }
  CSubmitTaskDlg dialog(server, this);
  if (dialog.DoModal() != tqui::IDOK) return;
  doc->taskToSubmit = dialog.chosen;
  if (doc->taskToSubmit.empty()) return;
  // Asked again because the dialog may have been open for a long time and the engine may have
  // stopped meanwhile.
  if (RpcTQServerPing(server.c_str()) != kAnswered) {
    tqui::ShowMessage(IDS_NO_CONNECT);
    return;
  }
  CTQClientTask task(doc->taskToSubmit, TQ_TASK_TYPE_JOB, static_cast<TQTaskPriority>(1));
  if (TQLong rc = RpcSubmitTask(server.c_str(), task); rc != 0)
    tqui::ShowMessage(tqui::FormatText("Submit Task failed. Error <%u>", {std::to_string(static_cast<unsigned long>(rc))}));
}

void CServersView::PingConnection() {
  const std::string server = GetSelectedServer();
  if (server.empty()) return;
  if (RpcTQServerPing(server.c_str()) != kAnswered) {
    tqui::ShowMessage(IDS_NO_CONNECT);
    return;
  }
  if (std::string error = LastEngineError(server); !error.empty()) {
    tqui::ShowMessage(error);
    return;
  }
  CPingConnectionDlg dialog(server, this);
  if (dialog.DoModal() != tqui::IDOK || dialog.chosen.empty()) return;
  // RpcPingConnection takes no server name, so the target is set here, over named pipes.
  // RpcClientTerm follows on both paths, also when this call fails.
  if (RpcClientInit(nullptr, "ncacn_np", server.c_str(), nullptr, nullptr, nullptr) != 0) {
    RpcClientTerm();
    tqui::ShowMessage(IDS_NO_CONNECT);
    return;
  }
  char text[kRpcReplyBufferSize] = {};
  TQLong rc = 0;
  {
    tqui::WaitCursor wait;
    rc = RpcPingConnection(dialog.chosen.c_str(), text, sizeof text);
  }
  // The client is released before the result is shown, so it is not held while a message box waits
  // for the user.
  RpcClientTerm();
  if (rc != kAnswered) {
    tqui::ShowMessage(text);
    tqui::ShowMessage(IDS_PING_FAILED);
  } else {
    tqui::ShowMessage(IDS_PING_OK);
  }
}

}  // namespace hostconsole
