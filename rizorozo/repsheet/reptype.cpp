// The Type page of the wizard: the replication type, with a description of
// what the chosen type does between the two tables.
#include "rizorozo/repsheet/reptype.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "catalog/tqsysreplica.h"
#include "foundation/dilcore/tqtable.h"
#include "platform/ui/dialog.h"
#include "platform/ui/stringtable.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/repsheet/repcontrols.h"
#include "rizorozo/repsheet/repids.h"
#include "rizorozo/repsheet/repsheet.h"
#include "rizorozo/repsheet/repstrings.h"

namespace riz {

// Lets the wizard's user choose between one way and two way replication and shows the two tables
// with a sentence on what the choice does. The table names come from the sheet's job and are read
// again at each activation. Nothing is written to the job until OnWizardNext, which first checks
// that the tables the chosen type writes are not read-only and then stores ReplicaType as 1 or 3.
CRepType::CRepType() : CRepPage(IDD_REP_TYPE, "New Replication") { SetHelpTopic(65677); }

void CRepType::CreateControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 12, 12, 12);
  auto* explain = new QLabel("Select the type of replication between the Source and the Target.", this);
  explain->setWordWrap(true);
  outer->addWidget(explain);
  oneWay_ = new QRadioButton("One way replication", this);
  twoWay_ = new QRadioButton("Two way replication", this);
  tqui::SetControlId(oneWay_, IDC_TYPE_ONE_WAY);
  tqui::SetControlId(twoWay_, IDC_TYPE_TWO_WAY);
  outer->addWidget(oneWay_);
  outer->addWidget(twoWay_);
  description_ = new QLabel(this);
  tqui::SetControlId(description_, IDC_TYPE_DESCRIPTION);
  description_->setWordWrap(true);
  description_->setMinimumHeight(48);
  description_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  outer->addWidget(description_);
  auto* grid = new QGridLayout;
  from_ = new QLineEdit(this);
  to_ = new QLineEdit(this);
  tqui::SetControlId(from_, IDC_TYPE_FROM);
  tqui::SetControlId(to_, IDC_TYPE_TO);
  from_->setReadOnly(true);
  to_->setReadOnly(true);
  grid->addWidget(new QLabel("From:", this), 0, 0);
  grid->addWidget(from_, 0, 1);
  grid->addWidget(new QLabel("To:", this), 1, 0);
  grid->addWidget(to_, 1, 1);
  outer->addLayout(grid);
  outer->addStretch(1);
  // clicked fires on user action, not on setChecked, so code that sets a button itself has to call
  // ShowDescription, as OnInitDialog does.
  connect(oneWay_, &QRadioButton::clicked, this, [this] { ShowDescription(); });
  connect(twoWay_, &QRadioButton::clicked, this, [this] { ShowDescription(); });
}

bool CRepType::OnInitDialog() {
  CRepPropSheet* sheet = RepSheet();
  if (!sheet) return true;
  const CTQSysReplica& r = *sheet->m_pReplica;
  from_->setText(r.SrcRelation.empty() ? "<Not Selected>" : QString::fromStdString(r.SrcRelation));
  to_->setText(r.ReplicaTableName.empty() ? "<Not Selected>" : QString::fromStdString(r.ReplicaTableName));
  // One way is the starting choice whatever ReplicaType the job holds at this point. OnSetActive
  // leaves the buttons alone, so a later choice survives moving between pages.
  oneWay_->setChecked(true);
  ShowDescription();
  return true;
}

void CRepType::ShowDescription() {
  CRepPropSheet* sheet = RepSheet();
  if (!sheet) return;
  const CTQSysReplica& r = *sheet->m_pReplica;
  std::string text =
      oneWay_->isChecked()
          ? tqui::FormatText("Replicate One way from <%s> Data Source into <%s>.", {r.SrcRelation, r.ReplicaTableName})
          : tqui::FormatText("Perform two way Replication between <%s> connection and <%s>. In case of replication "
                             "conflicts, data from <%s> connection will overwrite the target side.",
                             {r.SrcRelation, r.ReplicaTableName, r.SrcRelation});
  description_->setText(QString::fromStdString(text));
}

bool CRepType::OnSetActive() {
  if (!CRepPage::OnSetActive()) return false;
  // The tables may have changed on the pages before.
  if (CRepPropSheet* sheet = RepSheet()) {
    const CTQSysReplica& r = *sheet->m_pReplica;
    from_->setText(r.SrcRelation.empty() ? "<Not Selected>" : QString::fromStdString(r.SrcRelation));
    to_->setText(r.ReplicaTableName.empty() ? "<Not Selected>" : QString::fromStdString(r.ReplicaTableName));
    // The description quotes both table names, so it has to follow them.
    ShowDescription();
  }
  SetWizardButtons(tqui::PSWIZB_BACK | tqui::PSWIZB_NEXT);
  return true;
}

int CRepType::OnWizardNext() {
  CRepPropSheet* sheet = RepSheet();
  if (!sheet) return 0;
  // Two way replication also writes to the source, so a read-only source rules it out; for one way
  // the source is just read. A table that is not set skips the check.
  if (twoWay_->isChecked() && sheet->m_pSrcTable && sheet->m_pSrcTable->IsReadOnly()) {
    tqui::ShowMessage(IDS_REP_SOURCE_READ_ONLY, tqui::MB_OK, this);
    return -1;
  }
  // The target is written by both types, so this check does not depend on the choice. Returning -1
  // in either case leaves the job unchanged.
  if (sheet->m_pTgtTable && sheet->m_pTgtTable->IsReadOnly()) {
    tqui::ShowMessage(IDS_REP_TARGET_READ_ONLY, tqui::MB_OK, this);
    return -1;
  }
  // These are the values other pages test: the Timestamp page, for example, offers its target list
  // for type 3.
  sheet->m_pReplica->ReplicaType = twoWay_->isChecked() ? 3 : 1;
  sheet->m_pReplica->IncrReplicaOrder = 0;
  return CRepPage::OnWizardNext();
}

}  // namespace riz
