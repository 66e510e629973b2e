// The multiple-document frame: documents, views, child frames, document
// templates, the MDI main frame and the application object, with command
// routing along view -> document -> child frame -> main frame -> application.
//
// A document template names a document class, a frame class and a view
// class (as factories), the menu shown while one of its windows is active
// and its document string ("\nServers\nServers\n\n\nId\nName": window title,
// document name, file-new name, filter name, filter extension, file type id,
// file type name). The main frame shows its own menu while no child frame
// is current. File New offers the templates that have a file-new name: one
// opens at once, several are offered through the UI services' list choice.
#pragma once
#include <QMainWindow>
#include <QMdiSubWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/command.h"
#include "platform/ui/menus.h"

class QLabel;
class QMdiArea;
class QToolBar;

namespace tqui {

class Application;
class ChildFrame;
class DocTemplate;
class MdiMainFrame;
class View;

class Document : public QObject, public CommandTarget {
  Q_OBJECT
 public:
  Document() = default;
  ~Document() override;

  DocTemplate* GetDocTemplate() const { return template_; }
  void SetTitle(const std::string& title);
  const std::string& GetTitle() const { return title_; }
  void SetModifiedFlag(bool modified = true) { modified_ = modified; }
  bool IsModified() const { return modified_; }
  const std::vector<View*>& Views() const { return views_; }
  void AddView(View* view);
  void RemoveView(View* view);
  // OnUpdate of every view but the sender.
  void UpdateAllViews(View* sender, long hint = 0);

  virtual bool OnNewDocument() { return true; }
  // Closes every window of the document (and so the document).
  virtual void OnCloseDocument();

  bool OnCmdMsg(int id, Pass pass, CmdUI* ui) override { return HandleOwn(id, pass, ui); }

 private:
  friend class DocTemplate;
  DocTemplate* template_ = nullptr;
  std::string title_;
  bool modified_ = false;
  std::vector<View*> views_;
};

class View : public QWidget, public CommandTarget {
  Q_OBJECT
 public:
  View() = default;
  ~View() override;

  Document* GetDocument() const { return document_; }
  ChildFrame* GetParentFrame() const;
  virtual void OnInitialUpdate() { OnUpdate(nullptr, 0); }
  virtual void OnUpdate(View* sender, long hint) {}

  bool OnCmdMsg(int id, Pass pass, CmdUI* ui) override;

 private:
  friend class Document;
  Document* document_ = nullptr;
};

class ChildFrame : public QMdiSubWindow, public CommandTarget {
  Q_OBJECT
 public:
  ChildFrame();

  View* GetActiveView() const;
  Document* GetActiveDocument() const;
  // The registry value (under HKEY_LOCAL_MACHINE) that keeps this frame's
  // placement: applied when the frame is first activated, stored when it
  // is closed (only into a key that exists).
  void SetPlacementValue(const std::string& keyPath, const std::string& value);

  bool OnCmdMsg(int id, Pass pass, CmdUI* ui) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend class MdiMainFrame;
  friend class DocTemplate;
  void ApplyPlacementOnce();
  std::string placementKey_, placementValue_;
  bool placementApplied_ = false;
};

class DocTemplate {
 public:
  enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };

  DocTemplate(int resourceId, std::string docString, MenuResource menu, std::function<Document*()> makeDocument,
              std::function<ChildFrame*()> makeFrame, std::function<View*()> makeView);
  ~DocTemplate();

  int ResourceId() const { return resourceId_; }
  std::string GetDocString(DocStringIndex index) const;
  const MenuResource& Menu() const { return menu_; }
  const std::vector<Document*>& Documents() const { return documents_; }

  // A new, untitled document with its frame and view in the main frame;
  // null when the document refused OnNewDocument.
  Document* OpenNewDocument(MdiMainFrame& main);
  // Another window on an open document (Window > New Window).
  ChildFrame* CreateNewFrame(Document* document, MdiMainFrame& main);

 private:
  friend class Document;
  friend class ChildFrame;
  void RemoveDocument(Document* document);

  int resourceId_;
  std::string docString_;
  MenuResource menu_;
  std::function<Document*()> makeDocument_;
  std::function<ChildFrame*()> makeFrame_;
  std::function<View*()> makeView_;
  std::vector<Document*> documents_;
  int untitled_ = 0;
};

class MdiMainFrame : public QMainWindow, public CommandTarget {
  Q_OBJECT
 public:
  explicit MdiMainFrame(Application& app);
  ~MdiMainFrame() override;

  Application& App() const { return app_; }
  QMdiArea* MdiArea() const { return mdi_; }
  // The menu shown while no child frame is current.
  void SetDefaultMenu(MenuResource menu);
  // The toolbar's command ids (0: separator).
  void SetToolBar(const std::vector<int>& ids);
  QToolBar* ToolBar() const { return toolbar_; }
  // The status bar: the message pane, then the indicators.
  void SetIndicators(const std::vector<std::string>& indicators);
  void SetMessageText(const std::string& text);
  void SetMessageText(int stringId);
  std::string MessageText() const;
  // An accelerator key of a command: it runs through the routing and
  // enabling as a menu item does.
  void AddAccelerator(const QKeySequence& key, int id);
  // The placement value of the main frame (see ChildFrame).
  void SetPlacementValue(const std::string& keyPath, const std::string& value);
  bool RestorePlacement();

  ChildFrame* MDIGetActive() const;
  void AddChild(ChildFrame* frame);
  // Brings the toolbar's buttons up to date (menus update when they open;
  // the toolbar also updates by a timer while shown).
  void UpdateCommandUI();
  // The menu bar for the current child (or the default menu).
  void RefreshMenu();
  // The id of the menu resource shown now.
  int CurrentMenuId() const { return currentMenu_; }
  // A popup of the menu bar by position (0-based), for tests and hooks.
  QMenu* MenuBarPopup(int index) const;

  // After the update pass of a menu bar popup: the program's own enabling.
  virtual void OnInitMenuPopup(QMenu* popup, int index) {}

  bool OnCmdMsg(int id, Pass pass, CmdUI* ui) override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void UpdateTitle();

  Application& app_;
  QMdiArea* mdi_;
  QToolBar* toolbar_ = nullptr;
  QLabel* message_;
  std::vector<QLabel*> indicators_;
  MenuResource defaultMenu_;
  int currentMenu_ = -1;
  std::string placementKey_, placementValue_;
};

class Application : public CommandTarget {
 public:
  explicit Application(std::string title);
  virtual ~Application();

  const std::string& Title() const { return title_; }
  void AddDocTemplate(std::unique_ptr<DocTemplate> docTemplate);
  const std::vector<std::unique_ptr<DocTemplate>>& Templates() const { return templates_; }
  void SetMainFrame(MdiMainFrame* frame) { main_ = frame; }
  MdiMainFrame* MainFrame() const { return main_; }
  // File New: the templates with a file-new name; one opens at once,
  // several are offered. The document opened, null when none.
  Document* OnFileNew();

 private:
  std::string title_;
  std::vector<std::unique_ptr<DocTemplate>> templates_;
  MdiMainFrame* main_ = nullptr;
};

}  // namespace tqui
