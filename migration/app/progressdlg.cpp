// The progress dialog and its adapters.
#include "migration/app/progressdlg.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include "migration/app/migids.h"

namespace migtools {

// Shows the progress of long work that runs on the user-interface thread. That thread does not get
// back to its event loop while it works, so a new position or text is followed at once by a
// repaint. The dialog drives its own bar and label, while the adapters let conversion code drive
// controls it is handed, without knowing the dialog.
CProgressDlg::CProgressDlg(QWidget* parent) : tqui::Dialog(IDD_PROGRESS, parent) {
  setWindowTitle("Progress");
  auto* layout = new QVBoxLayout(this);
  step_ = new QLabel(this);
  tqui::SetControlId(step_, IDC_STEPTEXT);
  step_->setMinimumWidth(360);
  step_->setWordWrap(true);
  bar_ = new QProgressBar(this);
  tqui::SetControlId(bar_, IDC_PROGRESS);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  layout->addWidget(step_);
  layout->addWidget(bar_);
  setModal(false);
}

void CProgressDlg::SetCaption(const QString& caption) { setWindowTitle(caption); }

void CProgressDlg::SetPos(int pos) {
  bar_->setValue(pos);
  tqui::PaintPendingWindows();
}

void CProgressDlg::SetStepText(const QString& text) {
  step_->setText(text);
  tqui::PaintPendingWindows();
}

void BarAdapter::SetRange(int low, int high) { bar_->setRange(low, high); }
void BarAdapter::SetPos(int pos) {
  bar_->setValue(pos);
  tqui::PaintPendingWindows();
}
void BarAdapter::StepIt() {
  // A full bar stays full: with a range of 0 to 3, a fourth step from 0 changes nothing.
  if (bar_->value() < bar_->maximum()) bar_->setValue(bar_->value() + 1);
  tqui::PaintPendingWindows();
}

void LabelAdapter::SetText(const std::string& text) {
  label_->setText(QString::fromStdString(text));
  tqui::PaintPendingWindows();
}

}  // namespace migtools
