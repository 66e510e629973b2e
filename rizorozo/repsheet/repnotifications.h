// The Notifications page: the mails after a successful and a failed run, and
// their recipients. The import/export sheet borrows it; it reaches its job
// record through JobRecord().
#pragma once
#include "rizorozo/repsheet/reppage.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace riz {

class CRepNotifications : public CRepPage {
  Q_OBJECT
 public:
  CRepNotifications();

  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnApply() override;
  bool OnSetActive() override;
  int OnWizardNext() override;
  bool SaveToReplica();
  void OnAddressBook();

 private:
  QCheckBox *completion_ = nullptr, *error_ = nullptr;
  QLineEdit* recipients_ = nullptr;
  QPushButton* book_ = nullptr;
};

}  // namespace riz
