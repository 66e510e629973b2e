// The Submit Job dialog and the submission through the engine's client library.
#include "rizorozo/submitjob.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <unistd.h>

#include "catalog/tqsysreplica.h"
#include "engine/client/tqclientrpc.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/rizorozoids.h"
#include "rizorozo/rizorozoview.h"

namespace riz {

// Sends the selected job to an engine. SubmitSelectedJob takes the job from the tree, checks that
// both its connections exist and settles the server: the one stored with the job or, when that is
// empty, the one typed into CSubmitJobDlg. SubmitJobTo then pings that server and only after an
// answer builds a task under the job's name and submits it. OnOK copies the edit box into server_
// before it closes the dialog, so ServerName is to be read after DoModal has returned IDOK.
CSubmitJobDlg::CSubmitJobDlg(QWidget* parent) : tqui::Dialog(IDD_SUBMIT_JOB, parent) {
  setWindowTitle("Submit Job");
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(
      "You do not have a preferred Veltrane Server defined for this job. Please enter machine name of the Server "
      "which should execute this job:",
      this);
  text->setWordWrap(true);
  text->setMinimumWidth(340);
  layout->addWidget(text);
  edit_ = new QLineEdit(this);
  tqui::SetControlId(edit_, IDC_SUBMIT_SERVER);
  edit_->setMaxLength(128);
  layout->addWidget(edit_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(AddButton(tqui::IDOK, "OK", true));
  buttons->addWidget(AddButton(tqui::IDCANCEL, "Cancel"));
  layout->addLayout(buttons);
}

std::string LocalHostName() {
  // One byte more than the 128 passed to gethostname, which need not terminate a name it cuts
  // short; the last byte stays free for the zero.
  char name[129] = {};
  if (gethostname(name, 128) != 0) return {};
  name[128] = 0;
  return name;
}

bool CSubmitJobDlg::OnInitDialog() {
  edit_->setText(QString::fromStdString(LocalHostName()));
  return true;
}

void CSubmitJobDlg::OnOK() {
  server_ = edit_->text().toStdString();
  if (server_.empty()) {
    tqui::ShowMessage(IDS_NO_SERVER_NAME, tqui::MB_OK, this);
    edit_->setFocus();
    return;
  }
  EndDialog(tqui::IDOK);
}

void SubmitJobTo(const std::string& server, const std::string& jobName) {
  TQLong ping;
  {
    // The block ends the wait cursor before a message box can open.
    tqui::WaitCursor wait;
    ping = RpcTQServerPing(server.c_str());
  }
  if (ping != tqengine::kEngineAnswered) {
    tqui::ShowMessage(IDS_SERVER_UNREACHABLE);
    return;
  }
  CTQClientTask task(jobName, TQ_TASK_TYPE_JOB, TQ_TASK_PRIORITY_NORMAL);
  TQLong rc;
  {
    tqui::WaitCursor wait;
    rc = RpcSubmitTaskAndWait(server.c_str(), task);
  }
  if (rc == 0)
    tqui::ShowMessage(IDS_SUBMITTED, tqui::MB_OK | tqui::MB_ICONINFORMATION);
  else
    tqui::ShowMessage(IDS_SUBMIT_FAILED);
}

void CRizorozoView::SubmitSelectedJob() {
  QTreeWidgetItem* item = Tree()->currentItem();
  QList<QTreeWidgetItem*> selected = Tree()->selectedItems();
  // The current item can differ from the selected one, so the selection decides and an empty one
  // ends the call.
  item = selected.isEmpty() ? nullptr : selected.front();
  if (!item) return;
  unsigned data = item->data(0, kKindRole).toUInt();
  if (IsFolderOrRoot(data)) return;
  std::string name = item->text(0).toStdString();
  CTQSysReplica* job = FindJob(name);
  if (!job) return;
  if (!FindLink(job->SrcLinkName)) {
    tqui::ShowMessage(tqui::FormatText("Source Connection <%s> is not defined.\nCannot Submit Job", {job->SrcLinkName}));
    return;
  }
  if (!FindLink(job->ReplicaLinkName)) {
    tqui::ShowMessage(
        tqui::FormatText("Target Connection <%s> is not defined.\nCannot Submit Job", {job->ReplicaLinkName}));
    return;
  }
  unsigned kind = KindOf(data);
  if (kind != kKindReplication && kind != kKindImportExport) return;
  std::string server = job->TQServers;
  if (server.empty()) {
    CSubmitJobDlg dialog(nullptr);
    // Cancel leaves server empty, and the check below then ends the call without a submission.
    if (dialog.DoModal() == tqui::IDOK) server = dialog.ServerName();
  }
  if (server.empty()) return;
  SubmitJobTo(server, name);
}

}  // namespace riz
