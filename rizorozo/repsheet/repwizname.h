// The Name page (wizard only): the new job's name and comments; Finish
// inserts the job.
#pragma once
#include "rizorozo/repsheet/reppage.h"

class QLineEdit;
class QPlainTextEdit;

namespace riz {

class CRepWizName : public CRepPage {
  Q_OBJECT
 public:
  CRepWizName();

  void CreateControls() override;
  bool OnSetActive() override;
  bool OnWizardFinish() override;

 private:
  QLineEdit* name_ = nullptr;
  QPlainTextEdit* comments_ = nullptr;
};

}  // namespace riz
