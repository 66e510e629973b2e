// The Column Mapping page: opens Define Column Mapping on the sheet's two
// tables and its mapping collection, and requires at least one mapping.
#pragma once
#include "rizorozo/repsheet/reppage.h"

namespace riz {

class CRepMapping : public CRepPage {
  Q_OBJECT
 public:
  CRepMapping();

  void CreateControls() override;
  bool OnSetActive() override;
  bool OnApply() override;
  int OnWizardNext() override;

  void OnDefineMapping();
  // At least one mapping; shows the refusal.
  bool CheckMappings();
};

}  // namespace riz
