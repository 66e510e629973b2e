// The object tree: its images, its shape, and the commands that act on the
// selected item.
#include "rizorozo/rizorozoview.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "catalog/tqsysaction.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysmapping.h"
#include "catalog/tqsysreplica.h"
#include "platform/ui/command.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/app.h"
#include "rizorozo/connectiondlg.h"
#include "rizorozo/editors.h"
#include "rizorozo/rizorozoids.h"
#include "rizorozo/smalldialogs.h"
#include "rizorozo/webaddresses.h"

namespace riz {

namespace {

// Shows the catalog as a tree of folders and objects and runs the commands on the selected item.
// BuildTree fills the tree from the catalog's collections; items keep a name, a kind and images
// but no pointer to the catalog object, so a command looks the object up again by name. Menu
// commands, keys and the context menu end in the same methods. After a successful change the
// methods adjust the single item, or rebuild the tree where more may have changed. g_latest is the
// view made last, handed out by Latest.
CRizorozoView* g_latest = nullptr;

// The collection is passed as a pointer to a member of CTQSysCats, so the catalog is fetched
// afresh at each lookup and a reopened one is picked up. Null means no catalog, no collection or
// no such name.
template <class T>
T* FindIn(CTQCollection* CTQSysCats::*collection, const std::string& name) {
  CTQSysCats* cats = SysCats();
  if (!cats || !(cats->*collection)) return nullptr;
  return (cats->*collection)->Find<T>(name.c_str());
}

// Walks a collection of the catalog in its iteration order.
template <class T, class F>
void ForEach(CTQCollection* collection, F f) {
  if (!collection) return;
  POSITION pos = collection->GetStartObjectPosition();
  CTQObject* obj = nullptr;
  // Objects of another type are skipped. The callback must not change the collection, since the
  // walk still holds a position in it.
  while (pos && collection->GetNextObject(pos, obj) == 0)
    if (auto* t = dynamic_cast<T*>(obj)) f(*t);
}

// The tree control's own sort of item texts: case-insensitive, then by bytes.
bool TextBefore(const QString& a, const QString& b) {
  int c = a.compare(b, Qt::CaseInsensitive);
  return c != 0 ? c < 0 : a < b;
}
// The same order on the UTF-8 names, without making texts first: ASCII
// letters fold, other bytes compare as they are (as QString's case folding
// does for them), ties by bytes.
bool NameBefore(const std::string& a, const std::string& b) {
  // Letters are compared folded over the common length: "abc" comes before "ABD" because c is less
  // than d. If that part is equal the shorter name comes first, so "Job" precedes "Job2". For
  // equal length the raw bytes decide, so "Job" precedes "job".
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Folding beyond ASCII needs Unicode rules, so the whole pair goes to TextBefore. Both
    // functions have to agree on the order, because BuildTree sorts with this one and
    // AddObjectItem searches with the other.
    if (x >= 0x80 || y >= 0x80) return TextBefore(QString::fromStdString(a), QString::fromStdString(b));
    unsigned char fx = x >= 'A' && x <= 'Z' ? x + 32 : x, fy = y >= 'A' && y <= 'Z' ? y + 32 : y;
    if (fx != fy) return fx < fy;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// The tree control: Delete reaches the view's command, a right-button press
// its context menu.
class ObjectTree : public QTreeWidget {
 public:
  explicit ObjectTree(CRizorozoView* view) : QTreeWidget(view), view_(view) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Delete) {
      // The key stops here and does not reach the tree widget. DeleteSelected may delete the
      // current item.
      view_->DeleteSelected();
      return;
    }
    QTreeWidget::keyPressEvent(event);
  }
  void mousePressEvent(QMouseEvent* event) override {
    // The base class does not see a right press; ShowContextMenu selects the item itself. The
    // position is in viewport coordinates, which is what itemAt expects there.
    if (event->button() == Qt::RightButton) {
      view_->ShowContextMenu(event->position().toPoint());
      return;
    }
    QTreeWidget::mousePressEvent(event);
  }

 private:
  CRizorozoView* view_;
};

// An item of the tree that keeps its kind and images in members and answers
// them (and its icon, from the view's shared icons) as item data: a large
// catalog's tree then costs little more than its texts.
class TreeItem : public QTreeWidgetItem {
 public:
  // icons must stay valid for as long as the item can be painted; the view passes the address of
  // its own icons_ member.
  TreeItem(const QString& text, unsigned kind, const std::vector<QIcon>* icons)
      : QTreeWidgetItem(QStringList{text}, QTreeWidgetItem::UserType), kind_(kind), icons_(icons) {}
  // Answers the kind, the image numbers and the icon for column 0 from members; text, font and the
  // rest come from the base class. As these roles are not kept in the base item, calling setData
  // for them would have no visible effect: use SetImages.
  QVariant data(int column, int role) const override {
    if (column == 0) {
      if (role == kKindRole) return kind_;
      if (role == kImageRole) return image_;
      if (role == kSelectedImageRole) return selected_;
      // The table has 16 entries per image: image 2 with selected image 3 reads entry 2 * 16 + 3 =
      // 35. Both numbers must stay below 16.
      if (role == Qt::DecorationRole) return (*icons_)[static_cast<std::size_t>(image_ * 16 + selected_)];
    }
    return QTreeWidgetItem::data(column, role);
  }
  void SetImages(int image, int selected) {
    image_ = image;
    selected_ = selected;
    // The base class does not know that the members changed, so the tree has to be told to repaint
    // the item.
    emitDataChanged();
  }

 private:
  unsigned kind_;
  int image_ = 0, selected_ = 0;
  const std::vector<QIcon>* icons_;
};

}  // namespace

// The position in this list is the image number used by the items, so a new icon goes at the end.
// The icon table has room for 16.
const std::vector<int>& TreeIconResources() {
  static const std::vector<int> ids = {167, 168, 169, 194, 170, 184, 177, 179, 178, 180, 183};
  return ids;
}

// Replications and import/export jobs share this collection, so a name found here may belong to
// either kind.
CTQSysReplica* FindJob(const std::string& name) { return FindIn<CTQSysReplica>(&CTQSysCats::m_replications, name); }
CTQSysLink* FindLink(const std::string& name) { return FindIn<CTQSysLink>(&CTQSysCats::m_links, name); }
CTQSysAction* FindAction(const std::string& name) { return FindIn<CTQSysAction>(&CTQSysCats::m_actions, name); }
CTQSysMapping* FindMapping(const std::string& name) { return FindIn<CTQSysMapping>(&CTQSysCats::m_mappings, name); }

CRizorozoView::CRizorozoView() {
  // Later views replace earlier ones here. The destructor clears the pointer just when it still
  // names the view being destroyed, so closing an older view does not lose the newer one.
  g_latest = this;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tree_ = new ObjectTree(this);
  tree_->setObjectName("objecttree");
  tree_->setHeaderHidden(true);
  tree_->setColumnCount(1);
  tree_->setIconSize(QSize(16, 16));
  tree_->setRootIsDecorated(true);
  // Equal row heights spare the tree from measuring each row, which counts with many items.
  tree_->setUniformRowHeights(true);
  layout->addWidget(tree_);
  // One icon per pair of image and selected image (index image * 16 + selected).
  std::vector<QPixmap> pixmaps;
  for (int id : TreeIconResources()) pixmaps.emplace_back(QString(":/rizorozo/icons/%1.png").arg(id));
  // Sized for 16 by 16 pairs up front, so that the index formula holds however many icons there
  // are; the unused entries stay empty icons.
  icons_.resize(16 * 16);
  for (std::size_t i = 0; i < pixmaps.size(); ++i)
    for (std::size_t j = 0; j < pixmaps.size(); ++j) {
      // The same icon object carries both pictures, and Qt switches to the Selected one for a
      // selected row without the item being touched.
      icons_[i * 16 + j].addPixmap(pixmaps[i], QIcon::Normal);
      icons_[i * 16 + j].addPixmap(pixmaps[j], QIcon::Selected);
    }
  connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { OpenSelected(); });
  RegisterCommands();
}

CRizorozoView::~CRizorozoView() {
  if (g_latest == this) g_latest = nullptr;
}

CRizorozoView* CRizorozoView::Latest() { return g_latest; }

// Binds command numbers to methods. Several numbers lead to the same method because the menu bar
// and the context menu have their own ids, as with ID_POPUP_DELETE and ID_EDIT_DELETE.
void CRizorozoView::RegisterCommands() {
  OnCommand(ID_POPUP_OPEN, [this] { OpenSelected(); });
  OnCommand(ID_POPUP_PROPERTIES, [this] { OpenSelected(); });
  OnCommand(ID_FILE_PROPERTIES, [this] { OpenSelected(); });
  OnCommand(ID_POPUP_DELETE, [this] { DeleteSelected(); });
  OnCommand(ID_EDIT_DELETE, [this] { DeleteSelected(); });
  OnCommand(tqui::ID_EDIT_COPY, [this] { CopySelected(); });
  OnCommand(ID_EDIT_CLEAR_HISTORY, [this] { ClearHistory(); });
  OnCommand(ID_EDIT_SUBMIT_JOB, [this] { SubmitSelectedJob(); });
  OnCommand(ID_POPUP_TRANSPOSE, [this] { CreateTransposeTable(); });
  OnCommand(ID_POPUP_ENABLE, [this] { EnableSelected(); });
  OnCommand(ID_POPUP_DISABLE, [this] { DisableSelected(); });
  OnCommand(ID_CREATE_REPLICATION, [this] { NewReplication(); });
  OnCommand(ID_CREATE_IMPORT_EXPORT, [this] { NewImportExport(); });
  OnCommand(ID_CREATE_CONNECTION, [this] { NewConnection(); });
  OnCommand(ID_CREATE_ACTION, [this] { NewAction(); });
  OnCommand(ID_CREATE_TRANSFORMATION, [this] { NewTransformation(); });
  OnCommand(ID_VIEW_REFRESH, [this] { RefreshCatalog(); });
  // Expanding and collapsing rebuild the tree from the catalog in memory, with mode 1 open and
  // mode 2 closed. The selection is lost on the way.
  OnCommand(ID_VIEW_EXPAND_ALL, [this] {
    tqui::WaitCursor wait;
    tree_->clear();
    BuildTree(1);
  });
  OnCommand(ID_VIEW_COLLAPSE_ALL, [this] {
    tqui::WaitCursor wait;
    tree_->clear();
    BuildTree(2);
  });
  OnCommand(ID_WEB_HOME_PAGE, [this] { OpenWebPage(kHomePageAddress); });
  OnCommand(ID_WEB_FTP_SITE, [this] { OpenWebPage(kFtpSiteAddress); });
  OnCommand(ID_WEB_SUPPORT, [this] { OpenWebPage(kSupportAddress); });
  OnCommand(ID_WEB_MAIL_VENDOR, [this] { OpenWebPage(kMailVendorAddress); });
  OnCommand(ID_WEB_MAIL_SERVER_PAGE, [this] { OpenWebPage(kMailServerAddress); });
}

void CRizorozoView::OnInitialUpdate() {
  BuildTree(1);
  setWindowTitle("Application View");
  // The document window cannot be closed from its own system menu.
  if (tqui::ChildFrame* frame = GetParentFrame())
    frame->setWindowFlags(frame->windowFlags() & ~Qt::WindowCloseButtonHint);
}

void CRizorozoView::SetImages(QTreeWidgetItem* item, int image, int selectedImage) {
  // The cast is unchecked: it relies on the tree holding nothing but TreeItem objects, which is
  // what MakeObjectItem and BuildTree create.
  static_cast<TreeItem*>(item)->SetImages(image, selectedImage);
}

QTreeWidgetItem* CRizorozoView::MakeObjectItem(unsigned kind, const std::string& name, int image,
                                              int selectedImage) {
  auto* item = new TreeItem(QString::fromStdString(name), kind, &icons_);
  item->SetImages(image, selectedImage);
  return item;
}

// Builds both roots, their folders and the objects from the catalog in memory. Mode 1 opens the
// roots and folders, other values leave them closed. Without a catalog the folders are still made,
// but empty.
void CRizorozoView::BuildTree(int mode) {
  tree_->clear();
  bool expand = mode == 1;
  // Folder items get kFolderFlag in their kind, which keeps them out of SelectedObject. A null
  // parent makes a root.
  auto makeFolder = [&](QTreeWidgetItem* parent, const char* text, unsigned kind, int image) {
    auto* item = new TreeItem(text, kFolderFlag | kind, &icons_);
    item->SetImages(image, image);
    if (parent) parent->addChild(item); else tree_->addTopLevelItem(item);
    return item;
  };
  auto bold = [](QTreeWidgetItem* item) {
    QFont f = item->font(0);
    f.setBold(true);
    item->setFont(0, f);
  };
  // Children sorted by name once, then made and added in one go.
  struct Entry {
    // Points into the catalog object instead of copying the name, so the catalog must not change
    // between collecting the entries and fill.
    const std::string* name;
    int image, selected;
  };
  auto fill = [this](QTreeWidgetItem* folder, unsigned kind, std::vector<Entry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return NameBefore(*a.name, *b.name); });
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(entries.size()));
    for (const Entry& e : entries) items.push_back(MakeObjectItem(kind, *e.name, e.image, e.selected));
    // Adding the finished list in one call notifies the tree once instead of once per item.
    folder->addChildren(items);
  };
  CTQSysCats* cats = SysCats();

  QTreeWidgetItem* jobs = makeFolder(nullptr, "Veltrane Jobs", kKindJobsRoot, kImageJobsRoot);
  bold(jobs);
  // The order in which roots and folders are made matters: Folder finds them by position, with
  // Import/Export as child 0 of the jobs root and Replications as child 1.
  QTreeWidgetItem* importExport = makeFolder(jobs, "Import/Export", kKindImportExport, kImageImportExport);
  QTreeWidgetItem* replications = makeFolder(jobs, "Replications", kKindReplication, kImageReplications);
  std::vector<Entry> repl, impexp, links, actions, mappings;
  if (cats) {
    // Both kinds of job come out of one collection; a job whose SysCatType is not
    // TQ_SYSCAT_REPLICATION is listed under Import/Export.
    ForEach<CTQSysReplica>(cats->m_replications, [&](CTQSysReplica& job) {
      (job.SysCatType == TQ_SYSCAT_REPLICATION ? repl : impexp)
          .push_back({&job.ReplicaName, kImageObject, kImageObjectSelected});
    });
  }
  fill(replications, kKindReplication, repl);
  fill(importExport, kKindImportExport, impexp);

  QTreeWidgetItem* components =
      makeFolder(nullptr, "Veltrane Component Objects", kKindComponentsRoot, kImageComponentsRoot);
  bold(components);
  // Folder expects these three as children 0, 1 and 2 of the components root, in this order.
  QTreeWidgetItem* connections = makeFolder(components, "Connections", kKindConnection, kImageConnections);
  QTreeWidgetItem* actionFolder = makeFolder(components, "Actions", kKindAction, kImageActions);
  QTreeWidgetItem* mappingFolder =
      makeFolder(components, "Data Transformations", kKindTransformation, kImageTransformations);
  if (cats) {
    ForEach<CTQSysLink>(cats->m_links, [&](CTQSysLink& link) {
      links.push_back({&link.LinkName, kImageObject, kImageObjectSelected});
    });
    ForEach<CTQSysAction>(cats->m_actions, [&](CTQSysAction& action) {
      // A disabled action has its own selected picture, whereas a transformation uses the same
      // picture for both states.
      bool on = action.Enabled != 0;
      actions.push_back({&action.ActionName, on ? kImageObject : kImageDisabled,
                         on ? kImageObjectSelected : kImageDisabledActionSelected});
    });
    ForEach<CTQSysMapping>(cats->m_mappings, [&](CTQSysMapping& mapping) {
      int image = mapping.Enabled != 0 ? kImageObject : kImageDisabled;
      mappings.push_back({&mapping.MappingName, image, image});
    });
  }
  fill(connections, kKindConnection, links);
  fill(actionFolder, kKindAction, actions);
  fill(mappingFolder, kKindTransformation, mappings);
  if (expand) {
    for (QTreeWidgetItem* item : {jobs, importExport, replications, components, connections, actionFolder,
                                  mappingFolder})
      item->setExpanded(true);
  }
}

void CRizorozoView::RebuildTree() {
  tqui::WaitCursor wait;
  tree_->clear();
  BuildTree(1);
}

void CRizorozoView::RefreshCatalog() {
  tqui::WaitCursor wait;
  // The tree is emptied before the catalog is reopened and filled again just if that succeeds;
  // after a failure it stays empty, so it shows no objects of a catalog that is not open.
  tree_->clear();
  CRizorozoApp* app = CRizorozoApp::Current();
  if (!app) return;
  wait.Restore();
  if (app->ReopenCatalog()) BuildTree(1);
}

// Finds a folder by its position in the layout that BuildTree makes. An empty tree gives null,
// since topLevelItem returns null for a missing index; callers have to check for it.
QTreeWidgetItem* CRizorozoView::Folder(unsigned kind) const {
  QTreeWidgetItem* jobs = tree_->topLevelItem(0);
  QTreeWidgetItem* components = tree_->topLevelItem(1);
  switch (kind) {
    case kKindJobsRoot: return jobs;
    case kKindComponentsRoot: return components;
    case kKindConnection: return components ? components->child(0) : nullptr;
    case kKindAction: return components ? components->child(1) : nullptr;
    case kKindTransformation: return components ? components->child(2) : nullptr;
    case kKindReplication: return jobs ? jobs->child(1) : nullptr;
    case kKindImportExport: return jobs ? jobs->child(0) : nullptr;
    default: return nullptr;
  }
}

void CRizorozoView::AddObjectItem(unsigned kind, const std::string& name) {
  QTreeWidgetItem* folder = Folder(kind);
  // Objects hang below folders, not roots, so the two root kinds are turned away. In an empty tree
  // there is no folder to add to.
  if (!folder || kind < kKindConnection) return;
  QTreeWidgetItem* item = MakeObjectItem(kind, name, kImageObject, kImageObject);
  QString text = item->text(0);
  int lo = 0, hi = folder->childCount();
  // Binary search for the first child that does not sort before the new text. With A, C, D and a
  // new B: mid 1 is C, so hi becomes 1; mid 0 is A, so lo becomes 1, and B goes in at 1. It needs
  // the children to be in TextBefore order already.
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (TextBefore(folder->child(mid)->text(0), text)) lo = mid + 1; else hi = mid;
  }
  folder->insertChild(lo, item);
}

QTreeWidgetItem* CRizorozoView::FindItem(unsigned kind, const std::string& name) const {
  QTreeWidgetItem* folder = Folder(kind);
  if (!folder) return nullptr;
  // A plain scan for the exact text, case included. The result is good until the tree is rebuilt,
  // which deletes its items.
  for (int i = 0; i < folder->childCount(); ++i)
    if (folder->child(i)->text(0).toStdString() == name) return folder->child(i);
  return nullptr;
}

bool CRizorozoView::Select(unsigned kind, const std::string& name) {
  QTreeWidgetItem* item = FindItem(kind, name);
  if (!item) return false;
  tree_->setCurrentItem(item);
  return true;
}

QTreeWidgetItem* CRizorozoView::Selected() const {
  QList<QTreeWidgetItem*> items = tree_->selectedItems();
  return items.isEmpty() ? nullptr : items.front();
}

QTreeWidgetItem* CRizorozoView::SelectedObject() const {
  QTreeWidgetItem* item = Selected();
  // Roots and folders count as no selection here, so commands that start from this method do
  // nothing on them.
  if (!item || IsFolderOrRoot(item->data(0, kKindRole).toUInt())) return nullptr;
  return item;
}

// Looks up the source connection first and reports just the first one missing. The suffix is
// joined to the text before formatting, so it must not contain anything FormatText would treat as
// a placeholder. The caller decides whether false stops the command: copying a job does stop,
// opening it and clearing its history go on.
bool CRizorozoView::CheckJobLinks(const CTQSysReplica& job, const char* suffix) {
  if (!FindLink(job.SrcLinkName)) {
    tqui::ShowMessage(tqui::FormatText(std::string("Source Connection <%s> is not defined.") + suffix,
                                       {job.SrcLinkName}));
    return false;
  }
  if (!FindLink(job.ReplicaLinkName)) {
    tqui::ShowMessage(tqui::FormatText(std::string("Target Connection <%s> is not defined.") + suffix,
                                       {job.ReplicaLinkName}));
    return false;
  }
  return true;
}

void CRizorozoView::OpenSelected() {
  QTreeWidgetItem* item = SelectedObject();
  if (!item) return;
  std::string name = item->text(0).toStdString();
  unsigned kind = KindOf(item->data(0, kKindRole).toUInt());
  switch (kind) {
    case kKindConnection: {
      CConnectionDlg dialog(nullptr);
      dialog.SetLink(name, nullptr);
      dialog.DoModal();
      break;
    }
    case kKindAction:
      OpenActionSheet(this, {name, "Action Properties for - " + name});
      break;
    case kKindTransformation:
      OpenTransformationSheet(this, {name, "Data Transformation Properties for - " + name});
      break;
    case kKindReplication:
    case kKindImportExport: {
      CTQSysReplica* job = FindJob(name);
      // The tree may still show a job that the catalog in memory no longer has; then nothing
      // opens.
      if (!job) return;
      CheckJobLinks(*job, "");  // the sheet opens all the same
      if (kind == kKindReplication)
        OpenReplicationSheet(this, {name, "Replication Properties for - " + name});
      else
        OpenImportExportSheet(this, {name, "Import/Export Properties for - " + name});
      break;
    }
    default:
      break;
  }
}

void CRizorozoView::DeleteSelected() {
  QTreeWidgetItem* item = SelectedObject();
  CTQSysCats* cats = SysCats();
  if (!item || !cats) return;
  std::string name = item->text(0).toStdString();
  unsigned kind = KindOf(item->data(0, kKindRole).toUInt());
  // Set in the switch for the five object kinds; other kinds return before it is used.
  TQSysCatType type;
  switch (kind) {
    case kKindConnection: type = TQ_SYSCAT_LINK; break;
    case kKindAction: type = TQ_SYSCAT_ACTION; break;
    case kKindTransformation: type = TQ_SYSCAT_MAPPING; break;
    case kKindReplication: type = TQ_SYSCAT_REPLICATION; break;
    case kKindImportExport: type = TQ_SYSCAT_IMPORT_EXPORT; break;
    default: return;
  }
  if (tqui::ShowMessage("Are you sure you want to delete this item - " + name + " ?", tqui::MB_YESNO, this) !=
      tqui::IDYES)
    return;
  // Asked after the confirmation, so a job that is gone from the catalog is not passed on for
  // deletion.
  if ((kind == kKindReplication || kind == kKindImportExport) && !FindJob(name)) return;
  if (cats->DeleteSysCatObject(type, name) != 0) {
    tqui::ShowMessage(cats->GetNativeErrorText(), tqui::MB_OK, this);
    return;
  }
  // Deleting the item also takes it out of the tree. This comes last, so an object whose deletion
  // failed keeps its item.
  delete item;
}

void CRizorozoView::CopySelected() {
  QTreeWidgetItem* item = SelectedObject();
  CTQSysCats* cats = SysCats();
  if (!item || !cats) return;
  std::string source = item->text(0).toStdString();
  unsigned kind = KindOf(item->data(0, kKindRole).toUInt());
  // Leaves the five object kinds, which is what lets the default case below stand for the two job
  // kinds.
  if (kind < kKindConnection || kind > kKindImportExport) return;
  CNewCopyDlg dialog(this);
  dialog.SetKind(static_cast<short>(kind));
  if (dialog.DoModal() != tqui::IDOK) return;
  std::string name = dialog.GetName();
  TQLong rc = 0;
  switch (kind) {
    case kKindConnection: {
      // ShowMessage gives a result; casting it to void lets the message and the return share one
      // statement in a function without a return value.
      if (FindLink(name)) return void(tqui::ShowMessage(IDS_CONNECTION_EXISTS));
      CTQSysLink* from = FindLink(source);
      if (!from) return;
      CTQSysLink copy;
      // The whole object is copied first and the name replaced after it; the other way round the
      // assignment would bring the old name back.
      copy = *from;
      copy.LinkName = name;
      rc = copy.Insert(cats);
      if (rc == 0) cats->ReadLinks();
      break;
    }
    case kKindAction: {
      if (FindAction(name)) return void(tqui::ShowMessage(IDS_ACTION_EXISTS));
      CTQSysAction* from = FindAction(source);
      if (!from) return;
      CTQSysAction copy;
      copy = *from;
      copy.ActionName = name;
      rc = copy.Insert(cats);
      break;
    }
    case kKindTransformation: {
      if (FindMapping(name)) return void(tqui::ShowMessage(IDS_TRANSFORMATION_EXISTS));
      CTQSysMapping* from = FindMapping(source);
      if (!from) return;
      CTQSysMapping copy;
      copy = *from;
      copy.MappingName = name;
      rc = copy.Insert(cats);
      break;
    }
    default: {
      // The name has to be free among replications and import/export jobs together, because both
      // live in one collection; just the wording of the message depends on the kind.
      if (FindJob(name))
        return void(tqui::ShowMessage(kind == kKindReplication ? IDS_REPLICATION_EXISTS : IDS_IMPORT_EXPORT_EXISTS));
      CTQSysReplica* from = FindJob(source);
      if (!from) return;
      if (!CheckJobLinks(*from, "\nCopy will not continue")) return;
      // A job is copied by its own method instead of by assignment and Insert as in the cases
      // above.
      rc = from->CreateNewCopy(cats, name);
      break;
    }
  }
  if (rc != 0) {
    // Reached for a failure in any of the cases, so no item is added for an object that was not
    // written.
    tqui::ShowMessage(cats->GetNativeErrorText(), tqui::MB_OK, this);
    return;
  }
  AddObjectItem(kind, name);
}

void CRizorozoView::ClearHistory() {
  QTreeWidgetItem* item = SelectedObject();
  CTQSysCats* cats = SysCats();
  if (!item || !cats || KindOf(item->data(0, kKindRole).toUInt()) != kKindReplication) return;
  CTQSysReplica* job = FindJob(item->text(0).toStdString());
  if (!job) {
    tqui::ShowMessage("Error: Selected Replication does not have definition");
    return;
  }
  // A missing connection is reported here but does not stop the clearing.
  CheckJobLinks(*job, "");
  if (job->ClearReplicationHistory(cats) == 0) {
    tqui::ShowMessage(IDS_HISTORY_CLEARED, tqui::MB_OK | tqui::MB_ICONINFORMATION, this);
  } else {
    tqui::ShowMessage(cats->GetNativeErrorText(), tqui::MB_OK, this);
    tqui::ShowMessage(IDS_HISTORY_NOT_CLEARED, tqui::MB_OK, this);
  }
}

void CRizorozoView::SetSelectedEnabled(bool enable) {
  QTreeWidgetItem* item = Selected();
  CTQSysCats* cats = SysCats();
  // Has its own tests in place of SelectedObject: the item needs a parent, no children and no
  // folder flag.
  if (!item || !cats || !item->parent() || item->childCount() > 0 ||
      IsFolderOrRoot(item->data(0, kKindRole).toUInt()))
    return;
  unsigned kind = KindOf(item->data(0, kKindRole).toUInt());
  std::string name = item->text(0).toStdString();
  CTQSysCatObject* object = nullptr;
  TQLong* flag = nullptr;
  if (kind == kKindAction) {
    // flag points into the catalog object itself, so changing it changes what Update writes. For a
    // kind other than action or transformation object stays null and the method ends.
    if (CTQSysAction* a = FindAction(name)) object = a, flag = &a->Enabled;
  } else if (kind == kKindTransformation) {
    if (CTQSysMapping* m = FindMapping(name)) object = m, flag = &m->Enabled;
  }
  if (!object) return;
  // The old images are kept as numbers because they cannot be derived from the flag alone:
  // BuildTree and this method use different selected images.
  int oldImage = item->data(0, kImageRole).toInt();
  int oldSelected = item->data(0, kSelectedImageRole).toInt();
  TQLong oldFlag = *flag;
  *flag = enable ? 1 : 0;
  int image = enable ? kImageObject : kImageDisabled;
  SetImages(item, image, image);
  bool action = kind == kKindAction;
  // Update writes the object as it stands, so the flag has to be set before the call and put back
  // if it fails.
  if (object->Update(cats) != 0) {
    // The write failed: the object and its icon show what the catalog still holds.
    *flag = oldFlag;
    SetImages(item, oldImage, oldSelected);
    tqui::ShowMessage(cats->GetNativeErrorText(), tqui::MB_OK, this);
    tqui::ShowMessage(enable ? (action ? IDS_ACTION_NOT_ENABLED : IDS_TRANSFORMATION_NOT_ENABLED)
                             : (action ? IDS_ACTION_NOT_DISABLED : IDS_TRANSFORMATION_NOT_DISABLED),
                      tqui::MB_OK, this);
    return;
  }
  tqui::ShowMessage(enable ? (action ? IDS_ACTION_ENABLED : IDS_TRANSFORMATION_ENABLED)
                           : (action ? IDS_ACTION_DISABLED : IDS_TRANSFORMATION_DISABLED),
                    tqui::MB_OK | tqui::MB_ICONINFORMATION, this);
}

void CRizorozoView::CreateTransposeTable() {
  QTreeWidgetItem* item = SelectedObject();
  if (!item) return;
  std::string name = item->text(0).toStdString();
  if (!FindMapping(name)) return;
  SheetRequest request{name, "Data Transformation"};
  // Opens the sheet for the existing transformation by name, with the transpose mark set; the
  // result is listed as a new item under savedName, and the selected one stays.
  request.transpose = true;
  SheetResult r = OpenTransformationSheet(this, request);
  if (r.result == tqui::IDOK) AddObjectItem(kKindTransformation, r.savedName);
}

void CRizorozoView::ShowContextMenu(const QPoint& viewportPos) {
  QTreeWidgetItem* item = tree_->itemAt(viewportPos);
  if (item) {
    // The commands in the menu work on the selected item, so the item under the pointer must be
    // selected before the menu opens. A press on empty space clears the selection instead.
    tree_->setCurrentItem(item);
  } else {
    tree_->clearSelection();
    tree_->setCurrentItem(nullptr);
  }
  if (!item || !item->parent()) return;  // nothing selected, or a root
  unsigned data = item->data(0, kKindRole).toUInt();
  unsigned kind = KindOf(data);
  QMenu menu(this);
  // Actions are bound to this view's command table, so a menu entry runs the handler registered
  // for its id in RegisterCommands.
  auto add = [&](int id, const char* text) { menu.addAction(tqui::MakeCommandAction(&menu, *this, id, text)); };
  // A folder offers just the creation of its own kind of object.
  if (IsFolderOrRoot(data)) {
    switch (kind) {
      case kKindConnection: add(ID_CREATE_CONNECTION, "Create Connection..."); break;
      case kKindAction: add(ID_CREATE_ACTION, "Create Action..."); break;
      case kKindReplication: add(ID_CREATE_REPLICATION, "Create Replication..."); break;
      case kKindTransformation: add(ID_CREATE_TRANSFORMATION, "Create DataTransformaion..."); break;
      case kKindImportExport: add(ID_CREATE_IMPORT_EXPORT, "Create Import/Export..."); break;
      default: return;
    }
  } else {
    std::string name = item->text(0).toStdString();
    add(ID_POPUP_OPEN, "Open");
    if (kind == kKindReplication) {
      add(ID_EDIT_CLEAR_HISTORY, "Clear Replication History");
      menu.addSeparator();
      add(ID_EDIT_SUBMIT_JOB, "Submit Job");
    } else if (kind == kKindImportExport) {
      menu.addSeparator();
      add(ID_EDIT_SUBMIT_JOB, "Submit Job");
    } else if (kind == kKindAction) {
      menu.addSeparator();
      CTQSysAction* action = FindAction(name);
      // The flag is read from the catalog, not from the item's picture. An action that cannot be
      // found gets Enable.
      if (action && action->Enabled) add(ID_POPUP_DISABLE, "Disable"); else add(ID_POPUP_ENABLE, "Enable");
    } else if (kind == kKindTransformation) {
      menu.addSeparator();
      CTQSysMapping* mapping = FindMapping(name);
      if (mapping && mapping->Enabled) add(ID_POPUP_DISABLE, "Disable"); else add(ID_POPUP_ENABLE, "Enable");
      // Transposing is offered for transformations of type TQ_MAPPING_TABLE; CreateTransposeTable
      // itself does not check the type.
      if (mapping && mapping->MappingType == TQ_MAPPING_TABLE) add(ID_POPUP_TRANSPOSE, "Create Transpose Table...");
    }
    menu.addSeparator();
    add(tqui::ID_EDIT_COPY, "Copy...");
    add(ID_POPUP_DELETE, "Delete");
    menu.addSeparator();
    add(ID_POPUP_PROPERTIES, "Properties");
  }
  tqui::TrackPopupMenu(*this, menu, tree_->viewport()->mapToGlobal(viewportPos));
}

void CRizorozoView::OpenWebPage(const std::string& address) { tqui::Ui().OpenUrl(this, address); }

void CRizorozoView::NewReplication() {
  CNewReplicationDlg choose(this);
  if (choose.DoModal() != tqui::IDOK) return;
  SheetRequest request;
  // Choice 0 runs the pages as a wizard, 1 as a property sheet; another value opens nothing.
  if (choose.GetChoice() == 0) {
    request.caption = "Replication Wizard";
    request.wizard = true;
  } else if (choose.GetChoice() == 1) {
    request.caption = "Replication Property Sheet";
  } else {
    return;
  }
  SheetResult r = OpenReplicationSheet(this, request);
  // A property sheet ends with IDOK and a wizard with ID_WIZFINISH, so both count as saved.
  if (r.result == tqui::IDOK || r.result == tqui::ID_WIZFINISH) AddObjectItem(kKindReplication, r.savedName);
  // A connection made from inside the sheet is in the catalog however the sheet ended.
  if (r.connectionCreated) RebuildTree();
}

void CRizorozoView::NewImportExport() {
  CNewImportExportDlg choose(this);
  if (choose.DoModal() != tqui::IDOK) return;
  SheetRequest request;
  request.wizard = true;
  if (choose.GetChoice() == 0) {
    request.caption = "Import Wizard";
    // Import and export share one sheet; direction tells it which is meant, 1 for import and 2 for
    // export.
    request.direction = 1;
  } else if (choose.GetChoice() == 1) {
    request.caption = "Export Wizard";
    request.direction = 2;
  } else {
    return;
  }
  SheetResult r = OpenImportExportSheet(this, request);
  if (r.result != tqui::IDOK && r.result != tqui::ID_WIZFINISH) return;
  AddObjectItem(kKindImportExport, r.savedName);
  if (r.connectionCreated) RebuildTree();
}

void CRizorozoView::NewConnection() {
  // Without an open catalog there is nowhere to store a connection, so the dialog does not appear.
  if (!SysCats() || !SysCats()->IsOpen()) return;
  CConnectionDlg dialog(nullptr);
  if (dialog.DoModal() == tqui::IDOK) AddObjectItem(kKindConnection, dialog.GetResultName());
}

void CRizorozoView::NewAction() {
  // The empty name stands for a new object; OpenSelected passes the name of an existing one to the
  // same function.
  SheetResult r = OpenActionSheet(this, {"", "Action"});
  if (r.result == tqui::IDOK) AddObjectItem(kKindAction, r.savedName);
}

void CRizorozoView::NewTransformation() {
  SheetResult r = OpenTransformationSheet(this, {"", "Data Transformation"});
  if (r.result == tqui::IDOK) AddObjectItem(kKindTransformation, r.savedName);
}

}  // namespace riz
