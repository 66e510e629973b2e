// Documents, views, child frames, templates, the MDI main frame and the
// application object.
#include "platform/ui/mdi.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <algorithm>

#include "platform/ui/placement.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"

namespace tqui {

// ---- Document ----

Document::~Document() {
  // The document does not own its views. Their pointers are cleared so that a view destroyed later
  // does not call RemoveView on a document that is gone.
  for (View* view : views_) view->document_ = nullptr;
  if (template_) template_->RemoveDocument(this);
}

void Document::SetTitle(const std::string& title) {
  title_ = title;
  // A view that is not yet inside a child frame is passed over; CreateNewFrame sets the title of a
  // new frame itself.
  for (View* view : views_)
    if (ChildFrame* frame = view->GetParentFrame()) frame->setWindowTitle(QString::fromStdString(title));
}

void Document::AddView(View* view) {
  // A view belongs to one document at a time. Detaching it first also keeps it from being listed
  // twice when it is added again to the same document.
  if (view->document_) view->document_->RemoveView(view);
  views_.push_back(view);
  view->document_ = this;
}

void Document::RemoveView(View* view) {
  views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
  if (view->document_ == this) view->document_ = nullptr;
}

void Document::UpdateAllViews(View* sender, long hint) {
  // Walks a copy, since OnUpdate may attach or detach views and so invalidate iterators into
  // views_. A null sender leaves no view out.
  for (View* view : std::vector<View*>(views_))
    if (view != sender) view->OnUpdate(sender, hint);
}

void Document::OnCloseDocument() {
  // The frames are gathered before the first is closed, because ChildFrame::closeEvent calls
  // RemoveView and changes views_. A frame that contains several of the views is listed once.
  std::vector<ChildFrame*> frames;
  for (View* view : views_)
    if (ChildFrame* frame = view->GetParentFrame(); frame && std::find(frames.begin(), frames.end(), frame) == frames.end())
      frames.push_back(frame);
  for (ChildFrame* frame : frames) frame->close();
}

// ---- View ----

View::~View() {
  if (document_) document_->RemoveView(this);
}

ChildFrame* View::GetParentFrame() const {
  // Climbs the whole parent chain, so a view nested in other widgets still finds its frame; null
  // when it is in none.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* frame = qobject_cast<ChildFrame*>(w)) return frame;
  return nullptr;
}

bool View::OnCmdMsg(int id, Pass pass, CmdUI* ui) {
  // The view comes before its document, so its handler hides one the document has for the same id.
  if (HandleOwn(id, pass, ui)) return true;
  return document_ && document_->OnCmdMsg(id, pass, ui);
}

// ---- ChildFrame ----

ChildFrame::ChildFrame() { setAttribute(Qt::WA_DeleteOnClose); }

// Works only when the view is the frame's direct widget; a container around it gives null, and
// commands then skip view and document.
View* ChildFrame::GetActiveView() const { return qobject_cast<View*>(widget()); }

Document* ChildFrame::GetActiveDocument() const {
  View* view = GetActiveView();
  return view ? view->GetDocument() : nullptr;
}

// Nothing is applied here. The key is best set before the first activation: with an empty key
// ApplyPlacementOnce returns without using up its one chance.
void ChildFrame::SetPlacementValue(const std::string& keyPath, const std::string& value) {
  placementKey_ = keyPath;
  placementValue_ = value;
}

void ChildFrame::ApplyPlacementOnce() {
  // Applied at the first activation only: applying it at every activation
  // would move the window back each time the user returns to it.
  if (placementApplied_ || placementKey_.empty()) return;
  // Set before the restore, which may itself change the window state and come back here through
  // changeEvent.
  placementApplied_ = true;
  RestorePlacement(*this, placementKey_, placementValue_);
}

void ChildFrame::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowActive)) ApplyPlacementOnce();
  QMdiSubWindow::changeEvent(event);
}

bool ChildFrame::OnCmdMsg(int id, Pass pass, CmdUI* ui) {
  if (View* view = GetActiveView(); view && view->OnCmdMsg(id, pass, ui)) return true;
  return HandleOwn(id, pass, ui);
}

void ChildFrame::closeEvent(QCloseEvent* event) {
  // Saved before the base class closes the window, while its position and size still stand.
  if (!placementKey_.empty()) SavePlacement(*this, placementKey_, placementValue_, false);
  View* view = GetActiveView();
  Document* document = view ? view->GetDocument() : nullptr;
  if (document) {
    // The view is detached before the count is looked at. With two windows on one document,
    // closing the first leaves one view and the document stays; closing the second leaves none.
    // deleteLater puts the deletion off until callers such as OnCloseDocument have returned.
    document->RemoveView(view);
    // The last window of a document closes the document.
    if (document->Views().empty()) document->deleteLater();
  }
  QMdiSubWindow::closeEvent(event);
}

// ---- DocTemplate ----

DocTemplate::DocTemplate(int resourceId, std::string docString, MenuResource menu,
                         std::function<Document*()> makeDocument, std::function<ChildFrame*()> makeFrame,
                         std::function<View*()> makeView)
    : resourceId_(resourceId),
      docString_(std::move(docString)),
      menu_(std::move(menu)),
      makeDocument_(std::move(makeDocument)),
      makeFrame_(std::move(makeFrame)),
      makeView_(std::move(makeView)) {
  // A menu without an id takes the template's resource id, as RefreshMenu tells menus apart by id
  // alone.
  if (menu_.id == 0) menu_.id = resourceId;
}

DocTemplate::~DocTemplate() {
  // Works on a copy and clears template_ first, so that ~Document does not call RemoveDocument on
  // the template being destroyed.
  for (Document* document : std::vector<Document*>(documents_)) {
    document->template_ = nullptr;
    delete document;
  }
}

std::string DocTemplate::GetDocString(DocStringIndex index) const {
  std::size_t start = 0;
  // Skips one '\n' for each field before the wanted one. For "A\nB\nC" and index 1 the start moves
  // from 0 to 2, the next '\n' is at 3, and the answer is "B". A string with too few fields gives
  // an empty one.
  for (int i = 0; i < static_cast<int>(index); ++i) {
    start = docString_.find('\n', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  std::size_t end = docString_.find('\n', start);
  return docString_.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void DocTemplate::RemoveDocument(Document* document) {
  documents_.erase(std::remove(documents_.begin(), documents_.end(), document), documents_.end());
}

Document* DocTemplate::OpenNewDocument(MdiMainFrame& main) {
  Document* document = makeDocument_();
  // Linked and listed before anything can fail: on the failure paths below, deleting the document
  // takes it out of the list again through ~Document.
  document->template_ = this;
  documents_.push_back(document);
  std::string name = GetDocString(docName);
  if (name.empty()) name = "Untitled";
  // The number is used up even when the document is then refused, so the next one after a failed
  // "Untitled1" is "Untitled2".
  document->SetTitle(name + std::to_string(++untitled_));
  if (!document->OnNewDocument()) {
    delete document;
    return nullptr;
  }
  if (!CreateNewFrame(document, main)) {
    delete document;
    return nullptr;
  }
  return document;
}

ChildFrame* DocTemplate::CreateNewFrame(Document* document, MdiMainFrame& main) {
  ChildFrame* frame = makeFrame_();
  View* view = makeView_();
  // Either factory may return null; the other's object is then deleted here. The document has no
  // view yet, so the caller can delete it.
  if (!frame || !view) {
    delete frame;
    delete view;
    return nullptr;
  }
  // The order matters: the view sits in its frame, knows its document and is part of the MDI area
  // before OnInitialUpdate runs, so that code can reach all three.
  frame->setWidget(view);
  document->AddView(view);
  frame->setWindowTitle(QString::fromStdString(document->GetTitle()));
  main.AddChild(frame);
  view->OnInitialUpdate();
  frame->show();
  main.MdiArea()->setActiveSubWindow(frame);
  // Activation may already have led to this call and to RefreshMenu through subWindowActivated.
  // Repeating them does no harm: one checks its flag, the other the menu id.
  frame->ApplyPlacementOnce();
  main.RefreshMenu();
  return frame;
}

// ---- MdiMainFrame ----

MdiMainFrame::MdiMainFrame(Application& app) : app_(app) {
  mdi_ = new QMdiArea(this);
  mdi_->setObjectName("mdiclient");
  setCentralWidget(mdi_);
  message_ = new QLabel(this);
  message_->setObjectName("message");
  statusBar()->addWidget(message_, 1);
  SetMessageText(AFX_IDS_IDLEMESSAGE);
  // Also sent with a null window when none is active any more, which brings back the default menu
  // and the plain title.
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) {
    RefreshMenu();
    UpdateTitle();
    if (auto* frame = MDIGetActive()) frame->ApplyPlacementOnce();
  });
  // The framework's own commands.
  OnCommand(ID_VIEW_TOOLBAR, [this] {
    if (toolbar_) toolbar_->setVisible(!toolbar_->isVisible());
  });
  OnUpdateCommand(ID_VIEW_TOOLBAR, [this](CmdUI& ui) {
    ui.Enable(toolbar_ != nullptr);
    // isHidden tells whether the bar itself was hidden; isVisible would also be false while the
    // main frame is not shown.
    ui.SetCheck(toolbar_ && !toolbar_->isHidden() ? 1 : 0);
  });
  OnCommand(ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(statusBar()->isHidden()); });
  OnUpdateCommand(ID_VIEW_STATUS_BAR, [this](CmdUI& ui) { ui.SetCheck(statusBar()->isHidden() ? 0 : 1); });
  OnCommand(ID_WINDOW_CASCADE, [this] { mdi_->cascadeSubWindows(); });
  OnCommand(ID_WINDOW_TILE_HORZ, [this] { mdi_->tileSubWindows(); });
  OnCommand(ID_WINDOW_ARRANGE, [this] { mdi_->tileSubWindows(); });
  OnCommand(ID_WINDOW_NEW, [this] {
    ChildFrame* active = MDIGetActive();
    Document* document = active ? active->GetActiveDocument() : nullptr;
    // The new window shows the same document through a second view, so the document stays open
    // until both are closed.
    if (document && document->GetDocTemplate()) document->GetDocTemplate()->CreateNewFrame(document, *this);
  });
  OnUpdateCommand(ID_WINDOW_NEW, [this](CmdUI& ui) { ui.Enable(MDIGetActive() != nullptr); });
  OnCommand(ID_APP_EXIT, [this] { close(); });
  auto* timer = new QTimer(this);
  // Nothing announces that a command's state has changed, so the toolbar asks anew four times a
  // second, though not while the frame is invisible.
  connect(timer, &QTimer::timeout, this, [this] {
    if (isVisible()) UpdateCommandUI();
  });
  timer->start(250);
}

MdiMainFrame::~MdiMainFrame() {
  // The area and its windows go while the base classes are destroyed, when
  // this frame's own members are gone: nothing of theirs may reach it then.
  for (QMdiSubWindow* window : mdi_->subWindowList()) QObject::disconnect(window, nullptr, this, nullptr);
  QObject::disconnect(mdi_, nullptr, this, nullptr);
}

void MdiMainFrame::SetDefaultMenu(MenuResource menu) {
  defaultMenu_ = std::move(menu);
  // Forces the rebuild in RefreshMenu even when the new menu has the id of the one now shown.
  currentMenu_ = -1;
  RefreshMenu();
}

void MdiMainFrame::SetToolBar(const std::vector<int>& ids) {
  if (!toolbar_) {
    toolbar_ = addToolBar("Toolbar");
    toolbar_->setObjectName("toolbar");
    toolbar_->show();  // a bar added to a shown frame starts hidden
  }
  BuildToolBar(toolbar_, ids, *this);
  UpdateCommandUI();
}

void MdiMainFrame::SetIndicators(const std::vector<std::string>& indicators) {
  // Deleting a label also takes it off the status bar, so a second call replaces the indicators
  // instead of adding to them.
  for (QLabel* label : indicators_) delete label;
  indicators_.clear();
  for (const std::string& text : indicators) {
    auto* label = new QLabel(QString::fromStdString(text), this);
    label->setObjectName(QString::fromStdString(text));
    statusBar()->addPermanentWidget(label);
    indicators_.push_back(label);
  }
}

void MdiMainFrame::SetMessageText(const std::string& text) { message_->setText(QString::fromStdString(text)); }
void MdiMainFrame::SetMessageText(int stringId) { SetMessageText(LoadString(stringId)); }
std::string MdiMainFrame::MessageText() const { return message_->text().toStdString(); }

void MdiMainFrame::AddAccelerator(const QKeySequence& key, int id) {
  auto* shortcut = new QShortcut(key, this);
  shortcut->setObjectName(QString::number(id));
  // Goes through ExecuteCommand like a menu item, so the key of a disabled command does nothing.
  connect(shortcut, &QShortcut::activated, this, [this, id] { ExecuteCommand(*this, id); });
}

void MdiMainFrame::SetPlacementValue(const std::string& keyPath, const std::string& value) {
  placementKey_ = keyPath;
  placementValue_ = value;
}

bool MdiMainFrame::RestorePlacement() {
  if (placementKey_.empty()) return false;
  // The qualifier is needed: inside the class the plain name finds this member, which takes no
  // arguments.
  return tqui::RestorePlacement(*this, placementKey_, placementValue_);
}

// currentSubWindow still answers when the program is not the active one, where activeSubWindow
// would give null; commands and the title thus keep their target.
ChildFrame* MdiMainFrame::MDIGetActive() const { return qobject_cast<ChildFrame*>(mdi_->currentSubWindow()); }

void MdiMainFrame::AddChild(ChildFrame* frame) {
  mdi_->addSubWindow(frame);
  connect(frame, &QObject::destroyed, this, [this] {
    // The frame is gone from the area once this returns to the loop.
    QTimer::singleShot(0, this, [this] {
      RefreshMenu();
      UpdateTitle();
    });
  });
}

void MdiMainFrame::UpdateCommandUI() {
  // Covers the toolbar only.
  if (!toolbar_) return;
  for (QAction* action : toolbar_->actions()) UpdateAction(*this, action);
}

void MdiMainFrame::RefreshMenu() {
  ChildFrame* active = MDIGetActive();
  View* view = active ? active->GetActiveView() : nullptr;
  Document* document = view ? view->GetDocument() : nullptr;
  // The default menu serves when there is no active document or the document has no template.
  const MenuResource* menu = &defaultMenu_;
  if (document && document->GetDocTemplate()) menu = &document->GetDocTemplate()->Menu();
  // Moving between two documents of one template keeps the menu bar as it is. Two different menus
  // with the same id would be taken for one, so ids must differ.
  if (menu->id == currentMenu_) return;
  currentMenu_ = menu->id;
  BuildMenuBar(menuBar(), *menu, *this);
  const QList<QAction*> popups = menuBar()->actions();
  // i is the position in the menu bar, counting entries without a popup, and so matches the index
  // MenuBarPopup takes.
  for (int i = 0; i < popups.size(); ++i) {
    QMenu* popup = popups[i]->menu();
    if (!popup) continue;
    connect(popup, &QMenu::aboutToShow, this, [this, popup, i] { OnInitMenuPopup(popup, i); });
  }
}

QMenu* MdiMainFrame::MenuBarPopup(int index) const {
  const QList<QAction*> popups = menuBar()->actions();
  if (index < 0 || index >= popups.size()) return nullptr;
  return popups[index]->menu();
}

void MdiMainFrame::UpdateTitle() {
  std::string title = app_.Title();
  if (ChildFrame* frame = MDIGetActive(); frame && frame->GetActiveDocument())
    title += " - " + frame->GetActiveDocument()->GetTitle();
  setWindowTitle(QString::fromStdString(title));
}

bool MdiMainFrame::OnCmdMsg(int id, Pass pass, CmdUI* ui) {
  // The active child frame asks its view and document before itself; this frame's own handlers and
  // then the application's follow only when those decline.
  if (ChildFrame* frame = MDIGetActive(); frame && frame->OnCmdMsg(id, pass, ui)) return true;
  if (HandleOwn(id, pass, ui)) return true;
  return app_.OnCmdMsg(id, pass, ui);
}

void MdiMainFrame::closeEvent(QCloseEvent* event) {
  if (!placementKey_.empty()) SavePlacement(*this, placementKey_, placementValue_, false);
  // Sends each child frame through its own closeEvent, which saves its placement and lets go of
  // its document.
  mdi_->closeAllSubWindows();
  QMainWindow::closeEvent(event);
}

// ---- Application ----

Application::Application(std::string title) : title_(std::move(title)) {
  SetAppTitle(title_);
  OnCommand(ID_FILE_NEW, [this] { OnFileNew(); });
}

Application::~Application() = default;

void Application::AddDocTemplate(std::unique_ptr<DocTemplate> docTemplate) {
  templates_.push_back(std::move(docTemplate));
}

Document* Application::OnFileNew() {
  if (!main_ || templates_.empty()) return nullptr;
  std::vector<DocTemplate*> offered;
  // A template with an empty fileNewName is left out of the choice. Of three templates with one
  // unnamed, two are offered.
  for (const auto& t : templates_)
    if (!t->GetDocString(DocTemplate::fileNewName).empty()) offered.push_back(t.get());
  // A single template opens whether or not it names itself.
  if (templates_.size() == 1) return templates_.front()->OpenNewDocument(*main_);
  if (offered.empty()) return nullptr;
  if (offered.size() == 1) return offered.front()->OpenNewDocument(*main_);
  std::vector<std::string> names;
  for (DocTemplate* t : offered) names.push_back(t->GetDocString(DocTemplate::fileNewName));
  int chosen = Ui().ChooseFromList(main_, "New", "New", names);
  // The answer is an index into offered, not templates_, since the unnamed ones are missing there.
  // A negative or too large index opens nothing.
  if (chosen < 0 || chosen >= static_cast<int>(offered.size())) return nullptr;
  return offered[static_cast<std::size_t>(chosen)]->OpenNewDocument(*main_);
}

}  // namespace tqui
