// The connection dialog: its type list, the fields per type, browse, the
// ODBC administrator, and OK's checks, test and write.
#include "rizorozo/connectiondlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "catalog/tqsyslink.h"
#include "foundation/dilcore/tqdatabase.h"
#include "foundation/dilcore/tqsession.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/app.h"
#include "rizorozo/odbcsources.h"
#include "rizorozo/optionsdlg.h"
#include "rizorozo/rizorozoids.h"
#include "rizorozo/rizorozoview.h"

namespace riz {

namespace {

// Edits one database connection: it enables the fields the chosen type needs, and on OK checks,
// tests and stores the values in the catalog. SetLink has to run before the dialog opens, because
// OnInitDialog and OnOK read link_ to tell an existing connection from a new one. A type change
// goes through ResetFields first and then turns on what the type uses. The type travels through
// the combo box as one packed number that SelectedType splits again. OnOK collects the widgets in
// a temporary link, tries it with TestConnection unless a connected database was handed in, and
// then updates or inserts the row.
struct TypeEntry {
  const char* text;
  int connectionType, odbcType;
};
// The order here is the order in the combo box, and the first entry is what a new connection
// starts with. OnInitDialog finds a stored link's entry by both numbers together, so each pair has
// to be unique and types other than ODBC carry 0 as the second.
const TypeEntry kTypes[] = {
    {"Exchange", TQ_CONN_EXCHANGE, 0},
    {"GroupWise", TQ_CONN_GROUPWISE, 0},
    {"Lotus Notes", TQ_CONN_NOTES, 0},
    {"SAP R/3", TQ_CONN_SAP, 0},
    {"SQL Server", TQ_CONN_ODBC, TQ_ODBC_SQLSERVER},
    {"SQL Server 6", TQ_CONN_ODBC, TQ_ODBC_SQLSERVER6},
    {"Oracle 7", TQ_CONN_ODBC, TQ_ODBC_ORACLE7},
    {"Oracle 8", TQ_CONN_ODBC, TQ_ODBC_ORACLE8},
    {"Sybase System 10/11", TQ_CONN_ODBC, TQ_ODBC_SYBASE},
    {"Access", TQ_CONN_ODBC, TQ_ODBC_ACCESS},
    {"dBase", TQ_CONN_ODBC, TQ_ODBC_DBASE},
    {"Informix 5/7", TQ_CONN_ODBC, TQ_ODBC_INFORMIX_ALT},
    {"Informix 9", TQ_CONN_ODBC, TQ_ODBC_INFORMIX9},
    {"Other ODBC", TQ_CONN_ODBC, TQ_ODBC_DSN},
};

std::string Text(const QLineEdit* e) { return e->text().toStdString(); }

}  // namespace

CConnectionDlg::CConnectionDlg(QWidget* parent) : tqui::Dialog(IDD_CONNECTION, parent) {
  setWindowTitle("Connection");
  SetHelpTopic(kConnectionHelpTopic);
  auto* outer = new QVBoxLayout(this);
  auto* top = new QGridLayout;
  auto label = [this](const char* text, int id, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // 0 marks a fixed caption that needs no control number.
    if (id) tqui::SetControlId(l, id);
    return l;
  };
  auto edit = [](int id, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    tqui::SetControlId(e, id);
    // The limit also cuts text that the program sets, so a longer stored value would be shown
    // shortened.
    e->setMaxLength(254);
    return e;
  };
  name_ = edit(IDC_CONN_NAME, this);
  top->addWidget(label("Connection Name:", 0, this), 0, 0);
  top->addWidget(name_, 0, 1);
  comments_ = new QPlainTextEdit(this);
  tqui::SetControlId(comments_, IDC_CONN_COMMENTS);
  comments_->setFixedHeight(56);
  top->addWidget(label("Comments:", 0, this), 1, 0, Qt::AlignTop);
  top->addWidget(comments_, 1, 1);
  type_ = new QComboBox(this);
  tqui::SetControlId(type_, IDC_CONN_TYPE);
  top->addWidget(label("Database Type:", 0, this), 2, 0);
  top->addWidget(type_, 2, 1);
  top->setColumnStretch(1, 1);
  outer->addLayout(top);
  // The fields of the groups start where the fields above them start.
  int groupInset = style()->pixelMetric(QStyle::PM_LayoutLeftMargin) + 1;

  infoGroup_ = new QGroupBox("Connection Info", this);
  auto* info = new QGridLayout(infoGroup_);
  // The data-source box and the session/profile edit share one place.
  dataSourceLabel_ = label("ODBC Data Source:", IDC_CONN_DATASOURCE_LABEL, infoGroup_);
  dataSource_ = new QComboBox(infoGroup_);
  // Editable, so a data source that is not in the list can be typed; NoInsert keeps such text from
  // becoming a list entry when Enter is pressed.
  dataSource_->setEditable(true);
  dataSource_->setInsertPolicy(QComboBox::NoInsert);
  tqui::SetControlId(dataSource_, IDC_CONN_DATASOURCE);
  info->addWidget(dataSourceLabel_, 0, 0);
  info->addWidget(dataSource_, 0, 1, 1, 2);
  sessionLabel_ = label("Session Name:", IDC_CONN_SESSION_LABEL, infoGroup_);
  session_ = edit(IDC_CONN_SESSION, infoGroup_);
  info->addWidget(sessionLabel_, 1, 0);
  info->addWidget(session_, 1, 1, 1, 2);
  serverLabel_ = label("Server:", IDC_CONN_SERVER_LABEL, infoGroup_);
  server_ = edit(IDC_CONN_SERVER, infoGroup_);
  info->addWidget(serverLabel_, 2, 0);
  info->addWidget(server_, 2, 1, 1, 2);
  databaseLabel_ = label("Database:", IDC_CONN_DATABASE_LABEL, infoGroup_);
  database_ = edit(IDC_CONN_DATABASE, infoGroup_);
  browse_ = AddButton(IDC_CONN_BROWSE, "...");
  browse_->setParent(infoGroup_);
  browse_->setFixedWidth(32);
  info->addWidget(databaseLabel_, 3, 0);
  info->addWidget(database_, 3, 1);
  info->addWidget(browse_, 3, 2);
  info->setColumnStretch(1, 1);
  // Measured from a long caption and used as the minimum width of the label columns, so the edits
  // do not shift when OnTypeChanged swaps "Server:" for "Message Store:".
  int labelWidth = fontMetrics().horizontalAdvance("ODBC Data Source:") + 8;
  info->setColumnMinimumWidth(0, labelWidth);
  top->setColumnMinimumWidth(0, labelWidth + groupInset + info->contentsMargins().left() - 7);
  outer->addWidget(infoGroup_);

  loginGroup_ = new QGroupBox("Login Info", this);
  tqui::SetControlId(loginGroup_, IDC_CONN_LOGIN_GROUP);
  auto* login = new QGridLayout(loginGroup_);
  loginLabel_ = label("Login:", IDC_CONN_LOGIN_LABEL, loginGroup_);
  login_ = edit(IDC_CONN_LOGIN, loginGroup_);
  passwordLabel_ = label("Password:", IDC_CONN_PASSWORD_LABEL, loginGroup_);
  password_ = edit(IDC_CONN_PASSWORD, loginGroup_);
  password_->setEchoMode(QLineEdit::Password);
  login->addWidget(loginLabel_, 0, 0);
  login->addWidget(login_, 0, 1);
  login->addWidget(passwordLabel_, 1, 0);
  login->addWidget(password_, 1, 1);
  login->setColumnStretch(1, 1);
  login->setColumnMinimumWidth(0, labelWidth);
  outer->addWidget(loginGroup_);

  auto* buttons = new QHBoxLayout;
  manageOdbc_ = AddButton(IDC_CONN_MANAGE_ODBC, "Manage ODBC ..");
  buttons->addWidget(manageOdbc_);
  buttons->addStretch();
  buttons->addWidget(AddButton(tqui::IDOK, "OK", true));
  buttons->addWidget(AddButton(tqui::IDCANCEL, "Cancel"));
  outer->addLayout(buttons);
  setMinimumWidth(440);
  // Connected last, when the widgets OnTypeChanged touches all exist. The signal also comes when
  // code changes the index, which is why OnInitDialog blocks it in places.
  connect(type_, &QComboBox::currentIndexChanged, this, [this] { OnTypeChanged(); });
}

void CConnectionDlg::SetLink(const std::string& name, CTQDatabase* openDatabase) {
  // An empty name leaves link_ alone, and the dialog then works as one for a new connection.
  // Otherwise the links are read afresh before the name is looked up.
  if (!name.empty()) {
    CTQSysCats* cats = SysCats();
    if (cats && cats->IsOpen()) cats->ReadLinks();
    link_ = FindLink(name);
    linkName_ = name;
    resultName_ = name;
  }
  // Only the pointer is kept, and OnOK uses it again, so the database object must live until the
  // dialog has closed.
  openDatabase_ = openDatabase;
}

void CConnectionDlg::FillDataSources() {
  // Appends to what the box already holds; a refill has to clear it first, as OnManageOdbc does.
  for (const std::string& n : OdbcDataSourceNames()) dataSource_->addItem(QString::fromStdString(n));
  dataSource_->model()->sort(0);
}

bool CConnectionDlg::OnInitDialog() {
  comments_->document()->setMaximumBlockCount(0);
  bool groupWise = CRizorozoApp::Current() && CRizorozoApp::Current()->SessionType() == TQ_CONN_GROUPWISE;
  {
    // Adding the first item to an empty combo box selects it and emits currentIndexChanged.
    // Blocking the signal keeps OnTypeChanged from running while the list is being built.
    QSignalBlocker block(type_);
    for (const TypeEntry& t : kTypes) {
      // GroupWise is offered just in a GroupWise session. A stored GroupWise link opened in
      // another session therefore finds no entry below.
      if (t.connectionType == TQ_CONN_GROUPWISE && !groupWise) continue;
      type_->addItem(t.text, PackType(t.connectionType, t.odbcType));
    }
    // Undoes the automatic selection of the first item. A stored link whose type is not listed
    // then shows no type instead of a wrong one.
    type_->setCurrentIndex(-1);
  }
  FillDataSources();
  ResetFields();
  if (!link_) {
    // Going from -1 to 0 emits the signal as well. Running OnTypeChanged twice does no harm, since
    // it starts from ResetFields each time.
    type_->setCurrentIndex(0);
    OnTypeChanged();
    return true;
  }
  // The name identifies the stored row, so it cannot be edited here; OnOK accordingly skips its
  // name checks when link_ is set.
  name_->setReadOnly(true);
  int index = type_->findData(PackType(link_->ConnectionType, link_->ODBCType));
  if (index >= 0) {
    // Blocked because OnTypeChanged is called right after this in either case, also when no entry
    // matched.
    QSignalBlocker block(type_);
    type_->setCurrentIndex(index);
  }
  OnTypeChanged();
  setWindowTitle(QString::fromStdString(tqui::FormatText("Connection Properties for - %s", {link_->LinkName})));
  name_->setText(QString::fromStdString(link_->LinkName));
  comments_->setPlainText(QString::fromStdString(link_->TQComments));
  session_->setText(QString::fromStdString(link_->SessionName));
  server_->setText(QString::fromStdString(link_->ServerName));
  database_->setText(QString::fromStdString(link_->DatabaseName));
  login_->setText(QString::fromStdString(link_->LoginName));
  password_->setText(QString::fromStdString(link_->LoginPassword));
  QString dsn = QString::fromStdString(link_->DataSourceName);
  int match = -1;
  // The first entry that starts with the stored name, in any letter case, is selected. startsWith
  // accepts an empty prefix, so without the isEmpty test a link with no data source would pick the
  // first entry. If nothing matches, the stored name is kept as typed text.
  for (int i = 0; i < dataSource_->count() && match < 0; ++i)
    if (!dsn.isEmpty() && dataSource_->itemText(i).startsWith(dsn, Qt::CaseInsensitive)) match = i;
  if (match >= 0) dataSource_->setCurrentIndex(match); else dataSource_->setEditText(dsn);
  return true;
}

void CConnectionDlg::ResetFields() {
  serverLabel_->setText("Server:");
  databaseLabel_->setText("Database:");
  // These widgets are hidden and the ones below are disabled, but no edit is emptied: what was
  // typed for one type is still there after switching to another and back.
  for (QWidget* w : std::initializer_list<QWidget*>{dataSource_, dataSourceLabel_, session_, sessionLabel_, manageOdbc_})
    w->hide();
  for (QWidget* w : std::initializer_list<QWidget*>{server_, serverLabel_, database_, databaseLabel_, login_, password_,
                                                     loginLabel_, passwordLabel_, loginGroup_, browse_})
    w->setEnabled(false);
}

std::pair<int, int> CConnectionDlg::SelectedType() const {
  // With nothing selected the pair is TQ_CONN_NONE and -1, which OnTypeChanged answers with its
  // default case and OnOK with a message.
  if (type_->currentIndex() < 0) return {TQ_CONN_NONE, -1};
  // The connection type is in the low 16 bits and the ODBC type in the high ones: 0x00030004
  // splits into 4 and 3. PackType has to pack them the same way round.
  unsigned data = type_->currentData().toUInt();
  return {static_cast<int>(data & 0xFFFF), static_cast<int>(data >> 16)};
}

void CConnectionDlg::OnTypeChanged() {
  ResetFields();
  // The Exchange case makes this field read-only and ResetFields does not undo that, so it is
  // lifted here before the new type is applied.
  server_->setReadOnly(false);
  auto [connectionType, odbcType] = SelectedType();
  auto enable = [](std::initializer_list<QWidget*> widgets) {
    for (QWidget* w : widgets) w->setEnabled(true);
  };
  auto loginInfo = [&] { enable({login_, password_, loginLabel_, passwordLabel_, loginGroup_}); };
  // Called with false, it shows the box greyed out, so the row stays visible for types that do not
  // let the user choose a data source.
  auto showDataSource = [&](bool enabled) {
    dataSource_->show();
    dataSourceLabel_->show();
    dataSource_->setEnabled(enabled);
    dataSourceLabel_->setEnabled(enabled);
  };
  switch (connectionType) {
    case TQ_CONN_ODBC:
      if (odbcType == TQ_ODBC_DSN) {
        // This type is reached through a named data source, so that name and the login are what
        // the user fills in, and it alone offers the ODBC administrator.
        showDataSource(true);
        loginInfo();
        manageOdbc_->show();
      } else if (odbcType == TQ_ODBC_ACCESS || odbcType == TQ_ODBC_DBASE) {
        // These two are opened by a path, so browsing is on while the server and login fields stay
        // disabled.
        showDataSource(false);
        databaseLabel_->setText(odbcType == TQ_ODBC_DBASE ? "Directory:" : "Database:");
        enable({database_, databaseLabel_, browse_});
      } else {
        showDataSource(false);
        serverLabel_->setText("Server:");
        databaseLabel_->setText("Database:");
        enable({server_, serverLabel_, database_, databaseLabel_});
        loginInfo();
      }
      break;
    case TQ_CONN_EXCHANGE:
      // ResetFields hides the session edit without disabling it, so showing it is enough to make
      // it usable.
      session_->show();
      sessionLabel_->show();
      sessionLabel_->setText("Inbox Profile:");
      serverLabel_->setText("Message Store:");
      // The message store can be read but not typed; OnBrowse fills it together with the folder,
      // so the two come from one choice.
      server_->setReadOnly(true);
      databaseLabel_->setText("Folder:");
      enable({server_, serverLabel_, database_, databaseLabel_, browse_});
      break;
    case TQ_CONN_GROUPWISE:
      showDataSource(false);
      session_->show();
      sessionLabel_->show();
      sessionLabel_->setText("Session Name:");
      serverLabel_->setText("Server:");
      databaseLabel_->setText("Database:");
      enable({server_, serverLabel_, database_, databaseLabel_, browse_});
      loginInfo();
      break;
    case TQ_CONN_NOTES:
      serverLabel_->setText("Server:");
      databaseLabel_->setText("Database:");
      enable({server_, serverLabel_, database_, databaseLabel_, browse_});
      break;
    case TQ_CONN_SAP:
      serverLabel_->setText("R/3 System:");
      databaseLabel_->setText("Client:");
      enable({server_, serverLabel_, database_, databaseLabel_});
      loginInfo();
      break;
    default:
      break;
  }
}

bool CConnectionDlg::OnCommand(int id) {
  if (id == IDC_CONN_BROWSE) {
    OnBrowse();
    return true;
  }
  if (id == IDC_CONN_MANAGE_ODBC) {
    OnManageOdbc();
    return true;
  }
  return tqui::Dialog::OnCommand(id);
}

void CConnectionDlg::OnBrowse() {
  auto [connectionType, odbcType] = SelectedType();
  if (connectionType == TQ_CONN_EXCHANGE) {
    tqui::MessageFolderRequest request{Text(session_), Text(server_), Text(database_)};
    // A cancelled browse returns no value and leaves both fields as they were.
    if (auto choice = tqui::Ui().BrowseMessageFolder(this, request)) {
      server_->setText(QString::fromStdString(choice->store));
      database_->setText(QString::fromStdString(choice->folder));
    }
    return;
  }
  tqui::FileDialogRequest request;
  request.open = true;
  // Types other than Exchange pick a file, starting from the current field text. A type without a
  // case below, such as GroupWise, gets no filter.
  request.initialPath = Text(database_);
  request.overwritePrompt = true;
  if (connectionType == TQ_CONN_NOTES)
    request.filter = "Lotus Notes Databases (*.nsf)|*.nsf|";
  else if (connectionType == TQ_CONN_ODBC && odbcType == TQ_ODBC_ACCESS)
    request.filter = "Microsoft Access Databases (*.mdb)|*.mdb|";
  else if (connectionType == TQ_CONN_ODBC && odbcType == TQ_ODBC_DBASE)
    request.filter = "dBase Files (*.dbf)|*.dbf|";
  if (auto file = tqui::Ui().ChooseFile(this, request)) database_->setText(QString::fromStdString(*file));
}

void CConnectionDlg::OnManageOdbc() {
  tqui::Ui().ManageDataSources(this);
  // Saved first, because clearing and refilling the box changes its current text. The list is
  // rebuilt since sources may have been added or removed in the administrator.
  QString typed = dataSource_->currentText();
  dataSource_->clear();
  FillDataSources();
  dataSource_->setEditText(typed);
}

bool CConnectionDlg::TestConnection(const CTQSysLink& link) {
  CTQSysCats* cats = SysCats();
  // The catalog's own factory is preferred. The local one steps in when there is no catalog or it
  // has no factory, and it outlives the session and database, which are released before the
  // return.
  CTQClassFactory* factory = cats && cats->GetDILFactory() ? cats->GetDILFactory() : nullptr;
  CTQClassFactory own;
  if (!factory) factory = &own;
  CTQSession* session = nullptr;
  factory->CreateTQSession(static_cast<TQConnectionType>(link.ConnectionType), link.SessionName.c_str(),
                           link.LoginName.c_str(), link.LoginPassword.c_str(), session);
  if (!session) return false;  // no driver serves the type
  bool opened = false;
  if (session->Open() != 0) {
    tqui::ShowMessage(session->GetNativeErrorText(), tqui::MB_OK, this);
  } else {
    CTQDatabase* db = nullptr;
    factory->CreateTQDatabase(session, static_cast<TQODBCType>(link.ODBCType), link.ServerName.c_str(),
                              link.DataSourceName.c_str(), link.DatabaseName.c_str(), db);
    if (db && db->Open() == 0) {
      opened = true;
      // Opening was the whole test, so the database is closed again at once. It is released before
      // the session it was created on is closed and released.
      db->Close();
    } else if (db) {
      // The text comes from the session here too, although it was the database that failed to
      // open.
      tqui::ShowMessage(session->GetNativeErrorText(), tqui::MB_OK, this);
    }
    if (db) factory->ReleaseTQDatabase(db);
    session->Close();
  }
  factory->ReleaseTQSession(session);
  return opened;
}

void CConnectionDlg::OnOK() {
  CTQSysCats* cats = SysCats();
  std::string name = Text(name_);
  // A new connection needs a name that is not empty and not yet taken. Both refusals keep the
  // dialog open with the name field focused.
  if (!link_) {
    if (name.empty()) {
      tqui::ShowMessage(IDS_NO_NAME, tqui::MB_OK, this);
      name_->setFocus();
      return;
    }
    if (FindLink(name)) {
      tqui::ShowMessage(IDS_CONNECTION_EXISTS, tqui::MB_OK, this);
      name_->setFocus();
      return;
    }
  }
  auto [connectionType, odbcType] = SelectedType();
  // Without a type nothing could be tested or stored: the user chooses first.
  if (connectionType == TQ_CONN_NONE) {
    tqui::ShowMessage(IDS_NO_CONNECTION_TYPE, tqui::MB_OK | tqui::MB_ICONEXCLAMATION, this);
    type_->setFocus();
    return;
  }
  CTQSysLink temp;
  temp.LinkName = name;
  // The comments box has no length limit of its own, unlike the edits, so the text is cut to 1024
  // characters here.
  temp.TQComments = comments_->toPlainText().left(1024).toStdString();
  temp.ConnectionType = connectionType;
  temp.ODBCType = odbcType;
  temp.SessionName = Text(session_);
  temp.ServerName = Text(server_);
  temp.DatabaseName = Text(database_);
  temp.DataSourceName = dataSource_->currentText().toStdString();
  temp.LoginName = Text(login_);
  temp.LoginPassword = Text(password_);
  // Holds the string number of the message to show, with 0 meaning that nothing is missing. An
  // Access link without a database ends with IDS_NO_DATABASE, and a SQL Server link without a
  // server with IDS_NO_SERVER. Notes and SAP links have no required field here.
  int missing = 0;
  if (connectionType == TQ_CONN_ODBC) {
    if (odbcType == TQ_ODBC_DSN) {
      if (temp.DataSourceName.empty()) missing = IDS_NO_DATASOURCE;
    } else if (odbcType == TQ_ODBC_ACCESS || odbcType == TQ_ODBC_DBASE) {
      if (temp.DatabaseName.empty()) missing = IDS_NO_DATABASE;
    } else if (temp.ServerName.empty()) {
      missing = IDS_NO_SERVER;
    }
  } else if (connectionType == TQ_CONN_EXCHANGE || connectionType == TQ_CONN_GROUPWISE) {
    if (temp.DatabaseName.empty()) missing = IDS_NO_FOLDER;
  }
  if (missing) {
    tqui::ShowMessage(missing, tqui::MB_OK, this);
    return;
  }
  bool connected = openDatabase_ && openDatabase_->IsConnected();
  // A failed test does not forbid saving: the user may store the link anyway, or answer No and
  // return to the dialog with the fields intact.
  if (!connected && !TestConnection(temp)) {
    if (tqui::ShowMessage(IDS_CONNECT_FAILED_SAVE, tqui::MB_YESNO, this) != tqui::IDYES) return;
  }
  if (!cats || !cats->IsOpen()) return;
  TQLong rc;
  if (link_) {
    // The catalog's object changes only once its row was written.
    // Field by field, so what the copy knows of the stored password stays.
    CTQSysLink copy(*link_);
    // LinkName is left out, as the name field is read-only for an existing link.
    copy.TQComments = temp.TQComments;
    copy.ConnectionType = temp.ConnectionType;
    copy.ODBCType = temp.ODBCType;
    copy.SessionName = temp.SessionName;
    copy.ServerName = temp.ServerName;
    copy.DatabaseName = temp.DatabaseName;
    copy.DataSourceName = temp.DataSourceName;
    copy.LoginName = temp.LoginName;
    copy.LoginPassword = temp.LoginPassword;
    rc = copy.Update(cats);
    if (rc == 0) *link_ = copy;
  } else {
    rc = temp.Insert(cats);
    // temp is local to this call, so the catalog's collection learns of the new row by reading the
    // links again.
    if (rc == 0) cats->ReadLinks();
  }
  if (rc != 0) {
    // The dialog stays open after a failed write, so the values can be corrected and OK pressed
    // again.
    tqui::ShowMessage(cats->GetNativeErrorText(), tqui::MB_OK, this);
    return;
  }
  resultName_ = name;
  EndDialog(tqui::IDOK);
}

}  // namespace riz
