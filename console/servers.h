// The servers window: the tree of the engines registered on this computer,
// each with the icon of its state, and the commands that act on one server
// (register, unregister, service control, properties, task submission,
// connection ping) with the tree's context menu.
#pragma once
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "console/serverlist.h"
#include "platform/ui/mdi.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace hostconsole {

// Images of the tree (normal, selected).
enum ServerImage { kImageRoot = 0, kImageRunning = 4, kImagePaused = 6, kImageStopped = 8 };

class CServersDoc : public tqui::Document {
  Q_OBJECT
 public:
  ~CServersDoc() override { ClearServers(); }
  std::string serverName;
  std::string machineName;
  std::vector<CServerEntry> servers;
  std::string taskToSubmit;

  void LoadServers();
  void ClearServers() { servers.clear(); }
};

class CServersFrame : public tqui::ChildFrame {
  Q_OBJECT
 public:
  CServersFrame();

 protected:
  void closeEvent(QCloseEvent* event) override;
};

class CServersView : public tqui::View {
  Q_OBJECT
 public:
  CServersView();
  CServersDoc* GetDocument() const { return static_cast<CServersDoc*>(View::GetDocument()); }
  QTreeWidget* Tree() const { return tree_; }

  void OnInitialUpdate() override;
  void FillServerTree();
  // The selected server's machine name (also the document's server name);
  // empty when the selection is not a server.
  std::string GetSelectedServer();
  // The selected item's text, empty when nothing is selected.
  std::string SelectedText() const;
  bool ServerSelected() const;
  // Selects the item of that machine; false when none.
  bool SelectServer(const std::string& machine);
  // The image an item of that machine shows now (-1: no such item).
  int ImageOf(const std::string& machine) const;
  void SetImage(QTreeWidgetItem* item, int image);
  // Opens the context menu on the item at a point of the tree.
  void ContextMenuAt(const QPoint& point);

 private:
  void Register();
  void Unregister();
  void Start();
  void Stop();
  void Pause();
  void Resume();
  void PauseOrResume(int operation, int image);
  void Properties();
  void SubmitTask();
  void PingConnection();
  QTreeWidgetItem* SelectedItem() const;
  void Reload();

  QTreeWidget* tree_;
  // The service commands the Service menu disables for the selected server.
  std::set<int> ServiceMenuDisabled();

  // Service items the open context menu disables.
  std::set<int> contextDisabled_;
  bool inContextMenu_ = false;
  // The service state last read, for which server and when.
  int state_ = -1;
  std::string stateServer_;
  std::chrono::steady_clock::time_point stateRead_;
};

}  // namespace hostconsole
