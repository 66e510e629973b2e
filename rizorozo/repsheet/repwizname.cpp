// The wizard's Name page: the name rules, then the one insert of the job.
#include "rizorozo/repsheet/repwizname.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "catalog/tqsysreplica.h"
#include "platform/ui/dialog.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/app.h"
#include "rizorozo/repsheet/repcontrols.h"
#include "rizorozo/repsheet/repids.h"
#include "rizorozo/repsheet/repsheet.h"

namespace riz {

// Asks for the new job's name and comments as the wizard's last step and writes the job to the
// catalog. Pages before this one have filled the sheet's job object; OnWizardFinish adds the name
// and comments to it and calls the sheet's WriteJob. A rejected name or a failed write returns
// false, so the wizard does not finish.
CRepWizName::CRepWizName() : CRepPage(IDD_REP_WIZ_NAME, "Replication Name") { SetHelpTopic(65689); }

void CRepWizName::CreateControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 12, 12, 12);
  auto* explain = new QLabel(
      "Enter a name for this Replication. The name can only use the letters A-Z, the digits 0-9, spaces or "
      "underscore. Click Finish to save the Replication.",
      this);
  explain->setWordWrap(true);
  outer->addWidget(explain);
  auto* grid = new QGridLayout;
  name_ = new QLineEdit(this);
  tqui::SetControlId(name_, IDC_WIZNAME_NAME);
  name_->setMaxLength(254);
  grid->addWidget(new QLabel("Replication Name:", this), 0, 0);
  grid->addWidget(name_, 0, 1);
  comments_ = new QPlainTextEdit(this);
  tqui::SetControlId(comments_, IDC_WIZNAME_COMMENTS);
  comments_->setFixedHeight(80);
  grid->addWidget(new QLabel("Comments:", this), 1, 0, Qt::AlignTop);
  grid->addWidget(comments_, 1, 1);
  outer->addLayout(grid);
  outer->addStretch(1);
}

bool CRepWizName::OnSetActive() {
  if (!CRepPage::OnSetActive()) return false;
  SetWizardButtons(tqui::PSWIZB_BACK | tqui::PSWIZB_FINISH);
  return true;
}

bool CRepWizName::OnWizardFinish() {
  CRepPropSheet* sheet = RepSheet();
  if (!sheet) return false;
  std::string name = name_->text().toStdString();
  // CheckNewJobName gives 0 for a usable name, otherwise the number of the message to show. It
  // runs before the job object is touched.
  if (int msg = CRepPropSheet::CheckNewJobName(name)) {
    tqui::ShowMessage(msg, tqui::MB_OK, this);
    name_->setFocus();
    return false;
  }
  CTQSysReplica& r = *sheet->m_pReplica;
  r.ReplicaName = name;
  r.TQComments = comments_->toPlainText().toStdString();
  // A new job has not run yet, so it starts without a refresh date.
  r.LastRefreshDate.clear();
  r.SysCatType = 2;
  tqui::WaitCursor wait;
  if (sheet->WriteJob() != 0) {
    // The wait cursor is taken off before the message box asks for a click.
    wait.Restore();
    CTQSysCats* cats = SysCats();
    // Without a catalog object there is no error text to fetch, and the message is empty.
    tqui::ShowMessage(cats ? cats->GetNativeErrorText() : std::string(), tqui::MB_OK, this);
    return false;
  }
  return true;
}

}  // namespace riz
