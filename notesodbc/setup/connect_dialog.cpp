// The connect prompt (connect_dialog.h). Lists come from the driver's Notes
// side through NotesLists; each name is cut to its field's length.
#include "notesodbc/setup/connect_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "platform/ui/uiservices.h"

namespace tqnsqlsetup {

namespace {

// The comma-separated list a Notes call answered (ok), taking its memory.
bool TakeList(bool ok, char* list, QStringList* out) {
  // An answer that is ok but null leaves out unchanged and still counts as success; empty entries,
  // as in "a,,b", are dropped.
  if (ok && list) *out = QString::fromUtf8(list).split(',', Qt::SkipEmptyParts);
  // Released on failure too, so the callbacks must hand over memory that free accepts, or null.
  std::free(list);
  return ok;
}

QString Cut(const QString& s, size_t max) { return s.left(int(max)); }

}  // namespace

int AddSorted(QComboBox* box, const QString& item) {
  int i = 0;
  for (; i < box->count(); ++i) {
    // The box must already be sorted. Only an exact match counts as present: adding "ALPHA" to
    // alpha, beta passes the equal-but-different alpha and inserts at index 1.
    int c = QString::compare(box->itemText(i), item, Qt::CaseInsensitive);
    if (c == 0 && box->itemText(i) == item) return i;
    if (c > 0) break;
  }
  box->insertItem(i, item);
  return i;
}

// Only builds the controls; the lists are filled in OnInitDialog. The two string pointers are kept
// and written later, so the caller's strings must outlive the dialog.
ConnectDialog::ConnectDialog(const NotesLists& notes, std::string* server, std::string* database, QWidget* parent)
    : tqui::Dialog(0, parent), notes_(notes), server_(server), database_(database) {
  setObjectName(kConnectDialogName);
  setWindowTitle("Veltrane Notes Connect");
  auto* grid = new QGridLayout;
  auto* serverLabel = new QLabel("Server:", this);
  servers_ = new QComboBox(this);
  tqui::SetControlId(servers_, kConnectServers);
  serverLabel->setBuddy(servers_);
  auto* databaseLabel = new QLabel("&Database:", this);
  databases_ = new QComboBox(this);
  databases_->setEditable(true);
  // Without this, pressing Enter in the field would add the typed text to the list.
  databases_->setInsertPolicy(QComboBox::NoInsert);
  databases_->lineEdit()->setMaxLength(int(kDatabaseMax));
  tqui::SetControlId(databases_, kConnectDatabases);
  databaseLabel->setBuddy(databases_);
  servers_->setMinimumWidth(260);
  grid->addWidget(serverLabel, 0, 0);
  grid->addWidget(servers_, 0, 1);
  grid->addWidget(databaseLabel, 1, 0);
  grid->addWidget(databases_, 1, 1);
  auto* buttons = new QVBoxLayout;
  ok_ = AddButton(tqui::IDOK, "OK", true);
  ok_->setEnabled(false);
  buttons->addWidget(ok_);
  buttons->addWidget(AddButton(tqui::IDCANCEL, "Cancel"));
  browse_ = AddButton(kConnectBrowse, "&Browse ...");
  buttons->addWidget(browse_);
  buttons->addStretch();
  auto* top = new QHBoxLayout(this);
  top->addLayout(grid, 1);
  top->addLayout(buttons);
}

bool ConnectDialog::IsLocal(const QString& server) const {
  return server.compare("local", Qt::CaseInsensitive) == 0;
}

bool ConnectDialog::OnInitDialog() {
  tqui::WaitCursor wait;
  QStringList list;
  char* raw = nullptr;
  // A callback that is not set counts as a failed call, and raw then stays null.
  bool listed = notes_.listServers && notes_.listServers(notes_.context, &raw);
  if (TakeList(listed, raw, &list))
    for (const QString& name : list) AddSorted(servers_, Cut(name, kServerMax));
  // Added whether or not the servers could be listed, so there is always something to select.
  AddSorted(servers_, "local");
  if (!server_->empty()) {
    // AddSorted also inserts a given server that the list lacks, so it can be selected in any
    // case.
    servers_->setCurrentIndex(AddSorted(servers_, QString::fromStdString(*server_)));
  } else {
    servers_->setCurrentIndex(servers_->findText("local"));
    *server_ = "local";
  }
  if (!database_->empty()) {
    // Set by hand because DatabaseTextChanged is not connected yet and will not see the text set
    // below.
    ok_->setEnabled(true);
    databases_->setEditText(QString::fromStdString(*database_));
  }
  browse_->setEnabled(IsLocal(servers_->currentText()));
  // Connected after the first selection: setting it is no user's change.
  connect(servers_, &QComboBox::currentIndexChanged, this, [this] { ServerChanged(); });
  connect(databases_, &QComboBox::currentTextChanged, this, [this] { DatabaseTextChanged(); });
  return true;
}

void ConnectDialog::ServerChanged() {
  QString server = servers_->currentText();
  *server_ = Cut(server, kServerMax).toStdString();
  // A local database is typed or browsed for, so nothing is listed; emptying the text also turns
  // OK off through DatabaseTextChanged.
  if (IsLocal(server)) {
    databases_->clear();
    databases_->setEditText("");
    browse_->setEnabled(true);
    return;
  }
  tqui::WaitCursor wait;
  QStringList list;
  char* raw = nullptr;
  bool listed = notes_.listDatabases && notes_.listDatabases(notes_.context, server_->c_str(), &raw);
  // When the databases cannot be listed, the old list and the state of the buttons stay as they
  // are.
  if (!TakeList(listed, raw, &list)) return;
  databases_->clear();
  for (const QString& path : list) AddSorted(databases_, Cut(path, kDatabaseMax));
  // Done after all insertions, since a later name may sort before an earlier one.
  if (databases_->count() > 0) databases_->setCurrentIndex(0);
  browse_->setEnabled(false);
  ok_->setEnabled(databases_->count() > 0);
}

// The text decides, not the selection, so a typed name that is not in the list also enables OK.
void ConnectDialog::DatabaseTextChanged() { ok_->setEnabled(!databases_->currentText().isEmpty()); }

void ConnectDialog::Browse() {
  tqui::FileDialogRequest request;
  request.open = true;
  request.title = "Choose local Notes database";
  request.filter = "Notes Databases|*.NSF|All Files|*.*|";
  char* dir = nullptr;
  if (notes_.dataDirectory && notes_.dataDirectory(notes_.context, &dir) && dir)
    request.initialPath = std::string(dir).substr(0, 143);
  // Freed only after initialPath has its own copy, and also when the call failed.
  std::free(dir);
  request.fileMustExist = true;
  // A path longer than the database field is not taken: cut, it would name
  // another file.
  std::optional<std::string> path = tqui::Ui().ChooseFile(this, request);
  if (path && !path->empty() && path->size() <= kDatabaseMax) *database_ = *path;
  // Tests the stored name rather than the new path: after a cancelled or refused choice an earlier
  // database is put back into the field and OK stays usable.
  if (!database_->empty()) {
    databases_->setEditText(QString::fromStdString(*database_));
    browse_->setEnabled(true);
    ok_->setEnabled(true);
  } else {
    ok_->setEnabled(false);
  }
}

bool ConnectDialog::OnCommand(int id) {
  // Browse is handled here and leaves the dialog open; other commands go to the base class.
  if (id == kConnectBrowse) {
    Browse();
    return true;
  }
  return tqui::Dialog::OnCommand(id);
}

void ConnectDialog::OnOK() {
  // Guards against being called while no database is given, by whatever way the call comes.
  if (!ok_->isEnabled()) return;
  *server_ = Cut(servers_->currentText(), kServerMax).toStdString();
  *database_ = Cut(databases_->currentText(), kDatabaseMax).toStdString();
  // Comes last, after both strings are read from the controls; typed database text is stored
  // nowhere before that.
  EndDialog(tqui::IDOK);
}

}  // namespace tqnsqlsetup
