// The Parameters page: filling its controls from the job, the store, the
// filter builders and the wizard's jump past the Discussion page.
//
// "Do not perform key lookup on target for updates" has no column in the
// catalog, so a job read again would lose it: the box stays disabled and
// unchecked, and the page stores 0, rather than show a choice that is not
// kept.
#include "rizorozo/repsheet/repparams.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "catalog/tqsyscats.h"
#include "catalog/tqsyslink.h"
#include "catalog/tqsysreplica.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/app.h"
#include "rizorozo/mapping/fieldskeywordsdlg.h"
#include "rizorozo/repsheet/repids.h"
#include "rizorozo/repsheet/repmessages.h"
#include "rizorozo/repsheet/reppagectrls.h"
#include "rizorozo/repsheet/repsheet.h"

namespace riz {

// Moves one job's choices between its record and the page's controls: the operations to replicate,
// the two filters, the multiple-match rule and the response hierarchy. OnInitDialog fills the
// controls from Record(), and SaveToReplica writes them back when the page is applied, left or
// passed with Next. The record comes from the replication sheet when the page sits in one and
// otherwise from UseRecord, so a borrowing sheet has to call that before the page is initialized.
// The hierarchy choice travels through the sheet's m_bResponseHierarchy and also decides which
// wizard page follows.
CRepParams::CRepParams() : CRepPage(IDD_REP_PARAMS, "Parameters", "Parameters") {
  SetHelpTopic(kParamsPageHelpTopic);
  repmsg::RegisterStrings();
}

// The page keeps bare pointers and never deletes them, so the record and tables must outlive its
// use of them. Inside a CRepPropSheet they are ignored, because Record and OnBuildFilter look at
// the sheet first.
void CRepParams::UseRecord(CTQSysReplica* record, CTQTable* source, CTQTable* target) {
  foreignRecord_ = record;
  foreignSource_ = source;
  foreignTarget_ = target;
}

// May return null, when the page has neither a replication sheet nor a borrowed record; callers
// test for that before they use the result.
CTQSysReplica* CRepParams::Record() const {
  if (CRepPropSheet* sheet = RepSheet()) return sheet->m_pReplica;
  return foreignRecord_;
}

void CRepParams::CreateControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, 52, 12, 12);
  auto* replicate = new QHBoxLayout;
  replicate->addWidget(new QLabel("Replicate:", this));
  auto check = [this](const char* text, int id) {
    auto* c = new QCheckBox(text, this);
    tqui::SetControlId(c, id);
    return c;
  };
  inserts_ = check("Inserts", IDC_PAR_INSERTS);
  updates_ = check("Updates", IDC_PAR_UPDATES);
  deletes_ = check("Deletes", IDC_PAR_DELETES);
  replicate->addWidget(inserts_);
  replicate->addWidget(updates_);
  replicate->addWidget(deletes_);
  replicate->addStretch();
  outer->addLayout(replicate);

  auto build = [this](int id) {
    auto* b = new QPushButton("...", this);
    tqui::SetControlId(b, id);
    b->setFixedWidth(32);
    return b;
  };
  outer->addWidget(new QLabel("Replication Filter Condition for the Source Data: (Optional)", this));
  auto* sourceRow = new QHBoxLayout;
  sourceFilter_ = new QPlainTextEdit(this);
  tqui::SetControlId(sourceFilter_, IDC_PAR_SOURCE_FILTER);
  sourceFilter_->setFixedHeight(52);
  sourceBuild_ = build(IDC_PAR_SOURCE_BUILD);
  sourceRow->addWidget(sourceFilter_, 1);
  sourceRow->addWidget(sourceBuild_, 0, Qt::AlignTop);
  outer->addLayout(sourceRow);
  outer->addWidget(new QLabel("Replication Filter Condition for Target Data: (Optional)", this));
  auto* targetRow = new QHBoxLayout;
  targetFilter_ = new QLineEdit(this);
  tqui::SetControlId(targetFilter_, IDC_PAR_TARGET_FILTER);
  targetBuild_ = build(IDC_PAR_TARGET_BUILD);
  targetRow->addWidget(targetFilter_, 1);
  targetRow->addWidget(targetBuild_);
  outer->addLayout(targetRow);

  auto* matches = new QGroupBox("If a key value matches multiple records in Target", this);
  auto* matchRow = new QHBoxLayout(matches);
  // Both radio buttons have the group box as parent, which makes Qt treat them as exclusive. That
  // is why SaveToReplica can read allMatches_ alone and take "not checked" as first match.
  firstMatch_ = new QRadioButton("Update First Match", matches);
  tqui::SetControlId(firstMatch_, IDC_PAR_FIRST_MATCH);
  allMatches_ = new QRadioButton("Update All Matches", matches);
  tqui::SetControlId(allMatches_, IDC_PAR_ALL_MATCHES);
  matchRow->addWidget(firstMatch_);
  matchRow->addWidget(allMatches_);
  matchRow->addStretch();
  outer->addWidget(matches);

  responseHierarchy_ = check("Replicate Response Hierarchy / Discussion Threads", IDC_PAR_RESPONSE_HIERARCHY);
  outer->addWidget(responseHierarchy_);
  noKeyLookup_ = check("Do not perform key lookup on target for updates", IDC_PAR_NO_KEY_LOOKUP);
  noKeyLookup_->setToolTip("The System Catalog does not keep this choice");
  outer->addWidget(noKeyLookup_);
  outer->addStretch();

  connect(sourceBuild_, &QPushButton::clicked, this, [this] { OnBuildFilter(true); });
  connect(targetBuild_, &QPushButton::clicked, this, [this] { OnBuildFilter(false); });
}

// Answers from the connection types of the job's two links. With no job, catalog or link list it
// says yes, and a link that is not found rules nothing out. An Exchange source alone is no
// obstacle: it takes Exchange on both sides, or an ODBC target, to get a no.
bool CRepParams::ResponseHierarchyPossible() const {
  const CTQSysReplica* job = Record();
  CTQSysCats* cats = SysCats();
  if (!job || !cats || !cats->m_links) return true;
  const auto* src = cats->m_links->Find<CTQSysLink>(job->SrcLinkName.c_str());
  const auto* tgt = cats->m_links->Find<CTQSysLink>(job->ReplicaLinkName.c_str());
  const bool bothExchange =
      src && tgt && src->ConnectionType == TQ_CONN_EXCHANGE && tgt->ConnectionType == TQ_CONN_EXCHANGE;
  const bool targetOdbc = tgt && tgt->ConnectionType == TQ_CONN_ODBC;
  return !bothExchange && !targetOdbc;
}

bool CRepParams::OnInitDialog() {
  const CTQSysReplica* job = Record();
  if (!job) return true;
  // ReplicaEvents is a bit mask: 4 for inserts, 2 for updates, 1 for deletes. A stored 6 checks
  // Inserts and Updates and leaves Deletes clear. SaveToReplica builds the same mask.
  inserts_->setChecked(job->ReplicaEvents & 4);
  updates_->setChecked(job->ReplicaEvents & 2);
  deletes_->setChecked(job->ReplicaEvents & 1);
  sourceFilter_->setPlainText(QString::fromStdString(job->SearchCondition));
  targetFilter_->setText(QString::fromStdString(job->TargetSearchCondition));
  (job->MultKeyMatchOption ? allMatches_ : firstMatch_)->setChecked(true);
  noKeyLookup_->setChecked(false);
  noKeyLookup_->setEnabled(false);
  CRepPropSheet* sheet = RepSheet();
  if (!ResponseHierarchyPossible()) {
    responseHierarchy_->setChecked(false);
    responseHierarchy_->setEnabled(false);
  } else {
    // The state comes from the sheet, not from the job's RespHier, so a choice made earlier in the
    // same session is shown again. A borrowed page has no such sheet and starts unchecked.
    responseHierarchy_->setChecked(sheet && sheet->m_bResponseHierarchy);
  }
  // A locked job keeps its filters and hierarchy choice, while the operations and the match rule
  // stay editable. Disabled controls still hold their text and state, so SaveToReplica writes back
  // the values loaded here.
  if (sheet && sheet->m_bHistoryLocked) {
    for (QWidget* w : std::initializer_list<QWidget*>{sourceFilter_, targetFilter_, sourceBuild_, targetBuild_,
                                                      responseHierarchy_})
      w->setEnabled(false);
  }
  return true;
}

// Returns false only after telling the user that no operation is checked. A page that was not yet
// shown has no controls to read, so it leaves the record alone and counts as valid.
bool CRepParams::SaveToReplica() {
  CTQSysReplica* job = Record();
  if (!job || !HasWindow()) return true;
  // Inserts and Deletes without Updates, for example, give 4 + 1 = 5.
  const short events = static_cast<short>((inserts_->isChecked() ? 4 : 0) + (updates_->isChecked() ? 2 : 0) +
                                          (deletes_->isChecked() ? 1 : 0));
  job->ReplicaEvents = events;
  // The record already holds the 0 here. The filters, match rule and hierarchy below keep their
  // earlier values until at least one operation is checked.
  if (events == 0) {
    tqui::ShowMessage(repmsg::kNoOperation, tqui::MB_OK, this);
    return false;
  }
  job->SearchCondition = sourceFilter_->toPlainText().toStdString();
  job->TargetSearchCondition = targetFilter_->text().toStdString();
  job->MultKeyMatchOption = allMatches_->isChecked() ? 1 : 0;
  const bool hierarchy = responseHierarchy_->isChecked();
  if (CRepPropSheet* sheet = RepSheet()) sheet->m_bResponseHierarchy = hierarchy ? 1 : 0;
  // RespHier 1 has neither of the bits (mask 6) that CRepPropSheet::LoadReplica tests, so the job
  // reads back as one without hierarchy. When the box is checked, RespHier is left as it stands
  // and just the sheet's flag is set.
  if (!hierarchy) job->RespHier = 1;
  job->NoTargetKeyLookup = 0;  // not kept by the catalog; see the top of the file
  return true;
}

// Source true serves the source filter, false the target one. Leaving the dialog other than by OK
// changes nothing.
void CRepParams::OnBuildFilter(bool source) {
  CRepPropSheet* sheet = RepSheet();
  CTQTable* table = sheet ? (source ? sheet->m_pSrcTable : sheet->m_pTgtTable)
                          : (source ? foreignSource_ : foreignTarget_);
  CFieldsKeywordsDlg dialog(table, this);
  if (dialog.DoModal() != tqui::IDOK) return;
  // The piece goes to the end of the text, not to the cursor, with a space after it so that the
  // next piece does not run into it: "A = " and then a result "B" give "A = B ".
  const QString piece = QString::fromStdString(dialog.GetResult()) + " ";
  if (source)
    sourceFilter_->setPlainText(sourceFilter_->toPlainText() + piece);
  else
    targetFilter_->setText(targetFilter_->text() + piece);
}

bool CRepParams::OnSetActive() {
  if (Sheet()) Sheet()->SetWizardButtons(tqui::PSWIZB_BACK | tqui::PSWIZB_NEXT);
  return CRepPage::OnSetActive();
}

// The base class is reached only when the controls were accepted; a refusal fails the Apply at
// once.
bool CRepParams::OnApply() { return SaveToReplica() && CRepPage::OnApply(); }

bool CRepParams::OnKillActive() {
  SaveToReplica();  // the page may be left whatever the check says
  return true;
}

// Returns -1, not a page id, when the choices are refused. Otherwise it names the next page
// outright instead of taking the next in order.
int CRepParams::OnWizardNext() {
  if (!SaveToReplica()) return -1;
  // The Discussion page matters only to jobs with a response hierarchy; the others go straight to
  // the Timestamp page.
  return responseHierarchy_->isChecked() ? IDD_REP_DISCUSSION : IDD_REP_TIMESTAMP;
}

}  // namespace riz
