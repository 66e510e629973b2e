// The Notifications page: the two mail switches and the recipients text.
#include "rizorozo/repsheet/repnotifications.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalog/tqsysreplica.h"
#include "platform/ui/dialog.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/repsheet/repaddressbook.h"
#include "rizorozo/repsheet/repcontrols.h"
#include "rizorozo/repsheet/repids.h"

namespace riz {

// Moves the two mail switches and the recipients text between the job's record and the page.
// OnInitDialog loads them, SaveToReplica stores them and insists on recipients when a switch is
// on, and Apply and Next both depend on its answer. The record comes from JobRecord(), so the page
// works the same on a borrowing sheet.
CRepNotifications::CRepNotifications() : CRepPage(IDD_REP_NOTIFICATIONS, "Notifications", "Notifications") {
  SetHelpTopic(65690);
}

void CRepNotifications::CreateControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, kTitleHeight, 12, 12);
  auto* group = new QGroupBox("Notifications", this);
  auto* gl = new QVBoxLayout(group);
  completion_ = new QCheckBox("Mail Notification with replication statistics on successful replication", group);
  error_ = new QCheckBox("Mail Notification in case of errors encountered during replication", group);
  tqui::SetControlId(completion_, IDC_NOTIFY_COMPLETION);
  tqui::SetControlId(error_, IDC_NOTIFY_ERROR);
  gl->addWidget(completion_);
  gl->addWidget(error_);
  gl->addWidget(new QLabel("Recipients of Notification:", group));
  auto* row = new QHBoxLayout;
  recipients_ = new QLineEdit(group);
  tqui::SetControlId(recipients_, IDC_NOTIFY_RECIPIENTS);
  book_ = new QPushButton("...", group);
  tqui::SetControlId(book_, IDC_NOTIFY_ADDRESS_BOOK);
  book_->setFixedWidth(32);
  row->addWidget(recipients_, 1);
  row->addWidget(book_);
  gl->addLayout(row);
  outer->addWidget(group);
  outer->addStretch(1);
  connect(book_, &QPushButton::clicked, this, [this] { OnAddressBook(); });
}

bool CRepNotifications::OnInitDialog() {
  CTQSysReplica* r = JobRecord();
  if (!r) return true;
  // Any non-zero value shows as checked, and saving writes it back as 1.
  completion_->setChecked(r->NotifyComp != 0);
  error_->setChecked(r->NotifyError != 0);
  recipients_->setText(QString::fromStdString(r->MailRecp));
  return true;
}

bool CRepNotifications::SaveToReplica() {
  CTQSysReplica* r = JobRecord();
  // With no record or no window there is nothing to store, and success keeps an unopened page from
  // blocking Apply.
  if (!r || !HasWindow()) return true;
  r->NotifyComp = completion_->isChecked() ? 1 : 0;
  r->NotifyError = error_->isChecked() ? 1 : 0;
  r->MailRecp = recipients_->text().toStdString();
  // Either switch alone requires recipients: 1 and 0 with an empty text is refused. With both off,
  // an empty text passes and a filled one is kept. All three columns are already in the record
  // when this refuses.
  if ((r->NotifyComp || r->NotifyError) && r->MailRecp.empty()) {
    tqui::ShowMessage("You did not specify any recipients for Mail Notification", tqui::MB_OK, this);
    recipients_->setFocus();
    return false;
  }
  return true;
}

// The choice goes into the edit field only; the record gets it at the next SaveToReplica.
void CRepNotifications::OnAddressBook() { PickRecipientsInto(recipients_, this); }

bool CRepNotifications::OnApply() { return SaveToReplica() && CRepPage::OnApply(); }

bool CRepNotifications::OnSetActive() {
  if (!CRepPage::OnSetActive()) return false;
  SetWizardButtons(tqui::PSWIZB_BACK | tqui::PSWIZB_NEXT);
  return true;
}

int CRepNotifications::OnWizardNext() {
  // The -1 keeps the wizard here until recipients are given or both switches are off.
  if (!SaveToReplica()) return -1;
  return CRepPage::OnWizardNext();
}

}  // namespace riz
