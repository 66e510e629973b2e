// The "Choose Folder" dialog: the tree of stores and folders, lazy expansion,
// OK, Cancel and "New Folder".
#include "drivers/exchange/folderpicker/folderchooser.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>
#include <map>

#include "platform/ui/uiservices.h"

namespace tqfolderpicker {

using namespace tqui;

namespace {

// Item data slot that holds the address of the item's FolderTreeItem, stored as a quintptr by Add
// and read back by Record.
constexpr int kRecordRole = Qt::UserRole + 1;
constexpr ULONG kPublicFoldersEntryId = 0x66310102;
// With deferred errors, OpenEntry may report success for a folder that cannot be reached, and the
// failure then surfaces in a later call on it, such as GetHierarchyTable in Expand.
constexpr ULONG kOpenFolderFlags = MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS;
// The order is a contract: FolderTreeItem and EntryId read props[0] as the entry id, props[1] as
// the name and props[2] as the subfolders flag. MAPI keeps a column's place even when a row lacks
// the value and puts an error tag there, so readers compare ulPropTag before using a value.
constexpr SizedSPropTagArray<3> kColumns = {3, {PR_ENTRYID, PR_DISPLAY_NAME, PR_SUBFOLDERS}};
constexpr SizedSSortOrderSet<1> kByName = {1, 0, 0, {{PR_DISPLAY_NAME, TABLE_SORT_ASCEND}}};

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Loads each icon once and keeps it for the life of the process. The returned reference stays good
// as more icons are added, because std::map does not move its elements.
const QIcon& Icon(const char* name) {
  static std::map<std::string, QIcon> icons;
  QIcon& icon = icons[name];
  if (icon.isNull()) {
    icon.addFile(QString(":/folderpicker/%1.png").arg(name), QSize(16, 16));
    icon.addFile(QString(":/folderpicker/%1@2x.png").arg(name), QSize(32, 32));
  }
  return icon;
}

// A three-value property array in one MAPI allocation: an empty entry id,
// the name and the subfolders flag.
SPropValue* MakeProps(const std::string& name, bool subfolders) {
  void* block = nullptr;
  if (FAILED(MAPIAllocateBuffer(sizeof(SPropValue) * 3, &block))) return nullptr;
  auto* props = static_cast<SPropValue*>(block);
  std::memset(props, 0, sizeof(SPropValue) * 3);
  // The text is chained to the block, so a single MAPIFreeBuffer on the array frees both. That
  // lets ~FolderTreeItem treat these arrays and the ones taken from table rows alike.
  void* text = nullptr;
  if (FAILED(MAPIAllocateMore(static_cast<ULONG>(name.size() + 1), block, &text))) {
    MAPIFreeBuffer(block);
    return nullptr;
  }
  std::memcpy(text, name.c_str(), name.size() + 1);
  props[0].ulPropTag = PR_ENTRYID;
  // No caller needs an id here: OpenItem refuses the root before using one, and a folder just
  // created already carries its open object.
  props[0].Value.bin = {0, nullptr};
  props[1].ulPropTag = PR_DISPLAY_NAME;
  props[1].Value.lpszA = static_cast<char*>(text);
  props[2].ulPropTag = PR_SUBFOLDERS;
  props[2].Value.b = subfolders ? 1 : 0;
  return props;
}

// The returned pointer lies inside props and lives only as long as that array. A row without an
// entry id gives null and a count of 0.
const ENTRYID* EntryId(const SPropValue* props, ULONG* cb) {
  if (!props || props[0].ulPropTag != PR_ENTRYID) {
    *cb = 0;
    return nullptr;
  }
  *cb = props[0].Value.bin.cb;
  return reinterpret_cast<const ENTRYID*>(props[0].Value.bin.lpb);
}

int CompareNames(const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseInsensitive); }

}  // namespace

// The backslash separates folder names in a path: a folder named "a\b" would read back as "b"
// inside "a".
bool NameFitsPath(const std::string& name) { return name.find('\\') == std::string::npos; }

// --- FolderTreeItem ---------------------------------------------------------

FolderTreeItem::~FolderTreeItem() {
  // The record owns one reference to each open object and the whole property array; any of the
  // three may still be null if the item was never opened.
  if (folder) folder->Release();
  if (store) store->Release();
  if (props) MAPIFreeBuffer(props);
}

bool FolderTreeItem::HasName() const { return props && props[1].ulPropTag == PR_DISPLAY_NAME; }

std::string FolderTreeItem::Name() const {
  if (!HasName() || !props[1].Value.lpszA) return "<No Name>";
  return props[1].Value.lpszA;
}

bool FolderTreeItem::HasSubfolders() const { return props && props[2].ulPropTag == PR_SUBFOLDERS && props[2].Value.b; }

// Writes the tag as well as the value, so a row that came without PR_SUBFOLDERS becomes readable
// by HasSubfolders.
void FolderTreeItem::SetHasSubfolders(bool has) {
  if (!props) return;
  props[2].ulPropTag = PR_SUBFOLDERS;
  props[2].Value.b = has ? 1 : 0;
}

// --- NewFolderDialog --------------------------------------------------------

NewFolderDialog::NewFolderDialog(QWidget* parent, const std::string& pendingName)
    : tqui::Dialog(IDD_NEW_FOLDER, parent), pending_(pendingName) {
  setWindowTitle("New Folder");
  auto* label = new QLabel("New Folder Name", this);
  tqui::SetControlId(label, IDC_NEW_FOLDER_LABEL);
  edit_ = new QLineEdit(this);
  tqui::SetControlId(edit_, IDC_NEW_FOLDER_NAME);
  label->setBuddy(edit_);
  ok_ = AddButton(IDOK, "OK", true);
  QPushButton* cancel = AddButton(IDCANCEL, "Cancel");
  // Matches the empty edit field; the textChanged handler below enables OK as soon as there is
  // text.
  ok_->setEnabled(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(edit_);
  layout->addLayout(buttons);
  setMinimumWidth(300);
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) { ok_->setEnabled(!text.isEmpty()); });
}

bool NewFolderDialog::OnInitDialog() {
  // Setting the text fires textChanged, which also enables OK, so a name offered again can be
  // accepted or edited at once.
  if (!pending_.empty()) edit_->setText(Q(pending_));
  pending_.clear();
  edit_->setFocus();
  return true;
}

// An empty or unusable name leaves the dialog open. The name is stored only on the path that ends
// with IDOK, so the caller reads it only after that result.
void NewFolderDialog::OnOK() {
  std::string name = edit_->text().toStdString();
  if (name.empty()) return;
  if (!NameFitsPath(name)) {
    tqui::Ui().MessageBox(this, "A folder name cannot hold \"\\\": folder paths use it between the names of folders.",
                          "New Folder", MB_OK | MB_ICONEXCLAMATION);
    edit_->setFocus();
    return;
  }
  name_ = name;
  EndDialog(IDOK);
}

// --- ChooseFolderDialog -----------------------------------------------------

ChooseFolderDialog::ChooseFolderDialog(QWidget* parent, IMAPISession* session)
    : tqui::Dialog(IDD_CHOOSE_FOLDER, parent), session_(session) {
  // Keeps the session alive for as long as the dialog; the destructor gives this reference back
  // last.
  session_->AddRef();
  setWindowTitle("Choose Folder");
  tree_ = new QTreeWidget(this);
  tqui::SetControlId(tree_, IDC_FOLDER_TREE);
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(true);
  tree_->setIconSize(QSize(16, 16));
  tree_->setUniformRowHeights(true);
  tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  tree_->header()->setStretchLastSection(false);
  ok_ = AddButton(IDOK, "OK", true);
  newFolder_ = AddButton(IDC_NEW_FOLDER, "New Folder");
  QPushButton* cancel = AddButton(IDCANCEL, "Cancel");
  ok_->setEnabled(false);
  newFolder_->setEnabled(false);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok_);
  buttons->addWidget(newFolder_);
  buttons->addWidget(cancel);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(tree_, 1);
  layout->addLayout(buttons);
  resize(420, 320);
  connect(tree_, &QTreeWidget::itemExpanded, this, &ChooseFolderDialog::OnExpanded);
  connect(tree_, &QTreeWidget::currentItemChanged, this, &ChooseFolderDialog::OnSelectionChanged);
}

ChooseFolderDialog::~ChooseFolderDialog() {
  // These are the dialog's own references from OnOK, separate from those the records hold.
  if (chosenFolder_) chosenFolder_->Release();
  if (chosenStore_) chosenStore_->Release();
  // The records hold folders and stores that hold the session's objects.
  tree_->clear();
  // The items carry raw record addresses, so the tree is emptied before the records are destroyed.
  records_.clear();
  session_->Release();
}

FolderTreeItem* ChooseFolderDialog::Record(QTreeWidgetItem* item) const {
  if (!item) return nullptr;
  return reinterpret_cast<FolderTreeItem*>(item->data(0, kRecordRole).value<quintptr>());
}

// Selection changes the picture of a folder only; the root and the stores look the same either
// way.
void ChooseFolderDialog::UpdateIcon(QTreeWidgetItem* item, bool selected) {
  FolderTreeItem* record = Record(item);
  if (!record) return;
  switch (record->kind) {
    case FolderTreeItem::Kind::Root: item->setIcon(0, Icon("allstores")); break;
    case FolderTreeItem::Kind::Store: item->setIcon(0, Icon("store")); break;
    case FolderTreeItem::Kind::Folder: item->setIcon(0, Icon(selected ? "folderopen" : "folder")); break;
  }
}

// Takes ownership of props and adds its own reference to store, which may be null for the root and
// for stores not yet opened. A null parent makes a top-level item, and a negative position
// appends.
FolderTreeItem* ChooseFolderDialog::Add(QTreeWidgetItem* parent, SPropValue* props, FolderTreeItem::Kind kind,
                                        IMsgStore* store, int position) {
  auto record = std::make_unique<FolderTreeItem>();
  record->kind = kind;
  record->props = props;
  if (store) {
    store->AddRef();
    record->store = store;
  }
  auto* item = new QTreeWidgetItem;
  record->item = item;
  // The address stays valid when records_ grows, because the container moves the unique_ptr and
  // not the record it points to.
  item->setData(0, kRecordRole, QVariant::fromValue(reinterpret_cast<quintptr>(record.get())));
  item->setText(0, Q(record->Name()));
  // A folder flagged as having subfolders shows its expand button before any child is loaded; that
  // button is what triggers the lazy load.
  item->setChildIndicatorPolicy(record->HasSubfolders() ? QTreeWidgetItem::ShowIndicator
                                                        : QTreeWidgetItem::DontShowIndicatorWhenChildless);
  if (!parent)
    tree_->addTopLevelItem(item);
  else if (position < 0)
    parent->addChild(item);
  else
    parent->insertChild(position, item);
  records_.push_back(std::move(record));
  UpdateIcon(item, false);
  return records_.back().get();
}

// Builds the root and one item per store without opening any store; OpenItem does that when an
// item is first used. Every failure is also kept in result_.
HRESULT ChooseFolderDialog::Initialise() {
  SPropValue* rootProps = MakeProps("All Message Stores", false);
  if (!rootProps) return result_ = E_OUTOFMEMORY;
  FolderTreeItem* root = Add(nullptr, rootProps, FolderTreeItem::Kind::Root, nullptr);
  // The root's children are added below, so Expand must never try to open it or query its table.
  root->loaded = true;
  root_ = root->item;
  root_->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);

  IMAPITable* table = nullptr;
  HRESULT hr = session_->GetMsgStoresTable(0, &table);
  if (FAILED(hr)) return result_ = hr;
  SRowSet* rows = nullptr;
  hr = HrQueryAllRows(table, kColumns.get(), nullptr, kByName.get(), 0, &rows);
  table->Release();
  if (FAILED(hr)) return result_ = hr;
  if (rows->cRows == 0) {
    FreeProws(rows);
    tqui::Ui().MessageBox(this, "No message stores in the profile", "Choose Folder Dialog", MB_OK);
    return result_ = E_FAIL;
  }
  for (ULONG i = 0; i < rows->cRows; ++i) {
    SRow& row = rows->aRow[i];
    if (row.cValues < 3) continue;
    // Takes the property array out of the row. Clearing the row's pointer and count keeps
    // FreeProws from freeing memory the record now owns.
    SPropValue* props = row.lpProps;
    row.lpProps = nullptr;
    row.cValues = 0;
    // Every store can be expanded, whatever its table row says.
    props[2].ulPropTag = PR_SUBFOLDERS;
    props[2].Value.b = 1;
    Add(root_, props, FolderTreeItem::Kind::Store, nullptr);
  }
  FreeProws(rows);
  return S_OK;
}

// Makes sure record.folder is open, and for a store record.store too. Repeated calls reuse what is
// already open, so callers simply call it before touching the folder.
HRESULT ChooseFolderDialog::OpenItem(FolderTreeItem& record) {
  if (record.kind == FolderTreeItem::Kind::Root) return E_INVALIDARG;
  ULONG cb = 0;
  const ENTRYID* eid = EntryId(record.props, &cb);
  if (record.kind == FolderTreeItem::Kind::Store) {
    bool openedHere = false;
    if (!record.store) {
      HRESULT hr = session_->OpenMsgStore(0, cb, eid, nullptr, MAPI_BEST_ACCESS, &record.store);
      if (FAILED(hr)) return hr;
      openedHere = true;
    }
    if (!record.folder) {
      SPropValue* top = nullptr;
      HRESULT hr = HrGetOneProp(record.store, PR_IPM_SUBTREE_ENTRYID, &top);
      // A public store keeps its top folder of the IPM subtree under the
      // public folders' id.
      if (hr == MAPI_E_NOT_FOUND) hr = HrGetOneProp(record.store, kPublicFoldersEntryId, &top);
      ULONG type = 0;
      if (SUCCEEDED(hr))
        hr = record.store->OpenEntry(top->Value.bin.cb, reinterpret_cast<const ENTRYID*>(top->Value.bin.lpb), nullptr,
                                     kOpenFolderFlags, &type, reinterpret_cast<IUnknown**>(&record.folder));
      if (top) MAPIFreeBuffer(top);
      if (FAILED(hr)) {
        record.folder = nullptr;
        // Undoes the opening of the store when its top folder fails, so the record is as it was
        // before the call and a later attempt starts afresh.
        if (openedHere) {
          record.store->Release();
          record.store = nullptr;
        }
        return hr;
      }
    }
    return S_OK;
  }
  // Also covers a folder made by OnNewFolder, whose record has an open object but an empty entry
  // id.
  if (record.folder) return S_OK;
  if (!record.store) return E_UNEXPECTED;
  ULONG type = 0;
  HRESULT hr = record.store->OpenEntry(cb, eid, nullptr, kOpenFolderFlags, &type,
                                       reinterpret_cast<IUnknown**>(&record.folder));
  if (FAILED(hr)) record.folder = nullptr;
  return hr;
}

// Loads the direct children once. On failure loaded stays false, so the next expansion tries
// again.
HRESULT ChooseFolderDialog::Expand(FolderTreeItem& record) {
  if (record.loaded || !record.HasSubfolders()) return S_OK;
  HRESULT hr = OpenItem(record);
  if (FAILED(hr)) return hr;
  IMAPITable* table = nullptr;
  hr = record.folder->GetHierarchyTable(MAPI_DEFERRED_ERRORS, &table);
  if (FAILED(hr)) return hr;
  SRowSet* rows = nullptr;
  hr = HrQueryAllRows(table, kColumns.get(), nullptr, kByName.get(), 0, &rows);
  table->Release();
  if (FAILED(hr)) return hr;
  // The flag promised subfolders but the table has none, so the button is removed. loaded stays
  // false, which lets a folder created here later be read from the table on expansion.
  if (rows->cRows == 0) {
    FreeProws(rows);
    record.SetHasSubfolders(false);
    record.item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    return S_OK;
  }
  for (ULONG i = 0; i < rows->cRows; ++i) {
    SRow& row = rows->aRow[i];
    // A skipped row keeps its properties, and FreeProws releases them with the rest.
    if (row.cValues < 3) continue;
    SPropValue* props = row.lpProps;
    row.lpProps = nullptr;
    row.cValues = 0;
    Add(record.item, props, FolderTreeItem::Kind::Folder, record.store);
  }
  FreeProws(rows);
  record.loaded = true;
  return S_OK;
}

void ChooseFolderDialog::OnExpanded(QTreeWidgetItem* item) {
  FolderTreeItem* record = Record(item);
  if (!record || expanding_) return;
  if (FAILED(Expand(*record))) {
    // The expansion is refused; the item stays collapsed and keeps its button.
    expanding_ = true;
    item->setExpanded(false);
    expanding_ = false;
  }
}

void ChooseFolderDialog::OnSelectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
  if (previous) UpdateIcon(previous, false);
  if (current) UpdateIcon(current, true);
  // The root is only a heading: it can be selected, but neither chosen nor given a new folder.
  bool chosen = current && current != root_;
  ok_->setEnabled(chosen);
  newFolder_->setEnabled(chosen);
}

// Selects the deepest item that matches the start path, ignoring case. With folder
// "Inbox\Work\Old" and no "Old" under "Work", the selection ends on "Work"; an unknown store
// leaves the selection alone.
void ChooseFolderDialog::OpenAt(const StartAt& start) {
  if (start.store.empty()) return;
  QTreeWidgetItem* at = nullptr;
  for (int i = 0; i < root_->childCount(); ++i)
    if (CompareNames(root_->child(i)->text(0), Q(start.store)) == 0) at = root_->child(i);
  if (!at) return;
  root_->setExpanded(true);
  for (const QString& part : Q(start.folder).split('\\', Qt::SkipEmptyParts)) {
    // Expanding emits itemExpanded, and OnExpanded loads the children before this call returns, so
    // the search below sees them.
    at->setExpanded(true);
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < at->childCount() && !next; ++i)
      if (CompareNames(at->child(i)->text(0), part) == 0) next = at->child(i);
    if (!next) break;
    at = next;
  }
  tree_->setCurrentItem(at);
  tree_->scrollToItem(at);
}

bool ChooseFolderDialog::OnCommand(int id) {
  if (id == IDC_NEW_FOLDER) {
    OnNewFolder();
    return true;
  }
  return tqui::Dialog::OnCommand(id);
}

void ChooseFolderDialog::OnOK() {
  QTreeWidgetItem* item = tree_->currentItem();
  FolderTreeItem* record = Record(item);
  if (!record) {
    result_ = E_FAIL;
    EndDialog(IDCANCEL);
    return;
  }
  if (record->kind == FolderTreeItem::Kind::Root) return;
  // A folder whose name holds "\" (made by another program) cannot be
  // written as a path; neither can anything below it.
  std::string storeName;
  // Walks from the chosen item up to its store, checking each folder name on the way. For "Old" in
  // "Work" in store "Mailbox" it checks "Old", then "Work", and ends with storeName "Mailbox".
  for (QTreeWidgetItem* up = item; up && up != root_; up = up->parent()) {
    FolderTreeItem* r = Record(up);
    if (r && r->kind == FolderTreeItem::Kind::Store) storeName = r->Name();
    if (r && r->kind == FolderTreeItem::Kind::Folder && !NameFitsPath(r->Name())) {
      tqui::Ui().MessageBox(this,
                            "The folder \"" + r->Name() +
                                "\" has \"\\\" in its name, which folder paths use between the names of folders. "
                                "Rename the folder to choose it or a folder in it.",
                            "Choose Folder", MB_OK | MB_ICONEXCLAMATION);
      return;
    }
  }
  HRESULT hr = OpenItem(*record);
  if (FAILED(hr)) {
    // The dialog closes as cancelled, but result_ carries the real error, which sets this apart
    // from OnCancel's MAPI_E_USER_CANCEL.
    result_ = hr;
    EndDialog(IDCANCEL);
    return;
  }
  if (chosenFolder_) chosenFolder_->Release();
  if (chosenStore_) chosenStore_->Release();
  // The dialog takes references of its own, since the record releases its pair when it is
  // destroyed.
  chosenFolder_ = record->folder;
  chosenFolder_->AddRef();
  chosenStore_ = record->store;
  chosenStore_->AddRef();
  chosenStoreName_ = storeName;
  result_ = S_OK;
  EndDialog(IDOK);
}

void ChooseFolderDialog::OnCancel() {
  result_ = MAPI_E_USER_CANCEL;
  EndDialog(IDCANCEL);
}

void ChooseFolderDialog::OnNewFolder() {
  FolderTreeItem* record = Record(tree_->currentItem());
  if (!record || record->kind == FolderTreeItem::Kind::Root) return;
  std::string pending;
  IMAPIFolder* created = nullptr;
  // Only a name collision goes round again; success, cancel and any other failure leave the loop.
  for (;;) {
    NewFolderDialog names(this, pending);
    if (names.DoModal() != IDOK) break;
    pending = names.Name();
    HRESULT hr = OpenItem(*record);
    if (SUCCEEDED(hr)) {
      std::string name = pending;
      hr = record->folder->CreateFolder(FOLDER_GENERIC, name.data(), nullptr, nullptr, 0, &created);
    }
    if (hr == MAPI_E_COLLISION) continue;  // asks again, showing the name typed
    if (FAILED(hr)) {
      created = nullptr;
      std::string text = "The folder \"" + pending + "\" could not be created.";
      MAPIERROR* error = nullptr;
      // Asks the object that most likely failed for its error text: the folder if it was opened,
      // otherwise the store. Both are null when the store itself could not be opened, and then the
      // plain message stands.
      IMAPIProp* failed = record->folder ? static_cast<IMAPIProp*>(record->folder)
                                         : static_cast<IMAPIProp*>(record->store);
      if (failed && SUCCEEDED(failed->GetLastError(hr, 0, &error)) && error) {
        if (error->lpszError) text += std::string("\n") + error->lpszError;
        MAPIFreeBuffer(error);
      }
      tqui::Ui().MessageBox(this, text, "New Folder", MB_OK | MB_ICONEXCLAMATION);
    }
    break;
  }
  if (created) {
    if (!record->HasSubfolders()) {
      record->SetHasSubfolders(true);
      record->item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
    // If the children are not loaded yet, no item is added here: the next expansion reads the new
    // folder from the table, and adding it now would show it twice.
    if (record->loaded) {
      SPropValue* props = MakeProps(pending, false);
      if (props) {
        QString name = Q(pending);
        // Finds the sorted place, after equal names. Among "Archive" and "Mail", a new "drafts"
        // passes "Archive", stops at "Mail" and goes in at position 1.
        int position = 0;
        while (position < record->item->childCount() &&
               CompareNames(record->item->child(position)->text(0), name) <= 0)
          ++position;
        FolderTreeItem* added = Add(record->item, props, FolderTreeItem::Kind::Folder, record->store, position);
        added->folder = created;  // the new folder object is the item's from now on
        created = nullptr;
      }
    }
    // Reached with an object only when no item took it over, so its reference is dropped here.
    if (created) created->Release();
  }
  tree_->setFocus();
}

}  // namespace tqfolderpicker
