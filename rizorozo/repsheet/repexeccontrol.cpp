// The Execution Control page: reading and storing the run-control columns,
// and Back skipping the Conflicts page of a job that has none.
#include "rizorozo/repsheet/repexeccontrol.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cctype>

#include "catalog/tqsysincrcol.h"
#include "catalog/tqsysreplica.h"
#include "platform/ui/dialog.h"
#include "platform/ui/uiservices.h"
#include "rizorozo/app.h"
#include "rizorozo/repsheet/repcontrols.h"
#include "rizorozo/repsheet/repids.h"
#include "rizorozo/repsheet/repsheet.h"

namespace riz {

namespace {
// Carries the run-control columns between the job's record and the page's controls. OnInitDialog
// fills the controls from the record, and SaveToReplica reads them back, checking both numbers on
// the way. Apply, Next and Back all go through SaveToReplica first and go no further when it
// refuses. The record comes from JobRecord(), so the page also works on a borrowing sheet; only
// Back looks for the replication sheet itself, to decide whether the Conflicts page is skipped.
void AddSorted(QComboBox* box, const QString& text) {
  // A linear scan finds the first entry that does not sort before the text. With "alpha" and
  // "Gamma" in the list, "beta" stops at 1 and goes between them. This relies on the list being
  // sorted already, which holds as long as entries are added only through here.
  int i = 0;
  while (i < box->count() && QString::compare(box->itemText(i), text, Qt::CaseInsensitive) < 0) ++i;
  box->insertItem(i, text);
}
}  // namespace

// Text after the number is ignored: " 12abc" gives 12 and "-3" gives -3, while "abc" or a lone "-"
// fails and leaves value at 0. The range check is the caller's work.
bool ReadLeadingNumber(const std::string& text, long& value) {
  value = 0;
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  // Empty text succeeds with 0, so a cleared field is stored as 0; text of blanks alone fails.
  if (i == text.size()) return text.empty();
  bool negative = false;
  // The index moves past either sign, but only a minus sets the flag.
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  if (i == text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  long n = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    n = n * 10 + (text[i] - '0');
    // Clamping at every digit keeps the next n * 10 + 9 at 10000009 or less, so a long run of
    // digits cannot overflow. "99999999999" ends as 1000000, which the callers then refuse as
    // above 32000.
    if (n > 1000000) n = 1000000;  // far beyond every limit checked
  }
  value = negative ? -n : n;
  return true;
}

CRepExecControl::CRepExecControl() : CRepPage(IDD_REP_EXEC_CONTROL, "Execution Control", "Execution Control") {
  SetHelpTopic(65688);
}

void CRepExecControl::CreateControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(12, kTitleHeight, 12, 12);
  auto* serverGroup = new QGroupBox("Server", this);
  auto* sl = new QHBoxLayout(serverGroup);
  sl->addWidget(new QLabel("Preferred Veltrane Server Machine Name:", serverGroup));
  server_ = new QLineEdit(serverGroup);
  tqui::SetControlId(server_, IDC_EXEC_SERVER);
  sl->addWidget(server_, 1);
  outer->addWidget(serverGroup);

  auto* next = new QGroupBox("Next Job Execution", this);
  auto* nl = new QGridLayout(next);
  nl->addWidget(new QLabel("Next Job to sequence:", next), 0, 0);
  nextJob_ = new QComboBox(next);
  nextJob_->setEditable(true);
  nextJob_->setInsertPolicy(QComboBox::NoInsert);
  tqui::SetControlId(nextJob_, IDC_EXEC_NEXT_JOB);
  nl->addWidget(nextJob_, 0, 1, 1, 3);
  nl->addWidget(new QLabel("Execute next job:", next), 1, 0);
  always_ = new QRadioButton("Always", next);
  onSuccess_ = new QRadioButton("Only if this one succeeds", next);
  onError_ = new QRadioButton("Only if this one is in error", next);
  tqui::SetControlId(always_, IDC_EXEC_ALWAYS);
  tqui::SetControlId(onSuccess_, IDC_EXEC_ON_SUCCESS);
  tqui::SetControlId(onError_, IDC_EXEC_ON_ERROR);
  nl->addWidget(always_, 1, 1);
  nl->addWidget(onSuccess_, 1, 2);
  nl->addWidget(onError_, 1, 3);
  nl->setColumnStretch(3, 1);
  outer->addWidget(next);

  auto* errors = new QGroupBox("Error Reporting/Recovery", this);
  auto* el = new QGridLayout(errors);
  el->addWidget(new QLabel("Max number of non-critical errors before the job is terminated:", errors), 0, 0);
  maxErrors_ = new QLineEdit(errors);
  tqui::SetControlId(maxErrors_, IDC_EXEC_MAX_ERRORS);
  maxErrors_->setFixedWidth(64);
  el->addWidget(maxErrors_, 0, 1);
  el->addWidget(new QLabel("In case of error conditions, retry:", errors), 1, 0);
  auto* retryRow = new QHBoxLayout;
  retries_ = new QLineEdit(errors);
  tqui::SetControlId(retries_, IDC_EXEC_RETRIES);
  retries_->setFixedWidth(64);
  retryRow->addWidget(retries_);
  retryRow->addWidget(new QLabel("times", errors));
  retryRow->addStretch(1);
  el->addLayout(retryRow, 1, 1, 1, 2);
  verbose_ = new QCheckBox("Write key values of each Insert/Update/Delete to Log", errors);
  tqui::SetControlId(verbose_, IDC_EXEC_VERBOSE);
  el->addWidget(verbose_, 2, 0, 1, 3);
  el->setColumnStretch(2, 1);
  outer->addWidget(errors);
  outer->addStretch(1);
}

bool CRepExecControl::OnInitDialog() {
  // Every replication job in the catalog is offered, without a filter. Without a catalog the list
  // stays empty, and a name can still be typed because the box is editable.
  if (CTQSysCats* cats = SysCats(); cats && cats->m_replications) {
    POSITION pos = cats->m_replications->GetStartObjectPosition();
    CTQObject* obj = nullptr;
    while (pos && cats->m_replications->GetNextObject(pos, obj) == 0)
      if (auto* job = dynamic_cast<CTQSysReplica*>(obj)) AddSorted(nextJob_, QString::fromStdString(job->ReplicaName));
  }
  // Qt makes the first item added to an empty combo box current. Without this reset, a job with no
  // next job would show the first name in the list and SaveToReplica would store it.
  nextJob_->setCurrentIndex(-1);
  nextJob_->setEditText(QString());
  CTQSysReplica* r = JobRecord();
  if (!r) return true;
  server_->setText(QString::fromStdString(r->TQServers));
  // The exact search of a combo box ignores case.
  int found = r->NextJobName.empty()
                  ? -1
                  : nextJob_->findText(QString::fromStdString(r->NextJobName), Qt::MatchFixedString);
  if (found >= 0) nextJob_->setCurrentIndex(found);
  else nextJob_->setEditText(QString());
  (r->NextJobFlags == 3 ? onSuccess_ : r->NextJobFlags == 2 ? onError_ : always_)->setChecked(true);
  verbose_->setChecked(r->VerboseLog != 0);
  // A 0 in the record is shown as 50 errors here and as 5 retries below, so saving the page writes
  // those numbers into such a record.
  maxErrors_->setText(QString::number(r->MaxErrors == 0 ? 50 : r->MaxErrors));
  retries_->setText(QString::number(r->MaxRetries == 0 ? 5 : r->MaxRetries));
  return true;
}

bool CRepExecControl::SaveToReplica() {
  CTQSysReplica* r = JobRecord();
  // A page whose window was never created has nothing to store. It reports success so that it does
  // not block Apply for the whole sheet.
  if (!r || !HasWindow()) return true;
  r->TQServers = server_->text().toStdString();
  r->NextJobName = nextJob_->currentText().toStdString();
  // The codes are 3 for success, 2 for error and 1 for always. OnInitDialog decodes the same
  // numbers, so both places must change together.
  r->NextJobFlags = onSuccess_->isChecked() ? 3 : onError_->isChecked() ? 2 : 1;
  // With no next job the condition has no meaning, so 0 replaces whatever button is checked;
  // OnInitDialog shows 0 as Always.
  if (r->NextJobName.empty()) r->NextJobFlags = 0;
  r->VerboseLog = verbose_->isChecked() ? 1 : 0;
  long value = 0;
  // Both ends are allowed: 0 and 32000 pass, -1 and 32001 do not. The columns assigned above are
  // already in the record when this refuses.
  if (!ReadLeadingNumber(retries_->text().toStdString(), value) || value < 0 || value > 32000) {
    tqui::ShowMessage("Value for Maximun Retries must be between 0 and 32000", tqui::MB_OK, this);
    retries_->setFocus();
    return false;
  }
  // The range check above is what makes this cast lossless, since 32000 fits a short.
  r->MaxRetries = static_cast<short>(value);
  if (!ReadLeadingNumber(maxErrors_->text().toStdString(), value) || value < 0 || value > 32000) {
    tqui::ShowMessage("Value for Maximun Error must be between 0 and 32000", tqui::MB_OK, this);
    maxErrors_->setFocus();
    return false;
  }
  r->MaxErrors = static_cast<short>(value);
  r->NextJobType = 0;
  return true;
}

bool CRepExecControl::OnApply() { return SaveToReplica() && CRepPage::OnApply(); }

bool CRepExecControl::OnSetActive() {
  if (!CRepPage::OnSetActive()) return false;
  SetWizardButtons(tqui::PSWIZB_BACK | tqui::PSWIZB_NEXT);
  return true;
}

int CRepExecControl::OnWizardNext() {
  // The -1 keeps the wizard on this page, with the focus already on the refused field.
  if (!SaveToReplica()) return -1;
  return CRepPage::OnWizardNext();
}

int CRepExecControl::OnWizardBack() {
  if (!SaveToReplica()) return -1;
  CRepPropSheet* sheet = RepSheet();
  // On a borrowing sheet there are no timestamp rows to look at, so the ordinary step back
  // applies.
  if (!sheet) return CRepPage::OnWizardBack();
  // The Conflicts page is there only for a two-way job with source
  // timestamp columns (the Timestamp page keeps the sheet's rows in step
  // with its source list whenever it is left).
  bool sourceColumns = false;
  // One source row is enough, and target rows do not count. A missing collection counts as having
  // no source columns.
  if (CTQCollection* c = sheet->m_pIncrCols) {
    POSITION pos = c->GetStartObjectPosition();
    CTQObject* obj = nullptr;
    while (pos && c->GetNextObject(pos, obj) == 0)
      if (auto* col = dynamic_cast<CTQSysIncrCol*>(obj); col && col->IncrColType == TQ_INCRCOL_SOURCE)
        sourceColumns = true;
  }
  // Returning a template id makes the wizard jump to that page. A type 1 job goes to Timestamp
  // even with source columns; a type 3 job with at least one takes the ordinary step back.
  if (!sourceColumns || sheet->m_pReplica->ReplicaType != 3) return IDD_REP_TIMESTAMP;
  return CRepPage::OnWizardBack();
}

}  // namespace riz
