// The "Choose Folder" dialog (3101) and its "New Folder" name dialog (3201)
// over an extended MAPI session. The tree shows "All Message Stores", the
// profile's stores under it, and each folder's subfolders, read only when
// the item is first expanded. The open store and folder objects of the
// items stay open until the dialog ends.
#pragma once
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "platform/mapi/extended/mapix.h"
#include "platform/mapi/extended/mapixif.h"
#include "platform/ui/dialog.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tqfolderpicker {

using namespace tqmapix;

inline constexpr int IDD_CHOOSE_FOLDER = 3101, IDC_FOLDER_TREE = 3102, IDC_NEW_FOLDER = 3103;
inline constexpr int IDD_NEW_FOLDER = 3201, IDC_NEW_FOLDER_NAME = 3202, IDC_NEW_FOLDER_LABEL = 3203;

// Where the dialog opens: a store's display name and a folder path below its
// top folder (both may be empty).
struct StartAt {
  std::string store;
  std::string folder;
};

// Runs the dialog over the session. On S_OK folder and store hold one
// reference each for the caller, and storeName is the store's name in the
// session's table of stores (the name a database is opened by); otherwise
// the dialog's result code (MAPI_E_USER_CANCEL after Cancel, or the failure
// of its set-up or of opening the chosen folder).
HRESULT ChooseFolder(QWidget* parent, IMAPISession* session, const StartAt& start, IMAPIFolder** folder,
                     IMsgStore** store, std::string* storeName = nullptr);

// Whether a name can stand in a folder path: "\" separates the names there,
// so a name holding one cannot be told from two names.
bool NameFitsPath(const std::string& name);

// One tree item: the three properties read for it (entry id, display name,
// subfolders), whether its children are in, and its store and folder once
// opened.
struct FolderTreeItem {
  enum class Kind { Root, Store, Folder };
  Kind kind = Kind::Folder;
  QTreeWidgetItem* item = nullptr;
  SPropValue* props = nullptr;  // three values, one MAPI allocation
  bool loaded = false;
  IMAPIFolder* folder = nullptr;
  IMsgStore* store = nullptr;

  FolderTreeItem() = default;
  FolderTreeItem(const FolderTreeItem&) = delete;
  FolderTreeItem& operator=(const FolderTreeItem&) = delete;
  ~FolderTreeItem();
  std::string Name() const;  // "<No Name>" without a display name
  bool HasName() const;
  bool HasSubfolders() const;
  void SetHasSubfolders(bool has);
};

class NewFolderDialog : public tqui::Dialog {
  Q_OBJECT
 public:
  NewFolderDialog(QWidget* parent, const std::string& pendingName);
  std::string Name() const { return name_; }
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  QLineEdit* edit_;
  QPushButton* ok_;
  std::string pending_;
  std::string name_;
};

class ChooseFolderDialog : public tqui::Dialog {
  Q_OBJECT
 public:
  ChooseFolderDialog(QWidget* parent, IMAPISession* session);
  ~ChooseFolderDialog() override;

  // Fills the tree with the root item and the stores; a failure is the
  // result code and the dialog is not to be shown.
  HRESULT Initialise();
  // Expands along the start store and folder and selects the deepest item found.
  void OpenAt(const StartAt& start);
  HRESULT Result() const { return result_; }
  // The chosen folder and store (references kept by the dialog).
  IMAPIFolder* ChosenFolder() const { return chosenFolder_; }
  IMsgStore* ChosenStore() const { return chosenStore_; }
  const std::string& ChosenStoreName() const { return chosenStoreName_; }

  bool OnCommand(int id) override;
  void OnOK() override;
  void OnCancel() override;

 private:
  FolderTreeItem* Record(QTreeWidgetItem* item) const;
  FolderTreeItem* Add(QTreeWidgetItem* parent, SPropValue* props, FolderTreeItem::Kind kind, IMsgStore* store,
                      int position = -1);
  HRESULT OpenItem(FolderTreeItem& record);
  HRESULT Expand(FolderTreeItem& record);
  void OnExpanded(QTreeWidgetItem* item);
  void OnSelectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
  void OnNewFolder();
  void UpdateIcon(QTreeWidgetItem* item, bool selected);

  IMAPISession* session_;
  IMAPIFolder* chosenFolder_ = nullptr;
  IMsgStore* chosenStore_ = nullptr;
  std::string chosenStoreName_;
  HRESULT result_ = S_OK;
  QTreeWidget* tree_;
  QPushButton* ok_;
  QPushButton* newFolder_;
  QTreeWidgetItem* root_ = nullptr;
  std::vector<std::unique_ptr<FolderTreeItem>> records_;
  bool expanding_ = false;
};

}  // namespace tqfolderpicker
