// The Parameters page: which operations the job replicates, the source and
// target filter conditions, what an update does when a key matches several
// target records, and whether response hierarchies are replicated.
#pragma once
#include "rizorozo/repsheet/reppage.h"

class CTQSysReplica;
class CTQTable;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace riz {

class CRepParams : public CRepPage {
  Q_OBJECT
 public:
  CRepParams();

  // Another job sheet that borrows the page gives it its record and tables.
  void UseRecord(CTQSysReplica* record, CTQTable* source, CTQTable* target);

  void CreateControls() override;
  bool OnInitDialog() override;
  bool OnSetActive() override;
  bool OnApply() override;
  bool OnKillActive() override;
  int OnWizardNext() override;
  bool SaveToReplica();
  void OnBuildFilter(bool source);

 private:
  CTQSysReplica* Record() const;
  bool ResponseHierarchyPossible() const;

  CTQSysReplica* foreignRecord_ = nullptr;
  CTQTable* foreignSource_ = nullptr;
  CTQTable* foreignTarget_ = nullptr;
  QCheckBox *inserts_ = nullptr, *updates_ = nullptr, *deletes_ = nullptr;
  QPlainTextEdit* sourceFilter_ = nullptr;
  QLineEdit* targetFilter_ = nullptr;
  QPushButton *sourceBuild_ = nullptr, *targetBuild_ = nullptr;
  QRadioButton *firstMatch_ = nullptr, *allMatches_ = nullptr;
  QCheckBox *responseHierarchy_ = nullptr, *noKeyLookup_ = nullptr;
};

}  // namespace riz
