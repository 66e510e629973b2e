// The Replication Conflicts page: what a two-way job does with a record
// changed on both sides, and who is mailed about conflicts.
#pragma once
#include "rizorozo/repsheet/reppage.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace riz {

class CRepConflict : public CRepPage {
  Q_OBJECT
 public:
  CRepConflict();

  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnApply() override;
  bool OnSetActive() override;
  int OnWizardNext() override;
  bool SaveToReplica();
  // Enables the controls when the job has timestamp columns, else disables
  // and clears them.
  void UpdateControls();
  void OnPerDocAddressBook();
  void OnAdminAddressBook();

 private:
  QCheckBox *overwrite_ = nullptr, *perDoc_ = nullptr, *admin_ = nullptr;
  QLineEdit *perDocRecp_ = nullptr, *adminRecp_ = nullptr;
  QPushButton *perDocBook_ = nullptr, *adminBook_ = nullptr;
};

}  // namespace riz
