// The server property sheet, its three pages and the Properties command.
#include "console/serverprops.h"

#include <sql.h>
#include <sqlext.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <thread>

#include "console/consoleids.h"
#include "console/servicecontrol.h"
#include "engine/client/tqclientrpc.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"

namespace hostconsole {

namespace {

// Lets the user edit one engine's settings on three pages and then offers to restart that engine.
// RunServerProperties pings the server, has the sheet read the configuration over RPC, and runs it
// modally. The pages share the sheet's configuration object: OnInitDialog copies values out of it
// and OnApply puts them back, while only the sheet's OK handler sends it to the engine. One page
// class serves both System Catalog and Log, with a flag choosing the control ids and the pair of
// configuration calls. Each RPC exchange is bracketed by Connect and RpcClientTerm.
std::chrono::milliseconds g_restartPause{5000};

// Opens the RPC binding over named pipes, with 0 meaning success. Callers in this file call
// RpcClientTerm afterwards whether or not it succeeded.
bool Connect(const std::string& server) {
  return RpcClientInit(nullptr, "ncacn_np", server.c_str(), nullptr, nullptr, nullptr) == 0;
}

// The database types offered: connection type in the low 16 bits, ODBC
// type in the high 16 bits.
struct DatabaseType {
  const char* name;
  TQConnectionType type;
  TQODBCType odbc;
};
// A row added here appears in the list without further work, but LayOut and Browse choose fields
// and file filter by type and need a matching branch. The sort in OnInitDialog makes the order
// here irrelevant to the user.
constexpr DatabaseType kTypes[] = {
    {"Exchange", TQ_CONN_EXCHANGE, TQ_ODBC_NONE},
    {"Access", TQ_CONN_ODBC, TQ_ODBC_ACCESS},
    {"Lotus Notes", TQ_CONN_NOTES, TQ_ODBC_NONE},
};

// Blanks around the number are accepted, so " 12 " gives 12. Empty text, "12a" or a number too
// large for int returns false and leaves 0 in out.
bool ParseDecimal(const QString& text, int& out) {
  bool ok = false;
  out = text.trimmed().toInt(&ok, 10);
  return ok;
}

// Both tables are filled by position, so their order must follow the fields of Ids. A swapped pair
// would still compile but give controls each other's ids.
const CServerPropStore::Ids kCatalogIds{1027, 1030, 1028, 1029, 1014, 1031, 1015, 1032, 1016, 1033, 1013,
                                        1034, 1040, 1035, 1041};
const CServerPropStore::Ids kLogIds{1021, 1020, 1022, 1026, 1007, 1023, 1017, 1024, 1018, 1025, 1013,
                                    1036, 1038, 1037, 1039};

}  // namespace

// Sets the wait used twice in RunServerProperties, once after the stop and once after the start,
// so a restart takes at least double this value.
void SetRestartPause(std::chrono::milliseconds pause) { g_restartPause = pause; }

// Lists the names the ODBC driver manager knows. The result is empty when no environment can be
// allocated, and the page then simply has nothing to offer in its editable box.
std::vector<std::string> OdbcDataSourceNames() {
  std::vector<std::string> names;
  SQLHENV env = SQL_NULL_HENV;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return names;
  // The driver manager has to know the ODBC version before other calls on this environment, or it
  // refuses them with a sequence error.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  for (;;) {
    SQLCHAR name[128] = {}, description[256] = {};
    SQLSMALLINT nameLength = 0, descriptionLength = 0;
    SQLRETURN rc = SQLDataSources(env, SQL_FETCH_NEXT, name, sizeof name, &nameLength, description,
                                  sizeof description, &descriptionLength);
    if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) names.emplace_back(reinterpret_cast<char*>(name));
    if (rc != SQL_SUCCESS) break;
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  return names;
}

// ---- General ----

CServerPropGeneral::CServerPropGeneral(CServerPropSheet& sheet)
    : PropertyPage(IDD_PROP_GENERAL, "General"), sheet_(sheet) {
  SetHelpTopic(0x10000 + IDD_PROP_GENERAL);
}

void CServerPropGeneral::CreateControls() {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Veltrane Server Name:", this));
  server_ = new QLineEdit(this);
  tqui::SetControlId(server_, IDC_GEN_SERVER);
  layout->addWidget(server_);
  layout->addWidget(new QLabel("Maximum Concurrent Threads:", this));
  threads_ = new QLineEdit(this);
  tqui::SetControlId(threads_, IDC_GEN_THREADS);
  threads_->setMaximumWidth(80);
  layout->addWidget(threads_);
  layout->addWidget(new QLabel("Scheduler Polling Interval:", this));
  auto* row = new QHBoxLayout;
  poll_ = new QLineEdit(this);
  tqui::SetControlId(poll_, IDC_GEN_POLL);
  poll_->setMaximumWidth(80);
  row->addWidget(poll_);
  row->addWidget(new QLabel("seconds", this));
  row->addStretch(1);
  layout->addLayout(row);
  counters_ = new QCheckBox("Generate Performance Counters", this);
  tqui::SetControlId(counters_, IDC_GEN_COUNTERS);
  counters_->hide();  // kept hidden; its state is still read and written
  layout->addWidget(counters_);
  layout->addStretch(1);
}

bool CServerPropGeneral::OnInitDialog() {
  server_->setText(QString::fromStdString(sheet_.Server()));
  server_->setReadOnly(true);
  int threads = 0, poll = 0, counters = 0;
  // Reads from the copy the sheet fetched earlier; no call to the engine is made here.
  sheet_.Config().GetMiscInfo(threads, poll, counters);
  threads_->setText(QString::number(threads));
  poll_->setText(QString::number(poll));
  counters_->setChecked(counters != 0);
  return true;
}

// Checks both numbers before storing anything, so a refused page leaves the configuration
// untouched. Returning false makes the sheet stay open with the focus on the bad field.
bool CServerPropGeneral::OnApply() {
  int threads = 0, poll = 0;
  // Both ends are allowed: 2 and 10 pass, 1 and 11 are refused. ParseDecimal runs first, so text
  // that isn't a number gets the same message.
  if (!ParseDecimal(threads_->text(), threads) || threads < 2 || threads > 10) {
    tqui::ShowMessage(IDS_THREADS_RANGE, tqui::MB_OK, this);
    threads_->setFocus();
    return false;
  }
  // There is a lower bound only: 29 is refused, 30 and anything above it that fits an int pass.
  if (!ParseDecimal(poll_->text(), poll) || poll < 30) {
    tqui::ShowMessage(IDS_POLL_RANGE, tqui::MB_OK, this);
    poll_->setFocus();
    return false;
  }
  sheet_.Config().SetMiscInfo(threads, poll, counters_->isChecked() ? 1 : 0);
  return true;
}

// ---- System Catalog and Log ----

CServerPropStore::CServerPropStore(CServerPropSheet& sheet, bool catalog)
    : PropertyPage(catalog ? IDD_PROP_SYSCAT : IDD_PROP_LOG, catalog ? "System Catalog" : "Log"),
      sheet_(sheet),
      catalog_(catalog),
      ids_(catalog ? kCatalogIds : kLogIds) {
  SetHelpTopic(0x10000 + (catalog ? IDD_PROP_SYSCAT : IDD_PROP_LOG));
}

// Creates the fields of every database type at once. LayOut later shows the ones that suit the
// selected type, so switching types never creates or destroys a control and typed text survives.
void CServerPropStore::CreateControls() {
  auto* layout = new QVBoxLayout(this);
  auto* connection = new QGroupBox("Connection Info:", this);
  auto* grid = new QGridLayout(connection);
  auto label = [&](const char* text, int id) {
    auto* l = new QLabel(text, connection);
    tqui::SetControlId(l, id);
    return l;
  };
  auto edit = [&](int id) {
    auto* e = new QLineEdit(connection);
    tqui::SetControlId(e, id);
    return e;
  };
  type_ = new QComboBox(connection);
  tqui::SetControlId(type_, ids_.type);
  QLabel* typeLabel = label("Database Type:", ids_.typeLabel);
  grid->addWidget(typeLabel, 0, 0);
  grid->addWidget(type_, 0, 1, 1, 2);
  dataSource_ = new QComboBox(connection);
  dataSource_->setEditable(true);
  tqui::SetControlId(dataSource_, ids_.dataSource);
  QLabel* dsLabel = label("ODBC Data Source:", ids_.dataSourceLabel);
  grid->addWidget(dsLabel, 1, 0);
  grid->addWidget(dataSource_, 1, 1, 1, 2);
  profile_ = edit(ids_.profile);
  QLabel* profileLabel = label("Inbox Profile:", ids_.profileLabel);
  grid->addWidget(profileLabel, 2, 0);
  grid->addWidget(profile_, 2, 1, 1, 2);
  store_ = edit(ids_.store);
  storeLabel_ = label("Message Store:", ids_.storeLabel);
  grid->addWidget(storeLabel_, 3, 0);
  grid->addWidget(store_, 3, 1, 1, 2);
  folder_ = edit(ids_.folder);
  folderLabel_ = label("Folder:", ids_.folderLabel);
  grid->addWidget(folderLabel_, 4, 0);
  grid->addWidget(folder_, 4, 1);
  browse_ = new QPushButton("...", connection);
  tqui::SetControlId(browse_, ids_.browse);
  browse_->setMaximumWidth(40);
  grid->addWidget(browse_, 4, 2);
  grid->setColumnStretch(1, 1);
  layout->addWidget(connection);

  auto* loginBox = new QGroupBox("Login Info:", this);
  auto* loginGrid = new QGridLayout(loginBox);
  login_ = new QLineEdit(loginBox);
  tqui::SetControlId(login_, ids_.login);
  auto* loginLabel = new QLabel("Login:", loginBox);
  tqui::SetControlId(loginLabel, ids_.loginLabel);
  password_ = new QLineEdit(loginBox);
  tqui::SetControlId(password_, ids_.password);
  password_->setEchoMode(QLineEdit::Password);
  auto* passwordLabel = new QLabel("Password:", loginBox);
  tqui::SetControlId(passwordLabel, ids_.passwordLabel);
  loginGrid->addWidget(loginLabel, 0, 0);
  loginGrid->addWidget(login_, 0, 1);
  loginGrid->addWidget(passwordLabel, 1, 0);
  loginGrid->addWidget(password_, 1, 1);
  layout->addWidget(loginBox);
  layout->addStretch(1);

  loginBox_ = loginBox;
  // These are the widgets LayOut hides and shows. The type list and its label are left out on
  // purpose, as they must stay visible for another type to be chosen. A new type-dependent control
  // belongs in this list, or it would show for every type.
  fields_ = {profile_, profileLabel, store_, storeLabel_, folder_, folderLabel_, dataSource_, dsLabel,
             login_,   loginLabel,   password_, passwordLabel, browse_};
  connect(type_, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { LayOut(); });
  connect(browse_, &QPushButton::clicked, this, [this] { Browse(); });
}

// Fills the lists, then the fields, then selects the stored type, and calls LayOut once at the end
// when everything is in place.
bool CServerPropStore::OnInitDialog() {
  {
    // Adding the first item to an empty combo box makes it current and emits the change signal,
    // which would run LayOut too early.
    const QSignalBlocker block(type_);
    // The list is sorted, as the dialog's is; each item carries its two types.
    std::vector<const DatabaseType*> sorted;
    for (const DatabaseType& t : kTypes) sorted.push_back(&t);
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return std::string(a->name) < b->name; });
    // Packs both types into one int: a connection type 1 with ODBC type 2 would be stored as
    // 0x20001, from which & 0xFFFF gives 1 and >> 16 gives 2. The lookup below and SelectedType
    // unpack it the same way.
    for (const DatabaseType* t : sorted) type_->addItem(t->name, static_cast<int>(t->type | (t->odbc << 16)));
    type_->setCurrentIndex(-1);
  }
  std::vector<std::string> sources = OdbcDataSourceNames();
  std::sort(sources.begin(), sources.end());
  for (const std::string& s : sources) dataSource_->addItem(QString::fromStdString(s));
  std::string session, root, path, dataSource, login;
  if (catalog_)
    sheet_.Config().GetCatalogInfo(session, root, path, dataSource, login, readPassword_, readType_, readOdbc_);
  else
    sheet_.Config().GetLogInfo(session, root, path, dataSource, login, readPassword_, readType_, readOdbc_);
  profile_->setText(QString::fromStdString(session));
  store_->setText(QString::fromStdString(root));
  folder_->setText(QString::fromStdString(path));
  dataSource_->setEditText(QString::fromStdString(dataSource));
  login_->setText(QString::fromStdString(login));
  // The stored password stays in readPassword_ and is not put into the field. OnApply takes the
  // empty field to mean unchanged.
  password_->clear();
  // Stays -1 when the stored pair of types isn't among the offered ones. The list then shows no
  // selection, and OnApply writes the pair back as it was read.
  int match = -1;
  for (int i = 0; i < type_->count(); ++i) {
    const int data = type_->itemData(i).toInt();
    if ((data & 0xFFFF) == readType_ && (data >> 16) == readOdbc_) match = i;
  }
  {
    const QSignalBlocker block(type_);
    type_->setCurrentIndex(match);
  }
  // Called by hand because the signal was blocked while the index was set.
  LayOut();
  return true;
}

// Returns false without touching the two outputs when nothing is selected. OnApply depends on this
// to keep the values it filled in beforehand.
bool CServerPropStore::SelectedType(TQConnectionType& type, TQODBCType& odbc) const {
  if (!type_ || type_->currentIndex() < 0) return false;
  const int data = type_->currentData().toInt();
  type = static_cast<TQConnectionType>(data & 0xFFFF);
  odbc = static_cast<TQODBCType>(data >> 16);
  return true;
}

// Arranges the page for the selected type by hiding all the fields and showing a subset. Hidden
// fields keep their text, and OnApply still stores it.
void CServerPropStore::LayOut() {
  TQConnectionType type{};
  TQODBCType odbc{};
  if (!SelectedType(type, odbc)) {
    for (QWidget* w : fields_) w->show();  // the dialog's own layout
    loginBox_->show();
    return;
  }
  for (QWidget* w : fields_) w->hide();
  // The login fields stay hidden for every type; so does their empty box.
  loginBox_->hide();
  auto show = [](std::initializer_list<QWidget*> ws) {
    for (QWidget* w : ws) w->show();
  };
  QWidget* profileLabel = GetDlgItem(ids_.profileLabel);
  QWidget* dsLabel = GetDlgItem(ids_.dataSourceLabel);
  // Undoes the read-only state an earlier Exchange selection may have left, so the Notes server
  // name can be typed.
  store_->setReadOnly(false);
  if (type == TQ_CONN_EXCHANGE) {
    show({profile_, profileLabel, store_, storeLabel_, folder_, folderLabel_, browse_});
    // For Exchange the store name can't be typed; it changes through Browse, which sets store and
    // folder together.
    store_->setReadOnly(true);
    storeLabel_->setText("Message Store:");
    folderLabel_->setText("Folder:");
  } else if (type == TQ_CONN_NOTES) {
    show({store_, storeLabel_, folder_, folderLabel_, browse_});
    storeLabel_->setText("Server:");
    folderLabel_->setText("Database:");
  } else if (type == TQ_CONN_ODBC && odbc == TQ_ODBC_ACCESS) {
    show({folder_, folderLabel_, browse_});
    folderLabel_->setText("Database:");
  } else {
    // Takes ODBC types other than Access, which are reached by data source name instead of a file.
    // The rows of kTypes don't include one at present.
    show({dataSource_, dsLabel});
  }
}

// Fills the folder field from a chooser that fits the type: a message folder for Exchange, a file
// for the others. Cancelling leaves the fields as they were.
void CServerPropStore::Browse() {
  TQConnectionType type{};
  TQODBCType odbc{};
  if (!SelectedType(type, odbc)) return;
  if (type == TQ_CONN_EXCHANGE) {
    // The current profile, store and folder go along with the request, and the choice returns
    // store and folder but not the profile.
    tqui::MessageFolderRequest request{profile_->text().toStdString(), store_->text().toStdString(),
                                       folder_->text().toStdString()};
    if (auto choice = tqui::Ui().BrowseMessageFolder(this, request)) {
      store_->setText(QString::fromStdString(choice->store));
      folder_->setText(QString::fromStdString(choice->folder));
    }
    return;
  }
  tqui::FileDialogRequest request;
  request.open = true;
  request.initialPath = folder_->text().toStdString();
  request.filter = type == TQ_CONN_NOTES ? "Lotus Notes Databases (*.nsf)|*.nsf|"
                                         : "Microsoft Access Databases (*.mdb)|*.mdb|";
  if (auto path = tqui::Ui().ChooseFile(this, request)) folder_->setText(QString::fromStdString(*path));
}

// Stores the page in the shared configuration object. It has no checks and never refuses, unlike
// the General page.
bool CServerPropStore::OnApply() {
  TQConnectionType type = readType_;
  TQODBCType odbc = readOdbc_;
  // The result can be ignored: with no selection, type and odbc keep the values read from the
  // configuration.
  SelectedType(type, odbc);
  // An empty password field keeps the stored password.
  const std::string typed = password_->text().toStdString();
  const std::string password = typed.empty() ? readPassword_ : typed;
  const std::string session = profile_->text().toStdString(), root = store_->text().toStdString(),
                    path = folder_->text().toStdString(), ds = dataSource_->currentText().toStdString(),
                    login = login_->text().toStdString();
  if (catalog_)
    sheet_.Config().SetCatalogInfo(session, root, path, ds, login, password, type, odbc);
  else
    sheet_.Config().SetLogInfo(session, root, path, ds, login, password, type, odbc);
  return true;
}

// ---- sheet ----

CServerPropSheet::CServerPropSheet(std::string server, QWidget* parent)
    : PropertySheet(QString::fromStdString("Server Properties for " + server), parent), server_(std::move(server)) {
  // The base class has already copied the server name into the title before server_ takes it over
  // by move, since bases are initialised before members.
  setObjectName("Server Properties");
  general_ = new CServerPropGeneral(*this);
  catalog_ = new CServerPropStore(*this, true);
  log_ = new CServerPropStore(*this, false);
  // The order here fixes the page indexes: 0 General, 1 System Catalog, 2 Log. Code that switches
  // tabs by number depends on it.
  AddPage(general_);
  AddPage(catalog_);
  AddPage(log_);
}

// Has to run before DoModal, since the pages take their first values from the configuration in
// OnInitDialog. A failure is shown in a message but does not stop the sheet from opening.
void CServerPropSheet::ReadConfiguration() {
  if (!Connect(server_)) {
    RpcClientTerm();
    tqui::ShowMessage(IDS_NO_CONFIG_QUERY, tqui::MB_OK, this);
    return;
  }
  config_.QueryConfigInfo();
  // The error code is looked at after the query returns and before the binding is closed.
  if (config_.GetErrorCode() != 0) tqui::ShowMessage(IDS_REGISTRY_ACCESS, tqui::MB_OK, this);
  RpcClientTerm();
}

// Handles OK itself and leaves other commands to the base class. Returning true without EndDialog
// means the command was dealt with and the sheet stays open.
bool CServerPropSheet::OnCommand(int id) {
  if (id != tqui::IDOK) return PropertySheet::OnCommand(id);
  // The page in view gets the first chance to object, before the pages are applied in turn.
  if (tqui::PropertyPage* active = GetActivePage(); active && !active->OnKillActive()) return true;
  for (int i = 0; i < GetPageCount(); ++i)
    if (!ApplyPage(GetPage(i))) return true;  // the refusing page is shown; nothing is sent
  // Reached only when every page has accepted its values, so the engine gets the three pages'
  // settings together or not at all.
  if (!Connect(server_)) {
    RpcClientTerm();
    tqui::ShowMessage(IDS_NO_CONFIG_SAVE, tqui::MB_OK, this);
  } else {
    config_.SetConfigInfo();
    RpcClientTerm();
  }
  EndDialog(tqui::IDOK);
  return true;
}

// Goes through ping, reading, editing and an optional restart, and each early return leaves the
// steps after it undone.
void RunServerProperties(QWidget* parent, const std::string& server) {
  // Only the result -1007 lets the sheet open; any other value, 0 included, ends in the
  // no-connection message.
  if (RpcTQServerPing(server.c_str()) != -1007) {
    tqui::ShowMessage(IDS_NO_CONNECT, tqui::MB_OK, parent);
    return;
  }
  char text[kRpcReplyBufferSize] = {};
  RpcGetLastRpcError(server.c_str(), text, sizeof text);
  // The buffer starts zeroed, so an empty text means there is nothing to report. A reported error
  // is shown, and the sheet opens all the same.
  if (text[0]) tqui::ShowMessage(text, tqui::MB_OK, parent);
  CServerPropSheet sheet(server, parent);
  sheet.ReadConfiguration();
  // The restart question comes only after OK; Cancel ends the command here.
  if (sheet.DoModal() != tqui::IDOK) return;
  if (tqui::ShowMessage(IDS_RESTART_ASK, tqui::MB_YESNO | tqui::MB_ICONQUESTION, parent) != tqui::IDYES) return;
  CEngineServiceControl control;
  {
    // The block ends the wait cursor's life before the outcome message appears.
    tqui::WaitCursor wait;
    control.ControlEngineService(kOpStop, server);
    // Blocks the calling thread so that the stop can take effect before the start is requested.
    // With the default of 5000 ms, the two pauses hold it for ten seconds.
    std::this_thread::sleep_for(g_restartPause);
    control.ControlEngineService(kOpStart, server);
    std::this_thread::sleep_for(g_restartPause);
  }
  // One control object carries out both operations, so its outcome text is read only after the
  // start and the second pause.
  tqui::ShowMessage(control.OutcomeText(), tqui::MB_OK, parent);
}

}  // namespace hostconsole
