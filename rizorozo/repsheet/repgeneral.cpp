// The General page: the job's name, comments and replication type; a change
// of type reconnects both sides.
#include "rizorozo/repsheet/repgeneral.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "catalog/tqsysreplica.h"
#include "foundation/dilcore/tqtable.h"
#include "platform/ui/dialog.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/rizorozoids.h"
#include "rizorozo/repsheet/repcontrols.h"
#include "rizorozo/repsheet/repids.h"
#include "rizorozo/repsheet/repsheet.h"
#include "rizorozo/repsheet/repstrings.h"

namespace riz {

// Edits the name, comments and replication type in the sheet's working record. OnInitDialog shows
// the record, and SaveToReplica checks the page and writes it back, called both when the page is
// left and on Apply. A click on either type button sets m_bTypeChanged, and a save that passes its
// checks then has the sheet reconnect both sides. Without a replication sheet the page neither
// loads nor stores anything.
CRepProp::CRepProp() : CRepPage(IDD_REP_GENERAL, "General", "General") { SetHelpTopic(65699); }

void CRepProp::CreateControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, kTitleHeight, 12, 12);
  auto* grid = new QGridLayout;
  name_ = new QLineEdit(this);
  tqui::SetControlId(name_, IDC_GEN_NAME);
  name_->setMaxLength(254);
  grid->addWidget(new QLabel("Replication Name:", this), 0, 0);
  grid->addWidget(name_, 0, 1);
  comments_ = new QPlainTextEdit(this);
  tqui::SetControlId(comments_, IDC_GEN_COMMENTS);
  comments_->setFixedHeight(64);
  grid->addWidget(new QLabel("Comments:", this), 1, 0, Qt::AlignTop);
  grid->addWidget(comments_, 1, 1);
  outer->addLayout(grid);

  auto* type = new QGroupBox(" Replication Type ", this);
  auto* tl = new QGridLayout(type);
  oneWay_ = new QRadioButton("One way replication", type);
  twoWay_ = new QRadioButton("Two way replication", type);
  tqui::SetControlId(oneWay_, IDC_GEN_ONE_WAY);
  tqui::SetControlId(twoWay_, IDC_GEN_TWO_WAY);
  from_ = new QLineEdit(type);
  to_ = new QLineEdit(type);
  tqui::SetControlId(from_, IDC_GEN_FROM);
  tqui::SetControlId(to_, IDC_GEN_TO);
  // These two only display the record's relation names; SaveToReplica never reads them back.
  for (QLineEdit* e : {from_, to_}) {
    e->setReadOnly(true);
    e->setMaxLength(254);
  }
  tl->addWidget(oneWay_, 0, 0);
  tl->addWidget(twoWay_, 1, 0);
  tl->addWidget(new QLabel("From:", type), 0, 1);
  tl->addWidget(from_, 0, 2);
  tl->addWidget(new QLabel("To:", type), 1, 1);
  tl->addWidget(to_, 1, 2);
  tl->setColumnStretch(2, 1);
  outer->addWidget(type);

  auto* last = new QHBoxLayout;
  last->addWidget(new QLabel("Last Successful Execution:", this));
  lastRun_ = new QLabel(this);
  tqui::SetControlId(lastRun_, IDC_GEN_LAST_RUN);
  last->addWidget(lastRun_, 1);
  outer->addLayout(last);
  outer->addStretch(1);
  // Either button marks the type changed for the rest of the page's life.
  connect(oneWay_, &QRadioButton::clicked, this, [this] { m_bTypeChanged = true; });
  // Qt sends clicked for a real click but not for setChecked, so filling the page in OnInitDialog
  // does not mark the type as changed.
  connect(twoWay_, &QRadioButton::clicked, this, [this] { m_bTypeChanged = true; });
}

bool CRepProp::OnInitDialog() {
  CRepPropSheet* sheet = RepSheet();
  if (!sheet) return true;
  const CTQSysReplica& r = *sheet->m_pReplica;
  // A sheet opened with a job name edits that job, whose name is then fixed. Otherwise the name
  // and comments start blank and the name can be typed.
  if (!sheet->m_strReplicaName.empty()) {
    name_->setReadOnly(true);
    name_->setText(QString::fromStdString(r.ReplicaName));
    comments_->setPlainText(QString::fromStdString(r.TQComments));
  }
  from_->setText(QString::fromStdString(r.SrcRelation));
  to_->setText(QString::fromStdString(r.ReplicaTableName));
  // Types 1 and 2 both show as one way, and any other value as two way. SaveToReplica writes back
  // only 1 or 3.
  if (r.ReplicaType == 1 || r.ReplicaType == 2)
    oneWay_->setChecked(true);
  else
    twoWay_->setChecked(true);
  lastRun_->setText(r.LastRefreshDate.empty() ? "(None)" : QString::fromStdString(r.LastRefreshDate));
  // With both buttons disabled no click can arrive, so a locked job keeps its shown type and does
  // not reconnect from here.
  if (sheet->m_bHistoryLocked) {
    oneWay_->setEnabled(false);
    twoWay_->setEnabled(false);
  }
  return true;
}

void CRepProp::FocusName() {
  if (name_) name_->setFocus();
}

bool CRepProp::SaveToReplica() {
  CRepPropSheet* sheet = RepSheet();
  if (!sheet || !HasWindow()) return true;
  CTQSysReplica& r = *sheet->m_pReplica;
  std::string name = name_->text().toStdString();
  // This check comes before anything is stored, so a refused empty name leaves the record as it
  // was. Blanks are not trimmed and count as a name.
  if (name.empty()) {
    tqui::ShowMessage(IDS_NO_NAME, tqui::MB_OK, this);
    FocusName();
    return false;
  }
  r.ReplicaName = name;
  // A two-way job also writes to the source, so a read-only source rules it out, while the target
  // below must be writable for both types. A side with no table passes. The name is already stored
  // if either check refuses.
  if (twoWay_->isChecked() && sheet->m_pSrcTable && sheet->m_pSrcTable->IsReadOnly()) {
    tqui::ShowMessage(IDS_REP_SOURCE_READ_ONLY, tqui::MB_OK, this);
    return false;
  }
  if (sheet->m_pTgtTable && sheet->m_pTgtTable->IsReadOnly()) {
    tqui::ShowMessage(IDS_REP_TARGET_READ_ONLY, tqui::MB_OK, this);
    return false;
  }
  if (oneWay_->isChecked()) {
    r.ReplicaType = 1;
    r.IncrReplicaOrder = 0;
  } else if (twoWay_->isChecked()) {
    r.ReplicaType = 3;
    r.IncrReplicaOrder = 0;
  }
  r.TQComments = comments_->toPlainText().toStdString();
  // This comes last because the new type must be in the record before the sides reconnect. The
  // mark stays set, so each later successful save reconnects again.
  if (m_bTypeChanged) sheet->ReconnectSides();
  return true;
}

bool CRepProp::OnApply() { return SaveToReplica() && CRepPage::OnApply(); }

bool CRepProp::OnKillActive() {
  // The result is dropped on purpose of leaving: a refusal shows its message but does not hold the
  // user here. OnApply is where a refusal stops the operation.
  SaveToReplica();
  return true;
}

}  // namespace riz
