// The Replication Conflicts page: the overwrite rule and the two conflict
// mails, usable only for a job with timestamp columns.
#include "rizorozo/repsheet/repconflict.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalog/tqsysincrcol.h"
#include "catalog/tqsysreplica.h"
#include "platform/ui/dialog.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/repsheet/repaddressbook.h"
#include "rizorozo/repsheet/repcontrols.h"
#include "rizorozo/repsheet/repids.h"
#include "rizorozo/repsheet/repsheet.h"

namespace riz {

namespace {
// Edits how a replication job treats conflicts: whether source values overwrite, and who gets mail
// for each conflict or once at the end. OnInitDialog copies the job's values into the controls,
// and SaveToReplica copies them back when the page is applied or left with Next, refusing a ticked
// mail box without recipients. UpdateControls decides from the sheet's timestamp columns whether
// the page can be used at all. The job belongs to the sheet, so without a sheet these steps do
// nothing.
constexpr const char* kNoConflictRecipients =
    "You did not specify any recipients for Mail Notification for replication conflict";
}

CRepConflict::CRepConflict() : CRepPage(IDD_REP_CONFLICT, "Replication Conflicts", "Replication Conflicts") {}

void CRepConflict::CreateControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, kTitleHeight, 12, 12);
  overwrite_ = new QCheckBox("In case of replication conflicts, Overwrite with values from Source", this);
  tqui::SetControlId(overwrite_, IDC_CONFL_OVERWRITE);
  outer->addWidget(overwrite_);
  // Builds one mail group and hands its three widgets back through the pointer references, so the
  // same code fills the per-conflict members and the administrator members.
  auto mailBlock = [&](const char* text, int boxId, int editId, int bookId, QCheckBox*& box, QLineEdit*& edit,
                       QPushButton*& book) {
    auto* group = new QGroupBox(this);
    auto* gl = new QGridLayout(group);
    box = new QCheckBox(text, group);
    tqui::SetControlId(box, boxId);
    gl->addWidget(box, 0, 0, 1, 3);
    gl->addWidget(new QLabel("Mail To:", group), 1, 0);
    edit = new QLineEdit(group);
    tqui::SetControlId(edit, editId);
    gl->addWidget(edit, 1, 1);
    book = new QPushButton("...", group);
    tqui::SetControlId(book, bookId);
    book->setFixedWidth(32);
    gl->addWidget(book, 1, 2);
    gl->setColumnStretch(1, 1);
    outer->addWidget(group);
  };
  mailBlock("Mail Notification for each conflict encountered", IDC_CONFL_PER_DOC, IDC_CONFL_PER_DOC_RECP,
            IDC_CONFL_PER_DOC_BOOK, perDoc_, perDocRecp_, perDocBook_);
  mailBlock("Mail One Notification to administrator at end of replication", IDC_CONFL_ADMIN, IDC_CONFL_ADMIN_RECP,
            IDC_CONFL_ADMIN_BOOK, admin_, adminRecp_, adminBook_);
  outer->addStretch(1);
  connect(perDocBook_, &QPushButton::clicked, this, [this] { OnPerDocAddressBook(); });
  connect(adminBook_, &QPushButton::clicked, this, [this] { OnAdminAddressBook(); });
}

bool CRepConflict::OnInitDialog() {
  CRepPropSheet* sheet = RepSheet();
  if (!sheet) return true;
  const CTQSysReplica& r = *sheet->m_pReplica;
  perDoc_->setChecked(r.ReplConflMailPerDoc != 0);
  perDocRecp_->setText(QString::fromStdString(r.ReplConflMailRecpPerDoc));
  admin_->setChecked(r.ReplConflMailAdmin != 0);
  adminRecp_->setText(QString::fromStdString(r.ReplConflMailRecpAdmin));
  // Only 1 ticks the box; 2, which SaveToReplica writes for an unticked box, and any other value
  // leave it clear.
  overwrite_->setChecked(r.ReplConflictOverwrite == 1);
  return true;
}

void CRepConflict::UpdateControls() {
  CRepPropSheet* sheet = RepSheet();
  if (!sheet || !HasWindow()) return;
  // Stays false when the sheet has no column collection, which disables the page just as an empty
  // collection does.
  bool has = false;
  if (CTQCollection* c = sheet->m_pIncrCols) {
    POSITION pos = c->GetStartObjectPosition();
    CTQObject* obj = nullptr;
    // Rows are matched by job name, so timestamp columns of another job in the collection do not
    // enable this page.
    while (pos && c->GetNextObject(pos, obj) == 0)
      if (auto* col = dynamic_cast<CTQSysIncrCol*>(obj); col && col->ReplicaName == sheet->m_pReplica->ReplicaName)
        has = true;
  }
  for (QWidget* w : std::initializer_list<QWidget*>{overwrite_, perDoc_, admin_, perDocRecp_, adminRecp_, perDocBook_,
                                                    adminBook_})
    w->setEnabled(has);
  // Clearing as well as disabling keeps old ticks and recipients from showing on a page that does
  // not apply, and a later save then reads empty controls.
  if (!has) {
    for (QCheckBox* b : {overwrite_, perDoc_, admin_}) b->setChecked(false);
    perDocRecp_->clear();
    adminRecp_->clear();
  }
}

bool CRepConflict::SaveToReplica() {
  CRepPropSheet* sheet = RepSheet();
  // Without a window there are no controls to read, so the job keeps its values and the save
  // counts as successful.
  if (!sheet || !HasWindow()) return true;
  CTQSysReplica& r = *sheet->m_pReplica;
  r.ReplConflMailPerDoc = perDoc_->isChecked() ? 1 : 0;
  r.ReplConflMailRecpPerDoc = perDocRecp_->text().toStdString();
  // The values are stored before they are checked, so a refused save has already changed this part
  // of the job. Recipients without a tick are accepted and kept.
  if (r.ReplConflMailPerDoc && r.ReplConflMailRecpPerDoc.empty()) {
    tqui::ShowMessage(kNoConflictRecipients, tqui::MB_OK, this);
    perDocRecp_->setFocus();
    return false;
  }
  r.ReplConflMailAdmin = admin_->isChecked() ? 1 : 0;
  r.ReplConflMailRecpAdmin = adminRecp_->text().toStdString();
  if (r.ReplConflMailAdmin && r.ReplConflMailRecpAdmin.empty()) {
    tqui::ShowMessage(kNoConflictRecipients, tqui::MB_OK, this);
    adminRecp_->setFocus();
    return false;
  }
  // Unticked is stored as 2, not 0.
  r.ReplConflictOverwrite = overwrite_->isChecked() ? 1 : 2;
  UpdateControls();
  return true;
}

void CRepConflict::OnPerDocAddressBook() { PickRecipientsInto(perDocRecp_, this); }
void CRepConflict::OnAdminAddressBook() { PickRecipientsInto(adminRecp_, this); }

// The base class applies only after the save has accepted the input.
bool CRepConflict::OnApply() { return SaveToReplica() && CRepPage::OnApply(); }

bool CRepConflict::OnSetActive() {
  if (!CRepPage::OnSetActive()) return false;
  SetWizardButtons(tqui::PSWIZB_BACK | tqui::PSWIZB_NEXT);
  // Looks at the timestamp columns again on each activation, since they may have changed while
  // another page was showing.
  UpdateControls();
  return true;
}

int CRepConflict::OnWizardNext() {
  // -1 keeps the wizard on this page, with the focus on the recipients field that was empty.
  if (!SaveToReplica()) return -1;
  return CRepPage::OnWizardNext();
}

}  // namespace riz
