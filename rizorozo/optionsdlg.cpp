// The Options dialog: fill, type switch, browse and the write of the six values.
#include "rizorozo/optionsdlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalog/tqsyscats.h"
#include "platform/registry/registry.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/odbcsources.h"
#include "rizorozo/rizorozoids.h"

namespace riz {

namespace {

// Lets the user say where the system catalog lives and keeps the answer as six values under one
// registry key of the local machine. The constructor builds the controls, OnInitDialog fills them
// from the registry, OnTypeChanged shows the fields the selected type uses, and OnOK writes the
// six values back. Connection type and ODBC type travel as one packed number in the item data of
// the type list, so the switch, the browse and the save decode the same selection. That selection
// can be empty (index -1), and these three check for it before they read the item data.
struct TypeEntry {
  const char* text;
  // odbcType tells apart entries that share TQ_CONN_ODBC and is 0 for the rest. The two are looked
  // up as a pair, so a stored pair that differs in either half selects no entry.
  int connectionType, odbcType;
};
// Sorted by text, as the list sorts them. "ODBC Data Source" names an ODBC
// data source of this computer (the embedded default's catalog).
const TypeEntry kTypes[] = {
    {"Access", TQ_CONN_ODBC, TQ_ODBC_ACCESS},
    {"Exchange", TQ_CONN_EXCHANGE, 0},
    {"Lotus Notes", TQ_CONN_NOTES, 0},
    {"ODBC Data Source", TQ_CONN_ODBC, TQ_ODBC_DSN},
};

}  // namespace

CCatalogOptionsDlg::CCatalogOptionsDlg(QWidget* parent) : tqui::Dialog(IDD_CATALOG_OPTIONS, parent) {
  setWindowTitle("Options");
  SetHelpTopic(kHelpTopicBase + IDD_CATALOG_OPTIONS);
  auto* outer = new QVBoxLayout(this);
  auto* group = new QGroupBox("System Catalog", this);
  auto* grid = new QGridLayout(group);
  // Labels whose visibility or text changes with the type get an id and a member; the fixed
  // "Database Type:" label needs neither.
  auto label = [&](const char* text, int id) {
    auto* l = new QLabel(text, group);
    tqui::SetControlId(l, id);
    return l;
  };
  auto edit = [&](int id) {
    auto* e = new QLineEdit(group);
    tqui::SetControlId(e, id);
    e->setMinimumWidth(260);
    return e;
  };
  grid->addWidget(new QLabel("Database Type:", group), 0, 0);
  type_ = new QComboBox(group);
  tqui::SetControlId(type_, IDC_OPT_TYPE);
  grid->addWidget(type_, 0, 1, 1, 2);
  dataSourceLabel_ = label("ODBC Data Source:", IDC_OPT_DATASOURCE_LABEL);
  dataSource_ = new QComboBox(group);
  // Editable, so a data source that is not in the list can still be typed or shown; NoInsert keeps
  // typed text from becoming a list entry.
  dataSource_->setEditable(true);
  dataSource_->setInsertPolicy(QComboBox::NoInsert);
  tqui::SetControlId(dataSource_, IDC_OPT_DATASOURCE);
  grid->addWidget(dataSourceLabel_, 1, 0);
  grid->addWidget(dataSource_, 1, 1, 1, 2);
  sessionLabel_ = label("Inbox Profile:", IDC_OPT_SESSION_LABEL);
  session_ = edit(IDC_OPT_SESSION);
  grid->addWidget(sessionLabel_, 2, 0);
  grid->addWidget(session_, 2, 1, 1, 2);
  // This caption and "Folder:" below are only starting texts: OnTypeChanged rewrites them for the
  // types that show them.
  rootLabel_ = label("Message Store:", IDC_OPT_ROOT_LABEL);
  root_ = edit(IDC_OPT_ROOT);
  grid->addWidget(rootLabel_, 3, 0);
  grid->addWidget(root_, 3, 1, 1, 2);
  pathLabel_ = label("Folder:", IDC_OPT_PATH_LABEL);
  path_ = edit(IDC_OPT_PATH);
  // A press arrives in OnCommand under this id, which is why no clicked connection is made here.
  browse_ = AddButton(IDC_OPT_BROWSE, "...");
  browse_->setFixedWidth(32);
  grid->addWidget(pathLabel_, 4, 0);
  grid->addWidget(path_, 4, 1);
  grid->addWidget(browse_, 4, 2);
  grid->setColumnStretch(1, 1);
  outer->addWidget(group);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(AddButton(tqui::IDOK, "OK", true));
  buttons->addWidget(AddButton(tqui::IDCANCEL, "Cancel"));
  outer->addLayout(buttons);
  // currentIndexChanged also fires when code changes the index, so OnInitDialog has to block it
  // while it fills the list.
  connect(type_, &QComboBox::currentIndexChanged, this, [this] { OnTypeChanged(); });
}

bool CCatalogOptionsDlg::OnInitDialog() {
  {
    // Adding the first item to an empty combo box can select it. The blocker keeps that from
    // running the type switch, and the index goes back to -1 so that only a stored type selects an
    // entry.
    QSignalBlocker block(type_);
    for (const TypeEntry& t : kTypes) type_->addItem(t.text, PackType(t.connectionType, t.odbcType));
    type_->setCurrentIndex(-1);
  }
  for (const std::string& name : OdbcDataSourceNames()) dataSource_->addItem(QString::fromStdString(name));
  // The names come in the driver manager's order; column 0 of the model is sorted so that the list
  // reads alphabetically.
  dataSource_->model()->sort(0);
  const char* key = tqreg::kRizorozoKey;
  tqreg::CreateKey(HKEY_LOCAL_MACHINE, key);
  std::string session, root, path, dsn;
  tqreg::ReadString(HKEY_LOCAL_MACHINE, key, kSysCatSessionValue, session);
  tqreg::ReadString(HKEY_LOCAL_MACHINE, key, kSysCatRootValue, root);
  tqreg::ReadString(HKEY_LOCAL_MACHINE, key, kSysCatPathValue, path);
  tqreg::ReadString(HKEY_LOCAL_MACHINE, key, kSysCatDataSourceValue, dsn);
  // Start as Exchange with ODBC type 0, a pair that kTypes contains.
  DWORD connectionType = TQ_CONN_EXCHANGE, odbcType = 0;
  tqreg::ReadNumber(HKEY_LOCAL_MACHINE, key, kSysCatConnectionTypeValue, connectionType);
  tqreg::ReadNumber(HKEY_LOCAL_MACHINE, key, kSysCatODBCTypeValue, odbcType);
  session_->setText(QString::fromStdString(session));
  root_->setText(QString::fromStdString(root));
  path_->setText(QString::fromStdString(path));
  // Sets the text and not the index, so a stored name shows even when this computer no longer
  // lists that data source.
  dataSource_->setEditText(QString::fromStdString(dsn));
  // The lookup compares the packed number: connection type 2 with ODBC type 3, for example, is (3
  // << 16) | 2 = 196610. A pair that is not in kTypes gives -1 and leaves the type unselected.
  int index = type_->findData(PackType(static_cast<int>(connectionType), static_cast<int>(odbcType)));
  if (index >= 0) {
    type_->setCurrentIndex(index);  // runs the type switch
    // Repeats what the signal has just done; since OnTypeChanged begins by hiding everything, a
    // second run ends in the same state.
    OnTypeChanged();
  }
  return true;
}

void CCatalogOptionsDlg::OnTypeChanged() {
  // Everything is hidden first, so each branch below only has to name what its type shows. The
  // hidden fields keep their text.
  for (QWidget* w : std::initializer_list<QWidget*>{session_, root_, path_, pathLabel_, rootLabel_, sessionLabel_,
                                                     dataSourceLabel_, dataSource_, browse_})
    w->hide();
  if (type_->currentIndex() < 0) return;
  unsigned data = type_->currentData().toUInt();
  // Undoes PackType: 196610 & 0xFFFF is 2, the connection type, and 196610 >> 16 is 3, the ODBC
  // type.
  int connectionType = data & 0xFFFF, odbcType = data >> 16;
  // Every ODBC type but Access is reached through a data source name; Access falls to the next
  // branch and needs a database file instead.
  if (connectionType == TQ_CONN_ODBC && odbcType != TQ_ODBC_ACCESS) {
    dataSourceLabel_->show();
    dataSource_->show();
  } else if (connectionType == TQ_CONN_ODBC) {
    pathLabel_->setText("Database:");
    pathLabel_->show();
    path_->show();
    browse_->show();
  } else if (connectionType == TQ_CONN_EXCHANGE) {
    sessionLabel_->show();
    session_->show();
    rootLabel_->setText("Message Store:");
    rootLabel_->show();
    // With Exchange the store is filled by the folder browser, which returns store and folder
    // together, so it cannot be typed here.
    root_->setReadOnly(true);
    root_->show();
    pathLabel_->setText("Folder:");
    pathLabel_->show();
    path_->show();
    browse_->show();
  } else if (connectionType == TQ_CONN_NOTES) {
    rootLabel_->setText("Server:");
    rootLabel_->show();
    // Needed after a switch from Exchange, which left this same edit read-only.
    root_->setReadOnly(false);
    root_->show();
    pathLabel_->setText("Database:");
    pathLabel_->show();
    path_->show();
    browse_->show();
  }
}

bool CCatalogOptionsDlg::OnCommand(int id) {
  if (id == IDC_OPT_BROWSE) {
    OnBrowse();
    return true;
  }
  return tqui::Dialog::OnCommand(id);
}

void CCatalogOptionsDlg::OnBrowse() {
  // With no type selected, data is 0 and both halves decode to 0.
  unsigned data = type_->currentIndex() >= 0 ? type_->currentData().toUInt() : 0;
  int connectionType = data & 0xFFFF, odbcType = data >> 16;
  if (connectionType == TQ_CONN_EXCHANGE) {
    tqui::MessageFolderRequest request{session_->text().toStdString(), root_->text().toStdString(),
                                       path_->text().toStdString()};
    // An empty result leaves both edits as they were; a choice replaces store and folder together
    // so that they stay a matching pair.
    if (auto choice = tqui::Ui().BrowseMessageFolder(this, request)) {
      root_->setText(QString::fromStdString(choice->store));
      path_->setText(QString::fromStdString(choice->folder));
    }
    return;
  }
  tqui::FileDialogRequest request;
  request.open = true;
  request.initialPath = path_->text().toStdString();
  request.overwritePrompt = true;
  if (connectionType == TQ_CONN_NOTES)
    request.filter = "Lotus Notes Databases (*.nsf)|*.nsf|";
  else if (connectionType == TQ_CONN_ODBC && odbcType == TQ_ODBC_ACCESS)
    request.filter = "Microsoft Access Databases (*.mdb)|*.mdb|";
  // The chosen file replaces the path; without a choice the old path stays.
  if (auto file = tqui::Ui().ChooseFile(this, request)) path_->setText(QString::fromStdString(*file));
}

void CCatalogOptionsDlg::OnOK() {
  // Without a type the values to write are unknown: the user chooses first.
  if (type_->currentIndex() < 0) {
    tqui::ShowMessage(IDS_NO_TYPE_SELECTED, tqui::MB_OK | tqui::MB_ICONEXCLAMATION, this);
    type_->setFocus();
    return;
  }
  unsigned data = type_->currentData().toUInt();
  const char* key = tqreg::kRizorozoKey;
  // Receives the error code of a failed write. The && chain stops at the first failure, so the
  // code belongs to that write, and the values written before it stay in the registry. Fields
  // hidden for the current type are written too.
  LONG error = 0;
  // The writers create the key when it is missing; any failure keeps the dialog open.
  bool ok = tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatSessionValue, session_->text().toStdString(), &error) &&
            tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatRootValue, root_->text().toStdString(), &error) &&
            tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatPathValue, path_->text().toStdString(), &error) &&
            tqreg::WriteString(HKEY_LOCAL_MACHINE, key, kSysCatDataSourceValue,
                               dataSource_->currentText().toStdString(), &error) &&
            tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatConnectionTypeValue, data & 0xFFFF, &error) &&
            tqreg::WriteNumber(HKEY_LOCAL_MACHINE, key, kSysCatODBCTypeValue, data >> 16, &error);
  if (!ok) {
    tqui::ShowMessage(tqui::FormatString(IDS_OPTIONS_NOT_SAVED, {"error " + std::to_string(error)}),
                      tqui::MB_OK | tqui::MB_ICONEXCLAMATION, this);
    return;
  }
  // Reached only when all six writes succeeded.
  EndDialog(tqui::IDOK);
}

}  // namespace riz
