// Register Server, Submit Task, Ping Database Connection and About.
#include "console/dialogs.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "console/consoleicons.h"
#include "console/consoleids.h"
#include "engine/client/tqclientrpc.h"
#include "platform/ui/uiservices.h"

namespace hostconsole {

namespace {

// OK and Cancel at the right of the dialog, under the rest.
void AddButtons(tqui::Dialog* dialog, QBoxLayout* layout, const QString& okText, bool cancel = true) {
  auto* row = new QHBoxLayout;
  // The stretch comes first and takes up the spare width, which pushes the buttons to the right
  // edge.
  row->addStretch(1);
  row->addWidget(dialog->AddButton(tqui::IDOK, okText, true));
  if (cancel) row->addWidget(dialog->AddButton(tqui::IDCANCEL, "Cancel"));
  layout->addLayout(row);
}

// Builds the list that the task and connection dialogs share. The dialog is its Qt parent and
// deletes it, so the pointer is good for as long as the dialog lives.
QListWidget* MakeList(tqui::Dialog* dialog, int id) {
  auto* list = new QListWidget(dialog);
  tqui::SetControlId(list, id);
  // Names appear in sorted order, whatever order the server sent them in, so a row number says
  // nothing about the position in the reply.
  list->setSortingEnabled(true);
  list->setMinimumSize(300, 200);
  // A double click goes through the same command as the OK button, so the checks in the dialog's
  // OnOK apply to it as well.
  QObject::connect(list, &QListWidget::itemDoubleClicked, dialog, [dialog] { dialog->OnCommand(tqui::IDOK); });
  return list;
}

// Shows the result of a list query: the names, or the server's last error text when rc is not 0.
// After an error the list stays empty and the dialog stays open.
void FillList(QListWidget* list, TQLong rc, const std::vector<std::string>& names, const std::string& server) {
  if (rc != 0) {
    char text[kRpcReplyBufferSize] = {};
    RpcGetLastRpcError(server.c_str(), text, sizeof text);
    tqui::ShowMessage(text);
    return;
  }
  for (const std::string& n : names) list->addItem(QString::fromStdString(n));
  // Done after all names are in, since sorting moves rows: for "b" then "a" the first row is "a".
  // The preselection lets OK work at once.
  if (list->count() > 0) list->setCurrentRow(0);
}

}  // namespace

CRegisterServerDlg::CRegisterServerDlg(QWidget* parent) : Dialog(IDD_REGISTER_SERVER, parent) {
  setWindowTitle("Register Server");
  SetHelpTopic(0x10000 + IDD_REGISTER_SERVER);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Machine Name:", this));
  machine_ = new QLineEdit(this);
  tqui::SetControlId(machine_, IDC_MACHINE_NAME);
  machine_->setMinimumWidth(260);
  layout->addWidget(machine_);
  // The server name stays hidden with its label; the machine name is the name.
  auto* serverLabel = new QLabel("Veltrane Server Name:", this);
  serverLabel->hide();
  layout->addWidget(serverLabel);
  server_ = new QLineEdit(this);
  tqui::SetControlId(server_, IDC_SERVER_NAME);
  server_->hide();
  layout->addWidget(server_);
  AddButtons(this, layout, "OK");
}

// Accepts only a name that is not blank; otherwise it shows a message and leaves the dialog open.
// The result members are meant to be read after IDOK, because a refused attempt has already
// overwritten machineName with an empty string.
void CRegisterServerDlg::OnOK() {
  machineName = machine_->text().trimmed().toStdString();
  if (machineName.empty()) {
    tqui::ShowMessage(kEnterMachineText, tqui::MB_OK, this);
    return;
  }
  // Keeps the hidden field in step with the name that is returned.
  server_->setText(QString::fromStdString(machineName));
  serverName = machineName;
  EndDialog(tqui::IDOK);
}

CSubmitTaskDlg::CSubmitTaskDlg(std::string s, QWidget* parent) : Dialog(IDD_SUBMIT_TASK, parent), server(std::move(s)) {
  setWindowTitle("Submit Task");
  SetHelpTopic(0x10000 + IDD_SUBMIT_TASK);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Select the task to submit:", this));
  list_ = MakeList(this, IDC_TASK_LIST);
  layout->addWidget(list_);
  AddButtons(this, layout, "OK");
}

bool CSubmitTaskDlg::OnInitDialog() {
  tqui::WaitCursor wait;
  TQLong count = 0;
  std::vector<std::string> names;
  TQLong rc = RpcQueryAvailableTaskList(server.c_str(), count, names);
  // The wait cursor ends before FillList, which may open a message box that the user has to
  // answer.
  wait.Restore();
  FillList(list_, rc, names, server);
  return true;
}

void CSubmitTaskDlg::OnOK() {
  QListWidgetItem* item = list_->currentItem();
  // In Qt an item can be current without being selected, so both are tested; otherwise a
  // deselected row would still be submitted.
  chosen = item && item->isSelected() ? item->text().toStdString() : std::string();
  if (chosen.empty()) {
    tqui::ShowMessage(kEnterTaskText, tqui::MB_OK, this);
    return;
  }
  EndDialog(tqui::IDOK);
}

CPingConnectionDlg::CPingConnectionDlg(std::string s, QWidget* parent)
    : Dialog(IDD_PING_CONNECTION, parent), server(std::move(s)) {
  setWindowTitle("Ping Database Connection");
  SetHelpTopic(0x10000 + IDD_PING_CONNECTION);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Select the connection to ping:", this));
  list_ = MakeList(this, IDC_CONNECTION_LIST);
  layout->addWidget(list_);
  AddButtons(this, layout, "Ping");
}

bool CPingConnectionDlg::OnInitDialog() {
  tqui::WaitCursor wait;
  TQLong count = 0;
  std::vector<std::string> names;
  TQLong rc = RpcQueryConnectionsList(server.c_str(), count, names);
  wait.Restore();
  FillList(list_, rc, names, server);
  return true;
}

// Unlike the submit dialog, this one also closes with IDOK when nothing is selected. The caller
// then finds chosen empty and has to test for it.
void CPingConnectionDlg::OnOK() {
  QListWidgetItem* item = list_->currentItem();
  chosen = item && item->isSelected() ? item->text().toStdString() : std::string();
  EndDialog(tqui::IDOK);
}

CAboutDlg::CAboutDlg(QWidget* parent) : Dialog(IDD_ABOUTBOX, parent) {
  setWindowTitle("About Host Console");
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  auto* icon = new QLabel(this);
  // Image 4 is even, so it is the normal and not the selected form; the main window uses the same
  // picture as its icon.
  icon->setPixmap(ServerImageIcon(4).pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  row->addWidget(icon);
  auto* text = new QLabel("<b>Host Console</b> Version 1.0<br>The server console of Veltrane: registered engine "
                          "servers, their tasks, configuration and service.",
                          this);
  text->setWordWrap(true);
  text->setMinimumWidth(300);
  row->addWidget(text, 1);
  layout->addLayout(row);
  AddButtons(this, layout, "OK", false);
}

}  // namespace hostconsole
