// CRizorozoView: the object tree of a document window. Jobs lie under one
// root ("Veltrane Jobs": Import/Export, Replications) and component objects
// under another ("Veltrane Component Objects": Connections, Actions, Data
// Transformations). Each command finds its catalog object by the selected
// item's text in the collection of the item's kind, acts through the
// catalog, and then changes the tree item by item.
#pragma once
#include <QIcon>
#include <string>
#include <vector>

#include "platform/ui/mdi.h"

class CTQSysAction;
class CTQSysLink;
class CTQSysMapping;
class CTQSysReplica;
class QTreeWidget;
class QTreeWidgetItem;

namespace riz {

// Image indexes of the tree's image list.
enum TreeImage {
  kImageJobsRoot = 0,
  kImageComponentsRoot = 1,
  kImageObjectSelected = 2,
  kImageDisabledActionSelected = 3,
  kImageObject = 4,
  kImageDisabled = 5,
  kImageReplications = 6,
  kImageConnections = 7,
  kImageTransformations = 8,
  kImageActions = 9,
  kImageImportExport = 10,
};
// The icon resource of each image index, in image-list order.
const std::vector<int>& TreeIconResources();

// Item data roles of the tree's items.
inline constexpr int kKindRole = Qt::UserRole;
inline constexpr int kImageRole = Qt::UserRole + 1;
inline constexpr int kSelectedImageRole = Qt::UserRole + 2;

// The catalog objects of the process's catalog by name (null when absent or
// when the catalog is not open).
CTQSysReplica* FindJob(const std::string& name);
CTQSysLink* FindLink(const std::string& name);
CTQSysAction* FindAction(const std::string& name);
CTQSysMapping* FindMapping(const std::string& name);

class CRizorozoView : public tqui::View {
  Q_OBJECT
 public:
  CRizorozoView();
  ~CRizorozoView() override;

  // The most recently constructed tree view (null when none is left).
  static CRizorozoView* Latest();

  QTreeWidget* Tree() const { return tree_; }
  void OnInitialUpdate() override;

  // Mode 1 expands the roots and folders, mode 2 leaves them collapsed.
  void BuildTree(int mode);
  void RebuildTree();
  void RefreshCatalog();
  void AddObjectItem(unsigned kind, const std::string& name);

  void OpenSelected();
  void DeleteSelected();
  void CopySelected();
  void ClearHistory();
  void EnableSelected() { SetSelectedEnabled(true); }
  void DisableSelected() { SetSelectedEnabled(false); }
  void CreateTransposeTable();
  void SubmitSelectedJob();
  // The context menu for the item at a point of the tree's viewport.
  void ShowContextMenu(const QPoint& viewportPos);
  void OpenWebPage(const std::string& address);

  void NewReplication();
  void NewImportExport();
  void NewConnection();
  void NewAction();
  void NewTransformation();

  // Tests and the screenshots: the item of that kind and name, selected.
  QTreeWidgetItem* FindItem(unsigned kind, const std::string& name) const;
  bool Select(unsigned kind, const std::string& name);
  // The folder (or root) item of a kind.
  QTreeWidgetItem* Folder(unsigned kind) const;

 private:
  void RegisterCommands();
  QTreeWidgetItem* Selected() const;
  // The selected object item (not a root or folder), or null.
  QTreeWidgetItem* SelectedObject() const;
  void SetImages(QTreeWidgetItem* item, int image, int selectedImage);
  QTreeWidgetItem* MakeObjectItem(unsigned kind, const std::string& name, int image, int selectedImage);
  void SetSelectedEnabled(bool enable);
  // Reports a job's missing links; false when one is missing.
  static bool CheckJobLinks(const CTQSysReplica& job, const char* suffix);

  QTreeWidget* tree_;
  std::vector<QIcon> icons_;
};

}  // namespace riz
