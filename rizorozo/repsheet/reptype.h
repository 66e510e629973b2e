// The Type page (wizard only): one way or two way.
#pragma once
#include "rizorozo/repsheet/reppage.h"

class QLabel;
class QLineEdit;
class QRadioButton;

namespace riz {

class CRepType : public CRepPage {
  Q_OBJECT
 public:
  CRepType();

  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnSetActive() override;
  int OnWizardNext() override;

 private:
  void ShowDescription();

  QRadioButton *oneWay_ = nullptr, *twoWay_ = nullptr;
  QLabel* description_ = nullptr;
  QLineEdit *from_ = nullptr, *to_ = nullptr;
};

}  // namespace riz
