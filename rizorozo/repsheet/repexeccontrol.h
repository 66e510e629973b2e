// The Execution Control page: the preferred engine, the next job in the
// chain, the error limit, the retries and the key logging. The import/export
// sheet borrows it; it reaches its job record through JobRecord().
#pragma once
#include "rizorozo/repsheet/reppage.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace riz {

class CRepExecControl : public CRepPage {
  Q_OBJECT
 public:
  CRepExecControl();

  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnApply() override;
  bool OnSetActive() override;
  int OnWizardBack() override;
  int OnWizardNext() override;
  bool SaveToReplica();

 private:
  QLineEdit* server_ = nullptr;
  QComboBox* nextJob_ = nullptr;
  QRadioButton *always_ = nullptr, *onSuccess_ = nullptr, *onError_ = nullptr;
  QLineEdit *maxErrors_ = nullptr, *retries_ = nullptr;
  QCheckBox* verbose_ = nullptr;
};

// Reads a number the way the C library's atoi does; false when the text is
// not empty and no number begins it.
bool ReadLeadingNumber(const std::string& text, long& value);

}  // namespace riz
