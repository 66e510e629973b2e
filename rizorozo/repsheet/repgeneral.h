// The General page: the job's name, comments and replication type.
#pragma once
#include "rizorozo/repsheet/reppage.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace riz {

class CRepProp : public CRepPage {
  Q_OBJECT
 public:
  CRepProp();

  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnApply() override;
  bool OnKillActive() override;
  // Checks the page and stores it into the working record; false after a message.
  bool SaveToReplica();
  void FocusName();

 private:
  QLineEdit* name_ = nullptr;
  QPlainTextEdit* comments_ = nullptr;
  QRadioButton *oneWay_ = nullptr, *twoWay_ = nullptr;
  QLineEdit *from_ = nullptr, *to_ = nullptr;
  QLabel* lastRun_ = nullptr;
  bool m_bTypeChanged = false;
};

}  // namespace riz
