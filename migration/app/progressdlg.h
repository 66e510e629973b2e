// The progress dialog (135) of the migration tools: a caption, a progress
// bar and a step text, shown modeless while a long task runs on the
// user-interface thread. The mailbox conversion, the form conversion and
// the database analysis use it; the adapters hand its controls (or any
// progress bar and label) to the mailbox conversion.
#pragma once
#include <QString>

#include "migration/mailboxporter/tqmbox.h"
#include "platform/ui/dialog.h"

class QLabel;
class QProgressBar;

namespace migtools {

class CProgressDlg : public tqui::Dialog {
  Q_OBJECT
 public:
  explicit CProgressDlg(QWidget* parent = nullptr);
  void SetCaption(const QString& caption);
  void SetPos(int pos);  // 0 .. 100 unless the range was changed
  void SetStepText(const QString& text);
  QProgressBar* Bar() const { return bar_; }
  QLabel* StepText() const { return step_; }

 private:
  QProgressBar* bar_;
  QLabel* step_;
};

// A progress bar and a label as the conversion's controls; each change is
// painted at once (the user-interface thread is busy).
class BarAdapter : public mboxporter::MBoxProgressBar {
 public:
  explicit BarAdapter(QProgressBar* bar) : bar_(bar) {}
  void SetRange(int low, int high) override;
  void SetPos(int pos) override;
  void StepIt() override;

 private:
  QProgressBar* bar_;
};
class LabelAdapter : public mboxporter::MBoxStatusText {
 public:
  explicit LabelAdapter(QLabel* label) : label_(label) {}
  void SetText(const std::string& text) override;

 private:
  QLabel* label_;
};

}  // namespace migtools
